-- The emulation itself: the engine behaviours the plugin's tests rely on.
local Host = require("host")
local Scheduler = require("scheduler")

describe("host emulation", function()
	local host

	before_each(function()
		host = Host.new()
	end)

	describe("signals", function()
		it("run handlers inside the change under Immediate and after it under Deferred", function()
			for _, behaviour in ipairs({ "Immediate", "Deferred" }) do
				host = Host.new({ signalBehavior = behaviour })
				local part = host:create("Script", "S", host:service("ServerStorage"))
				local seen = {}
				part:GetPropertyChangedSignal("Name"):Connect(function()
					table.insert(seen, "name:" .. part.Name)
				end)
				host:run(function()
					part.Name = "T"
					table.insert(seen, "after write")
				end)
				if behaviour == "Immediate" then
					assert.are.same({ "name:T", "after write" }, seen)
				else
					assert.are.same({ "after write", "name:T" }, seen)
				end
			end
		end)

		it("fire DescendantRemoving while the descendant is still in place", function()
			local storage = host:service("ServerStorage")
			local folder = host:create("Folder", "F", storage)
			local child = host:create("Script", "C", folder)
			local seen = {}
			storage.DescendantRemoving:Connect(function(descendant)
				table.insert(seen, { descendant.Name, descendant:GetFullName() })
			end)
			child.AncestryChanged:Connect(function(moved, parent)
				table.insert(seen, { moved.Name, parent })
			end)
			folder.Parent = nil
			assert.are.same({ { "F", "ServerStorage.F" }, { "C", "ServerStorage.F.C" }, { "F", nil } }, seen)
		end)

		it("fire Destroying before the instance is gone and lock its parent", function()
			local storage = host:service("ServerStorage")
			local script = host:create("Script", "S", storage)
			local parentSeen = "unset"
			script.Destroying:Connect(function()
				parentSeen = script.Parent
			end)
			script:Destroy()
			assert.are.equal(storage, parentSeen)
			assert.has_error(function()
				script.Parent = storage
			end, "The Parent property of S is locked, current parent: NULL, new parent ServerStorage")
		end)

		it("drop deferred calls of connections that Destroy disconnected, except Destroying", function()
			host = Host.new({ signalBehavior = "Deferred" })
			local script = host:create("Script", "S", host:service("ServerStorage"))
			local seen = {}
			script.AncestryChanged:Connect(function()
				table.insert(seen, "ancestry")
			end)
			script.Destroying:Connect(function()
				table.insert(seen, "destroying")
			end)
			script:Destroy()
			host:advance(0)
			assert.are.same({ "destroying" }, seen)
		end)
	end)

	describe("instances", function()
		it("refuse classes Instance.new cannot create", function()
			for _, className in ipairs({ "Bogus", "Workspace", "DataModel" }) do
				assert.has_error(function()
					host.Instance.new(className)
				end, 'Unable to create an Instance of type "' .. className .. '"')
			end
			assert.are.equal("ModuleScript", host.Instance.new("ModuleScript").ClassName)
		end)

		it("raise on unknown members and services", function()
			local script = host.Instance.new("Script")
			assert.has_error(function()
				return script.Nope
			end, 'Nope is not a valid member of Script "Script"')
			assert.has_error(function()
				host.game:GetService("Nope")
			end, "'Nope' is not a valid Service name")
			assert.are.equal(host:service("Lighting"), host.game:GetService("Lighting"))
		end)

		it("hide UniqueId unless the host is set to expose it", function()
			local script = host.Instance.new("Script")
			assert.has_error(function()
				return script.UniqueId
			end)
			host.uniqueIdMode = "readable"
			assert.are.equal(19, #script.UniqueId)
		end)

		it("keep attributes of simple types only", function()
			local script = host.Instance.new("Script")
			assert.is_nil(script:GetAttribute("A"))
			script:SetAttribute("A", "x")
			assert.are.equal("x", script:GetAttribute("A"))
			assert.has_error(function()
				script:SetAttribute("B", {})
			end)
		end)
	end)

	describe("HttpService", function()
		local http

		local function request(fn)
			local ok, result
			host:run(function()
				ok, result = Scheduler.pcall(fn)
			end)
			host:advance(60)
			return ok, result
		end

		before_each(function()
			http = host.game:GetService("HttpService")
		end)

		it("raises the status code and reason for unsuccessful answers", function()
			host.daemon:queue("GET /health", { status = 401, body = "{}" })
			assert.are.same({ false, "HTTP 401 (Unauthorized)" }, { request(function()
				return http:GetAsync("http://127.0.0.1:45678/health")
			end) })
			host.daemon.up = false
			assert.are.same({ false, "HttpError: ConnectFail" }, { request(function()
				return http:GetAsync("http://127.0.0.1:45678/health")
			end) })
		end)

		it("times out on silence after thirty seconds", function()
			host.daemon:queue("GET /health", { silence = true })
			local failedAt
			host:run(function()
				Scheduler.pcall(function()
					return http:GetAsync("http://127.0.0.1:45678/health")
				end)
				failedAt = host:now()
			end)
			host:advance(60)
			assert.are.equal(30, failedAt)
		end)

		it("refuses locked headers", function()
			local ok, err = request(function()
				return http:PostAsync("http://127.0.0.1:45678/rpc", "{}", nil, false, { ["Content-Type"] = "x" })
			end)
			assert.is_false(ok)
			assert.are.equal('Header "Content-Type" is not allowed!', err)
		end)

		it("encodes and decodes JSON the engine's way", function()
			assert.are.equal("[]", http:JSONEncode({}))
			assert.are.equal("[1,2]", http:JSONEncode({ 1, 2 }))
			assert.has_error(function()
				http:JSONEncode({ 1, x = 2 })
			end)
			assert.are.same({ b = { 1 } }, http:JSONDecode('{"a":null,"b":[1]}'))
			assert.has_error(function()
				http:JSONDecode("{")
			end, "Can't parse JSON")
		end)

		-- JSONDecode runs on lua-cjson; dkjson in Lua is the reference. They
		-- must agree on every text that is JSON, and the fast one must refuse
		-- what the reference refuses and the texts the reference lets through
		-- although they are not JSON.
		it("decodes as the Lua reference does and refuses what is not JSON", function()
			local json = require("json")
			local agreed = {
				'{"a":null,"b":[1,null,3],"c":{"d":null}}',
				"null",
				'[{"path":"ServerStorage.A","source":"-- \\u00e9 \\ud83d\\ude00 \\"q\\" \\\\ \\/","pending":true}]',
				'{"n":[0,-0,1.5,-2e3,1E2,123456789012345,1e400],"t":true,"f":false,"e":[],"o":{}}',
				' \n\t{ "spaced" : [ 1 , 2 ] } \r\n',
				'"a \255 line\nbreak"',
				'{"dup":1,"dup":2}',
			}
			for _, text in ipairs(agreed) do
				assert.are.same(json.decodeReference(text), json.decode(text), text)
			end
			local refusedByBoth = { "", "{", '"abc', "[,1]", "NaN", "Infinity", "-", "'a'", "[1,2],", "true x" }
			local refusedBeyondReference = { "[1 2]", "[1,]", '{"a":1,}', "{1:2}", '{"a"}', '{"a":1 "b":2}', "01", ".5",
				'"\\x"', '"\\ud83d"', '"\0"' }
			for _, text in ipairs(refusedByBoth) do
				assert.has_error(function()
					json.decodeReference(text)
				end, "Can't parse JSON", text)
			end
			for _, list in ipairs({ refusedByBoth, refusedBeyondReference }) do
				for _, text in ipairs(list) do
					assert.has_error(function()
						http:JSONDecode(text)
					end, "Can't parse JSON", text)
				end
			end
		end)

		describe("request limit", function()
			-- Starts `count` requests at once, each in a task of its own, and
			-- returns the errors they raised, by text.
			local function burst(count)
				local failures = {}
				for _ = 1, count do
					host:run(function()
						local ok, err = Scheduler.pcall(function()
							return http:GetAsync("http://127.0.0.1:45678/health", true)
						end)
						if not ok then
							failures[err] = (failures[err] or 0) + 1
						end
					end)
				end
				return failures
			end

			it("is off unless a test turns it on", function()
				assert.are.same({}, burst(600))
				host:advance(60)
				assert.are.equal(600, host:busiestMinute())
			end)

			it("refuses requests over 500 in a minute and admits them again once the minute has passed", function()
				host.httpLimit = { perMinute = 500 }
				assert.are.same({ ["Number of requests exceeded limit"] = 100 }, burst(600))
				host:advance(59)
				assert.are.same({ ["Number of requests exceeded limit"] = 1 }, burst(1))
				host:advance(1)
				assert.are.same({}, burst(1))
				host:advance(60)
				assert.are.equal(500, host:busiestMinute())
			end)

			it("stalls requests over the limit in the stall mode instead of failing them", function()
				host.httpLimit = { perMinute = 500, mode = "stall", stallSeconds = 30 }
				assert.are.same({}, burst(510))
				host:advance(0)
				assert.are.equal(500, #host.httpSent)
				host:advance(31)
				assert.are.equal(500, #host.httpSent)
				host:advance(30)
				assert.are.equal(510, #host.httpSent)
				assert.are.equal(500, host:busiestMinute())
			end)
		end)

		describe("GetAsync cache", function()
			local function get(nocache)
				local ok, body
				host:run(function()
					ok, body = Scheduler.pcall(function()
						return http:GetAsync("http://127.0.0.1:45678/health", nocache)
					end)
				end)
				host:advance(1)
				assert.is_true(ok, body)
				return body
			end

			local cases = {
				{ cache = true, nocache = false, second = "first", reached = 1 },
				{ cache = true, nocache = true, second = "second", reached = 2 },
				{ cache = false, nocache = false, second = "second", reached = 2 },
			}
			for _, case in ipairs(cases) do
				it(string.format("with caching %s and nocache %s answers the second call with the %s body",
					tostring(case.cache), tostring(case.nocache), case.second), function()
					host.httpCache = case.cache
					host.daemon:queue("GET /health", { body = "first" })
					host.daemon:queue("GET /health", { body = "second" })
					assert.are.equal("first", get(case.nocache))
					assert.are.equal(case.second, get(case.nocache))
					assert.are.equal(case.reached, #host.httpSent)
				end)
			end
		end)

		it("makes GUIDs with or without braces", function()
			assert.is_truthy(string.match(http:GenerateGUID(false), "^%u?[%x]+%-%x+%-%x+%-%x+%-%x+$"))
			assert.are.equal(36, #http:GenerateGUID(false))
			assert.is_truthy(string.match(http:GenerateGUID(), "^{.*}$"))
		end)
	end)

	describe("task library", function()
		it("spawns at once, defers to the end of the turn, delays and waits on the virtual clock", function()
			local seen = {}
			host:run(function()
				host.task.defer(function()
					table.insert(seen, "deferred")
				end)
				host.task.spawn(function()
					table.insert(seen, "spawned")
				end)
				host.task.delay(2, function()
					table.insert(seen, "delayed at " .. host:now())
				end)
				local waited = host.task.wait(1.5)
				table.insert(seen, "waited " .. waited)
			end)
			assert.are.same({ "spawned", "deferred" }, seen)
			host:advance(5)
			assert.are.same({ "spawned", "deferred", "waited 1.5", "delayed at 2" }, seen)
		end)
	end)

	it("tells edit mode from a running and a paused play test", function()
		local runService = host.game:GetService("RunService")
		local expected = {
			{ "edit", true, false },
			{ "running", false, true },
			{ "paused", false, false },
		}
		for _, row in ipairs(expected) do
			host:setRunState(row[1])
			assert.are.same({ row[2], row[3] }, { runService:IsEdit(), runService:IsRunning() }, row[1])
		end
		assert.are.equal("running", Host.new({ isRunning = true }).runState)
	end)

	it("keeps plugin settings as JSON values, nil when never set", function()
		local plugin = host.pluginObject
		assert.is_nil(plugin:GetSetting("authToken"))
		plugin:SetSetting("authToken", "abc")
		assert.are.equal("abc", plugin:GetSetting("authToken"))
	end)
end)
