local support = require("support")

local LOADERS = {
	sources = function(host)
		return host:loadSources()
	end,
	bundle = function(host)
		return host:loadBundle()
	end,
}

describe("bootstrap", function()
	for name, load in pairs(LOADERS) do
		for _, runState in ipairs({ "running", "paused" }) do
			it("stays inert during a " .. runState .. " play test (" .. name .. ")", function()
				local host = support.newHost({ runState = runState }, function(h)
					h:create("Script", "Main", h:service("ServerScriptService"), "x")
				end)
				load(host)
				host:advance(60)
				host:service("ServerScriptService").Main.Source = "y"
				host:create("Script", "New", host:service("ServerScriptService"), "")
				host:advance(60)
				assert.are.same({}, host.daemon.requests)
				assert.are.same({}, host.notifications)
				assert.are.same({}, host.output)
				for _, service in pairs(host.services) do
					assert.is_nil(service._signals.DescendantAdded)
				end
			end)
		end
	end

	it("logs the missing desktop app once, however many attempts fail, then snapshots when it comes up", function()
		local host = support.newHost({}, function(h)
			h:create("Script", "Main", h:service("ServerScriptService"), "x")
		end)
		host.daemon.up = false
		host:loadSources()
		host:advance(20)
		assert.are.same({ "[Veltrane Bridge] Desktop app unavailable: HttpError: ConnectFail" }, host:warnings())
		assert.are.equal(5, #host.daemon:requestsTo("GET", "/health"))
		host.daemon.up = true
		host:advance(12)
		local probes = host.daemon:requestsTo("GET", "/health")
		local snapshot = host.daemon:requestsTo("POST", "/rpc")[1]
		assert.are.equal(6, #probes)
		assert.are.equal("script:syncSnapshot", snapshot.json.type)
		assert.is_true(snapshot.time - probes[6].time < 0.5)
		assert.are.equal(1, #host:warnings())
		assert.are.same({}, host.errors)
	end)

	it("sends one snapshot per load, each with its own unsaved place id", function()
		local host = support.newHost({ placeId = 0 }, function(h)
			h:create("Script", "Main", h:service("ServerScriptService"), "x")
		end)
		host:loadSources()
		host:advance(10)
		host:loadBundle()
		host:advance(10)
		local snapshots = host.daemon:envelopes("script:syncSnapshot")
		assert.are.equal(2, #snapshots)
		for _, snapshot in ipairs(snapshots) do
			assert.are.equal("studio-plugin", snapshot.payload.origin)
			assert.is_truthy(string.match(snapshot.placeId, "^unsaved%-"))
		end
		assert.are_not.equal(snapshots[1].placeId, snapshots[2].placeId)
		assert.are.same({}, host.errors)
	end)

	it("keeps running when a handler fails", function()
		local host = support.newHost({})
		host.daemon:onRpc("script:list", function()
			return 5
		end)
		host:loadSources()
		host:advance(5)
		assert.is_true(host:countMessages("Handler failed for script:list:response: ") >= 4)
		host:create("Script", "Late", host:service("ServerScriptService"), "")
		host:advance(1)
		assert.are.equal(1, #host.daemon:envelopes("script:create"))
		assert.are.same({}, host.errors)
	end)
end)
