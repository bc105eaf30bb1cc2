-- Two-way sync converges: seeded random sequences of Studio and daemon
-- changes, outages, restarts and refusals, each left quiet and then checked
-- (see convergence.lua). `make fuzz-plugin` runs many more seeds.
local support = require("support")
local Convergence = require("convergence")

-- Seeds that once failed, kept with what they found; each ran 8 steps of
-- the "classic" profile.
local FIXED_SEEDS = {
	-- a move made while a daemon write's suppression held the old path was
	-- never announced
	3,
	-- a script taken out and brought back stayed deleted at the daemon
	16,
	-- an offline deletion was undone by a pending deploy applied before the
	-- queue was flushed
	61,
	-- a list deploy applied over an edit on its way to the daemon
	331,
	-- a rename on its way made a crossing daemon deletion be skipped
	367,
	-- a pending deploy recreated a script whose deletion was on its way
	645,
}
local FIXED_STEPS = 8

-- Seeds of the later profiles that once failed, run at their full length.
local FIXED_PROFILE_SEEDS = {
	-- a list asked for before Studio's deletion went out was applied after
	-- it, bringing back the script Studio had deleted
	{ 100016, "mixed" },
	-- a script the re-sent snapshot carried, deleted while its own creation
	-- still waited, was taken for one the daemon never held: no deletion
	{ 100151, "quietDeploys" },
	{ 100078, "refusedPath" },
	-- a write waiting behind a creation kept the old path when a move
	-- folded into the creation: the daemon held the script twice
	{ 100128, "folders" },
	-- a holder replaced by a script of another class while the daemon's
	-- write still marked its path: the new script was never announced
	{ 1032, "nested" },
	-- a daemon move of a record whose script Studio had taken out of the
	-- managed area wrote the text into the script outside
	{ 500275, "daemonRenames" },
	-- a refused acknowledgement sent again after a newer listing took in a
	-- daemon write Studio never got
	{ 100890, "mixed" },
	{ 100528, "quietDeploys" },
	-- the test took Studio's write for an echo of a daemon move delivered
	-- after it, which carried the text Studio had sent
	{ 101995, "mixed" },
	-- a daemon change crossing an edit or deletion that waited for a snapshot
	-- on its way undid it
	{ 100198, "outOfOrder" },
	{ 100458, "outOfOrder" },
	{ 100153, "outOfOrder" },
	{ 100411, "outOfOrder" },
	{ 101090, "outOfOrder" },
	{ 101450, "outOfOrder" },
	-- a daemon move that arrived after Studio had moved the script on
	-- destroyed it and made it anew where the daemon no longer held it
	{ 200254, "folders" },
	{ 200104, "longOutages" },
	{ 100307, "outOfOrder" },
	{ 100548, "outOfOrder" },
	-- the same two faults, met once acknowledgements were no longer queued:
	-- a held deletion (100549) and a late daemon move (101789)
	{ 100549, "outOfOrder" },
	{ 101789, "mixed" },
	-- a daemon move into the managed area of a record Studio's edits had
	-- left at an unmanaged path, while Studio had brought the script back
	-- elsewhere: the daemon kept the script at both paths
	{ 101977, "outOfOrder" },
	-- the store daemon let its own write of a record withdraw the deletion
	-- of another record with the same id, so Studio never got the deletion
	{ 300000, "classic" },
}

local RANDOM_SEEDS = tonumber(os.getenv("PLUGIN_CONVERGENCE_SEEDS") or "") or 150
local FIRST_SEED = 1000
local EDITOR_SEEDS = math.max(1, math.floor(RANDOM_SEEDS / 5))

local function check(seed, behaviour, steps, profile)
	local result = Convergence.run(seed, behaviour, { steps = steps, profile = profile })
	if #result.failures > 0 then
		error("sync did not converge: " .. Convergence.describe(result), 0)
	end
	return result
end

for _, behaviour in ipairs(support.BEHAVIOURS) do
	describe("two-way sync (" .. behaviour .. " signals)", function()
		for _, seed in ipairs(FIXED_SEEDS) do
			it("converges for the kept seed " .. seed, function()
				check(seed, behaviour, FIXED_STEPS)
			end)
		end

		for _, kept in ipairs(FIXED_PROFILE_SEEDS) do
			it("converges for the kept seed " .. kept[1] .. " of the profile " .. kept[2], function()
				check(kept[1], behaviour, nil, kept[2])
			end)
		end

		-- The random seeds take the profiles in turn (see convergence.lua);
		-- the script editor's profile has seeds of its own, so the others
		-- keep the seeds they were drawn with.
		it("converges for " .. RANDOM_SEEDS .. " random sequences across the profiles", function()
			local profiles = {}
			for _, name in ipairs(Convergence.PROFILE_NAMES) do
				if name ~= "editor" then
					table.insert(profiles, name)
				end
			end
			for seed = FIRST_SEED, FIRST_SEED + RANDOM_SEEDS - 1 do
				check(seed, behaviour, nil, profiles[(seed % #profiles) + 1])
			end
		end)

		it("converges and loses no typed text for " .. EDITOR_SEEDS .. " random sequences in the script editor", function()
			for seed = FIRST_SEED, FIRST_SEED + EDITOR_SEEDS - 1 do
				check(seed, behaviour, nil, "editor")
			end
		end)
	end)
end
