-- The bridge's only gateway to the local daemon: health probe, access token
-- (held in memory only), RPC envelopes, routing of answers, the queue of
-- undelivered script events, the poll loop and reconnection with back-off.
local HttpService = game:GetService("HttpService")

local DEFAULT_HTTP_URL = "http://127.0.0.1:45678"
-- The maker's download page, fixed when the plugin is built.
local DEFAULT_DOWNLOAD_URL = "https://ostrovane.com/download"
local BACKOFF_MAX = 30
-- Where builds before this one stored the access token.
local LEGACY_TOKEN_SETTING = "authToken"
local RESTART_RECONNECT_SECONDS = 2

local ConnectionManager = {}
ConnectionManager.__index = ConnectionManager
ConnectionManager.DEFAULT_HTTP_URL = DEFAULT_HTTP_URL
ConnectionManager.BACKOFF_MAX = BACKOFF_MAX

-- The states reported to onStatus listeners.
local STATE = {
	CONNECTED = "connected",
	RECONNECTING = "reconnecting",
	DISCONNECTED = "disconnected",
}
ConnectionManager.STATE = STATE

-- Message types and events the manager itself sends or raises.
local MESSAGE = {
	SCRIPT_LIST = "script:list",
	RECENT_ACTIONS = "agent:recentActions",
	DAEMON_HEALTH = "daemon:health",
	GIT_STATUS = "git:status",
	AGENT_STATUS = "agent:status",
	SUBSCRIBE = "watch:subscribe",
	ERROR = "error",
	UPDATE_STATUS = "update:status",
	DAEMON_MISSING = "daemon:missing",
	-- Raised locally when the daemon's uptime shows it started again since
	-- the last health answer: it may have lost what it held.
	DAEMON_RESTARTED = "daemon:restarted",
}
ConnectionManager.MESSAGE = MESSAGE

-- The answer to a polled message is raised under its type and ":response".
local RESPONSE_SUFFIX = ":response"

local function isEmptyTable(value)
	return type(value) ~= "table" or next(value) == nil
end

local function wirePayload(payload)
	if isEmptyTable(payload) then
		return { __empty = true }
	end
	return payload
end

local function hostPlaceId()
	local ok, placeId = pcall(function()
		return game.PlaceId
	end)
	if ok and placeId then
		return tostring(placeId)
	end
	return "0"
end

function ConnectionManager.new(options)
	options = options or {}
	local self = setmetatable({}, ConnectionManager)
	self.plugin = options.plugin
	self.utils = options.utils
	self.placeId = options.placeId or hostPlaceId()
	self.placeInfo = options.placeInfo or {}
	self.pluginVersion = options.pluginVersion or "1.0.0"
	self.httpUrl = options.httpUrl or DEFAULT_HTTP_URL
	self.downloadUrl = options.downloadUrl or DEFAULT_DOWNLOAD_URL
	self.connected = false
	self.connecting = false
	self.stopped = false
	self.polling = false
	self.backoff = 1
	self.pending = {}
	self.callbacks = {}
	self.statusCallbacks = {}
	self.scriptQueue = {}
	self.parkedEvents = {}
	self._outcomes = setmetatable({}, { __mode = "k" })
	-- Studio's script events are numbered as they are posted, and each key
	-- (id, path) keeps the number of the last event that named it, so a
	-- script list can tell which of its records Studio changed after the
	-- list was asked for.
	self._eventsPosted = 0
	self._postedKeys = {}
	self.listAskedAt = 0
	-- Keys of script events the daemon has taken.
	self._deliveredKeys = {}
	self._warnedCauses = {}
	self.lastHealth = nil
	self.lastUpdateStatus = nil
	self.daemonInstallPromptShown = false
	self.status = nil
	self.authToken = nil
	self.budget = options.budget
	self:_clearLegacyToken()
	return self
end

-- Notifications, state reports and events

function ConnectionManager:_notify(message)
	local utils = self.utils
	if utils and type(utils.notify) == "function" then
		pcall(utils.notify, message)
	else
		warn("[Veltrane] " .. tostring(message))
	end
end

function ConnectionManager:_setStatus(state, details)
	self.status = state
	details = details or {}
	for _, listener in ipairs(self.statusCallbacks) do
		pcall(listener, state, details)
	end
end

