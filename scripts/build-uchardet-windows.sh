#!/usr/bin/env bash
# Builds the charset detector (uchardet) for Windows from Debian's source package with the
# mingw-w64 cross compiler, as a static library: build-windows/uchardet/{include,lib}. The
# result is kept: a second run does nothing. Usage: build-uchardet-windows.sh BUILD_FOLDER
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
root=$(realpath -m "$build/uchardet")
if [ -f "$root/lib/libuchardet.a" ] && [ -f "$root/include/uchardet/uchardet.h" ]; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
work="$root/work"
rm -rf "$work"
mkdir -p "$work"
# apt-get source needs the archive's source lines: the same archive as the binary lines.
get_source() { (cd "$work" && apt-get source -qq uchardet >/dev/null 2>&1); }
if ! get_source; then
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "-- adding Debian's source lines (deb-src) to fetch uchardet's source package"
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      grep -q 'deb.debian.org' "$f" || continue
      sed 's/^Types: deb$/Types: deb-src/' "$f" |
        $SUDO tee "/etc/apt/sources.list.d/$(basename "$f" .sources)-src.sources" >/dev/null
    done
    if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
        $SUDO tee /etc/apt/sources.list.d/mirvane-deb-src.list >/dev/null
    fi
  fi
  $SUDO apt-get update -qq
  get_source
fi
source_dir=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'uchardet-*' | head -n 1)
[ -n "$source_dir" ] || { echo "uchardet's source package did not unpack" >&2; exit 1; }
cmake -S "$source_dir" -B "$work/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_SHARED_LIBS=OFF \
  -DBUILD_BINARY=OFF -DCMAKE_CROSSCOMPILING_EMULATOR= -Wno-dev >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" --target libuchardet >/dev/null
mkdir -p "$root/lib" "$root/include/uchardet"
cp "$work/build/src/libuchardet.a" "$root/lib/"
cp "$source_dir/src/uchardet.h" "$root/include/uchardet/"
rm -rf "$work"
