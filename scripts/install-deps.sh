#!/usr/bin/env bash
# Installs what building, running and testing Mirvane needs, from Debian 12's packages.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  clang libclang-rt-14-dev
  qt6-base-dev qt6-qpa-plugins qt6-translations-l10n
  libgtest-dev googletest libbenchmark-dev
  fonts-wqy-microhei
  xvfb xauth
  help2man bash-completion
  dpkg-dev fakeroot file lintian desktop-file-utils appstream man-db
  libattr1-dev acl attr
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
