# The Linux window: GTK 3 + WebKitGTK 4.1, included from src/shell.
find_package(PkgConfig REQUIRED)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)

set(icon_source ${CMAKE_CURRENT_BINARY_DIR}/icon_files.cpp)
add_custom_command(
  OUTPUT ${icon_source}
  COMMAND ${EMBED_FILES} ${icon_source} icon_files ${icon_dir} 128x128.png
  DEPENDS ${EMBED_FILES_TARGET} ${icon_dir}/128x128.png
  COMMENT "Storing the window icon"
  VERBATIM)

# The stored page and the scheme that serves it.
add_library(tarnwick_page STATIC page_scheme.cpp ${page_source})
add_dependencies(tarnwick_page shell_page_assets)
target_link_libraries(tarnwick_page PUBLIC tarnwick_stored_files PkgConfig::WEBKIT)

# The window, apart from the process entry (the responsiveness benchmark
# links it with an entry of its own).
add_library(tarnwick_window STATIC
  app.cpp
  main_window.cpp
  invoke_bridge.cpp
  main_context_post.cpp
  ${icon_source})
target_link_libraries(tarnwick_window PUBLIC tarnwick_shell_common tarnwick_page)
if(TARNWICK_DEV_URL)
  target_compile_definitions(tarnwick_window PRIVATE TARNWICK_DEV_URL="${TARNWICK_DEV_URL}")
endif()

add_executable(tarnwick ${CMAKE_SOURCE_DIR}/src/main.cpp)
target_link_libraries(tarnwick PRIVATE tarnwick_window)
set_target_properties(tarnwick PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

include(GNUInstallDirs)
install(TARGETS tarnwick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES com.ostrovane.tarnwick.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${icon_dir}/32x32.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
        RENAME com.ostrovane.tarnwick.png)
install(FILES ${icon_dir}/128x128.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps
        RENAME com.ostrovane.tarnwick.png)
install(FILES ${icon_dir}/128x128@2x.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        RENAME com.ostrovane.tarnwick.png)
