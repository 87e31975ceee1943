#!/usr/bin/env bash
# Plays 100 frames of 1920x1080 through a pipe fed by cat from the page cache
# (cat clip | yuv-viewer - 1080 1920) under Xvfb, and the same clip as a file,
# each against the ideal 100 x 40 ms. Builds the Release build in build/
# first; the clip goes to build/bench-playback/, shared with playback.sh.
#   bench/stream_playback.sh [REPEATS]                 (default 5 viewers)
#   bench/stream_playback.sh [REPEATS] -- -p yuv420p   (the viewer's options)
# VIEWER=path measures another build's viewer.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target yuv-viewer make-clip >/dev/null
/usr/bin/python3 bench/stream_playback.py "${VIEWER:-$PWD/build/yuv-viewer}" \
  "$PWD/build/tools/make-clip" "$PWD/build/bench-playback" "$@"
