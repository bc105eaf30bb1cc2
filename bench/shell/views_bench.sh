#!/usr/bin/env bash
# What opening each view costs in the real window under Xvfb (WebKitGTK's
# software path), against the Debugger view, measured in the same run.
#
#   views_bench.sh BUILD [ROUNDS]
#
# The window runs on a throwaway home whose daemon is the stand-in, with one
# cached place of 20 and then of 2,000 scripts. Each round opens every view
# from the Status view (the Status view from the Logs view) with a click
# and measures (bench/shell/view_switch_probe.cpp): the time from the click
# to the last change of the picture, the CPU the WebKit web process and the
# window's own process used until the picture stood still for 1 s, and the
# web process's CPU over the 2 s after that. Prints the medians over the
# rounds and each view's web-process CPU as a ratio to the Debugger view's.
# BENCH_VIEWS (comma-separated sidebar names, Debugger always added) and
# BENCH_SCRIPT_COUNTS narrow a run down; with BENCH_SHOTS set to a folder,
# the first round saves each view's settled picture there.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: views_bench.sh BUILD [ROUNDS]}" && pwd)
rounds=${2:-5}
window="$build/tarnwick"
probe="$build/bench/shell/view_switch_probe"
x11_helper="$build/tests/e2e/x11_helper"
for program in "$window" "$probe" "$x11_helper"; do
  [ -x "$program" ] || { echo "views_bench: $program is not built" >&2; exit 1; }
done

# The machine may run another daemon on the port: the run then takes a
# network namespace of its own (root only), where the port is free.
if (exec 3<>/dev/tcp/127.0.0.1/45678) 2>/dev/null && [ -z "${VIEWS_BENCH_OWN_NETWORK:-}" ] &&
  unshare -n true 2>/dev/null; then
  echo "views_bench: 127.0.0.1:45678 is taken here; running in a network namespace of its own"
  exec unshare -n env VIEWS_BENCH_OWN_NETWORK=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

work=$(mktemp -d)
pids=()
fail() {
  echo "views_bench: $*" >&2
  exit 1
}
# shellcheck source=../../tests/system/stack.sh
. "$root/tests/system/stack.sh"
trap stop_stack EXIT

place_id=4242424242
read -r -a counts <<<"${BENCH_SCRIPT_COUNTS:-20 2000}"
measured=("${VIEWS[@]}")
[ -n "${BENCH_VIEWS:-}" ] && IFS=, read -r -a measured <<<"$BENCH_VIEWS"
[[ " ${measured[*]} " == *" Debugger "* ]] || measured+=(Debugger)

# A place cache as the stand-in writes it: COUNT scripts, the first long
# enough to fill the code window, held as changes still waiting for Studio
# (the stand-in keeps only those across a restart).
seed_place() {
  node - "$data_dir/places/$place_id" "$1" <<'EOF'
const fs = require('node:fs');
const [folder, count] = process.argv.slice(2);
const services = ['ServerScriptService', 'ReplicatedStorage', 'StarterPlayer.StarterPlayerScripts', 'ServerStorage'];
const body = (index, lines) => Array.from({ length: lines }, (_, line) =>
  line === 0 ? `-- Module ${index}: keeps the round state in step with the server`
    : `local value${line} = require(script.Parent.Shared).compute(${line}, "${index}") -- step ${line}`).join('\n');
const scripts = Array.from({ length: Number(count) }, (_, index) => {
  const source = body(index, index === 0 ? 120 : 12);
  return {
    path: `${services[index % services.length]}.Systems.Module${String(index).padStart(4, '0')}`,
    className: index % 3 === 0 ? 'Script' : 'ModuleScript',
    source, size: Buffer.byteLength(source), deleted: false, pendingStudioDeploy: true,
    updatedAt: '2026-01-01T00:00:00.000Z',
  };
});
fs.mkdirSync(folder, { recursive: true });
fs.writeFileSync(`${folder}/scripts.json`, JSON.stringify({
  placeId: folder.split('/').pop(), placeName: 'Bench Harbor', updatedAt: '2026-01-01T00:00:00.000Z', scripts,
}, null, 2));
EOF
}

