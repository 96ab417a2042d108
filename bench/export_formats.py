"""huewave-export's animations of one turn at their default sizes (GIF,
WebP and APNG 320x200, MP4 and WebM 1280x960), beside the ffmpeg program
encoding the same frames, written by the exporter as PNGs, at the same
settings: bytes, fidelity (PSNR against the frames) and the time and CPU
of a whole run (the fastest of a few, taken in turns).
"""
import os
import re
import resource
import shutil
import subprocess
import tempfile
import time

FRAMES = 96  # one turn of the ring
RUNS = 3

# The exporter's own settings, as video_out.cpp sets them: BT.709 at video
# range, each 2x2 block of 4:2:0 the average of its pixels.
COLOR = ["-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-color_range", "tv"]
TO_YUV = "scale=out_color_matrix=bt709:out_range=tv:flags=area+accurate_rnd,format=yuv420p"
FORMATS = [
    # name, exporter option, its size, ffmpeg's encoding of the PNGs, muxer, what they share
    ("GIF", "--gif", [], "320x200",
     ["-vf", "fps=50,split[a][b];[a]palettegen=stats_mode=single:reserve_transparent=0[p];"
             "[b][p]paletteuse=new=1:dither=none", "-loop", "0"], "gif",
     "frames of 2/100 s, a palette each"),
    ("MP4", "--mp4", ["--scale", "4", "--aspect"], "1280x960",
     ["-vf", TO_YUV, "-c:v", "libx264", "-preset", "medium", "-tune", "animation", "-crf", "18",
      "-movflags", "+faststart"] + COLOR, "mp4",
     "x264 medium, tune animation, CRF 18"),
    ("WebM", "--webm", ["--scale", "4", "--aspect"], "1280x960",
     ["-vf", TO_YUV, "-c:v", "libvpx-vp9", "-crf", "31", "-b:v", "0", "-deadline", "good", "-cpu-used", "4",
      "-row-mt", "1"] + COLOR, "webm",
     "VP9 good, cpu-used 4, CRF 31"),
    ("WebP", "--webp", [], "320x200",
     ["-c:v", "libwebp_anim", "-lossless", "1", "-loop", "0"], "webp",
     "libwebp_anim lossless, every frame"),
    ("APNG", "--apng", [], "320x200",
     ["-c:v", "apng", "-plays", "0"], "apng",
     "FFmpeg's apng, every frame"),
]


def timed(cmd, cwd):
    """Wall seconds and CPU seconds (user + system) of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t = time.perf_counter()
    subprocess.run(cmd, check=True, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - t
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def psnr(ffmpeg, encoded, frames, cwd):
    """Mean PSNR in dB of an encoding's frames against the PNGs, as a
    player converts them back to RGB (BT.709 at video range); None where
    frame counts differ (a GIF drops frames) or ffmpeg cannot read it (an
    animated WebP)."""
    count = subprocess.run([shutil.which("ffprobe") or "ffprobe", "-v", "error", "-count_frames", "-select_streams",
                            "v:0", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", encoded],
                           cwd=cwd, capture_output=True, text=True).stdout.strip()
    if count != str(FRAMES):
        return None
    out = subprocess.run([ffmpeg, "-v", "info", "-i", encoded, "-framerate", "70", "-i",
                          os.path.join(frames, "%03d.png"), "-lavfi",
                          "[0:v]scale=in_color_matrix=bt709:in_range=tv,format=rgb24[a];"
                          "[1:v]format=rgb24[b];[a][b]psnr", "-f", "null", "-"],
                         cwd=cwd, capture_output=True, text=True).stderr
    found = re.search(r"average:(inf|[0-9.]+)", out)
    return None if not found else float(found.group(1))


def measure(export, seed=1234):
    """One dict per format: name, size, bytes, psnr, wall and cpu for the
    exporter and for ffmpeg, and what the two share; None without ffmpeg."""
    ffmpeg = shutil.which("ffmpeg")
    if not ffmpeg:
        return None
    results = []
    with tempfile.TemporaryDirectory() as d:
        for name, option, size_args, size, ffmpeg_args, muxer, shared in FORMATS:
            frames = os.path.join(d, size)
            if not os.path.isdir(frames):
                os.mkdir(frames)
                for n in range(1, FRAMES + 1):
                    subprocess.run([export, "--seed", str(seed), "--frames", str(n), "--png",
                                    os.path.join(frames, f"{n:03d}.png")] + size_args, check=True)
            ours = [export, "--seed", str(seed), option, "ours"] + size_args
            theirs = [ffmpeg, "-v", "error", "-y", "-framerate", "70", "-i", os.path.join(frames, "%03d.png")] \
                + ffmpeg_args + ["-f", muxer, "theirs"]
            best = {"ours": (float("inf"), 0.0), "theirs": (float("inf"), 0.0)}
            for _ in range(RUNS):
                for who, cmd in (("ours", ours), ("theirs", theirs)):
                    wall, cpu = timed(cmd, d)
                    if wall < best[who][0]:
                        best[who] = (wall, cpu)
            results.append({"name": name, "size": size, "shared": shared,
                            "bytes": os.path.getsize(os.path.join(d, "ours")),
                            "peer_bytes": os.path.getsize(os.path.join(d, "theirs")),
                            "psnr": psnr(ffmpeg, "ours", frames, d),
                            "peer_psnr": psnr(ffmpeg, "theirs", frames, d),
                            "wall": best["ours"][0], "cpu": best["ours"][1],
                            "peer_wall": best["theirs"][0], "peer_cpu": best["theirs"][1]})
    return results
