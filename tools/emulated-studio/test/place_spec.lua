-- A place reopened after a plugin reload is the place the last session left:
-- scripts inside scripts, names holding dots, two scripts of one name and
-- the plugin's attributes all come through the copy.
local HERE = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$") or "."
package.path = HERE .. "/../?.lua;" .. HERE .. "/../../../plugin/test/host/?.lua;" .. package.path

local Host = require("host")
local Place = require("place")
local RojoPlace = require("rojo_place")

local function newHost()
	return Host.new({ signalBehavior = "Deferred", placeId = 1, gameId = 1, placeName = "Copy" })
end

local function described(host)
	local rows = {}
	for _, entry in ipairs(Place.scripts(host)) do
		table.insert(rows, table.concat(entry.names, "/") .. "|" .. entry.className .. "|" .. entry.source
			.. "|" .. tostring(entry.uniqueId))
	end
	return rows
end

describe("Place.copy", function()
	it("keeps every script of a generated place where it stood, with its class, source and id", function()
		local old = newHost()
		local built = RojoPlace.build(old, { seed = 3, scripts = 120 })
		built[5].instance:SetAttribute("QuorvexUniqueId", "id-5")
		local fresh = newHost()
		Place.copy(old, fresh)
		local rows = described(fresh)
		assert.are.same(described(old), rows)
		assert.are.equal(120, #rows)
		local nested = 0
		for _, entry in ipairs(Place.scripts(fresh)) do
			if entry.uniqueId == "id-5" then
				assert.are.equal(built[5].source, entry.source)
			end
			if #entry.names > 3 then
				nested = nested + 1
			end
		end
		assert.is_true(nested > 0)
	end)

	it("reuses the instances the host makes itself instead of doubling them", function()
		local old = newHost()
		Place.addScript(old, "StarterPlayer.StarterPlayerScripts.Camera", "LocalScript", "return 1")
		local fresh = newHost()
		Place.copy(old, fresh)
		assert.are.equal(#old:service("StarterPlayer"):GetChildren(), #fresh:service("StarterPlayer"):GetChildren())
		assert.are.equal(1, #fresh:find("StarterPlayer.StarterPlayerScripts"):GetChildren())
		assert.are.equal("return 1", fresh:find("StarterPlayer.StarterPlayerScripts.Camera").Source)
	end)
end)

describe("Place.rename", function()
	it("renames a folder, moving every script under it to the new path", function()
		local host = newHost()
		Place.addScript(host, "ReplicatedStorage.Vendor.Lib", "ModuleScript", "return 2")
		host:run(function()
			Place.rename(host, "ReplicatedStorage.Vendor", "Vendored")
		end)
		assert.are.same({ "ReplicatedStorage.Vendored.Lib" }, { Place.scripts(host)[1].path })
		assert.has_error(function()
			Place.rename(host, "ReplicatedStorage.Vendor", "Again")
		end, "no instance at ReplicatedStorage.Vendor")
	end)
end)
