# For the tests that run Windows programs in a Wine prefix of their own
# (sourced, not run). `fresh_wine_prefix DIR` empties DIR and makes DIR/prefix
# anew, headless of Mono and Gecko (WINEDLLOVERRIDES set beforehand wins), and
# stops that prefix's Wine, and only it, however the test ends. It also gives
# win (a program with no input), settle (until every program of the prefix
# has ended), unix_path, windows_path and windows_env. Needs fail() in the
# caller.
fresh_wine_prefix() {
  export WINEPREFIX=$1/prefix
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
  wine=$(command -v wine || echo /usr/lib/wine/wine64)
  wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
  [ -x "$wine" ] || fail "wine is not installed (scripts/setup installs it)"
  trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
  rm -rf "$1"
  mkdir -p "$1"
  win wineboot --init >/dev/null 2>&1 || true
  settle
}

win() { "$wine" "$@" </dev/null; }
settle() { "$wineserver" -w; }
unix_path() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }
windows_path() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
windows_env() { win cmd.exe /c echo "%$1%" | tr -d '\r'; }
