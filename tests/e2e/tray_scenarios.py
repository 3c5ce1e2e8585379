#!/usr/bin/python3
"""End-to-end scenarios of the notification-area icon and the menus: the built program on
a desktop with the openbox window manager and the trayer tray host (XEmbed), driven through
xdotool. Run inside run-e2e.sh like scenarios.py:

    run-e2e.sh [--no-tray] -- /usr/bin/python3 tray_scenarios.py --kur PATH --port PORT SCENARIO

The tray's pop-up menu is not in the accessibility tree, so menus are found as the
program's pop-up-menu windows and compared by their pictures.
"""

import functools
import glob
import os
import subprocess
import tempfile

import Xlib.error
import Xlib.X

from e2e import Accessibility, Bank, Failure, Kur, Screen, expect, expect_equal
from e2e import note, out_dir, picture, run_scenarios, stop_process, wait_until
from scenarios import (EXIT_WAIT_S, FIGURES_ONE, PAGE_ONE, SHOW_WAIT_S, STARTUP_WAIT_S,
                       close_and_expect_exit_zero, ok_page, wait_alert, wait_fields,
                       wait_frame_in_place, wait_main_window, wait_painted)

HERE = os.path.dirname(os.path.abspath(__file__))
ICONS = os.path.join(HERE, "..", "..", "resources", "icons", "hicolor")
# The tray host as run-e2e.sh starts it: a strip at the top right of the screen.
TRAYER = ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
          "--height", "24", "--SetDockType", "true"]

# How long the program gives a tray host that went away to come back (TTrayIcon::HostGraceMs).
HOST_GRACE_S = 5
# WM_STATE of a minimised (iconic) window.
ICONIC_STATE = 3

# The pop-up menu's entries, as a host reads them over com.canonical.dbusmenu ("" for the
# separator).
MENU_LABELS = ["Yenile", "Yardım", "Hakkında", "", "Çıkış"]
# The program's timer refreshes this often (seconds): a refresh sooner than that after the
# one before came from elsewhere.
TIMER_PERIOD_S = 20


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=10)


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


def icons_in_place(screen, pid):
    """The process's icons in the tray, once each lies wholly on the screen and inside the
    tray host's windows around it. trayer docks an icon in its strip while the strip is
    2 px wide at the screen's right edge, then grows the strip and asks the window manager
    to move it left by as much: an icon seen before both lies partly beyond the screen's
    edge, where no click reaches it, and moves."""
    icons = screen.tray_icons(pid)
    hosts = screen.tray_host_windows()
    size = screen.display.screen()
    screen_box = (0, 0, size.width_in_pixels, size.height_in_pixels)

    def inside(box, outer):
        x, y, width, height = box
        left, top, outer_width, outer_height = outer
        return (left <= x and x + width <= left + outer_width and top <= y
                and y + height <= top + outer_height)

    for icon in icons:
        box = (icon["x"], icon["y"], icon["width"], icon["height"])
        if not inside(box, screen_box):
            return None
        for ancestor in icon["ancestors"]:
            if ancestor not in hosts:
                continue
            window = screen.display.create_resource_object("window", ancestor)
            origin = screen.root.translate_coords(window, 0, 0)
            geometry = window.get_geometry()
            if not inside(box, (origin.x, origin.y, geometry.width, geometry.height)):
                return None
    return icons or None


def wait_tray_icon(screen, pid, what="the icon to appear in the tray"):
    icons = wait_until(what, lambda: icons_in_place(screen, pid), STARTUP_WAIT_S)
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


def icon_sizes(screen, window_id):
    """The sizes of the pictures a window's _NET_WM_ICON holds (width, height, pixels...)."""
    data = screen.cardinals(window_id, "_NET_WM_ICON") or []
    sizes, at = [], 0
    while at + 2 <= len(data):
        width, height = data[at], data[at + 1]
        sizes.append((width, height))
        at += 2 + width * height
    return sorted(sizes)


def menu_corner_at(screen, cursor, menu):
    """Where a menu opened at the cursor lies: its top-left corner there, or, where it would
    run past the screen's right or bottom edge, its right or bottom edge right before it."""
    size = screen.display.screen()
    x, y = cursor
    if x + menu["width"] > size.width_in_pixels:
        x -= menu["width"]
    if y + menu["height"] > size.height_in_pixels:
        y -= menu["height"]
    return x, y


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
        # The window's icon at the sizes up to 48 px that frames and task bars draw.
        expect_equal(icon_sizes(screen, window["id"]),
                     [(size, size) for size in (16, 22, 24, 32, 48)],
                     "the sizes of the window's icon")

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
        expect_equal((from_icon["x"], from_icon["y"]), menu_corner_at(screen, (x, y), from_icon),
                     "the menu opens with a corner at the cursor")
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


# Minimise and restore cycles in frame_after_restores: a drift of one frame's size per
# restore shows in the first; three show that it does not add up either.
RESTORE_CYCLES = 3


def frame_after_restores(args):
    """Under each window manager (E2E_WM) the window is painted and the frame's top-left
    stands at 814,149 at start and again after every restore from the icon, with the client
    just inside it."""
    bank, kur = start_program(args)
    screen = Screen()
    try:
        window = wait_main_window(screen, kur.pid)
        icon = wait_tray_icon(screen, kur.pid)
        wait_frame_in_place(screen, window["id"], "at start")
        wait_painted(window["id"], "at start")
        for cycle in range(1, RESTORE_CYCLES + 1):
            minimise_to_icon(screen, kur.pid, window)
            double_click_restores(screen, kur.pid, window, icon)
            wait_frame_in_place(screen, window["id"], f"after restore {cycle}")
            wait_painted(window["id"], f"after restore {cycle}")
        # Once the program and the window manager have handled all they had, it still
        # stands there.
        screen.sync(window["id"])
        wait_frame_in_place(screen, window["id"], "once all is handled")
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        kur.stop()
        bank.stop()


