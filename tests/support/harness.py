"""Helpers shared by the Python tests: bounded waits, child processes whose
output threads collect, an Xvfb server with screenshots of its windows, and
the pixels of xwd and PPM screenshots.

Standard library only (numpy is for the tests that compare pictures), so
that every test program can use it.

Run as a program, it is the one virtual display of the shell scripts too:

    harness.py with-display WIDTHxHEIGHT COMMAND [ARG...]

runs COMMAND on a fresh Xvfb screen of that size (24-bit), with DISPLAY set
to it and WAYLAND_DISPLAY unset, and ends with COMMAND's status once the
server has ended."""

import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

# Every wait is bounded; CI machines are slow, so the bound is generous.
TIMEOUT = float(os.environ.get("YUV_TEST_TIMEOUT", "20"))


def wait_until(predicate, what, timeout=TIMEOUT, interval=0.01):
    """Polls predicate until it is true; fails with `what` after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


def without_refused_allocation_notes(stderr):
    """stderr without the address sanitizer's own note on each allocation it
    refused (with allocator_may_return_null=1), which the program then
    reports itself."""
    return re.sub(r"==\d+==WARNING: AddressSanitizer failed to allocate .*\n", "", stderr)


def scratch_dir(test, prefix):
    """A fresh folder, removed when the test case ends."""
    path = tempfile.mkdtemp(prefix=prefix)
    test.addCleanup(shutil.rmtree, path, ignore_errors=True)
    return path


def feed_fifo(path, data, timeout=TIMEOUT):
    """Writes data into the FIFO at path once a reader opens it, then closes
    it, on a thread of its own (returned, started). Its open does not block
    (ENXIO until there is a reader), so a reader that never comes costs the
    thread timeout seconds and no more; a reader that ends early ends the
    write."""
    def write_when_read():
        deadline = time.monotonic() + timeout
        while True:
            try:
                fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError:
                if time.monotonic() > deadline:
                    return
                time.sleep(0.005)
        os.set_blocking(fd, True)
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(fd, view):]
        except OSError:
            pass
        finally:
            os.close(fd)
    thread = threading.Thread(target=write_when_read, daemon=True)
    thread.start()
    return thread


class Collector:
    """Reads a stream to its end in a thread, keeping everything read."""

    def __init__(self, stream):
        self._data = bytearray()
        self._lock = threading.Condition()
        self._done = False
        self._thread = threading.Thread(target=self._run, args=(stream,), daemon=True)
        self._thread.start()

    def _run(self, stream):
        while True:
            chunk = os.read(stream.fileno(), 65536)
            with self._lock:
                if not chunk:
                    self._done = True
                    self._lock.notify_all()
                    return
                self._data += chunk
                self._lock.notify_all()

    def data(self):
        with self._lock:
            return bytes(self._data)

    def text(self):
        with self._lock:
            return self._data.decode("utf-8", "replace")

    def _wait(self, predicate, timeout):
        """(text, None) once predicate(text read so far) holds, or (text, why
        not) once the stream has ended or timeout seconds have passed."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                text = self._data.decode("utf-8", "replace")
                if predicate(text):
                    return text, None
                if self._done:
                    return text, "output ended before"
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return text, "timed out waiting for"
                self._lock.wait(remaining)

    def wait(self, predicate, timeout=TIMEOUT):
        """Whether predicate(text read so far) comes to hold before the stream
        ends and within timeout seconds."""
        return self._wait(predicate, timeout)[1] is None

    def wait_for(self, predicate, what, timeout=TIMEOUT):
        """Waits until predicate(text read so far) holds, else fails naming
        what; returns the text."""
        text, failure = self._wait(predicate, timeout)
        if failure:
            raise AssertionError("%s %s:\n%s" % (failure, what, text))
        return text

    def join(self, timeout):
        self._thread.join(timeout)


