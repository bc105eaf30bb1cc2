-- A large place laid out as a Rojo-style tool builds one (scripts inside
-- scripts, odd names, CRLF, BOM, a 1 MB module), with 1,000 of its scripts
-- gathered in ReplicatedStorage.Vendor so that renaming one folder moves
-- them all. The sources total about 6 MB, as a library set of that many
-- scripts does.
local RojoPlace = require("rojo_place")

local SCRIPTS = 2000
local SOURCE_BYTES = 6 * 1024 * 1024
local VENDORED = 1000

local SCRIPT_CLASSES = { Script = true, LocalScript = true, ModuleScript = true }

local function scriptsUnder(inst)
	local count = SCRIPT_CLASSES[inst.ClassName] and 1 or 0
	for _, descendant in ipairs(inst:GetDescendants()) do
		if SCRIPT_CLASSES[descendant.ClassName] then
			count = count + 1
		end
	end
	return count
end

-- Moves whole packages (a service's top-level scripts with everything under
-- them) into the folder while they fit in what is left, modules first, so
-- the folder ends with exactly `wanted` scripts when the packages allow it.
-- A name already taken in the folder is left where it is.
local function gather(host, folder, wanted)
	local left = wanted
	for _, classes in ipairs({ { ModuleScript = true }, SCRIPT_CLASSES }) do
		for _, serviceName in ipairs({ "ReplicatedStorage", "ServerStorage", "ServerScriptService" }) do
			for _, package in ipairs(host:service(serviceName):GetChildren()) do
				local size = classes[package.ClassName] and scriptsUnder(package) or 0
				if size > 0 and size <= left and folder:FindFirstChild(package.Name) == nil then
					package.Parent = folder
					left = left - size
				end
			end
		end
	end
	return wanted - left
end

return {
	placeId = 9182736450,
	gameId = 9182736,
	placeName = "Rojo Large",
	build = function(host)
		RojoPlace.build(host, { seed = 28, scripts = SCRIPTS, bytes = SOURCE_BYTES })
		local vendor = host:create("Folder", "Vendor", host:service("ReplicatedStorage"))
		local gathered = gather(host, vendor, VENDORED)
		if gathered ~= VENDORED then
			error("the place gathered " .. gathered .. " scripts in Vendor, not " .. VENDORED, 0)
		end
	end,
}
