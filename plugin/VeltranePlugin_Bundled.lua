-- Veltrane bridge-only bundled Roblox Studio plugin
-- HTTP-primary build. Paste this whole file as a local plugin script.
-- Generated from the bridge entry source plugin/VeltraneBridgeOnly by plugin/bundle.lua; do not edit by hand.

local function load_BridgeUtils()
-- Identifiers, JSON, URL encoding and user notifications for the bridge.
-- Holds no state; every host call that can fail is protected.
local HttpService = game:GetService("HttpService")
local RunService = game:GetService("RunService")
local StarterGui = game:GetService("StarterGui")

local BridgeUtils = {}

function BridgeUtils.uuid()
	return HttpService:GenerateGUID(false)
end

function BridgeUtils.encodeJson(value)
	if value == nil then
		value = {}
	end
	return HttpService:JSONEncode(value)
end

function BridgeUtils.decodeJson(text)
	local ok, decoded = pcall(function()
		return HttpService:JSONDecode(text)
	end)
	if ok then
		return decoded
	end
	return nil
end

function BridgeUtils.notify(text, title)
	local message = text
	if message == nil then
		message = "Unknown error"
	end
	message = tostring(message)
	local clientOk, isClient = pcall(function()
		return RunService:IsClient()
	end)
	if clientOk and isClient then
		local shown = pcall(function()
			StarterGui:SetCore("SendNotification", {
				Title = title or "Veltrane",
				Text = message,
				Duration = 5,
			})
		end)
		if shown then
			return
		end
	end
	warn("[Veltrane Bridge] " .. message)
end

-- Percent-encodes every byte outside the unreserved set; a line feed is sent
-- as an encoded CR LF, the form HTML forms use.
function BridgeUtils.urlEncode(text)
	if text == nil then
		return ""
	end
	local value = tostring(text)
	value = string.gsub(value, "\n", "\r\n")
	value = string.gsub(value, "[^A-Za-z0-9%-_%.~]", function(char)
		return string.format("%%%02X", string.byte(char))
	end)
	return value
end

return BridgeUtils
end

local function load_ConnectionManager()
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
end

local function load_ManagedPaths()
-- Which script paths the bridge synchronises. A path is the dotted chain of
-- names from a root service down to the script. Pure text rules: nothing
-- here touches the place.
local ManagedPaths = {}

-- The services whose scripts are synchronised, in the order of every scan.
ManagedPaths.ROOT_SERVICES = {
	"ServerScriptService",
	"ServerStorage",
	"ReplicatedStorage",
	"ReplicatedFirst",
	"StarterGui",
	"StarterPack",
	"StarterPlayer",
	"Lighting",
	"Teams",
	"SoundService",
	"Chat",
}

-- Short roots the daemon may use, each naming a child of a service.
ManagedPaths.SPECIAL_PATHS = {
	StarterPlayerScripts = { service = "StarterPlayer", child = "StarterPlayerScripts" },
	StarterCharacterScripts = { service = "StarterPlayer", child = "StarterCharacterScripts" },
}

local ALLOWED_ROOTS = {}
for _, name in ipairs(ManagedPaths.ROOT_SERVICES) do
	ALLOWED_ROOTS[name] = true
end
for name in pairs(ManagedPaths.SPECIAL_PATHS) do
	ALLOWED_ROOTS[name] = true
end

-- Names formed from the toolchain's own product names, and Roblox's player
-- scripts, which are never synchronised.
local EXCLUDED_LEAF_PATTERNS = { "^quorvex%d*$", "^quorvexupdate%d*$", "^veltrane" }
local EXCLUDED_PATH_PARTS = { "playermodule", "camerascript", "controlscript" }

-- The same paths come back with every script list and rescan; the verdict
-- is kept per path text, and the memo dropped whole past this size.
local MEMO_LIMIT = 100000

local function rootOfPath(path)
	local dot = string.find(path, ".", 1, true)
	if dot then
		return string.sub(path, 1, dot - 1)
	end
	return path
end

local function leafOfPath(path)
	return string.match(path, "([^%.]*)$") or path
end

function ManagedPaths.isAllowedRoot(path)
	return ALLOWED_ROOTS[rootOfPath(tostring(path or ""))] == true
end

local function isManagedText(text)
	if text == "" or string.find(text, "..", 1, true) or string.find(text, "//", 1, true) then
		return false
	end
	if not ManagedPaths.isAllowedRoot(text) then
		return false
	end
	local leaf = string.lower(leafOfPath(text))
	for _, pattern in ipairs(EXCLUDED_LEAF_PATTERNS) do
		if string.find(leaf, pattern) then
			return false
		end
	end
	local lowerPath = string.lower(text)
	for _, part in ipairs(EXCLUDED_PATH_PARTS) do
		if string.find(lowerPath, part, 1, true) then
			return false
		end
	end
	return leaf ~= "animate"
end

function ManagedPaths.splitPath(path)
	local segments = {}
	for segment in string.gmatch(tostring(path or ""), "[^%.]+") do
		table.insert(segments, segment)
	end
	return segments
end

-- A path in the form the bridge itself builds: a short root such as
-- "StarterPlayerScripts" becomes "StarterPlayer.StarterPlayerScripts".
function ManagedPaths.fullForm(path)
	if type(path) ~= "string" then
		return path
	end
	local special = ManagedPaths.SPECIAL_PATHS[rootOfPath(path)]
	if special == nil then
		return path
	end
	return special.service .. "." .. path
end

-- A memoised verdict per path text; one per plugin load.
function ManagedPaths.new()
	local memo = {}
	local memoSize = 0
	local paths = {}

	function paths.isManagedScriptPath(path)
		local text = tostring(path or "")
		local known = memo[text]
		if known ~= nil then
			return known
		end
		if memoSize >= MEMO_LIMIT then
			memo = {}
			memoSize = 0
		end
		known = isManagedText(text)
		memo[text] = known
		memoSize = memoSize + 1
		return known
	end

	-- The remembered verdict, nil when the path was never judged.
	function paths.knownVerdict(path)
		return memo[path]
	end

	return paths
end

return ManagedPaths
end

local function load_HostAccess()
-- Calls into Studio that can fail, each protected: services, children and
-- descendants, sources, id attributes, place properties, and the full path
-- and class of an instance.
local HostAccess = {}

local UNIQUE_ID_ATTRIBUTE = "QuorvexUniqueId"
HostAccess.UNIQUE_ID_ATTRIBUTE = UNIQUE_ID_ATTRIBUTE
-- The undo step that writes a script's id, as the user sees it.
local ID_RECORDING = "mark script for sync"

local SCRIPT_CLASSES = { Script = true, LocalScript = true, ModuleScript = true }

-- What a host call returns, or nil when it fails.
local function attempt(call)
	local ok, value = pcall(call)
	if ok then
		return value
	end
	return nil
end

-- options: `game` (the place's root), `pluginScript` (the plugin's own
-- script, left out of everything), `rootServiceNames`, `history` (a
-- HistoryGateway; without one the id is written unrecorded).
function HostAccess.new(options)
	local root = options.game
	local pluginScript = options.pluginScript
	local rootServiceNames = options.rootServiceNames
	local host = {}

	-- Whether the class is one of the script classes, the only ones the
	-- bridge syncs or creates.
	function host.isScriptClass(className)
		return SCRIPT_CLASSES[className] == true
	end

	-- A class name lookup is cheaper than three IsA calls, and the rescan
	-- asks it for every instance of the place.
	function host.isScript(inst)
		if inst == nil then
			return false
		end
		return SCRIPT_CLASSES[inst.ClassName] == true
	end

	function host.getFullPath(instance)
		local names = {}
		local current = instance
		while current ~= nil and current ~= root do
			table.insert(names, 1, current.Name)
			current = current.Parent
		end
		return table.concat(names, ".")
	end

	function host.isInsidePluginScript(inst)
		if pluginScript == nil then
			return false
		end
		if inst == pluginScript then
			return true
		end
		local ok, inside = pcall(function()
			return inst:IsDescendantOf(pluginScript)
		end)
		return ok and inside
	end

	function host.getService(name)
		return attempt(function()
			return root:GetService(name)
		end)
	end

	function host.getRootServices()
		local services = {}
		for _, name in ipairs(rootServiceNames) do
			local service = host.getService(name)
			if service then
				table.insert(services, service)
			end
		end
		return services
	end

	function host.firstChildNamed(parent, name)
		return attempt(function()
			return parent:FindFirstChild(name)
		end)
	end

	-- An instance's children or descendants, or an empty list when the host call fails.
	local function listOf(instance, methodName)
		local ok, list = pcall(function()
			return instance[methodName](instance)
		end)
		if ok and type(list) == "table" then
			return list
		end
		return {}
	end

	function host.getChildren(instance)
		return listOf(instance, "GetChildren")
	end

	function host.getDescendants(instance)
		return listOf(instance, "GetDescendants")
	end

	local editor = options.editor

	local function readSource(scriptInstance)
		return scriptInstance.Source
	end

	-- The text the user sees: the script editor's where there is one, as
	-- `Source` trails what the user types in an open script.
	function host.getScriptSource(scriptInstance)
		local ok, source
		if editor ~= nil then
			source = editor.read(scriptInstance)
			ok = source ~= nil
		else
			ok, source = pcall(readSource, scriptInstance)
		end
		if ok and type(source) == "string" then
			return source
		end
		return ""
	end

	-- The id is written in a recording of its own, or in the one open for
	-- a daemon change. When no recording can start it is written all the
	-- same: a script whose id was not kept would get another at its next
	-- look, and the daemon would take it for a new script.
	function host.writeIdAttribute(instance, uniqueId)
		local function write()
			pcall(function()
				instance:SetAttribute(UNIQUE_ID_ATTRIBUTE, uniqueId)
			end)
		end
		local history = options.history
		if history == nil or history.run(ID_RECORDING, write) ~= "done" then
			write()
		end
	end

	function host.readIdAttribute(instance)
		return attempt(function()
			return instance:GetAttribute(UNIQUE_ID_ATTRIBUTE)
		end)
	end

	function host.readHostUniqueId(instance)
		local ok, value = pcall(function()
			return instance.UniqueId
		end)
		if ok and value ~= nil then
			return tostring(value)
		end
		return nil
	end

	function host.readGame(property)
		return attempt(function()
			return root[property]
		end)
	end

	return host
end

return HostAccess
end

local function load_ScriptIdentity()
-- Script identity: which instances are managed scripts, the unique id that
-- follows a script across renames and moves, resolving a path or an id back
-- to a script, and the place's own identity.
local ScriptIdentity = {}

local function numberText(value)
	local number = tonumber(value)
	if number == nil then
		return nil
	end
	if number == math.floor(number) then
		return string.format("%d", number)
	end
	return tostring(number)
