-- Runs the two-way sync convergence check (test/convergence.lua) over many
-- seeds, for each profile under both signal behaviours, and prints every
-- seed that fails with the steps that led there. Keep a failing seed in
-- test/convergence_spec.lua once it is mended.
-- Usage (from plugin/): lua5.1 fuzz/convergence.lua [SEEDS] [FIRST_SEED] [PROFILE,...]
package.path = "test/host/?.lua;test/?.lua;" .. package.path

local Convergence = require("convergence")

local seeds = tonumber(arg and arg[1]) or 2000
local first = tonumber(arg and arg[2]) or 100000
local profiles = Convergence.PROFILE_NAMES
if arg and arg[3] then
	profiles = {}
	for name in string.gmatch(arg[3], "[^,]+") do
		table.insert(profiles, name)
	end
end

local totalFailed = 0
for _, profile in ipairs(profiles) do
	local sequences, events, failed = 0, 0, 0
	for seed = first, first + seeds - 1 do
		for _, behaviour in ipairs({ "Immediate", "Deferred" }) do
			local ok, result = pcall(Convergence.run, seed, behaviour, { profile = profile })
			sequences = sequences + 1
			if not ok then
				failed = failed + 1
				print("seed " .. seed .. " (" .. behaviour .. " signals, profile " .. profile .. ") raised: "
					.. tostring(result))
			else
				events = events + result.events
				if #result.failures > 0 then
					failed = failed + 1
					print(Convergence.describe(result))
				end
			end
		end
	end
	totalFailed = totalFailed + failed
	print(string.format("%-14s %d sequences, %d events, %d failed (seeds %d to %d)", profile, sequences, events,
		failed, first, first + seeds - 1))
	io.stdout:flush()
end
os.exit(totalFailed == 0 and 0 or 1)
