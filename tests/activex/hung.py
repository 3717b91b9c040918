#!/usr/bin/python3
"""The control navigated from a live controller to one that takes connections and never answers,
as a user sees it: host.py shows controller A's page on a private X server, and this script, a
process of its own, reads the screen from the root window.

  hung.py --lib-dir DIR --pages PROGRAM --controller controller.py --peer hostile_peer.py [--keep]

From the navigate() on, no frame of A's page stands as if live (its red button never shows again
while B is tried); a second navigate(), back to A's page without values, takes effect within a
few seconds at most, not when B's try ends (30 s). Exit status 0 when all held.
"""
import argparse
import os
import subprocess
import sys
import time

from screen_rig import Host, check, finish, private_home, screen, start, start_x

args = argparse.ArgumentParser()
args.add_argument("--lib-dir", required=True)
args.add_argument("--pages", required=True)
args.add_argument("--controller", required=True)
args.add_argument("--peer", required=True)
args.add_argument("--keep", action="store_true", help="keep the working folder")
args = args.parse_args()

RED = (255, 0, 0)  # Main.teq's button at (20, 20, 100 x 50): A's page, live
work = private_home("qpax-hung.")
project = os.path.join(work, "project")
current = os.path.join(work, "current")
engine_dir = os.path.join(work, "data", "Kestrelwork", "Quillpane")  # Python lives under /usr
for folder in (project, current, engine_dir):
    os.makedirs(folder)

try:
    start_x()
    with open(os.path.join(project, "values.txt"), "w") as f:
        f.write("Pump=0\n")
    controller = start([sys.executable, args.controller, "--root", project, "--values",
                        os.path.join(project, "values.txt"), "--log", os.path.join(work, "controller.log")],
                       stdout=subprocess.PIPE, text=True)
    base = "http://127.0.0.1:%s/" % controller.stdout.readline().strip()
    subprocess.run([args.pages, project, base], check=True)
    peer = start([sys.executable, args.peer, "--mode", "silent", "--log", os.path.join(work, "peer.log")],
                 stdout=subprocess.PIPE, text=True)
    hung = "http://127.0.0.1:%s/Start.html" % peer.stdout.readline().strip()

    def peer_requests():
        with open(os.path.join(work, "peer.log")) as f:
            return sum(1 for line in f if line.startswith("req "))

    # The engine's own waits for an answer are long (30 s in all): B is never given up meanwhile.
    with open(os.path.join(engine_dir, "qplib.xml"), "w") as f:
        f.write("<uQuill><debug_level>1</debug_level></uQuill>\n")
    host = Host(["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)), "host.py"),
                 "--lib-dir", args.lib_dir, base + "Start.html", "240", "160"], current)

    def button():
        origin = host.where()
        got = screen(origin[0] + 70, origin[1] + 45, 1, 1) if origin else None
        return tuple(got.get_pixels()[:3]) if got else None

    def wait(pred, seconds):
        end = time.monotonic() + seconds
        while not pred() and time.monotonic() < end:
            time.sleep(0.05)
        return pred()

    check(host.wait_line(lambda l: l == "view-changed Main.teq") is not None, "view-changed names Main.teq")
    if not check(wait(lambda: button() == RED, 20), "A's live page on the screen (%s)" % (button(),)):
        raise SystemExit(1)

    mark = len(host.lines)
    host.send("navigate " + hung)
    check(host.wait_line(lambda l: l == "url-changed " + hung, 5, mark) is not None, "url-changed names B")
    check(wait(lambda: peer_requests() > 0, 10), "B is asked for its start page")
    # A's page goes at once (the bound is generous for a loaded machine: B's try lasts 30 s), and
    # comes back in no frame while B is tried.
    gone = wait(lambda: button() not in (RED, None), 3.0)
    check(gone, "A's page is gone from the screen once B is asked (%s)" % (button(),))
    seen, looks, end = 0, 0, time.monotonic() + 4
    while time.monotonic() < end:
        looks += 1
        seen += button() == RED
        time.sleep(0.1)
    check(seen == 0, "no frame of A's page while B is tried (%d of %d looks)" % (seen, looks))
    states = [int(l.split()[1]) for l in host.lines[mark:] if l.startswith("status-changed ")]
    check(all(s < 5 for s in states), "no page is said to be drawn while B is tried: %s" % states)

    # A second navigate() while B's try hangs: it takes effect at once.
    mark = len(host.lines)
    asked = time.monotonic()
    host.send("navigate " + base + "Static.html")
    came = host.wait_line(lambda l: l == "view-changed Static.teq", 15, mark)
    took = time.monotonic() - asked
    check(came is not None and took < 3.0,
          "the second navigate() takes effect at once, not when B's try ends (%.1f s)" % took)

    host.send("quit")
    check(host.proc.wait(30) == 0, "the host ended with exit code 0")
finally:
    code = finish(work, os.path.join(engine_dir, "qplib_log.txt"), args.keep)

sys.exit(code)
