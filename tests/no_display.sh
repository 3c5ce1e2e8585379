#!/bin/sh
# Runs the program with no display to reach and checks that it says so in one line on
# standard error and exits with status 1, instead of Qt's abort.
set -u
program=$1
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE \
    "$program" 2>&1 >/dev/null)
status=$?
expected="kur: cannot open the display; Kur needs a graphical desktop (set DISPLAY)."
if [ "$status" -ne 1 ]; then
    echo "exit status $status, expected 1; standard error was:"
    printf '%s\n' "$err"
    exit 1
fi
if [ "$err" != "$expected" ]; then
    echo "standard error was:"
    printf '%s\n' "$err"
    echo "expected:"
    printf '%s\n' "$expected"
    exit 1
fi
