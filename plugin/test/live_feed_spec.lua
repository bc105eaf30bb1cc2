local support = require("support")

for _, behaviour in ipairs(support.BEHAVIOURS) do
	describe("live feed (" .. behaviour .. " signals)", function()
		local host, bridge, service

		local function start(build)
			host, bridge = support.startBridge({ signalBehavior = behaviour }, build)
			service = host:service("ServerScriptService")
			host.daemon:clear()
		end

		local function announced()
			local list = {}
			for _, envelope in ipairs(support.announcements(host)) do
				local payload = envelope.payload
				payload.origin = nil
				table.insert(list, { envelope.type, payload })
			end
			return list
		end

		local function kinds()
			local list = {}
			for _, entry in ipairs(announced()) do
				table.insert(list, entry[1])
			end
			return list
		end

		after_each(function()
			assert.are.same({}, host.errors)
		end)

		describe("snapshot", function()
			it("lists every managed script, scripts inside scripts too, in service order, once per load", function()
				local main, module, inner
				host, bridge = support.startBridge({ signalBehavior = behaviour }, function(h)
					local rs = h:service("ReplicatedStorage")
					local lib = h:create("Folder", "Lib", rs)
					module = h:create("ModuleScript", "Util", lib, "return 'caf\195\169'")
					inner = h:create("ModuleScript", "Inner", module, "return 0")
					main = h:create("Script", "Main", h:service("ServerScriptService"), "print(1)")
					h:create("Script", "Door", h:service("Workspace"), "")
					h:create("LocalScript", "Animate", h:find("StarterPlayer.StarterCharacterScripts"), "")
				end)
				local snapshot = host.daemon:envelopes("script:syncSnapshot")[1]
				assert.are.same({
					{ path = "ServerScriptService.Main", className = "Script", uniqueId = bridge.identity.getUniqueId(main),
						source = "print(1)", size = 8 },
					{ path = "ReplicatedStorage.Lib.Util", className = "ModuleScript",
						uniqueId = bridge.identity.getUniqueId(module), source = "return 'caf\195\169'", size = 14 },
					{ path = "ReplicatedStorage.Lib.Util.Inner", className = "ModuleScript",
						uniqueId = bridge.identity.getUniqueId(inner), source = "return 0", size = 8 },
				}, snapshot.payload.scripts)
				assert.is_true(bridge.feed.state().initialSnapshotSynced)
				host:advance(20)
				assert.are.equal(1, #host.daemon:envelopes("script:syncSnapshot"))
			end)

			it("goes out with origin studio-plugin before any live event", function()
				local host2 = support.newHost({ signalBehavior = behaviour }, function(h)
					h:create("Script", "Main", h:service("ServerScriptService"), "x")
				end)
				host2:loadSources()
				host2:advance(3)
				local traffic = host2.daemon:scriptTraffic()
				assert.are.equal("script:syncSnapshot", traffic[1].type)
				assert.are.equal("studio-plugin", traffic[1].payload.origin)
				assert.are.equal("ServerScriptService.Main", traffic[1].payload.scripts[1].path)
				assert.are.equal(1, #host2.daemon:envelopes("script:syncSnapshot"))
				local subscribe = host2.daemon:envelopes("watch:subscribe")[1]
				assert.are.equal("2.0.0-bridge", subscribe.payload.pluginVersion)
				assert.are.same({}, host2.errors)
			end)
		end)

		describe("edits", function()
			it("send one write 0.5 s after the last keystroke with the source of that moment", function()
				local main
				start(function(h)
					main = h:create("Script", "Main", h:service("ServerScriptService"), "a")
				end)
				main.Source = "ab"
				host:advance(0.2)
				main.Source = "abc"
				host:advance(0.2)
				main.Source = "abcd"
				host:advance(0.45)
				assert.are.same({}, announced())
				host:advance(0.1)
				assert.are.same({
					{ "script:write", { path = "ServerScriptService.Main", className = "Script", source = "abcd",
						uniqueId = bridge.identity.getUniqueId(main) } },
				}, announced())
			end)

			it("followed by deletion within the quiet period send only the deletion", function()
				local main
				start(function(h)
					main = h:create("Script", "Main", h:service("ServerScriptService"), "a")
				end)
				main.Source = "changed"
				host:advance(0.2)
				main:Destroy()
				host:advance(2)
				assert.are.same({ "script:delete" }, kinds())
			end)
		end)

		describe("deletion", function()
			for _, way in ipairs({ "Destroy", "Parent = nil" }) do
				it("is announced once (" .. way .. ")", function()
					local main
					start(function(h)
						main = h:create("Script", "Main", h:service("ServerScriptService"), "a")
					end)
					local id = bridge.identity.getUniqueId(main)
					if way == "Destroy" then
						main:Destroy()
					else
						main.Parent = nil
					end
					host:advance(5)
					assert.are.same({ { "script:delete", { path = "ServerScriptService.Main", uniqueId = id } } },
						announced())
				end)
			end

			it("of a folder announces each watched script inside once", function()
				local folder
				start(function(h)
					folder = h:create("Folder", "Combat", h:service("ServerScriptService"))
					h:create("Script", "Sword", folder, "")
					h:create("ModuleScript", "Bow", folder, "")
				end)
				folder.Parent = nil
				host:advance(5)
				local paths = {}
				for _, entry in ipairs(announced()) do
					assert.are.equal("script:delete", entry[1])
					table.insert(paths, entry[2].path)
				end
				table.sort(paths)
				assert.are.same({ "ServerScriptService.Combat.Bow", "ServerScriptService.Combat.Sword" }, paths)
			end)

			it("of a destroyed folder announces each script once", function()
				local folder
				start(function(h)
					folder = h:create("Folder", "Combat", h:service("ServerScriptService"))
					h:create("Script", "Sword", folder, "")
					h:create("ModuleScript", "Bow", folder, "")
				end)
				folder:Destroy()
				host:advance(5)
				assert.are.same({ "script:delete", "script:delete" }, kinds())
			end)

			-- The daemon dropped the script with the deletion, so its return
			-- brings the whole script back.
			it("then a return to the same path is announced as a creation", function()
				local main
				start(function(h)
					main = h:create("Script", "Main", h:service("ServerScriptService"), "a")
				end)
				main.Parent = nil
				host:advance(1)
				main.Parent = service
				host:advance(5)
				assert.are.same({ "script:delete", "script:create" }, kinds())
				assert.are.same({ path = "ServerScriptService.Main", className = "Script", source = "a",
					uniqueId = bridge.identity.getUniqueId(main) }, announced()[2][2])
				main.Source = "b"
				host:advance(1)
				assert.are.same({ "script:delete", "script:create", "script:write" }, kinds())
			end)
		end)

		describe("renames and moves", function()
			it("a rename sends the old and new path and no write", function()
				local main
				start(function(h)
					main = h:create("Script", "Main", h:service("ServerScriptService"), "a")
				end)
				main.Name = "Boot"
				host:advance(5)
				assert.are.same({ { "script:rename", { fromPath = "ServerScriptService.Main",
					toPath = "ServerScriptService.Boot", className = "Script", uniqueId = bridge.identity.getUniqueId(main) } } },
					announced())
			end)

			it("a rename to an unmanaged name is still announced and later edits follow it", function()
				local runner
				start(function(h)
					runner = h:create("LocalScript", "Runner", h:find("StarterPlayer.StarterCharacterScripts"), "a")
				end)
				runner.Name = "Animate"
				host:advance(1)
				runner.Source = "b"
				host:advance(1)
				local list = announced()
				assert.are.equal("script:rename", list[1][1])
				assert.are.equal("StarterPlayer.StarterCharacterScripts.Animate", list[1][2].toPath)
				assert.are.same({ "script:write", "StarterPlayer.StarterCharacterScripts.Animate" },
					{ list[2][1], list[2][2].path })
			end)

			it("out of the managed area is a deletion; edits there and the way back follow", function()
				local main
				start(function(h)
					main = h:create("Script", "Main", h:service("ServerScriptService"), "a")
				end)
				main.Parent = host:service("Workspace")
				host:advance(1)
				main.Source = "b"
				host:advance(1)
				main.Parent = service
				host:advance(1)
				local list = announced()
				assert.are.same({ "script:delete", "ServerScriptService.Main" }, { list[1][1], list[1][2].path })
				assert.are.same({ "script:write", "Workspace.Main" }, { list[2][1], list[2][2].path })
				-- The daemon need not keep what it got at an unmanaged path: the
				-- way back brings the whole script.
				assert.are.same({ "script:create", "ServerScriptService.Main", "b" },
					{ list[3][1], list[3][2].path, list[3][2].source })
				assert.are.equal(3, #list)
			end)

			it("back to the same managed path after a trip out is a creation, renamed there is one too", function()
				local main
				start(function(h)
					main = h:create("Script", "Main", h:service("ServerScriptService"), "a")
				end)
				main.Parent = host:service("Workspace")
				host:advance(1)
				main.Parent = service
				host:advance(5)
				assert.are.same({ "script:delete", "script:create" }, kinds())
				main.Parent = host:service("Workspace")
				host:advance(1)
				main.Name = "Renamed"
				main.Parent = service
				host:advance(1)
				local list = announced()
				assert.are.same({ "script:delete", "ServerScriptService.Main" }, { list[3][1], list[3][2].path })
				assert.are.same({ "script:create", "ServerScriptService.Renamed", "a" },
					{ list[4][1], list[4][2].path, list[4][2].source })
				assert.are.equal(4, #list)
				main:Destroy()
				host:advance(1)
				assert.are.same({ "script:delete", "ServerScriptService.Renamed" },
					{ announced()[5][1], announced()[5][2].path })
			end)

			local function renames()
				local moved = {}
				for _, entry in ipairs(announced()) do
					assert.are.equal("script:rename", entry[1])
					moved[entry[2].fromPath] = entry[2].toPath
				end
				return moved
			end

			it("moving a folder renames each script inside", function()
				local folder
				start(function(h)
					folder = h:create("Folder", "Combat", h:service("ServerScriptService"))
					h:create("Script", "Sword", folder, "")
					h:create("Script", "Bow", folder, "")
				end)
				folder.Parent = host:service("ReplicatedStorage")
				host:advance(1)
				assert.are.same({
					["ServerScriptService.Combat.Sword"] = "ReplicatedStorage.Combat.Sword",
					["ServerScriptService.Combat.Bow"] = "ReplicatedStorage.Combat.Bow",
				}, renames())
			end)

			it("renaming a folder, or one further up, renames each script inside once", function()
				local outer, inner, sword
				start(function(h)
					outer = h:create("Folder", "Game", h:service("ServerScriptService"))
					inner = h:create("Folder", "Combat", outer)
					sword = h:create("Script", "Sword", inner, "")
					h:create("Script", "Top", outer, "")
				end)
				inner.Name = "Weapons"
				host:advance(3)
				assert.are.same({ ["ServerScriptService.Game.Combat.Sword"] = "ServerScriptService.Game.Weapons.Sword" },
					renames())
				host.daemon:clear()
				outer.Name = "Play"
				host:advance(3)
				assert.are.same({
					["ServerScriptService.Game.Weapons.Sword"] = "ServerScriptService.Play.Weapons.Sword",
					["ServerScriptService.Game.Top"] = "ServerScriptService.Play.Top",
				}, renames())
				host.daemon:clear()
				sword.Source = "edited"
				host:advance(1)
				assert.are.same({ "script:write", "ServerScriptService.Play.Weapons.Sword" },
					{ announced()[1][1], announced()[1][2].path })
			end)

			it("a path change no signal reported is found by the rescan and announced as a rename", function()
				local folder
				start(function(h)
					folder = h:create("Folder", "Combat", h:service("ServerScriptService"))
					h:create("Script", "Sword", folder, "")
				end)
				-- Behind the host's back: no signal fires.
				folder._name = "Quiet"
				host:advance(12)
				assert.are.same({ ["ServerScriptService.Combat.Sword"] = "ServerScriptService.Quiet.Sword" }, renames())
			end)

			it("renaming a folder a script was moved into renames the script", function()
				local sword, armory
				start(function(h)
					sword = h:create("Script", "Sword", h:service("ServerScriptService"), "")
					armory = h:create("Folder", "Armory", h:service("ServerStorage"))
				end)
				sword.Parent = armory
				host:advance(1)
				host.daemon:clear()
				armory.Name = "Vault"
				host:advance(3)
				assert.are.same({ ["ServerStorage.Armory.Sword"] = "ServerStorage.Vault.Sword" }, renames())
			end)
		end)

		describe("new scripts", function()
			it("inserted into the managed area are announced once, after the inserting turn", function()
				start()
				local created = nil
				host:run(function()
					created = host:create("ModuleScript", "Fresh", service, "return {}")
					assert.are.same({}, announced())
				end)
				host:advance(5)
				assert.are.same({ { "script:create", { path = "ServerScriptService.Fresh", className = "ModuleScript",
					source = "return {}", uniqueId = bridge.identity.getUniqueId(created) } } }, announced())
			end)

			it("that become managed without being inserted are found by the next rescan", function()
				local hidden
				start(function(h)
					hidden = h:create("Script", "Quorvex", h:service("ServerScriptService"), "x")
				end)
				hidden.Name = "Tools"
				host:advance(2.2)
				assert.are.same({ "script:create" }, kinds())
				assert.are.equal("ServerScriptService.Tools", announced()[1][2].path)
				host:advance(6)
				assert.are.equal(1, #announced())
			end)

			it("that become managed deep in a place larger than one rescan slice are found within 2 s", function()
				local hidden = {}
				start(function(h)
					local storage = h:service("ServerStorage")
					for index = 1, 40 do
						local model = h:create("Model", "Model" .. index, storage)
						for part = 1, 50 do
							h:create("Part", "Part" .. part, model)
						end
					end
					for _, index in ipairs({ 3, 21, 39 }) do
						table.insert(hidden, h:create("Script", "Quorvex", h:find("ServerStorage.Model" .. index), "x"))
					end
				end)
				host:advance(4)
				-- Renamed at different points of the rescan's course.
				for try, delay in ipairs({ 0, 0.7, 1.3 }) do
					host:advance(delay)
					host.daemon:clear()
					hidden[try].Name = "Tools"
					host:advance(2)
					assert.are.same({ "script:create" }, kinds())
					assert.are.equal(hidden[try]:GetFullName(), announced()[1][2].path)
				end
			end)

			it("inside a managed script go out with the snapshot, not as creations, and their edits follow", function()
				local inner
				start(function(h)
					local outer = h:create("ModuleScript", "Outer", h:service("ReplicatedStorage"), "")
					inner = h:create("ModuleScript", "Inner", outer, "")
				end)
				host:advance(5)
				assert.are.same({}, announced())
				inner.Source = "changed"
				host:advance(1)
				assert.are.same({ { "script:write", { path = "ReplicatedStorage.Outer.Inner", className = "ModuleScript",
					source = "changed", uniqueId = bridge.identity.getUniqueId(inner) } } }, announced())
			end)

			it("added while the snapshot is on its way are announced once it has been answered", function()
				local late = nil
				local h = support.newHost({ signalBehavior = behaviour })
				h.daemon:onRpc("script:syncSnapshot", function()
					late = h:create("Script", "Late", h:service("ServerScriptService"), "")
					return {}
				end)
				host = h
				bridge = h:loadSources()
				h:advance(5)
				assert.is_not_nil(bridge.feed.watchEntry(late))
				local traffic = support.types(h.daemon:scriptTraffic())
				assert.are.same({ "script:syncSnapshot", "script:create" }, traffic)
				late.Source = "typed"
				h:advance(1)
				assert.are.same({ "script:create", "script:write" }, kinds())
			end)
		end)
	end)
end
