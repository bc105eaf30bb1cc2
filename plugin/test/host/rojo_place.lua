-- A place laid out the way a Rojo-style tool builds one from a project
-- folder: a folder holding `init.lua` becomes a ModuleScript (`init.server.lua`
-- a Script, `init.client.lua` a LocalScript) and the folder's other files
-- become its children, so most scripts sit inside another script, often
-- several levels deep. Names carry what real projects carry (Wally's
-- `_Index` folders with dots and `@`, `.spec` modules, spaces, `/`, CJK and
-- emoji), and sources carry CRLF line ends, a byte order mark, tabs and, in
-- large places, a 1 MB data module.
--
-- Usage:
--   local scripts = RojoPlace.build(host, { seed = 7, scripts = 2000, bytes = 10 * 1024 * 1024 })
--   -- scripts[i] = { instance =, path =, className =, source = }
--
-- Options:
--   seed         any number; the same seed and options build the same place
--   scripts      how many scripts (default 40); a handful builds only the
--                first of the fixed features below
--   bytes        total bytes of all sources (default 600 a script); raised
--                to MIN_SOURCE bytes a script when smaller
--   largeModule  whether one module holds 1 MB (default: when bytes is at
--                least 2 MB)
--
-- The result lists every script built, depth first, in the order the bridge
-- scans the services and in each parent's child order.
local RojoPlace = {}

local MIN_SOURCE = 64
local LARGE_MODULE_BYTES = 1024 * 1024
local BOM = "\239\187\191"

-- The services in the order the bridge scans them.
RojoPlace.SCAN_ORDER = {
	"ServerScriptService", "ServerStorage", "ReplicatedStorage", "ReplicatedFirst",
	"StarterGui", "StarterPack", "StarterPlayer",
}

