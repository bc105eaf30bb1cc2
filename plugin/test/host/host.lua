-- Roblox Studio as the plugin's host: the DataModel with its services, the
-- plugin object and its settings, RunService, StarterGui notifications, the
-- task library on a virtual clock, and the globals a plugin script sees.
--
-- Usage:
--   local host = Host.new({ signalBehavior = "Deferred" })
--   host:loadSources()          -- or host:loadBundle(path)
--   host:advance(1)             -- run a second of virtual time
--
-- Output lines (warn, print, task errors) land in host.output, notifications
-- in host.notifications, and errors that escaped a task in host.errors.
--
-- Options beyond the place's shape:
--   runState = "edit" | "running" | "paused"  (isRunning = true is "running")
--   strictHistory = true   a plugin change outside a recording is an error
--   scriptEditor = false   Studio without ScriptEditorService
--   sourceLag = seconds    how long Source trails the editor's text
--   httpLimit = { perMinute = 500, mode = "error" | "stall" }
--   httpCache = true       GetAsync answers are cached unless nocache

local Scheduler = require("scheduler")
local Faults = require("faults")
local FakeDaemon = require("fake_daemon")
local json = require("json")
local makeInstances = require("instance")
local makeHttp = require("http")
local HttpLimit = require("http_limit")
local History = require("history")
local Editor = require("editor")

local PLUGIN_DIR = (function()
	local here = debug.getinfo(1, "S").source:match("^@(.*)/test/host/[^/]*$")
	return here or "."
end)()

local Host = {}
Host.__index = Host

local function enumItem(enumName, itemName, value)
	return setmetatable({ Name = itemName, Value = value, EnumType = enumName }, {
		__tostring = function()
			return "Enum." .. enumName .. "." .. itemName
		end,
	})
end

local function makeEnum()
	return {
		FinishRecordingOperation = {
			Cancel = enumItem("FinishRecordingOperation", "Cancel", 0),
			Commit = enumItem("FinishRecordingOperation", "Commit", 1),
			Append = enumItem("FinishRecordingOperation", "Append", 2),
		},
		HttpContentType = {
			ApplicationJson = enumItem("HttpContentType", "ApplicationJson", 0),
			ApplicationUrlEncoded = enumItem("HttpContentType", "ApplicationUrlEncoded", 1),
			TextPlain = enumItem("HttpContentType", "TextPlain", 4),
		},
	}
end

-- Settings round-trip through JSON, as Studio stores them on disk.
local function storedCopy(value)
	if value == nil then
		return nil
	end
	if type(value) == "table" then
		return json.decode(json.encode(value))
	end
	return value
end

function Host.new(options)
	options = options or {}
	local self = setmetatable({}, Host)
	self.signalBehavior = options.signalBehavior or "Immediate"
	self.uniqueIdMode = options.uniqueIdMode or "hidden"
	self.runState = options.runState or (options.isRunning and "running") or "edit"
	self.hasScriptEditor = options.scriptEditor ~= false
	self.httpLimit = options.httpLimit
	self.httpCache = options.httpCache or false
	self.httpSent = {}
	self.httpRefused = 0
	self.cachedAnswers = 0
	self.userThread = nil
	self.userStep = nil
	self.isClient = options.isClient ~= false
	self.setCoreFails = options.setCoreFails or false
	self.settings = options.settings or {}
	self.output = {}
	self.notifications = {}
	self.errors = {}
	self.guidSeed = options.guidSeed or 7
	self.guidCount = 0
	self.faults = Faults.new()
	self.daemon = options.daemon or FakeDaemon.new(options.daemonOptions)
	self.Enum = makeEnum()
	self.scheduler = Scheduler.new(function(message)
		table.insert(self.errors, message)
		table.insert(self.output, { kind = "error", text = message })
	end)
	self.classMethods = {}
	self.classProperties = {}
	self.history = History.new(self, options)
	self.editor = Editor.new(self, options)
	self.instanceVisits = 0
	self.childrenSearched = 0

	local instances = makeInstances(self)
	self.instances = instances
	self.Instance = instances.Instance
	self:_buildDataModel(options)
	self:_buildServiceMethods()
	self.task = self:_buildTask()
	return self