def window_back(screen, pid, window):
    """The window is listed, shown and active again."""
    shown = [w["id"] for w in screen.top_level_windows(pid)
             if not w["window"].get_attributes().override_redirect]
    return (in_client_list(screen, window) and shown == [window["id"]]
            and active_window(screen) == window["id"])


def double_click_every_button(args):
    """A double-click on the icon with the left, middle or right button brings the window
    back; a single middle click does nothing. With the right button the first release has
    opened the menu: it stays open after the double-click, at its place, and runs no item
    (no refresh reaches the server)."""
    bank, kur = start_program(args)
    screen = Screen()
    try:
        window = wait_main_window(screen, kur.pid)
        icon = wait_tray_icon(screen, kur.pid)
        x, y = centre(icon)
        for button, name in ((1, "left"), (2, "middle")):
            minimise_to_icon(screen, kur.pid, window)
            if button == 2:
                screen.click(x, y, button=2)
                # The menu opening on a later click shows that the middle click was handled.
                screen.click(x, y, button=3)
                wait_one_popup_menu(screen, kur.pid, "the menu after a right click")
                expect(not in_client_list(screen, window) and not window_back(screen, kur.pid,
                                                                              window),
                       "a single middle click does nothing")
                close_popup_menu(screen, kur.pid)
            screen.click(x, y, button=button, repeat=2)
            wait_until(f"the window to come back after a {name} double-click",
                       lambda: window_back(screen, kur.pid, window), SHOW_WAIT_S)
            note(f"ok: a {name} double-click brought the window back")

        minimise_to_icon(screen, kur.pid, window)
        # Right after a timer's refresh, so that the next one is 20 s away.
        accepted = len(bank.events("accept"))
        wait_until("a timer refresh", lambda: len(bank.events("accept")) > accepted,
                   STARTUP_WAIT_S + 25)
        accepted = len(bank.events("accept"))
        screen.click(x, y, button=3, repeat=2)
        wait_until("the window to come back after a right double-click",
                   lambda: window_back(screen, kur.pid, window), SHOW_WAIT_S)
        menu = wait_one_popup_menu(screen, kur.pid, "the menu open after the right double-click")
        expect_equal((menu["x"], menu["y"]), menu_corner_at(screen, (x, y), menu),
                     "the menu stays at its place")
        # Escape comes after the double-click's release: once the menu has closed on it, the
        # release has been handled too.
        close_popup_menu(screen, kur.pid)
        expect_equal(len(bank.events("accept")), accepted,
                     "no refresh from the right double-click (it chose no item)")
        note("ok: a right double-click brought the window back, kept the menu, chose nothing")
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        kur.stop()
        bank.stop()


def start_tray_host(screen):
    host = subprocess.Popen(TRAYER, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL)
    wait_until("the tray host to own the notification area", screen.tray_owner, SHOW_WAIT_S)
    return host


def hide_in_icon_and_end_tray_host(screen, kur, host):
    """Waits for the window and its icon, hides the window in the icon, then ends the tray
    host and waits until it is gone. Returns the window."""
    window = wait_main_window(screen, kur.pid)
    wait_tray_icon(screen, kur.pid)
    minimise_to_icon(screen, kur.pid, window)
    stop_process(host)
    wait_until("the tray host to be gone", lambda: screen.tray_owner() is None, SHOW_WAIT_S)
    return window


def tray_host_restart(args):
    """On a desktop whose tray host goes and comes back while the window is hidden in the
    icon, the icon comes back in the new host and a double-click on it brings the window."""
    screen = Screen()
    host = start_tray_host(screen)
    bank, kur = start_program(args)
    try:
        window = hide_in_icon_and_end_tray_host(screen, kur, host)
        host = start_tray_host(screen)
        icon = wait_tray_icon(screen, kur.pid, "the icon to come back in the new tray host")
        expect_still_hidden(screen, kur.pid, window, "the window stays hidden meanwhile")
        double_click_restores(screen, kur.pid, window, icon)
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        kur.stop()
        bank.stop()
        stop_process(host)


def minimised_and_listed(screen, window):
    """The window is an ordinary minimised one: listed for task bars, iconic."""
    state = screen.cardinals(window["id"], "WM_STATE")
    return in_client_list(screen, window) and state is not None and state[0] == ICONIC_STATE


def back_minimised(screen, kur, window, what):
    """The window comes back from the icon as a listed, minimised window, and stays so: not
    mapped, not in front."""
    wait_until(f"the window to come back as a listed, minimised window {what}",
               lambda: minimised_and_listed(screen, window), HOST_GRACE_S + SHOW_WAIT_S)
    screen.sync(window["id"])
    expect(minimised_and_listed(screen, window) and not screen.top_level_windows(kur.pid)
           and active_window(screen) != window["id"], f"it stays minimised {what}")


def tray_host_gone(args):
    """When the tray host goes while the window is hidden in the icon and no host takes the
    icon, the window comes back as an ordinary minimised window with its task-bar entry
    within a few seconds; when a host comes, the icon is back and the window hides in it
    again. The same when the window was restored from the icon before: what brought it
    back last does not count."""
    screen = Screen()
    host = start_tray_host(screen)
    bank, kur = start_program(args)
    try:
        window = hide_in_icon_and_end_tray_host(screen, kur, host)
        back_minimised(screen, kur, window, "the first time")
        expect(not screen.tray_icons(kur.pid), "no icon without a tray host")
        note("ok: without a tray host the window is a minimised, listed one again")
        host = start_tray_host(screen)
        icon = wait_tray_icon(screen, kur.pid, "the icon to come back in the new tray host")
        double_click_restores(screen, kur.pid, window, icon)
        minimise_to_icon(screen, kur.pid, window)
        stop_process(host)
        wait_until("the tray host to be gone", lambda: screen.tray_owner() is None, SHOW_WAIT_S)
        back_minimised(screen, kur, window, "after a restore from the icon")
        note("ok: restored from the icon before, the window came back minimised all the same")
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        kur.stop()
        bank.stop()
        stop_process(host)


