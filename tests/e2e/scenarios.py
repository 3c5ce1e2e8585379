#!/usr/bin/python3
"""End-to-end scenarios: the built program against the scripted bank server, seen from
outside, as a user (the window, through its accessibility tree) and as the server (the
bytes on the wire). Run inside run-e2e.sh:

    run-e2e.sh -- /usr/bin/python3 scenarios.py --kur PATH --port PORT SCENARIO

PORT is the port the program was built to fetch its page from (KUR_RATES_PORT).

A new scenario is a function of the parsed arguments listed in SCENARIOS and registered in
CMakeLists.txt with kur_add_e2e_test (NO_TRAY for a desktop without a tray host). e2e.py
has the pieces: Bank (scripted answers and the record of every connection), Kur (the
process), Accessibility (the value fields and error boxes as a screen reader reads them)
and Screen (X facts: windows of a process, mapped or not, where; the tray icons docked in
the tray host with their root coordinates; _NET_CLIENT_LIST; clicks through xdotool; a
close through the window manager; screenshots).
"""

import functools
import os

import Xlib.X

from e2e import (Accessibility, Bank, Failure, Kur, Screen, expect, expect_equal,
                 hold_closed_port, http_response, note, out_dir, picture, run_scenarios,
                 wait_until)

# The program refreshes every 20 s; a refresh is awaited that long plus generous slack
# for a loaded machine or a sanitizer build.
REFRESH_WAIT_S = 20 + 15
# Start-up up to the first window or error box, including the first refresh.
STARTUP_WAIT_S = 30
# A window or an accessible text catching up with what just happened.
SHOW_WAIT_S = 10
# From the close request to the process's end (a sanitizer build checks for leaks then).
EXIT_WAIT_S = 30
# A connection the answer asked to close must be closed long before the next refresh.
CLOSE_AT_ONCE_BOUND_S = 10
# The refresh interval, and how far a gap between two refreshes may stray from it. The timer
# keeps its rhythm to the millisecond; the first gap is shorter by the part of start-up
# between the timer's start and the first refresh, and a loaded machine may delay a tick's
# connection. A timer of 14, 18, 23 or 30 s lies outside the band.
REFRESH_INTERVAL_S = 20
RHYTHM_TOLERANCE_S = 2.5

DESCRIPTIONS = ("ABD Doları alış", "ABD Doları satış", "Euro alış", "Euro satış")


def request_bytes(port):
    return ("GET /kurlar/today.html HTTP/1.1\r\n"
            f"Host: 127.0.0.1:{port}\r\n"
            "Accept: text/html, */*\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
            "\r\n")


def fields(*values):
    return dict(zip(DESCRIPTIONS, values))


# Pages, with the four figures each one shows. Figures of exactly nine bytes come out
# clean; the second page keeps the spaces the fixed-width cut takes along.
PAGE_ONE = (b"<html><body><pre>\r\nT.C. MERKEZ BANKASI\r\n"
            b"ABD DOLARI 34.123456 34.234567\r\n"
            b"EURO       37.123456 37.234567\r\n</pre></body></html>\r\n")
FIGURES_ONE = fields("34.123456", "34.234567", "37.123456", "37.234567")
PAGE_TWO = b"ABD DOLARI\r\n\t  1.2345   1.2456   1.2300\r\nEURO 1.6000   1.6100\r\n"
FIGURES_TWO = fields("1.2345   ", "1.2456   ", "1.6000   ", "1.6100")
PAGE_WITHOUT_KEYS = b"<html><body>Bak\xfdm nedeniyle kurlar yay\xfdmlanmad\xfd.</body></html>"
# Served with failing statuses: a program that took the body of a failed answer would show
# these figures instead of keeping the ones it had.
PAGE_OF_A_FAILURE = b"ABD DOLARI 99.999999 99.999999\r\nEURO 88.888888 88.888888\r\n"
BLANK = fields("", "", "", "")
ZEROS = fields("0", "0", "0", "0")
# For the README's picture: figures of today's width, as the page's columns leave them.
PAGE_FOR_PICTURE = b"ABD DOLARI  34.1234   34.2345   \r\nEURO  37.1234   37.2345   \r\n"
FIGURES_FOR_PICTURE = fields("34.1234  ", "34.2345  ", "37.1234  ", "37.2345")