end

function Host:_buildDataModel(options)
	local make = self.instances.make
	local game = make("DataModel", options.placeName or "Test Place")
	self.game = game
	self.placeId = options.placeId or 1818
	self.gameId = options.gameId or 4242
	self.jobId = options.jobId or ""
	self.services = {}
	for _, name in ipairs(self.instances.serviceNames) do
		self.services[name] = make(name, name, game)
	end
	make("StarterPlayerScripts", "StarterPlayerScripts", self.services.StarterPlayer)
	make("StarterCharacterScripts", "StarterCharacterScripts", self.services.StarterPlayer)
	local host = self
	self.classProperties.DataModel = {
		PlaceId = function()
			return host.placeId
		end,
		GameId = function()
			return host.gameId
		end,
		JobId = function()
			return host.jobId
		end,
	}
	self.classMethods.DataModel = {
		GetService = function(_, name)
			local service = host.services[name]
			if name == "ScriptEditorService" and not host.hasScriptEditor then
				service = nil
			elseif service == nil and host.instances.isService(name) then
				host.history:quietly(function()
					service = make(name, name, game)
				end)
				host.services[name] = service
			end
			if service == nil then
				error("'" .. tostring(name) .. "' is not a valid Service name", 0)
			end
			return service
		end,
	}
	self.pluginObject = self:_buildPlugin()
end

function Host:_buildPlugin()
	local host = self
	local pluginObject = self.instances.make("Plugin", "VeltranePlugin_Bundled.lua")
	self.classMethods.Plugin = {
		GetSetting = function(_, key)
			host.faults:check("plugin setting read")
			return storedCopy(host.settings[key])
		end,
		SetSetting = function(_, key, value)
			host.faults:check("plugin setting write")
			host.settings[key] = storedCopy(value)
		end,
	}
	return pluginObject
end

function Host:_buildServiceMethods()
	local host = self
	self.classMethods.HttpService = makeHttp(self)
	self.classMethods.RunService = {
		IsRunning = function()
			return host.runState == "running"
		end,
		IsClient = function()
			return host.isClient
		end,
		IsServer = function()
			return true
		end,
		IsStudio = function()
			return true
		end,
		IsEdit = function()
			return host.runState == "edit"
		end,
	}
	self.classMethods.ChangeHistoryService = self.history:methods()
	self.classProperties.ChangeHistoryService = self.history:properties()
	self.classMethods.ScriptEditorService = self.editor:serviceMethods()
	self.classProperties.ScriptEditorService = self.editor:serviceProperties()
	self.classMethods.ScriptDocument = self.editor:documentMethods()
	self.classMethods.StarterGui = {
		SetCore = function(_, name, value)
			if host.setCoreFails then
				error("SetCore: " .. tostring(name) .. " has not been registered by the CoreScripts", 0)
			end
			if name == "SendNotification" then
				table.insert(host.notifications, value)
			end
		end,
	}
end

function Host:_buildTask()
	local scheduler = self.scheduler
	return {
		spawn = function(fn, ...)
			return scheduler:spawn(fn, ...)
		end,
		defer = function(fn, ...)
			return scheduler:defer(fn, ...)
		end,
		delay = function(seconds, fn, ...)
			return scheduler:delay(seconds, fn, ...)
		end,
		wait = function(seconds)
			return Scheduler.wait(seconds)
		end,
	}
end

-- GUIDs: upper-case hex in the 8-4-4-4-12 form, from a seeded generator.
function Host:nextGuid()
	local digits = {}
	for index = 1, 32 do
		self.guidSeed = (self.guidSeed * 16807) % 2147483647
		digits[index] = string.format("%X", self.guidSeed % 16)
	end
	local hex = table.concat(digits)
	self.guidCount = self.guidCount + 1
	return string.sub(hex, 1, 8) .. "-" .. string.sub(hex, 9, 12) .. "-" .. string.sub(hex, 13, 16)
		.. "-" .. string.sub(hex, 17, 20) .. "-" .. string.sub(hex, 21, 32)
