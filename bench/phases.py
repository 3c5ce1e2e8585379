#!/usr/bin/python3
"""The start-up phases of a trace build (-DKUR_STARTUP_TRACE=ON), from the marks each run
wrote and the probe's view of the same run.

    phases.py OUT PREFIX     prints the table for the runs OUT/PREFIX-*.txt (probe) and
                             OUT/PREFIX-*.trace (marks)

report.py uses phases_table() for BENCHMARKS.md's breakdown.
"""

import glob
import os
import re
import statistics
import sys

MARK = re.compile(r"mark=(.*) clock_ms=([\d.]+) cpu_ms=([\d.]+) overhead_ms=([\d.]+) "
                  r"rss_kb=(-?\d+) private_kb=(-?\d+) anon_kb=(-?\d+)$")


def probe(path):
    """key=value lines of one kur_map_probe run."""
    values = {}
    with open(path) as lines:
        for line in lines:
            key, _, value = line.rstrip("\n").partition("=")
            values.setdefault(key, value)
    return values


def label(mark):
    # A font's mark is its file's path.
    return "font " + os.path.basename(mark) if mark.startswith("/") else mark


def one_run(probe_path):
    """[(phase, ms, cpu ms, rss kB, private kB)] of one run: what each phase added."""
    seen = probe(probe_path)
    if seen.get("mapped") != "1":
        return None
    marks = []
    with open(probe_path[:-len(".txt")] + ".trace") as lines:
        for line in lines:
            m = MARK.match(line.rstrip("\n"))
            if m:
                name, clock, cpu, overhead, rss, private, _ = m.groups()
                marks.append((label(name), float(clock) - float(overhead), float(cpu),
                              int(rss), int(private)))
    if not marks:
        return None
    start = float(seen["start_clock_ms"])
    phases = [("process start, dynamic linking, static initialisers", marks[0][1] - start,
               marks[0][2], marks[0][3], marks[0][4])]
    for before, after in zip(marks, marks[1:]):
        phases.append((after[0], after[1] - before[1], after[2] - before[2],
                       after[3] - before[3], after[4] - before[4]))
    last = marks[-1]
    rss = int(seen.get("rss_kb", -1))
    private = int(seen.get("private_kb", -1))
    phases.append(("event loop until the window is mapped",
                   float(seen["map_clock_ms"]) - last[1], float("nan"),
                   rss - last[3], private - last[4]))
    return phases


def collect(out, prefix):
    runs = []
    for path in sorted(glob.glob(os.path.join(out, f"{prefix}-*.txt"))):
        phases = one_run(path)
        if phases:
            runs.append(phases)
    return runs


def phases_table(out, prefix, memory_prefix=None):
    """Markdown rows: phase, median ms, share of the sum of medians, [rss kB, private kB]."""
    runs = collect(out, prefix)
    if not runs:
        return f"(no runs of {prefix})\n"
    names = [p[0] for p in runs[0]]
    ms = {n: statistics.median([dict((p[0], p[1]) for p in r)[n] for r in runs]) for n in names}
    cpu = {n: statistics.median([dict((p[0], p[2]) for p in r)[n] for r in runs]) for n in names}
    total = sum(ms.values())
    memory = {}
    mem_runs = collect(out, memory_prefix) if memory_prefix else []
    # By the phase's name: a memory run with a mark more or less (a font) still lines up.
    mem_by_name = [{p[0]: (p[3], p[4]) for p in r} for r in mem_runs]
    for n in names:
        seen = [r[n] for r in mem_by_name if n in r]
        if seen:
            memory[n] = (statistics.median([v[0] for v in seen]),
                         statistics.median([v[1] for v in seen]))
    rss_total = sum(v[0] for v in memory.values())
    private_total = sum(v[1] for v in memory.values())
    lines = [f"Median of {len(runs)} runs; shares of the sum of the medians ({total:.1f} ms)"
             + (f"; memory: median of {len(mem_runs)} runs, resident "
                f"{rss_total / 1024:.1f} MiB, private {private_total / 1024:.1f} MiB "
                "one second after mapping" if memory else "") + ".\n",
             "| phase | ms | share | CPU ms |" + (" resident kB | share | private kB | share |"
                                                  if memory else ""),
             "|---|---|---|---|" + ("---|---|---|---|" if memory else "")]
    for n in names:
        row = f"| {n} | {ms[n]:.1f} | {100 * ms[n] / total:.0f} % | " + \
              ("—" if cpu[n] != cpu[n] else f"{cpu[n]:.1f}") + " |"
        if n in memory:
            rss, private = memory[n]
            row += (f" {rss:.0f} | {100 * rss / rss_total:.0f} % | {private:.0f} | "
                    f"{100 * private / private_total:.0f} % |")
        elif memory:
            row += " — | — | — | — |"
        lines.append(row)
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    print(phases_table(sys.argv[1], sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else None))
