# The C++ format check: every source under src/, tests/, bench/ and fuzz/
# must be as clang-format writes it with the repository's .clang-format.
# `make format` rewrites them so.
find_program(CLANG_FORMAT clang-format)
if(CLANG_FORMAT AND NOT CMAKE_CROSSCOMPILING)
  file(GLOB_RECURSE tarnwick_formatted_sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/src/*.cpp ${CMAKE_SOURCE_DIR}/src/*.h
    ${CMAKE_SOURCE_DIR}/tests/*.cpp ${CMAKE_SOURCE_DIR}/tests/*.h
    ${CMAKE_SOURCE_DIR}/bench/*.cpp ${CMAKE_SOURCE_DIR}/bench/*.h
    ${CMAKE_SOURCE_DIR}/fuzz/*.cpp ${CMAKE_SOURCE_DIR}/fuzz/*.h)
  add_test(NAME format_check
    COMMAND ${CLANG_FORMAT} --style=file --dry-run --Werror ${tarnwick_formatted_sources}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(format_check PROPERTIES LABELS format TIMEOUT 120)
endif()
