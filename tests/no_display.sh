#!/bin/sh
# Runs the program with no display to reach and checks that it says so in one line on
# standard error and exits with status 1, instead of Qt's abort.
#
#   no_display.sh PROGRAM [NAME TITLE]
#
# With NAME, a copy of the program named NAME (in a temporary folder) is run instead, and
# the line must begin with TITLE, the title that name gives.
# The program is the shipped one, built for the bank's real server: it runs without a network
# of its own, so that a start that went further than it should sends nothing off the machine.
# Exits 77 (skipped) where no network namespace can be made.
set -u
program=$1
title=kur
offline="$(dirname "$0")/support/offline.sh"
if ! sh "$offline" --check; then
    echo "skipped: no network namespace can be made here (unshare --net)"
    exit 77
fi
work=""
if [ $# -ge 3 ]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/kur-no-display.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    cp "$program" "$work/$2"
    program="$work/$2"
    title=$3
fi
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE \
    LANG=C.UTF-8 sh "$offline" "$program" 2>&1 >/dev/null)
status=$?
expected="$title: cannot open the display; Kur needs a graphical desktop (set DISPLAY)."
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