# A StatusNotifierItem host: xfce4-panel with one panel at the top holding only its status
# tray, configured in a folder of its own (its settings daemon xfconfd reads it from there).
SNI_PANEL_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="24"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""
# lxqt-panel with one panel at the top holding only its status notifier.
LXQT_PANEL_CONFIG = """[General]
panels=panel1

[panel1]
plugins=statusnotifier
position=Top
panelSize=24

[statusnotifier]
type=statusnotifier
"""
# mate-panel with one panel at the top holding only its notification area. Its own default
# layout puts the clock beside it, loaded after the icon may already be drawn: the icon then
# moves aside, and a click at the place first seen finds nothing there.
MATE_PANEL_LAYOUT = """[Toplevel top]
expand=true
orientation=top
size=24

[Object notification-area]
object-type=applet
applet-iid=NotificationAreaAppletFactory::NotificationArea
toplevel-id=top
position=0
relative-to-edge=end
locked=true
"""
SNI_WATCHER = "org.kde.StatusNotifierWatcher"
# What a host registers itself as, followed by its process id.
SNI_HOST_PREFIX = "org.kde.StatusNotifierHost-"
SNI_ITEM_PATH = "/StatusNotifierItem"
DBUSMENU = "com.canonical.dbusmenu"
# Each panel's strip at the top of the screen (Plasma's: at the bottom, its task manager
# on the left half and its tray on the right), and the dark blue of the icon's buildings,
# which nothing else in the tray shows.
SNI_PANEL_HEIGHTS = {"xfce4-panel": 24, "lxqt-panel": 32, "mate-panel": 25, "plasmashell": 44}
SNI_BOTTOM_PANELS = ("plasmashell",)
ICON_BLUE = (0, 0, 128)


