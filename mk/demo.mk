# The whole system at work: the window, the stand-in daemon and an emulated
# Studio running the bridge plugin (see scripts/demo).
.PHONY: demo

demo: build
	scripts/demo $(BUILD)
