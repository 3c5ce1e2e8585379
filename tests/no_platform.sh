#!/bin/sh
# Runs the program where no window-system platform can open a display and checks, for each
# case, that it says what is missing in one line of its own on standard error and exits with
# status 1, instead of Qt's abort (status 134).
#
#   no_platform.sh PROGRAM
#
# The program is the shipped one, run without a network of its own as in no_display.sh.
# Exits 77 (skipped) where no network namespace can be made.
set -u
program=$1
offline="$(dirname "$0")/support/offline.sh"
if ! sh "$offline" --check; then
    echo "skipped: no network namespace can be made here (unshare --net)"
    exit 77
fi
# The session's runtime folder of the run: empty, so no compositor's socket is in it.
runtime=$(mktemp -d "${TMPDIR:-/tmp}/kur-no-platform.XXXXXX")
trap 'rm -rf "$runtime"' EXIT
failed=0

# check NAME EXPECTED-LINE VARIABLE=VALUE...
check() {
    name=$1 expected="kur: cannot open the display; $2"
    shift 2
    err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE \
        LANG=C.UTF-8 XDG_RUNTIME_DIR="$runtime" "$@" sh "$offline" "$program" 2>&1 >/dev/null)
    status=$?
    if [ "$status" -ne 1 ] || [ "$err" != "$expected" ]; then
        echo "$name: exit status $status (expected 1); standard error was:"
        printf '%s\n' "$err"
        echo "expected:"
        printf '%s\n' "$expected"
        failed=1
    else
        echo "ok: $name"
    fi
}

# A Wayland display whose compositor is not there, and no X display.
check wayland_display_without_compositor \
    "Kur needs a graphical desktop (set DISPLAY)." WAYLAND_DISPLAY=wayland-kur-none
# A platform the user asks for that Qt does not have.
check requested_platform_not_installed \
    'the platform "nosuch" that QT_QPA_PLATFORM names is not installed.' QT_QPA_PLATFORM=nosuch
# Qt's Wayland platform asked for (scripts/install-deps.sh test installs it), no compositor.
check requested_wayland_without_compositor \
    'the platform "wayland" that QT_QPA_PLATFORM names could not start.' \
    QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=wayland-kur-none
# Qt's X11 platform asked for, no X display.
check requested_x11_without_display \
    "Kur needs a graphical desktop (set DISPLAY)." QT_QPA_PLATFORM=xcb
exit "$failed"
