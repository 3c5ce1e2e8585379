#!/bin/sh
# Runs a test offline (support/offline.sh: only loopback, nothing leaves the machine),
# where the system's resolver asks a name server on 127.0.0.1 that the test
# itself keeps silent. Needs root (unshare); elsewhere it skips with status 77.
#   silent_resolver.sh TEST [ARGS...]
set -eu
offline="$(dirname "$0")/support/offline.sh"
if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null; then
    echo "skipped: needs root and ip"
    exit 77
fi
# A container may forbid namespaces even to root.
if ! sh "$offline" --check; then
    echo "skipped: namespaces are not allowed here"
    exit 77
fi
conf=$(mktemp)
trap 'rm -f "$conf"' EXIT
printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:1\n' >"$conf"
# shellcheck disable=SC2016
sh "$offline" sh -c \
    'ip link set lo up && mount --bind "$0" /etc/resolv.conf && exec "$@"' "$conf" "$@"
