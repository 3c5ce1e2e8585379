#!/usr/bin/env bash
# Runs one command on a private desktop and tears the desktop down afterwards:
# an Xvfb display (on a free display number), the openbox window manager, the trayer
# notification area (XEmbed), and a D-Bus session in which the accessibility bus starts
# on demand. The command sees DISPLAY, XAUTHORITY, XDG_RUNTIME_DIR, E2E_OUT (a folder for
# its logs), E2E_WM, E2E_XVFB_PID and, unless --no-a11y, QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
#
#   run-e2e.sh [--wm openbox|xfwm4|marco|kwin_x11|mutter] [--no-tray] [--no-a11y]
#              [--own-network] [--timeout SECONDS] [--out DIR] -- COMMAND [ARGS...]
#
#   --wm        the window manager (default openbox); the command sees it in E2E_WM
#   --no-tray   start no tray host (for runs that check the program without one)
#   --no-a11y   leave Qt's accessibility bridge off unless an assistive technology asks
#               (for measurements, which forcing it on would skew)
#   --own-network  run the desktop and the command in a network namespace of their own whose
#               only interface is its loopback, and with a folder of X sockets and compiled
#               keymaps of their own (needs root): the fixed port of the bank server, the X
#               display and the D-Bus sockets are then this run's alone, so runs side by side
#               never meet; nothing can leave the machine either
#   --timeout   bound on the whole command (default 240 s); past it everything is ended
#   --out       keep logs and screenshots there (default: a temporary folder, removed)
#
# Exits with the command's status, 124 when the bound ran out, 2 when the desktop
# could not be set up. Every process started here is ended on exit, also on a signal.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# The scenarios import each other from the source tree; Python would leave its compiled
# copies there (__pycache__).
export PYTHONDONTWRITEBYTECODE=1

# How long each piece of the desktop may take to come up: seconds, generous for a
# loaded CI machine, short next to the command's own bound.
readonly START_TIMEOUT_S=20
# How long a process may take to go after SIGTERM before it gets SIGKILL.
readonly STOP_TIMEOUT_S=5
# The screen's size; E2E_SCREEN (WIDTHxHEIGHTxDEPTH) gives a larger one, for a window that
# grows past 1024 pixels on a high-resolution screen.
readonly SCREEN="${E2E_SCREEN:-1024x768x24}"

wm=openbox
with_tray=1
force_a11y=1
own_network=0
limit=240
out=""
arguments=("$@")
while [ $# -gt 0 ]; do
    case "$1" in
        --wm) wm=$2; shift 2 ;;
        --no-tray) with_tray=0; shift ;;
        --no-a11y) force_a11y=0; shift ;;
        --own-network) if [ "$own_network" = 0 ]; then own_network=1; fi; shift ;;
        # Given by the run itself once it is in its namespace: the loopback is brought up.
        --in-own-network) own_network=2; shift ;;
        --timeout) limit=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        --) shift; break ;;
        *) echo "run-e2e: unknown option $1" >&2; exit 2 ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "usage: run-e2e.sh [--wm openbox|xfwm4|marco|kwin_x11|mutter] [--no-tray] [--no-a11y] [--own-network] [--timeout SECONDS] [--out DIR] -- COMMAND [ARGS...]" >&2
    exit 2
fi
case "$wm" in
    openbox|xfwm4|marco|kwin_x11|mutter) ;;
    *) echo "run-e2e: unknown window manager $wm" >&2; exit 2 ;;
esac

for tool in Xvfb "$wm" trayer xdotool xauth mcookie dbus-run-session dbus-daemon import timeout /usr/bin/python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "run-e2e: $tool is missing; scripts/install-deps.sh test installs it" >&2
        exit 2
    fi
done
if ! /usr/bin/python3 -c 'import pyatspi, Xlib' 2>/dev/null; then
    echo "run-e2e: /usr/bin/python3 lacks pyatspi or Xlib; scripts/install-deps.sh test installs them" >&2
    exit 2
fi

# The run starts over in namespaces of its own; unshare execs it in this same process, so a
# signal from CTest's time-out still reaches its cleanup.
if [ "$own_network" = 1 ]; then
    if ! unshare --net --mount -- true 2>/dev/null; then
        echo "run-e2e: no network namespace can be made here (unshare --net needs root)" >&2
        exit 2
    fi
    exec unshare --net --mount -- bash "$0" --in-own-network "${arguments[@]}"
fi
# In its own network namespace every run's X server takes display :0: the abstract socket
# it listens on is per namespace. What is keyed by that number in the file system (the
# socket's file, which Xlib-only clients use, and the compiled keymap) goes to folders that
# only this run sees; the mounts go with the namespace.
if [ "$own_network" = 2 ]; then
    if ! PATH="$PATH:/usr/sbin:/sbin" ip link set lo up; then
        echo "run-e2e: the loopback of the run's own network namespace did not come up" >&2
        exit 2
    fi
    # Scenarios side by side may make it at the same moment (a fresh /tmp has none).
    mkdir -p -m 1777 /tmp/.X11-unix
    for folder in /tmp/.X11-unix /var/lib/xkb; do
        if [ -d "$folder" ] && ! mount -t tmpfs -o mode=1777 kur-e2e "$folder"; then
            echo "run-e2e: no folder of the run's own could be mounted on $folder" >&2
            exit 2
        fi
    done
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kur-e2e.XXXXXX")
if [ -z "$out" ]; then out="$work/out"; fi
mkdir -p "$out"
out=$(cd "$out" && pwd)

started=()   # pids of the desktop's processes, in start order
group=""     # process group of the command (timeout makes one of its own)