-- Park-Miller minimal standard generator: exact in double arithmetic, so the
-- same seed gives the same place under Lua 5.1 and Luau.
local function newRandom(seed)
	local state = math.floor(math.abs(tonumber(seed) or 1)) % 2147483646 + 1
	local random = {}
	function random.next()
		state = (state * 16807) % 2147483647
		return state
	end
	function random.int(low, high)
		return low + random.next() % (high - low + 1)
	end
	function random.pick(list)
		return list[random.int(1, #list)]
	end
	function random.chance(percent)
		return random.int(1, 100) <= percent
	end
	return random
end

local WORDS = {
	"Signal", "Promise", "Maid", "Janitor", "Net", "Remote", "Inventory", "Combat", "Camera", "Input",
	"Spring", "Tween", "Sound", "Quest", "Shop", "Data", "Profile", "Replica", "Zone", "Timer",
	"Cooldown", "Loot", "Pet", "Trade", "Chat", "Party", "Match", "Lobby", "Map", "Path",
}
-- Names that real projects hold and that a dotted path cannot tell apart
-- from its separators, or that are not ASCII.
local ODD_NAMES = {
	"Game Systems", "UI/HUD", "v2.1", "@scope", "道具", "ショップ", "🎮Input", "Util.spec", "Net Tools@2.0",
}

-- Builder state shared while a place is laid out.
local function newBuilder(host, options)
	local builder = {
		host = host,
		random = newRandom(options.seed),
		left = options.scripts,
		built = {},
		usedNames = {},
	}

	-- A unique child name under `parent` (the tool never makes two files of
	-- one name, apart from the deliberate duplicate below).
	function builder.uniqueName(parent, base)
		local used = builder.usedNames[parent]
		if used == nil then
			used = {}
			builder.usedNames[parent] = used
		end
		local name, index = base, 1
		while used[name] do
			index = index + 1
			name = base .. index
		end
		used[name] = true
		return name
	end

	-- Once the count is reached, features stop where they are: nothing is
	-- made under a parent that was not made.
	function builder.folder(parent, name)
		if builder.left <= 0 or parent == nil then
			return nil
		end
		return host:create("Folder", builder.uniqueName(parent, name), parent)
	end

	-- Sources are filled in once every script exists and the byte budget can
	-- be shared out; `style` pins a line ending, BOM or size.
	function builder.script(className, parent, name, style, exactName)
		if builder.left <= 0 or parent == nil then
			return nil
		end
		builder.left = builder.left - 1
		local finalName = exactName and name or builder.uniqueName(parent, name)
		local instance = host:create(className, finalName, parent)
		builder.built[instance] = { style = style or {} }
		return instance
	end

	return builder
end

-- The fixed features, in the order they are built while scripts remain.
-- Each is one step of a real project's layout.
local FEATURES = {
	-- A library whose init module holds a folder of modules.
	function(b)
		local storage = b.host:service("ReplicatedStorage")
		local lib = b.script("ModuleScript", storage, "Lib")
		local sub = b.folder(lib, "Sub")
		b.script("ModuleScript", sub, "Util")
	end,
	-- A server entry script with a module beside its code.
	function(b)
		local server = b.script("Script", b.host:service("ServerScriptService"), "Server", { tabs = true })
		b.script("ModuleScript", server, "Bootstrap", { crlf = true })
	end,
	-- A client entry script in the player scripts.
	function(b)
		local playerScripts = b.host:service("StarterPlayer"):FindFirstChild("StarterPlayerScripts")
		local client = b.script("LocalScript", playerScripts, "Client", { bom = true })
		b.script("ModuleScript", client, "Controllers")
	end,
	-- Two modules of one name under one parent.
	function(b)
		local shared = b.folder(b.host:service("ReplicatedStorage"), "Shared")
		b.script("ModuleScript", shared, "Util", nil, true)
		b.script("ModuleScript", shared, "Util", { crlf = true }, true)
	end,
	-- A Wally package index: folder names with dots and `@`, a `.spec` module.
	function(b)
		local packages = b.folder(b.host:service("ReplicatedStorage"), "Packages")
		local index = b.folder(packages, "_Index")
		local package = b.folder(index, "sleitnick_signal@1.5.0")
		local signal = b.script("ModuleScript", package, "signal")
		b.script("ModuleScript", signal, "Signal.spec")
		b.script("ModuleScript", packages, "Signal")
	end,
	-- Names with spaces, `/`, CJK and emoji, scripts four levels inside scripts.
	function(b)
		local systems = b.folder(b.host:service("ServerScriptService"), "Game Systems")
		local hud = b.folder(b.host:service("StarterGui"), "UI/HUD")
		local items = b.script("ModuleScript", systems, "道具", { tabs = true })
		local shop = b.script("ModuleScript", items, "ショップ")
		local input = b.script("ModuleScript", shop, "🎮Input", { crlf = true, bom = true })
		b.script("ModuleScript", input, "Bindings")
		b.script("LocalScript", hud, "Hud Client")
	end,
}

-- A package of the fill: an init script, its modules and folders, and init
-- scripts of its own down to `depth` levels.
local function buildPackage(b, parent, className, depth)
	local random = b.random
	local baseName = random.chance(6) and random.pick(ODD_NAMES) or random.pick(WORDS)
	local init = b.script(className, parent, baseName)
	local children = random.int(1, 6)
	for _ = 1, children do
		if b.left <= 0 then
			return
		end
		local roll = random.int(1, 10)
		if roll <= 5 or depth <= 0 then
			b.script("ModuleScript", init, random.pick(WORDS))
		elseif roll <= 7 then
			local folder = b.folder(init, random.chance(20) and random.pick(ODD_NAMES) or random.pick(WORDS) .. "s")
			for _ = 1, random.int(1, 4) do
				if b.left > 0 then
					b.script("ModuleScript", folder, random.pick(WORDS))
				end
			end
		else
			buildPackage(b, init, "ModuleScript", depth - 1)
		end
	end
end

-- Where the fill's packages go, with the class of their init script.
local function fillTarget(b)
	local host, random = b.host, b.random
	local roll = random.int(1, 20)
	if roll <= 10 then
		return host:service("ReplicatedStorage"), "ModuleScript"
	elseif roll <= 15 then
		return host:service("ServerScriptService"), random.chance(50) and "Script" or "ModuleScript"
	elseif roll <= 18 then
		return host:service("StarterPlayer"):FindFirstChild("StarterPlayerScripts"), "LocalScript"
	end
	return host:service("ServerStorage"), "ModuleScript"
end

local function collectScripts(b)
	local list = {}
	for _, serviceName in ipairs(RojoPlace.SCAN_ORDER) do
		for _, descendant in ipairs(b.host:service(serviceName):GetDescendants()) do
			if b.built[descendant] then
				table.insert(list, descendant)
			end
		end
	end
	return list
end

local function codeLine(random, indent, index)
	local kind = random.int(1, 5)
	if kind == 1 then
		return "local value" .. index .. " = " .. random.int(0, 99999)
	elseif kind == 2 then
		return "local function step" .. index .. "(a, b)" .. "\n" .. indent .. "return a * " .. random.int(1, 9)
			.. " + b\nend"
	elseif kind == 3 then
		return indent .. "-- note " .. index .. ": keeps the order of updates"
	elseif kind == 4 then
		return "local label" .. index .. " = \"こんにちは 🎮 " .. index .. "\""
	end
	return "if value then" .. "\n" .. indent .. "print(\"tick " .. index .. "\")\nend"
end

-- Exactly `size` bytes of Luau-looking text in the given style. Whole lines
-- are kept, and the last bytes are a comment (or spaces) of ASCII.
local function makeSource(random, name, size, style)
	local lineEnd = style.crlf and "\r\n" or "\n"
	local indent = style.tabs and "\t" or (random.chance(30) and "    " or "\t")
	local parts = { style.bom and BOM or "", "-- " .. string.gsub(name, "[^%w]", "_") .. lineEnd }
	local length = #parts[1] + #parts[2]
	local index = 0
	while true do
		index = index + 1
		local line = string.gsub(codeLine(random, indent, index), "\n", lineEnd) .. lineEnd
		if length + #line > size then
			break
		end
		table.insert(parts, line)
		length = length + #line
	end
	local rest = size - length
	if rest >= 3 then
		table.insert(parts, "--" .. string.rep("-", rest - 2))
	elseif rest > 0 then
		table.insert(parts, string.rep(" ", rest))
	end
	return table.concat(parts)
end

-- Shares `total` bytes among the scripts: each gets MIN_SOURCE, the rest
-- goes by random weights, and the last takes what rounding left.
local function shareBytes(random, count, total)
	local sizes, weights, weightSum = {}, {}, 0
	for index = 1, count do
		weights[index] = random.int(1, 100)
		weightSum = weightSum + weights[index]
	end
	local spare = total - count * MIN_SOURCE
	local given = 0
	for index = 1, count do
		local extra = math.floor(spare * weights[index] / weightSum)
		sizes[index] = MIN_SOURCE + extra
		given = given + sizes[index]
	end
	sizes[count] = sizes[count] + (total - given)
	return sizes
end

local function fillSources(b, scripts, totalBytes)
	local random = b.random
	local normal = {}
	local budget = totalBytes
	for _, instance in ipairs(scripts) do
		local entry = b.built[instance]
		if entry.style.size then
			budget = budget - entry.style.size
		else
			table.insert(normal, instance)
		end
	end
	local sizes = #normal > 0 and shareBytes(random, #normal, math.max(budget, #normal * MIN_SOURCE)) or {}
	local sizeOf = {}
	for index, instance in ipairs(normal) do
		sizeOf[instance] = sizes[index]
	end
	for _, instance in ipairs(scripts) do
		local entry = b.built[instance]
		local style = entry.style
		if not style.crlf and not style.bom and random.chance(12) then
			style = { crlf = true, tabs = style.tabs, size = style.size }
		end
		instance.Source = makeSource(random, instance.Name, style.size or sizeOf[instance], style)
	end
end

function RojoPlace.build(host, options)
	options = options or {}
	local count = math.max(1, math.floor(options.scripts or 40))
	local totalBytes = math.max(math.floor(options.bytes or count * 600), count * MIN_SOURCE)
	local largeModule = options.largeModule
	if largeModule == nil then
		largeModule = totalBytes >= 2 * LARGE_MODULE_BYTES
	end
	if largeModule then
		totalBytes = math.max(totalBytes, LARGE_MODULE_BYTES + (count - 1) * MIN_SOURCE)
	end
	local b = newBuilder(host, { seed = options.seed or 1, scripts = count })
	if largeModule then
		local data = b.folder(host:service("ReplicatedStorage"), "Assets")
		b.script("ModuleScript", data, "ItemData", { size = LARGE_MODULE_BYTES, tabs = true })
	end
	for _, feature in ipairs(FEATURES) do
		if b.left <= 0 then
			break
		end
		feature(b)
	end
	while b.left > 0 do
		local parent, className = fillTarget(b)
		buildPackage(b, parent, className, b.random.int(1, 5))
	end
	local instances = collectScripts(b)
	fillSources(b, instances, totalBytes)
	local result = {}
	for _, instance in ipairs(instances) do
		table.insert(result, {
			instance = instance,
			path = instance:GetFullName(),
			className = instance.ClassName,
			source = instance.Source,
		})
	end
	return result
end

return RojoPlace