end

-- Globals

function Host:_typeof(value)
	if self.instances.isInstance(value) then
		return "Instance"
	end
	return type(value)
end

function Host:environment(scriptObject)
	local host = self
	local env = {
		game = self.game,
		workspace = self.services.Workspace,
		Instance = self.Instance,
		Enum = self.Enum,
		task = self.task,
		plugin = self.pluginObject,
		script = scriptObject,
		typeof = function(value)
			return host:_typeof(value)
		end,
		warn = function(...)
			local parts = {}
			for index = 1, select("#", ...) do
				parts[index] = tostring((select(index, ...)))
			end
			table.insert(host.output, { kind = "warn", text = table.concat(parts, " ") })
		end,
		print = function(...)
			local parts = {}
			for index = 1, select("#", ...) do
				parts[index] = tostring((select(index, ...)))
			end
			table.insert(host.output, { kind = "print", text = table.concat(parts, " ") })
		end,
		pcall = Scheduler.pcall,
		tick = function()
			return host.scheduler:sync()
		end,
		os = {
			clock = function()
				return host.scheduler:sync()
			end,
			time = function()
				return math.floor(host.scheduler:sync())
			end,
		},
	}
	for _, name in ipairs({
		"assert", "error", "ipairs", "next", "pairs", "rawequal", "rawget", "rawset",
		"select", "setmetatable", "getmetatable", "tonumber", "tostring", "type", "unpack",
		"string", "table", "math", "coroutine",
	}) do
		env[name] = _G[name]
	end
	return env
end

local function readFile(path)
	local file = assert(io.open(path, "rb"))
	local text = file:read("*a")
	file:close()
	return text
end

-- Loads a chunk with the plugin's globals.
function Host:_compile(text, chunkName, env)
	local chunk, err = loadstring(text, chunkName)
	if chunk == nil then
		error(err, 0)
	end
	setfenv(chunk, env)
	return chunk
end

-- The plugin's own script object, outside the DataModel like a local plugin.
function Host:_pluginScript()
	if self.pluginScript == nil then
		self.pluginScript = self.instances.make("Script", "VeltranePlugin_Bundled")
	end
	return self.pluginScript
end

-- Runs the plugin's main chunk the way Studio runs a plugin script: in a task
-- of its own, then the deferred work it left.
function Host:_start(chunk)
	local exports = nil
	self.scheduler:run(function()
		exports = chunk()
	end)
	return exports
end

-- The bridge's modules, in loader order, as the bundle lists them.
local MODULES = dofile(PLUGIN_DIR .. "/modules.lua")
Host.MODULES = MODULES

-- Which field of the bridge view holds the object each module's `new` makes.
local VIEW_FIELDS = {
	ConnectionManager = "connection",
	ManagedPaths = "paths",
	HostAccess = "hostAccess",
	ScriptIdentity = "identity",
	EchoGuard = "guard",
	LiveFeed = "feed",
	DaemonChanges = "changes",
}

function Host:_compileModule(name, env)
	local path = PLUGIN_DIR .. "/VeltraneBridgeOnly/" .. name .. ".lua"
	return self:_compile(readFile(path), "@" .. name, env)
end

-- Loads the separate sources the way the bundle runs them: the entry script
-- calls one loader per module. Returns a view of the objects the entry
-- script made (bridge.feed, bridge.identity ...), for tests that look inside.
function Host:loadSources()
	local env = self:environment(self:_pluginScript())
	local host = self
	local view = {}
	for _, name in ipairs(MODULES) do
		env["load_" .. name] = function()
			local module = host:_compileModule(name, env)()
			local field = VIEW_FIELDS[name]
			local make = module.new
			if field ~= nil and type(make) == "function" then
				module.new = function(...)
					local made = make(...)
					view[field] = made
					return made
				end
			end
			return module
		end
	end
	local dir = PLUGIN_DIR .. "/VeltraneBridgeOnly/"
	self:_start(self:_compile(readFile(dir .. "init.lua"), "@VeltraneBridgeOnly", env))
	return view
