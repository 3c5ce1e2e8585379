#!/usr/bin/env bash
# The fetch helper's cost to what the user sees: start-up to the window mapped and to the
# window painted (all of it drawn, from the X server's damage reports: kur_map_probe --paint;
# the figures are in that first paint) and memory
# (bench/run.sh's method: kur_map_probe on a private desktop beside resident_qt --libraries,
# interleaved rounds against the floor) for builds of Kur given by their build folders,
# each over http and as shipped (https). Memory is read one second after the map and, in
# a second set of rounds, 21 s after it: after the first tick of Timer1. The program's
# own figures and its child processes' (a fetch helper holding its connection) apart, and
# its private dirty memory beside its private memory (clean and dirty).
#   fetch-helper.sh OUT NAME=BUILD_DIR...   (the first build's probe, floor and servers)
#   RUNS (default 8) rounds at 1 s, TICK_RUNS (default 3) rounds after the first tick.
# The builds fetch from 127.0.0.1:28755 (http) and :28756 (https), as
# bench builds configured with -DKUR_BENCH=ON -DKUR_RATES_SCHEME=http -DKUR_RATES_HOST=127.0.0.1
# -DKUR_RATES_PORT=28755 -DKUR_BENCH_TLS_PORT=28756 (built: kur kur_bench_tls minimal_qt
# resident_qt kur_map_probe bench_page_server).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/trust.sh
source bench/trust.sh
out=$(realpath -m "$1")
shift
first=${1#*=}
export RUNS=${RUNS:-8} TICK_RUNS=${TICK_RUNS:-3}
rm -rf "$out"
mkdir -p "$out"

# shellcheck source=bench/page-servers.sh
source bench/page-servers.sh
start_page_server "$first" "the page server" "$out/http-server.txt" 28755
start_page_server "$first" "the TLS page server" "$out/tls-server.txt" 28756 --tls "$out/bench-ca.pem" --no-tickets
install_ca_beside_system "$out/bench-ca.pem" "$out"
# shellcheck source=bench/written-out.sh
source bench/written-out.sh
builds=()
for build in "$@"; do builds+=("${build#*=}"); done
write_out "${builds[@]}"

bash tests/e2e/run-e2e.sh --no-a11y --timeout 1800 -- \
    bash bench/fetch-helper-runs.sh "$out" "$@" 2>"$out/desktop.log"
/usr/bin/python3 bench/fetch_helper.py "$out"