view_index() {
  local index
  for index in "${!VIEWS[@]}"; do [ "${VIEWS[$index]}" = "$1" ] && echo "$index" && return 0; done
  return 1
}

# Clicks the sidebar entry of view $1 and prints the probe's line. A click
# now and then goes unseen (the picture never changes): it is tried again.
probe_view() {
  local index
  index=$(view_index "$1") || fail "no view $1"
  for _ in 1 2 3; do
    "$probe" "$window_id" 80 $((144 + 39 * index)) "$web_pid" "$window_pid" 2>"$work/probe.err" && return 0
    grep -q 'did not change' "$work/probe.err" || break
  done
  cat "$work/probe.err" >&2
  [ -n "${BENCH_SHOTS:-}" ] && mkdir -p "$BENCH_SHOTS" && screenshot "$BENCH_SHOTS/unseen-click-$1.png"
  return 1
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Field N (1-based) of every measured line of view $1.
field_of() { grep "^$1|" "$work/results" | cut -d'|' -f2 | awk -v n="$2" '{ print $n }'; }

run_count() {
  local count=$1 view from line
  rm -rf "$work/home"
  make_home
  seed_place "$count"
  start_standin
  start_window "$window"
  wait_for 30 find_window || fail "no Tarnwick window appeared: $(cat "$work/window.err")"
  wait_for 30 painted || fail "the window showed nothing within 30 s"
  wait_for 90 view_says Code 'Module0000' || fail "the Code view never listed the place's scripts"
  # Reading the page's text selected all of it; a click on the sidebar's
  # empty part drops the selection.
  click_at 120 560
  web_pid=$(pgrep -P "$window_pid" -x WebKitWebProces | head -n1)
  [ -n "$web_pid" ] || fail "no WebKit web process under the window ($window_pid)"
  : >"$work/results"
  local shown=Code
  for round in $(seq "$rounds"); do
    for view in "${measured[@]}"; do
      from=Status
      [ "$view" = Status ] && from=Logs
      # A view that would not open is left out of this round.
      if [ "$shown" != "$from" ]; then
        probe_view "$from" >/dev/null || { echo "views_bench: round $round: the $from view did not open" >&2; continue; }
      fi
      shown=$from
      line=$(probe_view "$view") || { echo "views_bench: round $round: the $view view did not open" >&2; continue; }
      shown=$view
      echo "$view|$line" >>"$work/results"
      if [ -n "${BENCH_SHOTS:-}" ] && [ "$round" = 1 ]; then
        mkdir -p "$BENCH_SHOTS" && screenshot "$BENCH_SHOTS/$count-$(tr 'A-Z ' 'a-z-' <<<"$view").png"
      fi
    done
  done
  kill "$window_pid" 2>/dev/null
  wait "$window_pid" 2>/dev/null
  stop_standin
  wait_for 15 port_is_free || fail "the stand-in still holds the port after stopping"

  local debugger_cpu
  debugger_cpu=$(field_of Debugger 4 | median)
  printf '%s scripts (medians of %s rounds):\n' "$count" "$rounds"
  printf '  %-13s %6s %9s %12s %8s %11s %13s\n' view rounds paint_ms web_cpu_ms x_debug window_cpu idle_web_pct
  for view in "${measured[@]}"; do
    local paint web ui idle
    paint=$(field_of "$view" 2 | median)
    web=$(field_of "$view" 4 | median)
    ui=$(field_of "$view" 5 | median)
    idle=$(field_of "$view" 7 | median)
    printf '  %-13s %6s %9s %12s %8s %11s %13s\n' "$view" "$(grep -c "^$view|" "$work/results")" "$paint" "$web" \
      "$(awk -v a="$web" -v b="$debugger_cpu" 'BEGIN { printf (b > 0 ? "%.2f" : "-"), a / b }')" "$ui" "$idle"
  done
}

port_is_free || fail "127.0.0.1:$port is taken (a daemon already running?); the stand-in needs it"
start_display
echo "views_bench: load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for count in "${counts[@]}"; do run_count "$count"; done
echo "views_bench: load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
