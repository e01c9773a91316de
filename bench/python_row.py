#!/usr/bin/env python3
"""The benchmark's Python row (scripts/bench.sh): in one Python process, the wall time of one
txtwalk.get_all_spf_ips call on each workload, against the floor's median for the same workload
from the runner's machine-readable lines, and the command's ratio beside it, with and without its
process start-up. Each workload's result is checked against its expected output first.

Usage: python_row.py WORK VALUES RUNS
  WORK    the folder of bench_workloads' files (checked.txt: "LABEL DOMAIN LOOKUPS TCP"; and
          LABEL.expected)
  VALUES  bench_runner's values file: the floor's and the command's medians, the start-up row
  RUNS    timed calls per workload, after 2 untimed ones
The library is the one txtwalk loads (TXTWALK_SPF_LIBRARY names a build's).
"""

from __future__ import annotations

import pathlib
import statistics
import sys
import time

import txtwalk

WARM_UP_CALLS = 2
STARTUP_KEY = "shipped:_glibc_dynamic,_libstdc++_static"


def values(path: pathlib.Path) -> dict:
    """The runner's lines: key -> {field: number}."""
    rows = {}
    for line in path.read_text().splitlines():
        key, *fields = line.split()
        rows[key] = {name: float(value) for name, value in (f.split("=", 1) for f in fields)}
    return rows


def main(work: pathlib.Path, values_path: pathlib.Path, runs: int) -> int:
    measured = values(values_path)
    startup_us = measured[STARTUP_KEY]["a_us"]
    print(f"| workload | lookups | Python call ms | floor ms | Python ratio | txtwalk ratio"
          f" | txtwalk ratio less start-up | Python µs/lookup | Python min–max |")
    print("|---|---|---|---|---|---|---|---|---|")
    verdicts = []
    for line in (work / "checked.txt").read_text().splitlines():
        label, domain, lookups, _tcp = line.split()
        expected = (work / f"{label}.expected").read_text().splitlines()
        if txtwalk.get_all_spf_ips(domain) != expected:
            print(f"python_row.py: the module gave the wrong list for {label}", file=sys.stderr)
            return 1
        for _ in range(WARM_UP_CALLS):
            txtwalk.get_all_spf_ips(domain)
        seconds = []
        for _ in range(runs):
            start = time.perf_counter()
            txtwalk.get_all_spf_ips(domain)
            seconds.append(time.perf_counter() - start)
        python_us = statistics.median(seconds) * 1e6
        row = measured[label]
        floor_us, command_us = row["b_us"], row["a_us"]
        ratio = python_us / floor_us
        command_net = (command_us - startup_us) / floor_us
        verdicts.append((label, ratio, command_net))
        print(f"| {label} | {lookups} | {python_us / 1000:.3f} | {floor_us / 1000:.3f} | {ratio:.3f}"
              f" | {command_us / floor_us:.3f} | {command_net:.3f}"
              f" | {python_us / int(lookups):.2f}"
              f" | {min(seconds) * 1000:.3f}–{max(seconds) * 1000:.3f} |")
    print()
    print("Python ratio: one call's median in one process / the floor's median (a process of its"
          " own). txtwalk ratio less start-up: (txtwalk median - shipped start-up median) / floor.")
    print()
    print("Targets:")
    for label, ratio, command_net in verdicts:
        verdict = "holds" if ratio <= command_net * 1.05 else "MISSED"
        print(f"- {label}: Python ratio {ratio:.3f} <= 1.05 x txtwalk's less start-up"
              f" ({command_net:.3f}): {verdict}")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), int(sys.argv[3])))
