#!/usr/bin/python3
"""End-to-end scenarios of Wayland sessions: the built program under weston's headless back
end, with Xwayland next to it and without. The notification area is a StatusNotifierItem
host on the session bus (xfce4-panel, on run-e2e.sh's own X display), as a Wayland desktop's
panel is. Run inside run-e2e.sh --no-tray, which gives the D-Bus session and the runtime
folder:

    run-e2e.sh --no-tray -- /usr/bin/python3 wayland_scenarios.py --kur PATH --port PORT SCENARIO

QT_QPA_PLATFORM is unset for the program, so that it picks its platform itself.
"""

import contextlib
import glob
import json
import os
import re
import shutil
import subprocess
import tempfile
import types

from e2e import (Accessibility, Bank, Failure, Kur, Screen, expect, expect_equal, note, out_dir,
                 run_scenarios, stop_process, wait_until)
from scenarios import (EXIT_WAIT_S, MWM_DECOR_BORDER, MWM_DECOR_TITLE, MWM_FUNC_CLOSE,
                       MWM_FUNC_MINIMIZE, MWM_FUNC_MOVE, PAGE_ONE, SHOW_WAIT_S, STARTUP_WAIT_S,
                       ok_page)
from tray_scenarios import HERE, SNI_ITEM_PATH, SniHost

# weston up to its socket and, with --xwayland, the X display it names in its log.
WESTON_START_S = 20
SOCKET = "wayland-kur-e2e"


class Weston:
    """weston on its headless back end, as the Wayland compositor of a session."""

    def __init__(self, xwayland):
        self.xwayland = xwayland
        self.log = os.path.join(out_dir(), "weston.log")
        self.process = None

    def start(self):
        if os.path.exists(self.log):
            os.remove(self.log)
        command = ["weston", "--backend=headless-backend.so", f"--socket={SOCKET}",
                   f"--log={self.log}", "--idle-time=0"]
        if self.xwayland:
            command.append("--xwayland")
        # Its own clients (the panel, the keyboard) run without the accessibility bridge.
        env = dict(os.environ, NO_AT_BRIDGE="1")
        env.pop("DISPLAY", None)
        env.pop("QT_QPA_PLATFORM", None)
        self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        socket = os.path.join(os.environ["XDG_RUNTIME_DIR"], SOCKET)
        wait_until("weston's socket", lambda: os.path.exists(socket), WESTON_START_S)
        note(f"weston listening on {socket}")
        return self

    def x_display(self):
        """The Xwayland display weston serves, as its log names it."""

        def named():
            try:
                with open(self.log, errors="replace") as text:
                    found = re.search(r"xserver listening on display (:\d+)", text.read())
            except FileNotFoundError:
                return None
            return found.group(1) if found else None

        display = wait_until("weston to name its X display", named, WESTON_START_S)
        note(f"Xwayland display {display}")
        return display

    def stop(self):
        stop_process(self.process)


# sway refuses to run as root: it runs as this account, which every Debian system has.
SWAY_ACCOUNT = 65534


