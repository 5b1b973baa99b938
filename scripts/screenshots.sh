#!/usr/bin/env bash
# Builds the program and saves into docs/ a picture of each tab of the main window and one of
# the result window after a batch encode of a small sample site.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --parallel --target mirvane_screenshots
QT_QPA_PLATFORM=offscreen build/app/mirvane_screenshots docs
