-- CPU time of each resume of a plugin task in the host emulation, Studio's
-- thread held by the plugin; `recording` switches the collection on.
local SliceTimer = {}

-- Times every top-level resume; nested resumes (pcall workers, handlers run
-- at once under Immediate signals) belong to the resume around them. Time
-- spent inside the fake daemon's handler is the daemon's, another process
-- in Studio's world, and is left out. Time in HttpService's JSON calls is
-- kept, and also counted apart: Studio does them in native code; the
-- emulation decodes in native code too (lua-cjson) but encodes in Lua.
-- Every other host call (property reads, FindFirstChild, GetDescendants)
-- is Lua in the emulation and native in Studio, and is kept.
-- Adds the time of HttpService's JSON calls to `spent.json` and of the
-- daemon's handling to `spent.daemon`, on `clock`.
function SliceTimer.timeApart(host, clock, spent)
	local httpMethods = host.classMethods.HttpService
	for _, name in ipairs({ "JSONEncode", "JSONDecode" }) do
		local call = httpMethods[name]
		httpMethods[name] = function(...)
			local started = clock()
			local results = { pcall(call, ...) }
			spent.json = spent.json + (clock() - started)
			if not results[1] then
				error(results[2], 0)
			end
			return unpack(results, 2)
		end
	end
	local handle = host.daemon.handle
	host.daemon.handle = function(daemon, request)
		local started = clock()
		local response = handle(daemon, request)
		spent.daemon = spent.daemon + (clock() - started)
		return response
	end
	return spent
end

function SliceTimer.instrument(host)
	local scheduler = host.scheduler
	local stats = { slices = {}, jsonSlices = {}, depth = 0, daemon = 0, json = 0 }
	local resume = scheduler.resume
	scheduler.resume = function(self, co, ...)
		if stats.depth > 0 then
			return resume(self, co, ...)
		end
		stats.depth = 1
		stats.daemon = 0
		stats.json = 0
		local started = os.clock()
		resume(self, co, ...)
		local spent = os.clock() - started - stats.daemon
		stats.depth = 0
		if stats.recording then
			table.insert(stats.slices, spent)
			table.insert(stats.jsonSlices, stats.json)
		end
	end
	SliceTimer.timeApart(host, os.clock, stats)
	return stats
end

return SliceTimer
