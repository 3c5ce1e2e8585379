#!/usr/bin/env bash
# Memory over the day (issue 28): the floor, kur over http and kur as shipped (https) side
# by side on one private desktop (bench/run.sh's: run-e2e.sh, beside resident_qt
# --libraries), each sampled by bench/memory_sampler.py at 1 s and 21 s after its map (after
# the first tick of Timer1), then every ten minutes up to HOUR_S, while the window stays
# open and refreshes every 20 s from the loopback page servers.
#   memory-hour.sh OUT BUILD_DIR
#   HOUR_S (default 3600) length of the run; BENCH_PORT (default 28931) the http server's
#   port, BENCH_PORT + 1 the https server's, as BUILD_DIR was configured
#   (-DKUR_BENCH=ON -DKUR_RATES_SCHEME=http -DKUR_RATES_HOST=127.0.0.1
#   -DKUR_RATES_PORT=BENCH_PORT -DKUR_BENCH_TLS_PORT=BENCH_PORT+1; built: kur kur-fetch
#   kur_bench_tls minimal_qt resident_qt kur_map_probe bench_page_server).
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/trust.sh
source bench/trust.sh
out=$(realpath -m "$1")
build=$(realpath "$2")
export HOUR_S=${HOUR_S:-3600}
port=${BENCH_PORT:-28931}
rm -rf "$out"
mkdir -p "$out"
{
    echo "date=$(date -u +%Y-%m-%dT%H:%MZ)"
    echo "commit=$(git rev-parse --short HEAD)"
    echo "hour_s=$HOUR_S"
} >"$out/machine.txt"

# shellcheck source=bench/page-servers.sh
source bench/page-servers.sh
start_page_server "$build" "the page server" "$out/http-server.txt" "$port"
start_page_server "$build" "the TLS page server" "$out/tls-server.txt" "$((port + 1))" --tls "$out/bench-ca.pem" --no-tickets
install_ca_beside_system "$out/bench-ca.pem" "$out"
# shellcheck source=bench/written-out.sh
source bench/written-out.sh
write_out "$build"

# Bounded by the run's length and a margin for the start-ups and the windows' closing.
bash tests/e2e/run-e2e.sh --no-a11y --timeout "$((HOUR_S + 600))" -- \
    bash bench/memory-hour-runs.sh "$out" "$build" 2>"$out/desktop.log"
/usr/bin/python3 bench/memory_hour.py "$out"
