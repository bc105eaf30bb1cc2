-- Applies the script changes the daemon hands back: the pending records of
-- its script list (then acknowledged) and single watch events. Every write
-- runs under the echo guard so the live feed does not send it back.
local DaemonChanges = {}

DaemonChanges.MESSAGE = {
	ACK_DEPLOY = "script:ackDeploy",
}

-- The kinds of watch event the daemon sends.
DaemonChanges.KIND = {
	CREATED = "created",
	UPDATED = "updated",
	RESTORED = "restored",
	DELETED = "deleted",
	RENAMED = "renamed",
}

local KIND = DaemonChanges.KIND
local KNOWN_KINDS = {}
for _, kind in pairs(KIND) do
	KNOWN_KINDS[kind] = true
end
local DEFAULT_CLASS = "Script"

local function createFolder(name, parent)
	local folder = Instance.new("Folder")
	folder.Name = name
	folder.Parent = parent
	return folder
end

local function createScript(className, name, parent, uniqueId, writeIdAttribute)
	local instance = Instance.new(className)
	instance.Name = name
	if uniqueId ~= nil then
		-- Set before parenting, so the feed's watch of the new script reads it.
		writeIdAttribute(instance, uniqueId)
	end
	instance.Parent = parent
	return instance
end

-- options: `connection` (may be nil: then nothing is acknowledged),
-- `identity` (ScriptIdentity), `host` (HostAccess), `paths` (a ManagedPaths
-- memo), `pathRules` (the ManagedPaths module), `guard` (EchoGuard), `feed`
-- (LiveFeed), `log`, `studioOrigins` (origins of changes that came from
-- Studio), `history` (a HistoryGateway: each applied list or watch event is
-- one undo step; without one the changes are made unrecorded).
function DaemonChanges.new(options)
	local connection = options.connection
	local identity = options.identity
	local host = options.host
	local paths = options.paths
	local guard = options.guard
	local feed = options.feed
	local log = options.log
	local fullForm = options.pathRules.fullForm
	local splitPath = options.pathRules.splitPath
	local studioOrigins = {}
	for _, name in ipairs(options.studioOrigins) do
		studioOrigins[name] = true
	end
	local changes = {}
	local history = options.history
	-- The script editor's gateway; nil where `Source` is written directly.
	local editor = options.editor
	-- The undo steps' names, as the user sees them in Studio.
	local LIST_RECORDING = "scripts from the desktop app"
	local EVENT_RECORDING = "script change from the desktop app"

	-- Runs change() as one undo step named `name`; returns whether it ran and
	-- was kept. Not run when no recording can start (the caller tries again
	-- later); undone, and logged, when it failed part-way.
	local function recorded(name, change)
		if history == nil then
			return change() ~= false, "done"
		end
		local status, err = history.run(name, change)
		if status == "failed" then
			log("Undid the desktop app's changes (" .. name .. "): " .. tostring(err))
		end
		return status == "done", status
	end
	-- Paths whose record asked for a class that is not a script, already logged.
	local refusedClassPaths = {}

	local function refuseClass(path, className)
		if refusedClassPaths[path] then
			return
		end
		refusedClassPaths[path] = true
		log("Not creating " .. tostring(path) .. ": " .. tostring(className) .. " is not a script class")
	end

	-- Scripts whose daemon change gave way to a newer Studio edit, already
	-- told: the user hears of it once per script, not at every list that
	-- names the change again; once a daemon change to the script is written,
	-- a later loss is told again.
	local toldStudioKept = setmetatable({}, { __mode = "k" })

	local function tellStudioKept(target)
		if toldStudioKept[target] then
			return
		end
		toldStudioKept[target] = true
		log("A change from the desktop app to " .. tostring(host.getFullPath(target))
			.. " was dropped for a newer edit in Studio: Studio's text was kept and sent to the daemon.")
	end

	-- The feed names scripts by their full path, so the mark goes there,
	-- also when the daemon used a short root such as StarterPlayerScripts.
	-- Scripts whose write failed, already told: once per script until a
	-- write to it succeeds.
	local toldWriteFailed = setmetatable({}, { __mode = "k" })

	-- Scripts whose write is held after a failure -> {source, expected}: the
	-- same change tried again must find the text it first found, so an edit
	-- the user made and sent meanwhile is not overwritten by the older
	-- change.
	local heldWrites = setmetatable({}, { __mode = "k" })

	local function tellWriteFailed(target, result, err)
		if toldWriteFailed[target] then
			return
		end
		toldWriteFailed[target] = true
		local why = "the script editor did not take it"
		if err ~= nil then
			why = tostring(err)
		end
		log("Could not write the desktop app's change to " .. host.getFullPath(target) .. " (" .. tostring(result)
			.. "): " .. why .. "; it is tried again")
	end

	-- Writes a daemon change into a script. A script just made is open in no
	-- editor and is written directly: its path is marked with no yield in
	-- between. Any other goes through the editor, and only while it holds the
	-- text last synced: when the user typed since, the change gives way and
	-- the typed text goes to the daemon. Returns whether the text was
	-- written, and why not: "typed" when it gave way to the user's text (it
	-- then crosses that edit), "held" when it is to be tried again.
	local function writeText(target, text, created)
		if editor == nil or created then
			target.Source = text
			if editor ~= nil then
				editor.markSynced(target, text)
			end
			return true
		end
		local expected = editor.synced(target)
		local held = heldWrites[target]
		if held ~= nil and held.source == text then
			expected = held.expected
		end
		local result, err = editor.write(target, text, expected)
		if result == editor.RESULT.WRITTEN or result == editor.RESULT.CANCELLED then
			heldWrites[target] = nil
			toldWriteFailed[target] = nil
		end
		if result == editor.RESULT.WRITTEN then
			return true
		end
		if result == editor.RESULT.CANCELLED then
			feed.noteTyped(target)
			return false, "typed"
		end
		heldWrites[target] = { source = text, expected = expected }
		tellWriteFailed(target, result, err)
		return false, "held"
	end

	local function guarded(path, fn, written)
		return guard.withSuppressed(fullForm(path), fn, written)
	end

	-- The child of instance named by the longest leading run of segments
	-- (from `from`, leaving the leaf) and the index after that run; nil when
	-- none is. Any existing child serves as parent, whatever its class.
	local function existingContainer(instance, segments, from)
		for last = #segments - 1, from, -1 do
			local child = host.firstChildNamed(instance, table.concat(segments, ".", from, last))
			if child ~= nil then
				return child, last + 1
			end
		end
		return nil
	end

	-- The parent a script at the path goes into and its name: the longest
	-- chain of existing instances the path spells (names may hold dots),
	-- then one new Folder per remaining segment. Two nils when the path has
	-- fewer than two segments or its root does not resolve.
	function changes.getOrCreateParent(path)
		local segments = splitPath(path)
		if #segments < 2 then
			return nil, nil
		end
		local current = identity.rootForPart(segments[1])
		if current == nil then
			return nil, nil
		end
		local index = 2
		while index < #segments do
			local child, nextIndex = existingContainer(current, segments, index)
			if child == nil then
				local name = segments[index]
				local ok, folder = pcall(createFolder, name, current)
				if not ok then
					log("Unable to create folder " .. name .. ": " .. tostring(folder))
					return nil, nil
				end
				child, nextIndex = folder, index + 1
			end
			current, index = child, nextIndex
		end
		return current, table.concat(segments, ".", index)
	end

	-- After a write, what the daemon's record must learn to match Studio's
	-- script: its full path when the daemon named it by a short root (a
	-- rename, so the daemon does not keep the script twice), and Studio's
	-- class when the record named another (Studio's class stands: a script
	-- is not remade for its class).
	local function correctRecord(target, path, className, created)
		local fullPath = fullForm(path)
		local actualPath = host.getFullPath(target)
		if fullPath ~= path and actualPath == fullPath then
			feed.announce(feed.KIND.RENAMED, target, fullPath, target.ClassName, path)
		end
		if not created and className ~= nil and className ~= target.ClassName then
			feed.announce(feed.KIND.UPDATED, target, actualPath, target.ClassName)
		end
	end

	-- `found` (optional) is the script the caller already resolved for the
	-- path and id, so it is not looked up twice; false when it resolved none.
	-- `className` is the record's (nil when it names none).
	function changes.upsertScript(path, source, className, uniqueId, found)
		if not paths.isManagedScriptPath(path) then
			return false
		end
		local target = found
		if target == nil then
			target = identity.findScript(path, uniqueId)
		elseif target == false then
			target = nil
		end
		if target ~= nil and feed.hasUnsentChange(target) then
			tellStudioKept(target)
			return false
		end
		local created = target == nil
		if target == nil then
			if feed.hasUnsentDeletion(uniqueId, fullForm(path)) then
				return false
			end
			if not host.isScriptClass(className or DEFAULT_CLASS) then
				refuseClass(path, className)
				return false
			end
			local parent, name = changes.getOrCreateParent(path)
			if parent == nil or name == nil then
				return false
			end
			local ok, made = pcall(createScript, className or DEFAULT_CLASS, name, parent, uniqueId,
				host.writeIdAttribute)
			if not ok then
				log("Unable to create " .. tostring(path) .. ": " .. tostring(made))
				return false
			end
			target = made
		end
		if uniqueId ~= nil then
			host.writeIdAttribute(target, uniqueId)
			identity.claim(uniqueId, target)
		end
		local text = ""
		if source ~= nil then
			text = tostring(source)
		end
		local givenPath = fullForm(path)
		local actualPath = host.getFullPath(target)
		local outcome = nil
		local written = guarded(path, function()
			local done
			if actualPath == givenPath then
				done, outcome = writeText(target, text, created)
			else
				-- Found by id elsewhere: written where it stands, under both marks,
				-- and nothing goes back. A daemon that names the script by
				-- another path has moved it (its move arrives as an event of its
				-- own) or has yet to take Studio's rename, which is on its way.
				guard.withSuppressed(actualPath, function()
					done, outcome = writeText(target, text, created)
					return done
				end)
			end
			feed.watchScript(target)
			return done
		end, { script = target, source = text })
		if written then
			toldStudioKept[target] = nil
			correctRecord(target, path, className, created)
		end
		return written, outcome
	end

	function changes.deleteScript(path, uniqueId)
		local target = identity.findScript(path, uniqueId)
		if target == nil or feed.hasUnsentChange(target) then
			return false
		end
		local actualPath = host.getFullPath(target)
		return guarded(path, function()
			guard.markOwnDeletion(target)
			-- Removed as Studio's Explorer deletes, so undo brings it back
			-- (a destroyed instance can never return).
			if actualPath == fullForm(path) then
				target.Parent = nil
			else
				-- Found by id elsewhere: its own path is marked too.
				guard.withSuppressed(actualPath, function()
					target.Parent = nil
				end)
			end
			return true
		end)
	end

	-- The daemon lists every pending script about once a second, nearly always
	-- unchanged, so the per-record steps below keep to table lookups and one
	-- Source read: the managed-path verdict comes from its memo and the script
	-- from its id's live owner, with the full checks only on a miss.
	-- Pending, not deleted, at a managed path: what a list applies, once
	-- it carries the record's source.
	local function awaitsDeploy(record)
		if type(record) ~= "table" then
			return false
		end
		local pending = record.pendingStudioDeploy
		local path = record.path
		if (pending ~= true and pending ~= nil) or type(path) ~= "string" or record.deleted then
			return false
		end
		local managed = paths.knownVerdict(path)
		if managed == nil then
			managed = paths.isManagedScriptPath(path)
		end
		return managed
	end

	local function isDeployable(record)
		return type(record) == "table" and record.source ~= nil and awaitsDeploy(record)
	end

	local function listApplies()
		return feed.isSnapshotSynced() and not feed.isSnapshotOnItsWay()
	end

	-- Whether a list polled without sources must be asked for again with
	-- them: it holds a record to deploy whose source it lacks, and a list
	-- would be applied now at all.
	function changes.listNeedsSources(payload)
		local scripts = type(payload) == "table" and payload.scripts or nil
		if type(scripts) ~= "table" or not listApplies() then
			return false
		end
		for _, record in ipairs(scripts) do
			if awaitsDeploy(record) and record.source == nil then
				return true
			end
		end
		return false
	end

	-- Listed records that name no script and could not be created (a class
	-- that is not a script, a parent that cannot be made): the lookup is
	-- repeated after 1, 2, 4 ... up to FAILED_RETRY_MAX seconds rather than
	-- at every list, and at most FAILED_RETRIES_PER_LIST of them are looked
	-- up in one list, so records that never resolve cost Studio's thread
	-- next to nothing. A new source for the record, or its success, ends it.
	local FAILED_RETRY_MAX = 30
	local FAILED_RETRIES_PER_LIST = 5
	-- record key -> {source, retryAt, delay}.
	local failedRecords = {}

	local function recordKey(record)
		return tostring(record.uniqueId) .. "\0" .. record.path
	end

	-- `resolved` is false when the record named no script and none was made.
	local function noteOutcome(record, resolved, now)
		if resolved and next(failedRecords) == nil then
			return
		end
		local key = recordKey(record)
		if resolved then
			failedRecords[key] = nil
			return
		end
		local failure = failedRecords[key]
		local delay = 1
		if failure ~= nil and failure.source == record.source then
			delay = math.min(failure.delay * 2, FAILED_RETRY_MAX)
		end
		failedRecords[key] = { source = record.source, retryAt = now + delay, delay = delay }
	end

	local function listedScript(record)
		local uniqueId = record.uniqueId
		if uniqueId ~= nil then
			local owner = identity.liveOwner(uniqueId)
			if owner ~= nil then
				return owner
			end
		end
		return identity.findScript(record.path, uniqueId)
	end

	-- Set when the daemon's uptime showed a restart; the next script list
	-- tells whether it kept its store.
	local restartNoted = false

	function changes.noteDaemonRestart()
		restartNoted = true
	end

	-- A restarted daemon whose list lacks a script Studio has lost (part of)
	-- its store: it is sent the place again. Live events that reached it
	-- since the restart do not make up for the rest.
	local function checkStoreKept(scripts)
		if not restartNoted or type(scripts) ~= "table" then
			return
		end
		restartNoted = false
		local listed = {}
		for _, record in ipairs(scripts) do
			if type(record) == "table" and type(record.path) == "string" and not record.deleted then
				listed[fullForm(record.path)] = true
			end
		end
		if feed.hasScriptOutside(listed) then
			feed.resendSnapshot()
		end
	end

	-- What else a list is the moment for: settling held events and, after
	-- a restart, checking the daemon kept its store. Run in a task of its
	-- own, as either may send requests: the list is applied first, while it
	-- is fresh, and nothing waits for them.
	local function afterList(scripts)
		changes.retryHeldEvents()
		checkStoreKept(scripts)
	end

	-- Takes records from `run.index` on while each needs nothing but its
	-- acknowledgement (its id's live owner already holds the listed source)
	-- or nothing at all (not deployable); stops at the first other record.
	-- Reads are not protected one by one: the caller protects the run, and
	-- `run` says how far it got when a read fails.
	local function takeUnchangedRun(scripts, run, refs)
		local index, count = run.index, #refs
		local record = scripts[index]
		while record ~= nil do
			if isDeployable(record) then
				local uniqueId = record.uniqueId
				local owner = uniqueId ~= nil and identity.liveOwner(uniqueId) or nil
				-- `Source`, not the editor's text: this is the hot loop, and a
				-- script whose Source holds the listed text took the write
				-- (the editor sets both); typing since is an edit of its own.
				if owner == nil or owner.Source ~= record.source then
					break
				end
				count = count + 1
				refs[count] = { path = record.path, uniqueId = uniqueId }
			end
			index = index + 1
			run.index = index
			record = scripts[index]
		end
	end

	-- Nearly every record of a list is unchanged: those are taken in one
	-- protected call for the whole run of them, as a protected call per
	-- record would cost more than its reads. A read that fails ends the run,
	-- and that record goes the general way below, its reads protected one
	-- by one. While failed lookups are on record every record goes that way,
	-- as their back-off decides about them. Returns the index of the first
	-- record not taken and the number of refs (refs has no holes).
	local function takeUnchanged(scripts, index, refs, count)
		if next(failedRecords) ~= nil then
			return index, count
		end
		local run = { index = index }
		pcall(takeUnchangedRun, scripts, run, refs)
		return run.index, #refs
	end

	local applyListFrom

	-- A record of a script whose Studio change (an edit, a move, a deletion)
	-- went out after the list was asked for may predate that change at the
	-- daemon: it is left to the next list, unacknowledged, instead of
	-- bringing back what Studio deleted or overwriting what it sent.
	local function changedSinceList(record)
		if connection == nil then
			return false
		end
		return connection:postedSinceList(record.uniqueId) or connection:postedSinceList(fullForm(record.path))
	end

	function changes.applyScriptListUpdates(scripts)
		task.spawn(afterList, scripts)
		-- While a snapshot is on its way the list is not applied: what it
		-- deployed would be missing from the snapshot, which the daemon
		-- takes in after the list's acknowledgement.
		if not listApplies() or type(scripts) ~= "table" then
			return
		end
		local refs, count = {}, 0
		local now = os.clock()
		local index = 1
		-- Nearly every list changes nothing: a recording opens only for one
		-- with a record to write.
		index, count = takeUnchanged(scripts, index, refs, count)
		if scripts[index] ~= nil and not recorded(LIST_RECORDING, function()
			applyListFrom(scripts, index, refs, count, now)
		end) then
			return
		end
		count = #refs
		if count > 0 and connection ~= nil then
			-- Not queued: an acknowledgement names paths, not sources, so one
			-- sent late would take in what the daemon listed since. The next
			-- list names the records again and they are acknowledged then.
			connection:sendNowOrDrop(DaemonChanges.MESSAGE.ACK_DEPLOY, { refs = refs })
		end
	end

	-- Applies the list's records from `index` on, adding to refs (which
	-- holds `count`) those that Studio now holds.
	applyListFrom = function(scripts, index, refs, count, now)
		local lookups = 0
		while scripts[index] ~= nil do
			index, count = takeUnchanged(scripts, index, refs, count)
			local record = scripts[index]
			index = index + 1
			if record ~= nil and isDeployable(record) and not changedSinceList(record) then
				local deployed = true
				local failure = nil
				if next(failedRecords) ~= nil then
					failure = failedRecords[recordKey(record)]
				end
				if failure ~= nil and failure.source == record.source
					and (failure.retryAt > now or lookups >= FAILED_RETRIES_PER_LIST) then
					deployed = false
				else
					if failure ~= nil then
						lookups = lookups + 1
					end
					local target = listedScript(record)
					if target == nil or host.getScriptSource(target) ~= record.source then
						deployed = changes.upsertScript(record.path, record.source, record.className, record.uniqueId,
							target or false)
					end
					noteOutcome(record, target ~= nil or deployed, now)
				end
				if deployed then
					count = count + 1
					refs[count] = { path = record.path, uniqueId = record.uniqueId }
				end
			end
		end
	end

	-- Set below: moves Studio's script as a user would; applies a watch
	-- event in a recording.
	local moveInStudio, applyRecorded

	-- `movedFrom` is the old path the event gave, managed or not; `oldPath`
	-- only when it is managed.
	local function applyNow(kind, path, record, uniqueId, oldPath, movedFrom)
		local className = record.className
		if kind == KIND.CREATED or kind == KIND.UPDATED or kind == KIND.RESTORED then
			return select(2, changes.upsertScript(path, record.source or "", className, uniqueId))
		elseif kind == KIND.DELETED then
			changes.deleteScript(path, uniqueId)
		elseif kind == KIND.RENAMED then
			-- Only a managed old path is the bridge's to delete, and not when
			-- the script already stands at the new one (a listed deploy put it
			-- there first): then only its source is written.
			local found = identity.findScript(oldPath or path, uniqueId)
			local foundAt = found ~= nil and host.getFullPath(found) or nil
			local managedOld = oldPath ~= nil and paths.isManagedScriptPath(oldPath)
			if movedFrom ~= nil and foundAt ~= nil and foundAt ~= fullForm(path) and foundAt ~= fullForm(movedFrom) then
				-- Studio moved the script on since, and the daemon may have
				-- taken that move before or after its own: the script follows
				-- the daemon's move as a user's move, announced, so both sides
				-- end at the new path whichever came first. Destroying it would
				-- leave the daemon holding it where Studio moved it. (From an
				-- unmanaged path, the daemon moves a record Studio's edits left
				-- there while the script was out; Studio brought the script
				-- back elsewhere, so the daemon holds it twice until it moves.)
				moveInStudio(found, path)
			elseif managedOld and foundAt ~= fullForm(path) then
				changes.deleteScript(oldPath, uniqueId)
			end
			return select(2, changes.upsertScript(path, record.source or "", className, uniqueId))
		end
		return nil
	end

	-- Why a daemon change must wait: Studio's own change to the same script
	-- ("change") or its deletion ("deletion") has not reached the daemon
	-- yet. nil when it can be applied now.
	local function crossing(event)
		local target = identity.findScript(event.oldPath or event.path, event.uniqueId)
		if target ~= nil then
			if feed.hasUnsentChange(target) then
				return "change", target
			end
			return nil
		end
		if feed.hasUnsentDeletion(event.uniqueId, fullForm(event.oldPath or event.path)) then
			return "deletion"
		end
		return nil
	end

	-- Watch events held back by a crossing Studio change, oldest first: for
	-- each script at most one rename and one other change.
	local heldEvents = {}

	local function eventKey(event)
		return event.uniqueId or fullForm(event.oldPath or event.path)
	end

	-- A newer event for the script replaces the held ones it supersedes: a
	-- deletion all of them, a rename the held rename, a change of content
	-- the held changes of content (a move is not undone by an edit).
	local function dropHeld(key, kind)
		for index = #heldEvents, 1, -1 do
			local held = heldEvents[index]
			local sameSort = (held.kind == KIND.RENAMED) == (kind == KIND.RENAMED)
			if eventKey(held) == key and (kind == KIND.DELETED or sameSort) then
				table.remove(heldEvents, index)
			end
		end
	end

	-- Moves Studio's script to the path the daemon moved it to, announced as
	-- any user move: the daemon then moves the text Studio sent it there.
	moveInStudio = function(target, path)
		local parent, name = changes.getOrCreateParent(path)
		if parent == nil or name == nil then
			return
		end
		local ok, err = pcall(function()
			target.Name = name
			target.Parent = parent
		end)
		if not ok then
			log("Unable to move " .. tostring(target.Name) .. " to " .. tostring(path) .. ": " .. tostring(err))
		end
	end

	-- A held event once Studio's change has gone out. A rename that crossed
	-- an edit is still to be done: it moves Studio's script, keeping the
	-- edited text, and the move is announced like a user's. Anything else is
	-- superseded: the daemon took Studio's change after its own (a deletion
	-- in Studio wins over the daemon's move of the script).
	local function settle(event)
		if event.reason == "recording" then
			applyRecorded(event)
			return
		end
		if event.reason == "write" then
			-- Its write failed; a script Studio deleted since stays deleted.
			if identity.findScript(event.path, event.uniqueId) ~= nil then
				applyRecorded(event)
			end
			return
		end
		if event.reason ~= "change" then
			return
		end
		local target = identity.findScript(event.oldPath or event.path, event.uniqueId)
		if target == nil then
			return
		end
		if event.kind == KIND.RENAMED then
			recorded(EVENT_RECORDING, function()
				moveInStudio(target, event.path)
			end)
		else
			tellStudioKept(target)
		end
	end

	-- Applies a watch event as one undo step. When no recording can start,
	-- or its write did not go through, it is held and tried again when the
	-- next list comes (a write that gave way to the user's typing then waits
	-- for that text to reach the daemon, as any crossing edit).
	applyRecorded = function(event)
		local outcome = nil
		local _, status = recorded(EVENT_RECORDING, function()
			outcome = applyNow(event.kind, event.path, event.record, event.uniqueId, event.oldPath, event.movedFrom)
		end)
		if outcome == "typed" then
			event.reason = "change"
			table.insert(heldEvents, event)
		elseif status == "wait" or outcome == "held" then
			event.reason = outcome == "held" and "write" or "recording"
			table.insert(heldEvents, event)
		end
	end

	-- Settles every held event whose crossing Studio change has gone out.
	-- Settling may hold an event again (no recording could start): it waits
	-- for the next pass, so each pass settles only what it found.
	function changes.retryHeldEvents()
		local due = {}
		local index = 1
		while heldEvents[index] ~= nil do
			local event = heldEvents[index]
			local reason = crossing(event)
			if reason == nil then
				table.remove(heldEvents, index)
				table.insert(due, event)
			else
				-- One waiting for a recording that now crosses a Studio change
				-- waits for that change instead, like any crossing event.
				if event.reason == "recording" or event.reason == "write" then
					event.reason = reason
				end
				index = index + 1
			end
		end
		for _, event in ipairs(due) do
			settle(event)
		end
	end

	function changes.heldEventCount()
		return #heldEvents
	end

	function changes.applyWatchEvent(payload)
		if type(payload) ~= "table" or studioOrigins[payload.origin] then
			return
		end
		local record = payload.script
		if type(record) ~= "table" then
			record = {}
		end
		local event = {
			kind = payload.kind,
			path = payload.path or record.path,
			oldPath = nil,
			uniqueId = payload.uniqueId or record.uniqueId,
			record = record,
		}
		if not paths.isManagedScriptPath(event.path) or KNOWN_KINDS[event.kind] == nil then
			return
		end
		if event.kind == KIND.RENAMED and payload.oldPath ~= nil and paths.isManagedScriptPath(payload.oldPath) then
			event.oldPath = payload.oldPath
		end
		dropHeld(eventKey(event), event.kind)
		event.reason = crossing(event)
		if event.reason ~= nil then
			table.insert(heldEvents, event)
			return
		end
		if type(payload.oldPath) == "string" then
			event.movedFrom = payload.oldPath
		end
		applyRecorded(event)
	end

	return changes
end

return DaemonChanges
