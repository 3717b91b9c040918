#!/usr/bin/python3
"""The control from Python, through its typelib, with the real engine library.

Starts its own X server (Xvfb) and the simulated controller on 127.0.0.1, writes a small
project, embeds a QPAX.QPAXCtrl in a GTK window, navigates to the project's start page, reads
the window's pixels, clicks the page with the X server's test input (xdotool) and checks what
the controller received and which signals arrived.

  e2e_python.py --lib-dir DIR --pages PROGRAM --controller controller.py [--keep]

DIR holds libqpax.so, libqplib.so and QPAX-1.8.typelib. Exit status 0 when everything held.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

args = argparse.ArgumentParser()
args.add_argument("--lib-dir", required=True)
args.add_argument("--pages", required=True)
args.add_argument("--controller", required=True)
args.add_argument("--keep", action="store_true", help="keep the working folder")
args = args.parse_args()

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


# Every run in a folder of its own: the engine's settings and log, the registry, the pages.
work = tempfile.mkdtemp(prefix="qpax-e2e.")
os.environ["HOME"] = work
os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "config")
os.environ["XDG_DATA_HOME"] = os.path.join(work, "data")
# Under the control the engine keeps qplib.xml and its log in the host program's folder, not in
# the current one ("cwd_en" does not apply); Python lives under /usr, so that is the user's data
# folder.
engine_dir = os.path.join(work, "data", "Kestrelwork", "Quillpane")
current = os.path.join(work, "current")
project = os.path.join(work, "project")
for folder in (engine_dir, current, project):
    os.makedirs(folder)
os.chdir(current)
with open(os.path.join(engine_dir, "qplib.xml"), "w") as f:
    f.write("<uQuill><debug_level>1</debug_level></uQuill>\n")

children = []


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


try:
    # An X server of our own; it writes its display number once it takes clients.
    r, w = os.pipe()
    start(["Xvfb", "-displayfd", str(w), "-screen", "0", "640x480x24", "-nolisten", "tcp"],
          pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    display = b""
    while not display.endswith(b"\n"):
        chunk = os.read(r, 32)
        if not chunk:
            break
        display += chunk
    display = display.decode().strip()
    os.close(r)
    if not display:
        raise SystemExit("Xvfb did not start")
    os.environ["DISPLAY"] = ":" + display

    with open(os.path.join(project, "values.txt"), "w") as f:
        f.write("Pump=0\n")
    controller = start([sys.executable, args.controller, "--root", project, "--values",
                        os.path.join(project, "values.txt"), "--log", os.path.join(work, "controller.log")],
                       stdout=subprocess.PIPE, text=True)
    port = controller.stdout.readline().strip()
    base = "http://127.0.0.1:%s/" % port
    subprocess.run([args.pages, project, base], check=True)

    def controller_values():
        with urllib.request.urlopen(base + "__control?cmd=values", timeout=5) as reply:
            return dict(line.split("=", 1) for line in reply.read().decode().splitlines() if "=" in line)

    # ---- What a Python host writes -------------------------------------------------------------
    import gi
    gi.require_version("GIRepository", "2.0")
    from gi.repository import GIRepository
    GIRepository.Repository.prepend_search_path(args.lib_dir)   # QPAX-1.8.typelib
    GIRepository.Repository.prepend_library_path(args.lib_dir)  # libqpax.so
    gi.require_version("Gtk", "3.0")
    gi.require_version("Gdk", "3.0")
    gi.require_version("QPAX", "1.8")
    from gi.repository import GLib, Gdk, Gtk, QPAX

    events = []
    window = Gtk.Window(title="Quillpane control")
    window.set_default_size(240, 160)
    viewer = QPAX.QPAXCtrl()
    viewer.connect("url-changed", lambda _, url: events.append(("url", url)))
    viewer.connect("status-changed", lambda _, state: events.append(("status", state)))
    viewer.connect("view-changed", lambda _, view: events.append(("view", view)))
    viewer.connect("error", lambda _, code: events.append(("error", code)))
    window.add(viewer)
    window.show_all()
    viewer.navigate(base + "Start.html")
    # --------------------------------------------------------------------------------------------

    def run_until(pred, seconds=30):
        end = time.monotonic() + seconds
        ctx = GLib.MainContext.default()
        while time.monotonic() < end:
            if pred():
                return True
            ctx.iteration(False) or time.sleep(0.005)
        return pred()

    def pixel(x, y):
        buf = Gdk.pixbuf_get_from_window(viewer.get_window(), x, y, 1, 1)
        if buf is None:
            return None
        px = buf.get_pixels()
        return (px[0] << 16) | (px[1] << 8) | px[2]

    def save_picture(name):
        gdk_window = viewer.get_window()
        buf = Gdk.pixbuf_get_from_window(gdk_window, 0, 0, gdk_window.get_width(), gdk_window.get_height())
        if buf:
            buf.savev(os.path.join(work, name), "png", [], [])

    def click(x, y):
        xid = viewer.get_window().get_xid()
        subprocess.run(["xdotool", "mousemove", "--window", str(xid), str(x), str(y), "click", "1"], check=True)

    check(run_until(lambda: ("view", "Main.teq") in events), "view-changed names Main.teq")
    check(run_until(lambda: pixel(60, 45) == 0xFF0000), "the red rectangle is on the window (%s)" % pixel(60, 45))
    check(pixel(180, 45) == 0x0000FF and pixel(10, 120) == 0xFFFFFF, "blue rectangle and white page")
    save_picture("main.png")
    check(viewer.props.status >= 5, "status %d: the page is drawn" % viewer.props.status)
    check((viewer.props.major_version, viewer.props.minor_version) == (1, 8), "version 1.8")

    click(60, 45)
    check(run_until(lambda: controller_values().get("Pump") == "1", 15), "the click wrote Pump=1 to the controller")

    click(180, 45)
    check(run_until(lambda: ("url", base + "Second.html") in events), "url-changed names the jump")
    check(run_until(lambda: ("view", "Second.teq") in events), "view-changed names Second.teq")
    check(run_until(lambda: pixel(60, 45) == 0x00A000), "the second page is shown (%s)" % pixel(60, 45))
    save_picture("second.png")

    check(events[:4] == [("error", 0), ("status", 0), ("url", ""), ("view", "")],
          "the first draw's events %s" % events[:4])
    states = [v for k, v in events if k == "status"]
    check(max(states) >= 5, "status-changed rose to %d" % max(states))
    check(all(v == 0 for k, v in events if k == "error"), "no page error")
    check(events.count(("view", "Main.teq")) == 1, "the navigated page loaded once, no start page before it")

    window.destroy()  # the last control closes the engine
    check(os.path.exists(os.path.join(engine_dir, "qplib_log.txt")), "the log is in the host program's folder")
    check(os.listdir(current) == [], "nothing in the current folder: %s" % os.listdir(current))
    print("events:", events, flush=True)
finally:
    stop_children()
    if failures and os.path.exists(os.path.join(engine_dir, "qplib_log.txt")):
        print("---- engine log (tail)")
        with open(os.path.join(engine_dir, "qplib_log.txt"), errors="replace") as f:
            print("".join(f.readlines()[-60:]))
    if args.keep or failures:
        print("working folder kept:", work)
    else:
        shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)
