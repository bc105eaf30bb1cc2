-- The request budget: every HTTP request the bridge makes goes through it,
-- so the bridge stays under HttpService's limit of 500 requests a minute
-- with room left for the user's other plugins: at most `limit` (400)
-- requests start in any `window` (60 s).
--
-- Requests wait in three queues. Script events go first and keep their
-- order: one runs at a time, so a later event never overtakes an earlier
-- one, even when the earlier one is throttled and tried again. Other
-- requests (token, health) come next; status polls last, and
-- they start only while the window holds fewer than `statusCeiling`
-- requests, so they are the first to slow down when the bridge is busy.
--
-- "Number of requests exceeded limit" is a throttle, not a failure: the
-- request goes back to the head of its queue, every queue pauses for a
-- back-off that doubles while the throttle lasts, and the user is told once
-- per episode. The pause ends with the next request that is not throttled;
-- the episode ends when no throttle came for a whole window.
-- Requests already on their way when the throttle starts come back within
-- the same pause and do not lengthen it.
local RequestBudget = {}

RequestBudget.KIND = {
	SCRIPT = "script",
	OTHER = "other",
	STATUS = "status",
}
local ORDER = { RequestBudget.KIND.SCRIPT, RequestBudget.KIND.OTHER, RequestBudget.KIND.STATUS }

RequestBudget.THROTTLE_ERROR = "Number of requests exceeded limit"
RequestBudget.THROTTLE_MESSAGE = "Studio's HTTP request limit was reached;"
	.. " the bridge slows down and sends the rest shortly."

local DEFAULTS = {
	limit = 400,
	window = 60,
	statusCeiling = 300,
	backoffFirst = 5,
	backoffMax = 60,
	-- How often a caller of `call` looks whether its request has finished.
	callPoll = 0.05,
}

function RequestBudget.isThrottle(errorText)
	return string.find(tostring(errorText), RequestBudget.THROTTLE_ERROR, 1, true) ~= nil
end

local function option(options, name)
	if options[name] ~= nil then
		return options[name]
	end
	return DEFAULTS[name]
end

-- options: `notify(text)` tells the user; `clock()` gives seconds (os.clock
-- by default); `limit`, `window`, `statusCeiling`, `backoffFirst`,
-- `backoffMax` override the defaults.
function RequestBudget.new(options)
	options = options or {}
	local self = setmetatable({
		limit = option(options, "limit"),
		window = option(options, "window"),
		statusCeiling = option(options, "statusCeiling"),
		backoffFirst = option(options, "backoffFirst"),
		backoffMax = option(options, "backoffMax"),
		callPoll = option(options, "callPoll"),
		clock = options.clock or os.clock,
		notify = options.notify or function() end,
		started = {},
		queues = {},
		pausedUntil = 0,
		backoff = 0,
		lastThrottle = nil,
		wakeAt = nil,
		seq = 0,
		scriptRunning = false,
	}, { __index = RequestBudget })
	for _, kind in ipairs(ORDER) do
		self.queues[kind] = {}
	end
	return self
end

