#!/bin/sh
# Runs a test in a network and mount namespace of its own (only loopback, nothing leaves
# the machine), where the system's resolver asks a name server on 127.0.0.1 that the test
# itself keeps silent. Needs root (unshare); elsewhere it skips with status 77.
#   silent_resolver.sh TEST [ARGS...]
set -eu
if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null || ! command -v ip >/dev/null; then
    echo "skipped: needs root, unshare and ip"
    exit 77
fi
# A container may forbid namespaces even to root.
if ! unshare --net --mount true 2>/dev/null; then
    echo "skipped: namespaces are not allowed here"
    exit 77
fi
conf=$(mktemp)
trap 'rm -f "$conf"' EXIT
printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:1\n' >"$conf"
unshare --net --mount sh -c \
    'ip link set lo up && mount --bind "$0" /etc/resolv.conf && exec "$@"' "$conf" "$@"
