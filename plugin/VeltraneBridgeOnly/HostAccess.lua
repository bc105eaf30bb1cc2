-- Calls into Studio that can fail, each protected: services, children and
-- descendants, sources, id attributes, place properties, and the full path
-- and class of an instance.
local HostAccess = {}

local UNIQUE_ID_ATTRIBUTE = "QuorvexUniqueId"
HostAccess.UNIQUE_ID_ATTRIBUTE = UNIQUE_ID_ATTRIBUTE
-- The undo step that writes a script's id, as the user sees it.
local ID_RECORDING = "mark script for sync"

local SCRIPT_CLASSES = { Script = true, LocalScript = true, ModuleScript = true }

-- What a host call returns, or nil when it fails.
local function attempt(call)
	local ok, value = pcall(call)
	if ok then
		return value
	end
	return nil
end

-- options: `game` (the place's root), `pluginScript` (the plugin's own
-- script, left out of everything), `rootServiceNames`, `history` (a
-- HistoryGateway; without one the id is written unrecorded).
function HostAccess.new(options)
	local root = options.game
	local pluginScript = options.pluginScript
	local rootServiceNames = options.rootServiceNames
	local host = {}

	-- Whether the class is one of the script classes, the only ones the
	-- bridge syncs or creates.
	function host.isScriptClass(className)
		return SCRIPT_CLASSES[className] == true
	end

	-- A class name lookup is cheaper than three IsA calls, and the rescan
	-- asks it for every instance of the place.
	function host.isScript(inst)
		if inst == nil then
			return false
		end
		return SCRIPT_CLASSES[inst.ClassName] == true
	end

	function host.getFullPath(instance)
		local names = {}
		local current = instance
		while current ~= nil and current ~= root do
			table.insert(names, 1, current.Name)
			current = current.Parent
		end
		return table.concat(names, ".")
	end

	function host.isInsidePluginScript(inst)
		if pluginScript == nil then
			return false
		end
		if inst == pluginScript then
			return true
		end
		local ok, inside = pcall(function()
			return inst:IsDescendantOf(pluginScript)
		end)
		return ok and inside
	end

	function host.getService(name)
		return attempt(function()
			return root:GetService(name)
		end)
	end

	function host.getRootServices()
		local services = {}
		for _, name in ipairs(rootServiceNames) do
			local service = host.getService(name)
			if service then
				table.insert(services, service)
			end
		end
		return services
	end

	function host.firstChildNamed(parent, name)
		return attempt(function()
			return parent:FindFirstChild(name)
		end)
	end

	-- An instance's children or descendants, or an empty list when the host call fails.
	local function listOf(instance, methodName)
		local ok, list = pcall(function()
			return instance[methodName](instance)
		end)
		if ok and type(list) == "table" then
			return list
		end
		return {}
	end

	function host.getChildren(instance)
		return listOf(instance, "GetChildren")
	end

	function host.getDescendants(instance)
		return listOf(instance, "GetDescendants")
	end

	local editor = options.editor

	local function readSource(scriptInstance)
		return scriptInstance.Source
	end

	-- The text the user sees: the script editor's where there is one, as
	-- `Source` trails what the user types in an open script.
	function host.getScriptSource(scriptInstance)
		local ok, source
		if editor ~= nil then
			source = editor.read(scriptInstance)
			ok = source ~= nil
		else
			ok, source = pcall(readSource, scriptInstance)
		end
		if ok and type(source) == "string" then
			return source
		end
		return ""
	end

	-- The id is written in a recording of its own, or in the one open for
	-- a daemon change. When no recording can start it is written all the
	-- same: a script whose id was not kept would get another at its next
	-- look, and the daemon would take it for a new script.
	function host.writeIdAttribute(instance, uniqueId)
		local function write()
			pcall(function()
				instance:SetAttribute(UNIQUE_ID_ATTRIBUTE, uniqueId)
			end)
		end
		local history = options.history
		if history == nil or history.run(ID_RECORDING, write) ~= "done" then
			write()
		end
	end

	function host.readIdAttribute(instance)
		return attempt(function()
			return instance:GetAttribute(UNIQUE_ID_ATTRIBUTE)
		end)
	end

	function host.readHostUniqueId(instance)
		local ok, value = pcall(function()
			return instance.UniqueId
		end)
		if ok and value ~= nil then
			return tostring(value)
		end
		return nil
	end

	function host.readGame(property)
		return attempt(function()
			return root[property]
		end)
	end

	return host
end

return HostAccess
