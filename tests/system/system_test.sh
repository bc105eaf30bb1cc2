#!/usr/bin/env bash
# The three programs together: the real window under Xvfb, the stand-in
# daemon on 127.0.0.1:45678 installed as the daemon executable, and the
# emulated Studio running the bundle the window installs. Flows:
#  1. plugin install: INSTALL BRIDGE writes the bundle into Studio's plugins
#     folder, Studio loads that file and the plugin sends its snapshot (and
#     loads it again, with a new snapshot, when the file changes);
#  2. edit to console: a script created and one edited in Studio reach the
#     stand-in and scripts.json; the Projects row shows the new count and
#     size, the Code view the new source;
#  3. desktop change to Studio: changes queued on the stand-in (a pending
#     list record, a watch event) are applied in Studio and not sent back;
#  4. console buttons: STOP stops the stand-in through its `stop` verb and
#     the console says so; an edit made meanwhile waits in the plugin; START
#     brings the stand-in back without Studio's scripts, as a restarted
#     daemon; the plugin sees the restart, sends its snapshot again, the
#     store and scripts.json hold the whole place again, and the waiting
#     edit arrives.
#
#   system_test.sh TARNWICK X11_HELPER ARTIFACT_DIR
# Exits 77 (skipped) when port 45678 stays taken by another program.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tarnwick=$1 x11_helper=$2 artifacts=$3
mkdir -p "$artifacts"
work=$(mktemp -d)
pids=()
place=4815162342

trap stop_stack EXIT

# While the stand-in is stopped another program (another test run on this
# machine) may take the port; that is no fault of the system under test.
standin_stopped=0
port_taken_by_another() { ! port_is_free && [ "$("$daemon_exe" status | jq -r .running)" = false ]; }

fail() {
  if [ "$standin_stopped" = 1 ] && port_taken_by_another; then
    echo "SKIP: another program took port $port while the stand-in was stopped ($*)"
    exit 77
  fi
  echo "FAIL: $*" >&2
  [ -n "${window_id:-}" ] && screenshot "$artifacts/system-failure.png"
  echo "--- page text:" >&2
  head -c 3000 "$work/page.txt" >&2 2>/dev/null
  echo "--- emulated Studio:" >&2
  tail -n 30 "$work/studio.log" >&2 2>/dev/null
  echo "--- stand-in log:" >&2
  grep -v ' GET \| POST \|script:list\|agent:\|daemon:health\|git:' "${daemon_log:-/dev/null}" 2>/dev/null | tail -n 30 >&2
  exit 1
}

. "$root/tests/system/stack.sh"

# Other suites on this machine hold the port for a while; wait for it.
if ! wait_for 90 port_is_free; then
  echo "SKIP: port $port on 127.0.0.1 stayed taken by another program for 90 s; this test needs it free"
  exit 77
fi

page_excerpt() { head -c 1500 "$work/page.txt" 2>/dev/null; }

port_answers() { ! port_is_free; }

