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
--            and the most requests any 60 s held (goal: 400);
--   quiet:   a 2,000-script, 12 MB place held and settled, then a minute in
--            which nothing changes, on the virtual clock: the bytes the
--            script list polls moved (and the plugin decoded) against the
--            sources' bytes (goal: 5%), the longest slice of Studio's thread
--            (goal: 8 ms) and the plugin's share of a core (goal: 5%); then
--            one script changed at the daemon, marked for deploy, and the
--            time until Studio has it (goal: 2 s).
-- Usage (from plugin/): lua5.1 bench/rojo_place.lua [SCRIPTS] [BYTES]
-- (BENCH_QUIET_ONLY=1 runs the quiet minute alone)
package.path = "test/host/?.lua;test/?.lua;" .. package.path

local socket = require("socket")
local Host = require("host")
local StoreDaemon = require("store_daemon")
local RojoPlace = require("rojo_place")
local SliceTimer = require("bench.slice_timer")
local support = require("support")

local SCRIPTS = tonumber(arg and arg[1]) or 2000
local BYTES = tonumber(arg and arg[2]) or 10 * 1024 * 1024
local HELD_GOAL_SECONDS = 2
local RENAME_GOAL_SECONDS = 240
local REQUESTS_GOAL = 400
local QUIET_BYTES = 12 * 1024 * 1024
local QUIET_SECONDS = 60
local LIST_BYTES_GOAL = 0.05
local SLICE_GOAL_MS = 8
local SHARE_GOAL = 0.05
local APPLIED_GOAL_SECONDS = 2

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
	return SliceTimer.timeApart(host, socket.gettime, { json = 0, daemon = 0 })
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

local function sourceBytes(scripts)
	local total = 0
	for _, script in ipairs(scripts) do
		total = total + #script.instance.Source
	end
	return total
end

-- Bytes of the script list answers among the daemon's requests from `first` on.
local function listBytes(daemon, first)
	local total, lists = 0, 0
	for index = first, #daemon.requests do
		local request = daemon.requests[index]
		if type(request.json) == "table" and request.json.type == "script:list" and request.response ~= nil then
			total = total + #(request.response.body or "")
			lists = lists + 1
		end
	end
	return total, lists
end

-- CPU seconds of the recorded slices from `first` on, the longest, and the
-- longest less its time in HttpService's JSON calls.
local function sliceTotals(stats, first)
	local total, longest, longestOwn = 0, 0, 0
	for index = first, #stats.slices do
		total = total + stats.slices[index]
		longest = math.max(longest, stats.slices[index])
		longestOwn = math.max(longestOwn, stats.slices[index] - stats.jsonSlices[index])
	end
	return total, longest, longestOwn
end

local function quiet()
	local host = Host.new({ signalBehavior = "Deferred" })
	local scripts = RojoPlace.build(host, { seed = 1, scripts = SCRIPTS, bytes = QUIET_BYTES })
	local store = StoreDaemon.attach(host.daemon)
	local stats = SliceTimer.instrument(host)
	host:loadSources()
	host:advance(30)
	assert(holdsAll(store, scripts), "the place was not held before the quiet minute")
	local sources = sourceBytes(scripts)
	local firstRequest = #host.daemon.requests + 1
	stats.recording = true
	host:advance(QUIET_SECONDS)
	local bytes, lists = listBytes(host.daemon, firstRequest)
	local cpu, longest, longestOwn = sliceTotals(stats, 1)
	local perMinute = bytes * 60 / QUIET_SECONDS
	print(string.format("quiet: %d scripts, %.1f MB of sources, %d s unchanged: %d script lists moved %.2f MB a minute,"
		.. " %.1f%% of the sources' bytes (goal <= %d%%) %s", #scripts, sources / 1048576, QUIET_SECONDS, lists,
		perMinute / 1048576, perMinute / sources * 100, LIST_BYTES_GOAL * 100,
		verdict(perMinute <= LIST_BYTES_GOAL * sources)))
	print(string.format("       longest slice %.2f ms (goal <= %d ms) %s, %.2f ms less HttpService JSON;"
		.. " plugin %.2f%% of a core (goal <= %d%%) %s", longest * 1000, SLICE_GOAL_MS,
		verdict(longest * 1000 <= SLICE_GOAL_MS), longestOwn * 1000, cpu / QUIET_SECONDS * 100, SHARE_GOAL * 100,
		verdict(cpu / QUIET_SECONDS <= SHARE_GOAL)))
	-- The change is listed as pending, not sent as a watch event: the
	-- list's poll alone has to find it.
	local target = scripts[#scripts].instance
	local source = target.Source .. "\n-- changed at the daemon\n"
	local firstSlice = #stats.slices + 1
	local changedAt = host:now()
	store:write(target:GetFullName(), source)
	while target.Source ~= source and host:now() - changedAt < 30 do
		host:advance(0.05)
	end
	local spent = sliceTotals(stats, firstSlice)
	local seconds = host:now() - changedAt + spent
	print(string.format("       a change at the daemon applied after %.2f s (virtual time plus the plugin's CPU"
		.. " in between; goal <= %d s) %s", seconds, APPLIED_GOAL_SECONDS,
		verdict(target.Source == source and seconds <= APPLIED_GOAL_SECONDS)))
	assert(#host.errors == 0, table.concat(host.errors, "\n"))
end

if os.getenv("BENCH_QUIET_ONLY") ~= "1" then held() end
if os.getenv("BENCH_QUIET_ONLY") ~= "1" then rename() end
quiet()
