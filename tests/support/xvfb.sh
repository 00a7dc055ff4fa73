#!/usr/bin/env bash
# Sourced by the scripts that run the window under an X server of their own.
#
# start_xvfb FOLDER [XVFB_OPTION...]: starts Xvfb on a display it picks (-displayfd, never a
# fixed number), waits up to 10 s for it to name the display, exports DISPLAY and sets
# xvfb_pid. Its log is FOLDER/xvfb.log. Returns 1 when it named no display (it has stopped then).
# stop_xvfb: stops the server started, by its pid.
start_xvfb() {
  local folder=$1 display=""
  shift
  local named="$folder/xvfb.displayfd"
  rm -f "$named"
  mkfifo "$named" || return 1
  # The FIFO's writer blocks until the read below opens it; the read ends with the line Xvfb
  # writes once it accepts clients, or when it exits without one.
  Xvfb -displayfd 3 -nolisten tcp "$@" 3>"$named" >"$folder/xvfb.log" 2>&1 &
  xvfb_pid=$!
  read -r -t 10 display <"$named" || true
  rm -f "$named"
  if [ -z "$display" ]; then
    stop_xvfb
    return 1
  fi
  DISPLAY=":$display"
  export DISPLAY
}

stop_xvfb() {
  if [ -n "${xvfb_pid:-}" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  xvfb_pid=""
}
