#!/usr/bin/python3
"""Kur under GNOME Shell, run by gnome_check.sh, the program through X11 (DISPLAY), with the
AppIndicator extension or without. E2E_GNOME_SESSION says how the shell runs:
- nested (GNOME Shell 43): in an Xvfb display (E2E_NESTED_DISPLAY, where the clicks go and
  the screenshots come from), the program on the shell's Xwayland display;
- headless (45 and later, Wayland): the program on the shell's Xwayland display; the clicks
  and keys go in through the shell's own virtual input devices, and the icon is found
  through the shell's Eval;
- x11 (45 and later): the shell's X11 session on an Xvfb display (E2E_NESTED_DISPLAY too).
From 45 on the shell's Eval is open to the scenario (unsafe mode, through a helper extension).

    gnome_check.sh [--out DIR] [--x11] with_extension|without_extension
"""

import json
import os
import subprocess

from e2e import Failure, Screen, expect, expect_equal, note, out_dir, run_scenarios, wait_until
from scenarios import (EXIT_WAIT_S, SHOW_WAIT_S, STARTUP_WAIT_S, close_and_expect_exit_zero,
                       wait_frame_in_place, wait_main_window, wait_painted)
from tray_scenarios import (SNI_WATCHER, SniHost, active_window, in_client_list, picture,
                            start_program_under_sni)

# The shell's top bar, where the extension draws the icon.
TOP_BAR_HEIGHT = 30
MENU_LABELS = ["Yenile", "Yardım", "Hakkında", None, "Çıkış"]
WM_STATE_NORMAL, WM_STATE_ICONIC = 1, 3
# Minimise and restore from the icon, this many times.
RESTORE_CYCLES = 3
# Whether the extension has built its menu of Kur's icon (it opens no empty menu), and
# whether that menu is open.
MENU_BUILT = """
Object.entries(Main.panel.statusArea).some(
    ([name, actor]) => name.startsWith('appindicator-') && actor && actor.menu.numMenuItems > 0)
"""
MENU_OPEN = """
Object.entries(Main.panel.statusArea).some(
    ([name, actor]) => name.startsWith('appindicator-') && actor && actor.menu.isOpen)
"""


SESSION = os.environ.get("E2E_GNOME_SESSION", "nested")
HEADLESS = SESSION == "headless"
# From 45 on, the shell's Eval is open (gnome_check.sh's helper extension).
EVAL = SESSION != "nested"
# Hide the focused window, as GNOME's keyboard shortcut Super+H does.
MINIMISE_KEYS = ["Super_L", "h"]


def shell_eval(code):
    """Runs JavaScript in the shell (its Eval, open in unsafe mode) and returns its value."""
    from gi.repository import Gio, GLib
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = bus.call_sync("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                          GLib.Variant("(s)", (code,)), GLib.VariantType("(bs)"),
                          Gio.DBusCallFlags.NONE, 10000, None)
    ok, value = reply.unpack()
    if not ok:
        raise Failure(f"the shell's Eval failed: {value}")
    return json.loads(value) if value else None


# The shell's virtual pointer and keyboard, made once: their events take the path of a real
# device's, so the shell, its panel and the extension see a user's clicks and keys.
VIRTUAL_DEVICES = """
const Clutter = imports.gi.Clutter;
const GLib = imports.gi.GLib;
const seat = Clutter.get_default_backend().get_default_seat();
global.kurPointer ??= seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
global.kurKeyboard ??= seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
let time = GLib.get_monotonic_time();
"""


def shell_click(x, y, button=1, repeat=1):
    """Moves the pointer to (x, y) on the shell's screen and clicks there, repeat=2 for a
    double-click (its presses 80 ms apart)."""
    shell_eval(VIRTUAL_DEVICES + f"""
global.kurPointer.notify_absolute_motion(time, {x}, {y});
for (let i = 0; i < {repeat}; i++) {{
    global.kurPointer.notify_button(time += 40000, {button}, Clutter.ButtonState.PRESSED);
    global.kurPointer.notify_button(time += 40000, {button}, Clutter.ButtonState.RELEASED);
}}
""")


def shell_keys(*names):
    """Presses the keys named (Clutter's KEY_ names) together, then lets them go."""
    pressed = "".join(f"global.kurKeyboard.notify_keyval(time += 20000, Clutter.KEY_{n}, "
                      "Clutter.KeyState.PRESSED);\n" for n in names)
    released = "".join(f"global.kurKeyboard.notify_keyval(time += 20000, Clutter.KEY_{n}, "
                       "Clutter.KeyState.RELEASED);\n" for n in reversed(names))
    shell_eval(VIRTUAL_DEVICES + pressed + released)


def shell_icon():
    """Centre of Kur's icon on the top bar as the extension shows it (its one indicator,
    mapped and laid out), or None. The extension adds its indicators to the panel's status
    area as "appindicator-..." (checked on GNOME Shell 48.7 with the extension's version 59,
    as MENU_OPEN is)."""
    found = shell_eval("""
(() => {
    const shown = Object.entries(Main.panel.statusArea).filter(
        ([name, actor]) => name.startsWith('appindicator-') && actor);
    if (shown.length !== 1)
        return null;
    const actor = shown[0][1];
    if (!actor.mapped || !actor.visible)
        return null;
    const [x, y] = actor.get_transformed_position();
    const [width, height] = actor.get_transformed_size();
    // Not yet laid out: no place, or none that is a number.
    return width > 0 && height > 0 && x >= 0 && y >= 0 ? [x, y, width, height] : null;
})()
""")
    if not found:
        return None
    x, y, width, height = found
    return int(x + width / 2), int(y + height / 2)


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
    if HEADLESS:
        shell_eval("Main.overview.hide()")
        wait_until("the overview left", lambda: not shell_eval("Main.overview.visible"),
                   SHOW_WAIT_S)
        return
    nested("mousemove", 600, 600)
    nested("key", "Escape")


