#!/usr/bin/env bash
# Runs terminal_bench on its own Xvfb for each picture size, on a screen where
# the window shows the picture one pixel per pixel (the large sizes) as the
# viewer's 3/4-of-the-display rule allows.
#   bench/terminal_bench.sh [BUILD_DIR] [FRAMES]
# PAUSES (default "40 0") lists the caller's pauses between frames, in ms: 40
# is the viewer's pace, 0 sends frames back to back, so the caller waits on
# the window and frames/s is the presentation rate.
set -euo pipefail
build=${1:-build}
frames=${2:-200}
bench="$build/bench/terminal_bench"

run() {  # screen width height pause_ms
  local fifo
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$fifo" 2>/dev/null &
  local xvfb=$!
  local display
  if ! read -r -t 30 display <"$fifo"; then
    rm -f "$fifo"
    kill "$xvfb"
    echo "terminal_bench.sh: Xvfb did not start" >&2
    return 1
  fi
  rm -f "$fifo"
  local status=0
  DISPLAY=":$display" "$bench" "$2" "$3" "$frames" "$4" || status=$?
  kill "$xvfb"
  wait "$xvfb" 2>/dev/null || true
  return "$status"
}

for pause in ${PAUSES:-40 0}; do
  run 2560x1440 176 144 "$pause"
  run 2560x1440 1920 1080 "$pause"
  run 5120x2880 3840 2160 "$pause"
done
