#!/usr/bin/python3
"""The table of bench/delayed-link.sh: the shipped start-up over a delayed link.

    delayed_link.py OUT DELAY_MS

From OUT/run-*.txt and .trace (the probe and the trace build's marks) the start-up to the
window mapped and its first refresh; from OUT/strace-*.txt (strace -f -ttt of the same
program) the first refresh's network phases, on the socket to port 443 and the look-up's
socket to port 53:
  look-up             the query's socket connected to the name server .. the connect to 443
                      (the answers for A and AAAA, the look-up thread's hand-over)
  connect             connect() .. the ClientHello sent (the TLS context is made between)
  handshake           the ClientHello sent .. the request sent (TLS 1.3: the third write,
                      after the ClientHello and the client's Finished)
  request -> answer   the request sent .. the answer's last bytes read
"""

import glob
import os
import re
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import phases  # noqa: E402

LINE = re.compile(r"^(\d+) +([\d.]+) (\w+)\((\d+)[,)](.*) += (-?\d+)")


def network_phases(path):
    """{phase: ms} of one strace run, or None if its exchange is not all there."""
    dns_start = connect = None
    fd = None
    sends = []
    last_read = None
    with open(path) as lines:
        for line in lines:
            m = LINE.match(line)
            if not m:
                continue
            _, stamp, call, call_fd, args, result = m.groups()
            t = float(stamp) * 1000
            if call == "connect" and "htons(53)" in args and dns_start is None:
                dns_start = t
            elif call == "connect" and "htons(443)" in args and fd is None:
                connect, fd = t, call_fd
            elif call_fd == fd and call == "sendto" and int(result) > 0:
                sends.append(t)
            elif call_fd == fd and call == "recvfrom" and int(result) > 0:
                last_read = t
            elif call_fd == fd and call == "close":
                break
    if dns_start is None or connect is None or len(sends) < 3 or last_read is None:
        return None
    return {
        "look-up (A and AAAA from the far name server)": connect - dns_start,
        "connect, then the TLS context made": sends[0] - connect,
        "TLS handshake (ClientHello .. the request sent)": sends[2] - sends[0],
        "request → the answer's last byte (43,529 bytes of page)": last_read - sends[2],
    }


def main(out, delay):
    traced = [network_phases(p) for p in sorted(glob.glob(os.path.join(out, "strace-*.txt")))]
    traced = [t for t in traced if t]
    runs = phases.collect(out, "run")
    print(f"Start-up as shipped over a link of {delay} ms each way "
          f"({len(runs)} timed runs, {len(traced)} traced; medians, ms)\n")
    print("| phase | ms |")
    print("|---|---|")
    if traced:
        for name in traced[0]:
            print(f"| {name} | {statistics.median(t[name] for t in traced):.1f} |")
    if runs:
        refresh = [dict((p[0], p[1]) for p in run)["first refresh"] for run in runs]
        mapped = [sum(p[1] for p in run) for run in runs]
        print(f"| the whole first refresh (trace build's mark) | {statistics.median(refresh):.1f} |")
        print("| start-up without the first refresh | "
              f"{statistics.median(m - r for m, r in zip(mapped, refresh)):.1f} |")
        print(f"| start-up to the window mapped | {statistics.median(mapped):.1f} |")
    waits = []
    with open(os.path.join(out, "page-server-requests.txt")) as lines:
        for line in lines:
            if line.startswith("request_after_handshake_ms="):
                waits.append(float(line.split("=", 1)[1]))
    if waits:
        print(f"| the request after the handshake's end, at the server | "
              f"{statistics.median(waits):.2f} |")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
