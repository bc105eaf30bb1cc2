-- Scripts open in the script editor, whose text runs ahead of Source: the
-- bridge announces what the user sees, and a daemon change never overwrites
-- text the user typed that the daemon has not seen.
local support = require("support")
local StoreDaemon = require("store_daemon")

local MAIN = "ServerScriptService.Game.Main"
local OTHER = "ServerScriptService.Game.Other"

for _, behaviour in ipairs(support.BEHAVIOURS) do
	describe("the script editor (" .. behaviour .. " signals)", function()
		local host, store, main, other

		local function start(options)
			options = options or {}
			options.signalBehavior = behaviour
			host = support.newHost(options, function(h)
				local game = h:create("Folder", "Game", h:service("ServerScriptService"))
				main = h:create("Script", "Main", game, "v0")
				other = h:create("Script", "Other", game, "o0")
			end)
			store = StoreDaemon.attach(host.daemon)
			host:loadSources()
			host:advance(2)
		end

		local function shown(script)
			return host.editor:text(script)
		end

		after_each(function()
			assert.are.same({}, host.errors)
		end)

		it("announces typing with the editor's text while Source lags", function()
			start({ sourceLag = 60 })
			host.editor:type(main, "typed")
			host:advance(2)
			assert.are.equal("v0", main.Source)
			assert.are.equal("typed", store:sourcesByPath()[MAIN])
		end)

		it("does not announce Source catching up with text already sent", function()
			start({ sourceLag = 3 })
			host.editor:type(main, "typed")
			host:advance(10)
			assert.are.equal("typed", main.Source)
			assert.are.equal(1, #host.daemon:envelopes("script:write", true))
		end)

		-- The deploy reaches Studio at points of the typing's way: in its
		-- quiet period, just after its announcement, and while the update
		-- travels to the editor (the user types again at each frame offset).
		local offsets = {}
		for step = 0, 24 do
			table.insert(offsets, step * 0.05)
		end
		for _, asEvent in ipairs({ false, true }) do
			it("never overwrites typed text with a deploy (" .. (asEvent and "watch event" or "list") .. ")", function()
				for _, offset in ipairs(offsets) do
					start({ sourceLag = 30 })
					host.editor:type(main, "first")
					host:advance(0.3 + offset)
					store:write(MAIN, "agent", { asEvent = asEvent })
					store:write(OTHER, "agent other", { asEvent = asEvent })
					host:advance(offset)
					host.editor:type(main, "second")
					host:advance(20)
					assert.are.same({}, host.editor.overwritten, "offset " .. offset)
					assert.are.equal("second", shown(main), "offset " .. offset)
					assert.are.equal("second", store:sourcesByPath()[MAIN], "offset " .. offset)
					assert.are.equal("agent other", shown(other), "offset " .. offset)
				end
			end)
		end

		it("writes a deploy into an open script the user left alone", function()
			start({ sourceLag = 1 })
			host.editor:open(main)
			store:write(MAIN, "agent")
			host:advance(5)
			assert.are.equal("agent", shown(main))
			assert.are.equal("agent", main.Source)
			assert.are.same({}, host.editor.overwritten)
			assert.is_false(store:recordAt(MAIN).pending)
		end)

		it("retries an update the editor refuses and writes it once the user stops typing", function()
			start({ sourceLag = 4 })
			host.editor:type(main, "typed")
			host:advance(1)
			assert.are.equal("typed", store:sourcesByPath()[MAIN])
			-- Source still trails the user's text: the editor refuses the
			-- update until it catches up.
			store:write(MAIN, "agent")
			store:write(OTHER, "agent other")
			host:advance(2)
			assert.are.equal("agent other", shown(other))
			host:advance(10)
			assert.is_true(host.editor.refusals > 0)
			assert.are.equal("agent", shown(main))
			assert.are.equal("agent", main.Source)
			assert.are.same({}, host.editor.overwritten)
			assert.is_false(store:recordAt(MAIN).pending)
		end)

		local failures = {
			{ "raises", function()
				error("The script editor is busy", 0)
			end },
			{ "returns without writing", function() end },
		}
		for _, failure in ipairs(failures) do
			it("holds a deploy whose update " .. failure[1] .. ", warns once and writes it later", function()
				start()
				local methods = host.classMethods.ScriptEditorService
				local update = methods.UpdateSourceAsync
				local failing = true
				methods.UpdateSourceAsync = function(service, script, callback)
					if failing and script == main then
						return failure[2]()
					end
					return update(service, script, callback)
				end
				store:write(MAIN, "agent")
				store:write(OTHER, "agent other")
				host:advance(6)
				assert.are.equal("v0", shown(main))
				assert.are.equal("agent other", shown(other))
				assert.is_true(store:recordAt(MAIN).pending)
				local warned = 0
				for _, line in ipairs(host:warnings()) do
					if line:find("Could not write", 1, true) and line:find(MAIN, 1, true) then
						warned = warned + 1
					end
				end
				assert.are.equal(1, warned)
				failing = false
				host:advance(5)
				assert.are.equal("agent", shown(main))
				assert.is_false(store:recordAt(MAIN).pending)
			end)
		end
	end)

	describe("Studio without a script editor (" .. behaviour .. " signals)", function()
		it("reads and writes Source as before", function()
			local main
			local host = support.newHost({ signalBehavior = behaviour, scriptEditor = false }, function(h)
				main = h:create("Script", "Main", h:service("ServerScriptService"), "v0")
			end)
			local store = StoreDaemon.attach(host.daemon)
			host:loadSources()
			host:advance(2)
			main.Source = "edited"
			host:advance(2)
			assert.are.equal("edited", store:sourcesByPath()["ServerScriptService.Main"])
			store:write("ServerScriptService.Main", "agent")
			host:advance(3)
			assert.are.equal("agent", main.Source)
			assert.is_false(store:recordAt("ServerScriptService.Main").pending)
			assert.are.same({}, host.errors)
		end)
	end)
end
