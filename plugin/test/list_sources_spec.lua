-- The script list is polled without sources; a list holding a record to
-- deploy is asked for once more with them, and that one is applied.
local support = require("support")
local json = require("json")

local function sourcedLists(daemon)
	local count = 0
	for _, envelope in ipairs(daemon:envelopes("script:list", true)) do
		if envelope.payload.includeSource ~= false then
			count = count + 1
		end
	end
	return count
end

local function listedSources(daemon)
	local count = 0
	for _, request in ipairs(daemon:requestsTo("POST", "/rpc")) do
		if request.json.type == "script:list" and request.response ~= nil then
			for _, record in ipairs(json.decode(request.response.body).payload.scripts or {}) do
				if record.source ~= nil then
					count = count + 1
				end
			end
		end
	end
	return count
end

local function acknowledgedPaths(daemon)
	local paths = {}
	for _, envelope in ipairs(daemon:envelopes("script:ackDeploy", true)) do
		for _, ref in ipairs(envelope.payload.refs) do
			table.insert(paths, ref.path)
		end
	end
	return paths
end

for _, behaviour in ipairs(support.BEHAVIOURS) do
	describe("script list sources (" .. behaviour .. " signals)", function()
		local host, main, util

		before_each(function()
			host = support.startBridge({ signalBehavior = behaviour }, function(h)
				main = h:create("Script", "Main", h:service("ServerScriptService"), "main v1")
				util = h:create("ModuleScript", "Util", h:service("ReplicatedStorage"), "util v1")
			end)
			host.daemon:clear()
		end)

		after_each(function()
			assert.are.same({}, host.errors)
		end)

		-- Records no list would apply: none of them is worth a source.
		it("an idle poll asks for no sources and is given none", function()
			host.daemon.scripts = {
				{ path = "ServerScriptService.Main", source = "main v1", pendingStudioDeploy = false },
				{ path = "ReplicatedStorage.Util", source = "util v2", pendingStudioDeploy = false },
				{ path = "ServerScriptService.Gone", source = "x", deleted = true },
				{ path = "ServerScriptService.GoneToo", source = "x", deleted = true, pendingStudioDeploy = true },
				{ path = "Workspace.Door", source = "x", pendingStudioDeploy = true },
			}
			host:advance(10)
			local lists = host.daemon:envelopes("script:list", true)
			assert.is_true(#lists >= 8)
			for _, envelope in ipairs(lists) do
				assert.are.same({ includeSource = false, includeDeleted = true }, envelope.payload)
			end
			assert.are.equal(0, listedSources(host.daemon))
			assert.are.equal("util v1", util.Source)
			assert.are.same({}, host.daemon:envelopes("script:ackDeploy"))
		end)

		it("a pending record costs exactly one sourced list, is applied and acknowledged", function()
			host.daemon.scripts = {
				{ path = "ServerScriptService.Main", source = "main v1", pendingStudioDeploy = false },
				{ path = "ReplicatedStorage.Util", source = "util v2", uniqueId = "U-1", pendingStudioDeploy = true },
			}
			host:advance(5)
			assert.are.equal("util v2", util.Source)
			assert.are.equal(1, sourcedLists(host.daemon))
			assert.are.same({ "ReplicatedStorage.Util" }, acknowledgedPaths(host.daemon))
			assert.are.same({}, support.announcements(host))
		end)

		-- A daemon that never sets the member: every record counts as pending,
		-- so every poll takes the sourced list, as before, and nothing is missed.
		it("a daemon that omits pendingStudioDeploy still gets everything applied", function()
			local records = {
				{ path = "ServerScriptService.Main", source = "main v2" },
				{ path = "ReplicatedStorage.Util", source = "util v2" },
				{ path = "ServerScriptService.Added", source = "added", className = "Script" },
			}
			host.daemon:onRpc("script:list", function(envelope)
				local listed = {}
				for index, record in ipairs(records) do
					local sourced = envelope.payload.includeSource ~= false
					listed[index] = { path = record.path, className = record.className,
						source = sourced and record.source or nil }
				end
				return { scripts = listed }
			end)
			host:advance(5)
			assert.are.equal("main v2", main.Source)
			assert.are.equal("util v2", util.Source)
			assert.are.equal("added", host:find("ServerScriptService.Added").Source)
			local polls = #host.daemon:envelopes("script:list", true) - sourcedLists(host.daemon)
			assert.is_true(polls >= 4)
			assert.are.equal(polls, sourcedLists(host.daemon))
			local acknowledged = acknowledgedPaths(host.daemon)
			assert.are.same({ "ServerScriptService.Main", "ReplicatedStorage.Util", "ServerScriptService.Added" },
				{ acknowledged[1], acknowledged[2], acknowledged[3] })
		end)

		-- A daemon that sends sources whatever it is asked needs no second list.
		it("a sourceless poll answered with sources is applied at once", function()
			host.daemon:onRpc("script:list", function(_, _, daemon)
				daemon:onRpc("script:list", nil)
				return { scripts = { { path = "ServerScriptService.Main", source = "main v2" } } }
			end)
			host:advance(1.5)
			assert.are.equal("main v2", main.Source)
			assert.are.equal(0, sourcedLists(host.daemon))
			assert.are.same({ "ServerScriptService.Main" }, acknowledgedPaths(host.daemon))
		end)
	end)
end
