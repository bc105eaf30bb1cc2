-- The bridge on places laid out as Rojo-style tools build them (scripts
-- inside scripts several levels deep, odd names, CRLF/BOM/tab sources, a
-- 1 MB module), against the store daemon: the daemon ends holding Studio's
-- scripts, each once, at its full path, with its class and source.
local support = require("support")
local Scheduler = require("scheduler")
local StoreDaemon = require("store_daemon")
local RojoPlace = require("rojo_place")

-- Studio's managed scripts: id -> {path, className, source}.
local function studioScripts(bridge)
	local view = {}
	for _, service in ipairs(bridge.hostAccess.getRootServices()) do
		for _, descendant in ipairs(service:GetDescendants()) do
			if bridge.identity.isManagedScript(descendant) then
				view[bridge.identity.getUniqueId(descendant)] = {
					path = descendant:GetFullName(), className = descendant.ClassName, source = descendant.Source,
				}
			end
		end
	end
	return view
end

local function storeScripts(store)
	local view = {}
	for _, record in pairs(store.records) do
		view[record.uniqueId or record.path] = { path = record.path, className = record.className, source = record.source }
	end
	return view
end

-- Which differences there are, for a short failure text.
local function differences(studio, daemon)
	local lines = {}
	for id, script in pairs(studio) do
		local record = daemon[id]
		if record == nil then
			table.insert(lines, "daemon lacks " .. script.path)
		elseif record.path ~= script.path or record.className ~= script.className or record.source ~= script.source then
			table.insert(lines, "daemon differs at " .. script.path .. " (holds " .. record.path .. ", "
				.. record.className .. ", " .. #record.source .. " bytes)")
		end
	end
	for id, record in pairs(daemon) do
		if studio[id] == nil then
			table.insert(lines, "daemon keeps " .. record.path)
		end
	end
	table.sort(lines)
	return table.concat(lines, "\n", 1, math.min(#lines, 10))
end

for _, behaviour in ipairs(support.BEHAVIOURS) do
	describe("a Rojo-shaped place (" .. behaviour .. " signals)", function()
		local host, bridge, store, scripts

		-- options: the generator's, plus `snapshotSeconds` (the daemon takes
		-- that long over a snapshot) and `build` (more of the place).
		local function start(options)
			host = support.newHost({ signalBehavior = behaviour })
			scripts = RojoPlace.build(host, options)
			if options.build then
				options.build(host)
			end
			store = StoreDaemon.attach(host.daemon)
			if options.snapshotSeconds then
				local take = store.daemon.rpc["script:syncSnapshot"]
				host.daemon:onRpc("script:syncSnapshot", function(...)
					Scheduler.wait(options.snapshotSeconds)
					return take(...)
				end)
			end
			bridge = host:loadSources()
			host:advance(2)
		end

		-- `refusalsAllowed`: a daemon that lost its store refuses the renames
		-- Studio queued before it knew.
		local function assertConverged(refusalsAllowed)
			host:advance(10)
			local studio, daemon = studioScripts(bridge), storeScripts(store)
			assert.are.equal("", differences(studio, daemon))
			if not refusalsAllowed then
				assert.are.same({}, store.refusedRenames)
			end
			assert.are.same({}, bridge.connection:parked())
			assert.are.same({}, host.errors)
		end

		local function sentTypes(path)
			local list = {}
			for _, event in ipairs(store.received) do
				local payload = event.payload
				if payload.path == path or payload.fromPath == path or payload.toPath == path then
					table.insert(list, event.type)
				end
			end
			return list
		end

		it("reaches the daemon whole and byte-exact, scripts inside scripts at their full paths", function()
			start({ seed = 4, scripts = 500, bytes = 2500000, largeModule = true })
			local snapshot = host.daemon:envelopes("script:syncSnapshot")[1].payload.scripts
			assert.are.equal(#scripts, #snapshot)
			for index, script in ipairs(scripts) do
				local record = snapshot[index]
				assert.are.same({ script.path, script.className, script.source, #script.source },
					{ record.path, record.className, record.source, record.size })
			end
			assertConverged()
		end)

		it("moves the scripts of a renamed folder inside a module, the smallest case", function()
			start({ seed = 1, scripts = 2 })
			local util = host:find("ReplicatedStorage.Lib.Sub.Util")
			local source = util.Source
			assert.are.equal(source, store:recordAt("ReplicatedStorage.Lib.Sub.Util").source)
			host:find("ReplicatedStorage.Lib.Sub").Name = "Sub Two"
			assertConverged()
			assert.are.equal(source, store:recordAt("ReplicatedStorage.Lib.Sub Two.Util").source)
			assert.is_nil(store:recordAt("ReplicatedStorage.Lib.Sub.Util"))
		end)

		it("follows folders and init scripts renamed, moved and deleted with everything inside them", function()
			start({ seed = 9, scripts = 400 })
			host:find("ReplicatedStorage.Packages").Name = "Packages 2"
			host:advance(1)
			host:service("ServerScriptService"):FindFirstChild("Game Systems").Parent = host:service("ServerStorage")
			host:advance(1)
			host:find("ServerScriptService.Server").Name = "Server.Main"
			host:advance(1)
			host:find("StarterPlayer.StarterPlayerScripts.Client"):Destroy()
			assertConverged()
		end)

		it("sends a script created and then renamed, moved or deleted while the daemon was away as its outcome", function()
			start({ seed = 2, scripts = 40 })
			host.daemon.up = false
			local lib = host:find("ReplicatedStorage.Lib")
			local fresh = host:create("ModuleScript", "Fresh", lib, "return 'fresh'\r\n")
			local gone = host:create("ModuleScript", "Gone", fresh, "return 'gone'")
			host:advance(1)
			fresh.Name = "Fresher"
			host:advance(1)
			fresh.Parent = lib.Sub
			host:advance(1)
			gone:Destroy()
			lib.Name = "Library"
			host:advance(3)
			host.daemon.up = true
			assertConverged()
			assert.are.same({ "script:create" }, sentTypes("ReplicatedStorage.Library.Sub.Fresher"))
			assert.are.same({}, sentTypes("ReplicatedStorage.Lib.Fresh"))
			assert.are.same({}, sentTypes("ReplicatedStorage.Lib.Fresh.Gone"))
			assert.are.same({}, sentTypes("ReplicatedStorage.Lib.Fresher.Gone"))
		end)

		it("folds a rename into a creation held while the snapshot is on its way", function()
			start({ seed = 2, scripts = 40, snapshotSeconds = 3 })
			local inner = host:create("ModuleScript", "Inner", host:find("ReplicatedStorage.Lib"), "return 1")
			host:advance(0.5)
			inner.Name = "Inner2"
			assertConverged()
			assert.are.same({ "script:create" }, sentTypes("ReplicatedStorage.Lib.Inner2"))
		end)

		it("loses no edit when the place goes again to a daemon that lost it", function()
			start({ seed = 6, scripts = 200, snapshotSeconds = 2 })
			local function target(index)
				return scripts[index * 30].instance
			end
			host.daemon.up = false
			target(1).Source = "queued while away"
			target(2).Name = "Renamed while away"
			host:advance(3)
			store:restart(host:now(), { loseStore = true })
			host.daemon.up = true
			-- Edits while the place goes again, and right after.
			for step = 3, 6 do
				host:advance(1.1)
				target(step).Source = "edit " .. step
			end
			assertConverged(true)
		end)

		it("renames a record the daemon names by a short root to the script's full path", function()
			start({ seed = 3, scripts = 6 })
			local controllers = host:find("StarterPlayer.StarterPlayerScripts.Client.Controllers")
			store:write("StarterPlayer.StarterPlayerScripts.Client.Controllers", "return 'from the agent'",
				{ short = true })
			assertConverged()
			assert.are.equal("return 'from the agent'", controllers.Source)
			assert.are.same({ "script:rename" }, sentTypes("StarterPlayerScripts.Client.Controllers"))
		end)

		it("keeps Studio's class over the daemon's record and tells the daemon", function()
			start({ seed = 3, scripts = 6 })
			local server = host:find("ServerScriptService.Server")
			store:write("ServerScriptService.Server", "print('agent')", { className = "ModuleScript" })
			assertConverged()
			assert.are.same({ "Script", "print('agent')" }, { server.ClassName, server.Source })
			assert.are.equal("Script", store:recordAt("ServerScriptService.Server").className)
		end)
	end)
end

describe("a folder of many scripts renamed", function()

	it("moves every record, keeping under Studio's limit of requests a minute", function()
		local host = support.newHost({ signalBehavior = "Deferred" })
		local scripts = RojoPlace.build(host, { seed = 8, scripts = 1000 })
		local folder = host:create("Folder", "Project", host:service("ReplicatedStorage"))
		for _, child in ipairs(host:service("ReplicatedStorage"):GetChildren()) do
			if child ~= folder then
				child.Parent = folder
			end
		end
		local store = StoreDaemon.attach(host.daemon)
		local bridge = host:loadSources()
		host:advance(5)
		local moved = 0
		for _, script in ipairs(scripts) do
			if script.instance:IsDescendantOf(folder) then
				moved = moved + 1
			end
		end
		assert.is_true(moved > 300, moved .. " scripts in the folder")
		folder.Name = "Project 2"
		host:advance(240)
		assert.are.equal("", differences(studioScripts(bridge), storeScripts(store)))
		assert.is_true(support.busiestMinute(host.daemon.requests) <= 400)
		assert.are.same({}, host.errors)
	end)
end)
