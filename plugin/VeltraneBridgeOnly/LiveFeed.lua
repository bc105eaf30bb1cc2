-- The live feed: one snapshot of every managed script after the first
-- connection, then an announcement for each change made in Studio (created,
-- edited after a quiet period, renamed or moved, deleted), with a periodic
-- rescan for managed scripts that no signal announced.
local LiveFeed = {}

LiveFeed.MESSAGE = {
	SNAPSHOT = "script:syncSnapshot",
	CREATE = "script:create",
	WRITE = "script:write",
	DELETE = "script:delete",
	RENAME = "script:rename",
}

-- The kinds of change the feed announces.
LiveFeed.KIND = {
	CREATED = "created",
	UPDATED = "updated",
	DELETED = "deleted",
	RENAMED = "renamed",
}

local MESSAGE = LiveFeed.MESSAGE
local KIND = LiveFeed.KIND

-- options: `connection` (may be nil: then nothing is sent), `identity`
-- (ScriptIdentity), `host` (HostAccess), `guard` (EchoGuard), `walker`
-- (a SlicedWalk for the rescan), `snapshotWalker` (one for the snapshot's
-- scan, the rescan's when absent), `log`, `origin`, `debounceSeconds`,
-- `rescanSeconds`.
function LiveFeed.new(options)
	local connection = options.connection
	local identity = options.identity
	local host = options.host
	local guard = options.guard
	local log = options.log
	local origin = options.origin
	local debounceSeconds = options.debounceSeconds
	local rescanSeconds = options.rescanSeconds
	local walker = options.walker
	local snapshotWalker = options.snapshotWalker or walker
	-- The script editor's gateway; nil where scripts are read by `Source`.
	local editor = options.editor
	local getFullPath = host.getFullPath
	local isScript = host.isScript
	local isSuppressed = guard.isSuppressed
	local feed = { KIND = KIND }

	-- script -> watch entry {path, className, uniqueId, deletedSent}; never removed.
	local watchedScripts = {}
	-- services whose descendant signals are connected.
	local watchedContainers = {}
	-- folders (any non-script ancestor of a watched script) whose name
	-- signal is connected.
	local watchedFolders = setmetatable({}, { __mode = "k" })
	-- script -> count of source edits waiting for their quiet period, to keep
	-- only the last of a burst; cleared when that one's period ends.
	local sourceDebounceTokens = {}
	local initialSnapshotSent = false
	-- The pause between two slices of a walk over the place (one frame).
	local SCAN_PAUSE_SECONDS = 1 / 60
	local initialSnapshotSynced = false
	local liveStarted = false

	function feed.state()
		return {
			initialSnapshotSent = initialSnapshotSent,
			initialSnapshotSynced = initialSnapshotSynced,
			liveStarted = liveStarted,
		}
	end

	function feed.isSnapshotSynced()
		return initialSnapshotSynced
	end

	function feed.watchEntry(scriptInstance)
		return watchedScripts[scriptInstance]
	end

	-- Whether a managed script in the place stands at a path not in the set.
	function feed.hasScriptOutside(paths)
		for scriptInstance, entry in pairs(watchedScripts) do
			if not entry.deletedSent and scriptInstance.Parent ~= nil and not paths[entry.path]
				and identity.isManagedScript(scriptInstance) then
				return true
			end
		end
		return false
	end

	-- Snapshot

	-- The text the daemon is given for a script, remembered as synced: a
	-- daemon write goes through only while the script still holds it.
	-- A failed read is sent as the empty text, as before, but not
	-- remembered: it is not what the script holds.
	local function sourceToSend(scriptInstance)
		if editor ~= nil then
			local text = editor.read(scriptInstance)
			if type(text) == "string" then
				editor.markSynced(scriptInstance, text)
				return text
			end
		end
		return host.getScriptSource(scriptInstance)
	end

	local function snapshotRecord(scriptInstance)
		local source = sourceToSend(scriptInstance)
		return {
			path = getFullPath(scriptInstance),
			className = scriptInstance.ClassName,
			uniqueId = identity.getUniqueId(scriptInstance),
			source = source,
			size = #source,
		}
	end

	-- Paths already reported as shared by more than one script.
	local sharedPathsReported = {}

	local function reportShared(path)
		if sharedPathsReported[path] then
			return
		end
		sharedPathsReported[path] = true
		log(path .. " is the path of more than one script; the daemon keeps one script per path, so their"
			.. " changes overwrite each other there. Give one of them another name.")
	end

	-- Says once per path when a script's new path is shared with another.
	local function checkShared(path)
		if not sharedPathsReported[path] and #identity.scriptsAtPath(path) > 1 then
			reportShared(path)
		end
	end

	-- Every managed script, scripts inside scripts included, depth first in
	-- the host's order. With `pause`, the walk gives way between slices (a
	-- place of any size holds Studio's thread only briefly); a script is
	-- watched from the moment its source is taken, so an edit made while the
	-- snapshot is on its way is announced after it. A script moved during
	-- the walk into a part not walked yet is taken once, at the path it had
	-- first: its move is announced after the snapshot.
	function feed.scanScripts(pause)
		local records = {}
		local taken = {}
		local function take(instance)
			if isScript(instance) and not taken[instance] and identity.isManagedScript(instance) then
				taken[instance] = true
				table.insert(records, snapshotRecord(instance))
				feed.watchScript(instance)
			end
		end
		snapshotWalker.resetSlice()
		for _, service in ipairs(host.getRootServices()) do
			snapshotWalker.walk(service, take, pause)
		end
		local seen = {}
		for _, record in ipairs(records) do
			if seen[record.path] then
				reportShared(record.path)
			end
			seen[record.path] = true
		end
		return records
	end

	-- While a snapshot is on its way, live announcements wait here in order:
	-- the daemon takes the snapshot in whole, so anything it took in first
	-- would be overwritten with the snapshot's older text. nil when not
	-- holding.
	local heldAnnouncements = nil
	local snapshotAgain = false
	local announceNow

	function feed.isSnapshotOnItsWay()
		return heldAnnouncements ~= nil
	end

	-- Sends a snapshot of the place, with the services watched from the scan
	-- on so scripts added meanwhile are announced, then what was held, in
	-- order (announcements made while those go out join the end).
	-- A snapshot the daemon did not take in is sent again (scanned afresh)
	-- after a pause that doubles up to SNAPSHOT_RETRY_MAX seconds.
	local SNAPSHOT_RETRY_FIRST = 2
	local function pauseScan()
		task.wait(SCAN_PAUSE_SECONDS)
	end

	local SNAPSHOT_RETRY_MAX = 30
	local snapshotRetrySeconds = SNAPSHOT_RETRY_FIRST

	local function sendSnapshot()
		heldAnnouncements = {}
		local answered
		repeat
			snapshotAgain = false
			for _, service in ipairs(host.getRootServices()) do
				feed.watchContainer(service)
			end
			answered = false
			local scanned, records = pcall(feed.scanScripts, pauseScan)
			if scanned then
				connection:send(MESSAGE.SNAPSHOT, { scripts = records, origin = origin }, function()
					answered = true
					initialSnapshotSynced = true
					-- The daemon now holds these scripts: a later deletion or
					-- rename of one must reach it, whatever waits in the queue.
					for _, record in ipairs(records) do
						connection:noteDelivered({ record.uniqueId, record.path })
					end
				end)
			else
				log("Snapshot scan failed: " .. tostring(records))
			end
			local held = heldAnnouncements
			while held[1] ~= nil do
				announceNow(unpack(table.remove(held, 1), 1, 5))
			end
		until not snapshotAgain
		heldAnnouncements = nil
		if answered then
			snapshotRetrySeconds = SNAPSHOT_RETRY_FIRST
		else
			task.delay(snapshotRetrySeconds, feed.resendSnapshot)
			snapshotRetrySeconds = math.min(snapshotRetrySeconds * 2, SNAPSHOT_RETRY_MAX)
		end
	end

	-- Sent once per plugin load, and again until the daemon takes it in.
	function feed.sendInitialSnapshot()
		if initialSnapshotSent or connection == nil then
			return
		end
		initialSnapshotSent = true
		sendSnapshot()
	end

	-- For a daemon that lost its store (it restarted): the whole place again.
	-- A request for it while one is on its way sends one more after it.
	function feed.resendSnapshot()
		if not initialSnapshotSent or connection == nil then
			return
		end
		if heldAnnouncements ~= nil then
			snapshotAgain = true
			return
		end
		sendSnapshot()
	end

	-- Announcing

	-- Message types that carry a script's source to the daemon.
	local SOURCE_MESSAGES = { [MESSAGE.CREATE] = true, [MESSAGE.WRITE] = true }
	local DELETE_MESSAGES = { [MESSAGE.DELETE] = true }
	local SOURCE_KINDS = { [KIND.CREATED] = true, [KIND.UPDATED] = true }
	local DELETE_KINDS = { [KIND.DELETED] = true }

	-- Whether an announcement of one of the kinds, held while a snapshot is
	-- on its way, satisfies `matches`: it reaches the daemon after the
	-- snapshot, so it is as unsent as a queued one.
	local function isHeld(kinds, matches)
		if heldAnnouncements == nil then
			return false
		end
		for _, held in ipairs(heldAnnouncements) do
			if kinds[held[1]] and matches(held) then
				return true
			end
		end
		return false
	end

	-- Whether Studio holds a source for the script that the daemon has not
	-- taken yet: an edit waiting for its quiet period, or an announcement
	-- waiting for the snapshot, queued or on its way. The daemon takes it
	-- after whatever it is sending now, so a daemon change crossing it must
	-- not be applied, or the user's text would be overwritten and the two
	-- sides would end apart. (A rename carries no source and gives the
	-- daemon nothing back, so it does not count.)
	function feed.hasUnsentChange(scriptInstance)
		if sourceDebounceTokens[scriptInstance] ~= nil then
			return true
		end
		if isHeld(SOURCE_KINDS, function(held)
			return held[2] == scriptInstance
		end) then
			return true
		end
		local entry = watchedScripts[scriptInstance]
		return entry ~= nil and connection ~= nil and connection:hasQueued(entry.uniqueId, SOURCE_MESSAGES)
	end

	-- Whether Studio's deletion of the script with this id (or at this path)
	-- has not reached the daemon yet; the daemon will drop the script, so a
	-- daemon change crossing the deletion must not bring it back.
	function feed.hasUnsentDeletion(uniqueId, path)
		if connection == nil then
			return false
		end
		if isHeld(DELETE_KINDS, function(held)
			return held[3] == path or (uniqueId ~= nil and held[2] ~= nil and identity.getUniqueId(held[2]) == uniqueId)
		end) then
			return true
		end
		return connection:hasQueued(uniqueId, DELETE_MESSAGES) or connection:hasQueued(path, DELETE_MESSAGES)
	end

	-- Script events are ordered per script: the keys are the script's id and
	-- the paths the event names, so an event waits only behind earlier ones
	-- for the same script or path.
	-- A newer source folds into a waiting create or write of the script; a
	-- deletion drops the script's waiting creates and writes.
	local FOLDS = {
		[MESSAGE.WRITE] = SOURCE_MESSAGES,
	}
	local DROPS = {
		[MESSAGE.DELETE] = SOURCE_MESSAGES,
	}

	local function sendEvent(messageType, payload, keys, label)
		connection:sendScriptEvent(messageType, payload, {
			keys = keys,
			label = label,
			foldsInto = FOLDS[messageType],
			drops = DROPS[messageType],
		})
	end


	local function announceSource(messageType, scriptInstance, path, className)
		local uniqueId = identity.getUniqueId(scriptInstance)
		sendEvent(messageType, {
			path = path,
			className = className,
			source = sourceToSend(scriptInstance),
			uniqueId = uniqueId,
			origin = origin,
		}, { uniqueId, path }, path)
	end

	local function announceDeletionOf(scriptInstance, path)
		local uniqueId = nil
		if scriptInstance ~= nil then
			uniqueId = identity.getUniqueId(scriptInstance)
		end
		sendEvent(MESSAGE.DELETE, { path = path, uniqueId = uniqueId, origin = origin }, { uniqueId or path, path }, path)
	end

	announceNow = function(kind, scriptInstance, path, className, oldPath)
		if kind == KIND.CREATED then
			announceSource(MESSAGE.CREATE, scriptInstance, path, className)
		elseif kind == KIND.UPDATED then
			announceSource(MESSAGE.WRITE, scriptInstance, path, className)
		elseif kind == KIND.DELETED then
			announceDeletionOf(scriptInstance, path)
		elseif kind == KIND.RENAMED then
			local uniqueId = identity.getUniqueId(scriptInstance)
			sendEvent(MESSAGE.RENAME, {
				fromPath = oldPath,
				toPath = path,
				className = className,
				uniqueId = uniqueId,
				origin = origin,
			}, { uniqueId, oldPath, path }, oldPath .. " -> " .. path)
		end
	end

	-- A rename or deletion of a script whose creation has not gone out (held
	-- while a snapshot is on its way, or waiting in the queue) is sent as
	-- what it means for the daemon, which has never held the script: the
	-- creation, with its source, at the new path; nothing for a deletion.
	-- Returns true when the change was settled that way.
	local function settleUnsentCreation(kind, scriptInstance, path)
		if heldAnnouncements ~= nil and isHeld({ [KIND.CREATED] = true }, function(held)
			return held[2] == scriptInstance
		end) then
			for index = #heldAnnouncements, 1, -1 do
				local held = heldAnnouncements[index]
				if held[2] == scriptInstance and SOURCE_KINDS[held[1]] then
					if kind == KIND.DELETED then
						table.remove(heldAnnouncements, index)
					else
						held[3] = path
					end
				end
			end
			return true
		end
		local uniqueId = identity.getUniqueId(scriptInstance)
		-- A script the daemon already holds (a creation of it went out, or a
		-- snapshot carried it; a waiting creation can be one sent again)
		-- makes the change one the daemon must hear of as it is.
		if connection:everDelivered(uniqueId) then
			return false
		end
		local function revise(payload)
			if kind == KIND.DELETED then
				return nil
			end
			payload.path = path
			payload.source = sourceToSend(scriptInstance)
			return payload, { uniqueId, path }, path
		end
		local found = connection:reviseWaiting(uniqueId, MESSAGE.CREATE, revise)
		if found > 0 then
			-- Writes of the script waiting behind that creation name its old
			-- path: they go with it, or with nothing.
			connection:reviseWaiting(uniqueId, MESSAGE.WRITE, revise)
		end
		return found > 0
	end

	-- Sends one live event of the given kind, or holds it while a snapshot
	-- is on its way; other kinds are ignored.
	function feed.announce(kind, scriptInstance, path, className, oldPath)
		if connection == nil then
			return
		end
		if scriptInstance ~= nil and (kind == KIND.RENAMED or kind == KIND.DELETED)
			and settleUnsentCreation(kind, scriptInstance, path) then
			return
		end
		local currentClass = className
		if currentClass == nil and scriptInstance ~= nil then
			currentClass = scriptInstance.ClassName
		end
		if heldAnnouncements ~= nil then
			table.insert(heldAnnouncements, { kind, scriptInstance, path, currentClass, oldPath })
			return
		end
		announceNow(kind, scriptInstance, path, currentClass, oldPath)
	end

	-- Announces a watched script's deletion once.
	function feed.announceDeletion(scriptInstance)
		local entry = watchedScripts[scriptInstance]
		if entry == nil or entry.deletedSent then
			return
		end
		entry.deletedSent = true
		if not guard.isOwnDeletion(scriptInstance, entry.path) then
			feed.announce(KIND.DELETED, scriptInstance, entry.path, entry.className)
		end
	end

	function feed.announceCreation(scriptInstance)
		local path = getFullPath(scriptInstance)
		if not guard.isOwnWrite(scriptInstance, path) then
			checkShared(path)
			feed.announce(KIND.CREATED, scriptInstance, path)
		end
	end

	-- Records where the script stands now and announces a rename when its path
	-- moved on. The entry is updated before the announcement goes out, so a
	-- second change during the request compares against the new path. The
	-- bridge never renames or moves a script for the daemon, so a path change
	-- is always the user's and is announced even while the path is marked.
	-- A script whose deletion was announced is gone for the daemon: when it
	-- comes back into the managed area it is announced as created, with its
	-- source, since a rename would name a path the daemon no longer has.
	local function recordPathChange(scriptInstance, entry)
		local oldPath = entry.path
		local oldClass = entry.className
		local current = getFullPath(scriptInstance)
		entry.path = current
		entry.className = scriptInstance.ClassName
		entry.uniqueId = identity.getUniqueId(scriptInstance)
		if entry.deletedSent then
			if identity.isManagedScript(scriptInstance) then
				entry.deletedSent = false
				feed.announce(KIND.CREATED, scriptInstance, current)
			end
			return
		end
		if current ~= oldPath then
			checkShared(current)
			if not identity.isManagedPath(oldPath) and identity.isManagedScript(scriptInstance) then
				-- Back from outside the managed area: what the daemon holds at
				-- an unmanaged path is not its to keep, so the script comes in
				-- whole, with its source.
				feed.announce(KIND.CREATED, scriptInstance, current)
				return
			end
			feed.announce(KIND.RENAMED, scriptInstance, current, oldClass, oldPath)
		end
	end

	-- Called when the mark of a write for the daemon ends: an edit made while
	-- the mark hid it leaves a source other than the one written, and is
	-- announced now as any edit would be.
	function feed.announceEditAfterWrite(scriptInstance, writtenSource)
		local entry = watchedScripts[scriptInstance]
		if entry == nil or writtenSource == nil or scriptInstance.Parent == nil then
			return
		end
		local path = getFullPath(scriptInstance)
		if isSuppressed(path) or isSuppressed(entry.path) or not identity.isManagedScript(scriptInstance) then
			return
		end
		if host.getScriptSource(scriptInstance) == writtenSource then
			return
		end
		entry.path = path
		entry.className = scriptInstance.ClassName
		feed.announce(KIND.UPDATED, scriptInstance, path, entry.className)
	end

	-- Signals of one script

	local function isSyncedText(scriptInstance)
		local text = editor.read(scriptInstance)
		return text ~= nil and text == editor.synced(scriptInstance)
	end

	-- An edit starts the script's quiet period. `ownText` says the text is
	-- known to be the user's (a daemon write gave way to it), so the marks
	-- of the bridge's writes do not hide it.
	local function onSourceChanged(scriptInstance, entry, ownText)
		if scriptInstance.Parent == nil then
			return
		end
		if not ownText and (isSuppressed(getFullPath(scriptInstance)) or isSuppressed(entry.path)) then
			return
		end
		-- `Source` catching up with text the editor already gave the daemon
		-- is no edit.
		if editor ~= nil and sourceDebounceTokens[scriptInstance] == nil
			and isSyncedText(scriptInstance) then
			return
		end
		local token = (sourceDebounceTokens[scriptInstance] or 0) + 1
		sourceDebounceTokens[scriptInstance] = token
		task.delay(debounceSeconds, function()
			if sourceDebounceTokens[scriptInstance] ~= token then
				return
			end
			-- The last edit of the burst: the script has no edit waiting any more.
			sourceDebounceTokens[scriptInstance] = nil
			if scriptInstance.Parent == nil then
				return
			end
			local path = getFullPath(scriptInstance)
			if not ownText and (isSuppressed(path) or isSuppressed(entry.path)) then
				return
			end
			entry.path = path
			entry.className = scriptInstance.ClassName
			-- The write gives the daemon the script again, wherever it stands.
			entry.deletedSent = false
			feed.announce(KIND.UPDATED, scriptInstance, path, entry.className)
		end)
	end

	-- A new name for a folder changes the path of every script inside it
	-- without a signal on the scripts: each watched one is recorded anew
	-- and announced as renamed, as a new name of its own would be.
	local function onFolderRenamed(folder)
		if folder.Parent == nil then
			return
		end
		for _, descendant in ipairs(host.getDescendants(folder)) do
			local entry = watchedScripts[descendant]
			if entry ~= nil and descendant.Parent ~= nil then
				recordPathChange(descendant, entry)
			end
		end
	end

	-- Connects the name signal of every ancestor between the script and its
	-- service (folders, and scripts holding scripts), once per ancestor.
	-- Called again when the script moves, so the ancestors it moved under
	-- are watched too.
	local function watchFolders(scriptInstance)
		local current = scriptInstance.Parent
		while current ~= nil and current.Parent ~= nil and not watchedContainers[current] do
			if not watchedFolders[current] then
				watchedFolders[current] = true
				local folder = current
				folder:GetPropertyChangedSignal("Name"):Connect(function()
					task.defer(onFolderRenamed, folder)
				end)
			end
			current = current.Parent
		end
	end

	local function onAncestryChanged(scriptInstance, entry, newParent)
		task.defer(function()
			if newParent == nil then
				if scriptInstance.Parent == nil then
					feed.announceDeletion(scriptInstance)
				end
				return
			end
			if scriptInstance.Parent == nil or not identity.isManagedScript(scriptInstance) then
				return
			end
			watchFolders(scriptInstance)
			recordPathChange(scriptInstance, entry)
		end)
	end

	-- A daemon write gave way to text the user typed: that text is an edit
	-- in its quiet period, sent to the daemon when it ends.
	function feed.noteTyped(scriptInstance)
		local entry = watchedScripts[scriptInstance]
		if entry ~= nil then
			onSourceChanged(scriptInstance, entry, true)
		end
	end

	-- Typing in the script editor is an edit like a change of `Source`,
	-- which trails the editor's text.
	local function followTyping()
		if editor == nil then
			return
		end
		editor.onTyping(function(scriptInstance)
			local entry = watchedScripts[scriptInstance]
			if entry ~= nil then
				onSourceChanged(scriptInstance, entry)
			end
		end)
	end

	function feed.watchScript(scriptInstance)
		if watchedScripts[scriptInstance] ~= nil or not identity.isManagedScript(scriptInstance) then
			return
		end
		local entry = {
			path = getFullPath(scriptInstance),
			className = scriptInstance.ClassName,
			uniqueId = identity.getUniqueId(scriptInstance),
			deletedSent = false,
		}
		watchedScripts[scriptInstance] = entry
		scriptInstance:GetPropertyChangedSignal("Source"):Connect(function()
			onSourceChanged(scriptInstance, entry)
		end)
		scriptInstance:GetPropertyChangedSignal("Name"):Connect(function()
			if scriptInstance.Parent ~= nil then
				recordPathChange(scriptInstance, entry)
			end
		end)
		scriptInstance.Destroying:Connect(function()
			feed.announceDeletion(scriptInstance)
		end)
		scriptInstance.AncestryChanged:Connect(function(_, newParent)
			onAncestryChanged(scriptInstance, entry, newParent)
		end)
		watchFolders(scriptInstance)
	end

	-- Signals of a service

	function feed.watchContainer(container)
		if watchedContainers[container] then
			return
		end
		watchedContainers[container] = true
		container.DescendantAdded:Connect(function(descendant)
			if not identity.isManagedScript(descendant) then
				return
			end
			local wasWatched = watchedScripts[descendant] ~= nil
			feed.watchScript(descendant)
			task.defer(function()
				if descendant.Parent ~= nil and not wasWatched then
					feed.announceCreation(descendant)
				end
			end)
		end)
		container.DescendantRemoving:Connect(function(descendant)
			if watchedScripts[descendant] == nil then
				return
			end
			task.defer(function()
				if descendant.Parent ~= nil and identity.isManagedScript(descendant) then
					return
				end
				feed.announceDeletion(descendant)
			end)
		end)
	end

	-- Rescan

	-- The rescan walks the place a slice at a time (the walker's slices),
	-- pausing SCAN_PAUSE_SECONDS between them, so a place of any size holds
	-- Studio's thread only briefly and costs a small share of it. A pass
	-- over 50,000 instances fits in the rescan period; a larger place takes
	-- proportionally longer, and the next pass starts as soon as one ends.
	local PATH_CHECK_PASSES = 5

	-- One pass over every descendant of the root services. With `pause`,
	-- calls it (it yields) between slices; without, walks in one go. With
	-- `checkPaths`, also compares each watched script's path with the one
	-- recorded; the signals of scripts and folders report path changes, so
	-- the rescan loop asks for this only every PATH_CHECK_PASSES passes,
	-- which keeps the cost of a pass near that of the bare walk.
	function feed.scanForUnwatchedScripts(announceFound, pause, checkPaths)
		local function checkFound(instance)
			if not isScript(instance) then
				return
			end
			local entry = watchedScripts[instance]
			if entry == nil then
				if identity.isManagedScript(instance) then
					feed.watchScript(instance)
					if announceFound then
						feed.announceCreation(instance)
					end
				end
			elseif checkPaths and not entry.deletedSent and getFullPath(instance) ~= entry.path then
				-- A path that changed without a signal the feed heard.
				recordPathChange(instance, entry)
			end
		end
		walker.resetSlice()
		for _, service in ipairs(host.getRootServices()) do
			feed.watchContainer(service)
			walker.walk(service, checkFound, pause)
		end
	end

	-- Virtual time spent pausing during the current pass.
	local pausedThisPass = 0

	local function pauseSlice()
		pausedThisPass = pausedThisPass + (task.wait(SCAN_PAUSE_SECONDS) or SCAN_PAUSE_SECONDS)
	end

	-- Passes start every rescanSeconds, or right after the one before when
	-- a pass takes longer. Every pass announces what it finds: the snapshot
	-- watched every script it covered (and those inside them), and scripts
	-- added since are Studio's news for the daemon.
	local function rescanLoop()
		local pass = 0
		while true do
			pausedThisPass = 0
			pass = pass + 1
			local ok, err = pcall(feed.scanForUnwatchedScripts, true, pauseSlice, pass % PATH_CHECK_PASSES == 0)
			if not ok then
				log("Rescan failed: " .. tostring(err))
			end
			task.wait(math.max(rescanSeconds - pausedThisPass, SCAN_PAUSE_SECONDS))
		end
	end

	function feed.startLiveFeed()
		if liveStarted then
			return
		end
		liveStarted = true
		followTyping()
		for _, service in ipairs(host.getRootServices()) do
			feed.watchContainer(service)
		end
		task.spawn(rescanLoop)
	end

	return feed
end

return LiveFeed
