"""Samples a program's memory at fixed times after its window mapped, for
bench/memory-hour.sh: memory_sampler.py PROBE_OUTPUT SAMPLES_OUTPUT SECONDS...

Waits (bounded) for kur_map_probe's "mapped=1" line in PROBE_OUTPUT, takes the program's pid
and the map's CLOCK_MONOTONIC time from it, then at each of SECONDS after the map appends
one line of key=value figures: peak and current resident memory (VmHWM, VmRSS), private
memory (Private_Clean + Private_Dirty, and Private_Dirty alone) and PSS from smaps_rollup,
and the same for the program's child processes (a fetch helper) added up."""
import pathlib
import sys
import time

# Hang guard on the program's window mapping.
MAP_TIMEOUT_S = 120


def fields(text):
    values = {}
    for line in text.splitlines():
        key, _, rest = line.partition(":")
        parts = rest.split()
        if parts and parts[0].isdigit():
            values[key.strip()] = int(parts[0])
    return values


def read(path):
    try:
        return pathlib.Path(path).read_text()
    except OSError:
        return ""


def sample(pid):
    status = fields(read(f"/proc/{pid}/status"))
    rollup = fields(read(f"/proc/{pid}/smaps_rollup"))
    if not status:
        return None
    children = read(f"/proc/{pid}/task/{pid}/children").split()
    child_private = child_pss = 0
    for child in children:
        of = fields(read(f"/proc/{child}/smaps_rollup"))
        child_private += of.get("Private_Clean", 0) + of.get("Private_Dirty", 0)
        child_pss += of.get("Pss", 0)
    return {
        "hwm_kb": status.get("VmHWM", 0),
        "rss_kb": status.get("VmRSS", 0),
        "private_kb": rollup.get("Private_Clean", 0) + rollup.get("Private_Dirty", 0),
        "private_dirty_kb": rollup.get("Private_Dirty", 0),
        "pss_kb": rollup.get("Pss", 0),
        "children": len(children),
        "children_private_kb": child_private,
        "children_pss_kb": child_pss,
    }


def main():
    probe_output, samples_output = sys.argv[1], sys.argv[2]
    seconds = [float(s) for s in sys.argv[3:]]
    deadline = time.monotonic() + MAP_TIMEOUT_S
    probe = {}
    while "mapped" not in probe:
        if time.monotonic() > deadline:
            sys.exit(f"memory_sampler: {probe_output} shows no map within {MAP_TIMEOUT_S} s")
        time.sleep(0.05)
        probe = dict(line.partition("=")[::2] for line in read(probe_output).splitlines())
    if probe["mapped"] != "1":
        sys.exit(f"memory_sampler: the program of {probe_output} did not map")
    pid = int(probe["pid"])
    mapped = float(probe["map_clock_ms"]) / 1000
    with open(samples_output, "w") as out:
        for at in seconds:
            time.sleep(max(0.0, mapped + at - time.monotonic()))
            figures = sample(pid)
            if figures is None:
                sys.exit(f"memory_sampler: the program of {probe_output} ended before {at} s")
            late = time.monotonic() - mapped - at
            out.write(f"at_s={at:g} late_ms={late * 1000:.1f} " +
                      " ".join(f"{k}={v}" for k, v in figures.items()) + "\n")
            out.flush()


main()
