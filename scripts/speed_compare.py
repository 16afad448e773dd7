#!/usr/bin/env python3
"""Side-by-side speed of our programs and reference tools, measured in alternating rounds.

A case is a list of measurements, each a command line and a kind:
  "process"    the whole process: CPU seconds (user + system) of the child, from wait4;
  "benchmark"  a Google Benchmark program run for one benchmark: its CPU time per iteration.
Every round runs each measurement of the case once, in an order that rotates from round to
round, so that a change in machine load falls on all of them alike; the figures are medians
over the rounds, after one warm-up round. Used by scripts/bench-*.sh.

Command line: speed_compare.py ROUNDS KIND:COMMAND [KIND:COMMAND ...]   (prints JSON)
"""
import json
import os
import shlex
import statistics
import subprocess
import sys


def process_cpu(argv):
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit("failed (%d): %s" % (proc.returncode, shlex.join(argv)))
    return usage.ru_utime + usage.ru_stime


def benchmark_cpu(argv):
    out = subprocess.run(argv + ["--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    runs = json.loads(out)["benchmarks"]
    if len(runs) != 1:
        sys.exit("expected one benchmark from: %s" % shlex.join(argv))
    unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1}[runs[0]["time_unit"]]
    return runs[0]["cpu_time"] * unit


def measure(rounds, measurements):
    """measurements: list of (kind, argv). Returns (medians, per-round samples)."""
    run = {"process": process_cpu, "benchmark": benchmark_cpu}
    for kind, argv in measurements:
        run[kind](argv)
    samples = [[] for _ in measurements]
    for r in range(rounds):
        order = list(range(len(measurements)))
        order = order[r % len(order):] + order[:r % len(order)]
        for i in order:
            kind, argv = measurements[i]
            samples[i].append(run[kind](argv))
    return [statistics.median(s) for s in samples], samples


def ratio_range(a, b):
    """Lowest and highest ratio of the samples of a and b taken in the same round."""
    pairs = [x / y for x, y in zip(a, b) if y > 0]
    return min(pairs), max(pairs)


if __name__ == "__main__":
    rounds = int(sys.argv[1])
    specs = [arg.split(":", 1) for arg in sys.argv[2:]]
    medians, samples = measure(rounds, [(kind, shlex.split(cmd)) for kind, cmd in specs])
    print(json.dumps({"medians": medians, "samples": samples}))
