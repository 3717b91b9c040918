#!/usr/bin/python3
"""The control on a redundant pair of CODESYS V2 controllers whose units both hang, as a user sees
it: a host program (host.c) shows the master's page on a private X server, and this script, a
process of its own, reads the screen from the root window.

  pair.py --host PROGRAM --controller codesys_v2_controller.py [--keep]

The master shows its tank red (level 77). Both units stop (SIGSTOP: the kernel still takes their
connections, nothing is answered); once the master's values are stale the view goes to the slave,
whose start page hangs as well. The host confirms that jump and is then busy until the slave was
asked for its start page. From then on the control must show the master's values lost (the tank
in its normal colour), not its last picture as if it were live, while the slave's page loads.
Exit status 0 when all held.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import time
import urllib.request

from screen_rig import Host, check, finish, private_home, screen, start, start_x

args = argparse.ArgumentParser()
args.add_argument("--host", required=True)
args.add_argument("--controller", required=True)
args.add_argument("--keep", action="store_true", help="keep the working folder")
args = args.parse_args()

RED, BLUE = (0xC8, 0x1E, 0x1E), (0x1E, 0x3C, 0xC8)  # the tank over level 50, and at or below it
STATUS, LEVEL = "4,30,2,1", "4,16,2,1"
work = private_home("qpax-pair.")
plc = os.path.join(work, "project", "plc")
bindir = os.path.join(work, "bin")
for folder in (plc, bindir):
    os.makedirs(folder)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


write(os.path.join(plc, "visu_ini.xml"),
      '<?xml version="1.0" encoding="ISO-8859-1"?>\n<visu-ini-file>\n<download-id>5</download-id>\n'
      '<compression>false</compression>\n<variablelist>\n'
      '<variable name=".RedState">%s</variable>\n<variable name="PLC_PRG.Level">%s</variable>\n'
      '</variablelist>\n</visu-ini-file>\n' % (STATUS, LEVEL))
# A tank that turns red while the level is above 50.
write(os.path.join(plc, "main.xml"),
      '<?xml version="1.0" encoding="ISO-8859-1"?>\n<visualisation>\n<size>640,480</size>\n'
      '<element type="simple"><simple-shape>rectangle</simple-shape><rect>0,0,640,480</rect>'
      '<has-inside-color>true</has-inside-color>'
      '<fill-color>30,60,200</fill-color><fill-color-alarm>200,30,30</fill-color-alarm>'
      '<expr-toggle-color><expr><var>PLC_PRG.Level</var><const>50</const><op>&gt;</op></expr></expr-toggle-color>'
      '</element>\n</visualisation>\n')


def start_page(units=""):
    return ('<html><head><title>WebVisu</title></head><body>\n'
            '<applet code="webvisu.class" codebase="." name="webvisu" width="640" height="480">\n'
            '<param name="STARTVISU" value="MAIN">\n<param name="UPDATETIME" value="100">\n'
            '<param name="ENCODINGSTRING" value="windows-1252">\n' + units + '</applet>\n</body></html>\n')


class Unit:
    """A simulated CODESYS V2 controller serving the project with its status and level."""

    def __init__(self, name, status, level):
        values = os.path.join(work, name + ".values")
        write(values, "%s=%s\n%s=%s\n" % (STATUS, status, LEVEL, level))
        self.proc = start([sys.executable, args.controller, "--root", os.path.dirname(plc), "--values", values,
                           "--log", os.path.join(work, name + ".log")], stdout=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())
        self.url = "http://127.0.0.1:%d/plc/webvisu.htm" % self.port

    def get(self, what):
        with urllib.request.urlopen("http://127.0.0.1:%d/__control?get=%s" % (self.port, what), timeout=5) as r:
            return r.read().decode()


def bytes_waiting_at(port):
    """Bytes sent to the local port that its (stopped) server has not read: the receive queues of
    its connections, from /proc/net/tcp."""
    waiting = 0
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            if int(fields[1].split(":")[1], 16) == port:
                waiting += int(fields[4].split(":")[1], 16)
    return waiting


try:
    start_x()
    master, slave = Unit("master", 1, 77), Unit("slave", 0, 22)
    write(os.path.join(plc, "webvisu.htm"), start_page(
        '<param name="REDUNDANTSYSTEMSSYSTEMA" value="%s">\n<param name="REDUNDANTSYSTEMSSYSTEMB" value="%s">\n'
        '<param name="REDUNDANTSYSTEMSVARIABLENAMES" value="A:.RedState|B:.RedState">\n' % (master.url, slave.url)))
    # The master's values go stale after a second; a request unanswered fails within a second.
    write(os.path.join(bindir, "qplib.xml"),
          "<uQuill><debug_level>1</debug_level><mfc_http_en>0</mfc_http_en><ppo_stale_ms>1000</ppo_stale_ms>"
          "<soc_contimeo_ms>1000</soc_contimeo_ms><soc_rcvtimeo_ms>1000</soc_rcvtimeo_ms>"
          "<soc_sndtimeo_ms>1000</soc_sndtimeo_ms></uQuill>\n")
    host = Host([shutil.copy(args.host, bindir), master.url, "640", "480"], work)

    def tank():
        """The colour of the tank's middle on the screen."""
        origin = host.where()
        got = screen(origin[0] + 320, origin[1] + 240, 1, 1) if origin else None
        return tuple(got.get_pixels()[:3]) if got else None

    def shows(colour, seconds):
        end = time.monotonic() + seconds
        while tank() != colour and time.monotonic() < end:
            time.sleep(0.05)
        return tank() == colour

    if not check(shows(RED, 20), "the master's page: its tank red on the screen (%s)" % (tank(),)):
        raise SystemExit(1)
    host.send("hold")
    # Right after the slave answered a question: the next is five seconds away, so the master's
    # values go stale while the slave still counts as available, and the view moves to it.
    asked = len(slave.get("readtimes").split())
    end = time.monotonic() + 10
    while len(slave.get("readtimes").split()) == asked and time.monotonic() < end:
        time.sleep(0.02)
    for unit in (master, slave):
        os.kill(unit.proc.pid, signal.SIGSTOP)
    try:
        mark = len(host.lines)
        switched = host.wait_line(lambda l: l == "url-changed " + slave.url, 15, mark)
        check(switched is not None, "the view goes to the slave: %s" % host.lines[mark:])
        check(host.wait_line(lambda l: l == "held", 5, mark) is not None, "the host holds its main loop")
        end = time.monotonic() + 10
        while bytes_waiting_at(slave.port) == 0 and time.monotonic() < end:
            time.sleep(0.001)
        check(bytes_waiting_at(slave.port) > 0, "the slave is asked for its start page")
        mark = len(host.lines)
        host.send("go")
        lost = shows(BLUE, 3)
        if not lost:
            origin = host.where()
            got = screen(origin[0], origin[1], 640, 480) if origin else None
            if got:
                got.savev(os.path.join(work, "screen-switch.png"), "png", [], [])
        check(lost, "while the slave's page loads the screen shows the master's values lost, not its last "
                    "picture as live (the tank shows %s)" % (tank(),))
        # The control tells it once its host's loop has taken the change: waited for, within a bound.
        loading = host.wait_line(lambda l: l.startswith("status-changed ") and int(l.split()[1]) < 5, 10, mark)
        states = [int(l.split()[1]) for l in host.lines[mark:] if l.startswith("status-changed ")]
        check(loading is not None, "the control said the slave's page loads (states %s)" % states)
    finally:
        for unit in (master, slave):
            os.kill(unit.proc.pid, signal.SIGCONT)
    host.send("quit")
    check(host.proc.wait(30) == 0, "the host ended with exit code 0")
finally:
    code = finish(work, os.path.join(bindir, "qplib_log.txt"), args.keep)

sys.exit(code)
