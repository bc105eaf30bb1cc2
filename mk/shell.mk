# The desktop window: development run against the Vite server, and the
# window's benchmarks (start-up time and memory against a bare WebKitGTK
# window loading the same page; the UI thread's longest stall against a
# daemon that never answers, with commands on the UI thread and on the
# command worker; what opening each view costs in WebKit's software path,
# against the Debugger view, with 20 and 2,000 scripts).
.PHONY: dev bench-shell bench-responsive bench-views

DEV_BUILD ?= build-dev
SHELL_BENCH_ROUNDS ?= 7
RESPONSIVE_BENCH_SECONDS ?= 30
VIEWS_BENCH_ROUNDS ?= 5

dev: setup
	cmake -S . -B $(DEV_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_DEV_URL=http://127.0.0.1:1437
	cmake --build $(DEV_BUILD) -j $(JOBS) --target tarnwick
	scripts/run-window $(DEV_BUILD) --dev

bench-shell: build
	xvfb-run -a -s "-screen 0 1600x1000x24" $(BUILD)/bench/shell/shell_bench $(SHELL_BENCH_ROUNDS)

bench-responsive: build
	xvfb-run -a -s "-screen 0 1600x1000x24" $(BUILD)/bench/shell/responsive_bench $(RESPONSIVE_BENCH_SECONDS)

bench-views: build
	bench/shell/views_bench.sh $(BUILD) $(VIEWS_BENCH_ROUNDS)
