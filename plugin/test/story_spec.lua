-- The whole bundled plugin file, as Studio loads it, through one session.
local support = require("support")

local DOWN = "HttpError: ConnectFail"

for _, behaviour in ipairs(support.BEHAVIOURS) do
	describe("a Studio session with the bundled plugin (" .. behaviour .. " signals)", function()
		it("connects, syncs, announces, applies without echo, and rides out a daemon outage", function()
			local main, util
			local host = support.newHost({ signalBehavior = behaviour, placeId = 31337, strictHistory = true }, function(h)
				main = h:create("Script", "Main", h:service("ServerScriptService"), "print('main')")
				local shared = h:create("Folder", "Shared", h:service("ReplicatedStorage"))
				util = h:create("ModuleScript", "Util", shared, "return {}")
				h:create("Script", "Door", h:service("Workspace"), "")
			end)
			local daemon = host.daemon
			host.settings.authToken = "stale-from-yesterday"

			-- Studio loads the plugin; once the file has run it probes the daemon,
			-- connects, takes a fresh token and sends the snapshot. The token an
			-- earlier build left in the settings is wiped and never sent.
			host:loadBundle()
			host:advance(1)
			assert.are.equal("/health", daemon.requests[1].path)
			assert.are.equal(0, daemon.requests[1].time)
			assert.are.equal("", host.settings.authToken)
			assert.are.equal("token-one", daemon:requestsTo("POST", "/rpc")[1].query.token)
			local snapshots = daemon:envelopes("script:syncSnapshot", true)
			assert.are.equal(1, #snapshots)
			assert.are.equal("31337", snapshots[1].placeId)
			local paths = {}
			for _, record in ipairs(snapshots[1].payload.scripts) do
				table.insert(paths, record.path)
			end
			assert.are.same({ "ServerScriptService.Main", "ReplicatedStorage.Shared.Util" }, paths)
			assert.are.equal(1, #daemon:envelopes("watch:subscribe", true))

			-- An edit is announced once, 0.5 s after it was made.
			daemon:clear()
			main.Source = "print('edited')"
			host:advance(0.45)
			assert.are.same({}, daemon:envelopes("script:write"))
			host:advance(0.1)
			local writes = daemon:envelopes("script:write", true)
			assert.are.equal(1, #writes)
			assert.are.same({ "ServerScriptService.Main", "print('edited')", "studio-plugin" },
				{ writes[1].payload.path, writes[1].payload.source, writes[1].payload.origin })
			host:advance(3)
			assert.are.equal(1, #daemon:envelopes("script:write"))

			-- The daemon changes one script and creates another; Studio applies
			-- both, acknowledges the listed one and echoes neither.
			daemon:clear()
			daemon:queue("POST /rpc", { json = { version = "1", type = "watch:event", requestId = "w-1", payload = {
				origin = "agent", kind = "updated", path = "ReplicatedStorage.Shared.Util",
				script = { source = "return { answer = 42 }" },
			} } })
			daemon.scripts = { {
				path = "ServerScriptService.Agent.Helper", source = "-- by the agent", className = "ModuleScript",
				uniqueId = "AGENT-1", pendingStudioDeploy = true,
			} }
			host:advance(2.5)
			assert.are.equal("return { answer = 42 }", util.Source)
			local helper = host:find("ServerScriptService.Agent.Helper")
			assert.are.equal("-- by the agent", helper.Source)
			assert.are.same({ { path = "ServerScriptService.Agent.Helper", uniqueId = "AGENT-1" } },
				daemon:envelopes("script:ackDeploy", true)[1].payload.refs)
			host:advance(3)
			assert.are.same({}, support.announcements(host))

			-- The daemon goes away: the plugin keeps polling, says so, and
			-- keeps the edits made meanwhile.
			daemon.up = false
			host:advance(2)
			main.Source = "print('offline edit')"
			host:advance(3)
			assert.are.equal(1, host:countMessages("Unable to send script:list: " .. DOWN))
			assert.are.same({}, daemon:envelopes("script:write", true))

			-- It comes back: polls go through again and the offline edit arrives.
			daemon.up = true
			daemon:clear()
			host:advance(2)
			assert.is_true(#daemon:envelopes("script:list", true) >= 1)
			local late = daemon:envelopes("script:write", true)
			assert.are.equal(1, #late)
			assert.are.equal("print('offline edit')", late[1].payload.source)
			assert.are.equal(0, #daemon:envelopes("script:syncSnapshot"))

			assert.are.same({}, host.errors)
		end)
	end)
end