class SniHost:
    """A StatusNotifierItem host on the scenario's own D-Bus session, and what the bus says
    of it: xfce4-panel (its status tray), lxqt-panel (its status notifier) or mate-panel
    (its notification area) or plasmashell (Plasma's panel, whose watcher lives in kded5).
    The desktop's window manager, MATE's marco and KDE's kwin_x11, is run-e2e.sh's (--wm),
    like every other window manager."""

    def __init__(self, panel="xfce4-panel"):
        from gi.repository import Gio
        self.panel = panel
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.config = tempfile.mkdtemp(prefix="kur-sni-", dir=out_dir())
        if panel == "xfce4-panel":
            channel = os.path.join(self.config, "xfce4", "xfconf", "xfce-perchannel-xml")
            os.makedirs(channel)
            with open(os.path.join(channel, "xfce4-panel.xml"), "w", encoding="utf-8") as f:
                f.write(SNI_PANEL_CONFIG)
        elif panel == "lxqt-panel":
            os.makedirs(os.path.join(self.config, "lxqt"))
            with open(os.path.join(self.config, "lxqt", "panel.conf"), "w",
                      encoding="utf-8") as f:
                f.write(LXQT_PANEL_CONFIG)
        elif panel == "mate-panel":
            # The panel takes its layout from the file its settings name, read through
            # GLib's key-file settings in the scenario's folder.
            layout = os.path.join(self.config, "notification-area.layout")
            with open(layout, "w", encoding="utf-8") as f:
                f.write(MATE_PANEL_LAYOUT)
            os.makedirs(os.path.join(self.config, "glib-2.0", "settings"))
            with open(os.path.join(self.config, "glib-2.0", "settings", "keyfile"), "w",
                      encoding="utf-8") as f:
                f.write(f"[org/mate/panel/general]\ndefault-layout='{layout}'\n")
        self.processes = []

    def start(self):
        # Its settings, cache and data stay in the scenario's folder; MATE's settings only
        # in memory, or, for mate-panel's layout, in a key file there.
        env = dict(os.environ, XDG_CONFIG_HOME=self.config,
                   XDG_CACHE_HOME=os.path.join(self.config, "cache"),
                   XDG_DATA_HOME=os.path.join(self.config, "data"),
                   GSETTINGS_BACKEND="keyfile" if self.panel == "mate-panel" else "memory")
        if self.panel == "plasmashell":
            # As a Plasma login sets them: kded5 loads its StatusNotifierItem watcher only
            # on a KDE desktop.
            env.update(XDG_CURRENT_DESKTOP="KDE", KDE_FULL_SESSION="true", KDE_SESSION_VERSION="5")
        log = open(os.path.join(out_dir(), f"{self.panel}.log"), "ab")
        if self.panel == "xfce4-panel":
            daemons = glob.glob("/usr/lib/*/xfce4/xfconf/xfconfd")
            expect(daemons, "xfconfd is installed")
            # Started before the panel, so that D-Bus does not start one without the settings.
            self.processes.append(subprocess.Popen(daemons[:1], env=env, stdout=log, stderr=log,
                                                   stdin=subprocess.DEVNULL))
            wait_until("the panel's settings daemon", lambda: self.has_name("org.xfce.Xfconf"),
                       SHOW_WAIT_S)
        command = [self.panel]
        if self.panel == "plasmashell":
            self.processes.append(subprocess.Popen(["kded5"], env=env, stdout=log, stderr=log,
                                                   stdin=subprocess.DEVNULL))
            wait_until("kded5's StatusNotifierItem watcher", lambda: self.has_name(SNI_WATCHER),
                       STARTUP_WAIT_S)
            command.append("--no-respawn")
        self.processes.append(subprocess.Popen(command, env=env, stdout=log, stderr=log,
                                               stdin=subprocess.DEVNULL))
        # kded5's watcher keeps saying a host is registered after the host has gone: the
        # host's own name on the bus tells.
        wait_until("the panel to register a StatusNotifierItem host",
                   lambda: self.watcher_property("IsStatusNotifierHostRegistered")
                   and self.host_names(), STARTUP_WAIT_S)
        if self.panel == "mate-panel":
            wait_until("the panel to stand wholly on the screen", self.panel_in_place,
                       STARTUP_WAIT_S)
        note(f"StatusNotifierItem host: {self.panel}")
        return self

    def docked_icons(self, screen, pid):
        """The program's windows inside the panel's own (XEmbed), with root coordinates: a
        panel that offers both protocols and registers its StatusNotifierItem host late
        gets the icon through XEmbed."""
        panel = self.processes[-1].pid if self.processes else None
        panel_windows = {w["id"] for w in screen.windows_of(panel)} if panel else set()
        return [w for w in screen.windows_of(pid) if panel_windows.intersection(w["ancestors"])]

    def program_icon_windows(self, screen, pid):
        """What the program shows in the panel through XEmbed, for a failure's message."""
        docked = [f"0x{w['id']:x} {w['width']}x{w['height']}+{w['x']}+{w['y']}"
                  for w in self.docked_icons(screen, pid)]
        return (f"the program's windows inside the panel (XEmbed): {docked or 'none'}; "
                f"registered items: {self.items()}")

    def panel_in_place(self):
        """Whether the panel's strips stand wholly on the screen. mate-panel slides a strip
        in from beyond the screen's edge as it shows it: an icon seen meanwhile is cut, at a
        place it then leaves. (Asked of mate-panel only: the Wayland scenarios run the other
        hosts on the X display beside Xwayland's, and python-xlib keeps the extension event
        codes of all of a process's displays in one table: a display to the first server
        opened before one to Xwayland, whose extensions number their events otherwise, makes
        the second fail to open.)"""
        screen = Screen()
        size = screen.display.screen()
        pid = self.processes[-1].pid
        strips = [w for w in screen.windows_of(pid)
                  if w["viewable"] and "_NET_WM_WINDOW_TYPE_DOCK" in w["types"]]
        return bool(strips) and all(
            w["x"] >= 0 and w["y"] >= 0 and w["x"] + w["width"] <= size.width_in_pixels
            and w["y"] + w["height"] <= size.height_in_pixels for w in strips)

    def icon_place(self, name):
        """Centre of the icon as the panel draws it: the box around its dark blue pixels on
        the panel's strip, or None when none are shown."""
        path = os.path.join(out_dir(), f"{name}.png")
        Screen.screenshot(path)
        width, height, data = picture(path)
        rows, left = range(SNI_PANEL_HEIGHTS[self.panel]), 0
        if self.panel in SNI_BOTTOM_PANELS:
            rows, left = range(height - SNI_PANEL_HEIGHTS[self.panel], height), width // 2
        found = [(x, y) for y in rows for x in range(left, width)
                 if tuple(data[(y * width + x) * 4:(y * width + x) * 4 + 3]) == ICON_BLUE]
        if not found:
            return None
        xs, ys = [p[0] for p in found], [p[1] for p in found]
        return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2

    def stop(self):
        for process in reversed(self.processes):
            stop_process(process)
        self.processes = []

    def item_property(self, name, prop):
        from gi.repository import GLib
        reply = self.call(name, SNI_ITEM_PATH, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", prop)), "(v)")
        return reply.unpack()[0]

    def menu_layout(self, name, path):
        """The item's menu as a host reads it: AboutToShow, then GetLayout of the whole
        tree; [(id, properties)] of the root's entries, in order."""
        from gi.repository import GLib
        self.call(name, path, DBUSMENU, "AboutToShow", GLib.Variant("(i)", (0,)), "(b)")
        reply = self.call(name, path, DBUSMENU, "GetLayout",
                          GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        _, (_, _, children) = reply.unpack()
        return [(child[0], child[1]) for child in children]

    def menu_event(self, name, path, entry, event):
        from gi.repository import GLib
        self.call(name, path, DBUSMENU, "Event",
                  GLib.Variant("(isvu)", (entry, event, GLib.Variant("i", 0), 0)))

    def call(self, name, path, interface, method, args=None, reply=None):
        from gi.repository import Gio, GLib
        return self.bus.call_sync(name, path, interface, method, args,
                                  GLib.VariantType(reply) if reply else None,
                                  Gio.DBusCallFlags.NONE, 5000, None)

    def has_name(self, name):
        from gi.repository import GLib
        reply = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "NameHasOwner", GLib.Variant("(s)", (name,)),
                          "(b)")
        return reply.unpack()[0]

    def host_names(self):
        return self.host_names_like(SNI_HOST_PREFIX)

    def host_names_like(self, prefix):
        reply = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "ListNames", None, "(as)")
        return [name for name in reply.unpack()[0] if name.startswith(prefix)]

    def watcher_property(self, name):
        from gi.repository import GLib
        if not self.has_name(SNI_WATCHER):
            return None
        try:
            reply = self.call(SNI_WATCHER, "/StatusNotifierWatcher",
                              "org.freedesktop.DBus.Properties", "Get",
                              GLib.Variant("(ss)", (SNI_WATCHER, name)), "(v)")
        except GLib.Error:
            return None  # the watcher went meanwhile
        return reply.unpack()[0]

    def items(self):
        return self.watcher_property("RegisteredStatusNotifierItems") or []

    def item_of(self, pid):
        """The bus name of the process's registered item, or None."""
        from gi.repository import GLib
        for item in self.items():
            # NAME/PATH, or NAME@/PATH as GNOME's AppIndicator extension lists it.
            name = item.split("/", 1)[0].rstrip("@")
            try:
                reply = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                  GLib.Variant("(s)", (name,)), "(u)")
            except GLib.Error:
                continue
            if reply.unpack()[0] == pid:
                return name
        return None

    def watch_requests(self, interfaces=("org.kde.StatusNotifierItem",)):
        """Records from now on the name of every request made to a StatusNotifierItem on
        the bus (Activate, SecondaryActivate, ...), or on the other interfaces given,
        through a monitor connection."""
        from gi.repository import Gio, GLib
        address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                 | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        self.monitor = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        self.requests = []

        def record(_connection, message, incoming):
            if incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL:
                if message.get_interface() in interfaces:
                    self.requests.append(message.get_member())
                # A copy of another's call: answering it would get the monitor closed.
                return None
            return message

        self.monitor.add_filter(record)
        rules = [f"type='method_call',interface='{interface}'" for interface in interfaces]
        self.monitor.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                               GLib.Variant("(asu)", (rules, 0)), None,
                               Gio.DBusCallFlags.NONE, 5000, None)

    def sync_item(self, name):
        """Returns once the item's program has handled every request made to it before."""
        from gi.repository import GLib
        self.call(name, SNI_ITEM_PATH, "org.freedesktop.DBus.Properties", "Get",
                  GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Id")), "(v)")

    def context_menu(self, name, x, y):
        """The host's context-menu request, as a host sends it for an item that exports no
        menu of its own (Plasma shows an item's exported menu itself: plasma_menu)."""
        from gi.repository import GLib
        self.call(name, SNI_ITEM_PATH, "org.kde.StatusNotifierItem", "ContextMenu",
                  GLib.Variant("(ii)", (x, y)))


def start_program_under_sni(args):
    """The program, with LeakSanitizer (in a sanitizer build) told of what Qt's own
    StatusNotifierItem code keeps; full stacks, so that the rule can match."""
    bank = Bank(args.port, [("good page", ok_page(PAGE_ONE), "keep")]).start()
    options = [os.environ.get("LSAN_OPTIONS", ""),
               f"suppressions={os.path.join(HERE, 'lsan-sni.supp')}", "fast_unwind_on_malloc=0"]
    kur = Kur(args.kur, {"LSAN_OPTIONS": ":".join(o for o in options if o)}).start()
    return bank, kur


def expect_refresh_from_yenile(bank, choose, where):
    """Once the start-up refresh is in, choosing Yenile (choose()) brings a refresh to the
    server sooner than the timer would bring one."""
    wait_until("the start-up refresh", lambda: bank.events("accept"), STARTUP_WAIT_S)
    before = bank.events("accept")
    choose()
    after = wait_until(f"a refresh after Yenile was chosen {where}",
                       lambda: bank.events("accept")[len(before):] or None, SHOW_WAIT_S)
    expect(after[0]["t"] - before[-1]["t"] < TIMER_PERIOD_S,
           "the refresh came from the entry, before the timer's next",
           after[0]["t"] - before[-1]["t"])
    note(f"ok: Yenile chosen {where} refreshed")


def sni_icon_and_menus(args, panel="xfce4-panel"):
    """Under a StatusNotifierItem host: the icon is registered and drawn; the host's
    activation (a left click on it) brings a minimised window back; its secondary activation
    (a middle click) does nothing; the context-menu request opens the menu with its corner
    at the point the host gives, not at the pointer; closing the window ends the program
    with 0 and takes the icon away."""
    screen = Screen()
    host = SniHost(panel).start()
    bank, kur = start_program_under_sni(args)
    try:
        window = wait_main_window(screen, kur.pid)
        item = wait_until("the program's item to be registered with the host",
                          lambda: host.item_of(kur.pid), STARTUP_WAIT_S)
        expect(not screen.tray_icons(kur.pid), "no XEmbed icon beside the item")
        place = wait_until("the panel to draw the icon", lambda: host.icon_place("sni-icon"),
                           SHOW_WAIT_S)
        note(f"ok: item {item} registered, drawn at {place}")

        minimise_to_icon(screen, kur.pid, window)
        host.watch_requests()
        screen.click(*place, button=2)
        wait_until("the host to pass the middle click on",
                   lambda: "SecondaryActivate" in host.requests, SHOW_WAIT_S)
        host.sync_item(item)
        screen.sync(window["id"])
        expect(not in_client_list(screen, window) and not screen.top_level_windows(kur.pid),
               "the secondary activation does nothing")
        pointer, point = (300, 300), (200, 150)
        xdotool("mousemove", *pointer)
        wait_until("the pointer to move", lambda: screen.pointer() == pointer, SHOW_WAIT_S)
        host.context_menu(item, *point)
        menu = wait_one_popup_menu(screen, kur.pid, "the menu after the context-menu request")
        expect_equal((menu["x"], menu["y"]), menu_corner_at(screen, point, menu),
                     "the menu opens with a corner at the host's point")
        close_popup_menu(screen, kur.pid)

        screen.click(*place, button=1)
        wait_until("the window to come back after the host's activation",
                   lambda: window_back(screen, kur.pid, window), SHOW_WAIT_S)
        note("ok: the host's activation brought the window back")
        close_and_expect_exit_zero(screen, kur, window)
        wait_until("the item to leave the host", lambda: host.item_of(kur.pid) is None
                   and not host.items(), SHOW_WAIT_S)
        wait_until("the icon to leave the panel", lambda: host.icon_place("sni-gone") is None,
                   SHOW_WAIT_S)
        note("ok: the icon is gone after the program ended")
    finally:
        kur.stop()
        bank.stop()
        host.stop()


def sni_menu_export(args, panel="xfce4-panel"):
    """The pop-up menu as a StatusNotifierItem host reads it over com.canonical.dbusmenu:
    the same entries with the same captions in the same order, the separator as a
    separator; choosing Yenile there refreshes at once, choosing Çıkış ends the program
    with 0."""
    screen = Screen()
    host = SniHost(panel).start()
    bank, kur = start_program_under_sni(args)
    try:
        wait_main_window(screen, kur.pid)
        item = wait_until("the program's item to be registered with the host",
                          lambda: host.item_of(kur.pid), STARTUP_WAIT_S)
        path = host.item_property(item, "Menu")
        expect(path not in ("", "/", "/NO_DBUSMENU"), "the item names its menu", path)
        entries = host.menu_layout(item, path)
        note(f"menu {path}: {entries}")
        labels = [props.get("label", "") for _, props in entries
                  if props.get("visible", True)]
        expect_equal([label.replace("_", "") for label in labels], MENU_LABELS,
                     "the entries' captions, in order")
        kinds = [props.get("type", "standard") for _, props in entries]
        expect_equal(kinds, ["standard"] * 3 + ["separator", "standard"],
                     "the separator is a separator, the others entries")
        ids = {label: entry for (entry, _), label in zip(entries, MENU_LABELS)}

        expect_refresh_from_yenile(
            bank, lambda: host.menu_event(item, path, ids["Yenile"], "clicked"), "over D-Bus")

        # Çıkış: the program ends with 0.
        host.menu_event(item, path, ids["Çıkış"], "clicked")
        expect_equal(kur.wait_exit(EXIT_WAIT_S), 0,
                     "exit code after Çıkış was chosen over D-Bus")
        note("ok: Çıkış chosen over D-Bus ended the program with 0")
    finally:
        kur.stop()
        bank.stop()
        host.stop()


def panel_menus(screen):
    """Plasma's pop-up menus on screen: plasmashell's top-level windows of the pop-up-menu
    type (its tool tips and panel have types of their own)."""
    return [w for w in screen.top_level_windows_of_class("plasmashell")
            if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in w["types"]]


def wait_panel_menu(screen, kur, what):
    menus = wait_until(what, lambda: panel_menus(screen) or None, SHOW_WAIT_S)
    expect_equal(len(menus), 1, f"one menu of Plasma's open: {what}")
    expect(not popup_menus(screen, kur.pid), "the program opened no menu of its own")
    menu = menus[0]
    note(f"Plasma's menu 0x{menu['id']:x} {menu['width']}x{menu['height']}+{menu['x']}+{menu['y']}")
    return menu


def plasma_menu(args):
    """Under Plasma's panel the icon's right button opens Plasma's own menu, built from the
    program's menu over com.canonical.dbusmenu (no ContextMenu request reaches the program);
    its first entry, Yenile, refreshes at once, its last, Çıkış, ends the program with 0."""
    screen = Screen()
    host = SniHost("plasmashell").start()
    bank, kur = start_program_under_sni(args)
    try:
        wait_main_window(screen, kur.pid)
        item = wait_until("the program's item to be registered with the host",
                          lambda: host.item_of(kur.pid), STARTUP_WAIT_S)
        place = wait_until("the panel to draw the icon", lambda: host.icon_place("plasma-icon"),
                           SHOW_WAIT_S)
        note(f"ok: item {item} registered, drawn at {place}")
        host.watch_requests(("org.kde.StatusNotifierItem", DBUSMENU))

        screen.click(*place, button=3)
        menu = wait_panel_menu(screen, kur, "Plasma's menu after a right click")
        expect("AboutToShow" in host.requests, "Plasma asked for the program's menu",
               host.requests)
        # Entries are about 25 pixels high, Yenile the first.
        expect_refresh_from_yenile(
            bank, lambda: screen.click(menu["x"] + 30, menu["y"] + 15, button=1),
            "in Plasma's menu")

        screen.click(*place, button=3)
        menu = wait_panel_menu(screen, kur, "Plasma's menu after a second right click")
        screen.click(menu["x"] + 30, menu["y"] + menu["height"] - 18, button=1)
        expect_equal(kur.wait_exit(EXIT_WAIT_S), 0, "exit code after Çıkış in Plasma's menu")
        expect("ContextMenu" not in host.requests, "Plasma sent no ContextMenu request",
               host.requests)
        note(f"ok: Çıkış chosen in Plasma's menu ended the program with 0; requests seen: "
             f"{sorted(set(host.requests))}")
    finally:
        kur.stop()
        bank.stop()
        host.stop()


def sni_host_gone(args):
    """When the StatusNotifierItem host goes while the window is hidden in the icon, the
    window comes back as a minimised one with its task-bar entry; when a host comes, the
    icon is registered again and the window hides in it again."""
    screen = Screen()
    host = SniHost().start()
    bank, kur = start_program_under_sni(args)
    try:
        window = wait_main_window(screen, kur.pid)
        wait_until("the program's item to be registered", lambda: host.item_of(kur.pid),
                   STARTUP_WAIT_S)
        minimise_to_icon(screen, kur.pid, window)
        host.stop()
        wait_until("the host to be gone", lambda: not host.has_name(SNI_WATCHER), SHOW_WAIT_S)
        wait_until("the window to come back as a listed, minimised window",
                   lambda: minimised_and_listed(screen, window), HOST_GRACE_S + SHOW_WAIT_S)
        note("ok: without the host the window is a minimised, listed one again")
        host.start()
        wait_until("the item to be registered with the new host", lambda: host.item_of(kur.pid),
                   STARTUP_WAIT_S)
        place = wait_until("the panel to draw the icon", lambda: host.icon_place("sni-back"),
                           SHOW_WAIT_S)
        xdotool("windowactivate", window["id"])
        wait_until("the window to be open again", lambda: window_back(screen, kur.pid, window),
                   SHOW_WAIT_S)
        minimise_to_icon(screen, kur.pid, window)
        screen.click(*place, button=1)
        wait_until("the window to come back after the host's activation",
                   lambda: window_back(screen, kur.pid, window), SHOW_WAIT_S)
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        kur.stop()
        bank.stop()
        host.stop()


def sni_watcher_without_host(args):
    """A StatusNotifierItem watcher that claims a host nobody is (as kded's does once
    plasmashell has ended): the item registers with it, and minimising leaves an ordinary
    minimised window, never one hidden in an icon nobody shows. Once a program reads the
    item, as a host does, minimising hides the window in the icon; when that reader leaves
    the bus, the watcher still claiming a host, the window comes back minimised."""
    from gi.repository import Gio, GLib
    screen = Screen()
    watcher = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "sni_watcher.py")],
                               stdin=subprocess.DEVNULL)
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def registered():
        try:
            reply = bus.call_sync(SNI_WATCHER, "/StatusNotifierWatcher",
                                  "org.freedesktop.DBus.Properties", "Get",
                                  GLib.Variant("(ss)", (SNI_WATCHER,
                                                        "RegisteredStatusNotifierItems")),
                                  GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 5000, None)
        except GLib.Error:
            return None  # not on the bus yet
        return reply.unpack()[0]

    wait_until("the stand-in watcher on the bus", lambda: registered() is not None, SHOW_WAIT_S)
    bank, kur = start_program_under_sni(args)
    reader = None
    try:
        window = wait_main_window(screen, kur.pid)
        # The list is there, empty, until the program registers: after its first paint.
        item = wait_until("the program's item registered with the watcher",
                          lambda: registered() or None, STARTUP_WAIT_S)[0]
        minimise_as_ordinary_window(
            screen, kur, window, "with nobody reading the item, minimising left an ordinary "
            "minimised window")
        # A host reads the item on a connection of its own.
        address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
        reader = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        name, path = item.split("/", 1)
        reader.call_sync(name, "/" + path, "org.freedesktop.DBus.Properties", "GetAll",
                         GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)),
                         GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 5000, None)
        minimise_to_icon(screen, kur.pid, window)
        reader.close_sync(None)
        back_minimised(screen, kur, window, "once the host that read the item left")
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        kur.stop()
        bank.stop()
        stop_process(watcher)


