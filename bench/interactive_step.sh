#!/usr/bin/env bash
# The -i step's time, key to picture handed to the window, at 1920x1080 and
# 3840x2160, each on its own Xvfb large enough to show the picture one pixel
# per pixel.
#   bench/interactive_step.sh [BUILD_DIR] [STEPS]
set -euo pipefail
build=${1:-build}
steps=${2:-100}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

run() {  # screen width height
  local fifo="$dir/display"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp 3>"$fifo" 2>/dev/null &
  local xvfb=$!
  local display
  if ! read -r -t 30 display <"$fifo"; then
    kill "$xvfb"
    echo "interactive_step.sh: Xvfb did not start" >&2
    return 1
  fi
  rm -f "$fifo"
  "$build/tools/make-clip" "$dir/clip.yuv" "$3" "$2" 30 >/dev/null
  local status=0
  DISPLAY=":$display" "$build/bench/interactive-step" "$dir/clip.yuv" "$3" "$2" "$steps" ||
    status=$?
  rm -f "$dir/clip.yuv"
  kill "$xvfb"
  wait "$xvfb" 2>/dev/null || true
  return "$status"
}

run 2560x1440 1920 1080
run 5120x2880 3840 2160