function ConnectionManager:_fire(messageType, payload, envelope)
	local handlers = self.callbacks[messageType]
	if not handlers then
		return
	end
	if payload == nil then
		payload = {}
	end
	for _, handler in ipairs(handlers) do
		local ok, err = pcall(handler, payload, envelope)
		if not ok then
			self:_notify("Handler failed for " .. messageType .. ": " .. tostring(err))
		end
	end
end

function ConnectionManager:on(messageType, callback)
	local handlers = self.callbacks[messageType]
	if not handlers then
		handlers = {}
		self.callbacks[messageType] = handlers
	end
	table.insert(handlers, callback)
end

function ConnectionManager:onStatus(callback)
	table.insert(self.statusCallbacks, callback)
end

-- Token and request addresses

-- The access token is held in memory for the life of this plugin load and
-- fetched again from the daemon whenever the manager has none. It is never
-- written to plugin settings: Studio keeps those on disk in plain text.

-- Earlier builds kept the token in a plugin setting; overwrite what such a
-- build left behind so no secret stays on disk. A failing settings call is
-- ignored: the token is not read from there in any case.
function ConnectionManager:_clearLegacyToken()
	local plugin = self.plugin
	if not plugin then
		return
	end
	local readOk, stored = pcall(function()
		return plugin:GetSetting(LEGACY_TOKEN_SETTING)
	end)
	if readOk and (stored == nil or stored == "") then
		return
	end
	pcall(function()
		plugin:SetSetting(LEGACY_TOKEN_SETTING, "")
	end)
end

function ConnectionManager:_getToken()
	local token = self.authToken
	if type(token) == "string" and token ~= "" then
		return token
	end
	return nil
end

function ConnectionManager:_storeToken(token)
	if type(token) == "string" and token ~= "" then
		self.authToken = token
	end
end

function ConnectionManager:_clearToken()
	self.authToken = nil
end

function ConnectionManager:_buildHttpPath(path)
	local token = self:_getToken()
	if not token then
		return self.httpUrl .. path
	end
	local separator = "?"
	if string.find(path, "?", 1, true) then
		separator = "&"
	end
	return self.httpUrl .. path .. separator .. "token=" .. self.utils.urlEncode(token)
end

function ConnectionManager:_isUnauthorized(errorText)
	local text = tostring(errorText or "")
	if string.find(text, "401", 1, true) then
		return true
	end
	return string.find(string.lower(text), "unauthorized", 1, true) ~= nil
end

-- Raw HTTP, each call protected; a failure comes back as false and the text.

-- Every request goes through the request budget (RequestBudget.lua): it
-- keeps the bridge under Studio's limit of requests a minute, lets script
-- events go before other requests and status polls last, and takes
-- Studio's throttle error as a pause, so no throttled request comes back
-- here as a failure. Without a budget (tests of this module alone) each
-- request runs at once.
local KIND = { SCRIPT = "script", OTHER = "other", STATUS = "status" }
ConnectionManager.KIND = KIND

function ConnectionManager:_request(kind, fn)
	local budget = self.budget
	if budget == nil then
		return pcall(fn)
	end
	return budget:call(kind or KIND.OTHER, fn)
end

-- Everything fetched with GET (health, the token) changes: Studio must
-- never answer it from an earlier call's result, or a daemon that started
-- again with a new token would be sent the old one for ever.
function ConnectionManager:_get(url)
	return self:_request(KIND.OTHER, function()
		return HttpService:GetAsync(url, true)
	end)
end

function ConnectionManager:_post(path, body, kind)
	return self:_request(kind, function()
		return HttpService:PostAsync(self:_buildHttpPath(path), body, Enum.HttpContentType.ApplicationJson, false)
	end)
end

-- Posts with the token held; on an unauthorized refusal fetches a new
-- token and posts once more when that worked.
function ConnectionManager:_postWithRetry(path, body, kind)
	local ok, result = self:_post(path, body, kind)
	if not ok and self:_isUnauthorized(result) then
		self:_clearToken()
		if self:_fetchAuthToken() then
			ok, result = self:_post(path, body, kind)
		end
	end
	return ok, result
end

function ConnectionManager:_fetchAuthToken()
	local ok, body = self:_get(self.httpUrl .. "/auth-token")
	if not ok then
		return false, tostring(body)
	end
	local decoded = self.utils.decodeJson(body)
	if type(decoded) == "table" and type(decoded.token) == "string" and decoded.token ~= "" then
		self:_storeToken(decoded.token)
		return true
	end
	return false, "Auth token response missing token"
