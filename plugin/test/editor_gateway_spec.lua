-- The editor gateway against the emulated script editor, and against a
-- Studio without one (Source only).
local Host = require("host")
local support = require("support")

describe("EditorGateway", function()
	local host, gateway, script, RESULT

	local function setUp(options)
		host = Host.new(options)
		script = host:create("ModuleScript", "Util", host:service("ReplicatedStorage"), "return 1")
		local EditorGateway = host:loadModule("EditorGateway")
		RESULT = EditorGateway.RESULT
		gateway = EditorGateway.new({ game = host.game })
	end

	-- Writes from a task, as the bridge does, and runs until it returns.
	local function write(text, expected)
		local result, err
		host:run(function()
			result, err = gateway.write(script, text, expected)
		end)
		host:advance(1)
		return result, err
	end

	-- What the user does to a script's text in each kind of Studio.
	local STUDIOS = {
		{ name = "with the script editor", options = {}, type = function(text)
			host.editor:type(script, text)
		end },
		{ name = "without it", options = { scriptEditor = false }, type = function(text)
			script.Source = text
		end },
	}

	for _, studio in ipairs(STUDIOS) do
		describe(studio.name, function()
			before_each(function()
				setUp(studio.options)
				gateway.markSynced(script, "return 1")
			end)

			it("reads what the user sees", function()
				studio.type("typed")
				assert.are.equal("typed", gateway.read(script))
			end)

			it("writes over the synced text and remembers it as synced", function()
				assert.are.equal(RESULT.WRITTEN, write("return 2"))
				assert.are.equal("return 2", gateway.read(script))
				assert.are.equal("return 2", script.Source)
				assert.are.equal("return 2", gateway.synced(script))
			end)

			it("cancels a write over text the user typed and keeps the typing", function()
				studio.type("typed")
				assert.are.equal(RESULT.CANCELLED, write("from the daemon"))
				assert.are.equal("typed", gateway.read(script))
				assert.are.equal("return 1", gateway.synced(script))
				assert.are.same({}, host.editor.overwritten)
			end)

			it("refuses to claim a write another plugin undid at once", function()
				script:GetPropertyChangedSignal("Source"):Connect(function()
					if script.Source ~= "formatted" then
						script.Source = "formatted"
					end
				end)
				assert.are.equal(RESULT.REFUSED, write("return 2"))
				assert.are.equal("return 1", gateway.synced(script))
			end)

			it("reports a host call that raised", function()
				host.faults:enable(1)
				local result, err = write("return 2")
				host.faults:disable()
				assert.are.equal(RESULT.RAISED, result)
				assert.is_truthy(string.find(err, "Injected fault", 1, true))
				assert.are.equal("return 1", gateway.synced(script))
			end)
		end)
	end

	describe("with the script editor", function()
		before_each(function()
			setUp()
			gateway.markSynced(script, "return 1")
		end)

		it("cancels when the user types while the write travels to the editor", function()
			host.editor:open(script)
			local result
			host:run(function()
				result = gateway.write(script, "from the daemon")
			end)
			host:run(function()
				host.editor:type(script, "typed meanwhile")
			end)
			host:advance(5)
			assert.are.equal(RESULT.CANCELLED, result)
			assert.are.equal("typed meanwhile", gateway.read(script))
		end)

		for _, behaviour in ipairs(support.BEHAVIOURS) do
			it("passes typing on with the editor's text but not its own writes (" .. behaviour .. ")", function()
				setUp({ signalBehavior = behaviour })
				gateway.markSynced(script, "return 1")
				host.editor:open(script)
				local seen = {}
				gateway.onTyping(function(typedIn, text)
					table.insert(seen, { typedIn, text })
				end)
				assert.are.equal(RESULT.WRITTEN, write("return 2"))
				host.editor:type(script, "return 3")
				host:advance(0)
				assert.are.same({ { script, "return 3" } }, seen)
				assert.are.equal("return 2", script.Source)
			end)
		end
	end)

	it("has no typing to follow without the script editor", function()
		setUp({ scriptEditor = false })
		assert.is_false(gateway.hasEditor())
		assert.is_nil(gateway.onTyping(function() end))
	end)
end)
