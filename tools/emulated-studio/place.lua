-- Builds a place described by a place file into the emulated DataModel and
-- reads the scripts back out of it.
local Place = {}

local SCRIPT_CLASSES = { Script = true, LocalScript = true, ModuleScript = true }

local function segments(path)
	local list = {}
	for name in string.gmatch(path, "[^%.]+") do
		table.insert(list, name)
	end
	return list
end

-- Creates the script at its dotted path, with folders for missing parents.
function Place.addScript(host, path, className, source)
	local names = segments(path)
	local parent = host.game:GetService(names[1])
	for index = 2, #names - 1 do
		parent = parent:FindFirstChild(names[index]) or host:create("Folder", names[index], parent)
	end
	return host:create(className, names[#names], parent, source)
end

function Place.build(host, scripts)
	for _, entry in ipairs(scripts) do
		local made = Place.addScript(host, entry.path, entry.className or "Script", entry.source or "")
		if entry.uniqueId ~= nil then
			made:SetAttribute("QuorvexUniqueId", entry.uniqueId)
		end
	end
end

-- A place built by its own code (a generated place) rather than from a
-- list of scripts.
function Place.open(host, description)
	if description.build ~= nil then
		description.build(host)
	else
		Place.build(host, description.scripts)
	end
end

-- The instances a session made under a service, copied into a fresh host as
-- a saved place keeps them: class, name, source and attributes, in the same
-- child order. Instances the host makes itself (StarterPlayerScripts) are
-- taken as they stand in the fresh host.
function Place.copy(fromHost, toHost)
	local copyOf = {}
	for _, service in ipairs(fromHost.game:GetChildren()) do
		copyOf[service] = toHost:service(service.Name)
		for _, inst in ipairs(copyOf[service] and service:GetDescendants() or {}) do
			local parent = copyOf[inst.Parent]
			local existing = parent and parent:FindFirstChild(inst.Name)
			if existing ~= nil and existing.ClassName == inst.ClassName and not SCRIPT_CLASSES[inst.ClassName]
				and inst.ClassName ~= "Folder" then
				copyOf[inst] = existing
			elseif parent ~= nil then
				local made = toHost:create(inst.ClassName, inst.Name, nil, SCRIPT_CLASSES[inst.ClassName] and inst.Source or nil)
				for name, value in pairs(inst:GetAttributes()) do
					made:SetAttribute(name, value)
				end
				made.Parent = parent
				copyOf[inst] = made
			end
		end
	end
end

local function namesOf(inst)
	local names = {}
	while inst ~= nil and inst.ClassName ~= "DataModel" do
		table.insert(names, 1, inst.Name)
		inst = inst.Parent
	end
	return names
end

-- Every script under the DataModel's services, in the host's order, with
-- what a saved place keeps of it and the names on its way from the
-- DataModel (a dotted path cannot tell a dot in a name from a separator).
function Place.scripts(host)
	local found = {}
	for _, service in ipairs(host.game:GetChildren()) do
		for _, inst in ipairs(service:GetDescendants()) do
			if SCRIPT_CLASSES[inst.ClassName] then
				local names = namesOf(inst)
				table.insert(found, {
					path = table.concat(names, "."),
					names = names,
					className = inst.ClassName,
					source = inst.Source,
					uniqueId = inst:GetAttribute("QuorvexUniqueId"),
				})
			end
		end
	end
	return found
end

function Place.find(host, path)
	return host:find(path)
end

-- Renames or moves any instance (a folder of scripts, say).
function Place.rename(host, path, name, parentPath)
	local inst = host:find(path)
	if inst == nil then
		error("no instance at " .. path, 0)
	end
	if parentPath ~= nil then
		inst.Parent = assert(host:find(parentPath), "no instance at " .. parentPath)
	end
	if name ~= nil then
		inst.Name = name
	end
	return inst
end

return Place
