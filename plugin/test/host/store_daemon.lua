-- A daemon that keeps its own store of the place's scripts, as the real one
-- does, on top of the scriptable fake: Studio's snapshot and live events
-- update it, its script list offers what waits for Studio, and the test can
-- change scripts on the daemon's side, as the agent or the desktop app would.
--
-- Store rules (the daemon's matter, chosen to be plain):
--   * a record is a script: two scripts at one path are two records, told
--     apart by their ids (a record without an id is known by its path);
--   * the snapshot replaces the store, except the daemon's own changes
--     still waiting for Studio (pending records and moves), which it keeps,
--     and scripts it deleted, which a snapshot does not bring back (only
--     Studio's create or write of the script does);
--   * Studio's create and write set the record and clear its pending mark,
--     since Studio's copy is then the newest; delete removes it; rename moves
--     the record it names to the new path, and a rename of a record the
--     daemon does not hold is refused (404): it is never written empty;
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
		-- record key (the id, else "\0" and the path) -> record {path, source,
		-- className, uniqueId, pending, listedSource}.
		records = {},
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
		-- Studio's renames it refused, as it held no such record.
		refusedRenames = {},
	}, StoreDaemon)
	self:_install()
	return self
end

local function keyOf(path, uniqueId)
	if uniqueId ~= nil then
		return uniqueId
	end
	return "\0" .. path
end

local function newRecord(path, payload, pending)
	return {
		path = path,
		source = payload.source or "",
		className = payload.className or "Script",
		uniqueId = payload.uniqueId,
		pending = pending,
	}
end

-- The records at a path, in key order (so the first is always the same).
function StoreDaemon:recordsAt(path, records)
	local found, keys = {}, {}
	for key, record in pairs(records or self.records) do
		if record.path == path then
			table.insert(keys, key)
		end
	end
	table.sort(keys)
	for _, key in ipairs(keys) do
		table.insert(found, (records or self.records)[key])
	end
	return found
end

function StoreDaemon:recordAt(path)
	return self:recordsAt(path)[1]
end

-- The record a message names: by id when the daemon holds that id, else
-- the first record at the path.
function StoreDaemon:_named(path, uniqueId)
	if uniqueId ~= nil and self.records[uniqueId] ~= nil then
		return self.records[uniqueId]
	end
	if path == nil then
		return nil
	end
	return self:recordAt(path)
end

function StoreDaemon:_put(record)
	self.records[keyOf(record.path, record.uniqueId)] = record
end

function StoreDaemon:_remove(record)
	self.records[keyOf(record.path, record.uniqueId)] = nil
end

-- Places a record as the test wants it, as if the daemon had always held it.
function StoreDaemon:hold(path, record)
	record.path = path
	self:_put(record)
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

local NOT_HELD = { response = true, status = 404, body = '{"error":"no such script"}' }

function StoreDaemon:_takeSnapshot(scripts)
	local before = self.records
	self.records = {}
	for _, script in ipairs(scripts or {}) do
		-- A script the daemon moved is named by Studio at its old path
		-- until Studio has applied the move; one it deleted is not
		-- brought back by a snapshot taken before Studio deleted it.
		if script.uniqueId == nil or not self.deletedIds[script.uniqueId] then
			local path = self:_currentPathIn(before, script.path, script.uniqueId)
			self:_put(newRecord(path, script, false))
		end
	end
	-- The daemon's own changes still waiting for Studio outlive it, at
	-- the path the snapshot gives their script when it has one.
	for key, record in pairs(before) do
		if record.pending then
			local taken = self.records[key]
			if taken ~= nil then
				record.path = taken.path
			end
			self.records[key] = record
		end
	end
end

