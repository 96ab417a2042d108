"""huewave-export's animations of one turn at their default sizes (GIF
320x200, MP4 and WebM 1280x960), beside the ffmpeg program encoding the
same frames, written by the exporter as PNGs, at the same settings: bytes,
and the time and CPU of a whole run (the fastest of a few, taken in turns).
"""
import os
import resource
import shutil
import subprocess
import tempfile
import time

FRAMES = 96  # one turn of the ring
RUNS = 3

# The exporter's own settings, as video_out.cpp sets them.
COLOR = ["-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"]
TO_YUV = "scale=out_color_matrix=bt709:out_range=tv:flags=neighbor+accurate_rnd,format=yuv420p"
FORMATS = [
    # name, exporter option, its size, ffmpeg's encoding of the PNGs, what they share
    ("GIF", "--gif", [], "320x200",
     ["-vf", "fps=50,split[a][b];[a]palettegen=stats_mode=single:reserve_transparent=0[p];"
             "[b][p]paletteuse=new=1:dither=none", "-loop", "0"],
     "frames of 2/100 s, a palette each"),
    ("MP4", "--mp4", ["--scale", "4", "--aspect"], "1280x960",
     ["-vf", TO_YUV, "-c:v", "libx264", "-preset", "medium", "-tune", "animation", "-crf", "18",
      "-movflags", "+faststart"] + COLOR,
     "x264 medium, tune animation, CRF 18"),
    ("WebM", "--webm", ["--scale", "4", "--aspect"], "1280x960",
     ["-vf", TO_YUV, "-c:v", "libvpx-vp9", "-crf", "31", "-b:v", "0", "-deadline", "good", "-cpu-used", "4",
      "-row-mt", "1"] + COLOR,
     "VP9 good, cpu-used 4, CRF 31"),
]


def timed(cmd, cwd):
    """Wall seconds and CPU seconds (user + system) of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t = time.perf_counter()
    subprocess.run(cmd, check=True, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - t
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def measure(export, seed=1234):
    """One dict per format: name, size, bytes, wall and cpu for the
    exporter and for ffmpeg, and what the two share; None without ffmpeg."""
    ffmpeg = shutil.which("ffmpeg")
    if not ffmpeg:
        return None
    results = []
    with tempfile.TemporaryDirectory() as d:
        for name, option, size_args, size, ffmpeg_args, shared in FORMATS:
            frames = os.path.join(d, size)
            if not os.path.isdir(frames):
                os.mkdir(frames)
                for n in range(1, FRAMES + 1):
                    subprocess.run([export, "--seed", str(seed), "--frames", str(n), "--png",
                                    os.path.join(frames, f"{n:03d}.png")] + size_args, check=True)
            ours = [export, "--seed", str(seed), option, "ours"] + size_args
            theirs = [ffmpeg, "-v", "error", "-y", "-framerate", "70", "-i", os.path.join(frames, "%03d.png")] \
                + ffmpeg_args + ["-f", {"GIF": "gif", "MP4": "mp4", "WebM": "webm"}[name], "theirs"]
            best = {"ours": (float("inf"), 0.0), "theirs": (float("inf"), 0.0)}
            for _ in range(RUNS):
                for who, cmd in (("ours", ours), ("theirs", theirs)):
                    wall, cpu = timed(cmd, d)
                    if wall < best[who][0]:
                        best[who] = (wall, cpu)
            results.append({"name": name, "size": size, "shared": shared,
                            "bytes": os.path.getsize(os.path.join(d, "ours")),
                            "peer_bytes": os.path.getsize(os.path.join(d, "theirs")),
                            "wall": best["ours"][0], "cpu": best["ours"][1],
                            "peer_wall": best["theirs"][0], "peer_cpu": best["theirs"][1]})
    return results
