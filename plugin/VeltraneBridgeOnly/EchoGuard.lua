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
	-- script -> the source last written into it under a mark.
	local lastWritten = setmetatable({}, { __mode = "k" })
	local releaseHandler = nil

	-- Scripts the bridge destroyed for the daemon.
	local ownDeletions = setmetatable({}, { __mode = "k" })

	function guard.isSuppressed(path)
		return path ~= nil and suppressPaths[path] == true
	end

	-- A deletion is the daemon's own only when the bridge destroyed that very
	-- script under a mark; a user deleting a script whose path happens to be
	-- marked is announced as usual.
	function guard.markOwnDeletion(scriptInstance)
		ownDeletions[scriptInstance] = true
	end

	function guard.isOwnDeletion(scriptInstance, path)
		return ownDeletions[scriptInstance] == true and guard.isSuppressed(path)
	end

	-- Likewise a creation is the daemon's own only when the bridge wrote that
	-- very script under a mark: a script the user puts at a marked path (a
	-- script replaced by one of another class, say) is announced.
	function guard.isOwnWrite(scriptInstance, path)
		return lastWritten[scriptInstance] ~= nil and guard.isSuppressed(path)
	end

	-- handler(script, writtenSource) runs when a mark set for a write ends,
	-- so an edit made while the mark hid it can still be announced.
	function guard.onRelease(handler)
		releaseHandler = handler
	end

	local function release(path, written)
		suppressPaths[path] = nil
		if written ~= nil and releaseHandler ~= nil then
			local ok, err = pcall(releaseHandler, written.script, lastWritten[written.script])
			if not ok then
				log(err)
			end
		end
	end

	-- Runs fn with the path marked. `written` ({script, source}) names what
	-- the write puts where, for the check when the mark ends. Every call
	-- starts its own timer, and a timer removes the mark whatever other
	-- writes came since: a second write within the window does not extend it.
	function guard.withSuppressed(path, fn, written)
		suppressPaths[path] = true
		local ok, result = pcall(fn)
		local done = ok and result ~= false
		if done and written ~= nil then
			lastWritten[written.script] = written.source
		else
			-- Nothing was written, so there is nothing to compare against.
			written = nil
		end
		task.delay(seconds, release, path, written)
		if not ok then
			log(result)
		end
		return done
	end

	return guard
end

return EchoGuard
