-- The instance tree: classes, names and parents, attributes, the signals the
-- plugin uses, Instance.new and Destroy.
--
-- Order of events when an instance gets a new parent (simplified from the
-- engine, which does not document every ordering): DescendantRemoving on the
-- old ancestors while the instance is still in place, the move itself, the
-- Parent property signal, AncestryChanged on the instance and each of its
-- descendants, ChildAdded on the new parent, then DescendantAdded on every new
-- ancestor. Destroy raises Destroying, unparents the instance, locks its
-- Parent, destroys its children and disconnects its connections.
--
-- Every change of Name, Source, Parent or an attribute is reported to
-- host:changed(inst, property, old, new) right after it is made and before
-- its signals fire, for the undo history and the script editor.
--
-- Not emulated: Archivable, tags, the Changed signal, property types beyond
-- strings for Name and Source, and the re-entrancy depth limit.

local Signal = require("signal")

local CLASSES = {
	Instance = { parent = nil },
	DataModel = { parent = "ServiceProvider" },
	ServiceProvider = { parent = "Instance" },
	LuaSourceContainer = { parent = "Instance" },
	BaseScript = { parent = "LuaSourceContainer" },
	Script = { parent = "BaseScript", creatable = true, source = true },
	LocalScript = { parent = "Script", creatable = true, source = true },
	ModuleScript = { parent = "LuaSourceContainer", creatable = true, source = true },
	Folder = { parent = "Instance", creatable = true },
	Configuration = { parent = "Instance", creatable = true },
	PVInstance = { parent = "Instance" },
	Model = { parent = "PVInstance", creatable = true },
	BasePart = { parent = "PVInstance" },
	Part = { parent = "BasePart", creatable = true },
	ValueBase = { parent = "Instance" },
	StringValue = { parent = "ValueBase", creatable = true },
	ScreenGui = { parent = "Instance", creatable = true },
	Frame = { parent = "Instance", creatable = true },
	Team = { parent = "Instance", creatable = true },
	Sound = { parent = "Instance", creatable = true },
	Tool = { parent = "Instance", creatable = true },
	Plugin = { parent = "Instance" },
	StarterPlayerScripts = { parent = "Instance" },
	StarterCharacterScripts = { parent = "StarterPlayerScripts" },
	ScriptDocument = { parent = "Instance" },
}

local SERVICES = {
	"Workspace", "Players", "Lighting", "ReplicatedFirst", "ReplicatedStorage",
	"ServerScriptService", "ServerStorage", "StarterGui", "StarterPack",
	"StarterPlayer", "Teams", "SoundService", "Chat", "HttpService",
	"RunService", "TextChatService", "CoreGui",
}
-- Services that GetService makes on first use.
local LATER_SERVICES = { "ScriptEditorService", "ChangeHistoryService" }
for _, list in ipairs({ SERVICES, LATER_SERVICES }) do
	for _, name in ipairs(list) do
		CLASSES[name] = { parent = "Instance", service = true }
	end
end

-- ancestry[className][otherName] is true when className IsA otherName.
local ANCESTRY = {}
for className in pairs(CLASSES) do
	local set = {}
	local current = className
	while current do
		set[current] = true
		current = CLASSES[current].parent
	end
	ANCESTRY[className] = set
end

local ATTRIBUTE_TYPES = { string = true, number = true, boolean = true }

