-- The lint config, run as the build runs it, on a scratch plugin source.
local function read(path)
	local file = assert(io.open(path, "rb"))
	local text = file:read("*a")
	file:close()
	return text
end

local function write(path, text)
	local file = assert(io.open(path, "wb"))
	file:write(text)
	file:close()
end

local function lint(dir, file)
	local pipe = io.popen("cd '" .. dir .. "' && luacheck --no-color --codes '" .. file .. "' 2>&1")
	local output = pipe:read("*a")
	pipe:close()
	return output
end

describe("the plugin lint", function()
	local scratch

	before_each(function()
		scratch = os.tmpname()
		os.remove(scratch)
		assert(os.execute("mkdir -p '" .. scratch .. "/VeltraneBridgeOnly'") == 0)
		write(scratch .. "/.luacheckrc", read(".luacheckrc"))
		write(scratch .. "/modules.lua", read("modules.lua"))
	end)

	after_each(function()
		os.execute("rm -rf '" .. scratch .. "'")
	end)

	-- Lua 5.1 has these; Luau, where the plugin runs, does not.
	local luaOnly = {
		{ "loadstring", "local f = loadstring('return 1')\nreturn f\n" },
		{ "setfenv", "setfenv(1, {})\n" },
		{ "getfenv", "return getfenv(1)\n" },
		{ "module", "module('m')\n" },
		{ "dofile", "return dofile('x.lua')\n" },
		{ "io", "return io.read()\n" },
		{ "getenv", "return os.getenv('HOME')\n" },
	}
	for _, case in ipairs(luaOnly) do
		it("reports " .. case[1] .. " in a plugin source", function()
			write(scratch .. "/VeltraneBridgeOnly/Probe.lua", case[2])
			local output = lint(scratch, "VeltraneBridgeOnly/Probe.lua")
			assert.is_truthy(string.find(output, "'" .. case[1] .. "'", 1, true), output)
			assert.is_truthy(string.find(output, "1 warning", 1, true), output)
		end)
	end

	it("accepts the globals Luau and Roblox give a plugin", function()
		write(scratch .. "/VeltraneBridgeOnly/Probe.lua", table.concat({
			"local t = os.clock() + os.time()",
			"task.defer(function() warn(typeof(game), script, plugin, Instance, Enum, workspace, t) end)",
			"return pcall(error, debug.traceback())",
		}, "\n") .. "\n")
		local output = lint(scratch, "VeltraneBridgeOnly/Probe.lua")
		assert.is_truthy(string.find(output, "0 warnings / 0 errors", 1, true), output)
	end)
end)
