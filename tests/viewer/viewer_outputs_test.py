"""The viewer against a hostile caller, on the real programs: standard
descriptors started closed, a standard output that fails, a reader that
leaves, a pipe nobody reads, an event storm during a playback, plots too
flat or too tall for a pixel, a picture whose copy cannot be allocated. One
table for the window under Xvfb (1920 x 1080), one for the text terminal in
tmux; each case ends with exactly its status and standard error, and in tmux
the terminal is left as it was found.

Environment: YUV_VIEWER is the viewer linked with the product terminal,
YUV_VIEWER_SCRIPTED the one on the scripted terminal, YUV_SANITIZE=1 in the
sanitizer build."""

import dataclasses
import fcntl
import os
import resource
import select
import signal
import subprocess
import sys
import termios
import time
import unittest
from typing import Callable

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
sys.path.insert(0, os.path.join(HERE, os.pardir, "terminal", "text"))
from harness import (TIMEOUT, Collector, RunFolder, VirtualDisplay, find_window,  # noqa: E402
                     scratch_dir, wait_until, window_geometry)
from text_terminal_test import STATE, TMUX_NORMAL, Tmux  # noqa: E402

VIEWER = os.environ.get("YUV_VIEWER", "")
SCRIPTED = os.environ.get("YUV_VIEWER_SCRIPTED", "")
SANITIZED = os.environ.get("YUV_SANITIZE") == "1"
# ThreadSanitizer holds a signal back until the thread it lands on next enters
# one of its interceptors; stdio's own write, blocked on a full pipe, is none,
# so under it a signal cannot end a viewer stuck there.
THREAD_SANITIZED = os.environ.get("YUV_TSAN") == "1"
HEIGHT, WIDTH = 144, 176
PLOT_HEIGHT = HEIGHT + 20
SCREEN = (1920, 1080)
SCALE = 4  # the 176 x 164 plot on a 1920 x 1080 screen
NEUTRAL = (88, 80)  # a plot point on neither button
FULL = "Cannot write to standard output: No space left on device\n"
F_SETPIPE_SZ = 1031
PIPE_BYTES = 4096  # the smallest pipe: a few hundred trace lines fill it
STORM = 20000


