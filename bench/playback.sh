#!/usr/bin/env bash
# Plays 100 frames at 1920x1080 and at 3840x2160 under Xvfb and reports the
# playback's length against the ideal 100 x 40 ms; then the peak resident size
# of a 500-frame 1080p playback against a 20-frame one. Builds the Release
# build in build/ first; the clips (up to 1.6 GB) go to build/bench-playback/.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target yuv-viewer make-clip >/dev/null
/usr/bin/python3 bench/playback.py "$PWD/build/yuv-viewer" "$PWD/build/tools/make-clip" \
  "$PWD/build/bench-playback"
