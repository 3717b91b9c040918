#!/usr/bin/python3
"""The control in a host that shows things of its own, as other programs embed it: a host program
(host.py or host.c, with --fields: a label and an entry holding "batch 12" above the control) on a
private X server, driven through its standard input, its screen read from the root window by this
process.

  embedding.py --case end|keys|two --host python|PROGRAM --pages PROGRAM --controller controller.py
               [--qphost PROGRAM] [--lib-dir DIR] [--keep]

end:  the control is destroyed, made anew and destroyed again while the host lives on (its entry
      keeps its text), and the host ends with its own code (exit 5) with a control alive.
keys: a click on the control takes the keyboard focus: keys typed then leave the host's entry as it
      was; Tab and a click on the entry give the focus back.
two:  two controls in one process: each shows the process's one page and is told what it shows;
      a value written by a click on the second appears in both; with the first disabled, the
      second drives the page on (a click's jump and a navigate are made in it, also after both
      were disabled and it was enabled again) and the first, enabled again, shows it; with the
      first gone, the second drives the page on.
Exit status 0 when all held.
"""
import argparse
import os
import shutil
import subprocess
import sys
import time
import urllib.request

from screen_rig import Host, check, failures, private_home, rgb_rows, screen, start, start_x, stop_children

args = argparse.ArgumentParser()
args.add_argument("--case", required=True, choices=("end", "keys", "two"))
args.add_argument("--host", required=True)
args.add_argument("--lib-dir")
args.add_argument("--pages", required=True)
args.add_argument("--controller", required=True)
args.add_argument("--qphost")
args.add_argument("--keep", action="store_true", help="keep the working folder")
args = args.parse_args()
for name in ("pages", "controller", "qphost", "lib_dir") + (() if args.host == "python" else ("host",)):
    if getattr(args, name):
        setattr(args, name, os.path.abspath(getattr(args, name)))

work = private_home("qpax-embed.")
project = os.path.join(work, "project")
current = os.path.join(work, "current")
for folder in (project, current):
    os.makedirs(folder)

