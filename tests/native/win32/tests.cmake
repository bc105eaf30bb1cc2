# The Windows part of the native tests (included from tests/native when
# building for Windows): the fake daemon executable that the support copies
# wherever a test needs one, and the Windows-only cases (label win). The
# whole native suite itself runs under Wine through the cross build's emulator.

target_sources(tarnwick_test_support PRIVATE support/win32_fake_exe_codec.cpp)

# Built beside the test executables, where the support looks for it.
add_executable(tarnwick_fake_daemon support/win32_fake_exe_main.cpp support/win32_fake_exe_codec.cpp)
target_include_directories(tarnwick_fake_daemon PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tarnwick_fake_daemon PRIVATE tarnwick_platform nlohmann_json::nlohmann_json shell32)
add_dependencies(tarnwick_native_tests tarnwick_fake_daemon)

add_executable(tarnwick_win_tests
  win32/win32_command_line_test.cpp
  win32/win32_daemon_exe_test.cpp
  win32/win32_errors_test.cpp
  win32/win32_installer_test.cpp
  win32/win32_layout_test.cpp
  win32/win32_process_test.cpp
  win32/win32_resources_test.cpp
  win32/win32_text_test.cpp
)
target_link_libraries(tarnwick_win_tests PRIVATE tarnwick_test_support GTest::gtest_main nlohmann_json::nlohmann_json shell32 version)
target_compile_definitions(tarnwick_win_tests PRIVATE TARNWICK_CLI_PATH="$<TARGET_FILE:tarnwick-cli>")
add_dependencies(tarnwick_win_tests tarnwick-cli tarnwick_fake_daemon)

gtest_discover_tests(tarnwick_win_tests
  DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
  PROPERTIES LABELS win TIMEOUT 60)

# Leave a running Wine server behind every build: ctest lists the tests of
# each executable before running them, with a time limit that a cold start of
# Wine can exceed on a busy machine.
add_custom_target(tarnwick_wine_warm ALL
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} cmd.exe /c exit
  COMMENT "Starting the Wine server for the tests"
  VERBATIM)
add_dependencies(tarnwick_wine_warm tarnwick_native_tests tarnwick_win_tests tarnwick_fake_daemon)
