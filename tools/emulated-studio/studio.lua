-- An emulated Roblox Studio for the demo and the system test: the Roblox
-- host emulation of plugin/test/host with HttpService speaking real HTTP,
-- running in real time with one place open.
--
--   lua5.1 studio.lua --place PLACE.lua --plugins DIR --state DIR
--                     [--edit-every SECONDS] [--duration SECONDS]
--                     [--daemon-port PORT | --daemon-pid-file FILE]
--
-- Like Studio, it loads VeltranePlugin_Bundled.lua from the plugins folder
-- when the file is there, and loads it again (into a fresh session of the
-- same place) when its content changes. The user's side is driven through
-- STATE/commands.jsonl, one JSON object a line, read as it grows:
--   {"op":"edit","path":"ServerScriptService.Main","source":"..."}
--   {"op":"create","path":"ServerStorage.Log","className":"ModuleScript","source":"..."}
--   {"op":"rename","path":"ReplicatedStorage.Vendor","name":"Packages"}
--       (any instance; "parent":"PATH" moves it as well)
--   {"op":"dump","file":"/tmp/scripts.json"}
--       (every script as a JSON array of {path, names, className, source},
--        in the host's order, two scripts at one path included)
--   {"op":"quit"}
-- and, with --edit-every, by an edit of one script after another every few
-- seconds. STATE/studio.json (replaced whole) shows the place's scripts, the
-- plugin loads and what the plugin told the user; the same lines go to
-- standard output. --daemon-port sends the plugin's requests for the
-- daemon's port to another one (tests that must leave 45678 alone).
-- --daemon-pid-file names the stand-in daemon's pid file: requests go to the
-- port it records, and fail to connect while it is absent, so this Studio
-- never talks to another program that took the port meanwhile (another test
-- run on the same machine, say).
local HERE = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$") or "."
package.path = HERE .. "/?.lua;" .. HERE .. "/../../plugin/test/host/?.lua;" .. package.path

local cjson = require("cjson")
local socket = require("socket")
local Host = require("host")
local json = require("json")
local realHttp = require("real_http")
local Place = require("place")

local PLUGIN_FILE = "VeltranePlugin_Bundled.lua"
local TICK_SECONDS = 0.05
local STATE_EVERY_SECONDS = 0.25

local function parseArguments(argv)
	local options = {}
	for index = 1, #argv, 2 do
		local name = string.match(argv[index], "^%-%-([%w-]+)$")
		if name == nil or argv[index + 1] == nil then
			error("usage: studio.lua --place FILE --plugins DIR --state DIR [--edit-every S] [--duration S]", 0)
		end
		options[name] = argv[index + 1]
	end
	assert(options.place and options.plugins and options.state, "--place, --plugins and --state are required")
	return options
end

local function readFile(path)
	local file = io.open(path, "rb")
	if file == nil then
		return nil
	end
	local text = file:read("*a")
	file:close()
	return text
end

local function writeFileAtomic(path, text)
	local temporary = path .. ".tmp"
	local file = assert(io.open(temporary, "wb"))
	file:write(text)
	file:close()
	assert(os.rename(temporary, path))
end

local function say(line)
	io.stdout:write(os.date("!%H:%M:%S "), line, "\n")
	io.stdout:flush()
end

local Studio = {}
Studio.__index = Studio

function Studio.new(options)
	local self = setmetatable({}, Studio)
	self.options = options
	self.description = dofile(options.place)
	self.settings = {}
	self.loads = {}
	self.edits = 0
	self.commandOffset = 0
	self.started = socket.gettime()
	self:_openSession()
	return self
end

-- A session is one opening of the place: a fresh host holding its scripts,
-- those of the last session when there was one. The plugin's stored
-- settings live on, as Studio keeps them on disk.
function Studio:_openSession()
	local description = self.description
	local host = Host.new({
		signalBehavior = "Deferred",
		placeId = description.placeId,
		gameId = description.gameId,
		placeName = description.placeName,
		settings = self.settings,
	})
	host.classMethods.HttpService = realHttp(host, { daemonPort = self:_daemonPort() })
	if self.host ~= nil then
		Place.copy(self.host, host)
	else
		Place.open(host, description)
	end
	-- Studio's clock is the wall clock: a request that blocks this process
	-- (the real-HTTP HttpService waits for the daemon's answer) shows as the
	-- time it took, and timers fall due by it.
	host.scheduler:followClock(socket.gettime)
	self.host = host
	self.outputSeen, self.notificationsSeen = 0, 0
end

function Studio:_daemonPort()
	local pidFile = self.options["daemon-pid-file"]
	if pidFile == nil then
		return tonumber(self.options["daemon-port"])
	end
	return function()
		local text = readFile(pidFile)
		local ok, info = pcall(json.decode, text or "")
		if ok and type(info) == "table" then
			return tonumber(info.port)
		end
		return nil
	end
end

function Studio:_loadPlugin(text)
	if #self.loads > 0 then
		say("plugin file changed: reopening the place and loading it again")
		self:_openSession()
	end
	local pluginPath = self.options.plugins .. "/" .. PLUGIN_FILE
	local ok, err = pcall(self.host.loadBundle, self.host, pluginPath)
	local load = { at = os.date("!%Y-%m-%dT%H:%M:%SZ"), bytes = #text, ok = ok }
	if not ok then
		load.error = tostring(err)
	end
	table.insert(self.loads, load)
	self.pluginText = text
	say(ok and ("loaded plugin " .. pluginPath) or ("plugin failed to load: " .. tostring(err)))
end

function Studio:_watchPlugin()
	local text = readFile(self.options.plugins .. "/" .. PLUGIN_FILE)
	if text ~= nil and text ~= "" and text ~= self.pluginText then
		self:_loadPlugin(text)
	end
end

function Studio:edit(path, source)
	local inst = self.host:find(path)
	if inst == nil then
		say("edit: no script at " .. path)
		return
	end
	self.host:run(function()
		inst.Source = source
	end)
	self.edits = self.edits + 1
	say("edited " .. path)
end

function Studio:rename(command)
	local ok, err = pcall(function()
		self.host:run(function()
			Place.rename(self.host, command.path, command.name, command.parent)
		end)
	end)
	say(ok and ("renamed " .. command.path) or ("rename failed: " .. tostring(err)))
end

function Studio:dump(file)
	local list = {}
	for _, entry in ipairs(Place.scripts(self.host)) do
		table.insert(list, { path = entry.path, names = entry.names, className = entry.className, source = entry.source })
	end
	writeFileAtomic(file, #list > 0 and cjson.encode(list) or "[]")
	say("dumped " .. #list .. " scripts to " .. file)
end

function Studio:create(path, className, source)
	local ok, err = pcall(function()
		self.host:run(function()
			Place.addScript(self.host, path, className or "Script", source)
		end)
	end)
	say(ok and ("created " .. path) or ("create failed: " .. tostring(err)))
end

-- The demo's typist: one script after another, counting its edits in the
-- script's "local edits = N" line, or in a comment line added at the end.
function Studio:_autoEdit()
	local every = tonumber(self.options["edit-every"])
	if every == nil or #self.loads == 0 or self.description.scripts == nil then
		return
	end
	local due = math.floor((socket.gettime() - self.started) / every)
	if due <= (self.autoEdits or 0) then
		return
	end
	self.autoEdits = due
	local entry = self.description.scripts[(due - 1) % #self.description.scripts + 1]
	local inst = self.host:find(entry.path)
	if inst == nil then
		return
	end
	local source, replaced = string.gsub(inst.Source, "local edits = %d+", "local edits = " .. due, 1)
	if replaced == 0 then
		source = inst.Source .. "-- edit " .. due .. "\n"
	end
	self:edit(entry.path, source)
end

function Studio:_readCommands()
	local text = readFile(self.options.state .. "/commands.jsonl")
	if text == nil or #text <= self.commandOffset then
		return
	end
	local chunk = string.sub(text, self.commandOffset + 1)
	for line in string.gmatch(chunk, "([^\n]*)\n") do
		self.commandOffset = self.commandOffset + #line + 1
		local ok, command = pcall(json.decode, line)
		if not ok or type(command) ~= "table" then
			say("command ignored, not JSON: " .. line)
		elseif command.op == "edit" and type(command.path) == "string" and type(command.source) == "string" then
			self:edit(command.path, command.source)
		elseif command.op == "create" and type(command.path) == "string" and type(command.source) == "string" then
			self:create(command.path, command.className, command.source)
		elseif command.op == "rename" and type(command.path) == "string" then
			self:rename(command)
		elseif command.op == "dump" and type(command.file) == "string" then
			self:dump(command.file)
		elseif command.op == "quit" then
			self.quit = true
		else
			say("command ignored: " .. line)
		end
	end
end

function Studio:_echoOutput()
	local host = self.host
	for index = self.outputSeen + 1, #host.output do
		say("output: " .. host.output[index].text)
	end
	self.outputSeen = #host.output
	for index = self.notificationsSeen + 1, #host.notifications do
		say("notification: " .. tostring(host.notifications[index].Text))
	end
	self.notificationsSeen = #host.notifications
end

function Studio:_writeState()
	local now = socket.gettime()
	if self.stateWritten ~= nil and now - self.stateWritten < STATE_EVERY_SECONDS then
		return
	end
	self.stateWritten = now
	local scripts = {}
	for _, entry in ipairs(Place.scripts(self.host)) do
		scripts[entry.path] = { className = entry.className, source = entry.source, uniqueId = entry.uniqueId }
	end
	-- The scripts go through lua-cjson: a large place's sources take the
	-- host's JSON encoder, written in Lua, longer than a tick.
	local state = json.encode({
		placeId = tostring(self.description.placeId),
		loads = self.loads,
		edits = self.edits,
		messages = self.host:messages(),
	})
	local scriptsText = next(scripts) ~= nil and cjson.encode(scripts) or "{}"
	writeFileAtomic(self.options.state .. "/studio.json",
		string.sub(state, 1, -2) .. ',"scripts":' .. scriptsText .. "}")
end

-- Runs whatever fell due by the wall clock.
function Studio:step()
	self:_watchPlugin()
	self:_readCommands()
	self:_autoEdit()
	local host = self.host
	host:advance(0)
	self:_echoOutput()
	self:_writeState()
end

local options = parseArguments(arg)
local studio = Studio.new(options)
say("opened place " .. studio.description.placeName .. " (" .. tostring(studio.description.placeId) .. ")")
local duration = tonumber(options.duration)
while not studio.quit and (duration == nil or socket.gettime() - studio.started < duration) do
	studio:step()
	socket.sleep(TICK_SECONDS)
end
say("closing Studio")
