-- The bundle generator, run as the build runs it, on a scratch copy of the
-- sources.
local MODULES = dofile("modules.lua")
local SOURCES = { "init.lua" }
for _, name in ipairs(MODULES) do
	table.insert(SOURCES, name .. ".lua")
end

local function read(path)
	local file = io.open(path, "rb")
	if not file then
		return nil
	end
	local text = file:read("*a")
	file:close()
	return text
end

local function write(path, text)
	local file = assert(io.open(path, "wb"))
	file:write(text)
	file:close()
end

local function shell(command)
	local pipe = io.popen(command .. " 2>&1; echo \"exit=$?\"")
	local output = pipe:read("*a")
	pipe:close()
	local code = tonumber(string.match(output, "exit=(%d+)%s*$"))
	return code, (string.gsub(output, "exit=%d+%s*$", ""))
end

describe("bundle.lua", function()
	local scratch

	before_each(function()
		scratch = os.tmpname()
		os.remove(scratch)
		assert(os.execute("mkdir -p '" .. scratch .. "/VeltraneBridgeOnly'") == 0)
		write(scratch .. "/bundle.lua", read("bundle.lua"))
		write(scratch .. "/modules.lua", read("modules.lua"))
		for _, name in ipairs(SOURCES) do
			write(scratch .. "/VeltraneBridgeOnly/" .. name, read("VeltraneBridgeOnly/" .. name))
		end
	end)

	after_each(function()
		os.execute("rm -rf '" .. scratch .. "'")
	end)

	it("writes the header, each module unchanged in its loader, then the entry script", function()
		local code = shell("cd '" .. scratch .. "' && lua5.1 bundle.lua")
		assert.are.equal(0, code)
		local bundle = read(scratch .. "/VeltranePlugin_Bundled.lua")
		-- The two original loaders stay first, in their order; the others follow.
		assert.are.same({ "BridgeUtils", "ConnectionManager" }, { MODULES[1], MODULES[2] })
		local parts = {
			"-- Veltrane bridge-only bundled Roblox Studio plugin\n",
			"-- HTTP-primary build. Paste this whole file as a local plugin script.\n",
			"-- Generated from the bridge entry source plugin/VeltraneBridgeOnly by plugin/bundle.lua;"
				.. " do not edit by hand.\n\n",
		}
		for _, name in ipairs(MODULES) do
			table.insert(parts, "local function load_" .. name .. "()\n")
			table.insert(parts, read("VeltraneBridgeOnly/" .. name .. ".lua"))
			table.insert(parts, "end\n\n")
		end
		table.insert(parts, read("VeltraneBridgeOnly/init.lua"))
		assert.are.equal(table.concat(parts), bundle)
		assert.is_nil(string.find(bundle, "[\r\128-\255]"))
		assert.is_nil(string.find(bundle, "\n\t* "))
		assert.is_truthy(string.find(read("VeltraneBridgeOnly/init.lua"), "^%-%-%[%["))
	end)

	it("writes to the file named on the command line", function()
		local code = shell("cd '" .. scratch .. "' && lua5.1 bundle.lua '" .. scratch .. "/out.lua'")
		assert.are.equal(0, code)
		assert.are.equal(read("VeltranePlugin_Bundled.lua"), read(scratch .. "/out.lua"))
	end)

	local refusals = {
		{ "a carriage return", "local a = 1\r\n", "carriage return" },
		{ "a byte outside ASCII", "local a = '\195\169'\n", "byte outside ASCII" },
		{ "space indentation", "if true then\n    print(1)\nend\n", "indented with spaces" },
		{ "a missing final line feed", "return 1", "does not end with a line feed" },
		{ "a byte-order mark", "\239\187\191local a = 1\n", "byte-order mark" },
	}
	for _, case in ipairs(refusals) do
		it("refuses a source with " .. case[1] .. " and leaves the old output alone", function()
			write(scratch .. "/VeltranePlugin_Bundled.lua", "previous\n")
			write(scratch .. "/VeltraneBridgeOnly/BridgeUtils.lua", case[2])
			local code, output = shell("cd '" .. scratch .. "' && lua5.1 bundle.lua")
			assert.are.equal(1, code)
			assert.is_truthy(string.find(output, "VeltraneBridgeOnly/BridgeUtils.lua", 1, true))
			assert.is_truthy(string.find(output, case[3], 1, true))
			assert.are.equal("previous\n", read(scratch .. "/VeltranePlugin_Bundled.lua"))
			assert.is_nil(read(scratch .. "/VeltranePlugin_Bundled.lua.tmp"))
		end)
	end
end)
