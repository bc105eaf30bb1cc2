# The documents: the link check, the picture in the README, and the
# benchmark rows of docs/benchmarks.md.
.PHONY: check-links docs-picture bench-report

check-links:
	node scripts/docs/check-links.mjs

# docs/see-it-work.png: the Code view of make demo, run without a display.
docs-picture: build
	env -u DISPLAY scripts/demo $(BUILD)
	cp $(BUILD)/demo-code.png docs/see-it-work.png

# Runs the benchmarks named in BENCHES and prints their rows in the format of
# docs/benchmarks.md's tables (each benchmark's own output goes to stderr).
# projects-win is left out by default: it takes half an hour under Wine.
BENCHES ?= projects status render plugin shell responsive
bench-report:
	node scripts/docs/bench-report.mjs run $(BENCHES)
