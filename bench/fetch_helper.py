"""Tables of bench/fetch-helper.sh's runs: medians, and each build's median ratio to the
floor's run of the same round."""
import pathlib
import re
import statistics
import sys

out = pathlib.Path(sys.argv[1])


def read(path):
    values = {}
    for line in path.read_text().splitlines():
        key, _, value = line.partition("=")
        try:
            values[key] = float(value)
        except ValueError:
            pass
    return values


runs = {}
for path in out.glob("*.txt"):
    match = re.fullmatch(r"(second|tick)-(.+)-(\d+)", path.stem)
    if match and match.group(2) != "server":
        runs.setdefault((match.group(1), match.group(2)), {})[match.group(3)] = read(path)

names = sorted({name for _, name in runs if name != "floor"})
for tag, title in (("second", "1 s after the map"), ("tick", "21 s after the map, after the first tick")):
    floor = runs.get((tag, "floor"), {})
    print(f"\n{title}, medians of {len(floor)} rounds (ratio: median of the rounds' ratios to the floor)\n")
    print("| program | map | painted | peak (VmHWM) | private | private dirty | helper processes | "
          "their private | their PSS |")
    print("|---|---|---|---|---|---|---|---|---|")
    for name in ["floor"] + names:
        rounds = runs.get((tag, name), {})
        if not rounds:
            continue

        def cell(key, unit, scale=1.0, ratio=True):
            values = [r[key] / scale for r in rounds.values() if key in r]
            if not values:
                return "-"
            text = f"{statistics.median(values):.2f} {unit}".strip()
            if ratio and name != "floor":
                ratios = [r[key] / floor[i][key] for i, r in rounds.items()
                          if i in floor and key in r and floor[i].get(key)]
                if ratios:
                    text += f" ({statistics.median(ratios):.2f})"
            return text

        print(f"| {name} | {cell('map_ms', 'ms')} | {cell('painted_ms', 'ms')} | "
              f"{cell('hwm_kb', 'MiB', 1024)} | "
              f"{cell('private_kb', 'MiB', 1024)} | {cell('private_dirty_kb', 'MiB', 1024)} | "
              f"{cell('children', '', ratio=False)} | "
              f"{cell('children_private_kb', 'MiB', 1024, False)} | "
              f"{cell('children_pss_kb', 'MiB', 1024, False)} |")

requests = []
path = out / "tls-server-requests.txt"
if path.exists():
    requests = [float(m.group(1)) for m in
                (re.match(r"request_after_handshake_ms=([\d.]+)", line)
                 for line in path.read_text().splitlines()) if m]
if requests:
    print(f"\nThe request after the handshake's end, at the TLS server: median of {len(requests)} "
          f"exchanges {statistics.median(requests):.2f} ms")
