-- HttpService: GetAsync and PostAsync routed to the fake daemon, JSON and
-- GUIDs.
--
-- A request yields for the daemon's latency (a number of seconds, or a
-- function of the request giving one) and then returns the body of a
-- 2xx answer or raises "HTTP <code> (<reason>)". A refused connection raises
-- "HttpError: ConnectFail" and silence raises "HttpError: Timedout" after
-- REQUEST_TIMEOUT seconds. Only 127.0.0.1 and localhost on the daemon's port
-- are reachable; every other address fails to connect (the emulation has no
-- outside network and does not model the HttpEnabled setting).
--
-- The request limit is off unless a test sets host.httpLimit (see
-- http_limit.lua). With host.httpCache on, a successful GetAsync answer is
-- kept per URL and a later GetAsync of that URL with `nocache` false gets it
-- back after a frame without reaching the daemon. The engine does not say
-- how long answers stay cached: here they stay until the host is dropped.

local Scheduler = require("scheduler")
local json = require("json")
local HttpLimit = require("http_limit")

local REQUEST_TIMEOUT = 30
local DAEMON_PORT = "45678"

local REASONS = {
	[400] = "Bad Request",
	[401] = "Unauthorized",
	[403] = "Forbidden",
	[404] = "Not Found",
	[500] = "Internal Server Error",
	[502] = "Bad Gateway",
	[503] = "Service Unavailable",
}

local LOCKED_HEADERS = {
	["content-type"] = true,
	["content-length"] = true,
	["host"] = true,
	["user-agent"] = true,
	["connection"] = true,
	["accept-encoding"] = true,
}

local function percentDecode(text)
	text = string.gsub(text, "+", " ")
	return (string.gsub(text, "%%(%x%x)", function(hex)
		return string.char(tonumber(hex, 16))
	end))
end

local function parseUrl(url)
	local host, port, rest = string.match(url, "^http://([^:/]+):(%d+)(.*)$")
	if host == nil then
		return nil
	end
	local path, rawQuery = string.match(rest, "^([^?]*)%??(.*)$")
	local query = {}
	for pair in string.gmatch(rawQuery, "[^&]+") do
		local key, value = string.match(pair, "^([^=]*)=?(.*)$")
		query[percentDecode(key)] = percentDecode(value)
	end
	return { host = host, port = port, path = path, rawQuery = rawQuery, query = query }
end

local function checkHeaders(headers)
	if headers == nil then
		return
	end
	for name in pairs(headers) do
		if LOCKED_HEADERS[string.lower(name)] then
			error('Header "' .. name .. '" is not allowed!', 0)
		end
	end
end

return function(host)
	local methods = {}
	local cache = {}

	local function perform(method, url, body, details)
		host.faults:check("HTTP " .. method)
		checkHeaders(details.headers)
		if type(url) ~= "string" then
			error("Argument 1 missing or nil", 0)
		end
		if method == "GET" and host.httpCache and not details.nocache and cache[url] ~= nil then
			Scheduler.wait(Scheduler.FRAME)
			host.cachedAnswers = host.cachedAnswers + 1
			return cache[url]
		end
		HttpLimit.admit(host)
		local parsed = parseUrl(url)
		local request = {
			time = host.scheduler.now,
			method = method,
			url = url,
			body = body,
			path = parsed and parsed.path or "",
			rawQuery = parsed and parsed.rawQuery or "",
			query = parsed and parsed.query or {},
			contentType = details.contentType,
			compress = details.compress,
			nocache = details.nocache,
			headers = details.headers,
		}
		-- The body is decoded for the tests' eyes only when they look at it.
		setmetatable(request, {
			__index = function(self, key)
				if key ~= "json" or body == nil then
					return nil
				end
				local decoded, value = pcall(json.decode, body)
				rawset(self, "json", decoded and value or false)
				return rawget(self, "json") or nil
			end,
		})
		-- The request travels and the daemon answers while the caller waits.
		-- A latency given as a function is asked per request, so requests of
		-- different tasks can be answered out of order.
		local latency = host.daemon.latency
		if type(latency) == "function" then
			latency = latency(request)
		end
		Scheduler.wait(latency)
		local response
		local isLocal = parsed ~= nil and (parsed.host == "127.0.0.1" or parsed.host == "localhost")
		if isLocal and parsed.port == DAEMON_PORT then
			response = host.daemon:handle(request)
		else
			response = { connectFail = true }
		end
		if response.silence then
			Scheduler.wait(REQUEST_TIMEOUT - latency)
			error("HttpError: Timedout", 0)
		end
		if response.connectFail then
			error("HttpError: ConnectFail", 0)
		end
		local status = response.status or 200
		if status < 200 or status > 299 then
			error(string.format("HTTP %d (%s)", status, REASONS[status] or "Error"), 0)
		end
		if method == "GET" then
			cache[url] = response.body or ""
		end
		return response.body or ""
	end

	function methods.GetAsync(_, url, nocache, headers)
		return perform("GET", url, nil, { nocache = nocache, headers = headers })
	end

	function methods.PostAsync(_, url, data, contentType, compress, headers)
		if type(data) ~= "string" then
			error("Argument 2 missing or nil", 0)
		end
		return perform("POST", url, data, {
			contentType = contentType or host.Enum.HttpContentType.ApplicationJson,
			compress = compress,
			headers = headers,
		})
	end

	function methods.JSONEncode(_, value)
		return json.encode(value)
	end

	function methods.JSONDecode(_, text)
		return json.decode(text)
	end

	function methods.GenerateGUID(_, wrapInCurlyBraces)
		local guid = host:nextGuid()
		if wrapInCurlyBraces == false then
			return guid
		end
		return "{" .. guid .. "}"
	end

	return methods
end
