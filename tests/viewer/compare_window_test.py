"""yuv-viewer --compare REF in a real window under Xvfb: the difference view
of a clip against itself is black, a one-pixel change shows that pixel alone
at the amplified value, and the PSNR-Y curve's marker sits on the frame shown;
side by side and the wipe are the two files' frames pixel for pixel (but the
wipe's line), and ] moves the line; --ref-offset 1 shows FILE's frame 0
beside REF's frame 1, { takes it back; w goes to the frame damaged on
purpose, a click on the curve to its frame;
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

    def start(self, file_name, options=(), reference="clip.yuv", frames=FRAMES):
        viewer = Child([VIEWER] + list(options) + ["--compare", reference, file_name, str(HEIGHT),
                                                   str(WIDTH)],
                       env=self.display.env(), cwd=self.dir)
        self.addCleanup(viewer.kill)
        viewer.wait_stdout("%d frames\n" % frames)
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

    # ---- side by side, the wipe, the offset, the worst frame, the curve

    def lumas(self, path):
        """Every frame's luma plane of a yuv420p clip."""
        with open(path, "rb") as f:
            data = f.read()
        frame = WIDTH * HEIGHT * 3 // 2
        return [data[i:i + WIDTH * HEIGHT] for i in range(0, len(data) - frame + 1, frame)]

    def screen(self, scale, value):
        """The picture as the window shows it at zoom 1: value(x, y) the gray
        of plot column x, picture row y."""
        rows = []
        for y in range(HEIGHT):
            line = b"".join(bytes((value(x, y),) * 3 * scale) for x in range(WIDTH))
            rows.append(line * scale)
        return b"".join(rows)

    def same_but_columns(self, window, scale, expected, skipped):
        """Whether the picture equals expected outside the plot columns skipped."""
        _, pixels = self.picture(window, scale)
        if len(pixels) != len(expected):
            return False
        row = 3 * WIDTH * scale
        keep = [(3 * x * scale, 3 * (x + 1) * scale) for x in range(WIDTH) if x not in skipped]
        for start in range(0, len(expected), row):
            for a, b in keep:
                if pixels[start + a:start + b] != expected[start + a:start + b]:
                    return False
        return True

    def noisy(self, name="noisy.yuv"):
        path = os.path.join(self.dir, name)
        ffmpeg("-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "%dx%d" % (WIDTH, HEIGHT),
               "-i", self.clip, "-vf", "noise=alls=30:allf=t", "-f", "rawvideo",
               "-pix_fmt", "yuv420p", path)
        return path

    def key(self, viewer, window, scale, name, text=None):
        """xdotool's key `name`, echoed as `text` (the name by default)."""
        self.act(window, scale, 88, CURVE + 100, "key", name)
        viewer.wait_stdout("---> 2:{88, %d}:%s\n" % (CURVE + 100, text or name))

    def quit(self, viewer, window, scale, err=""):
        self.key(viewer, window, scale, "q")
        status, _, said = viewer.finish()
        self.assertEqual((status, said), (0, err))

    def test_side_by_side_and_the_wipe_are_the_two_frames(self):
        files = self.lumas(self.noisy())
        references = self.lumas(self.clip)
        half = WIDTH // 2
        viewer, window, scale = self.start("noisy.yuv", ["-i"])
        for _ in range(4):  # FILE, |FILE-REF|, REF, FILE-REF, side by side
            self.key(viewer, window, scale, "d")
        # Each half shows the picture's first columns: FILE left, REF right.
        side = self.screen(scale, lambda x, y: (files[0] if x < half else references[0])[
            y * WIDTH + x % half])
        self.wait_for_picture(window, scale, side, "FILE beside REF")
        self.key(viewer, window, scale, "d")  # the wipe, its line in the middle
        for column in (half, half + WIDTH // 16):
            wipe = self.screen(scale, lambda x, y: (files[0] if x < column else references[0])[
                y * WIDTH + x])
            wait_until(lambda: self.same_but_columns(window, scale, wipe, {column - 1, column}),
                       "the wipe at column %d" % column, interval=0.05)
            # The line itself is drawn: the picture is not the wipe without it.
            self.assertNotEqual(self.picture(window, scale)[1], wipe)
            self.key(viewer, window, scale, "bracketright", "]")
        self.quit(viewer, window, scale)

    def test_a_reference_offset_pairs_frame_0_with_frame_1(self):
        files = self.lumas(self.noisy())
        references = self.lumas(self.clip)
        half = WIDTH // 2
        viewer, window, scale = self.start("noisy.yuv", ["-i", "--ref-offset", "1"],
                                           frames=FRAMES - 1)
        for _ in range(4):
            self.key(viewer, window, scale, "d")
        side = self.screen(scale, lambda x, y: (files[0] if x < half else references[1])[
            y * WIDTH + x % half])
        self.wait_for_picture(window, scale, side, "FILE's frame 0 beside REF's frame 1")
        # { takes the offset back to 0: REF's frame 0 beside it.
        self.key(viewer, window, scale, "braceleft", "{")
        side = self.screen(scale, lambda x, y: (files[0] if x < half else references[0])[
            y * WIDTH + x % half])
        self.wait_for_picture(window, scale, side, "FILE's frame 0 beside REF's frame 0")
        self.quit(viewer, window, scale,
                  "yuv-viewer: FILE has 3 frames and the reference 3; at reference offset 1: "
                  "comparing FILE's frames 1 to 2 with the reference's 2 to 3\n")

    def test_w_goes_to_the_damaged_frame_and_a_click_on_the_curve_to_its_frame(self):
        # Five frames, the same but frame 3, which is damaged on purpose: its
        # PSNR-Y alone is finite.
        five = os.path.join(self.dir, "five.yuv")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=25" % (WIDTH, HEIGHT),
               "-frames:v", "5", "-pix_fmt", "yuv420p", "-f", "rawvideo", five)
        with open(five, "rb") as f:
            data = bytearray(f.read())
        frame = WIDTH * HEIGHT * 3 // 2
        for i in range(3 * frame, 3 * frame + WIDTH * HEIGHT, 7):
            data[i] ^= 0x55
        with open(os.path.join(self.dir, "damaged.yuv"), "wb") as f:
            f.write(data)
        files = self.lumas(os.path.join(self.dir, "damaged.yuv"))
        viewer = Child([VIEWER, "-i", "--compare", "five.yuv", "damaged.yuv", str(HEIGHT),
                        str(WIDTH)], env=self.display.env(), cwd=self.dir)
        self.addCleanup(viewer.kill)
        viewer.wait_stdout("5 frames\n")
        window = find_window(self.display, "damaged.yuv")
        scale = window_geometry(self.display, window)[2] // WIDTH
        expected = lambda i: self.screen(scale, lambda x, y: files[i][y * WIDTH + x])  # noqa
        self.wait_for_picture(window, scale, expected(0), "frame 0")
        self.key(viewer, window, scale, "w")
        self.wait_for_picture(window, scale, expected(3), "the damaged frame 3 after w")
        # A click on the curve at frame 1's middle: frames share its width
        # less 2 units, from x 1.
        x = int(1 + 1.5 * (WIDTH - 2) / 5)
        self.act(window, scale, x, CURVE // 2, "click", "1")
        viewer.wait_stdout("---> 1:{%d, %d}:1\n" % (x, CURVE // 2))
        self.wait_for_picture(window, scale, expected(1), "frame 1 after the click")
        self.quit(viewer, window, scale)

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
