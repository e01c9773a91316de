#!/usr/bin/env python3
"""The benchmark's Python row (scripts/bench.sh): in one Python process, the wall time of one
txtwalk.get_all_spf_ips call on each workload against the floor's for the same workload (the
floor started as bench_runner starts it, posix_spawn to reaped exit, alternating with the calls),
and the command's ratio beside it, with and without its process start-up, from the runner's
machine-readable lines. Each workload's result is checked against its expected output first.

Usage: python_row.py WORK VALUES RUNS FLOOR
  WORK    the folder of bench_workloads' files (checked.txt: "LABEL DOMAIN LOOKUPS TCP",
          LABEL.expected, and LABEL.names, the floor's queries)
  VALUES  bench_runner's values file: the command's ratios, the start-up row
  RUNS    timed calls per workload, after 2 untimed ones
  FLOOR   the bench_floor program
The library is the one txtwalk loads (TXTWALK_SPF_LIBRARY names a build's).
"""

from __future__ import annotations

import os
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


def floor_seconds(command: list) -> float:
    """One run of the floor, its output to /dev/null, as the runner times it."""
    start = time.perf_counter()
    pid = os.posix_spawn(
        command[0],
        command,
        os.environ,
        file_actions=[
            (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
            (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
        ],
    )
    _, status = os.waitpid(pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"python_row.py: {command[0]} ended with status {status:#x}")
    return seconds


def main(work: pathlib.Path, values_path: pathlib.Path, runs: int, floor: str) -> int:
    measured = values(values_path)
    startup_us = measured[STARTUP_KEY]["a_us"]
    print(
        f"| workload | lookups | Python call ms | floor ms | Python ratio | txtwalk ratio"
        f" | txtwalk ratio less start-up | Python µs/lookup | Python min–max |"
    )
    print("|---|---|---|---|---|---|---|---|---|")
    verdicts = []
    for line in (work / "checked.txt").read_text().splitlines():
        label, domain, lookups, _tcp = line.split()
        expected = (work / f"{label}.expected").read_text().splitlines()
        if txtwalk.get_all_spf_ips(domain) != expected:
            print(f"python_row.py: the module gave the wrong list for {label}", file=sys.stderr)
            return 1
        command = [floor, "127.0.0.1", str(work / f"{label}.names")]
        seconds, floors = [], []
        for run in range(WARM_UP_CALLS + runs):
            floor_time = floor_seconds(command)
            start = time.perf_counter()
            txtwalk.get_all_spf_ips(domain)
            call_time = time.perf_counter() - start
            if run >= WARM_UP_CALLS:
                seconds.append(call_time)
                floors.append(floor_time)
        python_us = statistics.median(seconds) * 1e6
        row = measured[label]
        floor_us = statistics.median(floors) * 1e6
        ratio = python_us / floor_us
        # The command's against the runner's floor, measured beside it.
        command_net = (row["a_us"] - startup_us) / row["b_us"]
        verdicts.append((label, ratio, command_net))
        print(
            f"| {label} | {lookups} | {python_us / 1000:.3f} | {floor_us / 1000:.3f} | {ratio:.3f}"
            f" | {row['ratio']:.3f} | {command_net:.3f}"
            f" | {python_us / int(lookups):.2f}"
            f" | {min(seconds) * 1000:.3f}–{max(seconds) * 1000:.3f} |"
        )
    print()
    print(
        "Python ratio: one call's median in one process / the floor's median (a process of its"
        " own), alternating. txtwalk ratio less start-up: (txtwalk median - shipped start-up"
        " median) / floor, from the table above."
    )
    print()
    print("Targets:")
    for label, ratio, command_net in verdicts:
        verdict = "holds" if ratio <= command_net * 1.05 else "MISSED"
        print(
            f"- {label}: Python ratio {ratio:.3f} <= 1.05 x txtwalk's less start-up"
            f" ({command_net:.3f}): {verdict}"
        )
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(
        main(pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    )
