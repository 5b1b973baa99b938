#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
# the full suite, the Debian packages built from debian/ and checked with the distribution's
# tools, the core tests again under AddressSanitizer and UndefinedBehaviorSanitizer, the jobs,
# the walk and the heart of the windows under ThreadSanitizer, and each fuzz target for a short
# while. The configurations are CMakePresets.json's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
# The GUI tests are listed while building, so the offscreen platform is set for all steps.
export QT_QPA_PLATFORM=offscreen

echo "== build and test"
cmake --preset release >/dev/null
cmake --build --preset release --parallel "$jobs"
ctest --preset release --parallel "$jobs"

echo "== the Debian packages (dpkg-buildpackage, lintian)"
# The suite has run: the package build makes the programs only.
log=$(mktemp)
bash scripts/build-package.sh --nocheck >"$log" 2>&1 || { tail -n 40 "$log"; exit 1; }
rm -f "$log"
bash scripts/check-package.sh build-deb

echo "== core tests under ASan and UBSan"
cmake --preset asan >/dev/null
cmake --build --preset asan --parallel "$jobs"
ctest --preset asan --parallel "$jobs"

echo "== jobs, walk and the heart of the windows under TSan"
# The jobs on their worker threads, the stop, the result queue and the windows' teardown.
cmake --preset tsan >/dev/null
cmake --build --preset tsan --parallel "$jobs"
ctest --preset tsan --parallel "$jobs"

echo "== the Windows core, command line and windows, cross-built and tested under Wine (code pages 936 and 1252)"
bash scripts/build-windows.sh --test

echo "== fuzz targets"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --parallel "$jobs"
seconds=${FUZZ_SECONDS:-30}
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=$(mktemp -d)
  seeds="fuzz/seeds/${name#fuzz_}"
  echo "-- $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=0 "$corpus" \
    $( [ -d "$seeds" ] && echo "$seeds" ) 2>&1 | tail -n 3
  rm -rf "$corpus"
done
echo "== all tests passed"
