-- The emulated script editor: documents whose text is not Source, typing,
-- and UpdateSourceAsync's callback, refusal and re-invocation.
local Host = require("host")
local Scheduler = require("scheduler")

describe("ScriptEditorService emulation", function()
	local host, editor, script

	before_each(function()
		host = Host.new({ sourceLag = 2 })
		editor = host.game:GetService("ScriptEditorService")
		script = host:create("ModuleScript", "Util", host:service("ReplicatedStorage"), "return 1")
	end)

	-- Calls UpdateSourceAsync from a task, as a plugin does, and runs the
	-- clock until it returns.
	local function update(callback, seconds)
		local outcome = {}
		host:run(function()
			outcome.ok, outcome.err = Scheduler.pcall(function()
				editor:UpdateSourceAsync(script, callback)
			end)
			outcome.doneAt = host:now()
		end)
		host:advance(seconds or 1)
		return outcome
	end

	it("shows typed text in the editor at once and in Source only after the lag or on close", function()
		local document = host.editor:open(script)
		assert.are.equal(document, editor:FindScriptDocument(script))
		assert.are.equal(script, document:GetScript())
		host.editor:type(script, "return 2")
		assert.are.equal("return 2", editor:GetEditorSource(script))
		assert.are.equal("return 2", document:GetText())
		assert.are.equal("return 1", script.Source)
		host:advance(1.9)
		assert.are.equal("return 1", script.Source)
		host:advance(0.2)
		assert.are.equal("return 2", script.Source)
		host.editor:type(script, "return 3")
		host.editor:close(script)
		assert.are.equal("return 3", script.Source)
		assert.is_nil(editor:FindScriptDocument(script))
		assert.has_error(function()
			document:GetText()
		end, "The script document is closed")
	end)

	it("waits for the last keystroke before Source catches up", function()
		host.editor:type(script, "a")
		host:advance(1.5)
		host.editor:type(script, "ab")
		host:advance(1.5)
		assert.are.equal("return 1", script.Source)
		host:advance(0.6)
		assert.are.equal("ab", script.Source)
	end)

	it("fires TextDocumentDidChange with the document and a change spanning the old text", function()
		local seen = {}
		editor.TextDocumentDidChange:Connect(function(document, changes)
			table.insert(seen, { document:GetScript(), changes })
		end)
		host.editor:open(script)
		script.Source = "line one\nline two"
		host.editor:type(script, "typed")
		assert.are.same({
			{ script, { { range = { start = { line = 1, character = 1 }, ["end"] = { line = 1, character = 9 } },
				text = "line one\nline two" } } },
			{ script, { { range = { start = { line = 1, character = 1 }, ["end"] = { line = 2, character = 9 } },
				text = "typed" } } },
		}, seen)
	end)

	it("gives Source for a script no one opened, and raises for what is not a script", function()
		assert.are.equal("return 1", editor:GetEditorSource(script))
		assert.is_nil(editor:FindScriptDocument(script))
		assert.has_error(function()
			editor:GetEditorSource(host:service("Workspace"))
		end, "GetEditorSource: argument 1 must be a LuaSourceContainer")
	end)

	it("is missing from a host without the script editor", function()
		host = Host.new({ scriptEditor = false })
		assert.has_error(function()
			host.game:GetService("ScriptEditorService")
		end, "'ScriptEditorService' is not a valid Service name")
	end)

	it("counts a Source write that replaces typed text as an overwrite", function()
		host.editor:type(script, "typed")
		script.Source = "from the plugin"
		assert.are.equal("from the plugin", editor:GetEditorSource(script))
		assert.are.same({ { script = script, typed = "typed", written = "from the plugin" } }, host.editor.overwritten)
	end)

	describe("UpdateSourceAsync", function()
		local function appendWorld(old)
			return old .. " world"
		end

		for _, isOpen in ipairs({ false, true }) do
			local label = isOpen and "an open script" or "a closed script"
			it("writes what the callback returns into " .. label .. " and yields", function()
				if isOpen then
					host.editor:open(script)
				end
				local calls = 0
				local outcome = update(function(old)
					calls = calls + 1
					return appendWorld(old)
				end)
				assert.is_true(outcome.ok)
				assert.is_true(outcome.doneAt > 0)
				assert.are.equal("return 1 world", script.Source)
				assert.are.equal("return 1 world", editor:GetEditorSource(script))
				assert.are.equal(1, calls)
			end)
		end

		it("cancels when the callback returns nil", function()
			host.editor:open(script)
			local outcome = update(function()
				return nil
			end)
			assert.is_true(outcome.ok)
			assert.are.equal("return 1", script.Source)
		end)

		it("refuses while Source trails the user's text and calls the callback again", function()
			host.editor:type(script, "typed")
			local given = {}
			local outcome = update(function(old)
				table.insert(given, old)
				return old .. "!"
			end, 5)
			assert.is_true(outcome.ok)
			assert.is_true(outcome.doneAt >= 2)
			assert.are.equal("typed!", script.Source)
			assert.are.equal("typed!", editor:GetEditorSource(script))
			assert.is_true(#given > 1)
			assert.is_true(host.editor.refusals > 0)
			for _, text in ipairs(given) do
				assert.are.equal("typed", text)
			end
		end)

		it("refuses when the user types while the update travels", function()
			host.editor:open(script)
			local given = {}
			host:run(function()
				editor:UpdateSourceAsync(script, function(old)
					table.insert(given, old)
					if #given == 1 then
						host.task.defer(function()
							host.editor:type(script, "typed meanwhile")
						end)
					end
					return "deploy"
				end)
			end)
			host:advance(10)
			assert.are.same({ "return 1", "typed meanwhile" }, { given[1], given[2] })
			assert.are.equal("deploy", editor:GetEditorSource(script))
		end)

		local refusals = {
			{ "a callback that yields", function()
				Scheduler.wait(1)
				return "x"
			end, "UpdateSourceAsync: the callback yielded" },
			{ "a callback that returns a number", function()
				return 5
			end, "UpdateSourceAsync: the callback must return a string or nil" },
			{ "a callback that raises", function()
				error("boom", 0)
			end, "boom" },
		}
		for _, case in ipairs(refusals) do
			it("raises for " .. case[1] .. " and leaves the script alone", function()
				local outcome = update(case[2])
				assert.is_false(outcome.ok)
				assert.are.equal(case[3], outcome.err)
				assert.are.equal("return 1", script.Source)
			end)
		end
	end)
end)
