#!/usr/bin/python3
"""A scripted stand-in for the bank's web server, on 127.0.0.1 only.

Connection N gets step N of the script (the last step repeats once the script runs out):
the server reads the request up to its empty line, sends the step's raw answer bytes and
then either closes the connection ("close") or keeps it open ("keep") until the peer
closes it. Everything is logged, in order, to a JSON file that is rewritten after every
event, so a test can read it while the server runs:

    accept      connection N accepted; "open" lists the earlier connections that the peer
                had not closed at that moment (peeked, so a close that raced the accept
                still counts as a close)
    request     the request bytes up to and including the empty line
    response    the step's answer was sent
    peer_close  the peer closed connection N (end of stream), or "reset" if it reset it
    server_close  the server closed connection N after its answer
    extra       bytes that arrived after the request on a connection (never expected)

Bytes travel through JSON as Latin-1 strings: each character is one byte.

Script file (JSON): {"steps": [{"name": "good", "response": "HTTP/1.1 200 OK\\r\\n...",
"after": "keep" | "close", "drip_seconds": 27}, ...]}

A step with "drip_seconds" sends its answer evenly over that many seconds (a few bytes
every tick, never silent for long) instead of at once; "response" is logged once the last
byte is sent, and a peer that gives up first is logged as peer_close meanwhile.
"""

import argparse
import errno
import json
import os
import selectors
import signal
import socket
import sys
import time

# A request line and three headers fit in far less; more means the peer is not our client.
MAX_REQUEST_BYTES = 64 * 1024
# How long a peer may take to send its whole request before the server gives up on it.
REQUEST_TIMEOUT_S = 10.0
# Bound on sending one answer, so a peer that stops reading cannot stall the script.
SEND_TIMEOUT_S = 5.0
# The select() tick: how often the loop looks at time limits and stop requests.
POLL_INTERVAL_S = 0.1

EXIT_PORT_TAKEN = 3


def to_text(data):
    return data.decode("latin-1")


def to_bytes(text):
    return text.encode("latin-1")


class Connection:
    def __init__(self, ident, sock, step):
        self.ident = ident
        self.sock = sock
        self.step = step
        self.received = b""
        self.answered = False
        # While an answer is dripped: its bytes, how many are sent, and when it began.
        self.drip = None
        self.open = True
        self.accepted_at = time.monotonic()


