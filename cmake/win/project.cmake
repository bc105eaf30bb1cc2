# Included right after project() in the Windows cross build (see the toolchain
# file). Debian ships GoogleTest as sources and nlohmann-json as headers, both
# for the host; this builds the former for the target and points find_package
# at both, so the parts' own CMakeLists need no Windows branches.

# GoogleTest and GoogleMock from Debian's googletest sources, built for Windows.
set(TARNWICK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")
if(NOT EXISTS ${TARNWICK_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources at ${TARNWICK_GOOGLETEST_SOURCE}: scripts/setup installs Debian's googletest package")
endif()
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TARNWICK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
foreach(lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake
  "# GoogleTest is built from source in this tree (cmake/win/project.cmake).\nset(GTest_FOUND TRUE)\n")
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config-version.cmake
  "set(PACKAGE_VERSION ${GOOGLETEST_VERSION})\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")

# nlohmann-json is header-only: expose just its folder, not the host's whole
# /usr/include, which would shadow the mingw-w64 headers.
set(TARNWICK_HOST_INCLUDE ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${TARNWICK_HOST_INCLUDE})
if(EXISTS /usr/include/nlohmann AND NOT EXISTS ${TARNWICK_HOST_INCLUDE}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${TARNWICK_HOST_INCLUDE}/nlohmann SYMBOLIC)
endif()
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/nlohmann_json-config.cmake
  "# Debian's nlohmann-json headers, used as they are by the Windows build.\n"
  "if(NOT TARGET nlohmann_json::nlohmann_json)\n"
  "  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)\n"
  "  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${TARNWICK_HOST_INCLUDE})\n"
  "endif()\n"
  "set(nlohmann_json_FOUND TRUE)\n")
if(EXISTS /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
  configure_file(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake
    ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/nlohmann_json-config-version.cmake COPYONLY)
endif()

# Create the build's Wine prefix now, headless: the first start of Wine takes
# tens of seconds, longer than GoogleTest's discovery allows at build time.
set(TARNWICK_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/wine-run ${TARNWICK_WINE_PREFIX} cmd.exe /c exit
  RESULT_VARIABLE wine_result OUTPUT_QUIET ERROR_QUIET)
if(NOT wine_result EQUAL 0)
  message(WARNING "Wine could not start in ${TARNWICK_WINE_PREFIX} (${wine_result}): the Windows tests will fail to run")
endif()

# zlib from Debian's mingw-w64 package, linked statically like the runtime.
set(ZLIB_USE_STATIC_LIBS ON)

# windres compiles the version resource and the icon of tarnwick-cli.exe.
enable_language(RC)
