#!/usr/bin/env bash
# The installer and the program follow one rule to find the WebView2 Runtime:
# over a table of registrations in a fresh Wine prefix, the installer's check
# (INSTALLER_PROBE.EXE, exit 11 found, 10 not) and the program's search
# (PROGRAM_PROBE.EXE, the folder or "none") must agree with each other and
# with the expected answer.
#   registration_agreement.sh INSTALLER_PROBE.EXE PROGRAM_PROBE.EXE WORKDIR
# The registry places come from the rule's generated fragment (WEBVIEW2_*
# in the environment).
set -euo pipefail
installer_probe=$1 program_probe=$2 work=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
: "${WEBVIEW2_VERSION_KEY:?}" "${WEBVIEW2_VERSION_VALUE:?}" "${WEBVIEW2_FOLDER_KEY:?}" "${WEBVIEW2_FOLDER_VALUE:?}"

. "$(dirname "$0")/../../lib/wine_prefix.sh"
unset DISPLAY WAYLAND_DISPLAY
fresh_wine_prefix "$work"
# One server for every step that follows (the exit trap stops it): starting
# Wine against a running server takes a fraction of a second, not seconds.
"$wineserver" -p </dev/null >/dev/null 2>&1 || true

# set ROOT KEY VALUE DATA, in the registry's 32-bit view, where the updater writes.
set_value() { win reg add "$1\\$2" /v "$3" /d "$4" /f /reg:32 >/dev/null; }
clear_all() {
  for root in HKLM HKCU; do
    for key in "$WEBVIEW2_VERSION_KEY" "$WEBVIEW2_FOLDER_KEY"; do
      win reg delete "$root\\$key" /f /reg:32 >/dev/null 2>&1 || true
    done
  done
}
version() { set_value "$1" "$WEBVIEW2_VERSION_KEY" "$WEBVIEW2_VERSION_VALUE" "$2"; }
folder() { set_value "$1" "$WEBVIEW2_FOLDER_KEY" "$WEBVIEW2_FOLDER_VALUE" "$2"; }

machine='C:\Program Files (x86)\Microsoft\EdgeWebView\Application\131.0.1.1'
user='C:\Users\Ana\AppData\Local\Microsoft\EdgeWebView\Application\131.0.2.2'
checked=0
# expect FOLDER|none, after the registration the case made.
expect() {
  local name=$1 expected=$2 code=0 found
  win "$installer_probe" || code=$?
  found=$(win "$program_probe" | tr -d '\r')
  case $code in 11) [ "$expected" != none ] || fail "$name: the installer finds a runtime the program does not look for" ;;
                10) [ "$expected" = none ] || fail "$name: the installer misses the runtime at $expected" ;;
                *) fail "$name: the installer's check exited $code" ;; esac
  [ "$found" = "$expected" ] || fail "$name: the program finds '$found', expected '$expected'"
  echo "ok: $name"
  checked=$((checked + 1))
  clear_all
}

expect "nothing registered" none
version HKCU 131.0.2.2; folder HKCU "$user"
expect "per user" "$user"
version HKLM 131.0.1.1; folder HKLM "$machine"
expect "per machine" "$machine"
version HKLM 131.0.1.1; folder HKLM "$machine"; version HKCU 131.0.2.2; folder HKCU "$user"
expect "per machine before per user" "$machine"
version HKLM 0.0.0.0; folder HKLM "$machine"; version HKCU 131.0.2.2; folder HKCU "$user"
expect "an uninstalled per-machine runtime leaves the per-user one" "$user"
version HKCU 0.0.0.0; folder HKCU "$user"
expect "version 0.0.0.0" none
version HKCU ""; folder HKCU "$user"
expect "an empty version" none
folder HKCU "$user"
expect "a folder without a version" none
version HKCU 131.0.2.2
expect "a version without a folder" none
version HKLM 131.0.1.1; folder HKCU "$user"
expect "version and folder under different roots" none

echo "installer and program agree on $checked registrations"
