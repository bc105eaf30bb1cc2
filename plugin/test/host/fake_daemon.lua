-- A scriptable stand-in for the daemon on 127.0.0.1:45678. It records every
-- request and answers the way the test scripts it: default answers for each
-- endpoint, per-endpoint overrides, one-shot queued answers (a 401, garbage,
-- silence), and handlers per RPC message type. While `up` is false every
-- request fails to connect.

local json = require("json")

local FakeDaemon = {}
FakeDaemon.__index = FakeDaemon

function FakeDaemon.new(options)
	options = options or {}
	return setmetatable({
		up = options.up ~= false,
		token = options.token or "token-one",
		requireToken = options.requireToken ~= false,
		latency = options.latency or 0.05,
		healthBody = '{"status":"ok","version":"test"}',
		scripts = {},
		requests = {},
		queued = {},
		routes = {},
		rpc = {},
	}, FakeDaemon)
end

-- response: {status=, body=} | {json=value} | {silence=true} | {connectFail=true}
-- or a function(request, daemon) returning one of those.
function FakeDaemon:queue(routeKey, response)
	self.queued[routeKey] = self.queued[routeKey] or {}
	table.insert(self.queued[routeKey], response)
end

function FakeDaemon:route(routeKey, handler)
	self.routes[routeKey] = handler
end

-- handler(envelope, request) returns the answer's payload, or a whole
-- response table marked with `response = true`.
function FakeDaemon:onRpc(messageType, handler)
	self.rpc[messageType] = handler
end

local function ok(value)
	return { status = 200, body = json.encode(value) }
end

function FakeDaemon:_authorized(request)
	return not self.requireToken or (self.token ~= nil and request.query.token == self.token)
end

local function unauthorized()
	return { status = 401, body = '{"error":"unauthorized"}' }
end

function FakeDaemon:_answerRpc(request)
	if not self:_authorized(request) then
		return unauthorized()
	end
	local envelope = request.json
	if type(envelope) ~= "table" then
		return { status = 400, body = '{"error":"bad envelope"}' }
	end
	local handler = self.rpc[envelope.type]
	local payload = {}
	if handler ~= nil then
		payload = handler(envelope, request, self)
	elseif envelope.type == "script:list" then
		payload = { scripts = self:_listed(envelope.payload) }
	elseif envelope.type == "script:ackDeploy" then
		self:_markDeployed(envelope.payload.refs)
	end
	if type(payload) == "table" and payload.response == true then
		payload.response = nil
		return payload
	end
	return ok({ version = "1", type = envelope.type, requestId = envelope.requestId, payload = payload or {} })
end

-- The held scripts as listed: without sources when the request says so.
function FakeDaemon:_listed(request)
	if type(request) ~= "table" or request.includeSource ~= false or type(self.scripts) ~= "table" then
		return self.scripts
	end
	local listed = {}
	for index, record in ipairs(self.scripts) do
		local copy = record
		if type(record) == "table" then
			copy = {}
			for key, value in pairs(record) do
				copy[key] = value
			end
			copy.source = nil
		end
		listed[index] = copy
	end
	return listed
end

-- Acknowledged records are no longer pending, as the daemon would have it.
function FakeDaemon:_markDeployed(refs)
	if type(refs) ~= "table" or type(self.scripts) ~= "table" then
		return
	end
	for _, ref in ipairs(refs) do
		for _, record in ipairs(self.scripts) do
			if type(record) == "table" and record.path == ref.path
				and (ref.uniqueId == nil or record.uniqueId == nil or record.uniqueId == ref.uniqueId) then
				record.pendingStudioDeploy = false
			end
		end
	end
end

function FakeDaemon:_default(request)
	local key = request.method .. " " .. request.path
	if key == "GET /health" then
		return { status = 200, body = self.healthBody }
	elseif key == "GET /auth-token" then
		if self.token == nil then
			return ok({ error = "no token" })
		end
		return ok({ token = self.token })
	elseif key == "POST /rpc" then
		return self:_answerRpc(request)
	elseif string.sub(request.path, 1, 8) == "/daemon/" then
		if not self:_authorized(request) then
			return unauthorized()
		end
		if request.path == "/daemon/update/check" then
			return ok({ result = { updateAvailable = false } })
		end
		return ok({ ok = true })
	end
	return { status = 404, body = '{"error":"not found"}' }
end

function FakeDaemon:handle(request)
	table.insert(self.requests, request)
	if not self.up then
		return { connectFail = true }
	end
	local key = request.method .. " " .. request.path
	local response
	local queue = self.queued[key]
	if queue ~= nil and #queue > 0 then
		response = table.remove(queue, 1)
	elseif self.routes[key] ~= nil then
		response = self.routes[key]
	end
	if type(response) == "function" then
		response = response(request, self)
	end
	if response == nil then
		response = self:_default(request)
	end
	if response.json ~= nil then
		response = ok(response.json)
	end
	request.response = response
	return response
end

-- Recorded traffic

function FakeDaemon:requestsTo(method, path)
	local list = {}
	for _, request in ipairs(self.requests) do
		if request.method == method and request.path == path then
			table.insert(list, request)
		end
	end
	return list
end

local function answered(request)
	local response = request.response
	return response ~= nil and type(response.status) == "number" and response.status >= 200 and response.status < 300
end

-- Envelopes posted to /rpc, optionally only those of one type; with
-- `deliveredOnly`, only those the daemon accepted.
function FakeDaemon:envelopes(messageType, deliveredOnly)
	local list = {}
	for _, request in ipairs(self.requests) do
		if request.path == "/rpc" and type(request.json) == "table" and (not deliveredOnly or answered(request)) then
			if messageType == nil or request.json.type == messageType then
				table.insert(list, request.json)
			end
		end
	end
	return list
end

-- The message types posted to /rpc, in order, leaving out the status polls.
local POLL_TYPES = {
	["script:list"] = true,
	["agent:recentActions"] = true,
	["daemon:health"] = true,
	["git:status"] = true,
	["agent:status"] = true,
	["watch:subscribe"] = true,
}

function FakeDaemon:scriptTraffic(deliveredOnly)
	local list = {}
	for _, envelope in ipairs(self:envelopes(nil, deliveredOnly)) do
		if not POLL_TYPES[envelope.type] then
			table.insert(list, envelope)
		end
	end
	return list
end

function FakeDaemon:clear()
	self.requests = {}
end

return FakeDaemon
