-- A seeded, randomized, model-based run of two-way sync: random Studio
-- edits, creates, renames, moves and deletes of scripts and folders, random
-- daemon-side writes, creates, renames, moves and deletes (in full and
-- short path forms, through the script list and through watch events),
-- deploys inside an edit's quiet period, outages short and long, restarts
-- that change the token, refuse script messages for a while or lose the
-- store, a daemon that answers out of order and takes its time over the
-- snapshot, and a path whose writes it always refuses. After the sequence
-- the system is left quiet, then checked:
--   * the daemon's store holds exactly Studio's managed scripts, with the
--     same sources, except scripts whose events were parked after repeated
--     refusals (each listed, each with its warning);
--   * no change the daemon sent came back from Studio unchanged (an echo);
--   * no error reached Studio;
--   * the plugin's queue of script events is empty.
-- A profile picks which behaviours a run leans on (see PROFILES).
-- run(seed, behaviour, options) returns a result table; result.failures
-- lists what did not hold, with the steps taken, so a failing seed can be
-- replayed.

local Host = require("host")
local Scheduler = require("scheduler")
local StoreDaemon = require("store_daemon")

local Convergence = {}

local QUIET_SECONDS = 40
-- Longest extra quiet time while events still wait in the queue (a refused
-- event backs off for about 30 s before it is parked, and events of scripts
-- sharing its path wait behind it).
local SETTLE_SECONDS = 240
-- The path whose writes the daemon refuses, when the run has one.
local REFUSED_NAME = "Refused"
local REFUSED_PATH = "ServerScriptService.Game." .. REFUSED_NAME

-- The folders scripts live in. Those with a short form can be named by the
-- daemon as StarterPlayerScripts... or StarterCharacterScripts....
local FOLDERS = {
	{ path = "ServerScriptService.Game" },
	{ path = "ReplicatedStorage.Shared" },
	{ path = "ServerStorage.Lib" },
	{ path = "StarterPlayer.StarterPlayerScripts", short = true },
	{ path = "StarterPlayer.StarterCharacterScripts", short = true },
}
local CLASSES = { "Script", "LocalScript", "ModuleScript" }

local Random = {}
Random.__index = Random

function Random.new(seed)
	return setmetatable({ state = (seed % 2147483646) + 1 }, Random)
end

function Random:next()
	self.state = (self.state * 16807) % 2147483647
	return self.state / 2147483647
end

function Random:int(low, high)
	return low + math.floor(self:next() * (high - low + 1))
end