class Child:
    """A child process with its standard output and error collected. With
    stdin=subprocess.PIPE, send() writes lines to it."""

    def __init__(self, argv, env=None, cwd=None, preexec_fn=None, stdin=subprocess.DEVNULL,
                 user=None):
        """user: (uid, gid) to run as, None for ours."""
        self.argv = argv
        who = {} if user is None else dict(user=user[0], group=user[1], extra_groups=[])
        self.process = subprocess.Popen(argv, stdin=stdin, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env, cwd=cwd,
                                        preexec_fn=preexec_fn, **who)
        self.stdout = Collector(self.process.stdout)
        self.stderr = Collector(self.process.stderr)
        self._matched = 0  # stdout characters that expect_line has gone past

    def send(self, *lines):
        """Writes each line and a line end to standard input."""
        self.process.stdin.write("".join(line + "\n" for line in lines).encode())
        self.process.stdin.flush()

    def expect_line(self, prefix, timeout=TIMEOUT):
        """The next whole line of standard output, after the one the last call
        returned, that starts with prefix; the lines in between are skipped."""
        found = []

        def seen(text):
            start = self._matched
            while True:
                end = text.find("\n", start)
                if end < 0:
                    return False
                if text.startswith(prefix, start):
                    found.append((text[start:end], end + 1))
                    return True
                start = end + 1
        self.stdout.wait_for(seen, "a line starting %r on stdout" % prefix, timeout)
        line, self._matched = found[0]
        return line

    def _close_stdin(self):
        if self.process.stdin is not None:
            try:
                self.process.stdin.close()
            except BrokenPipeError:
                pass

    def wait_stdout(self, text, timeout=TIMEOUT):
        """Waits until standard output contains text; returns all of it."""
        return self.stdout.wait_for(lambda out: text in out, repr(text) + " on stdout", timeout)

    def finish(self, timeout=TIMEOUT):
        """Waits for the end; returns (status, stdout, stderr). Kills it on timeout."""
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("%s did not end within %gs; stdout:\n%s\nstderr:\n%s" %
                                 (self.argv, timeout, self.stdout.text(), self.stderr.text()))
        self._close_stdin()
        self.stdout.join(timeout)
        self.stderr.join(timeout)
        self.process.stdout.close()
        self.process.stderr.close()
        return status, self.stdout.text(), self.stderr.text()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._close_stdin()
        self.stdout.join(TIMEOUT)
        self.stderr.join(TIMEOUT)
        self.process.stdout.close()
        self.process.stderr.close()


class VirtualDisplay:
    """An Xvfb server on a free display number, chosen by the server itself.
    timeout bounds its start, its end and every X client that run() runs."""

    def __init__(self, width=640, height=480, timeout=TIMEOUT):
        self.timeout = timeout
        read_end, write_end = os.pipe()
        # -noreset: the server keeps its state when its last client leaves.
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             "%dx%dx24" % (width, height), "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        try:
            number = self._read_number(read_end)
        except Exception:
            self.close()
            raise
        finally:
            os.close(read_end)
        self.name = ":" + number

    def _read_number(self, fd):
        text = b""
        deadline = time.monotonic() + self.timeout
        while not text.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([fd], [], [], remaining)[0]:
                raise AssertionError("Xvfb did not report its display")
            chunk = os.read(fd, 64)
            if not chunk:
                raise AssertionError("Xvfb ended before reporting its display")
            text += chunk
        return text.decode().strip()

    def env(self):
        """The environment with this display, and no Wayland one to prefer."""
        env = dict(os.environ)
        env["DISPLAY"] = self.name
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def run(self, argv):
        """Runs an X client to its end; returns its standard output."""
        result = subprocess.run(argv, env=self.env(), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=self.timeout)
        if result.returncode != 0:
            raise AssertionError("%s failed (%d): %s" %
                                 (argv, result.returncode, result.stderr.decode()))
        return result.stdout

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(self.timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def find_window(display, title):
    """The id of the visible window titled exactly title, once there is one."""
    # xdotool matches an extended regular expression.
    pattern = "^%s$" % re.sub(r"([][.^$*+?(){}|\\])", r"\\\1", title)
    deadline = time.monotonic() + display.timeout
    while True:
        try:
            found = display.run(["timeout", str(display.timeout), "xdotool", "search", "--sync",
                                 "--onlyvisible", "--name", pattern])
            return found.split()[0].decode()
        except AssertionError as e:
            # xdotool gives up when a window it is looking at goes away in the
            # middle of its search (another client's, closing): search again.
            if "BadWindow" not in str(e) or time.monotonic() > deadline:
                raise


def window_geometry(display, window):
    """(left, top, width, height) of an X window on the screen."""
    values = dict(line.split("=", 1) for line in display.run(
        ["xdotool", "getwindowgeometry", "--shell", window]).decode().split())
    return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))


