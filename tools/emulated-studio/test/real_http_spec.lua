-- The real-HTTP HttpService answers like the engine's: bodies of 2xx
-- answers, "HTTP <code> (<reason>)" for others, ConnectFail and Timedout.
local HERE = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$") or "."
package.path = HERE .. "/../../../plugin/test/host/?.lua;" .. package.path

local Host = require("host")
local Scheduler = require("scheduler")
local json = require("json")
local realHttp = require("real_http")

local server = io.popen("exec node " .. HERE .. "/answers.mjs")
local port, pid = string.match(server:read("*l"), "^(%d+) (%d+)$")

local function freePort()
	local socket = require("socket")
	local probe = assert(socket.bind("127.0.0.1", 0))
	local _, free = probe:getsockname()
	probe:close()
	return free
end

-- Runs one HttpService call as a plugin task would and returns pcall's results.
local function call(method, url, body, options)
	local host = Host.new()
	local http = realHttp(host, options)
	local results
	host:run(function()
		results = { Scheduler.pcall(http[method], http, url, body) }
	end)
	host:advance(1)
	return unpack(results)
end

describe("real HTTP HttpService", function()
	teardown(function()
		os.execute("kill " .. pid)
		server:close()
	end)

	it("returns the body of a 2xx answer to GET and POST, posting JSON", function()
		local ok, body = call("GetAsync", "http://127.0.0.1:" .. port .. "/echo?token=a%20b")
		assert.is_true(ok)
		local seen = json.decode(body)
		assert.are.equal("GET", seen.method)
		assert.are.equal("/echo?token=a%20b", seen.url)
		ok, body = call("PostAsync", "http://127.0.0.1:" .. port .. "/echo", '{"x":1}')
		assert.is_true(ok)
		seen = json.decode(body)
		assert.are.same({ "POST", '{"x":1}', "application/json" }, { seen.method, seen.body, seen.type })
	end)

	it("raises the engine's texts for statuses outside 2xx", function()
		for _, case in ipairs({
			{ "/unauthorized", "HTTP 401 (Unauthorized)" },
			{ "/missing", "HTTP 404 (Not Found)" },
			{ "/teapot", "HTTP 418 (Error)" },
		}) do
			local ok, err = call("GetAsync", "http://127.0.0.1:" .. port .. case[1])
			assert.is_false(ok)
			assert.are.equal(case[2], err)
		end
	end)

	it("raises ConnectFail when nothing listens, and for addresses off this machine", function()
		for _, url in ipairs({ "http://127.0.0.1:" .. freePort() .. "/health", "http://example.com:45678/health" }) do
			local ok, err = call("GetAsync", url)
			assert.is_false(ok)
			assert.are.equal("HttpError: ConnectFail", err)
		end
	end)

	it("raises Timedout when the server stays silent", function()
		local ok, err = call("GetAsync", "http://127.0.0.1:" .. port .. "/silent", nil, { timeout = 1 })
		assert.is_false(ok)
		assert.are.equal("HttpError: Timedout", err)
	end)

	it("shows a request that blocks as the time it took on a host that follows the wall clock", function()
		local socket = require("socket")
		local host = Host.new()
		host.scheduler:followClock(socket.gettime)
		local http = realHttp(host, { timeout = 1 })
		local before, after, timerAt
		host.scheduler:delay(0.5, function()
			timerAt = host.scheduler:sync()
		end)
		host:run(function()
			before = host:now()
			Scheduler.pcall(http.GetAsync, http, "http://127.0.0.1:" .. port .. "/silent")
			after = host.scheduler:sync()
		end)
		host:advance(0.05)
		assert.is_true(after - before >= 0.9, "the clock moved " .. (after - before) .. " s")
		-- The timer fell due while the request blocked, and runs once it returned.
		assert.is_true(timerAt ~= nil and timerAt - before >= 0.9)
	end)

	it("fails to connect, without a request, while the port function gives none", function()
		local ok, err = call("GetAsync", "http://127.0.0.1:45678/echo", nil, { daemonPort = function()
			return nil
		end })
		assert.is_false(ok)
		assert.are.equal("HttpError: ConnectFail", err)
		ok, err = call("GetAsync", "http://127.0.0.1:45678/echo", nil, { daemonPort = function()
			return port
		end })
		assert.is_true(ok, err)
	end)

	it("sends the daemon's port to another one when asked", function()
		local host = Host.new()
		local http = realHttp(host, { daemonPort = tonumber(port) })
		local body
		host:run(function()
			body = http:PostAsync("http://127.0.0.1:45678/echo?token=t", "{}")
		end)
		host:advance(1)
		assert.are.equal("/echo?token=t", json.decode(body).url)
	end)
end)
