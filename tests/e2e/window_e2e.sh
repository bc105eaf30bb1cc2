#!/usr/bin/env bash
# The real window end to end, under Xvfb:
#  1. with a fake daemon on 127.0.0.1:45678: the daemon must see GET /health,
#     GET /auth-token and a POST /rpc of "git:githubStatus" (window, page,
#     bridge, commands and daemon link working together); the window must be
#     "Tarnwick", 1220x760, centred, no smaller than 980x660, and its page
#     must say "LINK ONLINE"; closing it must
#     end the process with status 0 and leave the toolchain folders untouched;
#  2. with no daemon: the page's title bar must say "DAEMON MISSING" (read
#     through the page: select all, copy, read the clipboard);
#  0. before both, with no display at all: exit status 101 and the message
#     "error while running Tarnwick: ..." on standard error;
#  3. with a daemon that accepts every connection and never answers (each
#     command then waits 4 s on it): the window's UI thread keeps answering
#     (_NET_WM_PING) while refreshes run, a click changes the view while a
#     command is still waiting, an action shows BUSY until its answer comes
#     and logs it, and closing the window while a command waits takes it off
#     the screen at once and ends the process with status 0;
#  4. with a daemon whose place holds 100 MB of sources: outside the Code
#     view the page lists the place's scripts without their sources; the
#     Code view asks for them, and the whole answer crosses the bridge: the
#     view counts every script and shows the first one's source.
#
#   window_e2e.sh TARNWICK FAKE_DAEMON X11_HELPER ARTIFACT_DIR
set -uo pipefail

tarnwick=$1 fake_daemon=$2 x11_helper=$3 artifacts=$4
port=45678
mkdir -p "$artifacts"
work=$(mktemp -d)
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

. "$(dirname "$0")/../lib/window_session.sh"

# Extra arguments go to the fake daemon (--hang).
start_fake_daemon() {
  port_is_free || fail "port $port on 127.0.0.1 is taken by another program; this test needs it free"
  rm -f "$work/daemon.log" "$work/daemon.ready"
  "$fake_daemon" --port "$port" --log "$work/daemon.log" --ready "$work/daemon.ready" "$@" 2>"$work/daemon.err" &
  daemon_pid=$!
  pids+=("$daemon_pid")
  wait_for 10 test -s "$work/daemon.ready" || fail "fake daemon did not start: $(cat "$work/daemon.err")"
}

# Starts the window with a fresh home whose toolchain folders do not exist.
start_window() {
  local home="$work/home-$1"
  mkdir -p "$home"
  HOME="$home" LOCALAPPDATA="$home/Local" APPDATA="$home/Roaming" "$tarnwick" 2>"$work/window-$1.err" &
  window_pid=$!
  pids+=("$window_pid")
  window_home=$home
}


daemon_saw_the_console() {
  grep -q '^GET /health ' "$work/daemon.log" 2>/dev/null &&
    grep -q '^GET /auth-token ' "$work/daemon.log" &&
    grep -q '^POST /rpc.*"git:githubStatus"' "$work/daemon.log"
}

check_window_geometry() {
  local info hints
  info=$(xwininfo -id "$window_id")
  hints=$(xprop -id "$window_id" WM_NORMAL_HINTS)
  grep -q 'Width: 1220$' <<<"$info" && grep -q 'Height: 760$' <<<"$info" ||
    fail "window is not 1220x760: $(grep -E 'Width|Height' <<<"$info" | tr -s ' \n' ' ')"
  # Centred on the 1600x1000 screen.
  grep -q 'Absolute upper-left X:  190$' <<<"$info" && grep -q 'Absolute upper-left Y:  120$' <<<"$info" ||
    fail "window is not centred: $(grep Absolute <<<"$info" | tr -s ' \n' ' ')"
  grep -q 'minimum size: 980 by 660' <<<"$hints" || fail "window has no 980x660 minimum: $hints"
}

