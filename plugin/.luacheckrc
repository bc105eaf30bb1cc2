-- Lint settings for the bridge plugin and its tests.
std = "lua51"
max_line_length = 120
-- Methods keep `self` for a uniform call form even when they do not use it.
self = false

local roblox = {
	"game", "workspace", "Instance", "Enum", "task", "plugin", "script", "typeof", "warn",
}

-- The entry script calls the module loaders that the bundle defines, one
-- per module of the list the bundle is built from.
local entryGlobals = { unpack(roblox) }
for _, name in ipairs(dofile("modules.lua")) do
	table.insert(entryGlobals, "load_" .. name)
	files["VeltraneBridgeOnly/" .. name .. ".lua"] = { read_globals = roblox }
end
files["VeltraneBridgeOnly/init.lua"] = { read_globals = entryGlobals }
files["VeltranePlugin_Bundled.lua"] = { read_globals = roblox }

files["test"] = { std = "+busted" }
