#!/usr/bin/env bash
# cmake --install puts the program, its window's module, its manual page and
# its bash completion where they are found: the program links no SDL and
# loads the module from beside it when the window starts (SDL then refuses a
# video driver that does not exist: the module ran), man -w finds the page
# and renders it without a warning, and the completion offers the pixel
# formats after -p (and its FFmpeg names), the choices after --show, FFmpeg's
# names of sizes after -s and of rates after -r. Usage: install_test.sh
# BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/yuv-viewer"
if readelf -d "$prefix/bin/yuv-viewer" | grep -E 'NEEDED.*(SDL|fontconfig|X11)'; then
  echo "the program links the window's libraries itself"
  exit 1
fi
started=$(YUV_VIEWER_TERMINAL=window SDL_VIDEODRIVER=no-such-driver \
  "$prefix/bin/yuv-viewer" /dev/null 2 2 2>&1 >/dev/null) && status=0 || status=$?
test "$status" -eq 5
test "$started" = "Cannot open the graphics terminal: no-such-driver not available" ||
  { echo "the window did not start from its module: $started"; exit 1; }
page=$(MANPATH="$prefix/share/man" man -w yuv-viewer)
test "$page" = "$prefix/share/man/man1/yuv-viewer.1"
rendered=$(MANWIDTH=100 man -l "$page" 2>&1)
grep -q -- '--pixel-format, -pix_fmt, -pixel_format FMT' <<<"$rendered"
grep -q 'YUV_VIEWER_TERMINAL' <<<"$rendered"
completions=$(bash -c '
  source "$1/share/bash-completion/completions/yuv-viewer"
  COMP_WORDS=(yuv-viewer -p nv1); COMP_CWORD=2; _yuv_viewer; echo "${COMPREPLY[*]}"
  COMP_WORDS=(yuv-viewer --show c); COMP_CWORD=2; _yuv_viewer; echo "${COMPREPLY[*]}"
  COMP_WORDS=(yuv-viewer --inter); COMP_CWORD=1; _yuv_viewer; echo "${COMPREPLY[*]}"
  COMP_WORDS=(yuv-viewer -pix_fmt nv1); COMP_CWORD=2; _yuv_viewer; echo "${COMPREPLY[*]}"
  COMP_WORDS=(yuv-viewer -pix); COMP_CWORD=1; _yuv_viewer; echo "${COMPREPLY[*]}"
  COMP_WORDS=(yuv-viewer -s hd10); COMP_CWORD=2; _yuv_viewer; echo "${COMPREPLY[*]}"
  COMP_WORDS=(yuv-viewer -framerate ntsc); COMP_CWORD=2; _yuv_viewer; echo "${COMPREPLY[*]}"
' _ "$prefix")
test "$completions" = $'nv12 nv16\ncolor\n--interactive\nnv12 nv16\n-pix_fmt -pixel_format\nhd1080\nntsc ntsc-film'
echo "installed: the program, its module, man -w, the page and the completion"
