#!/usr/bin/env bash
# The measurements that need a desktop; bench/run.sh runs this on a private one.
#   desktop-runs.sh OUT BUILD [TRACE_BUILD]
set -euo pipefail
out=$1
build=$2
trace=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
probe="$build/tests/package/kur_map_probe"
kur="$build/src/kur"
minimal="$build/bench/minimal_qt"
minimal_openssl="$build/bench/minimal_qt_openssl"
kur_tls="$build/bench/tls/kur"
tk=(/usr/bin/python3 "$here/tk_window.py")
# The https build's trust: the system's store with the run's CA beside it (bench/run.sh).
tls_trust=(SSL_CERT_FILE="$KUR_TLS_TRUSTED" SSL_CERT_DIR="$KUR_TLS_TRUSTED_DIR")

# How long a program may take to map its window or to end, as a hang guard only.
readonly PROBE_TIMEOUT_S=30
# Memory is read this long after the window maps, once the first paint is done.
readonly SETTLE_MS=1000

measure() {  # measure FILE [ENV=VALUE...] -- PROGRAM [ARGS...]
    local file=$1
    shift
    local env=()
    while [ "$1" != "--" ]; do env+=("$1"); shift; done
    shift
    env "${env[@]}" "$probe" --title Kur --timeout "$PROBE_TIMEOUT_S" --settle "$SETTLE_MS" \
        --close -- "$@" >"$file"
}

# Another Qt program stays open throughout, as on a desktop where Qt programs run: it maps
# every page of the libraries it loads (the Qt libraries and theirs), so those pages are
# shared and a program's private memory (Private_Clean + Private_Dirty) is what it adds
# itself: its own code and data, its heap, and the files no other program maps.
# Waits until FILE has a line matching PATTERN (grep -E) while PID runs, for at most
# PROBE_TIMEOUT_S seconds; ends the run otherwise.
wait_for_line() {  # wait_for_line FILE PATTERN PID WHAT
    local tries=$((PROBE_TIMEOUT_S * 10))
    until grep -qE "$2" "$1" 2>/dev/null; do
        tries=$((tries - 1))
        if ! kill -0 "$3" 2>/dev/null || [ "$tries" -le 0 ]; then
            echo "desktop: $4 not seen within ${PROBE_TIMEOUT_S} s" >&2
            exit 1
        fi
        sleep 0.1
    done
}
resident_pid=
start_resident() {  # start_resident [--libraries]
    "$build/bench/resident_qt" Resident "$@" >"$out/resident.txt" &
    resident_pid=$!
    # It says "ready" once its window has painted and the pages are mapped in.
    wait_for_line "$out/resident.txt" '^ready$' "$resident_pid" "resident_qt ready"
}
stop_resident() {
    kill "$resident_pid" 2>/dev/null || true
    wait "$resident_pid" 2>/dev/null || true
}
trap stop_resident EXIT
start_resident --libraries

# A first start of each warms the page cache, so every measured run starts alike.
measure /dev/null -- "$kur"
measure /dev/null -- "$minimal"
measure /dev/null -- "$minimal_openssl"
measure /dev/null "${tls_trust[@]}" -- "$kur_tls"
measure /dev/null -- "${tk[@]}"

echo "desktop: start-up and memory, $RUNS runs each" >&2
for i in $(seq "$RUNS"); do
    measure "$out/startup-kur-$i.txt" -- "$kur"
    measure "$out/startup-minimal-$i.txt" -- "$minimal"
    measure "$out/startup-openssl-$i.txt" -- "$minimal_openssl"
    measure "$out/startup-kurtls-$i.txt" "${tls_trust[@]}" -- "$kur_tls"
    # On a 192 dpi screen the window scales by 25 / 13 and draws its pictures for that; the
    # minimal program's label grows too.
    measure "$out/startup-kur192-$i.txt" QT_FONT_DPI=192 -- "$kur"
    measure "$out/startup-minimal192-$i.txt" QT_FONT_DPI=192 -- "$minimal"
done

