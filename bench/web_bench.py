#!/usr/bin/env python3
"""huewave.html in headless Chromium: pace, drawn frames, CPU, start-up.

    bench/web_bench.py BUILD [SECONDS]

Opens BUILD/huewave.html from disk (a picture already stored, as on every
run but the first) and, over SECONDS (10) of animation, reads the cycling's
pace from the canvas (which frame of the exporter's turn it shows), counts
the frames the page drew (putImageData, counted by a script the page gets
before its own) and the CPU time of all of Chromium's processes, beside
the same browser idle on the text screen after the run and a bare page
that only draws a 320x200 image into the same canvas at every refresh;
then the CPU of the run while its tab is hidden behind another (its
colours keep their pace, nothing is drawn), beside the idle text screen.
Start-up
is from the navigation's start to the first frame with the picture.
Run again with Chromium's frame-rate limit off.
"""

import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from browser_e2e import Exporter, Run  # noqa: E402
from chromium import Chromium, find_chromium  # noqa: E402
from proc_cpu import cpu_seconds_of_group  # noqa: E402

COUNT_DRAWS = """
(function() {
  var put = CanvasRenderingContext2D.prototype.putImageData;
  window.draws = 0;
  window.firstPicture = 0;
  CanvasRenderingContext2D.prototype.putImageData = function(image) {
    draws++;
    if (!firstPicture && image.data[(100 * 320 + 160) * 4 + 3] && (image.data[(100 * 320 + 160) * 4] ||
        image.data[(100 * 320 + 160) * 4 + 1] || image.data[(100 * 320 + 160) * 4 + 2]))
      firstPicture = performance.now();
    return put.apply(this, arguments);
  };
})();
"""


# The peer: a page that only draws a 320x200 image into a canvas the same
# size, at every display refresh.
BARE_PAGE = """<!doctype html><body style="margin:0;background:#000">
<canvas id="screen" width="320" height="200" style="position:absolute;image-rendering:pixelated"></canvas>
<script>
var c = document.getElementById('screen'), w = innerWidth, h = Math.min(innerHeight, w * 3 / 4 | 0);
w = Math.min(w, h * 4 / 3 | 0);
c.style.width = w + 'px'; c.style.height = h + 'px';
c.style.left = ((innerWidth - w) >> 1) + 'px'; c.style.top = ((innerHeight - h) >> 1) + 'px';
var g = c.getContext('2d'), image = new ImageData(320, 200), n = 0;
function draw() {
  n = (n + 1) & 255;
  for (var i = 0; i < image.data.length; i += 4) { image.data[i] = n; image.data[i + 3] = 255; }
  g.putImageData(image, 0, 0);
  requestAnimationFrame(draw);
}
requestAnimationFrame(draw);
</script></body>"""


def bare_canvas_cpu(seconds, extra_args=()):
    """CPU of Chromium's processes drawing the bare page."""
    with tempfile.TemporaryDirectory() as work:
        page = os.path.join(work, "bare.html")
        with open(page, "w") as f:
            f.write(BARE_PAGE)
        browser = Chromium(os.path.join(work, "profile"), extra_args)
        try:
            browser.open_page().navigate("file://" + page)
            time.sleep(1.0)
            pgid = browser.process.pid
            cpu0, t0 = cpu_seconds_of_group(pgid), time.monotonic()
            time.sleep(seconds)
            return 100.0 * (cpu_seconds_of_group(pgid) - cpu0) / (time.monotonic() - t0)
        finally:
            browser.close()


def measure(html, export, seconds=10.0, extra_args=()):
    with tempfile.TemporaryDirectory() as work:
        exporter = Exporter(export, work)
        profile = os.path.join(work, "profile")
        run = Run(html, profile, 1000, extra_args=extra_args)
        run.load()
        picture = run.wait_stored()
        turn = exporter.turn(picture)
        run.page.call("Page.addScriptToEvaluateOnNewDocument", source=COUNT_DRAWS)
        starts = []
        for _ in range(3):  # the fastest of three loads: noise only adds
            run.load()
            run.wait_frame(picture, turn)
            starts.append(run.page.evaluate("firstPicture"))
        time.sleep(0.5)
        pgid = run.browser.process.pid
        cpu0, draws0, t0 = cpu_seconds_of_group(pgid), run.page.evaluate("draws"), time.monotonic()
        fps = run.frames_per_second(picture, turn, 0.6, max(1, int(seconds / 0.6)))
        cpu1, draws1, t1 = cpu_seconds_of_group(pgid), run.page.evaluate("draws"), time.monotonic()
        # Hidden behind another tab.
        run.browser.new_page().call("Page.bringToFront")
        time.sleep(1.0)
        hidden0, h0 = cpu_seconds_of_group(pgid), time.monotonic()
        time.sleep(min(seconds, 5.0))
        hidden = 100.0 * (cpu_seconds_of_group(pgid) - hidden0) / (time.monotonic() - h0)
        run.page.call("Page.bringToFront")
        # The floor: the same browser showing the text screen after the run.
        run.key("Escape", "Escape", 27)
        time.sleep(1.0)
        idle0, i0 = cpu_seconds_of_group(pgid), time.monotonic()
        time.sleep(min(seconds, 3.0))
        idle = 100.0 * (cpu_seconds_of_group(pgid) - idle0) / (time.monotonic() - i0)
        run.close()
    drawn = (draws1 - draws0) / (t1 - t0)
    return {"fps": fps, "drawn": drawn, "dropped": max(fps - drawn, 0.0),
            "cpu": 100.0 * (cpu1 - cpu0) / (t1 - t0), "idle_cpu": idle, "hidden_cpu": hidden,
            "first_ms": min(starts),
            "size": os.path.getsize(html), "bare_cpu": bare_canvas_cpu(seconds, extra_args)}


def available(build):
    html = os.path.join(build, "huewave.html")
    export = os.path.join(build, "tools", "export", "huewave-export")
    return (html, export) if find_chromium() and os.path.exists(html) and os.path.exists(export) else None


def main():
    build = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    paths = available(build)
    if not paths:
        print("needs chromium, %s/huewave.html and huewave-export" % build)
        return 1
    for label, args in (("default", ()), ("no frame-rate limit", ("--disable-frame-rate-limit",
                                                                   "--disable-gpu-vsync"))):
        r = measure(*paths, seconds, args)
        print("%s: %.1f frames/s, %.1f drawn/s, %.1f %% CPU (idle page %.1f %%, bare canvas page %.1f %%),"
              " hidden %.1f %% CPU, first frame %.0f ms, %d bytes" %
              (label, r["fps"], r["drawn"], r["cpu"], r["idle_cpu"], r["bare_cpu"], r["hidden_cpu"],
               r["first_ms"], r["size"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
