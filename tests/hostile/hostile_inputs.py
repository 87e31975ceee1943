#!/usr/bin/python3
"""Hostile inputs, end to end: the real programs (yuv-viewer on the scripted
terminal, yuv-viewer itself where no terminal is reached, io-driver) run on
hostile inputs, and each run must end with its defined status and exact
messages: never a crash, a hang or a sanitizer report.

One table (ROWS) drives both the tests and docs/hostile-inputs.md:

  hostile_inputs.py --viewer V --sdl-viewer S --io-driver D [--sanitized]
      runs every row
  hostile_inputs.py --markdown            prints the document
  hostile_inputs.py --check-markdown FILE fails when FILE differs from it

Each run gets a fresh scratch folder as its working directory; the rows name
their files relative to it."""

import argparse
import contextlib
import os
import resource
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest
from dataclasses import dataclass, field
from typing import Callable, List, Optional

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
# Every run is bounded by TIMEOUT; a run that needs longer has hung.
import bad_command_lines  # noqa: E402
from harness import TIMEOUT, Collector, feed_fifo, scratch_dir  # noqa: E402
SANITIZER_MARKS = ("AddressSanitizer", "runtime error:", "LeakSanitizer")
USAGE = bad_command_lines.USAGE
GIB = 1 << 30

# Programs a row can run; the command-line paths fill these in.
VIEWER = "yuv-viewer-scripted"
SDL_VIEWER = "yuv-viewer"
IO_DRIVER = "io-driver"


@dataclass
class Row:
    name: str
    programs: List[str]  # each is run with the same arguments and expectations
    args: List[str]
    what: str  # the input, for the document
    status: int
    stdout: str = ""
    stderr: str = ""
    setup: Optional[Callable[[str], None]] = None
    stdin: bytes = b""
    stdin_what: str = ""  # standard input in words, for the document
    events: List[str] = field(default_factory=list)  # scripted terminal events
    # (FILE, SIZE): truncates FILE to SIZE bytes once the frame count is out, then
    # sends the events (through a FIFO).
    truncate: Optional[tuple] = None
    address_limit: Optional[int] = None  # RLIMIT_AS in bytes; not under sanitizers
    # RLIMIT_FSIZE in bytes, with SIGXFSZ ignored (as a shell's trap '' XFSZ
    # leaves it), so that a write past it fails with EFBIG
    file_size_limit: Optional[int] = None
    # Extra check on the finished run: check(dir, stdout) raises on failure.
    check: Optional[Callable[[str, str], None]] = None
    check_what: str = ""  # what check verifies, for the document
    stderr_is_prefix: bool = False  # standard error only starts with stderr
    env: dict = field(default_factory=dict)  # set for the run ("" removes)
    root_only: bool = False  # the setup gives files to another user
    # Standard output: a pipe the test reads (""), "/dev/full", "no reader" (a
    # pipe whose reader has gone away, as after `| head -n 1`; the status is
    # then 128 + the signal's number for a program killed by one), or
    # "closed" (standard input and output both closed at the start).
    stdout_to: str = ""


# ---- setups -------------------------------------------------------------


@contextlib.contextmanager
def inside(d):
    """d as the working directory, so that a path under PATH_MAX relative to
    it can be reached even where d + path is longer."""
    before = os.getcwd()
    os.chdir(d)
    try:
        yield
    finally:
        os.chdir(before)


def write(name, data):
    def setup(d):
        with inside(d):
            if os.path.dirname(name):
                os.makedirs(os.path.dirname(name), exist_ok=True)
            with open(name, "wb") as out:
                out.write(data)
    return setup


def frames(name, height, width, count, extra=0):
    """A clip of count whole frames of a repeating pattern plus extra bytes."""
    size = (3 * height * width * count) // 2 + extra
    return write(name, bytes(i % 251 for i in range(size)))


def sparse(name, size):
    def setup(d):
        # As truncate(1) makes it: no block is written.
        with open(os.path.join(d, name), "wb") as out:
            out.truncate(size)
    return setup


def mkdir(name):
    return lambda d: os.mkdir(os.path.join(d, name))


def mkfifo(name):
    return lambda d: os.mkfifo(os.path.join(d, name))


def fifo_with_writer(name, data):
    """A FIFO whose writer writes data once the program opens it, then closes it."""
    def setup(d):
        path = os.path.join(d, name)
        os.mkfifo(path)
        feed_fifo(path, data)
    return setup


def deep_path(total):
    """A relative path of exactly total characters: folders of 200 characters
    (under NAME_MAX), then a file name that makes up the rest."""
    parts = []
    length = 0
    while total - length > 255:
        parts.append("d" * 200)
        length += 201
    parts.append("c" * (total - length))
    return os.path.join(*parts)


LONG_PATH = deep_path(4000)  # opens: under PATH_MAX (4096 with the terminator)
TOO_LONG_PATH = deep_path(4097)
# Outputs whose temporary's name, "." + name + a suffix, is too long: one for
# the name's limit (255 bytes), one for the path's (4095)
LONG_NAME = "n" * 254
LONG_OUTPUT_PATH = deep_path(4090)
LONG_TEXTS = {LONG_PATH: "a path of %d characters" % len(LONG_PATH),
              TOO_LONG_PATH: "a path of %d characters" % len(TOO_LONG_PATH),
              LONG_NAME: "a name of %d characters" % len(LONG_NAME),
              LONG_OUTPUT_PATH: "a path of %d characters" % len(LONG_OUTPUT_PATH)}


def long_clip(d):
    frames(LONG_PATH, 2, 2, 3)(d)


# ---- checks ---------------------------------------------------------------


