-- HttpService speaking real HTTP, for the emulated Studio that runs the
-- bridge against a daemon on 127.0.0.1 (LuaSocket, Debian's lua-socket).
--
-- It keeps the engine's contract: GetAsync and PostAsync return the body of
-- a 2xx answer and raise "HTTP <code> (<reason>)" for any other status,
-- "HttpError: ConnectFail" when nothing listens and "HttpError: Timedout"
-- when the daemon stays silent. JSON and GUIDs are the emulation's own.
--
-- Simplification: the request blocks the emulated Studio while it runs (the
-- engine yields the calling script instead); afterwards the caller gives way
-- for one frame, as a yielding call would. Requests to loopback take
-- milliseconds, so other tasks only start that much later.

local http = require("socket.http")
local ltn12 = require("ltn12")
local Scheduler = require("scheduler")
local makeHttp = require("http")

local REQUEST_TIMEOUT = 10

local REASONS = {
	[400] = "Bad Request",
	[401] = "Unauthorized",
	[403] = "Forbidden",
	[404] = "Not Found",
	[405] = "Method Not Allowed",
	[500] = "Internal Server Error",
	[502] = "Bad Gateway",
	[503] = "Service Unavailable",
}

local function isLoopback(url)
	local host = string.match(url, "^http://([^:/]+)")
	return host == "127.0.0.1" or host == "localhost"
end

-- The socket library's failure texts, in the engine's words.
local function engineError(socketError)
	local text = tostring(socketError)
	if string.find(text, "timeout", 1, true) then
		return "HttpError: Timedout"
	end
	return "HttpError: ConnectFail"
end

local function request(method, url, body, timeout)
	if type(url) ~= "string" then
		error("Argument 1 missing or nil", 0)
	end
	if not isLoopback(url) then
		-- The emulated Studio reaches no further than this machine's loopback.
		error("HttpError: ConnectFail", 0)
	end
	local chunks = {}
	local headers = nil
	if body ~= nil then
		headers = { ["content-type"] = "application/json", ["content-length"] = tostring(#body) }
	end
	http.TIMEOUT = timeout
	local ok, status = http.request({
		url = url,
		method = method,
		headers = headers,
		source = body and ltn12.source.string(body) or nil,
		sink = ltn12.sink.table(chunks),
	})
	Scheduler.wait(0)
	if ok == nil then
		error(engineError(status), 0)
	end
	if type(status) ~= "number" or status < 200 or status > 299 then
		error(string.format("HTTP %s (%s)", tostring(status), REASONS[status] or "Error"), 0)
	end
	return table.concat(chunks)
end

-- Options: `daemonPort` sends requests for the daemon's port (45678) to
-- another port on the same address: a number, or a function asked before
-- every request that gives the port or nil, when the daemon is known to be
-- down (the request then fails to connect, whoever listens on 45678);
-- `timeout` replaces the 10 s a silent server is given.
return function(host, options)
	local methods = makeHttp(host)
	options = options or {}
	local daemonPort = options.daemonPort
	local timeout = options.timeout or REQUEST_TIMEOUT

	local function route(url)
		if daemonPort == nil or type(url) ~= "string" or not string.find(url, "^http://[^:/]+:45678") then
			return url
		end
		local port = daemonPort
		if type(daemonPort) == "function" then
			port = daemonPort()
		end
		if port == nil then
			error("HttpError: ConnectFail", 0)
		end
		return (string.gsub(url, "^(http://[^:/]+):45678", "%1:" .. port, 1))
	end

	function methods.GetAsync(_, url)
		return request("GET", route(url), nil, timeout)
	end

	function methods.PostAsync(_, url, data)
		if type(data) ~= "string" then
			error("Argument 2 missing or nil", 0)
		end
		return request("POST", route(url), data, timeout)
	end

	return methods
end