# The phases of start-up: the trace builds write a mark at the end of each (the clock and
# CPU time), and the probe adds the start and the mapping. Memory is read in runs of its
# own, since reading it at every mark takes about a millisecond each time.
if [ -n "$trace" ]; then
    echo "desktop: start-up phases, $PHASE_RUNS runs each" >&2
    traced() {  # traced NAME [ENV=VALUE...] -- PROGRAM
        local name=$1
        shift
        rm -f "$out/$name.trace"
        measure "$out/$name.txt" KUR_STARTUP_TRACE_FILE="$out/$name.trace" "$@"
    }
    measure /dev/null -- "$trace/src/kur"
    measure /dev/null -- "$trace/bench/minimal_qt"
    measure /dev/null "${tls_trust[@]}" -- "$trace/bench/tls/kur"
    for i in $(seq -w "$PHASE_RUNS"); do
        traced "phases-kur-$i" -- "$trace/src/kur"
        traced "phases-minimal-$i" -- "$trace/bench/minimal_qt"
        traced "phases-kur192-$i" QT_FONT_DPI=192 -- "$trace/src/kur"
        traced "phases-kurtls-$i" "${tls_trust[@]}" -- "$trace/bench/tls/kur"
    done
    for i in $(seq -w 5); do
        traced "phasemem-kur-$i" KUR_STARTUP_TRACE_MEMORY=1 -- "$trace/src/kur"
        traced "phasemem-minimal-$i" KUR_STARTUP_TRACE_MEMORY=1 -- "$trace/bench/minimal_qt"
        traced "phasemem-kur192-$i" KUR_STARTUP_TRACE_MEMORY=1 QT_FONT_DPI=192 -- "$trace/src/kur"
        traced "phasemem-kurtls-$i" KUR_STARTUP_TRACE_MEMORY=1 "${tls_trust[@]}" \
            -- "$trace/bench/tls/kur"
    done
fi
for i in $(seq $((RUNS / 4 > 3 ? RUNS / 4 : 3))); do
    measure "$out/startup-tk-$i.txt" -- "${tk[@]}"
done

# The same private memory where the other Qt program has only touched what a one-label window
# needs of the libraries: then the library code that only kur runs (menus, tray, status bar)
# is private to it too.
stop_resident
start_resident
echo "desktop: private memory beside a one-label program, 5 runs each" >&2
for i in $(seq 5); do
    measure "$out/plain-kur-$i.txt" -- "$kur"
    measure "$out/plain-minimal-$i.txt" -- "$minimal"
done
stop_resident
start_resident --libraries

# What the Qt process loads that a tray utility may not need: each setting turns one thing
# off, and its saving is measured against kur as it starts by default, in the same run.
variants=(
    "baseline"
    "QT_XCB_GL_INTEGRATION=none"
    "QT_NO_GLIB=1"
    "QT_IM_MODULE=none"
    "QT_XCB_NO_XI2=1"
    "QT_ACCESSIBILITY=0"
    "MALLOC_ARENA_MAX=1"
    "NO_SESSION_BUS"
    "LANG=C"
)
echo "desktop: what each setting saves" >&2
for i in 1 2 3 4 5; do
    for v in "${variants[@]}"; do
        case $v in
            baseline) settings=() ;;
            NO_SESSION_BUS) settings=(-u DBUS_SESSION_BUS_ADDRESS) ;;
            *) settings=("$v") ;;
        esac
        name=${v%%=*}
        env "${settings[@]}" "$probe" --title Kur --timeout "$PROBE_TIMEOUT_S" \
            --settle "$SETTLE_MS" --close --smaps "$out/smaps-$name.txt" -- "$kur" \
            >"$out/variant-$name-$i.txt"
    done
done
"$probe" --title Kur --timeout "$PROBE_TIMEOUT_S" --settle "$SETTLE_MS" --close \
    --smaps "$out/smaps-minimal.txt" -- "$minimal" >/dev/null
"$probe" --title Kur --timeout "$PROBE_TIMEOUT_S" --settle "$SETTLE_MS" --close \
    --smaps "$out/smaps-tk.txt" -- "${tk[@]}" >/dev/null

# Idle: first kur alone, counted from /proc, so that no other window's coming or going (focus
# changes are X events) wakes it; then the minimal program, counted the same way, beside a
# second kur traced with strace to see what each wake-up was (tracing adds wake-ups of its
# own, so that one is not counted). The traced kur maps first, so the minimal program's
# window is the last to map.
echo "desktop: idle, ${IDLE_S} s twice" >&2
idle() {  # idle FILE PROGRAM
    "$probe" --title Kur --timeout "$PROBE_TIMEOUT_S" --settle 3000 --idle "$IDLE_S" --close \
        -- "$2" >"$1"
}
idle "$out/idle-kur.txt" "$kur"
idle "$out/idle-traced.txt" "$kur" &
traced=$!
wait_for_line "$out/idle-traced.txt" '^mapped=' "$traced" "the traced kur's window"
idle "$out/idle-minimal.txt" "$minimal" &
floor=$!
pid=$(sed -n 's/^pid=//p' "$out/idle-traced.txt")
sleep 3
timeout $((IDLE_S - 5)) strace -f -tt -qq -o "$out/idle-strace.txt" -p "$pid" 2>/dev/null || true
wait "$traced" "$floor"
