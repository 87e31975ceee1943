"""yuv-viewer -i in a real window under Xvfb: keys and a right-button drag
sent by xdotool to the window, and the picture on screen compared byte for
byte with the frame's luma as the file holds it.

Environment: YUV_VIEWER is the viewer linked with the window terminal."""

import os
import random
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from harness import (TIMEOUT, Child, VirtualDisplay, find_window, scratch_dir,  # noqa: E402
                     wait_until, window_geometry, window_screenshot)
from picture_files import png_pixels  # noqa: E402

VIEWER = os.environ.get("YUV_VIEWER", "")
HEIGHT, WIDTH = 144, 176
STRIP = 20
PLOT_HEIGHT = HEIGHT + STRIP
LUMA = HEIGHT * WIDTH
FRAME = 3 * LUMA // 2


class InteractiveWindowTest(unittest.TestCase):
    def setUp(self):
        if not VIEWER:
            self.skipTest("YUV_VIEWER is not set")
        self.dir = scratch_dir(self, "viewer-interactive-window-")
        self.display = VirtualDisplay(640, 480)
        self.addCleanup(self.display.close)

    def start(self, frames, options=()):
        self.data = random.Random(frames).randbytes(frames * FRAME)
        with open(os.path.join(self.dir, "clip.yuv"), "wb") as out:
            out.write(self.data)
        viewer = Child([VIEWER, "-i"] + list(options) + ["clip.yuv", str(HEIGHT), str(WIDTH)],
                       env=self.display.env(), cwd=self.dir)
        self.addCleanup(viewer.kill)
        viewer.wait_stdout("%d frames\n" % frames)
        self.window = find_window(self.display, "clip.yuv")
        self.width = window_geometry(self.display, self.window)[2]
        self.scale = self.width // WIDTH
        return viewer

    def expected(self, index):
        """Frame index's luma as the window shows it: scale x scale blocks."""
        luma = self.data[index * FRAME:index * FRAME + LUMA]
        out = bytearray()
        for row in range(HEIGHT):
            line = bytearray()
            for value in luma[row * WIDTH:(row + 1) * WIDTH]:
                line += bytes((value, value, value)) * self.scale
            out += bytes(line) * self.scale
        return bytes(out)

    def picture(self):
        shot_width, _, pixels = window_screenshot(self.display, self.window)
        self.assertEqual(shot_width, self.width)
        return pixels[:3 * self.width * HEIGHT * self.scale]

    def wait_frame(self, index):
        expected = self.expected(index)
        wait_until(lambda: self.picture() == expected, "frame %d on screen" % index,
                   interval=0.05)

    def point(self, x, y, *actions):
        px = x * self.scale + self.scale // 2
        py = (PLOT_HEIGHT - 1 - y) * self.scale + self.scale // 2
        self.display.run(["xdotool", "mousemove", "--window", self.window, str(px), str(py)] +
                         list(actions))

    def key(self, viewer, name, echo):
        self.display.run(["xdotool", "key", "--window", self.window, name])
        viewer.wait_stdout("}:%s\n" % echo)

    def quit_key(self, viewer, name):
        """A key that ends the viewer: the window may be gone before xdotool
        sends the key's release, which it then reports as an error."""
        subprocess.run(["xdotool", "key", "--window", self.window, name], env=self.display.env(),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        return viewer.finish()

    def test_steps_show_their_frames_and_a_middle_click_reads_the_file(self):
        viewer = self.start(12)
        self.wait_frame(0)
        self.point(100, 90)
        for name, echo, frame in (("Right", "Right", 1), ("Right", "Right", 2),
                                  ("End", "End", 11), ("Left", "Left", 10),
                                  ("Home", "Home", 0), ("5", "5", 0), ("Return", "Return", 4)):
            self.key(viewer, name, echo)
            self.wait_frame(frame)
        self.point(100, 90, "click", "2")
        x, y = 100, PLOT_HEIGHT - 1 - 90
        luma = self.data[4 * FRAME + y * WIDTH + x]
        u = self.data[4 * FRAME + LUMA + (y // 2) * (WIDTH // 2) + x // 2]
        v = self.data[4 * FRAME + LUMA + LUMA // 4 + (y // 2) * (WIDTH // 2) + x // 2]
        viewer.wait_stdout("---> 1:{100, 90}:2\npixel %d %d frame 5: Y %d U %d V %d\n" %
                           (x, y, luma, u, v))
        status, out, err = self.quit_key(viewer, "q")
        self.assertEqual(status, 0, err)
        self.assertTrue(out.endswith("---> 2:{100, 90}:q\nExiting\n"), out)

    def test_space_holds_a_middle_frame(self):
        frames = 150  # 6 s of playback: time enough for the keys under any load
        viewer = self.start(frames)
        self.wait_frame(0)
        first = self.expected(0)
        self.point(20, 10, "click", "1")
        viewer.wait_stdout("Running video...\n")
        wait_until(lambda: self.picture() != first, "the playback past frame 0", interval=0.02)
        self.key(viewer, "space", " ")
        # Keys taken after the pause: the frame shown then stays.
        self.key(viewer, "x", "x")
        before = self.picture()
        self.key(viewer, "y", "y")
        self.assertEqual(self.picture(), before)
        index = {hash(self.expected(i)): i for i in range(frames)}.get(hash(before))
        self.assertIsNotNone(index, "the picture held is no frame of the clip")
        self.assertGreater(index, 0)
        self.assertLess(index, frames - 1)
        status, out, err = self.quit_key(viewer, "Escape")
        self.assertEqual(status, 0, err)
        self.assertTrue(out.endswith("---> 2:{20, 10}:Escape\nExiting\n"), out)

    def test_at_x64_each_cell_carries_its_values_in_a_contrasting_colour(self):
        viewer = self.start(1)
        self.wait_frame(0)
        self.point(0, STRIP)  # the zoom keeps the picture's bottom-left corner
        for _ in range(6):
            self.key(viewer, "plus", "+")
        # The 3 x 3 view from pixel (0, 141); the top row's centres lie above
        # the picture, so two rows of three cells carry values.
        cell = 64 * self.scale
        luma = self.data[:LUMA]
        cells = [(i, j, luma[(141 + j) * WIDTH + i]) for i in range(3) for j in (1, 2)]

        def text_in_every_cell():
            shot = self.picture()
            for i, j, value in cells:
                top = (j * 64 - (3 * 64 - HEIGHT)) * self.scale
                ink = 0
                contrast = 0 if value >= 128 else 255
                nearest = 255
                for y in range(top, top + cell):
                    row = shot[3 * (y * self.width + i * cell):3 * (y * self.width + (i + 1) * cell)]
                    for level in row[::3]:
                        if abs(level - value) > 40:
                            ink += 1
                            nearest = min(nearest, abs(level - contrast))
                # Some text, its strokes' cores in the contrasting colour.
                if ink < 40 or nearest > 60:
                    return False
            return True

        wait_until(text_in_every_cell, "the values written in the cells", interval=0.05)
        status, out, err = self.quit_key(viewer, "q")
        self.assertEqual(status, 0, err)

    def zoomed(self, left, top):
        """The x2 view from picture pixel (left, top) as the window shows it:
        88 x 72 pixels of frame 0, each 2 x scale screen pixels a side."""
        block = 2 * self.scale
        out = bytearray()
        for row in range(top, top + HEIGHT // 2):
            line = bytearray()
            for value in self.data[row * WIDTH + left:row * WIDTH + left + WIDTH // 2]:
                line += bytes((value, value, value)) * block
            out += bytes(line) * block
        return bytes(out)

    def wait_view(self, left, top):
        expected = self.zoomed(left, top)
        wait_until(lambda: self.picture() == expected, "the view from (%d, %d)" % (left, top),
                   interval=0.05)

    def test_a_right_drag_moves_the_zoomed_picture_with_the_pointer(self):
        viewer = self.start(1)
        self.wait_frame(0)
        # x2 about the picture's point (88, 72): the view (44, 36).
        self.point(88, 92)
        self.key(viewer, "plus", "+")
        self.wait_view(44, 36)
        # The press grabs picture point (100, 80); each move puts the pixel
        # grabbed under the pointer (picture y up), as far as the edges allow.
        self.point(100, 100, "mousedown", "3")
        viewer.wait_stdout("---> 1:{100, 100}:3\n")
        for x, y, view in ((110, 100, (39, 36)), (100, 120, (44, 46)),
                           (0, 0, (88, 0)),  # the plot's corner: clamped at two edges
                           (90, 100, (49, 36))):
            self.point(x, y)
            viewer.wait_stdout("---> 3:{%d, %d}:3\n" % (x, y))
            self.wait_view(*view)
        # xdotool moves the pointer before it lets go: a move, then the release.
        self.point(96, 100, "mouseup", "3")
        viewer.wait_stdout("---> 3:{96, 100}:3\n---> 4:{96, 100}:3\n")
        self.wait_view(46, 36)
        # Released: the pointer's moves are no events, and move nothing.
        self.point(130, 100)
        self.key(viewer, "x", "x")
        # A drag beyond the window, let go there: the moves and the release
        # name the plot point nearest to the pointer (the top-left corner), so
        # the drag ends.
        self.point(100, 100, "mousedown", "3")
        viewer.wait_stdout("---> 1:{100, 100}:3\n")
        self.display.run(["xdotool", "mousemove", "1", "1", "mouseup", "3"])
        viewer.wait_stdout("---> 3:{0, 163}:3\n---> 4:{0, 163}:3\n")
        self.wait_view(88, 67)
        self.point(130, 100)
        status, out, err = self.quit_key(viewer, "q")
        self.assertEqual(status, 0, err)
        events = [line for line in out.splitlines() if line.startswith("---> ")]
        self.assertEqual(events[-6:], ["---> 4:{96, 100}:3", "---> 2:{130, 100}:x",
                                       "---> 1:{100, 100}:3", "---> 3:{0, 163}:3",
                                       "---> 4:{0, 163}:3", "---> 2:{130, 100}:q"])
        # Each move echoed once: the window sends no copies, and none unasked.
        moves = [e for e in events if e.startswith("---> 3:")]
        self.assertEqual(moves, ["---> 3:{110, 100}:3", "---> 3:{100, 120}:3",
                                 "---> 3:{0, 0}:3", "---> 3:{90, 100}:3",
                                 "---> 3:{96, 100}:3", "---> 3:{0, 163}:3"])

    def test_s_saves_the_picture_the_window_shows_and_S_the_frames_samples(self):
        # A quit key each: the window may be gone before xdotool releases
        # it, and a key the server holds down gives no second press.
        for options, channels, quit in (((), 1, "q"), (("--color",), 3, "Escape")):
            with self.subTest(options=options):
                for name in os.listdir(self.dir):
                    if name.startswith("clip-"):
                        os.remove(os.path.join(self.dir, name))
                viewer = self.start(3, options)
                self.point(60, 100)
                self.key(viewer, "Right", "Right")
                self.key(viewer, "plus", "+")
                self.key(viewer, "shift+Right", "Shift+Right")
                self.key(viewer, "s", "s")
                viewer.wait_stdout("}:s\nsaved clip-000002.png\n")
                self.key(viewer, "S", "S")
                viewer.wait_stdout("}:S\nsaved clip-000002.yuv\n")
                width, height, got, pixels = png_pixels(os.path.join(self.dir,
                                                                     "clip-000002.png"))
                self.assertEqual((width, height, got), (WIDTH // 2, HEIGHT // 2, channels))
                # The PNG's pixels as 2 x scale blocks are the picture on screen.
                block = 2 * self.scale
                shown = bytearray()
                for y in range(height):
                    line = bytearray()
                    for x in range(width):
                        p = pixels[channels * (y * width + x):channels * (y * width + x + 1)]
                        line += (p * 3 if channels == 1 else p) * block
                    shown += bytes(line) * block
                wait_until(lambda: self.picture() == bytes(shown),
                           "the saved picture on screen", interval=0.05)
                with open(os.path.join(self.dir, "clip-000002.yuv"), "rb") as f:
                    self.assertEqual(f.read(), self.data[FRAME:2 * FRAME])
                status, out, err = self.quit_key(viewer, quit)
                self.assertEqual(status, 0, err)


if __name__ == "__main__":
    unittest.main()