def netpbm_raster(path):
    """The raster bytes of a PPM as netpbm's pamtopnm reads it: it rewrites
    the file with a canonical "P6\\nW H\\nMAXVAL\\n" header."""
    with open(path, "rb") as source:
        out = subprocess.run(["pamtopnm"], stdin=source, capture_output=True,
                             timeout=TIMEOUT, check=True).stdout
    lines = out.split(b"\n", 3)
    return lines[3]


def same_as_netpbm(name):
    def check(d, stdout):
        if shutil.which("pamtopnm") is None:
            # scripts/test installs netpbm: under CI a missing peer is a failure.
            if os.environ.get("CI") == "true":
                raise AssertionError("netpbm is missing under CI (scripts/install-deps)")
            raise unittest.SkipTest("netpbm is not installed")
        raster = netpbm_raster(os.path.join(d, name))
        ours = bytes(int(v) for v in stdout.split())
        if ours != raster:
            raise AssertionError("netpbm reads %r, io-driver %r" % (raster, ours))
    return check


def file_is(name, data):
    def check(d, stdout):
        with inside(d), open(name, "rb") as f:
            got = f.read()
        if got != data:
            raise AssertionError("%s holds %r, expected %r" % (name, got, data))
    return check


def only_file(name, data):
    """name holds data, and its folder holds nothing else (no temporary)."""
    def check(d, stdout):
        file_is(name, data)(d, stdout)
        with inside(d):
            entries = sorted(os.listdir(os.path.dirname(name) or "."))
        if entries != [os.path.basename(name)]:
            raise AssertionError("the folder holds %r" % entries)
    return check


NOBODY = 65534


def sticky_folder(d):
    os.mkdir(os.path.join(d, "shared"))
    os.chmod(os.path.join(d, "shared"), 0o1777)


def others_link_in_sticky_folder(d):
    """shared/out.txt: nobody's link, in a 1777 folder, to our private.txt."""
    sticky_folder(d)
    write("private.txt", OLD_OUTPUT)(d)
    os.symlink("../private.txt", os.path.join(d, "shared", "out.txt"))
    os.lchown(os.path.join(d, "shared", "out.txt"), NOBODY, NOBODY)


def others_file_in_sticky_folder(d):
    """shared/out.txt: nobody's file of mode 0666, in a 1777 folder."""
    sticky_folder(d)
    write("shared/out.txt", OLD_OUTPUT)(d)
    os.chown(os.path.join(d, "shared", "out.txt"), NOBODY, NOBODY)
    os.chmod(os.path.join(d, "shared", "out.txt"), 0o666)


def _absent(d, name):
    if os.path.exists(os.path.join(d, name)):
        raise AssertionError(name + " was created")


def shown(text):
    """text as a Markdown code span, with escapes for line ends and controls."""
    if isinstance(text, bytes):
        text = text.decode("latin-1")
    if text == "":
        return ""
    if text in LONG_TEXTS:
        return "*(%s)*" % LONG_TEXTS[text]
    out = []
    for c in text:
        if c == "\\":
            out.append("\\\\")
        elif c == "\n":
            out.append("\\n")
        elif c == "\r":
            out.append("\\r")
        elif c == "\t":
            out.append("\\t")
        elif ord(c) < 0x20 or 0x7f <= ord(c) < 0xa0:
            out.append("\\x%02x" % ord(c))
        else:
            out.append(c)
    return "`" + "".join(out).replace("|", "\\|") + "`"


# ---- the table ------------------------------------------------------------


PLAY = "1:{20, 10}:1"


def quit_event(width):
    # Right of the Play button (x > 45) and inside the Quit one for any width.
    return "1:{%d, 10}:1" % max(46, width - 1)


def viewer_run(name, what, args, setup, width, frame_count, **extra):
    """A viewer row that gets as far as the frame count and then quits."""
    q = quit_event(width)
    return Row(name, [VIEWER], args, what, 0,
               "%d frames\n---> %s\nExiting\n" % (frame_count, q), "",
               setup=setup, events=[q], **extra)


def bad_command_line(name, args, problem, what=None):
    return Row(name, [VIEWER, SDL_VIEWER], args, what or "the command line alone", 4, "",
               problem + "\n" + bad_command_lines.usage_after(args))


NO_SUCH_FILE = "No such file or directory"


def file_error_text(path, reason):
    """File error, then the line naming the file and why it cannot be read."""
    return 'File error\nyuv-viewer: cannot read "%s": %s\n' % (path, reason)


def file_error(name, what, path, reason, setup=None, **extra):
    return Row(name, [VIEWER], [path, "144", "176"], what, 1, "", file_error_text(path, reason),
               setup=setup, events=[PLAY], **extra)


NOT_RAW = "file is not in ppm raw format; cannot read"
NOT_TRUE_COLOR = "image is not true-color (24 bit); read failed"
SHORT_RASTER = "cannot read image data from file"
CANNOT_WRITE_IMAGE = "cannot write image data to file"
OPEN_FOR_WRITING = "cannot open file for writing"
CANNOT_READ_MATRIX = "cannot read matrix data from file"
CANNOT_WRITE_MATRIX = "cannot write matrix data to file"
NO_MATRIX_MEMORY = "cannot allocate memory for new matrix"


def ppm(name, data, status, stdout="", stderr="", what=None, command="ppm-read", **extra):
    return Row(name, [IO_DRIVER], [command, "in.ppm"], what or "in.ppm holds " + shown(data),
               status, stdout, stderr, setup=write("in.ppm", data), **extra)


# The PPM header cases, shared with the unit tests; the format is described
# at the top of the file.
PPM_HEADER_CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "io",
                                "ppm_header_cases.txt")
