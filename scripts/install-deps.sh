#!/usr/bin/env bash
# Installs the Debian packages that Kur needs, by group:
#   install-deps.sh run    what building and running Kur need (scripts/run.sh)
#   install-deps.sh test   that, and what testing, fuzzing and benchmarking add
#                          (scripts/test.sh, scripts/fuzz.sh, bench/run.sh, CI)
#   install-deps.sh --missing run|test   names what of that group is not installed
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

run_packages=(
  # build
  build-essential cmake pkg-config
  qt6-base-dev qt6-translations-l10n libgl-dev
  # TLS for the rates page (OpenSSL 3) and the CA store it verifies the server with
  libssl-dev ca-certificates
  # the frame hints written to the X server
  libxcb1-dev
  # whether fontconfig knows a face already
  libfontconfig-dev
  # fonts the window registers from the program
  fonts-wine fonts-dejavu-core fonts-dejavu-extra
)

test_packages=(
  # unit tests, benchmarks, formatting, and the scripts' own tools
  libgtest-dev libgmock-dev libbenchmark-dev clang-format git
  # sanitizers and fuzzing; llvm brings llvm-symbolizer for readable stacks of a finding
  clang libclang-rt-dev llvm
  # end-to-end runs: X server, window manager, tray host, input, screenshots, accessibility
  xvfb xauth openbox xfwm4 trayer xdotool x11-utils x11-apps imagemagick
  # StatusNotifierItem hosts for the tray scenarios: xfce4-panel's status tray, LXQt's panel,
  # MATE's panel (its notification area) with MATE's window manager
  xfce4-panel lxqt-panel mate-panel marco
  # Cinnamon's StatusNotifierItem watcher, and libxapp's status icon monitor that its panel
  # shows the items with (through Python's introspection)
  xapp-sn-watcher gir1.2-xapp-1.0
  # the window managers of MATE (with the settings schemas it reads), KDE (with its frame's
  # decoration) and GNOME, for the frame's scenarios
  mate-settings-daemon-common kwin-x11 kwin-style-breeze mutter
  # a Wayland session with an X display: weston with Xwayland, and Qt's Wayland plugin
  weston xwayland qt6-wayland
  # sway, whose bar asks an item to open its menu itself (run headless as an ordinary account)
  sway
  # GNOME Shell (43 nested in Xvfb on Debian 12; 48 headless, and in its X11 session, on
  # Debian 13) with the AppIndicator extension, its StatusNotifierItem host
  gnome-shell gnome-shell-extension-appindicator
  dbus at-spi2-core python3 python3-pyatspi python3-gi python3-xlib libx11-dev
  libxdamage-dev  # the probe's paint timing (tests/package/map_probe.cpp --paint)
  # desktop integration: entry and metainfo checks, the Debian package (cpack's shlibdeps)
  desktop-file-utils appstream dpkg-dev file
  lintian devscripts  # the package test's checks: lintian, and hardening-check (devscripts)
  # benchmarks (bench/run.sh): the Tk window compared with, and tracing of idle wake-ups
  python3-tk strace
  # TLS tests: the openssl tool makes their certificates, nginx serves the page over TLS;
  # the name look-up test and the end-to-end scenarios run in network namespaces of their
  # own (ip brings up their loopback)
  openssl nginx iproute2
  # a TLS 1.2 test server without the secure-renegotiation extension, on GnuTLS
  libgnutls28-dev
  # the racing of address families: nftables drops one family's packets in that namespace
  nftables
  # the start-up over a delayed link (bench/delayed-link.sh): two switches joined by a
  # wirefilter that delays every frame, and a name server on the link's far side
  vde2 dnsmasq-base
)

list_missing=0
if [ "${1:-}" = --missing ]; then list_missing=1; shift; fi
case "${1:-}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: install-deps.sh [--missing] run|test" >&2; exit 2 ;;
esac

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# --missing: only names what is not installed, one package a line.
if [ "$list_missing" = 1 ]; then
  if [ ${#missing[@]} -gt 0 ]; then printf '%s\n' "${missing[@]}"; fi
  exit 0
fi
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # Wait for another apt-get (a parallel run of these scripts) instead of failing on its lock.
  apt=($SUDO apt-get -o DPkg::Lock::Timeout=600)
  "${apt[@]}" update -qq
  # Debian's testing release may lack a package for a while: with
  # KUR_SKIP_MISSING_PACKAGES=1 those are named and left out, and what needs them fails or
  # skips by itself.
  if [ "${KUR_SKIP_MISSING_PACKAGES:-0}" = 1 ]; then
    available=() absent=()
    for p in "${missing[@]}"; do
      policy=$(apt-cache policy "$p" 2>/dev/null)
      if [[ $policy == *"Candidate: "[!\(]* ]]; then
        available+=("$p")
      else
        absent+=("$p")
      fi
    done
    if [ ${#absent[@]} -gt 0 ]; then
      echo "install-deps: not in this release's archive, left out: ${absent[*]}" >&2
    fi
    missing=("${available[@]}")
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
  fi
fi
