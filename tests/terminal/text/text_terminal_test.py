"""The viewer in real text terminals: xterm (sixel) and kitty (kitty graphics)
under Xvfb, clicked and dragged with xdotool and checked by screenshots;
tmux for the half-block fallback and the signals; a pseudo-terminal that
answers no query; no terminal at all.

Environment: YUV_VIEWER is the viewer linked with the product terminal."""

import json
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "support"))
from text_plot import STATE, fit_scale  # noqa: E402
from harness import (TIMEOUT, Child, RunFolder, VirtualDisplay, parse_xwd,  # noqa: E402
                     pids_cgroup, scratch_dir, wait_until, window_geometry)

VIEWER = os.environ.get("YUV_VIEWER", "")
MAKE_CLIP = os.environ.get("YUV_MAKE_CLIP", "")
SANITIZED = os.environ.get("TERMINAL_TEST_SANITIZED") == "1"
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



def write_script(folder, command_env, args, wrapper=""):
    """run.sh: records the terminal's state, runs the viewer (under wrapper,
    a command line that runs the rest of its arguments) with its output in
    files, records the state again, then writes the viewer's status."""
    env = " ".join("%s=%s" % item for item in command_env.items())
    script = os.path.join(folder, "run.sh")
    # Names may hold any bytes (os.fsdecode's), written back as they were.
    with open(script, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write("cd %s\n" % folder)
        f.write("%s before.json\n" % STATE)
        f.write("sh -c 'echo $$ >pid; exec %s env %s %s %s' >trace 2>errors\n" %
                (wrapper, env, VIEWER, " ".join(args)))
        f.write("status=$?\n")
        f.write("%s after.json\n" % STATE)
        f.write("echo $status >status.part && mv status.part status\n")
    return script


class XTerminalCase(RunFolder):
    """One real terminal under Xvfb running the viewer; subclasses say which."""

    PROTOCOL = None
    # A command line the viewer runs under, or empty.
    VIEWER_WRAPPER = ""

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

    def start(self, args, locale=None):
        """Runs the viewer in the terminal; with locale, both run under
        LANG=locale and no other locale variable."""
        script = write_script(self.dir, {"YUV_VIEWER_TERMINAL": "text",
                                         "YUV_VIEWER_TEXT_PROTOCOL": self.PROTOCOL}, args,
                              self.VIEWER_WRAPPER)
        env = self.display.env()
        if locale:
            for name in ("LC_ALL", "LC_CTYPE"):
                env.pop(name, None)
            env["LANG"] = locale
        env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        self.terminal = Child(self.terminal_command(script), env=env, cwd=self.dir)
        self.addCleanup(self.terminal.kill)
        found = self.display.run(["timeout", str(self.display.timeout), "xdotool", "search",
                                  "--sync", "--onlyvisible", "--class", self.terminal_class()])
        self.window = found.split()[0].decode()
        wait_until(lambda: os.path.exists(self.path("before.json")), "the terminal's state")
        self.before = json.loads(self.read("before.json"))
        wait_until(lambda: "frames\n" in self.read("trace"), "the frame count")

    def wait_status(self, timeout=TIMEOUT):
        """As RunFolder's, and a run that does not end also tells whether
        the terminal still runs and what it printed."""
        try:
            return super().wait_status(timeout)
        except AssertionError as e:
            ended = self.terminal.process.poll()
            raise AssertionError("%s\n--- the terminal %s; its errors:\n%s" % (
                e, "runs" if ended is None else "ended with %d" % ended,
                self.terminal.stderr.text()[-2000:])) from None

    def screenshot(self, width, height):
        left, top = window_geometry(self.display, self.window)[:2]
        dump = self.display.run(["xwd", "-silent", "-root"])
        return parse_xwd(dump, left, top, width, height)[2]

    def wait_drawn(self, width, height):
        """Waits until the plot is on the screen (its corner white, where kitty's
        background is black, and the labels' dark text, where xterm's is
        white): only then does the terminal report clicks."""
        def drawn():
            shot = self.screenshot(width, height)
            return shot[:3] == b"\xff\xff\xff" and b"\x00\x00\x00" in shot
        wait_until(drawn, "the plot on the screen")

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

    def test_a_signal_in_the_middle_of_a_frame_restores_the_terminal(self):
        # Frames of 1920 x 1080 scaled down to the window: big escapes, so
        # the signal comes while one is being written.
        clip = os.path.join(self.dir, "big.yuv")
        subprocess.run([MAKE_CLIP, clip, "1080", "1920", "50"], check=True, timeout=TIMEOUT)
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                for name in ("before.json", "after.json", "status", "trace", "pid"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                self.start(["big.yuv", "1080", "1920"])
                scale, cell_width, cell_height = fit_scale(self.before, 1920, 1100)
                self.wait_drawn(int(1920 * scale), int(1100 * scale))
                # Play: x 15 of the row beneath the picture.
                picture = int(-(-1080 * scale // 1))
                label_y = -(-picture // cell_height) * cell_height + cell_height // 2
                self.click(int(15 * scale), label_y)
                self.wait_trace("Running video...\n")
                os.kill(int(self.read("pid")), sig)
                self.wait_status()
                self.assertEqual(int(self.read("status")), 128 + sig, self.read("errors"))
                after = json.loads(self.read("after.json"))
                self.assertEqual(after["termios"], self.before["termios"])
                self.assertEqual(after["modes"], self.before["modes"])
                self.assertEqual(after.get("scroll_region"), self.before.get("scroll_region"))
                self.terminal.finish()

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
            self.screenshot(width, picture_height)), "the last frame on screen")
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
        self.wait_status()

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
        self.assertEqual(after.get("scroll_region"), self.before.get("scroll_region"))
        self.assertTrue(after["modes"], "the terminal answered about no mode")
        self.assertEqual(after["modes"].get("alternate_screen"), False)
        self.assertEqual(after["modes"].get("cursor_visible"), True)


    def test_a_right_drag_reports_its_moves_and_its_release(self):
        _, first = make_clip(self.dir, frames=1)
        self.start(["-i", "clip.yuv", str(HEIGHT), str(WIDTH)])
        scale = fit_scale(self.before, WIDTH, PLOT_HEIGHT)[0]
        self.assertIsInstance(scale, int)
        width, picture_height = WIDTH * scale, HEIGHT * scale
        expected = bytearray()
        for row in range(HEIGHT):
            line = bytearray()
            for p in first[row * WIDTH:(row + 1) * WIDTH]:
                level = self.expected_level(p)
                line += bytes((level, level, level)) * scale
            expected += bytes(line) * scale
        # The frame on screen: the terminal reports the mouse from then on.
        wait_until(lambda: self.screenshot(width, picture_height) == bytes(expected),
                   "the frame on screen")

        def pointer(x, y, *actions):
            self.display.run(["xdotool", "mousemove", "--window", self.window, str(x * scale),
                              str((PLOT_HEIGHT - 1 - y) * scale)] + list(actions))

        # Mode 1002's moves with the button held and the SGR release, as the
        # viewer asked for them; xdotool moves before it lets go.
        pointer(100, 100, "mousedown", "3")
        self.wait_trace("---> 1:{100, 100}:3\n")
        pointer(110, 90)
        self.wait_trace("---> 3:{110, 90}:3\n")
        pointer(120, 90, "mouseup", "3")
        self.wait_trace("---> 4:{120, 90}:3\n")
        # Released: the pointer's moves are no events (the key names its place).
        pointer(130, 90)
        self.display.run(["xdotool", "windowfocus", "--sync", self.window])
        self.display.run(["xdotool", "type", "--delay", "0", "q"])
        self.wait_status()
        self.assertEqual(self.read("status"), "0\n", self.read("errors"))
        events = [line for line in self.read("trace").splitlines() if line.startswith("---> ")]
        self.assertEqual(events, ["---> 1:{100, 100}:3", "---> 3:{110, 90}:3",
                                  "---> 3:{120, 90}:3", "---> 4:{120, 90}:3",
                                  "---> 2:{130, 90}:q"])
        after = json.loads(self.read("after.json"))
        self.assertEqual(after["modes"], self.before["modes"])


class XtermTest(XTerminalCase, unittest.TestCase):
    PROTOCOL = "sixel"

    def terminal_command(self, script):
        return ["xterm", "-b", "0", "-bw", "0", "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256",
                "-geometry", getattr(self, "geometry", "100x40"), "-e", "sh", script]

    def terminal_class(self):
        return "^XTerm$"

    def expected_level(self, p):
        return xterm_sixel_level(p)

    def test_a_full_hd_clip_fits_within_the_largest_graphic(self):
        # A text area of about 1200 x 1170 pixels, beyond xterm's default
        # largest sixel graphic (1000 x 1000), which it then does not draw.
        self.display.close()
        self.display = VirtualDisplay(1400, 1300)
        self.addCleanup(self.display.close)
        self.geometry = "200x90"
        subprocess.run([MAKE_CLIP, self.path("big.yuv"), "1080", "1920", "2"], check=True,
                       timeout=TIMEOUT)
        self.start(["big.yuv", "1080", "1920"])
        cell_width = self.before["xpixel"] // self.before["cols"]
        cell_height = self.before["ypixel"] // self.before["rows"]
        self.assertGreater(self.before["xpixel"], 1000)
        # The plot within 1000 x 1000 pixels, reduced.
        scale = min((1000 // cell_width) * cell_width / 1920,
                    (1000 // cell_height) * cell_height / 1100)
        width, picture = int(1920 * scale), int(1080 * scale)
        self.wait_drawn(width, int(1100 * scale))
        label_y = -(-picture // cell_height) * cell_height + cell_height // 2
        self.click(int(15 * scale), label_y)
        self.wait_trace("Running video...\n")
        wait_until(lambda: len(set(self.screenshot(width, picture)[::3 * 97])) > 8,
                   "the picture drawn")
        self.click(int((1920 - 25) * scale), label_y)
        self.wait_status()
        self.assertEqual(self.read("status"), "0\n", self.read("errors"))


    # (locale, the file's name, the window's title): bytes that end xterm's
    # title sequence and start another, raw, encoded as C1 code points, or
    # inside well-formed characters (U+00DC U+015D: C3 9C C5 9D), which
    # xterm reads as controls under LANG=C.
    TITLES = [
        ("C", b"\x9c\x9d2;INJECTED\x9c.yuv", b"??2;INJECTED?.yuv"),
        ("C", b"\xc3\x9c\xc5\x9d2;INJECTED.yuv", b"??2;INJECTED.yuv"),
        ("C.UTF-8", b"\xc3\xa9\xc2\x9c\xc2\x9d2;INJECTED.yuv", b"\xc3\xa9??2;INJECTED.yuv"),
    ]

    def test_a_file_name_cannot_set_the_title(self):
        make_clip(self.dir, frames=2)
        for locale, name, title in self.TITLES:
            with self.subTest(locale=locale, name=name):
                for old in ("before.json", "status", "trace", "pid"):
                    if os.path.exists(self.path(old)):
                        os.remove(self.path(old))
                link = os.path.join(os.fsencode(self.dir), name)
                os.symlink(b"clip.yuv", link)
                self.addCleanup(os.remove, link)
                # Quoted inside run.sh's single-quoted command line.
                self.start(['"%s"' % os.fsdecode(name), str(HEIGHT), str(WIDTH)], locale)

                def shown():
                    # xterm names its window after the command until a title comes.
                    found = self.display.run(["xdotool", "getwindowname", self.window])
                    return found.rstrip(b"\n") if found.rstrip(b"\n") != b"sh" else None
                self.assertEqual(wait_until(shown, "the viewer's title"), title)
                os.kill(int(self.read("pid")), signal.SIGTERM)
                self.wait_status()
                self.assertEqual(int(self.read("status")), 128 + signal.SIGTERM,
                                 self.read("errors"))
                self.terminal.finish()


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

    def test_no_white_picture_during_playback(self):
        # kitty drops a shown image as soon as a transfer under its id starts:
        # every screenshot of a playback must hold a frame once one is shown.
        frames = 75
        make_clip(self.dir, frames=frames)
        self.start(["clip.yuv", str(HEIGHT), str(WIDTH)])
        scale, cell_width, cell_height = fit_scale(self.before, WIDTH, PLOT_HEIGHT)
        width, picture_height = WIDTH * scale, HEIGHT * scale
        self.wait_drawn(width, PLOT_HEIGHT * scale)
        label_y = -(-picture_height // cell_height) * cell_height + cell_height // 2
        self.click(15 * scale, label_y)
        # Queued behind the playback: its echo says the playback is over.
        self.click(88 * scale, 10 * scale)
        white = b"\xff" * (3 * width * picture_height)
        shots = shown = 0
        while "---> 1:{88, " not in self.read("trace"):
            self.assertLess(shots, frames * 20, "the playback did not end")
            shot = self.screenshot(width, picture_height)
            shots += 1
            if shot != white:
                shown += 1
            elif shown:
                self.fail("a white picture after %d shots with a frame" % shown)
        self.assertGreater(shown, 3, "too few screenshots during the playback")
        quit_x = (WIDTH - 25) * scale
        self.click(quit_x, label_y)
        self.wait_status()
        self.assertEqual(self.read("status"), "0\n", self.read("errors"))


class KittyAcrossMachinesTest(KittyTest):
    """kitty as a terminal on another machine sees it: the viewer's shared
    memory out of its reach (a /dev/shm of the viewer's own, in a mount
    namespace of its own), so the frames go through the terminal's input,
    compressed."""

    VIEWER_WRAPPER = "sh private-shm.sh"

    def setUp(self):
        if subprocess.run(["unshare", "--mount", "true"], stderr=subprocess.DEVNULL).returncode:
            self.skipTest("no mount namespace can be made here")
        super().setUp()
        # unshare and sh each exec the next: the viewer keeps the shell's pid.
        with open(self.path("private-shm.sh"), "w") as f:
            f.write("exec unshare --mount sh -c "
                    "'mount -t tmpfs tmpfs /dev/shm && exec \"$@\"' private-shm \"$@\"\n")


TMUX_STATE = ("#{alternate_on} #{cursor_flag} #{mouse_any_flag} #{mouse_all_flag} "
              "#{mouse_sgr_flag} #{scroll_region_upper},#{scroll_region_lower}")
# Main screen, cursor shown, no mouse reporting, the whole screen scrolls.
TMUX_NORMAL = "0 1 0 0 0 0,%d"


class Tmux:
    """A tmux server of its own running one command in a cols x rows pane."""

    servers = 0

    def __init__(self, test, folder, command, cols=120, rows=50):
        # A socket per server: one just killed may still be going away.
        Tmux.servers += 1
        self.socket = os.path.join(folder, "tmux%d.socket" % Tmux.servers)
        self.rows = rows
        self.run("-f", "/dev/null", "new-session", "-d", "-x", str(cols), "-y", str(rows),
                 command)
        test.addCleanup(self.run, "kill-server", check=False)

    def run(self, *args, check=True):
        result = subprocess.run(["tmux", "-S", self.socket] + list(args), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=TIMEOUT)
        if check and result.returncode != 0:
            raise AssertionError("tmux %s failed: %s" % (args, result.stderr.decode()))
        return result.stdout.decode()

    def state(self):
        return self.run("display", "-p", TMUX_STATE).strip()

    def capture(self, escapes=False):
        return self.run("capture-pane", "-p", *(["-e"] if escapes else []))

    def press(self, col, row, button=0):
        """An SGR mouse press and release at cell (col, row), 1-based, as input."""
        self.run("send-keys", "-l", "\x1b[<%d;%d;%dM\x1b[<%d;%d;%dm" %
                 (button, col, row, button, col, row))

    def find(self, text):
        """(col, row), 1-based, of text's first cell on the pane, or None."""
        for row, line in enumerate(self.capture().split("\n")):
            col = line.find(text)
            if col >= 0:
                return col + 1, row + 1
        return None


class TmuxCase(RunFolder, unittest.TestCase):
    def setUp(self):
        if not VIEWER:
            self.skipTest("YUV_VIEWER is not set")
        self.dir = scratch_dir(self, "text-tmux-")

    def start(self, args, trace_on_terminal=False, before=""):
        """Runs the viewer in a new tmux pane; after it, the pane waits for
        Enter so that its state can be read."""
        with open(self.path("run.sh"), "w") as f:
            f.write("cd %s\n%s\n" % (self.dir, before))
            f.write("%s before.json\n" % STATE)
            out = "" if trace_on_terminal else " >trace"
            f.write("sh -c 'echo $$ >pid; exec env YUV_VIEWER_TERMINAL=text %s%s %s%s 2>errors'\n"
                    % (getattr(self, "extra_env", ""), VIEWER, " ".join(args), out))
            f.write("status=$?\n%s after.json\n" % STATE)
            f.write("echo $status >status.part && mv status.part status\nread line\n")
        cols, rows = getattr(self, "tmux_size", (120, 50))
        wrapper = getattr(self, "wrapper", "")
        self.tmux = Tmux(self, self.dir, "%ssh %s" % (wrapper, self.path("run.sh")), cols, rows)
        wait_until(lambda: self.read("pid").strip(), "the viewer to start")
        return int(self.read("pid"))

    def forget_run(self):
        """Removes what the last run left, for the next one in the same folder."""
        for name in ("pid", "status", "trace"):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))

    def wait_ended(self):
        return self.wait_status()

    def assert_restored(self):
        self.assertEqual(self.tmux.state(), TMUX_NORMAL % (self.tmux.rows - 1))
        before = json.loads(self.read("before.json"))
        after = json.loads(self.read("after.json"))
        self.assertEqual(after["termios"], before["termios"])


class TmuxBlocksTest(TmuxCase):
    def test_half_blocks_show_the_frame_and_the_trace_scrolls_below(self):
        clip, last = make_clip(self.dir)
        self.start(["clip.yuv", str(HEIGHT), str(WIDTH)], trace_on_terminal=True)
        play = wait_until(lambda: self.tmux.find("Play"), "the Play label")
        quit_at = self.tmux.find("Quit")
        self.assertEqual(play[1], quit_at[1])
        self.tmux.press(play[0] + 1, play[1])
        wait_until(lambda: "Running video..." in self.tmux.capture(), "the playback")
        # Queued during the playback (on the picture, so ignored), echoed after it.
        self.tmux.press(10, 10)
        wait_until(lambda: self.tmux.find("---> 1:{") and
                   self.tmux.capture().count("---> 1:{") == 2, "the queued click")
        lines = self.tmux.capture().split("\n")
        # The trace runs in the rows beneath the strip, the strip's row kept.
        trace_rows = [i for i, line in enumerate(lines) if line.startswith(("---> ", "Running"))]
        self.assertGreater(min(trace_rows), play[1] - 1, lines)

        # The picture: 1 x 2 pixels a cell, scaled to fit 120 x (50 - 1 - 4) cells.
        scale = min(120 / WIDTH, 45 * 2 / PLOT_HEIGHT)
        cols = -(-int(WIDTH * scale) // 1)
        picture_rows = -(-int(-(-HEIGHT * scale // 1)) // 2)
        cells = self.tmux.capture(escapes=True).split("\n")
        for row in range(0, picture_rows - 1, 7):
            colours = parse_cells(cells[row])
            self.assertGreaterEqual(len(colours), cols - 1)
            for col in range(0, cols - 1, 5):
                for half in (0, 1):
                    y = 2 * row + half
                    sx = min(WIDTH - 1, int((col + 0.5) / scale))
                    sy = min(HEIGHT - 1, int((y + 0.5) / scale))
                    p = last[sy * WIDTH + sx]
                    self.assertEqual(colours[col][half], (p, p, p), (row, col, half))
        # A smaller pane: the plot is drawn again at the new fit, its labels
        # where the new layout puts them, and still clicked there.
        self.tmux.run("resize-window", "-x", "60", "-y", "30")
        self.tmux.rows = 30
        moved = wait_until(lambda: (lambda q: q if q and q != quit_at else None)(
            self.tmux.find("Quit")), "the plot at the new size")
        self.assertLess(moved[0], quit_at[0])
        self.assertLessEqual(moved[0] + 4, 61)
        self.tmux.press(moved[0] + 1, moved[1])
        self.assertEqual(self.wait_ended(), 0, self.read("errors"))
        self.assert_restored()


def palette_indices(p):
    """The 256-colour palette's entries nearest to gray p (two on a tie): of
    the gray ramp 232-255 (8 + 10 k) and the colour cube's grays."""
    cube = [0, 95, 135, 175, 215, 255]
    candidates = [(abs(8 + 10 * k - p), 232 + k) for k in range(24)]
    candidates += [(abs(level - p), 16 + 43 * i) for i, level in enumerate(cube)]
    nearest = min(candidates)[0]
    return {index for distance, index in candidates if distance == nearest}


class ScreenTest(TmuxCase):
    """GNU screen, which has no 24-bit colour and says nothing of it: the half
    blocks in the 256-colour palette's grays, read back through tmux."""

    def setUp(self):
        super().setUp()
        # Its own socket folder, so that the session can be ended: screen
        # outlives the tmux server that showed it.
        screens = os.path.join(self.dir, "screens")
        os.mkdir(screens, 0o700)
        self.wrapper = "env TERM=screen-256color SCREENDIR=%s screen -q -S viewer " % screens
        self.addCleanup(subprocess.run, ["screen", "-S", "viewer", "-X", "quit"],
                        env=dict(os.environ, SCREENDIR=screens), stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, timeout=TIMEOUT)

    def test_half_blocks_in_the_palette_grays(self):
        if not shutil.which("screen"):
            self.skipTest("GNU screen is not installed")
        clip, last = make_clip(self.dir, frames=2)
        self.start(["clip.yuv", str(HEIGHT), str(WIDTH)])
        play = wait_until(lambda: self.tmux.find("Play"), "the Play label")
        self.tmux.press(play[0] + 1, play[1])
        wait_until(lambda: "Running video..." in self.read("trace"), "the playback")
        # Queued on the picture, echoed once the last frame is drawn.
        self.tmux.press(10, 10)
        wait_until(lambda: self.read("trace").count("---> ") == 2, "the queued press")
        # The size screen gives its window, which may be less than the pane.
        size = json.loads(self.read("before.json"))
        scale = min(size["cols"] / WIDTH, (size["rows"] - 1) * 2 / PLOT_HEIGHT)
        cols = int(WIDTH * scale)
        picture_rows = -(-int(-(-HEIGHT * scale // 1)) // 2)

        def picture_matches():
            cells = self.tmux.capture(escapes=True).split("\n")
            for row in range(0, picture_rows - 1, 7):
                colours = parse_cells(cells[row])
                if len(colours) < cols - 1:
                    return False
                for col in range(0, cols - 1, 5):
                    for half in (0, 1):
                        # Scaled down, a cell may take either neighbour
                        # of the source pixel at its centre.
                        sx = int((col + 0.5) / scale)
                        sy = int((2 * row + half + 0.5) / scale)
                        near = set()
                        for x in (sx - 1, sx, sx + 1):
                            for y in (sy - 1, sy, sy + 1):
                                near |= palette_indices(last[min(HEIGHT - 1, max(0, y)) * WIDTH +
                                                             min(WIDTH - 1, max(0, x))])
                        if colours[col][half] not in near:
                            return False
            return True
        wait_until(picture_matches, "the last frame in the palette's grays")
        self.assertNotIn("38;2;", self.tmux.capture(escapes=True))
        quit_at = wait_until(lambda: self.tmux.find("Quit"), "the Quit label")
        self.tmux.press(quit_at[0] + 1, quit_at[1])
        self.assertEqual(self.wait_ended(), 0, self.read("errors"))


class TmuxLabelRowTest(TmuxCase):
    def test_labels_leave_the_rows_the_first_frame_covers(self):
        # tmux drops kitty images but keeps the text. In 80 x 9 cells (tmux
        # says they are 8 x 16 pixels) the plot is scaled down to 0.78, and
        # the labels' own row is the picture's last, partly covered one: they
        # go to the row beneath once a frame is there, and leave none behind.
        make_clip(self.dir, frames=2)
        self.tmux_size = (80, 9)
        self.start(["clip.yuv", str(HEIGHT), str(WIDTH)],
                   before="export YUV_VIEWER_TEXT_PROTOCOL=kitty")
        play = wait_until(lambda: self.tmux.find("Play"), "the Play label")
        self.tmux.press(play[0] + 1, play[1])
        wait_until(lambda: self.tmux.find("Play") == (play[0], play[1] + 1),
                   "the label beneath the picture")
        wait_until(lambda: self.tmux.capture().count("Play") == 1, "one Play label")
        quit_at = self.tmux.find("Quit")
        self.tmux.press(quit_at[0] + 1, quit_at[1])
        self.assertEqual(self.wait_ended(), 0, self.read("errors"))


class TmuxTinyLabelsTest(TmuxCase):
    """The strip in panes too small for it: each label reads whole,
    shortened to its first letter, or not at all; -i's counter goes first,
    and a shortened label is still its button."""

    # (cols, rows, the viewer's options, the strip's labels left to right)
    CASES = [
        (20, 5, [], ["Play", "Quit"]),
        (20, 5, ["-i"], ["Play", "Quit"]),
        (12, 3, [], ["P", "Q"]),
        (12, 3, ["-i"], ["P", "Q"]),
        (40, 8, ["-i"], ["Play", "1 / 5", "Quit"]),
    ]

    def test_each_label_reads_whole_or_not_at_all(self):
        make_clip(self.dir, frames=5)
        for cols, rows, options, labels in self.CASES:
            with self.subTest(size="%dx%d" % (cols, rows), options=options):
                self.forget_run()
                self.tmux_size = (cols, rows)
                self.start(options + ["clip.yuv", str(HEIGHT), str(WIDTH)])
                quit_at = wait_until(lambda: self.tmux.find("Q"), "the Quit label")
                strip = self.tmux.capture().split("\n")[quit_at[1] - 1]
                # The counter is the one label with spaces in it.
                self.assertEqual(re.findall(r"\d+ / \d+|\S+", strip), labels, strip)
                self.tmux.press(quit_at[0], quit_at[1])
                self.assertEqual(self.wait_ended(), 0, self.read("errors"))
                self.assert_restored()
                self.tmux.run("kill-server", check=False)


class TmuxTraceTest(TmuxCase):
    """The trace on the terminal: below the plot when rows are left, never
    over it, and on the main screen again after Quit."""

    # (cols, rows, whether the trace scrolls below the plot while it is up)
    CASES = [(120, 50, True), (20, 5, False)]

    def test_the_plot_never_scrolls_and_the_trace_is_kept(self):
        make_clip(self.dir, frames=25)
        for cols, rows, below in self.CASES:
            with self.subTest(size="%dx%d" % (cols, rows)):
                self.forget_run()
                self.tmux_size = (cols, rows)
                self.start(["clip.yuv", str(HEIGHT), str(WIDTH)], trace_on_terminal=True)
                play = wait_until(lambda: self.tmux.find("Play"), "the Play label")

                def picture_rows():
                    # The rows above the labels, colours and all.
                    return self.tmux.capture(escapes=True).split("\n")[:play[1] - 1]
                white = picture_rows()
                self.tmux.press(play[0] + 1, play[1])
                # The labels move beneath the first frame, then stay: Quit is
                # found where they are once the first frame is drawn.
                wait_until(lambda: picture_rows() != white, "the first frame drawn")
                moved = wait_until(lambda: (lambda q: q if q and q[1] >= play[1] else None)(
                    self.tmux.find("Quit")), "the labels beneath the picture")
                self.tmux.press(moved[0] + 1, moved[1])
                lowest = moved[1]
                while not self.read("status"):
                    capture = self.tmux.capture()
                    if not self.tmux.state().startswith("1 "):
                        continue  # the plot is not up (or no longer)
                    rows_of_play = [i for i, line in enumerate(capture.split("\n"))
                                    if "Play" in line]
                    if rows_of_play:
                        # A line scrolled over the plot would move the strip up.
                        self.assertGreaterEqual(rows_of_play[0] + 1, lowest, capture)
                        lowest = rows_of_play[0] + 1
                    if not below:
                        self.assertNotIn("--->", capture)
                self.assertEqual(int(self.read("status")), 0, self.read("errors"))
                lines = [line for line in self.tmux.capture().split("\n") if line.strip()]
                # The main screen: the lines printed while the plot was up.
                self.assertEqual(lines[-4:], ["---> 1:{15, 10}:1", "Running video...",
                                              "---> 1:{151, 10}:1", "Exiting"])
                if rows > 5:
                    self.assertEqual(lines[0], "25 frames")
                self.assert_restored()
                self.tmux.run("kill-server", check=False)


class TmuxSuspendTest(TmuxCase):
    def test_ctrl_z_gives_the_terminal_back_and_fg_takes_it_again(self):
        make_clip(self.dir, frames=2)
        # From an interactive shell, which stops and continues its job.
        self.tmux = Tmux(self, self.dir, "env PS1='$ ' bash --norc --noprofile -i", 120, 50)
        self.tmux.run("send-keys", "cd %s && %s before.json" % (self.dir, STATE), "Enter")
        wait_until(lambda: os.path.exists(self.path("before.json")), "the terminal's state")
        # One command alone, so that the shell's fg is the viewer's status.
        self.tmux.run("send-keys", "sh -c 'echo $$ >pid; exec env YUV_VIEWER_TERMINAL=text %s "
                      "clip.yuv %d %d' >trace 2>errors" % (VIEWER, HEIGHT, WIDTH), "Enter")
        wait_until(lambda: self.tmux.find("Play"), "the Play label")
        pid = int(self.read("pid"))
        self.tmux.run("send-keys", "C-z")
        wait_until(lambda: "Stopped" in self.tmux.capture(), "the shell's job report")
        self.assertEqual(self.tmux.state(), TMUX_NORMAL % (self.tmux.rows - 1))
        self.tmux.run("send-keys", "fg", "Enter")
        wait_until(lambda: self.tmux.state().startswith("1 0 1 1 1"), "the plot's modes again")
        quit_at = wait_until(lambda: self.tmux.find("Quit"), "the plot drawn again")
        # Raw input again: a key reaches the viewer without Enter.
        self.tmux.run("send-keys", "-l", "k")
        wait_until(lambda: "---> 2:{" in self.read("trace"), "the key's event")
        self.tmux.press(quit_at[0] + 1, quit_at[1])
        wait_until(lambda: process_ended(pid), "the viewer's end")
        self.tmux.run("send-keys", "echo $? >status.part; %s after.json; "
                      "mv status.part status" % STATE, "Enter")
        self.assertEqual(self.wait_ended(), 0, self.read("errors"))
        self.assert_restored()


    def test_a_stopped_viewer_whose_terminal_goes_away_ends(self):
        make_clip(self.dir, frames=2)
        self.tmux = Tmux(self, self.dir, "env PS1='$ ' bash --norc --noprofile -i", 120, 50)
        self.tmux.run("send-keys", "cd %s && sh -c 'echo $$ >pid; exec env YUV_VIEWER_TERMINAL=text "
                      "%s clip.yuv %d %d' >trace 2>errors" % (self.dir, VIEWER, HEIGHT, WIDTH),
                      "Enter")
        wait_until(lambda: self.tmux.find("Play"), "the Play label")
        pid = int(self.read("pid"))
        self.tmux.run("send-keys", "C-z")
        wait_until(lambda: "Stopped" in self.tmux.capture(), "the shell's job report")
        # The shell and the terminal go: the kernel continues the orphaned,
        # stopped job with SIGHUP, and a stop it asks for again is dropped.
        self.tmux.run("kill-server", check=False)
        wait_until(lambda: process_ended(pid), "the viewer's end")


def process_ended(pid):
    """Whether the process is gone or a zombie (its parent, the pane's shell,
    may be gone too). A process reaped between the open and the read fails
    the read with ESRCH."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (FileNotFoundError, ProcessLookupError):
        return True


def parse_cells(line):
    """[(upper, lower)] colours of a capture-pane -e line of upper half blocks:
    an (r, g, b) tuple for a 24-bit colour, an int for a 256-colour palette
    index, None for the default."""
    import re
    cells = []
    fg = bg = None
    for escape, text in re.findall(r"\x1b\[([0-9;]*)m|(\u2580)", line):
        if text:
            cells.append((fg, bg))
            continue
        v = [int(x) for x in escape.split(";") if x]
        i = 0
        while i < len(v):
            colour = None
            if v[i] in (38, 48) and i + 4 < len(v) and v[i + 1] == 2:
                colour, size = tuple(v[i + 2:i + 5]), 5
            elif v[i] in (38, 48) and i + 2 < len(v) and v[i + 1] == 5:
                colour, size = v[i + 2], 3
            if colour is not None:
                if v[i] == 38:
                    fg = colour
                else:
                    bg = colour
                i += size
            elif v[i] == 0:
                fg = bg = None
                i += 1
            else:
                i += 1
    return cells


class TmuxEndingsTest(TmuxCase):
    """Every way the viewer ends leaves the pane as it was; each is repeated,
    part of them in the middle of a playback, to catch a race."""

    REPEATS = 3

    def play(self):
        play = wait_until(lambda: self.tmux.find("Play"), "the Play label")
        self.tmux.press(play[0] + 1, play[1])
        wait_until(lambda: "Running video..." in self.read("trace"), "the playback")

    def start_attempt(self, attempt):
        """A fresh run on clip.yuv, in the middle of a playback on even
        attempts, with the plot just shown on odd ones; returns its pid."""
        self.forget_run()
        pid = self.start(["clip.yuv", str(HEIGHT), str(WIDTH)])
        if attempt % 2 == 0:
            self.play()
        else:
            wait_until(lambda: self.tmux.find("Play"), "the plot")
        return pid

    def test_signals_restore_the_terminal(self):
        # The termination signals end it with 128 + the signal, as a shell
        # reports a killed process; crash signals still kill it.
        cases = [(signal.SIGTERM, 128 + signal.SIGTERM), (signal.SIGINT, 128 + signal.SIGINT),
                 (signal.SIGHUP, 128 + signal.SIGHUP), (signal.SIGSEGV, None),
                 (signal.SIGABRT, None)]
        make_clip(self.dir, frames=100)
        for sig, expected in cases:
            for attempt in range(self.REPEATS):
                with self.subTest(signal=sig.name, attempt=attempt):
                    pid = self.start_attempt(attempt)
                    os.kill(pid, sig)
                    status = self.wait_ended()
                    if expected is not None:
                        self.assertEqual(status, expected, self.read("errors"))
                    else:
                        self.assertNotEqual(status, 0)
                    self.assert_restored()
                    self.tmux.run("kill-server", check=False)

    def test_a_hang_up_ends_the_viewer(self):
        if SANITIZED:
            # The leak check at exit stops every thread with ptrace, and can
            # wait for good on one that ends under it: a hang-up ends the
            # viewer from two sides at once (the signal, the end of input),
            # and did hang it there in a few runs. The ending itself is
            # checked in the other builds.
            self.extra_env = "ASAN_OPTIONS=detect_leaks=0 "
        make_clip(self.dir, frames=100)
        for attempt in range(self.REPEATS):
            with self.subTest(attempt=attempt):
                pid = self.start_attempt(attempt)
                # The terminal itself goes away, as when an SSH connection drops.
                self.tmux.run("kill-server", check=False)
                wait_until(lambda: process_ended(pid), "the viewer's end")

    def test_error_exits_restore_the_terminal(self):
        clip, _ = make_clip(self.dir, frames=100)
        for attempt in range(self.REPEATS):
            with self.subTest(case="file error", attempt=attempt):
                self.forget_run()
                self.start(["missing.yuv", str(HEIGHT), str(WIDTH)])
                self.assertEqual(self.wait_ended(), 1)
                self.assertEqual(self.read("errors"), "File error\nyuv-viewer: cannot read"
                                 ' "missing.yuv": No such file or directory\n')
                self.assert_restored()
                self.tmux.run("kill-server", check=False)
        if not SANITIZED:
            # The sanitizers need more address space than the limit leaves.
            open(self.path("empty.yuv"), "wb").close()
            for attempt in range(self.REPEATS):
                with self.subTest(case="memory error", attempt=attempt):
                    self.forget_run()
                    self.start(["empty.yuv", "50000", "50000"], before="ulimit -v 2097152")
                    self.assertEqual(self.wait_ended(), 2)
                    self.assertEqual(self.read("errors"), "Memory error\n")
                    self.assert_restored()
                    self.tmux.run("kill-server", check=False)
        if not SANITIZED:
            # The sanitizers' own threads need room under the limit.
            for attempt in range(self.REPEATS):
                with self.subTest(case="no thread to draw with", attempt=attempt):
                    # The pane's shell, the viewer and its signal watcher,
                    # and no room for the drawing thread.
                    procs = pids_cgroup(self, 3)
                    self.forget_run()
                    self.start(["clip.yuv", str(HEIGHT), str(WIDTH)],
                               before="echo $$ >%s" % procs)
                    self.assertEqual(self.wait_ended(), 5)
                    self.assertTrue(self.read("errors").startswith(
                        "Cannot open the graphics terminal: cannot start the drawing thread: "),
                        self.read("errors"))
                    self.assert_restored()
                    self.tmux.run("kill-server", check=False)
        for attempt in range(self.REPEATS):
            with self.subTest(case="reading error", attempt=attempt):
                self.forget_run()
                with open(clip, "rb") as f:
                    whole = f.read()
                with open(self.path("shrinking.yuv"), "wb") as f:
                    f.write(whole)
                self.start(["shrinking.yuv", str(HEIGHT), str(WIDTH)])
                self.play()
                os.truncate(self.path("shrinking.yuv"), len(whole) // 4)
                self.assertEqual(self.wait_ended(), 3)
                self.assertEqual(self.read("errors"), "Reading error\n")
                self.assert_restored()
                self.tmux.run("kill-server", check=False)

    def test_quit_restores_the_terminal(self):
        make_clip(self.dir)
        for attempt in range(self.REPEATS):
            with self.subTest(attempt=attempt):
                self.forget_run()
                self.start(["clip.yuv", str(HEIGHT), str(WIDTH)])
                quit_at = wait_until(lambda: self.tmux.find("Quit"), "the Quit label")
                self.tmux.press(quit_at[0] + 1, quit_at[1])
                self.assertEqual(self.wait_ended(), 0)
                self.assertTrue(self.read("trace").endswith("Exiting\n"))
                self.assert_restored()
                self.tmux.run("kill-server", check=False)


class TmuxInteractiveTest(TmuxCase):
    """-i in the text terminal: the keys' escape sequences step through the
    frames, the counter in the strip follows, q ends."""

    # (what is typed, the event text's key, the frame shown after it, 1-based)
    KEYS = [("\x1b[C", "Right", 2), ("\x1b[C", "Right", 3), ("\x1b[F", "End", FRAMES),
            ("\x1b[D", "Left", FRAMES - 1), ("\x1b[H", "Home", 1)]

    def test_keys_step_through_the_frames_and_q_ends(self):
        make_clip(self.dir)
        self.start(["-i", "clip.yuv", str(HEIGHT), str(WIDTH)])
        wait_until(lambda: self.tmux.find("1 / %d" % FRAMES), "frame 1 shown at start")
        for typed, key, frame in self.KEYS:
            with self.subTest(key=key):
                counter = "%d / %d" % (frame, FRAMES)
                self.tmux.run("send-keys", "-l", typed)
                wait_until(lambda: self.tmux.find(counter), "the counter at " + counter)
        self.tmux.run("send-keys", "-l", "q")
        self.assertEqual(self.wait_ended(), 0)
        trace = self.read("trace").splitlines()
        self.assertEqual([line.rsplit(":", 1)[1] for line in trace if line.startswith("---> 2:")],
                         [key for _, key, _ in self.KEYS] + ["q"])
        self.assertEqual(trace[-1], "Exiting")
        self.assert_restored()


class PseudoTerminal:
    """The viewer on a pseudo-terminal that this test drives: it answers no
    query, sends what the test writes, and collects what the viewer draws."""

    def __init__(self, test, folder, args, env=None, size=(24, 80, 0, 0)):
        import fcntl
        import struct
        import termios
        self.test = test
        self.folder = folder
        self.output = bytearray()
        self.status = None
        pid, self.master = pty.fork()
        if pid == 0:
            try:
                os.chdir(folder)
                for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
                    os.environ.pop(name, None)
                os.environ.update(env or {})
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("4H", *size))
                fd = os.open("trace", os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
                os.dup2(fd, 1)
                os.execv(VIEWER, [VIEWER] + args)
            finally:
                os._exit(127)
        self.pid = pid
        test.addCleanup(self.close)

    def close(self):
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            self.status = -1
        os.close(self.master)

    def pump(self, timeout):
        if select.select([self.master], [], [], timeout)[0]:
            try:
                self.output.extend(os.read(self.master, 65536))
            except OSError:
                pass

    def read_until(self, pattern):
        import re
        deadline = time.monotonic() + TIMEOUT
        while not re.search(pattern, bytes(self.output)):
            left = deadline - time.monotonic()
            self.test.assertGreater(left, 0, "timed out waiting for %r in %r" %
                                    (pattern, bytes(self.output[-2000:])))
            self.pump(left)
        return re.search(pattern, bytes(self.output))

    def label(self, text):
        """(col, row), 1-based, where a label's text is drawn."""
        found = self.read_until(rb"\x1b\[(\d+);(\d+)H\x1b\[38;2;0;0;0;48;2;255;255;255m" +
                                text)
        return int(found.group(2)), int(found.group(1))

    def drain(self):
        """Reads all that was written so far: until the terminal has been
        quiet a while."""
        size = -1
        while size != len(self.output):
            size = len(self.output)
            self.pump(0.05)

    def last_label(self, text):
        """(col, row), 1-based, where a label's text was drawn last."""
        import re
        self.label(text)
        self.drain()
        found = re.findall(rb"\x1b\[(\d+);(\d+)H\x1b\[38;2;0;0;0;48;2;255;255;255m" + text,
                           bytes(self.output))
        return int(found[-1][1]), int(found[-1][0])

    def press(self, col, row):
        os.write(self.master, b"\x1b[<0;%d;%dM\x1b[<0;%d;%dm" % (col, row, col, row))

    def trace(self):
        with open(os.path.join(self.folder, "trace")) as f:
            return f.read()

    def wait_trace(self, text):
        deadline = time.monotonic() + TIMEOUT
        while text not in self.trace():
            self.test.assertLess(time.monotonic(), deadline, "timed out waiting for " + text)
            self.pump(0.01)

    def wait_end(self, reading=True):
        """The viewer's exit status; reading=False leaves its output unread
        while it ends, as a terminal that stopped reading does."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                self.status = os.waitstatus_to_exitcode(status)
                # What it wrote before it ended, not read yet: its restoration.
                self.drain()
                return self.status
            self.test.assertLess(time.monotonic(), deadline, "the viewer did not end")
            if reading:
                self.pump(0.05)
            else:
                time.sleep(0.05)


class SilentTerminalTest(unittest.TestCase):
    """A pseudo-terminal that answers no query: the viewer must not wait for
    answers beyond its deadline."""

    def setUp(self):
        if not VIEWER:
            self.skipTest("YUV_VIEWER is not set")
        self.folder = scratch_dir(self, "text-silent-")

    def test_starts_without_answers_falls_back_to_half_blocks_and_quits(self):
        make_clip(self.folder, frames=2)
        term = PseudoTerminal(self, self.folder, ["clip.yuv", str(HEIGHT), str(WIDTH)])
        col, row = term.label(b"Quit")
        self.assertNotIn(b"\x1b_Ga=T", term.output)  # no kitty image
        self.assertNotIn(b"\x1bP0;1;0q", term.output)  # no sixel
        term.press(col + 1, row)
        self.assertEqual(term.wait_end(), 0)
        self.assertTrue(term.trace().endswith("Exiting\n"))
        # The last bytes put the terminal back.
        self.assertIn(b"\x1b[?1049l", term.output[-200:])

    def test_every_frame_is_drawn_once_in_order(self):
        frames = 12
        make_clip(self.folder, frames=frames)
        # 80 x 24 cells of 10 x 20 pixels: the plot at scale 2.
        term = PseudoTerminal(self, self.folder, ["clip.yuv", str(HEIGHT), str(WIDTH)],
                              {"YUV_VIEWER_TEXT_PROTOCOL": "kitty"}, (24, 80, 800, 480))
        col, row = term.label(b"Play")
        term.press(col + 1, row)
        term.wait_trace("Running video...\n")
        # On the picture, queued and echoed after the last frame; no pixel
        # reports here, so the cell's centre: pixel (295, 50), unit (147, 138).
        term.press(30, 3)
        term.wait_trace("---> 1:{147, 138}:1\n")
        quit_col, quit_row = term.label(b"Quit")
        term.press(quit_col + 1, quit_row)
        self.assertEqual(term.wait_end(), 0)
        term.drain()
        images = bytes(term.output).count(b"\x1b_Ga=T")
        self.assertEqual(images, frames)
        # Two image ids in turn, each frame's predecessor deleted once the
        # frame is whole: the screen always holds a picture, and nothing
        # piles up in the terminal. This terminal read no shared memory, so
        # the frames come through its input, compressed.
        import re
        out = bytes(term.output)
        sent = re.findall(rb"\x1b_Ga=T,f=24,o=z,q=2,C=1,p=1,i=(\d),s=352,v=288,", out)
        self.assertEqual(sent, [b"1", b"2"] * (frames // 2))
        deleted = re.findall(rb"\x1b_Ga=d,d=I,q=2,i=(\d)\x1b\\", out)
        self.assertEqual(deleted, [b"1", b"2"] * (frames // 2 - 1) + [b"1"])
        starts = [m.start() for m in re.finditer(rb"\x1b_Ga=T,", out)]
        for later in range(1, frames):
            # The previous frame's id goes only after this frame's last chunk.
            delete = out.index(b"\x1b_Ga=d,d=I,q=2,i=%d\x1b\\" % (1 + (later - 1) % 2),
                               starts[later])
            self.assertIn(b"m=0;", out[starts[later]:delete])


# The write system call's number, by machine: a thread that stays in it
# while nobody reads is blocked on the terminal.
WRITE_SYSCALL = {"x86_64": 1, "aarch64": 64}.get(os.uname().machine)


def thread_in_write(pid):
    """Whether one of the process's threads is in the write system call."""
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except FileNotFoundError:
        return False
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/syscall" % (pid, task)) as f:
                if f.read().split()[0] == str(WRITE_SYSCALL):
                    return True
        except (OSError, IndexError):
            pass
    return False


class StalledTerminalTest(unittest.TestCase):
    """A terminal that stops reading in the middle of a frame (a frozen
    emulator, a stalled connection): its buffer fills, and the viewer's
    writes to it block. A signal must still end the viewer, in a bounded
    time, with its status."""

    def test_a_signal_ends_the_viewer_whose_terminal_stopped_reading(self):
        if not VIEWER:
            self.skipTest("YUV_VIEWER is not set")
        folder = scratch_dir(self, "text-stalled-")
        # Large frames through the terminal's input: none fits in its buffer.
        subprocess.run([MAKE_CLIP, os.path.join(folder, "big.yuv"), "1080", "1920", "4"],
                       check=True, timeout=TIMEOUT)
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                term = PseudoTerminal(self, folder, ["big.yuv", "1080", "1920"],
                                      {"YUV_VIEWER_TEXT_PROTOCOL": "kitty"}, (60, 200, 2000, 1200))
                col, row = term.label(b"Play")
                term.press(col + 1, row)
                # From here on nothing reads the terminal.
                wait_until(lambda: "Running video...\n" in term.trace(), "the playback")
                if WRITE_SYSCALL is not None:
                    wait_until(lambda: thread_in_write(term.pid), "a write blocked on the terminal")
                os.kill(term.pid, sig)
                self.assertEqual(term.wait_end(reading=False), 128 + sig)


class SmallTerminalTest(unittest.TestCase):
    """Below scale 1 a label's text covers more cells than its plot units:
    a press on any of its cells is a press on the label's own point."""

    # (case, protocol, (rows, cols, x pixels, y pixels))
    CASES = [
        ("kitty, 20 x 5 cells of 10 x 20", "kitty", (5, 20, 200, 100)),
        ("kitty, scale 0.85", "kitty", (8, 40, 400, 160)),
        ("half blocks, 20 x 5", "blocks", (5, 20, 0, 0)),
        ("half blocks, 80 x 24", "blocks", (24, 80, 0, 0)),
    ]

    def test_a_press_anywhere_on_a_label_is_that_button(self):
        if not VIEWER:
            self.skipTest("YUV_VIEWER is not set")
        for case, protocol, size in self.CASES:
            with self.subTest(case=case):
                folder = scratch_dir(self, "text-small-")
                make_clip(folder, frames=2)
                term = PseudoTerminal(self, folder, ["clip.yuv", str(HEIGHT), str(WIDTH)],
                                      {"YUV_VIEWER_TEXT_PROTOCOL": protocol}, size)
                term.label(b"Play")
                presses = 0
                for offset in range(4):
                    # The labels move beneath the picture once a frame is
                    # there: each press goes where they were drawn last.
                    play = term.last_label(b"Play")
                    term.press(play[0] + offset, play[1])
                    wait_until(lambda: term.pump(0.01) or term.trace().count(
                        "---> 1:{15, 10}:1\nRunning video...\n") == offset + 1, "the playback")
                    # On the picture: echoed after the playback, so the
                    # frames are drawn once it is in the trace.
                    term.press(1, 1)
                    presses += 1
                    wait_until(lambda: term.pump(0.01) or
                               term.trace().count("---> ") == 2 * presses,
                               "the press queued behind the playback")
                quit_at = term.last_label(b"Quit")
                term.press(quit_at[0] + 3, quit_at[1])
                self.assertEqual(term.wait_end(), 0)
                self.assertTrue(term.trace().endswith("---> 1:{151, 10}:1\nExiting\n"),
                                term.trace())


class BadProtocolTest(unittest.TestCase):
    def test_an_unknown_protocol_is_status_5_and_the_terminal_is_left_as_it_was(self):
        if not VIEWER:
            self.skipTest("YUV_VIEWER is not set")
        import termios
        # What a pseudo-terminal starts with, from one of its own.
        fresh, other = os.openpty()
        expected = termios.tcgetattr(other)
        os.close(fresh)
        os.close(other)
        term = PseudoTerminal(self, scratch_dir(self, "text-protocol-"),
                              ["missing.yuv", "2", "2"],
                              {"YUV_VIEWER_TERMINAL": "text", "YUV_VIEWER_TEXT_PROTOCOL": "png"})
        self.assertEqual(term.wait_end(), 5)
        term.read_until(b"Cannot open the graphics terminal: YUV_VIEWER_TEXT_PROTOCOL is "
                        b"\"png\"; it must be kitty, sixel or blocks")
        self.assertEqual(termios.tcgetattr(term.master), expected)


class ChoiceTest(unittest.TestCase):
    """The environment's choice of terminal, and the way it fails."""

    def run_viewer(self, env_changes, new_session):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(env_changes)
        result = subprocess.run([VIEWER, "missing.yuv", "2", "2"], env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=new_session,
                                timeout=TIMEOUT)
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    def test_status_5_names_both_ways_and_the_variable(self):
        if not VIEWER:
            self.skipTest("YUV_VIEWER is not set")
        prefix = "Cannot open the graphics terminal: "
        cases = [
            ("no display, no terminal", {}, "no display (DISPLAY and WAYLAND_DISPLAY are not set)"),
            ("text without a terminal", {"YUV_VIEWER_TERMINAL": "text"},
             "YUV_VIEWER_TERMINAL is \"text\" but /dev/tty is not a terminal"),
            ("unknown terminal", {"YUV_VIEWER_TERMINAL": "console"},
             "YUV_VIEWER_TERMINAL is \"console\"; it must be window, text or browser"),
            ("window without a display", {"YUV_VIEWER_TERMINAL": "window"}, "no display"),
        ]
        for name, env, start in cases:
            with self.subTest(case=name):
                status, out, err = self.run_viewer(env, new_session=True)
                self.assertEqual((status, out), (5, ""))
                self.assertTrue(err.startswith(prefix + start), err)
                self.assertEqual(err.count("\n"), 1, err)
        status, out, err = self.run_viewer({}, new_session=True)
        self.assertIn("YUV_VIEWER_TERMINAL=window, text or browser", err)


if __name__ == "__main__":
    unittest.main()
