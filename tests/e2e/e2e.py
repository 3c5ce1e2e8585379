"""Pieces of the end-to-end runs: the scripted bank server, the program under test, what its
windows show (through the accessibility tree) and window-level facts (through X).

Meant to run inside run-e2e.sh, which provides DISPLAY, the D-Bus session with the
accessibility bus, a window manager and a tray host, and E2E_OUT, the folder for logs.
"""

import argparse
import json
import os
import select
import signal
import subprocess
import sys
import time

import pyatspi
import Xlib.display
import Xlib.error
import Xlib.protocol.event
import Xlib.X

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"

# How long the server may take to bind and say so.
SERVER_START_TIMEOUT_S = 10.0
# How long a stopped process may take to go before it is killed.
STOP_TIMEOUT_S = 10.0
# Polling step of every wait below: short next to the 20 s refresh rhythm.
POLL_S = 0.2
# Pings in a row that make one barrier through the program's event loop (Screen.sync). Qt
# answers _NET_WM_PING as soon as it reads it, before it hands the input read along with it
# to the widgets; each further ping is read in a later turn of the loop, after that input
# and what its handling posted. Four cover the input, its posted events and a spare turn.
SYNC_PINGS = 4
# Bound on one answer to a ping or to a frame-extents request: a live program or window
# manager answers within milliseconds.
SYNC_TIMEOUT_S = 10
# Bound on one accessibility call. The program answers them on its only thread, which a
# blocking fetch can hold; D-Bus's own 25 s default would stall every wait that long.
ATSPI_CALL_TIMEOUT_MS = 5000


class Failure(Exception):
    """A check did not hold; the message says which and what was seen."""


def out_dir():
    path = os.environ.get("E2E_OUT") or os.path.join(os.getcwd(), "e2e-out")
    os.makedirs(path, exist_ok=True)
    return path


def note(text):
    print(text, flush=True)


