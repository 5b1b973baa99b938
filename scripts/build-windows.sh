#!/usr/bin/env bash
# Cross-builds the Windows core, its tests, build-windows/win32/mirvane.exe (the native Win32
# windows), build-windows/cli/mirvane-cli.exe and the installer
# build-windows/mirvane-VERSION-win64.exe (CPack's NSIS generator) with Debian's mingw-w64 and
# nsis. With --test, runs the tests under Wine, once with code page 936 and once with code page
# 1252 (Wine takes its code pages from the locale), drives the windows of mirvane.exe on an X
# server of their own (tests/faces/test_win32.py, screenshots in build-windows/screenshots/),
# compares mirvane-cli.exe with the Linux program on the same tree
# (tests/cli/CompareWindows.sh) and with the windows of both systems (tests/faces/compare_faces.py),
# and installs and uninstalls the installer in a prefix of its
# own (tests/windows/InstallerTest.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
run_tests=0
[ "${1:-}" = "--test" ] && run_tests=1
jobs=$(nproc)
wine=/usr/lib/wine/wine64

# A throwaway Wine prefix for this run (the build lists the tests by running them), made
# before the build so that its first start is not taken for a slow test. Wine's messages are
# silenced, and it writes no menu entries into the home folder.
prefix=$(mktemp -d /tmp/mirvane-wine-XXXXXX)
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT
# One Wine server, with Wine's own services, for the whole run: test processes started side by
# side would otherwise race to start their own (one may lose its connection), and services
# started by a test would hold its output open.
/usr/lib/wine/wineserver -p
"$wine" wineboot --init >/dev/null 2>&1 || true

# The charset detector, cross-built once from Debian's source package into the build folder.
bash scripts/build-uchardet-windows.sh build-windows
# The "windows" configure preset (CMakePresets.json): cmake/mingw-w64.cmake, into build-windows.
cmake --preset windows >/dev/null
cmake --build build-windows --parallel "$jobs"
(cd build-windows && cpack -G NSIS >/dev/null)
installer=build-windows/$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' \
  build-windows/CPackConfig.cmake).exe
echo "-- $installer"
if ((run_tests)); then
  for locale in zh_CN.UTF-8 C.UTF-8; do
    echo "-- Windows tests under Wine with LC_ALL=$locale"
    LC_ALL=$locale ctest --test-dir build-windows --output-on-failure --parallel "$jobs"
  done
fi
if ((run_tests)); then
  # The windows, under Wine on their own Xvfb display and in their own Wine prefixes (code page
  # 936, then 1252), against mirvane-cli.exe on the same trees.
  echo "-- the Win32 windows under Wine"
  python3 tests/faces/test_win32.py build-windows/win32/mirvane.exe \
    build-windows/cli/mirvane-cli.exe build-windows/screenshots
fi
if ((run_tests)); then
  # The same small tree through the Linux program and mirvane-cli.exe: the same files, byte for
  # byte, and the same rows. The Linux program is the release build's, else a core build's, made
  # up to date first.
  linux_build=build
  [ -f build/build.ninja ] || linux_build=build-linux
  if [ ! -f "$linux_build/build.ninja" ]; then
    cmake -S . -B "$linux_build" -G Ninja -DMIRVANE_UI=OFF -DMIRVANE_BENCH=OFF >/dev/null
  fi
  cmake --build "$linux_build" --parallel "$jobs" --target mirvane-cli
  echo "-- mirvane-cli.exe against the Linux mirvane-cli"
  bash tests/cli/CompareWindows.sh "$linux_build/cli/mirvane-cli" build-windows/cli/mirvane-cli.exe
  # One tree through every face: both command lines, the Qt windows when the Linux build has
  # them, and the Win32 windows once this build makes them. It starts its own X server and
  # Wine prefix.
  echo "-- every face on one tree: the command lines, the Qt windows, the Win32 windows"
  faces=(--cli "$linux_build/cli/mirvane-cli" --exe build-windows/cli/mirvane-cli.exe)
  if grep -q '^MIRVANE_UI:BOOL=ON' "$linux_build/CMakeCache.txt"; then
    cmake --build "$linux_build" --parallel "$jobs" --target mirvane
    faces+=(--app "$linux_build/app/mirvane")
  else
    echo "-- $linux_build has no Qt windows (MIRVANE_UI=OFF): the Qt face is skipped"
  fi
  if [ -f build-windows/win32/mirvane.exe ]; then
    faces+=(--win32 build-windows/win32/mirvane.exe)
  else
    echo "-- build-windows/win32/mirvane.exe does not exist yet: the Win32 face is skipped"
  fi
  python3 tests/faces/compare_faces.py "${faces[@]}"
  echo "-- the installer under Wine"
  bash tests/windows/InstallerTest.sh "$installer"
fi
