"""yuv-viewer -i in a real window under Xvfb: keys sent by xdotool to the
window, and the picture on screen compared byte for byte with the frame's
luma as the file holds it.

Environment: YUV_VIEWER is the viewer linked with the window terminal."""

import os
import random
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from harness import (TIMEOUT, Child, VirtualDisplay, find_window, scratch_dir,  # noqa: E402
                     wait_until, window_geometry, window_screenshot)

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

    def start(self, frames):
        self.data = random.Random(frames).randbytes(frames * FRAME)
        with open(os.path.join(self.dir, "clip.yuv"), "wb") as out:
            out.write(self.data)
        viewer = Child([VIEWER, "-i", "clip.yuv", str(HEIGHT), str(WIDTH)],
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


if __name__ == "__main__":
    unittest.main()
