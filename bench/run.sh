#!/usr/bin/env bash
# Builds the benchmarks and runs every measurement of BENCHMARKS.md, then prints the report
# (also kept as $BUILD_DIR/bench-out/report.md). Each figure is a ratio against a floor
# measured in the same run. Takes about eleven minutes, two of them the idle measurements.
#   BUILD_DIR   build folder (default: build-bench); the start-up phases are timed with a
#               second build in BUILD_DIR-trace (-DKUR_STARTUP_TRACE=ON)
#   RUNS        start-ups of each program measured (default: 20)
#   PHASE_RUNS  start-ups of the trace builds timed phase by phase (default: 11)
#   IDLE_S      length of the idle measurement in seconds (default: 60)
#   BENCH_PORT  loopback port the benchmark build of kur fetches its page from (default: 28713,
#               below Linux's ephemeral range, so no connection of another program takes it)
#   BENCH_TLS_PORT  the same for the https build, kur_bench_tls (default: BENCH_PORT + 1)
#   BENCH_CMAKE_ARGS  more CMake settings for every build of the run, split at spaces (for
#               instance -DKUR_HARDENING=OFF, to compare a build without Debian's hardening)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/trust.sh
source bench/trust.sh

bash scripts/install-deps.sh test

# Absolute, so that a build folder outside the source tree works as well as one inside.
build=$(realpath -m "${BUILD_DIR:-build-bench}")
port=${BENCH_PORT:-28713}
trace=$build-trace
tls_port=${BENCH_TLS_PORT:-$((port + 1))}
export RUNS=${RUNS:-20} IDLE_S=${IDLE_S:-60} PHASE_RUNS=${PHASE_RUNS:-11}
export BENCH_CMAKE_ARGS=${BENCH_CMAKE_ARGS:-}
read -r -a extra <<<"$BENCH_CMAKE_ARGS"

# kur is built to fetch its page from a plain-HTTP loopback server of ours, so that start-up
# and idle runs do the whole refresh without leaving the machine.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUR_BENCH=ON \
    -DKUR_RATES_SCHEME=http -DKUR_RATES_HOST=127.0.0.1 -DKUR_RATES_PORT="$port" \
    -DKUR_BENCH_TLS_PORT="$tls_port" "${extra[@]}" >/dev/null
cmake --build "$build" -j"$(($(nproc) < 8 ? $(nproc) : 8))" --target kur kur_bench_tls minimal_qt minimal_qt_openssl resident_qt \
    bench_extract bench_refresh bench_page_server kur_map_probe >/dev/null
# The same program with its start-up marks, only for the phase breakdown.
cmake -S . -B "$trace" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKUR_BENCH=ON -DKUR_STARTUP_TRACE=ON \
    -DKUR_RATES_SCHEME=http -DKUR_RATES_HOST=127.0.0.1 -DKUR_RATES_PORT="$port" \
    -DKUR_BENCH_TLS_PORT="$tls_port" "${extra[@]}" >/dev/null
cmake --build "$trace" -j"$(($(nproc) < 8 ? $(nproc) : 8))" --target kur kur_bench_tls minimal_qt >/dev/null

out=$build/bench-out
rm -rf "$out"
mkdir -p "$out"
{
    echo "date=$(date -u +%Y-%m-%dT%H:%MZ)"
    echo "nproc=$(nproc)"
    echo "cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
    echo "memory=$(free -h | awk '/^Mem:/ {print $2}')"
    echo "kernel=$(uname -r)"
    echo "qt=$(dpkg-query -W -f='${Version}' libqt6core6 2>/dev/null || echo unknown)"
    echo "commit=$(git rev-parse --short HEAD)"
} >"$out/machine.txt"

echo "bench: extraction" >&2
"$build/bench/bench_extract" --benchmark_repetitions=10 --benchmark_out="$out/extract.json" \
    --benchmark_out_format=json >/dev/null
echo "bench: refresh" >&2
"$build/bench/bench_refresh" --benchmark_repetitions=10 --benchmark_out="$out/refresh.json" \
    --benchmark_out_format=json >/dev/null

# shellcheck source=bench/page-servers.sh
source bench/page-servers.sh
start_page_server "$build" "the page server" "$out/page-server.txt" "$port"
# The TLS server sends no session tickets, as many servers do not: then nothing the server
# sends after the handshake acknowledges the client's last handshake message early.
start_page_server "$build" "the TLS page server" "$out/tls-page-server.txt" "$tls_port" \
    --tls "$out/bench-ca.pem" --no-tickets
# The https build trusts the system's CA store with the run's CA installed beside it.
install_ca_beside_system "$out/bench-ca.pem" "$out"
export KUR_TLS_TRUSTED=$out/trusted.pem KUR_TLS_TRUSTED_DIR=$out/certs

# A generous bound: twenty start-ups of each program and the idle minutes.
bash tests/e2e/run-e2e.sh --no-a11y --timeout 1800 -- \
    bash bench/desktop-runs.sh "$out" "$build" "$trace" 2>"$out/desktop.log"

/usr/bin/python3 bench/report.py "$out" | tee "$out/report.md"

# The shipped start-up over a link with Internet-like round trips; it needs root and says so
# when it is skipped.
echo "bench: start-up over a delayed link" >&2
status=0
BUILD_DIR=$build bash bench/delayed-link.sh >"$out/delayed-link.md" || status=$?
if [ "$status" -eq 0 ]; then
    { echo; cat "$out/delayed-link.md"; } | tee -a "$out/report.md"
elif [ "$status" -ne 77 ]; then
    exit "$status"
fi
