-- The host's task scheduler on a virtual clock.
--
-- Every piece of plugin code runs in a coroutine (a "task"). A task gives way
-- by yielding WAIT with a number of seconds (task.wait, an HTTP request); the
-- scheduler resumes it when the clock reaches that time. task.defer and
-- deferred signal handlers go to a queue that is run at the next resumption
-- point: after a timer's task gives way, and whenever the test drives the
-- clock (advance) or runs an action (run).
--
-- The clock is virtual unless the scheduler follows a real one
-- (followClock): then `now` catches up with it whenever a task starts or
-- gives way and whenever the clock is read, so a task that blocks (a real
-- HTTP request, a long encode) sees the time it took, as in Studio, instead
-- of a clock that stood still and then jumps.
--
-- Simplifications against Studio: waits are exact (no rounding up to whole
-- frames, nil waits one 1/60 s frame), and the re-entrancy depth limit of
-- deferred events is replaced by a cap on one drain that fails loudly.

local unpack = unpack

local Scheduler = {}
Scheduler.__index = Scheduler

local WAIT = setmetatable({}, { __tostring = function() return "WAIT" end })
Scheduler.WAIT = WAIT
Scheduler.FRAME = 1 / 60

local MAX_DEFERRED_PER_DRAIN = 1000000

local function pack(...)
	return { n = select("#", ...), ... }
end

function Scheduler.new(onError)
	return setmetatable({
		now = 0,
		seq = 0,
		heap = {},
		deferred = {},
		onError = onError or function(message)
			error(message, 0)
		end,
	}, Scheduler)
end

-- Binary heap of timers ordered by (time, seq).
local function earlier(a, b)
	if a.time ~= b.time then
		return a.time < b.time
	end
	return a.seq < b.seq
end

function Scheduler:_push(time, item)
	self.seq = self.seq + 1
	item.time = time
	item.seq = self.seq
	local heap = self.heap
	local index = #heap + 1
	heap[index] = item
	while index > 1 do
		local parent = math.floor(index / 2)
		if earlier(heap[index], heap[parent]) then
			heap[index], heap[parent] = heap[parent], heap[index]
			index = parent
		else
			break
		end
	end
end

function Scheduler:_pop()
	local heap = self.heap
	local top = heap[1]
	local last = table.remove(heap)
	if #heap > 0 then
		heap[1] = last
		local index = 1
		local size = #heap
		while true do
			local left, right = index * 2, index * 2 + 1
			local smallest = index
			if left <= size and earlier(heap[left], heap[smallest]) then
				smallest = left
			end
			if right <= size and earlier(heap[right], heap[smallest]) then
				smallest = right
			end
			if smallest == index then
				break
			end
			heap[index], heap[smallest] = heap[smallest], heap[index]
			index = smallest
		end
	end
	return top
end

-- Makes `now` follow `clock` (a function giving seconds) from here on.
function Scheduler:followClock(clock)
	self.clock = clock
	self.clockBase = clock() - self.now
end

-- The current time: with a clock followed, `now` catches up with it first.
function Scheduler:sync()
	local clock = self.clock
	if clock ~= nil then
		local real = clock() - self.clockBase
		if real > self.now then
			self.now = real
		end
	end
	return self.now
end

-- Resumes a task and files it according to what it yielded.
function Scheduler:resume(co, ...)
	self:sync()
	local results = pack(coroutine.resume(co, ...))
	self:sync()
	if not results[1] then
		self.onError(tostring(results[2]), co)
		return
	end
	if coroutine.status(co) == "dead" then
		return
	end
	if results[2] == WAIT then
		local seconds = tonumber(results[3]) or 0
		if seconds <= 0 then
			seconds = Scheduler.FRAME
		end
		self:_push(self.now + seconds, { co = co, started = self.now })
	else
		self.onError("task yielded something other than a wait: " .. tostring(results[2]), co)
	end
end

function Scheduler:spawn(fn, ...)
	local co = fn
	if type(fn) == "function" then
		co = coroutine.create(fn)
	end
	self:resume(co, ...)
	return co
end

function Scheduler:defer(fn, ...)
	table.insert(self.deferred, { fn = fn, args = pack(...) })
	return fn
end

function Scheduler:delay(seconds, fn, ...)
	self:_push(self.now + math.max(tonumber(seconds) or 0, 0), { fn = fn, args = pack(...) })
end

-- Called from inside a task.
function Scheduler.wait(seconds)
	if coroutine.running() == nil then
		error("task.wait called outside a task", 2)
	end
	return coroutine.yield(WAIT, seconds)
end

function Scheduler:drain()
	local queue = self.deferred
	local index = 1
	while queue[index] ~= nil do
		if index > MAX_DEFERRED_PER_DRAIN then
			error("deferred queue does not settle", 0)
		end
		local item = queue[index]
		queue[index] = false
		index = index + 1
		self:spawn(item.fn, unpack(item.args, 1, item.args.n))
	end
	self.deferred = {}
end

function Scheduler:_runTimer(item)
	if item.co then
		self:resume(item.co, self.now - item.started)
	else
		self:spawn(item.fn, unpack(item.args, 1, item.args.n))
	end
end

function Scheduler:nextTime()
	local top = self.heap[1]
	return top and top.time
end

-- Runs everything due within the next `seconds` of virtual time.
function Scheduler:advance(seconds)
	local target = self:sync() + (seconds or 0)
	self:drain()
	while self.heap[1] ~= nil and self.heap[1].time <= target do
		local item = self:_pop()
		if item.time > self.now then
			self.now = item.time
		end
		self:_runTimer(item)
		self:drain()
	end
	self.now = math.max(self.now, target)
end

-- Runs fn as a task, then the deferred work it left.
function Scheduler:run(fn, ...)
	local co = self:spawn(fn, ...)
	self:drain()
	return co
end

-- pcall that lets the protected function yield to the scheduler, the way
-- Luau's pcall does. The function runs in a worker coroutine; a yield from it
-- is passed up to whoever resumes the caller and the answer handed back down.
-- Workers that finished cleanly are reused and nothing is allocated per
-- call, since that would dwarf the cost of the calls the benchmarks measure.
local DONE = {}
local idleWorkers = {}

-- Runs one job, hands back DONE and its results, and takes the next job
-- from the resume that follows (a tail call, so the stack does not grow).
local function workerLoop(fn, ...)
	return workerLoop(coroutine.yield(DONE, fn(...)))
end

local function finish(worker, ok, tag, ...)
	if not ok then
		return false, tag
	end
	if tag == DONE then
		idleWorkers[#idleWorkers + 1] = worker
		return true, ...
	end
	return finish(worker, coroutine.resume(worker, coroutine.yield(tag, ...)))
end

function Scheduler.pcall(fn, ...)
	if type(fn) ~= "function" then
		local meta = getmetatable(fn)
		if not (meta and meta.__call) then
			return false, "attempt to call a " .. type(fn) .. " value"
		end
	end
	local count = #idleWorkers
	local worker = idleWorkers[count]
	if worker ~= nil then
		idleWorkers[count] = nil
	else
		worker = coroutine.create(workerLoop)
	end
	return finish(worker, coroutine.resume(worker, fn, ...))
end

return Scheduler