def ok_page(body, extra_headers=(), version="HTTP/1.1"):
    headers = [("Content-Type", "text/html; charset=windows-1254"), *extra_headers]
    if version == "HTTP/1.1":
        headers.append(("Content-Length", str(len(body))))
    return http_response(f"{version} 200 OK", headers, body)


# The refresh cycle: connection N gets step N; (name, answer bytes, what the server does
# after answering, what the window shows afterwards, the error box's text or None).
CYCLE = [
    ("good page, kept open", ok_page(PAGE_ONE), "keep", FIGURES_ONE, None),
    ("404, kept open",
     http_response("HTTP/1.1 404 Sayfa bulunamad\xfd",
                   [("Content-Type", "text/html"), ("Content-Length", str(len(PAGE_OF_A_FAILURE)))],
                   PAGE_OF_A_FAILURE),
     "keep", FIGURES_ONE, "404 Sayfa bulunamadı."),
    ("301 redirect, closed by the server",
     http_response("HTTP/1.1 301 Moved Permanently",
                   [("Location", "http://127.0.0.1/kurlar/today.html"), ("Connection", "close"),
                    ("Content-Length", str(len(PAGE_OF_A_FAILURE)))], PAGE_OF_A_FAILURE),
     "close", FIGURES_ONE, "301 Moved Permanently."),
    ("page without the keys, HTTP/1.0 closed by the server",
     ok_page(PAGE_WITHOUT_KEYS, version="HTTP/1.0"), "close", BLANK, None),
    ("good page with Connection: close, left open by the server",
     ok_page(PAGE_TWO, [("Connection", "close")]), "keep", FIGURES_TWO, None),
]


def shown_fields(a11y):
    labels = a11y.labels_by_description()
    return {d: labels[d] for d in DESCRIPTIONS if d in labels}


def wait_fields(a11y, expected, what, timeout=SHOW_WAIT_S):
    seen = {}

    def probe():
        seen.clear()
        seen.update(shown_fields(a11y))
        return seen == expected

    try:
        wait_until(what, probe, timeout)
    except Failure as failure:
        raise Failure(f"{failure}; the fields show {seen!r}, expected {expected!r}") from None
    note(f"ok: {what}: {[expected[d] for d in DESCRIPTIONS]!r}")


def wait_alert(a11y, screen, what, timeout=SHOW_WAIT_S):
    """The one error box, once the accessibility tree shows it and its window is mapped;
    read afresh then, so its button's position is where the window manager put it."""

    def probe():
        alerts = a11y.alerts()
        titles = [w["title"] for w in screen.top_level_windows(a11y.pid)]
        return alerts and all(alert["title"] in titles for alert in alerts)

    wait_until(what, probe, timeout)
    alerts = a11y.alerts()
    expect_equal(len(alerts), 1, "one error box at a time")
    return alerts[0]


def expect_no_alert(screen, a11y, window, what):
    # Had the program opened a box, it would be in the accessibility tree by now.
    screen.sync(window["id"])
    alerts = a11y.alerts()
    expect(not alerts, what, alerts)


def dismiss(screen, a11y, alert):
    """Clicks the box's only button, as a user would, and waits until the box is gone."""
    expect_equal(len(alert["buttons"]), 1, "the error box has one button")
    _, x, y = alert["buttons"][0]
    screen.click(x, y)
    wait_until("the error box to close after its button was clicked",
               lambda: not a11y.alerts(), SHOW_WAIT_S)


def wait_main_window(screen, pid):
    """The program's one window on screen (besides its tray icon), once it is mapped and
    managed by the window manager."""

    def probe():
        windows = screen.top_level_windows(pid)
        if len(windows) == 1 and windows[0]["id"] in screen.client_list():
            return windows[0]
        return None

    window = wait_until("the main window to be mapped", probe, STARTUP_WAIT_S)
    note(f"main window 0x{window['id']:x} {window['title']!r} "
         f"{window['width']}x{window['height']}+{window['x']}+{window['y']}")
    return window


def close_and_expect_exit_zero(screen, kur, window):
    screen.close(window["id"])
    expect_equal(kur.wait_exit(EXIT_WAIT_S), 0, "exit code after the window was closed")


