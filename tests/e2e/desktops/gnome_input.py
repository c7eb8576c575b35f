#!/usr/bin/env python3
"""Input for the GNOME end-to-end suite through mutter's remote-desktop D-Bus API
(org.gnome.Mutter.RemoteDesktop on the session bus). Plays the commands read from stdin, one a line,
as the sway suite's input helper does:
  move X Y      the pointer to X,Y in layout coordinates
  down | up     the left button pressed or released (a drag when the pointer moves in between)
  click         down then up
  key COMBO     keys by keysym name pressed together and released, e.g. Escape, shift+a
and answers each with "ok" or "error ..." once mutter has taken it. Absolute motion would need a
screen-cast stream (and so PipeWire); relative motion needs none, so the pointer is first pushed into
the top-left corner and then moved by the differences from where it is. Keys go by keysym: mutter
picks the key and the Shift level itself. The session lives as long as this process.
Usage: gnome_input.py"""
import sys

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gio, GLib

BTN_LEFT = 0x110
ALIASES = {"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L", "super": "Super_L"}

bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def call(path, interface, method, args=None, reply=None):
    return bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, interface, method, args,
                         GLib.VariantType(reply) if reply else None, Gio.DBusCallFlags.NONE, 10000, None)


class RemoteInput:
    def __init__(self):
        (self.session,) = call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                               "CreateSession", reply="(o)").unpack()
        self.notify("Start")
        self.notify("NotifyPointerMotionRelative", "(dd)", -100000.0, -100000.0)
        self.x = self.y = 0

    def notify(self, method, signature=None, *values):
        call(self.session, "org.gnome.Mutter.RemoteDesktop.Session", method,
             GLib.Variant(signature, values) if signature else None)

    def move(self, x, y):
        self.notify("NotifyPointerMotionRelative", "(dd)", float(x - self.x), float(y - self.y))
        self.x, self.y = x, y

    def button(self, down):
        self.notify("NotifyPointerButton", "(ib)", BTN_LEFT, down)

    def key(self, combo):
        keysyms = [Gdk.keyval_from_name(ALIASES.get(name.lower(), name)) for name in combo.split("+")]
        if not keysyms or Gdk.KEY_VoidSymbol in keysyms or 0 in keysyms:
            raise ValueError("unknown key in " + combo)
        for keysym in keysyms:
            self.notify("NotifyKeyboardKeysym", "(ub)", keysym, True)
        for keysym in reversed(keysyms):
            self.notify("NotifyKeyboardKeysym", "(ub)", keysym, False)

    def run(self, line):
        command, _, rest = line.strip().partition(" ")
        if command == "move":
            x, y = map(int, rest.split())
            self.move(x, y)
        elif command in ("down", "up"):
            self.button(command == "down")
        elif command == "click":
            self.button(True)
            self.button(False)
        elif command == "key" and rest:
            self.key(rest)
        else:
            raise ValueError("unknown command")


def main():
    try:
        remote = RemoteInput()
    except GLib.Error as error:
        print(f"gnome_input: no remote-desktop session: {error.message}", file=sys.stderr)
        return 1
    print("ready", flush=True)
    for line in sys.stdin:
        try:
            remote.run(line)
            print("ok", flush=True)
        except (ValueError, GLib.Error) as error:
            print(f"error {line.strip()}: {error}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
