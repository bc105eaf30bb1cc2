# Bridge plugin: regenerate the bundle, run its checks, run its benchmark.
.PHONY: bundle-plugin test-plugin bench-plugin fuzz-plugin

bundle-plugin:
	cd plugin && lua5.1 bundle.lua

test-plugin: build
	ctest --test-dir $(BUILD) --output-on-failure -L plugin

bench-plugin: setup
	cd plugin && lua5.1 bench/run.lua && lua5.1 bench/rojo_place.lua && lua5.1 bench/large_place.lua

# The two-way sync convergence check over many random seeds (make test runs
# a few hundred): PLUGIN_FUZZ_SEEDS seeds for each profile under each signal
# behaviour.
PLUGIN_FUZZ_SEEDS ?= 2000
fuzz-plugin: setup
	cd plugin && lua5.1 fuzz/convergence.lua $(PLUGIN_FUZZ_SEEDS)