ESCAPES = {"n": b"\n", "r": b"\r", "t": b"\t", "v": b"\v", "f": b"\f", "\\": b"\\"}


def unescape(text):
    """The header and the raster bytes of a case's escaped text."""
    parts = [bytearray(), bytearray()]
    part = 0
    i = 0
    while i < len(text):
        c = text[i]
        if c == "|":
            part = 1
        elif c != "\\":
            parts[part] += c.encode("latin-1")
        elif text[i + 1] == "x":
            parts[part].append(int(text[i + 2:i + 4], 16))
            i += 3
        else:
            parts[part] += ESCAPES[text[i + 1]]
            i += 1
        i += 1
    return bytes(parts[0]), bytes(parts[1])


def ppm_header_rows():
    messages = {"short": SHORT_RASTER, "not-raw": NOT_RAW, "not-true-color": NOT_TRUE_COLOR}
    rows = []
    with open(PPM_HEADER_CASES, encoding="utf-8") as cases:
        for line in cases:
            if not line.strip() or line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            name, text, verdict = fields[:3]
            what = fields[3] if len(fields) > 3 else None
            header, rest = unescape(text)
            words = verdict.split()
            if words[0] != "ok":
                rows.append(ppm(name, header + rest, 1, stderr=messages[words[0]], what=what))
                continue
            raster = rest[:3 * int(words[1]) * int(words[2])]
            stdout = "".join("%d %d %d\n" % tuple(raster[i:i + 3])
                             for i in range(0, len(raster), 3))
            extra = {}
            if "netpbm" in words[3:]:
                extra = dict(check=same_as_netpbm("in.ppm"),
                             check_what="pamtopnm reads the same raster")
            rows.append(ppm(name, header + rest, 0, stdout, what=what, **extra))
    return rows


def matrix(name, rows, cols, data, status, stdout="", stderr="", what=None):
    return Row(name, [IO_DRIVER], ["matrix-read", str(rows), str(cols), "in.txt"],
               what or "in.txt holds " + shown(data), status, stdout, stderr,
               setup=write("in.txt", data))


def store(name, command, out, stdin, status, stderr, what):
    return Row(name, [IO_DRIVER], [command, "1", "2", out], what, status, "", stderr,
               stdin=stdin)


OLD_OUTPUT = b"old contents\n"


def capped_rewrite(name, command, out, cols, stdin, stdin_what, stderr, what):
    """out holds OLD_OUTPUT; io-driver rewrites it as 1 x cols under a 1 KiB
    file-size limit that the new contents pass."""
    return Row(name, [IO_DRIVER], [command, "1", str(cols), out], what, 1, "", stderr,
               stdin=stdin, stdin_what=stdin_what, setup=write(out, OLD_OUTPUT), file_size_limit=1024,
               check=only_file(out, OLD_OUTPUT),
               check_what="the old file is whole, byte for byte, and no temporary is left")


# 1920 x 1080 frames are 3110400 bytes; 5 GiB holds 1726 of them and a part.
FIVE_GIB = 5 * GIB

