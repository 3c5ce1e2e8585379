#!/usr/bin/env bash
# Builds Kur with the tests and runs the whole suite repeatedly on a loaded machine: busy
# loops on the cores beside `ctest -j<cores> --repeat until-fail:<repeats>`, so a test that
# waits on an order of events only an idle machine gives shows itself. Prints the tests that
# failed and the load they ran under.
#   BUILD_DIR     build folder (default: build-loaded)
#   REPEATS       times each test must pass (default 3)
#   LOAD_LOOPS    busy loops (default: one per core)
#   JOBS          tests run at once (default: one per core)
#   LOAD_CAP_S    seconds after which the busy loops end even if the run goes on (default 5400)
#   KUR_WERROR, KUR_SANITIZE, KUR_PACKAGE_TEST  as for scripts/test.sh
# Arguments go to ctest: `test-loaded.sh -L e2e` loads the machine for the scenarios only.
set -euo pipefail
cd "$(dirname "$0")/.."

cores=$(nproc)
build_dir=${BUILD_DIR:-build-loaded}
repeats=${REPEATS:-3}
loops=${LOAD_LOOPS:-$cores}
jobs=${JOBS:-$cores}
cap=${LOAD_CAP_S:-5400}

# The build runs before the load starts: only the tests are timed against it.
bash scripts/build-tests.sh "$build_dir"

# Each busy loop ends by itself: after the cap (timeout), and within a moment of this
# script's end however it ends, even by SIGKILL (it checks that the script still runs
# between spins). The trap ends them, and a ctest still running, at once on an ordinary
# end or a signal.
script_pid=$$
load_pids=()
ctest_pid=""
stop_load() {
    if [ -n "$ctest_pid" ]; then
        kill "$ctest_pid" 2>/dev/null || true
        ctest_pid=""
    fi
    if [ ${#load_pids[@]} -gt 0 ]; then
        kill "${load_pids[@]}" 2>/dev/null || true
        wait "${load_pids[@]}" 2>/dev/null || true
        load_pids=()
    fi
}
trap stop_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for _ in $(seq "$loops"); do
    timeout --kill-after=2 "$cap" bash -c '
        while kill -0 '"$script_pid"' 2>/dev/null; do
            for ((i = 0; i < 20000; i++)); do :; done
        done' &
    load_pids+=($!)
done
# The load average sampled every 10 s while the tests run, for the summary.
load_log="$build_dir/loaded-loadavg.txt"
: >"$load_log"
timeout --kill-after=2 "$cap" bash -c '
    while kill -0 '"$script_pid"' 2>/dev/null; do
        cut -d" " -f1 /proc/loadavg >>"$1"
        sleep 10
    done' sampler "$load_log" &
load_pids+=($!)

commit=$(git describe --always --dirty 2>/dev/null || echo unknown)
start=$(date -u +%s)
echo "loaded run: $(date -u '+%Y-%m-%d %H:%M UTC'), commit $commit, $loops busy loops on $cores cores, ctest -j$jobs --repeat until-fail:$repeats $*"
status=0
summary_file="$build_dir/loaded-summary.txt"
ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" --repeat until-fail:"$repeats" "$@" \
    >"$summary_file" 2>&1 &
ctest_pid=$!
tail --pid="$ctest_pid" -n +1 -f "$summary_file" &
wait "$ctest_pid" || status=$?
wait "$!" || true
ctest_pid=""
stop_load
end=$(date -u +%s)

summary=$(grep -aE '^[0-9]+% tests passed' "$summary_file" || echo "no ctest summary")
load=$(awk '{ s += $1; if ($1 > m) m = $1 } END {
    if (NR) printf "mean %.1f, max %.1f over %d samples", s / NR, m, NR; else print "not sampled" }' \
    "$load_log")
echo
echo "loaded run: commit $commit, $loops busy loops on $cores cores, ctest -j$jobs, until-fail:$repeats"
echo "loaded run: load average (1 min) $load; $((end - start)) s"
echo "loaded run: $summary"
failed=$(sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \(.*\)$/\1/p' \
    "$summary_file")
if [ -n "$failed" ]; then
    echo "loaded run: failed:"
    sed 's/^/  /' <<<"$failed"
fi
exit "$status"
