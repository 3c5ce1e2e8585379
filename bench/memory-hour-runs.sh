#!/usr/bin/env bash
# The desktop part of bench/memory-hour.sh: OUT BUILD_DIR, HOUR_S from the environment.
set -euo pipefail
out=$1
build=$2
probe="$build/tests/package/kur_map_probe"
# 1 s after the map, 21 s (after the first tick), then every ten minutes, the hour last.
times=(1 21)
for ((t = 600; t < HOUR_S; t += 600)); do times+=("$t"); done
times+=("$HOUR_S")

"$build/bench/resident_qt" Resident --libraries >"$out/resident.txt" &
pids=($!)
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
until grep -q '^ready$' "$out/resident.txt"; do sleep 0.1; done

# run NAME [ENV=VALUE...] -- PROGRAM: the program under the probe, its window kept open past
# the last sample, then closed; its sampler beside it.
run() {
    local name=$1 env=()
    shift
    while [ "$1" != "--" ]; do env+=("$1"); shift; done
    shift
    env "${env[@]}" "$probe" --title Kur --timeout 120 --settle "$(((HOUR_S + 5) * 1000))" \
        --close -- "$@" >"$out/$name-probe.txt" &
    pids+=($!)
    /usr/bin/python3 "$(dirname "$0")/memory_sampler.py" "$out/$name-probe.txt" \
        "$out/$name-samples.txt" "${times[@]}" &
    samplers+=($!)
}
samplers=()
run floor -- "$build/bench/minimal_qt"
run kur-http -- "$build/src/kur"
run kur-https SSL_CERT_FILE="$out/trusted.pem" SSL_CERT_DIR="$out/certs" -- \
    "$build/bench/tls/kur"
status=0
for pid in "${samplers[@]}" "${pids[@]:1}"; do wait "$pid" || status=1; done
exit "$status"
