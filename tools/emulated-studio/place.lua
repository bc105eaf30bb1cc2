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

local function fullPath(inst)
	local names = {}
	while inst ~= nil and inst.ClassName ~= "DataModel" do
		table.insert(names, 1, inst.Name)
		inst = inst.Parent
	end
	return table.concat(names, ".")
end

-- Every script under the DataModel's services, in the host's order, with
-- what a saved place keeps of it.
function Place.scripts(host)
	local found = {}
	for _, service in ipairs(host.game:GetChildren()) do
		for _, inst in ipairs(service:GetDescendants()) do
			if SCRIPT_CLASSES[inst.ClassName] then
				table.insert(found, {
					path = fullPath(inst),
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

return Place
