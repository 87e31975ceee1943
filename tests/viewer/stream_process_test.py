"""Streams in the viewer on the scripted terminal: FFmpeg's Y4M and raw
output through a pipe (each frame shown is FFmpeg's own, the bitmap's hash
in the call log), a FIFO FFmpeg writes to, --psnr with either side a stream
(equal to FFmpeg's psnr filter), a stream cut inside a frame (Reading error
after the whole frames), and -i stepping back within the frames kept, Home
going to the oldest one a small --stream-buffer keeps.

Environment: YUV_VIEWER_SCRIPTED is the viewer linked with the scripted
terminal."""

import os
import random
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from harness import TIMEOUT, Child, fnv1a64, scratch_dir  # noqa: E402

VIEWER = os.environ.get("YUV_VIEWER_SCRIPTED", "")
WIDTH, HEIGHT, FRAMES = 64, 48, 8
PLAY = "1:{20, 10}:1"
SOURCE = ["-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=25" % (WIDTH, HEIGHT), "-frames:v",
          str(FRAMES), "-vf", "noise=alls=30:allf=t"]
STREAMED = "streaming frames\n---> %s\nRunning video...\n" % PLAY


def key(name):
    return "2:{10, 40}:%s" % name


def ffmpeg_command(*args):
    return ["ffmpeg", "-nostdin", "-loglevel", "error", "-y"] + list(args)


def ffmpeg(*args):
    subprocess.run(ffmpeg_command(*args), check=True, timeout=120)


def gray_rgb(luma):
    rgb = bytearray(3 * len(luma))
    rgb[0::3] = luma
    rgb[1::3] = luma
    rgb[2::3] = luma
    return bytes(rgb)


def bitmap_line(luma, width, height):
    """A default-layout playback's frame: the luma widened to RGB."""
    return "aqtAddImageWithBitmap %dx%d:%s 0 20 %d %d" % (width, height, fnv1a64(gray_rgb(luma)),
                                                          width, height)


def buffer_line(luma, width, height):
    """A playback's frame of a format's layout: the luma in the plot's buffer."""
    return "aqtAddImageBuffer gray8 %dx%d:%s 0 20 %d %d" % (width, height, fnv1a64(luma), width,
                                                            height)


def view_line(luma, width, height):
    """A frame -i shows: the luma as an image view."""
    return "aqtAddImageView gray8 %dx%d:%s 0 20 %d %d" % (width, height, fnv1a64(luma), width,
                                                          height)