-- Drops start times that left the window; returns how many remain.
function RequestBudget:inWindow()
	local now = self.clock()
	local started = self.started
	local drop = 0
	while started[drop + 1] ~= nil and now - started[drop + 1] >= self.window do
		drop = drop + 1
	end
	if drop > 0 then
		local kept = {}
		for index = drop + 1, #started do
			kept[#kept + 1] = started[index]
		end
		self.started = kept
	end
	return #self.started
end

function RequestBudget:isThrottled()
	return self.backoff > 0
end

function RequestBudget:waiting()
	local count = 0
	for _, kind in ipairs(ORDER) do
		count = count + #self.queues[kind]
	end
	return count
end

local function ceilingFor(self, kind)
	if kind == RequestBudget.KIND.STATUS then
		return self.statusCeiling
	end
	return self.limit
end

-- The queue whose head goes next: strictly by kind, except that script
-- events wait for the one in flight while the others may go.
function RequestBudget:_head()
	for _, kind in ipairs(ORDER) do
		local blocked = kind == RequestBudget.KIND.SCRIPT and self.scriptRunning
		if #self.queues[kind] > 0 and not blocked then
			return kind
		end
	end
	return nil
end

-- When the head could start: after the pause, and once enough starts left
-- the window to bring it under the head's ceiling.
function RequestBudget:_readyAt(kind)
	local now = self.clock()
	local at = math.max(now, self.pausedUntil)
	local over = self:inWindow() - ceilingFor(self, kind)
	if over >= 0 then
		at = math.max(at, self.started[over + 1] + self.window)
	end
	return at
end

-- Starts every request that may start now, then sets one timer for the next.
function RequestBudget:_dispatch()
	while true do
		local kind = self:_head()
		if kind == nil then
			return
		end
		local now = self.clock()
		if self:inWindow() >= ceilingFor(self, kind) or self.pausedUntil > now then
			-- A moment later at least, whatever the rounding of the times.
			self:_wakeAt(math.max(self:_readyAt(kind), now + 0.001))
			return
		end
		local job = table.remove(self.queues[kind], 1)
		table.insert(self.started, self.clock())
		if kind == RequestBudget.KIND.SCRIPT then
			self.scriptRunning = true
		end
		task.spawn(self._run, self, kind, job)
	end
end

function RequestBudget:_wakeAt(at)
	if self.wakeAt ~= nil and self.wakeAt <= at then
		return
	end
	self.wakeAt = at
	local budget = self
	task.delay(at - self.clock(), function()
		if budget.wakeAt == at then
			budget.wakeAt = nil
		end
		budget:_dispatch()
	end)
end

-- A throttled job goes back before every job queued after it.
local function requeue(queue, job)
	local index = #queue + 1
	for position, queued in ipairs(queue) do
		if queued.seq > job.seq then
			index = position
			break
		end
	end
	table.insert(queue, index, job)
end

function RequestBudget:_throttled(kind, job)
	requeue(self.queues[kind], job)
	self:_notePause()
end

-- A throttle came back: pause every queue, unless a pause already covers
-- it (requests on their way when it began), and tell the user once per
-- episode.
function RequestBudget:_notePause()
	if self.pausedUntil > self.clock() then
		return
	end
	if self.backoff == 0 then
		self.backoff = self.backoffFirst
	else
		self.backoff = math.min(self.backoff * 2, self.backoffMax)
	end
	local now = self.clock()
	self.pausedUntil = now + self.backoff
	local newEpisode = self.lastThrottle == nil or now - self.lastThrottle >= self.window
	self.lastThrottle = now
	if newEpisode then
		pcall(self.notify, RequestBudget.THROTTLE_MESSAGE)
	end
end

function RequestBudget:_run(kind, job)
	local ok, result = pcall(job.fn)
	if kind == RequestBudget.KIND.SCRIPT then
		self.scriptRunning = false
	end
	if not ok and RequestBudget.isThrottle(result) then
		self:_throttled(kind, job)
	else
		self.backoff = 0
		if job.onDone ~= nil then
			pcall(job.onDone, ok, result)
		end
	end
	self:_dispatch()
end

-- Queues fn (which makes one request and may yield); it runs in a task of
-- its own when the budget allows, and onDone(ok, result) follows. A
-- throttled fn is run again later; onDone sees only the final outcome.
function RequestBudget:submit(kind, fn, onDone)
	assert(self.queues[kind] ~= nil, "unknown request kind " .. tostring(kind))
	self.seq = self.seq + 1
	table.insert(self.queues[kind], { fn = fn, onDone = onDone, seq = self.seq })
	self:_dispatch()
end

-- Whether a request of this kind may start at once: nothing of its kind or
-- a kind before it waits, no script event is on its way (for a script
-- event), no pause, and room under its ceiling.
function RequestBudget:_mayStartNow(kind)
	for _, ahead in ipairs(ORDER) do
		if #self.queues[ahead] > 0 then
			return false
		end
		if ahead == kind then
			break
		end
	end
	if kind == RequestBudget.KIND.SCRIPT and self.scriptRunning then
		return false
	end
	return self.pausedUntil <= self.clock() and self:inWindow() < ceilingFor(self, kind)
end

-- Like submit, but waits for the outcome: returns ok and the result or error.
-- A request that may start at once runs in the caller's task, without the
-- wait for a task of its own; throttled, it joins its queue like any other.
function RequestBudget:call(kind, fn)
	assert(self.queues[kind] ~= nil, "unknown request kind " .. tostring(kind))
	if self:_mayStartNow(kind) then
		table.insert(self.started, self.clock())
		local isScript = kind == RequestBudget.KIND.SCRIPT
		self.scriptRunning = self.scriptRunning or isScript
		local ok, result = pcall(fn)
		if isScript then
			self.scriptRunning = false
			self:_dispatch()
		end
		if ok or not RequestBudget.isThrottle(result) then
			self.backoff = 0
			return ok, result
		end
		self:_notePause()
	end
	local outcome = nil
	self:submit(kind, fn, function(ok, result)
		outcome = { ok = ok, result = result }
	end)
	while outcome == nil do
		task.wait(self.callPoll)
	end
	return outcome.ok, outcome.result
end

-- How long the poll loop should wait before its next status poll: its usual
-- interval while the window is under half full, twice that above half, and
-- until a status poll may start when the window is at the status ceiling.
function RequestBudget:pollInterval(base)
	local used = self:inWindow()
	if used >= self.statusCeiling or self.pausedUntil > self.clock() then
		return math.max(base, self:_readyAt(RequestBudget.KIND.STATUS) - self.clock())
	end
	if used * 2 >= self.limit then
		return base * 2
	end
	return base
end

return RequestBudget
