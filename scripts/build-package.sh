#!/usr/bin/env bash
# Builds the Debian packages mirvane-cli and mirvane from debian/ with dpkg-buildpackage, in a
# copy of the sources under build-deb/ (dpkg-buildpackage writes its results beside the source
# folder): build-deb/mirvane-cli_<version>_<arch>.deb, build-deb/mirvane_<version>_<arch>.deb
# and their .changes. Extra arguments go to dpkg-buildpackage.
#   --nocheck  build neither the tests nor the benchmarks (the test command has run them)
# A compiler launcher in the environment (CMAKE_CXX_COMPILER_LAUNCHER=ccache) is used.
set -euo pipefail
cd "$(dirname "$0")/.."
options=()
profiles=()
for argument in "$@"; do
  case $argument in
    --nocheck) options+=(nocheck); profiles=(-Pnocheck) ;;
    *) break ;;
  esac
  shift
done
out=build-deb
rm -rf "$out"
mkdir -p "$out/src"
# The sources as they stand, without build folders and the repository itself.
tar -C . --exclude='./build*' --exclude='./.git' --exclude='./obj-*' --exclude='./out' \
  -cf - . | tar -C "$out/src" -xf -
options+=("parallel=$(nproc)")
cd "$out/src"
DEB_BUILD_OPTIONS="${options[*]} ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -us -uc -b "${profiles[@]}" "$@"
