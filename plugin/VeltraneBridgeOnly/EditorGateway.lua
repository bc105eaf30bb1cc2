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
