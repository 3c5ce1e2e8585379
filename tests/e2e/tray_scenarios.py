#!/usr/bin/python3
"""End-to-end scenarios of the notification-area icon and the menus: the built program on
a desktop with the openbox window manager and the trayer tray host (XEmbed), driven through
xdotool. Run inside run-e2e.sh like scenarios.py:

    run-e2e.sh [--no-tray] -- /usr/bin/python3 tray_scenarios.py --kur PATH --port PORT SCENARIO

The tray's pop-up menu is not in the accessibility tree, so menus are found as the
program's pop-up-menu windows and compared by their pictures.
"""

import argparse
import os
import subprocess
import sys

import Xlib.error
import Xlib.X

from e2e import Accessibility, Bank, Kur, Screen, expect, expect_equal, main_guard
from e2e import note, out_dir, stop_process, wait_until
from scenarios import (EXIT_WAIT_S, FIGURES_ONE, PAGE_ONE, SHOW_WAIT_S, STARTUP_WAIT_S,
                       close_and_expect_exit_zero, ok_page, wait_alert, wait_fields,
                       wait_main_window)

HERE = os.path.dirname(os.path.abspath(__file__))
ICONS = os.path.join(HERE, "..", "..", "resources", "icons", "hicolor")
# The tray host as run-e2e.sh starts it: a strip at the top right of the screen.
TRAYER = ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
          "--height", "24", "--SetDockType", "true"]

NO_TRAY_MESSAGE = "Error reading TrayIcon1.Visible: Cannot Create System Shell Notification Icon."


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=10)


