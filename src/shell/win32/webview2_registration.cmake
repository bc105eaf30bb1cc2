# Where Edge's updater registers the Evergreen WebView2 Runtime: the one rule
# that tarnwick.exe (webview2_runtime.cpp) and the installer (tarnwick.nsi)
# both follow, written out for each from here.
#
# The runtime counts as registered under a root (the per-machine key first,
# then the per-user key, both in the 32-bit view of the registry, where the
# updater writes also on 64-bit Windows) when that root holds both
#   Clients\{id}     pv         a version other than "" and "0.0.0.0"
#   ClientState\{id} EBWebView  the runtime's folder
# The first is how Microsoft tells installers to detect the runtime; the
# second is where the program finds the runtime's library.
#
# Including this file writes
#   <build>/generated/shell/win32/webview2_registration.h   (C++)
#   <build>/generated/webview2_registration.nsh             (NSIS)
set(WEBVIEW2_CLIENT_ID "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}")
set(WEBVIEW2_VERSION_KEY "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\${WEBVIEW2_CLIENT_ID}")
set(WEBVIEW2_VERSION_VALUE "pv")
set(WEBVIEW2_NO_VERSION "0.0.0.0")
set(WEBVIEW2_FOLDER_KEY "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\${WEBVIEW2_CLIENT_ID}")
set(WEBVIEW2_FOLDER_VALUE "EBWebView")

set(TARNWICK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(TARNWICK_WEBVIEW2_NSH ${TARNWICK_GENERATED_DIR}/webview2_registration.nsh)
configure_file(${CMAKE_CURRENT_LIST_DIR}/webview2_registration.h.in
  ${TARNWICK_GENERATED_DIR}/shell/win32/webview2_registration.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/webview2_registration.nsh.in ${TARNWICK_WEBVIEW2_NSH} @ONLY)
