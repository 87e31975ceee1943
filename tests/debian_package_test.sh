#!/usr/bin/env bash
# The Debian packages: cpack -G DEB makes yuv-viewer and libio-stuff-dev from
# the build; each lists what it must hold, the viewer declares the shared
# libraries it needs, and, as root, apt installs both from the files, after
# which yuv-viewer --version runs, man -w finds the page, and a program
# builds and runs against io_stuff through pkg-config; then both are
# removed. Without root the install is skipped (status 77), but not under
# CI=true; so it is when yuv-viewer is installed already, which the test
# must not replace. Usage: debian_package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
version=$(sed -n 's/^project(yuv_viewer VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
# Each step is bounded: apt waits at most this long for dpkg's lock.
bound=120
work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    timeout "$bound" apt-get remove -y -q -o DPkg::Lock::Timeout=60 \
      yuv-viewer libio-stuff-dev >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

timeout "$bound" cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >/dev/null
arch=$(dpkg --print-architecture)
viewer=$work/yuv-viewer_${version}_$arch.deb
io=$work/libio-stuff-dev_${version}_$arch.deb
test -f "$viewer" && test -f "$io"

holds() {  # holds PACKAGE PATH...: every path is a file in the package
  local listing
  listing=$(dpkg-deb -c "$1" | awk '{print $6}')
  shift
  for path in "$@"; do
    grep -qx "./$path" <<<"$listing" || { echo "missing from the package: $path"; exit 1; }
  done
}
holds "$viewer" usr/bin/yuv-viewer usr/lib/yuv-viewer/yuv-viewer-window.so \
  usr/share/man/man1/yuv-viewer.1 \
  usr/share/bash-completion/completions/yuv-viewer
holds "$io" usr/lib/libio_stuff.a usr/include/io_stuff/io_stuff.h \
  usr/lib/cmake/io_stuff/io_stuff-config.cmake usr/lib/pkgconfig/io_stuff.pc \
  usr/share/doc/io_stuff/io_stuff.md
# dpkg-shlibdeps's Depends: the libraries the program and its window's module
# link, with versions.
depends=$(dpkg-deb -f "$viewer" Depends)
for needed in 'libc6 (>= ' 'libsdl2-2.0-0 (>= ' 'libsdl2-ttf-2.0-0 (>= ' fonts-dejavu-core; do
  grep -qF "$needed" <<<"$depends" || { echo "Depends lacks $needed: $depends"; exit 1; }
done

if [ "$(id -u)" -ne 0 ]; then
  [ "${CI:-}" = true ] && { echo "CI=true: the install needs root"; exit 1; }
  echo "not root: the packages are made and checked, not installed"
  exit 77
fi
if dpkg-query -W -f='${Status}' yuv-viewer 2>/dev/null | grep -q 'ok installed'; then
  echo "yuv-viewer is installed on this machine: not replaced by the test's"
  exit 77
fi
installed=1
DEBIAN_FRONTEND=noninteractive timeout "$bound" apt-get install -y -q --no-install-recommends \
  -o DPkg::Lock::Timeout=60 "$viewer" "$io" >/dev/null
test "$(/usr/bin/yuv-viewer --version)" = "yuv-viewer $version"
# The window's module loads from /usr/lib/yuv-viewer: SDL itself refuses the
# driver.
started=$(YUV_VIEWER_TERMINAL=window SDL_VIDEODRIVER=no-such-driver \
  /usr/bin/yuv-viewer /dev/null 2 2 2>&1 >/dev/null) && status=0 || status=$?
test "$status" -eq 5 &&
  test "$started" = "Cannot open the graphics terminal: no-such-driver not available" ||
  { echo "the installed window did not start from its module: $status $started"; exit 1; }
test "$(man -w yuv-viewer)" = /usr/share/man/man1/yuv-viewer.1
MANWIDTH=100 man yuv-viewer 2>/dev/null | grep -q -- '--pixel-format'
test "$(bash -c 'source /usr/share/bash-completion/completions/yuv-viewer
  COMP_WORDS=(yuv-viewer -s hd10); COMP_CWORD=2; _yuv_viewer; echo "${COMPREPLY[*]}"')" = hd1080
# A program outside the tree, built against the installed io_stuff.
timeout "$bound" g++ -std=c++17 -o "$work/app" "$source/tests/io/consumer/app.cpp" \
  $(pkg-config --cflags --libs io_stuff)
test "$("$work/app" "$work")" = "consumer ok"
echo "packages: made, listed, installed with apt, run, and removed"
