#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Kur needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config clang-format
  qt6-base-dev qt6-translations-l10n libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # sanitizers and fuzzing
  clang libclang-rt-14-dev
  # fonts the window registers from the program
  fonts-wine fonts-dejavu-core fonts-dejavu-extra
  # end-to-end runs: X server, window manager, tray host, input, screenshots, accessibility
  xvfb xauth openbox trayer xdotool x11-utils x11-apps imagemagick
  dbus at-spi2-core python3 python3-pyatspi python3-gi python3-xlib
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
