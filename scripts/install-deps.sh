#!/usr/bin/env bash
# Installs what building, running and testing Mirvane needs, from Debian 12's packages.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  clang libclang-rt-14-dev
  qt6-base-dev qt6-qpa-plugins qt6-translations-l10n
  libgtest-dev googletest libbenchmark-dev
  fonts-wqy-microhei
  xvfb xauth xdotool x11-apps imagemagick
  help2man bash-completion
  dpkg-dev debhelper fakeroot file lintian desktop-file-utils appstream man-db
  libattr1-dev acl attr btrfs-progs
  libuchardet-dev
  g++-mingw-w64-x86-64-posix wine64 locales nsis
  chromium python3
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
# nginx serves a protected tree in the test of the rule that keeps backups from being served
# (tests/cli/nginx_backups.py runs its own server on the loopback address). Its package would
# start the system's server on port 80: a policy for invoke-rc.d keeps it from running, and
# where systemd runs, the service is disabled.
if ! dpkg-query -W -f='${Status}' nginx 2>/dev/null | grep -q "install ok installed"; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  policy=/usr/sbin/policy-rc.d
  made_policy=""
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    made_policy=1
  fi
  $SUDO apt-get update -qq
  status=0
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nginx ||
    status=$?
  if [ -n "$made_policy" ]; then $SUDO rm -f "$policy"; fi
  if [ -d /run/systemd/system ]; then $SUDO systemctl disable --now nginx >/dev/null 2>&1 || true; fi
  if [ "$status" -ne 0 ]; then exit "$status"; fi
fi
# The Windows tests run under Wine with code page 936, which Wine takes from a zh_CN locale.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN\.utf-\?8$'; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO sed -i 's/^# *\(zh_CN\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^zh_CN\.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
