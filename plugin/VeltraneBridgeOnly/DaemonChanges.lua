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
local DEFAULT_CLASS = "Script"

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
			local parent, name = identity.getOrCreateParent(path)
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
		return guarded(path, function()
			target.Source = text
			feed.watchScript(target)
			return true
		end, { script = target, source = text })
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

	function changes.applyScriptListUpdates(scripts)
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

	function changes.applyWatchEvent(payload)
		if type(payload) ~= "table" or studioOrigins[payload.origin] then
			return
		end
		local record = payload.script
		if type(record) ~= "table" then
			record = {}
		end
		local path = payload.path or record.path
		local uniqueId = payload.uniqueId or record.uniqueId
		if not paths.isManagedScriptPath(path) then
			return
		end
		local kind = payload.kind
		local className = record.className or DEFAULT_CLASS
		if kind == KIND.CREATED or kind == KIND.UPDATED or kind == KIND.RESTORED then
			changes.upsertScript(path, record.source or "", className, uniqueId)
		elseif kind == KIND.DELETED then
			changes.deleteScript(path, uniqueId)
		elseif kind == KIND.RENAMED then
			-- Only a managed old path is the bridge's to delete.
			if payload.oldPath ~= nil and paths.isManagedScriptPath(payload.oldPath) then
				changes.deleteScript(payload.oldPath, uniqueId)
			end
			changes.upsertScript(path, record.source or "", className, uniqueId)
		end
	end

	return changes
end

return DaemonChanges