def find_icon():
    return shell_icon() if HEADLESS else top_bar_icon("icon")


def click(x, y, button=1, repeat=1):
    """A click on the shell's screen, as a user's."""
    if HEADLESS:
        shell_click(x, y, button, repeat)
        return
    nested("mousemove", x, y)
    if repeat == 1:
        nested("click", button)
    else:
        nested("click", "--repeat", repeat, "--delay", 80, button)


def keys(*names):
    """Keys typed one after the other (Clutter's and xdotool's names agree for these)."""
    if HEADLESS:
        for name in names:
            shell_keys(name)
        return
    nested("key", "--delay", "200", *names)


def minimise(screen, window, cycle):
    """The window manager's minimise, asked for as a program asks (WM_CHANGE_STATE); from
    GNOME Shell 45 on, in the second cycle GNOME's own shortcut, Super+H, on the focused
    window."""
    if SESSION != "nested" and cycle == 2:
        wait_until("the window focused", lambda: active_window(screen) == window["id"],
                   SHOW_WAIT_S)
        if HEADLESS:
            shell_keys(*MINIMISE_KEYS)
        else:
            nested("key", "super+h")
        return
    subprocess.run(["xdotool", "windowminimize", str(window["id"])], check=True, timeout=10)


def expect_one_window_after_refresh(screen, bank, kur, window):
    """The first refresh is answered and no report comes up: the main window stays alone."""
    bank.wait_event("response", 0, STARTUP_WAIT_S)
    screen.sync(window["id"])
    expect_equal([w["id"] for w in screen.top_level_windows(kur.pid)], [window["id"]],
                 "the program's windows after the first refresh (no report)")


def without_extension(args):
    """No StatusNotifierItem host: Kur's window opens painted, with its frame at 814,149 and
    no report; minimising gives an ordinary minimised window, which the window list brings
    back painted and in place."""
    screen = Screen()
    bus = SniHost("gnome-shell")
    bank, kur = start_program_under_sni(args)
    try:
        window = wait_main_window(screen, kur.pid)
        leave_overview()
        expect(not bus.has_name(SNI_WATCHER), "no StatusNotifierWatcher without the extension")
        wait_frame_in_place(screen, window["id"], "at start")
        wait_painted(window["id"], "at start")
        expect_one_window_after_refresh(screen, bank, kur, window)
        minimise(screen, window, 1)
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
        wait_painted(window["id"], "after restore")
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        kur.stop()
        bank.stop()


def with_extension(args):
    """The extension as StatusNotifierItem host: Kur's item is registered and drawn on the
    top bar, the window opens painted at its place, the extension reads Kur's menu and opens
    it on a right click (Yenile there refreshes at once); minimising hides the window, a
    double-click on the icon (Activate) brings it back painted and in place, three times;
    closing the window takes the item away."""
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
        icon = wait_until("the extension to draw Kur's icon", find_icon, SHOW_WAIT_S)
        note(f"icon drawn at {icon}")
        wait_frame_in_place(screen, window["id"], "at start")
        wait_painted(window["id"], "at start")
        expect_one_window_after_refresh(screen, bank, kur, window)

        # The extension's own menu, from a right click; its first entry, Yenile, refreshes
        # at once (the timer's next refresh comes 20 s after start, past this wait).
        if EVAL:
            wait_until("the extension's menu built", lambda: shell_eval(MENU_BUILT),
                       SHOW_WAIT_S)
        click(*icon, button=3)
        if EVAL:
            wait_until("the extension's menu open", lambda: shell_eval(MENU_OPEN), SHOW_WAIT_S)
        keys("Down", "Return")
        bank.wait_event("accept", 1, SHOW_WAIT_S)
        note("ok: Yenile chosen in the extension's menu refreshed")

        for cycle in range(1, RESTORE_CYCLES + 1):
            minimise(screen, window, cycle)
            wait_until("the window hidden in the icon: withdrawn and unlisted",
                       lambda: (wm_state(screen, window) in (None, 0)
                                and not in_client_list(screen, window)), SHOW_WAIT_S)
            click(*icon, repeat=2)
            wait_until("the window back, listed and active, after a double-click",
                       lambda: (in_client_list(screen, window)
                                and active_window(screen) == window["id"]), SHOW_WAIT_S)
            wait_frame_in_place(screen, window["id"], f"after restore {cycle}")
            wait_painted(window["id"], f"after restore {cycle}")
        close_and_expect_exit_zero(screen, kur, window)
        wait_until("the item to leave the watcher", lambda: not host.items(), EXIT_WAIT_S)
    finally:
        kur.stop()
        bank.stop()


if __name__ == "__main__":
    run_scenarios(__doc__, {"without_extension": without_extension,
                            "with_extension": with_extension})
