local Host = require("host")
local support = require("support")

describe("script identity", function()
	local host, bridge

	local function load(options)
		host = Host.new(options)
		bridge = support.loadIdentity(host)
	end

	before_each(function()
		load()
	end)

	after_each(function()
		assert.are.same({}, host.errors)
	end)

	describe("managed paths", function()
		local cases = {
			{ "ServerScriptService.Main", true },
			{ "serverscriptservice.Main", false },
			{ "Workspace.Door.Script", false },
			{ "Players.Someone.Script", false },
			{ "StarterPlayerScripts.Camera", true },
			{ "StarterPlayer.StarterPlayerScripts.Camera", true },
			{ "StarterCharacterScripts.Health", true },
			{ "Chat.ChatModule", true },
			{ "ReplicatedStorage.Quorvex", false },
			{ "ReplicatedStorage.quorvex2", false },
			{ "ReplicatedStorage.QUORVEXUPDATE10", false },
			{ "ReplicatedStorage.QuorvexUpdate", false },
			{ "ServerStorage.VeltraneBridge", false },
			{ "ReplicatedStorage.QuorvexTools", true },
			{ "ReplicatedStorage.quorvex2b", true },
			{ "ReplicatedStorage.Quorvex.Inner", true },
			{ "ReplicatedStorage.PlayerModuleShim.Util", false },
			{ "StarterPlayer.StarterPlayerScripts.CameraScript.Zoom", false },
			{ "StarterGui.ControlScripts", false },
			{ "StarterPlayer.StarterCharacterScripts.Animate", false },
			{ "StarterPlayer.StarterCharacterScripts.ANIMATE", false },
			{ "StarterPlayer.StarterCharacterScripts.Animate.Emotes", true },
			{ "ServerScriptService..Main", false },
			{ "ServerScriptService.a//b", false },
			{ "", false },
			{ nil, false },
		}
		for _, case in ipairs(cases) do
			it(tostring(case[1]) .. (case[2] and " is managed" or " is not managed"), function()
				assert.are.equal(case[2], bridge.paths.isManagedScriptPath(case[1]))
			end)
		end

		it("leave out the plugin's own script and anything that is not a script", function()
			local storage = host:service("ServerStorage")
			local own = host.pluginScript
			own.Parent = storage
			local inside = host:create("ModuleScript", "Helper", own)
			local folder = host:create("Folder", "Tools", storage)
			local gui = host:create("LocalScript", "Menu", host:service("StarterGui"))
			assert.is_false(bridge.identity.isManagedScript(own))
			assert.is_false(bridge.identity.isManagedScript(inside))
			assert.is_false(bridge.identity.isManagedScript(folder))
			assert.is_true(bridge.identity.isManagedScript(gui))
		end)

		it("follow the script when it or an ancestor is renamed or moved", function()
			local folder = host:create("Folder", "Lib", host:service("ReplicatedStorage"))
			local module = host:create("ModuleScript", "Util", folder)
			assert.is_true(bridge.identity.isManagedScript(module))
			folder.Name = "PlayerModule"
			assert.is_false(bridge.identity.isManagedScript(module))
			folder.Name = "Lib"
			folder.Parent = host:service("Workspace")
			assert.is_false(bridge.identity.isManagedScript(module))
		end)
	end)

	describe("resolving paths", function()
		it("reaches a player script through both forms of its path", function()
			local scripts = host:find("StarterPlayer.StarterPlayerScripts")
			local camera = host:create("LocalScript", "Camera", scripts)
			assert.are.equal(camera, bridge.identity.findScript("StarterPlayerScripts.Camera"))
			assert.are.equal(camera, bridge.identity.findScript("StarterPlayer.StarterPlayerScripts.Camera"))
			assert.are.equal("StarterPlayer.StarterPlayerScripts.Camera", bridge.hostAccess.getFullPath(camera))
		end)

		it("does not escape dots in names", function()
			local storage = host:service("ReplicatedStorage")
			local dotted = host:create("ModuleScript", "Config.Dev", storage)
			local config = host:create("Folder", "Config", storage)
			local dev = host:create("ModuleScript", "Dev", config)
			assert.are.equal("ReplicatedStorage.Config.Dev", bridge.hostAccess.getFullPath(dotted))
			assert.are.equal(dev, bridge.identity.findScript("ReplicatedStorage.Config.Dev"))
		end)

		it("finds the first of two same-named siblings by path and each by id", function()
			local service = host:service("ServerScriptService")
			local first = host:create("Script", "Twin", service)
			local second = host:create("Script", "Twin", service)
			local firstId = bridge.identity.getUniqueId(first)
			local secondId = bridge.identity.getUniqueId(second)
			assert.are.equal(first, bridge.identity.findScript("ServerScriptService.Twin"))
			assert.are.equal(second, bridge.identity.findScript("ServerScriptService.Twin", secondId))
			assert.are.equal(first, bridge.identity.findScript("ServerScriptService.Elsewhere", firstId))
		end)

		it("names no script with a one-segment path or a non-script at the end", function()
			host:create("Folder", "Box", host:service("ServerStorage"))
			assert.is_nil(bridge.identity.findScript("ServerStorage"))
			assert.is_nil(bridge.identity.findScript("ServerStorage.Box"))
			assert.is_nil(bridge.identity.findScript("NoSuchService.Box"))
		end)

		it("reads dotted names both ways, the plain reading first", function()
			local storage = host:service("ReplicatedStorage")
			local dotted = host:create("ModuleScript", "Config.Dev", storage)
			assert.are.equal(dotted, bridge.identity.findScript("ReplicatedStorage.Config.Dev"))
			local folder = host:create("Folder", "Config", storage)
			local plain = host:create("ModuleScript", "Dev", folder)
			assert.are.equal(plain, bridge.identity.findScript("ReplicatedStorage.Config.Dev"))
			assert.are.same({ dotted, plain }, bridge.identity.scriptsAtPath("ReplicatedStorage.Config.Dev"))
			assert.are.same({}, bridge.identity.scriptsAtPath("ReplicatedStorage.Config.Prod"))
		end)
	end)

	describe("unique ids", function()
		it("are made once and kept in the attribute when the host id cannot be read", function()
			local main = host:create("Script", "Main", host:service("ServerScriptService"))
			local id = bridge.identity.getUniqueId(main)
			assert.are.equal(36, #id)
			assert.are.equal(id, main:GetAttribute("QuorvexUniqueId"))
			assert.are.equal(id, bridge.identity.getUniqueId(main))
		end)

		it("come from the host's UniqueId when it can be read, without an attribute", function()
			load({ uniqueIdMode = "readable" })
			local main = host:create("Script", "Main", host:service("ServerScriptService"))
			main:SetAttribute("QuorvexUniqueId", "ignored")
			assert.are.equal(main._uniqueId, bridge.identity.getUniqueId(main))
			assert.are.equal("ignored", main:GetAttribute("QuorvexUniqueId"))
		end)

		it("are renewed for a copy of a live script, and taken over from a removed one", function()
			local service = host:service("ServerScriptService")
			local original = host:create("Script", "Main", service)
			local id = bridge.identity.getUniqueId(original)
			local copy = original:Clone()
			copy.Parent = service
			local copyId = bridge.identity.getUniqueId(copy)
			assert.are_not.equal(id, copyId)
			assert.are.equal(copyId, copy:GetAttribute("QuorvexUniqueId"))
			assert.are.equal(id, bridge.identity.getUniqueId(original))

			local heir = original:Clone()
			original.Parent = nil
			heir.Parent = service
			assert.are.equal(id, bridge.identity.getUniqueId(heir))
			assert.are.equal(heir, bridge.identity.findScriptByUniqueId(id))
		end)

		it("let a later script take over a clashing host id without a new id", function()
			load({ uniqueIdMode = "readable" })
			local service = host:service("ServerScriptService")
			local first = host:create("Script", "A", service)
			local second = host:create("Script", "B", service)
			second._uniqueId = first._uniqueId
			bridge.identity.getUniqueId(first)
			assert.are.equal(first._uniqueId, bridge.identity.getUniqueId(second))
			assert.is_nil(second:GetAttribute("QuorvexUniqueId"))
			assert.are.equal(second, bridge.identity.findScriptByUniqueId(first._uniqueId))
		end)

		it("resolve through the claims alone: an id nobody claimed names no script", function()
			local folder = host:create("Folder", "Deep", host:service("Lighting"))
			local lamp = host:create("Script", "Lamp", folder)
			lamp:SetAttribute("QuorvexUniqueId", "ID-LAMP")
			host.instanceVisits = 0
			assert.is_nil(bridge.identity.findScriptByUniqueId("ID-LAMP"))
			assert.are.equal(0, host.instanceVisits)
			assert.are.equal("ID-LAMP", bridge.identity.getUniqueId(lamp))
			assert.are.equal(lamp, bridge.identity.findScriptByUniqueId("ID-LAMP"))
			assert.is_nil(bridge.identity.findScriptByUniqueId(nil))
		end)
	end)

	describe("place identity", function()
		it("describes a saved place", function()
			load({ placeId = 123456789012, gameId = 55, jobId = "job-1", placeName = "Obby" })
			assert.are.same({ placeName = "Obby", placeId = "123456789012", gameId = "55", jobId = "job-1" },
				bridge.identity.getPlaceInfo())
		end)

		it("gives an unsaved place a new identity on every load", function()
			load({ placeId = 0, gameId = 0, placeName = "" })
			local first = bridge.identity.getPlaceInfo()
			assert.is_truthy(string.match(first.placeId, "^unsaved%-%x+%-%x+%-%x+%-%x+%-%x+$"))
			assert.are.equal("Untitled", first.placeName)
			assert.are.equal("0", first.gameId)
			assert.are_not.equal(first.placeId, bridge.identity.getPlaceInfo().placeId)
		end)
	end)
end)
