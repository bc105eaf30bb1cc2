-- HttpService's request limit: 500 requests in any minute. Over it a
-- request fails with "Number of requests exceeded limit", or, in the stall
-- mode older documentation describes, waits about 30 s and tries again.
--
-- Off by default; a test turns it on with
--   host.httpLimit = { perMinute = 500, mode = "error" }   -- or "stall"
-- Every request that goes out is logged in host.httpSent (its start time),
-- so tests can check the busiest minute whether or not the limit is on.
-- Simplified: the engine's exact window and stall length are not
-- documented; here the window slides over the last 60 s and a stall lasts
-- `stallSeconds` (30 by default). A refused request is not counted.

local Scheduler = require("scheduler")

local HttpLimit = {}

HttpLimit.WINDOW = 60
HttpLimit.PER_MINUTE = 500
HttpLimit.STALL_SECONDS = 30
HttpLimit.ERROR = "Number of requests exceeded limit"

-- How many logged requests started in (now - WINDOW, now].
local function inWindow(host)
	local sent = host.httpSent
	local since = host.scheduler.now - HttpLimit.WINDOW
	local count = 0
	for index = #sent, 1, -1 do
		if sent[index] <= since then
			break
		end
		count = count + 1
	end
	return count
end

-- Lets a request go out, raises, or stalls until it may.
function HttpLimit.admit(host)
	local limit = host.httpLimit
	while limit ~= nil and inWindow(host) >= (limit.perMinute or HttpLimit.PER_MINUTE) do
		host.httpRefused = host.httpRefused + 1
		if limit.mode ~= "stall" then
			error(HttpLimit.ERROR, 0)
		end
		Scheduler.wait(limit.stallSeconds or HttpLimit.STALL_SECONDS)
		limit = host.httpLimit
	end
	table.insert(host.httpSent, host.scheduler.now)
end

-- The most requests that started within any `window` seconds.
function HttpLimit.busiest(times, window)
	local best, first = 0, 1
	for last = 1, #times do
		while times[last] - times[first] >= window do
			first = first + 1
		end
		if last - first + 1 > best then
			best = last - first + 1
		end
	end
	return best
end

return HttpLimit