ROWS = [
    # -- the viewer's command line: checked before any terminal is opened
    *[bad_command_line(name, args, problem, what)
      for name, args, problem, what in bad_command_lines.CASES],
    # -- accepted dimensions
    viewer_run("height 12abc", "12abc reads as 12 (atoi); clip.raw: 2 frames of 12 x 12",
               ["clip.raw", "12abc", "12"], frames("clip.raw", 12, 12, 2), 12, 2),
    # -- the size from the file name
    viewer_run("size from the name", "clip_12x10.yuv: 2 frames of 12 x 10", ["clip_12x10.yuv"],
               frames("clip_12x10.yuv", 10, 12, 2), 12, 2),
    Row("size from the name, no such file", [VIEWER, SDL_VIEWER], ["clip_12x10.yuv"],
        "no clip_12x10.yuv: its size cannot be checked", 1, "",
        file_error_text("clip_12x10.yuv", "No such file or directory")),
    Row("size from the name, no frame in the file", [VIEWER, SDL_VIEWER], ["clip_12x10.yuv"],
        "clip_12x10.yuv of 100 bytes", 4, "",
        'yuv-viewer: the size 12x10 from the name "clip_12x10.yuv" fits no whole frame in the'
        " file's 100 bytes\n" + USAGE, setup=write("clip_12x10.yuv", bytes(100))),
    Row("65536 x 65536, empty file", [VIEWER], ["clip.raw", "65536", "65536"],
        "empty clip.raw; the buffers (4 GiB + 12 GiB) exceed a 1 GiB address space", 2,
        "0 frames\n", "Memory error\n", setup=write("clip.raw", b""), events=[PLAY],
        address_limit=GIB),
    Row("2147483647 x 1, empty file", [VIEWER], ["clip.raw", "2147483647", "1"],
        "empty clip.raw; the buffers (2 GiB + 6 GiB) exceed a 1 GiB address space", 2,
        "0 frames\n", "Memory error\n", setup=write("clip.raw", b""), events=[PLAY],
        address_limit=GIB),
    viewer_run("16384 x 16384, empty file",
               "empty clip.raw; 1 GiB of zero-filled buffers that are never written",
               ["clip.raw", "16384", "16384"], write("clip.raw", b""), 16384, 0),
    # -- no graphics terminal
    Row("no display", [SDL_VIEWER], ["clip.raw", "2", "2"], "clip.raw of 1 frame of 2 x 2",
        5, "", "Cannot open the graphics terminal: ", setup=frames("clip.raw", 2, 2, 1),
        stderr_is_prefix=True, env={"DISPLAY": "", "WAYLAND_DISPLAY": "", "SDL_VIDEODRIVER": ""}),
    Row("no display and no text terminal", [SDL_VIEWER], ["clip.raw", "2", "2"],
        "clip.raw of 1 frame of 2 x 2; no controlling terminal", 5, "",
        "Cannot open the graphics terminal: no display (DISPLAY and WAYLAND_DISPLAY are not "
        "set) and no text terminal (/dev/tty is not a terminal); run it with a display for "
        "the window or in a terminal for the text terminal, or choose with "
        "YUV_VIEWER_TERMINAL=window, text or browser\n", setup=frames("clip.raw", 2, 2, 1),
        env={"DISPLAY": "", "WAYLAND_DISPLAY": "", "SDL_VIDEODRIVER": ""}),
    Row("unknown terminal asked for", [SDL_VIEWER], ["clip.raw", "2", "2"],
        "clip.raw of 1 frame of 2 x 2", 5, "",
        "Cannot open the graphics terminal: YUV_VIEWER_TERMINAL is \"console\"; it must be "
        "window, text or browser (or unset to choose)\n", setup=frames("clip.raw", 2, 2, 1),
        env={"YUV_VIEWER_TERMINAL": "console"}),
    Row("text terminal without a terminal", [SDL_VIEWER], ["clip.raw", "2", "2"],
        "clip.raw of 1 frame of 2 x 2; no controlling terminal", 5, "",
        "Cannot open the graphics terminal: YUV_VIEWER_TERMINAL is \"text\" but /dev/tty is "
        "not a terminal\n", setup=frames("clip.raw", 2, 2, 1),
        env={"YUV_VIEWER_TERMINAL": "text"}),
    Row("scripted terminal without its script", [VIEWER], ["clip.raw", "2", "2"],
        "clip.raw of 1 frame of 2 x 2", 5, "", "Cannot open the graphics terminal: ",
        setup=frames("clip.raw", 2, 2, 1), stderr_is_prefix=True,
        env={"AQT_SCRIPT_LOG": "", "AQT_SCRIPT_EVENTS": ""}),
    # -- the video file
    file_error("missing file", "no such file", "missing.raw", NO_SUCH_FILE),
    file_error("empty path", "the path is empty", "", NO_SUCH_FILE),
    file_error("directory", "a folder", "folder", "Is a directory", mkdir("folder")),
    Row("FIFO", [VIEWER], ["fifo", "144", "176"],
        "a FIFO whose writer writes 2 frames of 144 x 176 and 100 bytes, then closes it", 3,
        "streaming frames\n---> %s\nRunning video...\n" % PLAY, "Reading error\n",
        setup=fifo_with_writer("fifo", bytes(3 * 144 * 176 + 100)), events=[PLAY]),
    file_error("symbolic link loop", "a symbolic link to itself", "loop",
               "Too many levels of symbolic links",
               lambda d: os.symlink("loop", os.path.join(d, "loop"))),
    Row("/dev/zero", [VIEWER], ["-i", "/dev/zero", "144", "176"],
        "an endless character device, played with -i and quit while it plays", 0,
        "streaming frames\n---> %s\nRunning video...\n---> %s\nExiting\n"
        % (PLAY, quit_event(176)), "", events=[PLAY, quit_event(176)]),
    Row("/dev/stdin", [VIEWER], ["/dev/stdin", "144", "176"],
        "standard input is a pipe of 2 frames, read as a stream", 0,
        "streaming frames\n---> %s\nRunning video...\n" % PLAY, "",
        stdin=bytes(3 * 144 * 176), events=[PLAY]),
    file_error("/dev/tty without a terminal",
               "a character device whose open fails: no controlling terminal", "/dev/tty",
               "No such device or address"),
    Row("4097-character path", [VIEWER], [TOO_LONG_PATH, "144", "176"],
        "a path of 4097 characters (over PATH_MAX)", 1, "",
        'File error\nyuv-viewer: cannot read "' + TOO_LONG_PATH[:40], events=[PLAY],
        stderr_is_prefix=True),
    viewer_run("4000-character path", "a clip of 3 frames of 2 x 2 at a path of 4000 characters",
               [LONG_PATH, "2", "2"], long_clip, 2, 3),
    viewer_run("empty file", "empty clip.raw", ["clip.raw", "144", "176"],
               write("clip.raw", b""), 176, 0),
    viewer_run("sparse 5 GiB, 1920 x 1080", "sparse clip.raw of 5 GiB (truncate), not played",
               ["clip.raw", "1080", "1920"], sparse("clip.raw", FIVE_GIB), 1920, 1726),
    viewer_run("sparse 5 GiB, 1 x 1", "sparse clip.raw of 5 GiB: more than 2^31 frames",
               ["clip.raw", "1", "1"], sparse("clip.raw", FIVE_GIB), 1, 3579139413),
    Row("truncated while open", [VIEWER], ["clip.raw", "4", "6"],
        "clip.raw of 3 frames of 6 x 4, truncated to 0 bytes after the frame count, then Play",
        3, "3 frames\n---> 1:{20, 10}:1\nRunning video...\n", "Reading error\n",
        setup=frames("clip.raw", 4, 6, 3), events=[PLAY], truncate=("clip.raw", 0)),
    # -- PPM headers and rasters (io-driver ppm-read prints one pixel a line),
    # from tests/io/ppm_header_cases.txt, which the unit tests read too
    *ppm_header_rows(),
    Row("huge image from a pipe", [IO_DRIVER], ["ppm-read", "/dev/stdin"],
        "a pipe: the header claims 30 GB, 20 bytes follow (memory grows with the input)", 1,
        "", SHORT_RASTER, stdin=b"P6\n100000 100000\n255\n" + bytes(20)),
    Row("image from a pipe", [IO_DRIVER], ["ppm-read", "/dev/stdin"], "a pipe", 0,
        "1 2 3\n", "", stdin=b"P6\n1 1\n255\n\x01\x02\x03"),
    Row("directory as image", [IO_DRIVER], ["ppm-read", "folder"], "a folder", 1, "", NOT_RAW,
        setup=mkdir("folder")),
    Row("missing image", [IO_DRIVER], ["ppm-read", "missing.ppm"], "no such file", 1, "",
        "cannot open file for reading"),
    ppm("header offset", b"P6\n# one\n# two\n2 1\n255\nabcdef", 0, "2 1 23\n",
        command="ppm-header", what="two comment lines; ppm-header prints width height offset"),
    # -- writing images
    Row("image into a missing folder", [IO_DRIVER], ["ppm-write", "1", "1", "no/such/out.ppm"],
        "output in a folder that does not exist", 1, "", OPEN_FOR_WRITING, stdin=b"abc"),
    Row("image onto a folder", [IO_DRIVER], ["ppm-write", "1", "1", "folder"],
        "output path is a folder", 1, "", OPEN_FOR_WRITING, stdin=b"abc", setup=mkdir("folder")),
    Row("image onto a full disk", [IO_DRIVER], ["ppm-write", "1", "1", "/dev/full"],
        "/dev/full: every write fails with ENOSPC", 1, "", CANNOT_WRITE_IMAGE, stdin=b"abc"),
    Row("image of 0 rows", [IO_DRIVER], ["ppm-write", "0", "1", "out.ppm"],
        "no image has 0 rows", 1, "", CANNOT_WRITE_IMAGE,
        check=lambda d, out: _absent(d, "out.ppm"), check_what="out.ppm is not created"),
    Row("image of -1 columns", [IO_DRIVER], ["ppm-write", "1", "-1", "out.ppm"],
        "no image has -1 columns", 1, "", CANNOT_WRITE_IMAGE,
        check=lambda d, out: _absent(d, "out.ppm"), check_what="out.ppm is not created"),
    Row("image written", [IO_DRIVER], ["ppm-write", "1", "1", "out.ppm"],
        "3 bytes on standard input", 0, "", "", stdin=b"abc",
        check=file_is("out.ppm", b"P6\n1 1\n255\nabc"), check_what='out.ppm is "P6\\n1 1\\n255\\nabc"'),
    capped_rewrite("image rewrite past the file-size limit", "ppm-write", "out.ppm", 400,
                   bytes(1200), "1200 zero bytes", CANNOT_WRITE_IMAGE, "out.ppm holds %s" % shown(OLD_OUTPUT)),
    capped_rewrite("image rewrite past the file-size limit, 254-byte name", "ppm-write",
                   LONG_NAME, 400, bytes(1200), "1200 zero bytes", CANNOT_WRITE_IMAGE,
                   "the output's name is 254 bytes long and holds %s" % shown(OLD_OUTPUT)),
    capped_rewrite("image rewrite past the file-size limit, 4090-byte path", "ppm-write",
                   LONG_OUTPUT_PATH, 400, bytes(1200), "1200 zero bytes", CANNOT_WRITE_IMAGE,
                   "the output's path is 4090 bytes long and holds %s" % shown(OLD_OUTPUT)),
    # -- matrix files (io-driver matrix-read prints "%.17g", a matrix row a line)
    matrix("too few numbers", 2, 2, b"1 2 3\n", 1, stderr=CANNOT_READ_MATRIX),
    matrix("garbage", 2, 2, b"1 2 x 4\n", 1, stderr=CANNOT_READ_MATRIX),
    matrix("number with trailing garbage", 1, 2, b"1 2abc\n", 1, stderr=CANNOT_READ_MATRIX),
    matrix("comma decimal", 1, 1, b"1,5\n", 1, stderr=CANNOT_READ_MATRIX),
    matrix("+1", 1, 1, b"+1\n", 0, "1\n"),
    matrix("-inf", 1, 1, b"-inf\n", 0, "-inf\n"),
    matrix("nan", 1, 1, b"nan\n", 0, "nan\n"),
    matrix("0x1p3", 1, 1, b"0x1p3\n", 0, "8\n"),
    matrix("1e400", 1, 1, b"1e400\n", 0, "inf\n"),
    matrix("1e-400", 1, 1, b"1e-400\n", 0, "0\n"),
    matrix("1e-320", 1, 1, b"1e-320\n", 0, "9.9998886718268301e-321\n",
           what="in.txt holds a subnormal number"),
    matrix("-0", 1, 1, b"-0\n", 0, "-0\n"),
    matrix("nan(123)", 1, 1, b"nan(123)\n", 0, "nan\n"),
    matrix("0x1p99999", 1, 1, b"0x1p99999\n", 0, "inf\n"),
    matrix("1e", 1, 1, b"1e\n", 1, stderr=CANNOT_READ_MATRIX),
    matrix("0x", 1, 1, b"0x\n", 1, stderr=CANNOT_READ_MATRIX),
    matrix("no final line end", 2, 2, b"1 2\n3 4", 0, "1 2\n3 4\n"),
    matrix("CRLF and tabs", 2, 2, b"1\t2\r\n3\t4\r\n", 0, "1 2\n3 4\n"),
    matrix("empty matrix", 1, 1, b"", 1, stderr=CANNOT_READ_MATRIX, what="empty in.txt"),
    matrix("token of 5000 digits", 1, 1, b"1" * 5000 + b"\n", 1, stderr=CANNOT_READ_MATRIX,
           what="in.txt holds one token of 5000 digits (longer than any number read)"),
    matrix("100000 x 100000 from 4 bytes", 100000, 100000, b"1 2\n", 1,
           stderr=CANNOT_READ_MATRIX, what="in.txt holds 2 numbers (nothing is allocated)"),
    matrix("matrix 2147483647 x 2147483647", 2147483647, 2147483647, b"1 2\n", 1,
           stderr=NO_MATRIX_MEMORY, what="in.txt holds 2 numbers; rows x cols is 4.6e18"),
    matrix("cols 0", 3, 0, b"", 0, what="empty in.txt; no numbers wanted"),
    matrix("rows -1", -1, 2, b"1 2\n", 1, stderr=CANNOT_READ_MATRIX,
           what="in.txt holds 2 numbers; no matrix has -1 rows"),
    Row("matrix of -1 rows stored", [IO_DRIVER], ["matrix-store", "-1", "2", "out.txt"],
        "no matrix has -1 rows", 1, "", CANNOT_WRITE_MATRIX,
        check=lambda d, out: _absent(d, "out.txt"), check_what="out.txt is not created"),
    Row("huge matrix from a pipe", [IO_DRIVER], ["matrix-read", "100000", "100000", "/dev/stdin"],
        "a pipe with 2 numbers (memory grows with the input)", 1, "", CANNOT_READ_MATRIX,
        stdin=b"1 2\n"),
    Row("matrix from a pipe", [IO_DRIVER], ["matrix-read", "2", "2", "/dev/stdin"], "a pipe", 0,
        "1 2\n3 4\n", "", stdin=b"1 2\n3 4"),
    Row("sparse 5 GiB matrix", [IO_DRIVER], ["matrix-read", "1", "1", "in.txt"],
        "sparse in.txt of 5 GiB: one endless token of NUL bytes", 1, "", CANNOT_READ_MATRIX,
        setup=sparse("in.txt", FIVE_GIB)),
    Row("directory as matrix", [IO_DRIVER], ["matrix-read", "1", "1", "folder"], "a folder", 1,
        "", CANNOT_READ_MATRIX, setup=mkdir("folder")),
    Row("missing matrix", [IO_DRIVER], ["matrix-read", "1", "1", "missing.txt"], "no such file",
        1, "", "\n\nProblem !! Can't find the file named 'missing.txt'\n\n"),
    # -- writing matrices
    store("matrix into a missing folder", "matrix-store", "no/such/out.txt", b"1 2", 1,
          OPEN_FOR_WRITING, "output in a folder that does not exist"),
    store("matrix onto a folder", "matrix-store", "/tmp", b"1 2", 1, OPEN_FOR_WRITING,
          "output path is a folder"),
    store("matrix onto a full disk", "matrix-store", "/dev/full", b"1 2", 1, CANNOT_WRITE_MATRIX,
          "/dev/full: every write fails with ENOSPC"),
    store("bytes onto a full disk", "uc-store", "/dev/full", b"1 2", 1, CANNOT_WRITE_MATRIX,
          "/dev/full: every write fails with ENOSPC"),
    store("bytes into a missing folder", "uc-store", "no/such/out.txt", b"1 2", 1,
          OPEN_FOR_WRITING, "output in a folder that does not exist"),
    capped_rewrite("bytes rewrite past the file-size limit, 254-byte name", "uc-store",
                   LONG_NAME, 600, b"200 " * 600, '`200 ` 600 times', CANNOT_WRITE_MATRIX,
                   "the output's name is 254 bytes long and holds %s" % shown(OLD_OUTPUT)),
    capped_rewrite("matrix rewrite past the file-size limit, 4090-byte path", "matrix-store",
                   LONG_OUTPUT_PATH, 200, b"1 " * 200, '`1 ` 200 times', CANNOT_WRITE_MATRIX,
                   "the output's path is 4090 bytes long and holds %s" % shown(OLD_OUTPUT)),
    Row("another user's link in a sticky folder", [IO_DRIVER],
        ["matrix-store", "1", "2", "shared/out.txt"],
        "shared/ is 1777; shared/out.txt is nobody's link to ../private.txt, which holds %s "
        "(run as root)" % shown(OLD_OUTPUT), 1, "", OPEN_FOR_WRITING, stdin=b"1 2",
        setup=others_link_in_sticky_folder, root_only=True,
        check=file_is("private.txt", OLD_OUTPUT),
        check_what="private.txt is whole, byte for byte"),
    Row("another user's file in a sticky folder", [IO_DRIVER],
        ["matrix-store", "1", "2", "shared/out.txt"],
        "shared/ is 1777; shared/out.txt is nobody's, of mode 0666, and holds %s (run as root)"
        % shown(OLD_OUTPUT), 1, "", OPEN_FOR_WRITING, stdin=b"1 2",
        setup=others_file_in_sticky_folder, root_only=True,
        check=only_file("shared/out.txt", OLD_OUTPUT),
        check_what="shared/out.txt is whole, byte for byte, and no temporary is left"),
    Row("matrix of 0 rows", [IO_DRIVER], ["matrix-store", "0", "3", "out.txt"],
        "no numbers wanted", 0, "", "", check=file_is("out.txt", b""),
        check_what="out.txt is empty"),
    # -- standard descriptors and outputs that fail
    Row("standard output /dev/full", [VIEWER], ["clip.raw", "2", "2"],
        "clip.raw of 1 frame of 2 x 2", 7, "",
        "Cannot write to standard output: No space left on device\n",
        setup=frames("clip.raw", 2, 2, 1), events=[PLAY], stdout_to="/dev/full"),
    Row("PSNR on /dev/full", [VIEWER], ["--compare", "ref.raw", "--psnr", "clip.raw", "2", "2"],
        "clip.raw and ref.raw of 3 frames of 2 x 2", 7, "",
        "Cannot write to standard output: No space left on device\n",
        setup=lambda d: (frames("clip.raw", 2, 2, 3)(d), frames("ref.raw", 2, 2, 3)(d)),
        stdout_to="/dev/full"),
    Row("PSNR to a reader gone", [VIEWER], ["--compare", "ref.raw", "--psnr", "clip.raw", "2", "2"],
        "clip.raw and ref.raw of 3 frames of 2 x 2", 141, "", "",
        setup=lambda d: (frames("clip.raw", 2, 2, 3)(d), frames("ref.raw", 2, 2, 3)(d)),
        stdout_to="no reader"),
    Row("huge frames, none in the file", [VIEWER],
        ["-p", "yuv444p16le", "-s", "65535x65535", "small.yuv"],
        "small.yuv of 100 bytes: a frame would be 25.8 GB, none is whole, so none is read "
        "and no frame buffer is made", 0, "0 frames\n---> 1:{65500, 5}:1\nExiting\n", "",
        setup=write("small.yuv", bytes(100)), events=["1:{65500, 5}:1"]),
    Row("help on /dev/full", [VIEWER, SDL_VIEWER], ["-h"], "the command line alone", 7, "",
        "Cannot write to standard output: No space left on device\n", stdout_to="/dev/full"),
    Row("standard input and output closed", [VIEWER], ["clip.raw", "2", "2"],
        "clip.raw of 1 frame of 2 x 2; both are opened on /dev/null first, so the trace "
        "goes there and no descriptor the viewer makes lands on 0 or 1", 0, "", "",
        setup=frames("clip.raw", 2, 2, 1), events=[PLAY, quit_event(2)], stdout_to="closed"),
    Row("special values stored", [IO_DRIVER], ["matrix-store", "1", "4", "out.txt"],
        "four special values", 0, "", "", stdin=b"-inf nan 1e400 -0",
        check=file_is("out.txt", b"    -inf      nan      inf -0.00000000 \n"),
        check_what='out.txt is printf("%8.8lf ") of each, a line end after the row'),
]