def picture(path):
    """(width, height, RGBA bytes) of a PNG, through ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True, timeout=30,
                          capture_output=True, text=True).stdout.split()
    data = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True, timeout=30,
                          capture_output=True).stdout
    return int(size[0]), int(size[1]), data


def window_picture(window, name):
    path = os.path.join(out_dir(), f"{name}.png")
    Screen.screenshot(path, window["id"])
    return picture(path)


def popup_menus(screen, pid):
    """The program's pop-up menus on screen: its windows that bypass the window manager
    (Qt marks them as ordinary windows otherwise), apart from its icon in the tray."""
    menus = []
    for window in screen.top_level_windows(pid):
        try:
            if window["window"].get_attributes().override_redirect:
                menus.append(window)
        except Xlib.error.XError:
            continue  # closed while it was looked at
    return menus


def no_popup_menu(screen, pid):
    return not popup_menus(screen, pid)


def wait_one_popup_menu(screen, pid, what):
    menus = wait_until(what, lambda: popup_menus(screen, pid) or None, SHOW_WAIT_S)
    expect_equal(len(menus), 1, f"one pop-up menu open: {what}")
    menu = menus[0]
    note(f"pop-up menu 0x{menu['id']:x} {menu['width']}x{menu['height']}+{menu['x']}+{menu['y']}")
    return menu


def close_popup_menu(screen, pid):
    xdotool("key", "Escape")
    wait_until("the pop-up menu to close", lambda: no_popup_menu(screen, pid), SHOW_WAIT_S)


def wait_tray_icon(screen, pid, what="the icon to appear in the tray"):
    icons = wait_until(what, lambda: screen.tray_icons(pid) or None, STARTUP_WAIT_S)
    expect_equal(len(icons), 1, "one icon of the program in the tray")
    icon = icons[0]
    note(f"tray icon 0x{icon['id']:x} {icon['width']}x{icon['height']}+{icon['x']}+{icon['y']}")
    return icon


def centre(window):
    return window["x"] + window["width"] // 2, window["y"] + window["height"] // 2


def check_icon_shows_mainicon(icon):
    """The docked icon shows the program's icon at the tray's size: every opaque pixel of
    the drawn picture of that size, where the tray host shows through the others."""
    reference = os.path.join(ICONS, f"{icon['width']}x{icon['height']}", "apps", "kur.png")
    expect(os.path.exists(reference), f"a drawn icon of the tray's size {reference}")
    width, height, want = picture(reference)
    shown_width, shown_height, shown = window_picture(icon, "tray-icon")
    expect_equal((shown_width, shown_height), (width, height), "size of the icon's window")
    opaque = [i for i in range(0, len(want), 4) if want[i + 3] == 255]
    wrong = [i // 4 for i in opaque if shown[i:i + 3] != want[i:i + 3]]
    expect(opaque and not wrong, f"the icon's {len(opaque)} opaque pixels as drawn",
           wrong[:10])


def active_window(screen):
    reply = screen.root.get_full_property(screen.atom("_NET_ACTIVE_WINDOW"), 0)
    return reply.value[0] if reply is not None and len(reply.value) else None


def in_client_list(screen, window):
    return window["id"] in screen.client_list()


def minimise_to_icon(screen, pid, window):
    """Minimises the window as a task bar does; it leaves the task bar and the screen."""
    xdotool("windowminimize", window["id"])
    wait_until("the window to leave _NET_CLIENT_LIST and the screen",
               lambda: not in_client_list(screen, window) and not screen.top_level_windows(pid),
               SHOW_WAIT_S)
    note("ok: minimised window left the task bar's list and the screen")


def expect_still_hidden(screen, pid, window, what):
    # Had the program brought the window back, the window manager would list it by now.
    screen.sync(window["id"])
    expect(not in_client_list(screen, window) and not screen.top_level_windows(pid), what)


def double_click_restores(screen, pid, window, icon):
    screen.click(*centre(icon), button=1, repeat=2)

    def back():
        shown = screen.top_level_windows(pid)
        return (in_client_list(screen, window) and [w["id"] for w in shown] == [window["id"]]
                and active_window(screen) == window["id"])

    wait_until("the window to come back, listed and active, after a double-click", back,
               SHOW_WAIT_S)
    note("ok: a double-click on the icon brought the window back, in front")


def start_program(args):
    bank = Bank(args.port, [("good page", ok_page(PAGE_ONE), "keep")]).start()
    kur = Kur(args.kur).start()
    return bank, kur


def icon_and_menus(args):
    """The icon appears in the tray with the program's icon; releasing the right button
    over it opens the pop-up menu at the cursor, the same menu a right-click in the window
    opens; closing the window ends the program with 0."""
    bank, kur = start_program(args)
    screen = Screen()
    try:
        a11y = Accessibility(kur.pid)
        window = wait_main_window(screen, kur.pid)
        wait_fields(a11y, FIGURES_ONE, "fields showing the served rates", STARTUP_WAIT_S)
        icon = wait_tray_icon(screen, kur.pid)
        check_icon_shows_mainicon(icon)

        x, y = centre(icon)
        xdotool("mousemove", x, y)
        wait_until("the pointer over the icon", lambda: screen.pointer() == (x, y), SHOW_WAIT_S)
        xdotool("mousedown", 3)
        wait_until("the right button to be down", lambda: screen.buttons() & Xlib.X.Button3Mask,
                   SHOW_WAIT_S)
        # The press has reached the program and been handled: a menu opened on it would be
        # on screen now.
        screen.sync(icon["id"])
        expect(no_popup_menu(screen, kur.pid), "no menu while the right button is held")
        xdotool("mouseup", 3)
        from_icon = wait_one_popup_menu(screen, kur.pid,
                                        "the menu after the right button's release")
        # At the cursor, moved left only as far as the screen's edge asks.
        screen_width = screen.display.screen().width_in_pixels
        expect_equal(from_icon["y"], y, "the menu opens at the cursor's height")
        expect_equal(from_icon["x"], min(x, screen_width - from_icon["width"]),
                     "the menu opens at the cursor, kept on the screen")
        icon_menu = window_picture(from_icon, "menu-from-icon")
        close_popup_menu(screen, kur.pid)
        expect(in_client_list(screen, window), "the window is still listed after the menu")

        # A right-click in the client area, below the menu bar.
        inside = (window["x"] + 20, window["y"] + window["height"] - 40)
        screen.click(*inside, button=3)
        from_window = wait_one_popup_menu(screen, kur.pid,
                                          "the menu after a right-click in the window")
        expect_equal((from_window["x"], from_window["y"]), inside,
                     "the window's menu opens at the cursor")
        window_menu = window_picture(from_window, "menu-from-window")
        close_popup_menu(screen, kur.pid)
        expect(icon_menu[2] and icon_menu == window_menu,
               "the icon's menu and the window's menu are the same menu, picture for picture")
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        kur.stop()
        bank.stop()


def minimise_and_restore(args):
    """Minimising leaves no window for the task bar, only the icon; a single click on the
    icon changes nothing; a double-click brings the window back in front."""
    bank, kur = start_program(args)
    screen = Screen()
    try:
        window = wait_main_window(screen, kur.pid)
        icon = wait_tray_icon(screen, kur.pid)
        minimise_to_icon(screen, kur.pid, window)
        expect(screen.tray_icons(kur.pid), "the icon stays in the tray")
        screen.click(*centre(icon), button=1)
        expect_still_hidden(screen, kur.pid, window, "a single click on the icon does nothing")
        double_click_restores(screen, kur.pid, window, icon)
        # Once more: the window hides and comes back as often as asked.
        minimise_to_icon(screen, kur.pid, window)
        double_click_restores(screen, kur.pid, window, icon)
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        kur.stop()
        bank.stop()


def start_tray_host(screen):
    host = subprocess.Popen(TRAYER, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL)
    wait_until("the tray host to own the notification area", screen.tray_owner, SHOW_WAIT_S)
    return host


def tray_host_restart(args):
    """On a desktop whose tray host goes and comes back while the window is hidden in the
    icon, the icon comes back in the new host and a double-click on it brings the window."""
    screen = Screen()
    host = start_tray_host(screen)
    bank, kur = start_program(args)
    try:
        window = wait_main_window(screen, kur.pid)
        wait_tray_icon(screen, kur.pid)
        minimise_to_icon(screen, kur.pid, window)
        stop_process(host)
        wait_until("the tray host to be gone", lambda: screen.tray_owner() is None, SHOW_WAIT_S)
        host = start_tray_host(screen)
        icon = wait_tray_icon(screen, kur.pid, "the icon to come back in the new tray host")
        expect_still_hidden(screen, kur.pid, window, "the window stays hidden meanwhile")
        double_click_restores(screen, kur.pid, window, icon)
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        kur.stop()
        bank.stop()
        stop_process(host)


def no_tray_host(args):
    """Without a notification area the program reports that its icon cannot be added,
    maps no window of its own, fetches nothing, and ends with 0 once the report is closed."""
    screen = Screen()
    expect(screen.tray_owner() is None, "no tray host on this desktop")
    bank, kur = start_program(args)
    try:
        a11y = Accessibility(kur.pid)
        alert = wait_alert(a11y, screen, "the report that the icon cannot be added", STARTUP_WAIT_S)
        expect_equal(alert["text"], NO_TRAY_MESSAGE, "text of the report")
        expect_equal(alert["title"], "kur", "title of the report")
        expect_equal([w["title"] for w in screen.top_level_windows(kur.pid)], [alert["title"]],
                     "the report is the program's only window")
        expect_equal(len(alert["buttons"]), 1, "the report has one button")
        _, x, y = alert["buttons"][0]
        screen.click(x, y)
        # Until the process is gone, no other window of it comes up.
        titles = set()

        def gone():
            titles.update(w["title"] for w in screen.top_level_windows(kur.pid))
            return not kur.running()

        wait_until("the program to end once the report is closed", gone, EXIT_WAIT_S)
        expect(titles <= {alert["title"]}, "no window but the report was mapped", titles)
        expect_equal(kur.wait_exit(EXIT_WAIT_S), 0, "exit code once the report is closed")
        expect_equal(bank.events("accept"), [], "no refresh was attempted")
    finally:
        kur.stop()
        bank.stop()


SCENARIOS = {run.__name__: run
             for run in (icon_and_menus, minimise_and_restore, tray_host_restart, no_tray_host)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kur", required=True, help="the program, built for 127.0.0.1:PORT")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    if not os.access(args.kur, os.X_OK):
        sys.exit(f"tray_scenarios: {args.kur} is not an executable")
    run = SCENARIOS[args.scenario]
    main_guard(lambda: run(args), args.scenario)


if __name__ == "__main__":
    main()