def check_connection(bank, port, index):
    """Refresh index + 1 came on a connection of its own, opened only after the previous
    refresh's connection was closed, and sent exactly the request."""
    events = bank.events()
    position = {(e["event"], e.get("conn")): i for i, e in enumerate(events)}
    accept = events[position[("accept", index)]]
    request = events[position[("request", index)]]
    expect_equal(request["data"], request_bytes(port), f"request bytes of refresh {index + 1}")
    if index == 0:
        return
    expect_equal(accept["open"], [], f"connections still open when refresh {index + 1} connected")
    closed = [position[key] for key in (("peer_close", index - 1), ("server_close", index - 1))
              if key in position]
    expect(closed and min(closed) < position[("accept", index)],
           f"refresh {index}'s connection closed before refresh {index + 1} connected")


def check_whole_exchange(bank, port, count):
    """In the end: one connection per refresh, each carrying the request and nothing else."""
    connections = bank.log()["connections"]
    expect_equal(len(connections), count, "connections, one per refresh")
    for index, connection in enumerate(connections):
        expect_equal(connection["received"], request_bytes(port),
                     f"all bytes received on refresh {index + 1}'s connection")


def check_rhythm(bank, count):
    """Refreshes came one every 20 s: each gap between two connections within the band."""
    times = [e["t"] for e in bank.events("accept")]
    expect_equal(len(times), count, "refreshes over the run")
    gaps = [round(b - a, 2) for a, b in zip(times, times[1:])]
    expect(all(abs(gap - REFRESH_INTERVAL_S) <= RHYTHM_TOLERANCE_S for gap in gaps),
           f"one refresh every {REFRESH_INTERVAL_S} s, each gap within "
           f"{RHYTHM_TOLERANCE_S:g} s of it", gaps)


def refresh_cycle(args):
    """Start-up and four ticks: good page, 404, redirect, page without the keys, good page;
    then the window is closed."""
    steps = [(name, answer, after) for name, answer, after, _, _ in CYCLE]
    bank = Bank(args.port, steps).start()
    kur = Kur(args.kur)
    screen = Screen()
    try:
        kur.start()
        a11y = Accessibility(kur.pid)
        window = None
        for index, (name, _, after, figures, error) in enumerate(CYCLE):
            note(f"-- refresh {index + 1}: {name}")
            wait_timeout = STARTUP_WAIT_S if index == 0 else REFRESH_WAIT_S
            bank.wait_event("response", index, wait_timeout)
            check_connection(bank, args.port, index)
            if error is not None:
                alert = wait_alert(a11y, screen, f"the error box of refresh {index + 1}")
                expect_equal(alert["text"], error, f"error box text after {name}")
                expect_equal(alert["title"], "kur", "error box title")
                dismiss(screen, a11y, alert)
            if window is None:
                window = wait_main_window(screen, kur.pid)
            wait_fields(a11y, figures, f"fields after {name}")
            expect_no_alert(screen, a11y, window, f"no error box after {name}")
            if after == "keep" and index == len(CYCLE) - 1:
                # The answer said "Connection: close": the program closes at once, not at
                # the next refresh 20 s later.
                bank.wait_event("peer_close", index, CLOSE_AT_ONCE_BOUND_S)
                expect_equal(len(bank.events("accept")), len(CYCLE),
                             "the connection was closed before any further refresh")
        close_and_expect_exit_zero(screen, kur, window)
        check_whole_exchange(bank, args.port, len(CYCLE))
        check_rhythm(bank, len(CYCLE))
    finally:
        kur.stop()
        bank.stop()


