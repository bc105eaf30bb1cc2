# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads), run
# under Wine: the core, tarnwick-cli, the window tarnwick.exe (src/shell/win32,
# which builds the page with the host's node) and the native tests. The
# top-level CMakeLists leaves the Linux window, the page's own suites, the
# plugin and the benchmarks out when WIN32 is set.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARNWICK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARNWICK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNWICK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNWICK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARNWICK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: the executables need no libstdc++, libgcc or winpthread DLLs
# beside them, on Windows or under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Windows 10 API level, Unicode Win32 entry points.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)

# ctest and gtest discovery run the target executables through Wine, in a
# prefix of this build tree's own (created on first use, headless).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/win/wine-run;${CMAKE_BINARY_DIR}/wine-prefix)

# Header-only and from-source libraries the Windows build takes from Debian's
# host packages, and the rest of the Windows build set-up.
set(CMAKE_PROJECT_tarnwick_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/win/project.cmake)
