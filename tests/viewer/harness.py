"""Helpers for the viewer's process tests: a child process whose output is
collected by threads so that a test can wait, with a deadline, for a line."""

import os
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


def read_ppm(data):
    """(width, height, RGB bytes) of a binary PPM (P6, maximum 255)."""
    fields = []
    position = 0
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
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise AssertionError("not an 8-bit P6 picture: %r" % fields)
    width, height = int(fields[1]), int(fields[2])
    pixels = data[position + 1:position + 1 + 3 * width * height]
    return width, height, pixels


def window_screenshot(display, window):
    """(width, height, RGB bytes) of an X window, through xwd and netpbm's xwdtopnm."""
    dump = display.run(["xwd", "-silent", "-nobdrs", "-id", window])
    converted = subprocess.run(["xwdtopnm"], input=dump, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, timeout=TIMEOUT, check=True)
    return read_ppm(converted.stdout)