function Random:pick(list)
	if #list == 0 then
		return nil
	end
	return list[self:int(1, #list)]
end

local function sortedKeys(map)
	local keys = {}
	for key in pairs(map) do
		table.insert(keys, key)
	end
	table.sort(keys)
	return keys
end

local Run = {}
Run.__index = Run

function Run.new(seed, behaviour, options)
	options = options or {}
	local profileName = options.profile or "classic"
	local self = setmetatable({
		seed = seed,
		behaviour = behaviour,
		profileName = profileName,
		profile = assert(Convergence.PROFILES[profileName], "no such profile: " .. tostring(profileName)),
		random = Random.new(seed),
		counter = 0,
		steps = {},
		events = 0,
		outside = {},
		replacements = {},
	}, Run)
	self.host = Host.new({ signalBehavior = behaviour, guidSeed = seed + 11 })
	self.store = StoreDaemon.attach(self.host.daemon)
	-- The first draw follows the seed closely (Park-Miller), so it is mixed
	-- before it picks the length; it is drawn even when `steps` is given, so
	-- a kept seed replays the same actions.
	local first = self.random:next()
	self.stepCount = options.steps or (8 + math.floor(((first * 1000003) % 1) * 17))
	self:_shapeDaemon()
	return self
end

-- The daemon's manners for the profile: answers out of order (each request
-- waits its own random time), a slow snapshot, a path it always refuses.
function Run:_shapeDaemon()
	local profile = self.profile
	local random = self.random
	if profile.outOfOrder or (profile.mixed and random:next() < 0.5) then
		self.host.daemon.latency = function()
			return 0.01 + random:next() * 0.5
		end
		local snapshot = self.host.daemon.rpc["script:syncSnapshot"]
		self.host.daemon:onRpc("script:syncSnapshot", function(...)
			Scheduler.wait(random:next() * 3)
			return snapshot(...)
		end)
		self:note("daemon answers out of order, snapshot slow")
	end
	if profile.refusedPath or (profile.mixed and random:next() < 0.3) then
		self.store:refusePath(REFUSED_PATH, 500)
		self.refusing = true
		self:note("daemon refuses writes to " .. REFUSED_PATH)
	end
end

function Run:fresh(prefix)
	self.counter = self.counter + 1
	return prefix .. self.counter
end

function Run:note(text)
	table.insert(self.steps, string.format("%6.2f %s", self.host:now(), text))
end

function Run:folder(spec)
	return self.host:find(spec.path)
end

function Run:buildPlace()
	local host = self.host
	host:create("Folder", "Game", host:service("ServerScriptService"))
	host:create("Folder", "Shared", host:service("ReplicatedStorage"))
	host:create("Folder", "Lib", host:service("ServerStorage"))
	for _ = 1, self.random:int(2, 6) do
		local spec = self.random:pick(FOLDERS)
		host:create(self.random:pick(CLASSES), self:fresh("S"), self:folder(spec), self:fresh("s"))
	end
	if self.profile.nested then
		-- Init scripts with modules inside, some two levels deep.
		for _ = 1, self.random:int(2, 5) do
			local parent = self.random:pick(self:allScripts())
			host:create("ModuleScript", self:fresh("M"), parent, self:fresh("s"))
		end
	end
end

-- Every script in the managed folders, scripts inside scripts included.
function Run:allScripts()
	local list = {}
	for _, spec in ipairs(FOLDERS) do
		for _, descendant in ipairs(self:folder(spec):GetDescendants()) do
			if descendant:IsA("LuaSourceContainer") then
				table.insert(list, descendant)
			end
		end
	end
	return list
end

-- Scripts inside a script, and scripts holding scripts.
function Run:nestedScripts()
	local inside, holding = {}, {}
	for _, script in ipairs(self:allScripts()) do
		if script.Parent:IsA("LuaSourceContainer") then
			table.insert(inside, script)
			if holding[#holding] ~= script.Parent then
				table.insert(holding, script.Parent)
			end
		end
	end
	return inside, holding
end

-- The folders scripts go in: the fixed ones and the subfolders made under
-- Game, Shared and Lib during the run.
function Run:containers()
	local list = {}
	for _, spec in ipairs(FOLDERS) do
		local folder = self:folder(spec)
		table.insert(list, folder)
		for _, child in ipairs(folder:GetChildren()) do
			if child.ClassName == "Folder" then
				table.insert(list, child)
			end
		end
	end
	return list
end

function Run:subfolders()
	local list = {}
	for _, container in ipairs(self:containers()) do
		if container.Parent ~= nil and container.Parent.ClassName == "Folder" then
			table.insert(list, container)
		end
	end
	return list
end

-- Scripts in Studio's managed folders right now.
function Run:studioScripts()
	local list = {}
	for _, container in ipairs(self:containers()) do
		for _, child in ipairs(container:GetChildren()) do
			if child:IsA("LuaSourceContainer") then
				table.insert(list, child)
			end
		end
	end
	return list
end

-- Studio actions, as a user would make them.

-- A user's edit: in the script editor when the script is open there, since
-- `Source` written over an open script replaces the text in the editor.
function Run:userEdit(target, text)
	if self.host.editor.documents[target] ~= nil then
		self.host.editor:type(target, text)
	else
		target.Source = text
	end
end

function Run:studioEdit()
	local target = self.random:pick(self:studioScripts())
	if target then
		self:userEdit(target, self:fresh("s"))
		self:note("studio edit " .. target:GetFullName() .. " = " .. self.host.editor:text(target))
	end
end

function Run:studioCreate()
	local container = self.random:pick(self:containers())
	local created = self.host:create(self.random:pick(CLASSES), self:fresh("S"), container, self:fresh("s"))
	self:note("studio create " .. created:GetFullName())
end

function Run:studioRename()
	local target = self.random:pick(self:studioScripts())
	if target then
		local from = target:GetFullName()
		target.Name = self:fresh("S")
		self:note("studio rename " .. from .. " -> " .. target.Name)
	end
end

function Run:studioMove()
	local target = self.random:pick(self:studioScripts())
	if target then
		local from = target:GetFullName()
		target.Parent = self.random:pick(self:containers())
		self:note("studio move " .. from .. " -> " .. target:GetFullName())
	end
end

function Run:studioDelete()
	local target = self.random:pick(self:studioScripts())
	if target then
		self:note("studio delete " .. target:GetFullName())
		target:Destroy()
	end
end

-- Out of the managed area and, later, back under a new name.
function Run:studioTakeOut()
	local target = self.random:pick(self:studioScripts())
	if target then
		self:note("studio take out " .. target:GetFullName())
		target.Parent = self.host:service("Workspace")
		table.insert(self.outside, target)
	end
end

function Run:studioBringBack()
	local target = table.remove(self.outside, 1)
	if target and target.Parent ~= nil then
		target.Name = self:fresh("S")
		target.Parent = self:folder(self.random:pick(FOLDERS))
		self:note("studio bring back " .. target:GetFullName())
	end
end

function Run:studioFolderCreate()
	local top = self:folder(self.random:pick({ FOLDERS[1], FOLDERS[2], FOLDERS[3] }))
	local folder = self.host:create("Folder", self:fresh("F"), top)
	self:note("studio folder create " .. folder:GetFullName())
	if self.random:next() < 0.7 then
		local created = self.host:create(self.random:pick(CLASSES), self:fresh("S"), folder, self:fresh("s"))
		self:note("studio create " .. created:GetFullName())
	end
end

function Run:studioFolderRename()
	local folder = self.random:pick(self:subfolders())
	if folder then
		local from = folder:GetFullName()
		folder.Name = self:fresh("F")
		self:note("studio folder rename " .. from .. " -> " .. folder.Name)
	end
end

function Run:studioFolderMove()
	local folder = self.random:pick(self:subfolders())
	if folder then
		local from = folder:GetFullName()
		folder.Parent = self:folder(self.random:pick({ FOLDERS[1], FOLDERS[2], FOLDERS[3] }))
		self:note("studio folder move " .. from .. " -> " .. folder:GetFullName())
	end
end

-- A script at the path the daemon refuses (when this run has one).
function Run:studioCreateRefused()
	local game = self:folder(FOLDERS[1])
	if self.refusing and game:FindFirstChild(REFUSED_NAME) == nil then
		self.host:create("Script", REFUSED_NAME, game, self:fresh("s"))
		self:note("studio create " .. REFUSED_PATH)
	end
end

-- Scripts inside scripts, and the scripts that hold them.

function Run:nestedCreate()
	local parent = self.random:pick(self:allScripts())
	if parent then
		local created = self.host:create(self.random:pick(CLASSES), self:fresh("M"), parent, self:fresh("s"))
		self:note("studio create inside a script " .. created:GetFullName())
	end
end

function Run:nestedEdit()
	local target = self.random:pick((self:nestedScripts()))
	if target then
		self:userEdit(target, self:fresh("s"))
		self:note("studio edit inside a script " .. target:GetFullName() .. " = " .. self.host.editor:text(target))
	end
end

function Run:nestedRename()
	local target = self.random:pick((self:nestedScripts()))
	if target then
		local from = target:GetFullName()
		target.Name = self:fresh("M")
		self:note("studio rename inside a script " .. from .. " -> " .. target.Name)
	end
end

-- Into another script, or out into a folder.
function Run:nestedMove()
	local target = self.random:pick((self:nestedScripts()))
	if target == nil then
		return
	end
	local from = target:GetFullName()
	local into = self.random:pick(self:allScripts())
	if into == nil or into == target or target:IsAncestorOf(into) or self.random:next() < 0.3 then
		into = self.random:pick(self:containers())
	end
	target.Parent = into
	self:note("studio move inside a script " .. from .. " -> " .. target:GetFullName())
end

function Run:nestedDelete()
	local target = self.random:pick((self:nestedScripts()))
	if target then
		self:note("studio delete inside a script " .. target:GetFullName())
		target:Destroy()
	end
end

function Run:holderRename()
	local _, holding = self:nestedScripts()
	local target = self.random:pick(holding)
	if target then
		local from = target:GetFullName()
		target.Name = self:fresh("H")
		self:note("studio rename holder " .. from .. " -> " .. target.Name)
	end
end

function Run:holderMove()
	local _, holding = self:nestedScripts()
	local target = self.random:pick(holding)
	if target then
		local from = target:GetFullName()
		target.Parent = self.random:pick(self:containers())
		self:note("studio move holder " .. from .. " -> " .. target:GetFullName())
	end
end

function Run:holderDelete()
	local _, holding = self:nestedScripts()
	local target = self.random:pick(holding)
	if target then
		self:note("studio delete holder " .. target:GetFullName())
		target:Destroy()
	end
end

-- Another class for a script holding scripts, as Studio makes it: a new
-- script of that class with the name and source, the children moved over,
-- the old one deleted.
function Run:holderReclass()
	local _, holding = self:nestedScripts()
	local target = self.random:pick(holding)
	if target == nil then
		return
	end
	local classes = {}
	for _, className in ipairs(CLASSES) do
		if className ~= target.ClassName then
			table.insert(classes, className)
		end
	end
	local replacement = self.host:create(self.random:pick(classes), target.Name, nil, self.host.editor:text(target))
	replacement.Parent = target.Parent
	for _, child in ipairs(target:GetChildren()) do
		child.Parent = replacement
	end
	self:note("studio turn holder " .. target:GetFullName() .. " into a " .. replacement.ClassName)
	target:Destroy()
	-- Its creation carries what the old script held, maybe the daemon's
	-- text: a new script, not an echo.
	table.insert(self.replacements, replacement)
end

-- An edit, then a daemon change of the same script while the edit is still
-- in its quiet period.
function Run:editThenDeploy()
	local target = self.random:pick(self:studioScripts())
	if target == nil then
		return
	end
	self:userEdit(target, self:fresh("s"))
	local path = target:GetFullName()
	self:note("studio edit " .. path .. " = " .. self.host.editor:text(target))
	self.host:advance(self.random:int(0, 4) / 10)
	if self.store:recordAt(path) ~= nil then
		local source = self:fresh("d")
		local asEvent = self.random:next() < 0.5
		self.store:write(path, source, { asEvent = asEvent })
		self:note("daemon write in the quiet period " .. path .. " = " .. source .. (asEvent and " (event)" or ""))
	end
end

-- The script editor: the user types into open scripts, and Source trails
-- the typing (it catches up after the host's lag, or on close).

function Run:editorType()
	local target = self.random:pick(self:studioScripts())
	if target then
		self:editorTypeInto(target)
	end
end

-- Typing that crosses a daemon change of the same script: the user types,
-- the daemon writes, and the user types again a few frames later, maybe
-- while the update travels to the editor.
function Run:editorTypeAcrossDeploy()
	local target = self.random:pick(self:studioScripts())
	if target == nil then
		return
	end
	self:editorTypeInto(target)
	self.host:advance(self.random:int(0, 8) / 10)
	local path = target:GetFullName()
	if self.store:recordAt(path) ~= nil then
		local source = self:fresh("d")
		local asEvent = self.random:next() < 0.5
		self.store:write(path, source, { asEvent = asEvent })
		self:note("daemon write while typing " .. path .. " = " .. source .. (asEvent and " (event)" or ""))
	end
	self.host:advance(self.random:int(0, 30) / 60)
	if target.Parent ~= nil then
		self:editorTypeInto(target)
	end
end

function Run:editorTypeInto(target)
	local text = self:fresh("t")
	self.host.editor:type(target, text)
	self:note("studio types in " .. target:GetFullName() .. " = " .. text)
end

function Run:editorClose()
	local target = self.random:pick(self:studioScripts())
	if target then
		self.host.editor:close(target)
		self:note("studio closes " .. target:GetFullName())
	end
end

-- A long outage with many edits of a few scripts.
function Run:longOutage()
	local scripts = self:studioScripts()
	if #scripts == 0 then
		return
	end
	self.host.daemon.up = false
	self:note("daemon down (long)")
	local few = {}
	for _ = 1, math.min(3, #scripts) do
		table.insert(few, self.random:pick(scripts))
	end
	for _ = 1, self.random:int(10, 40) do
		local target = self.random:pick(few)
		if target.Parent ~= nil then
			self:userEdit(target, self:fresh("s"))
		end
		self.host:advance(self.random:int(5, 30) / 10)
	end
	self:note("edited " .. #few .. " scripts many times; daemon up")
	self.host.daemon.up = true
end

-- Daemon actions, as the agent or the desktop app would make them.

-- A rename or move on the daemon's side, to a fresh name in one of Studio's
-- folders.
function Run:daemonRename()
	local path = self.random:pick(self.store:paths())
	local container = self.random:pick(self:containers())
	if path and container then
		local toPath = container:GetFullName() .. "." .. self:fresh("R")
		if self.store:rename(path, toPath) then
			self:note("daemon rename " .. path .. " -> " .. toPath)
		end
	end
end

-- A restart: the uptime starts again, and the daemon may lose its store and
-- refuse script messages for a few seconds.
function Run:daemonRestart()
	-- A restart takes the daemon a moment: two are at least a second apart.
	if self.lastRestart ~= nil and self.host:now() - self.lastRestart < 1 then
		return
	end
	self.lastRestart = self.host:now()
	local statuses = { 403, 404, 409 }
	local options = {
		loseStore = self.random:next() < 0.5,
		refuseSeconds = self.random:int(0, 6),
		refuseStatus = self.random:pick(statuses),
	}
	self.store:restart(self.host:now(), options)
	self:note("daemon restarts" .. (options.loseStore and ", store lost" or "") .. ", refusing with "
		.. options.refuseStatus .. " for " .. options.refuseSeconds .. " s")
end

function Run:shortAllowed(path)
	return string.sub(path, 1, 14) == "StarterPlayer." and self.random:next() < 0.5
end

function Run:daemonWrite()
	local path = self.random:pick(self.store:paths())
	if path then
		local source = self:fresh("d")
		local short = self:shortAllowed(path)
		local asEvent = self.random:next() < 0.5
		self.store:write(path, source, { short = short, asEvent = asEvent })
		self:note("daemon write " .. path .. " = " .. source .. (short and " (short)" or "")
			.. (asEvent and " (event)" or ""))
	end
end

function Run:daemonCreate()
	local path = self.random:pick(self:containers()):GetFullName() .. "." .. self:fresh("D")
	local source = self:fresh("d")
	local short = self:shortAllowed(path)
	local asEvent = self.random:next() < 0.5
	self.store:write(path, source, { short = short, asEvent = asEvent, kind = "created",
		className = self.random:pick(CLASSES), uniqueId = self:fresh("ID-") })
	self:note("daemon create " .. path .. (short and " (short)" or "") .. (asEvent and " (event)" or ""))
end

function Run:daemonDelete()
	local path = self.random:pick(self.store:paths())
	if path then
		local short = self:shortAllowed(path)
		self.store:delete(path, { short = short })
		self:note("daemon delete " .. path .. (short and " (short)" or ""))
	end
end

function Run:outage()
	self.host.daemon.up = false
	self:note("daemon down")
end

function Run:restart()
	self.host.daemon.up = true
	if self.random:next() < 0.5 then
		self.host.daemon.token = self:fresh("token-")
		self:note("daemon up with a new token")
	else
		self:note("daemon up")
	end
end

-- The actions of the first version of this test, with their weights; the
-- "classic" profile uses only these, so seeds kept from then replay alike.
local CLASSIC_ACTIONS = {
	{ "studioEdit", 6 }, { "studioCreate", 3 }, { "studioRename", 2 }, { "studioMove", 2 },
	{ "studioDelete", 2 }, { "studioTakeOut", 1 }, { "studioBringBack", 1 },
	{ "daemonWrite", 5 }, { "daemonCreate", 3 }, { "daemonDelete", 2 },
	{ "outage", 1 }, { "restart", 2 },
}
local NEW_ACTIONS = {
	{ "studioFolderCreate", 1 }, { "studioFolderRename", 1 }, { "studioFolderMove", 1 },
	{ "studioCreateRefused", 1 }, { "editThenDeploy", 1 }, { "longOutage", 1 },
	{ "daemonRename", 1 }, { "daemonRestart", 1 },
}

local EDITOR_ACTIONS = {
	{ "editorType", 2 }, { "editorTypeAcrossDeploy", 2 }, { "editorClose", 1 },
}

local NESTED_ACTIONS = {
	{ "nestedCreate", 2 }, { "nestedEdit", 2 }, { "nestedRename", 1 }, { "nestedMove", 1 }, { "nestedDelete", 1 },
	{ "holderRename", 1 }, { "holderMove", 1 }, { "holderDelete", 1 }, { "holderReclass", 1 },
}

-- Profiles: which actions a run draws from, with which weights (`focus`
-- multiplies the weight of the named actions by FOCUS), and the daemon's
-- manners (`outOfOrder`, `refusedPath`; `mixed` draws each at random).
local FOCUS = 6
Convergence.PROFILES = {
	classic = { actions = CLASSIC_ACTIONS },
	mixed = { mixed = true },
	outOfOrder = { outOfOrder = true },
	refusedPath = { refusedPath = true, focus = { "studioCreateRefused", "studioEdit" } },
	restarts = { focus = { "daemonRestart" } },
	daemonRenames = { focus = { "daemonRename", "studioEdit" } },
	folders = { focus = { "studioFolderCreate", "studioFolderRename", "studioFolderMove" } },
	quietDeploys = { focus = { "editThenDeploy" } },
	longOutages = { focus = { "longOutage" } },
	-- Scripts inside scripts: the nested actions join the others, weighed up.
	nested = { nested = true },
	-- Scripts open in the script editor, typing that crosses deploys.
	editor = { editor = true, focus = { "daemonWrite" } },
}
Convergence.PROFILE_NAMES = {
	"classic", "mixed", "outOfOrder", "refusedPath", "restarts", "daemonRenames", "folders", "quietDeploys",
	"longOutages", "nested", "editor",
}

local function weightedActions(profile)
	if profile.actions then
		return profile.actions
	end
	local focus = {}
	for _, name in ipairs(profile.focus or {}) do
		focus[name] = true
	end
	local list = {}
	for _, group in ipairs({ CLASSIC_ACTIONS, NEW_ACTIONS }) do
		for _, action in ipairs(group) do
			table.insert(list, { action[1], action[2] * (focus[action[1]] and FOCUS or 1) })
		end
	end
	local extra = profile.nested and NESTED_ACTIONS or (profile.editor and EDITOR_ACTIONS) or {}
	for _, action in ipairs(extra) do
		table.insert(list, { action[1], action[2] * FOCUS })
	end
	return list
end

function Run:pickAction()
	local actions = self.actions
	if actions == nil then
		actions = weightedActions(self.profile)
		local total = 0
		for _, action in ipairs(actions) do
			total = total + action[2]
		end
		self.actions, self.totalWeight = actions, total
	end
	local roll = self.random:next() * self.totalWeight
	for _, action in ipairs(actions) do
		roll = roll - action[2]
		if roll <= 0 then
			return action[1]
		end
	end
	return actions[#actions][1]
end

-- Checks

-- Both views map a path to the sources held there, sorted and joined as the
-- store daemon joins them, since two scripts may stand at one path.
local joinedView = StoreDaemon.joined

function Run:studioView(excused)
	local lists = {}
	local identity = self.bridge.identity
	for _, service in ipairs(self.bridge.hostAccess.getRootServices()) do
		for _, descendant in ipairs(service:GetDescendants()) do
			if identity.isManagedScript(descendant) then
				local path = descendant:GetFullName()
				if not (excused[path] or excused[descendant:GetAttribute("QuorvexUniqueId")]) then
					lists[path] = lists[path] or {}
					table.insert(lists[path], self.host.editor:text(descendant))
				end
			end
		end
	end
	return joinedView(lists)
end

function Run:daemonView(excused)
	local lists = {}
	local paths = self.bridge.paths
	for _, record in pairs(self.store.records) do
		local path = record.path
		if paths.isManagedScriptPath(path) and not (excused[path] or excused[record.uniqueId]) then
			lists[path] = lists[path] or {}
			table.insert(lists[path], record.source)
		end
	end
	return joinedView(lists)
end

-- Scripts whose events were parked may differ between the two sides: their
-- ids and paths, and the labels each needs a warning for.
function Run:parkedScripts()
	local excused, labels = {}, {}
	for _, item in ipairs(self.bridge.connection:parked()) do
		for _, key in ipairs(item.keys) do
			excused[key] = true
		end
		table.insert(labels, tostring(item.label))
	end
	return excused, labels
end

function Run:check()
	local failures = {}
	local excused, labels = self:parkedScripts()
	local studio, daemon = self:studioView(excused), self:daemonView(excused)
	for _, path in ipairs(sortedKeys(studio)) do
		if daemon[path] ~= studio[path] then
			table.insert(failures, "diverged at " .. path .. ": Studio " .. tostring(studio[path])
				.. ", daemon " .. tostring(daemon[path]))
		end
	end
	for _, path in ipairs(sortedKeys(daemon)) do
		if studio[path] == nil then
			table.insert(failures, "daemon keeps " .. path .. " (" .. daemon[path] .. "), which Studio does not have")
		end
	end
	for _, label in ipairs(labels) do
		if self.host:countMessages(label .. " was refused") == 0 then
			table.insert(failures, "parked without a warning: " .. label)
		end
	end
	local replaced = {}
	for _, replacement in ipairs(self.replacements) do
		replaced[replacement:GetAttribute("QuorvexUniqueId") or ""] = true
	end
	for index, event in ipairs(self.store.received) do
		local payload = event.payload
		local sentAt = payload.source ~= nil and self.store.sentToStudio[tostring(payload.path) .. "\0" .. payload.source]
		if sentAt and index > sentAt and not replaced[payload.uniqueId] then
			table.insert(failures, "echo: " .. event.type .. " " .. payload.path .. " = " .. payload.source)
		end
	end
	for _, message in ipairs(self.host.errors) do
		table.insert(failures, "error reached Studio: " .. message)
	end
	for _, lost in ipairs(self.host.editor.overwritten) do
		table.insert(failures, "typed text lost: " .. tostring(lost.typed) .. " overwritten by " .. tostring(lost.written))
	end
	for _, text in ipairs(self.host:messages()) do
		local transport = string.find(text, "Unable to send", 1, true)
			or string.find(text, "Local daemon action failed: HttpError", 1, true)
		if string.find(text, "failed", 1, true) and not transport then
			table.insert(failures, "reported: " .. text)
		end
	end
	if #self.bridge.connection.scriptQueue > 0 then
		table.insert(failures, #self.bridge.connection.scriptQueue .. " script events left in the queue")
	end
	return failures
end

function Run:execute()
	self:buildPlace()
	self.bridge = self.host:loadSources()
	self.host:advance(1.5)
	for _ = 1, self.stepCount do
		local action = self:pickAction()
		self[action](self)
		self.events = self.events + 1
		self.host:advance(self.random:int(0, 12) / 10)
	end
	self.host.daemon.up = true
	self:note("quiet")
	self.host:advance(QUIET_SECONDS)
	local settled = 0
	while #self.bridge.connection.scriptQueue > 0 and settled < SETTLE_SECONDS do
		self.host:advance(10)
		settled = settled + 10
	end
	return {
		seed = self.seed,
		behaviour = self.behaviour,
		profile = self.profileName,
		events = self.events,
		steps = self.steps,
		failures = self:check(),
	}
end

function Convergence.run(seed, behaviour, options)
	return Run.new(seed, behaviour, options):execute()
end

function Convergence.describe(result)
	return "seed " .. result.seed .. " (" .. result.behaviour .. " signals, profile " .. result.profile .. ")\n  "
		.. table.concat(result.failures, "\n  ") .. "\nsteps:\n  " .. table.concat(result.steps, "\n  ")
end

return Convergence
