-- The history gateway against the emulated ChangeHistoryService, with the
-- strict check on: every change it makes must be inside a recording.
local Host = require("host")

describe("HistoryGateway", function()
	local host, gateway, STATUS, storage, script, history

	before_each(function()
		host = Host.new({ strictHistory = true })
		storage = host:service("ServerStorage")
		script = host:create("Script", "Main", storage, "v1")
		local HistoryGateway = host:loadModule("HistoryGateway")
		STATUS = HistoryGateway.STATUS
		gateway = HistoryGateway.new({ game = host.game, operations = host.Enum.FinishRecordingOperation })
		history = host.game:GetService("ChangeHistoryService")
	end)

	-- Runs a change set from a task, as the bridge does.
	local function run(name, change)
		local status, err
		host:run(function()
			status, err = gateway.run(name, change)
		end)
		host:advance(5)
		return status, err
	end

	it("makes a change set one undo step named for the user, apart from the user's own step", function()
		host:asUser(function()
			script.Name = "Renamed by user"
		end, "Rename")
		local status = run("apply 2 changes from the daemon", function()
			script.Source = "v2"
			host.task.wait(1)
			host.Instance.new("Folder", storage).Name = "Made"
		end)
		assert.are.equal(STATUS.DONE, status)
		assert.are.same({ "Rename", "Veltrane: apply 2 changes from the daemon" }, host.history:stepNames())
		assert.are.same({}, host.errors)
		history:Undo()
		assert.are.same({ "v1", "Renamed by user" }, { script.Source, script.Name })
		assert.is_nil(storage:FindFirstChild("Made"))
		assert.is_false(history:IsRecordingInProgress())
	end)

	local busy = {
		{ "a recording is already open", function()
			history:TryBeginRecording("Other plugin")
		end },
		{ "a play test runs", function()
			host:setRunState("running")
		end },
		{ "a play test is paused", function()
			host:setRunState("paused")
		end },
	}
	for _, case in ipairs(busy) do
		it("changes nothing and asks for the next tick when " .. case[1], function()
			case[2]()
			local ran = false
			local status = run("apply", function()
				ran = true
			end)
			assert.are.equal(STATUS.WAIT, status)
			assert.is_false(ran)
		end)
	end

	local failures = {
		{ "raises", function()
			error("write failed", 0)
		end, "write failed" },
		{ "reports a failure", function()
			return false
		end, "the change set reported a failure" },
	}
	for _, case in ipairs(failures) do
		it("cancels the recording and reverts what it changed when the change set " .. case[1], function()
			local status, err = run("apply", function()
				script.Source = "half"
				script:SetAttribute("VeltraneId", "abc")
				return case[2]()
			end)
			assert.are.equal(STATUS.FAILED, status)
			assert.are.equal(case[3], err)
			assert.are.same({ "v1", nil }, { script.Source, script:GetAttribute("VeltraneId") })
			assert.are.same({}, host.history:stepNames())
			assert.is_false(history:IsRecordingInProgress())
			assert.are.same({}, host.errors)
		end)
	end

	it("reports a failure when the recording cannot be committed", function()
		local status, err = run("apply", function()
			script.Source = "v2"
			history:FinishRecording(nil, host.Enum.FinishRecordingOperation.Cancel)
		end)
		assert.are.equal(STATUS.FAILED, status)
		assert.is_truthy(string.find(err, "no recording in progress", 1, true))
	end)
end)