studio_json() { jq -r "$1" "$work/studio/studio.json" 2>/dev/null; }
studio_command() { jq -cn "$@" >>"$work/studio/commands.jsonl"; }
studio_loaded_plugin() { [ "$(studio_json '.loads[0].ok')" = true ]; }
studio_loaded_plugin_again() { [ "$(studio_json '[.loads[] | select(.ok)] | length')" = 2 ]; }
studio_source_is() { [ "$(studio_json ".scripts[\"$1\"].source")" = "$2" ]; }

cache_file() { echo "$data_dir/places/$place/scripts.json"; }
nothing_pending() { [ "$(jq '[.scripts[] | select(.pendingStudioDeploy)] | length' "$(cache_file)")" = 0 ]; }
cached_source_is() { [ "$(jq -r --arg p "$1" '.scripts[] | select(.path == $p and .deleted == false) | .source' "$(cache_file)" 2>/dev/null)" = "$2" ]; }

# Stand-in log lines after line $1 that match $2.
log_after() { tail -n +"$(($1 + 1))" "$daemon_log" 2>/dev/null | grep -E -- "$2"; }
log_lines() { wc -l <"$daemon_log"; }

format_bytes() { node -e "import('$root/web/src/format.js').then((m) => console.log(m.formatBytes($1)))"; }

# Buttons by their place in the 1220x760 window. A click can be lost while
# the page is busy: press clicks, waits up to $3 seconds for the command in
# the remaining arguments, and clicks again, three times at most.
INSTALL_BRIDGE=(840 258)
START=(298 310)
STOP=(437 310)
press() {
  local x=$1 y=$2 limit=$3
  shift 3
  for _ in 1 2 3; do
    click_at "$x" "$y"
    wait_for "$limit" "$@" && return 0
  done
  return 1
}

# The Projects row of the place: its id, then "N scripts", then the size.
projects_row_shows() {
  view_says Projects "$place" &&
    [ "$(grep -A2 -x "$place" "$work/page.txt" | tail -n 2 | paste -sd'|')" = "$1 scripts|$2" ]
}

echo "set-up: stand-in daemon, window, emulated Studio without the plugin"
make_home
start_standin
start_display
start_studio
start_window "$tarnwick"
wait_for 30 find_window || fail "no visible window titled Tarnwick: $(cat "$work/window.err")"
wait_for 60 page_says 'LINK ONLINE' || fail "the console does not say LINK ONLINE: $(page_excerpt)"
[ "$(studio_json '.loads | length')" = 0 ] || fail "Studio loaded a plugin before one was installed"

echo "1. plugin install"
show_view "Studio Setup" || fail "the Studio Setup view did not open: $(page_excerpt)"
page_says 'INSTALL BRIDGE' || fail "the Studio Setup view shows no INSTALL BRIDGE: $(page_excerpt)"
settled_screenshot "$artifacts/system-setup.png"
press "${INSTALL_BRIDGE[@]}" 10 test -s "$plugins_dir/VeltranePlugin_Bundled.lua" ||
  fail "INSTALL BRIDGE wrote no plugin file into $plugins_dir"
cmp -s "$plugins_dir/VeltranePlugin_Bundled.lua" "$root/plugin/VeltranePlugin_Bundled.lua" ||
  fail "the installed plugin is not the bundle"
wait_for 20 studio_loaded_plugin || fail "Studio did not load the installed plugin: $(studio_json '.loads')"
[ "$(studio_json '.loads[0].bytes')" = "$(stat -c %s "$plugins_dir/VeltranePlugin_Bundled.lua")" ] ||
  fail "Studio loaded something else than the installed file"
wait_for 30 test -s "$(cache_file)" || fail "the plugin's snapshot did not reach the stand-in's cache"
[ "$(jq '[.scripts[] | select(.deleted == false)] | length' "$(cache_file)")" = 4 ] ||
  fail "the cache does not hold the place's 4 scripts: $(cat "$(cache_file)")"
wait_for 20 view_says Logs 'Installed bridge-only Roblox plugin to' ||
  fail "the install's message is not shown: $(page_excerpt)"
echo "1. installed, loaded by Studio ($(studio_json '.loads[0].bytes') bytes), snapshot cached"
# A changed plugin file is loaded again into a fresh session of the place,
# which sends a snapshot of its own.
mark=$(log_lines)
printf -- '-- reloaded by the system test\n' >>"$plugins_dir/VeltranePlugin_Bundled.lua"
wait_for 20 studio_loaded_plugin_again || fail "Studio did not load the changed plugin file: $(studio_json '.loads')"
wait_for 20 log_after "$mark" "rpc script:syncSnapshot place=$place" >/dev/null || fail "the reloaded plugin sent no snapshot"
[ "$(studio_json '.scripts | length')" = 4 ] || fail "the reopened place lost scripts: $(studio_json '.scripts | keys')"
echo "1. a changed plugin file is loaded again and sends its own snapshot"

echo "2. edit to console"
marker="system-edit-$RANDOM$RANDOM"
main_source=$(printf -- '-- %s\nlocal Dock = require(game.ReplicatedStorage.Shared.Dock)\nDock.open("south")\n' "$marker")
studio_command --arg p ServerScriptService.Main --arg s "$main_source" '{op: "edit", path: $p, source: $s}'
studio_command --arg s "return \"$marker\"" '{op: "create", path: "ServerStorage.Ledger", className: "ModuleScript", source: $s}'
wait_for 20 cached_source_is ServerScriptService.Main "$main_source" || fail "the Studio edit did not reach scripts.json"
wait_for 20 cached_source_is ServerStorage.Ledger "return \"$marker\"" || fail "the Studio creation did not reach scripts.json"
count=$(jq '[.scripts[] | select(.deleted == false)] | length' "$(cache_file)")
bytes=$(jq '[.scripts[] | select(.deleted == false) | .size] | add' "$(cache_file)")
[ "$count" = 5 ] || fail "scripts.json counts $count live scripts, not 5"
shown_bytes=$(format_bytes "$bytes")
wait_for 30 projects_row_shows "$count" "$shown_bytes" ||
  fail "the Projects row does not show $count scripts and $shown_bytes: $(grep -A2 -x "$place" "$work/page.txt")"
settled_screenshot "$artifacts/system-projects.png"
wait_for 30 view_says Code "$marker" || fail "the Code view does not show the edited source: $(page_excerpt)"
settled_screenshot "$artifacts/system-code.png"
echo "2. Studio's edit is in scripts.json, Projects shows $count scripts / $shown_bytes, Code shows the new source"

echo "3. desktop change to Studio"
tides="return { high = $RANDOM, low = 18 }"
fresh="return \"from the desktop $RANDOM\""
mark=$(log_lines)
"$daemon_exe" queue-change --place "$place" --path ServerStorage.Tides --source "$tides" >/dev/null || fail "queue-change refused"
"$daemon_exe" queue-change --place "$place" --path ServerStorage.Fresh --class ModuleScript --source "$fresh" --watch >/dev/null ||
  fail "queue-change --watch refused"
wait_for 20 studio_source_is ServerStorage.Tides "$tides" || fail "the listed change did not reach Studio"
wait_for 20 studio_source_is ServerStorage.Fresh "$fresh" || fail "the watch event did not reach Studio"
[ "$(studio_json '.scripts["ServerStorage.Fresh"].className')" = ModuleScript ] || fail "the new script is not a ModuleScript"
wait_for 20 nothing_pending ||
  fail "Studio did not acknowledge the changes: $(jq -c '[.scripts[] | select(.pendingStudioDeploy) | .path]' "$(cache_file)")"
# Longer than the plugin's quiet period and its 2 s rescan: an echo would be here by now.
sleep 4
echoes=$(log_after "$mark" 'rpc script:(write|create|rename|delete) .*path=ServerStorage\.(Tides|Fresh)')
[ -z "$echoes" ] || fail "Studio sent the desktop's changes back: $echoes"
echo "3. both changes applied in Studio, acknowledged, nothing echoed"

echo "4. console buttons"
show_view Status || fail "the Status view did not come back"
mark=$(log_lines)
standin_stopped=1
press "${STOP[@]}" 15 port_is_free || fail "STOP did not stop the stand-in"
log_after "$mark" 'stopping on SIGTERM' >/dev/null || fail "the stand-in did not stop through its stop verb"
[ "$("$daemon_exe" status | jq -r .running)" = false ] || fail "the status verb still reports the stand-in running"
wait_for 30 page_says 'DAEMON STOPPED' || fail "the console does not say DAEMON STOPPED: $(page_excerpt)"
wait_for 20 view_says Logs 'Daemon stop requested.' || fail "the stop is not in the operator log: $(page_excerpt)"
offline_source=$(printf -- '-- edited while the daemon was down %s\n' "$RANDOM")
studio_command --arg s "$offline_source" '{op: "edit", path: "ServerStorage.Ledger", source: $s}'
sleep 2
show_view Status || fail "the Status view did not come back"
mark=$(log_lines)
press "${START[@]}" 15 port_answers || fail "START did not bring the stand-in back"
[ "$("$daemon_exe" status | jq -r .running)" = true ] || fail "START did not start the stand-in"
standin_stopped=0
wait_for 30 page_says 'LINK ONLINE' || fail "the console does not say LINK ONLINE after START: $(page_excerpt)"
wait_for 30 log_after "$mark" "rpc script:list place=$place" >/dev/null || fail "the plugin's polls do not reach the restarted stand-in"
wait_for 30 log_after "$mark" "rpc script:syncSnapshot place=$place" >/dev/null ||
  fail "the plugin did not send its snapshot again to the restarted stand-in"
wait_for 30 cached_source_is ServerStorage.Ledger "$offline_source" || fail "the edit made while the daemon was down did not arrive"
# The restarted stand-in holds the place again: every script Studio has, in
# its list (not only in the file the earlier run left).
listed=$("$daemon_exe" list --place "$place" | jq -c '[.[] | select(.deleted == false) | .path] | sort')
[ "$listed" = "$(studio_json '.scripts | keys | sort' | jq -c .)" ] ||
  fail "the restarted stand-in lists $listed, Studio has $(studio_json '.scripts | keys')"
wait_for 20 view_says Logs 'Daemon start requested.' || fail "the start is not in the operator log: $(page_excerpt)"
settled_screenshot "$artifacts/system-after-restart.png"
echo "4. STOP stopped the stand-in (DAEMON STOPPED), START brought it back, the plugin sent its snapshot again and the waiting edit"
echo "screenshots: $artifacts/system-*.png"
