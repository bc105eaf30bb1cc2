-- The history gateway: every change the bridge makes to the place goes into
-- one ChangeHistoryService recording, named so the user recognises it in
-- Studio's undo history, so Ctrl+Z takes back the bridge's step alone.
--
-- A recording is always finished: committed when the change set succeeds,
-- cancelled (Studio then reverts what it captured) when it raises or
-- returns false. When Studio will not start a recording (one is already
-- open, or a play test runs) nothing is changed and the caller tries again
-- at its next tick.
local HistoryGateway = {}

HistoryGateway.STATUS = {
	DONE = "done",
	-- No recording could start: try again at the next tick.
	WAIT = "wait",
	-- The change set failed and was cancelled; the error comes second.
	FAILED = "failed",
}
local STATUS = HistoryGateway.STATUS

HistoryGateway.PREFIX = "Veltrane: "

-- options: `game`; `operations` (Enum.FinishRecordingOperation).
function HistoryGateway.new(options)
	local operations = options.operations
	local found, service = pcall(function()
		return options.game:GetService("ChangeHistoryService")
	end)
	if not found then
		service = nil
	end
	local gateway = {}
	-- Set while a change set runs: a change set started inside it (a
	-- script's id written while a list is applied) joins that recording,
	-- as Studio would refuse a second one.
	local recording = false

	-- Inside the open recording: an error or a false result reaches the
	-- outer change set, which cancels the whole recording.
	local function joinOpen(change)
		if change() == false then
			error("the change set reported a failure", 0)
		end
		return STATUS.DONE
	end

	local function finish(id, operation)
		return pcall(function()
			service:FinishRecording(id, operation)
		end)
	end

	-- Cancels, and reports the first error that explains the failure.
	local function cancel(id, err)
		local cancelled, cancelErr = finish(id, operations.Cancel)
		if not cancelled then
			return STATUS.FAILED, tostring(err) .. "; cancelling the recording failed: " .. tostring(cancelErr)
		end
		return STATUS.FAILED, err
	end

	-- Runs change() (which may yield) inside one recording called
	-- PREFIX .. name. Returns a STATUS and, for FAILED, the error.
	function gateway.run(name, change)
		if service == nil then
			return STATUS.FAILED, "ChangeHistoryService is not available"
		end
		if recording then
			return joinOpen(change)
		end
		local title = HistoryGateway.PREFIX .. tostring(name)
		local began, id = pcall(function()
			return service:TryBeginRecording(title, title)
		end)
		if not began then
			return STATUS.FAILED, id
		end
		if id == nil then
			return STATUS.WAIT
		end
		recording = true
		local ok, result = pcall(change)
		recording = false
		if not ok then
			return cancel(id, result)
		end
		if result == false then
			return cancel(id, "the change set reported a failure")
		end
		local committed, commitErr = finish(id, operations.Commit)
		if not committed then
			return cancel(id, commitErr)
		end
		return STATUS.DONE
	end

	return gateway
end

return HistoryGateway
