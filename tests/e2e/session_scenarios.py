#!/usr/bin/python3
"""End-to-end scenarios of the session's end: the built program ends with exit code 0 on
the signals a desktop ends its programs with, through its window's ordinary close, and in
one line with its own exit code when the X server goes. Run inside run-e2e.sh:

    run-e2e.sh -- /usr/bin/python3 session_scenarios.py --kur PATH --port PORT SCENARIO
"""

import os
import signal
import subprocess
import time

from e2e import (Accessibility, Bank, Failure, Kur, Screen, expect, expect_equal,
                 hold_closed_port, note, out_dir, run_scenarios)
from scenarios import (EXIT_WAIT_S, FIGURES_ONE, PAGE_ONE, STARTUP_WAIT_S, ok_page, wait_alert,
                       wait_fields, wait_main_window)
from tray_scenarios import minimise_to_icon, wait_tray_icon

# Bound on the end after the X server went: the program should be gone within a second;
# this only keeps a hang from stalling the run (the time taken is printed).
DISPLAY_LOST_BOUND_S = 10
# What the program says when the X server goes, and the exit code it then ends with.
DISPLAY_LOST_LINE = "kur: lost the connection to the display; Kur ends."
DISPLAY_LOST_EXIT_CODE = 1


def stderr_lines():
    with open(os.path.join(out_dir(), "kur-stderr.txt"), errors="replace") as text:
        return [line.rstrip("\n") for line in text if line.strip()]


def start_with_sigint(args, disposition):
    """Starts the program with SIGINT handled as disposition (SIG_DFL or SIG_IGN) at its
    start, as a terminal or a background job leaves it; children inherit an ignored signal."""
    previous = signal.signal(signal.SIGINT, disposition)
    try:
        return Kur(args.kur).start()
    finally:
        signal.signal(signal.SIGINT, previous)


def expect_clean_exit(kur, what):
    expect_equal(kur.wait_exit(EXIT_WAIT_S), 0, f"exit code after {what}")


def signals(args):
    """SIGTERM, SIGHUP and SIGINT each end the program with 0 through the window's close:
    with the window open, with the window hidden in the icon, and with the first refresh's
    error box still open before the window was ever shown. SIGINT ignored at the start
    stays ignored."""
    screen = Screen()

    note("-- SIGTERM while the refused first refresh's error box is open")
    closed = hold_closed_port(args.port)
    kur = Kur(args.kur).start()
    try:
        a11y = Accessibility(kur.pid)
        wait_alert(a11y, screen, "the error box of the refused first refresh", STARTUP_WAIT_S)
        kur.process.send_signal(signal.SIGTERM)
        expect_clean_exit(kur, "SIGTERM with the first error box open")
    finally:
        kur.stop()
        closed.close()

    bank = Bank(args.port, [("good page", ok_page(PAGE_ONE), "keep")] * 8).start()
    try:
        for name, sig, hidden in (("SIGTERM", signal.SIGTERM, False),
                                  ("SIGHUP", signal.SIGHUP, True),
                                  ("SIGINT", signal.SIGINT, False)):
            where = "hidden in the icon" if hidden else "open"
            note(f"-- {name} with the window {where}")
            kur = start_with_sigint(args, signal.SIG_DFL)
            try:
                window = wait_main_window(screen, kur.pid)
                wait_tray_icon(screen, kur.pid)
                if hidden:
                    minimise_to_icon(screen, kur.pid, window)
                kur.process.send_signal(sig)
                expect_clean_exit(kur, f"{name} with the window {where}")
            finally:
                kur.stop()

        note("-- SIGINT ignored at the start")
        kur = start_with_sigint(args, signal.SIG_IGN)
        try:
            a11y = Accessibility(kur.pid)
            window = wait_main_window(screen, kur.pid)
            wait_fields(a11y, FIGURES_ONE, "fields after the first refresh", STARTUP_WAIT_S)
            kur.process.send_signal(signal.SIGINT)
            # Had the signal been taken, the program's loop would have closed the window by
            # the time it has answered what came after the signal.
            screen.sync(window["id"])
            expect(kur.running() and screen.top_level_windows(kur.pid),
                   "an ignored SIGINT leaves the program and its window as they were")
            kur.process.send_signal(signal.SIGTERM)
            expect_clean_exit(kur, "SIGTERM after an ignored SIGINT")
        finally:
            kur.stop()
    finally:
        bank.stop()


def display_lost(args):
    """The X server goes while the program runs: it ends at once, in one line on stderr,
    with its exit code for a lost display."""
    bank = Bank(args.port, [("good page", ok_page(PAGE_ONE), "keep")]).start()
    kur = Kur(args.kur)
    try:
        kur.start()
        screen = Screen()
        wait_main_window(screen, kur.pid)
        wait_tray_icon(screen, kur.pid)
        xvfb = int(os.environ["E2E_XVFB_PID"])
        os.kill(xvfb, signal.SIGKILL)
        started = time.monotonic()
        try:
            code = kur.process.wait(DISPLAY_LOST_BOUND_S)
        except subprocess.TimeoutExpired:
            raise Failure(f"kur still runs {DISPLAY_LOST_BOUND_S} s after the X server went")
        note(f"kur ended {time.monotonic() - started:.3f} s after the X server was killed")
        expect_equal(code, DISPLAY_LOST_EXIT_CODE, "exit code after the display was lost")
        lines = stderr_lines()
        expect(lines and lines[-1] == DISPLAY_LOST_LINE and lines.count(DISPLAY_LOST_LINE) == 1,
               f"stderr ends with the one line {DISPLAY_LOST_LINE!r}", lines)
    finally:
        kur.stop()
        bank.stop()


SCENARIOS = {run.__name__: run for run in (signals, display_lost)}


if __name__ == "__main__":
    run_scenarios(__doc__, SCENARIOS)
