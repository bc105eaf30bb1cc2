# Shared by scripts/demo and tests/system/system_test.sh (sourced, not run):
# a throwaway home with the stand-in daemon installed, the emulated Studio,
# Xvfb, and the window's sidebar by position.
#
# Needs: $root (the repository), $work (a scratch folder), $x11_helper
# (tests/e2e's), pids=() and fail() in the caller.

port=45678
standin="$root/tools/standin-daemon/daemon.js"
studio_dir="$root/tools/emulated-studio"

. "$root/tests/lib/window_session.sh"

# The toolchain's folders under $work/home, as the window and the stand-in
# find them through these variables.
make_home() {
  export HOME="$work/home" LOCALAPPDATA="$work/home/Local" APPDATA="$work/home/Roaming"
  unset TARNWICK_STANDIN_PORT
  mkdir -p "$HOME"
  daemon_exe="$LOCALAPPDATA/Programs/Veltrane/veltrane-daemon.exe"
  plugins_dir="$LOCALAPPDATA/Roblox/Plugins"
  data_dir="$APPDATA/Veltrane"
  daemon_log="$data_dir/logs/standin-daemon.log"
  node "$standin" install >/dev/null || fail "could not install the stand-in daemon"
}

start_standin() { "$daemon_exe" start >"$work/standin-start.out" 2>&1 || fail "the stand-in did not start: $(cat "$work/standin-start.out")"; }

stop_standin() { [ -x "${daemon_exe:-}" ] && "$daemon_exe" stop >/dev/null 2>&1; }

# Everything started from here and the scratch folder: the caller's EXIT trap.
stop_stack() {
  stop_standin
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}

# The emulated Studio with the demo place; extra arguments go to it.
start_studio() {
  mkdir -p "$work/studio" "$plugins_dir"
  : >"$work/studio/commands.jsonl"
  lua5.1 "$studio_dir/studio.lua" --place "$studio_dir/places/harbor.lua" --plugins "$plugins_dir" \
    --state "$work/studio" --daemon-pid-file "$data_dir/standin/daemon.pid" "$@" >"$work/studio.log" 2>&1 &
  studio_pid=$!
  pids+=("$studio_pid")
}

start_window() {
  "$1" 2>"$work/window.err" &
  window_pid=$!
  pids+=("$window_pid")
}

# The 1220x760 window sits centred on the 1600x1000 screen.
screenshot() { import -window root -crop 1220x760+190+120 +repage "$1" 2>/dev/null; }

# The window paints a little after its page changes: a picture once two taken
# 0.75 s apart agree (or the last after 15 s). A click on the sidebar's empty
# part first drops the selection that reading the page's text leaves.
settled_screenshot() {
  click_at 120 560
  screenshot "$work/settle.png"
  for _ in $(seq 20); do
    sleep 0.75
    screenshot "$1"
    cmp -s "$1" "$work/settle.png" && return 0
    cp "$1" "$work/settle.png"
  done
}

painted() {
  import -window root "$work/probe.png" 2>/dev/null &&
    [ "$(convert "$work/probe.png" -crop 1220x760+190+120 -format '%[fx:mean>0.01]' info:)" = 1 ]
}

# The sidebar's entries, in order, 39 pixels apart, and a text each view
# shows that no other does.
VIEWS=(Status Projects "Studio Setup" Code Debugger Daemon Logs)
declare -A VIEW_MARKERS=(
  [Status]='CONTROL PLANE' [Projects]='PLACE CACHE' ["Studio Setup"]='DESKTOP OWNED SETUP'
  [Code]='VELTRANE:' [Debugger]='RUNTIME VALUES' [Daemon]='NATIVE PROCESS CONTROL' [Logs]='EVENT STREAM'
)

click_view() {
  local index
  for index in "${!VIEWS[@]}"; do
    if [ "${VIEWS[$index]}" = "$1" ]; then
      click_at 80 $((144 + 39 * index))
      return 0
    fi
  done
  return 1
}

# Without a window manager the window takes clicks only once it has focus.
click_at() {
  xdotool windowfocus --sync "$window_id" 2>/dev/null
  xdotool mousemove --window "$window_id" "$1" "$2" click 1
}

# The page's text, through select all, copy and the clipboard.
page_text() {
  xdotool windowfocus --sync "$window_id" 2>/dev/null
  xdotool key --clearmodifiers ctrl+a ctrl+c 2>/dev/null
  timeout 5 "$x11_helper" clipboard >"$work/page.txt" 2>/dev/null
}
page_says() { page_text && grep -qF -- "$1" "$work/page.txt"; }

# A click can be lost while the page is busy, so each try clicks again.
view_says() { click_view "$1" && sleep 0.5 && page_says "${VIEW_MARKERS[$1]}" && page_says "$2"; }
show_view() { wait_for 30 view_says "$1" "${VIEW_MARKERS[$1]}"; }
