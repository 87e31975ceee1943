#!/usr/bin/env bash
# io_stuff as another project sees it. Installs the library (static, then
# shared) into a prefix that is then moved, and builds a small outside
# program against it with find_package, with pkg-config, and with a plain
# g++ -lio_stuff; links the static library into a shared object; adds the
# tree as a subproject; and configures the tree without the viewer.
#
# usage: consumer_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$(cd "$1" && pwd)
work=$2
consumer=$src/tests/io/consumer
rm -rf "$work"
mkdir -p "$work"
cd "$work"

step() { echo "--- $*"; }
strict=(-Wall -Wextra -pedantic -Werror)
lib_only=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DYUV_BUILD_VIEWER=OFF -DYUV_BUILD_TOOLS=OFF
          -DYUV_BUILD_TESTS=OFF -DYUV_BUILD_BENCH=OFF)

install_library() {  # NAME EXTRA_CMAKE_ARGS...: installs into $work/NAME-built, moved to $work/NAME
  local name=$1
  shift
  cmake -S "$src" -B "build-$name" "${lib_only[@]}" "$@" >/dev/null
  cmake --build "build-$name" >/dev/null
  cmake --install "build-$name" --prefix "$work/$name-built" >/dev/null
  mv "$work/$name-built" "$work/$name"
}

run_app() {  # PROGRAM
  rm -rf out && mkdir out
  "$1" out | grep -qx "consumer ok"
}

step "static library, installed and moved"
install_library static
prefix=$work/static
libdir=$(dirname "$(find "$prefix" -name libio_stuff.a)")
test -f "$prefix/include/io_stuff/io_stuff.h"
test ! -e "$prefix/include/io_stuff/ppm.h"
[ "$(find "$prefix/include" -type f | wc -l)" -eq 1 ]

step "find_package"
cmake -S "$consumer" -B build-find -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build build-find >/dev/null
run_app build-find/app

step "pkg-config, C++17 and C++20"
for std in c++17 c++20; do
  # shellcheck disable=SC2046
  g++ -std=$std "${strict[@]}" "$consumer/app.cpp" -o "app-pc-$std" \
    $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs io_stuff)
  run_app "./app-pc-$std"
done

step "plain g++ -lio_stuff"
g++ -std=c++17 "${strict[@]}" "$consumer/app.cpp" -I"$prefix/include" -L"$libdir" -lio_stuff \
  -o app-plain
run_app ./app-plain

step "the static library inside a shared object"
g++ -std=c++17 "${strict[@]}" -shared -fPIC "$consumer/plugin.cpp" -I"$prefix/include" \
  -L"$libdir" -lio_stuff -o libplugin.so
g++ -std=c++17 "${strict[@]}" -DCONSUMER_WITH_PLUGIN "$consumer/app.cpp" -I"$prefix/include" \
  -L. -lplugin -Wl,-rpath,"$work" -o app-plugin
run_app ./app-plugin

step "shared library: SONAME, exports, find_package and pkg-config"
install_library shared -DBUILD_SHARED_LIBS=ON
prefix=$work/shared
libdir=$(dirname "$(find "$prefix" -name 'libio_stuff.so' | head -n 1)")
soname=$(objdump -p "$libdir/libio_stuff.so" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = libio_stuff.so.1 ] || { echo "SONAME is '$soname'"; exit 1; }
test -f "$libdir/libio_stuff.so.1"
# Only the six functions and the io_stuff API are exported.
exported=$(nm -D --defined-only "$libdir/libio_stuff.so" | awk '{ print $3 }' | c++filt |
           grep -v -E '^(ReadHeader|ReadPPM|WritePPM|OpenDoubleFile|StoreDoubleFile|StoreUCFile)\(|^io_stuff::(elementCount|readHeader|readImage|writeImage|readDoubleMatrix|storeDoubleMatrix|storeByteMatrix)\(|^_init$|^_fini$' || true)
[ -z "$exported" ] || { echo "also exported:"; echo "$exported"; exit 1; }
cmake -S "$consumer" -B build-find-shared -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build build-find-shared >/dev/null
run_app build-find-shared/app
# shellcheck disable=SC2046
g++ -std=c++20 "${strict[@]}" "$consumer/app.cpp" -o app-pc-shared \
  $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs io_stuff) -Wl,-rpath,"$libdir"
run_app ./app-pc-shared

step "a subproject of a strict parent"
cmake -S "$consumer/parent" -B build-parent -G Ninja -DYUV_SOURCE_DIR="$src" >/dev/null
cmake --build build-parent >/dev/null
run_app build-parent/app

step "the tree without the viewer: io_stuff, its tests and tools, no SDL or X11"
cmake -S "$src" -B build-no-viewer -G Ninja -DYUV_BUILD_VIEWER=OFF -DYUV_BUILD_BENCH=OFF >/dev/null
if grep -E -i '^(SDL2|X11|FONTCONFIG)[A-Z_]*:' build-no-viewer/CMakeCache.txt; then
  echo "the viewer's packages were looked for"
  exit 1
fi
cmake --build build-no-viewer --target io-driver io_ppm_test >/dev/null

echo "consumer test passed"
