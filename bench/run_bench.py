#!/usr/bin/env python3
"""make bench: each of the program's costs beside its floor or its peer.

Usage: run_bench.py BUILD_DIR
Prints one table. Figures whose program is not built here say so.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-bench")
rows = []  # (figure, value, floor or peer, ratio or verdict)


def row(figure, value, peer="", verdict=""):
    rows.append((figure, value, peer, verdict))


def gbench(binary, pattern):
    """Median real time in ns of every benchmark of binary matching pattern."""
    out = subprocess.run([binary, f"--benchmark_filter={pattern}", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
            medians[b["run_name"]] = (b["real_time"] * scale, b)
    return medians


def wall_median(cmd, runs=15, cwd=None):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run(cmd, check=True, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - t)
    return statistics.median(times)


def core():
    m = gbench(os.path.join(BUILD, "bench", "huewave_bench"), "generate_picture|cycle_palette")
    gen = m["BM_generate_picture/repeats:9"][0] / 1e3
    row("generate_picture, one picture", f"{gen:.0f} µs", "target 300 µs",
        "met" if gen <= 300 else "MISSED")
    frame = m["BM_cycle_palette/repeats:9"][0]
    row("cycle_palette, one frame", f"{frame:.0f} ns", "", "")
    return gen


def plasma_peers():
    convert = shutil.which("convert")
    export = os.path.join(BUILD, "tools", "export", "huewave-export")
    with tempfile.TemporaryDirectory() as d:
        ours = None
        if os.path.exists(export):
            seed_run = wall_median([export, "--seed", "1", "--dta", "a.dta"], cwd=d)
            load_run = wall_median([export, "--picture", "a.dta", "--dta", "b.dta"], cwd=d)
            ours = max(seed_run - load_run, 0.0) * 1e3
            row("huewave-export --seed, plasma work", f"{ours:.2f} ms", "start-up subtracted", "")
        else:
            row("huewave-export --seed, plasma work", "n/a", "huewave-export not built", "")
        if convert:
            plasma = wall_median([convert, "-size", "320x200", "plasma:fractal", "p.png"], runs=7, cwd=d)
            black = wall_median([convert, "-size", "320x200", "xc:black", "k.png"], runs=7, cwd=d)
            theirs = max(plasma - black, 0.0) * 1e3
            ratio = f"{theirs / ours:.0f}x faster" if ours else ""
            row("ImageMagick plasma:fractal 320x200", f"{theirs:.1f} ms", "peer", ratio)
        else:
            row("ImageMagick plasma:fractal 320x200", "n/a", "imagemagick not installed", "")


def main():
    core()
    plasma_peers()
    w = [max(len(str(r[i])) for r in rows + [("figure", "value", "floor / peer", "ratio")]) for i in range(4)]
    header = ("figure", "value", "floor / peer", "ratio")
    print()
    print("  ".join(h.ljust(w[i]) for i, h in enumerate(header)))
    print("  ".join("-" * w[i] for i in range(4)))
    for r in rows:
        print("  ".join(str(c).ljust(w[i]) for i, c in enumerate(r)))


if __name__ == "__main__":
    main()
