#!/usr/bin/python3
"""Measures the web page driver on loopback in headless Chromium:
- a 100-frame 1920x1080 playback, timed from "Running video..." to the echo
  of a click queued during it (as bench/playback.py does for the window),
  against the ideal 100 x 40 ms, with the frames sent raw (loopback's
  default) and with permessage-deflate (YUV_VIEWER_COMPRESSION=deflate, what
  a remote link gets), and the bytes a frame takes each way (zlib at the
  same level on the clip's frames);
- the caller's time per frame at 352x288 (terminal_bench) with the page
  connected.

    bench/web_playback.py [BUILD_DIR]
"""
import os
import re
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests",
                                "support"))
import harness  # noqa: E402

TIMEOUT = 120
FRAMES = 100
WIDTH, HEIGHT = 1920, 1080
STRIP = 20
OPEN_LINE = re.compile(r"Open (http://\S+)\n")


class Browser:
    def __init__(self, profile, width, height):
        from selenium import webdriver
        from selenium.webdriver.chrome.options import Options
        from selenium.webdriver.chrome.service import Service
        options = Options()
        options.binary_location = "/usr/bin/chromium"
        for arg in ["--headless", "--disable-gpu", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update",
                    "--disable-sync", "--user-data-dir=" + profile,
                    "--window-size=%d,%d" % (width, height), "--force-device-scale-factor=1",
                    "--hide-scrollbars"]:
            options.add_argument(arg)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        # The window's size holds the headless browser's own bars too: the
        # page gets exactly this.
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})

    def frames(self):
        return self.driver.execute_script("return window.viewer.frames")

    def click_plot(self, plot, x, y):
        """Presses at plot point (x, y) (scale 1 or more, whole offsets)."""
        W, H = self.driver.execute_script(
            "const c = document.getElementById('plot'); return [c.width, c.height]")
        s = min(W / plot[0], H / plot[1])
        s = int(s) if s >= 1 else s
        left, top = (W - int(plot[0] * s)) // 2, (H - int(plot[1] * s)) // 2
        px, py = left + x * s + s / 2, top + (plot[1] - y) * s - s / 2
        for kind in ("mousePressed", "mouseReleased"):
            self.driver.execute_cdp_cmd("Input.dispatchMouseEvent", {
                "type": kind, "x": int(px), "y": int(py), "button": "left", "clickCount": 1})

    def close(self):
        self.driver.quit()


def start(argv, env):
    child = harness.Child(argv, env=dict(os.environ, YUV_VIEWER_TERMINAL="browser", **env))
    err = child.stderr.wait_for(OPEN_LINE.search, "the address", TIMEOUT)
    return child, OPEN_LINE.search(err).group(1)


def playback(build, clip, scratch, compression):
    viewer, url = start([os.path.join(build, "yuv-viewer"), clip, str(HEIGHT), str(WIDTH)],
                        {"YUV_VIEWER_COMPRESSION": compression})
    browser = Browser(tempfile.mkdtemp(dir=scratch), WIDTH + 40, HEIGHT + STRIP + 40)
    try:
        browser.driver.get(url)
        harness.wait_until(lambda: browser.frames() >= 1, "the first frame", TIMEOUT)
        plot = (WIDTH, HEIGHT + STRIP)
        lengths = []
        for run in range(2):
            browser.click_plot(plot, 20, 10)
            viewer.expect_line("Running video...", TIMEOUT)
            started = time.monotonic()
            marker = (WIDTH // 2 + run, STRIP + HEIGHT // 2)
            browser.click_plot(plot, *marker)
            viewer.expect_line("---> 1:{%d, %d}:1" % marker, TIMEOUT)
            lengths.append(time.monotonic() - started)
        browser.click_plot(plot, WIDTH - 25, 10)
        status = viewer.finish(TIMEOUT)[0]
        if status != 0:
            raise RuntimeError("the viewer ended with status %d" % status)
        return lengths
    finally:
        browser.close()
        viewer.kill()


def caller_time(build, scratch):
    bench, url = start([os.path.join(build, "bench", "terminal_bench"), "352", "288", "200", "40"],
                       {"TERMINAL_BENCH_WAIT_EVENT": "1"})
    browser = Browser(tempfile.mkdtemp(dir=scratch), 800, 700)
    try:
        browser.driver.get(url)
        harness.wait_until(lambda: browser.frames() >= 1, "the first frame", TIMEOUT)
        browser.click_plot((352, 288), 10, 10)
        status, out, _ = bench.finish(TIMEOUT)
        if status != 0:
            raise RuntimeError("terminal_bench ended with status %d" % status)
        return out.strip()
    finally:
        browser.close()
        bench.kill()


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    scratch = tempfile.mkdtemp(prefix="web-bench-")
    clip = os.path.join(scratch, "clip.yuv")
    subprocess.run([os.path.join(build, "tools", "make-clip"), clip, str(HEIGHT), str(WIDTH),
                    str(FRAMES)], check=True)
    frame = WIDTH * HEIGHT
    with open(clip, "rb") as f:
        lumas = [f.read(frame * 3 // 2)[:frame] for _ in range(FRAMES)]
    t0 = time.monotonic()
    packed = [len(zlib.compress(l, 1)) for l in lumas]
    deflate_ms = (time.monotonic() - t0) * 1000 / FRAMES
    ideal = FRAMES * 0.040
    for compression, bytes_per_frame in [("none", frame), ("deflate", sum(packed) / FRAMES)]:
        lengths = playback(build, clip, scratch, compression)
        print("%dx%d %d frames, compression %-7s: %s s, %s x the ideal %.1f s; %.0f bytes a frame"
              % (WIDTH, HEIGHT, FRAMES, compression, " ".join("%.3f" % l for l in lengths),
                 " ".join("%.3f" % (l / ideal) for l in lengths), ideal, bytes_per_frame))
    print("deflate (zlib level 1) on one core: %.1f ms a frame" % deflate_ms)
    print("caller at 352x288 with the page open: " + caller_time(build, scratch))


if __name__ == "__main__":
    main()
