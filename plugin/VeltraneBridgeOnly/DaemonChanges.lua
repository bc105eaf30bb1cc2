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
-- Studio).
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
	-- Paths whose record asked for a class that is not a script, already logged.
	local refusedClassPaths = {}

	local function refuseClass(path, className)
		if refusedClassPaths[path] then
			return
		end
		refusedClassPaths[path] = true
		log("Not creating " .. tostring(path) .. ": " .. tostring(className) .. " is not a script class")
	end

	-- The feed names scripts by their full path, so the mark goes there,
	-- also when the daemon used a short root such as StarterPlayerScripts.
	local function guarded(path, fn, written)
		return guard.withSuppressed(fullForm(path), fn, written)
	end

	-- The child of instance whose name is the longest leading part of rest
	-- followed by ".", and what is left of rest after it; nil when none is.
	-- Any existing child serves as parent, whatever its class.
	local function existingContainer(instance, rest)
		local best, bestLength = nil, 0
		for _, child in ipairs(host.getChildren(instance)) do
			local name = child.Name
			if #name > bestLength and string.sub(rest, 1, #name + 1) == name .. "." then
				best, bestLength = child, #name
			end
		end
		if best == nil then
			return nil
		end
		return best, string.sub(rest, bestLength + 2)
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
		local rest = table.concat(segments, ".", 2)
		while string.find(rest, ".", 1, true) do
			local child, remainder = existingContainer(current, rest)
			if child == nil then
				local name = string.match(rest, "^[^%.]+")
				local ok, folder = pcall(createFolder, name, current)
				if not ok then
					log("Unable to create folder " .. name .. ": " .. tostring(folder))
					return nil, nil
				end
				child, remainder = folder, string.sub(rest, #name + 2)
			end
			current, rest = child, remainder
		end
		return current, rest
	end

	function changes.upsertScript(path, source, className, uniqueId)
		if not paths.isManagedScriptPath(path) then
			return false
		end
		local target = identity.findScript(path, uniqueId)
		if target ~= nil and feed.hasUnsentChange(target) then
			return false
		end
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
			local ok, created = pcall(createScript, className or DEFAULT_CLASS, name, parent, uniqueId,
				host.writeIdAttribute)
			if not ok then
				log("Unable to create " .. tostring(path) .. ": " .. tostring(created))
				return false
			end
			target = created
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
		local written = guarded(path, function()
			if actualPath == givenPath then
				target.Source = text
			else
				-- Found by id elsewhere: written where it stands, under both marks.
				guard.withSuppressed(actualPath, function()
					target.Source = text
				end)
			end
			feed.watchScript(target)
			return true
		end, { script = target, source = text })
		if written and actualPath ~= givenPath then
			feed.reportPlace(target, givenPath)
		end
		return written
	end

	function changes.deleteScript(path, uniqueId)
		local target = identity.findScript(path, uniqueId)
		if target == nil or feed.hasUnsentChange(target) then
			return false
		end
		return guarded(path, function()
			guard.markOwnDeletion(target)
			target:Destroy()
			return true
		end)
	end

	-- The daemon lists every pending script about once a second, nearly always
	-- unchanged, so the per-record steps below keep to table lookups and one
	-- Source read: the managed-path verdict comes from its memo and the script
	-- from its id's live owner, with the full checks only on a miss.
	local function isDeployable(record)
		if type(record) ~= "table" then
			return false
		end
		local pending = record.pendingStudioDeploy
		local path = record.path
		if (pending ~= true and pending ~= nil) or type(path) ~= "string" or record.deleted or record.source == nil then
			return false
		end
		local managed = paths.knownVerdict(path)
		if managed == nil then
			managed = paths.isManagedScriptPath(path)
		end
		return managed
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

	function changes.applyScriptListUpdates(scripts)
		changes.retryHeldEvents()
		checkStoreKept(scripts)
		if not feed.isSnapshotSynced() or type(scripts) ~= "table" then
			return
		end
		local refs, count = {}, 0
		for _, record in ipairs(scripts) do
			if isDeployable(record) then
				local target = listedScript(record)
				local deployed = true
				if target == nil or host.getScriptSource(target) ~= record.source then
					deployed = changes.upsertScript(record.path, record.source, record.className or DEFAULT_CLASS,
						record.uniqueId)
				end
				if deployed then
					count = count + 1
					refs[count] = { path = record.path, uniqueId = record.uniqueId }
				end
			end
		end
		if count > 0 and connection ~= nil then
			connection:sendScriptEvent(DaemonChanges.MESSAGE.ACK_DEPLOY, { refs = refs })
		end
	end

	local function applyNow(kind, path, record, uniqueId, oldPath)
		local className = record.className or DEFAULT_CLASS
		if kind == KIND.CREATED or kind == KIND.UPDATED or kind == KIND.RESTORED then
			changes.upsertScript(path, record.source or "", className, uniqueId)
		elseif kind == KIND.DELETED then
			changes.deleteScript(path, uniqueId)
		elseif kind == KIND.RENAMED then
			-- Only a managed old path is the bridge's to delete.
			if oldPath ~= nil and paths.isManagedScriptPath(oldPath) then
				changes.deleteScript(oldPath, uniqueId)
			end
			changes.upsertScript(path, record.source or "", className, uniqueId)
		end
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

	-- Watch events held back by a crossing Studio change, oldest first, at
	-- most one per script: a newer event for the script replaces its held one.
	local heldEvents = {}

	local function eventKey(event)
		return event.uniqueId or fullForm(event.oldPath or event.path)
	end

	local function dropHeld(key)
		for index = #heldEvents, 1, -1 do
			if eventKey(heldEvents[index]) == key then
				table.remove(heldEvents, index)
			end
		end
	end

	-- Moves Studio's script to the path the daemon moved it to, announced as
	-- any user move: the daemon then moves the text Studio sent it there.
	local function moveInStudio(target, path)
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
		if event.kind ~= KIND.RENAMED or event.reason ~= "change" then
			return
		end
		local target = identity.findScript(event.oldPath or event.path, event.uniqueId)
		if target ~= nil then
			moveInStudio(target, event.path)
		end
	end

	-- Settles every held event whose crossing Studio change has gone out.
	function changes.retryHeldEvents()
		local index = 1
		while heldEvents[index] ~= nil do
			local event = heldEvents[index]
			if crossing(event) == nil then
				table.remove(heldEvents, index)
				settle(event)
			else
				index = index + 1
			end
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
		dropHeld(eventKey(event))
		event.reason = crossing(event)
		if event.reason ~= nil then
			table.insert(heldEvents, event)
			return
		end
		applyNow(event.kind, event.path, record, event.uniqueId, event.oldPath)
	end

	return changes
end

return DaemonChanges
