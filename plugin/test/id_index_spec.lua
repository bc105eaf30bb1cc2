-- Resolving a script by its id reads an index the watchers feed: a listed
-- record whose id names nothing, or a deploy of many new scripts, costs no
-- walk of the place.
local support = require("support")

local PARTS = 3000

local function bigPlace(h)
	local storage = h:service("ServerStorage")
	for index = 1, PARTS do
		h:create("Part", "Part" .. index, storage)
	end
	h:create("Script", "Main", h:service("ServerScriptService"), "v0")
end

for _, behaviour in ipairs(support.BEHAVIOURS) do
	describe("the id index (" .. behaviour .. " signals)", function()
		local host, bridge

		after_each(function()
			assert.are.same({}, host.errors)
		end)

		-- Instances the host handed out over 10 s of polling with the list given.
		local function visitsWhileListing(records)
			host, bridge = support.startBridge({ signalBehavior = behaviour }, bigPlace)
			host.daemon.scripts = records
			host:advance(4)
			host.instanceVisits = 0
			host:advance(10)
			return host.instanceVisits
		end

		it("does not walk the place for listed ids that resolve to nothing", function()
			local quiet = visitsWhileListing({})
			local unresolved = {}
			for index = 1, 5 do
				table.insert(unresolved, { path = "ServerStorage.Missing" .. index .. ".Code", source = "x", className = "Part",
					uniqueId = "NO-SUCH-" .. index })
			end
			local listing = visitsWhileListing(unresolved)
			assert.is_true(listing - quiet < PARTS, "listing walked " .. (listing - quiet) .. " more instances")
		end)

		it("looks records that never resolve up again only now and then", function()
			local storage
			host, bridge = support.startBridge({ signalBehavior = behaviour }, function(h)
				bigPlace(h)
				storage = h:service("ServerStorage")
			end)
			local records = {}
			for index = 1, 100 do
				table.insert(records, { path = "ServerStorage.Missing" .. index .. ".Code", source = "x",
					className = "Part", uniqueId = "NO-SUCH-" .. index })
			end
			host.daemon.scripts = records
			host:advance(2)
			host.childrenSearched = 0
			host:advance(60)
			-- Looked up at every list, the records would cost about 60 lists x
			-- 100 records x the children of ServerStorage.
			local everyList = 60 * 100 * #storage:GetChildren()
			assert.is_true(host.childrenSearched < everyList / 5, host.childrenSearched .. " children searched")
			assert.are.same({}, host.daemon:envelopes("script:ackDeploy"))
		end)

		it("deploys many new scripts with ids without walking the place", function()
			host, bridge = support.startBridge({ signalBehavior = behaviour }, bigPlace)
			local records = {}
			for index = 1, 50 do
				table.insert(records, { path = "ServerScriptService.New" .. index, source = "s" .. index,
					uniqueId = "NEW-" .. index })
			end
			host.instanceVisits = 0
			host:run(function()
				bridge.changes.applyScriptListUpdates(records)
			end)
			assert.is_true(host.instanceVisits < PARTS, "deploy walked " .. host.instanceVisits .. " instances")
			assert.are.equal("s50", host:find("ServerScriptService.New50").Source)
			assert.are.equal(host:find("ServerScriptService.New7"), bridge.identity.findScriptByUniqueId("NEW-7"))
		end)

		it("finds a script a user inserted with an id once the feed watches it", function()
			host, bridge = support.startBridge({ signalBehavior = behaviour })
			local folder = host:create("Folder", "Pasted", host:service("ServerScriptService"))
			local pasted = host:create("Script", "Tool", nil, "old")
			pasted:SetAttribute("QuorvexUniqueId", "ID-PASTED")
			pasted.Parent = folder
			host:advance(1)
			host.daemon:queue("POST /rpc", { json = { version = "1", type = "watch:event", requestId = "push",
				payload = { origin = "agent", kind = "updated", path = "ServerScriptService.Elsewhere",
					uniqueId = "ID-PASTED", script = { source = "new" } } } })
			host:advance(2)
			assert.are.equal("new", pasted.Source)
		end)
	end)
end
