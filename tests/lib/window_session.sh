# Shell helpers of the tests that run the window (sourced, not run): waiting
# for a condition, the daemon's port, a private X display and the window on
# it. Needs $work (a scratch folder), $port, pids=() and fail() in the caller.

# Waits up to $1 seconds for the command in the remaining arguments to succeed.
wait_for() {
  local limit=$1
  shift
  for _ in $(seq $((limit * 4))); do
    "$@" && return 0
    sleep 0.25
  done
  return 1
}

port_is_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }

start_display() {
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.err" &
  pids+=($!)
  wait_for 15 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.err")"
  export DISPLAY=":$(head -n1 "$work/display")"
}

find_window() {
  window_id=$(xdotool search --onlyvisible --name '^Tarnwick$' 2>/dev/null | head -n1)
  [ -n "$window_id" ]
}