try:
    start_x(wm=True)
    with open(os.path.join(project, "values.txt"), "w") as f:
        f.write("Pump=0\n")
    controller = start([sys.executable, args.controller, "--root", project, "--values",
                        os.path.join(project, "values.txt"), "--log", os.path.join(work, "controller.log")],
                       stdout=subprocess.PIPE, text=True)
    base = "http://127.0.0.1:%s/" % controller.stdout.readline().strip()
    subprocess.run([args.pages, project, base], check=True)

    def pump():
        with urllib.request.urlopen(base + "__control?cmd=values", timeout=5) as reply:
            values = dict(l.split("=", 1) for l in reply.read().decode().splitlines() if "=" in l)
        return values.get("Pump")

    if args.host == "python":
        argv = ["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)), "host.py")]
        argv += ["--lib-dir", args.lib_dir] if args.lib_dir else []
        engine_dir = os.path.join(work, "data", "Kestrelwork", "Quillpane")
    else:
        bindir = os.path.join(work, "bin")
        os.makedirs(bindir)
        argv = [shutil.copy(args.host, bindir)]
        engine_dir = bindir
    os.makedirs(engine_dir, exist_ok=True)
    with open(os.path.join(engine_dir, "qplib.xml"), "w") as f:
        f.write("<uQuill><debug_level>1</debug_level></uQuill>\n")

    def send(host, command):
        try:
            host.send(command)
        except BrokenPipeError:  # the host has gone: what it should have answered is missing
            pass

    def ask(host, command, answer, seconds=10):
        mark = len(host.lines)
        send(host, command)
        line = host.wait_line(lambda l: l.startswith(answer), seconds, mark)
        return line[len(answer):].strip() if line else None

    def click(host, x, y, which=""):
        origin = host.where() if not which else tuple(int(v) for v in ask(host, "where 1", "origin ").split())
        subprocess.run(["xdotool", "mousemove", str(origin[0] + x), str(origin[1] + y), "click", "1"], check=True)

    def wait(pred, seconds=20):
        end = time.monotonic() + seconds
        while not pred() and time.monotonic() < end:
            time.sleep(0.1)
        return pred()

    host = Host(argv + ["--fields", base + "Start.html", "480", "260"], current)
    check(host.wait_line(lambda l: l == "view-changed Main.teq") is not None, "view-changed names Main.teq")

    if args.case == "end":
        # The page's value text is drawn by the engine's text layer, the label and entry by GTK's.
        for round in (1, 2):
            mark = len(host.lines)
            check(ask(host, "destroy", "destroyed") is not None, "round %d: the control was destroyed" % round)
            check(ask(host, "entry", "entry ") == "batch 12",
                  "round %d: the host lives on after the control, its entry with its text" % round)
            send(host, "create")
            check(host.wait_line(lambda l: l == "view-changed Main.teq", 30, mark) is not None,
                  "round %d: a new control shows Main.teq again" % round)
        send(host, "exit 5")
        check(host.proc.wait(60) == 5, "the host ended with its own code 5 (%s)" % host.proc.returncode)

    elif args.case == "keys":
        check(ask(host, "focus", "focus ") == "entry", "the entry has the focus at the start")
        click(host, 60, 45)  # the red rectangle: writes Pump=1
        check(wait(lambda: pump() == "1"), "the click on the control went to its page")
        check(ask(host, "focus", "focus ") == "control", "the click on the control took the focus")
        subprocess.run(["xdotool", "type", "--delay", "50", "70"], check=True)
        subprocess.run(["xdotool", "key", "Return"], check=True)
        time.sleep(0.5)
        check(ask(host, "entry", "entry ") == "batch 12", "keys typed after the click left the entry as it was")
        subprocess.run(["xdotool", "key", "Tab"], check=True)
        check(wait(lambda: ask(host, "focus", "focus ") != "control", 5), "Tab took the focus away from the control")
        click(host, 60, 45)
        check(wait(lambda: ask(host, "focus", "focus ") == "control", 5), "a second click took it again")
        x, y, w, h = host.where()
        subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y - 15), "click", "1"], check=True)
        check(wait(lambda: ask(host, "focus", "focus ") == "entry", 5), "a click on the entry took the focus there")
        subprocess.run(["xdotool", "key", "End"], check=True)
        subprocess.run(["xdotool", "type", "x"], check=True)
        check(wait(lambda: ask(host, "entry", "entry ") == "batch 12x", 5), "and keys typed then reach the entry")
        host.send("quit")
        check(host.proc.wait(30) == 0, "the host ended with exit code 0")

    else:  # two controls in one process
        mark = len(host.lines)
        host.send("add " + base + "Start.html")
        check(host.wait_line(lambda l: l == "[1] view-changed Main.teq", 30, mark) is not None,
              "the second control is told the page it shows")
        page = None
        if args.qphost:
            folder = os.path.join(work, "qphost")
            os.makedirs(folder)
            png = os.path.join(folder, "view.png")
            subprocess.run([args.qphost, "--size", "240x160", "--cycles", "10", "--png", png, base + "Start.html"],
                           cwd=folder, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            import gi
            gi.require_version("GdkPixbuf", "2.0")
            from gi.repository import GdkPixbuf
            page = GdkPixbuf.Pixbuf.new_from_file(png)

        def shows_page(which):
            """The control's top-left 240 x 160 on the screen is qphost's picture of the page."""
            where = ask(host, "where" + (" 1" if which else ""), "origin ")
            if not where or page is None:
                return False
            x, y = (int(v) for v in where.split()[:2])
            got = screen(x, y, 240, 160)
            return got is not None and rgb_rows(got) == rgb_rows(page)

        for which in (0, 1):
            check(wait(lambda: shows_page(which)), "control %d shows the page as qphost draws it" % which)
        # Live in both: a value the first control's click writes shows in each.
        click(host, 60, 45, "1")
        check(wait(lambda: pump() == "1"), "a click on the second control reached the page")
        # The viewer of Pump now says 1 in both: the controls show the same pixels there.
        def same_value_area():
            a = tuple(int(v) for v in ask(host, "where", "origin ").split())
            b = tuple(int(v) for v in ask(host, "where 1", "origin ").split())
            one, two = screen(a[0] + 20, a[1] + 90, 200, 50), screen(b[0] + 20, b[1] + 90, 200, 50)
            return one is not None and two is not None and rgb_rows(one) == rgb_rows(two)
        check(wait(same_value_area), "both controls show the same value")
        states = [l for l in host.lines if l.startswith("[1] status-changed ")]
        check(states and states[-1] == "[1] status-changed 100", "the second control reports the running page: %s" % states[-1:])
        # The first control is disabled: the page goes on in the second, which a click and a
        # navigate on it act on; enabled again, the first shows the same page.
        mark = len(host.lines)
        send(host, "enabled 0")
        click(host, 180, 45, "1")
        check(host.wait_line(lambda l: l == "[1] view-changed Second.teq", 30, mark) is not None,
              "with the first control disabled, a click on the second makes the page's jump")
        # Both disabled, the engine stops; the second enabled again resumes it.
        send(host, "enabled 1 0")
        send(host, "enabled 1 1")
        mark = len(host.lines)
        send(host, "navigate 1 " + base + "Start.html")
        check(host.wait_line(lambda l: l == "[1] view-changed Main.teq", 30, mark) is not None,
              "with the first control disabled, a navigate on the second is made")
        last_state = lambda: [l for l in host.lines if l.startswith("[1] status-changed ")][-1]
        check(wait(lambda: last_state() == "[1] status-changed 100"),
              "the second control reports the running page: %s" % last_state())
        send(host, "enabled 1")
        check(wait(same_value_area), "enabled again, the first control shows the page the second shows")
        # The first control goes: the second drives the engine on, and a jump it is clicked into
        # (the blue rectangle) is made and named.
        before = ask(host, "where 1", "origin ")
        check(ask(host, "destroy", "destroyed") is not None, "the first control was destroyed")
        check(wait(lambda: ask(host, "where 1", "origin ") != before, 10), "the second control took its place")
        mark = len(host.lines)
        click(host, 180, 45, "1")
        check(host.wait_line(lambda l: l == "[1] view-changed Second.teq", 30, mark) is not None,
              "the second control, alone, shows the page's jump")
        host.send("quit")
        check(host.proc.wait(30) == 0, "the host ended with exit code 0")
finally:
    if failures and "host" in globals():
        print("\n".join(host.lines[-25:]))
    stop_children()
    if args.keep or failures:
        print("working folder kept:", work)
    else:
        shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)
