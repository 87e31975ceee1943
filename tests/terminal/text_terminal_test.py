"""The viewer in real text terminals: xterm (sixel) and kitty (kitty graphics)
under Xvfb, clicked with xdotool and checked by screenshots; tmux for the
half-block fallback and the signals; a pseudo-terminal that answers no
query; no terminal at all.

Environment: YUV_VIEWER is the viewer linked with the product terminal."""

import json
import os
import pty
import select
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from harness import (TIMEOUT, Child, VirtualDisplay, parse_xwd, scratch_dir,  # noqa: E402
                     wait_until, window_geometry)

VIEWER = os.environ.get("YUV_VIEWER", "")
STATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tty_state.py")
HEIGHT, WIDTH, FRAMES = 144, 176, 30
STRIP = 20
PLOT_HEIGHT = HEIGHT + STRIP
WHITE = (255, 255, 255)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y"] + list(args),
                   check=True, timeout=120)


def make_clip(folder, width=WIDTH, height=HEIGHT, frames=FRAMES):
    """A clip written by ffmpeg and its last frame's luma as ffmpeg extracts it."""
    clip = os.path.join(folder, "clip.yuv")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=25" % (width, height),
           "-frames:v", str(frames), "-pix_fmt", "yuv420p", "-f", "rawvideo", clip)
    luma = os.path.join(folder, "luma.gray")
    ffmpeg("-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "%dx%d" % (width, height), "-i", clip,
           "-vf", "extractplanes=y", "-f", "rawvideo", "-pix_fmt", "gray", luma)
    with open(luma, "rb") as f:
        data = f.read()
    return clip, data[-width * height:]


