-- A daemon that keeps its own store of the place's scripts, as the real one
-- does, on top of the scriptable fake: Studio's snapshot and live events
-- update it, its script list offers what waits for Studio, and the test can
-- change scripts on the daemon's side, as the agent or the desktop app would.
--
-- Store rules (the daemon's matter, chosen to be plain):
--   * the snapshot replaces the store, except the daemon's own changes
--     still waiting for Studio (pending records and moves), which it keeps,
--     and scripts it deleted, which a snapshot does not bring back (only
--     Studio's create or write of the script does);
--   * Studio's create and write set the record and clear its pending mark,
--     since Studio's copy is then the newest; delete removes it; rename moves
--     a known record to the new path;
--   * a daemon-side change sets the record and marks it pending; the list
--     offers pending records until Studio acknowledges them, and an
--     acknowledgement counts only for a record unchanged since it was listed;
--   * watch events for Studio ride on the answers to status polls; a change
--     from either side (other than a rename) withdraws the content events still
--     waiting for its path, which it supersedes, and so does an
--     acknowledged deploy.
-- Paths are kept in the full form Studio uses; records under
-- StarterPlayer.StarterPlayerScripts or StarterCharacterScripts can be sent
-- in the short form.

local json = require("json")

local StoreDaemon = {}
StoreDaemon.__index = StoreDaemon

local SHORT_ROOTS = {
	["StarterPlayer.StarterPlayerScripts."] = "StarterPlayerScripts.",
	["StarterPlayer.StarterCharacterScripts."] = "StarterCharacterScripts.",
}

local function fullForm(path)
	for full, short in pairs(SHORT_ROOTS) do
		if string.sub(path, 1, #short) == short then
			return full .. string.sub(path, #short + 1)
		end
	end
	return path
end

local function shortForm(path)
	for full, short in pairs(SHORT_ROOTS) do
		if string.sub(path, 1, #full) == full then
			return short .. string.sub(path, #full + 1)
		end
	end
	return nil
end

-- Answers that may carry a watch event in place of their own.
local CARRIERS = {
	["agent:recentActions"] = true,
	["git:status"] = true,
	["agent:status"] = true,
}

function StoreDaemon.attach(daemon)
	local self = setmetatable({
		daemon = daemon,
		store = {},
		watchQueue = {},
		-- Every change sent to Studio, as "path\0source" keys, each with the
		-- number of Studio's events received when it was first sent: only a
		-- later event can be an echo of it.
		sentToStudio = {},
		-- Studio's script events that arrived, in order.
		received = {},
		shortForms = {},
		-- ids of records the daemon moved that Studio has not caught up with.
		movedByDaemon = {},
		startedAt = 0,
		refusedPaths = {},
		-- ids of records the daemon deleted, until Studio sends the script again.
		deletedIds = {},
	}, StoreDaemon)
	self:_install()
	return self
end

function StoreDaemon:_record(payload, pending)
	return {
		source = payload.source or "",
		className = payload.className or "Script",
		uniqueId = payload.uniqueId,
		pending = pending,
	}
end

function StoreDaemon:_noteSent(path, source)
	local key = path .. "\0" .. source
	self.sentToStudio[key] = self.sentToStudio[key] or #self.received
end

-- Studio's script messages, which a restarting daemon refuses.
local SCRIPT_MESSAGES = {
	"script:syncSnapshot", "script:create", "script:write", "script:delete", "script:rename", "script:ackDeploy",
}

function StoreDaemon:_install()
	local daemon = self.daemon
	self:_installStore()
	for _, messageType in ipairs(SCRIPT_MESSAGES) do
		local handler = daemon.rpc[messageType]
		daemon:onRpc(messageType, function(envelope, request, ...)
			return self:_refusing(request, envelope) or handler(envelope, request, ...)
		end)
	end
	daemon:route("GET /health", function(request)
		return { json = self:_health(request) }
	end)
	daemon:onRpc("daemon:health", function(_, request)
		return self:_health(request)
	end)
end

function StoreDaemon:_installStore()
	local daemon = self.daemon
	daemon:onRpc("script:syncSnapshot", function(envelope)
		local before = self.store
		self.store = {}
		for _, record in ipairs(envelope.payload.scripts or {}) do
			-- A script the daemon moved is named by Studio at its old path
			-- until Studio has applied the move; one it deleted is not
			-- brought back by a snapshot taken before Studio deleted it.
			if record.uniqueId == nil or not self.deletedIds[record.uniqueId] then
				local path = self:_currentPathIn(before, record.path, record.uniqueId)
				self.store[path] = self:_record(record, false)
			end
		end
		-- The daemon's own changes still waiting for Studio outlive it, at
		-- the path the snapshot gives their script when it has one.
		local snapshotPaths = {}
		for path, record in pairs(self.store) do
			if record.uniqueId ~= nil then
				snapshotPaths[record.uniqueId] = path
			end
		end
		for path, record in pairs(before) do
			if record.pending then
				self.store[snapshotPaths[record.uniqueId] or path] = record
			end
		end
		return {}
	end)
	local function fromStudio(kind)
		return function(envelope)
			local payload = envelope.payload
			table.insert(self.received, { type = envelope.type, payload = payload })
			-- A rename carries no source, so it cannot stand in for what waits.
			if payload.path ~= nil then
				self:_withdraw(payload.path, payload.uniqueId)
			end
			kind(payload)
			return {}
		end
	end
	local function setFromStudio(payload)
		if payload.uniqueId ~= nil then
			self.deletedIds[payload.uniqueId] = nil
		end
		local path = self:_currentPath(payload.path, payload.uniqueId)
		self.store[path] = self:_record(payload, false)
	end
	daemon:onRpc("script:create", fromStudio(setFromStudio))
	daemon:onRpc("script:write", fromStudio(setFromStudio))
	daemon:onRpc("script:delete", fromStudio(function(payload)
		local path = self:_currentPath(payload.path, payload.uniqueId)
		if payload.uniqueId ~= nil then
			-- The script is gone from Studio: so is every change for it,
			-- moves included.
			self:_withdrawAll(payload.uniqueId)
		end
		self.store[path] = nil
	end))
	daemon:onRpc("script:rename", fromStudio(function(payload)
		local record = self.store[payload.fromPath]
		if record ~= nil then
			self.store[payload.fromPath] = nil
			self.store[payload.toPath] = record
		end
		if payload.uniqueId ~= nil and self:_pathOfId(payload.uniqueId) == payload.toPath then
			self.movedByDaemon[payload.uniqueId] = nil
		end
	end))
	daemon:onRpc("script:ackDeploy", function(envelope)
		for _, ref in ipairs(envelope.payload.refs or {}) do
			local record = self.store[fullForm(ref.path)]
			if record ~= nil and record.listedSource == record.source then
				record.pending = false
				-- Studio has this content now; events still carrying it are stale.
				self:_withdraw(fullForm(ref.path), record.uniqueId)
			end
		end
		return {}
	end)
	daemon:onRpc("script:list", function()
		return { scripts = self:_list() }
	end)
	for messageType in pairs(CARRIERS) do
		daemon:onRpc(messageType, function(envelope)
			local event = table.remove(self.watchQueue, 1)
			if event == nil then
				return {}
			end
			if event.kind == "renamed" then
				-- A move names the script as the daemon holds it now.
				local record = self.store[fullForm(event.path)]
				if record ~= nil then
					event.script = { source = record.source, className = record.className }
					self:_noteSent(fullForm(event.path), record.source)
				end
			end
			return { response = true, status = 200, body = json.encode({
				version = "1", type = "watch:event", requestId = "watch-" .. envelope.requestId, payload = event,
			}) }
		end)
	end
end

-- Restarts: the daemon's uptime starts again at 0 and, with `loseStore`,
-- it comes back with an empty store. For `refuseSeconds` after the restart
-- it refuses Studio's script messages with `refuseStatus` (a daemon that
-- does not know the place yet answers 404, one still loading 409 or 403).
function StoreDaemon:restart(now, options)
	options = options or {}
	self.startedAt = now
	if options.loseStore then
		self.store = {}
		self.watchQueue = {}
		self.movedByDaemon = {}
		self.deletedIds = {}
	end
	self.refuseUntil = now + (options.refuseSeconds or 0)
	self.refuseStatus = options.refuseStatus or 409
end

-- The messages that write a script's source to the store.
local WRITES = { ["script:create"] = true, ["script:write"] = true }

-- Paths whose writes the daemon always refuses (its file mapping cannot
-- store them, say): path -> HTTP status.
function StoreDaemon:refusePath(path, status)
	self.refusedPaths[path] = status
end

function StoreDaemon:_refusing(request, envelope)
	if self.refuseUntil ~= nil and request.time < self.refuseUntil then
		return { response = true, status = self.refuseStatus, body = '{"error":"restarting"}' }
	end
	local payload = type(envelope) == "table" and envelope.payload or nil
	local writes = type(envelope) == "table" and WRITES[envelope.type]
	local path = writes and type(payload) == "table" and payload.path or nil
	local status = path ~= nil and self.refusedPaths[path] or nil
	if status ~= nil then
		return { response = true, status = status, body = '{"error":"cannot store this path"}' }
	end
	return nil
end

function StoreDaemon:_health(request)
	return { status = "ok", version = "store", uptime = request.time - self.startedAt }
end

function StoreDaemon:_pathOfId(uniqueId, store)
	if uniqueId == nil then
		return nil
	end
	for path, record in pairs(store or self.store) do
		if record.uniqueId == uniqueId then
			return path
		end
	end
	return nil
end

-- Where Studio's change for this script belongs: a script the daemon moved
-- is named by Studio under its old path until Studio has applied the move;
-- the id tells the daemon which record is meant. A change naming the
-- record's current path shows Studio has caught up.
function StoreDaemon:_currentPath(path, uniqueId)
	return self:_currentPathIn(self.store, path, uniqueId)
end

function StoreDaemon:_currentPathIn(store, path, uniqueId)
	if uniqueId == nil or not self.movedByDaemon[uniqueId] then
		return path
	end
	local current = self:_pathOfId(uniqueId, store)
	if current == nil or current == path then
		self.movedByDaemon[uniqueId] = nil
		return path
	end
	return current
end

function StoreDaemon:_withdrawAll(uniqueId)
	local kept = {}
	for _, event in ipairs(self.watchQueue) do
		if event.uniqueId ~= uniqueId then
			table.insert(kept, event)
		end
	end
	self.watchQueue = kept
end

-- Events are matched by path and by script id, so one queued before a
-- rename is still found. Rename events are never withdrawn: a change of the
-- content does not stand in for the move. With `ownDeletionsOnly`, a
-- deletion is withdrawn only by a change at its own path: the daemon's own
-- write of another record that carries the same id (Studio edited the
-- script out of the managed area and brought it back elsewhere, so the
-- daemon holds it twice) does not undo the deletion.
function StoreDaemon:_withdraw(path, uniqueId, ownDeletionsOnly)
	local kept = {}
	for _, event in ipairs(self.watchQueue) do
		local samePath = fullForm(event.path) == path
		local byId = uniqueId ~= nil and event.uniqueId == uniqueId
			and not (ownDeletionsOnly and event.kind == "deleted")
		local matches = samePath or byId
		if event.kind == "renamed" or not matches then
			table.insert(kept, event)
		end
	end
	self.watchQueue = kept
end

function StoreDaemon:_wirePath(path)
	if self.shortForms[path] then
		return shortForm(path) or path
	end
	return path
end

function StoreDaemon:_list()
	local list = {}
	local paths = {}
	for path in pairs(self.store) do
		table.insert(paths, path)
	end
	table.sort(paths)
	for _, path in ipairs(paths) do
		local record = self.store[path]
		record.listedSource = record.source
		if record.pending then
			self:_noteSent(path, record.source)
		end
		table.insert(list, {
			path = self:_wirePath(path),
			source = record.source,
			className = record.className,
			uniqueId = record.uniqueId,
			pendingStudioDeploy = record.pending,
		})
	end
	return list
end

-- Daemon-side changes. `short` sends the path in its short form where it
-- has one; `asEvent` also pushes a watch event.

function StoreDaemon:write(path, source, options)
	options = options or {}
	local record = self.store[path] or { className = options.className or "Script", uniqueId = options.uniqueId }
	record.source = source
	record.pending = true
	self:_withdraw(path, record.uniqueId, true)
	self.store[path] = record
	self.shortForms[path] = options.short or nil
	if options.asEvent then
		self:_noteSent(path, source)
		table.insert(self.watchQueue, {
			origin = "agent",
			kind = options.kind or "updated",
			path = self:_wirePath(path),
			uniqueId = record.uniqueId,
			script = { source = source, className = record.className },
		})
	end
end

function StoreDaemon:delete(path, options)
	local record = self.store[path]
	if record == nil then
		return
	end
	self.store[path] = nil
	self:_withdraw(path, record.uniqueId)
	if record.uniqueId ~= nil then
		self.deletedIds[record.uniqueId] = true
		-- A move of the script still on its way to Studio is moot now.
		self:_withdrawAll(record.uniqueId)
	end
	self.shortForms[path] = (options and options.short) or nil
	table.insert(self.watchQueue, {
		origin = "agent", kind = "deleted", path = self:_wirePath(path), uniqueId = record.uniqueId,
	})
end

-- A daemon-side rename or move (the agent moving a module, say): the record
-- goes to the new path, and a watch event tells Studio.
function StoreDaemon:rename(fromPath, toPath)
	local record = self.store[fromPath]
	if record == nil or self.store[toPath] ~= nil then
		return false
	end
	self.store[fromPath] = nil
	self.store[toPath] = record
	if record.uniqueId ~= nil then
		self.movedByDaemon[record.uniqueId] = true
	end
	self:_withdraw(fromPath, record.uniqueId)
	table.insert(self.watchQueue, {
		origin = "agent",
		kind = "renamed",
		oldPath = fromPath,
		path = toPath,
		uniqueId = record.uniqueId,
		script = { source = record.source, className = record.className },
	})
	return true
end

function StoreDaemon:paths()
	local list = {}
	for path in pairs(self.store) do
		table.insert(list, path)
	end
	table.sort(list)
	return list
end

return StoreDaemon
