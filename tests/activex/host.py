#!/usr/bin/python3
"""A Python host of the control as docs/control.md shows it, driven by the end-to-end test
(screen.py): a window that holds a QPAX.QPAXCtrl opened on an address.

  host.py [--lib-dir DIR] [--fields] URL WIDTH HEIGHT

DIR holds libqpax.so and QPAX-1.8.typelib (a build folder); without it the typelib is found as
any installed one (GI_TYPELIB_PATH for a private prefix). --fields puts the host's own text above
the control (a label and an entry holding "batch 12"). Prints the control's signals (a second
control's begin with "[1] ") and takes the commands of host.c on standard input: where [1],
resize W H, hide, show, navigate URL, destroy, create, add URL, entry, focus, quit, and exit N
(leaves the main loop and ends the interpreter with code N, the control alive).
"""
import argparse
import sys

import gi

args = argparse.ArgumentParser()
args.add_argument("--lib-dir")
args.add_argument("--fields", action="store_true")
args.add_argument("url")
args.add_argument("width", type=int)
args.add_argument("height", type=int)
args = args.parse_args()

if args.lib_dir:
    gi.require_version("GIRepository", "2.0")
    from gi.repository import GIRepository
    GIRepository.Repository.prepend_search_path(args.lib_dir)   # QPAX-1.8.typelib
    GIRepository.Repository.prepend_library_path(args.lib_dir)  # libqpax.so
gi.require_version("Gtk", "3.0")
gi.require_version("QPAX", "1.8")
from gi.repository import GLib, Gtk, QPAX  # noqa: E402


def say(*words):
    print(*words, flush=True)


window = Gtk.Window(title="Quillpane control", default_width=args.width, default_height=args.height)
column = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
entry = None
if args.fields:
    row = Gtk.Box(spacing=6)
    entry = Gtk.Entry(text="batch 12")
    row.pack_start(Gtk.Label(label="Batch"), False, False, 0)
    row.pack_start(entry, True, True, 0)
    column.pack_start(row, False, False, 0)
area = Gtk.Box(homogeneous=True)
column.pack_start(area, True, True, 0)
window.add(column)
window.connect("destroy", Gtk.main_quit)
window.show_all()
controls = [None, None]
exit_code = 0


def new_control(index, url):
    ctrl = QPAX.QPAXCtrl()
    mark = "[1] " if index else ""
    for signal in ("url-changed", "view-changed", "status-changed", "error"):
        ctrl.connect(signal, lambda _, value, signal=signal: say(mark + signal, value))
    area.pack_start(ctrl, True, True, 0)
    area.reorder_child(ctrl, index)
    ctrl.show()
    ctrl.navigate(url)
    controls[index] = ctrl


new_control(0, args.url)
if entry:
    entry.grab_focus()


def command(channel, condition):
    global exit_code
    line = channel.readline()
    if not line:
        Gtk.main_quit()  # the test has gone
        return False
    words = line.split()
    viewer = controls[0]
    shown = controls[1] if words[1:] == ["1"] else viewer
    if words[:1] == ["where"] and shown:
        _, x, y = shown.get_window().get_origin()
        a = shown.get_allocation()
        say("origin", x, y, a.width, a.height)
    elif len(words) == 3 and words[0] == "resize":
        window.resize(int(words[1]), int(words[2]))
    elif words == ["hide"]:
        window.hide()
    elif words == ["show"]:
        window.show()
    elif len(words) == 2 and words[0] == "navigate" and viewer:
        viewer.navigate(words[1])
    elif words == ["destroy"] and viewer:
        viewer.destroy()
        controls[0] = None
        say("destroyed")
    elif words == ["create"] and not viewer:
        new_control(0, args.url)
    elif len(words) == 2 and words[0] == "add" and not controls[1]:
        new_control(1, words[1])
    elif words == ["entry"] and entry:
        say("entry", entry.get_text())
    elif words == ["focus"]:
        focus = window.get_focus()
        say("focus", "none" if focus is None else "control" if focus == controls[0] else
            "control 1" if focus == controls[1] else "entry" if focus == entry else "other")
    elif len(words) == 2 and words[0] == "exit":
        exit_code = int(words[1])
        Gtk.main_quit()  # the control stays alive until the interpreter ends
    elif words == ["quit"]:
        Gtk.main_quit()  # the control stays alive until the interpreter ends
    return True


stdin = GLib.IOChannel.unix_new(sys.stdin.fileno())
GLib.io_add_watch(stdin, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, command)
Gtk.main()
if exit_code:
    sys.exit(exit_code)
say("left")
