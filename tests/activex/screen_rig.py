"""What the control's screen tests share: a private X server, the processes they start, a host
program driven through its standard input and output, and the screen read from the root window
by the test's own process."""
import os
import shutil
import subprocess
import tempfile
import threading
import time

children = []
failures = []  # what check() found wrong; a test exits 1 when any


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def finish(work, log, keep):
    """Stops what the test started; on a failure shows the tail of the engine's log (when log names
    one) and keeps the working folder, as keep does. The test's exit code."""
    stop_children()
    if failures and log and os.path.exists(log):
        print("---- engine log (tail)")
        with open(log, errors="replace") as f:
            print("".join(f.readlines()[-60:]))
    if keep or failures:
        print("working folder kept:", work)
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


def private_home(prefix):
    """A working folder of the run's own, made the home of this process and its children: the
    engine's settings and log, the pages, the pictures."""
    work = tempfile.mkdtemp(prefix=prefix)
    os.environ["HOME"] = work
    os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
    os.environ["XDG_DATA_HOME"] = os.path.join(work, "data")
    os.environ["NO_AT_BRIDGE"] = "1"
    return work


def start(argv, **kw):
    p = subprocess.Popen(argv, **kw)
    children.append(p)
    return p


def stop_children():
    for p in reversed(children):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


def start_x(wm=False):
    """An X server of our own (and openbox when wm), made the DISPLAY of this process and its
    children; Xvfb writes its display number once it takes clients."""
    r, w = os.pipe()
    start(["Xvfb", "-displayfd", str(w), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
          pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    display = b""
    while not display.endswith(b"\n"):
        chunk = os.read(r, 32)
        if not chunk:
            break
        display += chunk
    os.close(r)
    display = display.decode().strip()
    if not display:
        raise SystemExit("Xvfb did not start")
    os.environ["DISPLAY"] = ":" + display
    if wm:
        start(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):  # openbox owns the screen's window-manager selection once it runs
            if subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                              text=True).stdout.count("window id"):
                break
            time.sleep(0.05)


class Host:
    """The host program: its lines in a list as they come, commands to its standard input."""

    def __init__(self, argv, cwd):
        self.proc = start(argv, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = []
        self.ended = False
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append(line.rstrip("\n"))
                self.cond.notify_all()
        with self.cond:
            self.ended = True
            self.cond.notify_all()

    def send(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()

    def wait_line(self, pred, seconds=30, start=0):
        """The first line from `start` on that pred accepts, within seconds; None when none came."""
        end = time.monotonic() + seconds
        with self.cond:
            while True:
                for line in self.lines[start:]:
                    if pred(line):
                        return line
                left = end - time.monotonic()
                if left <= 0 or self.ended:
                    return None
                self.cond.wait(min(left, 0.2))

    def where(self):
        mark = len(self.lines)
        self.send("where")
        line = self.wait_line(lambda l: l.startswith("origin "), 10, mark)
        return tuple(int(v) for v in line.split()[1:]) if line else None

    def events(self, name):
        return [l.split(" ", 1)[1] if " " in l else "" for l in self.lines if l.split(" ", 1)[0] == name]


def rgb_rows(pixbuf):
    n, stride, data = pixbuf.get_n_channels(), pixbuf.get_rowstride(), pixbuf.get_pixels()
    return [bytes(data[y * stride + x * n + c] for x in range(pixbuf.get_width()) for c in range(3))
            for y in range(pixbuf.get_height())]


def screen(x, y, w, h):
    """The part of the root window at x, y, w, h as a pixbuf (None when it cannot be read). GDK
    is opened on the first call, once start_x set the display."""
    import gi
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
    if not Gdk.Display.get_default():
        Gdk.init([])
    return Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, w, h)
