#!/usr/bin/env bash
# Plays 100 frames at 1920x1080 and at 3840x2160 under Xvfb, twice in a row
# in each viewer, and reports each playback's length against the ideal
# 100 x 40 ms, the viewer's CPU while idle and while playing, and its peak
# resident size; then the peak resident size of a 500-frame 1080p playback
# against a 20-frame one. Builds the Release build in build/ first; the clips
# (up to 1.6 GB) go to build/bench-playback/.
#   bench/playback.sh [REPEATS]           (default 3 viewers a size)
#   bench/playback.sh [REPEATS] -- --color -p yuv420p   (the viewer's options)
#   taskset -c 0,1 bench/playback.sh      (the viewer and Xvfb on two cores)
# Y4M=1 plays Y4M copies of the clips (their header's 25 frames a second);
# VIEWER=path compares another build's viewer on the same clips;
# BREAKDOWN=path another build's playback-breakdown (default this build's).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target yuv-viewer make-clip playback-breakdown >/dev/null
BREAKDOWN=${BREAKDOWN:-$PWD/build/bench/playback-breakdown} \
  /usr/bin/python3 bench/playback.py "${VIEWER:-$PWD/build/yuv-viewer}" \
  "$PWD/build/tools/make-clip" "$PWD/build/bench-playback" "$@"
