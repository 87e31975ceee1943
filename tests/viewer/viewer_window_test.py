"""End-to-end test of yuv-viewer in a real window under Xvfb: a clip written by
ffmpeg, real clicks from xdotool, and the picture on screen compared byte for
byte with the luma that ffmpeg extracts.

Environment: YUV_VIEWER is the viewer linked with the window terminal."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from harness import (TIMEOUT, Child, VirtualDisplay, find_window, scratch_dir,  # noqa: E402
                     wait_until, window_geometry, window_screenshot)

VIEWER = os.environ.get("YUV_VIEWER", "")
HEIGHT, WIDTH, FRAMES = 144, 176, 30
STRIP = 20
PLOT_HEIGHT = HEIGHT + STRIP


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y"] + list(args),
                   check=True, timeout=120)


class WindowTest(unittest.TestCase):
    def setUp(self):
        if not VIEWER:
            self.skipTest("YUV_VIEWER is not set")
        self.dir = scratch_dir(self, "viewer-window-")
        # 640 x 480: three quarters of it hold the plot twice, so the test
        # also covers the window's scaling.
        self.display = VirtualDisplay(640, 480)
        self.addCleanup(self.display.close)

    def path(self, name):
        return os.path.join(self.dir, name)

    def click(self, window, scale, x, y, *actions):
        """Clicks the centre of window pixel block holding plot point (x, y);
        with actions, does those xdotool actions there instead."""
        px = x * scale + scale // 2
        py = (PLOT_HEIGHT - 1 - y) * scale + scale // 2
        self.display.run(["xdotool", "mousemove", "--window", window, str(px), str(py)] +
                         list(actions or ("click", "1")))

    def test_play_shows_every_frame_and_quit_ends(self):
        clip = self.path("clip.yuv")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=25" % (WIDTH, HEIGHT),
               "-frames:v", str(FRAMES), "-pix_fmt", "yuv420p", "-f", "rawvideo", clip)
        luma_path = self.path("luma.gray")
        ffmpeg("-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "%dx%d" % (WIDTH, HEIGHT),
               "-i", clip, "-vf", "extractplanes=y", "-f", "rawvideo", "-pix_fmt", "gray",
               luma_path)
        with open(luma_path, "rb") as f:
            lumas = f.read()
        self.assertEqual(len(lumas), FRAMES * WIDTH * HEIGHT)
        last = lumas[-WIDTH * HEIGHT:]

        viewer = Child([VIEWER, "clip.yuv", str(HEIGHT), str(WIDTH)],
                       env=self.display.env(), cwd=self.dir)
        self.addCleanup(viewer.kill)
        viewer.wait_stdout("%d frames\n" % FRAMES)
        window = find_window(self.display, "clip.yuv")
        width, height = window_geometry(self.display, window)[2:]
        scale = width // WIDTH
        self.assertEqual((width, height), (WIDTH * scale, PLOT_HEIGHT * scale),
                         "the window is not the plot at a whole scale")

        self.click(window, scale, 20, 10)  # Play
        # Queued during the playback, echoed when it is over.
        self.click(window, scale, 88, 100)
        viewer.wait_stdout("---> 1:{88, 100}:1\n", timeout=TIMEOUT + FRAMES * 0.04)

        # The picture at the window's scale: rows from the top, each luma byte
        # a scale x scale block of gray, over the strip at the bottom.
        expected = bytearray()
        for row in range(HEIGHT):
            line = bytearray()
            for value in last[row * WIDTH:(row + 1) * WIDTH]:
                line += bytes((value, value, value)) * scale
            expected += bytes(line) * scale
        expected = bytes(expected)
        picture_bytes = 3 * width * HEIGHT * scale

        def picture_shown():
            shot_width, _, pixels = window_screenshot(self.display, window)
            self.assertEqual(shot_width, width)
            return pixels[:picture_bytes] == expected

        # The window may present the last frame a moment after the viewer moved on.
        wait_until(picture_shown, "the last frame on screen", interval=0.05)

        self.click(window, scale, 151, 10)  # Quit
        status, out, err = viewer.finish()
        self.assertEqual(status, 0, err)
        self.assertEqual(out, "%d frames\n"
                         "---> 1:{20, 10}:1\nRunning video...\n"
                         "---> 1:{88, 100}:1\n"
                         "---> 1:{151, 10}:1\nExiting\n" % FRAMES)

    def test_keys_and_other_buttons_echoed_and_closing_ends(self):
        with open(self.path("gray.yuv"), "wb") as f:
            f.write(bytes(WIDTH * HEIGHT * 3 // 2))
        viewer = Child([VIEWER, "gray.yuv", str(HEIGHT), str(WIDTH)],
                       env=self.display.env(), cwd=self.dir)
        self.addCleanup(viewer.kill)
        viewer.wait_stdout("1 frames\n")
        window = find_window(self.display, "gray.yuv")
        scale = window_geometry(self.display, window)[2] // WIDTH
        self.click(window, scale, 88, 100, "key", "a", "click", "2")
        viewer.wait_stdout("---> 1:{88, 100}:2\n")
        # The window going away ends the viewer like Quit, with its trace whole.
        self.display.run(["xdotool", "windowclose", window])
        status, out, err = viewer.finish()
        self.assertEqual((status, out), (0, "1 frames\n---> 2:{88, 100}:a\n---> 1:{88, 100}:2\n"),
                         err)


if __name__ == "__main__":
    unittest.main()
