#!/usr/bin/env bash
# The package test's guard (package_guard.sh) against a real dpkg database of its own: a
# dummy kur package, made with dpkg-deb, is installed, removed and purged in a temporary
# root, so the machine's own packages are never touched.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/package_guard.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/kur-guard.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check WHAT EXPECTED ACTUAL
    if [ "$2" = "$3" ]; then
        echo "ok: $1"
    else
        echo "FAIL: $1: expected '$2', got '$3'"
        failures=$((failures + 1))
    fi
}

# The dummy: the program and a configuration file, which outlives a removal.
mkdir -p "$work/pkg/DEBIAN" "$work/pkg/usr/bin" "$work/pkg/etc"
printf 'Package: kur\nVersion: 0.0-dummy\nArchitecture: all\nMaintainer: test <test@localhost>\nDescription: dummy\n' \
    >"$work/pkg/DEBIAN/control"
printf '/etc/kur.conf\n' >"$work/pkg/DEBIAN/conffiles"
printf '#!/bin/sh\n' >"$work/pkg/usr/bin/kur"
printf 'setting\n' >"$work/pkg/etc/kur.conf"
dpkg-deb --root-owner-group --build "$work/pkg" "$work/kur.deb" >/dev/null

root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/updates" "$admin/info"
: >"$admin/status"
pkg() { dpkg --root="$root" --force-not-root --force-bad-path --log=/dev/null "$@" >/dev/null; }

check "no state before anything was installed" "" "$(package_state "$admin")"
check "no collision in an empty root" "" "$(package_collisions "$work/kur.deb" "$root")"
pkg -i "$work/kur.deb"
check "an installed package is seen" installed "$(package_state "$admin")"
check "its files collide" "$(printf '/etc/kur.conf\n/usr/bin/kur')" \
    "$(package_collisions "$work/kur.deb" "$root" | sort)"
pkg -r kur
check "a removed package that kept its configuration is seen" config-files \
    "$(package_state "$admin")"
check "its configuration collides" /etc/kur.conf "$(package_collisions "$work/kur.deb" "$root")"
pkg -P kur
check "no state once purged" "" "$(package_state "$admin")"
check "no collision once purged" "" "$(package_collisions "$work/kur.deb" "$root")"
# A file no package owns (a hand-made install) collides all the same.
mkdir -p "$root/usr/bin" && : >"$root/usr/bin/kur"
check "a file no package owns collides" /usr/bin/kur \
    "$(package_collisions "$work/kur.deb" "$root")"

# Simulated installations, as apt-get -s prints them.
check "nothing else to install" "" "$(other_installs <<'SIM'
NOTE: This is only a simulation!
Inst kur (0.1.0 /tmp/kur_0.1.0_amd64.deb)
Conf kur (0.1.0 /tmp/kur_0.1.0_amd64.deb)
SIM
)"
check "a missing dependency is named" "$(printf 'fonts-wine\nlibqt6widgets6')" "$(other_installs <<'SIM'
Inst fonts-wine (8.0~repack-4 Debian:12.8/stable [all])
Inst libqt6widgets6 (6.4.2+dfsg-10 Debian:12.8/stable [amd64])
Inst kur (0.1.0 /tmp/kur_0.1.0_amd64.deb)
Conf fonts-wine (8.0~repack-4 Debian:12.8/stable [all])
SIM
)"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