end

-- Messages

-- The HTTP status of a refusal, or nil for a transport failure (the daemon
-- did not answer) and "encoding" when the event could not be written.
local function refusalOf(errorText)
	return tonumber(string.match(tostring(errorText or ""), "HTTP (%d%d%d)"))
end

-- Posts one envelope and routes its answer. Returns the requestId, or nil,
-- the error text and whether the envelope could be encoded at all; reports
-- nothing and queues nothing.
function ConnectionManager:_deliver(messageType, payload, callback, kind)
	local envelope = {
		version = "1",
		type = messageType,
		requestId = self.utils.uuid(),
		placeId = self.placeId,
		payload = wirePayload(payload),
	}
	local requestId = envelope.requestId
	local encodedOk, body = pcall(self.utils.encodeJson, envelope)
	if not encodedOk then
		return nil, tostring(body), false
	end
	if callback then
		self.pending[requestId] = callback
	end
	if messageType == MESSAGE.SCRIPT_LIST then
		self.listAskedAt = self._eventsPosted
	end
	local ok, result = self:_postWithRetry("/rpc", body, kind)
	if not ok then
		self.pending[requestId] = nil
		if refusalOf(result) == nil then
			self._daemonAway = true
		end
		return nil, tostring(result), true
	end
	self._daemonAway = false
	self._outageTold = false
	self:_handleEnvelope(self.utils.decodeJson(result))
	-- An HTTP answer comes once: a callback it did not reach (the answer
	-- carried another request's id) would otherwise wait for ever.
	self.pending[requestId] = nil
	return requestId, nil, true
end

function ConnectionManager:send(messageType, payload, callback, options)
	local queue = options and options.queueIfDisconnected
	if queue and not callback then
		return self:sendScriptEvent(messageType, payload)
	end
	local kind = options and options.kind
	local requestId, errorText = self:_deliver(messageType, payload, callback, kind)
	if requestId then
		return requestId
	end
	if queue then
		self:_enqueue(messageType, payload, {})
	elseif refusalOf(errorText) ~= nil then
		self:_notify("Unable to send " .. tostring(messageType) .. ": " .. errorText)
	else
		self:_tellOutage("Unable to send " .. tostring(messageType) .. ": " .. errorText)
	end
	return nil, errorText
end

-- A daemon that stopped answering is one message to the user for the whole
-- outage, not one per request that fails in it; the next answer ends it.
function ConnectionManager:_tellOutage(message)
	if self._outageTold then
		return
	end
	self._outageTold = true
	self:_notify(message)
end

-- The queue of script events. The manager does not read payloads: the
-- sender names what each event touches with `keys` (texts such as a
-- script's id and paths) and describes it with `label` for warnings.
-- Events that share a key go out in the order they were sent; events with
-- no key in common do not wait for each other, so one the daemon keeps
-- refusing holds back only what concerns the same script.

-- Refusals that sending again cannot mend: the request itself is wrong.
local FINAL_REFUSALS = { [400] = true, [413] = true, [422] = true }
-- Back-off of a refused event: 1, 2, 4 ... seconds, at most RETRY_MAX;
-- after PARK_AFTER refusals it is parked (kept aside, not sent again).
local RETRY_MAX = 30
-- Six refusals span about half a minute (1 + 2 + 4 + 8 + 16 s), longer
-- than a daemon takes to restart.
local PARK_AFTER = 6

ConnectionManager.PARK_AFTER = PARK_AFTER


local function sharesKey(keys, held)
	for _, key in ipairs(keys) do
		if held[key] then
			return true
		end
	end
	return false
end

local function holdKeys(keys, held)
	for _, key in ipairs(keys) do
		held[key] = true
	end
end

local function sameKeys(a, b)
	if #a ~= #b then
		return false
	end
	for index = 1, #a do
		if a[index] ~= b[index] then
			return false
		end
	end
	return true
end

-- options: `keys`, `label`, `foldsInto` (a set of types: when the last
-- waiting event sharing a key with this one has one of them and the same
-- keys, this one's payload takes its place there, so a burst of changes
-- to one script queues once), `drops` (a set of types: waiting and parked
-- events with this one's first key and one of them are dropped, as this
-- one makes them pointless).
function ConnectionManager:_enqueue(messageType, payload, options)
	local item = {
		type = messageType,
		payload = payload,
		keys = options.keys or {},
		keySet = {},
		label = options.label,
		foldsInto = options.foldsInto or {},
		attempts = 0,
		retryAt = 0,
	}
	holdKeys(item.keys, item.keySet)
	if options.drops ~= nil then
		self:_dropWaiting(item.keys[1], options.drops)
	end
	if self:_foldIntoWaiting(item) then
		return nil
	end
	table.insert(self.scriptQueue, item)
	return item
end

local function indexOf(list, wanted)
	for index, item in ipairs(list) do
		if item == wanted then
			return index
		end
	end
	return nil
end

local function without(list, drop)
	local kept = {}
	for _, item in ipairs(list) do
		if not drop(item) then
			table.insert(kept, item)
		end
	end
	return kept
end

function ConnectionManager:_dropWaiting(key, types)
	if key == nil then
		return
	end
	local function drop(item)
		return not item.sending and item.keys[1] == key and types[item.type] == true
	end
	self.parkedEvents = without(self.parkedEvents, drop)
	-- Replaced in place: a flush under way holds the list it walks.
	local kept = without(self.scriptQueue, drop)
	local queue = self.scriptQueue
	for index = #queue, 1, -1 do
		queue[index] = nil
	end
	for index, item in ipairs(kept) do
		queue[index] = item
	end
end

function ConnectionManager:_foldIntoWaiting(item)
	local folds = item.foldsInto
	if next(folds) == nil then
		return false
	end
	self.parkedEvents = without(self.parkedEvents, function(parked)
		return folds[parked.type] == true and sameKeys(parked.keys, item.keys)
	end)
	local queue = self.scriptQueue
	for index = #queue, 1, -1 do
		local waiting = queue[index]
		if sharesKey(item.keys, waiting.keySet) then
			if folds[waiting.type] and not waiting.sending and sameKeys(waiting.keys, item.keys) then
				waiting.payload = item.payload
				waiting.label = item.label
				waiting.attempts = 0
				waiting.retryAt = 0
				return true
			end
			return false
		end
	end
	return false
end

-- Events waiting in the queue (not on their way) of the type whose first
-- key is `key`: `revise(payload)` gives the payload, keys and label that
-- replace the event's, or nothing to drop it. Returns how many there were.
function ConnectionManager:reviseWaiting(key, messageType, revise)
	local found = 0
	local queue = self.scriptQueue
	for index = #queue, 1, -1 do
		local item = queue[index]
		if not item.sending and item.type == messageType and item.keys[1] == key then
			found = found + 1
			local payload, keys, label = revise(item.payload)
			if payload == nil then
				table.remove(queue, index)
			else
				item.payload, item.keys, item.label = payload, keys, label
				item.keySet = {}
				holdKeys(keys, item.keySet)
			end
		end
	end
	return found
end

-- Whether the event at the index, which could not take a newer payload
-- while it was on its way, has one of the same type queued behind it now.
function ConnectionManager:_supersededAt(index)
	local queue = self.scriptQueue
	local item = queue[index]
	for later = index + 1, #queue do
		local waiting = queue[later]
		if sharesKey(item.keys, waiting.keySet) then
			return waiting.foldsInto[item.type] == true and waiting.type == item.type
				and sameKeys(waiting.keys, item.keys)
		end
	end
	return false
end

-- Sends a script event now, or queues it behind the events of the same
-- keys; returns the requestId when it went out at once, else nil and why.
-- While the daemon is away (the last request did not reach it) the event
-- only joins the queue: the poll loop tries the queue again each tick, and
-- a queued event can still take later changes of its script.
function ConnectionManager:sendScriptEvent(messageType, payload, options)
	local item = self:_enqueue(messageType, payload, options or {})
	if not self._daemonAway then
		self:_flushScriptQueue()
	end
	local outcome = item and self._outcomes[item]
	if outcome == nil then
		return nil, "queued behind earlier script events"
	end
	return outcome.requestId, outcome.errorText
end

-- Sends a message once, now, and neither queues it nor reports it when it
-- does not go out: for messages the next poll gives rise to again, which
-- would say something else if they arrived late.
function ConnectionManager:sendNowOrDrop(messageType, payload)
	local requestId, errorText = self:_deliver(messageType, payload)
	return requestId, errorText
end

function ConnectionManager:_notePosted(keys)
	self._eventsPosted = self._eventsPosted + 1
	for _, key in ipairs(keys) do
		self._postedKeys[key] = self._eventsPosted
	end
end

-- Whether a Studio event naming this key was posted after the script list
-- last asked for: that list may show the daemon's state from before it.
function ConnectionManager:postedSinceList(key)
	local at = key ~= nil and self._postedKeys[key] or nil
	return at ~= nil and at > self.listAskedAt
end

-- Records keys the daemon took in by other means (a snapshot).
function ConnectionManager:noteDelivered(keys)
	holdKeys(keys, self._deliveredKeys)
end

-- Whether a script event naming this key ever reached the daemon.
function ConnectionManager:everDelivered(key)
	return key ~= nil and self._deliveredKeys[key] ~= nil
end

-- Whether an event with this key, of one of the given types (a set; any
-- type when nil), waits in the queue or is on its way.
function ConnectionManager:hasQueued(key, types)
	if key == nil then
		return false
	end
	for _, item in ipairs(self.scriptQueue) do
		if (types == nil or types[item.type]) and item.keySet[key] then
			return true
		end
	end
	return false
end

-- The events parked after repeated or final refusals: {type, label,
-- status, keys}.
function ConnectionManager:parked()
	local list = {}
	for _, item in ipairs(self.parkedEvents) do
		table.insert(list, { type = item.type, label = item.label, status = item.status, keys = item.keys })
	end
	return list
end

-- One warning per cause (message type and status) while refusals go on.
function ConnectionManager:_warnRefusal(item, status)
	local cause = tostring(item.type) .. " " .. tostring(refusalOf(status))
	if self._warnedCauses[cause] then
		return
	end
	self._warnedCauses[cause] = true
	warn("[Veltrane Bridge] The daemon refused " .. tostring(item.type) .. " (" .. tostring(status)
		.. "); such events are sent again with back-off.")
end

function ConnectionManager:_park(item, status)
	item.status = status
	table.insert(self.parkedEvents, item)
	warn("[Veltrane Bridge] " .. tostring(item.type) .. " for " .. tostring(item.label or "?")
		.. " was refused (" .. tostring(status) .. ") and is set aside; it is not sent again until"
		.. " a newer change replaces it.")
end

-- Refusals that say nothing about the event itself: a token being renewed,
-- a request timeout, too many requests. Such an event is sent again at the
-- next pass, without back-off, warning or count towards parking.
local PASSING_REFUSALS = { [401] = true, [408] = true, [429] = true }

-- Counts one refusal; returns true when the item leaves the queue (parked).
function ConnectionManager:_refused(item, errorText, encodable)
	if not encodable then
		self:_park(item, "not encodable: " .. tostring(errorText))
		return true
	end
	local status = refusalOf(errorText)
	if PASSING_REFUSALS[status] then
		return false
	end
	item.attempts = item.attempts + 1
	if FINAL_REFUSALS[status] or item.attempts >= PARK_AFTER then
		self:_park(item, errorText)
		return true
	end
	self:_warnRefusal(item, errorText)
	item.retryAt = os.clock() + math.min(2 ^ (item.attempts - 1), RETRY_MAX)
	return false
end

-- Sends the queued events that are due, oldest first, skipping those held
-- behind an earlier event of the same key. A transport failure ends the
-- pass: the daemon is away, and everything waits for the next one. Events
-- queued by other tasks meanwhile are sent by the pass under way.
function ConnectionManager:_flushScriptQueue()
	if self._flushing then
		return
	end
	self._flushing = true
	local queue = self.scriptQueue
	local held = {}
	local index = 1
	local now = os.clock()
	while queue[index] ~= nil do
		local item = queue[index]
		if item.retryAt > now or sharesKey(item.keys, held) then
			holdKeys(item.keys, held)
			index = index + 1
		else
			item.sending = true
			self:_notePosted(item.keys)
			local requestId, errorText, encodable = self:_deliver(item.type, item.payload, nil, KIND.SCRIPT)
			item.sending = false
			-- Events before it may have been dropped while it was on its way.
			index = indexOf(queue, item)
			self._outcomes[item] = { requestId = requestId, errorText = errorText }
			if requestId ~= nil then
				holdKeys(item.keys, self._deliveredKeys)
			end
			if requestId ~= nil or self:_supersededAt(index) then
				table.remove(queue, index)
				if requestId == nil and encodable and refusalOf(errorText) == nil then
					break
				end
			elseif encodable and refusalOf(errorText) == nil then
				break
			elseif self:_refused(item, errorText, encodable) then
				table.remove(queue, index)
			else
				holdKeys(item.keys, held)
				index = index + 1
			end
		end
	end
	self._flushing = false
end

function ConnectionManager:_handleEnvelope(envelope)
	if type(envelope) ~= "table" then
		self:_notify("Received invalid daemon message")
		return
	end
	local payload = envelope.payload
	if payload == nil then
		payload = {}
	end
	local isError = envelope.type == MESSAGE.ERROR
	local errorPayload = payload
	if type(errorPayload) ~= "table" then
		errorPayload = {}
	end
	local requestId = envelope.requestId
	local callback = nil
	if requestId ~= nil then
		callback = self.pending[requestId]
	end
	if callback then
		self.pending[requestId] = nil
		if isError then
			self:_notify(errorPayload.message or errorPayload.code or "Daemon request failed")
			self:_fire(MESSAGE.ERROR, payload, envelope)
			return
		end
		local ok, err = pcall(callback, payload, envelope)
		if not ok then
			self:_notify("Response handler failed: " .. tostring(err))
		end
		return
	end
	if isError then
		self:_notify(errorPayload.message or errorPayload.code or "Daemon error")
		self:_fire(MESSAGE.ERROR, payload, envelope)
		return
	end
	if type(envelope.type) == "string" then
		self:_fire(envelope.type, payload, envelope)
	end
end

-- Connection and reconnection

function ConnectionManager:connect()
	if self.stopped or self.connecting or self.connected then
		return
	end
	self.connecting = true
	self:_setStatus(STATE.RECONNECTING, {})
	local ok, body = self:_get(self.httpUrl .. "/health")
	if self.stopped then
		self.connecting = false
		return
	end
	if not ok then
		local errorText = tostring(body)
		self:_tellOutage("Veltrane cannot reach daemon over HTTP: " .. errorText)
		self:_promptDaemonInstall(errorText)
		self:_scheduleReconnect()
		return
	end
	self.daemonInstallPromptShown = false
	self._outageTold = false
	self.connected = true
	self.connecting = false
	self:_noteHealth(self.utils.decodeJson(body))

	local tokenOk, tokenError = self:_fetchAuthToken()
	if not tokenOk then
		self:_notify("Veltrane connected, but auth token refresh failed: " .. tostring(tokenError))
	end
	self:_notify("Veltrane connected over HTTP")
	self:_checkUpdates()
	self:_afterConnect()
end

function ConnectionManager:_afterConnect()
	self.backoff = 1
	self:_setStatus(STATE.CONNECTED, { health = self.lastHealth })
	local info = self.placeInfo
	self:send(MESSAGE.SUBSCRIBE, {
		includeSource = true,
		pluginVersion = self.pluginVersion,
		placeName = info.placeName,
		gameId = info.gameId,
		jobId = info.jobId,
	})
	-- Studio's changes made while the daemon was away go out before the
	-- daemon's list is applied: the other way round, a script the user deleted
	-- offline would be brought back by a pending deploy and then deleted at
	-- the daemon, leaving the two apart.
	self:_flushScriptQueue()
	self:pollFast()
	self:_startPolling()
end

function ConnectionManager:_scheduleReconnect()
	if self.stopped then
		return
	end
	self.connected = false
	self.connecting = false
	self.polling = false
	local delay = self.backoff
	self:_setStatus(STATE.RECONNECTING, { delay = delay })
	task.delay(delay, function()
		self:connect()
	end)
	self.backoff = math.min(self.backoff * 2, BACKOFF_MAX)
end

function ConnectionManager:_promptDaemonInstall(errorText)
	if self.daemonInstallPromptShown then
		return
	end
	self.daemonInstallPromptShown = true
	self:_fire(MESSAGE.DAEMON_MISSING, { downloadUrl = self.downloadUrl, error = errorText or "" })
	self:_notify("Veltrane desktop app is not running. Open Veltrane to download and install it.")
end

function ConnectionManager:disconnect()
	self.stopped = true
	self.connected = false
	self.polling = false
	self:_setStatus(STATE.DISCONNECTED, {})
end

-- Restart detection. A health answer that carries the daemon's `uptime`
-- (seconds, on the daemon's own clock) is compared with the last one. A
-- daemon that kept running reports the last uptime plus the time that
-- passed; one that started again in between reports less by the age it had
-- reached when it stopped. The time seen here can overstate the time that
-- passed: Studio's clock may run late and catch up in a jump, and an answer
-- may be read a frame or a hitch after the daemon wrote it. Neither comes
-- near RESTART_MARGIN_SECONDS, so only an uptime that fell further behind
-- than that counts as a restart, whatever the gap between the answers. An
-- uptime that fell back (by more than the rounding of the daemon's figure)
-- counts whatever Studio's clock says. A daemon younger than the margin
-- at the last answer could have stopped before reaching it: for one that
-- young, any shortfall beyond YOUNG_SLACK_SECONDS counts. A false alarm
-- costs a look at the next script list, nothing more, and the young rule
-- can raise one only in the first seconds of a daemon's life.
local RESTART_MARGIN_SECONDS = 3
local UPTIME_JITTER_SECONDS = 1
local YOUNG_SLACK_SECONDS = 0.5

local function looksRestarted(last, uptime, elapsed)
	local shortfall = last + elapsed - uptime
	if uptime + UPTIME_JITTER_SECONDS < last or shortfall > RESTART_MARGIN_SECONDS then
		return true
	end
	return last < RESTART_MARGIN_SECONDS and shortfall > YOUNG_SLACK_SECONDS
end

function ConnectionManager:_noteHealth(health)
	self.lastHealth = health
	local uptime = type(health) == "table" and tonumber(health.uptime) or nil
	if uptime == nil then
		return
	end
	local now = os.clock()
	local last = self._lastUptime
	self._lastUptime = { uptime = uptime, at = now }
	if last ~= nil and looksRestarted(last.uptime, uptime, now - last.at) then
		self:_fire(MESSAGE.DAEMON_RESTARTED, { uptime = uptime }, nil)
	end
end

-- Status requests and the poll loop

function ConnectionManager:_sendStatusRequest(messageType, payload)
	return self:send(messageType, payload, function(answer)
		if messageType == MESSAGE.DAEMON_HEALTH then
			self:_noteHealth(answer)
		end
		self:_fire(messageType .. RESPONSE_SUFFIX, answer, nil)
		if messageType == MESSAGE.DAEMON_HEALTH then
			self:_setStatus(STATE.CONNECTED, { health = answer })
		end
	end, { kind = KIND.STATUS })
end

-- The script list is polled without sources: with every source it would
-- be the whole place, decoded on Studio's thread about once a second while
-- nothing changes. Only when the sourceless list holds a record the judge
-- (`setListSourceNeed`) wants the source of is the list asked for again,
-- sources included, and that answer is the one raised. A daemon that sends
-- sources anyway needs no second request; without a judge every list is
-- asked for with its sources.
function ConnectionManager:setListSourceNeed(needsSources)
	self._sourceJudge = needsSources
end

function ConnectionManager:_requestSourcedScriptList()
	return self:_sendStatusRequest(MESSAGE.SCRIPT_LIST, { includeSource = true, includeDeleted = true })
end

function ConnectionManager:_listNeedsSources(answer)
	local ok, needed = pcall(self._sourceJudge, answer)
	-- A judge that fails costs a sourced list, never a missed change.
	return not ok or needed == true
end

function ConnectionManager:_requestScriptList()
	if self._sourceJudge == nil then
		return self:_requestSourcedScriptList()
	end
	return self:send(MESSAGE.SCRIPT_LIST, { includeSource = false, includeDeleted = true }, function(answer)
		if self:_listNeedsSources(answer) and self:_requestSourcedScriptList() then
			return
		end
		self:_fire(MESSAGE.SCRIPT_LIST .. RESPONSE_SUFFIX, answer, nil)
	end)
end

function ConnectionManager:pollFast()
	self:_requestScriptList()
	self:_sendStatusRequest(MESSAGE.RECENT_ACTIONS, nil)
	self:_sendStatusRequest(MESSAGE.DAEMON_HEALTH, nil)
	self:_sendStatusRequest(MESSAGE.GIT_STATUS, nil)
	self:_sendStatusRequest(MESSAGE.AGENT_STATUS, nil)
end

-- While script events wait in the queue, the polls that only feed the
-- desktop's views (recent actions, Git and agent status, update checks)
-- are left out, so the request budget goes to Studio's changes.
function ConnectionManager:_pollTick(tick)
	-- Queued script events first, for the reason given in _afterConnect.
	local busy = #self.scriptQueue > 0
	if busy then
		self:_flushScriptQueue()
	end
	self:_requestScriptList()
	if tick % 2 == 0 and not busy then
		self:_sendStatusRequest(MESSAGE.RECENT_ACTIONS, nil)
	end
	if tick % 60 == 0 and not busy then
		self:_checkUpdates()
	end
	if tick % 4 == 0 then
		self:_sendStatusRequest(MESSAGE.DAEMON_HEALTH, nil)
		if not busy then
			self:_sendStatusRequest(MESSAGE.GIT_STATUS, nil)
			self:_sendStatusRequest(MESSAGE.AGENT_STATUS, nil)
		end
	end
end

-- A tick a second, stretched by the budget while it is busy or paused.
local POLL_SECONDS = 1

function ConnectionManager:_pollInterval()
	if self.budget == nil then
		return POLL_SECONDS
	end
	return self.budget:pollInterval(POLL_SECONDS)
end

function ConnectionManager:_startPolling()
	if self.polling then
		return
	end
	self.polling = true
	-- A loop left over from before a restart may still be waiting out its
	-- tick when polling is set again; the generation lets only the newest run.
	local generation = (self._pollGeneration or 0) + 1
	self._pollGeneration = generation
	task.spawn(function()
		local tick = 0
		while self.polling and not self.stopped and self._pollGeneration == generation do
			tick = tick + 1
			-- Script events that failed while the daemon was away go out once
			-- it answers again; the manager stays connected through such an
			-- outage, so waiting for a reconnection would keep them forever.
			self:_pollTick(tick)
			task.wait(self:_pollInterval())
		end
	end)
end

-- Local daemon requests

function ConnectionManager:postLocal(path, payload)
	if not self:_getToken() then
		self:_fetchAuthToken()
	end
	local encodedOk, body = pcall(self.utils.encodeJson, wirePayload(payload))
	local ok, result
	if encodedOk then
		ok, result = self:_postWithRetry(path, body)
	else
		ok, result = false, body
	end
	if not ok then
		local errorText = tostring(result)
		if refusalOf(errorText) ~= nil then
			self:_notify("Local daemon action failed: " .. errorText)
		else
			self:_tellOutage("Local daemon action failed: " .. errorText)
		end
		return false, errorText
	end
	return true, self.utils.decodeJson(result)
end

function ConnectionManager:_checkUpdates()
	local ok, body = self:postLocal("/daemon/update/check", nil)
	if not ok then
		return false, body
	end
	local status = body
	if type(body) == "table" and body.result ~= nil then
		status = body.result
	end
	if type(status) ~= "table" then
		return false, "Invalid update response"
	end
	self.lastUpdateStatus = status
	self:_fire(MESSAGE.UPDATE_STATUS, status, nil)
	return true
end

function ConnectionManager:daemonAction(path, payload, callback)
	local ok, body = self:postLocal(path, payload)
	if not ok then
		if callback then
			pcall(callback, false, body)
		end
		return false, body
	end
	local success = true
	local result = body
	if type(body) == "table" then
		success = body.success ~= false
		if body.result ~= nil then
			result = body.result
		end
	end
	if callback then
		pcall(callback, success, result)
	end
	return success, result
end

function ConnectionManager:restartDaemon(callback)
	if not self:_getToken() then
		self:_fetchAuthToken()
	end
	local ok, result = self:_postWithRetry("/daemon/restart", "{}")
	if not ok then
		local errorText = tostring(result)
		self:_notify("Unable to restart daemon: " .. errorText)
		if callback then
			pcall(callback, false, errorText)
		end
		return false, errorText
	end
	self.connected = false
	self.connecting = false
	self.polling = false
	self:_setStatus(STATE.RECONNECTING, { delay = RESTART_RECONNECT_SECONDS, restarting = true })
	if callback then
		pcall(callback, true, self.utils.decodeJson(result))
	end
	task.delay(RESTART_RECONNECT_SECONDS, function()
		if not self.stopped then
			self:connect()
		end
	end)
	return true
end

return ConnectionManager
