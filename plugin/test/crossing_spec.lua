-- Daemon changes that cross a Studio change still on its way: neither side's
-- change is lost and the two sides end alike.
local support = require("support")
local StoreDaemon = require("store_daemon")
local Scheduler = require("scheduler")

for _, behaviour in ipairs(support.BEHAVIOURS) do
	describe("daemon changes crossing Studio's (" .. behaviour .. " signals)", function()
		local host, bridge, store, main

		local function start()
			host = support.newHost({ signalBehavior = behaviour }, function(h)
				local game = h:create("Folder", "Game", h:service("ServerScriptService"))
				main = h:create("Script", "Main", game, "v0")
				h:create("Folder", "Lib", h:service("ServerStorage"))
			end)
			store = StoreDaemon.attach(host.daemon)
			bridge = host:loadSources()
			host:advance(2)
		end

		local function storeSources()
			return store:sourcesByPath()
		end

		local function studioSources()
			local view = {}
			for _, service in ipairs(bridge.hostAccess.getRootServices()) do
				for _, descendant in ipairs(service:GetDescendants()) do
					if bridge.identity.isManagedScript(descendant) then
						view[descendant:GetFullName()] = descendant.Source
					end
				end
			end
			return view
		end

		after_each(function()
			assert.are.same({}, host.errors)
		end)

		-- The daemon's rename reaches Studio at each point of the edit's way:
		-- in its quiet period, and while its write is queued in an outage.
		local crossings = {
			{ "in the quiet period", 0.2, false, true },
			{ "at the next poll after it", 0.2, false, false },
			{ "while the write waits out an outage", 1, true, false },
		}
		for _, crossing in ipairs(crossings) do
			it("keeps the Studio edit and the daemon's move of a script (" .. crossing[1] .. ")", function()
				start()
				if crossing[3] then
					host.daemon.up = false
				end
				main.Source = "edited"
				host:advance(crossing[2])
				assert.is_true(store:rename("ServerScriptService.Game.Main", "ServerStorage.Lib.Main"))
				if crossing[4] then
					-- Delivered at once, on the answer to a poll made now.
					host:run(function()
						bridge.connection:pollFast()
					end)
					host:advance(0.2)
					assert.are.equal(1, bridge.changes.heldEventCount())
				end
				host:advance(crossing[3] and 3 or 0)
				host.daemon.up = true
				host:advance(20)
				assert.are.same({ ["ServerStorage.Lib.Main"] = "edited" }, studioSources())
				assert.are.same(studioSources(), storeSources())
			end)
		end

		it("keeps a held move when a daemon edit of the moved script is held after it", function()
			start()
			local function deliverNow()
				host:run(function()
					bridge.connection:pollFast()
				end)
				host:advance(0.1)
			end
			main.Source = "edited"
			host:advance(0.1)
			assert.is_true(store:rename("ServerScriptService.Game.Main", "ServerStorage.Lib.Main"))
			deliverNow()
			store:write("ServerStorage.Lib.Main", "daemon text", { asEvent = true })
			deliverNow()
			assert.are.equal(2, bridge.changes.heldEventCount())
			host:advance(20)
			assert.are.same({ ["ServerStorage.Lib.Main"] = "edited" }, studioSources())
			assert.are.same(studioSources(), storeSources())
		end)

		it("keeps a script a listed deploy put at the path a later rename event names", function()
			start()
			store:write("ServerStorage.Lib.New", "n", { uniqueId = "ID-NEW" })
			assert.is_true(store:rename("ServerStorage.Lib.New", "ServerScriptService.Game.Moved"))
			host:advance(20)
			assert.are.same({}, host.daemon:envelopes("script:delete"))
			assert.are.equal("n", studioSources()["ServerScriptService.Game.Moved"])
			assert.are.same(studioSources(), storeSources())
		end)

		-- A snapshot sent again (after a restart) takes its time; Studio's
		-- changes made meanwhile wait for it, and a daemon change crossing
		-- them must not undo them.
		local function resendSlowSnapshot()
			local snapshot = host.daemon.rpc["script:syncSnapshot"]
			host.daemon:onRpc("script:syncSnapshot", function(...)
				Scheduler.wait(3)
				return snapshot(...)
			end)
			host:run(function()
				bridge.feed.resendSnapshot()
			end)
			host:advance(0.1)
			assert.is_true(bridge.feed.isSnapshotOnItsWay())
		end

		local heldCases = {
			{ "an edit", function()
				main.Source = "edited"
				host:advance(0.6)
				store:write("ServerScriptService.Game.Main", "daemon text", { asEvent = true })
			end, { ["ServerScriptService.Game.Main"] = "edited" } },
			{ "a deletion", function()
				main:Destroy()
				host:advance(0.1)
				store:write("ServerScriptService.Game.Main", "daemon text", { asEvent = true })
			end, {} },
		}
		for _, case in ipairs(heldCases) do
			it("keeps " .. case[1] .. " held while a snapshot is on its way from a crossing daemon write", function()
				start()
				resendSlowSnapshot()
				case[2]()
				host:run(function()
					bridge.connection:pollFast()
				end)
				host:advance(20)
				assert.are.same(case[3], studioSources())
				assert.are.same(studioSources(), storeSources())
			end)
		end

		-- The daemon's move reaches Studio late: the list has put the script at
		-- its new path, the user has moved it on, and the daemon has taken that
		-- move, when the event arrives. The script is neither destroyed nor
		-- left where the daemon no longer has it.
		it("keeps the two sides alike when a late daemon move finds the script moved on in Studio", function()
			start()
			store:write("ServerStorage.Lib.New", "n", { uniqueId = "ID-NEW" })
			assert.is_true(store:rename("ServerStorage.Lib.New", "ServerScriptService.Game.Moved"))
			local late = table.remove(store.watchQueue)
			assert.are.equal("renamed", late.kind)
			host:advance(2)
			local moved = host:find("ServerScriptService.Game.Moved")
			moved.Name = "Mine"
			moved.Parent = host:find("ServerStorage.Lib")
			host:advance(2)
			assert.are.equal("n", storeSources()["ServerStorage.Lib.Mine"])
			table.insert(store.watchQueue, late)
			host:advance(20)
			local studio = studioSources()
			assert.are.same(studio, storeSources())
			local count = 0
			for _, source in pairs(studio) do
				count = count + (source == "n" and 1 or 0)
			end
			assert.are.equal(1, count)
			assert.are.equal(moved, bridge.identity.liveOwner("ID-NEW"))
		end)

		-- A script taken out of the managed area and edited there leaves the
		-- daemon a record at an unmanaged path; brought back under a new name
		-- it is created anew. The daemon then moves its old record into the
		-- managed area: Studio's script follows, so the daemon keeps one.
		it("moves the script the daemon moves in from an unmanaged path, found by id elsewhere", function()
			start()
			local id = bridge.identity.getUniqueId(main)
			store:hold("Workspace.Main", { source = "v0", className = "Script", uniqueId = id, pending = false })
			assert.is_true(store:rename("Workspace.Main", "ServerStorage.Lib.Moved"))
			host:advance(20)
			assert.are.same({ ["ServerStorage.Lib.Moved"] = "v0" }, studioSources())
			assert.are.same(studioSources(), storeSources())
			assert.are.equal(main, bridge.identity.liveOwner(id))
		end)

		it("lets Studio's deletion win over a daemon rename it crosses", function()
			start()
			host.daemon.up = false
			main:Destroy()
			host:advance(1)
			assert.is_true(store:rename("ServerScriptService.Game.Main", "ServerStorage.Lib.Moved"))
			host.daemon.up = true
			host:advance(20)
			assert.are.same({}, studioSources())
			assert.are.same({}, storeSources())
		end)

		-- The daemon's change reaches Studio as a listed deploy or as a watch
		-- event while the user keeps typing: Studio's text stays, and the user
		-- is told once per script, whatever number of lists name the change.
		local KEPT = "[Veltrane Bridge] A change from the desktop app to ServerScriptService.Game.Main was dropped"
			.. " for a newer edit in Studio: Studio's text was kept and sent to the daemon."
		for _, way in ipairs({ { "a listed deploy", false }, { "a watch event", true } }) do
			-- A keystroke every 0.2 s for 3 s, the daemon's change sent after
			-- the first: the edit stays in its quiet period while the daemon
			-- lists or sends its change.
			local function typeAcross(typed, daemonText)
				main.Source = typed .. " 0"
				host:advance(0.1)
				store:write("ServerScriptService.Game.Main", daemonText, { asEvent = way[2] })
				for keystroke = 1, 15 do
					host:advance(0.2)
					main.Source = typed .. " " .. keystroke
				end
				host:advance(20)
			end

			it("says once, naming the script, that Studio's text was kept over " .. way[1], function()
				start()
				typeAcross("typing", "from the agent")
				assert.are.same({ ["ServerScriptService.Game.Main"] = "typing 15" }, studioSources())
				assert.are.same(studioSources(), storeSources())
				assert.are.same({ KEPT }, host:warnings())

				-- A daemon change that crosses nothing is written; a later
				-- loss is told again.
				store:write("ServerScriptService.Game.Main", "second", { asEvent = way[2] })
				host:advance(5)
				assert.are.equal("second", main.Source)
				typeAcross("typing again", "third")
				assert.are.same({ ["ServerScriptService.Game.Main"] = "typing again 15" }, storeSources())
				assert.are.same({ KEPT, KEPT }, host:warnings())
			end)
		end
	end)
end
