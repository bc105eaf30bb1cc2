-- Telling a daemon restart from the daemon's uptime, against a Studio clock
-- that runs late and catches up in jumps (a host that blocks while it
-- waits for the daemon, a late frame): the jumps pass for no restart, and
-- real restarts, after a long run or across a long outage, are caught and
-- send the place again.
local support = require("support")
local StoreDaemon = require("store_daemon")
local RojoPlace = require("rojo_place")

-- The daemon's own clock at a moment of Studio's: in each `period` of
-- Studio's time, the first `jump` seconds are Studio catching up on time
-- that had already passed, so the daemon's clock stands still there.
local function laggingClock(period, jump)
	return function(time)
		local cycles = math.floor(time / period)
		local into = time - cycles * period
		return cycles * (period - jump) + math.max(0, into - jump)
	end
end

local function realClock(time)
	return time
end

local function start(daemonClock)
	local host = support.newHost({ signalBehavior = "Deferred" })
	local scripts = RojoPlace.build(host, { seed = 3, scripts = 60 })
	local store = StoreDaemon.attach(host.daemon)
	function store.uptimeAt(self, time)
		return daemonClock(time) - daemonClock(self.startedAt)
	end
	local bridge = host:loadSources()
	local restarts = 0
	bridge.connection:on("daemon:restarted", function()
		restarts = restarts + 1
	end)
	host:advance(2)
	return {
		host = host,
		store = store,
		bridge = bridge,
		scripts = scripts,
		restarts = function()
			return restarts
		end,
		snapshots = function()
			return #host.daemon:envelopes("script:syncSnapshot", true)
		end,
	}
end

-- Whether the daemon holds every script of the place with its source.
local function holdsPlace(run)
	for _, script in ipairs(run.scripts) do
		local record = run.store.records[script.instance:GetAttribute("QuorvexUniqueId")]
		if record == nil or record.path ~= script.path or record.source ~= script.instance.Source then
			return false
		end
	end
	return true
end

describe("daemon restart detection", function()
	it("takes a Studio clock that catches up in jumps for no restart", function()
		local cases = {
			{ period = 5, jump = 3 },
			{ period = 10, jump = 6 },
			{ period = 4.3, jump = 4 },
		}
		for _, case in ipairs(cases) do
			local run = start(laggingClock(case.period, case.jump))
			run.host:advance(120)
			assert.are.equal(0, run.restarts(), "jumps of " .. case.jump .. " s every " .. case.period .. " s")
			assert.are.equal(1, run.snapshots())
			assert.are.same({}, run.host.errors)
		end
	end)

	it("catches a restart after a long run and sends the place again to a daemon that lost it", function()
		for _, clock in ipairs({ realClock, laggingClock(5, 3) }) do
			local run = start(clock)
			run.host:advance(60)
			run.store:restart(run.host:now(), { loseStore = true })
			run.host:advance(15)
			assert.are.equal(1, run.restarts())
			assert.are.equal(2, run.snapshots())
			assert.is_true(holdsPlace(run))
		end
	end)

	it("catches a restart of a young daemon across a long outage", function()
		local run = start(realClock)
		run.host.daemon.up = false
		run.host:advance(60)
		run.store:restart(run.host:now() - 2, { loseStore = true })
		run.host.daemon.up = true
		run.host:advance(15)
		assert.are.equal(1, run.restarts())
		assert.are.equal(2, run.snapshots())
		assert.is_true(holdsPlace(run))
	end)
end)
