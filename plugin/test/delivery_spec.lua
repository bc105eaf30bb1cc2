-- Delivering Studio's changes when the daemon refuses some of them: order is
-- kept per script, a refused event backs off and is parked after repeated
-- refusals, refusals that cannot pass are parked at once, and an outage
-- keeps one queued write per script, not one per edit.
local support = require("support")

local function refuse(status)
	return { response = true, status = status, body = '{"error":"refused"}' }
end

for _, behaviour in ipairs(support.BEHAVIOURS) do
	describe("delivery of Studio's changes (" .. behaviour .. " signals)", function()
		local host, bridge, main, other

		local function start()
			host, bridge = support.startBridge({ signalBehavior = behaviour }, function(h)
				main = h:create("Script", "Main", h:service("ServerScriptService"), "v0")
				other = h:create("Script", "Other", h:service("ServerScriptService"), "v0")
			end)
			host.daemon:clear()
		end

		-- The daemon refuses every write to Main with `status`, or with what
		-- `status` returns for each attempt.
		local function refuseMain(status)
			host.daemon:onRpc("script:write", function(envelope)
				if envelope.payload.path == "ServerScriptService.Main" then
					local answer = status
					if type(status) == "function" then
						answer = status()
					end
					if answer ~= nil then
						return refuse(answer)
					end
				end
				return {}
			end)
		end

		local function attemptsAt(path)
			local times = {}
			for _, request in ipairs(host.daemon:requestsTo("POST", "/rpc")) do
				local envelope = request.json
				if envelope and envelope.type == "script:write" and envelope.payload.path == path then
					table.insert(times, request.time)
				end
			end
			return times
		end

		local function delivered(path)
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

		it("lets other scripts' edits pass a script whose writes keep failing, then parks it once", function()
			start()
			refuseMain(500)
			main.Source = "stuck"
			host:advance(1)
			other.Source = "flows"
			host:advance(1)
			assert.are.same({ "flows" }, delivered("ServerScriptService.Other"))
			host:advance(300)
			local attempts = attemptsAt("ServerScriptService.Main")
			assert.are.equal(bridge.connection.PARK_AFTER, #attempts)
			-- Back-off: each gap at least as long as the one before, and growing.
			for index = 3, #attempts do
				assert.is_true(attempts[index] - attempts[index - 1] >= attempts[index - 1] - attempts[index - 2])
			end
			assert.is_true(attempts[#attempts] - attempts[#attempts - 1] >= 16)
			local parked = bridge.connection:parked()
			assert.are.equal(1, #parked)
			assert.are.same({ "script:write", "ServerScriptService.Main", "HTTP 500 (Internal Server Error)" },
				{ parked[1].type, parked[1].label, parked[1].status })
			assert.are.equal(1, host:countMessages("script:write for ServerScriptService.Main was refused"
				.. " (HTTP 500 (Internal Server Error))"))
			assert.are.same({}, bridge.connection.scriptQueue)
		end)

		it("delivers a later edit of a parked script when the daemon takes it", function()
			start()
			local accept = false
			refuseMain(function()
				if not accept then
					return 500
				end
			end)
			main.Source = "stuck"
			host:advance(300)
			accept = true
			main.Source = "later"
			host:advance(2)
			assert.are.same({ "later" }, delivered("ServerScriptService.Main"))
			assert.are.same({}, bridge.connection:parked())
		end)

		it("keeps a script's events in order while one of them backs off", function()
			start()
			local refusals = 2
			refuseMain(function()
				if refusals > 0 then
					refusals = refusals - 1
					return 503
				end
			end)
			main.Source = "first"
			host:advance(1)
			main.Name = "Renamed"
			host:advance(10)
			local types = {}
			for _, envelope in ipairs(host.daemon:scriptTraffic(true)) do
				table.insert(types, envelope.type)
			end
			assert.are.same({ "script:write", "script:rename" }, types)
			assert.are.same({ "first" }, delivered("ServerScriptService.Main"))
		end)

		local statusCases = {
			{ status = 403, retried = true },
			{ status = 404, retried = true },
			{ status = 409, retried = true },
			{ status = 503, retried = true },
			{ status = 400, retried = false },
			{ status = 413, retried = false },
			{ status = 422, retried = false },
		}
		for _, case in ipairs(statusCases) do
			it("after a refusal with " .. case.status .. (case.retried and " sends the change again" or " parks it"),
				function()
					start()
					local refusals = 3
					refuseMain(function()
						if refusals > 0 then
							refusals = refusals - 1
							return case.status
						end
					end)
					main.Source = "changed"
					host:advance(20)
					if case.retried then
						assert.are.same({ "changed" }, delivered("ServerScriptService.Main"))
						assert.are.same({}, bridge.connection:parked())
					else
						assert.are.same({}, delivered("ServerScriptService.Main"))
						assert.are.equal(1, #attemptsAt("ServerScriptService.Main"))
						assert.are.equal(1, #bridge.connection:parked())
					end
				end)
		end

		it("warns once per cause, not once per refused event", function()
			start()
			host.daemon:onRpc("script:write", function()
				return refuse(403)
			end)
			main.Source = "a"
			other.Source = "b"
			host:advance(8)
			assert.are.equal(1, host:countMessages("The daemon refused script:write (HTTP 403"))
		end)

		it("refuses a source the host cannot encode with one warning naming the script, and goes on", function()
			start()
			main.Source = "bad \255 byte"
			host:advance(1)
			other.Source = "good"
			host:advance(5)
			assert.are.same({ "good" }, delivered("ServerScriptService.Other"))
			assert.are.equal(1, host:countMessages("script:write for ServerScriptService.Main was refused"))
			assert.are.equal(1, #host:warnings())
			assert.are.equal(0, #attemptsAt("ServerScriptService.Main"))
		end)

		it("keeps one queued write per script through an outage, carrying the last edit", function()
			start()
			local big = string.rep("x", 100 * 1024)
			host.daemon.up = false
			for edit = 1, 60 do
				main.Source = big .. edit
				host:advance(1)
			end
			assert.are.equal(1, #bridge.connection.scriptQueue)
			host.daemon.up = true
			host.daemon:clear()
			host:advance(5)
			local writes = delivered("ServerScriptService.Main")
			assert.are.equal(1, #writes)
			assert.are.equal(big .. "60", writes[1])
		end)

		it("sends one create carrying the last edit for a script made and edited in an outage", function()
			start()
			host.daemon.up = false
			local made = host:create("Script", "Made", host:service("ServerScriptService"), "first")
			host:advance(1)
			made.Source = "second"
			host:advance(1)
			made.Source = "third"
			host:advance(1)
			assert.are.equal(1, #bridge.connection.scriptQueue)
			host.daemon.up = true
			host.daemon:clear()
			host:advance(5)
			local traffic = host.daemon:scriptTraffic(true)
			assert.are.same({ "script:create" }, support.types(traffic))
			assert.are.equal("third", traffic[1].payload.source)
		end)

		it("sends only the deletion of a script edited and then deleted in an outage", function()
			start()
			host.daemon.up = false
			main.Source = "edited"
			host:advance(1)
			main:Destroy()
			host:advance(1)
			host.daemon.up = true
			host.daemon:clear()
			host:advance(5)
			assert.are.same({ "script:delete" }, support.types(host.daemon:scriptTraffic(true)))
		end)

		it("keeps both writes when a rename of the script stands between them", function()
			start()
			host.daemon.up = false
			main.Source = "before"
			host:advance(1)
			main.Name = "Moved"
			host:advance(1)
			main.Source = "after"
			host:advance(1)
			assert.are.equal(3, #bridge.connection.scriptQueue)
			host.daemon.up = true
			host.daemon:clear()
			host:advance(5)
			assert.are.same({ "script:write", "script:rename", "script:write" },
				support.types(host.daemon:scriptTraffic(true)))
		end)
	end)
end