def startup_unreachable(args):
    """Nothing listens at start-up: the error box comes before the window, which then
    shows "0" four times; once the server is up, the next tick shows its rates."""
    closed = hold_closed_port(args.port)
    kur = Kur(args.kur)
    screen = Screen()
    bank = None
    try:
        kur.start()
        a11y = Accessibility(kur.pid)
        alert = wait_alert(a11y, screen, "the error box of the refused first refresh",
                           STARTUP_WAIT_S)
        # The client words socket errors with its own numbers (10061: refused); the
        # description's own full stop gets no second one.
        expect_equal(alert["text"], "Socket Error # 10061\r\nConnection refused.",
                     "error box text after the refused connection")
        expect_equal(alert["title"], "kur", "error box title")
        on_screen = screen.top_level_windows(kur.pid)
        expect_equal([w["title"] for w in on_screen], [alert["title"]],
                     "the error box is the only window on screen: no main window yet")
        dismiss(screen, a11y, alert)
        window = wait_main_window(screen, kur.pid)
        wait_fields(a11y, ZEROS, "fields after the failed first refresh")

        closed.close()
        bank = Bank(args.port, [("good page", ok_page(PAGE_ONE), "keep")]).start()
        bank.wait_event("response", 0, REFRESH_WAIT_S)
        check_connection(bank, args.port, 0)
        wait_fields(a11y, FIGURES_ONE, "fields after the server came up")
        expect_no_alert(screen, a11y, window, "no error box once the server answers")
        close_and_expect_exit_zero(screen, kur, window)
        check_whole_exchange(bank, args.port, 1)
    finally:
        closed.close()
        kur.stop()
        if bank:
            bank.stop()


# The window's frame: where its outer top-left corner stands on the screen.
FRAME_POSITION = (814, 149)
# _MOTIF_WM_HINTS: flags, functions, decorations. The window asks for moving, minimising
# and closing only, and for a border and a title bar only (no resize handles, no
# window-menu button, no minimise or maximise box).
MWM_HINTS_FUNCTIONS = 0x1
MWM_HINTS_DECORATIONS = 0x2
MWM_FUNC_MOVE = 0x4
MWM_FUNC_MINIMIZE = 0x8
MWM_FUNC_CLOSE = 0x20
MWM_DECOR_BORDER = 0x2
MWM_DECOR_TITLE = 0x8
# What each window manager makes of them (_NET_WM_ALLOWED_ACTIONS): all allow moving,
# minimising and closing, and none resizing or maximising; each keeps its own shade, layer
# and desktop actions. Openbox takes only resizing and moving from the hints; xfwm4, marco
# and mutter refuse to minimise a window whose functions leave minimising out.
ALLOWED_ACTIONS = ("_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_CLOSE")
REFUSED_ACTIONS = ("_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                   "_NET_WM_ACTION_MAXIMIZE_VERT")
# XSizeHints flags.
P_MIN_SIZE = 0x10
P_MAX_SIZE = 0x20


def frame_of(screen, window_id):
    """The window manager's frame of a client: its ancestor just below the root. A window
    manager may make a new frame each time the window is mapped."""
    window = screen.display.create_resource_object("window", window_id)
    while True:
        parent = window.query_tree().parent
        if parent.id == screen.root.id:
            return window.id
        window = parent


def frame_corner(screen, window_id):
    """The frame's outer top-left corner as the window manager draws it: the client's corner
    less the frame it announces (_NET_FRAME_EXTENTS: left, right, top, bottom). The frame
    window itself may be larger (mutter's reaches out into an invisible border), so its own
    corner is not taken. None while no frame is announced."""
    extents = screen.cardinals(window_id, "_NET_FRAME_EXTENTS")
    if extents is None or len(extents) != 4 or frame_of(screen, window_id) == window_id:
        return None
    x, y = screen.root_position(window_id)
    return x - extents[0], y - extents[2]


def wait_frame_in_place(screen, window_id, what):
    """Waits until the frame's corner stands at FRAME_POSITION; fails naming where the
    frame and the client stood last."""
    seen = {}

    def in_place():
        seen.update(frame=frame_corner(screen, window_id),
                    client=screen.root_position(window_id),
                    extents=screen.cardinals(window_id, "_NET_FRAME_EXTENTS"))
        return seen["frame"] == FRAME_POSITION

    try:
        wait_until(f"the frame at {FRAME_POSITION}: {what}", in_place, SHOW_WAIT_S)
    except Failure as failure:
        raise Failure(f"{failure}; last seen {seen}") from None
    note(f"ok: frame at {FRAME_POSITION}, client at {seen['client']}: {what}")


# The rate-table picture the window shows twice, at these rows of its client area, which is
# 218 pixels high at 96 dpi with the menu bar above it.
TABLE_PICTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                             "resources", "table.png")
TABLE_TOPS = (1, 81)
CLIENT_AREA_HEIGHT = 218
# Labels cover parts of the tables; of the picture's coloured (not black) pixels at least
# this share must come out as stored. A window never painted shows none of them.
PAINTED_SHARE = 0.5


