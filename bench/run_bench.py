#!/usr/bin/env python3
"""make bench: each of the program's costs beside its floor or its peer.

Usage: run_bench.py BUILD_DIR
Prints one table (the one kept is docs/benchmarks.md). Figures whose
program is not built here say so.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-bench")
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.path.insert(0, HERE)
MEASURE_S = 10.0

from proc_cpu import cpu_seconds_of_group  # noqa: E402
rows = []  # (figure, value, floor or peer, ratio or verdict)
mins = {}  # the fastest repetition, where a benchmark reports it


def row(figure, value, peer="", verdict=""):
    rows.append((figure, value, peer, verdict))


def gbench(binary, pattern):
    """Median real time in ns of every benchmark of binary matching pattern."""
    out = subprocess.run([binary, f"--benchmark_filter={pattern}", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = (b["real_time"] * scale, b)
        elif b.get("aggregate_name") == "min":
            mins[b["run_name"]] = b["real_time"] * scale
    return medians


def wall_fastest(cmd, runs=15, cwd=None):
    """The fastest of several runs of a command: start-up noise only adds."""
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        subprocess.run(cmd, check=True, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - t)
    return min(times)


def core():
    m = gbench(os.path.join(BUILD, "bench", "huewave_bench"), "generate_picture|cycle_palette")
    gen = m["BM_generate_picture/repeats:9"][0] / 1e3
    fastest = mins.get("BM_generate_picture/repeats:9", 0) / 1e3
    row("generate_picture, one picture (median)", f"{gen:.0f} µs (fastest {fastest:.0f})", "target 300 µs",
        "met" if gen <= 300 else "MISSED")
    frame = m["BM_cycle_palette/repeats:9"][0]
    row("cycle_palette, one frame", f"{frame:.0f} ns", "", "")
    return gen


def plasma_peers(generate_us):
    convert = shutil.which("convert")
    export = os.path.join(BUILD, "tools", "export", "huewave-export")
    with tempfile.TemporaryDirectory() as d:
        if os.path.exists(export):
            seed_run = wall_fastest([export, "--seed", "1", "--dta", "a.dta"], runs=41, cwd=d)
            load_run = wall_fastest([export, "--picture", "a.dta", "--dta", "b.dta"], runs=41, cwd=d)
            plasma_ms = max(seed_run - load_run, 0.0) * 1e3
            row("huewave-export --seed, plasma work", f"{plasma_ms:.2f} ms",
                "fastest of 41, a load's run subtracted", "")
        else:
            row("huewave-export --seed, plasma work", "n/a", "huewave-export not built", "")
        if convert:
            plasma = wall_fastest([convert, "-size", "320x200", "plasma:fractal", "p.png"], runs=11, cwd=d)
            black = wall_fastest([convert, "-size", "320x200", "xc:black", "k.png"], runs=11, cwd=d)
            theirs = max(plasma - black, 0.0) * 1e3
            # Beside generate_picture's median: the process figure above is
            # a difference of two runs of a few ms, too noisy for a ratio.
            ratio = f"{theirs * 1e3 / generate_us:.0f}x generate_picture"
            row("ImageMagick plasma:fractal 320x200", f"{theirs:.1f} ms", "peer, xc:black run subtracted", ratio)
        else:
            row("ImageMagick plasma:fractal 320x200", "n/a", "imagemagick not installed", "")


def export_formats():
    """One turn as GIF, MP4, WebM, WebP and APNG, beside ffmpeg encoding
    the same PNG frames at the same settings."""
    export = os.path.join(BUILD, "tools", "export", "huewave-export")
    import export_formats as formats
    results = formats.measure(export) if os.path.exists(export) else None
    if results is None:
        row("huewave-export one turn: GIF, MP4, WebM, WebP, APNG", "n/a", "huewave-export or ffmpeg missing", "")
        return
    def cost(size, db, wall, cpu):
        fidelity = "" if db is None else f"{db:.1f} dB, "
        return f"{size / 1e3:,.0f} kB, {fidelity}{wall:.2f} s, {cpu:.{1 if cpu < 10 else 0}f} s CPU"
    for r in results:
        row(f"huewave-export --{r['name'].lower()}, one turn {r['size']}",
            cost(r["bytes"], r["psnr"], r["wall"], r["cpu"]),
            "ffmpeg " + cost(r["peer_bytes"], r["peer_psnr"], r["peer_wall"], r["peer_cpu"]),
            f"{r['bytes'] / r['peer_bytes']:.2f}x bytes, {r['wall'] / r['peer_wall']:.2f}x time; {r['shared']}")


def cpu_percent_over(pgid, seconds=MEASURE_S):
    before, t = cpu_seconds_of_group(pgid), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (cpu_seconds_of_group(pgid) - before) / (time.monotonic() - t)


def window_conversion():
    m = gbench(os.path.join(BUILD, "bench", "huewave_bench"), "window_conversion|memcpy_256000")
    conv = m["BM_window_conversion/repeats:9"][0] / 1e3
    copy = m["BM_memcpy_256000/repeats:9"][0] / 1e3
    ratio = conv / copy
    row("window frame conversion, 64,000 pixels", f"{conv:.1f} µs", f"memcpy 256,000 B {copy:.1f} µs",
        f"{ratio:.1f}x (target 3x: {'met' if ratio <= 3 else 'MISSED'})")


def window_program():
    """The whole program in a window, as a person runs it, at three desktop
    sizes: by the processor (Xvfb's OpenGL is a software rasteriser), beside
    the floor of the bytes it writes; by the renderer, the card being
    llvmpipe here; and once the way the window drew before. None if no X."""
    binary = os.path.join(BUILD, "huewave")
    if not (shutil.which("Xvfb") and shutil.which("openbox") and os.path.exists(binary)):
        row("huewave window under Xvfb", "n/a", "Xvfb, openbox or huewave missing", "")
        return None
    import window_fps
    from window_fps import Run
    big = window_fps.SIZES[-1]
    runs = [Run(size) for size in window_fps.SIZES] + [Run("1024x768", o) for o in ("-F", "-M", "-S")]
    runs += [Run(size, env=window_fps.OPENGL, label="opengl") for size in window_fps.SIZES]
    runs += [Run(big, program=window_fps.SDL_STRETCH, label="sdl-stretch")]
    start_sizes = ("1024x768",) + window_fps.SIZES[1:]
    results, floors, starts = window_fps.measure_all(binary, MEASURE_S, runs, start_sizes)
    first_ms = starts[("1024x768", "huewave")]["frame"]
    by = {(r["size"], r["label"]): r for r in results}
    before = by[(big, "sdl-stretch")]["cpu"]
    for size in window_fps.SIZES:
        r, floor = by[(size, "default")], floors[size]
        smooth = r["drops"] == 0 and r["fps"] >= 69.95
        verdict = f"{r['cpu'] / floor:.1f}x floor"
        if size == big:
            met = smooth and r["cpu"] <= 2 * floor and r["cpu"] <= before / 2
            verdict += f", {r['cpu'] / before:.2f}x before (target 70, 0, 2x, 0.5x: {'met' if met else 'MISSED'})"
        else:
            verdict += f" (target 70, 0: {'met' if smooth else 'MISSED'})"
        row(f"window {size}, default, {r['path']}: frames/s, drops, CPU",
            f"{r['fps']:.1f}, {r['drops']}, {r['cpu']:.1f} % of a core",
            f"X server {r['xcpu']:.1f} %, memset floor {floor:.1f} %", verdict)
    for option in ("-F", "-M", "-S"):
        r = by[("1024x768", option)]
        row(f"window 1024x768, {option}: frames/s, drops, CPU",
            f"{r['fps']:.1f}, {r['drops']}, {r['cpu']:.1f} % of a core", f"X server {r['xcpu']:.1f} %", "")
    for size in window_fps.SIZES:
        r = by[(size, "opengl")]
        row(f"window {size}, SDL_RENDER_DRIVER=opengl (llvmpipe)",
            f"{r['fps']:.1f}, {r['drops']}, {r['cpu']:.0f} % of a core", f"X server {r['xcpu']:.1f} %",
            f"{r['cpu'] / by[(size, 'default')]['cpu']:.0f}x the processor path")
    r = by[(big, "sdl-stretch")]
    row(f"window {big}, SDL's stretch (before)", f"{r['fps']:.1f}, {r['drops']}, {r['cpu']:.1f} % of a core",
        f"X server {r['xcpu']:.1f} %", "")
    row("window 1024x768: start to first frame, picture file present", f"{first_ms:.0f} ms", "target 100 ms",
        "met" if first_ms <= 100 else "MISSED")
    start_rows("window", starts, window_fps.SIZES[1:])
    paces = {o: by[("1024x768", o)]["fps"] for o in ("-F", "-M", "-S")}
    return by[("1024x768", "default")]["cpu"], first_ms, paces


def start_rows(window, starts, sizes):
    """The start to the first frame at each size, beside the empty SDL
    window's start to its first showing, and where the time goes."""
    import window_fps
    for size in sizes:
        mine, empty = starts[(size, "huewave")], starts.get((size, "empty"))
        row(f"{window} {size}: start to first frame, file present", f"{mine['frame']:.0f} ms",
            f"empty SDL window shown {empty['shown']:.0f} ms" if empty else "empty window not built",
            "target 100 ms: " + ("met" if mine["frame"] <= 100 else "MISSED"))
        steps = " / ".join(f"{mine[k]:.0f}" for k in window_fps.START_STEPS)
        row("  video up / window made / shown / first frame", f"{steps} ms",
            "empty: " + " / ".join(f"{empty[k]:.0f}" for k in window_fps.START_STEPS[:3]) + " ms" if empty else "",
            "")


def wayland_window():
    """The window on Wayland, in a headless sway (pixman, no graphics card)
    at 1920x1080 and 3840x2160: CPU beside the wl_shm floor and the SDL
    way, frames and drops, the first buffer beside foot's and an empty SDL
    window's; and whether it runs in weston, which has no seat."""
    import wayland_bench
    why = wayland_bench.available(BUILD)
    if why:
        row("huewave window on Wayland", "n/a", why, "")
        return
    running, first = wayland_bench.measure(BUILD, MEASURE_S)
    for r in wayland_bench.rows(running, first, wayland_bench.weston_runs(BUILD)):
        row(*r)


def saver_program():
    """huewave-saver drawing a 1920x1080 desktop as XScreenSaver's window,
    beside huewave's window at the same size, in turns in one X server."""
    if not (shutil.which("Xvfb") and shutil.which("openbox") and os.path.exists(os.path.join(BUILD, "huewave-saver"))):
        row("huewave-saver 1920x1080", "n/a", "Xvfb, openbox or huewave-saver missing", "")
        return
    import saver_fps
    saver, window = saver_fps.measure(BUILD, MEASURE_S)
    row("huewave-saver 1920x1080 --root: frames/s, drops, CPU",
        f"{saver['fps']:.1f}, {saver['drops']}, {saver['cpu']:.1f} % of a core",
        f"window {window['cpu']:.1f} %; X server {saver['xcpu']:.1f} % vs {window['xcpu']:.1f} %",
        f"{saver['cpu'] / window['cpu']:.2f}x the window")


def windows_program(native):
    """huewave.exe under Wine, beside the native window where there is one."""
    exe = os.path.join(BUILD, "huewave.exe")
    if not os.path.exists(exe):
        row("huewave.exe under Wine", "n/a", "huewave.exe not built (g++-mingw-w64-x86-64)", "")
        return
    size = os.path.getsize(exe)
    row("huewave.exe, statically linked", f"{size / 1024:.1f} KiB", "target 64 KiB",
        "met" if size <= 64 * 1024 else "MISSED")
    if not all(shutil.which(t) for t in ("wine", "Xvfb", "openbox", "xwd")):
        row("huewave.exe under Wine", "n/a", "wine, Xvfb, openbox or xwd missing", "")
        return
    import wine_bench
    r = wine_bench.measure(exe, MEASURE_S)
    cpu = r["cpu"]
    native_cpu, native_first, native_paces = native or (None, None, {})
    row("huewave.exe under Wine 1024x768: frames/s, CPU", f"{r['fps']:.1f}, {cpu['exe']:.1f} % of a core",
        f"wineserver {cpu['wineserver']:.1f} %, X server {cpu['x']:.1f} %",
        f"{cpu['exe'] / native_cpu:.1f}x the native window's CPU" if native_cpu else "")
    row("huewave.exe under Wine: start to first frame, file present", f"{r['first_ms']:.0f} ms",
        f"native window {native_first:.0f} ms" if native_first else "",
        f"{r['first_ms'] / native_first:.1f}x" if native_first else "")
    for option, fps in r["paces"].items():
        peer = native_paces.get(option)
        row(f"huewave.exe under Wine 1024x768, {option}: frames/s", f"{fps:.1f}",
            f"native window {peer:.1f}" if peer else "", f"{fps / peer:.2f}x" if peer else "")
    row("Wine prefix made (wineboot --init)", f"{r['boot_s']:.1f} s", "once per test run", "")


def dosbox_cpu():
    """CPU of DOSBox animating HUEWAVE.COM: what running the original costs."""
    com = os.path.join(BUILD, "HUEWAVE.COM")
    if not (os.path.exists(com) and shutil.which("dosbox") and shutil.which("Xvfb") and shutil.which("faketime")):
        row("DOSBox running HUEWAVE.COM, CPU", "n/a", "HUEWAVE.COM, dosbox, Xvfb or faketime missing", "")
        return None
    import dosbox_test as dt
    with tempfile.TemporaryDirectory() as work, dt.XServer() as x:
        drive = os.path.join(work, "c")
        os.makedirs(drive)
        shutil.copy(com, os.path.join(drive, "HUEWAVE.COM"))
        with dt.DosBox(x, work, drive, "HUEWAVE.COM", "2026-01-01 00:00:00") as dos:
            dt.wait_for("the picture file", lambda: dt.file_of_size(os.path.join(drive, "HUEWAVE.DTA"), 64000),
                        dt.FILE_TIMEOUT)
            time.sleep(1.0)
            cpu = cpu_percent_over(dos.process.pid)
    row("DOSBox running HUEWAVE.COM, CPU", f"{cpu:.0f} % of a core", "", "")
    return cpu


def terminal():
    m = gbench(os.path.join(BUILD, "bench", "huewave_bench"), "terminal_frame")
    for name, label in (("BM_terminal_frame/0", "truecolor"), ("BM_terminal_frame/1", "256 colors")):
        ns, b = m[name + "/repeats:9"]
        row(f"terminal frame encoding 160x50, {label}", f"{ns / 1e3:.0f} µs",
            f"{b['bytes_per_frame'] / 1e3:.0f} kB a frame", "")
    pixel_images()
    pixel_terminals()
    terminal_links()
    if not shutil.which("tmux"):
        row("huewave-term in tmux", "n/a", "tmux not installed", "")
        return
    import term_fps
    for cols, rows_ in term_fps.SIZES:
        r = term_fps.measure(os.path.join(BUILD, "huewave-term"), cols, rows_, MEASURE_S)
        row(f"huewave-term in tmux {cols}x{rows_}", f"{r['fps']:.1f} frames/s, {r['cpu']:.1f} % CPU",
            f"tmux itself {r['tmux_cpu']:.0f} % CPU", "at most 30 frames/s")


def pixel_images():
    """Sixel and kitty: the pixel data (made while the picture is painted)
    and one frame of the animation (new colors sent with the kept data)."""
    m = gbench(os.path.join(BUILD, "bench", "huewave_bench"), "sixel_|kitty_")
    kitty_ns = m["BM_kitty_pixels/repeats:9"][0]
    for size in ("320/200", "960/720"):
        label = size.replace("/", "x")
        pixels_ns = m["BM_sixel_pixels/%s/repeats:9" % size][0]
        frame_ns, b = m["BM_sixel_frame/%s/repeats:9" % size]
        row(f"sixel {label}: pixel data, then a frame", f"{pixels_ns / 1e3:.0f} µs, {frame_ns / 1e3:.1f} µs",
            f"{b['bytes_per_frame'] / 1e3:.0f} kB a frame", "")
        frame_ns, b = m["BM_kitty_frame/%s/repeats:9" % size]
        row(f"kitty {label}: PNG pixels, then a frame", f"{kitty_ns / 1e3:.0f} µs, {frame_ns / 1e3:.1f} µs",
            f"{b['bytes_per_frame'] / 1e3:.0f} kB a frame", "the terminal scales")


def terminal_links():
    """Over a link with a 2 MB buffer, against the terminal the tests play:
    frames a second beside what the link carries, the link's share used,
    and a key typed as a frame begins to arrive, to the terminal given back."""
    import term_link
    for label, profile, colorterm, bound in term_link.CASES:
        for mbit, delay in term_link.LINKS:
            r = term_link.measure(BUILD, profile, colorterm, mbit, delay, 4.0)
            row(f"huewave-term {label} over {mbit:g} Mbit/s, {delay * 1000:.0f} ms, 80x24: "
                "frames/s, link used, key to restore",
                f"{r['fps']:.1f}, {100 * r['use']:.0f} %, {r['restore']:.2f} s",
                f"link carries {r['carried']:.1f} of {r['bytes'] / 1e3:.0f} kB",
                f"target {bound} s: {'met' if r['restore'] <= bound else 'MISSED'}")


def pixel_terminals():
    """The pixel path's CPU beside the half blocks', 100x40 cells each."""
    import term_pixels_cpu
    found = {}
    for case, label in term_pixels_cpu.CASES:
        if not term_pixels_cpu.available(case):
            row(f"huewave-term, {label}", "n/a", "not installed", "")
            continue
        found[case] = r = term_pixels_cpu.measure(BUILD, case, MEASURE_S)
        row(f"huewave-term, {label}, 100x40", f"{r['writes']:.1f} frames/s, {r['cpu']:.1f} % CPU",
            f"terminal {r['term_cpu']:.0f} % CPU, {r['bytes'] / 1e6:.2f} MB/s", "")
    blocks = found.get("xterm-blocks")
    for case in ("xterm-sixel", "kitty"):
        if blocks and case in found and blocks["cpu"] > 0:
            r = found[case]
            row(f"{case} beside half blocks: huewave-term, terminal CPU",
                f"{r['cpu'] / blocks['cpu']:.1f}x, {r['term_cpu'] / max(blocks['term_cpu'], 0.1):.1f}x",
                "half blocks in xterm", "")


def browser():
    """huewave.html in headless Chromium, at the page's pace and unlimited."""
    import web_bench
    paths = web_bench.available(BUILD)
    if not paths:
        row("huewave.html in headless Chromium", "n/a", "chromium, emscripten or huewave-export missing", "")
        return
    size = os.path.getsize(paths[0])
    row("huewave.html, one file", f"{size:,} bytes", "target 64 KB", "met" if size <= 65536 else "MISSED")
    for label, args in (("", ()), (", no frame-rate limit", ("--disable-frame-rate-limit", "--disable-gpu-vsync"))):
        r = web_bench.measure(*paths, MEASURE_S, args)
        ok = 69.0 <= r["fps"] <= 71.0
        row(f"browser 1024x768{label}: frames/s, drawn/s, CPU", f"{r['fps']:.1f}, {r['drawn']:.1f}, {r['cpu']:.0f} %",
            f"bare canvas page {r['bare_cpu']:.0f} %, idle {r['idle_cpu']:.0f} %",
            f"{r['cpu'] / max(r['bare_cpu'], 0.1):.1f}x; target 70: {'met' if ok else 'MISSED'}")
        if not args:
            row("browser: navigation to first frame, picture stored", f"{r['first_ms']:.0f} ms", "", "")
            row("browser 1024x768, the run's tab hidden: CPU", f"{r['hidden_cpu']:.1f} %",
                f"the same run shown {r['cpu']:.0f} %, idle page {r['idle_cpu']:.0f} %", "")


def main():
    generate_us = core()
    plasma_peers(generate_us)
    export_formats()
    window_conversion()
    terminal()
    native = window_program()
    wayland_window()
    saver_program()
    windows_program(native)
    emulated = dosbox_cpu()
    browser()
    if native and emulated:
        row("DOSBox beside the native window (default pace)", f"{emulated:.0f} % vs {native[0]:.1f} %",
            "CPU of a core", f"{emulated / native[0]:.0f}x")
    w = [max(len(str(r[i])) for r in rows + [("figure", "value", "floor / peer", "ratio")]) for i in range(4)]
    header = ("figure", "value", "floor / peer", "ratio")
    print()
    print("  ".join(h.ljust(w[i]) for i, h in enumerate(header)))
    print("  ".join("-" * w[i] for i in range(4)))
    for r in rows:
        print("  ".join(str(c).ljust(w[i]) for i, c in enumerate(r)))
    print()
    print("The table of record is docs/benchmarks.md: a new run's figures go there, with the machine they ran on.")


if __name__ == "__main__":
    main()
