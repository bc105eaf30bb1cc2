-- A seeded, randomized, model-based run of two-way sync: random Studio
-- edits, creates, renames, moves and deletes, random daemon-side writes,
-- creates and deletes (in full and short path forms, through the script
-- list and through watch events), daemon outages, and restarts that change
-- the token. After the sequence the system is left quiet, then checked:
--   * the daemon's store holds exactly Studio's managed scripts, with the
--     same sources;
--   * no change the daemon sent came back from Studio unchanged (an echo);
--   * no error reached Studio;
--   * the plugin's queue of script events is empty.
-- run(seed, behaviour) returns a result table; result.failures lists what
-- did not hold, with the steps taken, so a failing seed can be replayed.

local Host = require("host")
local StoreDaemon = require("store_daemon")

local Convergence = {}

local QUIET_SECONDS = 40

-- The folders scripts live in. Those with a short form can be named by the
-- daemon as StarterPlayerScripts... or StarterCharacterScripts....
local FOLDERS = {
	{ path = "ServerScriptService.Game" },
	{ path = "ReplicatedStorage.Shared" },
	{ path = "ServerStorage.Lib" },
	{ path = "StarterPlayer.StarterPlayerScripts", short = true },
	{ path = "StarterPlayer.StarterCharacterScripts", short = true },
}
local CLASSES = { "Script", "LocalScript", "ModuleScript" }

local Random = {}
Random.__index = Random

function Random.new(seed)
	return setmetatable({ state = (seed % 2147483646) + 1 }, Random)
end

function Random:next()
	self.state = (self.state * 16807) % 2147483647
	return self.state / 2147483647
end

function Random:int(low, high)
	return low + math.floor(self:next() * (high - low + 1))
end

