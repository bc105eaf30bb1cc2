-- The large-place benchmark: a place with 300,000 instances in the managed
-- storage services (ServerStorage and ReplicatedStorage) holding 5,000
-- scripts, in the host emulation. After the first snapshot it runs the
-- plugin for a stretch of virtual time in which nothing changes and
-- measures, for every resume of a plugin task, the CPU time it took
-- (os.clock of this process around the resume). Prints the longest slice,
-- the plugin's share of one core, and how long the rescan takes to find a
-- script that no signal announced.
-- Usage (from plugin/): lua5.1 bench/large_place.lua [SECONDS] [MODELS]
-- (MODELS of 120 instances each; 2500 by default, 417 for about 50,000).
-- With BENCH_FULL_LIST=1 the daemon lists every script at every poll; it
-- always lists BENCH_UNRESOLVED (100) pending records that resolve to nothing.
-- The quiet stretch is run BENCH_RUNS (3) times, each on a fresh place.
package.path = "test/host/?.lua;test/?.lua;" .. package.path

local Host = require("host")
local SliceTimer = require("bench.slice_timer")

local QUIET_SECONDS = tonumber(arg and arg[1]) or 30
local SLICE_GOAL_MS = 8
local SHARE_GOAL = 0.05
-- Each model: itself, a handle, 4 groups of 28 parts and 2 scripts = 120 instances.
local MODELS = tonumber(arg and arg[2]) or 2500
local SERVICES = { "ServerStorage", "ReplicatedStorage" }

