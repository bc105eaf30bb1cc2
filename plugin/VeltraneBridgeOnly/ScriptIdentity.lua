-- Script identity: which instances are managed scripts, the unique id that
-- follows a script across renames and moves, resolving a path or an id back
-- to a script, and the place's own identity.
local ScriptIdentity = {}

local function numberText(value)
	local number = tonumber(value)
	if number == nil then
		return nil
	end
	if number == math.floor(number) then
		return string.format("%d", number)
	end
	return tostring(number)
end

-- options: `host` (HostAccess), `paths` (a ManagedPaths memo), `pathRules`
-- (the ManagedPaths module), `uuid` (fresh GUIDs).
function ScriptIdentity.new(options)
	local host = options.host
	local paths = options.paths
	local specialPaths = options.pathRules.SPECIAL_PATHS
	local splitPath = options.pathRules.splitPath
	local uuid = options.uuid
	local identity = {}

	-- id -> the instance that last claimed it. Entries are overwritten, never
	-- removed; one whose instance has no parent any more is stale.
	local uniqueIdOwners = {}

	function identity.isManagedScript(inst)
		if not host.isScript(inst) or host.isInsidePluginScript(inst) then
			return false
		end
		return paths.isManagedScriptPath(host.getFullPath(inst))
	end

	function identity.isManagedPath(path)
		return paths.isManagedScriptPath(path)
	end

	function identity.claim(uniqueId, instance)
		uniqueIdOwners[uniqueId] = instance
	end

	-- The id's last owner while it is still in the place, else nil.
	function identity.liveOwner(uniqueId)
		local owner = uniqueIdOwners[uniqueId]
		if owner ~= nil and owner.Parent ~= nil then
			return owner
		end
		return nil
	end

	function identity.ownerOf(uniqueId)
		return uniqueIdOwners[uniqueId]
	end

	function identity.rememberUniqueId(instance, uniqueId, isFallback)
		local owner = uniqueIdOwners[uniqueId]
		if owner ~= nil and owner ~= instance and owner.Parent ~= nil and isFallback then
			-- A copy carrying another live script's id gets an id of its own.
			local fresh = uuid()
			host.writeIdAttribute(instance, fresh)
			uniqueIdOwners[fresh] = instance
			return fresh
		end
		uniqueIdOwners[uniqueId] = instance
		return uniqueId
	end

	function identity.getUniqueId(instance)
		local hostId = host.readHostUniqueId(instance)
		if hostId ~= nil and hostId ~= "" then
			return identity.rememberUniqueId(instance, hostId, false)
		end
		local attributeId = host.readIdAttribute(instance)
		if type(attributeId) == "string" and attributeId ~= "" then
			return identity.rememberUniqueId(instance, attributeId, true)
		end
		local fresh = uuid()
		host.writeIdAttribute(instance, fresh)
		uniqueIdOwners[fresh] = instance
		return fresh
	end

	function identity.rootForPart(part)
		local special = specialPaths[part]
		if special then
			local service = host.getService(special.service)
			if service == nil then
				return nil
			end
			return host.firstChildNamed(service, special.child)
		end
		return host.getService(part)
	end

	-- Resolving an id reads the index only: every managed script is claimed
	-- when the feed starts watching it (snapshot, signals, rescan) and every
	-- script the bridge creates when it is made, so a walk of the place
	-- would find nothing more, and an id that resolves to nothing would cost
	-- a walk each time it is asked for.
	function identity.findScriptByUniqueId(uniqueId)
		if uniqueId == nil then
			return nil
		end
		return identity.liveOwner(uniqueId)
	end

	-- Names are not escaped, so a path such as ReplicatedStorage.Config.Dev
	-- may name a script "Dev" in a folder "Config" or a script "Config.Dev".
	-- The plain reading (one name per segment) comes first, then the other
	-- ways of joining segments into names.
	-- Every script below instance whose names joined with "." spell rest,
	-- in the host's order, appended to found.
	local function collectAt(instance, rest, found)
		for _, child in ipairs(host.getChildren(instance)) do
			local name = child.Name
			if name == rest then
				if host.isScript(child) then
					table.insert(found, child)
				end
			elseif string.sub(rest, 1, #name + 1) == name .. "." then
				collectAt(child, string.sub(rest, #name + 2), found)
			end
		end
		return found
	end

	local function rootAndRest(path)
		local segments = splitPath(path)
		if #segments < 2 then
			return nil
		end
		local root = identity.rootForPart(segments[1])
		if root == nil then
			return nil
		end
		return root, table.concat(segments, ".", 2), segments
	end

	-- The first script reached by joining segments from..#segments into
	-- names, shortest names first (so the plain reading is tried first);
	-- each candidate is looked up by name, so the cost depends on the
	-- path's length, not on how many children there are.
	local function findJoined(instance, segments, from)
		local name = segments[from]
		for last = from, #segments do
			if last > from then
				name = name .. "." .. segments[last]
			end
			local child = host.firstChildNamed(instance, name)
			if child ~= nil then
				if last == #segments then
					if host.isScript(child) then
						return child
					end
				else
					local found = findJoined(child, segments, last + 1)
					if found ~= nil then
						return found
					end
				end
			end
		end
		return nil
	end

	-- A script taken out of the managed area keeps its id, but what the
	-- daemon says about that id no longer concerns it: the path decides.
	function identity.findScript(path, uniqueId)
		local byId = identity.findScriptByUniqueId(uniqueId)
		if byId ~= nil and identity.isManagedScript(byId) then
			return byId
		end
		local root, _, segments = rootAndRest(path)
		if root == nil then
			return nil
		end
		return findJoined(root, segments, 2)
	end

	-- Every script the path names (more than one when scripts share it).
	function identity.scriptsAtPath(path)
		local root, rest = rootAndRest(path)
		if root == nil then
			return {}
		end
		return collectAt(root, rest, {})
	end

	function identity.getPlaceInfo()
		local name = host.readGame("Name")
		if type(name) ~= "string" or name == "" then
			name = "Untitled"
		end
		local placeNumber = tonumber(host.readGame("PlaceId")) or 0
		local placeId
		if placeNumber > 0 then
			placeId = numberText(placeNumber)
		else
			placeId = "unsaved-" .. uuid()
		end
		local jobId = host.readGame("JobId")
		return {
			placeName = name,
			placeId = placeId,
			gameId = numberText(host.readGame("GameId")) or "0",
			jobId = (jobId ~= nil and tostring(jobId)) or "",
		}
	end

	return identity
end

return ScriptIdentity