def painted_share(window_id, name):
    """The share of the table picture's coloured pixels that the window shows as stored,
    read from the window's own pixels."""
    path = os.path.join(out_dir(), f"{name}.png")
    Screen.screenshot(path, window_id)
    width, height, shown = picture(path)
    table_width, table_height, table = picture(TABLE_PICTURE)
    menu_bar = height - CLIENT_AREA_HEIGHT
    same = coloured = 0
    for top in TABLE_TOPS:
        for y in range(table_height):
            row = (menu_bar + top + y) * width
            for x in range(min(table_width, width)):
                want = table[(y * table_width + x) * 4:][:3]
                if want == b"\0\0\0":
                    continue
                coloured += 1
                same += shown[(row + x) * 4:][:3] == want
    return same / coloured if coloured else 0.0


def wait_painted(window_id, what):
    """Waits until the window shows its tables as painted; fails with the share seen."""
    seen = [0.0]

    def painted():
        seen[0] = painted_share(window_id, "painted")
        return seen[0] >= PAINTED_SHARE

    try:
        wait_until(f"the window painted: {what}", painted, SHOW_WAIT_S)
    except Failure as failure:
        raise Failure(f"{failure}; {seen[0]:.0%} of the table picture shown") from None
    note(f"ok: painted ({seen[0]:.0%} of the table picture as stored): {what}")


def frame_hints(args):
    """The window as the window manager (E2E_WM) sees it: its frame at 814,149, a fixed
    size, Motif hints for moving, minimising and closing under a border and a title
    bar only, and no resizing or maximising among the actions the window manager allows.
    A picture of the frame is left in the log folder."""
    bank = Bank(args.port, [("good page", ok_page(PAGE_ONE), "keep")]).start()
    kur = Kur(args.kur)
    screen = Screen()
    try:
        kur.start()
        window = wait_main_window(screen, kur.pid)
        expect_equal(window["title"], "Kur", "window caption")
        # The frame is the window manager's window just below the root.
        expect(len(window["ancestors"]) > 1, "the window manager framed the window",
               window["ancestors"])
        frame = window["ancestors"][1]
        wait_frame_in_place(screen, window["id"], "once mapped")

        hints = screen.normal_hints(window["id"])
        expect(hints.flags & P_MIN_SIZE and hints.flags & P_MAX_SIZE,
               "WM_NORMAL_HINTS carry a smallest and a largest size", hex(hints.flags))
        expect_equal((hints.min_width, hints.min_height), (window["width"], window["height"]),
                     "smallest size is the window's size")
        expect_equal((hints.max_width, hints.max_height), (window["width"], window["height"]),
                     "largest size is the window's size")

        motif = screen.cardinals(window["id"], "_MOTIF_WM_HINTS")
        expect(motif is not None and len(motif) >= 3, "the window has Motif hints", motif)
        flags, functions, decorations = motif[:3]
        expect_equal(flags & (MWM_HINTS_FUNCTIONS | MWM_HINTS_DECORATIONS),
                     MWM_HINTS_FUNCTIONS | MWM_HINTS_DECORATIONS,
                     "Motif hints carry functions and decorations")
        expect_equal(hex(functions), hex(MWM_FUNC_MOVE | MWM_FUNC_MINIMIZE | MWM_FUNC_CLOSE),
                     "Motif functions: move, minimise and close only")
        expect_equal(hex(decorations), hex(MWM_DECOR_BORDER | MWM_DECOR_TITLE),
                     "Motif decorations: border and title only")

        wm = os.environ.get("E2E_WM", "openbox")
        allowed = screen.cardinals(window["id"], "_NET_WM_ALLOWED_ACTIONS") or []
        note(f"{wm} allows: {' '.join(a.replace('_NET_WM_ACTION_', '') for a in allowed)}")
        for action in ALLOWED_ACTIONS:
            expect(action in allowed, f"{wm} allows {action}", allowed)
        for action in REFUSED_ACTIONS:
            expect(action not in allowed, f"{wm} does not allow {action}", allowed)
        Screen.screenshot(os.path.join(out_dir(), f"frame-{wm}.png"), frame)

        # Nothing moves it afterwards, not even into view: once the program and the window
        # manager have handled all they had, it still stands there.
        screen.sync(window["id"])
        expect_equal(frame_corner(screen, window["id"]), FRAME_POSITION, "frame still at 814,149")
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        kur.stop()
        bank.stop()


