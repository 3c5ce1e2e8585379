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


def probe(path):
    """key=value lines of one kur_map_probe run."""
    values = {}
    with open(path) as lines:
        for line in lines:
            key, _, value = line.rstrip("\n").partition("=")
            values.setdefault(key, value)
    return values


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
    tls = refresh["BM_RefreshOverTls/real_time"]
    print(f"| one refresh over TLS (new connection, full handshake, certificate verified), "
          f"new rates | {tls / 1000:.0f} µs | {plain / 1000:.0f} µs (the same refresh over plain "
          f"HTTP) | {tls / plain:.2f} | — |")

    kur = runs(out, "startup-kur-*.txt")
    minimal = runs(out, "startup-minimal-*.txt")
    tk = runs(out, "startup-tk-*.txt")
    kur_map = median([float(r["map_ms"]) for r in kur])
    min_map = median([float(r["map_ms"]) for r in minimal])
    kur_hwm = median([int(r["hwm_kb"]) for r in kur])
    min_hwm = median([int(r["hwm_kb"]) for r in minimal])
    tk_hwm = median([int(r["hwm_kb"]) for r in tk])
    tk_map = median([float(r["map_ms"]) for r in tk])
    print(f"| start-up to window mapped (median of {len(kur)}) | {kur_map:.1f} ms | "
          f"{min_map:.1f} ms (minimal Qt) | {kur_map / min_map:.2f} | ≤ 1.15 |")
    with_ssl = runs(out, "startup-openssl-*.txt")
    if with_ssl:
        ssl_map = median([float(r["map_ms"]) for r in with_ssl])
        ssl_hwm = median([int(r["hwm_kb"]) for r in with_ssl])
        print(f"| start-up, minimal Qt with OpenSSL's libraries loaded | {ssl_map:.1f} ms | "
              f"{min_map:.1f} ms (minimal Qt) | {ssl_map / min_map:.2f} | — |")
        print(f"| peak memory, minimal Qt with OpenSSL's libraries loaded | "
              f"{ssl_hwm / 1024:.1f} MiB | {min_hwm / 1024:.1f} MiB (minimal Qt) | "
              f"{ssl_hwm / min_hwm:.2f} | — |")
    kur_tls = runs(out, "startup-kurtls-*.txt")
    if kur_tls:
        tls_map = median([float(r["map_ms"]) for r in kur_tls])
        tls_hwm = median([int(r["hwm_kb"]) for r in kur_tls])
        print(f"| start-up, kur over https (first refresh: CA store, handshake) | {tls_map:.1f} ms | "
              f"{kur_map:.1f} ms (kur over http) | {tls_map / kur_map:.2f} | — |")
        print(f"| peak memory, kur over https | {tls_hwm / 1024:.1f} MiB | {kur_hwm / 1024:.1f} MiB "
              f"(kur over http) | {tls_hwm / kur_hwm:.2f} | — |")
    print(f"| peak resident memory (VmHWM) | {kur_hwm / 1024:.1f} MiB | {min_hwm / 1024:.1f} MiB "
          f"(minimal Qt) | {kur_hwm / min_hwm:.2f} | ≤ 1.1 |")
    print(f"| peak resident memory vs Tk | {kur_hwm / 1024:.1f} MiB | {tk_hwm / 1024:.1f} MiB "
          f"(Python/Tk, four labels; maps in {tk_map:.0f} ms) | {kur_hwm / tk_hwm:.2f} | — |")
    kur192 = runs(out, "startup-kur192-*.txt")
    if kur192:
        map192 = median([float(r["map_ms"]) for r in kur192])
        hwm192 = median([int(r["hwm_kb"]) for r in kur192])
        print(f"| start-up at 192 dpi (median of {len(kur192)}) | {map192:.1f} ms | "
              f"{kur_map:.1f} ms (kur at 96 dpi) | {map192 / kur_map:.2f} | — |")
        print(f"| peak resident memory at 192 dpi | {hwm192 / 1024:.1f} MiB | "
              f"{kur_hwm / 1024:.1f} MiB (kur at 96 dpi) | {hwm192 / kur_hwm:.2f} | — |")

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
                m = re.match(r"idle_thread=\d+:(.*) cpu_ms=(\d+) wakeups=(\d+)", line)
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
