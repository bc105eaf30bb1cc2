-- The emulated ChangeHistoryService: recordings, undo and redo, and the
-- strict check for plugin changes outside a recording.
local Host = require("host")

describe("ChangeHistoryService emulation", function()
	local host, history, storage, Commit, Cancel, Append

	local function setUp(options)
		host = Host.new(options)
		history = host.game:GetService("ChangeHistoryService")
		storage = host:service("ServerStorage")
		Commit = host.Enum.FinishRecordingOperation.Commit
		Cancel = host.Enum.FinishRecordingOperation.Cancel
		Append = host.Enum.FinishRecordingOperation.Append
	end

	-- Runs fn as plugin code would run: in a task.
	local function asPlugin(fn)
		local result
		host:run(function()
			result = fn()
		end)
		return result
	end

	local function record(name, fn, operation)
		asPlugin(function()
			local id = history:TryBeginRecording(name)
			assert(id ~= nil, "recording refused")
			fn()
			history:FinishRecording(id, operation or Commit)
		end)
	end

	before_each(function()
		setUp()
	end)

	it("refuses a second recording while one is open and in a play test, running or paused", function()
		local first = history:TryBeginRecording("A")
		assert.is_string(first)
		assert.is_nil(history:TryBeginRecording("B"))
		assert.is_true(history:IsRecordingInProgress())
		assert.is_true(history:IsRecordingInProgress(first))
		assert.is_false(history:IsRecordingInProgress("other"))
		history:FinishRecording(first, Commit)
		assert.is_false(history:IsRecordingInProgress())
		for _, state in ipairs({ "running", "paused" }) do
			host:setRunState(state)
			assert.is_nil(history:TryBeginRecording("C"), state)
		end
		host:setRunState("edit")
		assert.is_string(history:TryBeginRecording("D"))
	end)

	it("raises for a finish without its recording or with a bad operation", function()
		assert.has_error(function()
			history:FinishRecording("Recording9", Commit)
		end, "FinishRecording: no recording in progress with identifier Recording9")
		local id = history:TryBeginRecording("A")
		assert.has_error(function()
			history:FinishRecording(id, "Commit")
		end, "Unable to cast value to Enum.FinishRecordingOperation")
		assert.is_true(history:IsRecordingInProgress())
	end)

	-- Each row changes one kind of property inside a recording, then undoes
	-- and redoes it; `read` gives what the test compares.
	local kinds = {
		{
			"Source",
			function(script) script.Source = "new" end,
			function(script) return script.Source end,
			"old", "new",
		},
		{
			"Name",
			function(script) script.Name = "Renamed" end,
			function(script) return script.Name end,
			"S", "Renamed",
		},
		{
			"an attribute set for the first time",
			function(script) script:SetAttribute("VeltraneId", "abc") end,
			function(script) return script:GetAttribute("VeltraneId") end,
			nil, "abc",
		},
		{
			"Parent set to nil",
			function(script) script.Parent = nil end,
			function(script) return script.Parent end,
			"storage", nil,
		},
	}
	for _, case in ipairs(kinds) do
		local label, change, read, before, after = case[1], case[2], case[3], case[4], case[5]
		it("undoes and redoes " .. label, function()
			local script = host:create("Script", "S", storage, "old")
			if before == "storage" then
				before = storage
			end
			record("Bridge: change", function()
				change(script)
			end)
			assert.are.equal(after, read(script))
			history:Undo()
			assert.are.equal(before, read(script))
			history:Redo()
			assert.are.equal(after, read(script))
		end)
	end

	it("brings a script set to nil back with its children and fires the signals a user sees", function()
		local script = host:create("Script", "Main", storage, "return 1")
		local child = host:create("ModuleScript", "Child", script, "return 2")
		local added = {}
		storage.DescendantAdded:Connect(function(descendant)
			table.insert(added, descendant.Name)
		end)
		record("Bridge: delete Main", function()
			script.Parent = nil
		end)
		history:Undo()
		assert.are.equal(storage, script.Parent)
		assert.are.equal(script, child.Parent)
		assert.are.same({ "Main", "Child" }, added)
	end)

	it("cannot bring back a destroyed script", function()
		local script = host:create("Script", "Main", storage, "return 1")
		record("Bridge: delete Main", function()
			script:Destroy()
		end)
		history:Undo()
		assert.is_nil(script.Parent)
		assert.are.equal(1, #host.history.unrevivable)
	end)

	it("undoes a step's changes newest first and redoes them in order", function()
		local script = host:create("Script", "S", storage, "v1")
		local folder = host:create("Folder", "F", storage)
		record("Bridge: move and edit", function()
			script.Source = "v2"
			script.Parent = folder
			script.Name = "T"
			script.Source = "v3"
		end)
		history:Undo()
		assert.are.same({ "S", "v1", storage }, { script.Name, script.Source, script.Parent })
		history:Redo()
		assert.are.same({ "T", "v3", folder }, { script.Name, script.Source, script.Parent })
	end)

	it("reverts what a cancelled recording captured and adds no step", function()
		local script = host:create("Script", "S", storage, "old")
		record("Bridge: failed", function()
			script.Source = "new"
			host:create("Folder", "Made", storage)
		end, Cancel)
		assert.are.equal("old", script.Source)
		assert.is_nil(storage:FindFirstChild("Made"))
		assert.are.same({}, host.history:stepNames())
	end)

	it("appends a recording to the last step", function()
		local script = host:create("Script", "S", storage, "v1")
		record("Bridge: edit", function()
			script.Source = "v2"
		end)
		record("Bridge: more", function()
			script.Name = "T"
		end, Append)
		assert.are.same({ "Bridge: edit" }, host.history:stepNames())
		history:Undo()
		assert.are.same({ "S", "v1" }, { script.Name, script.Source })
	end)

	it("keeps user steps and recordings in one stack; a new step clears redo", function()
		local script = host:create("Script", "S", storage, "v1")
		host:asUser(function()
			script.Source = "user"
		end, "Edit S")
		record("Bridge: deploy", function()
			script.Source = "daemon"
		end)
		assert.are.same({ "Edit S", "Bridge: deploy" }, host.history:stepNames())
		history:Undo()
		history:Undo()
		assert.are.equal("v1", script.Source)
		history:Redo()
		assert.are.equal("user", script.Source)
		host:asUser(function()
			script.Name = "T"
		end, "Rename S")
		history:Redo()
		assert.are.equal("user", script.Source)
	end)

	it("mixes a plugin's unrecorded change into the user's next step", function()
		local script = host:create("Script", "S", storage, "v1")
		asPlugin(function()
			script.Source = "from plugin"
		end)
		host:asUser(function()
			script.Name = "T"
		end, "Rename S")
		history:Undo()
		assert.are.same({ "S", "v1" }, { script.Name, script.Source })
	end)

	it("leaves instances outside the place out of the history", function()
		record("Bridge: build", function()
			local loose = host.Instance.new("Script")
			loose.Name = "Loose"
			loose.Source = "x"
		end)
		assert.are.same({}, host.history:stepNames())
	end)

	describe("strict mode", function()
		before_each(function()
			setUp({ strictHistory = true })
		end)

		it("reports a plugin's change outside a recording and allows the user's", function()
			local script = host:create("Script", "S", storage, "v1")
			script.Source = "typed by the test"
			host:run(function()
				host:asUser(function()
					script.Name = "T"
				end)
			end)
			record("Bridge: deploy", function()
				script.Source = "recorded"
			end)
			assert.are.same({}, host.errors)
			asPlugin(function()
				script:SetAttribute("VeltraneId", "x")
			end)
			assert.are.same({ "change outside a recording: Attribute:VeltraneId of ServerStorage.T" }, host.errors)
		end)

		it("counts a signal handler's change as the plugin's even when a user change raised it", function()
			local script = host:create("Script", "S", storage, "v1")
			script:GetPropertyChangedSignal("Source"):Connect(function()
				script:SetAttribute("Seen", true)
			end)
			host:asUser(function()
				script.Source = "v2"
			end)
			host:advance(0)
			assert.are.same({ "change outside a recording: Attribute:Seen of ServerStorage.S" }, host.errors)
		end)

		it("does not report undo and redo", function()
			local script = host:create("Script", "S", storage, "v1")
			record("Bridge: deploy", function()
				script.Source = "v2"
			end)
			asPlugin(function()
				history:Undo()
				history:Redo()
			end)
			assert.are.same({}, host.errors)
		end)
	end)
end)
