# The Windows installer build-win/Tarnwick-VERSION-setup.exe (NSIS, per user)
# and the portable archive build-win/Tarnwick-VERSION-windows-x86_64.zip.
# Both hold tarnwick-cli.exe, and tarnwick.exe whenever this build has the
# window target. They are remade when a program changes.
set(TARNWICK_WINDOW_TARGET tarnwick CACHE STRING "The target of the window program tarnwick.exe")
find_program(TARNWICK_MAKENSIS makensis)
if(NOT TARNWICK_MAKENSIS)
  message(FATAL_ERROR "makensis is missing: scripts/setup installs Debian's nsis package")
endif()

set(TARNWICK_INSTALLER ${CMAKE_BINARY_DIR}/Tarnwick-${PROJECT_VERSION}-setup.exe)
set(TARNWICK_PORTABLE_NAME Tarnwick-${PROJECT_VERSION}-windows-x86_64)
set(TARNWICK_PORTABLE_ZIP ${CMAKE_BINARY_DIR}/${TARNWICK_PORTABLE_NAME}.zip)
set(nsis_script ${CMAKE_CURRENT_LIST_DIR}/windows/tarnwick.nsi)
set(icon ${CMAKE_SOURCE_DIR}/icons/icon.ico)
# The programs as they ship: stripped copies of the build's executables.
set(TARNWICK_PACKAGE_STAGE ${CMAKE_BINARY_DIR}/packaging/stage)

# Shipped names: the stripped copy of each target is staged under this name.
set(programs tarnwick-cli)
set(program_targets tarnwick-cli)
if(TARGET ${TARNWICK_WINDOW_TARGET})
  list(APPEND programs tarnwick)
  list(APPEND program_targets ${TARNWICK_WINDOW_TARGET})
else()
  message(STATUS "packaging: this build has no window; the Windows packages hold tarnwick-cli.exe only")
endif()

set(staged)
foreach(program target IN ZIP_LISTS programs program_targets)
  set(shipped ${TARNWICK_PACKAGE_STAGE}/${program}.exe)
  add_custom_command(OUTPUT ${shipped}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TARNWICK_PACKAGE_STAGE}
    COMMAND ${CMAKE_STRIP} -o ${shipped} $<TARGET_FILE:${target}>
    DEPENDS ${target}
    VERBATIM)
  list(APPEND staged ${shipped})
endforeach()

set(nsis_defines -DVERSION=${PROJECT_VERSION} -DOUTFILE=${TARNWICK_INSTALLER}
  -DCLI_EXE=${TARNWICK_PACKAGE_STAGE}/tarnwick-cli.exe -DICON=${icon})
set(nsis_inputs ${nsis_script} ${icon})
if(TARGET ${TARNWICK_WINDOW_TARGET})
  # The runtime check, from the rule the program follows.
  include(${CMAKE_SOURCE_DIR}/src/shell/win32/webview2_registration.cmake)
  list(APPEND nsis_defines -DWINDOW_EXE=${TARNWICK_PACKAGE_STAGE}/tarnwick.exe -DWEBVIEW2_RULE=${TARNWICK_WEBVIEW2_NSH})
  list(APPEND nsis_inputs ${TARNWICK_WEBVIEW2_NSH})
endif()
# -WX: a warning (a missing file, a wrong name) fails the build.
add_custom_command(OUTPUT ${TARNWICK_INSTALLER}
  COMMAND ${TARNWICK_MAKENSIS} -V2 -WX -INPUTCHARSET UTF8 ${nsis_defines} ${nsis_script}
  DEPENDS ${nsis_inputs} ${staged}
  COMMENT "Building the installer ${TARNWICK_INSTALLER}"
  VERBATIM)

# Made afresh each time, so that no stale file slips into the archive.
set(portable_root ${CMAKE_BINARY_DIR}/packaging/portable)
set(portable_dir ${portable_root}/${TARNWICK_PORTABLE_NAME})
add_custom_command(OUTPUT ${TARNWICK_PORTABLE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${portable_root}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${portable_dir}
  COMMAND ${CMAKE_COMMAND} -E copy ${staged} ${portable_dir}/
  COMMAND ${CMAKE_COMMAND} -E rm -f ${TARNWICK_PORTABLE_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${portable_root}
          ${CMAKE_COMMAND} -E tar cf ${TARNWICK_PORTABLE_ZIP} --format=zip ${TARNWICK_PORTABLE_NAME}
  DEPENDS ${staged}
  COMMENT "Packing ${TARNWICK_PORTABLE_ZIP}"
  VERBATIM)

add_custom_target(windows_packages ALL DEPENDS ${TARNWICK_INSTALLER} ${TARNWICK_PORTABLE_ZIP})
