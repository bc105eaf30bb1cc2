-- The request budget against the emulated HttpService and its limit.
local Host = require("host")

describe("RequestBudget", function()
	local host, RequestBudget, budget, told, http

	local SCRIPT, OTHER, STATUS = "script", "other", "status"

	local function setUp(options)
		host = Host.new(options)
		RequestBudget = host:loadModule("RequestBudget")
		told = {}
		budget = RequestBudget.new({
			notify = function(text)
				table.insert(told, text)
			end,
		})
		http = host.game:GetService("HttpService")
	end

	before_each(function()
		setUp()
	end)

	-- A request to the emulated daemon, tagged so the test can see the order
	-- in which requests reached it.
	local function get(tag)
		return function()
			return http:GetAsync("http://127.0.0.1:45678/health?tag=" .. tag, true)
		end
	end

	local function reachedTags()
		local tags = {}
		for _, request in ipairs(host.daemon.requests) do
			table.insert(tags, request.query.tag)
		end
		return tags
	end

	local function allSucceeded(done)
		for _, outcome in ipairs(done) do
			assert.is_true(outcome.ok, outcome.result)
		end
	end

	-- "s1" .. "sN": the tags of N script events in the order they were made.
	local function scriptTags(count)
		local tags = {}
		for index = 1, count do
			tags[index] = "s" .. index
		end
		return tags
	end

	local function submitMany(kind, count, prefix, done)
		host:run(function()
			for index = 1, count do
				budget:submit(kind, get(prefix .. index), function(ok, result)
					table.insert(done, { ok = ok, result = result })
				end)
			end
		end)
	end

	it("starts at most 400 requests in any minute and delivers a burst of 1,000 script events in order", function()
		setUp({ httpLimit = { perMinute = 500 } })
		local done = {}
		submitMany(SCRIPT, 1000, "s", done)
		host:advance(180)
		assert.are.equal(1000, #done)
		allSucceeded(done)
		assert.are.equal(400, host:busiestMinute())
		assert.are.equal(0, host.httpRefused)
		assert.are.same(scriptTags(1000), reachedTags())
		assert.are.same({}, told)
	end)

	it("lets script events go first when a slot frees, then other requests, then status polls", function()
		budget = RequestBudget.new({ limit = 3, statusCeiling = 3 })
		local done = {}
		submitMany(OTHER, 3, "fill", done)
		host:run(function()
			budget:submit(STATUS, get("status"))
			budget:submit(OTHER, get("other"))
			budget:submit(SCRIPT, get("script1"))
			budget:submit(SCRIPT, get("script2"))
		end)
		host:advance(61)
		assert.are.same({ "fill1", "fill2", "fill3", "script1", "other", "status" }, reachedTags())
		host:advance(61)
		assert.are.same({ "fill1", "fill2", "fill3", "script1", "other", "status", "script2" }, reachedTags())
	end)

	it("holds status polls at their ceiling while script events use the rest of the budget", function()
		budget = RequestBudget.new({ limit = 10, statusCeiling = 6 })
		local done = {}
		submitMany(STATUS, 8, "poll", done)
		host:advance(1)
		assert.are.equal(6, #done)
		submitMany(SCRIPT, 4, "s", done)
		host:advance(1)
		assert.are.equal(10, #done)
		host:advance(60)
		assert.are.equal(12, #done)
	end)

	-- The emulated HttpService allows fewer requests than the budget, so the
	-- throttle error really comes back from the engine.
	it("treats the throttle error as a pause: retries in order, tells the user once, passes no error on", function()
		setUp({ httpLimit = { perMinute = 50 } })
		local done = {}
		submitMany(SCRIPT, 120, "s", done)
		host:advance(400)
		assert.are.equal(120, #done)
		allSucceeded(done)
		local tags = {}
		for _, tag in ipairs(reachedTags()) do
			if tags[#tags] ~= tag then
				table.insert(tags, tag)
			end
		end
		assert.is_true(host.httpRefused > 0)
		assert.are.same(scriptTags(120), tags)
		assert.are.same({ RequestBudget.THROTTLE_MESSAGE }, told)
	end)

	it("backs off longer while the throttle lasts and tells the user again only in a new episode", function()
		local throttles = 3
		local attempts = {}
		local function flaky()
			table.insert(attempts, host:now())
			if throttles > 0 then
				throttles = throttles - 1
				error(RequestBudget.THROTTLE_ERROR, 0)
			end
			return "ok"
		end
		local results = {}
		host:run(function()
			budget:submit(OTHER, flaky, function(ok, result)
				table.insert(results, { ok, result })
			end)
		end)
		host:advance(100)
		assert.are.same({ 0, 5, 15, 35 }, attempts)
		assert.are.same({ { true, "ok" } }, results)
		assert.are.equal(1, #told)
		assert.is_false(budget:isThrottled())
		throttles = 1
		host:run(function()
			budget:submit(OTHER, flaky)
		end)
		host:advance(10)
		assert.are.equal(2, #told)
	end)

	it("passes other errors to the caller without retrying them", function()
		host.daemon.up = false
		local ok, err
		host:run(function()
			ok, err = budget:call(OTHER, get("down"))
		end)
		host:advance(5)
		assert.are.same({ false, "HttpError: ConnectFail" }, { ok, err })
		assert.are.equal(1, #host.daemon.requests)
		assert.are.same({}, told)
	end)

	it("returns the answer to a caller that waits", function()
		host.daemon.healthBody = '{"status":"ok"}'
		local ok, body
		host:run(function()
			ok, body = budget:call(STATUS, get("health"))
		end)
		host:advance(1)
		assert.is_true(ok)
		assert.are.equal('{"status":"ok"}', body)
	end)

	-- Each row: requests already in the window, then the poll interval for
	-- a base of 2 seconds.
	local intervals = {
		{ 0, 2 },
		{ 199, 2 },
		{ 200, 4 },
		{ 299, 4 },
		{ 300, 60 },
	}
	for _, row in ipairs(intervals) do
		it("stretches a 2 s status poll to " .. row[2] .. " s with " .. row[1] .. " requests in the window", function()
			for _ = 1, row[1] do
				table.insert(budget.started, 0)
			end
			assert.are.equal(row[2], budget:pollInterval(2))
		end)
	end
end)
