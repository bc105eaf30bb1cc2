# Release packages, included last by the top-level CMakeLists so that every
# part's targets exist: the Debian package (CPack) in the Linux build, the
# installer and the portable archive in the Windows build. `make package`
# builds both; tests/package checks them.
if(TARNWICK_NATIVE_ONLY)
  return()
endif()
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/debian.cmake)
endif()

add_subdirectory(${CMAKE_SOURCE_DIR}/tests/package ${CMAKE_BINARY_DIR}/tests/package)

# The installed window run through a stand-in WebView2 runtime: it needs the
# installer made above.
if(WIN32 AND TARGET ${TARNWICK_WINDOW_TARGET})
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/win ${CMAKE_BINARY_DIR}/tests/win)
endif()
