#!/usr/bin/env bash
# Kur under GNOME Shell, by hand (gnome-shell and gnome-shell-extension-appindicator are
# heavy and not in scripts/install-deps.sh), with the AppIndicator extension or without;
# the program runs through X11, on the shell's Xwayland display or its X11 session's display
# (gnome_scenarios.py).
# - GNOME Shell 43 (Debian 12) runs nested in a private Xvfb display, where the clicks go.
# - GNOME Shell 45 and later (48 in Debian 13; --nested is gone) runs headless on a virtual
#   monitor, in namespaces of its own (mount, network, process: /tmp, /run and /dev/shm its
#   own, so that its Xwayland takes display :0), and the clicks and keys go in through the
#   shell's own virtual input devices. From 45 on a helper extension turns on the shell's
#   unsafe mode, so that the scenario can use its Eval.
# Either way on a private system bus and D-Bus session, with settings, home and runtime
# folders of its own.
#
#   gnome_check.sh --kur PATH --port PORT [--out DIR] [--x11] with_extension|without_extension
#
# PATH is the end-to-end build (build/tests/e2e/bin/kur), PORT the one it was built for.
# --x11 (45 and later): the shell's X11 session instead, on a private Xvfb display, in the
# same namespaces; the clicks go to that display.
# Exits with the scenario's status (124 past its bound of 120 s), 2 when the shell could not
# be set up, 77 when the shell or the extension is not installed, or (45 and later) no
# namespaces can be made here (they need root).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
export PYTHONDONTWRITEBYTECODE=1
readonly START_TIMEOUT_S=30
readonly EXTENSION=ubuntu-appindicators@ubuntu.com
# From 45 on: the helper extension that turns on the shell's unsafe mode (Eval).
readonly HELPER=kur-e2e-input@kur.invalid

arguments=("$@")
kur="" port="" out="" x11=0
while [ $# -gt 1 ]; do
    case "$1" in
        --kur) kur=$2; shift 2 ;;
        --port) port=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        --x11) x11=1; shift ;;
        *) echo "gnome_check: unknown option $1" >&2; exit 2 ;;
    esac
done
scenario=${1:-}
case "$scenario" in
    with_extension|without_extension) ;;
    *) echo "usage: gnome_check.sh --kur PATH --port PORT [--out DIR] [--x11] with_extension|without_extension" >&2; exit 2 ;;
esac
if [ -z "$kur" ] || [ -z "$port" ]; then
    echo "gnome_check: --kur and --port are needed" >&2
    exit 2
fi
for tool in gnome-shell Xwayland dbus-daemon dbus-run-session xdotool import /usr/bin/python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "gnome_check: $tool is missing" >&2
        exit 77
    fi
done
if [ ! -d "/usr/share/gnome-shell/extensions/$EXTENSION" ]; then
    echo "gnome_check: gnome-shell-extension-appindicator is missing" >&2
    exit 77
fi

# The shell's version decides how it runs: up to 44 nested, later ones headless.
shell_major=$(gnome-shell --version | sed -n 's/^GNOME Shell \([0-9]*\).*/\1/p')
if [ -z "$shell_major" ]; then
    echo "gnome_check: cannot read the version of gnome-shell" >&2
    exit 2
fi
# nested (up to 44), headless (Wayland, 45 and later) or x11 (45 and later, --x11)
session=nested
if [ "$shell_major" -ge 45 ]; then session=headless; fi
if [ "$x11" = 1 ]; then
    if [ "$session" = nested ]; then
        echo "gnome_check: --x11 is for GNOME Shell 45 and later" >&2
        exit 77
    fi
    session=x11
fi
if [ "$session" != headless ] && ! command -v Xvfb >/dev/null; then
    echo "gnome_check: Xvfb is missing" >&2
    exit 77
fi

# From 45 on, the run starts over in namespaces of its own; unshare execs it in this same
# process, so a signal from CTest's time-out still reaches its cleanup. Nested (43), it
# starts over in a network namespace of its own where one can be made (as root): the bank
# server's fixed port is then its own, whatever else on the machine holds that port (a
# scenario of another checkout's suite, say); elsewhere it shares the machine's port.
if [ -z "${KUR_GNOME_OWN_NAMESPACES:-}" ]; then
    if [ "$session" != nested ]; then
        if ! unshare --mount --net --pid --fork --mount-proc -- true 2>/dev/null; then
            echo "gnome_check: no mount, network and process namespaces can be made here (unshare needs root)" >&2
            exit 77
        fi
        KUR_GNOME_OWN_NAMESPACES=1 exec unshare --mount --net --pid --fork --mount-proc -- \
            bash "$0" "${arguments[@]}"
    elif unshare --net -- true 2>/dev/null; then
        KUR_GNOME_OWN_NAMESPACES=1 exec unshare --net -- bash "$0" "${arguments[@]}"
    fi
fi
if [ "$session" != nested ]; then
    for folder in /tmp /run /dev/shm; do
        if ! mount -t tmpfs -o mode=1777 kur-gnome "$folder"; then
            echo "gnome_check: no folder of the run's own could be mounted on $folder" >&2
            exit 2
        fi
    done
    # Xwayland's sockets; mutter wants the folder there, writable by all.
    mkdir -m 1777 /tmp/.X11-unix
fi
if [ -n "${KUR_GNOME_OWN_NAMESPACES:-}" ]; then
    if ! PATH="$PATH:/usr/sbin:/sbin" ip link set lo up; then
        echo "gnome_check: the loopback of the run's own network namespace did not come up" >&2
        exit 2
    fi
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

