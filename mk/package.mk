# Release packages: `make package` builds the Debian package
# (build/tarnwick_VERSION_ARCH.deb) and, from the Windows build, the installer
# (build-win/Tarnwick-VERSION-setup.exe) and the portable archive
# (build-win/Tarnwick-VERSION-windows-x86_64.zip). Their checks: ctest -L package
# in each build folder.
.PHONY: package package-deb package-win

package: package-deb package-win
	@ls -l $(BUILD)/tarnwick_*.deb $(WIN_BUILD)/Tarnwick-*-setup.exe $(WIN_BUILD)/Tarnwick-*-windows-x86_64.zip

package-deb: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target package_deb

package-win: setup
	cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(WIN_BUILD) -j $(JOBS) --target windows_packages
