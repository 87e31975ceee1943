"""Helpers for the viewer's process tests: a child process whose output is
collected by threads so that a test can wait, with a deadline, for a line."""

import os
import struct
import subprocess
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


class _Collector:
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

    def text(self):
        with self._lock:
            return self._data.decode("utf-8", "replace")

    def wait_for(self, predicate, what, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                text = self._data.decode("utf-8", "replace")
                if predicate(text):
                    return text
                if self._done:
                    raise AssertionError("output ended before %s:\n%s" % (what, text))
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    raise AssertionError("timed out waiting for %s:\n%s" % (what, text))
                self._lock.wait(remaining)

    def join(self, timeout):
        self._thread.join(timeout)


class Child:
    """A child process with its standard output and error collected."""

    def __init__(self, argv, env=None, cwd=None, preexec_fn=None):
        self.argv = argv
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=env, cwd=cwd,
                                        preexec_fn=preexec_fn)
        self.stdout = _Collector(self.process.stdout)
        self.stderr = _Collector(self.process.stderr)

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
        self.stdout.join(timeout)
        self.stderr.join(timeout)
        self.process.stdout.close()
        self.process.stderr.close()
        return status, self.stdout.text(), self.stderr.text()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.stdout.join(TIMEOUT)
        self.stderr.join(TIMEOUT)
        self.process.stdout.close()
        self.process.stderr.close()


class VirtualDisplay:
    """An Xvfb server on a free display number, chosen by the server itself."""

    def __init__(self, width=640, height=480):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             "%dx%dx24" % (width, height), "-nolisten", "tcp"],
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
        import select
        text = b""
        deadline = time.monotonic() + TIMEOUT
        while not text.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([fd], [], [], remaining)[0]:
                raise AssertionError("Xvfb did not report its display")
            chunk = os.read(fd, 64)
            if not chunk:
                raise AssertionError("Xvfb ended before reporting its display")
            text += chunk
        return text.decode().strip()

    def env(self, base=None):
        env = dict(os.environ if base is None else base)
        env["DISPLAY"] = self.name
        return env

    def run(self, argv, timeout=TIMEOUT):
        """Runs an X client to its end; returns its standard output."""
        result = subprocess.run(argv, env=self.env(), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=timeout)
        if result.returncode != 0:
            raise AssertionError("%s failed (%d): %s" %
                                 (argv, result.returncode, result.stderr.decode()))
        return result.stdout

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def parse_xwd(data, left, top, width, height):
    """RGB bytes of the width x height rectangle at (left, top) of an xwd dump of
    24-bit pixels (packed in 3 bytes or padded to 4). Pixel values are read through the dump's
    colour masks, not its colormap: the screen shows them as they are."""
    fields = struct.unpack(">25I", data[:100])
    header_size, bits_per_pixel, bytes_per_line = fields[0], fields[11], fields[12]
    byte_order, colours = fields[7], fields[19]
    masks = fields[14:17]
    if bits_per_pixel not in (24, 32) or masks != (0xFF0000, 0xFF00, 0xFF):
        raise AssertionError("unexpected xwd pixels: %d bits, masks %r" % (bits_per_pixel, masks))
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
    return bytes(out)


def window_screenshot(display, window):
    """(width, height, RGB bytes) of what the screen shows in an X window: a dump
    of the whole screen, cut to the window's place."""
    geometry = dict(line.split("=", 1) for line in display.run(
        ["xdotool", "getwindowgeometry", "--shell", window]).decode().split())
    left, top = int(geometry["X"]), int(geometry["Y"])
    width, height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
    dump = display.run(["xwd", "-silent", "-root"])
    return width, height, parse_xwd(dump, left, top, width, height)
