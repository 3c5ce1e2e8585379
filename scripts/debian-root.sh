#!/usr/bin/env bash
# Runs a command in a fresh Debian root of another release, made from the Debian archive
# with mmdebstrap, holding a clean clone of this checkout's HEAD at /kur.
#   debian-root.sh RELEASE [COMMAND...]   (RELEASE: bookworm, trixie, forky, ...)
#   ROOT_DIR   where the root is kept (default: build-roots/RELEASE); made if it is missing,
#              kept afterwards so that a second run starts at once
#   KEEP_ROOT  0 to remove the root at the end
#   MIRROR     the Debian archive (default: http://deb.debian.org/debian)
# COMMAND runs as root in /kur (default: bash scripts/test.sh). The root gets /proc, /sys,
# /dev, and a /tmp, /run and /dev/shm of its own, in a mount and process namespace of the
# command's own: when the command ends, its mounts and every process it started end with it.
# Needs root (mmdebstrap, unshare).
set -euo pipefail
cd "$(dirname "$0")/.."

release=${1:?usage: debian-root.sh RELEASE [COMMAND...]}
shift
[ $# -gt 0 ] || set -- bash scripts/test.sh
root=${ROOT_DIR:-build-roots/$release}
mirror=${MIRROR:-http://deb.debian.org/debian}

if [ "$(id -u)" -ne 0 ]; then
    echo "debian-root.sh: needs root (it makes a root with mmdebstrap and mounts in it)" >&2
    exit 1
fi
if ! command -v mmdebstrap >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends mmdebstrap debian-archive-keyring >/dev/null
fi

if [ ! -x "$root/bin/bash" ]; then
    rm -rf "$root"
    mkdir -p "$(dirname "$root")"
    # git: the clone below; ca-certificates: what the tests' CA store starts from.
    mmdebstrap --quiet --variant=minbase --include=ca-certificates,git,iproute2 \
        "$release" "$root" "$mirror"
fi

# The project as committed, so the root holds no change of this checkout's; its own build
# folders stay from one run to the next.
if [ ! -d "$root/kur/.git" ]; then
    git clone --quiet --no-hardlinks --no-checkout "$PWD" "$root/kur"
fi
git -C "$root/kur" fetch --quiet "$PWD" HEAD
git -C "$root/kur" checkout --quiet --force --detach FETCH_HEAD
git -C "$root/kur" clean --quiet -d --force
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
# A hosts file as a Debian install has one: the TLS tests reach their server as localhost.
printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$root/etc/hosts"

status=0
# shellcheck disable=SC2016
unshare --mount --pid --fork --mount-proc="$root/proc" --propagation private \
    env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root TERM="${TERM:-dumb}" LANG=C.UTF-8 CI="${CI:-}" \
    KUR_PACKAGE_TEST="${KUR_PACKAGE_TEST:-}" KUR_WERROR="${KUR_WERROR:-}" \
    KUR_SANITIZE="${KUR_SANITIZE:-}" BUILD_DIR="${BUILD_DIR:-}" \
    KUR_SKIP="${KUR_SKIP:-}" \
    bash -c '
        set -e
        root=$1; shift
        # The root a mount of its own (its /proc with it), so that inside it "/" is a mount
        # point, where unshare --mount (the network namespaces of the tests) can make its
        # mounts private.
        mount --rbind "$root" "$root"
        mount -t sysfs sysfs "$root/sys"
        mount --rbind /dev "$root/dev"
        mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
        mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
        mount -t tmpfs -o mode=755 tmpfs "$root/run"
        exec chroot "$root" sh -c "cd /kur && exec \"\$@\"" sh "$@"
    ' sh "$root" "$@" || status=$?

if [ "${KEEP_ROOT:-1}" = 0 ]; then
    rm -rf "$root"
fi
exit "$status"
