#!/bin/sh
# Runs a command in a network namespace of its own, whose only interface is its own loopback
# (left down), and a mount namespace in which the machine's name-service daemons are out of
# reach: nothing the command sends can leave the machine, and a name lookup fails at once
# instead of asking the configured resolver. A network namespace alone does not hide the
# sockets of nscd or systemd-resolved, which would look the name up outside it; so the lookup
# is limited to the hosts file and DNS (which has no route out) and their folders are hidden.
#   offline.sh COMMAND [ARGS...]   runs COMMAND there (exec'd once the mounts are made)
#   offline.sh --check             exits 0 if such a namespace can be made here, 1 if not
# As root it uses unshare --net --mount; any other user gets a user namespace of its own as
# well, in which it is root (making the namespaces needs that), as Debian allows by default.
if [ "$(id -u)" -eq 0 ]; then
    namespace="unshare --net --mount"
else
    namespace="unshare --net --mount --map-root-user"
fi
if [ "${1:-}" = --check ]; then
    $namespace -- true >/dev/null 2>&1
    exit
fi
# Both are bound inside the namespace and their names removed before COMMAND starts, so
# nothing is left behind.
lookup=$(mktemp "${TMPDIR:-/tmp}/kur-offline-nsswitch.XXXXXX")
hidden=$(mktemp -d "${TMPDIR:-/tmp}/kur-offline-empty.XXXXXX")
if [ -f /etc/nsswitch.conf ]; then
    sed 's/^hosts:.*/hosts: files dns/' /etc/nsswitch.conf >"$lookup"
fi
# shellcheck disable=SC2016
exec $namespace -- sh -c '
    lookup=$1 hidden=$2
    shift 2
    if [ -f /etc/nsswitch.conf ]; then
        mount --bind "$lookup" /etc/nsswitch.conf || exit 126
    fi
    for daemon in /run/nscd /run/systemd/resolve; do
        if [ -d "$daemon" ]; then
            mount --bind "$hidden" "$daemon" || exit 126
        fi
    done
    rm -f "$lookup"
    rmdir "$hidden"
    exec "$@"' offline.sh "$lookup" "$hidden" "$@"
