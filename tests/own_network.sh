#!/bin/sh
# Runs a test in a network of its own (support/offline.sh: nothing leaves the machine), with
# its loopback up, IPv6 on it, and a hosts file of its own that gives the test's names their
# loopback addresses, so no name it uses is ever asked of a real name server. Skips with
# status 77 where namespaces cannot be made.
#   own_network.sh TEST [ARGS...]
set -eu
offline="$(dirname "$0")/support/offline.sh"
if ! command -v ip >/dev/null || ! sh "$offline" --check; then
    echo "skipped: needs ip and network namespaces"
    exit 77
fi
hosts=$(mktemp)
trap 'rm -f "$hosts"' EXIT
# both.kur-test: an IPv6 and an IPv4 address, in that order (the resolver puts ::1 first);
# v4.kur-test: only the IPv4 one.
cat >"$hosts" <<'HOSTS'
127.0.0.1 localhost
::1 localhost
::1 both.kur-test
127.0.0.1 both.kur-test
127.0.0.1 v4.kur-test
HOSTS
# shellcheck disable=SC2016
sh "$offline" sh -c \
    'ip link set lo up && mount --bind "$0" /etc/hosts && exec "$@"' "$hosts" "$@"