def parse_xwd(data, left=0, top=0, width=None, height=None):
    """(width, height, RGB bytes) of the rectangle at (left, top) of an xwd dump of
    24-bit pixels (packed in 3 bytes or padded to 4); by default the whole dump.
    A DirectColor dump (xwd's choice when windows of several visuals are on
    screen) maps each component through its colour map; others are taken
    through the colour masks as they are."""
    fields = struct.unpack(">25I", data[:100])
    header_size, bits_per_pixel, bytes_per_line = fields[0], fields[11], fields[12]
    byte_order, visual_class, colours = fields[7], fields[13], fields[19]
    masks = fields[14:17]
    if bits_per_pixel not in (24, 32) or masks != (0xFF0000, 0xFF00, 0xFF):
        raise AssertionError("unexpected xwd pixels: %d bits, masks %r" % (bits_per_pixel, masks))
    width = fields[4] - left if width is None else width
    height = fields[5] - top if height is None else height
    if left < 0 or top < 0 or left + width > fields[4] or top + height > fields[5]:
        raise AssertionError("the rectangle lies outside the dump")
    size = bits_per_pixel // 8
    # Byte order 1 is most significant first: (X) R G B; else B G R (X).
    order = (size - 3, size - 2, size - 1) if byte_order == 1 else (2, 1, 0)
    start = header_size + 12 * colours
    out = bytearray(3 * width * height)
    for row in range(height):
        line = data[start + (top + row) * bytes_per_line + size * left:][:size * width]
        for channel, offset in enumerate(order):
            out[3 * width * row + channel:3 * width * (row + 1):3] = line[offset::size]
    if visual_class == 5:
        # Values the dump's colour map leaves out (all of them when it has
        # none, as ImageMagick writes) stand for themselves.
        maps = [bytearray(range(256)) for _ in range(3)]
        for entry in range(colours):
            pixel, *rgb = struct.unpack_from(">I3H", data, header_size + 12 * entry)
            for channel, value in enumerate(rgb):
                maps[channel][(pixel >> (16 - 8 * channel)) & 255] = value >> 8
        for channel in range(3):
            out[channel::3] = out[channel::3].translate(maps[channel])
    return width, height, bytes(out)


def window_screenshot(display, window):
    """(width, height, RGB bytes) of what the screen shows of an X window: a dump
    of the whole screen, cut to the part of the window on it. (Dumping the window
    itself would read its pixels through its own visual, which SDL may make
    DirectColor.)"""
    left, top, width, height = window_geometry(display, window)
    dump = display.run(["xwd", "-silent", "-root"])
    screen_width, screen_height = struct.unpack_from(">2I", dump, 16)
    return parse_xwd(dump, left, top, max(0, min(width, screen_width - left)),
                     max(0, min(height, screen_height - top)))


def parse_ppm(data):
    """(width, height, RGB bytes) of a binary PPM (P6, maxval 255) such as
    grim writes."""
    fields, position = [], 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    magic, width, height, maxval = fields[0], int(fields[1]), int(fields[2]), int(fields[3])
    if magic != b"P6" or maxval != 255:
        raise AssertionError("unexpected PPM: %r, maxval %d" % (magic, maxval))
    pixels = data[position + 1:position + 1 + 3 * width * height]
    if len(pixels) != 3 * width * height:
        raise AssertionError("the PPM's raster is short")
    return width, height, pixels


