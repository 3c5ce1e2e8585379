"""The table of bench/memory-hour.sh's run: each program's memory at each sample time,
with kur's ratio to the floor's sample of the same time."""
import pathlib
import sys

out = pathlib.Path(sys.argv[1])


def samples(name):
    rows = {}
    path = out / f"{name}-samples.txt"
    if path.exists():
        for line in path.read_text().splitlines():
            row = dict(item.split("=", 1) for item in line.split())
            rows[row["at_s"]] = {k: float(v) for k, v in row.items()}
    return rows


floor = samples("floor")
print("| after the map | program | peak (VmHWM) | private | private dirty | helper processes |")
print("|---|---|---|---|---|---|")
for at in floor:
    for name in ("floor", "kur-http", "kur-https"):
        row = samples(name).get(at)
        if row is None:
            continue

        def cell(key):
            text = f"{row[key] / 1024:.2f} MiB"
            if name != "floor" and floor[at].get(key):
                text += f" ({row[key] / floor[at][key]:.2f})"
            return text

        label = f"{float(at):g} s" if float(at) < 60 else f"{float(at) / 60:g} min"
        print(f"| {label} | {name} | {cell('hwm_kb')} | {cell('private_kb')} | "
              f"{cell('private_dirty_kb')} | {int(row['children'])} |")
