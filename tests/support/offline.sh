#!/bin/sh
# Runs a command in a network namespace of its own, whose only interface is its own loopback
# (left down): nothing the command sends can leave the machine, and a name lookup fails at
# once instead of asking the configured resolver.
#   offline.sh COMMAND [ARGS...]   runs COMMAND there (as the same process: unshare execs it)
#   offline.sh --check             exits 0 if such a namespace can be made here, 1 if not
# As root it uses unshare --net; any other user gets a user namespace of its own as well, in
# which it is root (making the network namespace needs that), as Debian allows by default.
if [ "$(id -u)" -eq 0 ]; then
    namespace="unshare --net"
else
    namespace="unshare --net --map-root-user"
fi
if [ "${1:-}" = --check ]; then
    $namespace -- true >/dev/null 2>&1
    exit
fi
exec $namespace -- "$@"