PROGRAM_NAMES = {VIEWER: "yuv-viewer (scripted terminal)", SDL_VIEWER: "yuv-viewer",
                 IO_DRIVER: "io-driver"}

# ---- running a row --------------------------------------------------------


def _feed(stream, data):
    try:
        stream.write(data)
    except OSError:
        pass  # the program ended without reading all of it
    try:
        stream.close()
    except OSError:
        pass


def run_row(row, program, path, d):
    """Runs one row's program in folder d; returns (status, stdout, stderr)."""
    if row.setup:
        row.setup(d)
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "AQT_SCRIPT_LOG", "AQT_SCRIPT_EVENTS")}
    events_fd = None
    if program == VIEWER:
        events = os.path.join(d, "events")
        env.update(AQT_SCRIPT_LOG=os.path.join(d, "calls.log"), AQT_SCRIPT_EVENTS=events)
        if row.truncate:
            os.mkfifo(events)
            # Read-write, so that neither side blocks in open.
            events_fd = os.open(events, os.O_RDWR)
        else:
            with open(events, "w") as out:
                out.write("".join(e + "\n" for e in row.events))

    for name, value in row.env.items():
        if value:
            env[name] = value
        else:
            env.pop(name, None)

    limit = row.address_limit
    closed = row.stdout_to == "closed"

    def preexec():
        if limit:
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        if row.file_size_limit:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (row.file_size_limit, row.file_size_limit))
        if closed:
            os.close(0)
            os.close(1)
    stdout = subprocess.PIPE
    if row.stdout_to == "/dev/full":
        stdout = open("/dev/full", "wb")
    elif row.stdout_to == "no reader":
        # The reader is gone before the program starts, so that no write of
        # its can land in the pipe first.
        reader, writer = os.pipe()
        os.close(reader)
        stdout = os.fdopen(writer, "wb")

    deadline = time.monotonic() + TIMEOUT
    # A session of its own: without a display the viewer would otherwise
    # take the controlling terminal (the text terminal) of whoever runs the
    # tests.
    child = subprocess.Popen([path] + row.args, cwd=d, env=env, stdin=subprocess.PIPE,
                             start_new_session=True,
                             stdout=stdout, stderr=subprocess.PIPE, preexec_fn=preexec)
    if stdout is not subprocess.PIPE:
        stdout.close()
    try:
        out = Collector(child.stdout or open(os.devnull, "rb"))
        err = Collector(child.stderr)
        # In a thread: a program that never reads its input must not block us.
        feeder = threading.Thread(target=_feed, args=(child.stdin, row.stdin), daemon=True)
        feeder.start()
        if events_fd is not None:
            if out.wait(lambda text: " frames\n" in text, deadline - time.monotonic()):
                name, size = row.truncate
                os.truncate(os.path.join(d, name), size)
            # Kept open until the end: closed before the viewer opens the
            # FIFO, it would drop what was written.
            os.write(events_fd, "".join(e + "\n" for e in row.events).encode())
        try:
            status = child.wait(max(0.0, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
            raise AssertionError("%s hung: no end within %gs; stdout %r, stderr %r" %
                                 (PROGRAM_NAMES[program], TIMEOUT, out.data(), err.data()))
        out.join(TIMEOUT)
        err.join(TIMEOUT)
        feeder.join(TIMEOUT)
        if row.stdout_to == "no reader" and status < 0:
            status = 128 - status
        return status, out.text(), err.text()
    finally:
        if events_fd is not None:
            os.close(events_fd)
        if child.poll() is None:
            child.kill()
            child.wait()
        for stream in (child.stdout, child.stderr):
            if stream is not None:
                stream.close()


class HostileInputTest(unittest.TestCase):
    paths = {}
    sanitized = False
    maxDiff = None

    def run_one(self, row, program):
        if row.address_limit and self.sanitized:
            self.skipTest("the sanitizers reserve more address space than the limit")
        if row.root_only and os.geteuid() != 0:
            if os.environ.get("CI") == "true":
                self.fail("the row needs root, which CI is")
            self.skipTest("needs root, to give files to another user")
        d = scratch_dir(self, "hostile-")
        status, out, err = run_row(row, program, self.paths[program], d)
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, err, "sanitizer report:\n" + err)
        self.assertGreaterEqual(status, 0, "killed by signal %d; stderr:\n%s" % (-status, err))
        if row.stderr_is_prefix:
            self.assertTrue(err.startswith(row.stderr), "stderr %r" % err)
            err = row.stderr
        self.assertEqual((status, out, err), (row.status, row.stdout, row.stderr))
        if row.check:
            row.check(d, out)


def _add_tests():
    for index, row in enumerate(ROWS):
        for program in row.programs:
            slug = "".join(c if c.isalnum() else "_" for c in row.name.lower())
            suffix = "" if len(row.programs) == 1 else "_" + program.replace("-", "_")

            def test(self, row=row, program=program):
                self.run_one(row, program)

            test.__doc__ = "%s: %s" % (PROGRAM_NAMES[program], row.name)
            setattr(HostileInputTest, "test_%02d_%s%s" % (index, slug, suffix), test)


_add_tests()

# ---- the document ---------------------------------------------------------


def markdown():
    lines = [
        "# Hostile inputs",
        "",
        "Every row is run, in the Release and in the sanitizer build, by",
        "`tests/hostile/hostile_inputs.py` (CTest `hostile_inputs`): the program must end",
        "with exactly this status, standard output and standard error, within %g seconds," % TIMEOUT,
        "with no sanitizer report. This file is generated from the same table:",
        "",
        "    /usr/bin/python3 tests/hostile/hostile_inputs.py --markdown > docs/hostile-inputs.md",
        "",
        "and CTest `hostile_inputs_doc` fails when it differs from the table.",
        "",
        "Texts are shown with `\\n` for a line end; an empty cell is empty output.",
        "Files are made in a fresh folder that is the program's working directory.",
        "io-driver runs one io_stuff function: `ppm-read` prints the pixels one a line,",
        "`ppm-header` the width, height and raster offset, `matrix-read` the values",
        'with `"%.17g"`, one matrix row a line. The PPM header rows come from',
        "`tests/io/ppm_header_cases.txt`, which the io unit tests read as well.",
        "",
        "| Row | Program | Arguments | Input | Status | Standard output | Standard error |",
        "|---|---|---|---|---|---|---|",
    ]
    for row in ROWS:
        what = row.what
        if row.stdin_what:
            what += "; standard input: " + row.stdin_what
        elif row.stdin:
            what += "; standard input %s" % shown(row.stdin)
        if row.events:
            what += "; events %s" % ", ".join(shown(e) for e in row.events)
        for name, value in sorted(row.env.items()):
            what += "; %s %s" % (name, "set to " + shown(value) if value else "not set")
        if row.stdout_to:
            what += "; standard output %s" % {
                "/dev/full": "/dev/full", "no reader": "a pipe whose reader has gone away"}.get(
                    row.stdout_to, "and input closed")
        if row.address_limit:
            what += "; address space limited to %d MiB (not under the sanitizers)" % (
                row.address_limit >> 20)
        if row.file_size_limit:
            what += "; file size limited to %d bytes, SIGXFSZ ignored" % row.file_size_limit
        if row.check_what:
            what += "; also checked: " + row.check_what
        cells = [row.name.replace("|", "\\|"),
                 ", ".join(PROGRAM_NAMES[p] for p in row.programs),
                 " ".join(shown(a) if a else "`\"\"`" for a in row.args),
                 what, str(row.status), shown(row.stdout),
                 shown(row.stderr) + (" and the reason" if row.stderr_is_prefix else "")]
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--viewer", help="yuv-viewer linked with the scripted terminal")
    parser.add_argument("--sdl-viewer", help="yuv-viewer")
    parser.add_argument("--io-driver", help="io-driver")
    parser.add_argument("--sanitized", action="store_true",
                        help="the programs are built with the sanitizers")
    parser.add_argument("--markdown", action="store_true", help="print docs/hostile-inputs.md")
    parser.add_argument("--check-markdown", metavar="FILE",
                        help="fail when FILE differs from the generated document")
    options, rest = parser.parse_known_args()
    if options.markdown:
        sys.stdout.write(markdown())
        return 0
    if options.check_markdown:
        with open(options.check_markdown) as f:
            committed = f.read()
        if committed != markdown():
            sys.stderr.write("%s is out of date; regenerate it with\n"
                             "  /usr/bin/python3 %s --markdown > %s\n" %
                             (options.check_markdown, sys.argv[0], options.check_markdown))
            return 1
        return 0
    if not (options.viewer and options.sdl_viewer and options.io_driver):
        parser.error("--viewer, --sdl-viewer and --io-driver are needed to run the rows")
    HostileInputTest.paths = {VIEWER: options.viewer, SDL_VIEWER: options.sdl_viewer,
                              IO_DRIVER: options.io_driver}
    HostileInputTest.sanitized = options.sanitized
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
