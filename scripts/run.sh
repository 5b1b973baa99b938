#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset app >/dev/null
cmake --build --preset app --parallel
if [ -x build/app/mirvane ]; then
  exec build/app/mirvane "$@"
fi
echo "Built: $(cd build && ls codec/*.a batch/*.a 2>/dev/null | tr '\n' ' ')"
