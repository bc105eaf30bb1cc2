-- ScriptEditorService and ScriptDocument: the script editor, whose text is
-- not `Source`.
--
-- A test opens a script (`open`), types into it (`type`) and closes it
-- (`close`). Typing changes the document's text at once and fires
-- `TextDocumentDidChange(document, changes)`; `Source` catches up
-- `sourceLag` seconds after the last keystroke, and when the document
-- closes. `GetEditorSource` gives the document's text for an open script and
-- `Source` otherwise. Writing `Source` of an open script replaces the
-- document's text, which is how a plugin that writes `Source` overwrites what
-- the user typed: such losses are listed in `Editor.overwritten`.
--
-- `UpdateSourceAsync(script, callback)` yields a frame, calls
-- `callback(oldText)` (nil cancels) and yields another frame while the
-- request travels to the editor. For an open script the editor refuses the
-- update when `Source` was behind the user's text when the callback was
-- called, or when the user typed while the request travelled; it then calls
-- the callback again with the editor's text. An accepted update sets the
-- document's text and `Source` together and fires `TextDocumentDidChange`.
--
-- Simplified against Studio: a change always replaces the whole text (one
-- change spanning the old text, lines and characters counted from 1 in
-- bytes); the command bar, drafts mode, `OpenScriptDocumentAsync` and the
-- document's other events are not emulated; `GetScriptDocuments` lists the
-- open scripts' documents only.

local Scheduler = require("scheduler")
local Signal = require("signal")

local Editor = {}
Editor.__index = Editor

local DEFAULT_SOURCE_LAG = 2

function Editor.new(host, options)
	return setmetatable({
		host = host,
		sourceLag = options.sourceLag or DEFAULT_SOURCE_LAG,
		documents = {},
		byDocument = {},
		overwritten = {},
		updateCalls = 0,
		refusals = 0,
		writing = false,
		didChange = Signal.new(host, "TextDocumentDidChange"),
	}, Editor)
end

-- The range of the whole text, in the editor's 1-based lines and characters.
local function wholeRange(text)
	local line, character = 1, 1
	for lineText in string.gmatch(text .. "\n", "([^\n]*)\n") do
		character = #lineText + 1
		line = line + 1
	end
	return { start = { line = 1, character = 1 }, ["end"] = { line = line - 1, character = character } }
end

function Editor:_setText(doc, text)
	local changes = { { range = wholeRange(doc.text), text = text } }
	doc.text = text
	doc.version = doc.version + 1
	self.didChange:Fire(doc.instance, changes)
end

-- Source catches up with the document's text as the user would see it saved.
function Editor:_syncSource(doc)
	if doc.script.Source ~= doc.text then
		local editor = self
		self.host:asUser(function()
			editor.writing = true
			doc.script.Source = doc.text
			editor.writing = false
		end)
	end
end

function Editor:open(script)
	local existing = self.documents[script]
	if existing ~= nil then
		return existing.instance
	end
	local instance = self.host.instances.make("ScriptDocument", script.Name)
	local doc = { script = script, instance = instance, text = script.Source, version = 0, typedAt = nil }
	self.documents[script] = doc
	self.byDocument[instance] = doc
	return instance
end

function Editor:close(script)
	local doc = self.documents[script]
	if doc == nil then
		return
	end
	self:_syncSource(doc)
	self.documents[script] = nil
	self.byDocument[doc.instance] = nil
end

-- The user types: the document's text becomes `text`.
function Editor:type(script, text)
	self:open(script)
	local doc = self.documents[script]
	self:_setText(doc, text)
	local typedAt = self.host.scheduler.now
	doc.typedAt = typedAt
	local editor = self
	self.host.scheduler:delay(self.sourceLag, function()
		if editor.documents[script] == doc and doc.typedAt == typedAt then
			editor:_syncSource(doc)
		end
	end)
end

function Editor:text(script)
	local doc = self.documents[script]
	if doc ~= nil then
		return doc.text
	end
	return script.Source
end

-- Called for every Source write: an open document shows the new text.
function Editor:sourceWritten(script, old, new)
	local doc = self.documents[script]
	if doc == nil or self.writing or doc.text == new then
		return
	end
	if doc.text ~= old then
		table.insert(self.overwritten, { script = script, typed = doc.text, written = new })
	end
	self:_setText(doc, new)
end

local function checkScript(script, method)
	local ok, isScript = pcall(function()
		return script:IsA("LuaSourceContainer")
	end)
	if not ok or not isScript then
		error(method .. ": argument 1 must be a LuaSourceContainer", 0)
	end
end

-- The callback may not yield: it runs in a coroutine of its own and a yield
-- is an error.
local function callOnce(callback, oldText)
	local co = coroutine.create(callback)
	local ok, result = coroutine.resume(co, oldText)
	if not ok then
		error(result, 0)
	end
	if coroutine.status(co) ~= "dead" then
		error("UpdateSourceAsync: the callback yielded", 0)
	end
	if result ~= nil and type(result) ~= "string" then
		error("UpdateSourceAsync: the callback must return a string or nil", 0)
	end
	return result
end

function Editor:_accept(script, doc, text)
	self.writing = true
	local ok, err = pcall(function()
		script.Source = text
	end)
	self.writing = false
	if not ok then
		error(err, 0)
	end
	if doc ~= nil and doc.text ~= text then
		self:_setText(doc, text)
	end
end

function Editor:updateSourceAsync(script, callback)
	checkScript(script, "UpdateSourceAsync")
	if type(callback) ~= "function" then
		error("UpdateSourceAsync: argument 2 must be a function", 0)
	end
	self.updateCalls = self.updateCalls + 1
	while true do
		Scheduler.wait(Scheduler.FRAME)
		local doc = self.documents[script]
		local stale = doc ~= nil and doc.text ~= script.Source
		local version = doc and doc.version
		local text = callOnce(callback, self:text(script))
		if text == nil then
			return
		end
		Scheduler.wait(Scheduler.FRAME)
		local current = self.documents[script]
		local refused = current ~= doc or stale or (doc ~= nil and doc.version ~= version)
		if not refused then
			self:_accept(script, doc, text)
			return
		end
		self.refusals = self.refusals + 1
	end
end

function Editor:serviceMethods()
	local editor = self
	return {
		GetEditorSource = function(_, script)
			checkScript(script, "GetEditorSource")
			return editor:text(script)
		end,
		FindScriptDocument = function(_, script)
			checkScript(script, "FindScriptDocument")
			local doc = editor.documents[script]
			return doc and doc.instance
		end,
		GetScriptDocuments = function()
			local list = {}
			for _, doc in pairs(editor.documents) do
				table.insert(list, doc.instance)
			end
			return list
		end,
		UpdateSourceAsync = function(_, script, callback)
			editor:updateSourceAsync(script, callback)
		end,
	}
end

function Editor:serviceProperties()
	local editor = self
	return {
		TextDocumentDidChange = function()
			return editor.didChange
		end,
	}
end

-- A closed document's methods raise: the plugin must look the document up
-- again.
function Editor:documentMethods()
	local editor = self
	local function docOf(instance)
		local doc = editor.byDocument[instance]
		if doc == nil then
			error("The script document is closed", 0)
		end
		return doc
	end
	return {
		GetScript = function(instance)
			return docOf(instance).script
		end,
		GetText = function(instance)
			return docOf(instance).text
		end,
		IsCommandBar = function()
			return false
		end,
	}
end

return Editor