function Random:pick(list)
	if #list == 0 then
		return nil
	end
	return list[self:int(1, #list)]
end

local function sortedKeys(map)
	local keys = {}
	for key in pairs(map) do
		table.insert(keys, key)
	end
	table.sort(keys)
	return keys
end

local Run = {}
Run.__index = Run

function Run.new(seed, behaviour, options)
	options = options or {}
	local self = setmetatable({
		seed = seed,
		behaviour = behaviour,
		random = Random.new(seed),
		counter = 0,
		steps = {},
		events = 0,
		outside = {},
	}, Run)
	self.host = Host.new({ signalBehavior = behaviour, guidSeed = seed + 11 })
	self.store = StoreDaemon.attach(self.host.daemon)
	-- The first draw follows the seed closely (Park-Miller), so it is mixed
	-- before it picks the length; it is drawn even when `steps` is given, so
	-- a kept seed replays the same actions.
	local first = self.random:next()
	self.stepCount = options.steps or (8 + math.floor(((first * 1000003) % 1) * 17))
	return self
end

function Run:fresh(prefix)
	self.counter = self.counter + 1
	return prefix .. self.counter
end

function Run:note(text)
	table.insert(self.steps, string.format("%6.2f %s", self.host:now(), text))
end

function Run:folder(spec)
	return self.host:find(spec.path)
end

function Run:buildPlace()
	local host = self.host
	host:create("Folder", "Game", host:service("ServerScriptService"))
	host:create("Folder", "Shared", host:service("ReplicatedStorage"))
	host:create("Folder", "Lib", host:service("ServerStorage"))
	for _ = 1, self.random:int(2, 6) do
		local spec = self.random:pick(FOLDERS)
		host:create(self.random:pick(CLASSES), self:fresh("S"), self:folder(spec), self:fresh("s"))
	end
end

-- Scripts in Studio's managed folders right now.
function Run:studioScripts()
	local list = {}
	for _, spec in ipairs(FOLDERS) do
		for _, child in ipairs(self:folder(spec):GetChildren()) do
			if child:IsA("LuaSourceContainer") then
				table.insert(list, child)
			end
		end
	end
	return list
end

-- Studio actions, as a user would make them.

function Run:studioEdit()
	local target = self.random:pick(self:studioScripts())
	if target then
		target.Source = self:fresh("s")
		self:note("studio edit " .. target:GetFullName() .. " = " .. target.Source)
	end
end

function Run:studioCreate()
	local spec = self.random:pick(FOLDERS)
	local created = self.host:create(self.random:pick(CLASSES), self:fresh("S"), self:folder(spec), self:fresh("s"))
	self:note("studio create " .. created:GetFullName())
end

function Run:studioRename()
	local target = self.random:pick(self:studioScripts())
	if target then
		local from = target:GetFullName()
		target.Name = self:fresh("S")
		self:note("studio rename " .. from .. " -> " .. target.Name)
	end
end

function Run:studioMove()
	local target = self.random:pick(self:studioScripts())
	if target then
		local from = target:GetFullName()
		target.Parent = self:folder(self.random:pick(FOLDERS))
		self:note("studio move " .. from .. " -> " .. target:GetFullName())
	end
end

function Run:studioDelete()
	local target = self.random:pick(self:studioScripts())
	if target then
		self:note("studio delete " .. target:GetFullName())
		target:Destroy()
	end
end

-- Out of the managed area and, later, back under a new name.
function Run:studioTakeOut()
	local target = self.random:pick(self:studioScripts())
	if target then
		self:note("studio take out " .. target:GetFullName())
		target.Parent = self.host:service("Workspace")
		table.insert(self.outside, target)
	end
end

function Run:studioBringBack()
	local target = table.remove(self.outside, 1)
	if target and target.Parent ~= nil then
		target.Name = self:fresh("S")
		target.Parent = self:folder(self.random:pick(FOLDERS))
		self:note("studio bring back " .. target:GetFullName())
	end
end

-- Daemon actions, as the agent or the desktop app would make them.

function Run:shortAllowed(path)
	return string.sub(path, 1, 14) == "StarterPlayer." and self.random:next() < 0.5
end

function Run:daemonWrite()
	local path = self.random:pick(self.store:paths())
	if path then
		local source = self:fresh("d")
		local short = self:shortAllowed(path)
		local asEvent = self.random:next() < 0.5
		self.store:write(path, source, { short = short, asEvent = asEvent })
		self:note("daemon write " .. path .. " = " .. source .. (short and " (short)" or "")
			.. (asEvent and " (event)" or ""))
	end
end

function Run:daemonCreate()
	local spec = self.random:pick(FOLDERS)
	local path = spec.path .. "." .. self:fresh("D")
	local source = self:fresh("d")
	local short = self:shortAllowed(path)
	local asEvent = self.random:next() < 0.5
	self.store:write(path, source, { short = short, asEvent = asEvent, kind = "created",
		className = self.random:pick(CLASSES), uniqueId = self:fresh("ID-") })
	self:note("daemon create " .. path .. (short and " (short)" or "") .. (asEvent and " (event)" or ""))
end

function Run:daemonDelete()
	local path = self.random:pick(self.store:paths())
	if path then
		local short = self:shortAllowed(path)
		self.store:delete(path, { short = short })
		self:note("daemon delete " .. path .. (short and " (short)" or ""))
	end
end

function Run:outage()
	self.host.daemon.up = false
	self:note("daemon down")
end

function Run:restart()
	self.host.daemon.up = true
	if self.random:next() < 0.5 then
		self.host.daemon.token = self:fresh("token-")
		self:note("daemon up with a new token")
	else
		self:note("daemon up")
	end
end

local ACTIONS = {
	{ "studioEdit", 6 }, { "studioCreate", 3 }, { "studioRename", 2 }, { "studioMove", 2 },
	{ "studioDelete", 2 }, { "studioTakeOut", 1 }, { "studioBringBack", 1 },
	{ "daemonWrite", 5 }, { "daemonCreate", 3 }, { "daemonDelete", 2 },
	{ "outage", 1 }, { "restart", 2 },
}
local TOTAL_WEIGHT = 0
for _, action in ipairs(ACTIONS) do
	TOTAL_WEIGHT = TOTAL_WEIGHT + action[2]
end

function Run:pickAction()
	local roll = self.random:next() * TOTAL_WEIGHT
	for _, action in ipairs(ACTIONS) do
		roll = roll - action[2]
		if roll <= 0 then
			return action[1]
		end
	end
	return ACTIONS[#ACTIONS][1]
end

-- Checks

function Run:studioView()
	local view = {}
	local identity = self.bridge.identity
	for _, service in ipairs(self.bridge.hostAccess.getRootServices()) do
		for _, descendant in ipairs(service:GetDescendants()) do
			if identity.isManagedScript(descendant) then
				view[descendant:GetFullName()] = descendant.Source
			end
		end
	end
	return view
end

function Run:daemonView()
	local view = {}
	local paths = self.bridge.paths
	for path, record in pairs(self.store.store) do
		if paths.isManagedScriptPath(path) then
			view[path] = record.source
		end
	end
	return view
end

function Run:check()
	local failures = {}
	local studio, daemon = self:studioView(), self:daemonView()
	for _, path in ipairs(sortedKeys(studio)) do
		if daemon[path] ~= studio[path] then
			table.insert(failures, "diverged at " .. path .. ": Studio " .. tostring(studio[path])
				.. ", daemon " .. tostring(daemon[path]))
		end
	end
	for _, path in ipairs(sortedKeys(daemon)) do
		if studio[path] == nil then
			table.insert(failures, "daemon keeps " .. path .. " (" .. daemon[path] .. "), which Studio does not have")
		end
	end
	for _, event in ipairs(self.store.received) do
		local payload = event.payload
		if payload.source ~= nil and self.store.sentToStudio[tostring(payload.path) .. "\0" .. payload.source] then
			table.insert(failures, "echo: " .. event.type .. " " .. payload.path .. " = " .. payload.source)
		end
	end
	for _, message in ipairs(self.host.errors) do
		table.insert(failures, "error reached Studio: " .. message)
	end
	for _, text in ipairs(self.host:messages()) do
		if string.find(text, "failed", 1, true) and not string.find(text, "Unable to send", 1, true) then
			table.insert(failures, "reported: " .. text)
		end
	end
	if #self.bridge.connection.scriptQueue > 0 then
		table.insert(failures, #self.bridge.connection.scriptQueue .. " script events left in the queue")
	end
	return failures
end

function Run:execute()
	self:buildPlace()
	self.bridge = self.host:loadSources()
	self.host:advance(1.5)
	for _ = 1, self.stepCount do
		local action = self:pickAction()
		self[action](self)
		self.events = self.events + 1
		self.host:advance(self.random:int(0, 12) / 10)
	end
	self.host.daemon.up = true
	self:note("quiet")
	self.host:advance(QUIET_SECONDS)
	return {
		seed = self.seed,
		behaviour = self.behaviour,
		events = self.events,
		steps = self.steps,
		failures = self:check(),
	}
end

function Convergence.run(seed, behaviour, options)
	return Run.new(seed, behaviour, options):execute()
end

function Convergence.describe(result)
	return "seed " .. result.seed .. " (" .. result.behaviour .. " signals)\n  "
		.. table.concat(result.failures, "\n  ") .. "\nsteps:\n  " .. table.concat(result.steps, "\n  ")
end

return Convergence