class Sway:
    """sway on wlroots' headless back end, as the Wayland compositor of a session, run as an
    ordinary account with a home and a runtime folder of its own; no bar and no Xwayland
    (the scenario's StatusNotifierItem host stands in for the bar)."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="kur-sway-")
        self.runtime = os.path.join(self.folder, "runtime")
        self.process = None

    def start(self):
        os.makedirs(self.runtime, mode=0o700)
        config = os.path.join(self.folder, "config")
        with open(config, "w", encoding="utf-8") as text:
            text.write("xwayland disable\noutput HEADLESS-1 resolution 1280x800\n")
        for folder in (self.folder, self.runtime):
            os.chown(folder, SWAY_ACCOUNT, SWAY_ACCOUNT)
        env = {"PATH": "/usr/bin:/bin", "HOME": self.folder, "XDG_RUNTIME_DIR": self.runtime,
               "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"}
        log = open(os.path.join(out_dir(), "sway.log"), "ab")
        self.process = subprocess.Popen(
            ["setpriv", f"--reuid={SWAY_ACCOUNT}", f"--regid={SWAY_ACCOUNT}", "--clear-groups",
             "sway", "-c", config], env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)

        def ready():
            if self.process.poll() is not None:
                raise Failure(f"sway ended with {self.process.returncode} (see sway.log)")
            return self.socket() and self.ipc_socket()

        wait_until("sway's sockets", ready, WESTON_START_S)
        note(f"sway listening on {self.socket()}")
        return self

    def socket(self):
        found = sorted(glob.glob(os.path.join(self.runtime, "wayland-[0-9]")))
        return found[0] if found else None

    def ipc_socket(self):
        found = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))
        return found[0] if found else None

    def windows(self):
        """(app_id, title) of every window sway holds, from its own tree."""
        tree = json.loads(subprocess.run(
            ["swaymsg", "-s", self.ipc_socket(), "-t", "get_tree", "--raw"], check=True,
            capture_output=True, timeout=WESTON_START_S).stdout)
        found, nodes = [], [tree]
        while nodes:
            node = nodes.pop()
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append((node.get("app_id"), node.get("name")))
            nodes += node.get("nodes", []) + node.get("floating_nodes", [])
        return sorted(found)

    def stop(self):
        stop_process(self.process)
        shutil.rmtree(self.folder, ignore_errors=True)


def start_kur(args, display, env=None):
    """The program in the Wayland session, with an X display or none, choosing its platform
    itself; LeakSanitizer (in a sanitizer build) is told of what Qt's StatusNotifierItem code
    and its Wayland platform keep (lsan-wayland.supp)."""
    options = [os.environ.get("LSAN_OPTIONS", ""),
               f"suppressions={os.path.join(HERE, 'lsan-wayland.supp')}",
               "fast_unwind_on_malloc=0"]
    return Kur(args.kur, env={"WAYLAND_DISPLAY": SOCKET, "DISPLAY": display, "XAUTHORITY": None,
                              "QT_QPA_PLATFORM": None,
                              "LSAN_OPTIONS": ":".join(o for o in options if o),
                              **(env or {})}).start()


def end_with_sigterm(kur):
    """The session's end: the program ends with 0."""
    kur.process.terminate()
    expect_equal(kur.wait_exit(EXIT_WAIT_S), 0, "exit code after SIGTERM")


@contextlib.contextmanager
def wayland_session(args, xwayland):
    """The bank serving a good page, a StatusNotifierItem host and weston (with Xwayland or
    without) for one scenario; they, and the program the scenario starts (session.kur), are
    stopped again however the scenario ends."""
    bank = Bank(args.port, [("good page", ok_page(PAGE_ONE), "keep")]).start()
    host = SniHost().start()
    weston = Weston(xwayland=xwayland).start()
    session = types.SimpleNamespace(bank=bank, host=host, weston=weston, kur=None)
    try:
        yield session
    finally:
        if session.kur:
            session.kur.stop()
        weston.stop()
        host.stop()
        bank.stop()


def wayland_with_xwayland(args):
    """In a Wayland session with Xwayland, with Qt's Wayland plugin installed and no
    platform asked for, the program runs through X11: its window is an X11 window on the
    Xwayland display, carrying the frame's Motif hints."""
    with wayland_session(args, xwayland=True) as session:
        display = session.weston.x_display()
        kur = session.kur = start_kur(args, display)
        os.environ["DISPLAY"] = display
        os.environ.pop("XAUTHORITY", None)
        screen = Screen()

        def main_window():
            shown = [w for w in screen.windows_of(kur.pid)
                     if w["title"] == "Kur" and w["viewable"]]
            return shown[0] if shown else None

        window = wait_until("the main window on the Xwayland display", main_window,
                            STARTUP_WAIT_S)
        # Where the compositor's own X11 window manager puts it is noted, not checked.
        note(f"main window 0x{window['id']:x} on {display} at {window['x']},{window['y']}, "
             f"frame {screen.cardinals(window['id'], '_NET_FRAME_EXTENTS')}")
        motif = screen.cardinals(window["id"], "_MOTIF_WM_HINTS")
        expect(motif is not None and len(motif) >= 3, "the window has Motif hints", motif)
        expect_equal((hex(motif[1]), hex(motif[2])),
                     (hex(MWM_FUNC_MOVE | MWM_FUNC_MINIMIZE | MWM_FUNC_CLOSE),
                      hex(MWM_DECOR_BORDER | MWM_DECOR_TITLE)),
                     "Motif functions and decorations of the frame")
        end_with_sigterm(kur)


def toplevels_made(kur):
    """How many times the program has made its window a Wayland toplevel so far, as its
    Wayland connection logs it (WAYLAND_DEBUG)."""
    with open(os.path.join(out_dir(), "kur-stderr.txt"), errors="replace") as text:
        return sum(1 for line in text if ".get_toplevel(" in line)