# Asks the window to close as a window manager would and expects status 0.
close_window_expecting_success() {
  "$x11_helper" close "$window_id" || fail "could not ask the window to close"
  wait_for 20 bash -c "! kill -0 $window_pid 2>/dev/null" || fail "window did not exit after being closed"
  wait "$window_pid"
  local status=$?
  [ "$status" -eq 0 ] || fail "window exited with status $status: $(cat "$work/window-$1.err")"
}

# Saves a screenshot to $1 once the window shows something: WebKit's first
# paint under Xvfb can come a few seconds after the page has run.
screenshot_when_painted() {
  import -window root "$1" 2>/dev/null &&
    [ "$(convert "$1" -crop 1220x760+190+120 -format '%[fx:mean>0.01]' info:)" = 1 ]
}

page_text() {
  xdotool windowfocus --sync "$window_id" 2>/dev/null
  xdotool key --clearmodifiers ctrl+a ctrl+c 2>/dev/null
  timeout 5 "$x11_helper" clipboard >"$work/page.txt" 2>/dev/null
}

page_says() { page_text && grep -q "$1" "$work/page.txt"; }

# Places in the 1220x760 window: sidebar entries and the Status view's START.
click_at() {
  case $1 in
    status) xdotool mousemove --window "$window_id" 80 144 click 1 ;;
    code) xdotool mousemove --window "$window_id" 80 261 click 1 ;;
    logs) xdotool mousemove --window "$window_id" 72 378 click 1 ;;
    start) xdotool mousemove --window "$window_id" 298 310 click 1 ;;
  esac
}

# The hung daemon's log: "HELD ID PORT ..." when a request came in on
# connection ID from port PORT, "CLOSED ID" when the client gave up on it.
held_count() { grep -c '^HELD ' "$work/daemon.log" 2>/dev/null; }

# Whether the connection from local port $1 to the daemon is the window's
# (the port is shared: other programs on this machine may call it too).
window_owns() { ss -tnpH "sport = :$1 and dport = :$port" 2>/dev/null | grep -q "pid=$window_pid,"; }

# Waits for the window's next daemon request and prints its connection id.
next_held() {
  local seen line
  seen=$(held_count)
  for _ in $(seq 80); do
    while [ "$(held_count)" -gt "$seen" ]; do
      seen=$((seen + 1))
      line=$(grep '^HELD ' "$work/daemon.log" | sed -n "${seen}p")
      if window_owns "$(cut -d' ' -f3 <<<"$line")"; then
        cut -d' ' -f2 <<<"$line"
        return 0
      fi
    done
    sleep 0.25
  done
  return 1
}

still_waiting() { ! grep -q "^CLOSED $1\$" "$work/daemon.log"; }

window_gone() { ! xdotool search --onlyvisible --name '^Tarnwick$' >/dev/null 2>&1; }

# The UI thread answers pings while refreshes wait on the daemon: two or more
# requests held during 15 s of pings, and no ping kept waiting anywhere near
# as long as a request (4 s). The bound is loose on purpose: the machine is
# shared; make bench-responsive has the precise figures.
check_heartbeat() {
  local before pings longest
  before=$(held_count)
  pings=$("$x11_helper" ping "$window_id" 15000) || fail "pinging the window failed: $pings"
  [ $(($(held_count) - before)) -ge 2 ] ||
    fail "fewer than two daemon requests in 15 s: the refresh timer stopped? $(cat "$work/daemon.log")"
  longest=$(awk '{print $4}' <<<"$pings")
  [ "$longest" -lt 1000 ] ||
    fail "the UI thread stalled for $longest ms while commands waited on the daemon ($pings)"
  echo "run 3: $pings (ms) over 15 s, $(($(held_count) - before)) requests held meanwhile"
}

