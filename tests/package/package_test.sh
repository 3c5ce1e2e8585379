#!/usr/bin/env bash
# Builds the Debian package from the build folder, checks it with lintian and its program with
# hardening-check, installs it with apt-get as a user would, checks what it installed and that
# man shows its manual page, starts the installed /usr/bin/kur on a private desktop, without
# a network, until its window maps (the report that the bank's server cannot be reached is
# closed on the way, as a user would close it), closes the window, and purges the package.
#   KUR_PACKAGE_TEST=1 package_test.sh BUILD_DIR PROBE
# It installs and removes a package on this machine, so it runs only when asked for
# (KUR_PACKAGE_TEST=1; CI asks), as root, with apt-get; otherwise it exits 77 (skipped). It
# refuses (exits 1, saying why) where that could change what was installed before: a kur
# package known to dpkg, a file of the package already there, or another package that
# apt-get would install with it.
set -euo pipefail
build=$1
probe=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/package_guard.sh"

if [ "${KUR_PACKAGE_TEST:-0}" != 1 ]; then
    echo "package test: skipped: it installs and removes a package on this machine;" \
        "KUR_PACKAGE_TEST=1 runs it (as root)"
    exit 77
fi
if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
    echo "package test: skipped (needs root and apt-get)"
    exit 77
fi
offline="$here/../support/offline.sh"
if ! sh "$offline" --check; then
    echo "package test: skipped (no network namespace can be made: unshare --net)"
    exit 77
fi

# Another apt-get (a parallel set-up) holds the lock for a while: wait for it.
apt=(apt-get -o DPkg::Lock::Timeout=600)

refuse() {
    echo "package test: refused: $*; installing and purging the package here would change" \
        "what is installed" >&2
    exit 1
}
state=$(package_state /var/lib/dpkg)
[ -z "$state" ] || refuse "a kur package is on this machine (dpkg: $state)"

# Bounds, as hang guards only: making the package, and the program's start and exit.
readonly CPACK_TIMEOUT_S=300
readonly START_TIMEOUT_S=60
# The whole desktop run: the desktop coming up, the start above, the close.
readonly DESKTOP_TIMEOUT_S=180

work=$(mktemp -d "${TMPDIR:-/tmp}/kur-package.XXXXXX")
installed=0
cleanup() {
    local status=$?
    if [ "$installed" = 1 ]; then
        DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge -y -qq kur >/dev/null || status=1
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT

fail() { echo "package test: $*" >&2; exit 1; }

timeout "$CPACK_TIMEOUT_S" cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(find "$work" -maxdepth 1 -name 'kur_*.deb' | head -n1)
[ -n "$deb" ] || fail "cpack made no kur_*.deb"
echo "package test: $(basename "$deb")"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "Depends lacks the Qt libraries"

# Checked as Debian checks its own packages: lintian finds no error or warning (the package
# overrides none), and hardening-check finds the packaged program built with Debian's
# hardening flags.
for tool in lintian hardening-check readelf; do
    command -v "$tool" >/dev/null ||
        fail "$tool is missing (scripts/install-deps.sh test installs lintian, devscripts and binutils)"
done
# lintian warns that it runs as root, which this test must; the tags go to standard output.
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>"$work/lintian.err" ||
    { cat "$work/lintian.log" "$work/lintian.err" >&2; fail "lintian found errors or warnings"; }
echo "package test: lintian: no error or warning"
dpkg-deb -x "$deb" "$work/unpacked"
# Control-flow protection (IBT and shadow stacks on x86, BTI on arm64, where newer
# hardening-check calls it branch protection) is marked in a program only where every object
# it is linked from carries the mark, the C library's start files included. Where those lack
# it (Debian 12 and 13 on amd64), no program linked here can have it, so it is not asked for;
# nor is the other architecture's kind.
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
start_files=$("${cxx:-c++}" -print-file-name=crt1.o)
start_notes=$(readelf -n "$start_files" 2>/dev/null || true)
hardening=(hardening-check)
if ! grep -q 'x86 feature:.*IBT' <<<"$start_notes"; then
    hardening+=(--nocfprotection)
    echo "package test: hardening-check: control-flow protection not required: the start" \
        "files ($start_files) do not carry it"
fi
checker_options=$(hardening-check --help 2>&1 || true)
if grep -q -- --nobranchprotection <<<"$checker_options" &&
    ! grep -q 'AArch64 feature:.*BTI' <<<"$start_notes"; then
    hardening+=(--nobranchprotection)
    echo "package test: hardening-check: branch protection not required: the start files" \
        "do not carry it"
fi
"${hardening[@]}" "$work/unpacked/usr/bin/kur" >"$work/hardening.log" 2>&1 || {
    cat "$work/hardening.log" >&2
    fail "hardening-check: the packaged program lacks a hardening feature (a release build" \
        "with KUR_HARDENING=ON has them; this one is" \
        "$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")," \
        "$(sed -n 's/^KUR_HARDENING:[A-Z]*=//p' "$build/CMakeCache.txt"))"
}
sed 's/^/package test: /' "$work/hardening.log"
collisions=$(package_collisions "$deb" /)
[ -z "$collisions" ] || refuse "files of the package are already there: $(echo $collisions)"
others=$(apt-get -s install --no-install-recommends "$deb" 2>&1 | other_installs)
[ -z "$others" ] || refuse "apt-get would install other packages with it: $(echo $others)"