def xterm_sixel_level(p):
    """What xterm on a 24-bit X server shows for gray p: the sixel percentage
    q = round(p * 100 / 255), widened to 16 bits and cut to 8."""
    q = (p * 100 + 127) // 255
    return (q * 65535 // 100) >> 8


def fit_scale(state, plot_width, plot_height, reserved=0):
    """The scale the text terminal picks for the text area in state (from
    tty_state.py): the largest whole factor that fits, less the spare row."""
    cell_width = state["xpixel"] // state["cols"]
    cell_height = state["ypixel"] // state["rows"]
    rows = state["rows"] - 1 - reserved
    scale = min(state["cols"] * cell_width / plot_width, rows * cell_height / plot_height)
    return int(scale) if scale >= 1 else scale, cell_width, cell_height


def write_script(folder, command_env, args):
    """run.sh: records the terminal's state, runs the viewer with its output
    in files, records the state again, then writes the viewer's status."""
    env = " ".join("%s=%s" % item for item in command_env.items())
    script = os.path.join(folder, "run.sh")
    with open(script, "w") as f:
        f.write("cd %s\n" % folder)
        f.write("python3 %s before.json\n" % STATE)
        f.write("env %s %s %s >trace 2>errors\n" % (env, VIEWER, " ".join(args)))
        f.write("status=$?\n")
        f.write("python3 %s after.json\n" % STATE)
        f.write("echo $status >status.part && mv status.part status\n")
    return script


class XTerminalCase:
    """One real terminal under Xvfb running the viewer; subclasses say which."""

    PROTOCOL = None

    def terminal_command(self, script):
        raise NotImplementedError

    def terminal_class(self):
        raise NotImplementedError

    def expected_level(self, p):
        raise NotImplementedError

    def setUp(self):
        if not VIEWER:
            self.skipTest("YUV_VIEWER is not set")
        self.dir = scratch_dir(self, "text-terminal-")
        self.display = VirtualDisplay(800, 600)
        self.addCleanup(self.display.close)

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        with open(self.path(name)) as f:
            return f.read()

    def start(self, args):
        script = write_script(self.dir, {"YUV_VIEWER_TERMINAL": "text",
                                         "YUV_VIEWER_TEXT_PROTOCOL": self.PROTOCOL}, args)
        env = self.display.env()
        env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        self.terminal = Child(self.terminal_command(script), env=env, cwd=self.dir)
        self.addCleanup(self.terminal.kill)
        found = self.display.run(["timeout", str(self.display.timeout), "xdotool", "search",
                                  "--sync", "--onlyvisible", "--class", self.terminal_class()])
        self.window = found.split()[0].decode()
        wait_until(lambda: os.path.exists(self.path("before.json")), "the terminal's state")
        self.before = json.loads(self.read("before.json"))
        wait_until(lambda: "frames\n" in self.read("trace"), "the frame count")

    def screenshot(self, width, height):
        left, top = window_geometry(self.display, self.window)[:2]
        dump = self.display.run(["xwd", "-silent", "-root"])
        return parse_xwd(dump, left, top, width, height)[2]

    def click(self, px, py, button=1):
        self.display.run(["xdotool", "mousemove", "--window", self.window, str(px), str(py),
                          "click", str(button)])

    def wait_trace(self, line, timeout=TIMEOUT):
        wait_until(lambda: line in self.read("trace"), repr(line) + " in the trace", timeout)

    def label_box(self, shot, width, top, bottom, right_half):
        """(left, top, right, bottom) of the non-white pixels in pixel rows
        [top, bottom) of one half of the plot: where a label is drawn."""
        xs, ys = [], []
        half = width // 2
        for y in range(top, bottom):
            row = shot[3 * width * y:3 * width * (y + 1)]
            for x in range(half, width) if right_half else range(0, half):
                if row[3 * x:3 * x + 3] != b"\xff\xff\xff":
                    xs.append(x)
                    ys.append(y)
        self.assertTrue(xs, "no label drawn in the strip")
        return min(xs), min(ys), max(xs), max(ys)

    def test_play_clicks_and_quit(self):
        clip, last = make_clip(self.dir)
        self.start(["clip.yuv", str(HEIGHT), str(WIDTH)])
        scale, cell_width, cell_height = fit_scale(self.before, WIDTH, PLOT_HEIGHT)
        self.assertIsInstance(scale, int)
        width, height = WIDTH * scale, PLOT_HEIGHT * scale
        picture_height = HEIGHT * scale
        strip_top = -(-picture_height // cell_height) * cell_height
        strip_bottom = strip_top + 2 * cell_height
        # Before the first frame the plot is white; the labels sit beneath.
        wait_until(lambda: self.screenshot(width, picture_height) ==
                   b"\xff" * (3 * width * picture_height), "the white plot")
        shot = wait_until(lambda: (lambda s: s if s.count(b"\xff") < len(s) else None)(
            self.screenshot(width, strip_bottom)), "the labels")
        play = self.label_box(shot, width, strip_top, strip_bottom, False)
        quit_box = self.label_box(shot, width, strip_top, strip_bottom, True)

        def centre(box):
            return (box[0] + box[2]) // 2, (box[1] + box[3]) // 2

        def unit(px, py):
            return px // scale, PLOT_HEIGHT - 1 - py // scale

        self.click(*centre(play))
        # A click queued during the playback is echoed after its last frame.
        self.click(88 * scale, (PLOT_HEIGHT - 1 - 100) * scale)
        self.wait_trace("---> 1:{88, 100}:1\n", TIMEOUT + FRAMES * 0.04)

        expected = bytearray()
        for row in range(HEIGHT):
            line = bytearray()
            for p in last[row * WIDTH:(row + 1) * WIDTH]:
                level = self.expected_level(p)
                line += bytes((level, level, level)) * scale
            expected += bytes(line) * scale
        shot = wait_until(lambda: (lambda s: s if s == bytes(expected) else None)(
            self.screenshot(width, picture_height)), "the last frame on screen", timeout=5)
        self.assertEqual(len(shot), len(expected))

        # Clicks at both edges of one unit, and just past it: terminals count
        # pixels from different origins.
        u = 20 * scale, (PLOT_HEIGHT - 1 - 113) * scale
        edges = [(u[0], u[1]), (u[0] + scale - 1, u[1] + scale - 1), (u[0] - 1, u[1])]
        for px, py in edges:
            self.click(px, py)
        for button in (1, 2, 3):
            self.click(60 * scale, (PLOT_HEIGHT - 1 - 5) * scale, button)
        self.wait_trace("---> 1:{60, 5}:3\n")
        self.display.run(["xdotool", "windowfocus", "--sync", self.window])
        self.display.run(["xdotool", "type", "--delay", "0", "k"])
        self.wait_trace("---> 2:{60, 5}:k\n")
        quit_at = centre(quit_box)
        self.click(*quit_at)
        wait_until(lambda: os.path.exists(self.path("status")), "the viewer's end")

        play_unit, quit_unit = unit(*centre(play)), unit(*quit_at)
        self.assertEqual(self.read("status"), "0\n", self.read("errors"))
        self.assertEqual(self.read("errors"), "")
        self.assertEqual(self.read("trace"), "".join([
            "%d frames\n" % FRAMES,
            "---> 1:{%d, %d}:1\n" % play_unit,
            "Running video...\n",
            "---> 1:{88, 100}:1\n",
            "---> 1:{20, 113}:1\n",
            "---> 1:{20, 113}:1\n",
            "---> 1:{19, 113}:1\n",
            "---> 1:{60, 5}:1\n",
            "---> 1:{60, 5}:2\n",
            "---> 1:{60, 5}:3\n",
            "---> 2:{60, 5}:k\n",
            "---> 1:{%d, %d}:1\n" % quit_unit,
            "Exiting\n"]))
        self.assertLessEqual(play_unit[0], 45)
        self.assertGreaterEqual(quit_unit[0], WIDTH - 45)
        after = json.loads(self.read("after.json"))
        self.assertEqual(after["termios"], self.before["termios"])
        self.assertEqual(after["modes"], self.before["modes"])
        self.assertTrue(after["modes"], "the terminal answered about no mode")
        self.assertEqual(after["modes"].get("alternate_screen"), False)
        self.assertEqual(after["modes"].get("cursor_visible"), True)


class XtermTest(XTerminalCase, unittest.TestCase):
    PROTOCOL = "sixel"

    def terminal_command(self, script):
        return ["xterm", "-b", "0", "-bw", "0", "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256",
                "-geometry", "100x40", "-e", "sh", script]

    def terminal_class(self):
        return "^XTerm$"

    def expected_level(self, p):
        return xterm_sixel_level(p)


class KittyTest(XTerminalCase, unittest.TestCase):
    PROTOCOL = "kitty"

    def terminal_command(self, script):
        return ["kitty", "--config", "NONE", "-o", "window_padding_width=0",
                "-o", "remember_window_size=no", "-o", "initial_window_width=75c",
                "-o", "initial_window_height=30c", "-o", "placement_strategy=top-left",
                "-o", "font_size=10", "-o", "update_check_interval=0", "sh", script]

    def terminal_class(self):
        return "^kitty$"

    def expected_level(self, p):
        return p


if __name__ == "__main__":
    unittest.main()
