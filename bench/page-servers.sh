# shellcheck shell=bash
# The benchmarks' loopback page servers, sourced by the scripts that start them: each runs in
# the background and ends with the script.

# How long a page server may take to listen, as a hang guard only.
readonly SERVER_START_S=10
page_servers=()
trap 'kill "${page_servers[@]}" 2>/dev/null || true' EXIT
# start_page_server BUILD WHAT OUTPUT PORT [--tls CA_FILE ...]: starts BUILD's page server with
# its output in OUTPUT and waits until it prints its port, which it does once it listens; one
# that cannot listen ends the script. Its standard error (each exchange's time from the
# handshake's end to the request) goes to OUTPUT's name ending in -requests.txt.
start_page_server() {
    local build=$1 what=$2 output=$3 tries=$((SERVER_START_S * 10))
    shift 3
    "$build/bench/bench_page_server" "$@" >"$output" 2>"${output%.txt}-requests.txt" &
    page_servers+=($!)
    until grep -q '^[0-9]\+$' "$output"; do
        tries=$((tries - 1))
        if ! kill -0 "${page_servers[-1]}" 2>/dev/null; then
            echo "bench: $what ended before it listened on port $1" >&2
            exit 1
        elif [ "$tries" -le 0 ]; then
            echo "bench: $what did not listen on port $1 within ${SERVER_START_S} s" >&2
            exit 1
        fi
        sleep 0.1
    done
}