installed=1
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "$deb" \
    >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get install failed"; }

for file in /usr/bin/kur /usr/libexec/kur/kur-fetch /usr/share/applications/io.github.kur.Kur.desktop \
    /usr/share/metainfo/io.github.kur.Kur.metainfo.xml /usr/share/man/man1/kur.1.gz \
    /usr/share/doc/kur/copyright /usr/share/doc/kur/changelog.gz \
    /usr/share/icons/hicolor/{16x16,22x22,24x24,32x32,48x48,64x64,128x128,256x256}/apps/kur.png; do
    [ -f "$file" ] || fail "$file was not installed"
done
desktop-file-validate /usr/share/applications/io.github.kur.Kur.desktop ||
    fail "the installed desktop entry does not validate"
appstreamcli validate --no-net /usr/share/metainfo/io.github.kur.Kur.metainfo.xml >/dev/null ||
    fail "the installed metainfo does not validate"
# man finds the installed page and shows it without a complaint from its formatter.
[ "$(man -w kur)" = /usr/share/man/man1/kur.1.gz ] || fail "man kur does not find the installed page"
page=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings kur 2>"$work/man.err") || true
[ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "man kur: the page has faults"; }
for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' ENVIRONMENT FILES; do
    grep -qx "$section" <<<"$page" || fail "man kur shows no $section section"
done

# The installed program fetches from the bank's real server. In a network namespace of its
# own the name lookup fails at once and nothing leaves the machine: the program reports
# that, and the window then opens all the same. It reaches the display through its socket
# file, which no network namespace hides.
result=$("$here/../e2e/run-e2e.sh" --no-a11y --timeout "$DESKTOP_TIMEOUT_S" -- \
    "$probe" --title Kur --timeout "$START_TIMEOUT_S" --settle 500 --dismiss-dialogs --close \
    -- sh "$offline" /usr/bin/kur 2>"$work/desktop.log") || true
echo "$result"
grep -qx 'mapped=1' <<<"$result" || { cat "$work/desktop.log" >&2; fail "the window did not map"; }
grep -qx 'exit=0' <<<"$result" || { cat "$work/desktop.log" >&2; fail "kur did not exit with 0"; }
grep -qx 'dialogs=1' <<<"$result" ||
    { cat "$work/desktop.log" >&2; fail "no report that the bank's server could not be reached"; }

installed=0
DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge -y -qq kur >/dev/null || fail "apt-get purge failed"
[ ! -e /usr/bin/kur ] || fail "/usr/bin/kur is still there after removal"
echo "package test: installed, started, mapped, closed and removed"
