-- The bridge under Studio's request limit, set here below the bridge's own
-- budget so the engine's throttle error really comes back: after an outage
-- in which many scripts were edited, every edit reaches the daemon, none is
-- set aside, and the user hears once of the outage and once of the throttle.
local support = require("support")
local StoreDaemon = require("store_daemon")
local RojoPlace = require("rojo_place")

local THROTTLE_MESSAGE = "Studio's HTTP request limit was reached; the bridge slows down and sends the rest shortly."

local function missing(store, scripts)
	local lost = {}
	for _, script in ipairs(scripts) do
		local record = store.records[script.instance:GetAttribute("QuorvexUniqueId")]
		if record == nil or record.source ~= script.instance.Source then
			table.insert(lost, script.path)
		end
	end
	return lost
end

describe("the bridge under Studio's request limit", function()
	for _, behavior in ipairs({ "Immediate", "Deferred" }) do
		it("delivers every edit made in an outage through the throttle (" .. behavior .. " signals)", function()
			local host = support.newHost({ signalBehavior = behavior, httpLimit = { perMinute = 250 } })
			local scripts = RojoPlace.build(host, { seed = 5, scripts = 600 })
			local store = StoreDaemon.attach(host.daemon)
			local bridge = host:loadSources()
			host:advance(80)
			assert.are.same({}, missing(store, scripts))

			host.daemon.up = false
			host:advance(5)
			for index, script in ipairs(scripts) do
				script.instance.Source = "-- offline edit " .. index .. "\n"
			end
			host:advance(20)
			host.daemon.up = true
			host:advance(300)

			assert.is_true(host.httpRefused > 0)
			assert.are.same({}, missing(store, scripts))
			assert.are.same({}, bridge.connection:parked())
			assert.are.equal(1, host:countMessages(THROTTLE_MESSAGE))
			local outage = 0
			for _, text in ipairs(host:messages()) do
				if string.find(text, "Unable to send", 1, true) or string.find(text, "cannot reach", 1, true) then
					outage = outage + 1
				end
				assert.is_nil(string.find(text, "refused", 1, true), text)
			end
			assert.are.equal(1, outage)
			assert.are.same({}, host.errors)
		end)
	end
end)