def wait_until(what, probe, timeout):
    """Calls probe() until it returns something other than None or False; returns that.
    Every wait is bounded: past the timeout it fails, naming what it waited for."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = probe()
            if value is not None and value is not False:
                return value
        except (Xlib.error.XError, RuntimeError) as error:
            # Windows and accessible objects can vanish while they are read.
            last_error = error
        if time.monotonic() >= deadline:
            extra = f" (last error: {last_error})" if last_error else ""
            raise Failure(f"timed out after {timeout:g} s waiting for {what}{extra}")
        time.sleep(POLL_S)


def expect_equal(actual, expected, what):
    if actual != expected:
        raise Failure(f"{what}: expected {expected!r}, got {actual!r}")
    note(f"ok: {what}")


def expect(condition, what, seen=None):
    if not condition:
        raise Failure(f"{what}: does not hold" + (f" (seen: {seen!r})" if seen is not None else ""))
    note(f"ok: {what}")


def http_response(status_line, headers=(), body=b""):
    """Raw bytes of one answer: status line, header lines, empty line, body."""
    head = status_line + "".join(f"\r\n{name}: {value}" for name, value in headers) + "\r\n\r\n"
    return head.encode("latin-1") + body


def stop_process(process):
    """Terminates a child we started, then kills it if it does not go in time."""
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(STOP_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(STOP_TIMEOUT_S)


def hold_closed_port(port):
    """A socket bound to 127.0.0.1:port that never listens: while it is open, connections
    there are refused and no other process can take the port. Close it to free the port."""
    import socket

    holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    # Old connections lingering in TIME_WAIT do not count; a listener on the port does.
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        holder.bind(("127.0.0.1", port))
    except OSError as error:
        holder.close()
        raise Failure(f"port {port} on 127.0.0.1 is taken ({error}); "
                      "this scenario needs it unused") from None
    return holder


class Bank:
    """The scripted bank server (bank_server.py) as a child process, and its log."""

    def __init__(self, port, steps, name="bank"):
        self.port = port
        self.steps = steps
        self.name = name
        self.process = None
        folder = out_dir()
        self.script_path = os.path.join(folder, f"{name}-script.json")
        self.log_path = os.path.join(folder, f"{name}-log.json")
        self.stderr_path = os.path.join(folder, f"{name}-stderr.txt")

    def start(self):
        script = {
            "steps": [
                # A step may add fields of its own (e.g. drip_seconds) as a fourth item.
                {"name": step[0], "response": step[1].decode("latin-1"), "after": step[2],
                 **(step[3] if len(step) > 3 else {})}
                for step in self.steps
            ]
        }
        with open(self.script_path, "w", encoding="utf-8") as out:
            json.dump(script, out, indent=1)
        if os.path.exists(self.log_path):
            os.remove(self.log_path)
        with open(self.stderr_path, "w") as stderr:
            self.process = subprocess.Popen(
                [PYTHON, os.path.join(HERE, "bank_server.py"), "--port", str(self.port),
                 "--script", self.script_path, "--log", self.log_path],
                stdout=subprocess.PIPE, stderr=stderr, stdin=subprocess.DEVNULL,
            )
        ready, _, _ = select.select([self.process.stdout], [], [], SERVER_START_TIMEOUT_S)
        line = self.process.stdout.readline().decode() if ready else ""
        if "listening" not in line:
            stop_process(self.process)
            with open(self.stderr_path) as stderr:
                raise Failure(f"bank server did not start: {line.strip()} {stderr.read().strip()}")
        note(f"bank server listening on 127.0.0.1:{self.port}")
        return self

    def stop(self):
        stop_process(self.process)

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8") as source:
                return json.load(source)
        except FileNotFoundError:
            return {"events": [], "connections": []}

    def events(self, kind=None):
        return [e for e in self.log()["events"] if kind is None or e["event"] == kind]

    def wait_event(self, kind, conn, timeout):
        """The first event of this kind on connection conn, once it has happened."""

        def probe():
            for event in self.events(kind):
                if event.get("conn") == conn:
                    return event
            return None

        return wait_until(f"{kind} of connection {conn} at the bank server", probe, timeout)


class Kur:
    """The program under test as a child process."""

    def __init__(self, path, env=None):
        self.path = path
        self.env = env or {}
        self.process = None

    def start(self):
        env = dict(os.environ)
        env.update(self.env)
        # A variable set to None is removed, so the program sees the system's default.
        env = {name: value for name, value in env.items() if value is not None}
        folder = out_dir()
        with open(os.path.join(folder, "kur-stdout.txt"), "wb") as stdout, \
                open(os.path.join(folder, "kur-stderr.txt"), "wb") as stderr:
            self.process = subprocess.Popen([self.path], env=env, stdout=stdout, stderr=stderr,
                                            stdin=subprocess.DEVNULL)
        note(f"started {self.path} (pid {self.process.pid})")
        return self

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"kur did not exit within {timeout:g} s") from None

    def stop(self):
        stop_process(self.process)


def _walk(accessible):
    yield accessible
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            yield from _walk(child)


class Accessibility:
    """What a screen reader sees of one process, through AT-SPI."""

    def __init__(self, pid):
        self.pid = pid
        pyatspi.setTimeout(ATSPI_CALL_TIMEOUT_MS, ATSPI_CALL_TIMEOUT_MS)

    def application(self):
        """The process's accessible application, or None while it is not registered."""
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is not None and app.get_process_id() == self.pid:
                    return app
            except RuntimeError:
                continue
        return None

    def _objects(self):
        app = self.application()
        if app is None:
            raise RuntimeError(f"no accessible application for pid {self.pid} yet")
        return list(_walk(app))

    def labels_by_description(self):
        """{description: name} of every label that carries a description."""
        found = {}
        for obj in self._objects():
            if obj.getRole() == pyatspi.ROLE_LABEL and obj.description:
                found[obj.description] = obj.name
        return found

    def alerts(self):
        """Every error box that is showing, as {"title", "text", "buttons"}; a button is
        (name, centre x, centre y) in screen coordinates."""
        boxes = []
        for obj in self._objects():
            if obj.getRole() not in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG):
                continue
            if not obj.getState().contains(pyatspi.STATE_SHOWING):
                continue
            texts, buttons = [], []
            for part in _walk(obj):
                role = part.getRole()
                if role == pyatspi.ROLE_LABEL:
                    texts.append(part.name)
                elif role == pyatspi.ROLE_PUSH_BUTTON:
                    x, y, width, height = part.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                    buttons.append((part.name, x + width // 2, y + height // 2))
            boxes.append({"title": obj.name, "text": "\n".join(texts), "buttons": buttons})
        return boxes


class Screen:
    """Window-level facts from the X server, and input through xdotool."""

    def __init__(self):
        self.display = Xlib.display.Display()
        self.root = self.display.screen().root
        self._sync = None  # a connection of its own for sync(), made on first use
        self._tokens = 0
        self._probe_moves = 0

    def atom(self, name):
        return self.display.intern_atom(name)

    def _property(self, window, name):
        reply = window.get_full_property(self.atom(name), Xlib.X.AnyPropertyType)
        return None if reply is None else reply.value

    def cardinals(self, window_id, name):
        """A property of 32-bit values as a list (atoms as their names), or None if unset."""
        window = self.display.create_resource_object("window", window_id)
        reply = window.get_full_property(self.atom(name), Xlib.X.AnyPropertyType)
        if reply is None:
            return None
        if reply.property_type == self.atom("ATOM"):
            return [self.display.get_atom_name(atom) for atom in reply.value]
        return list(reply.value)

    def normal_hints(self, window_id):
        """WM_NORMAL_HINTS: the size bounds a window manager honours when resizing."""
        window = self.display.create_resource_object("window", window_id)
        return window.get_wm_normal_hints()

    def root_position(self, window_id):
        """Where a window's top-left corner lies on the screen."""
        window = self.display.create_resource_object("window", window_id)
        origin = self.root.translate_coords(window, 0, 0)
        return origin.x, origin.y

    def text(self, window_id, name):
        """A text property (WM_NAME, _NET_WM_NAME) as a string, or None if unset."""
        return self._text(self.display.create_resource_object("window", window_id), name)

    def _text(self, window, name):
        value = self._property(window, name)
        if value is None:
            return None
        return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)

    def _tree(self, window, ancestors=()):
        yield window, ancestors
        try:
            children = window.query_tree().children
        except Xlib.error.XError:
            return
        for child in children:
            yield from self._tree(child, ancestors + (window,))

    def _describe(self, window, ancestors):
        attributes = window.get_attributes()
        geometry = window.get_geometry()
        origin = self.root.translate_coords(window, 0, 0)
        types = self._property(window, "_NET_WM_WINDOW_TYPE")
        wm_class = self._property(window, "WM_CLASS")
        return {
            "id": window.id,
            "title": self._text(window, "_NET_WM_NAME") or self._text(window, "WM_NAME"),
            "class": wm_class.decode("latin-1").split("\0")[:2] if wm_class else None,
            "types": [self.display.get_atom_name(t) for t in types] if types is not None else [],
            "viewable": attributes.map_state == Xlib.X.IsViewable,
            "x": origin.x,
            "y": origin.y,
            "width": geometry.width,
            "height": geometry.height,
            "ancestors": [a.id for a in ancestors],
            "window": window,
        }

    def windows_of(self, pid):
        """Every window that carries the process's _NET_WM_PID, anywhere in the tree."""
        found = []
        pid_atom = self.atom("_NET_WM_PID")
        for window, ancestors in self._tree(self.root):
            try:
                reply = window.get_full_property(pid_atom, Xlib.X.AnyPropertyType)
                if reply is not None and reply.value and reply.value[0] == pid:
                    described = self._describe(window, ancestors)
                    # The walk is not atomic: the window manager may have framed the window
                    # (and mapped it) since its parent's children were read. Its ancestors
                    # are read again, after its state: a window viewable in its frame then
                    # has the frame among them.
                    described["ancestors"] = self._ancestors(window)
                    found.append(described)
            except Xlib.error.XError:
                continue
        return found

    def _ancestors(self, window):
        """Ids of the window's ancestors as the server has them now, the root first."""
        chain = []
        while True:
            parent = window.query_tree().parent
            if not parent:
                return chain
            chain.insert(0, parent.id)
            window = parent

    def tray_host_windows(self):
        """Ids of the tray host's own windows (trayer sets its class on them)."""
        hosts = set()
        for window, _ in self._tree(self.root):
            try:
                wm_class = self._property(window, "WM_CLASS")
            except Xlib.error.XError:
                continue
            if wm_class and b"trayer" in wm_class.lower():
                hosts.add(window.id)
        return hosts

    def tray_icons(self, pid):
        """The process's windows docked in the tray host, with root coordinates: click at
        (x + width // 2, y + height // 2) to click the icon."""
        hosts = self.tray_host_windows()
        return [w for w in self.windows_of(pid) if hosts.intersection(w["ancestors"])]

    def top_level_windows(self, pid):
        """The process's windows outside the tray host that are on screen."""
        hosts = self.tray_host_windows()
        return [w for w in self.windows_of(pid)
                if w["viewable"] and not hosts.intersection(w["ancestors"])
                and w["width"] > 1 and w["height"] > 1]

    def top_level_windows_of_class(self, name):
        """The viewable children of the root window whose WM_CLASS is (name, name)."""
        found = []
        for window in self.root.query_tree().children:
            try:
                described = self._describe(window, ())
            except Xlib.error.XError:
                continue  # closed while it was looked at
            if described["viewable"] and described["class"] == [name, name]:
                found.append(described)
        return found

    def client_list(self):
        """_NET_CLIENT_LIST: the windows the window manager lists for task bars."""
        return list(self._property(self.root, "_NET_CLIENT_LIST") or [])

    def tray_owner(self):
        owner = self.display.get_selection_owner(self.atom("_NET_SYSTEM_TRAY_S0"))
        return None if owner == Xlib.X.NONE else owner

    def close(self, window_id):
        """Asks the window manager to close the window (_NET_CLOSE_WINDOW, as a pager or
        task bar does); the manager sends the client WM_DELETE_WINDOW."""
        event = Xlib.protocol.event.ClientMessage(
            window=self.display.create_resource_object("window", window_id),
            client_type=self.atom("_NET_CLOSE_WINDOW"),
            data=(32, [Xlib.X.CurrentTime, 2, 0, 0, 0]),
        )
        mask = Xlib.X.SubstructureRedirectMask | Xlib.X.SubstructureNotifyMask
        self.root.send_event(event, event_mask=mask)
        self.display.flush()

    def _sync_connection(self):
        """The connection that sends pings and frame-extents requests and reads their
        answers, with an unmapped window of its own for the window manager to answer on."""
        if self._sync is None:
            display = Xlib.display.Display()
            root = display.screen().root
            # Qt sends its answer to a ping to the root's structure listeners.
            root.change_attributes(event_mask=Xlib.X.StructureNotifyMask)
            probe = root.create_window(0, 0, 1, 1, 0, Xlib.X.CopyFromParent,
                                       event_mask=Xlib.X.PropertyChangeMask
                                       | Xlib.X.StructureNotifyMask)
            display.sync()
            self._sync = (display, root, probe)
        return self._sync

    @staticmethod
    def _await_event(display, matches, what):
        deadline = time.monotonic() + SYNC_TIMEOUT_S
        while True:
            while display.pending_events():
                if matches(display.next_event()):
                    return
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise Failure(f"timed out after {SYNC_TIMEOUT_S:g} s waiting for {what}")
            select.select([display], [], [], min(remaining, POLL_S))

    def sync(self, window_id):
        """Returns once the program owning window_id has handled every input and message the
        X server had for it before this call, and the window manager every request the
        program made meanwhile (a map, a move). An absent effect is checked after this: had
        the program reacted, its reaction would be on screen by now."""
        # The server has done all this connection asked, and xdotool's input before it.
        self.display.sync()
        display, root, probe = self._sync_connection()
        protocols = display.intern_atom("WM_PROTOCOLS")
        ping = display.intern_atom("_NET_WM_PING")
        target = display.create_resource_object("window", window_id)
        for _ in range(SYNC_PINGS):
            self._tokens += 1
            token = self._tokens
            target.send_event(Xlib.protocol.event.ClientMessage(
                window=target, client_type=protocols,
                data=(32, [ping, token, window_id, 0, 0])), event_mask=0)
            display.flush()
            self._await_event(
                display,
                lambda e: (e.type == Xlib.X.ClientMessage and e.client_type == protocols
                           and list(e.data[1][:2]) == [ping, token]),
                f"the program to answer ping {token} on window 0x{window_id:x}")
        # The window manager handles requests in order: once it has answered this one, it
        # has handled every map or move the program asked for before its last answer.
        request = display.intern_atom("_NET_REQUEST_FRAME_EXTENTS")
        supported = root.get_full_property(display.intern_atom("_NET_SUPPORTED"),
                                           Xlib.X.AnyPropertyType)
        if supported is None or request not in supported.value:
            # KWin answers no frame-extents request. Every window manager carries out a
            # move of a window it does not manage, though: the probe's.
            self._probe_moves += 1
            probe.configure(x=self._probe_moves % 2)
            display.flush()
            self._await_event(
                display,
                lambda e: (e.type == Xlib.X.ConfigureNotify and e.window.id == probe.id
                           and e.x == self._probe_moves % 2),
                "the window manager to carry out a move of its own window")
            return
        extents = display.intern_atom("_NET_FRAME_EXTENTS")
        root.send_event(Xlib.protocol.event.ClientMessage(
            window=probe, client_type=display.intern_atom("_NET_REQUEST_FRAME_EXTENTS"),
            data=(32, [0, 0, 0, 0, 0])),
            event_mask=Xlib.X.SubstructureRedirectMask | Xlib.X.SubstructureNotifyMask)
        display.flush()
        self._await_event(
            display,
            lambda e: (e.type == Xlib.X.PropertyNotify and e.window.id == probe.id
                       and e.atom == extents),
            "the window manager to answer a frame-extents request")

    def pointer(self):
        reply = self.root.query_pointer()
        return reply.root_x, reply.root_y

    def buttons(self):
        """The pointer's buttons held down, as the X server's state mask (Button1Mask ...)."""
        return self.root.query_pointer().mask

    def click(self, x, y, button=1, repeat=1):
        """Moves the pointer to (x, y) in root coordinates and clicks there through the
        XTEST extension, as a user would (repeat=2 for a double-click)."""
        # Not "mousemove --sync": it waits for a motion that never comes when the
        # pointer already stands there.
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True, timeout=10)
        wait_until(f"the pointer to reach {x},{y}", lambda: self.pointer() == (x, y), 5)
        subprocess.run(["xdotool", "click", "--repeat", str(repeat), "--delay", "100", str(button)],
                       check=True, timeout=10)

    @staticmethod
    def screenshot(path, window_id=None):
        """A PNG of the whole screen, or of one window (with its frame if given the frame)."""
        target = ["-window", hex(window_id)] if window_id else ["-window", "root"]
        subprocess.run(["import", "-silent", *target, path], check=True, timeout=30)


