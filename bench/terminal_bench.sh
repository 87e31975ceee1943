#!/usr/bin/env bash
# Runs terminal_bench on its own Xvfb for each picture size, on a screen where
# the window shows the picture one pixel per pixel (the large sizes) as the
# viewer's 3/4-of-the-display rule allows.
#   bench/terminal_bench.sh [BUILD_DIR] [FRAMES]
# PAUSES (default "40 0") lists the caller's pauses between frames, in ms: 40
# is the viewer's pace, 0 sends frames back to back, so the caller waits on
# the window and frames/s is the presentation rate.
set -euo pipefail
harness="$(dirname "$0")/../tests/support/harness.py"
build=${1:-build}
frames=${2:-200}
bench="$build/bench/terminal_bench"

run() {  # screen width height pause_ms
  /usr/bin/python3 "$harness" with-display "$1" "$bench" "$2" "$3" "$frames" "$4"
}

for pause in ${PAUSES:-40 0}; do
  run 2560x1440 176 144 "$pause"
  run 2560x1440 1920 1080 "$pause"
  run 5120x2880 3840 2160 "$pause"
done
