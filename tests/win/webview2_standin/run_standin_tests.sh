#!/usr/bin/env bash
# Installs Tarnwick into a fresh Wine prefix and runs the installed
# tarnwick.exe through the stand-in WebView2 runtime, once by each route the
# program knows:
#   run_standin_tests.sh SETUP.EXE RUNTIME.DLL LOADER.DLL DRIVER.EXE PAGE_DIR WORKDIR
# 1. the stand-in registered as the Evergreen runtime (EmbeddedBrowserWebView.dll
#    in a versioned runtime folder, named in the registry);
# 2. the stand-in as WebView2Loader.dll beside the installed program, with
#    nothing registered.
# Runs under xvfb-run: the window needs a display. The registry places come
# from the rule the program and the installer share (WEBVIEW2_* in the
# environment, from src/shell/win32/webview2_registration.cmake).
set -euo pipefail
setup=$1 runtime_dll=$2 loader_dll=$3 driver=$4 page_dir=$5 work=$6
: "${WEBVIEW2_VERSION_KEY:?}" "${WEBVIEW2_VERSION_VALUE:?}" "${WEBVIEW2_FOLDER_KEY:?}" "${WEBVIEW2_FOLDER_VALUE:?}"

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }
[ -f "$setup" ] || fail "no installer at $setup"

. "$(dirname "$0")/../../lib/wine_prefix.sh"
# No Mono or Gecko installers; no host browser for the "open the download
# page" command.
export WINEDLLOVERRIDES="mscoree,mshtml=;winebrowser.exe=d"
unset WAYLAND_DISPLAY

step "fresh prefix in $work/prefix"
fresh_wine_prefix "$work"

step "silent install"
win "$setup" /S || fail "the installer exited $?"
settle
installed_win="$(windows_env LOCALAPPDATA)\\Programs\\Tarnwick"
installed=$(unix_path "$installed_win")
[ -f "$installed/tarnwick.exe" ] || fail "no tarnwick.exe in $installed"
# One server for every step that follows (the exit trap stops it; nothing
# waits on it with settle from here): starting Wine against a running server
# takes a fraction of a second, not seconds.
"$wineserver" -p </dev/null >/dev/null 2>&1 || true

version=131.0.2903.99
runtime_win="C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\$version"
runtime=$(unix_path "$runtime_win")

# Per user, as the updater registers a runtime installed without elevation.
register() {
  win reg add "HKCU\\$WEBVIEW2_VERSION_KEY" /v "$WEBVIEW2_VERSION_VALUE" /d "$version" /f /reg:32 >/dev/null
  win reg add "HKCU\\$WEBVIEW2_FOLDER_KEY" /v "$WEBVIEW2_FOLDER_VALUE" /d "$runtime_win" /f /reg:32 >/dev/null
}
unregister() {
  win reg delete "HKCU\\$WEBVIEW2_VERSION_KEY" /f /reg:32 >/dev/null
  win reg delete "HKCU\\$WEBVIEW2_FOLDER_KEY" /f /reg:32 >/dev/null
}

drive() {
  TARNWICK_UNDER_TEST="$installed_win\\tarnwick.exe" TARNWICK_STANDIN_ROUTE=$1 \
    TARNWICK_PAGE_DIR="$(windows_path "$page_dir")" WINEDEBUG=-all \
    "$wine" "$driver" </dev/null
}

step "route 1: the stand-in registered as the installed runtime"
mkdir -p "$runtime/EBWebView/x64"
cp "$runtime_dll" "$runtime/EBWebView/x64/EmbeddedBrowserWebView.dll"
register
drive runtime || fail "through the registered runtime"

step "route 2: the stand-in as WebView2Loader.dll beside tarnwick.exe"
unregister
rm -rf "$runtime"
cp "$loader_dll" "$installed/WebView2Loader.dll"
drive loader || fail "through WebView2Loader.dll"

echo "stand-in runs ok"
