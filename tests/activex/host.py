#!/usr/bin/python3
"""A Python host of the control as docs/control.md shows it, driven by the end-to-end test
(screen.py): a window that holds a QPAX.QPAXCtrl opened on an address.

  host.py [--lib-dir DIR] URL WIDTH HEIGHT

DIR holds libqpax.so and QPAX-1.8.typelib (a build folder); without it the typelib is found as
any installed one (GI_TYPELIB_PATH for a private prefix). Prints the control's signals and takes
the commands of host.c on standard input: where, resize W H, hide, show, navigate URL, quit.
"""
import argparse
import sys

import gi

args = argparse.ArgumentParser()
args.add_argument("--lib-dir")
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
viewer = QPAX.QPAXCtrl()
for signal in ("url-changed", "view-changed", "status-changed", "error"):
    viewer.connect(signal, lambda _, value, signal=signal: say(signal, value))
window.add(viewer)
window.connect("destroy", Gtk.main_quit)
window.show_all()
viewer.navigate(args.url)


def command(channel, condition):
    line = channel.readline()
    if not line:
        Gtk.main_quit()  # the test has gone
        return False
    words = line.split()
    if words == ["where"]:
        _, x, y = viewer.get_window().get_origin()
        a = viewer.get_allocation()
        say("origin", x, y, a.width, a.height)
    elif len(words) == 3 and words[0] == "resize":
        window.resize(int(words[1]), int(words[2]))
    elif words == ["hide"]:
        window.hide()
    elif words == ["show"]:
        window.show()
    elif len(words) == 2 and words[0] == "navigate":
        viewer.navigate(words[1])
    elif words == ["quit"]:
        Gtk.main_quit()  # the control stays alive until the interpreter ends
    return True


stdin = GLib.IOChannel.unix_new(sys.stdin.fileno())
GLib.io_add_watch(stdin, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, command)
Gtk.main()
say("left")
