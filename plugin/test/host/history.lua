-- ChangeHistoryService: recordings, the undo and redo stack, and a check
-- that plugins record what they change.
--
-- Every change to the place (Name, Source, Parent and attributes of an
-- instance inside the DataModel) reaches `History:changed`. While a
-- recording is open it is captured there; `FinishRecording` with Commit
-- makes the captured changes one undo step, Append adds them to the last
-- step, Cancel reverts them. A change outside any recording made by test
-- code (the user) is allowed; made by plugin code it is kept as a loose
-- change that mixes into the next step, as Studio does, and under the strict
-- mode it is also reported in host.errors so the test fails.
--
-- Who made a change: code running on the test's main thread, or inside
-- `host:asUser(fn)` on the same thread, is the user; code in any task
-- (plugin code, signal handlers) is a plugin.
--
-- Simplified against Studio: an empty recording adds no step; changes the
-- user makes while a plugin records go into that recording; the script
-- editor's typing is not a step here (the editor keeps its own undo);
-- `SetWaypoint`, `ResetWaypoints`, `SetEnabled` and the recording events
-- are not emulated. A destroyed instance's Parent is locked, so undo cannot
-- bring it back: that part of a step is skipped, as in Studio, and listed
-- in `History.unrevivable`.

local Signal = require("signal")

local History = {}
History.__index = History

function History.new(host, options)
	return setmetatable({
		host = host,
		strict = options.strictHistory or false,
		recording = nil,
		nextId = 0,
		undoStack = {},
		redoStack = {},
		loose = {},
		replaying = false,
		unrevivable = {},
		onUndo = Signal.new(host, "OnUndo"),
		onRedo = Signal.new(host, "OnRedo"),
	}, History)
end

local function inPlace(host, inst)
	return inst ~= nil and inst:IsDescendantOf(host.game)
end

-- A change touches the place when the instance is in it, or for Parent
-- when it enters or leaves it.
local function touchesPlace(host, inst, property, old, new)
	if property == "Parent" then
		return inPlace(host, old) or old == host.game or inPlace(host, new) or new == host.game
	end
	return inPlace(host, inst)
end

local function describeChange(change)
	return change.property .. " of " .. change.inst:GetFullName()
end

function History:changed(inst, property, old, new)
	local host = self.host
	if self.replaying or not touchesPlace(host, inst, property, old, new) then
		return
	end
	local change = { inst = inst, property = property, old = old, new = new }
	if self.recording ~= nil then
		table.insert(self.recording.changes, change)
	elseif host:isUserThread() then
		if host.userStep ~= nil then
			table.insert(host.userStep.changes, change)
		end
	else
		table.insert(self.loose, change)
		if self.strict then
			host:reportError("change outside a recording: " .. describeChange(change))
		end
	end
end

-- Applies one side of a change through the ordinary setters, so signals fire
-- as they do for an undo in Studio.
function History:_apply(change, value)
	local inst = change.inst
	local ok = pcall(function()
		if change.property == "Parent" then
			inst.Parent = value
		elseif string.sub(change.property, 1, 10) == "Attribute:" then
			inst:SetAttribute(string.sub(change.property, 11), value)
		else
			inst[change.property] = value
		end
	end)
	if not ok then
		table.insert(self.unrevivable, change)
	end
end

-- Runs fn as the engine's own doing, outside the history (a service made
-- on first use).
function History:quietly(fn)
	local previous = self.replaying
	self.replaying = true
	local ok, err = pcall(fn)
	self.replaying = previous
	if not ok then
		error(err, 0)
	end
end

function History:_replay(changes, backwards)
	self.replaying = true
	local first, last, step = 1, #changes, 1
	if backwards then
		first, last, step = #changes, 1, -1
	end
	for index = first, last, step do
		local change = changes[index]
		local value = change.new
		if backwards then
			value = change.old
		end
		self:_apply(change, value)
	end
	self.replaying = false
end

-- A new step takes the loose changes made since the last one with it.
function History:_pushStep(name, changes)
	local all = self.loose
	self.loose = {}
	for _, change in ipairs(changes) do
		table.insert(all, change)
	end
	if #all == 0 then
		return
	end
	table.insert(self.undoStack, { name = name, changes = all })
	self.redoStack = {}
end

function History:tryBeginRecording(name)
	if self.recording ~= nil or self.host.runState ~= "edit" then
		return nil
	end
	self.nextId = self.nextId + 1
	local id = "Recording" .. self.nextId
	self.recording = { id = id, name = tostring(name), changes = {} }
	return id
end

function History:finishRecording(id, operation)
	local recording = self.recording
	local opName = type(operation) == "table" and operation.EnumType == "FinishRecordingOperation" and operation.Name
	if not opName then
		error("Unable to cast value to Enum.FinishRecordingOperation", 0)
	end
	if recording == nil or (opName ~= "Cancel" and recording.id ~= id) then
		error("FinishRecording: no recording in progress with identifier " .. tostring(id), 0)
	end
	self.recording = nil
	if opName == "Cancel" then
		self:_replay(recording.changes, true)
	elseif opName == "Append" and #self.undoStack > 0 then
		local last = self.undoStack[#self.undoStack]
		for _, change in ipairs(recording.changes) do
			table.insert(last.changes, change)
		end
		self.redoStack = {}
	else
		self:_pushStep(recording.name, recording.changes)
	end
end

function History:isRecordingInProgress(id)
	if self.recording == nil then
		return false
	end
	return id == nil or self.recording.id == id
end

-- Takes the newest step off one stack, replays it and puts it on the
-- other. Nothing happens while a recording is open.
function History:_move(from, to, backwards, signal)
	local step = from[#from]
	if step == nil or self.recording ~= nil then
		return
	end
	from[#from] = nil
	self:_replay(step.changes, backwards)
	table.insert(to, step)
	signal:Fire(step.name)
end

function History:undo()
	self:_move(self.undoStack, self.redoStack, true, self.onUndo)
end

function History:redo()
	self:_move(self.redoStack, self.undoStack, false, self.onRedo)
end

-- The names of the undo steps, oldest first, for tests.
function History:stepNames()
	local names = {}
	for index, step in ipairs(self.undoStack) do
		names[index] = step.name
	end
	return names
end

function History:commitUserStep(name, changes)
	self:_pushStep(name, changes)
end

-- The service's methods as a plugin calls them.
function History:methods()
	local history = self
	return {
		TryBeginRecording = function(_, name)
			return history:tryBeginRecording(name)
		end,
		FinishRecording = function(_, id, operation)
			history:finishRecording(id, operation)
		end,
		IsRecordingInProgress = function(_, id)
			return history:isRecordingInProgress(id)
		end,
		Undo = function()
			history:undo()
		end,
		Redo = function()
			history:redo()
		end,
		GetCanUndo = function()
			local step = history.undoStack[#history.undoStack]
			return step ~= nil, step and step.name
		end,
		GetCanRedo = function()
			local step = history.redoStack[#history.redoStack]
			return step ~= nil, step and step.name
		end,
	}
end

function History:properties()
	local history = self
	return {
		OnUndo = function()
			return history.onUndo
		end,
		OnRedo = function()
			return history.onRedo
		end,
	}
end

return History