XAPP_WATCHER = "org.x.StatusNotifierWatcher"
XAPP_MONITOR_PREFIX = "org.x.StatusIconMonitor."


def xapp_watcher_command():
    """XApp's StatusNotifierItem watcher, as its D-Bus service file names it (its folder
    differs between releases)."""
    with open("/usr/share/dbus-1/services/org.x.StatusNotifierWatcher.service",
              encoding="utf-8") as service:
        return [line.split("=", 1)[1].strip() for line in service
                if line.startswith("Exec=")][0].split()


def xapp_monitor_gone(args):
    """Cinnamon's notification area: XApp's watcher (xapp-sn-watcher) reads the item itself
    and hands it on to an XApp status icon monitor of the panel's (libxapp's own, here without
    a panel). Minimising hides the window in the icon the monitor is handed. When the monitor
    ends (the panel stops) and the watcher stays, still claiming a host and connected, the
    window comes back minimised."""
    screen = Screen()
    sni = SniHost()
    log = open(os.path.join(out_dir(), "xapp.log"), "ab")
    # As on a Cinnamon desktop, where it runs; its settings' defaults name that desktop.
    env = dict(os.environ, XDG_CURRENT_DESKTOP="X-Cinnamon", GSETTINGS_BACKEND="memory")
    watcher = subprocess.Popen(xapp_watcher_command(), env=env, stdout=log, stderr=log,
                               stdin=subprocess.DEVNULL)
    monitor = None
    bank = kur = None
    try:
        # XApp 2.4 (Debian 12) takes the StatusNotifierItem watcher's name once a monitor
        # runs, 2.8 (Debian 13) at once.
        wait_until("XApp's watcher on the bus", lambda: sni.has_name(XAPP_WATCHER), SHOW_WAIT_S)
        monitor_out = os.path.join(out_dir(), "xapp-monitor.txt")
        with open(monitor_out, "wb") as out:
            monitor = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "xapp_monitor.py")],
                                       env=env, stdout=out, stderr=log, stdin=subprocess.DEVNULL)

        wait_until("the XApp monitor on the bus, and the StatusNotifierItem watcher",
                   lambda: sni.host_names_like(XAPP_MONITOR_PREFIX) and sni.has_name(SNI_WATCHER),
                   SHOW_WAIT_S)
        bank, kur = start_program_under_sni(args)
        window = wait_main_window(screen, kur.pid)

        def handed_on():
            """The icon handed on to the monitor, once the watcher has read the item: it
            names the icon after the item then (a bus name before)."""
            with open(monitor_out, errors="replace") as text:
                names = [line.split(": ", 1)[1].strip() for line in text
                         if line.startswith(("icon added: ", "icon named: "))]
            return any(name and not name.startswith(":") for name in names)

        wait_until("XApp's watcher to read the item and hand it on to the monitor", handed_on,
                   STARTUP_WAIT_S)
        minimise_to_icon(screen, kur.pid, window)
        stop_process(monitor)
        monitor = None
        back_minimised(screen, kur, window, "once the XApp monitor ended")
        expect(watcher.poll() is None and sni.has_name(XAPP_WATCHER),
               "XApp's watcher, which read the item, is still connected")
        # XApp 2.4 and 2.8 say so; the rule holds whatever it says.
        note("XApp's watcher claims a host: "
             f"{sni.watcher_property('IsStatusNotifierHostRegistered')}")
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        if kur is not None:
            kur.stop()
        if bank is not None:
            bank.stop()
        if monitor is not None:
            stop_process(monitor)
        stop_process(watcher)


