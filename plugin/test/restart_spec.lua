-- Telling a daemon restart from the daemon's uptime, against a Studio clock
-- that runs late and catches up in jumps (a host that blocks while it
-- waits for the daemon, a late frame): once the daemon is a few seconds
-- old, the jumps pass for no restart (nor send the place again), and
-- real restarts, after a long run or across a long outage, are caught and
-- send the place again.
local support = require("support")
local StoreDaemon = require("store_daemon")
local RojoPlace = require("rojo_place")

-- The daemon's clock at a moment of Studio's, for a Studio whose clock
-- runs late by up to `lag` seconds: at the start of each `period` it stood
-- still while `lag` seconds passed, then it catches up in one jump, so for
-- the first `lag` seconds of Studio's time the daemon's clock stands still.
-- It never runs ahead of the daemon's.
local function laggingClock(period, lag)
	return function(time)
		local start = math.floor(time / period) * period
		return start + math.max(lag, time - start)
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
	-- In its first seconds a daemon's shortfall may be a restart just
	-- after its start: any is taken for one (it costs a look at the next
	-- list). The count starts once the daemon is older.
	host:advance(10)
	restarts = 0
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
			{ period = 3, lag = 1.5 },
			{ period = 4.3, lag = 2.5 },
			{ period = 11, lag = 2.9 },
		}
		for _, case in ipairs(cases) do
			local run = start(laggingClock(case.period, case.lag))
			run.host:advance(120)
			assert.are.equal(0, run.restarts(), "a lag of " .. case.lag .. " s every " .. case.period .. " s")
			assert.are.equal(1, run.snapshots())
			assert.are.same({}, run.host.errors)
		end
	end)

	it("catches a restart after a long run and sends the place again to a daemon that lost it", function()
		for _, clock in ipairs({ realClock, laggingClock(4.3, 2.5) }) do
			local run = start(clock)
			run.host:advance(60)
			run.store:restart(run.host:now(), { loseStore = true })
			run.host:advance(15)
			assert.are.equal(1, run.restarts())
			assert.are.equal(2, run.snapshots())
			assert.is_true(holdsPlace(run))
		end
	end)

	it("catches a restart across a long outage, and one in the first seconds of a daemon's life", function()
		local run = start(realClock)
		run.host.daemon.up = false
		run.host:advance(60)
		run.store:restart(run.host:now() - 2, { loseStore = true })
		run.host.daemon.up = true
		run.host:advance(15)
		assert.are.equal(1, run.restarts())
		assert.are.equal(2, run.snapshots())
		-- A restart two seconds before a health answer, so the new daemon
		-- answers young; then one more at once.
		local connection = run.bridge.connection
		local function nextAnswer()
			local seen = connection.lastHealth
			repeat
				run.host:advance(0.05)
			until connection.lastHealth ~= seen
		end
		nextAnswer()
		run.host:advance(2.5)
		run.store:restart(run.host:now(), { loseStore = true })
		nextAnswer()
		assert.is_true(connection.lastHealth.uptime < 3)
		local restartsBefore, snapshotsBefore = run.restarts(), run.snapshots()
		run.store:restart(run.host:now(), { loseStore = true })
		run.host:advance(15)
		assert.are.equal(restartsBefore + 1, run.restarts())
		assert.are.equal(snapshotsBefore + 1, run.snapshots())
		assert.is_true(holdsPlace(run))
	end)
end)
