-- The echo guard: while the bridge writes a change the daemon sent, the
-- script's path is marked, and the live feed does not announce changes at a
-- marked path, so the daemon does not get its own change back.
local EchoGuard = {}

-- options: `seconds` (how long a mark lasts), `log`.
function EchoGuard.new(options)
	local seconds = options.seconds
	local log = options.log
	local guard = {}

	-- Full paths whose changes are not announced right now.
	local suppressPaths = {}

	function guard.isSuppressed(path)
		return path ~= nil and suppressPaths[path] == true
	end

	-- Runs fn with the path marked. Every call starts its own timer, and a
	-- timer removes the mark whatever other writes came since: a second write
	-- within the window does not extend it.
	function guard.withSuppressed(path, fn)
		suppressPaths[path] = true
		local ok, result = pcall(fn)
		task.delay(seconds, function()
			suppressPaths[path] = nil
		end)
		if not ok then
			log(result)
			return false
		end
		return result ~= false
	end

	return guard
end

return EchoGuard
