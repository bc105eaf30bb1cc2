local support = require("support")

for _, behaviour in ipairs(support.BEHAVIOURS) do
	describe("applying daemon changes (" .. behaviour .. " signals)", function()
		local host, bridge

		local function start(build)
			host, bridge = support.startBridge({ signalBehavior = behaviour, strictHistory = true }, build)
			host.daemon:clear()
		end

		-- Lists the records in the answers to the next poll's script lists:
		-- the one without sources and, when the bridge asks, the one with.
		local function listOnce(records)
			local answered = false
			host.daemon:onRpc("script:list", function(envelope, _, daemon)
				local sourced = envelope.payload.includeSource ~= false
				if sourced or answered then
					daemon:onRpc("script:list", nil)
				end
				if answered and not sourced then
					return { scripts = daemon:_listed(envelope.payload) }
				end
				answered = true
				return { scripts = records }
			end)
			host:advance(1.5)
		end

		local function pushWatchEvent(payload)
			host.daemon:queue("POST /rpc", {
				json = { version = "1", type = "watch:event", requestId = "push-1", payload = payload },
			})
			host:advance(1.5)
		end

		local function acks()
			local list = {}
			for _, envelope in ipairs(host.daemon:envelopes("script:ackDeploy")) do
				table.insert(list, envelope.payload.refs)
			end
			return list
		end

		local function announcements()
			host:advance(3)
			return support.types(support.announcements(host))
		end

		local function countSourceWrites(scriptInstance)
			local writes = { count = 0 }
			scriptInstance:GetPropertyChangedSignal("Source"):Connect(function()
				writes.count = writes.count + 1
			end)
			return writes
		end

		after_each(function()
			assert.are.same({}, host.errors)
		end)

		describe("script lists", function()
			it("deploy pending records and acknowledge them in list order", function()
				local same, stale
				start(function(h)
					local service = h:service("ServerScriptService")
					same = h:create("Script", "Same", service, "keep")
					stale = h:create("Script", "Stale", service, "old")
					h:create("Script", "Held", service, "held")
				end)
				local sameWrites = countSourceWrites(same)
				listOnce({
					{ path = "ServerScriptService.Held", source = "new", pendingStudioDeploy = false },
					{ path = "ServerScriptService.Stale", source = "fresh", uniqueId = "ID-STALE" },
					{ path = "ServerScriptService.Same", source = "keep", pendingStudioDeploy = true },
					{ path = "ServerScriptService.Gone", source = "x", deleted = true },
					{ path = "ServerScriptService.NoSource" },
					{ path = "Workspace.Door", source = "x" },
					{ source = "no path" },
				})
				assert.are.same({ {
					{ path = "ServerScriptService.Stale", uniqueId = "ID-STALE" },
					{ path = "ServerScriptService.Same" },
				} }, acks())
				assert.are.equal("fresh", stale.Source)
				assert.are.equal("ID-STALE", stale:GetAttribute("QuorvexUniqueId"))
				assert.are.equal(0, sameWrites.count)
				assert.are.equal("held", host:find("ServerScriptService.Held").Source)
				assert.is_nil(host:find("ServerScriptService.Gone"))
				assert.is_nil(host:find("Workspace.Door"))
				assert.are.same({}, announcements())
			end)

			-- Unchanged records are read in one protected run; a read failing
			-- inside it must neither lose the records taken before it nor
			-- stop the ones after it.
			it("acknowledge every unchanged record in order when one Source read fails", function()
				local names = { "A", "B", "C", "D" }
				start(function(h)
					for _, name in ipairs(names) do
						h:create("Script", name, h:service("ServerScriptService"), "-- " .. name)
					end
				end)
				local records, expected = {}, {}
				for index, name in ipairs(names) do
					local path = "ServerScriptService." .. name
					local id = host:find(path):GetAttribute("QuorvexUniqueId")
					records[index] = { path = path, source = "-- " .. name, uniqueId = id, pendingStudioDeploy = true }
					expected[index] = { path = path, uniqueId = id }
				end
				local reads = 0
				local check = host.faults.check
				host.faults.check = function(faults, kind)
					if kind == "source read" then
						reads = reads + 1
						if reads == 2 then
							error("Injected fault: source read failed", 0)
						end
					end
					return check(faults, kind)
				end
				listOnce(records)
				host.faults.check = check
				assert.is_true(reads > #names)
				assert.are.same({ expected }, acks())
				for _, name in ipairs(names) do
					assert.are.equal("-- " .. name, host:find("ServerScriptService." .. name).Source)
				end
				assert.are.same({}, announcements())
			end)

			it("are ignored until the daemon has answered the snapshot", function()
				host = support.newHost({ signalBehavior = behaviour, strictHistory = true }, function(h)
					h:create("Script", "Main", h:service("ServerScriptService"), "old")
				end)
				host.daemon:onRpc("script:syncSnapshot", function()
					return { response = true, status = 200, body = '{"type":"error","payload":{"message":"busy"}}' }
				end)
				host.daemon.scripts = { { path = "ServerScriptService.Main", source = "new" } }
				bridge = host:loadSources()
				host:advance(5)
				assert.are.equal("old", host:find("ServerScriptService.Main").Source)
				assert.are.same({}, acks())
				assert.is_true(#host.daemon:envelopes("script:list", true) >= 4)
			end)

			it("create a missing script with its folders, class and id without echoing it", function()
				start()
				listOnce({ {
					path = "ReplicatedStorage.Shared.Net.Remote", source = "return 1",
					className = "ModuleScript", uniqueId = "ID-REMOTE",
				} })
				local created = host:find("ReplicatedStorage.Shared.Net.Remote")
				assert.are.equal("ModuleScript", created.ClassName)
				assert.are.equal("return 1", created.Source)
				assert.are.equal("ID-REMOTE", created:GetAttribute("QuorvexUniqueId"))
				assert.are.equal("Folder", host:find("ReplicatedStorage.Shared").ClassName)
				assert.are.equal("Folder", host:find("ReplicatedStorage.Shared.Net").ClassName)
				assert.are.same({ { { path = "ReplicatedStorage.Shared.Net.Remote", uniqueId = "ID-REMOTE" } } }, acks())
				assert.are.same({}, announcements())
				created.Source = "return 2"
				assert.are.same({ "script:write" }, announcements())
			end)

			it("write an existing script in place without echoing the write", function()
				local main
				start(function(h)
					main = h:create("Script", "Main", h:service("ServerScriptService"), "old")
				end)
				listOnce({ { path = "ServerScriptService.Main", source = "new", className = "Script" } })
				assert.are.equal("new", main.Source)
				assert.are.same({}, announcements())
			end)

			it("keep Studio's class when the record names another, and tell the daemon the class", function()
				local main
				start(function(h)
					main = h:create("Script", "Main", h:service("ServerScriptService"), "old")
				end)
				listOnce({ { path = "ServerScriptService.Main", source = "new", className = "LocalScript" } })
				assert.are.equal("new", main.Source)
				assert.are.equal("Script", main.ClassName)
				host:advance(3)
				local sent = support.announcements(host)
				assert.are.same({ "script:write" }, support.types(sent))
				assert.are.same({ "ServerScriptService.Main", "Script", "new" },
					{ sent[1].payload.path, sent[1].payload.className, sent[1].payload.source })
			end)

			it("write a script found by id where it stands and send nothing back", function()
				local moved
				start(function(h)
					moved = h:create("Script", "Moved", h:service("ServerStorage"), "old")
					moved:SetAttribute("QuorvexUniqueId", "ID-MOVED")
				end)
				listOnce({ { path = "ServerScriptService.Original", source = "new", uniqueId = "ID-MOVED" } })
				assert.are.equal("new", moved.Source)
				assert.is_nil(host:find("ServerScriptService.Original"))
				assert.are.same({}, announcements())
			end)

			-- An acknowledgement names paths, not sources: sent late it would
			-- acknowledge whatever the daemon listed since, which Studio may not
			-- have. One that does not go out is left to the next list instead.
			it("send a refused acknowledgement no more; the next list acknowledges again", function()
				start(function(h)
					h:create("Script", "Main", h:service("ServerScriptService"), "old")
				end)
				host.daemon:onRpc("script:ackDeploy", function()
					return { response = true, status = 403, body = '{"error":"restarting"}' }
				end)
				local record = { path = "ServerScriptService.Main", source = "v1", pendingStudioDeploy = true }
				listOnce({ record })
				assert.are.equal("v1", host:find("ServerScriptService.Main").Source)
				host.daemon:onRpc("script:ackDeploy", nil)
				host:advance(10)
				assert.are.equal(1, #acks())
				listOnce({ record })
				local sent = acks()
				assert.are.equal(2, #sent)
				assert.are.equal("ServerScriptService.Main", sent[2][1].path)
				assert.are.same(sent[1], sent[2])
			end)

			-- Whether the script that last carried a record's id still counts
			-- decides what an unchanged-looking record does.
			local ownerCases = {
				{ "a live owner elsewhere with the same source is acknowledged untouched", false, false },
				{ "an owner no longer in the place gives way to a script at the path", true, true },
				{ "an owner no longer in the place with nothing at the path: the script is created", true, false },
			}
			for _, case in ipairs(ownerCases) do
				it("with the record's id on another script: " .. case[1], function()
					local owner, atPath
					start(function(h)
						owner = h:create("Script", "Owner", h:service("ServerStorage"), "same")
						owner:SetAttribute("QuorvexUniqueId", "ID-OWNED")
						if case[3] then
							atPath = h:create("Script", "Listed", h:service("ServerScriptService"), "same")
						end
					end)
					assert.are.equal(owner, bridge.identity.ownerOf("ID-OWNED"))
					if case[2] then
						owner:Destroy()
						host:advance(1)
					end
					local ownerWrites = countSourceWrites(owner)
					local pathWrites = atPath and countSourceWrites(atPath)
					listOnce({ { path = "ServerScriptService.Listed", source = "same", uniqueId = "ID-OWNED" } })
					assert.are.same({ { { path = "ServerScriptService.Listed", uniqueId = "ID-OWNED" } } }, acks())
					assert.are.equal(0, ownerWrites.count)
					local listed = host:find("ServerScriptService.Listed")
					if atPath then
						-- Same source: acknowledged without writing anything, id included.
						assert.are.equal(atPath, listed)
						assert.are.equal(0, pathWrites.count)
					elseif case[2] then
						assert.are.equal("same", listed.Source)
						assert.are.equal("ID-OWNED", listed:GetAttribute("QuorvexUniqueId"))
					else
						assert.is_nil(listed)
					end
				end)
			end

			-- Only script classes are created; a record asking for anything else
			-- leaves the place untouched and is logged once, however often it is listed.
			for _, className in ipairs({ "Bogus", "Folder", "Part" }) do
				it("create nothing for the class " .. className .. ", log it once and do not acknowledge", function()
					start()
					host.daemon.scripts = { { path = "ServerStorage.Kit.Thing", source = "x", className = className } }
					host:advance(4.5)
					assert.is_nil(host:find("ServerStorage.Kit"))
					assert.are.same({}, host:service("ServerStorage"):GetChildren())
					assert.are.same({}, acks())
					assert.are.same({ "[Veltrane Bridge] Not creating ServerStorage.Kit.Thing: " .. className
						.. " is not a script class" }, host:warnings())
				end)
			end

			it("log a failure of the host to create what the record needs", function()
				start()
				host.faults:enable(1, 1)
				host:run(function()
					assert.is_false(bridge.changes.upsertScript("ServerStorage.Kit.Thing", "x", "ModuleScript"))
				end)
				host.faults:disable()
				assert.is_nil(host:find("ServerStorage.Kit.Thing"))
				assert.are.equal(1, #host:warnings())
				assert.is_truthy(string.find(host:warnings()[1], "Injected fault: Instance.new failed", 1, true))
			end)
		end)

		describe("watch events", function()
			it("coming from Studio itself change nothing", function()
				local main
				start(function(h)
					main = h:create("Script", "Main", h:service("ServerScriptService"), "old")
				end)
				for _, origin in ipairs({ "studio-plugin", "studio-snapshot" }) do
					pushWatchEvent({ origin = origin, kind = "updated", path = "ServerScriptService.Main",
						script = { source = "echo" } })
				end
				assert.are.equal("old", main.Source)
			end)

			it("write the source for created, updated and restored", function()
				local main
				start(function(h)
					main = h:create("Script", "Main", h:service("ServerScriptService"), "old")
				end)
				pushWatchEvent({ origin = "agent", kind = "restored", path = "ServerScriptService.Main",
					script = { source = "restored" } })
				assert.are.equal("restored", main.Source)
				pushWatchEvent({ origin = "agent", kind = "created", script = { path = "ServerScriptService.New",
					className = "ModuleScript", uniqueId = "ID-NEW" } })
				local created = host:find("ServerScriptService.New")
				assert.are.same({ "ModuleScript", "", "ID-NEW" },
					{ created.ClassName, created.Source, created:GetAttribute("QuorvexUniqueId") })
				assert.are.same({}, acks())
				assert.are.same({}, announcements())
			end)

			it("ignore a deletion at an unmanaged path even when the id matches", function()
				local main
				start(function(h)
					main = h:create("Script", "Main", h:service("ServerScriptService"), "x")
					main:SetAttribute("QuorvexUniqueId", "ID-MAIN")
				end)
				pushWatchEvent({ origin = "agent", kind = "deleted", path = "Workspace.Main", uniqueId = "ID-MAIN" })
				assert.are.equal(host:service("ServerScriptService"), main.Parent)
				assert.are.same({}, announcements())
				-- Found by its id at another path: destroyed under the marks of
				-- both paths, so nothing goes back.
				pushWatchEvent({ origin = "agent", kind = "deleted", path = "ServerScriptService.Other",
					uniqueId = "ID-MAIN" })
				assert.is_nil(main.Parent)
				assert.are.same({}, announcements())
			end)

			-- A script taken out of the managed area keeps its id; a daemon record
			-- for that id at a managed path is a script the place must have there,
			-- not a write into the one outside.
			local outsideCases = {
				{ "a rename from the unmanaged path", function(push)
					push({ origin = "agent", kind = "renamed", oldPath = "Workspace.Out", path = "ServerScriptService.Back",
						uniqueId = "ID-OUT", script = { source = "daemon text" } })
				end },
				{ "an update", function(push)
					push({ origin = "agent", kind = "updated", path = "ServerScriptService.Back", uniqueId = "ID-OUT",
						script = { source = "daemon text" } })
				end },
			}
			for _, case in ipairs(outsideCases) do
				it("for an id whose script is outside the managed area create the script: " .. case[1], function()
					local outside
					start(function(h)
						outside = h:create("Script", "Out", h:service("ServerScriptService"), "studio text")
						outside:SetAttribute("QuorvexUniqueId", "ID-OUT")
					end)
					outside.Parent = host:service("Workspace")
					host:advance(1)
					host.daemon:clear()
					case[2](pushWatchEvent)
					local back = host:find("ServerScriptService.Back")
					assert.is_not_nil(back)
					assert.are.equal("daemon text", back.Source)
					assert.are.equal("ID-OUT", back:GetAttribute("QuorvexUniqueId"))
					assert.are.equal("studio text", outside.Source)
					assert.are.equal(host:service("Workspace"), outside.Parent)
					assert.are.same({}, announcements())
				end)
			end

			it("carry out a rename with an old path as a new instance carrying the same id", function()
				local main
				start(function(h)
					main = h:create("Script", "Main", h:service("ServerScriptService"), "body")
					main:SetAttribute("QuorvexUniqueId", "ID-MAIN")
				end)
				pushWatchEvent({ origin = "agent", kind = "renamed", oldPath = "ServerScriptService.Main",
					path = "ServerScriptService.Boot", uniqueId = "ID-MAIN", script = { source = "body" } })
				local renamed = host:find("ServerScriptService.Boot")
				assert.is_nil(main.Parent)
				assert.are_not.equal(main, renamed)
				assert.are.equal("ID-MAIN", renamed:GetAttribute("QuorvexUniqueId"))
				assert.are.equal("body", renamed.Source)
				assert.are.same({}, announcements())
			end)

			it("carry out a rename without an old path as a write to the script with the id", function()
				local main
				start(function(h)
					main = h:create("Script", "Main", h:service("ServerScriptService"), "body")
					main:SetAttribute("QuorvexUniqueId", "ID-MAIN")
				end)
				pushWatchEvent({ origin = "agent", kind = "renamed", path = "ServerScriptService.Boot",
					uniqueId = "ID-MAIN", script = { source = "new body" } })
				assert.are.equal("new body", main.Source)
				assert.are.equal("Main", main.Name)
				assert.is_nil(host:find("ServerScriptService.Boot"))
			end)
		end)

		describe("undo history", function()
			local LIST_STEP = "Veltrane: scripts from the desktop app"
			local EVENT_STEP = "Veltrane: script change from the desktop app"

			local function startWithMain()
				local main
				start(function(h)
					main = h:create("Script", "Main", h:service("ServerScriptService"), "v1")
					main:SetAttribute("QuorvexUniqueId", "ID-MAIN")
				end)
				return main
			end

			it("makes an applied list one undo step, which undo reverts alone", function()
				local main = startWithMain()
				listOnce({
					{ path = "ServerScriptService.Main", source = "v2", uniqueId = "ID-MAIN", pendingStudioDeploy = true },
					{ path = "ServerStorage.Lib.New", source = "new", uniqueId = "ID-NEW", pendingStudioDeploy = true },
				})
				assert.are.same({ LIST_STEP }, host.history:stepNames())
				assert.are.equal(1, #acks())
				host.history:undo()
				assert.are.equal("v1", main.Source)
				assert.is_nil(host:find("ServerStorage.Lib"))
			end)

			it("deletes for the daemon by unparenting, so undo brings the script back", function()
				local main = startWithMain()
				pushWatchEvent({ origin = "agent", kind = "deleted", path = "ServerScriptService.Main", uniqueId = "ID-MAIN" })
				assert.is_nil(main.Parent)
				assert.are.same({ EVENT_STEP }, host.history:stepNames())
				host.history:undo()
				assert.are.equal(host:service("ServerScriptService"), main.Parent)
				assert.are.equal("v1", main.Source)
			end)

			it("writes nothing and acknowledges nothing while a recording cannot start, then applies", function()
				local main = startWithMain()
				local other = host.history:tryBeginRecording("Other plugin")
				listOnce({ { path = "ServerScriptService.Main", source = "v2", uniqueId = "ID-MAIN", pendingStudioDeploy = true } })
				pushWatchEvent({ origin = "agent", kind = "created", path = "ServerStorage.Made",
					uniqueId = "ID-MADE", script = { source = "made" } })
				assert.are.equal("v1", main.Source)
				assert.is_nil(host:find("ServerStorage.Made"))
				assert.are.same({}, acks())
				host.history:finishRecording(other, host.Enum.FinishRecordingOperation.Commit)
				listOnce({ { path = "ServerScriptService.Main", source = "v2", uniqueId = "ID-MAIN", pendingStudioDeploy = true } })
				assert.are.equal("v2", main.Source)
				assert.are.equal("made", host:find("ServerStorage.Made").Source)
				assert.are.equal(1, #acks())
			end)
		end)

		describe("suppression", function()
			it("ends 0.6 s after the first write to a path, whatever came later", function()
				start(function(h)
					h:create("Script", "Main", h:service("ServerScriptService"), "a")
				end)
				-- upsertScript is called here on its own, without the list or
				-- event that would record it.
				host.history.strict = false
				local path = "ServerScriptService.Main"
				local startedAt = host:now()
				host:run(function()
					bridge.changes.upsertScript(path, "b")
				end)
				host:advance(0.3)
				host:run(function()
					bridge.changes.upsertScript(path, "c")
				end)
				host:advance(0.25)
				assert.is_true(bridge.guard.isSuppressed(path))
				host:advance(startedAt + 0.65 - host:now())
				assert.is_false(bridge.guard.isSuppressed(path))
			end)

			it("leaves a user edit still in its quiet period in place and sends it", function()
				local main
				start(function(h)
					main = h:create("Script", "Main", h:service("ServerScriptService"), "a")
				end)
				main.Source = "user"
				host:advance(0.3)
				local written = nil
				host:run(function()
					written = bridge.changes.upsertScript("ServerScriptService.Main", "daemon")
				end)
				assert.is_false(written)
				assert.are.equal("user", main.Source)
				host:advance(1)
				local writes = host.daemon:envelopes("script:write")
				assert.are.equal(1, #writes)
				assert.are.equal("user", writes[1].payload.source)
			end)

			it("does not acknowledge a listed record that crosses an edit in its quiet period", function()
				local main
				start(function(h)
					main = h:create("Script", "Main", h:service("ServerScriptService"), "a")
				end)
				main.Source = "user"
				host:advance(0.1)
				host.daemon:onRpc("script:list", function(_, _, daemon)
					daemon:onRpc("script:list", nil)
					return { scripts = { { path = "ServerScriptService.Main", source = "daemon" } } }
				end)
				host:run(function()
					bridge.connection:pollFast()
				end)
				host:advance(2)
				assert.are.equal("user", main.Source)
				assert.are.same({}, acks())
				assert.are.equal("user", host.daemon:envelopes("script:write")[1].payload.source)
			end)

			it("reports a failing write through the log and as not done", function()
				local main
				start(function(h)
					main = h:create("Script", "Main", h:service("ServerScriptService"), "a")
				end)
				local done = nil
				host:run(function()
					done = bridge.guard.withSuppressed("ServerScriptService.Main", function()
						error("write refused", 0)
					end)
				end)
				assert.is_false(done)
				assert.are.same({ "[Veltrane Bridge] write refused" }, host:warnings())
				assert.are.equal("a", main.Source)
			end)
		end)
	end)
end
