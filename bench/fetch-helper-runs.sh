#!/usr/bin/env bash
# The desktop part of bench/fetch-helper.sh: OUT NAME=BUILD_DIR...
set -euo pipefail
out=$1
shift
first=${1#*=}
probe="$first/tests/package/kur_map_probe"
tls_trust=(SSL_CERT_FILE="$out/trusted.pem" SSL_CERT_DIR="$out/certs")
# Hang guard only.
readonly PROBE_TIMEOUT_S=60

measure() {  # measure FILE SETTLE_MS [ENV=VALUE...] -- PROGRAM
    local file=$1 settle=$2
    shift 2
    local env=()
    while [ "$1" != "--" ]; do env+=("$1"); shift; done
    shift
    env "${env[@]}" "$probe" --title Kur --timeout "$PROBE_TIMEOUT_S" --paint \
        --settle "$settle" --close -- "$@" >"$file"
}

"$first/bench/resident_qt" Resident --libraries >"$out/resident.txt" &
resident=$!
trap 'kill $resident 2>/dev/null || true' EXIT
until grep -q '^ready$' "$out/resident.txt"; do sleep 0.1; done

# round SETTLE_MS TAG I: the floor, then each build over http and https.
round() {
    local settle=$1 tag=$2 i=$3 build name
    measure "$out/$tag-floor-$i.txt" "$settle" -- "$first/bench/minimal_qt"
    for build in "${builds[@]}"; do
        name=${build%%=*}
        measure "$out/$tag-$name-http-$i.txt" "$settle" -- "${build#*=}/src/kur"
        measure "$out/$tag-$name-https-$i.txt" "$settle" "${tls_trust[@]}" -- \
            "${build#*=}/bench/tls/kur"
    done
}
builds=("$@")
round 1000 warm 0 >/dev/null
for i in $(seq "$RUNS"); do
    round 1000 second "$i"
done
for i in $(seq "$TICK_RUNS"); do
    round 21000 tick "$i"
done