# A click on Logs changes the view while the request the page made just
# before is still unanswered. On a slow moment the request may time out
# first; then another try.
check_view_changes_while_waiting() {
  local id
  for attempt in 1 2 3 4 5; do
    click_at status
    wait_for 15 page_says 'CONTROL PLANE' || continue
    id=$(next_held) || fail "the page made no daemon request in 20 s"
    click_at logs
    if wait_for 4 page_says 'EVENT STREAM' && still_waiting "$id"; then
      echo "run 3: the view changed to Logs while request $id was waiting (try $attempt)"
      return 0
    fi
  done
  fail "in five tries the view never changed while a daemon request was waiting"
}

# START shows BUSY until its answer (a failure: nothing is installed), which
# then goes to the operator log.
check_busy_action() {
  click_at status
  wait_for 15 page_says 'CONTROL PLANE' || fail "the Status view did not come back"
  click_at start
  wait_for 10 page_says 'BUSY' || fail "START did not show BUSY"
  wait_for 40 page_no_longer_busy || fail "START stayed BUSY"
  click_at logs
  wait_for 15 page_says 'Installed daemon not found at' ||
    fail "the START failure is not in the operator log: $(head -c 2000 "$work/page.txt")"
  echo "run 3: START showed BUSY, then its failure reached the log"
}

page_no_longer_busy() { page_text && grep -q 'START' "$work/page.txt" && ! grep -q 'BUSY' "$work/page.txt"; }

# Closing while a request waits: the window leaves the screen, the request's
# wait is cancelled (the connection closes then, not at its time limit), and
# the process exits 0.
check_close_while_waiting() {
  local id
  id=$(next_held) || fail "the page made no daemon request in 20 s"
  "$x11_helper" close "$window_id" || fail "could not ask the window to close"
  wait_for 10 window_gone || fail "the window stayed on screen after being closed"
  wait_for 20 bash -c "! kill -0 $window_pid 2>/dev/null" || fail "the window's process did not exit"
  wait "$window_pid"
  local status=$?
  [ "$status" -eq 0 ] || fail "closed while a command waited, the window exited with $status"
  echo "run 3: closed while request $id waited: off screen, exit 0"
}

echo "run 0: no display"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work" "$tarnwick" 2>"$work/no-display.err"
status=$?
[ "$status" -eq 101 ] || fail "without a display the window exited with $status, not 101"
grep -q '^error while running Tarnwick: .' "$work/no-display.err" ||
  fail "without a display stderr was: $(cat "$work/no-display.err")"
echo "run 0: $(head -n1 "$work/no-display.err"), exit 101"

start_display

echo "run 1: fake daemon on 127.0.0.1:$port"
start_fake_daemon
start_window linked
wait_for 60 daemon_saw_the_console ||
  fail "the fake daemon did not see /health, /auth-token and a git:githubStatus RPC; it saw:
$(cat "$work/daemon.log" 2>/dev/null)
window stderr: $(cat "$work/window-linked.err")"
wait_for 10 find_window || fail "no visible window titled Tarnwick"
check_window_geometry
wait_for 30 screenshot_when_painted "$artifacts/e2e-linked.png" || fail "the window stayed blank (see e2e-linked.png)"
wait_for 30 page_says 'LINK ONLINE' ||
  fail "the page does not say LINK ONLINE; its text was:
$(head -c 2000 "$work/page.txt" 2>/dev/null)"
close_window_expecting_success linked
[ ! -e "$window_home/Local" ] && [ ! -e "$window_home/Roaming" ] ||
  fail "start-up created toolchain folders: $(ls -A "$window_home")"
echo "run 1: daemon saw $(wc -l <"$work/daemon.log") requests, page says LINK ONLINE, window 1220x760 centred, exit 0"

echo "run 2: no daemon"
kill "$daemon_pid"
wait "$daemon_pid" 2>/dev/null
wait_for 10 port_is_free || fail "port $port on 127.0.0.1 is taken by another program; this test needs it free"
start_window missing
wait_for 10 find_window || fail "no visible window titled Tarnwick"
wait_for 30 page_says 'DAEMON MISSING' ||
  fail "the page does not say DAEMON MISSING; its text was:
$(head -c 2000 "$work/page.txt" 2>/dev/null)"
wait_for 30 screenshot_when_painted "$artifacts/e2e-daemon-missing.png" ||
  fail "the window stayed blank (see e2e-daemon-missing.png)"
close_window_expecting_success missing
echo "run 2: page says DAEMON MISSING, exit 0"

echo "run 3: a daemon that accepts and never answers"
start_fake_daemon --hang
start_window hung
wait_for 10 find_window || fail "no visible window titled Tarnwick"
wait_for 60 page_says 'CONTROL PLANE' ||
  fail "the page did not boot against the hung daemon; its text was:
$(head -c 2000 "$work/page.txt" 2>/dev/null)"
check_heartbeat
check_view_changes_while_waiting
check_busy_action
check_close_while_waiting
# A home whose daemon cache holds one place, so that the console has a
# place in use and reads its scripts.
start_window_with_place() {
  local places="$work/home-$1/Roaming/Veltrane/places/4483381587"
  mkdir -p "$places"
  printf '{"placeId":"4483381587","updatedAt":"2024-05-01T10:00:00Z","scripts":[]}\n' >"$places/scripts.json"
  start_window "$1"
}

script_lists() { grep '^POST /rpc .*"type":"script:list"' "$work/daemon.log" 2>/dev/null; }
source_lists() { script_lists | grep -c '"includeSource":true'; }

echo "run 4: a place of 100 MB of sources"
kill "$daemon_pid"
wait "$daemon_pid" 2>/dev/null
wait_for 10 port_is_free || fail "port $port on 127.0.0.1 is taken by another program; this test needs it free"
start_fake_daemon --script-list-bytes 100000000
scripts=$(sed -n 's/^SCRIPT-LIST .* \([0-9]*\) scripts$/\1/p' "$work/daemon.log")
[ -n "$scripts" ] || fail "the fake daemon did not say how many scripts it lists: $(cat "$work/daemon.log")"
start_window_with_place large
wait_for 10 find_window || fail "no visible window titled Tarnwick"
wait_for 60 bash -c "grep -q '^POST /rpc .*\"type\":\"script:list\"' '$work/daemon.log'" ||
  fail "the page did not list the place's scripts: $(cut -c1-200 "$work/daemon.log")"
wait_for 60 page_says 'LINK ONLINE' || fail "the page does not say LINK ONLINE: $(head -c 2000 "$work/page.txt" 2>/dev/null)"
[ "$(source_lists)" -eq 0 ] || fail "the Status view asked for the sources: $(script_lists | cut -c1-200)"
# The window's first click may only give it the focus: click until the view opens.
code_view_opens() { click_at code && sleep 0.5 && page_says 'VELTRANE:4483381587'; }
wait_for 30 code_view_opens || fail "the Code view did not open: $(head -c 2000 "$work/page.txt")"
wait_for 60 page_says "$scripts scripts indexed" ||
  fail "the Code view does not count $scripts scripts; its text was:
$(head -c 2000 "$work/page.txt" 2>/dev/null)
window stderr: $(tail -c 2000 "$work/window-large.err")"
wait_for 30 page_says 'tostring(player.UserId) -- keep' ||
  fail "the Code view does not show the first script's source: $(head -c 2000 "$work/page.txt")"
[ "$(source_lists)" -ge 1 ] || fail "the Code view showed sources it never asked for"
peak=$(awk '/^VmHWM/ {print $2, $3}' "/proc/$window_pid/status" 2>/dev/null)
close_window_expecting_success large
echo "run 4: $scripts scripts (100 MB of sources) reached the Code view; $(source_lists) lists with sources asked; window peak memory $peak"

echo "screenshots: $artifacts/e2e-linked.png $artifacts/e2e-daemon-missing.png"