return function(host)
	local faults = host.faults
	local Instance = {}
	local methods = {}
	local meta = {}
	local nextUniqueId = 0

	local function describe(inst)
		return inst._class .. ' "' .. inst._name .. '"'
	end

	local function newRaw(className)
		nextUniqueId = nextUniqueId + 1
		return setmetatable({
			_class = className,
			_name = className,
			_parent = false,
			_destroyed = false,
			_children = {},
			_attributes = {},
			_signals = {},
			_propertySignals = {},
			_source = CLASSES[className].source and "" or false,
			_locked = false,
			_uniqueId = string.format("RBX%016X", nextUniqueId),
		}, meta)
	end

	local function signal(inst, name)
		local existing = inst._signals[name]
		if existing == nil then
			existing = Signal.new(host, name, { runsAfterDisconnect = name == "Destroying" })
			inst._signals[name] = existing
		end
		return existing
	end

	-- Raises a signal only when someone listens, so walks over large trees
	-- stay cheap.
	local function fire(inst, name, ...)
		local existing = inst._signals[name]
		if existing ~= nil then
			existing:Fire(...)
		end
	end

	local function firePropertyChanged(inst, property)
		local existing = inst._propertySignals[property]
		if existing ~= nil then
			existing:Fire()
		end
	end

	local function collectDescendants(inst, into)
		for _, child in ipairs(inst._children) do
			into[#into + 1] = child
			collectDescendants(child, into)
		end
		return into
	end

	local function isAncestor(ancestor, inst)
		local current = inst._parent
		while current do
			if current == ancestor then
				return true
			end
			current = current._parent
		end
		return false
	end

	local function subtree(inst)
		local list = { inst }
		collectDescendants(inst, list)
		return list
	end

	local function setParent(inst, newParent)
		if newParent ~= nil and getmetatable(newParent) ~= meta then
			error("Unable to assign property Parent. Instance expected, got " .. type(newParent), 0)
		end
		if inst._locked then
			error(string.format("The Parent property of %s is locked, current parent: NULL, new parent %s",
				inst._name, newParent and newParent._name or "NULL"), 3)
		end
		if newParent == inst or (newParent ~= nil and isAncestor(inst, newParent)) then
			error(string.format("Attempt to set parent of %s to %s would result in circular reference",
				inst:GetFullName(), newParent:GetFullName()), 3)
		end
		local oldParent = inst._parent or nil
		if oldParent == newParent then
			return
		end
		local moving = subtree(inst)
		if oldParent ~= nil then
			local ancestor = oldParent
			while ancestor do
				for _, item in ipairs(moving) do
					fire(ancestor, "DescendantRemoving", item)
				end
				ancestor = ancestor._parent
			end
			for index, child in ipairs(oldParent._children) do
				if child == inst then
					table.remove(oldParent._children, index)
					break
				end
			end
		end
		inst._parent = newParent or false
		if newParent ~= nil then
			table.insert(newParent._children, inst)
		end
		host:changed(inst, "Parent", oldParent, newParent)
		firePropertyChanged(inst, "Parent")
		for _, item in ipairs(moving) do
			fire(item, "AncestryChanged", inst, newParent)
		end
		if oldParent ~= nil then
			fire(oldParent, "ChildRemoved", inst)
		end
		if newParent ~= nil then
			fire(newParent, "ChildAdded", inst)
			local ancestor = newParent
			while ancestor do
				for _, item in ipairs(moving) do
					fire(ancestor, "DescendantAdded", item)
				end
				ancestor = ancestor._parent
			end
		end
	end

	local function destroy(inst)
		if inst._destroyed then
			return
		end
		inst._destroyed = true
		fire(inst, "Destroying")
		if inst._parent then
			setParent(inst, nil)
		end
		inst._locked = true
		local children = {}
		for index, child in ipairs(inst._children) do
			children[index] = child
		end
		for _, child in ipairs(children) do
			destroy(child)
		end
		for _, existing in pairs(inst._signals) do
			existing:DisconnectAll()
		end
		for _, existing in pairs(inst._propertySignals) do
			existing:DisconnectAll()
		end
	end

	-- Properties

	local getters = {
		Name = function(inst)
			return inst._name
		end,
		ClassName = function(inst)
			return inst._class
		end,
		Parent = function(inst)
			return inst._parent or nil
		end,
		UniqueId = function(inst)
			if host.uniqueIdMode ~= "readable" then
				error("The current thread cannot read 'UniqueId' (lacking capability NotAccessible)", 0)
			end
			return inst._uniqueId
		end,
		Source = function(inst)
			if inst._source == false then
				return nil
			end
			faults:check("source read")
			return inst._source
		end,
	}

	local setters = {
		Name = function(inst, value)
			if type(value) ~= "string" and type(value) ~= "number" then
				error("Unable to assign property Name. string expected, got " .. type(value), 0)
			end
			value = tostring(value)
			if inst._name ~= value then
				local old = inst._name
				inst._name = value
				host:changed(inst, "Name", old, value)
				firePropertyChanged(inst, "Name")
			end
		end,
		Parent = setParent,
		Source = function(inst, value)
			if inst._source == false then
				return false
			end
			if type(value) ~= "string" then
				error("Unable to assign property Source. string expected, got " .. type(value), 0)
			end
			faults:check("source write")
			if inst._source ~= value then
				local old = inst._source
				inst._source = value
				host:changed(inst, "Source", old, value)
				firePropertyChanged(inst, "Source")
			end
		end,
	}

	local signalNames = {
		Destroying = true,
		AncestryChanged = true,
		DescendantAdded = true,
		DescendantRemoving = true,
		ChildAdded = true,
		ChildRemoved = true,
	}

	meta.__index = function(inst, key)
		local getter = getters[key]
		if getter ~= nil then
			local value = getter(inst)
			if value ~= nil or key == "Parent" then
				return value
			end
		end
		local method = methods[key]
		if method ~= nil then
			return method
		end
		local classMethods = host.classMethods[inst._class]
		if classMethods ~= nil and classMethods[key] ~= nil then
			return classMethods[key]
		end
		local properties = host.classProperties[inst._class]
		if properties ~= nil and properties[key] ~= nil then
			return properties[key](inst)
		end
		if signalNames[key] then
			return signal(inst, key)
		end
		for _, child in ipairs(inst._children) do
			if child._name == key then
				return child
			end
		end
		error(tostring(key) .. " is not a valid member of " .. describe(inst), 0)
	end

	meta.__newindex = function(inst, key, value)
		local setter = setters[key]
		if setter ~= nil and setter(inst, value) ~= false then
			return
		end
		error(tostring(key) .. " is not a valid member of " .. describe(inst), 0)
	end

	meta.__tostring = function(inst)
		return inst._name
	end

	-- Methods

	function methods.IsA(inst, className)
		return ANCESTRY[inst._class][className] == true
	end

	-- host.instanceVisits counts the instances handed out by GetChildren and
	-- GetDescendants, so tests can tell how much of the place a step walks.
	function methods.GetChildren(inst)
		local list = {}
		for index, child in ipairs(inst._children) do
			list[index] = child
		end
		host.instanceVisits = host.instanceVisits + #list
		return list
	end

	function methods.GetDescendants(inst)
		local list = collectDescendants(inst, {})
		host.instanceVisits = host.instanceVisits + #list
		return list
	end

	-- host.childrenSearched counts the children FindFirstChild looks at.
	function methods.FindFirstChild(inst, name, recursive)
		host.childrenSearched = host.childrenSearched + #inst._children
		for _, child in ipairs(inst._children) do
			if child._name == name then
				return child
			end
		end
		if recursive then
			for _, child in ipairs(inst._children) do
				local found = methods.FindFirstChild(child, name, true)
				if found then
					return found
				end
			end
		end
		return nil
	end

	function methods.IsDescendantOf(inst, ancestor)
		return isAncestor(ancestor, inst)
	end

	function methods.IsAncestorOf(inst, descendant)
		return isAncestor(inst, descendant)
	end

	function methods.GetFullName(inst)
		local names = {}
		local current = inst
		while current and current._class ~= "DataModel" do
			table.insert(names, 1, current._name)
			current = current._parent
		end
		return table.concat(names, ".")
	end

	function methods.GetAttribute(inst, name)
		return inst._attributes[name]
	end

	function methods.GetAttributes(inst)
		local copy = {}
		for key, value in pairs(inst._attributes) do
			copy[key] = value
		end
		return copy
	end

	function methods.SetAttribute(inst, name, value)
		if type(name) ~= "string" or name == "" then
			error("Attribute name must be a non-empty string", 0)
		end
		if value ~= nil and not ATTRIBUTE_TYPES[type(value)] then
			error("SetAttribute: type " .. type(value) .. " is not supported", 0)
		end
		faults:check("attribute write")
		local old = inst._attributes[name]
		inst._attributes[name] = value
		if old ~= value then
			host:changed(inst, "Attribute:" .. name, old, value)
		end
		firePropertyChanged(inst, "Attribute:" .. name)
	end

	function methods.GetPropertyChangedSignal(inst, property)
		if getters[property] == nil and setters[property] == nil then
			error(tostring(property) .. " is not a valid property name.", 0)
		end
		local existing = inst._propertySignals[property]
		if existing == nil then
			existing = Signal.new(host, property)
			inst._propertySignals[property] = existing
		end
		return existing
	end

	function methods.Destroy(inst)
		destroy(inst)
	end

	function methods.ClearAllChildren(inst)
		local children = methods.GetChildren(inst)
		for _, child in ipairs(children) do
			destroy(child)
		end
	end

	function methods.Clone(inst)
		local copy = newRaw(inst._class)
		copy._name = inst._name
		copy._source = inst._source
		for key, value in pairs(inst._attributes) do
			copy._attributes[key] = value
		end
		for _, child in ipairs(inst._children) do
			local childCopy = methods.Clone(child)
			childCopy._parent = copy
			table.insert(copy._children, childCopy)
		end
		return copy
	end

	-- Instance.new

	function Instance.new(className, parent)
		local class = CLASSES[className]
		if class == nil or not class.creatable then
			error('Unable to create an Instance of type "' .. tostring(className) .. '"', 0)
		end
		faults:check("Instance.new")
		local inst = newRaw(className)
		if parent ~= nil then
			setParent(inst, parent)
		end
		return inst
	end

	-- For the host itself: services and other classes scripts cannot create.
	local function make(className, name, parent)
		assert(CLASSES[className], "unknown class " .. tostring(className))
		local inst = newRaw(className)
		inst._name = name or className
		if parent ~= nil then
			setParent(inst, parent)
		end
		return inst
	end

	local function isInstance(value)
		return getmetatable(value) == meta
	end

	local function isService(className)
		return CLASSES[className] ~= nil and CLASSES[className].service == true
	end

	return {
		Instance = Instance,
		make = make,
		isInstance = isInstance,
		isService = isService,
		serviceNames = SERVICES,
	}
end
