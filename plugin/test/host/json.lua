-- JSON the way HttpService writes and reads it.
--
-- Encoding follows the engine's rules: an empty table is "[]", a table whose
-- keys are exactly 1..n is an array, a table with string keys is an object,
-- anything mixed raises. Object members are written in ascending key order so
-- recorded requests are stable (the engine's own order is unspecified).
-- Decoding: JSON null becomes nil and malformed text raises. Studio decodes
-- in native code, so the emulation does too, with lua-cjson (a strict
-- parser); json.decodeReference is the same contract on dkjson in Lua, kept
-- to check the two agree.

local cjson = require("cjson").new()
local dkjson = require("dkjson")

-- "NaN", "0x10", "01" and the like are not JSON.
cjson.decode_invalid_numbers(false)
local NULL = cjson.null

local json = {}

local ESCAPES = {
	['"'] = '\\"',
	["\\"] = "\\\\",
	["\b"] = "\\b",
	["\f"] = "\\f",
	["\n"] = "\\n",
	["\r"] = "\\r",
	["\t"] = "\\t",
}

-- Whether the bytes form UTF-8 (shortest forms, no surrogates, nothing
-- above U+10FFFF).
local function isUtf8(text)
	local index, length = 1, #text
	while index <= length do
		local byte = string.byte(text, index)
		local extra, low, high
		if byte < 0x80 then
			extra = 0
		elseif byte >= 0xC2 and byte <= 0xDF then
			extra, low, high = 1, 0x80, 0xBF
		elseif byte >= 0xE0 and byte <= 0xEF then
			extra = 2
			low = (byte == 0xE0) and 0xA0 or 0x80
			high = (byte == 0xED) and 0x9F or 0xBF
		elseif byte >= 0xF0 and byte <= 0xF4 then
			extra = 3
			low = (byte == 0xF0) and 0x90 or 0x80
			high = (byte == 0xF4) and 0x8F or 0xBF
		else
			return false
		end
		for offset = 1, extra do
			local follow = string.byte(text, index + offset)
			local first = offset == 1
			if follow == nil or follow < (first and low or 0x80) or follow > (first and high or 0xBF) then
				return false
			end
		end
		index = index + extra + 1
	end
	return true
end

-- The engine may refuse text it cannot carry as JSON; the emulation takes
-- the strict reading and refuses bytes that are not UTF-8 and NUL bytes, so
-- the plugin is tested against a host that does.
local function checkCarriable(text)
	if string.find(text, "[%z\128-\255]") == nil then
		return
	end
	if string.find(text, "%z") or not isUtf8(text) then
		error("Can't convert to JSON: string is not valid UTF-8", 0)
	end
end

local function encodeString(text)
	checkCarriable(text)
	if string.find(text, '^[^%c"\\]*$') then
		return '"' .. text .. '"'
	end
	return '"' .. string.gsub(text, '[%c"\\]', function(char)
		return ESCAPES[char] or string.format("\\u%04x", string.byte(char))
	end) .. '"'
end

local function encodeNumber(number)
	if number ~= number or number == math.huge or number == -math.huge then
		error("Can't convert to JSON: number is not finite", 0)
	end
	if number == math.floor(number) and math.abs(number) < 1e15 then
		return string.format("%d", number)
	end
	return string.format("%.17g", number)
end

local function arrayLength(value)
	local count = 0
	for key in pairs(value) do
		if type(key) ~= "number" then
			return nil
		end
		count = count + 1
	end
	for index = 1, count do
		if value[index] == nil then
			return nil
		end
	end
	return count
end

local function isPlainTable(value)
	local meta = getmetatable(value)
	return meta == nil or meta.__jsontype ~= nil
end

-- Appends the encoding of value to the buffer; one buffer per document keeps
-- large documents (a 5,000-entry acknowledgement) from building many strings.
-- buffer.n counts its entries, since # on a long buffer is a search.
local encodeInto

local function put(buffer, text)
	local n = buffer.n + 1
	buffer[n] = text
	buffer.n = n
end

local function sortedKeys(value)
	local keys = {}
	local count = 0
	for key in pairs(value) do
		if type(key) ~= "string" then
			error("Can't convert to JSON: mixed or non-array tables: keys must be strings", 0)
		end
		count = count + 1
		keys[count] = key
	end
	if count == 2 then
		if keys[2] < keys[1] then
			keys[1], keys[2] = keys[2], keys[1]
		end
	elseif count > 2 then
		table.sort(keys)
	end
	return keys, count
end

local function encodeTableInto(buffer, value, seen)
	if seen[value] then
		error("Can't convert to JSON: tables cannot be cyclic", 0)
	end
	seen[value] = true
	if next(value) == nil then
		put(buffer, "[]")
	else
		local length = arrayLength(value)
		if length ~= nil then
			put(buffer, "[")
			for index = 1, length do
				if index > 1 then
					put(buffer, ",")
				end
				encodeInto(buffer, value[index], seen)
			end
			put(buffer, "]")
		else
			local keys, count = sortedKeys(value)
			put(buffer, "{")
			for index = 1, count do
				local key = keys[index]
				if index > 1 then
					put(buffer, ",")
				end
				put(buffer, encodeString(key))
				put(buffer, ":")
				encodeInto(buffer, value[key], seen)
			end
			put(buffer, "}")
		end
	end
	seen[value] = nil
end

encodeInto = function(buffer, value, seen)
	local kind = type(value)
	if kind == "string" then
		put(buffer, encodeString(value))
	elseif kind == "table" and isPlainTable(value) then
		encodeTableInto(buffer, value, seen)
	elseif kind == "number" then
		put(buffer, encodeNumber(value))
	elseif kind == "boolean" then
		put(buffer, value and "true" or "false")
	elseif kind == "nil" then
		put(buffer, "null")
	else
		error("Can't convert to JSON: unsupported value of type " .. kind, 0)
	end
end

function json.encode(value)
	local buffer = { n = 0 }
	encodeInto(buffer, value, {})
	return table.concat(buffer, "", 1, buffer.n)
end

-- Removes cjson's null markers from a decoded value: a null member is an
-- absent key, a null element a hole, as JSONDecode gives them.
local function withoutNulls(value)
	for key, member in pairs(value) do
		if member == NULL then
			value[key] = nil
		elseif type(member) == "table" then
			withoutNulls(member)
		end
	end
end

function json.decode(text)
	if type(text) ~= "string" then
		error("Can't parse JSON", 0)
	end
	local ok, value = pcall(cjson.decode, text)
	if not ok then
		error("Can't parse JSON", 0)
	end
	if value == NULL then
		return nil
	end
	if type(value) == "table" and string.find(text, "null", 1, true) then
		withoutNulls(value)
	end
	return value
end

function json.decodeReference(text)
	if type(text) ~= "string" then
		error("Can't parse JSON", 0)
	end
	local value, position, err = dkjson.decode(text, 1, nil)
	if err ~= nil then
		error("Can't parse JSON", 0)
	end
	if string.find(text, "%S", position) then
		error("Can't parse JSON", 0)
	end
	return value
end

return json
