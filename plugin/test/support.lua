-- Shared set-ups for the plugin suites.
local Host = require("host")

local support = {}

support.BEHAVIOURS = { "Immediate", "Deferred" }

-- A host whose place is filled by `build(host)` before the plugin loads.
function support.newHost(options, build)
	local host = Host.new(options)
	if build then
		build(host)
	end
	return host
end

-- The identity modules on their own, wired as the entry script wires them,
-- without a connection or a feed.
function support.loadIdentity(host)
	local ManagedPaths = host:loadModule("ManagedPaths")
	local HostAccess = host:loadModule("HostAccess")
	local ScriptIdentity = host:loadModule("ScriptIdentity")
	local BridgeUtils = host:loadModule("BridgeUtils")
	local paths = ManagedPaths.new()
	local hostAccess = HostAccess.new({
		game = host.game,
		pluginScript = host:_pluginScript(),
		rootServiceNames = ManagedPaths.ROOT_SERVICES,
	})
	local identity = ScriptIdentity.new({
		host = hostAccess,
		paths = paths,
		pathRules = ManagedPaths,
		uuid = BridgeUtils.uuid,
	})
	return { paths = paths, hostAccess = hostAccess, identity = identity }
end

-- Loads the separate sources and runs until the first connection has sent
-- the snapshot and started the feed.
function support.startBridge(options, build)
	local host = support.newHost(options, build)
	local bridge = host:loadSources()
	host:advance(1)
	return host, bridge
end

function support.types(envelopes)
	local list = {}
	for _, envelope in ipairs(envelopes) do
		table.insert(list, envelope.type)
	end
	return list
end

local LIVE_EVENTS = {
	["script:create"] = true,
	["script:write"] = true,
	["script:delete"] = true,
	["script:rename"] = true,
}

-- The live events the plugin sent, in order.
function support.announcements(host)
	local list = {}
	for _, envelope in ipairs(host.daemon:scriptTraffic()) do
		if LIVE_EVENTS[envelope.type] then
			table.insert(list, envelope)
		end
	end
	return list
end

-- The most requests (each with its `time`, in order) any 60 seconds held.
function support.busiestMinute(requests)
	local most, first = 0, 1
	for last = 1, #requests do
		while requests[last].time - requests[first].time >= 60 do
			first = first + 1
		end
		most = math.max(most, last - first + 1)
	end
	return most
end

function support.assertNoTaskErrors(host)
	assert.are.same({}, host.errors)
end

return support