local function buildPlace(host)
	local count, scripts = 0, 0
	for index = 1, MODELS do
		local service = host:service(SERVICES[(index % #SERVICES) + 1])
		local model = host:create("Model", "Model" .. index, service)
		host:create("Part", "Handle", model)
		count = count + 2
		for group = 1, 4 do
			local folder = host:create("Model", "Group" .. group, model)
			count = count + 1
			for part = 1, 28 do
				host:create("Part", "Part" .. part, folder)
				count = count + 1
			end
		end
		for kind = 1, 2 do
			local className = kind == 1 and "Script" or "ModuleScript"
			host:create(className, "Code" .. kind, model, "-- source " .. index .. "/" .. kind)
			scripts = scripts + 1
			count = count + 1
		end
	end
	return count, scripts
end

-- The daemon lists every script, none pending, as it does once Studio and
-- the daemon agree: each poll's answer carries all 5,000 sources.
local function listEverything(place)
	local records = {}
	for _, service in ipairs({ place:service("ServerStorage"), place:service("ReplicatedStorage") }) do
		for _, descendant in ipairs(service:GetDescendants()) do
			if descendant:IsA("LuaSourceContainer") then
				table.insert(records, { path = descendant:GetFullName(), source = descendant.Source,
					className = descendant.ClassName, pendingStudioDeploy = false })
			end
		end
	end
	place.daemon.scripts = records
end
-- Records the daemon keeps listing as pending whose ids resolve to no
-- script and which cannot be deployed: half ask for a class that is not a
-- script, half for a class the host does not know.
local UNRESOLVED = tonumber(os.getenv("BENCH_UNRESOLVED") or "") or 100
local function listUnresolved(place)
	for index = 1, UNRESOLVED do
		table.insert(place.daemon.scripts, {
			path = "ServerStorage.Missing" .. index .. ".Code",
			source = "-- never deployed " .. index,
			className = (index % 2 == 0) and "Part" or "NotAClass",
			uniqueId = "NO-SUCH-SCRIPT-" .. index,
			pendingStudioDeploy = true,
		})
	end
end

-- Builds the place, lets the plugin take its snapshot and settle, then
-- records every slice of a quiet stretch. The emulation runs in virtual time
-- and draws no random numbers, so each run replays the same slices in the
-- same order.
local function quietRun()
	local host = Host.new()
	local built = os.clock()
	local instanceCount, scriptCount = buildPlace(host)
	if os.getenv("BENCH_FULL_LIST") == "1" then
		listEverything(host)
	end
	listUnresolved(host)
	local stats = SliceTimer.instrument(host)
	-- The connection, from the load until the daemon took the snapshot, is
	-- recorded apart.
	stats.recording = true
	local bridge = host:loadSources()
	host:advance(1)
	while not bridge.feed.isSnapshotSynced() do
		host:advance(0.5)
	end
	stats.recording = false
	stats.connect = { slices = stats.slices, jsonSlices = stats.jsonSlices }
	stats.slices, stats.jsonSlices = {}, {}
	local snapshot = host.daemon:envelopes("script:syncSnapshot")[1]
	assert(#snapshot.payload.scripts == scriptCount, "the snapshot misses scripts: " .. #snapshot.payload.scripts)
	-- Let the start-up work (the first pass that watches what the snapshot did
	-- not) settle, then measure a quiet stretch.
	host:advance(20)
	stats.recording = true
	host:advance(QUIET_SECONDS)
	stats.recording = false
	return host, stats, instanceCount, scriptCount, os.clock() - built
end

local function verdict(met)
	return met and "met" or "MISSED"
end

-- The longest slice (ms) and the share of a core, with and without JSON time.
local function summarize(slices, jsonSlices)
	local longest, cpu, longestOwn, cpuOwn = 0, 0, 0, 0
	for index, spent in ipairs(slices) do
		local own = spent - jsonSlices[index]
		cpu = cpu + spent
		cpuOwn = cpuOwn + own
		longest = math.max(longest, spent)
		longestOwn = math.max(longestOwn, own)
	end
	return longest * 1000, cpu / QUIET_SECONDS, longestOwn * 1000, cpuOwn / QUIET_SECONDS
end

local function printFigures(label, slices, jsonSlices)
	local longest, share, longestOwn, shareOwn = summarize(slices, jsonSlices)
	print(string.format("  %-6s longest slice %7.2f ms (goal <= %d ms) %-6s  CPU %5.2f%% of one core (goal <= %d%%) %s",
		label, longest, SLICE_GOAL_MS, verdict(longest <= SLICE_GOAL_MS), share * 100, SHARE_GOAL * 100,
		verdict(share <= SHARE_GOAL)))
	print(string.format(
		"  %-6s less HttpService JSON (decoded natively, encoded in Lua): longest %7.2f ms %-6s  CPU %5.2f%% %s", label,
		longestOwn, verdict(longestOwn <= SLICE_GOAL_MS), shareOwn * 100, verdict(shareOwn <= SHARE_GOAL)))
end

-- The connection holds Studio's thread briefly apart from the one
-- JSONEncode of the snapshot's body (native in Studio): the longest slice
-- with the JSON calls left out is held to the goal.
local function printConnect(label, connect)
	local longest, longestOwn = 0, 0
	for index, spent in ipairs(connect.slices) do
		longest = math.max(longest, spent)
		longestOwn = math.max(longestOwn, spent - connect.jsonSlices[index])
	end
	print(string.format("  %-6s connecting (%d resumes): longest slice %7.2f ms; less HttpService JSON %7.2f ms"
		.. " (goal <= %d ms) %s", label, #connect.slices, longest * 1000, longestOwn * 1000, SLICE_GOAL_MS,
		verdict(longestOwn * 1000 <= SLICE_GOAL_MS)))
end

-- Every run replays the same slices, so the least time each slice took over
-- the runs is its cost with the interference of other processes on this
-- shared machine (preemption, cache and page-fault storms) taken out as far
-- as it can be. Every run's own figures are printed as well.
local RUNS = tonumber(os.getenv("BENCH_RUNS") or "") or 3
local least, leastJson, sameSlices
local host
for run = 1, RUNS do
	local stats, instanceCount, scriptCount, seconds
	host, stats, instanceCount, scriptCount, seconds = quietRun()
	if run == 1 then
		print(string.format("large place: %d instances in ServerStorage and ReplicatedStorage, %d scripts (built in %.1f s)",
			instanceCount, scriptCount, seconds))
		if os.getenv("BENCH_FULL_LIST") == "1" then
			print("the daemon lists all scripts with their sources at every poll")
		end
		print(string.format("the daemon lists %d pending records whose ids resolve to nothing at every poll", UNRESOLVED))
		print(string.format("quiet %d s, %d resumes (counted: plugin code and host calls; left out: the daemon's work):",
			QUIET_SECONDS, #stats.slices))
		least, leastJson, sameSlices = stats.slices, stats.jsonSlices, true
	elseif #stats.slices ~= #least then
		sameSlices = false
	else
		for index, spent in ipairs(stats.slices) do
			if spent < least[index] then
				least[index], leastJson[index] = spent, stats.jsonSlices[index]
			end
		end
	end
	printFigures("run " .. run, stats.slices, stats.jsonSlices)
	printConnect("run " .. run, stats.connect)
	if run < RUNS then
		host = nil
		collectgarbage("collect")
	end
end
if RUNS > 1 and sameSlices then
	print(string.format("each slice at its least over the %d runs:", RUNS))
	printFigures("least", least, leastJson)
elseif RUNS > 1 then
	print("the runs took different numbers of slices, so they cannot be paired slice by slice")
end

-- Scripts that become managed without any signal the feed listens to:
-- renamed from an excluded name, at several points of the place and of the
-- rescan's course. Prints the longest and the mean time to announce them.
local function findAfterRename(modelIndex)
	local parent = host:find(SERVICES[(modelIndex % #SERVICES) + 1] .. ".Model" .. modelIndex .. ".Group4")
	local script = host:create("Script", "Quorvex", parent, "-- hidden " .. modelIndex)
	host:advance(1.3)
	host.daemon:clear()
	script.Name = "Found"
	local wanted = script:GetFullName()
	local renamedAt = host:now()
	while host:now() - renamedAt < 300 do
		host:advance(0.05)
		for _, envelope in ipairs(host.daemon:envelopes("script:create")) do
			if envelope.payload.path == wanted then
				return host:now() - renamedAt
			end
		end
	end
	return math.huge
end
local longestFind, totalFind, tries = 0, 0, 6
for try = 1, tries do
	local found = findAfterRename(math.floor(MODELS * try / (tries + 1)))
	longestFind = math.max(longestFind, found)
	totalFind = totalFind + found
end
print(string.format("rescan: a script no signal announced is found after %.2f s at most, %.2f s on average (%d tries)",
	longestFind, totalFind / tries, tries))
assert(#host.errors == 0, table.concat(host.errors, "\n"))