# Settings in a key file of the session's own: the extension enabled or not, and from 45 on
# the helper that opens the shell's Eval (its unsafe mode) to the scenario.
extensions=()
if [ "$scenario" = with_extension ]; then extensions+=("$EXTENSION"); fi
if [ "$session" != nested ]; then
    helper_dir="$base/data/gnome-shell/extensions/$HELPER"
    mkdir -p "$helper_dir"
    printf '{"uuid": "%s", "name": "Kur end-to-end input", "description": "Eval for the test", "shell-version": ["%s"]}\n' \
        "$HELPER" "$shell_major" >"$helper_dir/metadata.json"
    cat >"$helper_dir/extension.js" <<'EOF'
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

export default class KurInput extends Extension {
    enable() { global.context.unsafe_mode = true; }
    disable() { global.context.unsafe_mode = false; }
}
EOF
    extensions+=("$HELPER")
fi
if [ ${#extensions[@]} -gt 0 ]; then
    list=$(printf "'%s', " "${extensions[@]}")
    printf "[org/gnome/shell]\nenabled-extensions=[%s]\n" "${list%, }" \
        >"$base/config/glib-2.0/settings/keyfile"
fi

export HOME="$base/home" XDG_RUNTIME_DIR="$base/runtime" XDG_CONFIG_HOME="$base/config"
export XDG_CACHE_HOME="$base/cache" XDG_DATA_HOME="$base/data" GSETTINGS_BACKEND=keyfile
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$base/system_bus" XDG_SESSION_TYPE=wayland
if [ "$session" = x11 ]; then XDG_SESSION_TYPE=x11; fi
export XDG_CURRENT_DESKTOP=GNOME MUTTER_DEBUG_DUMMY_MODE_SPECS=1280x1024
export E2E_OUT="$out" BASE="$base" OUT="$out" E2E_GNOME_SESSION="$session"
export KUR="$kur" PORT="$port" SCENARIO="$scenario" HERE="$here" START_TIMEOUT_S
unset WAYLAND_DISPLAY QT_QPA_PLATFORM DISPLAY XAUTHORITY

if [ "$session" = headless ]; then
    dbus-run-session -- bash -c '
        set -euo pipefail
        NO_AT_BRIDGE=1 gnome-shell --wayland --headless --virtual-monitor 1920x1080 \
            --wayland-display=wayland-kur-gnome >"$OUT/gnome-shell.log" 2>&1 &
        shell=$!
        trap "kill $shell 2>/dev/null; wait $shell 2>/dev/null || true" EXIT
        # The shell starts Xwayland itself and names its display in the log; the cookie is
        # a file in the runtime folder. The shell is up once its Eval answers.
        display="" cookie=""
        for _ in $(seq $((START_TIMEOUT_S * 10))); do
            display=$(sed -n "s/.*Using public X11 display \(:[0-9]*\).*/\1/p" "$OUT/gnome-shell.log" | head -n 1)
            cookie=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -n 1 || true)
            if [ -n "$display" ] && [ -n "$cookie" ] && gdbus call --session --dest org.gnome.Shell \
                    --object-path /org/gnome/Shell --method org.gnome.Shell.Eval 1 2>/dev/null |
                    grep -q "^(true,"; then
                break
            fi
            display=""
            sleep 0.1
        done
        if [ -z "$display" ]; then
            echo "gnome_check: the shell, its Xwayland or its Eval did not come up" >&2
            exit 2
        fi
        export DISPLAY=$display XAUTHORITY=$cookie WAYLAND_DISPLAY=wayland-kur-gnome
        echo "gnome_check: GNOME Shell $(gnome-shell --version | sed "s/^GNOME Shell //") headless, Xwayland on $DISPLAY"
        timeout 120 /usr/bin/python3 "$HERE/gnome_scenarios.py" --kur "$KUR" --port "$PORT" "$SCENARIO" 2>&1
    ' 2>"$out/session.log"
    exit
fi

if [ "$session" = x11 ]; then
    # The shell's own X display: the scenario's clicks and screenshots go to it as well.
    exec {displayfd}<> <(:)
    Xvfb -displayfd "$displayfd" -screen 0 1400x1100x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
    pids+=($!)
    read -r -t "$START_TIMEOUT_S" shell_display <&"$displayfd"
    exec {displayfd}>&-
    export DISPLAY=":$shell_display" E2E_NESTED_DISPLAY=":$shell_display"
    dbus-run-session -- bash -c '
        set -euo pipefail
        NO_AT_BRIDGE=1 gnome-shell --x11 --replace >"$OUT/gnome-shell.log" 2>&1 &
        shell=$!
        trap "kill $shell 2>/dev/null; wait $shell 2>/dev/null || true" EXIT
        for _ in $(seq $((START_TIMEOUT_S * 10))); do
            if grep -q "GNOME Shell started" "$OUT/gnome-shell.log"; then break; fi
            if ! kill -0 $shell 2>/dev/null; then break; fi
            sleep 0.1
        done
        if ! grep -q "GNOME Shell started" "$OUT/gnome-shell.log"; then
            echo "gnome_check: the shell did not come up" >&2
            exit 2
        fi
        echo "gnome_check: GNOME Shell $(gnome-shell --version | sed "s/^GNOME Shell //") X11 session on $DISPLAY"
        timeout 120 /usr/bin/python3 "$HERE/gnome_scenarios.py" --kur "$KUR" --port "$PORT" "$SCENARIO" 2>&1
    ' 2>"$out/session.log"
    exit
fi

# The display the shell is nested in; its own screen is 1280x1024 (the frame's place,
# 814,149, lies well inside).
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1400x1100x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
pids+=($!)
read -r -t "$START_TIMEOUT_S" nested_display <&"$displayfd"
exec {displayfd}>&-
export E2E_NESTED_DISPLAY=":$nested_display"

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
