-- A session in which the host's fallible calls (HTTP, Source reads and writes,
-- attribute writes, Instance.new) fail at random while the plugin runs. User
-- and daemon actions happen with faults off; the plugin's own work (signal
-- handlers, timers, polls, token fetches, applying the daemon's list) runs
-- with them on. Plugin settings are touched only at start-up; the manager's
-- suite covers their failure. Faults start once the snapshot is synced, since a lost snapshot is by
-- design never resent and would keep the daemon's list from ever applying.
local support = require("support")

local RATE = 0.25
local SEEDS = { 11, 4242 }

local function deliveredAfter(daemon, messageType, path, since)
	for _, request in ipairs(daemon.requests) do
		local envelope = request.json
		if request.path == "/rpc" and type(envelope) == "table" and envelope.type == messageType
			and envelope.payload.path == path and request.time >= since
			and request.response and request.response.status == 200 then
			return true
		end
	end
	return false
end

for _, behaviour in ipairs(support.BEHAVIOURS) do
	for _, seed in ipairs(SEEDS) do
		describe("under random host faults (" .. behaviour .. ", seed " .. seed .. ")", function()
			it("keeps running, never raises into Studio and loses no script event", function()
				local scripts = {}
				local host, bridge = support.startBridge({ signalBehavior = behaviour }, function(h)
					local service = h:service("ServerScriptService")
					for index = 1, 5 do
						scripts[index] = h:create("Script", "S" .. index, service, "v0")
					end
				end)
				local daemon = host.daemon
				local service = host:service("ServerScriptService")
				assert.is_true(bridge.feed.state().initialSnapshotSynced)
				local deploys = {
					{ path = "ServerStorage.Deploy.A", source = "deployed A", className = "ModuleScript", uniqueId = "D-A" },
				}
				daemon.scripts = { deploys[1], { path = "ServerScriptService.S1", source = "v0" } }

				local lastEdit, created, deleted = {}, {}, {}
				for round = 1, 30 do
					host.faults:disable()
					local target = scripts[(round % 5) + 1]
					target.Source = "v" .. round
					lastEdit[target:GetFullName()] = host:now()
					if round % 3 == 0 then
						local fresh = host:create("ModuleScript", "New" .. round, service, "new " .. round)
						table.insert(created, { instance = fresh, path = fresh:GetFullName(), at = host:now() })
					end
					if round % 7 == 0 and #created > 0 then
						local victim = table.remove(created, 1)
						victim.instance:Destroy()
						table.insert(deleted, { path = victim.path, at = host:now() })
					end
					if round % 4 == 0 then
						-- The agent writes a new script for Studio to take.
						local record = { path = "ServerStorage.Deploy.R" .. round, source = "agent " .. round,
							uniqueId = "D-R" .. round }
						table.insert(deploys, record)
						table.insert(daemon.scripts, record)
					end
					if round % 5 == 0 then
						-- The daemon starts handing out a new token, as after a
						-- restart: the plugin's next request is refused and it
						-- fetches the new one, under faults too.
						daemon.token = "token-round-" .. round
					end
					host.faults:enable(RATE, seed + round)
					host:advance(1)
				end
				host.faults:disable()
				host:advance(10)

				assert.are.same({}, host.errors)
				assert.are.same({}, bridge.connection.scriptQueue)
				for path, at in pairs(lastEdit) do
					assert.is_true(deliveredAfter(daemon, "script:write", path, at), "no write for " .. path)
				end
				for _, entry in ipairs(created) do
					assert.is_true(deliveredAfter(daemon, "script:create", entry.path, entry.at),
						"no create for " .. entry.path)
				end
				for _, entry in ipairs(deleted) do
					assert.is_true(deliveredAfter(daemon, "script:delete", entry.path, entry.at),
						"no delete for " .. entry.path)
				end
				for _, record in ipairs(deploys) do
					local deployed = host:find(record.path)
					assert.is_truthy(deployed, "not deployed: " .. record.path)
					assert.are.equal(record.source, deployed.Source)
				end
				assert.is_true(#daemon:envelopes("script:ackDeploy", true) > 0)

				local injected = host.faults.injected
				for _, kind in ipairs({ "HTTP POST", "HTTP GET", "source read", "attribute write" }) do
					assert.is_true((injected[kind] or 0) > 0, "no fault injected for " .. kind)
				end
				assert.is_true(#host:messages() > 0)

				-- Still alive: a new edit goes straight through.
				daemon:clear()
				scripts[1].Source = "after the storm"
				host:advance(1)
				local writes = daemon:envelopes("script:write", true)
				assert.are.equal(1, #writes)
				assert.are.equal("after the storm", writes[1].payload.source)
			end)
		end)
	end
end
