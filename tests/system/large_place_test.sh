#!/usr/bin/env bash
# The three programs with a large place laid out as Rojo-style tools build
# them (tools/emulated-studio/places/rojo_large.lua: 2,000 scripts, most of
# them inside other scripts, 6 MB of sources with CRLF, BOM and a 1 MB
# module, two scripts at one path, 1,000 of them in one folder). The window
# runs under Xvfb, the stand-in daemon on 127.0.0.1:45678, the emulated
# Studio with the bundle the console installs. Flows:
#  1. snapshot: the stand-in holds every script Studio has, byte for byte;
#  2. 20 edits made in Studio reach the stand-in, and 20 desktop changes
#     queued on the stand-in reach Studio;
#  3. renaming the folder of 1,000 scripts ends with every record at its
#     new path with its source (and the stand-in's time per event, the
#     pace and the time taken are printed);
#  4. a daemon restart: the plugin sends the place again and the restarted
#     stand-in holds it whole;
#  5. tarnwick-cli list_projects counts what the stand-in holds.
#
#   large_place_test.sh TARNWICK TARNWICK_CLI
# Exits 77 (skipped) when port 45678 stays taken by another program.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tarnwick=$1 cli=$2
work=$(mktemp -d)
pids=()
place=9182736450
here="$root/tests/system"

trap stop_stack EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- emulated Studio:" >&2
  grep -v '^[0-9:]* output: ' "$work/studio.log" 2>/dev/null | tail -n 20 >&2
  echo "--- stand-in log:" >&2
  grep -v ' GET \| POST \|script:list\|agent:\|daemon:health\|git:' "${daemon_log:-/dev/null}" 2>/dev/null | tail -n 20 >&2
  exit 1
}

. "$here/stack.sh"
studio_place="$studio_dir/places/rojo_large.lua"

if ! wait_for 90 port_is_free; then
  echo "SKIP: port $port on 127.0.0.1 stayed taken by another program for 90 s; this test needs it free"
  exit 77
fi

studio_command() { jq -cn "$@" >>"$work/studio/commands.jsonl"; }
# Like wait_for, but by the clock: one try of these checks lists thousands
# of scripts and can take seconds on a busy machine.
within() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 1
  done
}
seconds() { date +%s.%N; }
since() { awk -v now="$(seconds)" -v then="$1" 'BEGIN { printf "%.1f", now - then }'; }

# Studio's scripts as a JSON array, written by Studio on request.
dump_studio() {
  rm -f "$work/studio-dump.json"
  studio_command --arg f "$work/studio-dump.json" '{op: "dump", file: $f}'
  wait_for 30 test -s "$work/studio-dump.json" || fail "Studio wrote no dump of its scripts"
}
list_standin() { "$daemon_exe" list --place "$place" "$@" >"$work/standin-list.json" 2>"$work/list.err"; }
live_count() { jq '[.[] | select(.deleted == false)] | length' "$work/standin-list.json" 2>/dev/null; }

# The stand-in holds exactly Studio's scripts (Studio is dumped once, the
# stand-in listed until it agrees or $1 seconds pass).
standin_agrees() { list_standin --sources && node "$here/same_scripts.mjs" "$work/studio-dump.json" "$work/standin-list.json" >"$work/agree.txt"; }
holds_whole_place() {
  dump_studio
  within "$1" standin_agrees || fail "$2: $(cat "$work/agree.txt")"
  cat "$work/agree.txt"
}

echo "set-up: stand-in daemon, window, emulated Studio with the large place"
make_home
start_standin
start_display
start_window "$tarnwick"
wait_for 30 find_window || fail "no visible window titled Tarnwick: $(cat "$work/window.err")"
start_studio
"$cli" install_bridge_plugin >/dev/null || fail "could not install the bridge plugin"
installed=$(seconds)
wait_for 60 grep -q 'loaded plugin' "$work/studio.log" || fail "Studio did not load the plugin"

echo "1. snapshot"
dump_studio
[ "$(jq length "$work/studio-dump.json")" = 2000 ] || fail "the place holds $(jq length "$work/studio-dump.json") scripts, not 2000"
within 120 standin_agrees || fail "the stand-in does not hold the place: $(cat "$work/agree.txt")"
snapshot_took=$(grep -m1 "rpc script:syncSnapshot place=$place" "$daemon_log" | sed 's/.* in //')
echo "1. $(cat "$work/agree.txt"), $(since "$installed") s after the install (the stand-in took $snapshot_took on the snapshot)"

echo "2. 20 edits each way"
# Scripts Studio can find by their dotted path: no name holds a dot, and no
# other script shares the path.
jq -r '[.[] | select(all(.names[]; contains(".") | not))] | group_by(.path) | map(select(length == 1) | .[0])
  | .[] | [.path, .className] | @tsv' "$work/studio-dump.json" | awk 'NR % 37 == 1' | head -n 40 >"$work/picked.tsv"
