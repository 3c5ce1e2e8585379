#!/usr/bin/python3
"""Turns the raw results of bench/run.sh into the tables of BENCHMARKS.md.

    report.py OUT    OUT is the folder bench/run.sh wrote (BUILD_DIR/bench-out)
"""

import collections
import glob
import json
import os
import re
import statistics
import sys

# phases.py beside this file; no compiled copy of it is left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from phases import phases_table, probe  # noqa: E402 (found through the path above)


def runs(out, pattern):
    found = [probe(p) for p in sorted(glob.glob(os.path.join(out, pattern)))]
    good = [r for r in found if r.get("mapped") == "1" and r.get("exit") == "0"]
    if len(good) != len(found):
        print(f"(warning: {len(found) - len(good)} of {len(found)} runs of {pattern} failed)")
    return good


def median(values):
    return statistics.median(values) if values else float("nan")


def benchmark_medians(path):
    with open(path) as data:
        report = json.load(data)
    return {b["run_name"]: b["real_time"] for b in report["benchmarks"]
            if b.get("aggregate_name") == "median"}


def smaps(path):
    """Resident kB per mapped file (anonymous memory under its kind)."""
    resident = collections.Counter()
    name = None
    with open(path) as lines:
        for line in lines:
            head = re.match(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$", line)
            if head:
                name = head.group(1) or "[anon]"
            elif line.startswith("Rss:"):
                resident[name] += int(line.split()[1])
    return resident


def main():
    out = sys.argv[1]
    with open(os.path.join(out, "machine.txt")) as lines:
        machine = dict(l.rstrip("\n").split("=", 1) for l in lines)
    print(f"Run {machine['date']} at {machine['commit']}: {machine['nproc']} CPUs "
          f"({machine['cpu']}), {machine['memory']} memory, Linux {machine['kernel']}, "
          f"Qt {machine['qt']}.\n")

    print("| measurement | kur | floor | ratio | target |")
    print("|---|---|---|---|---|")
    extract = benchmark_medians(os.path.join(out, "extract.json"))
    for arg, what in (("0", "real-size page"), ("1", "1 MiB page, names at the end")):
        ours = extract[f"BM_ExtractRates/{arg}"]
        floor = extract[f"BM_TwoMemmem/{arg}"]
        print(f"| ExtractRates, {what} | {ours / 1000:.2f} µs | {floor / 1000:.2f} µs (2 × memmem) "
              f"| {ours / floor:.2f} | ≤ 1.5 |")
    refresh = benchmark_medians(os.path.join(out, "refresh.json"))
    floor = refresh["BM_RawExchange/real_time"]
    for name, what, target in (("BM_Refresh/0/real_time", "one refresh (Button1Click), new rates", "≤ 1.5"),
                               ("BM_Refresh/1/real_time", "one refresh, same rates (captions unchanged)", "≤ 1.5"),
                               ("BM_GetAndExtract/real_time", "Get + ExtractRates only (no captions)", "—"),
                               ("BM_Captions/real_time", "the four captions alone, changing", "—")):
        ours = refresh[name]
        if name.startswith("BM_Captions"):
            print(f"| {what} | {ours / 1000:.0f} µs | — | — | — |")
            continue
        print(f"| {what} | {ours / 1000:.0f} µs | {floor / 1000:.0f} µs "
              f"(raw socket) | {ours / floor:.2f} | {target} |")

    plain = refresh["BM_Refresh/0/real_time"]
    for arg, server in (("0", "a server that sends session tickets"),
                        ("1", "a server that sends none")):
        tls = refresh[f"BM_RefreshOverTls/{arg}/real_time"]
        print(f"| one refresh over TLS (new connection, full handshake, certificate verified), "
              f"{server} | {tls / 1000:.0f} µs | {plain / 1000:.0f} µs (the same refresh over "
              f"plain HTTP) | {tls / plain:.2f} | — |")
    for arg, what in (("0", "http"), ("1", "https, session tickets"), ("2", "https, no tickets")):
        shown = refresh[f"BM_RefreshRepainted/{arg}/real_time"]
        print(f"| one refresh to the four figures repainted, {what} | {shown / 1000:.0f} µs | "
              f"— | — | — |")

    requests = []
    path = os.path.join(out, "tls-page-server-requests.txt")
    if os.path.exists(path):
        with open(path) as lines:
            requests = [float(m.group(1)) for m in
                        (re.match(r"request_after_handshake_ms=([\d.]+)", l) for l in lines) if m]
    if requests:
        late = median(requests)
        print(f"| the request's arrival after the handshake's end, at the TLS server without "
              f"tickets (median of {len(requests)} start-ups) | {late:.2f} ms | — | — | ≤ 5 ms "
              f"({'met' if late <= 5 else 'missed'}) |")

    def by_run(prefix):
        """Good runs of one program by their run number."""
        found = {}
        for path in glob.glob(os.path.join(out, f"{prefix}-*.txt")):
            r = probe(path)
            if r.get("mapped") == "1" and r.get("exit") == "0":
                found[int(re.search(r"-(\d+)\.txt$", path).group(1))] = r
        return found

    def compare(what, ours, floor, floor_name, key, target, unit):
        """One row: medians of each side and the median of the ratios of the pairs (the
        runs of the same number, started one after the other)."""
        a, b = by_run(ours), by_run(floor)
        both = sorted(set(a) & set(b))
        if not both:
            return
        number = float if unit == "ms" else int
        ours_values = [number(a[i][key]) for i in both]
        floor_values = [number(b[i][key]) for i in both]
        ratio = median([x / y for x, y in zip(ours_values, floor_values)])
        show = ((lambda v: f"{v:.1f} ms") if unit == "ms" else (lambda v: f"{v / 1024:.2f} MiB"))
        goal = float(target[2:]) if target.startswith("≤") else None
        met = "—" if goal is None else ("yes" if ratio <= goal else "no")
        print(f"| {what} ({len(both)} pairs) | {show(median(ours_values))} | "
              f"{show(median(floor_values))} ({floor_name}) | {ratio:.2f} | {target} | {met} |")

    print("\nStart-up and memory, each ratio the median of the pairs' ratios (memory one second "
          "after the window maps; private = Private_Clean + Private_Dirty beside resident_qt, "
          "which has every page of its libraries mapped in):\n")
    print("| measurement | kur | floor | ratio | target | met |")
    print("|---|---|---|---|---|---|")
    for dpi, suffix in (("96 dpi", ""), ("192 dpi", "192")):
        compare(f"start-up to the window mapped, over http, {dpi}", f"startup-kur{suffix}",
                f"startup-minimal{suffix}", "one-label Qt", "map_ms", "≤ 1.3", "ms")
        compare(f"peak resident memory (VmHWM), {dpi}", f"startup-kur{suffix}",
                f"startup-minimal{suffix}", "one-label Qt", "hwm_kb", "≤ 1.1", "kB")
        compare(f"private memory, {dpi}", f"startup-kur{suffix}", f"startup-minimal{suffix}",
                "one-label Qt", "private_kb", "≤ 1.3", "kB")
    compare("private memory beside a one-label Qt program only", "plain-kur", "plain-minimal",
            "minimal Qt", "private_kb", "—", "kB")
    compare("start-up, minimal Qt with OpenSSL's libraries loaded", "startup-openssl",
            "startup-minimal", "minimal Qt", "map_ms", "—", "ms")
    compare("peak memory, minimal Qt with OpenSSL's libraries loaded", "startup-openssl",
            "startup-minimal", "minimal Qt", "hwm_kb", "—", "kB")
    compare("start-up to the window mapped, as shipped (https, no tickets, the system's CAs)",
            "startup-kurtls", "startup-minimal", "one-label Qt", "map_ms", "≤ 1.45", "ms")
    compare("peak resident memory, as shipped", "startup-kurtls", "startup-minimal",
            "one-label Qt", "hwm_kb", "≤ 1.1", "kB")
    compare("private memory, as shipped", "startup-kurtls", "startup-minimal", "one-label Qt",
            "private_kb", "≤ 1.3", "kB")
    compare("start-up, kur over https (first refresh: CA store, handshake)", "startup-kurtls",
            "startup-kur", "kur over http", "map_ms", "—", "ms")
    compare("peak memory, kur over https", "startup-kurtls", "startup-kur", "kur over http",
            "hwm_kb", "—", "kB")
    compare("private memory, kur over https", "startup-kurtls", "startup-kur", "kur over http",
            "private_kb", "—", "kB")
    tk = list(by_run("startup-tk").values())
    kur = list(by_run("startup-kur").values())
    if tk and kur:
        for key, what in (("hwm_kb", "peak resident memory"), ("private_kb", "private memory")):
            ours = median([int(r[key]) for r in kur])
            theirs = median([int(r[key]) for r in tk])
            print(f"| {what} against Tk | {ours / 1024:.2f} MiB | {theirs / 1024:.2f} MiB "
                  f"(Python/Tk, four labels, median of {len(tk)}) | {ours / theirs:.2f} | — | — |")
        print(f"| start-up against Tk | {median([float(r['map_ms']) for r in kur]):.1f} ms | "
              f"{median([float(r['map_ms']) for r in tk]):.1f} ms | — | — | — |")

    for prefix, what in (("kur", "kur"), ("minimal", "minimal Qt"), ("kur192", "kur at 192 dpi"),
                         ("kurtls", "kur over https")):
        if glob.glob(os.path.join(out, f"phases-{prefix}-*.txt")):
            print(f"\nStart-up phases, {what} (trace build):\n")
            print(phases_table(out, f"phases-{prefix}", f"phasemem-{prefix}"))

    print("\nIdle, over the measured window after start-up (all threads):\n")
    print("| program | CPU time | wake-ups (voluntary switches) | per thread |")
    print("|---|---|---|---|")
    for name in ("kur", "minimal"):
        path = os.path.join(out, f"idle-{name}.txt")
        if not os.path.exists(path):
            continue
        threads = []
        with open(path) as lines:
            for line in lines:
                m = re.match(r"idle_thread=\d+:(.*) cpu_ms=([\d.]+) wakeups=(\d+)", line)
                if m:
                    threads.append(f"{m.group(1)} {m.group(3)}")
        r = probe(path)
        ticks = int(r.get("idle_seconds", "0")) // 20 if name == "kur" else 0
        print(f"| {name} ({r.get('idle_seconds')} s, {ticks} ticks of Timer1) | "
              f"{r.get('idle_cpu_ms')} ms | {r.get('idle_wakeups')} | {', '.join(threads)} |")
    trace = os.path.join(out, "idle-strace.txt")
    if os.path.exists(trace):
        print("\nWhat woke the traced kur (strace -f, the idle window less 5 s; waits that "
              "returned, by thread and cause):\n")
        causes = collections.Counter()
        waits = ("poll", "ppoll", "epoll_wait", "select", "pselect6", "futex", "restart_syscall")
        started = {}  # a call strace split in two: its arguments, by thread
        with open(trace) as lines:
            for line in lines:
                whole = re.match(r"(\d+)\s+[\d:.]+ (\w+)\((.*)\) = (.*)$", line)
                begun = re.match(r"(\d+)\s+[\d:.]+ (\w+)\((.*) <unfinished \.\.\.>$", line)
                resumed = re.match(r"(\d+)\s+[\d:.]+ <\.\.\. (\w+) resumed>.*\) = (.*)$", line)
                if whole:
                    tid, call, _, result = whole.groups()
                elif begun:
                    started[begun.group(1)] = begun.group(2)
                    continue
                elif resumed:
                    tid, call, result = resumed.groups()
                else:
                    continue
                if call not in waits:
                    continue
                if result.startswith("0 (Timeout)") or (call == "restart_syscall" and result == "0"):
                    cause = "time-out (a timer fell due)"
                elif call == "futex":
                    cause = "futex (woken by another thread)"
                else:
                    fds = re.findall(r"fd=(\d+), revents=(\w+)", result)
                    cause = "ready: " + " ".join(f"fd {fd} {ev}" for fd, ev in fds)
                causes[(tid, call, cause)] += 1
        print("| thread | wait | cause | times |")
        print("|---|---|---|---|")
        for (tid, call, cause), count in sorted(causes.items()):
            print(f"| {tid} | {call} | {cause} | {count} |")

    print("\nWhat each setting saves, kur, median of 5 runs each, against kur as it starts:\n")
    print("| setting | peak memory | saving | start-up | what is no longer mapped (resident kB) |")
    print("|---|---|---|---|---|")
    base_runs = runs(out, "variant-baseline-*.txt")
    base_hwm = median([int(r["hwm_kb"]) for r in base_runs])
    base_maps = smaps(os.path.join(out, "smaps-baseline.txt"))
    for path in sorted(glob.glob(os.path.join(out, "smaps-*.txt"))):
        name = os.path.basename(path)[len("smaps-"):-len(".txt")]
        if name in ("baseline", "minimal", "tk"):
            continue
        variant = runs(out, f"variant-{name}-*.txt")
        if not variant:
            continue
        hwm = median([int(r["hwm_kb"]) for r in variant])
        start = median([float(r["map_ms"]) for r in variant])
        maps = smaps(path)
        gone = sorted(((kb, f) for f, kb in base_maps.items() if f not in maps and kb > 0),
                      reverse=True)
        gone_text = ", ".join(f"{os.path.basename(f)} {kb}" for kb, f in gone[:6]) or "—"
        print(f"| {name} | {hwm / 1024:.1f} MiB | {(base_hwm - hwm) / 1024:+.1f} MiB | "
              f"{start:.0f} ms | {gone_text} |")
    print(f"| (kur as it starts) | {base_hwm / 1024:.1f} MiB | | "
          f"{median([float(r['map_ms']) for r in base_runs]):.0f} ms | |")

    print("\nLargest resident mappings (kB): kur, minimal Qt, Python/Tk:\n")
    kinds = {name: smaps(os.path.join(out, f"smaps-{name}.txt"))
             for name in ("baseline", "minimal", "tk")}
    top = sorted(kinds["baseline"].items(), key=lambda item: -item[1])[:20]
    print("| mapping | kur | minimal Qt | Tk |")
    print("|---|---|---|---|")
    for mapping, kb in top:
        print(f"| {os.path.basename(mapping)} | {kb} | {kinds['minimal'].get(mapping, 0)} | "
              f"{kinds['tk'].get(mapping, 0)} |")
    for name, label in (("baseline", "kur"), ("minimal", "minimal Qt"), ("tk", "Tk")):
        total = sum(kinds[name].values())
        anon = sum(kb for m, kb in kinds[name].items() if m.startswith("[") or m.startswith("/memfd"))
        print(f"\n{label}: {total} kB resident, of it {anon} kB anonymous/heap/stack, "
              f"{total - anon} kB file-backed (code and data of libraries, fonts, caches).", end="")
    print()


if __name__ == "__main__":
    main()
