"""Process tests of yuv-viewer on the scripted terminal: the exact order and
arguments of every terminal call, the trace on standard output, messages and
exit statuses.

Environment: YUV_VIEWER_SCRIPTED is the viewer linked with the scripted
terminal; YUV_SANITIZE=1 when it is built with the sanitizers."""

import concurrent.futures
import os
import random
import resource
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import bad_command_lines  # noqa: E402
from harness import (TIMEOUT, Child, feed_fifo, fnv1a64, joining, pids_cgroup,  # noqa: E402
                     scratch_dir, wait_until)

VIEWER = os.environ.get("YUV_VIEWER_SCRIPTED", "")
SANITIZED = os.environ.get("YUV_SANITIZE", "0") == "1"

PLAY = "1:{20, 10}:1"
QUIT = "1:{151, 10}:1"
USAGE = bad_command_lines.USAGE
PLAIN_USAGE = bad_command_lines.PLAIN_USAGE


def gray_rgb(luma):
    rgb = bytearray(3 * len(luma))
    rgb[0::3] = luma
    rgb[1::3] = luma
    rgb[2::3] = luma
    return bytes(rgb)


def write_clip(path, height, width, frames, extra=0, seed=1):
    """Writes `frames` whole frames of random bytes plus `extra` bytes; returns
    each frame's luma plane as the file holds it."""
    luma = height * width
    size = (3 * luma * frames + 1) // 2 + extra
    data = random.Random(seed).randbytes(size)
    with open(path, "wb") as out:
        out.write(data)
    return [data[(3 * luma * i) // 2:(3 * luma * i) // 2 + luma] for i in range(frames)]


def g(value):
    return "%g" % value


def startup_log(title, height, width):
    return ["aqtInit", "aqtSetAcceptingEvents 1", "aqtOpenPlot 1",
            "aqtSetPlotSize %s %s" % (g(width), g(height + 20)),
            'aqtSetPlotTitle "%s"' % title]


def labels_log(width):
    lines = []
    for text, x in (("Play", 15), ("Quit", width - 25.0)):
        lines += ["aqtSetColor 0 0 0", "aqtSetFontsize 16", 'aqtSetFontname "Verdana"',
                  'aqtAddLabel "%s" %s 10 0 10' % (text, g(x))]
    return lines + ["aqtRenderPlot"]


WAIT_LOG = ["aqtSelectPlot 1", "aqtWaitNextEvent"]


def playback_log(lumas, height, width, pixel_format=None):
    """The calls of a playback of the lumas: the default layout's bitmaps, or
    with -p the plot's own buffers, each frame's made while the one before
    it is shown."""
    lines = []
    for luma in lumas:
        if pixel_format:
            lines.append("aqtAddImageBuffer gray8 %dx%d:%s 0 20 %s %s" %
                         (width, height, fnv1a64(luma), g(width), g(height)))
        else:
            lines.append("aqtAddImageWithBitmap %dx%d:%s 0 20 %s %s" %
                         (width, height, fnv1a64(gray_rgb(luma)), g(width), g(height)))
        lines.append("aqtRenderPlot")
    return lines


class ViewerTest(unittest.TestCase):
    def setUp(self):
        if not VIEWER:
            self.skipTest("YUV_VIEWER_SCRIPTED is not set")
        self.dir = scratch_dir(self, "viewer-test-")
        self.log_path = os.path.join(self.dir, "calls.log")
        self.events_path = os.path.join(self.dir, "events")
        self.env = dict(os.environ, AQT_SCRIPT_LOG=self.log_path,
                        AQT_SCRIPT_EVENTS=self.events_path)
        self.events_fd = None

    def tearDown(self):
        if self.events_fd is not None:
            os.close(self.events_fd)

    def path(self, name):
        return os.path.join(self.dir, name)

    def remove_log(self):
        if os.path.exists(self.log_path):
            os.remove(self.log_path)

    def log(self):
        if not os.path.exists(self.log_path):
            return None
        with open(self.log_path) as log:
            return log.read().splitlines()

    def run_viewer(self, args, events=(), env=None, preexec_fn=None):
        """Runs the viewer on a fixed list of events; returns (status, stdout, stderr)."""
        self.remove_log()
        with open(self.events_path, "w") as out:
            out.write("".join(e + "\n" for e in events))
        child = Child([VIEWER] + list(args), env=env or self.env, cwd=self.dir,
                      preexec_fn=preexec_fn)
        return child.finish()

    def start_interactive(self, args):
        """Starts the viewer reading its events from a FIFO that send() feeds."""
        self.remove_log()
        os.mkfifo(self.events_path)
        # Read-write, so neither side blocks in open and the viewer only sees
        # the end of the events when the test closes its end.
        self.events_fd = os.open(self.events_path, os.O_RDWR)
        child = Child([VIEWER] + list(args), env=self.env, cwd=self.dir)
        self.addCleanup(child.kill)
        return child

    def send(self, event):
        os.write(self.events_fd, (event + "\n").encode())

    def wait_log_count(self, line, count):
        wait_until(lambda: (self.log() or []).count(line) >= count,
                   "%d x %r in the call log" % (count, line))


class CallLogTest(ViewerTest):
    def test_play_twice_then_quit(self):
        lumas = write_clip(self.path("clip.raw"), 144, 176, 3)
        status, out, err = self.run_viewer(["clip.raw", "144", "176"], [PLAY, PLAY, QUIT])
        self.assertEqual(err, "")
        self.assertEqual(status, 0)
        self.assertEqual(out, "3 frames\n"
                         "---> 1:{20, 10}:1\nRunning video...\n"
                         "---> 1:{20, 10}:1\nRunning video...\n"
                         "---> 1:{151, 10}:1\nExiting\n")
        play = playback_log(lumas, 144, 176)
        self.assertEqual(self.log(),
                         startup_log("clip.raw", 144, 176) + labels_log(176) +
                         WAIT_LOG + play + WAIT_LOG + play + WAIT_LOG +
                         ["aqtClosePlot", "aqtTerminate"])

    def test_each_frame_shown_is_its_luma_expanded(self):
        # Odd sizes put frames 1.5 x luma size rounded down apart (22, 45, 67 for 3 x 5).
        geometries = [(144, 176, 3, 0), (3, 5, 4, 7), (1, 1, 5, 0), (2, 7, 2, 20)]
        for height, width, frames, extra in geometries:
            with self.subTest(height=height, width=width, frames=frames):
                lumas = write_clip(self.path("clip.raw"), height, width, frames, extra,
                                   seed=height * 1000 + width)
                status, out, err = self.run_viewer(
                    ["clip.raw", str(height), str(width)],
                    [PLAY, "1:{%d, 0}:1" % max(46, width - 1)])
                self.assertEqual((status, err), (0, ""))
                self.assertTrue(out.startswith("%d frames\n" % frames), out)
                log = self.log()
                images = [line for line in log if line.startswith("aqtAddImageWithBitmap")]
                self.assertEqual(images, playback_log(lumas, height, width)[0::2])

    def test_zero_frames(self):
        for name, size in (("empty", 0), ("short of one frame", 3 * 144 * 176 // 2 - 1)):
            with self.subTest(name):
                with open(self.path("clip.raw"), "wb") as out:
                    out.write(bytes(size))
                status, out, err = self.run_viewer(["clip.raw", "144", "176"], [PLAY, QUIT])
                self.assertEqual((status, err), (0, ""))
                self.assertEqual(out, "0 frames\n---> 1:{20, 10}:1\nRunning video...\n"
                                 "---> 1:{151, 10}:1\nExiting\n")
                self.assertEqual(self.log(),
                                 startup_log("clip.raw", 144, 176) + labels_log(176) +
                                 WAIT_LOG + WAIT_LOG + ["aqtClosePlot", "aqtTerminate"])

    def test_events_running_out_end_like_a_closed_window(self):
        write_clip(self.path("clip.raw"), 144, 176, 1)
        status, out, err = self.run_viewer(["clip.raw", "144", "176"], ["2:{3, 4}:a"])
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(out, "1 frames\n---> 2:{3, 4}:a\n")
        self.assertEqual(self.log()[-4:], WAIT_LOG + WAIT_LOG)

    def test_command_line_converted_as_atoi_does(self):
        write_clip(self.path("clip.raw"), 144, 176, 1)
        for height, width in ((" 144", "176"), ("+144", "176px"), ("\t0144", "176.9"),
                              ("144 20", "176")):
            with self.subTest(height=height, width=width):
                status, out, err = self.run_viewer(["clip.raw", height, width])
                self.assertEqual((status, out, err), (0, "1 frames\n", ""))
                self.assertEqual(self.log()[3], "aqtSetPlotSize 176 164")

    def test_long_path_kept_whole(self):
        directory = os.path.join(*(["d" * 100] * 3))
        os.makedirs(self.path(directory))
        name = os.path.join(directory, "clip.raw")
        self.assertGreater(len(name), 300)
        write_clip(self.path(name), 2, 2, 2)
        status, out, err = self.run_viewer([name, "2", "2"], [QUIT])
        self.assertEqual((status, out, err), (0, "2 frames\n---> %s\nExiting\n" % QUIT, ""))
        self.assertEqual(self.log()[4], 'aqtSetPlotTitle "%s"' % name)

    def test_size_from_the_file_name(self):
        # Names with the size, each file 3 whole frames and some bytes over.
        for name, height, width in (("foreman_6x4_30.yuv", 4, 6), ("a/b_8X2/clip.raw", 2, 8)):
            with self.subTest(name):
                os.makedirs(os.path.dirname(self.path(name)) or self.dir, exist_ok=True)
                write_clip(self.path(name), height, width, 3, extra=5)
                status, out, err = self.run_viewer([name], [QUIT])
                self.assertEqual((status, out, err),
                                 (0, "3 frames\n---> %s\nExiting\n" % QUIT, ""))
                self.assertEqual(self.log()[:5], startup_log(name, height, width))

    def test_version(self):
        status, out, err = self.run_viewer(["--version"])
        self.assertEqual((status, err), (0, ""))
        self.assertRegex(out, r"^yuv-viewer [0-9]+\.[0-9]+\.[0-9]+\n$")
        self.assertIsNone(self.log(), "the terminal was started")

    def test_options_leave_the_default_run_alone(self):
        # Parsed and checked; the default luma playback is what is drawn.
        write_clip(self.path("clip.raw"), 4, 6, 2)
        status, out, err = self.run_viewer(["-s", "6x4", "-r", "25", "--", "clip.raw"], [QUIT])
        self.assertEqual((status, out, err), (0, "2 frames\n---> %s\nExiting\n" % QUIT, ""))
        self.assertEqual(self.log()[:5], startup_log("clip.raw", 4, 6))


DECODE_CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "decode_cases.txt")


def decode_cases():
    """(action, width, text as bytes) for every case in decode_cases.txt."""
    cases = []
    with open(DECODE_CASES, encoding="ascii") as table:
        for line in table.read().split("\n"):
            if line and not line.startswith("#"):
                action, width, text = line.split(" ", 2)
                cases.append((action, int(width), text.encode("latin-1").decode(
                    "unicode_escape").encode("latin-1")))
    return cases


class EventTest(ViewerTest):
    def run_events(self, width, events):
        self.remove_log()
        with open(self.events_path, "wb") as out:
            out.write(b"".join(e + b"\n" for e in events))
        return Child([VIEWER, "clip.raw", "2", str(width)], env=self.env, cwd=self.dir).finish()

    def test_every_event_echoed_whole_then_acted_on(self):
        # One viewer a width: every case's text in turn, then a Quit, so that
        # each echo must come before the action it leads to.
        cases = [c for c in decode_cases() if c[1] > 0]
        for width in sorted({w for _, w, _ in cases}):
            lumas = write_clip(self.path("clip.raw"), 2, width, 2)
            played = [(a, t) for a, w, t in cases if w == width and a != "quit"]
            quit_text = b"1:{%d, 0}:1" % (width - 1)
            with self.subTest(width=width):
                status, out, err = self.run_events(width, [t for _, t in played] + [quit_text])
                self.assertEqual((status, err), (0, ""))
                expected = "2 frames\n"
                for action, text in played:
                    expected += "---> %s\n" % text.decode("utf-8", "replace")
                    expected += "Running video...\n" if action == "play" else ""
                expected += "---> %s\nExiting\n" % quit_text.decode()
                self.assertEqual(out, expected)
                images = [line for line in self.log() if line.startswith("aqtAddImage")]
                plays = sum(a == "play" for a, _ in played)
                self.assertEqual(len(images), plays * len(lumas))
        # A Quit ends the viewer at once, so each gets a viewer of its own.
        for action, width, text in cases:
            if action != "quit":
                continue
            write_clip(self.path("clip.raw"), 2, width, 1)
            with self.subTest(quit=text):
                status, out, err = self.run_events(width, [text, b"1:{20, 10}:1"])
                self.assertEqual((status, out, err),
                                 (0, "1 frames\n---> %s\nExiting\n" % text.decode(), ""))
                self.assertEqual(self.log()[-2:], ["aqtClosePlot", "aqtTerminate"])

    def test_long_event_cut_to_the_buffer(self):
        write_clip(self.path("clip.raw"), 2, 176, 1)
        text = "2:{20, 10}:" + "k" * 200
        status, out, err = self.run_viewer(["clip.raw", "2", "176"], [text, QUIT])
        self.assertEqual((status, out, err),
                         (0, "1 frames\n---> %s\n---> %s\nExiting\n" % (text[:127], QUIT), ""))


# FFmpeg's names of picture sizes, as its users write them after -s.
SIZE_NAMES = (
    "sqcif qcif cif 4cif 16cif qqvga qvga vga svga xga uxga qxga sxga qsxga hsxga wvga wxga"
    " wsxga wuxga woxga wqsxga wquxga whsxga whuxga cga ega hd480 hd720 hd1080 2k 2kflat"
    " 2kscope 4k 4kflat 4kscope nhd hqvga wqvga fwqvga hvga qhd 2kdci 4kdci uhd2160 uhd4320"
    " ntsc pal qntsc qpal sntsc spal film ntsc-film").split()


def ffprobe_size(name):
    """The width and height FFmpeg gives the size name, from ffprobe."""
    done = subprocess.run(["ffprobe", "-v", "error", "-f", "lavfi", "-i", "color=s=%s:d=0.04" % name,
                           "-show_entries", "stream=width,height", "-of", "csv=p=0"],
                          capture_output=True, text=True, timeout=TIMEOUT, check=True)
    width, height = done.stdout.strip().split(",")
    return int(width), int(height)


class FfmpegSpellingTest(ViewerTest):
    def test_every_size_name_is_the_size_ffprobe_gives_it(self):
        open(self.path("clip.yuv"), "wb").close()
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            sizes = list(pool.map(ffprobe_size, SIZE_NAMES))
        for name, (width, height) in zip(SIZE_NAMES, sizes):
            for spelled in (name, name.upper()):
                with self.subTest(spelled):
                    status, out, err = self.run_viewer(["-s", spelled, "clip.yuv"])
                    self.assertEqual((status, out, err), (0, "0 frames\n", ""))
                    self.assertIn("aqtSetPlotSize %d %d" % (width, height + 20), self.log())


class HintTest(ViewerTest):
    def test_hints_on_stderr_change_nothing_else(self):
        # (file, height, width, frames, bytes beyond them in the default
        # layout, arguments, the hint)
        rows = [
            ("t_6x4.yuv", 6, 4, 2, 0, ["t_6x4.yuv", "6", "4"],
             "yuv-viewer: the name says 6x4 (width x height); HEIGHT WIDTH is 6 4;"
             " did you mean 4 6?"),
            # Four frames of FFmpeg's yuv420p at 5 x 3 (27 bytes each) are
            # four of the default layout's (22.5 each) and 18 bytes over.
            ("odd.yuv", 3, 5, 4, 18, ["odd.yuv", "3", "5"],
             "yuv-viewer: the file is 4 whole frames of FFmpeg's yuv420p at 5x3 but no whole"
             " number of the default layout's; -p yuv420p reads it as FFmpeg writes it"),
            ("odd.yuv", 3, 5, 4, 18, ["-s", "5x3", "odd.yuv"],
             "yuv-viewer: the file is 4 whole frames of FFmpeg's yuv420p at 5x3 but no whole"
             " number of the default layout's; -p yuv420p reads it as FFmpeg writes it"),
        ]
        for name, height, width, frames, extra, args, hint in rows:
            with self.subTest(args=args):
                lumas = write_clip(self.path(name), height, width, frames, extra)
                status, out, err = self.run_viewer(args, [PLAY])
                self.assertEqual((status, err), (0, hint + "\n"))
                self.assertEqual(out, "%d frames\n---> %s\nRunning video...\n" % (frames, PLAY))
                self.assertEqual(self.log(),
                                 startup_log(name, height, width) + labels_log(width) +
                                 WAIT_LOG + playback_log(lumas, height, width) + WAIT_LOG)
                os.remove(self.path(name))


class FailureTest(ViewerTest):
    def test_file_that_cannot_be_played(self):
        os.mkdir(self.path("a directory"))
        reasons = (("missing.raw", "No such file or directory"), ("a directory", "Is a directory"))
        for name, reason in reasons:
            with self.subTest(name):
                status, out, err = self.run_viewer([name, "144", "176"], [PLAY])
                self.assertEqual((status, out, err),
                                 (1, "", 'File error\nyuv-viewer: cannot read "%s": %s\n'
                                  % (name, reason)))
                # The plot is open before the file is tried.
                self.assertEqual(self.log(), startup_log(name, 144, 176))

    def test_stream_that_cannot_be_opened(self):
        # /dev/tty in a session of its own, which has no terminal: a stream
        # whose open fails, named as HEIGHT WIDTH, -i, -s and a name's size
        # lead to it. (arguments, whether the plot opens before the open)
        os.symlink("/dev/tty", self.path("tty_176x144.yuv"))
        rows = ((["/dev/tty", "144", "176"], True), (["-i", "/dev/tty", "144", "176"], True),
                (["/dev/tty", "-s", "176x144"], True), (["tty_176x144.yuv"], False),
                (["tty_176x144.yuv", "--stream-buffer", "8", "-i"], False))
        for args, plot in rows:
            with self.subTest(args=args):
                name = next(a for a in args if "tty" in a)
                status, out, err = self.run_viewer(args, [PLAY], preexec_fn=os.setsid)
                self.assertEqual((status, out, err),
                                 (1, "", 'File error\nyuv-viewer: cannot read "%s": '
                                  "No such device or address\n" % name))
                self.assertEqual(self.log(), startup_log(name, 144, 176) if plot else None)

    def test_streams_that_end_at_once_play_no_frame(self):
        # A FIFO whose writer closes it unwritten, and /dev/null: streams,
        # opened without a hang, whose playback ends at once.
        os.mkfifo(self.path("a fifo"))
        for name in ("a fifo", "/dev/null"):
            with self.subTest(name):
                if name == "a fifo":
                    feed_fifo(self.path(name), b"")
                status, out, err = self.run_viewer([name, "144", "176"], [PLAY])
                self.assertEqual((status, out, err),
                                 (0, "streaming frames\n---> %s\nRunning video...\n" % PLAY, ""))
                self.assertEqual(self.log(), startup_log(name, 144, 176) + labels_log(176) +
                                 WAIT_LOG + WAIT_LOG)

    def test_file_shrinking_while_open(self):
        luma = 6 * 4
        # (size after the first playback, frames shown by the second one in
        # the default layout, which reads only each luma, and in FFmpeg's,
        # which reads whole frames, each made ahead in the pause after the
        # frame before)
        cases = ((luma * 3 // 2 + luma - 1, 1, 1), (0, 0, 0), (luma * 3 - 1, 2, 1))
        for size, shown_default, shown_whole in cases:
            for options, shown in (([], shown_default), (["-p", "yuv420p"], shown_whole)):
                with self.subTest(size=size, options=options):
                    clip = self.path("clip.raw")
                    lumas = write_clip(clip, 4, 6, 3)
                    child = self.start_interactive(options + ["clip.raw", "4", "6"])
                    self.send(PLAY)
                    self.wait_log_count("aqtWaitNextEvent", 2)  # the first playback is over
                    os.truncate(clip, size)
                    self.send(PLAY)
                    status, out, err = child.finish()
                    self.assertEqual((status, err), (3, "Reading error\n"))
                    self.assertEqual(out, "3 frames\n" +
                                     ("---> %s\nRunning video...\n" % PLAY) * 2)
                    shown_format = options[1] if options else None
                    self.assertEqual(self.log(),
                                     startup_log("clip.raw", 4, 6) + labels_log(6) + WAIT_LOG +
                                     playback_log(lumas, 4, 6, shown_format) + WAIT_LOG +
                                     playback_log(lumas[:shown], 4, 6, shown_format))
                    os.close(self.events_fd)
                    self.events_fd = None
                    os.remove(self.events_path)

    def test_bad_command_line(self):
        for name, args, problem, _ in bad_command_lines.CASES:
            with self.subTest(name):
                status, out, err = self.run_viewer(args)
                self.assertEqual((status, out, err),
                                 (4, "", problem + "\n" + bad_command_lines.usage_after(args)))
                self.assertIsNone(self.log(), "the terminal was started")

    def test_help_alone_prints_the_usage_on_stdout_and_ends_with_0(self):
        for flag in ("-h", "--help"):
            with self.subTest(flag=flag):
                status, out, err = self.run_viewer([flag])
                self.assertEqual((status, err), (0, ""))
                self.assertTrue(out.startswith(PLAIN_USAGE + "  or:  yuv-viewer [OPTIONS]"), out)
                for argument in ("FILE", "HEIGHT", "WIDTH"):
                    self.assertIn("\n  " + argument + " ", out)
                self.assertIsNone(self.log(), "the terminal was started")
        # Anywhere on the command line, and nothing else is looked at.
        alone = self.run_viewer(["--help"])
        for args in (["--help", "144", "176"], ["missing.raw", "-x", "-h"],
                     ["-p", "nv12", "clip.raw", "--he"]):
            with self.subTest(args=args):
                self.assertEqual(self.run_viewer(args), alone)
                self.assertIsNone(self.log(), "the terminal was started")
        # After --, it is a file name like any other.
        status, out, err = self.run_viewer(["--", "--help", "144", "176"])
        self.assertEqual((status, out), (1, ""))
        self.assertTrue(err.startswith("File error"), err)

    def test_options_after_and_between_the_arguments(self):
        lumas = write_clip(self.path("clip.raw"), 4, 6, 2)
        for args in (["-p", "yuv420p", "clip.raw", "4", "6"], ["clip.raw", "4", "6", "-p", "yuv420p"],
                     ["clip.raw", "-pix_fmt", "yuv420p", "4", "6"],
                     ["clip.raw", "-s", "6x4", "-pixel_format=yuv420p"]):
            with self.subTest(args=args):
                status, out, err = self.run_viewer(args, [PLAY])
                self.assertEqual((status, out, err),
                                 (0, "2 frames\n---> %s\nRunning video...\n" % PLAY, ""))
                self.assertEqual(self.log(),
                                 startup_log("clip.raw", 4, 6) + labels_log(6) + WAIT_LOG +
                                 playback_log(lumas, 4, 6, "yuv420p") + WAIT_LOG)

    def test_no_terminal(self):
        env = {k: v for k, v in self.env.items() if not k.startswith("AQT_SCRIPT")}
        write_clip(self.path("clip.raw"), 2, 2, 1)
        status, out, err = self.run_viewer(["clip.raw", "2", "2"], env=env)
        self.assertEqual((status, out), (5, ""))
        self.assertTrue(err.startswith("Cannot open the graphics terminal: "), err)

    @unittest.skipIf(SANITIZED, "the sanitizers reserve more address space than the limit")
    def test_memory_error(self):
        def limit_address_space():
            resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

        open(self.path("clip.raw"), "wb").close()
        status, out, err = self.run_viewer(["clip.raw", "50000", "50000"],
                                           preexec_fn=limit_address_space)
        self.assertEqual((status, out, err), (2, "0 frames\n", "Memory error\n"))
        self.assertEqual(self.log(), startup_log("clip.raw", 50000, 50000))

    @unittest.skipIf(SANITIZED, "the sanitizers' own threads need room under the limit")
    def test_playback_with_no_thread_to_spare(self):
        # Under a pids cgroup that holds the viewer alone, or it and the
        # terminal's signal watcher but no third thread: the frame pool works
        # with the threads it could start, the signals keep their default
        # action without a watcher, and a playback that reads whole frames
        # makes each one when it is due.
        lumas = write_clip(self.path("clip.raw"), 4, 6, 3)
        for limit, options in ((1, []), (1, ["-p", "yuv420p"]), (2, ["-p", "yuv420p"])):
            with self.subTest(limit=limit, options=options):
                procs = pids_cgroup(self, limit)
                status, out, err = self.run_viewer(options + ["clip.raw", "4", "6"],
                                                   [PLAY, PLAY], preexec_fn=joining(procs))
                self.assertEqual((status, err), (0, ""))
                shown_format = options[1] if options else None
                self.assertEqual(self.log(),
                                 startup_log("clip.raw", 4, 6) + labels_log(6) + WAIT_LOG +
                                 (playback_log(lumas, 4, 6, shown_format) + WAIT_LOG) * 2)


if __name__ == "__main__":
    unittest.main()
