#!/usr/bin/env bash
# Kur under GNOME Shell 43, by hand (gnome-shell and gnome-shell-extension-appindicator are
# heavy and not in scripts/install-deps.sh): the shell runs nested in a private Xvfb display,
# on a private system bus and D-Bus session, with settings, home and runtime folders of its
# own; the program runs through X11 on the shell's Xwayland display (gnome_scenarios.py).
#
#   gnome_check.sh --kur PATH --port PORT [--out DIR] with_extension|without_extension
#
# PATH is the end-to-end build (build/tests/e2e/bin/kur), PORT the one it was built for.
# Exits with the scenario's status (124 past its bound of 120 s), 2 when the shell could not
# be set up, 77 when the shell or the extension is not installed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
export PYTHONDONTWRITEBYTECODE=1
readonly START_TIMEOUT_S=30
readonly EXTENSION=ubuntu-appindicators@ubuntu.com

kur="" port="" out=""
while [ $# -gt 1 ]; do
    case "$1" in
        --kur) kur=$2; shift 2 ;;
        --port) port=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        *) echo "gnome_check: unknown option $1" >&2; exit 2 ;;
    esac
done
scenario=${1:-}
case "$scenario" in
    with_extension|without_extension) ;;
    *) echo "usage: gnome_check.sh --kur PATH --port PORT [--out DIR] with_extension|without_extension" >&2; exit 2 ;;
esac
if [ -z "$kur" ] || [ -z "$port" ]; then
    echo "gnome_check: --kur and --port are needed" >&2
    exit 2
fi
for tool in gnome-shell Xvfb Xwayland dbus-daemon dbus-run-session xdotool import /usr/bin/python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "gnome_check: $tool is missing" >&2
        exit 77
    fi
done
if [ ! -d "/usr/share/gnome-shell/extensions/$EXTENSION" ]; then
    echo "gnome_check: gnome-shell-extension-appindicator is missing" >&2
    exit 77
fi

keep_out=1
if [ -z "$out" ]; then
    out=$(mktemp -d /tmp/kur-gnome.XXXXXX)
    keep_out=0
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)
base=$(mktemp -d /tmp/kur-gnome-session.XXXXXX)
pids=()
cleanup() {
    local pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid=${pids[i]}
        kill "$pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    done
    rm -rf "$base"
    if [ "$keep_out" = 0 ]; then rm -rf "$out"; fi
}
trap cleanup EXIT
trap 'exit 143' TERM INT

wait_for() {  # what, command...
    local what=$1; shift
    for _ in $(seq $((START_TIMEOUT_S * 10))); do
        if "$@"; then return 0; fi
        sleep 0.1
    done
    echo "gnome_check: $what did not come up within ${START_TIMEOUT_S}s" >&2
    exit 2
}

# A system bus of the session's own: the shell asks it for logind, accounts and the rest,
# and goes on without them.
mkdir -p "$base/home" "$base/runtime" "$base/config/glib-2.0/settings"
chmod 700 "$base/runtime"
cat >"$base/system.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=$base/system_bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/>
<allow receive_sender="*"/></policy></busconfig>
EOF
dbus-daemon --config-file="$base/system.conf" --nofork --nopidfile >"$out/system-bus.log" 2>&1 &
pids+=($!)
wait_for "the system bus" test -S "$base/system_bus"

# The display the shell is nested in; its own screen is 1280x1024 (the frame's place,
# 814,149, lies well inside).
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1400x1100x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
pids+=($!)
read -r -t "$START_TIMEOUT_S" nested_display <&"$displayfd"
exec {displayfd}>&-

# Settings in a key file of the session's own: the extension enabled or not.
if [ "$scenario" = with_extension ]; then
    printf "[org/gnome/shell]\nenabled-extensions=['%s']\n" "$EXTENSION" \
        >"$base/config/glib-2.0/settings/keyfile"
fi

export HOME="$base/home" XDG_RUNTIME_DIR="$base/runtime" XDG_CONFIG_HOME="$base/config"
export XDG_CACHE_HOME="$base/cache" XDG_DATA_HOME="$base/data" GSETTINGS_BACKEND=keyfile
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$base/system_bus" XDG_SESSION_TYPE=wayland
export XDG_CURRENT_DESKTOP=GNOME MUTTER_DEBUG_DUMMY_MODE_SPECS=1280x1024
export E2E_NESTED_DISPLAY=":$nested_display" E2E_OUT="$out" BASE="$base" OUT="$out"
export KUR="$kur" PORT="$port" SCENARIO="$scenario" HERE="$here" START_TIMEOUT_S
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

dbus-run-session -- bash -c '
    set -euo pipefail
    DISPLAY=$E2E_NESTED_DISPLAY NO_AT_BRIDGE=1 gnome-shell --nested --wayland \
        --wayland-display=wayland-kur-gnome >"$OUT/gnome-shell.log" 2>&1 &
    shell=$!
    trap "kill $shell 2>/dev/null; wait $shell 2>/dev/null || true" EXIT
    # The shell starts Xwayland with the display number and the cookie file on its command line.
    xwayland=""
    for _ in $(seq $((START_TIMEOUT_S * 10))); do
        xwayland=$(ps --ppid "$shell" -o args= | grep "^/usr/bin/Xwayland " || true)
        if [ -n "$xwayland" ] && grep -q "GNOME Shell started" "$OUT/gnome-shell.log"; then break; fi
        xwayland=""
        sleep 0.1
    done
    if [ -z "$xwayland" ]; then
        echo "gnome_check: the shell and its Xwayland did not come up" >&2
        exit 2
    fi
    export DISPLAY=$(set -- $xwayland; echo "$2")
    export XAUTHORITY=$(echo "$xwayland" | sed -n "s/.* -auth \([^ ]*\).*/\1/p")
    export WAYLAND_DISPLAY=wayland-kur-gnome
    echo "gnome_check: shell up, Xwayland on $DISPLAY, nested in $E2E_NESTED_DISPLAY"
    timeout 120 /usr/bin/python3 "$HERE/gnome_scenarios.py" --kur "$KUR" --port "$PORT" "$SCENARIO" 2>&1
' 2>"$out/session.log"
