# The console page for the Windows build, built with the host's node into
# build-win/web-dist (the Linux build gets it from web/, whose test suites do
# not belong to this build). scripts/setup installs the npm packages.
find_program(NODE_EXECUTABLE node REQUIRED)
set(web_dir ${CMAKE_SOURCE_DIR}/web)
set(web_dist ${CMAKE_BINARY_DIR}/web-dist)
if(NOT EXISTS ${web_dir}/node_modules/vite/bin/vite.js)
  message(FATAL_ERROR "No npm packages in ${web_dir}/node_modules: run scripts/setup")
endif()
file(GLOB_RECURSE web_sources CONFIGURE_DEPENDS ${web_dir}/src/*)
add_custom_command(
  OUTPUT ${web_dist}/index.html
  COMMAND ${CMAKE_COMMAND} -E env TARNWICK_WEB_DIST=${web_dist}
          ${NODE_EXECUTABLE} ${web_dir}/node_modules/vite/bin/vite.js build --logLevel warn
  DEPENDS ${web_sources} ${web_dir}/index.html ${web_dir}/vite.config.js ${web_dir}/package-lock.json
  WORKING_DIRECTORY ${web_dir}
  COMMENT "Building the console page into web-dist"
  VERBATIM)
add_custom_target(web_dist ALL DEPENDS ${web_dist}/index.html)
