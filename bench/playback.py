"""Measures yuv-viewer's playback under Xvfb: the time from "Running video..."
to the end of the playback against the ideal of 40 ms a frame, and the peak
resident size (VmHWM) of a long playback against a short one.

Usage: playback.py VIEWER MAKE_CLIP WORKDIR"""

import os
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from harness import TIMEOUT, VirtualDisplay, find_window, window_geometry  # noqa: E402

STRIP = 20
FRAME_PAUSE = 0.040
REPEATS = 3


class TimedLines:
    """Standard output of a child, each line with the time it arrived."""

    def __init__(self, stream):
        self.lines = []
        self._lock = threading.Condition()
        threading.Thread(target=self._run, args=(stream,), daemon=True).start()

    def _run(self, stream):
        for line in stream:
            with self._lock:
                self.lines.append((time.monotonic(), line.decode().rstrip("\n")))
                self._lock.notify_all()
        with self._lock:
            self.lines.append((time.monotonic(), None))
            self._lock.notify_all()

    def wait(self, text, timeout):
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for stamp, line in self.lines:
                    if line == text:
                        return stamp
                    if line is None:
                        raise RuntimeError("the viewer ended before %r" % text)
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise RuntimeError("timed out waiting for %r" % text)
                self._lock.wait(remaining)


def peak_resident_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM for %d" % pid)


def play_once(display, viewer, clip, height, width, frames):
    """Plays the clip once; returns (seconds of playback, peak KiB)."""
    process = subprocess.Popen([viewer, clip, str(height), str(width)], env=display.env(),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    try:
        out = TimedLines(process.stdout)
        out.wait("%d frames" % frames, TIMEOUT)
        window = find_window(display, clip)
        window_width, window_height = window_geometry(display, window)[2:]
        scale_x = window_width / width
        scale_y = window_height / (height + STRIP)

        def click(x, y):
            display.run(["xdotool", "mousemove", "--window", window, str(int((x + 0.5) * scale_x)),
                         str(int((height + STRIP - y - 0.5) * scale_y)), "click", "1"])

        click(20, 10)
        # Queued during the playback and echoed right after its last pause.
        click(width // 2, STRIP + height // 2)
        start = out.wait("Running video...", TIMEOUT)
        end = out.wait("---> 1:{%d, %d}:1" % (width // 2, STRIP + height // 2),
                       TIMEOUT + frames * FRAME_PAUSE * 3)
        peak = peak_resident_kib(process.pid)
        click(width - 25, 10)
        if process.wait(TIMEOUT) != 0:
            raise RuntimeError("the viewer ended with status %d" % process.returncode)
        return end - start, peak
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def make_clip(make_clip_tool, path, height, width, frames):
    if not os.path.exists(path):
        subprocess.run([make_clip_tool, path, str(height), str(width), str(frames)], check=True)


def main():
    viewer, make_clip_tool, workdir = sys.argv[1:4]
    os.makedirs(workdir, exist_ok=True)
    os.chdir(workdir)
    # Screens large enough that the window shows the plot at scale 1.
    cases = [("1920x1080", 1080, 1920, 2560, 1600), ("3840x2160", 2160, 3840, 5200, 3000)]
    print("Playback of 100 frames (ideal 100 x 40 ms = 4.000 s), %d runs each:" % REPEATS)
    for label, height, width, screen_w, screen_h in cases:
        clip = "clip-%s-100.yuv" % label
        make_clip(make_clip_tool, clip, height, width, 100)
        display = VirtualDisplay(screen_w, screen_h)
        try:
            lengths = [play_once(display, viewer, clip, height, width, 100)[0]
                       for _ in range(REPEATS)]
        finally:
            display.close()
        median = statistics.median(lengths)
        print("  %s: median %.3f s = %.3f x ideal (runs: %s)" %
              (label, median, median / (100 * FRAME_PAUSE),
               ", ".join("%.3f" % s for s in lengths)))

    print("Peak resident size (VmHWM) of a 1920x1080 playback:")
    display = VirtualDisplay(2560, 1600)
    try:
        peaks = {}
        for frames in (20, 500):
            clip = "clip-1920x1080-%d.yuv" % frames
            make_clip(make_clip_tool, clip, 1080, 1920, frames)
            peaks[frames] = play_once(display, viewer, clip, 1080, 1920, frames)[1]
            print("  %3d frames: %.1f MiB" % (frames, peaks[frames] / 1024))
        print("  difference: %.1f MiB (goal: at most 10 MB)" % ((peaks[500] - peaks[20]) / 1024))
    finally:
        display.close()


if __name__ == "__main__":
    main()