def write_clip(path, height, width, frames, level=128):
    with open(path, "wb") as f:
        f.write(bytes([level]) * (height * width * frames * 3 // 2))


def pipe_is_full(fd):
    queued = fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0")
    return int.from_bytes(queued, sys.byteorder) >= PIPE_BYTES - 64


@dataclasses.dataclass
class Window:
    """A running viewer on the window terminal and its display."""
    test: unittest.TestCase
    display: VirtualDisplay
    process: subprocess.Popen
    window: str = ""
    out: Collector = None
    err: Collector = None
    read_end: int = None  # the test's end of a "small pipe"

    def click(self, x, y, repeat=1):
        """Clicks plot point (x, y) of the 176 x 164 plot at factor 4."""
        self.display.run(["xdotool", "mousemove", "--window", self.window, str(x * SCALE + 1),
                          str((PLOT_HEIGHT - 1 - y) * SCALE + 1), "click", "--repeat",
                          str(repeat), "--delay", "0", "1"])

    def click_pixel(self, px, py):
        self.display.run(["xdotool", "mousemove", "--window", self.window, str(px), str(py),
                          "click", "1"])

    def status(self, timeout=TIMEOUT):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("the viewer did not end")


def play_then_quit(w):
    w.click(20, 10)
    w.click(WIDTH - 25, 10)


def quit_only(w):
    w.click(WIDTH - 25, 10)


def read_until(fd, marker):
    """Reads fd until marker has come, within TIMEOUT."""
    data = b""
    deadline = time.monotonic() + TIMEOUT
    while marker not in data:
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([fd], [], [], remaining)[0]:
            raise AssertionError("timed out waiting for %r" % marker)
        chunk = os.read(fd, 4096)
        if not chunk:
            raise AssertionError("output ended before %r" % marker)
        data += chunk
    return data


def reader_leaves(w):
    read_until(w.read_end, b" frames\n")
    os.close(w.read_end)
    w.read_end = None
    w.click(*NEUTRAL)


def full_pipe_then(sig):
    def act(w):
        wait_until(lambda: (w.click(*NEUTRAL, repeat=50), pipe_is_full(w.read_end))[1],
                   "standard output's pipe to fill")
        w.process.send_signal(sig)
    return act


def storm(w):
    w.click(20, 10)
    w.out.wait_for(lambda text: "Running video...\n" in text, "the playback")
    # In bounded steps; the playback (10 s) outlasts the storm on a
    # loaded machine too.
    for _ in range(STORM // 2000):
        w.click(*NEUTRAL, repeat=2000)
    w.click(WIDTH - 25, 10)


def corner_clicks(*corners):
    """Clicks the window's pixels named: "bottom-left", "bottom-right"."""
    def act(w):
        _, _, width, height = window_geometry(w.display, w.window)
        for corner in corners:
            w.click_pixel(0 if corner == "bottom-left" else width - 1, height - 1)
        if corners[-1] != "bottom-right":
            w.display.run(["xdotool", "windowclose", w.window])
    return act


STORM_TRACE = ("250 frames\n---> 1:{20, 10}:1\nRunning video...\n" +
               "---> 1:{%d, %d}:1\n" % NEUTRAL * STORM + "---> 1:{151, 10}:1\nExiting\n")


@dataclasses.dataclass
class WindowCase:
    name: str
    status: int  # negative: killed by that signal, as a shell shows 128 + it
    stdout: object  # the whole trace, or None when it is not read
    stderr: str
    act: Callable
    stdout_to: str = "pipe"  # "pipe", "closed", "/dev/full", "small pipe"
    args: tuple = ("clip.yuv", str(HEIGHT), str(WIDTH))
    frames: int = 1
    # Seconds the viewer may take to end once acted on: the storm's playback
    # and its 20,000 trace lines take longer on a loaded machine.
    end_within: float = TIMEOUT


WINDOW_CASES = [
    WindowCase("standard input and output closed", 0, None, "", quit_only, "closed"),
    WindowCase("standard output /dev/full", 7, None, FULL, None, "/dev/full"),
    WindowCase("the reader of standard output gone", -signal.SIGPIPE, None, "", reader_leaves,
               "small pipe"),
    WindowCase("SIGTERM with standard output a full pipe", 128 + signal.SIGTERM, None, "",
               full_pipe_then(signal.SIGTERM), "small pipe"),
    WindowCase("SIGINT with standard output a full pipe", 128 + signal.SIGINT, None, "",
               full_pipe_then(signal.SIGINT), "small pipe"),
    WindowCase("%d clicks during a playback, then Quit" % STORM, 0, STORM_TRACE, "", storm,
               frames=250, end_within=3 * TIMEOUT),
    WindowCase("1 x 100000: Play and Quit at the window's bottom corners", 0,
               "1 frames\n---> 1:{0, 0}:1\nRunning video...\n---> 1:{99999, 0}:1\nExiting\n",
               "", corner_clicks("bottom-left", "bottom-right"),
               args=("thin.yuv", "1", "100000")),
    WindowCase("100000 x 1: Play at the window's bottom", 0,
               "1 frames\n---> 1:{0, 0}:1\nRunning video...\n", "",
               corner_clicks("bottom-left"), args=("thin.yuv", "100000", "1")),
]


class WindowOutputsTest(unittest.TestCase):
    maxDiff = 2000

    def setUp(self):
        if not VIEWER:
            self.skipTest("YUV_VIEWER is not set")
        self.dir = scratch_dir(self, "viewer-outputs-")
        self.display = VirtualDisplay(*SCREEN)
        self.addCleanup(self.display.close)

    def run_case(self, case):
        path, height, width = case.args
        write_clip(os.path.join(self.dir, path), int(height), int(width), case.frames)
        read_end = None
        stdout = subprocess.PIPE
        if case.stdout_to == "/dev/full":
            stdout = open("/dev/full", "wb")
        elif case.stdout_to == "small pipe":
            read_end, write_end = os.pipe()
            fcntl.fcntl(write_end, F_SETPIPE_SZ, PIPE_BYTES)
            stdout = write_end
        closed = case.stdout_to == "closed"

        def preexec():
            signal.signal(signal.SIGINT, signal.SIG_DFL)
            if closed:
                os.close(0)
                os.close(1)

        process = subprocess.Popen(["/usr/bin/env", "YUV_VIEWER_TERMINAL=window", VIEWER,
                                    *case.args], cwd=self.dir, env=self.display.env(),
                                   stdin=subprocess.DEVNULL, stdout=stdout,
                                   stderr=subprocess.PIPE, preexec_fn=preexec)
        if case.stdout_to == "/dev/full":
            stdout.close()
        if read_end is not None:
            os.close(write_end)
        w = Window(self, self.display, process, read_end=read_end)
        w.err = Collector(process.stderr)
        if process.stdout is not None:
            w.out = Collector(process.stdout)
        try:
            if case.act is not None:
                w.window = find_window(self.display, path)
                case.act(w)
            status = w.status(case.end_within)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            if w.read_end is not None:
                os.close(w.read_end)
        w.err.join(TIMEOUT)
        if w.out is not None:
            w.out.join(TIMEOUT)
        return status, w

    def test_each_case_ends_with_its_status_and_message(self):
        for case in WINDOW_CASES:
            if THREAD_SANITIZED and "full pipe" in case.name:
                continue
            with self.subTest(case.name):
                status, w = self.run_case(case)
                self.assertEqual((status, w.err.text()), (case.status, case.stderr))
                if case.stdout is not None:
                    self.assertEqual(w.out.text(), case.stdout)


class PictureCopyTest(unittest.TestCase):
    """A picture the viewer's buffers hold but the terminal's copy does not
    fit: the address space is limited to what the viewer takes waiting for
    Play, plus half the copy."""

    def test_a_copy_that_cannot_be_allocated_is_a_memory_error(self):
        if not SCRIPTED:
            self.skipTest("YUV_VIEWER_SCRIPTED is not set")
        if SANITIZED:
            self.skipTest("the sanitizers reserve more address space than the limit")
        d = scratch_dir(self, "viewer-copy-")
        side = 4096
        with open(os.path.join(d, "big.yuv"), "wb") as f:
            f.truncate(side * side * 3 // 2)  # one frame, sparse
        events = os.path.join(d, "events")
        os.mkfifo(events)
        env = dict(os.environ, AQT_SCRIPT_LOG="/dev/null", AQT_SCRIPT_EVENTS=events,
                   YUV_THREADS="1")

        def run(limit):
            def preexec():
                if limit:
                    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
            process = subprocess.Popen([SCRIPTED, "big.yuv", str(side), str(side)], cwd=d,
                                       env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       preexec_fn=preexec)
            out, err = Collector(process.stdout), Collector(process.stderr)
            fifo = os.open(events, os.O_WRONLY)
            try:
                out.wait_for(lambda text: "1 frames\n" in text, "the frame count")
                with open("/proc/%d/status" % process.pid) as f:
                    size = next(int(line.split()[1]) * 1024 for line in f
                                if line.startswith("VmSize:"))
                os.write(fifo, b"1:{20, 10}:1\n1:{4090, 10}:1\n")
            finally:
                os.close(fifo)
            status = process.wait(TIMEOUT)
            out.join(TIMEOUT)
            err.join(TIMEOUT)
            return status, out.text(), err.text(), size

        status, out, err, waiting = run(None)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.endswith("Exiting\n"), out)
        status, out, err, _ = run(waiting + side * side // 2)
        self.assertEqual((status, out, err),
                         (2, "1 frames\n---> 1:{20, 10}:1\nRunning video...\n", "Memory error\n"))


class TextOutputsTest(RunFolder, unittest.TestCase):
    """The text terminal in tmux: each case's status and message, and the
    pane as it was found."""

    def setUp(self):
        if not VIEWER:
            self.skipTest("YUV_VIEWER is not set")
        self.dir = scratch_dir(self, "text-outputs-")
        write_clip(os.path.join(self.dir, "clip.yuv"), HEIGHT, WIDTH, 100)
        write_clip(os.path.join(self.dir, "thin.yuv"), 1, 100000, 1)

    def start(self, args, output):
        """Runs the viewer in a fresh tmux pane with its standard output sent
        to `output` (a shell redirection or pipeline tail)."""
        for name in ("pid", "status", "errors", "before.json", "after.json"):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))
        with open(self.path("run.sh"), "w") as f:
            f.write("cd %s\n%s before.json\n" % (self.dir, STATE))
            f.write("sh -c 'echo $$ >pid; exec env YUV_VIEWER_TERMINAL=text %s %s 2>errors' %s\n"
                    % (VIEWER, " ".join(args), output))
            f.write("status=${PIPESTATUS[0]}\n%s after.json\n" % STATE)
            f.write("echo $status >status.part && mv status.part status\nread line\n")
        self.tmux = Tmux(self, self.dir, "bash %s" % self.path("run.sh"), 120, 50)
        wait_until(lambda: self.read("pid").strip(), "the viewer to start")
        return int(self.read("pid"))

    def ended(self):
        status = self.wait_status()
        self.assertEqual(self.tmux.state(), TMUX_NORMAL % (self.tmux.rows - 1))
        return status, self.read("errors")

    def label(self, text):
        return wait_until(lambda: self.tmux.find(text), "the %s label" % text)

    def test_each_case_ends_with_its_status_and_restores_the_terminal(self):
        def full_pipe(sig):
            def act(pid):
                quit_at = self.label("Quit")
                # The trace's pipe (a FIFO nobody reads) fills with clicks
                # in the picture, away from both buttons.
                col, row = quit_at[0] - 20, quit_at[1] - 5
                press = "\x1b[<0;%d;%dM\x1b[<0;%d;%dm" % (col, row, col, row)
                wait_until(lambda: (self.tmux.run("send-keys", "-l", press * 100),
                                    pipe_is_full(unread))[1],
                           "standard output's pipe to fill")
                os.kill(pid, sig)
            return act

        def click_play_then(pid, then):
            play = self.label("Play")
            self.tmux.press(play[0] + 1, play[1])
            then(pid)

        def strip_ends(pid):
            # The 100000 x 21 plot takes the pane's width in less than a row
            # of pixels; the labels' row below it reads as the strip's bottom,
            # its first and last cells as Play and Quit.
            row = self.label("Play")[1]
            self.tmux.press(1, row)
            wait_until(lambda: "Running video..." in self.read("trace"), "the playback")
            self.tmux.press(120, row)

        os.mkfifo(self.path("unread"))
        unread = os.open(self.path("unread"), os.O_RDWR)
        self.addCleanup(os.close, unread)
        fcntl.fcntl(unread, F_SETPIPE_SZ, PIPE_BYTES)
        cases = [
            ("standard output /dev/full", ["clip.yuv", str(HEIGHT), str(WIDTH)], ">/dev/full",
             None, (7, FULL)),
            ("the reader of standard output gone", ["clip.yuv", str(HEIGHT), str(WIDTH)],
             "| head -n 1 >trace", lambda pid: click_play_then(pid, lambda p: None),
             (128 + signal.SIGPIPE, "")),
            ("SIGTERM with standard output a full pipe", ["clip.yuv", str(HEIGHT), str(WIDTH)],
             ">unread", full_pipe(signal.SIGTERM), (128 + signal.SIGTERM, "")),
            ("1 x 100000: Play and Quit at the strip's ends", ["thin.yuv", "1", "100000"],
             ">trace", strip_ends, (0, "")),
        ]
        for name, args, output, act, expected in cases:
            if THREAD_SANITIZED and "full pipe" in name:
                continue
            with self.subTest(name):
                pid = self.start(args, output)
                if act is not None:
                    act(pid)
                self.assertEqual(self.ended(), expected)
                if name.startswith("1 x"):
                    # The first cell holds Play's text: a press there is
                    # Play's own point; the last cell is past Quit's text.
                    self.assertEqual(self.read("trace"),
                                     "1 frames\n---> 1:{15, 10}:1\nRunning video...\n"
                                     "---> 1:{99999, 0}:1\nExiting\n")
                self.tmux.run("kill-server", check=False)


if __name__ == "__main__":
    unittest.main()
