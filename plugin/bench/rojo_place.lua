-- The Rojo-shaped place benchmark, in the host emulation against the store
-- daemon (in this process):
--   held:    a 2,000-script, 10 MB place laid out as Rojo-style tools build
--            it; Studio's clock follows the wall clock, so the figure holds
--            every CPU second the plugin, the emulation and the daemon spent;
--            the time from the plugin's load until the daemon holds every
--            script at its path with its class and source (goal: 2 s);
--   rename:  a folder holding about 1,000 scripts of that place renamed once the
--            place is held, on the virtual clock: the time until every
--            record stands at its new path with its source (goal: 4 min),
--            and the most requests any 60 s held (goal: 400).
-- Usage (from plugin/): lua5.1 bench/rojo_place.lua [SCRIPTS] [BYTES]
package.path = "test/host/?.lua;test/?.lua;" .. package.path

local socket = require("socket")
local Host = require("host")
local StoreDaemon = require("store_daemon")
local RojoPlace = require("rojo_place")
local support = require("support")

local SCRIPTS = tonumber(arg and arg[1]) or 2000
local BYTES = tonumber(arg and arg[2]) or 10 * 1024 * 1024
local HELD_GOAL_SECONDS = 2
local RENAME_GOAL_SECONDS = 240
local REQUESTS_GOAL = 400

local function verdict(met)
	return met and "met" or "MISSED"
end

-- Whether the daemon holds each script as Studio has it.
local function holdsAll(store, scripts)
	for _, script in ipairs(scripts) do
		local instance = script.instance
		local record = store.records[instance:GetAttribute("QuorvexUniqueId") or ""]
		if record == nil or record.path ~= instance:GetFullName() or record.source ~= instance.Source
			or record.className ~= instance.ClassName then
			return false
		end
	end
	return true
end

local function countRecords(store)
	local count = 0
	for _ in pairs(store.records) do
		count = count + 1
	end
	return count
end

-- Times HttpService's JSON calls and the daemon's handling: the first is
-- native code in Studio (Lua here), the second another process.
local function timeApart(host)
	local spent = { json = 0, daemon = 0 }
	local methods = host.classMethods.HttpService
	for _, name in ipairs({ "JSONEncode", "JSONDecode" }) do
		local call = methods[name]
		methods[name] = function(...)
			local started = socket.gettime()
			local results = { pcall(call, ...) }
			spent.json = spent.json + socket.gettime() - started
			if not results[1] then
				error(results[2], 0)
			end
			return unpack(results, 2)
		end
	end
	local handle = host.daemon.handle
	host.daemon.handle = function(daemon, request)
		local started = socket.gettime()
		local response = handle(daemon, request)
		spent.daemon = spent.daemon + socket.gettime() - started
		return response
	end
	return spent
end

local function held()
	local host = Host.new({ signalBehavior = "Deferred" })
	local scripts = RojoPlace.build(host, { seed = 1, scripts = SCRIPTS, bytes = BYTES })
	local store = StoreDaemon.attach(host.daemon)
	local spent = timeApart(host)
	host.scheduler:followClock(socket.gettime)
	local loadedAt = socket.gettime()
	host:loadSources()
	while countRecords(store) < #scripts and socket.gettime() - loadedAt < 60 do
		host:advance(0.005)
	end
	local seconds = socket.gettime() - loadedAt
	local whole = holdsAll(store, scripts)
	print(string.format("held: %d scripts, %.1f MB: the daemon held %s within %.2f s of the load (goal <= %d s) %s",
		#scripts, BYTES / 1048576, whole and "every script, byte-exact," or "NOT every script", seconds,
		HELD_GOAL_SECONDS, verdict(whole and seconds <= HELD_GOAL_SECONDS)))
	print(string.format("      of which %.2f s in HttpService's JSON calls (native in Studio, Lua here) and %.2f s in"
		.. " the daemon's handling (another process)", spent.json, spent.daemon))
end


-- Seed 8 puts 1,046 of 2,000 scripts in ReplicatedStorage and ServerStorage.
local RENAME_SEED = 8

local function rename()
	local host = Host.new({ signalBehavior = "Deferred" })
	local scripts = RojoPlace.build(host, { seed = RENAME_SEED, scripts = SCRIPTS, bytes = BYTES })
	local storage = host:service("ReplicatedStorage")
	local folder = host:create("Folder", "Project", storage)
	-- What ReplicatedStorage and ServerStorage hold: about 1,000 scripts of 2,000.
	for _, service in ipairs({ storage, host:service("ServerStorage") }) do
		for _, child in ipairs(service:GetChildren()) do
			if child ~= folder then
				child.Parent = folder
			end
		end
	end
	local inside = {}
	for _, script in ipairs(scripts) do
		if script.instance:IsDescendantOf(folder) then
			table.insert(inside, script)
		end
	end
	local store = StoreDaemon.attach(host.daemon)
	host:loadSources()
	host:advance(10)
	assert(holdsAll(store, scripts), "the place was not held before the rename")
	local firstRequest = #host.daemon.requests + 1
	local renamedAt = host:now()
	folder.Name = "Project 2"
	local seconds = nil
	while host:now() - renamedAt < 600 do
		host:advance(1)
		if holdsAll(store, inside) then
			seconds = host:now() - renamedAt
			break
		end
	end
	local requests = {}
	for index = firstRequest, #host.daemon.requests do
		table.insert(requests, host.daemon.requests[index])
	end
	local busiest = support.busiestMinute(requests)
	print(string.format("rename: a folder of %d scripts renamed: every record moved after %s s (goal <= %d s) %s;"
		.. " at most %d requests in any 60 s (goal <= %d) %s", #inside, seconds and string.format("%.0f", seconds)
		or "more than 600", RENAME_GOAL_SECONDS, verdict(seconds ~= nil and seconds <= RENAME_GOAL_SECONDS), busiest,
		REQUESTS_GOAL, verdict(busiest <= REQUESTS_GOAL)))
	assert(#host.errors == 0, table.concat(host.errors, "\n"))
end

held()
rename()
