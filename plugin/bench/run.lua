-- Benchmarks of the plugin's two steady-state loops in the host emulation,
-- each against a floor measured in the same run:
--   rescan: one scanForUnwatchedScripts pass over 50,000 instances holding
--           5,000 managed scripts (all already watched), against a bare walk
--           of the same descendants;
--   apply:  applyScriptListUpdates with an unchanged 5,000-record list, every
--           record pending (including building and encoding the
--           acknowledgement), against comparing each listed source with the
--           script's Source.
-- Comparing alone leaves out work that the daemon's protocol fixes for an
-- unchanged list: each record is found through its id, and only while that
-- id's last owner is still in the place (a Parent read); each is
-- acknowledged with its own {path, uniqueId} entry; the acknowledgement is
-- JSON-encoded and posted. In the emulation that required work alone costs
-- several times the comparison, most of it the encoding, which is native
-- code in Studio (HttpService:JSONEncode) but Lua here. So the apply section
-- also measures the required work written inline, with none of the plugin's
-- code, step by step, and reports the plugin against it as well as against
-- the bare comparison (those lines are kept as they were). The inline floor
-- leaves out the post itself, which the plugin's timing includes up to the
-- point where the request waits for the daemon. The line "acknowledgement
-- not encoded" swaps the encoding for a constant to show the plugin's own
-- walk over the list.
-- Each row names the goal it is held to: the rescan at most 1.5 times a
-- bare walk, the apply at most 1.5 times the bare comparison (not met: the
-- required work alone is several times the comparison), and the apply at
-- most 1.2 times the required work. Rows marked "diagnostic" break
-- a figure down and are held to no goal. The apply and the required work
-- are measured in alternating rounds, and their ratio is the median of the
-- rounds' ratios, so a change of the machine's load during the run weighs
-- on both sides alike.
-- Usage (from plugin/): lua5.1 bench/run.lua [rounds]
package.path = "test/host/?.lua;" .. package.path

local Host = require("host")

local ROUNDS = tonumber(arg and arg[1]) or 15
-- Rescan against a bare walk, apply against comparing alone.
local GOAL = 1.5
local GOAL_MEASURE = "against the bare loop"
-- Applying an unchanged list against the work its acknowledgement requires.
local APPLY_GOAL = 1.2
local APPLY_GOAL_MEASURE = "against the required work"
local MODELS = 2500 -- each: a model, 2 scripts and 17 parts = 20 instances
local CONTAINERS = { "ServerScriptService", "ReplicatedStorage", "ServerStorage", "StarterGui", "Lighting" }