end

-- options: `host` (HostAccess), `paths` (a ManagedPaths memo), `pathRules`
-- (the ManagedPaths module), `uuid` (fresh GUIDs).
function ScriptIdentity.new(options)
	local host = options.host
	local paths = options.paths
	local specialPaths = options.pathRules.SPECIAL_PATHS
	local splitPath = options.pathRules.splitPath
	local uuid = options.uuid
	local identity = {}

	-- id -> the instance that last claimed it. Entries are overwritten, never
	-- removed; one whose instance has no parent any more is stale.
	local uniqueIdOwners = {}

	function identity.isManagedScript(inst)
		if not host.isScript(inst) or host.isInsidePluginScript(inst) then
			return false
		end
		return paths.isManagedScriptPath(host.getFullPath(inst))
	end

	function identity.isManagedPath(path)
		return paths.isManagedScriptPath(path)
	end

	function identity.claim(uniqueId, instance)
		uniqueIdOwners[uniqueId] = instance
	end

	-- The id's last owner while it is still in the place, else nil.
	function identity.liveOwner(uniqueId)
		local owner = uniqueIdOwners[uniqueId]
		if owner ~= nil and owner.Parent ~= nil then
			return owner
		end
		return nil
	end

	function identity.ownerOf(uniqueId)
		return uniqueIdOwners[uniqueId]
	end

	function identity.rememberUniqueId(instance, uniqueId, isFallback)
		local owner = uniqueIdOwners[uniqueId]
		if owner ~= nil and owner ~= instance and owner.Parent ~= nil and isFallback then
			-- A copy carrying another live script's id gets an id of its own.
			local fresh = uuid()
			host.writeIdAttribute(instance, fresh)
			uniqueIdOwners[fresh] = instance
			return fresh
		end
		uniqueIdOwners[uniqueId] = instance
		return uniqueId
	end

	function identity.getUniqueId(instance)
		local hostId = host.readHostUniqueId(instance)
		if hostId ~= nil and hostId ~= "" then
			return identity.rememberUniqueId(instance, hostId, false)
		end
		local attributeId = host.readIdAttribute(instance)
		if type(attributeId) == "string" and attributeId ~= "" then
			return identity.rememberUniqueId(instance, attributeId, true)
		end
		local fresh = uuid()
		host.writeIdAttribute(instance, fresh)
		uniqueIdOwners[fresh] = instance
		return fresh
	end

	function identity.rootForPart(part)
		local special = specialPaths[part]
		if special then
			local service = host.getService(special.service)
			if service == nil then
				return nil
			end
			return host.firstChildNamed(service, special.child)
		end
		return host.getService(part)
	end

	-- Resolving an id reads the index only: every managed script is claimed
	-- when the feed starts watching it (snapshot, signals, rescan) and every
	-- script the bridge creates when it is made, so a walk of the place
	-- would find nothing more, and an id that resolves to nothing would cost
	-- a walk each time it is asked for.
	function identity.findScriptByUniqueId(uniqueId)
		if uniqueId == nil then
			return nil
		end
		return identity.liveOwner(uniqueId)
	end

	-- Names are not escaped, so a path such as ReplicatedStorage.Config.Dev
	-- may name a script "Dev" in a folder "Config" or a script "Config.Dev".
	-- The plain reading (one name per segment) comes first, then the other
	-- ways of joining segments into names.
	-- Every script below instance whose names joined with "." spell rest,
	-- in the host's order, appended to found.
	local function collectAt(instance, rest, found)
		for _, child in ipairs(host.getChildren(instance)) do
			local name = child.Name
			if name == rest then
				if host.isScript(child) then
					table.insert(found, child)
				end
			elseif string.sub(rest, 1, #name + 1) == name .. "." then
				collectAt(child, string.sub(rest, #name + 2), found)
			end
		end
		return found
	end

	local function rootAndRest(path)
		local segments = splitPath(path)
		if #segments < 2 then
			return nil
		end
		local root = identity.rootForPart(segments[1])
		if root == nil then
			return nil
		end
		return root, table.concat(segments, ".", 2), segments
	end

	-- The first script reached by joining segments from..#segments into
	-- names, shortest names first (so the plain reading is tried first);
	-- each candidate is looked up by name, so the cost depends on the
	-- path's length, not on how many children there are.
	local function findJoined(instance, segments, from)
		local name = segments[from]
		for last = from, #segments do
			if last > from then
				name = name .. "." .. segments[last]
			end
			local child = host.firstChildNamed(instance, name)
			if child ~= nil then
				if last == #segments then
					if host.isScript(child) then
						return child
					end
				else
					local found = findJoined(child, segments, last + 1)
					if found ~= nil then
						return found
					end
				end
			end
		end
		return nil
	end

	-- A script taken out of the managed area keeps its id, but what the
	-- daemon says about that id no longer concerns it: the path decides.
	function identity.findScript(path, uniqueId)
		local byId = identity.findScriptByUniqueId(uniqueId)
		if byId ~= nil and identity.isManagedScript(byId) then
			return byId
		end
		local root, _, segments = rootAndRest(path)
		if root == nil then
			return nil
		end
		return findJoined(root, segments, 2)
	end

	-- Every script the path names (more than one when scripts share it).
	function identity.scriptsAtPath(path)
		local root, rest = rootAndRest(path)
		if root == nil then
			return {}
		end
		return collectAt(root, rest, {})
	end

	function identity.getPlaceInfo()
		local name = host.readGame("Name")
		if type(name) ~= "string" or name == "" then
			name = "Untitled"
		end
		local placeNumber = tonumber(host.readGame("PlaceId")) or 0
		local placeId
		if placeNumber > 0 then
			placeId = numberText(placeNumber)
		else
			placeId = "unsaved-" .. uuid()
		end
		local jobId = host.readGame("JobId")
		return {
			placeName = name,
			placeId = placeId,
			gameId = numberText(host.readGame("GameId")) or "0",
			jobId = (jobId ~= nil and tostring(jobId)) or "",
		}
	end

	return identity
end

return ScriptIdentity
end

local function load_EchoGuard()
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
end

local function load_SlicedWalk()
-- A walk over every descendant of an instance that can stop between slices:
-- about `sliceSize` instances, then a call to `pause` (which yields), so a
-- place of any size holds Studio's thread only briefly. A subtree known from
-- an earlier walk to fit in a slice is taken whole with one GetDescendants
-- call; larger ones are walked a level at a time so a slice can end inside
-- them.
local SlicedWalk = {}

-- options: `sliceSize`.
function SlicedWalk.new(options)
	local sliceSize = options.sliceSize
	local walker = {}
	-- instance -> the size of its subtree when last walked.
	local subtreeSizes = setmetatable({}, { __mode = "k" })
	local budget = sliceSize

	-- Visits a subtree known to be small in one go; returns its size.
	local function visitWhole(instance, visit)
		visit(instance)
		local descendants = instance:GetDescendants()
		for index = 1, #descendants do
			visit(descendants[index])
		end
		local size = #descendants + 1
		subtreeSizes[instance] = size
		return size
	end

	local function spend(amount, pause)
		budget = budget - amount
		if budget <= 0 and pause ~= nil then
			pause()
			budget = sliceSize
		end
	end

	-- Calls visit for every descendant of root, depth first in the host's
	-- order. With `pause`, calls it whenever about a slice of instances was
	-- visited since the last call (the count runs on across walks); without,
	-- walks in one go. Host calls are not protected one by one: the caller
	-- protects the whole walk.
	function walker.walk(root, visit, pause)
		-- One frame per level being walked: its children, the next position,
		-- the instance they belong to and the size counted so far.
		local lists, positions, owners, sizes = { root:GetChildren() }, { 1 }, { root }, { 0 }
		local depth = 1
		while depth > 0 do
			local position = positions[depth]
			local instance = lists[depth][position]
			if instance == nil then
				local size = sizes[depth] + 1
				subtreeSizes[owners[depth]] = size
				lists[depth] = nil
				owners[depth] = nil
				depth = depth - 1
				if depth > 0 then
					sizes[depth] = sizes[depth] + size
				end
			else
				positions[depth] = position + 1
				local known = subtreeSizes[instance]
				if known ~= nil and known <= sliceSize then
					local size = visitWhole(instance, visit)
					sizes[depth] = sizes[depth] + size
					spend(size, pause)
				else
					visit(instance)
					local children = instance:GetChildren()
					if children[1] ~= nil then
						depth = depth + 1
						lists[depth] = children
						positions[depth] = 1
						owners[depth] = instance
						sizes[depth] = 0
					else
						sizes[depth] = sizes[depth] + 1
					end
					spend(1, pause)
				end
			end
		end
	end

	-- Starts the slice count afresh (at the start of a pass).
	function walker.resetSlice()
		budget = sliceSize
	end

	return walker
end

return SlicedWalk
end

local function load_LiveFeed()
-- The live feed: one snapshot of every managed script after the first
-- connection, then an announcement for each change made in Studio (created,
-- edited after a quiet period, renamed or moved, deleted), with a periodic
-- rescan for managed scripts that no signal announced.
local LiveFeed = {}

LiveFeed.MESSAGE = {
	SNAPSHOT = "script:syncSnapshot",
	CREATE = "script:create",
	WRITE = "script:write",
	DELETE = "script:delete",
	RENAME = "script:rename",
}

-- The kinds of change the feed announces.
LiveFeed.KIND = {
	CREATED = "created",
	UPDATED = "updated",
	DELETED = "deleted",
	RENAMED = "renamed",
}

local MESSAGE = LiveFeed.MESSAGE
local KIND = LiveFeed.KIND

-- options: `connection` (may be nil: then nothing is sent), `identity`
-- (ScriptIdentity), `host` (HostAccess), `guard` (EchoGuard), `walker`
-- (a SlicedWalk for the rescan), `snapshotWalker` (one for the snapshot's
-- scan, the rescan's when absent), `log`, `origin`, `debounceSeconds`,
-- `rescanSeconds`.
function LiveFeed.new(options)
	local connection = options.connection
	local identity = options.identity
	local host = options.host
	local guard = options.guard
	local log = options.log
	local origin = options.origin
	local debounceSeconds = options.debounceSeconds
	local rescanSeconds = options.rescanSeconds
	local walker = options.walker
	local snapshotWalker = options.snapshotWalker or walker
	-- The script editor's gateway; nil where scripts are read by `Source`.
	local editor = options.editor
	local getFullPath = host.getFullPath
	local isScript = host.isScript
	local isSuppressed = guard.isSuppressed
	local feed = { KIND = KIND }

	-- script -> watch entry {path, className, uniqueId, deletedSent}; never removed.
	local watchedScripts = {}
	-- services whose descendant signals are connected.
	local watchedContainers = {}
	-- folders (any non-script ancestor of a watched script) whose name
	-- signal is connected.
	local watchedFolders = setmetatable({}, { __mode = "k" })
	-- script -> count of source edits waiting for their quiet period, to keep
	-- only the last of a burst; cleared when that one's period ends.
	local sourceDebounceTokens = {}
	local initialSnapshotSent = false
	-- The pause between two slices of a walk over the place (one frame).
	local SCAN_PAUSE_SECONDS = 1 / 60
	local initialSnapshotSynced = false
	local liveStarted = false

	function feed.state()
		return {
			initialSnapshotSent = initialSnapshotSent,
			initialSnapshotSynced = initialSnapshotSynced,
			liveStarted = liveStarted,
		}
	end

	function feed.isSnapshotSynced()
		return initialSnapshotSynced
	end

	function feed.watchEntry(scriptInstance)
		return watchedScripts[scriptInstance]
	end

	-- Whether a managed script in the place stands at a path not in the set.
	function feed.hasScriptOutside(paths)
		for scriptInstance, entry in pairs(watchedScripts) do
			if not entry.deletedSent and scriptInstance.Parent ~= nil and not paths[entry.path]
				and identity.isManagedScript(scriptInstance) then
				return true
			end
		end
		return false
	end

	-- Snapshot

	-- The text the daemon is given for a script, remembered as synced: a
	-- daemon write goes through only while the script still holds it.
	-- A failed read is sent as the empty text, as before, but not
	-- remembered: it is not what the script holds.
	local function sourceToSend(scriptInstance)
		if editor ~= nil then
			local text = editor.read(scriptInstance)
			if type(text) == "string" then
				editor.markSynced(scriptInstance, text)
				return text
			end
		end
		return host.getScriptSource(scriptInstance)
	end

	local function snapshotRecord(scriptInstance)
		local source = sourceToSend(scriptInstance)
		return {
			path = getFullPath(scriptInstance),
			className = scriptInstance.ClassName,
			uniqueId = identity.getUniqueId(scriptInstance),
			source = source,
			size = #source,
		}
	end

	-- Paths already reported as shared by more than one script.
	local sharedPathsReported = {}

	local function reportShared(path)
		if sharedPathsReported[path] then
			return
		end
		sharedPathsReported[path] = true
		log(path .. " is the path of more than one script; the daemon keeps one script per path, so their"
			.. " changes overwrite each other there. Give one of them another name.")
	end

	-- Says once per path when a script's new path is shared with another.
	local function checkShared(path)
		if not sharedPathsReported[path] and #identity.scriptsAtPath(path) > 1 then
			reportShared(path)
		end
	end

	-- Every managed script, scripts inside scripts included, depth first in
	-- the host's order. With `pause`, the walk gives way between slices (a
	-- place of any size holds Studio's thread only briefly); a script is
	-- watched from the moment its source is taken, so an edit made while the
	-- snapshot is on its way is announced after it. A script moved during
	-- the walk into a part not walked yet is taken once, at the path it had
	-- first: its move is announced after the snapshot.
	function feed.scanScripts(pause)
		local records = {}
		local taken = {}
		local function take(instance)
			if isScript(instance) and not taken[instance] and identity.isManagedScript(instance) then
				taken[instance] = true
				table.insert(records, snapshotRecord(instance))
				feed.watchScript(instance)
			end
		end
		snapshotWalker.resetSlice()
		for _, service in ipairs(host.getRootServices()) do
			snapshotWalker.walk(service, take, pause)
		end
		local seen = {}
		for _, record in ipairs(records) do
			if seen[record.path] then
				reportShared(record.path)
			end
			seen[record.path] = true
		end
		return records
	end

	-- While a snapshot is on its way, live announcements wait here in order:
	-- the daemon takes the snapshot in whole, so anything it took in first
	-- would be overwritten with the snapshot's older text. nil when not
	-- holding.
	local heldAnnouncements = nil
	local snapshotAgain = false
	local announceNow

	function feed.isSnapshotOnItsWay()
		return heldAnnouncements ~= nil
	end

	-- Sends a snapshot of the place, with the services watched from the scan
	-- on so scripts added meanwhile are announced, then what was held, in
	-- order (announcements made while those go out join the end).
	-- A snapshot the daemon did not take in is sent again (scanned afresh)
	-- after a pause that doubles up to SNAPSHOT_RETRY_MAX seconds.
	local SNAPSHOT_RETRY_FIRST = 2
	local function pauseScan()
		task.wait(SCAN_PAUSE_SECONDS)
	end

	local SNAPSHOT_RETRY_MAX = 30
	local snapshotRetrySeconds = SNAPSHOT_RETRY_FIRST

	local function sendSnapshot()
		heldAnnouncements = {}
		local answered
		repeat
			snapshotAgain = false
			for _, service in ipairs(host.getRootServices()) do
				feed.watchContainer(service)
			end
			answered = false
			local scanned, records = pcall(feed.scanScripts, pauseScan)
			if scanned then
				connection:send(MESSAGE.SNAPSHOT, { scripts = records, origin = origin }, function()
					answered = true
					initialSnapshotSynced = true
					-- The daemon now holds these scripts: a later deletion or
					-- rename of one must reach it, whatever waits in the queue.
					for _, record in ipairs(records) do
						connection:noteDelivered({ record.uniqueId, record.path })
					end
				end)
			else
				log("Snapshot scan failed: " .. tostring(records))
			end
			local held = heldAnnouncements
			while held[1] ~= nil do
				announceNow(unpack(table.remove(held, 1), 1, 5))
			end
		until not snapshotAgain
		heldAnnouncements = nil
		if answered then
			snapshotRetrySeconds = SNAPSHOT_RETRY_FIRST
		else
			task.delay(snapshotRetrySeconds, feed.resendSnapshot)
			snapshotRetrySeconds = math.min(snapshotRetrySeconds * 2, SNAPSHOT_RETRY_MAX)
		end
	end

	-- Sent once per plugin load, and again until the daemon takes it in.
	function feed.sendInitialSnapshot()
		if initialSnapshotSent or connection == nil then
			return
		end
		initialSnapshotSent = true
		sendSnapshot()
	end

	-- For a daemon that lost its store (it restarted): the whole place again.
	-- A request for it while one is on its way sends one more after it.
	function feed.resendSnapshot()
		if not initialSnapshotSent or connection == nil then
			return
		end
		if heldAnnouncements ~= nil then
			snapshotAgain = true
			return
		end
		sendSnapshot()
	end

	-- Announcing

	-- Message types that carry a script's source to the daemon.
	local SOURCE_MESSAGES = { [MESSAGE.CREATE] = true, [MESSAGE.WRITE] = true }
	local DELETE_MESSAGES = { [MESSAGE.DELETE] = true }
	local SOURCE_KINDS = { [KIND.CREATED] = true, [KIND.UPDATED] = true }
	local DELETE_KINDS = { [KIND.DELETED] = true }

	-- Whether an announcement of one of the kinds, held while a snapshot is
	-- on its way, satisfies `matches`: it reaches the daemon after the
	-- snapshot, so it is as unsent as a queued one.
	local function isHeld(kinds, matches)
		if heldAnnouncements == nil then
			return false
		end
		for _, held in ipairs(heldAnnouncements) do
			if kinds[held[1]] and matches(held) then
				return true
			end
		end
		return false
	end

	-- Whether Studio holds a source for the script that the daemon has not
	-- taken yet: an edit waiting for its quiet period, or an announcement
	-- waiting for the snapshot, queued or on its way. The daemon takes it
	-- after whatever it is sending now, so a daemon change crossing it must
	-- not be applied, or the user's text would be overwritten and the two
	-- sides would end apart. (A rename carries no source and gives the
	-- daemon nothing back, so it does not count.)
	function feed.hasUnsentChange(scriptInstance)
		if sourceDebounceTokens[scriptInstance] ~= nil then
			return true
		end
		if isHeld(SOURCE_KINDS, function(held)
			return held[2] == scriptInstance
		end) then
			return true
		end
		local entry = watchedScripts[scriptInstance]
		return entry ~= nil and connection ~= nil and connection:hasQueued(entry.uniqueId, SOURCE_MESSAGES)
	end

	-- Whether Studio's deletion of the script with this id (or at this path)
	-- has not reached the daemon yet; the daemon will drop the script, so a
	-- daemon change crossing the deletion must not bring it back.
	function feed.hasUnsentDeletion(uniqueId, path)
		if connection == nil then
			return false
		end
		if isHeld(DELETE_KINDS, function(held)
			return held[3] == path or (uniqueId ~= nil and held[2] ~= nil and identity.getUniqueId(held[2]) == uniqueId)
		end) then
			return true
		end
		return connection:hasQueued(uniqueId, DELETE_MESSAGES) or connection:hasQueued(path, DELETE_MESSAGES)
	end

	-- Script events are ordered per script: the keys are the script's id and
	-- the paths the event names, so an event waits only behind earlier ones
	-- for the same script or path.
	-- A newer source folds into a waiting create or write of the script; a
	-- deletion drops the script's waiting creates and writes.
	local FOLDS = {
		[MESSAGE.WRITE] = SOURCE_MESSAGES,
	}
	local DROPS = {
		[MESSAGE.DELETE] = SOURCE_MESSAGES,
	}

	local function sendEvent(messageType, payload, keys, label)
		connection:sendScriptEvent(messageType, payload, {
			keys = keys,
			label = label,
			foldsInto = FOLDS[messageType],
			drops = DROPS[messageType],
		})
	end


	local function announceSource(messageType, scriptInstance, path, className)
		local uniqueId = identity.getUniqueId(scriptInstance)
		sendEvent(messageType, {
			path = path,
			className = className,
			source = sourceToSend(scriptInstance),
			uniqueId = uniqueId,
			origin = origin,
		}, { uniqueId, path }, path)
	end

	local function announceDeletionOf(scriptInstance, path)
		local uniqueId = nil
		if scriptInstance ~= nil then
			uniqueId = identity.getUniqueId(scriptInstance)
		end
		sendEvent(MESSAGE.DELETE, { path = path, uniqueId = uniqueId, origin = origin }, { uniqueId or path, path }, path)
	end

	announceNow = function(kind, scriptInstance, path, className, oldPath)
		if kind == KIND.CREATED then
			announceSource(MESSAGE.CREATE, scriptInstance, path, className)
		elseif kind == KIND.UPDATED then
			announceSource(MESSAGE.WRITE, scriptInstance, path, className)
		elseif kind == KIND.DELETED then
			announceDeletionOf(scriptInstance, path)
		elseif kind == KIND.RENAMED then
			local uniqueId = identity.getUniqueId(scriptInstance)
			sendEvent(MESSAGE.RENAME, {
				fromPath = oldPath,
				toPath = path,
				className = className,
				uniqueId = uniqueId,
				origin = origin,
			}, { uniqueId, oldPath, path }, oldPath .. " -> " .. path)
		end
	end

	-- A rename or deletion of a script whose creation has not gone out (held
	-- while a snapshot is on its way, or waiting in the queue) is sent as
	-- what it means for the daemon, which has never held the script: the
	-- creation, with its source, at the new path; nothing for a deletion.
	-- Returns true when the change was settled that way.
	local function settleUnsentCreation(kind, scriptInstance, path)
		if heldAnnouncements ~= nil and isHeld({ [KIND.CREATED] = true }, function(held)
			return held[2] == scriptInstance
		end) then
			for index = #heldAnnouncements, 1, -1 do
				local held = heldAnnouncements[index]
				if held[2] == scriptInstance and SOURCE_KINDS[held[1]] then
					if kind == KIND.DELETED then
						table.remove(heldAnnouncements, index)
					else
						held[3] = path
					end
				end
			end
			return true
		end
		local uniqueId = identity.getUniqueId(scriptInstance)
		-- A script the daemon already holds (a creation of it went out, or a
		-- snapshot carried it; a waiting creation can be one sent again)
		-- makes the change one the daemon must hear of as it is.
		if connection:everDelivered(uniqueId) then
			return false
		end
		local function revise(payload)
			if kind == KIND.DELETED then
				return nil
			end
			payload.path = path
			payload.source = sourceToSend(scriptInstance)
			return payload, { uniqueId, path }, path
		end
		local found = connection:reviseWaiting(uniqueId, MESSAGE.CREATE, revise)
		if found > 0 then
			-- Writes of the script waiting behind that creation name its old
			-- path: they go with it, or with nothing.
			connection:reviseWaiting(uniqueId, MESSAGE.WRITE, revise)
		end
		return found > 0
	end

	-- Sends one live event of the given kind, or holds it while a snapshot
	-- is on its way; other kinds are ignored.
	function feed.announce(kind, scriptInstance, path, className, oldPath)
		if connection == nil then
			return
		end
		if scriptInstance ~= nil and (kind == KIND.RENAMED or kind == KIND.DELETED)
			and settleUnsentCreation(kind, scriptInstance, path) then
			return
		end
		local currentClass = className
		if currentClass == nil and scriptInstance ~= nil then
			currentClass = scriptInstance.ClassName
		end
		if heldAnnouncements ~= nil then
			table.insert(heldAnnouncements, { kind, scriptInstance, path, currentClass, oldPath })
			return
		end
		announceNow(kind, scriptInstance, path, currentClass, oldPath)
	end

	-- Announces a watched script's deletion once.
	function feed.announceDeletion(scriptInstance)
		local entry = watchedScripts[scriptInstance]
		if entry == nil or entry.deletedSent then
			return
		end
		entry.deletedSent = true
		if not guard.isOwnDeletion(scriptInstance, entry.path) then
			feed.announce(KIND.DELETED, scriptInstance, entry.path, entry.className)
		end
	end

	function feed.announceCreation(scriptInstance)
		local path = getFullPath(scriptInstance)
		if not guard.isOwnWrite(scriptInstance, path) then
			checkShared(path)
			feed.announce(KIND.CREATED, scriptInstance, path)
		end
	end

	-- Records where the script stands now and announces a rename when its path
	-- moved on. The entry is updated before the announcement goes out, so a
	-- second change during the request compares against the new path. The
	-- bridge never renames or moves a script for the daemon, so a path change
	-- is always the user's and is announced even while the path is marked.
	-- A script whose deletion was announced is gone for the daemon: when it
	-- comes back into the managed area it is announced as created, with its
	-- source, since a rename would name a path the daemon no longer has.
	local function recordPathChange(scriptInstance, entry)
		local oldPath = entry.path
		local oldClass = entry.className
		local current = getFullPath(scriptInstance)
		entry.path = current
		entry.className = scriptInstance.ClassName
		entry.uniqueId = identity.getUniqueId(scriptInstance)
		if entry.deletedSent then
			if identity.isManagedScript(scriptInstance) then
				entry.deletedSent = false
				feed.announce(KIND.CREATED, scriptInstance, current)
			end
			return
		end
		if current ~= oldPath then
			checkShared(current)
			if not identity.isManagedPath(oldPath) and identity.isManagedScript(scriptInstance) then
				-- Back from outside the managed area: what the daemon holds at
				-- an unmanaged path is not its to keep, so the script comes in
				-- whole, with its source.
				feed.announce(KIND.CREATED, scriptInstance, current)
				return
			end
			feed.announce(KIND.RENAMED, scriptInstance, current, oldClass, oldPath)
		end
	end

	-- Called when the mark of a write for the daemon ends: an edit made while
	-- the mark hid it leaves a source other than the one written, and is
	-- announced now as any edit would be.
	function feed.announceEditAfterWrite(scriptInstance, writtenSource)
		local entry = watchedScripts[scriptInstance]
		if entry == nil or writtenSource == nil or scriptInstance.Parent == nil then
			return
		end
		local path = getFullPath(scriptInstance)
		if isSuppressed(path) or isSuppressed(entry.path) or not identity.isManagedScript(scriptInstance) then
			return
		end
		if host.getScriptSource(scriptInstance) == writtenSource then
			return
		end
		entry.path = path
		entry.className = scriptInstance.ClassName
		feed.announce(KIND.UPDATED, scriptInstance, path, entry.className)
	end

	-- Signals of one script

	local function isSyncedText(scriptInstance)
		local text = editor.read(scriptInstance)
		return text ~= nil and text == editor.synced(scriptInstance)
	end

	-- An edit starts the script's quiet period. `ownText` says the text is
	-- known to be the user's (a daemon write gave way to it), so the marks
	-- of the bridge's writes do not hide it.
	local function onSourceChanged(scriptInstance, entry, ownText)
		if scriptInstance.Parent == nil then
			return
		end
		if not ownText and (isSuppressed(getFullPath(scriptInstance)) or isSuppressed(entry.path)) then
			return
		end
		-- `Source` catching up with text the editor already gave the daemon
		-- is no edit.
		if editor ~= nil and sourceDebounceTokens[scriptInstance] == nil
			and isSyncedText(scriptInstance) then
			return
		end
		local token = (sourceDebounceTokens[scriptInstance] or 0) + 1
		sourceDebounceTokens[scriptInstance] = token
		task.delay(debounceSeconds, function()
			if sourceDebounceTokens[scriptInstance] ~= token then
				return
			end
			-- The last edit of the burst: the script has no edit waiting any more.
			sourceDebounceTokens[scriptInstance] = nil
			if scriptInstance.Parent == nil then
				return
			end
			local path = getFullPath(scriptInstance)
			if not ownText and (isSuppressed(path) or isSuppressed(entry.path)) then
				return
			end
			entry.path = path
			entry.className = scriptInstance.ClassName
			-- The write gives the daemon the script again, wherever it stands.
			entry.deletedSent = false
			feed.announce(KIND.UPDATED, scriptInstance, path, entry.className)
		end)
	end

	-- A new name for a folder changes the path of every script inside it
	-- without a signal on the scripts: each watched one is recorded anew
	-- and announced as renamed, as a new name of its own would be.
	local function onFolderRenamed(folder)
		if folder.Parent == nil then
			return
		end
		for _, descendant in ipairs(host.getDescendants(folder)) do
			local entry = watchedScripts[descendant]
			if entry ~= nil and descendant.Parent ~= nil then
				recordPathChange(descendant, entry)
			end
		end
	end

	-- Connects the name signal of every ancestor between the script and its
	-- service (folders, and scripts holding scripts), once per ancestor.
	-- Called again when the script moves, so the ancestors it moved under
	-- are watched too.
	local function watchFolders(scriptInstance)
		local current = scriptInstance.Parent
		while current ~= nil and current.Parent ~= nil and not watchedContainers[current] do
			if not watchedFolders[current] then
				watchedFolders[current] = true
				local folder = current
				folder:GetPropertyChangedSignal("Name"):Connect(function()
					task.defer(onFolderRenamed, folder)
				end)
			end
			current = current.Parent
		end
	end

	local function onAncestryChanged(scriptInstance, entry, newParent)
		task.defer(function()
			if newParent == nil then
				if scriptInstance.Parent == nil then
					feed.announceDeletion(scriptInstance)
				end
				return
			end
			if scriptInstance.Parent == nil or not identity.isManagedScript(scriptInstance) then
				return
			end
			watchFolders(scriptInstance)
			recordPathChange(scriptInstance, entry)
		end)
	end

	-- A daemon write gave way to text the user typed: that text is an edit
	-- in its quiet period, sent to the daemon when it ends.
	function feed.noteTyped(scriptInstance)
		local entry = watchedScripts[scriptInstance]
		if entry ~= nil then
			onSourceChanged(scriptInstance, entry, true)
		end
	end

	-- Typing in the script editor is an edit like a change of `Source`,
	-- which trails the editor's text.
	local function followTyping()
		if editor == nil then
			return
		end
		editor.onTyping(function(scriptInstance)
			local entry = watchedScripts[scriptInstance]
			if entry ~= nil then
				onSourceChanged(scriptInstance, entry)
			end
		end)
	end

	function feed.watchScript(scriptInstance)
		if watchedScripts[scriptInstance] ~= nil or not identity.isManagedScript(scriptInstance) then
			return
		end
		local entry = {
			path = getFullPath(scriptInstance),
			className = scriptInstance.ClassName,
			uniqueId = identity.getUniqueId(scriptInstance),
			deletedSent = false,
		}
		watchedScripts[scriptInstance] = entry
		scriptInstance:GetPropertyChangedSignal("Source"):Connect(function()
			onSourceChanged(scriptInstance, entry)
		end)
		scriptInstance:GetPropertyChangedSignal("Name"):Connect(function()
			if scriptInstance.Parent ~= nil then
				recordPathChange(scriptInstance, entry)
			end
		end)
		scriptInstance.Destroying:Connect(function()
			feed.announceDeletion(scriptInstance)
		end)
		scriptInstance.AncestryChanged:Connect(function(_, newParent)
			onAncestryChanged(scriptInstance, entry, newParent)
		end)
		watchFolders(scriptInstance)
	end

	-- Signals of a service

	function feed.watchContainer(container)
		if watchedContainers[container] then
			return
		end
		watchedContainers[container] = true
		container.DescendantAdded:Connect(function(descendant)
			if not identity.isManagedScript(descendant) then
				return
			end
			local wasWatched = watchedScripts[descendant] ~= nil
			feed.watchScript(descendant)
			task.defer(function()
				if descendant.Parent ~= nil and not wasWatched then
					feed.announceCreation(descendant)
				end
			end)
		end)
		container.DescendantRemoving:Connect(function(descendant)
			if watchedScripts[descendant] == nil then
				return
			end
			task.defer(function()
				if descendant.Parent ~= nil and identity.isManagedScript(descendant) then
					return
				end
				feed.announceDeletion(descendant)
			end)
		end)
	end

	-- Rescan

	-- The rescan walks the place a slice at a time (the walker's slices),
	-- pausing SCAN_PAUSE_SECONDS between them, so a place of any size holds
	-- Studio's thread only briefly and costs a small share of it. A pass
	-- over 50,000 instances fits in the rescan period; a larger place takes
	-- proportionally longer, and the next pass starts as soon as one ends.
	local PATH_CHECK_PASSES = 5

	-- One pass over every descendant of the root services. With `pause`,
	-- calls it (it yields) between slices; without, walks in one go. With
	-- `checkPaths`, also compares each watched script's path with the one
	-- recorded; the signals of scripts and folders report path changes, so
	-- the rescan loop asks for this only every PATH_CHECK_PASSES passes,
	-- which keeps the cost of a pass near that of the bare walk.
	function feed.scanForUnwatchedScripts(announceFound, pause, checkPaths)
		local function checkFound(instance)
			if not isScript(instance) then
				return
			end
			local entry = watchedScripts[instance]
			if entry == nil then
				if identity.isManagedScript(instance) then
					feed.watchScript(instance)
					if announceFound then
						feed.announceCreation(instance)
					end
				end
			elseif checkPaths and not entry.deletedSent and getFullPath(instance) ~= entry.path then
				-- A path that changed without a signal the feed heard.
				recordPathChange(instance, entry)
			end
		end
		walker.resetSlice()
		for _, service in ipairs(host.getRootServices()) do
			feed.watchContainer(service)
			walker.walk(service, checkFound, pause)
		end
	end

	-- Virtual time spent pausing during the current pass.
	local pausedThisPass = 0

	local function pauseSlice()
		pausedThisPass = pausedThisPass + (task.wait(SCAN_PAUSE_SECONDS) or SCAN_PAUSE_SECONDS)
	end

	-- Passes start every rescanSeconds, or right after the one before when
	-- a pass takes longer. Every pass announces what it finds: the snapshot
	-- watched every script it covered (and those inside them), and scripts
	-- added since are Studio's news for the daemon.
	local function rescanLoop()
		local pass = 0
		while true do
			pausedThisPass = 0
			pass = pass + 1
			local ok, err = pcall(feed.scanForUnwatchedScripts, true, pauseSlice, pass % PATH_CHECK_PASSES == 0)
			if not ok then
				log("Rescan failed: " .. tostring(err))
			end
			task.wait(math.max(rescanSeconds - pausedThisPass, SCAN_PAUSE_SECONDS))
		end
	end

	function feed.startLiveFeed()
		if liveStarted then
			return
		end
		liveStarted = true
		followTyping()
		for _, service in ipairs(host.getRootServices()) do
			feed.watchContainer(service)
		end
		task.spawn(rescanLoop)
	end

	return feed
end

return LiveFeed
end

local function load_DaemonChanges()
-- Applies the script changes the daemon hands back: the pending records of
-- its script list (then acknowledged) and single watch events. Every write
-- runs under the echo guard so the live feed does not send it back.
local DaemonChanges = {}

DaemonChanges.MESSAGE = {
	ACK_DEPLOY = "script:ackDeploy",
}

-- The kinds of watch event the daemon sends.
DaemonChanges.KIND = {
	CREATED = "created",
	UPDATED = "updated",
	RESTORED = "restored",
	DELETED = "deleted",
	RENAMED = "renamed",
}

local KIND = DaemonChanges.KIND
local KNOWN_KINDS = {}
for _, kind in pairs(KIND) do
	KNOWN_KINDS[kind] = true
end
local DEFAULT_CLASS = "Script"

local function createFolder(name, parent)
	local folder = Instance.new("Folder")
	folder.Name = name
	folder.Parent = parent
	return folder
end

local function createScript(className, name, parent, uniqueId, writeIdAttribute)
	local instance = Instance.new(className)
	instance.Name = name
	if uniqueId ~= nil then
		-- Set before parenting, so the feed's watch of the new script reads it.
		writeIdAttribute(instance, uniqueId)
	end
	instance.Parent = parent
	return instance
end

-- options: `connection` (may be nil: then nothing is acknowledged),
-- `identity` (ScriptIdentity), `host` (HostAccess), `paths` (a ManagedPaths
-- memo), `pathRules` (the ManagedPaths module), `guard` (EchoGuard), `feed`
-- (LiveFeed), `log`, `studioOrigins` (origins of changes that came from
-- Studio), `history` (a HistoryGateway: each applied list or watch event is
-- one undo step; without one the changes are made unrecorded).
function DaemonChanges.new(options)
	local connection = options.connection
	local identity = options.identity
	local host = options.host
	local paths = options.paths
	local guard = options.guard
	local feed = options.feed
	local log = options.log
	local fullForm = options.pathRules.fullForm
	local splitPath = options.pathRules.splitPath
	local studioOrigins = {}
	for _, name in ipairs(options.studioOrigins) do
		studioOrigins[name] = true
	end
	local changes = {}
	local history = options.history
	-- The script editor's gateway; nil where `Source` is written directly.
	local editor = options.editor
	-- The undo steps' names, as the user sees them in Studio.
	local LIST_RECORDING = "scripts from the desktop app"
	local EVENT_RECORDING = "script change from the desktop app"

	-- Runs change() as one undo step named `name`; returns whether it ran and
	-- was kept. Not run when no recording can start (the caller tries again
	-- later); undone, and logged, when it failed part-way.
	local function recorded(name, change)
		if history == nil then
			return change() ~= false, "done"
		end
		local status, err = history.run(name, change)
		if status == "failed" then
			log("Undid the desktop app's changes (" .. name .. "): " .. tostring(err))
		end
		return status == "done", status
	end
	-- Paths whose record asked for a class that is not a script, already logged.
	local refusedClassPaths = {}

	local function refuseClass(path, className)
		if refusedClassPaths[path] then
			return
		end
		refusedClassPaths[path] = true
		log("Not creating " .. tostring(path) .. ": " .. tostring(className) .. " is not a script class")
	end

	-- Scripts whose daemon change gave way to a newer Studio edit, already
	-- told: the user hears of it once per script, not at every list that
	-- names the change again; once a daemon change to the script is written,
	-- a later loss is told again.
	local toldStudioKept = setmetatable({}, { __mode = "k" })

	local function tellStudioKept(target)
		if toldStudioKept[target] then
			return
		end
		toldStudioKept[target] = true
		log("A change from the desktop app to " .. tostring(host.getFullPath(target))
			.. " was dropped for a newer edit in Studio: Studio's text was kept and sent to the daemon.")
	end

	-- The feed names scripts by their full path, so the mark goes there,
	-- also when the daemon used a short root such as StarterPlayerScripts.
	-- Scripts whose write failed, already told: once per script until a
	-- write to it succeeds.
	local toldWriteFailed = setmetatable({}, { __mode = "k" })

	-- Scripts whose write is held after a failure -> {source, expected}: the
	-- same change tried again must find the text it first found, so an edit
	-- the user made and sent meanwhile is not overwritten by the older
	-- change.
	local heldWrites = setmetatable({}, { __mode = "k" })

	local function tellWriteFailed(target, result, err)
		if toldWriteFailed[target] then
			return
		end
		toldWriteFailed[target] = true
		local why = "the script editor did not take it"
		if err ~= nil then
			why = tostring(err)
		end
		log("Could not write the desktop app's change to " .. host.getFullPath(target) .. " (" .. tostring(result)
			.. "): " .. why .. "; it is tried again")
	end

	-- Writes a daemon change into a script. A script just made is open in no
	-- editor and is written directly: its path is marked with no yield in
	-- between. Any other goes through the editor, and only while it holds the
	-- text last synced: when the user typed since, the change gives way and
	-- the typed text goes to the daemon. Returns whether the text was
	-- written, and why not: "typed" when it gave way to the user's text (it
	-- then crosses that edit), "held" when it is to be tried again.
	local function writeText(target, text, created)
		if editor == nil or created then
			target.Source = text
			if editor ~= nil then
				editor.markSynced(target, text)
			end
			return true
		end
		local expected = editor.synced(target)
		local held = heldWrites[target]
		if held ~= nil and held.source == text then
			expected = held.expected
		end
		local result, err = editor.write(target, text, expected)
		if result == editor.RESULT.WRITTEN or result == editor.RESULT.CANCELLED then
			heldWrites[target] = nil
			toldWriteFailed[target] = nil
		end
		if result == editor.RESULT.WRITTEN then
			return true
		end
		if result == editor.RESULT.CANCELLED then
			feed.noteTyped(target)
			return false, "typed"
		end
		heldWrites[target] = { source = text, expected = expected }
		tellWriteFailed(target, result, err)
		return false, "held"
	end

	local function guarded(path, fn, written)
		return guard.withSuppressed(fullForm(path), fn, written)
	end

	-- The child of instance named by the longest leading run of segments
	-- (from `from`, leaving the leaf) and the index after that run; nil when
	-- none is. Any existing child serves as parent, whatever its class.
	local function existingContainer(instance, segments, from)
		for last = #segments - 1, from, -1 do
			local child = host.firstChildNamed(instance, table.concat(segments, ".", from, last))
			if child ~= nil then
				return child, last + 1
			end
		end
		return nil
	end

	-- The parent a script at the path goes into and its name: the longest
	-- chain of existing instances the path spells (names may hold dots),
	-- then one new Folder per remaining segment. Two nils when the path has
	-- fewer than two segments or its root does not resolve.
	function changes.getOrCreateParent(path)
		local segments = splitPath(path)
		if #segments < 2 then
			return nil, nil
		end
		local current = identity.rootForPart(segments[1])
		if current == nil then
			return nil, nil
		end
		local index = 2
		while index < #segments do
			local child, nextIndex = existingContainer(current, segments, index)
			if child == nil then
				local name = segments[index]
				local ok, folder = pcall(createFolder, name, current)
				if not ok then
					log("Unable to create folder " .. name .. ": " .. tostring(folder))
					return nil, nil
				end
				child, nextIndex = folder, index + 1
			end
			current, index = child, nextIndex
		end
		return current, table.concat(segments, ".", index)
	end

	-- After a write, what the daemon's record must learn to match Studio's
	-- script: its full path when the daemon named it by a short root (a
	-- rename, so the daemon does not keep the script twice), and Studio's
	-- class when the record named another (Studio's class stands: a script
	-- is not remade for its class).
	local function correctRecord(target, path, className, created)
		local fullPath = fullForm(path)
		local actualPath = host.getFullPath(target)
		if fullPath ~= path and actualPath == fullPath then
			feed.announce(feed.KIND.RENAMED, target, fullPath, target.ClassName, path)
		end
		if not created and className ~= nil and className ~= target.ClassName then
			feed.announce(feed.KIND.UPDATED, target, actualPath, target.ClassName)
		end
	end

	-- `found` (optional) is the script the caller already resolved for the
	-- path and id, so it is not looked up twice; false when it resolved none.
	-- `className` is the record's (nil when it names none).
	function changes.upsertScript(path, source, className, uniqueId, found)
		if not paths.isManagedScriptPath(path) then
			return false
		end
		local target = found
		if target == nil then
			target = identity.findScript(path, uniqueId)
		elseif target == false then
			target = nil
		end
		if target ~= nil and feed.hasUnsentChange(target) then
			tellStudioKept(target)
			return false
		end
		local created = target == nil
		if target == nil then
			if feed.hasUnsentDeletion(uniqueId, fullForm(path)) then
				return false
			end
			if not host.isScriptClass(className or DEFAULT_CLASS) then
				refuseClass(path, className)
				return false
			end
			local parent, name = changes.getOrCreateParent(path)
			if parent == nil or name == nil then
				return false
			end
			local ok, made = pcall(createScript, className or DEFAULT_CLASS, name, parent, uniqueId,
				host.writeIdAttribute)
			if not ok then
				log("Unable to create " .. tostring(path) .. ": " .. tostring(made))
				return false
			end
			target = made
		end
		if uniqueId ~= nil then
			host.writeIdAttribute(target, uniqueId)
			identity.claim(uniqueId, target)
		end
		local text = ""
		if source ~= nil then
			text = tostring(source)
		end
		local givenPath = fullForm(path)
		local actualPath = host.getFullPath(target)
		local outcome = nil
		local written = guarded(path, function()
			local done
			if actualPath == givenPath then
				done, outcome = writeText(target, text, created)
			else
				-- Found by id elsewhere: written where it stands, under both marks,
				-- and nothing goes back. A daemon that names the script by
				-- another path has moved it (its move arrives as an event of its
				-- own) or has yet to take Studio's rename, which is on its way.
				guard.withSuppressed(actualPath, function()
					done, outcome = writeText(target, text, created)
					return done
				end)
			end
			feed.watchScript(target)
			return done
		end, { script = target, source = text })
		if written then
			toldStudioKept[target] = nil
			correctRecord(target, path, className, created)
		end
		return written, outcome
	end

	function changes.deleteScript(path, uniqueId)
		local target = identity.findScript(path, uniqueId)
		if target == nil or feed.hasUnsentChange(target) then
			return false
		end
		local actualPath = host.getFullPath(target)
		return guarded(path, function()
			guard.markOwnDeletion(target)
			-- Removed as Studio's Explorer deletes, so undo brings it back
			-- (a destroyed instance can never return).
			if actualPath == fullForm(path) then
				target.Parent = nil
			else
				-- Found by id elsewhere: its own path is marked too.
				guard.withSuppressed(actualPath, function()
					target.Parent = nil
				end)
			end
			return true
		end)
	end

	-- The daemon lists every pending script about once a second, nearly always
	-- unchanged, so the per-record steps below keep to table lookups and one
	-- Source read: the managed-path verdict comes from its memo and the script
	-- from its id's live owner, with the full checks only on a miss.
	-- Pending, not deleted, at a managed path: what a list applies, once
	-- it carries the record's source.
	local function awaitsDeploy(record)
		if type(record) ~= "table" then
			return false
		end
		local pending = record.pendingStudioDeploy
		local path = record.path
		if (pending ~= true and pending ~= nil) or type(path) ~= "string" or record.deleted then
			return false
		end
		local managed = paths.knownVerdict(path)
		if managed == nil then
			managed = paths.isManagedScriptPath(path)
		end
		return managed
	end

	local function isDeployable(record)
		return type(record) == "table" and record.source ~= nil and awaitsDeploy(record)
	end

	local function listApplies()
		return feed.isSnapshotSynced() and not feed.isSnapshotOnItsWay()
	end

	-- Whether a list polled without sources must be asked for again with
	-- them: it holds a record to deploy whose source it lacks, and a list
	-- would be applied now at all.
	function changes.listNeedsSources(payload)
		local scripts = type(payload) == "table" and payload.scripts or nil
		if type(scripts) ~= "table" or not listApplies() then
			return false
		end
		for _, record in ipairs(scripts) do
			if awaitsDeploy(record) and record.source == nil then
				return true
			end
		end
		return false
	end

	-- Listed records that name no script and could not be created (a class
	-- that is not a script, a parent that cannot be made): the lookup is
	-- repeated after 1, 2, 4 ... up to FAILED_RETRY_MAX seconds rather than
	-- at every list, and at most FAILED_RETRIES_PER_LIST of them are looked
	-- up in one list, so records that never resolve cost Studio's thread
	-- next to nothing. A new source for the record, or its success, ends it.
	local FAILED_RETRY_MAX = 30
	local FAILED_RETRIES_PER_LIST = 5
	-- record key -> {source, retryAt, delay}.
	local failedRecords = {}

	local function recordKey(record)
		return tostring(record.uniqueId) .. "\0" .. record.path
	end

	-- `resolved` is false when the record named no script and none was made.
	local function noteOutcome(record, resolved, now)
		if resolved and next(failedRecords) == nil then
			return
		end
		local key = recordKey(record)
		if resolved then
			failedRecords[key] = nil
			return
		end
		local failure = failedRecords[key]
		local delay = 1
		if failure ~= nil and failure.source == record.source then
			delay = math.min(failure.delay * 2, FAILED_RETRY_MAX)
		end
		failedRecords[key] = { source = record.source, retryAt = now + delay, delay = delay }
	end

	local function listedScript(record)
		local uniqueId = record.uniqueId
		if uniqueId ~= nil then
			local owner = identity.liveOwner(uniqueId)
			if owner ~= nil then
				return owner
			end
		end
		return identity.findScript(record.path, uniqueId)
	end

	-- Set when the daemon's uptime showed a restart; the next script list
	-- tells whether it kept its store.
	local restartNoted = false

	function changes.noteDaemonRestart()
		restartNoted = true
	end

	-- A restarted daemon whose list lacks a script Studio has lost (part of)
	-- its store: it is sent the place again. Live events that reached it
	-- since the restart do not make up for the rest.
	local function checkStoreKept(scripts)
		if not restartNoted or type(scripts) ~= "table" then
			return
		end
		restartNoted = false
		local listed = {}
		for _, record in ipairs(scripts) do
			if type(record) == "table" and type(record.path) == "string" and not record.deleted then
				listed[fullForm(record.path)] = true
			end
		end
		if feed.hasScriptOutside(listed) then
			feed.resendSnapshot()
		end
	end

	-- What else a list is the moment for: settling held events and, after
	-- a restart, checking the daemon kept its store. Run in a task of its
	-- own, as either may send requests: the list is applied first, while it
	-- is fresh, and nothing waits for them.
	local function afterList(scripts)
		changes.retryHeldEvents()
		checkStoreKept(scripts)
	end

	-- Takes records from `run.index` on while each needs nothing but its
	-- acknowledgement (its id's live owner already holds the listed source)
	-- or nothing at all (not deployable); stops at the first other record.
	-- Reads are not protected one by one: the caller protects the run, and
	-- `run` says how far it got when a read fails.
	local function takeUnchangedRun(scripts, run, refs)
		local index, count = run.index, #refs
		local record = scripts[index]
		while record ~= nil do
			if isDeployable(record) then
				local uniqueId = record.uniqueId
				local owner = uniqueId ~= nil and identity.liveOwner(uniqueId) or nil
				-- `Source`, not the editor's text: this is the hot loop, and a
				-- script whose Source holds the listed text took the write
				-- (the editor sets both); typing since is an edit of its own.
				if owner == nil or owner.Source ~= record.source then
					break
				end
				count = count + 1
				refs[count] = { path = record.path, uniqueId = uniqueId }
			end
			index = index + 1
			run.index = index
			record = scripts[index]
		end
	end

	-- Nearly every record of a list is unchanged: those are taken in one
	-- protected call for the whole run of them, as a protected call per
	-- record would cost more than its reads. A read that fails ends the run,
	-- and that record goes the general way below, its reads protected one
	-- by one. While failed lookups are on record every record goes that way,
	-- as their back-off decides about them. Returns the index of the first
	-- record not taken and the number of refs (refs has no holes).
	local function takeUnchanged(scripts, index, refs, count)
		if next(failedRecords) ~= nil then
			return index, count
		end
		local run = { index = index }
		pcall(takeUnchangedRun, scripts, run, refs)
		return run.index, #refs
	end

	local applyListFrom

	-- A record of a script whose Studio change (an edit, a move, a deletion)
	-- went out after the list was asked for may predate that change at the
	-- daemon: it is left to the next list, unacknowledged, instead of
	-- bringing back what Studio deleted or overwriting what it sent.
	local function changedSinceList(record)
		if connection == nil then
			return false
		end
		return connection:postedSinceList(record.uniqueId) or connection:postedSinceList(fullForm(record.path))
	end

	function changes.applyScriptListUpdates(scripts)
		task.spawn(afterList, scripts)
		-- While a snapshot is on its way the list is not applied: what it
		-- deployed would be missing from the snapshot, which the daemon
		-- takes in after the list's acknowledgement.
		if not listApplies() or type(scripts) ~= "table" then
			return
		end
		local refs, count = {}, 0
		local now = os.clock()
		local index = 1
		-- Nearly every list changes nothing: a recording opens only for one
		-- with a record to write.
		index, count = takeUnchanged(scripts, index, refs, count)
		if scripts[index] ~= nil and not recorded(LIST_RECORDING, function()
			applyListFrom(scripts, index, refs, count, now)
		end) then
			return
		end
		count = #refs
		if count > 0 and connection ~= nil then
			-- Not queued: an acknowledgement names paths, not sources, so one
			-- sent late would take in what the daemon listed since. The next
			-- list names the records again and they are acknowledged then.
			connection:sendNowOrDrop(DaemonChanges.MESSAGE.ACK_DEPLOY, { refs = refs })
		end
	end

	-- Applies the list's records from `index` on, adding to refs (which
	-- holds `count`) those that Studio now holds.
	applyListFrom = function(scripts, index, refs, count, now)
		local lookups = 0
		while scripts[index] ~= nil do
			index, count = takeUnchanged(scripts, index, refs, count)
			local record = scripts[index]
			index = index + 1
			if record ~= nil and isDeployable(record) and not changedSinceList(record) then
				local deployed = true
				local failure = nil
				if next(failedRecords) ~= nil then
					failure = failedRecords[recordKey(record)]
				end
				if failure ~= nil and failure.source == record.source
					and (failure.retryAt > now or lookups >= FAILED_RETRIES_PER_LIST) then
					deployed = false
				else
					if failure ~= nil then
						lookups = lookups + 1
					end
					local target = listedScript(record)
					if target == nil or host.getScriptSource(target) ~= record.source then
						deployed = changes.upsertScript(record.path, record.source, record.className, record.uniqueId,
							target or false)
					end
					noteOutcome(record, target ~= nil or deployed, now)
				end
				if deployed then
					count = count + 1
					refs[count] = { path = record.path, uniqueId = record.uniqueId }
				end
			end
		end
	end

	-- Set below: moves Studio's script as a user would; applies a watch
	-- event in a recording.
	local moveInStudio, applyRecorded

	-- `movedFrom` is the old path the event gave, managed or not; `oldPath`
	-- only when it is managed.
	local function applyNow(kind, path, record, uniqueId, oldPath, movedFrom)
		local className = record.className
		if kind == KIND.CREATED or kind == KIND.UPDATED or kind == KIND.RESTORED then
			return select(2, changes.upsertScript(path, record.source or "", className, uniqueId))
		elseif kind == KIND.DELETED then
			changes.deleteScript(path, uniqueId)
		elseif kind == KIND.RENAMED then
			-- Only a managed old path is the bridge's to delete, and not when
			-- the script already stands at the new one (a listed deploy put it
			-- there first): then only its source is written.
			local found = identity.findScript(oldPath or path, uniqueId)
			local foundAt = found ~= nil and host.getFullPath(found) or nil
			local managedOld = oldPath ~= nil and paths.isManagedScriptPath(oldPath)
			if movedFrom ~= nil and foundAt ~= nil and foundAt ~= fullForm(path) and foundAt ~= fullForm(movedFrom) then
				-- Studio moved the script on since, and the daemon may have
				-- taken that move before or after its own: the script follows
				-- the daemon's move as a user's move, announced, so both sides
				-- end at the new path whichever came first. Destroying it would
				-- leave the daemon holding it where Studio moved it. (From an
				-- unmanaged path, the daemon moves a record Studio's edits left
				-- there while the script was out; Studio brought the script
				-- back elsewhere, so the daemon holds it twice until it moves.)
				moveInStudio(found, path)
			elseif managedOld and foundAt ~= fullForm(path) then
				changes.deleteScript(oldPath, uniqueId)
			end
			return select(2, changes.upsertScript(path, record.source or "", className, uniqueId))
		end
		return nil
	end

	-- Why a daemon change must wait: Studio's own change to the same script
	-- ("change") or its deletion ("deletion") has not reached the daemon
	-- yet. nil when it can be applied now.
	local function crossing(event)
		local target = identity.findScript(event.oldPath or event.path, event.uniqueId)
		if target ~= nil then
			if feed.hasUnsentChange(target) then
				return "change", target
			end
			return nil
		end
		if feed.hasUnsentDeletion(event.uniqueId, fullForm(event.oldPath or event.path)) then
			return "deletion"
		end
		return nil
	end

	-- Watch events held back by a crossing Studio change, oldest first: for
	-- each script at most one rename and one other change.
	local heldEvents = {}

	local function eventKey(event)
		return event.uniqueId or fullForm(event.oldPath or event.path)
	end

	-- A newer event for the script replaces the held ones it supersedes: a
	-- deletion all of them, a rename the held rename, a change of content
	-- the held changes of content (a move is not undone by an edit).
	local function dropHeld(key, kind)
		for index = #heldEvents, 1, -1 do
			local held = heldEvents[index]
			local sameSort = (held.kind == KIND.RENAMED) == (kind == KIND.RENAMED)
			if eventKey(held) == key and (kind == KIND.DELETED or sameSort) then
				table.remove(heldEvents, index)
			end
		end
	end

	-- Moves Studio's script to the path the daemon moved it to, announced as
	-- any user move: the daemon then moves the text Studio sent it there.
	moveInStudio = function(target, path)
		local parent, name = changes.getOrCreateParent(path)
		if parent == nil or name == nil then
			return
		end
		local ok, err = pcall(function()
			target.Name = name
			target.Parent = parent
		end)
		if not ok then
			log("Unable to move " .. tostring(target.Name) .. " to " .. tostring(path) .. ": " .. tostring(err))
		end
	end

	-- A held event once Studio's change has gone out. A rename that crossed
	-- an edit is still to be done: it moves Studio's script, keeping the
	-- edited text, and the move is announced like a user's. Anything else is
	-- superseded: the daemon took Studio's change after its own (a deletion
	-- in Studio wins over the daemon's move of the script).
	local function settle(event)
		if event.reason == "recording" then
			applyRecorded(event)
			return
		end
		if event.reason == "write" then
			-- Its write failed; a script Studio deleted since stays deleted.
			if identity.findScript(event.path, event.uniqueId) ~= nil then
				applyRecorded(event)
			end
			return
		end
		if event.reason ~= "change" then
			return
		end
		local target = identity.findScript(event.oldPath or event.path, event.uniqueId)
		if target == nil then
			return
		end
		if event.kind == KIND.RENAMED then
			recorded(EVENT_RECORDING, function()
				moveInStudio(target, event.path)
			end)
		else
			tellStudioKept(target)
		end
	end

	-- Applies a watch event as one undo step. When no recording can start,
	-- or its write did not go through, it is held and tried again when the
	-- next list comes (a write that gave way to the user's typing then waits
	-- for that text to reach the daemon, as any crossing edit).
	applyRecorded = function(event)
		local outcome = nil
		local _, status = recorded(EVENT_RECORDING, function()
			outcome = applyNow(event.kind, event.path, event.record, event.uniqueId, event.oldPath, event.movedFrom)
		end)
		if outcome == "typed" then
			event.reason = "change"
			table.insert(heldEvents, event)
		elseif status == "wait" or outcome == "held" then
			event.reason = outcome == "held" and "write" or "recording"
			table.insert(heldEvents, event)
		end
	end

	-- Settles every held event whose crossing Studio change has gone out.
	-- Settling may hold an event again (no recording could start): it waits
	-- for the next pass, so each pass settles only what it found.
	function changes.retryHeldEvents()
		local due = {}
		local index = 1
		while heldEvents[index] ~= nil do
			local event = heldEvents[index]
			local reason = crossing(event)
			if reason == nil then
				table.remove(heldEvents, index)
				table.insert(due, event)
			else
				-- One waiting for a recording that now crosses a Studio change
				-- waits for that change instead, like any crossing event.
				if event.reason == "recording" or event.reason == "write" then
					event.reason = reason
				end
				index = index + 1
			end
		end
		for _, event in ipairs(due) do
			settle(event)
		end
	end

	function changes.heldEventCount()
		return #heldEvents
	end

	function changes.applyWatchEvent(payload)
		if type(payload) ~= "table" or studioOrigins[payload.origin] then
			return
		end
		local record = payload.script
		if type(record) ~= "table" then
			record = {}
		end
		local event = {
			kind = payload.kind,
			path = payload.path or record.path,
			oldPath = nil,
			uniqueId = payload.uniqueId or record.uniqueId,
			record = record,
		}
		if not paths.isManagedScriptPath(event.path) or KNOWN_KINDS[event.kind] == nil then
			return
		end
		if event.kind == KIND.RENAMED and payload.oldPath ~= nil and paths.isManagedScriptPath(payload.oldPath) then
			event.oldPath = payload.oldPath
		end
		dropHeld(eventKey(event), event.kind)
		event.reason = crossing(event)
		if event.reason ~= nil then
			table.insert(heldEvents, event)
			return
		end
		if type(payload.oldPath) == "string" then
			event.movedFrom = payload.oldPath
		end
		applyRecorded(event)
	end

	return changes
end

return DaemonChanges
end

local function load_RequestBudget()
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
end

local function load_HistoryGateway()
-- The history gateway: every change the bridge makes to the place goes into
-- one ChangeHistoryService recording, named so the user recognises it in
-- Studio's undo history, so Ctrl+Z takes back the bridge's step alone.
--
-- A recording is always finished: committed when the change set succeeds,
-- cancelled (Studio then reverts what it captured) when it raises or
-- returns false. When Studio will not start a recording (one is already
-- open, or a play test runs) nothing is changed and the caller tries again
-- at its next tick.
local HistoryGateway = {}

HistoryGateway.STATUS = {
	DONE = "done",
	-- No recording could start: try again at the next tick.
	WAIT = "wait",
	-- The change set failed and was cancelled; the error comes second.
	FAILED = "failed",
}
local STATUS = HistoryGateway.STATUS

HistoryGateway.PREFIX = "Veltrane: "

-- options: `game`; `operations` (Enum.FinishRecordingOperation).
function HistoryGateway.new(options)
	local operations = options.operations
	local found, service = pcall(function()
		return options.game:GetService("ChangeHistoryService")
	end)
	if not found then
		service = nil
	end
	local gateway = {}
	-- Set while a change set runs: a change set started inside it (a
	-- script's id written while a list is applied) joins that recording,
	-- as Studio would refuse a second one.
	local recording = false

	-- Inside the open recording: an error or a false result reaches the
	-- outer change set, which cancels the whole recording.
	local function joinOpen(change)
		if change() == false then
			error("the change set reported a failure", 0)
		end
		return STATUS.DONE
	end

	local function finish(id, operation)
		return pcall(function()
			service:FinishRecording(id, operation)
		end)
	end

	-- Cancels, and reports the first error that explains the failure.
	local function cancel(id, err)
		local cancelled, cancelErr = finish(id, operations.Cancel)
		if not cancelled then
			return STATUS.FAILED, tostring(err) .. "; cancelling the recording failed: " .. tostring(cancelErr)
		end
		return STATUS.FAILED, err
	end

	-- Runs change() (which may yield) inside one recording called
	-- PREFIX .. name. Returns a STATUS and, for FAILED, the error.
	function gateway.run(name, change)
		if service == nil then
			return STATUS.FAILED, "ChangeHistoryService is not available"
		end
		if recording then
			return joinOpen(change)
		end
		local title = HistoryGateway.PREFIX .. tostring(name)
		local began, id = pcall(function()
			return service:TryBeginRecording(title, title)
		end)
		if not began then
			return STATUS.FAILED, id
		end
		if id == nil then
			return STATUS.WAIT
		end
		recording = true
		local ok, result = pcall(change)
		recording = false
		if not ok then
			return cancel(id, result)
		end
		if result == false then
			return cancel(id, "the change set reported a failure")
		end
		local committed, commitErr = finish(id, operations.Commit)
		if not committed then
			return cancel(id, commitErr)
		end
		return STATUS.DONE
	end

	return gateway
end

return HistoryGateway
end

local function load_EditorGateway()
-- The editor gateway: reads and writes scripts' text the way Studio wants a
-- plugin to, through ScriptEditorService where it exists, since the
-- editor's text of an open script is not always `Source`. Where the service
-- is missing it falls back to `Source`.
--
-- It remembers, per script, the text last synced with the daemon. A write
-- goes through only when the script still holds that text: if the user
-- typed since, the write is cancelled and the caller holds the daemon's
-- change, so text the user typed is never overwritten unseen.
local EditorGateway = {}

EditorGateway.RESULT = {
	WRITTEN = "written",
	-- The script's text was not the text last synced: the user typed.
	CANCELLED = "cancelled",
	-- The write returned but the script does not hold the new text.
	REFUSED = "refused",
	-- A host call raised; the error comes second.
	RAISED = "raised",
}
local RESULT = EditorGateway.RESULT

-- options: `game`; `log(text)` for failures worth a line in Output.
function EditorGateway.new(options)
	local log = options.log or function() end
	local found, service = pcall(function()
		return options.game:GetService("ScriptEditorService")
	end)
	if not found then
		service = nil
	end
	local gateway = { RESULT = RESULT }
	local synced = setmetatable({}, { __mode = "k" })
	-- script -> the text a write in progress is putting there.
	local writing = setmetatable({}, { __mode = "k" })

	function gateway.hasEditor()
		return service ~= nil
	end

	-- The text the user sees for a script: nil and the error when the host
	-- call fails.
	function gateway.read(scriptInstance)
		local ok, text = pcall(function()
			if service ~= nil then
				return service:GetEditorSource(scriptInstance)
			end
			return scriptInstance.Source
		end)
		if not ok then
			return nil, text
		end
		return text
	end

	function gateway.markSynced(scriptInstance, text)
		synced[scriptInstance] = text
	end

	function gateway.synced(scriptInstance)
		return synced[scriptInstance]
	end

	function gateway.forget(scriptInstance)
		synced[scriptInstance] = nil
	end

	local function scriptOf(document)
		local ok, scriptInstance = pcall(function()
			return document:GetScript()
		end)
		if ok and scriptInstance ~= nil then
			return scriptInstance
		end
		return nil
	end

	-- handler(script, text) runs when the user types in a script's document.
	-- A change that leaves the text the bridge last synced (its own write
	-- showing in the editor) is not passed on. Returns the connection, or
	-- nil without a script editor (then `Source` changes are the only sign).
	function gateway.onTyping(handler)
		if service == nil then
			return nil
		end
		local ok, connection = pcall(function()
			return service.TextDocumentDidChange:Connect(function(document)
				local scriptInstance = scriptOf(document)
				if scriptInstance == nil then
					return
				end
				local text = gateway.read(scriptInstance)
				if text ~= nil and text ~= synced[scriptInstance] and text ~= writing[scriptInstance] then
					handler(scriptInstance, text)
				end
			end)
		end)
		if not ok then
			log("Cannot follow typing in the script editor: " .. tostring(connection))
			return nil
		end
		return connection
	end

	local function writeSource(scriptInstance, text, expected)
		local current = scriptInstance.Source
		if expected ~= nil and current ~= expected then
			return RESULT.CANCELLED
		end
		scriptInstance.Source = text
		return RESULT.WRITTEN
	end

	-- The editor calls the callback again after refusing an update. The
	-- write then gives up rather than wait in the editor while the user
	-- keeps typing: the caller tries it again later, and other scripts'
	-- writes go on meanwhile. A call that never reached the callback is a
	-- refusal too.
	local function writeThroughEditor(scriptInstance, text, expected)
		local outcome = RESULT.REFUSED
		local calls = 0
		service:UpdateSourceAsync(scriptInstance, function(oldText)
			calls = calls + 1
			if expected ~= nil and oldText ~= expected then
				outcome = RESULT.CANCELLED
				return nil
			end
			if calls > 1 then
				outcome = RESULT.REFUSED
				return nil
			end
			outcome = RESULT.WRITTEN
			writing[scriptInstance] = text
			return text
		end)
		return outcome
	end

	-- Writes `text` into the script when it still holds `expected` (by
	-- default the text last synced; with nothing synced, the write is not
	-- guarded). Yields while the editor takes the update. Returns a RESULT
	-- and, for RAISED, the error.
	function gateway.write(scriptInstance, text, expected)
		if expected == nil then
			expected = synced[scriptInstance]
		end
		local ok, outcome = pcall(function()
			if service ~= nil then
				return writeThroughEditor(scriptInstance, text, expected)
			end
			return writeSource(scriptInstance, text, expected)
		end)
		writing[scriptInstance] = nil
		if not ok then
			return RESULT.RAISED, outcome
		end
		if outcome ~= RESULT.WRITTEN then
			return outcome
		end
		if gateway.read(scriptInstance) ~= text then
			return RESULT.REFUSED
		end
		synced[scriptInstance] = text
		return RESULT.WRITTEN
	end

	return gateway
end

return EditorGateway
end

--[[
	Veltrane bridge, bridge-only build.
	Links the place's scripts to the local Veltrane daemon: sends a snapshot and
	live edits, and applies the script changes the daemon hands back. It has no
	user interface; setup, history, Git and agent tools live in the desktop app.
]]

local RunService = game:GetService("RunService")

-- The bridge works only in edit mode. A play test, running or paused, works
-- on a throw-away copy of the place: syncing it, or acknowledging deploys
-- into it, would lose them when the test stops. IsRunning alone misses a
-- paused test, so IsEdit decides; only where it cannot be read does the
-- bridge fall back to IsRunning.
local function inEditMode()
	local editOk, isEdit = pcall(function()
		return RunService:IsEdit()
	end)
	if editOk then
		return isEdit == true
	end
	local runningOk, isRunning = pcall(function()
		return RunService:IsRunning()
	end)
	return not (runningOk and isRunning)
end

if not inEditMode() then
	return
end

local BridgeUtils = load_BridgeUtils()
local RequestBudget = load_RequestBudget()
local HistoryGateway = load_HistoryGateway()
local EditorGateway = load_EditorGateway()
local ConnectionManager = load_ConnectionManager()
local ManagedPaths = load_ManagedPaths()
local HostAccess = load_HostAccess()
local ScriptIdentity = load_ScriptIdentity()
local EchoGuard = load_EchoGuard()
local SlicedWalk = load_SlicedWalk()
local LiveFeed = load_LiveFeed()
local DaemonChanges = load_DaemonChanges()

local PLUGIN_VERSION = "2.0.0-bridge"
-- The live feed's quiet period after the last edit of a script.
local SOURCE_DEBOUNCE_SECONDS = 0.5
-- A path written for the daemon stays out of the feed a little longer than
-- the quiet period, so an edit already waiting in it is not sent back.
local SUPPRESS_SECONDS = SOURCE_DEBOUNCE_SECONDS + 0.1
local RESCAN_SECONDS = 2
-- Instances the rescan and the snapshot's scan look at between two pauses.
local RESCAN_SLICE = 500

-- Who made a change: the daemon marks Studio's own changes with these.
local ORIGIN = {
	PLUGIN = "studio-plugin",
	SNAPSHOT = "studio-snapshot",
}

local EVENT = {
	WATCH = "watch:event",
	SCRIPT_LIST = "script:list:response",
	DAEMON_MISSING = ConnectionManager.MESSAGE.DAEMON_MISSING,
	DAEMON_RESTARTED = ConnectionManager.MESSAGE.DAEMON_RESTARTED,
}

local function log(message)
	warn("[Veltrane Bridge] " .. tostring(message))
end

local paths = ManagedPaths.new()
-- Every change the bridge makes to the place is an undo step of its own.
local history = HistoryGateway.new({ game = game, operations = Enum.FinishRecordingOperation })
-- Scripts' text is read and written as the script editor shows it.
local editor = EditorGateway.new({ game = game, log = log })
local host = HostAccess.new({
	game = game,
	pluginScript = script,
	rootServiceNames = ManagedPaths.ROOT_SERVICES,
	history = history,
	editor = editor,
})
local identity = ScriptIdentity.new({
	host = host,
	paths = paths,
	pathRules = ManagedPaths,
	uuid = BridgeUtils.uuid,
})
local guard = EchoGuard.new({ seconds = SUPPRESS_SECONDS, log = log })

local placeInfo = identity.getPlaceInfo()
local connection = ConnectionManager.new({
	plugin = plugin,
	utils = BridgeUtils,
	placeId = placeInfo.placeId,
	placeInfo = placeInfo,
	pluginVersion = PLUGIN_VERSION,
	budget = RequestBudget.new({ notify = BridgeUtils.notify }),
})

local feed = LiveFeed.new({
	connection = connection,
	identity = identity,
	host = host,
	guard = guard,
	walker = SlicedWalk.new({ sliceSize = RESCAN_SLICE }),
	snapshotWalker = SlicedWalk.new({ sliceSize = RESCAN_SLICE }),
	log = log,
	origin = ORIGIN.PLUGIN,
	debounceSeconds = SOURCE_DEBOUNCE_SECONDS,
	rescanSeconds = RESCAN_SECONDS,
	editor = editor,
})
local changes = DaemonChanges.new({
	connection = connection,
	identity = identity,
	host = host,
	paths = paths,
	pathRules = ManagedPaths,
	guard = guard,
	feed = feed,
	log = log,
	studioOrigins = { ORIGIN.PLUGIN, ORIGIN.SNAPSHOT },
	history = history,
	editor = editor,
})

guard.onRelease(feed.announceEditAfterWrite)

connection:onStatus(function(state)
	if state == ConnectionManager.STATE.CONNECTED then
		feed.sendInitialSnapshot()
		feed.startLiveFeed()
	end
end)

connection:on(EVENT.WATCH, function(payload)
	changes.applyWatchEvent(payload)
end)

connection:on(EVENT.SCRIPT_LIST, function(payload)
	changes.applyScriptListUpdates(payload.scripts or {})
end)
connection:setListSourceNeed(changes.listNeedsSources)

-- A daemon that started again may have lost the place's scripts: when its
-- next script list comes back empty, it gets the whole place once more.
connection:on(EVENT.DAEMON_RESTARTED, function()
	changes.noteDaemonRestart()
end)

connection:on(EVENT.DAEMON_MISSING, function(event)
	local errorText = event.error
	if errorText == nil or errorText == "" then
		errorText = "unknown"
	end
	log("Desktop app unavailable: " .. tostring(errorText))
end)

task.defer(function()
	connection:connect()
end)