class RunFolder:
    """The files of a run, in self.dir: what the viewer and the scripts write."""

    def path(self, name):
        return os.path.join(self.dir, name)

    def read(self, name):
        """The file's text; empty while it does not exist yet."""
        try:
            with open(self.path(name)) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_status(self, timeout=TIMEOUT):
        """The viewer's exit status once the run's script has written it. A
        run that does not end fails with what it left: the trace's end, its
        errors and, while the viewer (its pid in the file pid) still runs,
        where each of its threads waits."""
        try:
            wait_until(lambda: self.read("status"), "the viewer's end", timeout)
        except AssertionError as e:
            raise AssertionError("%s\n--- trace's end:\n%s\n--- errors:\n%s\n%s" % (
                e, self.read("trace")[-2000:], self.read("errors")[-2000:],
                thread_stacks(self.read("pid").strip()))) from None
        return int(self.read("status"))



def thread_stacks(pid):
    """Each thread's stack of the running process pid, as gdb tells them; or
    why they cannot be told."""
    if not pid.isdigit() or not os.path.exists("/proc/" + pid):
        return "(the viewer is not running)"
    if not shutil.which("gdb"):
        return "(no gdb to tell where the viewer waits)"
    try:
        found = subprocess.run(["gdb", "-p", pid, "-batch", "-nx", "-ex", "thread apply all bt"],
                               capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return "(gdb did not answer)"
    return "--- the viewer's threads:\n" + found.stdout[-8000:]


def fnv1a64(data):
    """The scripted terminal's hash of a bitmap in its call log: FNV-1a 64 of
    its bytes, 16 hex digits."""
    value = 0xCBF29CE484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % value


class ScriptedRun:
    """Runs a viewer linked with the scripted terminal in `folder`: each run
    replays `events` (one a line) and returns (status, stdout, stderr, the
    call log's lines; none when the terminal was never started)."""

    def __init__(self, viewer, folder):
        self.viewer = viewer
        self.folder = folder
        self.log_path = os.path.join(folder, "calls.log")
        self.events_path = os.path.join(folder, "events")

    def __call__(self, args, events, env=None):
        if os.path.exists(self.log_path):
            os.remove(self.log_path)
        with open(self.events_path, "w") as out:
            out.write("".join(e + "\n" for e in events))
        run_env = dict(env or os.environ, AQT_SCRIPT_LOG=self.log_path,
                       AQT_SCRIPT_EVENTS=self.events_path)
        status, out, err = Child([self.viewer] + list(args), env=run_env,
                                 cwd=self.folder).finish()
        log = []
        if os.path.exists(self.log_path):
            with open(self.log_path) as f:
                log = f.read().splitlines()
        return status, out, err, log


def pids_cgroup(test, limit):
    """The cgroup.procs file of a pids cgroup of the test's own that holds at
    most `limit` threads; removed after the test, once its processes are gone. Skips the test where no
    such cgroup can be made (it takes root and a pids controller, mounted
    alone or in the unified hierarchy)."""
    for parent in ("/sys/fs/cgroup/pids", "/sys/fs/cgroup"):
        pids_cgroup.made = getattr(pids_cgroup, "made", 0) + 1
        folder = os.path.join(parent, "yuv-viewer-test-%d-%d" % (os.getpid(), pids_cgroup.made))
        try:
            os.mkdir(folder)
        except OSError:
            continue
        def remove(folder=folder):
            # Once the processes that joined it are gone.
            procs = os.path.join(folder, "cgroup.procs")
            if os.path.exists(procs):
                wait_until(lambda: not open(procs).read().strip(), "an empty cgroup")
            os.rmdir(folder)
        test.addCleanup(remove)
        # A cgroup's files are the kernel's: a plain folder has none.
        if not os.path.exists(os.path.join(folder, "pids.max")):
            continue
        try:
            with open(os.path.join(folder, "pids.max"), "w") as f:
                f.write(str(limit))
        except OSError:
            continue
        return os.path.join(folder, "cgroup.procs")
    test.skipTest("no pids cgroup can be made here")



def joining(procs):
    """A preexec_fn that puts the child into the cgroup of procs (a
    cgroup.procs file) before it runs its program."""
    def join():
        with open(procs, "w") as f:
            f.write(str(os.getpid()))
    return join

# The unprivileged user the Wayland tests run the compositor and its clients
# as when the tests run as root (sway refuses root).
WAYLAND_USER = "yuv-wayland"


def wayland_user():
    """(uid, gid) to run a Wayland session as: ours when we are not root, else
    WAYLAND_USER's, made with useradd when missing. Raises unittest.SkipTest
    with the reason when there is none, except under CI=true, where every
    test must run: there it fails."""
    import pwd
    import unittest

    def unavailable(why):
        if os.environ.get("CI") == "true":
            raise AssertionError("no Wayland session under CI: " + why)
        raise unittest.SkipTest(why)
    for tool in ("sway", "swaymsg", "grim"):
        if shutil.which(tool) is None:
            unavailable(tool + " is not installed (scripts/install-deps)")
    if os.geteuid() != 0:
        return os.getuid(), os.getgid()
    try:
        entry = pwd.getpwnam(WAYLAND_USER)
    except KeyError:
        made = subprocess.run(["useradd", "--system", "--no-create-home", "--shell",
                               "/usr/sbin/nologin", WAYLAND_USER], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=TIMEOUT)
        if made.returncode != 0 and b"already exists" not in made.stdout:
            unavailable("cannot make the user %s: %s" % (WAYLAND_USER, made.stdout.decode()))
        entry = pwd.getpwnam(WAYLAND_USER)
    return entry.pw_uid, entry.pw_gid


class WaylandSession:
    """A headless sway (wlroots' headless backend, the pixman renderer, no
    input devices, so no pointer) on one output of width x height, every
    window floating and borderless, run as wayland_user() with a runtime
    folder of its own, which also holds the files its clients use. timeout
    bounds its start, its end and every client that run() runs."""

    def __init__(self, width=1280, height=1024, timeout=TIMEOUT):
        self.timeout = timeout
        self.user = wayland_user()
        self.dir = tempfile.mkdtemp(prefix="yuv-wayland-")
        os.chown(self.dir, *self.user)
        os.chmod(self.dir, 0o700)
        config = self.path("sway.config")
        with open(config, "w") as f:
            f.write("output HEADLESS-1 mode %dx%d position 0 0\n"
                    "xwayland disable\n"
                    "default_border none\n"
                    "default_floating_border none\n"
                    "for_window [title=\".*\"] floating enable\n" % (width, height))
        self.give(config)
        env = self._base_env()
        env.update(WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1")
        self.sway = Child(["sway", "-c", config], env=env, cwd=self.dir, user=self.user)
        try:
            wait_until(self._ready, "sway to start", timeout)
        except Exception:
            self.close()
            raise

    def path(self, name):
        return os.path.join(self.dir, name)

    def give(self, path):
        """Hands a file made here to the session's user."""
        os.chown(path, *self.user)

    def install(self, path):
        """A copy of the file at path in the session's folder, for its user,
        who may not reach the build tree (a home folder closed to others)."""
        copy = self.path(os.path.basename(path))
        if not os.path.exists(copy):
            shutil.copy2(path, copy)
            self.give(copy)
        return copy

    def install_program(self, path):
        """A copy of the program at path, in bin/ of the session's folder, and
        of the window's module (YUV_WINDOW_MODULE, the tests' environment)
        where the program looks for it outside the build tree
        (YUV_WINDOW_MODULE_FROM_PROGRAM, relative to bin/)."""
        copy = self.path(os.path.join("bin", os.path.basename(path)))
        module = os.environ.get("YUV_WINDOW_MODULE")
        installs = [(path, copy)]
        if module:
            folder = os.path.join(os.path.dirname(copy),
                                  os.environ["YUV_WINDOW_MODULE_FROM_PROGRAM"])
            installs.append((module, os.path.join(folder, os.path.basename(module))))
        for source, target in installs:
            if os.path.exists(target):
                continue
            for folder in self._folders_to(target):
                os.mkdir(folder)
                self.give(folder)
            shutil.copy2(source, target)
            self.give(target)
        return copy

    def _folders_to(self, target):
        """The folders between the session's folder and target still to make,
        outermost first."""
        missing = []
        folder = os.path.dirname(os.path.normpath(target))
        while folder != self.dir and not os.path.exists(folder):
            missing.append(folder)
            folder = os.path.dirname(folder)
        return reversed(missing)

    def _base_env(self):
        env = {k: v for k, v in os.environ.items()
               if k in ("PATH", "LANG", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")}
        env.update(HOME=self.dir, XDG_RUNTIME_DIR=self.dir)
        if "suppressions=" in env.get("LSAN_OPTIONS", ""):
            env["LSAN_OPTIONS"] = re.sub(r"(?<![a-z_])suppressions=([^:]*)",
                                         lambda m: "suppressions=" + self.install(m.group(1)),
                                         env["LSAN_OPTIONS"])
        return env

    def _ready(self):
        if self.sway.process.poll() is not None:
            raise AssertionError("sway ended (%d): %s" % (self.sway.process.returncode,
                                                          self.sway.stderr.text()))
        names = os.listdir(self.dir)
        self.display = next((n for n in names if n.startswith("wayland-")
                             and not n.endswith(".lock")), None)
        self.socket = next((n for n in names if n.startswith("sway-ipc.")), None)
        if not (self.display and self.socket):
            return False
        return subprocess.run(["swaymsg", "-s", self.path(self.socket), "-t", "get_outputs"],
                              env=self._base_env(), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, user=self.user[0], group=self.user[1],
                              extra_groups=[], timeout=self.timeout).returncode == 0

    def env(self):
        """A client's environment: this session's display, and no X one."""
        env = self._base_env()
        env["WAYLAND_DISPLAY"] = self.display
        return env

    def child(self, argv, more_env=None, **options):
        """A Child run in the session, as its user, in its folder by default,
        with more_env added to its environment; the program is a copy
        installed there (install_program)."""
        options.setdefault("cwd", self.dir)
        env = self.env()
        env.update(more_env or {})
        return Child([self.install_program(argv[0])] + list(argv[1:]), env=env, user=self.user,
                     **options)

    def run(self, argv):
        """Runs a client to its end; returns its standard output."""
        result = subprocess.run(argv, env=self.env(), cwd=self.dir, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, user=self.user[0], group=self.user[1],
                                extra_groups=[], timeout=self.timeout)
        if result.returncode != 0:
            raise AssertionError("%s failed (%d): %s" %
                                 (argv, result.returncode, result.stderr.decode()))
        return result.stdout

    def swaymsg(self, *args):
        return self.run(["swaymsg", "-s", self.path(self.socket)] + list(args))

    def window_rect(self, title):
        """(left, top, width, height) of the window titled title, once there
        is one at a size."""
        import json

        def find():
            nodes = [json.loads(self.swaymsg("-t", "get_tree"))]
            while nodes:
                node = nodes.pop()
                if node.get("name") == title and node["rect"]["width"] > 0:
                    r = node["rect"]
                    return r["x"], r["y"], r["width"], r["height"]
                nodes += node.get("nodes", []) + node.get("floating_nodes", [])
            return None
        return wait_until(find, "a window titled %r" % title, self.timeout)

    def screenshot(self, rect):
        """(width, height, RGB bytes) of the screen rectangle (left, top,
        width, height), taken with grim."""
        name = "shot-%d.ppm" % time.monotonic_ns()
        self.run(["grim", "-t", "ppm", "-g", "%d,%d %dx%d" % rect, name])
        with open(self.path(name), "rb") as f:
            return parse_ppm(f.read())

    def close(self):
        self.sway.kill()
        shutil.rmtree(self.dir, ignore_errors=True)


def with_display(argv):
    """The with-display command (see the module's text); its exit status."""
    if len(argv) < 2 or not re.fullmatch(r"[1-9]\d*x[1-9]\d*", argv[0]):
        print("usage: harness.py with-display WIDTHxHEIGHT COMMAND [ARG...]", file=sys.stderr)
        return 2
    width, height = (int(n) for n in argv[0].split("x"))
    display = VirtualDisplay(width, height)
    try:
        return subprocess.call(argv[1:], env=display.env())
    finally:
        display.close()


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "with-display":
        sys.exit(with_display(sys.argv[2:]))
    print("usage: harness.py with-display WIDTHxHEIGHT COMMAND [ARG...]", file=sys.stderr)
    sys.exit(2)
