# The Windows build of the core, tarnwick-cli, the window tarnwick.exe and the
# native tests, run under Wine. `make test-win` (in the Makefile) configures, builds and runs the
# whole suite; these are the pieces for working on it.
WIN_TOOLCHAIN ?= cmake/mingw-w64-x86_64.cmake
# Wine refuses a relative WINEPREFIX.
WINE_RUN      := cmake/win/wine-run $(abspath $(WIN_BUILD))/wine-prefix

.PHONY: win-build win-test win-app-status win-shell

win-build: setup
	cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(WIN_TOOLCHAIN)
	cmake --build $(WIN_BUILD) -j $(JOBS)

# Only the Windows-specific cases (label win); test-win runs everything.
win-test: win-build
	ctest --test-dir $(WIN_BUILD) --output-on-failure -L win

# The live status as the Windows cli sees it, in the build's Wine prefix.
win-app-status: win-build
	$(WINE_RUN) $(WIN_BUILD)/tarnwick-cli.exe app_status

# A Windows command prompt in the build's Wine prefix, e.g. to run
# tarnwick-cli.exe by hand (exit leaves).
win-shell: win-build
	$(WINE_RUN) cmd.exe
