-- Faults found in review of two-way sync, each pinned by the case that
-- showed it.
local support = require("support")

local function refuse(status)
	return { response = true, status = status, body = '{"error":"refused"}' }
end

for _, behaviour in ipairs(support.BEHAVIOURS) do
	describe("sync hardening (" .. behaviour .. " signals)", function()
		local host, bridge

		local function start(build)
			host, bridge = support.startBridge({ signalBehavior = behaviour }, build)
			host.daemon:clear()
		end

		local function pushWatchEvent(payload)
			host.daemon:queue("POST /rpc", {
				json = { version = "1", type = "watch:event", requestId = "push-1", payload = payload },
			})
			host:advance(1.5)
		end

		local function deliveredWrites(path)
			local list = {}
			for _, envelope in ipairs(host.daemon:envelopes("script:write", true)) do
				if envelope.payload.path == path then
					table.insert(list, envelope.payload.source)
				end
			end
			return list
		end

		after_each(function()
			assert.are.same({}, host.errors)
		end)

		-- The daemon comes back at several points of the poll rhythm; the edit
		-- made just then must not be overtaken by the older offline one.
		for _, comeback in ipairs({ 0.05, 0.3, 0.45, 0.7, 0.95 }) do
			it("keeps an edit made as the daemon returns after the older queued one (" .. comeback .. " s)", function()
				local main
				start(function(h)
					main = h:create("Script", "Main", h:service("ServerScriptService"), "v0")
				end)
				host.daemon.up = false
				host:advance(2)
				main.Source = "offline"
				host:advance(1 + comeback)
				host.daemon.up = true
				main.Source = "newer"
				host:advance(4)
				local writes = deliveredWrites("ServerScriptService.Main")
				assert.are.equal("newer", writes[#writes])
				assert.are.same({}, bridge.connection.scriptQueue)
			end)
		end

		it("drops an event the daemon refuses with a client error, with one warning", function()
			local main, other
			start(function(h)
				main = h:create("Script", "Main", h:service("ServerScriptService"), "v0")
				other = h:create("Script", "Other", h:service("ServerScriptService"), "v0")
			end)
			host.daemon:onRpc("script:write", function(envelope)
				if envelope.payload.path == "ServerScriptService.Main" then
					return refuse(422)
				end
				return {}
			end)
			main.Source = "refused"
			host:advance(5)
			assert.are.equal(1, #host.daemon:envelopes("script:write"))
			assert.are.same({ "[Veltrane Bridge] script:write for ServerScriptService.Main was refused"
				.. " (HTTP 422 (Error)) and is set aside; it is not sent again until a newer change replaces it." },
				host:warnings())
			assert.are.same({}, bridge.connection.scriptQueue)
			other.Source = "accepted"
			host:advance(1)
			assert.are.same({ "accepted" }, deliveredWrites("ServerScriptService.Other"))
		end)

		it("keeps an event refused as unauthorized or overloaded and sends it once that passes", function()
			local main
			start(function(h)
				main = h:create("Script", "Main", h:service("ServerScriptService"), "v0")
			end)
			local refusals = { 401, 429, 401 }
			host.daemon:onRpc("script:write", function()
				local status = table.remove(refusals, 1)
				if status then
					return refuse(status)
				end
				return {}
			end)
			main.Source = "kept"
			host:advance(6)
			assert.are.same({ "kept" }, deliveredWrites("ServerScriptService.Main"))
			assert.are.same({}, host:warnings())
		end)

		describe("short root forms from the daemon", function()
			local cases = {
				{ "StarterPlayerScripts", "Camera", "LocalScript" },
				{ "StarterCharacterScripts", "Health", "Script" },
			}
			for _, case in ipairs(cases) do
				local short = case[1] .. "." .. case[2]
				it("are written without an echo, then renamed to the full path at the daemon (" .. short .. ")", function()
					local existing
					start(function(h)
						existing = h:create(case[3], case[2], h:find("StarterPlayer." .. case[1]), "old")
					end)
					pushWatchEvent({ origin = "agent", kind = "updated", path = short, script = { source = "new" } })
					host.daemon.scripts = { { path = case[1] .. ".Fresh", source = "made", className = "ModuleScript" } }
					host:advance(4)
					assert.are.equal("new", existing.Source)
					assert.are.equal("made", host:find("StarterPlayer." .. case[1] .. ".Fresh").Source)
					local renames = {}
					for _, envelope in ipairs(support.announcements(host)) do
						table.insert(renames, { envelope.type, envelope.payload.fromPath, envelope.payload.toPath })
					end
					local full = "StarterPlayer." .. case[1]
					assert.are.same({
						{ "script:rename", short, full .. "." .. case[2] },
						{ "script:rename", case[1] .. ".Fresh", full .. ".Fresh" },
					}, renames)
				end)
			end
		end)

		it("creates nothing for a watch event whose class is not a script", function()
			start()
			pushWatchEvent({ origin = "agent", kind = "created", path = "ServerStorage.Kit.Thing",
				script = { source = "x", className = "Model" } })
			pushWatchEvent({ origin = "agent", kind = "created", path = "ServerStorage.Kit.Thing",
				script = { source = "x", className = "Model" } })
			assert.are.same({}, host:service("ServerStorage"):GetChildren())
			assert.are.equal(1, #host:warnings())
		end)

		it("does not delete at an unmanaged old path when the daemon renames", function()
			local door
			start(function(h)
				door = h:create("Script", "Door", h:service("Workspace"), "open()")
			end)
			pushWatchEvent({ origin = "agent", kind = "renamed", oldPath = "Workspace.Door",
				path = "ServerScriptService.Door", script = { source = "open()" } })
			assert.are.equal(host:service("Workspace"), door.Parent)
			assert.are.equal("open()", host:find("ServerScriptService.Door").Source)
		end)

		it("announces an edit made while a daemon write held the script's path", function()
			local main
			start(function(h)
				main = h:create("Script", "Main", h:service("ServerScriptService"), "a")
			end)
			host:run(function()
				bridge.changes.applyWatchEvent({ origin = "agent", kind = "updated", path = "ServerScriptService.Main",
					script = { source = "from daemon" } })
			end)
			host:advance(0.3)
			main.Source = "typed meanwhile"
			host:advance(3)
			assert.are.same({ "typed meanwhile" }, deliveredWrites("ServerScriptService.Main"))
			assert.are.equal("typed meanwhile", main.Source)
		end)

		-- The mark set while writing for the daemon hides only the write's own
		-- echo: what the user does to the script meanwhile still goes out.
		local userActs = {
			{ "a move", function(main, h)
				main.Parent = h:service("ReplicatedStorage")
			end, "script:rename" },
			{ "a rename", function(main)
				main.Name = "Renamed"
			end, "script:rename" },
			{ "a deletion", function(main)
				main:Destroy()
			end, "script:delete" },
		}
		for _, act in ipairs(userActs) do
			it("announces " .. act[1] .. " made while a daemon write marked the path", function()
				local main
				start(function(h)
					main = h:create("Script", "Main", h:service("ServerScriptService"), "a")
				end)
				host:run(function()
					bridge.changes.upsertScript("ServerScriptService.Main", "from daemon")
				end)
				host:advance(0.2)
				act[2](main, host)
				host:advance(3)
				assert.are.same({ act[3] }, support.types(support.announcements(host)))
			end)
		end

		it("sends what Studio did offline before applying the daemon's pending list", function()
			local main
			start(function(h)
				main = h:create("Script", "Main", h:service("ServerScriptService"), "a")
			end)
			host.daemon.up = false
			host:advance(1)
			main:Destroy()
			host.daemon.scripts = { { path = "ServerScriptService.Main", source = "deploy" } }
			host:advance(1)
			-- The daemon drops the script when it hears of the deletion.
			host.daemon:onRpc("script:delete", function(_, _, daemon)
				daemon.scripts = {}
				return {}
			end)
			host.daemon.up = true
			host:advance(4)
			assert.is_nil(host:find("ServerScriptService.Main"))
			assert.are.same({}, host.daemon:envelopes("script:ackDeploy"))
		end)

		it("does not apply a daemon write over an edit still on its way to the daemon", function()
			local main
			start(function(h)
				main = h:create("Script", "Main", h:service("ServerScriptService"), "a")
			end)
			-- The edit's request is answered with the daemon's older change.
			host.daemon:onRpc("script:write", function(envelope)
				if envelope.payload.source == "typed" then
					return { response = true, status = 200, body = '{"version":"1","type":"watch:event",'
						.. '"requestId":"w","payload":{"origin":"agent","kind":"updated",'
						.. '"path":"ServerScriptService.Main","script":{"source":"older"}}}' }
				end
				return {}
			end)
			main.Source = "typed"
			host:advance(3)
			assert.are.equal("typed", main.Source)
		end)

		it("announces nothing when the source at the end of the window is what was written", function()
			local main
			start(function(h)
				main = h:create("Script", "Main", h:service("ServerScriptService"), "a")
			end)
			host:run(function()
				bridge.changes.upsertScript("ServerScriptService.Main", "first")
			end)
			host:advance(0.3)
			host:run(function()
				bridge.changes.upsertScript("ServerScriptService.Main", "second")
			end)
			host:advance(3)
			assert.are.equal("second", main.Source)
			assert.are.same({}, support.announcements(host))
		end)
	end)
end
