-- The Rojo-shaped place generator the real-project suites build on.
local Host = require("host")
local RojoPlace = require("rojo_place")

local function build(options)
	local host = Host.new()
	return RojoPlace.build(host, options), host
end

local function totalBytes(list)
	local sum = 0
	for _, entry in ipairs(list) do
		sum = sum + #entry.source
	end
	return sum
end

-- How many scripts stand between a script and its service.
local function scriptDepth(instance)
	local depth, current = 0, instance.Parent
	while current ~= nil do
		if current:IsA("LuaSourceContainer") then
			depth = depth + 1
		end
		current = current.Parent
	end
	return depth
end

local function anyEntry(list, test)
	for _, entry in ipairs(list) do
		if test(entry) then
			return entry
		end
	end
	return nil
end

describe("RojoPlace.build", function()
	it("builds exactly the scripts and bytes asked for, from a handful to a large place", function()
		local cases = {
			{ scripts = 3, bytes = 1000 },
			{ scripts = 40, bytes = 30000 },
			{ scripts = 2000, bytes = 10 * 1024 * 1024 },
		}
		for _, case in ipairs(cases) do
			local list = build({ seed = 5, scripts = case.scripts, bytes = case.bytes })
			assert.are.equal(case.scripts, #list)
			assert.are.equal(case.bytes, totalBytes(list))
		end
	end)

	it("lists each script with what the place holds, every script after the scripts above it", function()
		local list = build({ seed = 2, scripts = 300 })
		local seen = {}
		for _, entry in ipairs(list) do
			assert.are.equal(entry.instance:GetFullName(), entry.path)
			assert.are.equal(entry.instance.ClassName, entry.className)
			assert.are.equal(entry.instance.Source, entry.source)
			local ancestor = entry.instance.Parent
			while ancestor ~= nil do
				if ancestor:IsA("LuaSourceContainer") then
					assert.is_true(seen[ancestor] == true, entry.path .. " comes before its parent script")
				end
				ancestor = ancestor.Parent
			end
			seen[entry.instance] = true
		end
	end)

	it("builds the same place from the same seed and another from another seed", function()
		local function shape(list)
			local lines = {}
			for _, entry in ipairs(list) do
				table.insert(lines, entry.className .. " " .. entry.path .. " " .. entry.source)
			end
			return table.concat(lines, "\n")
		end
		local first = shape(build({ seed = 11, scripts = 200 }))
		assert.are.equal(first, shape(build({ seed = 11, scripts = 200 })))
		assert.are_not.equal(first, shape(build({ seed = 12, scripts = 200 })))
	end)

	it("holds the shapes of real projects", function()
		local list, host = build({ seed = 1, scripts = 2000, bytes = 10 * 1024 * 1024 })
		local lib = host:find("ReplicatedStorage.Lib")
		assert.are.equal("ModuleScript", lib.ClassName)
		assert.are.equal("Folder", lib.Sub.ClassName)
		assert.are.equal("ModuleScript", lib.Sub.Util.ClassName)
		local checks = {
			["a script four scripts deep"] = function(e) return scriptDepth(e.instance) >= 4 end,
			["a Script"] = function(e) return e.className == "Script" end,
			["a LocalScript"] = function(e) return e.className == "LocalScript" end,
			["CRLF"] = function(e) return e.source:find("\r\n", 1, true) ~= nil end,
			["a byte order mark"] = function(e) return e.source:sub(1, 3) == "\239\187\191" end,
			["tabs"] = function(e) return e.source:find("\t", 1, true) ~= nil end,
			["a 1 MB module"] = function(e) return #e.source == 1024 * 1024 end,
			["a dot in a folder name"] = function(e) return e.path:find("sleitnick_signal@1.5.0", 1, true) ~= nil end,
			["a dot in a script name"] = function(e) return e.instance.Name:find(".", 1, true) ~= nil end,
			["a space"] = function(e) return e.path:find(" ", 1, true) ~= nil end,
			["a slash"] = function(e) return e.path:find("/", 1, true) ~= nil end,
			["CJK"] = function(e) return e.path:find("道具", 1, true) ~= nil end,
			["emoji"] = function(e) return e.path:find("🎮", 1, true) ~= nil end,
		}
		for label, check in pairs(checks) do
			assert.is_truthy(anyEntry(list, check), "no script with " .. label)
		end
		local twins = host:find("ReplicatedStorage.Shared"):GetChildren()
		assert.are.same({ "Util", "Util" }, { twins[1].Name, twins[2].Name })
		assert.are_not.equal(twins[1], twins[2])
	end)
end)
