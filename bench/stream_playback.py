"""Measures yuv-viewer's playback of a stream under Xvfb: 100 frames of 1920x1080
written into a pipe by cat from the page cache (`cat clip | yuv-viewer -`),
timed as bench/playback.py times a file's, from "Running video..." to the
echo of a click queued during the playback, against the ideal 100 x 40 ms.
Each viewer plays its stream once (a stream is read once). The same clip as a
file is played alongside, for the ratio of the two.

Usage: stream_playback.py VIEWER MAKE_CLIP WORKDIR [REPEATS] [-- VIEWER_OPTIONS...]"""

import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from harness import TIMEOUT, VirtualDisplay, find_window, window_geometry  # noqa: E402
from playback import FRAME_PAUSE, STRIP, TimedLines, make_clip, play_once  # noqa: E402

FRAMES = 100
REPEATS = 5


def play_stream(display, viewer, options, clip, height, width):
    """Plays the clip through a pipe from cat; returns the playback's seconds."""
    feeder = subprocess.Popen(["cat", clip], stdout=subprocess.PIPE)
    process = subprocess.Popen([viewer] + options + ["-", str(height), str(width)],
                               env=display.env(), stdin=feeder.stdout, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
    feeder.stdout.close()
    try:
        out = TimedLines(process.stdout)
        out.wait("streaming frames", TIMEOUT)
        window = find_window(display, "-")
        window_width, window_height = window_geometry(display, window)[2:]
        scale_x = window_width / width
        scale_y = window_height / (height + STRIP)

        def click(x, y):
            display.run(["xdotool", "mousemove", "--window", window, str(int((x + 0.5) * scale_x)),
                         str(int((height + STRIP - y - 0.5) * scale_y)), "click", "1"])
        click(20, 10)
        marker = (width // 2, STRIP + height // 2)
        click(*marker)
        start = out.wait("Running video...", TIMEOUT)
        end = out.wait("---> 1:{%d, %d}:1" % marker, TIMEOUT + FRAMES * FRAME_PAUSE * 3)
        click(width - 25, 10)
        if process.wait(TIMEOUT) != 0:
            raise RuntimeError("the viewer ended with status %d" % process.returncode)
        return end - start
    finally:
        for child in (process, feeder):
            if child.poll() is None:
                child.kill()
                child.wait()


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
    height, width = 1080, 1920
    clip = "clip-1920x1080-100.yuv"
    make_clip(make_clip_tool, clip, height, width, FRAMES)
    # Into the page cache: the pipe's writer then only copies.
    subprocess.run(["cat", clip], stdout=subprocess.DEVNULL, check=True)
    print("cores: %d; viewer options: %s" % (len(os.sched_getaffinity(0)),
                                             " ".join(options) or "none"))
    display = VirtualDisplay(2560, 1600)
    try:
        streams = [play_stream(display, viewer, options, clip, height, width)
                   for _ in range(repeats)]
        # The file's first playback, with the stream's options.
        files = [play_once(display, viewer, options, clip, height,
                           width, FRAMES)[0][0] for _ in range(repeats)]
    finally:
        display.close()
    ideal = FRAMES * FRAME_PAUSE
    stream_ratios = [s / ideal for s in streams]
    file_ratios = [f / ideal for f in files]
    print("1920x1080, 100 frames through a pipe from cat: median %.3f x ideal (runs: %s)" %
          (statistics.median(stream_ratios), ", ".join("%.3f" % r for r in stream_ratios)))
    print("1920x1080, 100 frames from the file:           median %.3f x ideal (runs: %s)" %
          (statistics.median(file_ratios), ", ".join("%.3f" % r for r in file_ratios)))
    print("stream / file: %.3f" % (statistics.median(streams) / statistics.median(files)))


if __name__ == "__main__":
    main()
