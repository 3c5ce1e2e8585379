#!/usr/bin/env bash
# Runs one command on a private desktop and tears it down afterwards: an Xvfb display on a
# free display number, the openbox window manager, the trayer notification area and a D-Bus
# session. The command sees DISPLAY and XAUTHORITY; its exit status is returned.
#
#   with-desktop.sh --probe PATH [--no-tray] -- COMMAND [ARGS...]
#
#   --probe     the kur_map_probe executable, which tells when the tray host is ready
#   --no-tray   start no tray host
set -euo pipefail

# How long each piece of the desktop may take to come up, generous for a loaded machine.
readonly START_TIMEOUT_S=20
readonly SCREEN="1024x768x24"

with_tray=1
probe=""
while [ $# -gt 0 ]; do
    case "$1" in
        --no-tray) with_tray=0; shift ;;
        --probe) probe=$2; shift 2 ;;
        --) shift; break ;;
        *) echo "with-desktop: unknown option $1" >&2; exit 2 ;;
    esac
done
if [ $# -eq 0 ] || [ ! -x "$probe" ]; then
    echo "usage: with-desktop.sh --probe PATH [--no-tray] -- COMMAND [ARGS...]" >&2
    exit 2
fi

for tool in Xvfb openbox trayer xauth mcookie xprop dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "with-desktop: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kur-desktop.XXXXXX")
started=()
cleanup() {
    local status=$? i
    trap - EXIT INT TERM HUP
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        kill -TERM "${started[i]}" 2>/dev/null || true
        wait "${started[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

wait_for() {
    local what=$1 tries=$((START_TIMEOUT_S * 10))
    shift
    until "$@" >/dev/null 2>&1; do
        tries=$((tries - 1))
        if [ "$tries" -le 0 ]; then
            echo "with-desktop: $what did not come up within ${START_TIMEOUT_S} s" >&2
            exit 2
        fi
        sleep 0.1
    done
}

# Xvfb picks a free display number and writes it to fd 3 once it accepts clients; only
# clients holding the cookie may connect.
export XAUTHORITY="$work/Xauthority"
cookie=$(mcookie)
: >"$work/server.auth"
: >"$XAUTHORITY"
xauth -q -f "$work/server.auth" add :0 . "$cookie"
Xvfb -displayfd 3 -screen 0 "$SCREEN" -nolisten tcp -noreset -auth "$work/server.auth" \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
started+=($!)
wait_for Xvfb grep -q '^[0-9]\+$' "$work/display"
export DISPLAY=":$(cat "$work/display")"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
started+=($!)
wait_for openbox sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

if [ "$with_tray" = 1 ]; then
    trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
        >"$work/trayer.log" 2>&1 &
    started+=($!)
    # Ready once it owns the notification-area selection, before any program starts.
    wait_for trayer "$probe" --tray-owned
fi

runtime="$work/runtime"
mkdir -m 700 "$runtime"
env -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u SESSION_MANAGER XDG_RUNTIME_DIR="$runtime" \
    QT_QPA_PLATFORM=xcb dbus-run-session -- "$@"
