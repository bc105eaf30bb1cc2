-- Lint settings for the bridge plugin and its tests.
std = "lua51"
max_line_length = 120
-- Methods keep `self` for a uniform call form even when they do not use it.
self = false

-- The plugin runs under Luau, not Lua 5.1: its sources are checked against
-- the globals both have, so Lua-only functions (loadstring, setfenv,
-- getfenv, module, dofile, io ...) are reported. Roblox's own globals come
-- on top.
local ANY = { other_fields = true }
stds.luau = {
	read_globals = {
		"assert", "error", "getmetatable", "ipairs", "next", "pairs", "pcall", "print", "rawequal",
		"rawget", "rawset", "select", "setmetatable", "tonumber", "tostring", "type", "unpack", "xpcall",
		"_G", "_VERSION",
		string = ANY,
		table = ANY,
		math = ANY,
		coroutine = ANY,
		os = { fields = { "clock", "date", "difftime", "time" } },
		debug = { fields = { "traceback" } },
		-- Roblox
		"game", "workspace", "Instance", "Enum", "task", "plugin", "script", "typeof", "warn",
	},
}

files["VeltraneBridgeOnly"] = { std = "luau" }
files["VeltranePlugin_Bundled.lua"] = { std = "luau" }

-- The entry script calls the module loaders that the bundle defines, one
-- per module of the list the bundle is built from.
local loaders = {}
for _, name in ipairs(dofile("modules.lua")) do
	table.insert(loaders, "load_" .. name)
end
files["VeltraneBridgeOnly/init.lua"] = { read_globals = loaders }

files["test"] = { std = "+busted" }