[ "$(wc -l <"$work/picked.tsv")" = 40 ] || fail "the place has fewer than 40 scripts to edit by path"
marker="edit-$RANDOM$RANDOM"
while IFS=$'\t' read -r path _; do
  studio_command --arg p "$path" --arg s "-- $marker studio"$'\r\n'"return \"$path\""$'\r\n' '{op: "edit", path: $p, source: $s}'
done < <(head -n 20 "$work/picked.tsv")
while IFS=$'\t' read -r path _; do
  "$daemon_exe" queue-change --place "$place" --path "$path" --source "-- $marker desktop"$'\n'"return \"$path\"" >/dev/null ||
    fail "queue-change refused for $path"
done < <(tail -n 20 "$work/picked.tsv" | awk 'NR % 2 == 0')
while IFS=$'\t' read -r path _; do
  "$daemon_exe" queue-change --place "$place" --path "$path" --watch --source "-- $marker watched"$'\n'"return \"$path\"" >/dev/null ||
    fail "queue-change --watch refused for $path"
done < <(tail -n 20 "$work/picked.tsv" | awk 'NR % 2 == 1')
nothing_pending() { list_standin && [ "$(jq '[.[] | select(.pendingStudioDeploy)] | length' "$work/standin-list.json")" = 0 ]; }
within 60 nothing_pending || fail "Studio did not take the desktop changes: $(jq -c '[.[] | select(.pendingStudioDeploy) | .path]' "$work/standin-list.json")"
holds_whole_place 60 "the edits did not meet"
studio_side=$(jq --arg m "$marker" '[.[] | select(.source | startswith("-- " + $m))] | length' "$work/studio-dump.json")
[ "$studio_side" = 40 ] || fail "Studio holds $studio_side of the 40 edits"
# Each kept its class: the desktop changes named none.
classes=$(jq -r --arg m "$marker" '.[] | select(.source | startswith("-- " + $m)) | [.path, .className] | @tsv' "$work/studio-dump.json" | sort)
[ "$classes" = "$(sort "$work/picked.tsv")" ] || fail "an edit changed a script's class"
echo "2. 20 edits from Studio and 20 from the desktop (10 listed, 10 as watch events) are on both sides"

echo "3. renaming the folder of 1,000 scripts"
[ "$(jq '[.[] | select(.path | startswith("ReplicatedStorage.Vendor."))] | length' "$work/studio-dump.json")" = 1000 ] ||
  fail "ReplicatedStorage.Vendor does not hold 1,000 scripts"
mark=$(wc -l <"$daemon_log")
renamed=$(seconds)
studio_command '{op: "rename", path: "ReplicatedStorage.Vendor", name: "Vendored"}'
all_moved() {
  list_standin && [ "$(jq '[.[] | select(.deleted == false and (.path | startswith("ReplicatedStorage.Vendored.")))] | length' "$work/standin-list.json")" = 1000 ] &&
    [ "$(jq '[.[] | select(.deleted == false and (.path | startswith("ReplicatedStorage.Vendor.")))] | length' "$work/standin-list.json")" = 0 ]
}
moved_in_time=0
within 360 all_moved && moved_in_time=1
took=$(since "$renamed")
timings=$(node "$here/standin_timings.mjs" "$daemon_log" "$mark" "$place")
echo "3. rename: $took s until every record moved (or gave up); stand-in: $timings"
[ "$moved_in_time" = 1 ] || fail "6 minutes after the rename the stand-in holds $(jq '[.[] | select(.deleted == false and (.path | startswith("ReplicatedStorage.Vendored.")))] | length' "$work/standin-list.json") of the 1,000 scripts at their new path"
holds_whole_place 30 "after the rename the stand-in does not hold the place"
echo "3. every record is at its new path with its source"

echo "4. daemon restart"
mark=$(wc -l <"$daemon_log")
restarted=$(seconds)
"$daemon_exe" restart >/dev/null || fail "the stand-in did not restart"
snapshot_since() { tail -n +"$(($1 + 1))" "$daemon_log" | grep -q "rpc script:syncSnapshot place=$place"; }
wait_for 60 snapshot_since "$mark" ||
  fail "the plugin did not send its snapshot to the restarted stand-in"
holds_whole_place 60 "the restarted stand-in does not hold the place"
echo "4. the restarted stand-in holds the place again, $(since "$restarted") s after the restart"

echo "5. list_projects"
projects_agree() {
  list_standin || return 1
  local row expected
  row=$("$cli" list_projects | jq -c --arg p "$place" '.[] | select(.placeId == $p) | [.scriptsCount, .totalBytes]')
  expected=$(jq -c '[.[] | select(.deleted == false)] | [length, (map(.size) | add)]' "$work/standin-list.json")
  echo "list_projects $row, the stand-in $expected" >"$work/projects.txt"
  [ -n "$row" ] && [ "$row" = "$expected" ]
}
within 10 projects_agree || fail "$(cat "$work/projects.txt")"
echo "5. $(cat "$work/projects.txt") (scripts, bytes)"
