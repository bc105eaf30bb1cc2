-- Runs the two-way sync convergence check (test/convergence.lua) over many
-- seeds under both signal behaviours, and prints every seed that fails with
-- the steps that led there. Keep a failing seed in test/convergence_spec.lua
-- once it is mended.
-- Usage (from plugin/): lua5.1 fuzz/convergence.lua [SEEDS] [FIRST_SEED]
package.path = "test/host/?.lua;test/?.lua;" .. package.path

local Convergence = require("convergence")

local seeds = tonumber(arg and arg[1]) or 2000
local first = tonumber(arg and arg[2]) or 100000

local sequences, events, failed = 0, 0, 0
for seed = first, first + seeds - 1 do
	for _, behaviour in ipairs({ "Immediate", "Deferred" }) do
		local ok, result = pcall(Convergence.run, seed, behaviour)
		sequences = sequences + 1
		if not ok then
			failed = failed + 1
			print("seed " .. seed .. " (" .. behaviour .. " signals) raised: " .. tostring(result))
		else
			events = events + result.events
			if #result.failures > 0 then
				failed = failed + 1
				print(Convergence.describe(result))
			end
		end
	end
end
print(string.format("%d sequences, %d events, %d failed (seeds %d to %d)", sequences, events, failed, first,
	first + seeds - 1))
os.exit(failed == 0 and 0 or 1)