def accessible_windows(args):
    """What a screen reader is told of the two kinds of window: the error box (here of a
    refused first refresh) is an alert titled with the application's title, the main
    window a frame named "Kur", each one a window of the accessible application."""
    import pyatspi

    closed = hold_closed_port(args.port)
    kur = Kur(args.kur)
    screen = Screen()
    try:
        kur.start()
        a11y = Accessibility(kur.pid)

        def showing_windows():
            app = a11y.application()
            if app is None:
                return None
            found = []
            for index in range(app.childCount):
                child = app.getChildAtIndex(index)
                if child is not None and child.getState().contains(pyatspi.STATE_SHOWING):
                    found.append((child.getRoleName(), child.name))
            return found or None

        alert = wait_alert(a11y, screen, "the error box of the refused first refresh",
                           STARTUP_WAIT_S)
        expect_equal(showing_windows(), [("alert", "kur")], "the error box as a screen reader sees it")
        dismiss(screen, a11y, alert)
        window = wait_main_window(screen, kur.pid)
        seen = []

        def main_window_shown():
            seen[:] = showing_windows() or []
            return seen == [("frame", "Kur")]

        try:
            wait_until("the main window in the accessibility tree", main_window_shown,
                       SHOW_WAIT_S)
        except Failure as failure:
            raise Failure(f"{failure}; showing: {seen!r}, expected a frame named 'Kur'") from None
        note("ok: the main window as a screen reader sees it: a frame named 'Kur'")
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        kur.stop()
        closed.close()


class FrameMoves:
    """Where each child of the root window stood when it was first mapped, from the X
    server's own account (its create, configure and reparent notices, in order), read on a
    connection of its own that listens from before the program starts."""

    def __init__(self):
        import Xlib.display
        self.display = Xlib.display.Display()
        self.root = self.display.screen().root
        self.root.change_attributes(event_mask=Xlib.X.SubstructureNotifyMask)
        self.display.sync()
        self.request_atom = self.display.intern_atom("_NET_REQUEST_FRAME_EXTENTS")
        self.place = {}
        self.first_map = {}
        # The windows whose frame a client asked the window manager for, in order (the
        # request goes to the root window, where the window manager and this reader hear it).
        self.frame_requests = []

    def read(self):
        """Takes in every notice the server sent before this call."""
        self.display.sync()
        while self.display.pending_events():
            event = self.display.next_event()
            if event.type == Xlib.X.CreateNotify:
                self.place[event.window.id] = (event.x, event.y)
            elif event.type == Xlib.X.ConfigureNotify:
                self.place[event.window.id] = (event.x, event.y)
            elif event.type == Xlib.X.ReparentNotify and event.parent.id == self.root.id:
                self.place[event.window.id] = (event.x, event.y)
            elif event.type == Xlib.X.MapNotify:
                self.first_map.setdefault(event.window.id, self.place.get(event.window.id))
            elif event.type == Xlib.X.ClientMessage and event.client_type == self.request_atom:
                self.frame_requests.append(event.window.id)

    def close(self):
        self.display.close()



def expect_first_map_stayed(screen, window, moves, unchecked_wms=()):
    """The window framed, and its frame standing where it was first mapped (not checked
    under the window managers named, which move their first frame themselves)."""
    frame = frame_of(screen, window["id"])
    expect(frame != window["id"], "the window manager framed the window")
    now = screen.display.create_resource_object("window", frame).get_geometry()
    wm = os.environ.get("E2E_WM", "openbox")
    if wm in unchecked_wms:
        note(f"{wm}: its frame first mapped at {moves.first_map.get(frame)}, now at "
             f"{now.x},{now.y} (not checked)")
        return
    expect_equal(moves.first_map.get(frame), (now.x, now.y),
                 "the frame's place when it was first mapped is where it stands")
    note(f"ok: the frame mapped at {now.x},{now.y} and stayed there")