class StreamTest(unittest.TestCase):
    def setUp(self):
        if not VIEWER:
            self.skipTest("YUV_VIEWER_SCRIPTED is not set")
        self.dir = scratch_dir(self, "viewer-stream-")
        self.log_path = self.path("calls.log")
        self.events_path = self.path("events")
        self.env = dict(os.environ, AQT_SCRIPT_LOG=self.log_path,
                        AQT_SCRIPT_EVENTS=self.events_path)

    def path(self, name):
        return os.path.join(self.dir, name)

    def reference(self, pix_fmt):
        """FFmpeg's raw frames of SOURCE in pix_fmt, as a file; returns its bytes."""
        name = self.path("ref-%s.yuv" % pix_fmt)
        ffmpeg(*SOURCE, "-f", "rawvideo", "-pix_fmt", pix_fmt, name)
        with open(name, "rb") as f:
            return f.read()

    def ffmpeg_pipe(self, *output):
        """FFmpeg writing SOURCE to its standard output, read through a pipe."""
        child = subprocess.Popen(ffmpeg_command(*SOURCE, *output, "-"), stdout=subprocess.PIPE)
        self.addCleanup(self.end_writer, child)
        return child

    def end_writer(self, child):
        if child.poll() is None:
            child.kill()
        child.wait(TIMEOUT)
        if child.stdout:
            child.stdout.close()

    def run_viewer(self, args, events, stdin=subprocess.DEVNULL, data=None):
        """Runs the viewer with stdin (a pipe's end, a descriptor), or with
        data written to a pipe on a thread; returns (status, out, err, log)."""
        if os.path.exists(self.log_path):
            os.remove(self.log_path)
        with open(self.events_path, "w") as out:
            out.write("".join(e + "\n" for e in events))
        child = Child([VIEWER] + list(args), env=self.env, cwd=self.dir,
                      stdin=subprocess.PIPE if data is not None else stdin)
        if data is not None:
            def feed():
                try:
                    child.process.stdin.write(data)
                    child.process.stdin.close()
                except OSError:
                    pass  # the viewer ended without reading all of it
            threading.Thread(target=feed, daemon=True).start()
        status, out, err = child.finish()
        log = []
        if os.path.exists(self.log_path):
            with open(self.log_path) as f:
                log = f.read().splitlines()
        return status, out, err, log

    @staticmethod
    def images(log):
        return [line for line in log if line.startswith("aqtAddImage")]

    @staticmethod
    def counters(log):
        return [line.split('"')[1] for line in log
                if line.startswith('aqtAddLabel "') and "/" in line]

    def test_y4m_and_raw_through_a_pipe_show_ffmpegs_frames(self):
        # (FFmpeg's output, the viewer's arguments, its pix_fmt, how a frame shows)
        rows = [
            (["-f", "yuv4mpegpipe", "-pix_fmt", "yuv420p"], ["-"], "yuv420p", buffer_line),
            (["-f", "yuv4mpegpipe", "-pix_fmt", "yuv444p"], ["-"], "yuv444p", buffer_line),
            (["-f", "rawvideo", "-pix_fmt", "yuv420p"], ["-", str(HEIGHT), str(WIDTH)], "yuv420p",
             buffer_line),
            (["-f", "rawvideo", "-pix_fmt", "nv12"],
             ["-p", "nv12", "-s", "%dx%d" % (WIDTH, HEIGHT), "-"], "nv12", buffer_line),
            # FFmpeg's names of the options, after the stream as GNU programs take them.
            (["-f", "rawvideo", "-pix_fmt", "nv12"],
             ["-", "-pix_fmt", "nv12", "-video_size", "%dx%d" % (WIDTH, HEIGHT)], "nv12",
             buffer_line),
        ]
        for output, args, pix_fmt, line in rows:
            with self.subTest(output=output, args=args):
                raw = self.reference(pix_fmt)
                frame = len(raw) // FRAMES
                writer = self.ffmpeg_pipe(*output)
                status, out, err, log = self.run_viewer(args, [PLAY], stdin=writer.stdout)
                self.assertEqual((status, out, err), (0, STREAMED, ""))
                expected = [line(raw[i * frame:i * frame + WIDTH * HEIGHT], WIDTH, HEIGHT)
                            for i in range(FRAMES)]
                self.assertEqual(self.images(log), expected)
                self.assertEqual(writer.wait(TIMEOUT), 0)

    def test_the_default_layout_at_an_odd_size(self):
        # Frame i at 1.5 x i x 35 bytes rounded down: 52 and 53 bytes in turn.
        width, height, frames = 7, 5, 5
        data = random.Random(7).randbytes(3 * width * height * frames // 2)
        starts = [3 * width * height * i // 2 for i in range(frames)]
        status, out, err, log = self.run_viewer(["-", str(height), str(width)], [PLAY],
                                                data=data)
        self.assertEqual((status, out, err), (0, STREAMED, ""))
        self.assertEqual(self.images(log),
                         [bitmap_line(data[at:at + width * height], width, height)
                          for at in starts])

    def test_a_fifo_ffmpeg_writes_to(self):
        raw = self.reference("yuv420p")
        frame = len(raw) // FRAMES
        fifo = self.path("clip.fifo")
        os.mkfifo(fifo)
        # FFmpeg's open waits for the viewer's, as the viewer's waits for it.
        writer = subprocess.Popen(ffmpeg_command(*SOURCE, "-f", "yuv4mpegpipe", "-pix_fmt",
                                                 "yuv420p", fifo))
        self.addCleanup(self.end_writer, writer)
        status, out, err, log = self.run_viewer(["clip.fifo"], [PLAY])
        self.assertEqual((status, out, err), (0, STREAMED, ""))
        self.assertEqual(self.images(log),
                         [buffer_line(raw[i * frame:i * frame + WIDTH * HEIGHT], WIDTH, HEIGHT)
                          for i in range(FRAMES)])

    def test_psnr_with_either_side_a_stream_is_ffmpegs(self):
        self.reference("yuv420p")
        ffmpeg("-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "%dx%d" % (WIDTH, HEIGHT),
               "-i", self.path("ref-yuv420p.yuv"), "-vf", "noise=alls=10:allf=t",
               "-f", "rawvideo", self.path("noisy.yuv"))
        raw = ["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "%dx%d" % (WIDTH, HEIGHT)]
        ffmpeg(*raw, "-i", self.path("noisy.yuv"), *raw, "-i", self.path("ref-yuv420p.yuv"),
               "-lavfi", "psnr=stats_file=%s" % self.path("stats.txt"), "-f", "null", "-")
        with open(self.path("stats.txt")) as f:
            expected = f.read()
        size = ["-s", "%dx%d" % (WIDTH, HEIGHT)]
        # (FFmpeg's output into the pipe, the viewer's arguments)
        rows = [
            (["-f", "rawvideo", "-pix_fmt", "yuv420p"],
             size + ["--compare", "-", "--psnr", "noisy.yuv"]),
            (["-f", "yuv4mpegpipe", "-pix_fmt", "yuv420p"],
             size + ["--compare", "-", "--psnr", "noisy.yuv"]),
        ]
        for output, args in rows:
            with self.subTest(output=output, args=args):
                writer = self.ffmpeg_pipe(*output)
                status, out, err, log = self.run_viewer(args, [], stdin=writer.stdout)
                self.assertEqual((status, err), (0, ""))
                lines = out.splitlines(True)
                self.assertEqual("".join(lines[:-1]), expected)
                self.assertTrue(lines[-1].startswith("PSNR y:"), lines[-1])
                self.assertEqual(log, [], "the terminal was started")
        # FILE the stream, the reference the file: the same figures.
        with open(self.path("noisy.yuv"), "rb") as f:
            noisy = f.read()
        status, out, err, _ = self.run_viewer(["--compare", "ref-yuv420p.yuv", "--psnr", "-",
                                               str(HEIGHT), str(WIDTH)], [], data=noisy)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual(len(out.splitlines()), FRAMES + 1)
        self.assertEqual(out.splitlines(True)[:-1], expected.splitlines(True))

    def test_psnr_says_which_side_ended_first(self):
        raw = self.reference("yuv420p")
        frame = len(raw) // FRAMES
        status, out, err, _ = self.run_viewer(
            ["--compare", "ref-yuv420p.yuv", "--psnr", "-", str(HEIGHT), str(WIDTH)], [],
            data=raw[:3 * frame])
        self.assertEqual(status, 0)
        self.assertEqual(len(out.splitlines()), 4)
        self.assertEqual(err, "yuv-viewer: FILE has 3 frames and the reference %d: comparing "
                         "the first 3\n" % FRAMES)
        status, out, err, _ = self.run_viewer(
            ["--compare", "-", "--psnr", "ref-yuv420p.yuv", str(HEIGHT), str(WIDTH)], [],
            data=raw + raw)
        self.assertEqual(status, 0)
        self.assertEqual(len(out.splitlines()), FRAMES + 1)
        self.assertEqual(err, "yuv-viewer: FILE has %d frames and the reference at least %d: "
                         "comparing the first %d\n" % (FRAMES, FRAMES + 1, FRAMES))

    def test_ssim_and_a_reference_offset_on_a_stream_are_as_on_the_file(self):
        self.reference("yuv420p")
        ffmpeg("-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "%dx%d" % (WIDTH, HEIGHT),
               "-i", self.path("ref-yuv420p.yuv"), "-vf", "noise=alls=10:allf=t",
               "-f", "rawvideo", self.path("noisy.yuv"))
        with open(self.path("noisy.yuv"), "rb") as f:
            noisy = f.read()
        size = [str(HEIGHT), str(WIDTH)]
        # (the offset, what stderr says of the stream FILE: read on to its
        # last pair's frame, or to its end)
        rows = [
            (0, ""),
            (2, "yuv-viewer: FILE has at least 7 frames and the reference 8; at reference offset"
                " 2: comparing FILE's frames 1 to 6 with the reference's 3 to 8\n"),
            (-2, None),  # as for the file: the stream read to its end
        ]
        for offset, stream_err in rows:
            with self.subTest(offset=offset):
                options = ["--compare", "ref-yuv420p.yuv", "--psnr", "--ssim=ssim.txt",
                           "--ref-offset", str(offset)]
                status, file_out, file_err, _ = self.run_viewer(
                    options + ["noisy.yuv"] + size, [])
                self.assertEqual(status, 0, file_err)
                with open(self.path("ssim.txt")) as f:
                    file_ssim = f.read()
                os.remove(self.path("ssim.txt"))
                # The stream first, its options after it.
                status, out, err, _ = self.run_viewer(["-"] + size + options, [], data=noisy)
                self.assertEqual(status, 0, err)
                self.assertEqual(out, file_out)
                with open(self.path("ssim.txt")) as f:
                    self.assertEqual(f.read(), file_ssim)
                self.assertEqual(err, file_err if stream_err is None else stream_err)
                self.assertEqual(len(file_ssim.splitlines()), FRAMES - abs(offset))
        # A stats file that is the stream itself is refused, as one that is a file is.
        status, out, err, _ = self.run_viewer(
            ["--compare", "ref-yuv420p.yuv", "--psnr=/dev/stdin", "-"] + size, [], data=noisy)
        self.assertEqual((status, out), (4, ""))
        self.assertTrue(err.startswith('yuv-viewer: the stats file "/dev/stdin" is FILE\n'), err)

    def test_a_stream_cut_inside_a_frame_shows_the_whole_frames_then_a_reading_error(self):
        raw = self.reference("yuv420p")
        frame = len(raw) // FRAMES
        header = b"YUV4MPEG2 W%d H%d F25:1 C420jpeg\n" % (WIDTH, HEIGHT)
        y4m = header + b"".join(b"FRAME\n" + raw[i * frame:(i + 1) * frame] for i in range(3))
        # (what, the bytes, the viewer's arguments, how a frame shows)
        size = [str(HEIGHT), str(WIDTH)]
        rows = [
            ("raw, cut in the 4th frame", raw[:3 * frame + frame // 2], ["-"] + size,
             buffer_line),
            ("raw, cut in the 4th frame's chroma", raw[:4 * frame - 1],
             ["-p", "yuv420p", "-"] + size, buffer_line),
            ("Y4M, cut in the 4th frame", y4m + b"FRAME\n" + raw[:100], ["-"], buffer_line),
            ("Y4M, cut in the 4th FRAME line", y4m + b"FRA", ["-"], buffer_line),
            ("Y4M, a damaged 4th FRAME line", y4m + b"FRAMX\n" + raw[:frame], ["-"],
             buffer_line),
        ]
        for what, data, args, line in rows:
            with self.subTest(what):
                status, out, err, log = self.run_viewer(args, [PLAY], data=data)
                self.assertEqual((status, out, err), (3, STREAMED, "Reading error\n"))
                self.assertEqual(self.images(log),
                                 [line(raw[i * frame:i * frame + WIDTH * HEIGHT], WIDTH, HEIGHT)
                                  for i in range(3)])

    def test_stepping_back_within_the_frames_kept(self):
        raw = self.reference("yuv420p")
        frame = len(raw) // FRAMES
        lumas = [raw[i * frame:i * frame + WIDTH * HEIGHT] for i in range(FRAMES)]
        events = [key("Right")] * 3 + [key("Left")] * 2 + [key("End"), key("Home"), key("9"),
                                                           key("Return"), key("Right"), key("q")]
        status, out, err, log = self.run_viewer(["-i", "-", str(HEIGHT), str(WIDTH)], events,
                                                data=raw)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith("streaming frames\n"), out)
        shown = [0, 1, 2, 3, 2, 1, 3, 0, 7]
        self.assertEqual(self.images(log), [view_line(lumas[i], WIDTH, HEIGHT) for i in shown])
        # Going to 9 read on past the end and showed the last frame, the count
        # known from there on; the step after it shows nothing.
        self.assertEqual(self.counters(log),
                         ["%d / ?" % (i + 1) for i in shown[:-1]] + ["8 / 8"])

    def test_home_goes_to_the_oldest_frame_a_small_buffer_keeps(self):
        # 640 x 480 frames of 450 KiB: 1 MiB keeps two of them.
        width, height, frames = 640, 480, 5
        frame = width * height * 3 // 2
        data = random.Random(5).randbytes(frames * frame)
        lumas = [data[i * frame:i * frame + width * height] for i in range(frames)]
        events = [key("Right")] * 3 + [key("Home"), key("Left"), key("End"), key("Home"),
                                       key("q")]
        status, out, err, log = self.run_viewer(
            ["-i", "--stream-buffer", "1", "-", str(height), str(width)], events, data=data)
        self.assertEqual((status, err), (0, ""))
        shown = [0, 1, 2, 3, 2, 3, 2]
        self.assertEqual(self.images(log), [view_line(lumas[i], width, height) for i in shown])
        self.assertEqual(self.counters(log), ["%d / ?" % (i + 1) for i in shown])

    def test_saving_from_a_stream_names_it_in_the_current_folder_as_stdin(self):
        raw = self.reference("yuv420p")
        frame = len(raw) // FRAMES
        events = [key("Right"), key("s"), key("S"), key("h"), key("q")]
        status, out, err, log = self.run_viewer(
            ["-", "-i", "-video_size", "%dx%d" % (WIDTH, HEIGHT), "-pix_fmt", "yuv420p"], events,
            data=raw)
        self.assertEqual((status, err), (0, ""))
        self.assertIn("---> %s\nsaved stdin-000002.png\n---> %s\nsaved stdin-000002.yuv\n"
                      % (key("s"), key("S")), out)
        self.assertTrue(os.path.isfile(self.path("stdin-000002.png")))
        with open(self.path("stdin-000002.yuv"), "rb") as f:
            self.assertEqual(f.read(), raw[frame:2 * frame])
        # h: the histograms of the frame kept, drawn under the strip.
        self.assertTrue(any(line.startswith("aqtAddPolyline") for line in log))

    def test_the_window_compare_with_a_stream_measures_the_frames_shown(self):
        raw = self.reference("yuv420p")
        events = [key("Right"), key("Right"), key("Left"), key("d"), key("q")]
        status, out, err, log = self.run_viewer(
            ["-i", "--compare", "ref-yuv420p.yuv", "-", str(HEIGHT), str(WIDTH)], events,
            data=raw)
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith("streaming frames\n"), out)
        self.assertEqual(self.counters(log)[:4],
                         ["1 / ?  FILE", "2 / ?  FILE", "3 / ?  FILE", "2 / ?  FILE"])
        # FILE equals REF: each frame's PSNR-Y is infinite, the curve drawn
        # level once there is a frame measured.
        self.assertTrue(any(line.startswith("aqtAddPolyline") for line in log))

    def test_braces_move_the_offset_over_a_stream_within_the_frames_kept(self):
        raw = self.reference("yuv420p")
        frame = len(raw) // FRAMES
        lumas = [raw[i * frame:i * frame + WIDTH * HEIGHT] for i in range(FRAMES)]
        # FILE the stream, REF the file: FILE's frame 1 stays on screen as
        # its partner moves to REF's 2, then 0; then REF is shown (d, d).
        events = [key("Right"), key("}"), key("{"), key("{"), key("d"), key("d"), key("q")]
        status, out, err, log = self.run_viewer(
            ["-i", "--compare", "ref-yuv420p.yuv", "-", str(HEIGHT), str(WIDTH)], events,
            data=raw)
        self.assertEqual((status, err), (0, ""))
        self.assertEqual([c for c in self.counters(log) if "offset" in c or "FILE" in c][:5],
                         ["1 / ?  FILE", "2 / ?  FILE", "2 / ?  FILE  offset +1", "2 / ?  FILE",
                          "1 / ?  FILE  offset -1"])
        views = [line for line in self.images(log) if line.startswith("aqtAddImageView")]
        self.assertIn("gray8 %dx%d:%s " % (WIDTH, HEIGHT, fnv1a64(lumas[0])), views[-1])
        # The curve holds the pairs shown at the offset last moved to.
        self.assertTrue(any(line.startswith("aqtAddPolyline") for line in log))

    def test_standard_input_that_is_a_file_or_a_folder(self):
        raw = self.reference("yuv420p")
        del raw
        with open(self.path("ref-yuv420p.yuv"), "rb") as f:
            status, out, err, _ = self.run_viewer(["-", str(HEIGHT), str(WIDTH)], [], stdin=f)
        # A regular file: its frames are counted, and no option makes it a stream.
        self.assertEqual((status, out, err), (0, "%d frames\n" % FRAMES, ""))
        folder = os.open(self.dir, os.O_RDONLY)
        try:
            status, out, err, _ = self.run_viewer(["-", str(HEIGHT), str(WIDTH)], [],
                                                  stdin=folder)
        finally:
            os.close(folder)
        self.assertEqual((status, out, err),
                         (1, "", 'File error\nyuv-viewer: cannot read "-": Is a directory\n'))


if __name__ == "__main__":
    unittest.main()
