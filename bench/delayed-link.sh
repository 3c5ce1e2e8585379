#!/usr/bin/env bash
# The shipped start-up over a link with Internet-like round trips: two network namespaces
# on this machine, "near" (the desktop and kur) and "far" (a name server and the TLS page
# server), joined by two vde_switch instances and a wirefilter that holds every frame
# DELAY_MS each way. Nothing else is plugged into the switches and neither namespace has a
# route elsewhere, so nothing leaves the machine. kur is the https build (no session
# tickets from the server, the system's CAs with the run's CA beside them, as in
# bench/run.sh) built to fetch from bank.test, a name that only the far namespace's
# dnsmasq answers: near sees a resolv.conf that points there, with the machine's
# name-service daemons hidden (tests/support/offline.sh does the same).
# Prints a table of the phases' medians and keeps the raw results in OUT.
#   BUILD_DIR     build folder of bench/run.sh (default: build-bench); this run builds its own
#                 in BUILD_DIR-delayed (-DKUR_STARTUP_TRACE=ON, https, host bank.test)
#   DELAY_MS      one-way delay of the link (default: 50)
#   DELAYED_RUNS  start-ups timed, and as many traced for the network phases (default: 9)
#   BENCH_CMAKE_ARGS  more CMake settings for its build, as for bench/run.sh
# Needs root (namespaces, tap interfaces, mounts); exits 77 with a message otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/trust.sh
source bench/trust.sh
PATH=$PATH:/usr/sbin:/sbin

if [ "$(id -u)" -ne 0 ]; then
    echo "delayed-link: skipped: needs root (network namespaces, tap interfaces, mounts)" >&2
    exit 77
fi
if [ ! -c /dev/net/tun ]; then
    echo "delayed-link: skipped: no /dev/net/tun for the switches' tap interfaces" >&2
    exit 77
fi
bash scripts/install-deps.sh test >&2

build=$(realpath -m "${BUILD_DIR:-build-bench}")-delayed
delay=${DELAY_MS:-50}
runs=${DELAYED_RUNS:-9}
out=$build/delayed-out
read -r -a extra <<<"${BENCH_CMAKE_ARGS:-}"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUR_BENCH=ON -DKUR_STARTUP_TRACE=ON \
    -DKUR_RATES_SCHEME=https -DKUR_RATES_HOST=bank.test -DKUR_RATES_PORT=443 \
    "${extra[@]}" >/dev/null
cmake --build "$build" -j"$(($(nproc) < 8 ? $(nproc) : 8))" \
    --target kur bench_page_server kur_map_probe >/dev/null
rm -rf "$out"
mkdir -p "$out"

