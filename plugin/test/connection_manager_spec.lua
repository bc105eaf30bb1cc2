local Host = require("host")

local DOWN = "HttpError: ConnectFail"

describe("ConnectionManager", function()
	local host, utils, ConnectionManager, manager

	local function newManager(options)
		options = options or {}
		host = Host.new(options.host)
		utils = host:loadModule("BridgeUtils")
		ConnectionManager = host:loadModule("ConnectionManager")
		manager = ConnectionManager.new({
			plugin = host.pluginObject,
			utils = utils,
			placeId = "77",
			placeInfo = { placeName = "Arena", gameId = "9", jobId = "" },
		})
	end

	-- Runs fn in a task and the clock until it has finished; returns its results.
	local function call(fn)
		local results, done = nil, false
		host:run(function()
			results = { fn() }
			done = true
		end)
		local waited = 0
		while not done and waited < 120 do
			host:advance(0.01)
			waited = waited + 0.01
		end
		assert.is_true(done, "call did not finish")
		return unpack(results)
	end

	-- The queued script events as {type, payload}.
	local function queued()
		local list = {}
		for _, item in ipairs(manager.scriptQueue) do
			table.insert(list, { type = item.type, payload = item.payload })
		end
		return list
	end

	local function connectNow()
		call(function()
			manager:connect()
		end)
	end

	local function statusLog()
		local log = {}
		manager:onStatus(function(state, details)
			table.insert(log, { state = state, details = details, time = host:now() })
		end)
		return log
	end

	before_each(function()
		newManager()
	end)

	after_each(function()
		assert.are.same({}, host.errors)
	end)

	describe("envelopes", function()
		it("wraps every message with a fresh GUID, the place and an object payload", function()
			host.daemon.requireToken = false
			call(function()
				manager:send("a:one", nil)
				manager:send("a:two", {})
				manager:send("a:three", { path = "X", list = {} })
			end)
			local sent = host.daemon:envelopes()
			assert.are.equal(3, #sent)
			assert.are.same({ __empty = true }, sent[1].payload)
			assert.are.same({ __empty = true }, sent[2].payload)
			assert.are.same({ path = "X", list = {} }, sent[3].payload)
			assert.is_truthy(string.find(host.daemon:requestsTo("POST", "/rpc")[3].body, '"list":[]', 1, true))
			for _, envelope in ipairs(sent) do
				assert.are.equal("1", envelope.version)
				assert.are.equal("77", envelope.placeId)
				assert.are.equal(36, #envelope.requestId)
			end
			assert.are_not.equal(sent[1].requestId, sent[2].requestId)
			local request = host.daemon:requestsTo("POST", "/rpc")[1]
			assert.are.equal(host.Enum.HttpContentType.ApplicationJson, request.contentType)
			assert.is_false(request.compress)
			assert.is_nil(request.headers)
		end)

		it("takes the host's place id when none is given", function()
			host.placeId = 5150
			assert.are.equal("5150", ConnectionManager.new({ utils = utils }).placeId)
			host.placeId = 0
			assert.are.equal("0", ConnectionManager.new({ utils = utils }).placeId)
		end)
	end)

	-- Puts a token in the manager's hands the way it gets one: from the
	-- daemon's /auth-token. The daemon then accepts that token; the fetch is
	-- left out of the recorded traffic.
	local function holdToken(token)
		host.daemon.token = token
		assert.is_true(call(function()
			return manager:_fetchAuthToken()
		end))
		host.daemon:clear()
	end

	-- Records every plugin setting write, then lets it through.
	local function spySettingWrites()
		local writes = {}
		local methods = host.classMethods.Plugin
		local write = methods.SetSetting
		methods.SetSetting = function(pluginObject, key, value)
			table.insert(writes, { key = key, value = value })
			return write(pluginObject, key, value)
		end
		return writes
	end

	describe("token placement", function()
		local cases = {
			{ "no token held: no parameter", nil, "/rpc", "http://127.0.0.1:45678/rpc" },
			{ "path without a query", "abc", "/rpc", "http://127.0.0.1:45678/rpc?token=abc" },
			{ "path with a query", "abc", "/daemon/x?y=1", "http://127.0.0.1:45678/daemon/x?y=1&token=abc" },
			{ "token percent-encoded", "a b/c+d\n", "/rpc", "http://127.0.0.1:45678/rpc?token=a%20b%2Fc%2Bd%0D%0A" },
		}
		for _, case in ipairs(cases) do
			it(case[1], function()
				if case[2] ~= nil then
					holdToken(case[2])
				end
				assert.are.equal(case[4], manager:_buildHttpPath(case[3]))
			end)
		end

		it("is decoded by the daemon to the token it handed out", function()
			holdToken("t+k/=&?")
			call(function()
				manager:send("git:status")
			end)
			local request = host.daemon:requestsTo("POST", "/rpc")[1]
			assert.are.equal("t+k/=&?", request.query.token)
			assert.are.equal(200, request.response.status)
		end)
	end)

	describe("the access token", function()
		it("never reaches plugin settings, however it is fetched, refreshed or used", function()
			local writes = spySettingWrites()
			connectNow()
			host:advance(2)
			-- The daemon rotates its token: the next request is refused, a new
			-- one is fetched and used.
			host.daemon.token = "token-two"
			host:advance(2)
			call(function()
				manager:postLocal("/daemon/repair", nil)
				manager:restartDaemon()
			end)
			host:advance(5)
			assert.are.equal("token-two", host.daemon:requestsTo("POST", "/daemon/repair")[1].query.token)
			assert.are.same({}, writes)
			assert.are.same({}, host.settings)
		end)

		it("comes fresh from the daemon after a restart, whatever Studio's HTTP cache holds", function()
			newManager({ host = { httpCache = true } })
			connectNow()
			host:advance(3)
			-- The daemon goes away and comes back with a new token.
			host.daemon.up = false
			host:advance(3)
			host.daemon.token = "token-two"
			host.daemon.up = true
			call(function()
				manager:sendScriptEvent("script:write", { path = "A" }, { keys = { "A" } })
			end)
			host:advance(5)
			local writes = host.daemon:envelopes("script:write", true)
			assert.are.equal(1, #writes)
			local delivered = host.daemon:requestsTo("POST", "/rpc")
			assert.are.equal("token-two", delivered[#delivered].query.token)
			assert.are.same({}, queued())
			assert.are.equal(0, host.cachedAnswers)
			for _, request in ipairs(host.daemon.requests) do
				if request.method == "GET" then
					assert.is_true(request.nocache, request.path)
				end
			end
		end)

		local leftovers = {
			{ "a token left by an earlier build is overwritten", "from-last-session", { { key = "authToken", value = "" } } },
			{ "an empty setting is left alone", "", {} },
			{ "a setting never written is left alone", nil, {} },
		}
		for _, case in ipairs(leftovers) do
			it("at start-up: " .. case[1], function()
				host.settings.authToken = case[2]
				local writes = spySettingWrites()
				local fresh = ConnectionManager.new({ plugin = host.pluginObject, utils = utils })
				assert.are.same(case[3], writes)
				assert.are.equal(case[2] and "" or nil, host.settings.authToken)
				assert.is_nil(fresh:_getToken())
			end)
		end

		it("left over in the setting is never sent, even when no new one can be had", function()
			newManager({ host = { settings = { authToken = "from-last-session" } } })
			host.daemon.token = nil
			host.daemon.requireToken = false
			connectNow()
			host:advance(3)
			assert.are.equal("", host.settings.authToken)
			local posts = host.daemon:requestsTo("POST", "/rpc")
			assert.is_true(#posts > 0)
			for _, request in ipairs(posts) do
				assert.is_nil(request.query.token)
			end
			assert.are.equal(1,
				host:countMessages("Veltrane connected, but auth token refresh failed: Auth token response missing token"))
		end)

		it("is not needed to start: settings that fail to read or write are passed over", function()
			host.settings.authToken = "from-last-session"
			host.faults:enable(1)
			local fresh = ConnectionManager.new({ plugin = host.pluginObject, utils = utils })
			host.faults:disable()
			assert.are.equal(1, host.faults.injected["plugin setting read"])
			assert.are.equal(1, host.faults.injected["plugin setting write"])
			assert.is_nil(fresh:_getToken())
		end)
	end)

	describe("unauthorized requests", function()
		it("clear the token, fetch a new one and repeat the same envelope once", function()
			holdToken("old")
			host.daemon.token = "new"
			local answered = nil
			call(function()
				manager:send("agent:status", nil, function(payload)
					answered = payload
				end)
			end)
			local posts = host.daemon:requestsTo("POST", "/rpc")
			assert.are.equal(2, #posts)
			assert.are.equal("old", posts[1].query.token)
			assert.are.equal("new", posts[2].query.token)
			assert.are.equal(posts[1].body, posts[2].body)
			assert.are.equal(1, #host.daemon:requestsTo("GET", "/auth-token"))
			assert.are.equal("http://127.0.0.1:45678/rpc?token=new", manager:_buildHttpPath("/rpc"))
			assert.are.same({}, answered)
		end)

		it("give up after one failed fetch, holding no token", function()
			holdToken("old")
			host.daemon.token = nil
			local requestId, err = call(function()
				return manager:send("agent:status")
			end)
			assert.is_nil(requestId)
			assert.are.equal("HTTP 401 (Unauthorized)", err)
			assert.are.equal(1, #host.daemon:requestsTo("POST", "/rpc"))
			assert.are.equal(1, #host.daemon:requestsTo("GET", "/auth-token"))
			assert.are.equal("http://127.0.0.1:45678/rpc", manager:_buildHttpPath("/rpc"))
			assert.are.same({ "Unable to send agent:status: HTTP 401 (Unauthorized)" }, host:messages())
		end)

		it("are repeated at most once", function()
			host.daemon:route("POST /rpc", { status = 401, body = "{}" })
			call(function()
				manager:send("git:status")
			end)
			assert.are.equal(2, #host.daemon:requestsTo("POST", "/rpc"))
			assert.are.equal(1, #host.daemon:requestsTo("GET", "/auth-token"))
		end)

		it("count when the error names the word in any case", function()
			assert.is_true(manager:_isUnauthorized("HTTP 401 (Unauthorized)"))
			assert.is_true(manager:_isUnauthorized("request UNAUTHORIZED"))
			assert.is_false(manager:_isUnauthorized("HTTP 403 (Forbidden)"))
			assert.is_false(manager:_isUnauthorized(nil))
		end)
	end)

	describe("connecting", function()
		it("replaces the token it holds with a fresh one", function()
			holdToken("from-before-a-restart")
			host.daemon.token = "token-one"
			connectNow()
			assert.are.equal("token-one", host.daemon:requestsTo("POST", "/rpc")[1].query.token)
			assert.is_true(manager.connected)
			assert.is_false(manager.connecting)
		end)

		it("keeps using the token it holds when the fetch fails, and says so", function()
			holdToken("from-before-a-restart")
			host.daemon:queue("GET /auth-token", { status = 200, body = '{"token":""}' })
			connectNow()
			assert.are.equal(1, #host.daemon:requestsTo("GET", "/auth-token"))
			assert.are.equal("from-before-a-restart", host.daemon:requestsTo("POST", "/rpc")[1].query.token)
			assert.are.equal(1,
				host:countMessages("Veltrane connected, but auth token refresh failed: Auth token response missing token"))
			assert.is_true(manager.connected)
		end)

		it("runs the after-connect steps in order", function()
			local log = statusLog()
			connectNow()
			host:advance(0.5)
			local paths = {}
			for _, request in ipairs(host.daemon.requests) do
				local label = request.method .. " " .. request.path
				if request.json and request.json.type then
					label = request.json.type
				end
				table.insert(paths, label)
			end
			assert.are.same({
				"GET /health", "GET /auth-token", "POST /daemon/update/check", "watch:subscribe",
				"script:list", "agent:recentActions", "daemon:health", "git:status", "agent:status",
				"script:list",
			}, { unpack(paths, 1, 10) })
			assert.are.same({ includeSource = true, pluginVersion = "1.0.0", placeName = "Arena", gameId = "9",
				jobId = "" }, host.daemon:envelopes("watch:subscribe")[1].payload)
			assert.are.same({ includeSource = true, includeDeleted = true },
				host.daemon:envelopes("script:list")[1].payload)
			assert.are.same({ "reconnecting", "connected", "connected" }, { log[1].state, log[2].state, log[3].state })
			assert.are.same({ health = { status = "ok", version = "test" } }, log[2].details)
			assert.are.equal(1, host:countMessages("Veltrane connected over HTTP"))
		end)

		it("counts a health answer that is not JSON as reachable", function()
			host.daemon.healthBody = "OK"
			connectNow()
			assert.is_true(manager.connected)
		end)

		it("does not connect when disconnected while the probe is under way", function()
			local log = statusLog()
			host:run(function()
				manager:connect()
			end)
			manager:disconnect()
			host:advance(5)
			assert.is_false(manager.connected)
			assert.are.same({}, host.daemon:envelopes())
			assert.are.equal("disconnected", log[#log].state)
		end)

		it("keeps a single poll loop when a restart comes during a tick that hangs", function()
			connectNow()
			host:advance(1.5)
			-- The next tick's script list gets no answer until the request times out.
			host.daemon:queue("POST /rpc", { silence = true })
			host:advance(1.2)
			call(function()
				manager:restartDaemon()
			end)
			host:advance(40)
			host.daemon:clear()
			host:advance(10)
			local lists = #host.daemon:envelopes("script:list")
			assert.is_true(lists >= 8 and lists <= 10, "script lists in 10 s: " .. lists)
		end)

		it("does nothing while probing, once connected, or after disconnect", function()
			host:run(function()
				manager:connect()
			end)
			host:run(function()
				manager:connect()
			end)
			host:advance(0.5)
			assert.are.equal(1, #host.daemon:requestsTo("GET", "/health"))
			connectNow()
			assert.are.equal(1, #host.daemon:requestsTo("GET", "/health"))
			local log = statusLog()
			manager:disconnect()
			assert.are.same("disconnected", log[1].state)
			connectNow()
			host:advance(10)
			assert.are.equal(1, #host.daemon:requestsTo("GET", "/health"))
		end)
	end)

	describe("reconnecting", function()
		it("backs off 1, 2, 4, 8, 16, 30, 30 seconds and prompts once per outage", function()
			host.daemon.up = false
			local log = statusLog()
			local missing = {}
			manager:on("daemon:missing", function(event)
				table.insert(missing, event)
			end)
			host:run(function()
				manager:connect()
			end)
			host:advance(95)
			local probes = host.daemon:requestsTo("GET", "/health")
			assert.are.equal(8, #probes)
			local gaps = {}
			for index = 2, #probes do
				local gap = probes[index].time - probes[index - 1].time - host.daemon.latency
				table.insert(gaps, math.floor(gap * 1000 + 0.5) / 1000)
			end
			assert.are.same({ 1, 2, 4, 8, 16, 30, 30 }, gaps)
			local delays = {}
			for _, entry in ipairs(log) do
				if entry.details.delay then
					table.insert(delays, entry.details.delay)
				end
			end
			assert.are.same({ 1, 2, 4, 8, 16, 30, 30, 30 }, delays)
			assert.are.same({ { downloadUrl = "https://ostrovane.com/download", error = DOWN } }, missing)
			assert.are.equal(1,
				host:countMessages("Veltrane desktop app is not running. Open Veltrane to download and install it."))
			-- One message for the whole outage, however many probes fail.
			assert.are.equal(1, host:countMessages("Veltrane cannot reach daemon over HTTP: " .. DOWN))

			host.daemon.up = true
			host:advance(31)
			assert.is_true(manager.connected)
			assert.are.equal(1, manager.backoff)
			assert.is_false(manager.daemonInstallPromptShown)
		end)

		it("prompts again in the next outage", function()
			connectNow()
			call(function()
				manager:restartDaemon()
			end)
			host.daemon.up = false
			host:advance(2.5)
			assert.are.equal(1,
				host:countMessages("Veltrane desktop app is not running. Open Veltrane to download and install it."))
			host.daemon.up = true
			host:advance(3)
			assert.is_true(manager.connected)
			call(function()
				manager:restartDaemon()
			end)
			host.daemon.up = false
			host:advance(2.5)
			assert.are.equal(2,
				host:countMessages("Veltrane desktop app is not running. Open Veltrane to download and install it."))
		end)
	end)

	describe("script events", function()
		it("queue silently when undeliverable; other messages are notified", function()
			host.daemon.up = false
			call(function()
				manager:sendScriptEvent("script:write", { path = "A" })
				manager:send("git:status")
				manager:sendScriptEvent("script:delete", { path = "B" })
			end)
			assert.are.same({
				{ type = "script:write", payload = { path = "A" } },
				{ type = "script:delete", payload = { path = "B" } },
			}, queued())
			assert.are.same({ "Unable to send git:status: " .. DOWN }, host:messages())
		end)

		it("are sent again in order, in new envelopes, at the next connection", function()
			host.daemon.up = false
			call(function()
				manager:sendScriptEvent("script:write", { path = "A" })
				manager:sendScriptEvent("script:delete", { path = "B" })
			end)
			local failedIds = {}
			for _, envelope in ipairs(host.daemon:envelopes()) do
				failedIds[envelope.requestId] = true
			end
			host.daemon.up = true
			connectNow()
			local delivered = {}
			for _, envelope in ipairs(host.daemon:envelopes(nil, true)) do
				if envelope.type == "script:write" or envelope.type == "script:delete" then
					table.insert(delivered, envelope)
				end
			end
			assert.are.equal(2, #delivered)
			assert.are.same({ path = "A" }, delivered[1].payload)
			assert.are.same({ path = "B" }, delivered[2].payload)
			assert.is_nil(failedIds[delivered[1].requestId])
			assert.is_nil(failedIds[delivered[2].requestId])
			assert.are.same({}, manager.scriptQueue)
		end)

		it("pile up while a connected daemon is away and go out once it answers again", function()
			connectNow()
			host.daemon.up = false
			host:advance(3.5)
			assert.are.equal("connected", manager.status)
			assert.are.equal(1, host:countMessages("Unable to send script:list: " .. DOWN))
			assert.are.same({ "Veltrane connected over HTTP", "Unable to send script:list: " .. DOWN }, host:messages())
			call(function()
				manager:sendScriptEvent("script:write", { path = "A" })
				manager:sendScriptEvent("script:delete", { path = "B" })
			end)
			assert.are.equal(2, #manager.scriptQueue)
			host.daemon.up = true
			host.daemon:clear()
			host:advance(1.5)
			local delivered = host.daemon:scriptTraffic(true)
			assert.are.same({ "script:write", "script:delete" }, { delivered[1].type, delivered[2].type })
			assert.are.same({ path = "A" }, delivered[1].payload)
			assert.are.same({}, manager.scriptQueue)
			assert.are.same({}, host.daemon:envelopes("watch:subscribe"))
		end)
	end)

	describe("answers", function()
		local function answerWith(body)
			host.daemon:queue("POST /rpc", { status = 200, body = body })
		end

		it("reach the callback before send returns", function()
			local seen = {}
			call(function()
				manager:send("thing:do", { a = 1 }, function(payload, envelope)
					table.insert(seen, { payload, envelope.type })
				end)
				table.insert(seen, "returned")
			end)
			assert.are.same({ { {}, "thing:do" }, "returned" }, seen)
		end)

		it("with another request id are raised by type and release the callback", function()
			answerWith('{"type":"watch:event","requestId":"other","payload":{"kind":"updated"}}')
			local called, raised = false, nil
			manager:on("watch:event", function(payload, envelope)
				raised = { payload, envelope.requestId }
			end)
			local requestId = call(function()
				return manager:send("thing:do", nil, function()
					called = true
				end)
			end)
			assert.is_false(called)
			assert.is_nil(manager.pending[requestId])
			assert.are.same({}, manager.pending)
			assert.are.same({ { kind = "updated" }, "other" }, raised)
		end)

		local errorCases = {
			{ "message", '{"message":"No such place","code":"E1"}', "No such place", "No such place" },
			{ "code", '{"code":"E_PLACE"}', "E_PLACE", "E_PLACE" },
			{ "neither", "{}", "Daemon request failed", "Daemon error" },
		}
		for _, case in ipairs(errorCases) do
			it("of type error show the " .. case[1] .. " and skip the callback", function()
				local errors, called = {}, false
				manager:on("error", function(payload, envelope)
					table.insert(errors, { payload, envelope.type })
				end)
				host.daemon:onRpc("thing:do", function(envelope)
					return { response = true, status = 200, body = '{"type":"error","requestId":"'
						.. envelope.requestId .. '","payload":' .. case[2] .. "}" }
				end)
				host.daemon:onRpc("thing:other", function()
					return { response = true, status = 200, body = '{"type":"error","payload":' .. case[2] .. "}" }
				end)
				call(function()
					manager:send("thing:do", nil, function()
						called = true
					end)
					manager:send("thing:other")
				end)
				assert.is_false(called)
				assert.are.same({ case[3], case[4] }, host:messages())
				assert.are.equal(2, #errors)
				assert.are.equal("error", errors[1][2])
			end)
		end

		it("that do not decode to a table are refused and release the callback uncalled", function()
			local called = false
			for _, body in ipairs({ "<html>", '"text"', "" }) do
				answerWith(body)
				local requestId = call(function()
					return manager:send("thing:do", nil, function()
						called = true
					end)
				end)
				assert.is_nil(manager.pending[requestId])
			end
			assert.is_false(called)
			assert.are.equal(3, host:countMessages("Received invalid daemon message"))
		end)

		it("survive failing handlers and callbacks", function()
			local ran = {}
			manager:on("news", function()
				error("first broke", 0)
			end)
			manager:on("news", function()
				table.insert(ran, "second")
			end)
			manager:onStatus(function()
				error("listener broke", 0)
			end)
			answerWith('{"type":"news","payload":{}}')
			call(function()
				manager:send("thing:do")
				manager:send("thing:do", nil, function()
					error("callback broke", 0)
				end)
				manager:_setStatus("connected")
			end)
			assert.are.same({ "second" }, ran)
			assert.are.same({ "Handler failed for news: first broke", "Response handler failed: callback broke" },
				host:messages())
		end)
	end)

	describe("polling", function()
		it("asks for the script list every tick and the rest on their cadence", function()
			host.daemon.latency = 0.001
			connectNow()
			host.daemon:clear()
			local startedAt = host:now()
			host:advance(120)
			local counts = {}
			local listTimes = {}
			for _, envelope in ipairs(host.daemon:envelopes()) do
				counts[envelope.type] = (counts[envelope.type] or 0) + 1
			end
			for _, request in ipairs(host.daemon:requestsTo("POST", "/rpc")) do
				if request.json.type == "script:list" then
					table.insert(listTimes, request.time - startedAt)
				end
			end
			local ticks = counts["script:list"]
			assert.is_true(ticks >= 115 and ticks <= 120, "ticks: " .. ticks)
			assert.are.equal(math.floor((ticks + 1) / 2), counts["agent:recentActions"])
			assert.are.equal(math.floor((ticks + 1) / 4), counts["daemon:health"])
			assert.are.equal(counts["daemon:health"], counts["git:status"])
			assert.are.equal(counts["daemon:health"], counts["agent:status"])
			assert.are.equal(2, #host.daemon:requestsTo("POST", "/daemon/update/check"))
			for index = 2, #listTimes do
				local gap = listTimes[index] - listTimes[index - 1]
				assert.is_true(gap >= 1 and gap < 1.05, "gap " .. gap)
			end
		end)

		it("reports connected with each health answer", function()
			connectNow()
			local log = statusLog()
			host.daemon:onRpc("daemon:health", function()
				return { uptime = 5 }
			end)
			host:advance(8.5)
			local healthReports = 0
			for _, entry in ipairs(log) do
				if entry.state == "connected" and entry.details.health and entry.details.health.uptime == 5 then
					healthReports = healthReports + 1
				end
			end
			assert.are.equal(2, healthReports)
			assert.are.same({ uptime = 5 }, manager.lastHealth)
		end)
	end)

	describe("local daemon requests", function()
		it("fetch a token first when none is stored", function()
			local ok, body = call(function()
				return manager:postLocal("/daemon/repair", nil)
			end)
			assert.is_true(ok)
			assert.are.same({ ok = true }, body)
			local repair = host.daemon:requestsTo("POST", "/daemon/repair")[1]
			assert.are.equal('{"__empty":true}', repair.body)
			assert.are.equal("token-one", repair.query.token)
		end)

		it("report a failure and hand back its text", function()
			host.daemon.up = false
			local ok, err = call(function()
				return manager:postLocal("/daemon/repair", { force = true })
			end)
			assert.is_false(ok)
			assert.are.equal(DOWN, err)
			assert.are.equal(1, host:countMessages("Local daemon action failed: " .. DOWN))
		end)

		local updateCases = {
			{ "the result member", '{"result":{"updateAvailable":true}}', true, { updateAvailable = true } },
			{ "the whole answer", '{"updateAvailable":false}', true, { updateAvailable = false } },
			{ "an answer that is not an object", '"nope"', false, nil },
		}
		for _, case in ipairs(updateCases) do
			it("take " .. case[1] .. " as the update status", function()
				host.daemon:route("POST /daemon/update/check", { status = 200, body = case[2] })
				local events = {}
				manager:on("update:status", function(status, envelope)
					table.insert(events, { status, envelope })
				end)
				local ok, err = call(function()
					return manager:_checkUpdates()
				end)
				assert.are.equal(case[3], ok)
				assert.are.same(case[4], manager.lastUpdateStatus)
				if ok then
					assert.are.same({ { case[4] } }, events)
				else
					assert.are.equal("Invalid update response", err)
				end
			end)
		end

		it("run daemon actions with their success flag and result", function()
			host.daemon:route("POST /daemon/autostart/set", { status = 200, body = '{"success":false,"result":"denied"}' })
			local seen = nil
			local success, result = call(function()
				return manager:daemonAction("/daemon/autostart/set", { enabled = true }, function(...)
					seen = { ... }
				end)
			end)
			assert.is_false(success)
			assert.are.equal("denied", result)
			assert.are.same({ false, "denied" }, seen)
			assert.are.equal('{"enabled":true}', host.daemon:requestsTo("POST", "/daemon/autostart/set")[1].body)
		end)

		it("restart the daemon and connect again two seconds later", function()
			connectNow()
			local log = statusLog()
			local answer = nil
			local ok = call(function()
				return manager:restartDaemon(function(...)
					answer = { ... }
				end)
			end)
			assert.is_true(ok)
			assert.are.equal("{}", host.daemon:requestsTo("POST", "/daemon/restart")[1].body)
			assert.are.same({ true, { ok = true } }, answer)
			assert.are.same({ state = "reconnecting", details = { delay = 2, restarting = true } },
				{ state = log[1].state, details = log[1].details })
			local restartedAt = host:now()
			host.daemon:clear()
			host:advance(2.5)
			local probe = host.daemon:requestsTo("GET", "/health")[1]
			assert.is_true(probe.time >= restartedAt + 1.9)
			assert.is_true(manager.connected)
		end)

		it("report a failed restart", function()
			host.daemon.up = false
			local answer = nil
			local ok, err = call(function()
				return manager:restartDaemon(function(...)
					answer = { ... }
				end)
			end)
			assert.is_false(ok)
			assert.are.same({ false, DOWN }, answer)
			assert.are.equal(1, host:countMessages("Unable to restart daemon: " .. DOWN))
			assert.are.equal(DOWN, err)
		end)
	end)
end)
