#!/usr/bin/python3
"""The control as a user sees it: a host program (host.py or host.c) shows a controller's page
in its window on a private X server, and this script, a process of its own, reads the screen
(the root window) and compares the control's part of it with qphost's picture of the same page.

  screen.py --host python|PROGRAM --pages PROGRAM --controller controller.py --qphost PROGRAM
            [--lib-dir DIR] [--wm] [--short] [--keep]

--host python runs host.py with Debian's Python; any other value is a host program (host.c
built). --lib-dir: the folder of libqpax.so and QPAX-1.8.typelib handed to host.py (without it
the environment finds the control, as for an installed one). --wm runs openbox. --short shows
the page without values only, then quits (the install test). Exit status 0 when all held.

The whole run: the page of live values as qphost draws it, a click that writes Pump=1 to the
controller and the new value on the screen, a resize, a hide and show, a navigation to a page
whose values never change, then to another controller whose main page has the same name (its
own page is shown), the events on the way, and a host that leaves its main loop with the control
alive ending with exit code 0. Then addresses that do not load (a port nobody
listens on, "http://" alone, a start page whose page file is missing, and after a good page also
a kind of address this build does not open), each navigated to after a good page and each
opened by a host of its own: the control shows the engine's failed-load screen as qphost's
picture of the address has it, and signals that address's one error.
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import time
import urllib.request

from screen_rig import Host, check, failures, private_home, rgb_rows, screen, start, start_x, stop_children

args = argparse.ArgumentParser()
args.add_argument("--host", required=True)
args.add_argument("--lib-dir")
args.add_argument("--pages", required=True)
args.add_argument("--controller", required=True)
args.add_argument("--qphost", required=True)
args.add_argument("--wm", action="store_true")
args.add_argument("--short", action="store_true")
args.add_argument("--keep", action="store_true", help="keep the working folder")
args = args.parse_args()
for name in ("pages", "controller", "qphost", "lib_dir") + (() if args.host == "python" else ("host",)):
    if getattr(args, name):
        setattr(args, name, os.path.abspath(getattr(args, name)))

PAGE_W, PAGE_H = 240, 160
FAIL_W, FAIL_H = 640, 480  # the failed-load screen's lines are centred in at least 640 pixels
# Every run in a folder of its own: the engine's settings and log, the pages, the pictures.
work = private_home("qpax-screen.")
project = os.path.join(work, "project")
current = os.path.join(work, "current")
for folder in (project, current):
    os.makedirs(folder)

try:
    start_x(args.wm)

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

    # The screen, read by this process: the root window of the X server.
    import gi
    gi.require_version("Gdk", "3.0")
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import Gdk, GdkPixbuf
    Gdk.init([])

    pictures = {}

    def qphost_picture(name, url, size=(PAGE_W, PAGE_H), loads=True):
        """qphost's picture of the page at url, as the engine draws it in a host of that size (240 x
        160); of an address that does not load, its failed-load screen (qphost then ends with 1)."""
        folder = os.path.join(work, "qphost-" + name)
        os.makedirs(folder)
        png = os.path.join(folder, "view.png")
        done = subprocess.run([args.qphost, "--size", "%dx%d" % size, "--cycles", "10", "--png", png, url],
                              cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != (0 if loads else 1):
            raise SystemExit("qphost on %s ended with %d:\n%s" % (url, done.returncode, done.stdout))
        pictures[name] = GdkPixbuf.Pixbuf.new_from_file(png)
        return pictures[name]

    def differing(expected, origin):
        """Pixels of the control's part of the screen that differ from the picture."""
        w, h = expected.get_width(), expected.get_height()
        got = screen(origin[0], origin[1], w, h)
        if got is None:
            return w * h, None
        a, b = rgb_rows(got), rgb_rows(expected)
        count = sum(1 for y in range(h) for x in range(w) if a[y][3 * x:3 * x + 3] != b[y][3 * x:3 * x + 3])
        return count, got

    def shows(name, host, what, seconds=20):
        """Waits until the control shows qphost's picture `name` 1:1 at its origin."""
        end = time.monotonic() + seconds
        while True:
            origin = host.where()
            count, got = differing(pictures[name], origin) if origin else (-1, None)
            if count == 0 or time.monotonic() > end:
                break
            time.sleep(0.2)
        if got is not None:
            got.savev(os.path.join(work, "screen-%s.png" % what.replace(" ", "-")), "png", [], [])
        return check(count == 0, "%s: the screen at %s shows qphost's picture (%d pixels differ)" % (what, origin, count))

    # ---- The host ------------------------------------------------------------------------------
    if args.host == "python":
        argv = ["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)), "host.py")]
        argv += ["--lib-dir", args.lib_dir] if args.lib_dir else []
        engine_dir = os.path.join(work, "data", "Kestrelwork", "Quillpane")  # Python lives under /usr
    else:
        # A program keeps the engine's files beside itself: a copy in the working folder.
        bindir = os.path.join(work, "bin")
        os.makedirs(bindir)
        argv = [shutil.copy(args.host, bindir)]
        engine_dir = bindir
    os.makedirs(engine_dir, exist_ok=True)
    with open(os.path.join(engine_dir, "qplib.xml"), "w") as f:
        f.write("<uQuill><debug_level>1</debug_level></uQuill>\n")

    if args.short:
        qphost_picture("static", base + "Static.html")
        host = Host(argv + [base + "Static.html", str(PAGE_W), str(PAGE_H)], current)
        check(host.wait_line(lambda l: l == "view-changed Static.teq") is not None, "view-changed names Static.teq")
        shows("static", host, "the page without values")
    else:
        qphost_picture("live", base + "Start.html")
        host = Host(argv + [base + "Start.html", str(PAGE_W), str(PAGE_H)], current)
        check(host.wait_line(lambda l: l == "view-changed Main.teq") is not None, "view-changed names Main.teq")
        check(("url-changed " + base + "Start.html") in host.lines, "url-changed names the navigated address")
        shows("live", host, "the live page")

        origin = host.where()
        subprocess.run(["xdotool", "mousemove", str(origin[0] + 60), str(origin[1] + 45), "click", "1"], check=True)
        end = time.monotonic() + 15
        while controller_values().get("Pump") != "1" and time.monotonic() < end:
            time.sleep(0.1)
        check(controller_values().get("Pump") == "1", "the click wrote Pump=1 to the controller")
        qphost_picture("live-1", base + "Start.html")
        shows("live-1", host, "the new value")

        host.send("resize 320 200")
        end = time.monotonic() + 10
        while (host.where() or (0, 0, 0, 0))[2:] != (320, 200) and time.monotonic() < end:
            time.sleep(0.1)
        check(host.where()[2:] == (320, 200), "the control took the new size")
        shows("live-1", host, "after a resize")

        host.send("hide")
        time.sleep(0.5)
        host.send("show")
        shows("live-1", host, "after hide and show")

        # A jump of the page itself: the control lets it and says so.
        mark = len(host.lines)
        origin = host.where()
        subprocess.run(["xdotool", "mousemove", str(origin[0] + 180), str(origin[1] + 45), "click", "1"], check=True)
        check(host.wait_line(lambda l: l == "url-changed " + base + "Second.html", 30, mark) is not None,
              "url-changed names the page's jump")
        check(host.wait_line(lambda l: l == "view-changed Second.teq", 30, mark) is not None, "view-changed names Second.teq")

        mark = len(host.lines)
        host.send("navigate " + base + "Static.html")
        qphost_picture("static", base + "Static.html")
        check(host.wait_line(lambda l: l == "view-changed Static.teq", 30, mark) is not None, "view-changed names Static.teq")
        check(("url-changed " + base + "Static.html") in host.lines[mark:], "url-changed names the second address")
        shows("static", host, "the page without values")

        # The window grown once more with the page shown: the engine's view keeps the size it
        # took first, and the area it leaves shows the page's background (pale yellow), as in
        # qphost's picture at the grown size, not the control's own white.
        host.send("resize 400 260")
        end = time.monotonic() + 10
        while (host.where() or (0, 0, 0, 0))[2:] != (400, 260) and time.monotonic() < end:
            time.sleep(0.1)
        check(host.where()[2:] == (400, 260), "the control took the grown size")
        qphost_picture("static-grown", base + "Static.html", (400, 260))
        shows("static-grown", host, "the grown window beyond the page")

        # Another controller whose project names its main page alike (its Main.teq is the green
        # page): the control shows that controller's own page, not the first one's.
        other = os.path.join(work, "project-b")
        os.makedirs(other)
        shutil.copy(os.path.join(project, "Start.html"), other)
        shutil.copy(os.path.join(project, "Second.teq"), os.path.join(other, "Main.teq"))
        controller_b = start([sys.executable, args.controller, "--root", other], stdout=subprocess.PIPE, text=True)
        base_b = "http://127.0.0.1:%s/" % controller_b.stdout.readline().strip()
        qphost_picture("other", base_b + "Start.html")
        mark = len(host.lines)
        host.send("navigate " + base_b + "Start.html")
        check(host.wait_line(lambda l: l == "view-changed Main.teq", 30, mark) is not None,
              "view-changed names the other controller's Main.teq")
        shows("other", host, "the other controller's page")

        check(host.lines[:2] == ["error 0", "status-changed 0"], "the first draw's events %s" % host.lines[:2])
        check(all(v == "0" for v in host.events("error")), "no page error: %s" % host.events("error"))
        check(max(int(v) for v in host.events("status-changed")) >= 5, "the status rose to 5 or more")

    # Every url-changed and view-changed names an address or a view: the first ones the page the
    # host opened, never an empty text before it.
    first = "Static" if args.short else "Start"
    check(all(host.events("url-changed")) and all(host.events("view-changed")),
          "no url-changed or view-changed without a name: %s" % host.lines)
    check(host.events("url-changed")[:1] == [base + first + ".html"],
          "the first url-changed names %s.html: %s" % (first, host.events("url-changed")[:1]))
    check(host.events("view-changed")[:1] == ["Static.teq" if args.short else "Main.teq"],
          "the first view-changed names the first page: %s" % host.events("view-changed")[:1])

    # ---- A host that leaves its main loop with the control alive -------------------------------
    host.send("quit")
    try:
        code = host.proc.wait(30)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, "the host left its main loop with the control alive and ended with exit code %s" % code)
    check("left" in host.lines, "the host's main loop returned")
    check(os.path.exists(os.path.join(engine_dir, "qplib_log.txt")), "the log is in the host program's folder")
    check(os.listdir(current) == [], "nothing in the current folder: %s" % os.listdir(current))
    print("host said:", host.lines, flush=True)

    # ---- Addresses that do not load ----------------------------------------------------------------
    if not args.short:
        def red_ink(picture):
            """Pixels of the failed-load screen's headline (dark red on white)."""
            return sum(1 for row in rgb_rows(picture) for x in range(0, len(row), 3)
                       if row[x] > 150 and row[x + 1] < 90 and row[x + 2] < 90)

        def free_port():
            with socket.socket() as s:
                s.bind(("127.0.0.1", 0))
                return s.getsockname()[1]

        with open(os.path.join(project, "Missing.html"), "w") as f:
            f.write('<html><body><applet code="torvaneVelk.class" width="240" height="160">'
                    '<param name="ProjectName" value="Control"><param name="MainTEQName" value="Missing.teq">'
                    '<param name="Period" value="100"></applet></body></html>')
        failing = [("refused", "http://127.0.0.1:%d/Start.html" % free_port(), "8"),
                   ("no-host", "http://", "5"),
                   ("missing-page", base + "Missing.html", "2")]
        unserved = ("unserved", "ftp://127.0.0.1/Start.html", "5")  # a kind of address not opened
        for name, url, _ in failing + [unserved]:
            picture = qphost_picture(name, url, (FAIL_W, FAIL_H), loads=False)
            check(red_ink(picture) > 30, "qphost's picture of %s shows the failed-load screen" % name)

        def fails_as_qphost_draws(host, name, error, mark, what):
            shows(name, host, what, 30)
            said = [l.split(" ", 1)[1] for l in host.lines[mark:] if l.startswith("error ") and l != "error 0"]
            check(said[:1] == [error] and set(said) == {error},
                  "%s: the error signal says %s, and nothing else: %s" % (what, error, said))

        # After a good page: the page goes, and the screen says why the new address failed.
        host = Host(argv + [base + "Static.html", str(FAIL_W), str(FAIL_H)], current)
        check(host.wait_line(lambda l: l == "view-changed Static.teq") is not None, "view-changed names Static.teq")
        for name, url, error in failing + [unserved]:
            mark = len(host.lines)
            host.send("navigate " + base + "Static.html")
            check(host.wait_line(lambda l: l == "view-changed Static.teq", 30, mark) is not None,
                  "a good page before %s" % name)
            mark = len(host.lines)
            host.send("navigate " + url)
            fails_as_qphost_draws(host, name, error, mark, "%s after a good page" % name)
        host.send("quit")
        check(host.proc.wait(30) == 0, "the host ended with exit code 0")

        # The failing address as the host's first: the control shows its failed-load screen.
        for name, url, error in failing:
            host = Host(argv + [url, str(FAIL_W), str(FAIL_H)], current)
            fails_as_qphost_draws(host, name, error, 0, "%s as the first address" % name)
            if name == "refused":
                # Every press on the screen tries the address again at once: each try fails the same
                # way, and says so, however many come.
                origin = host.where()
                subprocess.run(["xdotool", "mousemove", str(origin[0] + 320), str(origin[1] + 240), "click",
                                "--repeat", "16", "--delay", "250", "1"], check=True)
                time.sleep(1)
                fails_as_qphost_draws(host, name, error, 0, "%s after presses on its screen" % name)
                states = [int(v) for v in host.events("status-changed")]
                check(100 not in states, "no page is said to be running with values: %s" % states)
                # The tries of the host's own address are no change of address.
                check(host.events("url-changed") == [url],
                      "url-changed names the address once, not for each try: %s" % host.events("url-changed"))
            host.send("quit")
            check(host.proc.wait(30) == 0, "the host ended with exit code 0")
finally:
    stop_children()
    if failures:
        log = os.path.join(engine_dir, "qplib_log.txt") if "engine_dir" in globals() else ""
        if log and os.path.exists(log):
            print("---- engine log (tail)")
            with open(log, errors="replace") as f:
                print("".join(f.readlines()[-60:]))
    if args.keep or failures:
        print("working folder kept:", work)
    else:
        shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)
