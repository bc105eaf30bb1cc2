# Benchmarks and fuzzing of the native core.
.PHONY: bench-projects bench-projects-win bench-status bench-core fuzz format format-check

# BENCH_ARGS picks one cache and the runs per step, e.g. BENCH_ARGS="small 3".
BENCH_ARGS ?=

bench-projects: build
	cmake --build $(BUILD) --target bench_projects
	$(BUILD)/bench/core/bench_projects $(BENCH_ARGS)

# The same benchmark built for Windows and run under Wine.
bench-projects-win: setup
	cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(WIN_TOOLCHAIN)
	cmake --build $(WIN_BUILD) --target bench_projects
	$(WINE_RUN) $(WIN_BUILD)/bench/core/bench_projects.exe $(BENCH_ARGS)

bench-status: build
	cmake --build $(BUILD) --target bench_status
	$(BUILD)/bench/core/bench_status

bench-core: bench-projects bench-status

# Each libFuzzer target for FUZZ_SECONDS (60 by default), one after another,
# from the seed corpus in fuzz/corpus/<target>. New inputs collect in
# $(FUZZ_BUILD)/corpus/<target>, crashes in $(FUZZ_BUILD)/artifacts/; copy a
# crash into fuzz/corpus/<target> to keep it as a regression case (the
# corpus replay in `make test` feeds every file there).
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := fuzz_json fuzz_daemon_answer fuzz_scripts_summary fuzz_arguments fuzz_path_text

fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTARNWICK_NATIVE_ONLY=ON -DTARNWICK_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)
	@mkdir -p $(FUZZ_BUILD)/artifacts
	@set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t; \
	  echo "== $$t ($(FUZZ_SECONDS) s)"; \
	  $(FUZZ_BUILD)/fuzz/$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/artifacts/$$t- $(FUZZ_BUILD)/corpus/$$t fuzz/corpus/$$t; \
	done

# The C++ sources as clang-format writes them (.clang-format at the root).
FORMATTED_SOURCES = $(shell git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')

format-check:
	clang-format --style=file --dry-run --Werror $(FORMATTED_SOURCES)

format:
	clang-format --style=file -i $(FORMATTED_SOURCES)