function StoreDaemon:_installStore()
	local daemon = self.daemon
	daemon:onRpc("script:syncSnapshot", function(envelope)
		self:_takeSnapshot(envelope.payload.scripts)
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
			return kind(payload) or {}
		end
	end
	local function setFromStudio(payload)
		if payload.uniqueId ~= nil then
			self.deletedIds[payload.uniqueId] = nil
		end
		local path = self:_currentPath(payload.path, payload.uniqueId)
		local old = self.records[keyOf(path, payload.uniqueId)]
		if old == nil and payload.uniqueId ~= nil then
			-- A record the daemon made without an id learns it from Studio.
			old = self.records[keyOf(path, nil)]
		end
		if old ~= nil then
			self:_remove(old)
		end
		self:_put(newRecord(path, payload, false))
	end
	daemon:onRpc("script:create", fromStudio(setFromStudio))
	daemon:onRpc("script:write", fromStudio(setFromStudio))
	daemon:onRpc("script:delete", fromStudio(function(payload)
		if payload.uniqueId ~= nil then
			-- The script is gone from Studio: so is every change for it,
			-- moves included.
			self:_withdrawAll(payload.uniqueId)
		end
		local record = self:_named(payload.path, payload.uniqueId)
		if record ~= nil then
			self:_remove(record)
		end
	end))
	daemon:onRpc("script:rename", fromStudio(function(payload)
		local record = self:_named(payload.fromPath, payload.uniqueId)
		if record == nil then
			table.insert(self.refusedRenames, payload)
			return NOT_HELD
		end
		if record.path ~= payload.fromPath and self.movedByDaemon[payload.uniqueId] then
			-- The daemon moved the script meanwhile and its move is on its
			-- way to Studio: that move wins, and Studio follows it.
			return nil
		end
		self:_remove(record)
		record.path = payload.toPath
		self:_put(record)
		if payload.uniqueId ~= nil and self:_pathOfId(payload.uniqueId) == payload.toPath then
			self.movedByDaemon[payload.uniqueId] = nil
		end
	end))
	daemon:onRpc("script:ackDeploy", function(envelope)
		for _, ref in ipairs(envelope.payload.refs or {}) do
			local record = self:_named(fullForm(ref.path), ref.uniqueId)
			if record ~= nil and record.listedSource == record.source then
				record.pending = false
				-- Studio has this content now; events still carrying it are stale.
				self:_withdraw(record.path, record.uniqueId)
			end
		end
		return {}
	end)
	daemon:onRpc("script:list", function(envelope)
		local payload = envelope.payload
		return { scripts = self:_list(type(payload) ~= "table" or payload.includeSource ~= false) }
	end)
	for messageType in pairs(CARRIERS) do
		daemon:onRpc(messageType, function(envelope)
			local event = table.remove(self.watchQueue, 1)
			if event == nil then
				return {}
			end
			if event.kind == "renamed" then
				-- A move names the script as the daemon holds it now.
				local record = self:_named(fullForm(event.path), event.uniqueId)
				if record ~= nil and record.path == fullForm(event.path) then
					event.script = { source = record.source, className = record.className }
					self:_noteSent(record.path, record.source)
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
		self.records = {}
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
	return { status = "ok", version = "store", uptime = self:uptimeAt(request.time) }
end

-- The uptime the daemon reports at a moment of the host's clock; a test
-- can put a clock of the daemon's own in its place.
function StoreDaemon:uptimeAt(time)
	return time - self.startedAt
end

function StoreDaemon:_pathOfId(uniqueId, records)
	if uniqueId == nil then
		return nil
	end
	local record = (records or self.records)[uniqueId]
	return record and record.path
end

-- Where Studio's change for this script belongs: a script the daemon moved
-- is named by Studio under its old path until Studio has applied the move;
-- the id tells the daemon which record is meant. A change naming the
-- record's current path shows Studio has caught up.
function StoreDaemon:_currentPath(path, uniqueId)
	return self:_currentPathIn(self.records, path, uniqueId)
end

function StoreDaemon:_currentPathIn(records, path, uniqueId)
	if uniqueId == nil or not self.movedByDaemon[uniqueId] then
		return path
	end
	local current = self:_pathOfId(uniqueId, records)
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

-- Records in path order, and by key at one path.
function StoreDaemon:_sortedRecords()
	local keys = {}
	for key in pairs(self.records) do
		table.insert(keys, key)
	end
	local records = self.records
	table.sort(keys, function(a, b)
		local pa, pb = records[a].path, records[b].path
		if pa ~= pb then
			return pa < pb
		end
		return a < b
	end)
	local list = {}
	for index, key in ipairs(keys) do
		list[index] = records[key]
	end
	return list
end

-- Without sources the list shows Studio no content, so it changes nothing
-- an acknowledgement or a stale event is measured against.
function StoreDaemon:_list(withSources)
	local list = {}
	for _, record in ipairs(self:_sortedRecords()) do
		if withSources then
			record.listedSource = record.source
			if record.pending then
				self:_noteSent(record.path, record.source)
			end
		end
		table.insert(list, {
			path = self:_wirePath(record.path),
			source = withSources and record.source or nil,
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
	local record = self:recordAt(path)
	if record == nil then
		record = { path = path, className = options.className or "Script", uniqueId = options.uniqueId }
	end
	record.source = source
	record.pending = true
	if options.className ~= nil then
		record.className = options.className
	end
	self:_withdraw(path, record.uniqueId, true)
	self:_put(record)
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
	local record = self:recordAt(path)
	if record == nil then
		return
	end
	self:_remove(record)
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
	local record = self:recordAt(fromPath)
	if record == nil or self:recordAt(toPath) ~= nil then
		return false
	end
	self:_remove(record)
	record.path = toPath
	self:_put(record)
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
	local list, seen = {}, {}
	for _, record in pairs(self.records) do
		if not seen[record.path] then
			seen[record.path] = true
			table.insert(list, record.path)
		end
	end
	table.sort(list)
	return list
end

-- path -> the sources held there, sorted and joined by "\n--\n" when more
-- than one script stands at the path.
function StoreDaemon:sourcesByPath()
	local lists = {}
	for _, record in pairs(self.records) do
		lists[record.path] = lists[record.path] or {}
		table.insert(lists[record.path], record.source)
	end
	return StoreDaemon.joined(lists)
end

-- path -> list of sources, to path -> the sources sorted and joined.
function StoreDaemon.joined(lists)
	local view = {}
	for path, sources in pairs(lists) do
		table.sort(sources)
		view[path] = table.concat(sources, "\n--\n")
	end
	return view
end

return StoreDaemon