local function median(samples)
	table.sort(samples)
	local middle = math.floor(#samples / 2) + 1
	if #samples % 2 == 0 then
		return (samples[middle - 1] + samples[middle]) / 2
	end
	return samples[middle]
end

-- `between`, when given, runs untimed after each round.
local function measure(fn, between)
	local samples = {}
	fn()
	if between then
		between()
	end
	for round = 1, ROUNDS do
		collectgarbage("collect")
		local started = os.clock()
		fn()
		samples[round] = os.clock() - started
		if between then
			between()
		end
	end
	return median(samples)
end

-- Alternating rounds of a (then `between`, untimed) and b; the medians of
-- each and the median of the rounds' ratios a / b.
local function measurePaired(a, between, b)
	local samplesA, samplesB, ratios = {}, {}, {}
	a()
	between()
	b()
	for round = 1, ROUNDS do
		collectgarbage("collect")
		local started = os.clock()
		a()
		samplesA[round] = os.clock() - started
		between()
		collectgarbage("collect")
		started = os.clock()
		b()
		samplesB[round] = os.clock() - started
		ratios[round] = samplesA[round] / samplesB[round]
	end
	return median(samplesA), median(samplesB), median(ratios)
end

local function buildPlace()
	local host = Host.new()
	local scripts = {}
	local count = 0
	for index = 1, MODELS do
		local container = host:service(CONTAINERS[(index % #CONTAINERS) + 1])
		local model = host:create("Model", "Model" .. index, container)
		for part = 1, 17 do
			host:create("Part", "Part" .. part, model)
		end
		for kind = 1, 2 do
			local className = kind == 1 and "Script" or "ModuleScript"
			local script = host:create(className, "Code" .. kind, model, "-- source " .. index .. "/" .. kind)
			table.insert(scripts, script)
		end
		count = count + 20
	end
	return host, scripts, count
end

-- `ratio` defaults to cost / floor; `goal` and `measure` to the bare loop's
-- goal; a goal of false marks a diagnostic row.
local function report(name, cost, floor, options)
	options = options or {}
	local ratio = options.ratio or cost / floor
	local line = string.format("%-36s median %8.2f ms   floor %8.2f ms   ratio %5.2fx", name, cost * 1000,
		floor * 1000, ratio)
	local goal = options.goal
	if goal == false then
		print(line .. "   diagnostic, no goal")
		return
	end
	goal = goal or GOAL
	print(string.format("%s   goal <= %.1fx (%s)  %s", line, goal, options.measure or GOAL_MEASURE,
		ratio <= goal and "met" or "MISSED"))
end

local function note(name, cost, floor)
	print(string.format("%-36s median %8.2f ms   ratio %5.2fx", name, cost * 1000, cost / floor))
end

local host, scripts, instanceCount = buildPlace()
local bridge = host:loadSources()
-- The snapshot's scan pauses a frame every few hundred instances.
local waited = 0
while not bridge.feed.state().initialSnapshotSynced and waited < 60 do
	host:advance(0.5)
	waited = waited + 0.5
end
assert(bridge.feed.state().initialSnapshotSynced, "the bridge did not sync its snapshot")
print(string.format("place: %d instances, %d managed scripts, %d rounds", instanceCount, #scripts, ROUNDS))

-- Rescan
local roots = bridge.hostAccess.getRootServices()
local rescan = measure(function()
	bridge.feed.scanForUnwatchedScripts(true)
end)
local walk = measure(function()
	for _, service in ipairs(roots) do
		for _, descendant in ipairs(service:GetDescendants()) do
			local _ = descendant
		end
	end
end)
report("rescan", rescan, walk)

-- Apply

-- Lets the posted acknowledgements reach the daemon, then drops its record
-- of them: each decoded 5,000-entry body kept would grow the heap, and every
-- measurement after it would pay for that in allocation.
local function settle()
	host:advance(1)
	host.daemon:clear()
	collectgarbage("collect")
end

local records = {}
for index, script in ipairs(scripts) do
	records[index] = {
		path = script:GetFullName(),
		source = script.Source,
		className = script.ClassName,
		uniqueId = script:GetAttribute("QuorvexUniqueId"),
		pendingStudioDeploy = true,
	}
end
-- Each round runs until the acknowledgement's request yields (the request
-- itself is the daemon's time, not the plugin's); the request is let finish
-- between rounds, since script events wait behind one still on its way.
local function letRequestsFinish()
	host:advance(0.2)
	host.daemon:clear()
end
local function applyList()
	host:run(bridge.changes.applyScriptListUpdates, records)
end

-- The required work, inline and cumulative: find by the id's live owner and
-- compare; then one acknowledgement entry per record; then the host's
-- encoding of the acknowledgement's envelope.
local owners = {}
for index, record in ipairs(records) do
	owners[record.uniqueId] = scripts[index]
end
local function findAndCompare(withRefs)
	local refs, count = {}, 0
	for _, record in ipairs(records) do
		local owner = owners[record.uniqueId]
		if owner.Parent ~= nil and owner.Source == record.source and withRefs then
			count = count + 1
			refs[count] = { path = record.path, uniqueId = record.uniqueId }
		end
	end
	return refs
end
local HttpService = host:service("HttpService")
local function requiredWork()
	HttpService:JSONEncode({ version = "1", type = "script:ackDeploy", requestId = HttpService:GenerateGUID(false),
		placeId = "1", payload = { refs = findAndCompare(true) } })
end
local function withRefsWork()
	findAndCompare(true)
end

local apply, required, applyRatio = measurePaired(applyList, letRequestsFinish, requiredWork)
settle()

-- The same, with the host's JSONEncode of the acknowledgement replaced by a
-- constant: what is left is the plugin's own walk over the list. The
-- emulation encodes JSON in Lua, where Studio does it natively.
local httpMethods = host.classMethods.HttpService
local realEncode = httpMethods.JSONEncode
httpMethods.JSONEncode = function(service, value)
	if type(value) == "table" and value.type == "script:ackDeploy" then
		return '{"type":"script:ackDeploy","payload":{"__empty":true}}'
	end
	return realEncode(service, value)
end
local walkOnly, withRefs, walkRatio = measurePaired(applyList, letRequestsFinish, withRefsWork)
httpMethods.JSONEncode = realEncode
settle()

local compare = measure(function()
	local differing = 0
	for index, record in ipairs(records) do
		if scripts[index].Source ~= record.source then
			differing = differing + 1
		end
	end
	assert(differing == 0)
end)
report("apply", apply, compare)
report("apply, acknowledgement not encoded", walkOnly, compare, { goal = false })

local lookedUp = measure(function()
	findAndCompare(false)
end)
print("required work, as ratios to comparing alone:")
note("  find by id (live owner) and compare", lookedUp, compare)
note("  + one acknowledgement entry each", withRefs, compare)
note("  + encoding the acknowledgement", required, compare)
report("apply against the required work", apply, required,
	{ ratio = applyRatio, goal = APPLY_GOAL, measure = APPLY_GOAL_MEASURE })
report("apply against it, not encoded", walkOnly, withRefs, { ratio = walkRatio, goal = false })
assert(#host.errors == 0, table.concat(host.errors, "\n"))
