#!/usr/bin/python3
"""Kur under GNOME Shell 43, run by gnome_check.sh: the shell nested in an Xvfb display
(E2E_NESTED_DISPLAY, where the clicks go and the screenshots come from), the program through
X11 on the shell's Xwayland display (DISPLAY), with the AppIndicator extension or without.

    gnome_check.sh [--out DIR] with|without
"""

import os
import subprocess

from e2e import Screen, expect, expect_equal, note, out_dir, run_scenarios, wait_until
from scenarios import (EXIT_WAIT_S, SHOW_WAIT_S, STARTUP_WAIT_S, close_and_expect_exit_zero,
                       wait_frame_in_place, wait_main_window)
from tray_scenarios import (SNI_WATCHER, SniHost, active_window, in_client_list, picture,
                            start_program_under_sni)

# The shell's top bar, where the extension draws the icon.
TOP_BAR_HEIGHT = 30
MENU_LABELS = ["Yenile", "Yardım", "Hakkında", None, "Çıkış"]
WM_STATE_NORMAL, WM_STATE_ICONIC = 1, 3


def nested(*args):
    """xdotool on the display the shell is nested in: its input reaches the shell itself."""
    env = dict(os.environ, DISPLAY=os.environ["E2E_NESTED_DISPLAY"])
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=10, env=env)


def top_bar_icon(name):
    """Centre of the icon's blue pixels on the right half of the shell's top bar (its status
    area), or None. The extension draws the icon a shade off its own colours."""
    path = os.path.join(out_dir(), f"{name}.png")
    env = dict(os.environ, DISPLAY=os.environ["E2E_NESTED_DISPLAY"])
    subprocess.run(["import", "-window", "root", path], check=True, timeout=30, env=env)
    width, _, data = picture(path)
    found = [(i // 4 % width, i // 4 // width) for i in range(0, width * TOP_BAR_HEIGHT * 4, 4)
             if i // 4 % width > width // 2 and is_blue(data[i:i + 3])]
    if not found:
        return None
    xs, ys = [p[0] for p in found], [p[1] for p in found]
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


def is_blue(rgb):
    red, green, blue = rgb
    return red < 24 and green < 24 and blue > 96


def wm_state(screen, window):
    state = screen.cardinals(window["id"], "WM_STATE")
    return state[0] if state else None


def hidden(screen, window):
    return "_NET_WM_STATE_HIDDEN" in (screen.cardinals(window["id"], "_NET_WM_STATE") or [])


def leave_overview():
    # The shell starts in its overview; Escape leaves it for the desktop.
    nested("mousemove", 600, 600)
    nested("key", "Escape")


def expect_one_window_after_refresh(screen, bank, kur, window):
    """The first refresh is answered and no report comes up: the main window stays alone."""
    bank.wait_event("response", 0, STARTUP_WAIT_S)
    screen.sync(window["id"])
    expect_equal([w["id"] for w in screen.top_level_windows(kur.pid)], [window["id"]],
                 "the program's windows after the first refresh (no report)")


def without_extension(args):
    """No StatusNotifierItem host: Kur's window opens with its frame at 814,149 and no report;
    minimising gives an ordinary minimised window, which the window list brings back in
    place."""
    screen = Screen()
    bus = SniHost("gnome-shell")
    bank, kur = start_program_under_sni(args)
    try:
        window = wait_main_window(screen, kur.pid)
        leave_overview()
        expect(not bus.has_name(SNI_WATCHER), "no StatusNotifierWatcher without the extension")
        wait_frame_in_place(screen, window["id"], "at start")
        expect_one_window_after_refresh(screen, bank, kur, window)
        subprocess.run(["xdotool", "windowminimize", str(window["id"])], check=True, timeout=10)
        wait_until("an ordinary minimised window: iconic, hidden, still listed",
                   lambda: (wm_state(screen, window) == WM_STATE_ICONIC
                            and hidden(screen, window)
                            and in_client_list(screen, window)), SHOW_WAIT_S)
        note("ok: minimised as an ordinary window, still in _NET_CLIENT_LIST")
        subprocess.run(["xdotool", "windowactivate", str(window["id"])], check=True, timeout=10)
        wait_until("the window back and active",
                   lambda: (wm_state(screen, window) == WM_STATE_NORMAL
                            and active_window(screen) == window["id"]), SHOW_WAIT_S)
        wait_frame_in_place(screen, window["id"], "after restore")
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        kur.stop()
        bank.stop()


def with_extension(args):
    """The extension as StatusNotifierItem host: Kur's item is registered and drawn on the
    top bar, the extension reads Kur's menu and opens it on a right click (Yenile there
    refreshes at once); minimising hides the window, a double-click on the icon (Activate)
    brings it back in place; closing the window takes the item away."""
    screen = Screen()
    host = SniHost("gnome-shell")
    wait_until("the extension's host",
               lambda: host.watcher_property("IsStatusNotifierHostRegistered"), STARTUP_WAIT_S)
    bank, kur = start_program_under_sni(args)
    try:
        window = wait_main_window(screen, kur.pid)
        leave_overview()
        item = wait_until("Kur's item registered", lambda: host.item_of(kur.pid), STARTUP_WAIT_S)
        menu = host.item_property(item, "Menu")
        labels = [None if props.get("type") == "separator" else props.get("label")
                  for _, props in host.menu_layout(item, menu)]
        expect_equal(labels, MENU_LABELS, "the entries of Kur's menu over dbusmenu")
        icon = wait_until("the extension to draw Kur's icon", lambda: top_bar_icon("icon"),
                          SHOW_WAIT_S)
        note(f"icon drawn at {icon}")
        wait_frame_in_place(screen, window["id"], "at start")
        expect_one_window_after_refresh(screen, bank, kur, window)

        # The extension's own menu, from a right click; its first entry, Yenile, refreshes
        # at once (the timer's next refresh comes 20 s after start, past this wait).
        nested("mousemove", *icon)
        nested("click", 3)
        nested("key", "--delay", "200", "Down", "Return")
        bank.wait_event("accept", 1, SHOW_WAIT_S)
        note("ok: Yenile chosen in the extension's menu refreshed")

        for cycle in (1, 2):
            subprocess.run(["xdotool", "windowminimize", str(window["id"])], check=True,
                           timeout=10)
            wait_until("the window hidden in the icon: withdrawn and unlisted",
                       lambda: (wm_state(screen, window) in (None, 0)
                                and not in_client_list(screen, window)), SHOW_WAIT_S)
            nested("mousemove", *icon)
            nested("click", "--repeat", 2, "--delay", 80, 1)
            wait_until("the window back, listed and active, after a double-click",
                       lambda: (in_client_list(screen, window)
                                and active_window(screen) == window["id"]), SHOW_WAIT_S)
            wait_frame_in_place(screen, window["id"], f"after restore {cycle}")
        close_and_expect_exit_zero(screen, kur, window)
        wait_until("the item to leave the watcher", lambda: not host.items(), EXIT_WAIT_S)
    finally:
        kur.stop()
        bank.stop()


if __name__ == "__main__":
    run_scenarios(__doc__, {"without_extension": without_extension,
                            "with_extension": with_extension})