def minimise_as_ordinary_window(screen, kur, window, what):
    """Minimises the window where it cannot hide in an icon: it stays a listed, minimised
    window (after a barrier), and activating it opens it again."""
    xdotool("windowminimize", window["id"])
    wait_until("the window to be an ordinary minimised one",
               lambda: minimised_and_listed(screen, window), SHOW_WAIT_S)
    screen.sync(window["id"])
    expect(minimised_and_listed(screen, window), "it stays listed, minimised")
    note(f"ok: {what}")
    xdotool("windowactivate", window["id"])
    wait_until("the window to be open again", lambda: window_back(screen, kur.pid, window),
               SHOW_WAIT_S)


def no_tray_host(args, panel=None):
    """Started with no tray host, the program shows its window and fetches the rates;
    minimising it leaves an ordinary minimised window with its task-bar entry. When a host
    comes (trayer, an XEmbed tray manager; or a StatusNotifierItem host, the panel), the
    icon is added in it, and from then on minimising hides the window in the icon, from
    where the icon brings it back."""
    screen = Screen()
    expect(screen.tray_owner() is None, "no tray host on this desktop")
    sni = SniHost(panel) if panel else None
    expect(sni is None or not sni.has_name(SNI_WATCHER), "no StatusNotifierItem watcher")
    bank, kur = start_program_under_sni(args)
    host = None
    try:
        a11y = Accessibility(kur.pid)
        window = wait_main_window(screen, kur.pid)
        wait_fields(a11y, FIGURES_ONE, "fields showing the served rates", STARTUP_WAIT_S)
        expect_equal([w["id"] for w in screen.top_level_windows(kur.pid)], [window["id"]],
                     "the main window is the program's only window (no report)")
        minimise_as_ordinary_window(
            screen, kur, window, "without a host minimising leaves an ordinary minimised window")

        if sni is None:
            host = start_tray_host(screen)
            icon = wait_tray_icon(screen, kur.pid, "the icon to be added in the new tray host")
            minimise_to_icon(screen, kur.pid, window)
            double_click_restores(screen, kur.pid, window, icon)
        else:
            host = sni.start()

            def icon_added():
                if sni.item_of(kur.pid):
                    return "item"
                docked = sni.docked_icons(screen, kur.pid)
                return "xembed" if docked and all(w["viewable"] for w in docked) else None

            # A panel that offers both protocols (xfce4-panel, mate-panel) may, on a busy
            # machine, show its XEmbed tray well before its StatusNotifierItem host: the
            # icon then comes through XEmbed, as it should.
            try:
                added = wait_until("the program's icon to be added by the new host",
                                   icon_added, STARTUP_WAIT_S)
            except Failure as failure:
                raise Failure(f"{failure}; {sni.program_icon_windows(screen, kur.pid)}") from None
            if added == "item":
                item = sni.item_of(kur.pid)
                place = wait_until("the panel to draw the icon",
                                   lambda: sni.icon_place("sni-late"), SHOW_WAIT_S)
                note(f"ok: item {item} added once the host came, drawn at {place}")
                minimise_to_icon(screen, kur.pid, window)
                screen.click(*place, button=1)
                wait_until("the window to come back after the host's activation",
                           lambda: window_back(screen, kur.pid, window), SHOW_WAIT_S)
            else:
                expect(panel != "lxqt-panel", "lxqt-panel offers no XEmbed tray",
                       sni.program_icon_windows(screen, kur.pid))
                icon = sni.docked_icons(screen, kur.pid)[0]
                note(f"ok: the panel's XEmbed tray came first; the icon docked there: "
                     f"{sni.program_icon_windows(screen, kur.pid)}")

                def shown():
                    docked = {w["id"] for w in sni.docked_icons(screen, kur.pid)}
                    return [w["id"] for w in screen.top_level_windows(kur.pid)
                            if w["id"] not in docked]

                xdotool("windowminimize", window["id"])
                wait_until("the window to leave _NET_CLIENT_LIST and the screen",
                           lambda: not in_client_list(screen, window) and not shown(),
                           SHOW_WAIT_S)
                screen.click(*centre(icon), button=1, repeat=2)
                wait_until("the window to come back, listed and active, after a double-click",
                           lambda: in_client_list(screen, window) and shown() == [window["id"]]
                           and active_window(screen) == window["id"], SHOW_WAIT_S)
        note("ok: once a host came, minimising hid the window in the icon")
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        kur.stop()
        bank.stop()
        if sni is not None:
            sni.stop()
        elif host is not None:
            stop_process(host)


