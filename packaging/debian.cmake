# The Debian package build/tarnwick_VERSION_amd64.deb, made by CPack from the
# install rules: /usr/bin/tarnwick and tarnwick-cli, the desktop entry, the
# hicolor icons, the manual pages, the copyright file and the changelog.
# `cmake --build build --target package_deb` builds it.
if(NOT TARGET tarnwick OR NOT TARGET tarnwick-cli)
  message(STATUS "packaging: this build has no window, so no Debian package")
  return()
endif()

include(GNUInstallDirs)
find_program(TARNWICK_GZIP gzip REQUIRED)

set(debian_source ${CMAKE_CURRENT_LIST_DIR}/debian)
set(debian_build ${CMAKE_BINARY_DIR}/packaging/debian)

# Debian wants manual pages and the changelog compressed with gzip -9n (no
# file name or time stamp inside, so rebuilds give the same bytes).
configure_file(${debian_source}/changelog ${debian_build}/changelog COPYONLY)
set(compressed_docs)
foreach(page tarnwick tarnwick-cli)
  configure_file(${debian_source}/${page}.1.in ${debian_build}/${page}.1 @ONLY)
  list(APPEND compressed_docs ${debian_build}/${page}.1.gz)
endforeach()
list(APPEND compressed_docs ${debian_build}/changelog.gz)
foreach(compressed IN LISTS compressed_docs)
  string(REGEX REPLACE "\\.gz$" "" plain ${compressed})
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${TARNWICK_GZIP} -9nkf ${plain}
    DEPENDS ${plain}
    VERBATIM)
endforeach()
add_custom_target(debian_docs ALL DEPENDS ${compressed_docs})

install(FILES ${debian_build}/tarnwick.1.gz ${debian_build}/tarnwick-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${debian_source}/copyright ${debian_build}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ostrovane)
set(TARNWICK_PACKAGE_MAINTAINER "ostrovane <support@ostrovane.com>" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${TARNWICK_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator's console for the Veltrane daemon and the Roblox Studio bridge")
# Read here: CPack escapes a description file's quotes as XML entities.
file(READ ${debian_source}/description.txt CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${debian_source}/description.txt)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Only the package's own install rules, run at the /usr prefix.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
include(CPack)

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_architecture OUTPUT_STRIP_TRAILING_WHITESPACE)
set(TARNWICK_DEB_FILE ${CMAKE_BINARY_DIR}/tarnwick_${PROJECT_VERSION}_${deb_architecture}.deb CACHE INTERNAL "The Debian package")
add_custom_target(package_deb
  COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Packing ${TARNWICK_DEB_FILE}"
  VERBATIM)
add_dependencies(package_deb tarnwick tarnwick-cli debian_docs)
