-- The snapshot against a daemon that is slow to take it in and applies each
-- request when it answers it: what Studio does meanwhile reaches the daemon
-- after the snapshot, and a daemon that comes back with an empty store is
-- sent a new one.
local support = require("support")
local Scheduler = require("scheduler")
local StoreDaemon = require("store_daemon")

for _, behaviour in ipairs(support.BEHAVIOURS) do
	describe("the snapshot (" .. behaviour .. " signals)", function()
		local host, bridge, store, main

		local function start(snapshotSeconds)
			host = support.newHost({ signalBehavior = behaviour }, function(h)
				main = h:create("Script", "Main", h:service("ServerScriptService"), "v0")
			end)
			store = StoreDaemon.attach(host.daemon)
			local slow = store.daemon.rpc["script:syncSnapshot"]
			host.daemon:onRpc("script:syncSnapshot", function(...)
				Scheduler.wait(snapshotSeconds)
				return slow(...)
			end)
			bridge = host:loadSources()
			host:advance(1)
		end

		local function storeSources()
			return store:sourcesByPath()
		end

		after_each(function()
			assert.are.same({}, host.errors)
		end)

		it("holds an edit and an insert made while a slow snapshot is taken in, then sends them", function()
			start(3)
			assert.is_false(bridge.feed.isSnapshotSynced())
			main.Source = "edited"
			host:create("ModuleScript", "Added", host:service("ReplicatedStorage"), "new")
			host:advance(1)
			assert.are.same({}, support.announcements(host))
			host:advance(10)
			assert.are.same({
				["ServerScriptService.Main"] = "edited",
				["ReplicatedStorage.Added"] = "new",
			}, storeSources())
		end)

		local function snapshotCount()
			return #host.daemon:envelopes("script:syncSnapshot", true)
		end

		it("sends the place again to a daemon that restarted between polls with an empty store", function()
			start(0)
			host:advance(10)
			assert.are.equal(1, snapshotCount())
			store:restart(host:now(), { loseStore = true, refuseSeconds = 3, refuseStatus = 404 })
			main.Source = "during the restart"
			host:advance(20)
			assert.are.equal(2, snapshotCount())
			assert.are.same({ ["ServerScriptService.Main"] = "during the restart" }, storeSources())
			assert.are.same({}, bridge.connection:parked())
		end)

		it("keeps to one snapshot while the daemon runs on", function()
			start(0)
			host.daemon.up = false
			host:advance(20)
			host.daemon.up = true
			host:advance(40)
			assert.are.equal(1, snapshotCount())
		end)

		it("sends the snapshot again until the daemon takes it in", function()
			-- A daemon that refuses snapshots for a while after it started.
			local second = support.newHost({ signalBehavior = behaviour }, function(h)
				h:create("Script", "Main", h:service("ServerScriptService"), "second")
			end)
			local secondStore = StoreDaemon.attach(second.daemon)
			secondStore:restart(0, { refuseSeconds = 9, refuseStatus = 409 })
			second:loadSources()
			second:advance(40)
			assert.are.equal(1, #second.daemon:envelopes("script:syncSnapshot", true))
			assert.is_true(#second.daemon:envelopes("script:syncSnapshot") > 1)
			assert.are.equal("second", secondStore:recordAt("ServerScriptService.Main").source)
			assert.are.same({}, second.errors)
			host = second
		end)

		it("announces a script that became managed while the snapshot was on its way", function()
			local excluded
			start(3)
			excluded = host:create("Script", "Animate", host:service("ServerScriptService"), "moved in")
			host:advance(0.5)
			excluded.Name = "Walk"
			host:advance(10)
			assert.are.equal("moved in", storeSources()["ServerScriptService.Walk"])
		end)
	end)
end
