-- Paths that do not name one script plainly: names holding dots, and two
-- scripts with the same full path. Nothing is lost, no junk folder is made,
-- and a path that cannot be told apart is reported once.
local support = require("support")

for _, behaviour in ipairs(support.BEHAVIOURS) do
	describe("ambiguous paths (" .. behaviour .. " signals)", function()
		local host, bridge

		local function start(build)
			host, bridge = support.startBridge({ signalBehavior = behaviour }, build)
			host.daemon:clear()
		end

		local function listOnce(records)
			host.daemon:onRpc("script:list", function(_, _, daemon)
				daemon:onRpc("script:list", nil)
				return { scripts = records }
			end)
			host:advance(2)
		end

		after_each(function()
			assert.are.same({}, host.errors)
		end)

		describe("parent folders for a new script", function()
			it("are made as folders below the longest chain that exists, whatever its class", function()
				start(function(h)
					h:create("Model", "Kit", h:service("ServerStorage"))
				end)
				local storage = host:service("ServerStorage")
				local parent, name = nil, nil
				host:run(function()
					parent, name = bridge.changes.getOrCreateParent("ServerStorage.Kit.Parts.Deep.Leaf")
				end)
				assert.are.equal("Leaf", name)
				assert.are.equal("ServerStorage.Kit.Parts.Deep", parent:GetFullName())
				assert.are.equal("Folder", parent.ClassName)
				assert.are.equal("Model", parent.Parent.Parent.ClassName)
				assert.are.equal(1, #storage:GetChildren())
				assert.are.equal(parent, (bridge.changes.getOrCreateParent("ServerStorage.Kit.Parts.Deep.Other")))
			end)

			local refusedPaths = { "ServerStorage", "NotAService.A.B" }
			for _, path in ipairs(refusedPaths) do
				it("are not made for " .. path, function()
					start()
					local parent, name = bridge.changes.getOrCreateParent(path)
					assert.is_nil(parent)
					assert.is_nil(name)
				end)
			end

			it("take a dotted folder name that exists as one step", function()
				local versions
				start(function(h)
					versions = h:create("Folder", "v1.2", h:service("ReplicatedStorage"))
				end)
				local parent, name = bridge.changes.getOrCreateParent("ReplicatedStorage.v1.2.Util")
				assert.are.equal(versions, parent)
				assert.are.equal("Util", name)
			end)
		end)

		it("writes a record for a script named with a dot into that script, making no folder", function()
			local config
			start(function(h)
				config = h:create("ModuleScript", "Config.Dev", h:service("ReplicatedStorage"), "old")
			end)
			listOnce({ { path = "ReplicatedStorage.Config.Dev", source = "new" } })
			assert.are.equal("new", config.Source)
			assert.is_nil(host:find("ReplicatedStorage.Config"))
			assert.are.same({ "ReplicatedStorage.Config.Dev" }, (function()
				local paths = {}
				for _, ref in ipairs(host.daemon:envelopes("script:ackDeploy")[1].payload.refs) do
					table.insert(paths, ref.path)
				end
				return paths
			end)())
			assert.are.same({}, support.announcements(host))
		end)

		it("announces two scripts sharing a path, each with its id, and says so once", function()
			local first, second
			host, bridge = support.startBridge({ signalBehavior = behaviour }, function(h)
				local service = h:service("ServerScriptService")
				first = h:create("Script", "Twin", service, "one")
				second = h:create("Script", "Twin", service, "two")
			end)
			local snapshot = host.daemon:envelopes("script:syncSnapshot")[1].payload.scripts
			assert.are.equal(2, #snapshot)
			assert.are_not.equal(snapshot[1].uniqueId, snapshot[2].uniqueId)
			second.Source = "two, edited"
			first.Source = "one, edited"
			host:advance(3)
			assert.are.equal(2, #host.daemon:envelopes("script:write"))
			assert.are.equal(1, host:countMessages("ServerScriptService.Twin is the path of more than one script"))
		end)

		it("says so once when a rename or an insert makes a path shared", function()
			local lone
			start(function(h)
				h:create("Script", "Main", h:service("ServerScriptService"), "a")
				lone = h:create("Script", "Other", h:service("ServerScriptService"), "b")
			end)
			lone.Name = "Main"
			host:advance(3)
			host:create("Script", "Main", host:service("ServerScriptService"), "c")
			host:advance(3)
			assert.are.equal(1, host:countMessages("ServerScriptService.Main is the path of more than one script"))
		end)
	end)
end