class BankServer:
    def __init__(self, port, steps, log_path):
        self.port = port
        self.steps = steps
        self.log_path = log_path
        self.events = []
        self.connections = []
        self.selector = selectors.DefaultSelector()
        self.listener = None
        self.stopping = False

    def log(self, event, **fields):
        entry = {"t": time.monotonic(), "event": event}
        entry.update(fields)
        self.events.append(entry)
        self.write_log()

    def write_log(self):
        state = {
            "port": self.port,
            "pid": os.getpid(),
            "events": self.events,
            "connections": [
                {
                    "conn": c.ident,
                    "step": c.step["name"],
                    "received": to_text(c.received),
                    "open": c.open,
                }
                for c in self.connections
            ],
        }
        temporary = self.log_path + ".tmp"
        with open(temporary, "w", encoding="utf-8") as out:
            json.dump(state, out, indent=1)
        os.replace(temporary, self.log_path)

    def listen(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        # Lets a rerun bind while old connections linger in TIME_WAIT; a live listener
        # on the port still makes bind fail.
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            listener.bind(("127.0.0.1", self.port))
        except OSError as error:
            if error.errno == errno.EADDRINUSE:
                sys.stderr.write(
                    f"bank_server: port {self.port} on 127.0.0.1 is taken by another process; "
                    "the end-to-end build of kur is fixed to this port, so free it first\n"
                )
                sys.exit(EXIT_PORT_TAKEN)
            raise
        listener.listen(16)
        listener.setblocking(False)
        self.listener = listener
        self.selector.register(listener, selectors.EVENT_READ, None)
        self.log("listening", port=self.port)

    def step_for(self, ident):
        return self.steps[min(ident, len(self.steps) - 1)]

    def still_open(self, connection):
        """Whether the peer still holds the connection open; notes a close it finds."""
        try:
            data = connection.sock.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT)
        except BlockingIOError:
            return True
        except ConnectionResetError:
            self.close(connection, "peer_close", how="reset")
            return False
        if data:
            # Unread bytes: the peer has not closed; read() will log them.
            return True
        self.read(connection)
        return connection.open

    def accept(self):
        try:
            sock, _ = self.listener.accept()
        except BlockingIOError:
            return
        # The peer's close of an earlier connection may still wait in its socket: look
        # before logging the accept, so the log keeps the order the peer did things in.
        earlier = [c for c in self.connections if c.open]
        open_now = [c.ident for c in earlier if self.still_open(c)]
        ident = len(self.connections)
        connection = Connection(ident, sock, self.step_for(ident))
        self.connections.append(connection)
        sock.setblocking(False)
        self.selector.register(sock, selectors.EVENT_READ, connection)
        self.log("accept", conn=ident, open=open_now, step=connection.step["name"])

    def close(self, connection, event, **fields):
        if not connection.open:
            return
        connection.open = False
        self.selector.unregister(connection.sock)
        connection.sock.close()
        self.log(event, conn=connection.ident, **fields)

    def read(self, connection):
        try:
            data = connection.sock.recv(65536)
        except BlockingIOError:
            return
        except ConnectionResetError:
            self.close(connection, "peer_close", how="reset")
            return
        if not data:
            self.close(connection, "peer_close", how="eof")
            return
        connection.received += data
        if connection.answered:
            self.log("extra", conn=connection.ident, data=to_text(data))
            return
        end = connection.received.find(b"\r\n\r\n")
        if end < 0:
            if len(connection.received) > MAX_REQUEST_BYTES:
                self.close(connection, "server_close", why="request too long")
            return
        self.log("request", conn=connection.ident, data=to_text(connection.received[: end + 4]))
        self.answer(connection)

    def answer(self, connection):
        connection.answered = True
        step = connection.step
        if step.get("drip_seconds"):
            connection.drip = (to_bytes(step["response"]), 0, time.monotonic())
            self.log("drip_start", conn=connection.ident, seconds=step["drip_seconds"])
            return
        connection.sock.setblocking(True)
        connection.sock.settimeout(SEND_TIMEOUT_S)
        try:
            connection.sock.sendall(to_bytes(step["response"]))
        except OSError as error:
            self.close(connection, "server_close", why=f"send failed: {error}")
            return
        connection.sock.setblocking(False)
        self.answered_all(connection)

    def answered_all(self, connection):
        self.log("response", conn=connection.ident, step=connection.step["name"])
        if connection.step.get("after", "keep") == "close":
            self.close(connection, "server_close", why="script")

    def drip(self):
        """Sends each dripping answer's share that is due by now."""
        now = time.monotonic()
        for connection in self.connections:
            if not connection.open or connection.drip is None:
                continue
            data, sent, began = connection.drip
            share = min(1.0, (now - began) / connection.step["drip_seconds"])
            due = int(len(data) * share)
            try:
                if due > sent:
                    sent += connection.sock.send(data[sent:due])
            except BlockingIOError:
                pass
            except OSError as error:
                self.close(connection, "server_close", why=f"send failed: {error}")
                continue
            connection.drip = (data, sent, began)
            if sent == len(data):
                connection.drip = None
                self.answered_all(connection)

    def expire_slow_requests(self):
        now = time.monotonic()
        for connection in self.connections:
            if connection.open and not connection.answered:
                if now - connection.accepted_at > REQUEST_TIMEOUT_S:
                    self.close(connection, "server_close", why="request timed out")

    def run(self, max_seconds):
        deadline = time.monotonic() + max_seconds
        while not self.stopping and time.monotonic() < deadline:
            ready = self.selector.select(POLL_INTERVAL_S)
            # Data and closes on open connections first, new connections after: a peer
            # that closed and then connected is logged in that order.
            for key, _ in ready:
                if key.data is not None:
                    self.read(key.data)
            if any(key.data is None for key, _ in ready):
                self.accept()
            self.expire_slow_requests()
            self.drip()
        for connection in self.connections:
            self.close(connection, "server_close", why="server stopped")
        self.log("stopped")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--script", required=True, help="JSON file with the steps")
    parser.add_argument("--log", required=True, help="JSON log written after every event")
    parser.add_argument("--max-seconds", type=float, default=600.0, help="stop by itself after this")
    args = parser.parse_args()

    with open(args.script, encoding="utf-8") as source:
        steps = json.load(source)["steps"]
    if not steps:
        sys.exit("bank_server: the script has no steps")

    server = BankServer(args.port, steps, args.log)

    def stop(_signum, _frame):
        server.stopping = True

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    server.listen()
    print(f"bank_server: listening on 127.0.0.1:{args.port}", flush=True)
    server.run(args.max_seconds)


if __name__ == "__main__":
    main()