def first_map_in_place(args, dpi=None):
    """The window manager's frame maps where it then stays, its corner at 814,149: the
    frame is placed before the first map, as before every later one, not put right once
    it shows."""
    bank = Bank(args.port, [("good page", ok_page(PAGE_ONE), "keep")]).start()
    moves = FrameMoves()
    kur = Kur(args.kur, {"QT_FONT_DPI": str(dpi)} if dpi else None)
    screen = Screen()
    try:
        kur.start()
        window = wait_main_window(screen, kur.pid)
        wait_frame_in_place(screen, window["id"], "at start")
        screen.sync(window["id"])
        moves.read()
        expect_first_map_stayed(screen, window, moves)
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        kur.stop()
        bank.stop()
        moves.close()


# How long the first refresh's page is held back on its way (dripped): the form is built
# meanwhile and the program waits for the page before the window shows.
HELD_PAGE_S = 3
# Window managers whose frame, though placed before the map by their answer, first maps
# elsewhere and is moved after (seen on Debian 12): xfwm4 maps it a pixel left of where it
# then stands, mutter at the client area's place.
FIRST_MAP_MOVED = {"xfwm4", "mutter"}


def frame_asked_while_built(args):
    """The window manager (E2E_WM) is asked for the window's frame while the form is still
    being built, not as the window shows: with the first refresh's page held back on its way,
    the request and the window manager's answer are there while the page is not yet in and
    the window not yet mapped, and the frame is asked for once. Then the frame's corner
    stands at 814,149, where it first mapped (but under FIRST_MAP_MOVED)."""
    page = ok_page(PAGE_ONE)
    bank = Bank(args.port, [("held page", page, "keep", {"drip_seconds": HELD_PAGE_S}),
                            ("good page", page, "keep")]).start()
    moves = FrameMoves()
    kur = Kur(args.kur)
    screen = Screen()
    try:
        kur.start()

        def asked_by_program():
            """The program's own requests (the check's sync sends some for a window of its own)."""
            moves.read()
            ours = {w["id"] for w in screen.windows_of(kur.pid)}
            return [w for w in moves.frame_requests if w in ours]

        def asked():
            requests = asked_by_program()
            return requests[0] if requests else None

        asked_for = wait_until("the frame asked of the window manager", asked, STARTUP_WAIT_S)
        expect(not bank.events("response"),
               "the frame asked for while the first refresh's page is on its way",
               bank.events("response"))
        wait_until("the window manager's answer",
                   lambda: screen.cardinals(asked_for, "_NET_FRAME_EXTENTS"), SHOW_WAIT_S)
        moves.read()
        expect(asked_for not in moves.first_map and not bank.events("response"),
               "the answer there while the page is on its way, before the window maps")
        note(f"ok: frame of {asked_for:#x} asked for and answered "
             f"({screen.cardinals(asked_for, '_NET_FRAME_EXTENTS')}) before the page came")

        window = wait_main_window(screen, kur.pid)
        expect_equal(window["id"], asked_for, "the window whose frame was asked for maps")
        wait_frame_in_place(screen, window["id"], "at start")
        screen.sync(window["id"])
        moves.read()
        expect_equal(asked_by_program(), [asked_for], "the frame asked for once")
        expect_first_map_stayed(screen, window, moves, FIRST_MAP_MOVED)
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        kur.stop()
        bank.stop()
        moves.close()


def screenshot(args):
    """Not a check: a PNG of the window, frame included, showing served rates."""
    bank = Bank(args.port, [("good page", ok_page(PAGE_FOR_PICTURE), "keep")]).start()
    # --dpi: the screen's resolution as the program reads it (Xft.dpi does the same).
    kur = Kur(args.kur, {"QT_FONT_DPI": str(args.dpi)} if args.dpi else None)
    screen = Screen()
    try:
        kur.start()
        a11y = Accessibility(kur.pid)
        window = wait_main_window(screen, kur.pid)
        wait_fields(a11y, FIGURES_FOR_PICTURE, "fields showing the served rates", STARTUP_WAIT_S)
        # The frame is the window manager's window just below the root.
        frame = window["ancestors"][1] if len(window["ancestors"]) > 1 else window["id"]
        png = os.path.abspath(args.png or os.path.join(out_dir(), "kur.png"))
        Screen.screenshot(png, frame)
        note(f"screenshot written to {png}")
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        kur.stop()
        bank.stop()