def picture(path):
    """(width, height, RGBA bytes) of a PNG, through ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True, timeout=30,
                          capture_output=True, text=True).stdout.split()
    data = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True, timeout=30,
                          capture_output=True).stdout
    return int(size[0]), int(size[1]), data


def failure_screenshot(name):
    """Best effort picture of the screen when a scenario fails, for the log folder."""
    path = os.path.join(out_dir(), f"{name}-failure.png")
    try:
        Screen.screenshot(path)
        note(f"screenshot of the failure: {path}")
    except (OSError, subprocess.SubprocessError) as error:
        note(f"no failure screenshot: {error}")


def main_guard(run, name):
    """Runs one scenario; prints FAIL and exits 1 on a failed check, 0 when all held.
    SIGTERM (the harness's time bound) unwinds too, so the scenario stops its children."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    stale = os.path.join(out_dir(), f"{name}-failure.png")
    if os.path.exists(stale):
        os.remove(stale)
    try:
        run()
    except Failure as failure:
        note(f"FAIL ({name}): {failure}")
        failure_screenshot(name)
        stderr = os.path.join(out_dir(), "kur-stderr.txt")
        if os.path.exists(stderr):
            with open(stderr, errors="replace") as text:
                tail = text.readlines()[-40:]
            if tail:
                note("last lines kur wrote to stderr:\n" + "".join(tail))
        sys.exit(1)
    note(f"PASS ({name})")


def run_scenarios(doc, scenarios, add_options=None):
    """The command line of a scenario script: --kur PROGRAM --port PORT SCENARIO (plus the
    script's own options), then that one scenario under main_guard."""
    script = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--kur", required=True, help="the program, built for 127.0.0.1:PORT")
    parser.add_argument("--port", type=int, required=True)
    if add_options is not None:
        add_options(parser)
    parser.add_argument("scenario", choices=sorted(scenarios))
    args = parser.parse_args()
    if not os.access(args.kur, os.X_OK):
        sys.exit(f"{script}: {args.kur} is not an executable")
    run = scenarios[args.scenario]
    main_guard(lambda: run(args), args.scenario)
