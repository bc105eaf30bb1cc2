--[[
	Veltrane bridge, bridge-only build.
	Links the place's scripts to the local Veltrane daemon: sends a snapshot and
	live edits, and applies the script changes the daemon hands back. It has no
	user interface; setup, history, Git and agent tools live in the desktop app.
]]

local RunService = game:GetService("RunService")

-- The bridge works only in edit mode. A play test, running or paused, works
-- on a throw-away copy of the place: syncing it, or acknowledging deploys
-- into it, would lose them when the test stops. IsRunning alone misses a
-- paused test, so IsEdit decides; only where it cannot be read does the
-- bridge fall back to IsRunning.
local function inEditMode()
	local editOk, isEdit = pcall(function()
		return RunService:IsEdit()
	end)
	if editOk then
		return isEdit == true
	end
	local runningOk, isRunning = pcall(function()
		return RunService:IsRunning()
	end)
	return not (runningOk and isRunning)
end

if not inEditMode() then
	return
end

local BridgeUtils = load_BridgeUtils()
local RequestBudget = load_RequestBudget()
local HistoryGateway = load_HistoryGateway()
local EditorGateway = load_EditorGateway()
local ConnectionManager = load_ConnectionManager()
local ManagedPaths = load_ManagedPaths()
local HostAccess = load_HostAccess()
local ScriptIdentity = load_ScriptIdentity()
local EchoGuard = load_EchoGuard()
local SlicedWalk = load_SlicedWalk()
local LiveFeed = load_LiveFeed()
local DaemonChanges = load_DaemonChanges()

local PLUGIN_VERSION = "2.0.0-bridge"
-- The live feed's quiet period after the last edit of a script.
local SOURCE_DEBOUNCE_SECONDS = 0.5
-- A path written for the daemon stays out of the feed a little longer than
-- the quiet period, so an edit already waiting in it is not sent back.
local SUPPRESS_SECONDS = SOURCE_DEBOUNCE_SECONDS + 0.1
local RESCAN_SECONDS = 2
-- Instances the rescan and the snapshot's scan look at between two pauses.
local RESCAN_SLICE = 500

-- Who made a change: the daemon marks Studio's own changes with these.
local ORIGIN = {
	PLUGIN = "studio-plugin",
	SNAPSHOT = "studio-snapshot",
}

local EVENT = {
	WATCH = "watch:event",
	SCRIPT_LIST = "script:list:response",
	DAEMON_MISSING = ConnectionManager.MESSAGE.DAEMON_MISSING,
	DAEMON_RESTARTED = ConnectionManager.MESSAGE.DAEMON_RESTARTED,
}

local function log(message)
	warn("[Veltrane Bridge] " .. tostring(message))
end

local paths = ManagedPaths.new()
-- Every change the bridge makes to the place is an undo step of its own.
local history = HistoryGateway.new({ game = game, operations = Enum.FinishRecordingOperation })
-- Scripts' text is read and written as the script editor shows it.
local editor = EditorGateway.new({ game = game, log = log })
local host = HostAccess.new({
	game = game,
	pluginScript = script,
	rootServiceNames = ManagedPaths.ROOT_SERVICES,
	history = history,
	editor = editor,
})
local identity = ScriptIdentity.new({
	host = host,
	paths = paths,
	pathRules = ManagedPaths,
	uuid = BridgeUtils.uuid,
})
local guard = EchoGuard.new({ seconds = SUPPRESS_SECONDS, log = log })

local placeInfo = identity.getPlaceInfo()
local connection = ConnectionManager.new({
	plugin = plugin,
	utils = BridgeUtils,
	placeId = placeInfo.placeId,
	placeInfo = placeInfo,
	pluginVersion = PLUGIN_VERSION,
	budget = RequestBudget.new({ notify = BridgeUtils.notify }),
})

local feed = LiveFeed.new({
	connection = connection,
	identity = identity,
	host = host,
	guard = guard,
	walker = SlicedWalk.new({ sliceSize = RESCAN_SLICE }),
	snapshotWalker = SlicedWalk.new({ sliceSize = RESCAN_SLICE }),
	log = log,
	origin = ORIGIN.PLUGIN,
	debounceSeconds = SOURCE_DEBOUNCE_SECONDS,
	rescanSeconds = RESCAN_SECONDS,
	editor = editor,
})
local changes = DaemonChanges.new({
	connection = connection,
	identity = identity,
	host = host,
	paths = paths,
	pathRules = ManagedPaths,
	guard = guard,
	feed = feed,
	log = log,
	studioOrigins = { ORIGIN.PLUGIN, ORIGIN.SNAPSHOT },
	history = history,
	editor = editor,
})

guard.onRelease(feed.announceEditAfterWrite)

connection:onStatus(function(state)
	if state == ConnectionManager.STATE.CONNECTED then
		feed.sendInitialSnapshot()
		feed.startLiveFeed()
	end
end)

connection:on(EVENT.WATCH, function(payload)
	changes.applyWatchEvent(payload)
end)

connection:on(EVENT.SCRIPT_LIST, function(payload)
	changes.applyScriptListUpdates(payload.scripts or {})
end)
connection:setListSourceNeed(changes.listNeedsSources)

-- A daemon that started again may have lost the place's scripts: when its
-- next script list comes back empty, it gets the whole place once more.
connection:on(EVENT.DAEMON_RESTARTED, function()
	changes.noteDaemonRestart()
end)

connection:on(EVENT.DAEMON_MISSING, function(event)
	local errorText = event.error
	if errorText == nil or errorText == "" then
		errorText = "unknown"
	end
	log("Desktop app unavailable: " .. tostring(errorText))
end)

task.defer(function()
	connection:connect()
end)
