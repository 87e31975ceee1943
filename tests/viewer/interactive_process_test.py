"""Process tests of yuv-viewer -i on the scripted terminal: which frame each
control shows (the bitmap's hash in the call log), the counter, the trace,
the pixel readout against the file's bytes, and the playback's waits: each
wait with a deadline reads one events line, `sleep` letting a frame pass.

Environment: YUV_VIEWER_SCRIPTED is the viewer linked with the scripted
terminal."""

import os
import random
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from harness import Child, fnv1a64, scratch_dir  # noqa: E402

VIEWER = os.environ.get("YUV_VIEWER_SCRIPTED", "")
HEIGHT, WIDTH = 144, 176
PLAY = "1:{20, 10}:1"
QUIT = "1:{151, 10}:1"


def key(name, x=60, y=80):
    return "2:{%d, %d}:%s" % (x, y, name)


class InteractiveTest(unittest.TestCase):
    def setUp(self):
        if not VIEWER:
            self.skipTest("YUV_VIEWER_SCRIPTED is not set")
        self.dir = scratch_dir(self, "viewer-interactive-")
        self.log_path = os.path.join(self.dir, "calls.log")
        self.events_path = os.path.join(self.dir, "events")
        self.env = dict(os.environ, AQT_SCRIPT_LOG=self.log_path,
                        AQT_SCRIPT_EVENTS=self.events_path)

    def write_clip(self, frames, frame_bytes=None):
        """Random bytes, `frames` frames of the default layout (or of
        frame_bytes each); returns the data."""
        size = frames * (frame_bytes or 3 * HEIGHT * WIDTH // 2)
        data = random.Random(frames).randbytes(size)
        with open(os.path.join(self.dir, "clip.raw"), "wb") as out:
            out.write(data)
        self.data = data
        return data

    def luma(self, index):
        start = 3 * HEIGHT * WIDTH * index // 2
        return self.data[start:start + HEIGHT * WIDTH]

    def image_line(self, index):
        return "aqtAddImageView gray8 %dx%d:%s 0 20 %d %d" % (
            WIDTH, HEIGHT, fnv1a64(self.luma(index)), WIDTH, HEIGHT)

    def run_viewer(self, args, events):
        if os.path.exists(self.log_path):
            os.remove(self.log_path)
        with open(self.events_path, "w") as out:
            out.write("".join(e + "\n" for e in events))
        status, out, err = Child([VIEWER, "-i"] + list(args), env=self.env,
                                 cwd=self.dir).finish()
        with open(self.log_path) as log:
            self.log = log.read().splitlines()
        return status, out, err

    def shown(self):
        """The frames shown, in order, as indices into the clip."""
        index = {self.image_line(i): i for i in range(len(self.data) // (3 * HEIGHT * WIDTH // 2))}
        return [index.get(line, line) for line in self.log
                if line.startswith("aqtAddImage")]

    def counters(self):
        return [line.split('"')[1] for line in self.log
                if line.startswith('aqtAddLabel') and " / " in line]

    def test_steps_show_the_frames_they_name(self):
        self.write_clip(30)
        events = [key("Right"), key("Right"), key("End"), key("Left"), key("Home"),
                  key("Left"), key("."), key(","), key("PageDown"), key("PageDown"),
                  key("PageUp"), key("1"), key("2"), key("Return"), key("9"), key("9"),
                  key("Return"), key("q")]
        status, out, err = self.run_viewer(["clip.raw", str(HEIGHT), str(WIDTH)], events)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "30 frames\n" + "".join("---> %s\n" % e for e in events) +
                         "Exiting\n")
        # Left at the first frame, and a Return to the shown frame, read nothing.
        frames = [0, 1, 2, 29, 28, 0, 1, 0, 10, 20, 10, 11, 29]
        self.assertEqual(self.shown(), frames)
        self.assertEqual(self.counters(), ["%d / 30" % (f + 1) for f in frames])
        # Paused, only waits without a deadline.
        self.assertNotIn("aqtWaitNextEventUntil", " ".join(self.log))
        self.assertIn("aqtSetSpecialKeys 1", self.log)
        self.assertEqual(self.log[-2:], ["aqtClosePlot", "aqtTerminate"])

    def test_a_pause_holds_the_frame_and_resumes_from_it(self):
        self.write_clip(10)
        events = [PLAY, "sleep", "sleep", key(" "), key(" "), "sleep", key("Right"), QUIT]
        status, out, err = self.run_viewer(["clip.raw", str(HEIGHT), str(WIDTH)], events)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "10 frames\n---> %s\nRunning video...\n"
                         "---> 2:{60, 80}: \n---> 2:{60, 80}: \n---> 2:{60, 80}:Right\n"
                         "---> %s\nExiting\n" % (PLAY, QUIT))
        # Frame 0 at start, Play from 0, two frames pass, the pause holds 2,
        # the resume shows 3 after a period, Right steps to 4.
        self.assertEqual(self.shown(), [0, 0, 1, 2, 3, 4])
        timed = [line for line in self.log if line.startswith("aqtWaitNextEventUntil")]
        self.assertEqual(len(timed), 5)

    def test_a_playback_plays_to_the_end_and_loops_when_asked(self):
        self.write_clip(3)
        status, out, err = self.run_viewer(["clip.raw", str(HEIGHT), str(WIDTH)], [PLAY])
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "3 frames\n---> %s\nRunning video...\n" % PLAY)
        # The events end during it: it plays on, then ends as a closed window.
        self.assertEqual(self.shown(), [0, 0, 1, 2])
        status, out, err = self.run_viewer(
            ["clip.raw", str(HEIGHT), str(WIDTH)],
            [key("l"), PLAY, "sleep", "sleep", "sleep", "sleep", key(" "), QUIT])
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(self.shown(), [0, 0, 1, 2, 0, 1])

    def test_zero_frames(self):
        self.write_clip(0)
        status, out, err = self.run_viewer(["clip.raw", str(HEIGHT), str(WIDTH)],
                                           [key("Right"), PLAY, key(" "), key("+"),
                                            "1:{60, 80}:2", key("q")])
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.endswith("Running video...\n---> 2:{60, 80}: \n"
                                     "---> 2:{60, 80}:+\n---> 1:{60, 80}:2\n"
                                     "---> 2:{60, 80}:q\nExiting\n"), out)
        self.assertEqual(self.shown(), [])
        self.assertEqual(self.counters(), ["0 / 0"])

    def readout(self, data, frame_bytes, planes, frame, x, y):
        """The samples of (x, y) of an 8-bit 4:2:0 frame, planes as
        [(offset, line bytes, step, offset in the step, chroma)]."""
        values = []
        for offset, line, step, inner, chroma in planes:
            px, py = (x // 2, y // 2) if chroma else (x, y)
            values.append(data[frame * frame_bytes + offset + py * line + inner + px * step])
        return values

    def test_a_middle_click_prints_the_samples_under_it(self):
        luma = HEIGHT * WIDTH
        quarter = luma // 4
        layouts = [
            ([], 3 * luma // 2, [(0, WIDTH, 1, 0, False), (luma, WIDTH // 2, 1, 0, True),
                                 (luma + quarter, WIDTH // 2, 1, 0, True)]),
            (["-p", "nv12"], 3 * luma // 2, [(0, WIDTH, 1, 0, False), (luma, WIDTH, 2, 0, True),
                                              (luma, WIDTH, 2, 1, True)]),
            (["-p", "nv21"], 3 * luma // 2, [(0, WIDTH, 1, 0, False), (luma, WIDTH, 2, 1, True),
                                              (luma, WIDTH, 2, 0, True)]),
        ]
        for options, frame_bytes, planes in layouts:
            with self.subTest(options=options):
                data = self.write_clip(4, frame_bytes)
                # (90, 100) is picture pixel (90, 163 - 100) = (90, 63); at x2
                # about (60, 100), pixel (60, 63), the view's left is 60 - 30
                # and its top 63 - (71 - 40), so (90, 100) is pixel
                # (30 + 45, 32 + 71 - 40) there.
                events = [key("End"), "1:{90, 100}:2", key("+", 60, 100), "1:{90, 100}:2",
                          key("0"), "1:{90, 100}:2", "1:{3, 163}:2", "1:{175, 20}:2", key("q")]
                status, out, err = self.run_viewer(options + ["clip.raw", str(HEIGHT),
                                                              str(WIDTH)], events)
                self.assertEqual((status, err), (0, ""))
                lines = [line for line in out.splitlines() if line.startswith("pixel")]
                expected = []
                for x, y in ((90, 63), (75, 63), (90, 63), (3, 0), (175, 143)):
                    expected.append("pixel %d %d frame 4: Y %d U %d V %d" % (
                        (x, y) + tuple(self.readout(data, frame_bytes, planes, 3, x, y))))
                self.assertEqual(lines, expected)
                views = [line.split()[2].split(":")[0] for line in self.log
                         if line.startswith("aqtAddImageView")]
                # Each readout draws the plot again, its samples in the strip.
                self.assertEqual(views, ["176x144", "176x144", "176x144", "88x72", "88x72",
                                         "176x144", "176x144", "176x144", "176x144"])

    def test_zoom_shows_a_view_of_the_frame_at_whole_blocks(self):
        self.write_clip(2)
        status, out, err = self.run_viewer(
            ["clip.raw", str(HEIGHT), str(WIDTH)],
            [key("+", 0, 20), "1:{0, 20}:4", key("-", 0, 20), key("Right"), key("0"),
             "1:{0, 20}:5", key("q")])
        self.assertEqual((status, err), (0, ""))
        views = [line for line in self.log if line.startswith("aqtAddImage")]

        # About the picture's bottom-left corner: the view keeps it there.
        def view(frame, factor):
            columns, rows = -(-WIDTH // factor), -(-HEIGHT // factor)
            top = HEIGHT - rows
            pixels = bytearray()
            for r in range(top, HEIGHT):
                pixels += self.luma(frame)[r * WIDTH:r * WIDTH + columns]
            return "aqtAddImageView gray8 %dx%d:%s 0 20 %d %d" % (
                columns, rows, fnv1a64(pixels), columns * factor, rows * factor)
        self.assertEqual(views, [self.image_line(0), view(0, 2), view(0, 4), view(0, 2),
                                 view(1, 2), self.image_line(1)])


if __name__ == "__main__":
    unittest.main()