end

-- Loads one module on its own, for tests of BridgeUtils or ConnectionManager.
function Host:loadModule(name)
	return self:_compileModule(name, self:environment(self:_pluginScript()))()
end

function Host:loadBundle(path)
	path = path or (PLUGIN_DIR .. "/VeltranePlugin_Bundled.lua")
	local env = self:environment(self:_pluginScript())
	return self:_start(self:_compile(readFile(path), "@VeltranePlugin_Bundled.lua", env))
end

-- Driving the clock

function Host:advance(seconds)
	self.scheduler:advance(seconds)
end

function Host:run(fn, ...)
	return self.scheduler:run(fn, ...)
end

function Host:now()
	return self.scheduler.now
end

-- Who changes the place

-- Every change to an instance comes here (see instance.lua).
function Host:changed(inst, property, old, new)
	self.history:changed(inst, property, old, new)
	if property == "Source" then
		self.editor:sourceWritten(inst, old, new)
	end
end

-- Runs fn as the user: what it changes is the user's doing, not a plugin's.
-- With a step name, its changes become one undo step, as a user's action in
-- Studio does. fn must not yield.
function Host:asUser(fn, stepName)
	local previousThread, previousStep = self.userThread, self.userStep
	local step = nil
	self.userThread = coroutine.running() or false
	if stepName ~= nil then
		step = { changes = {} }
		self.userStep = step
	end
	local ok, err = pcall(fn)
	self.userThread, self.userStep = previousThread, previousStep
	if step ~= nil then
		self.history:commitUserStep(stepName, step.changes)
	end
	if not ok then
		error(err, 0)
	end
end

-- The test's main thread is the user; so is the thread inside asUser.
function Host:isUserThread()
	local co = coroutine.running()
	return co == nil or co == self.userThread
end

function Host:reportError(message)
	table.insert(self.errors, message)
	table.insert(self.output, { kind = "error", text = message })
end

-- Play tests: "edit", "running" or "paused".
function Host:setRunState(state)
	assert(state == "edit" or state == "running" or state == "paused", "unknown run state " .. tostring(state))
	self.runState = state
end

-- The most requests that went out within any 60 s.
function Host:busiestMinute()
	return HttpLimit.busiest(self.httpSent, HttpLimit.WINDOW)
end

-- Inspecting what the user saw

-- What the user was told: notification texts, then warning lines. Tests
-- that do not care which of the two ways a message took use this.
function Host:messages()
	local list = {}
	for _, notification in ipairs(self.notifications) do
		table.insert(list, notification.Text)
	end
	for _, line in ipairs(self.output) do
		if line.kind == "warn" then
			table.insert(list, line.text)
		end
	end
	return list
end

function Host:countMessages(pattern)
	local count = 0
	for _, text in ipairs(self:messages()) do
		if string.find(text, pattern, 1, true) then
			count = count + 1
		end
	end
	return count
end

function Host:warnings()
	local list = {}
	for _, line in ipairs(self.output) do
		if line.kind == "warn" then
			table.insert(list, line.text)
		end
	end
	return list
end

-- Building places

function Host:service(name)
	return self.services[name]
end

-- Creates an instance as a user or another plugin would, bypassing nothing:
-- its signals fire as in Studio.
function Host:create(className, name, parent, source)
	local inst = self.instances.make(className, name)
	if source ~= nil then
		inst.Source = source
	end
	if parent ~= nil then
		inst.Parent = parent
	end
	return inst
end

-- Finds an instance by a dotted path of names from the DataModel.
function Host:find(path)
	local current = self.game
	for name in string.gmatch(path, "[^%.]+") do
		if current == nil then
			return nil
		end
		current = current:FindFirstChild(name)
	end
	return current
end

return Host