def wayland_alone(args):
    """In a Wayland session without an X display the program runs natively: it stays up and
    shows its window (as a screen reader sees it). A host's request for the menu opens no
    window: a pop-up needs a parent surface and an input serial that the request does not
    bring, and the host reads the menu over D-Bus instead. The icon's activation shows the
    window anew (a new toplevel, which the compositor puts in front and un-minimises), since
    Wayland lets no program raise its window or learn that it was minimised. It ends with 0 at
    the session's end."""
    import pyatspi
    from gi.repository import GLib

    with wayland_session(args, xwayland=False) as session:
        bank, host = session.bank, session.host
        kur = session.kur = start_kur(args, None, {"WAYLAND_DEBUG": "client"})
        a11y = Accessibility(kur.pid)
        seen = []

        def window_showing():
            if not kur.running():
                raise Failure(f"kur ended with {kur.process.returncode}")
            app = a11y.application()
            if app is None:
                return None
            seen[:] = [(child.getRoleName(), child.name)
                       for child in (app.getChildAtIndex(i) for i in range(app.childCount))
                       if child is not None and child.getState().contains(pyatspi.STATE_SHOWING)]
            return seen == [("frame", "Kur")]

        try:
            wait_until("the main window, shown natively", window_showing, STARTUP_WAIT_S)
        except Failure as failure:
            raise Failure(f"{failure}; showing: {seen!r}") from None
        expect(len(bank.events("accept")) >= 1, "the first refresh reached the server")
        item = wait_until("the program's item at the host", lambda: host.item_of(kur.pid),
                          STARTUP_WAIT_S)
        made = toplevels_made(kur)
        expect(made >= 1, "the window is a Wayland toplevel", made)
        # A host that shows no menu of its own asks the item for its menu (swaybar does, at
        # its pointer): no window of the program's opens; the menu stays exported for hosts
        # that read it.
        host.call(item, SNI_ITEM_PATH, "org.kde.StatusNotifierItem", "ContextMenu",
                  GLib.Variant("(ii)", (600, 10)))
        # Answered after the request above has run its course.
        menu = host.item_property(item, "Menu")
        expect(menu != "/NO_DBUSMENU", "the menu is exported for the host", menu)
        expect_equal(toplevels_made(kur), made, "toplevels after the host's menu request")
        expect(window_showing(), "only the main window shows", seen)
        note("ok: the host's menu request opened no window of the program's")
        host.call(item, SNI_ITEM_PATH, "org.kde.StatusNotifierItem", "Activate",
                  GLib.Variant("(ii)", (0, 0)))
        wait_until("the window shown anew after the icon's activation",
                   lambda: toplevels_made(kur) > made, SHOW_WAIT_S)
        wait_until("the window showing again", window_showing, SHOW_WAIT_S)
        note("ok: the icon's activation showed the window anew")
        end_with_sigterm(kur)


def sway_menu_request(args):
    """Under sway, natively: the item's ContextMenu, as swaybar sends it on a right click,
    opens no window of the program's (before, the menu opened as a window "kur" of its own
    in the middle of the screen); sway holds the main window alone, and the menu stays
    exported for hosts that read it."""
    from gi.repository import GLib

    bank = Bank(args.port, [("good page", ok_page(PAGE_ONE), "keep")]).start()
    host = SniHost().start()
    sway = kur = None
    try:
        sway = Sway().start()
        kur = start_kur(args, None, {"WAYLAND_DISPLAY": sway.socket(),
                                     "WAYLAND_DEBUG": "client"})
        wait_until("the main window in sway", lambda: sway.windows() == [("kur", "Kur")],
                   STARTUP_WAIT_S)
        item = wait_until("the program's item at the host", lambda: host.item_of(kur.pid),
                          STARTUP_WAIT_S)
        made = toplevels_made(kur)
        host.call(item, SNI_ITEM_PATH, "org.kde.StatusNotifierItem", "ContextMenu",
                  GLib.Variant("(ii)", (1200, 10)))
        # Answered after the request above has run its course.
        menu = host.item_property(item, "Menu")
        expect(menu != "/NO_DBUSMENU", "the menu is exported for the host", menu)
        expect_equal(toplevels_made(kur), made, "toplevels after the host's menu request")
        expect_equal(sway.windows(), [("kur", "Kur")], "sway's windows after the request")
        note("ok: the host's menu request opened no window of the program's")
        end_with_sigterm(kur)
    finally:
        if kur is not None:
            kur.stop()
        if sway is not None:
            sway.stop()
        host.stop()
        bank.stop()


SCENARIOS = {run.__name__: run for run in (wayland_with_xwayland, wayland_alone,
                                           sway_menu_request)}


if __name__ == "__main__":
    run_scenarios(__doc__, SCENARIOS)
