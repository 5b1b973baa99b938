#!/usr/bin/env bash
# Cross-builds the Windows core, its tests and build-windows/cli/mirvane-cli.exe with Debian's
# mingw-w64, and with --test runs the tests under Wine, once with code page 936 and once with
# code page 1252 (the locale gives Wine its code page).
set -euo pipefail
cd "$(dirname "$0")/.."
run_tests=0
[ "${1:-}" = "--test" ] && run_tests=1
jobs=$(nproc)
cmake -S . -B build-windows -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DMIRVANE_UI=OFF -DMIRVANE_BENCH=OFF -DMIRVANE_TESTS=ON >/dev/null
cmake --build build-windows --parallel "$jobs"
if ((run_tests)); then
  # A throwaway Wine prefix, made once per run; Wine's own messages are silenced.
  prefix=$(mktemp -d /tmp/mirvane-wine-XXXXXX)
  trap 'WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
  export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  for locale in zh_CN.UTF-8 C.UTF-8; do
    echo "-- Windows tests under Wine with LC_ALL=$locale"
    LC_ALL=$locale ctest --test-dir build-windows --output-on-failure
  done
fi
