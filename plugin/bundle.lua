-- Writes the single-file plugin that Studio loads: three header lines, one
-- loader per module with the module's source unchanged inside it (in the
-- order of modules.lua), then the entry script. Usage: lua5.1 bundle.lua [OUTFILE]
-- (default VeltranePlugin_Bundled.lua beside this script).

local HEADER = {
	"-- Veltrane bridge-only bundled Roblox Studio plugin",
	"-- HTTP-primary build. Paste this whole file as a local plugin script.",
	"-- Generated from the bridge entry source plugin/VeltraneBridgeOnly by plugin/bundle.lua; do not edit by hand.",
}

local ENTRY = "init.lua"
local SOURCE_DIR = "VeltraneBridgeOnly"
local DEFAULT_OUTPUT = "VeltranePlugin_Bundled.lua"

local function fail(message)
	io.stderr:write("bundle.lua: ", message, "\n")
	os.exit(1)
end

local function scriptDir()
	local path = arg and arg[0] or ""
	local dir = string.match(path, "^(.*)/[^/]*$")
	if dir == nil or dir == "" then
		return "."
	end
	return dir
end

local function readFile(path)
	local file, err = io.open(path, "rb")
	if not file then
		fail("cannot read " .. tostring(err))
	end
	local text = file:read("*a")
	file:close()
	return text
end

-- The plugin file must be plain ASCII with LF line ends and tab indentation;
-- refuse a source that would break that instead of writing a bad file.
local function checkSource(name, text)
	if string.sub(text, 1, 3) == "\239\187\191" then
		fail(name .. ": starts with a byte-order mark")
	end
	if text == "" or string.sub(text, -1) ~= "\n" then
		fail(name .. ": does not end with a line feed")
	end
	local lineNumber = 0
	for line in string.gmatch(text, "([^\n]*)\n") do
		lineNumber = lineNumber + 1
		local where = name .. ":" .. lineNumber .. ": "
		if string.find(line, "\r", 1, true) then
			fail(where .. "carriage return (line ends must be LF)")
		end
		if string.find(line, "[\128-\255]") then
			fail(where .. "byte outside ASCII")
		end
		if string.find(line, "^\t* ") then
			fail(where .. "indented with spaces (use tabs)")
		end
	end
end

local function loadSource(dir, fileName)
	local name = SOURCE_DIR .. "/" .. fileName
	local text = readFile(dir .. "/" .. name)
	checkSource(name, text)
	return text
end

local function readModuleList(dir)
	local chunk, err = loadfile(dir .. "/modules.lua")
	if chunk == nil then
		fail("cannot read the module list: " .. tostring(err))
	end
	local ok, list = pcall(chunk)
	if not ok or type(list) ~= "table" or #list == 0 then
		fail("modules.lua must return a non-empty list of module names")
	end
	return list
end

local function bundle(dir)
	local parts = { table.concat(HEADER, "\n"), "\n\n" }
	for _, module in ipairs(readModuleList(dir)) do
		table.insert(parts, "local function load_" .. module .. "()\n")
		table.insert(parts, loadSource(dir, module .. ".lua"))
		table.insert(parts, "end\n\n")
	end
	table.insert(parts, loadSource(dir, ENTRY))
	return table.concat(parts)
end

-- Writes beside the target and renames, so a failed run leaves no half file.
local function writeAtomically(path, text)
	local temporary = path .. ".tmp"
	local file, err = io.open(temporary, "wb")
	if not file then
		fail("cannot write " .. tostring(err))
	end
	local ok, writeErr = file:write(text)
	file:close()
	if not ok then
		os.remove(temporary)
		fail("cannot write " .. path .. ": " .. tostring(writeErr))
	end
	local renamed, renameErr = os.rename(temporary, path)
	if not renamed then
		os.remove(temporary)
		fail("cannot write " .. path .. ": " .. tostring(renameErr))
	end
end

local dir = scriptDir()
local output = arg and arg[1]
if output == nil or output == "" then
	output = dir .. "/" .. DEFAULT_OUTPUT
end
writeAtomically(output, bundle(dir))