def long_report(args):
    """A reason phrase of 2,000 words with a NUL byte in it, the server's own text: the
    error box names the status by its standard phrase instead, and stays on the screen with
    its OK button in view."""
    words = " ".join(f"kelime{n}" for n in range(2000))
    reason = "Bad\0Thing " + words
    answer = http_response(f"HTTP/1.1 500 {reason}", [("Content-Length", "0")])
    bank = Bank(args.port, [("long reason", answer, "keep"),
                            ("good page", ok_page(PAGE_ONE), "keep")]).start()
    kur = Kur(args.kur).start()
    screen = Screen()
    try:
        a11y = Accessibility(kur.pid)
        alert = wait_alert(a11y, screen, "the error box with the long reason", STARTUP_WAIT_S)
        expect_equal(alert["text"], "500 Internal Server Error.",
                     "the standard phrase, not the server's text")
        size = screen.display.screen()
        boxes = [w for w in screen.top_level_windows(kur.pid) if w["title"] == alert["title"]]
        expect_equal(len(boxes), 1, "one box on screen")
        box = boxes[0]
        note(f"error box {box['width']}x{box['height']}+{box['x']}+{box['y']}")
        expect(box["y"] >= 0 and box["y"] + box["height"] <= size.height_in_pixels
               and box["x"] >= 0 and box["x"] + box["width"] <= size.width_in_pixels,
               "the box lies within the screen")
        _, x, y = alert["buttons"][0]
        expect(box["x"] <= x < box["x"] + box["width"] and box["y"] <= y < box["y"] + box["height"],
               "OK lies within the box on the screen", (x, y))
        dismiss(screen, a11y, alert)
        window = wait_main_window(screen, kur.pid)
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        kur.stop()
        bank.stop()


def empty_title(args):
    """The program as an executable named ".hidden", whose title is empty (the name cut
    before its first '.'): the error box of the refused first refresh is titled with nothing,
    not with the file name. (A screen reader, told of an alert without a title, names it by
    its text.)"""
    import shutil

    folder = os.path.join(out_dir(), "hidden")
    os.makedirs(folder, exist_ok=True)
    program = os.path.join(folder, ".hidden")
    shutil.copy2(args.kur, program)
    closed = hold_closed_port(args.port)
    kur = Kur(program)
    screen = Screen()
    try:
        kur.start()
        a11y = Accessibility(kur.pid)
        alerts = wait_until("the error box of the refused first refresh",
                            lambda: a11y.alerts() or None, STARTUP_WAIT_S)
        expect_equal(len(alerts), 1, "one error box")
        boxes = wait_until("the error box on screen",
                           lambda: screen.top_level_windows(kur.pid) or None, SHOW_WAIT_S)
        expect_equal(len(boxes), 1, "the error box is the only window on screen")
        # Both names a window manager may show: set, and empty.
        for name in ("_NET_WM_NAME", "WM_NAME"):
            expect_equal(screen.text(boxes[0]["id"], name), "", f"the error box's {name}")
        dismiss(screen, a11y, alerts[0])
        window = wait_main_window(screen, kur.pid)
        expect_equal(window["title"], "Kur", "window caption")
        close_and_expect_exit_zero(screen, kur, window)
    finally:
        kur.stop()
        closed.close()


SCENARIOS = {run.__name__: run
             for run in (refresh_cycle, startup_unreachable, frame_hints, accessible_windows,
                         screenshot, long_report, empty_title, first_map_in_place,
                         frame_asked_while_built)}
SCENARIOS["first_map_in_place_192dpi"] = functools.partial(first_map_in_place, dpi=192)


def screenshot_options(parser):
    parser.add_argument("--png", help="screenshot: where to write the picture")
    parser.add_argument("--dpi", type=int, help="screenshot: the screen's resolution")


if __name__ == "__main__":
    run_scenarios(__doc__, SCENARIOS, screenshot_options)