readonly NEAR_IP=10.250.0.1 FAR_IP=10.250.0.2
# How long a daemon may take to come up, as a hang guard only.
readonly START_S=10
near=kur-near-$$
far=kur-far-$$
work=$(mktemp -d "${TMPDIR:-/tmp}/kur-delayed.XXXXXX")
pids=()
cleanup() {
    local pid
    for file in "$work"/*.pid; do
        [ -f "$file" ] && pids+=("$(cat "$file")")
    done
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    # The daemons are not this shell's children: wait for them to go, for at most START_S.
    for pid in "${pids[@]}"; do
        for _ in $(seq $((START_S * 10))); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    done
    ip netns del "$near" 2>/dev/null || true
    ip netns del "$far" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
wait_for() {  # wait_for WHAT COMMAND...: until COMMAND succeeds, for at most START_S
    local what=$1 tries=$((START_S * 10))
    shift
    until "$@" >/dev/null 2>&1; do
        tries=$((tries - 1))
        if [ "$tries" -le 0 ]; then
            echo "delayed-link: $what not up within ${START_S} s" >&2
            exit 1
        fi
        sleep 0.1
    done
}

# The link: a switch in each namespace with its tap interface there, the wirefilter
# between the switches' sockets.
ip netns add "$near"
ip netns add "$far"
for side in near far; do
    ns=${!side}
    ip netns exec "$ns" vde_switch -s "$work/$side.sw" -tap kur0 --daemon \
        --pidfile "$work/$side.pid"
    wait_for "the $side switch" test -S "$work/$side.sw/ctl"
    # IPv4 only, so that nothing else (router solicitations, address checks) crosses the link.
    ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1
    ip -n "$ns" link set lo up
    ip -n "$ns" link set kur0 up
done
ip -n "$near" addr add "$NEAR_IP/24" dev kur0
ip -n "$far" addr add "$FAR_IP/24" dev kur0
wirefilter -v "$work/near.sw:$work/far.sw" -d "$delay" --daemon --pidfile "$work/wire.pid"
wait_for "the wirefilter" test -s "$work/wire.pid"
# Each side knows the other's hardware address, as a host knows its router's: no address
# resolution crosses the link in the middle of a measured exchange.
mac() { ip -n "$1" -o link show kur0 | sed -n 's|.*link/ether \([0-9a-f:]*\).*|\1|p'; }
ip -n "$near" neigh replace "$FAR_IP" lladdr "$(mac "$far")" dev kur0 nud permanent
ip -n "$far" neigh replace "$NEAR_IP" lladdr "$(mac "$near")" dev kur0 nud permanent

# The far side: the name server (an address for A, no data for AAAA, as a real zone without
# IPv6 answers) and the TLS page server. The page server listens on the far
# namespace's loopback only; connections to FAR_IP:443 are redirected there.
ip netns exec "$far" dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts \
    --bind-interfaces --listen-address="$FAR_IP" --host-record=bank.test,"$FAR_IP" \
    --local=/bank.test/ \
    --user=root --pid-file= --log-queries --log-facility="$out/dns.log" &
pids+=($!)
ip netns exec "$far" "$build/bench/bench_page_server" 443 --tls "$out/bench-ca.pem" \
    --no-tickets --name bank.test >"$out/page-server.txt" 2>"$out/page-server-requests.txt" &
pids+=($!)
wait_for "the page server" grep -q '^[0-9]\+$' "$out/page-server.txt"
ip netns exec "$far" sysctl -qw net.ipv4.conf.all.route_localnet=1 net.ipv4.conf.kur0.route_localnet=1
ip netns exec "$far" nft -f - <<EOF
table ip kur_delayed {
    chain prerouting {
        type nat hook prerouting priority dstnat; policy accept;
        ip daddr $FAR_IP tcp dport 443 dnat to 127.0.0.1:443
    }
}
EOF

# The run's CA installed beside the system's.
install_ca_beside_system "$out/bench-ca.pem" "$out"

# The near side's name look-up: DNS only, to the far name server.
printf 'nameserver %s\noptions attempts:1\n' "$FAR_IP" >"$work/resolv.conf"
sed 's/^hosts:.*/hosts: files dns/' /etc/nsswitch.conf >"$work/nsswitch.conf"
mkdir "$work/empty"

# On a private desktop in the near namespace: a warm-up start, then RUNS start-ups timed by
# the probe with the trace's marks, then RUNS more under strace for the network's phases.
# shellcheck disable=SC2016
ip netns exec "$near" unshare --mount --propagation private -- bash -c '
    set -eu
    work=$1 out=$2 build=$3 runs=$4
    mount --bind "$work/resolv.conf" /etc/resolv.conf
    mount --bind "$work/nsswitch.conf" /etc/nsswitch.conf
    for daemon in /run/nscd /run/systemd/resolve; do
        if [ -d "$daemon" ]; then mount --bind "$work/empty" "$daemon"; fi
    done
    exec bash tests/e2e/run-e2e.sh --no-a11y --timeout 900 -- bash -c "
        set -eu
        probe=(env SSL_CERT_FILE=$out/trusted.pem SSL_CERT_DIR=$out/certs
            $build/tests/package/kur_map_probe --title Kur --timeout 60 --settle 0 --close --)
        \"\${probe[@]}\" $build/src/kur >/dev/null
        for i in \$(seq -w $runs); do
            \"\${probe[@]}\" env KUR_STARTUP_TRACE_FILE=$out/run-\$i.trace $build/src/kur \
                >$out/run-\$i.txt
        done
        for i in \$(seq -w $runs); do
            # The probe itself is traced (and kur through it), so that the window it waits
            # for is that of its own child.
            env SSL_CERT_FILE=$out/trusted.pem SSL_CERT_DIR=$out/certs \
                strace -f -ttt -qq -e trace=connect,sendto,sendmmsg,recvfrom,close \
                -o $out/strace-\$i.txt $build/tests/package/kur_map_probe --title Kur \
                --timeout 60 --settle 0 --close -- $build/src/kur >/dev/null
        done"' delayed-link "$work" "$out" "$build" "$runs" >"$out/desktop.log" 2>&1 || {
    echo "delayed-link: the runs on the desktop failed; see $out/desktop.log" >&2
    exit 1
}

/usr/bin/python3 bench/delayed_link.py "$out" "$delay" | tee "$out/report.md"
