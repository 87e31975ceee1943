"""Measures yuv-viewer's playback under Xvfb: the time from "Running video..."
to the end of the playback against the ideal of 40 ms a frame, for two
playbacks in a row in one viewer (the first meets fresh memory); the CPU the
viewer uses while it waits for events and while it plays; and the peak
resident size (VmHWM) of a 4K playback and of a long 1080p playback against a
short one. Runs on the cores it is given (taskset -c 0,1 ...).

With BREAKDOWN set to a playback-breakdown program, also runs it on each
size's clip on the same display: the caller's time a frame, call by call.

Usage: playback.py VIEWER MAKE_CLIP WORKDIR [REPEATS] [-- VIEWER_OPTIONS...]
The options go before each viewer's FILE (e.g. -- --color -p yuv420p)."""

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
        return self.wait_after(text, 0, timeout)

    def wait_after(self, text, skip, timeout):
        """The time of the line text's (skip + 1)-th arrival."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                seen = 0
                for stamp, line in self.lines:
                    if line == text:
                        if seen == skip:
                            return stamp
                        seen += 1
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


def cpu_seconds(pid):
    """User and system CPU time the process has used so far."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


IDLE_SECONDS = 3.0


def play_once(display, viewer, options, clip, height, width, frames, idle=False):
    """Plays the clip twice in one viewer; returns (seconds of each playback,
    peak KiB, CPU share of the playbacks, CPU share while idle or None)."""
    process = subprocess.Popen([viewer] + options + [clip, str(height), str(width)],
                               env=display.env(),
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

        idle_share = None
        if idle:
            before, at = cpu_seconds(process.pid), time.monotonic()
            time.sleep(IDLE_SECONDS)
            idle_share = (cpu_seconds(process.pid) - before) / (time.monotonic() - at)
        lengths = []
        cpu = cpu_seconds(process.pid)
        for run in range(2):
            click(20, 10)
            # Queued during the playback and echoed right after its last pause.
            marker = (width // 2 + run, STRIP + height // 2)
            click(*marker)
            start = out.wait_after("Running video...", run, TIMEOUT)
            end = out.wait_after("---> 1:{%d, %d}:1" % marker, 0,
                                 TIMEOUT + frames * FRAME_PAUSE * 3)
            lengths.append(end - start)
        cpu_share = (cpu_seconds(process.pid) - cpu) / sum(lengths)
        peak = peak_resident_kib(process.pid)
        click(width - 25, 10)
        if process.wait(TIMEOUT) != 0:
            raise RuntimeError("the viewer ended with status %d" % process.returncode)
        return lengths, peak, cpu_share, idle_share
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def y4m_copy(path, height, width):
    """With Y4M=1 in the environment, the clip as a Y4M file at 25 frames a
    second (its header then paces the playback); else the raw clip."""
    if os.environ.get("Y4M") != "1":
        return path
    y4m = path[:-len(".yuv")] + ".y4m"
    if not os.path.exists(y4m):
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                        "yuv420p", "-s", "%dx%d" % (width, height), "-r", "25", "-i", path,
                        "-f", "yuv4mpegpipe", y4m], check=True)
    return y4m


def make_clip(make_clip_tool, path, height, width, frames):
    if not os.path.exists(path):
        subprocess.run([make_clip_tool, path, str(height), str(width), str(frames)], check=True)


def main():
    arguments = sys.argv[1:]
    options = []
    if "--" in arguments:
        options = arguments[arguments.index("--") + 1:]
        arguments = arguments[:arguments.index("--")]
    viewer, make_clip_tool, workdir = arguments[:3]
    repeats = int(arguments[3]) if len(arguments) > 3 else REPEATS
    os.makedirs(workdir, exist_ok=True)
    os.chdir(workdir)
    print("cores: %d (%s)" % (len(os.sched_getaffinity(0)),
                              ",".join(str(c) for c in sorted(os.sched_getaffinity(0)))))
    print("viewer options: %s" % (" ".join(options) or "none"))
    # Screens large enough that the window shows the plot at scale 1.
    cases = [("1920x1080", 1080, 1920, 2560, 1600), ("3840x2160", 2160, 3840, 5200, 3000)]
    print("Playback of 100 frames (ideal 100 x 40 ms = 4.000 s), two in a row in each of "
          "%d viewers:" % repeats)
    for label, height, width, screen_w, screen_h in cases:
        clip = "clip-%s-100.yuv" % label
        make_clip(make_clip_tool, clip, height, width, 100)
        clip = y4m_copy(clip, height, width)
        display = VirtualDisplay(screen_w, screen_h)
        try:
            runs = [play_once(display, viewer, options, clip, height, width, 100, idle=(i == 0))
                    for i in range(repeats)]
            # The breakdown times the default path's calls alone.
            breakdown = os.environ.get("BREAKDOWN")
            if breakdown and not options:
                done = subprocess.run([breakdown, clip, str(height), str(width)], env=display.env(),
                                      stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                      timeout=TIMEOUT + 2 * 100 * FRAME_PAUSE * 3)
                if done.returncode != 0:
                    raise RuntimeError("playback-breakdown failed: " + done.stderr)
                print("  " + done.stdout.strip().replace("\n", "\n  "))
        finally:
            display.close()
        for k, which in enumerate(("first", "second")):
            ratios = [r[0][k] / (100 * FRAME_PAUSE) for r in runs]
            print("  %s, %s playback: median %.3f x ideal (runs: %s)" %
                  (label, which, statistics.median(ratios), ", ".join("%.3f" % x for x in ratios)))
        print("  %s: CPU while playing %.2f cores, while waiting for events %.1f %%, "
              "peak resident %.1f MiB" %
              (label, statistics.median(r[2] for r in runs), 100 * runs[0][3],
               statistics.median(r[1] for r in runs) / 1024))

    print("Peak resident size (VmHWM) of a 1920x1080 viewer:")
    display = VirtualDisplay(2560, 1600)
    try:
        peaks = {}
        for frames in (20, 500):
            clip = "clip-1920x1080-%d.yuv" % frames
            make_clip(make_clip_tool, clip, 1080, 1920, frames)
            clip = y4m_copy(clip, 1080, 1920)
            peaks[frames] = play_once(display, viewer, options, clip, 1080, 1920, frames)[1]
            print("  %3d frames, played twice: %.1f MiB" % (frames, peaks[frames] / 1024))
        print("  difference: %.1f MiB (goal: at most 10 MB)" % ((peaks[500] - peaks[20]) / 1024))
    finally:
        display.close()


if __name__ == "__main__":
    main()
