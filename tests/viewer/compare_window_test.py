"""yuv-viewer --compare REF in a real window under Xvfb: the difference view
of a clip against itself is black, a one-pixel change shows that pixel alone
at the amplified value, and the PSNR-Y curve's marker sits on the frame shown;
with the other options (-i, --color, -r, RGB pairs, a pair named for its
format on one side only) the comparison takes them as one file does. The clip
is written by ffmpeg; clicks and keys come from xdotool.

Environment: YUV_VIEWER is the viewer linked with the window terminal."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from harness import (TIMEOUT, Child, VirtualDisplay, find_window, scratch_dir,  # noqa: E402
                     wait_until, window_geometry, window_screenshot)

VIEWER = os.environ.get("YUV_VIEWER", "")
HEIGHT, WIDTH, FRAMES = 144, 176, 3
STRIP, CURVE = 20, 80
PLOT_HEIGHT = HEIGHT + STRIP + CURVE
FACTOR = 8
MARKER = (255, 51, 51)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y"] + list(args),
                   check=True, timeout=120)


class CompareWindowTest(unittest.TestCase):
    def setUp(self):
        if not VIEWER:
            self.skipTest("YUV_VIEWER is not set")
        self.dir = scratch_dir(self, "compare-window-")
        self.display = VirtualDisplay(640, 600)
        self.addCleanup(self.display.close)
        self.clip = os.path.join(self.dir, "clip.yuv")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=25" % (WIDTH, HEIGHT),
               "-frames:v", str(FRAMES), "-pix_fmt", "yuv420p", "-f", "rawvideo", self.clip)

    def start(self, file_name, options=(), reference="clip.yuv"):
        viewer = Child([VIEWER] + list(options) + ["--compare", reference, file_name, str(HEIGHT),
                                                   str(WIDTH)],
                       env=self.display.env(), cwd=self.dir)
        self.addCleanup(viewer.kill)
        viewer.wait_stdout("%d frames\n" % FRAMES)
        window = find_window(self.display, file_name)
        width, height = window_geometry(self.display, window)[2:]
        scale = width // WIDTH
        self.assertEqual((width, height), (WIDTH * scale, PLOT_HEIGHT * scale))
        return viewer, window, scale

    def act(self, window, scale, x, y, *actions):
        """xdotool actions with the pointer on plot point (x, y)."""
        px = x * scale + scale // 2
        py = (PLOT_HEIGHT - 1 - y) * scale + scale // 2
        self.display.run(["xdotool", "mousemove", "--window", window, str(px), str(py)] +
                         list(actions))

    def play_to_the_end(self, viewer, window, scale):
        self.act(window, scale, 20, CURVE + 10, "click", "1")  # Play, on the raised strip
        self.act(window, scale, 88, CURVE + 100, "click", "1")  # echoed after the playback
        viewer.wait_stdout("---> 1:{88, %d}:1\n" % (CURVE + 100), timeout=TIMEOUT + FRAMES)

    def picture(self, window, scale):
        width, _, pixels = window_screenshot(self.display, window)
        rows = HEIGHT * scale
        return width, pixels[:3 * width * rows]

    def wait_for_picture(self, window, scale, expected, what):
        def shown():
            return self.picture(window, scale)[1] == expected
        wait_until(shown, what, interval=0.05)

    def expected_difference(self, scale, changed=None):
        """The picture at the window's scale: black, or one pixel at a value."""
        rows = []
        for y in range(HEIGHT):
            line = bytearray(3 * WIDTH * scale)
            if changed and changed[1] == y:
                x, value = changed[0], changed[2]
                line[3 * x * scale:3 * (x + 1) * scale] = bytes((value,) * 3 * scale)
            rows.append(bytes(line) * scale)
        return b"".join(rows)

    def test_difference_against_itself_is_black(self):
        viewer, window, scale = self.start("clip.yuv")
        self.play_to_the_end(viewer, window, scale)
        self.act(window, scale, 88, CURVE + 100, "key", "d")
        viewer.wait_stdout("---> 2:{88, %d}:d\n" % (CURVE + 100))
        self.wait_for_picture(window, scale, self.expected_difference(scale),
                              "a black difference picture")
        self.act(window, scale, WIDTH - 20, CURVE + 10, "click", "1")  # Quit
        status, _, err = viewer.finish()
        self.assertEqual(status, 0, err)

    def test_one_pixel_change_alone_at_the_amplified_value(self):
        with open(self.clip, "rb") as f:
            data = bytearray(f.read())
        frame = WIDTH * HEIGHT * 3 // 2
        x, y = 40, 30
        at = (FRAMES - 1) * frame + y * WIDTH + x
        delta = 10 if data[at] < 128 else -10
        data[at] += delta
        with open(os.path.join(self.dir, "changed.yuv"), "wb") as f:
            f.write(data)
        viewer, window, scale = self.start("changed.yuv")
        self.play_to_the_end(viewer, window, scale)
        self.act(window, scale, 88, CURVE + 100, "key", "d")
        self.wait_for_picture(window, scale,
                              self.expected_difference(scale, (x, y, abs(delta) * FACTOR)),
                              "the changed pixel alone, amplified")
        # d again: REF, which is the clip's last frame.
        self.act(window, scale, 88, CURVE + 100, "key", "d")
        with open(self.clip, "rb") as f:
            f.seek((FRAMES - 1) * frame)
            luma = f.read(WIDTH * HEIGHT)
        expected = b"".join(
            b"".join(bytes((v,) * 3 * scale) for v in luma[r * WIDTH:(r + 1) * WIDTH]) * scale
            for r in range(HEIGHT))
        self.wait_for_picture(window, scale, expected, "REF's last frame")

    def marker_columns(self, window, scale):
        width, height, pixels = window_screenshot(self.display, window)
        columns = set()
        for row in range((HEIGHT + STRIP) * scale, height):
            for column in range(width):
                i = 3 * (row * width + column)
                if tuple(pixels[i:i + 3]) == MARKER:
                    columns.add(column)
        return columns

    def curve_pixels(self, window, scale):
        """How many pixels of the curve area are the curve's green."""
        width, height, pixels = window_screenshot(self.display, window)
        start = 3 * width * (HEIGHT + STRIP) * scale
        area = pixels[start:]
        return sum(1 for i in range(0, len(area), 3)
                   if area[i + 1] == 255 and area[i] < 128 and area[i + 2] < 128)

    def test_marker_sits_on_the_frame_shown(self):
        # Each frame distorted differently, so the curve is no flat line.
        distorted = os.path.join(self.dir, "noisy.yuv")
        ffmpeg("-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "%dx%d" % (WIDTH, HEIGHT),
               "-i", self.clip, "-vf", "noise=alls=12:allf=t", "-f", "rawvideo",
               "-pix_fmt", "yuv420p", distorted)
        viewer, window, scale = self.start("noisy.yuv")
        # Before Play no frame is shown, and nothing is marked.
        wait_until(lambda: self.curve_pixels(window, scale), "the curve drawn", interval=0.05)
        self.assertEqual(self.marker_columns(window, scale), set())
        self.play_to_the_end(viewer, window, scale)
        # The last frame's x: frames share the curve's width (less 2 units of
        # margin) evenly, each marked at its middle.
        last_x = 1 + (FRAMES - 0.5) * (WIDTH - 2) / FRAMES
        wait_until(lambda: self.marker_columns(window, scale), "the marker", interval=0.05)
        columns = self.marker_columns(window, scale)
        self.assertTrue(all(abs(c / scale - last_x) <= 1.5 for c in columns), columns)


    def colourful(self, window, scale):
        """Whether some pixel of the picture is not gray."""
        _, pixels = self.picture(window, scale)
        return any(pixels[i] != pixels[i + 1] or pixels[i] != pixels[i + 2]
                   for i in range(0, len(pixels), 3))

    def test_the_options_of_one_file_apply_to_the_comparison(self):
        ffmpeg("-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "%dx%d" % (WIDTH, HEIGHT),
               "-i", self.clip, "-pix_fmt", "rgb24", "-f", "rawvideo",
               os.path.join(self.dir, "rgb.rgb"))
        os.symlink("rgb.rgb", os.path.join(self.dir, "rgb_ref.rgb"))
        os.symlink("clip.yuv", os.path.join(self.dir, "named_%dx%d_yuv420p.yuv" % (WIDTH, HEIGHT)))
        # options, FILE, REF, colour expected, frame 0 shown at once
        rows = [
            (["-i", "--color"], "clip.yuv", "clip.yuv", True, True),
            (["-p", "rgb24"], "rgb.rgb", "rgb_ref.rgb", True, False),
            ([], "named_%dx%d_yuv420p.yuv" % (WIDTH, HEIGHT), "clip.yuv", False, False),
            ([], "clip.yuv", "named_%dx%d_yuv420p.yuv" % (WIDTH, HEIGHT), False, False),
        ]
        for options, file_name, reference, colour, at_once in rows:
            with self.subTest(options=options, file=file_name, reference=reference):
                viewer, window, scale = self.start(file_name, options, reference)
                if not at_once:
                    self.play_to_the_end(viewer, window, scale)
                wait_until(lambda: self.picture(window, scale)[1].strip(b"\0"), "a picture",
                           interval=0.05)
                self.assertEqual(self.colourful(window, scale), colour)
                if "-i" in options:
                    first = self.picture(window, scale)[1]
                    self.act(window, scale, 88, CURVE + 100, "key", "Right")
                    viewer.wait_stdout("---> 2:{88, %d}:Right\n" % (CURVE + 100))
                    wait_until(lambda: self.picture(window, scale)[1] != first,
                               "frame 2 after Right", interval=0.05)
                    self.act(window, scale, 88, CURVE + 100, "key", "End")
                    viewer.wait_stdout("---> 2:{88, %d}:End\n" % (CURVE + 100))
                    self.act(window, scale, 88, CURVE + 100, "key", "q")
                else:
                    self.act(window, scale, WIDTH - 20, CURVE + 10, "click", "1")  # Quit
                status, out, err = viewer.finish()
                self.assertEqual((status, err), (0, ""))
                self.assertTrue(out.endswith("Exiting\n"), out)

    def test_framerate_paces_the_comparison(self):
        viewer, window, scale = self.start("clip.yuv", ["-r", "5"])
        self.act(window, scale, 20, CURVE + 10, "click", "1")  # Play
        viewer.wait_stdout("Running video...\n")
        started = time.monotonic()
        self.act(window, scale, 88, CURVE + 100, "click", "1")  # echoed after the playback
        viewer.wait_stdout("---> 1:{88, %d}:1\n" % (CURVE + 100), timeout=TIMEOUT + FRAMES)
        # Each frame is due 200 ms after the one before: the echo comes after
        # the last frame's period at the earliest.
        self.assertGreaterEqual(time.monotonic() - started, (FRAMES - 1) * 0.2)
        self.act(window, scale, WIDTH - 20, CURVE + 10, "click", "1")  # Quit
        self.assertEqual(viewer.finish()[0], 0)


if __name__ == "__main__":
    unittest.main()