SCENARIOS = {run.__name__: run
             for run in (icon_and_menus, minimise_and_restore, frame_after_restores,
                         double_click_every_button,
                         tray_host_restart, tray_host_gone, sni_icon_and_menus, sni_host_gone,
                         sni_menu_export, sni_watcher_without_host, xapp_monitor_gone,
                         no_tray_host)}
# The same under the other StatusNotifierItem hosts: <panel>_<scenario>.
for _panel, _prefix in (("lxqt-panel", "lxqt"), ("mate-panel", "mate")):
    for _run in (sni_icon_and_menus, sni_menu_export):
        SCENARIOS[f"{_prefix}_{_run.__name__}"] = functools.partial(_run, panel=_panel)
    SCENARIOS[f"{_prefix}_no_tray_host"] = functools.partial(no_tray_host, panel=_panel)
SCENARIOS["xfce_no_tray_host"] = functools.partial(no_tray_host, panel="xfce4-panel")
# Under Plasma's panel: the D-Bus side as under the others, and Plasma's own menu.
SCENARIOS["plasma_sni_icon_and_menus"] = functools.partial(sni_icon_and_menus, panel="plasmashell")
SCENARIOS["plasma_menu"] = plasma_menu


if __name__ == "__main__":
    run_scenarios(__doc__, SCENARIOS)