stop_pid() {
    local pid=$1 waited=0
    kill -TERM "$pid" 2>/dev/null || return 0
    while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt $((STOP_TIMEOUT_S * 10)) ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanup() {
    local status=$?
    trap - EXIT INT TERM HUP
    # Anything the command left behind is still in its process group.
    if [ -n "$group" ]; then
        kill -TERM -- "-$group" 2>/dev/null || true
        sleep 0.2
        kill -KILL -- "-$group" 2>/dev/null || true
    fi
    local i
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do stop_pid "${started[i]}"; done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# Waits, within START_TIMEOUT_S, until the command in "$@" succeeds.
wait_for() {
    local what=$1 tries=$((START_TIMEOUT_S * 10))
    shift
    while ! "$@" >/dev/null 2>&1; do
        tries=$((tries - 1))
        if [ "$tries" -le 0 ]; then
            echo "run-e2e: $what did not come up within ${START_TIMEOUT_S} s" >&2
            exit 2
        fi
        sleep 0.1
    done
}

# X display: Xvfb picks a free number and writes it to fd 3 once it accepts clients.
# Only clients holding the cookie may connect.
server_auth="$work/server.auth"
export XAUTHORITY="$work/Xauthority"
cookie=$(mcookie)
: >"$server_auth"
: >"$XAUTHORITY"
xauth -q -f "$server_auth" add :0 . "$cookie"
Xvfb -displayfd 3 -screen 0 "$SCREEN" -nolisten tcp -noreset -auth "$server_auth" \
    3>"$work/display" >"$out/xvfb.log" 2>&1 &
started+=($!)
display_ready() { grep -q '^[0-9]\+$' "$work/display"; }
wait_for "Xvfb" display_ready
DISPLAY=":$(cat "$work/display")"
export DISPLAY
# For runs that end the X server under the program.
export E2E_XVFB_PID=${started[0]}
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
wm_ready() { /usr/bin/python3 "$here/xcheck.py" wm; }
tray_ready() { /usr/bin/python3 "$here/xcheck.py" tray; }

# Window manager: it reparents, decorates, and honours WM_DELETE_WINDOW on close.
# Those that read their settings through D-Bus (xfconf, GSettings, KConfig's services) get
# a D-Bus session of their own, without an accessibility bus that would compete with the
# command's; they and what that bus starts keep their settings, cache and data in the run's
# folder, not in the user's own. None composites where it can be told not to: Xvfb has no
# use for it.
wm_env=()
wm_session() {
    local wm_home="$work/wm-home"
    mkdir -p "$wm_home/config" "$wm_home/cache" "$wm_home/data"
    wm_env=(XDG_CONFIG_HOME="$wm_home/config" XDG_CACHE_HOME="$wm_home/cache"
            XDG_DATA_HOME="$wm_home/data")
    env "${wm_env[@]}" dbus-daemon --session --nofork --print-address=4 4>"$work/wm-bus" \
        >"$out/wm-dbus.log" 2>&1 &
    started+=($!)
    wm_bus_ready() { test -s "$work/wm-bus"; }
    wait_for "the window manager's D-Bus session" wm_bus_ready
    wm_env+=(DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$work/wm-bus")" NO_AT_BRIDGE=1)
}
case "$wm" in
    openbox) openbox --sm-disable >"$out/openbox.log" 2>&1 & ;;
    xfwm4)
        wm_session
        env "${wm_env[@]}" xfwm4 --compositor=off --sm-client-disable >"$out/xfwm4.log" 2>&1 &
        ;;
    marco)
        # GSettings in memory: the defaults, nothing written.
        wm_session
        env "${wm_env[@]}" GSETTINGS_BACKEND=memory marco --replace --no-composite \
            >"$out/marco.log" 2>&1 &
        ;;
    kwin_x11)
        wm_session
        env "${wm_env[@]}" KWIN_COMPOSE=N QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" \
            kwin_x11 --replace >"$out/kwin_x11.log" 2>&1 &
        ;;
    mutter)
        # Mutter always composites on X11.
        wm_session
        env "${wm_env[@]}" GSETTINGS_BACKEND=memory mutter --x11 --replace --sm-disable \
            >"$out/mutter.log" 2>&1 &
        ;;
esac
started+=($!)
wait_for "$wm" wm_ready

# Tray host: it must own the notification-area selection before the program starts.
if [ "$with_tray" = 1 ]; then
    trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
        >"$out/trayer.log" 2>&1 &
    started+=($!)
    wait_for "trayer" tray_ready
fi

runtime="$work/runtime"
mkdir -m 700 "$runtime"
echo "run-e2e: desktop on $DISPLAY (tray: $with_tray), logs in $out"

# The command, bounded in time, in a D-Bus session of its own. timeout puts itself and
# everything below it into a new process group, which cleanup ends as a whole.
a11y=()
if [ "$force_a11y" = 1 ]; then a11y=(QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1); fi
status=0
env -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u SESSION_MANAGER -u LC_ALL -u LANGUAGE \
    LANG=C.UTF-8 XDG_RUNTIME_DIR="$runtime" E2E_OUT="$out" E2E_WM="$wm" QT_QPA_PLATFORM=xcb \
    "${a11y[@]}" \
    timeout --kill-after="$STOP_TIMEOUT_S" "$limit" dbus-run-session -- "$@" &
group=$!
wait "$group" || status=$?
if [ "$status" = 124 ]; then
    echo "run-e2e: the command ran past its bound of $limit s and was ended" >&2
fi
exit "$status"
