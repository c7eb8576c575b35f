#!/usr/bin/env python3
"""A picture of the screen, or of an area of it, taken by the desktop itself over the session bus:
  gnome  GNOME Shell's org.gnome.Shell.Screenshot, which answers only callers owning one of the
         names of its screenshot tools: this program owns org.gnome.Screenshot, as gnome-screenshot
         does.
  kwin   KWin's org.kde.KWin.ScreenShot2, which writes raw pixels into a pipe (open to any caller
         when KWin runs with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1).
Usage: desktop_shot.py gnome|kwin OUT.png [X Y WIDTH HEIGHT]"""
import os
import struct
import sys
import time
import zlib

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def gnome_shot(out, area):
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                  GLib.Variant("(su)", ("org.gnome.Screenshot", 4)), None, Gio.DBusCallFlags.NONE, 5000, None)
    method, args = ("ScreenshotArea", "(iiiibs)") if area else ("Screenshot", "(bbs)")
    values = (*area, False, out) if area else (False, False, out)
    for attempt in range(20):  # the shell learns of the name's new owner a moment later
        try:
            reply = bus.call_sync("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                                  "org.gnome.Shell.Screenshot", method, GLib.Variant(args, values),
                                  GLib.VariantType("(bs)"), Gio.DBusCallFlags.NONE, 10000, None)
            if reply.unpack()[0]:
                return
            raise SystemExit("GNOME Shell took no picture")
        except GLib.Error as error:
            if "AccessDenied" not in error.message or attempt == 19:
                raise SystemExit(f"GNOME Shell's screenshot failed: {error.message}")
            time.sleep(0.05)


# QImage formats KWin hands out: 4 RGB32, 5 ARGB32, 6 ARGB32_Premultiplied (B G R A in memory on a
# little-endian machine); 16 RGBX8888, 17 RGBA8888, 18 RGBA8888_Premultiplied (R G B A).
BGRA_FORMATS, RGBA_FORMATS = {4, 5, 6}, {16, 17, 18}


def kwin_shot(out, area):
    read_end, write_end = os.pipe()
    fds = Gio.UnixFDList.new_from_array([write_end])
    method, args = ("CaptureArea", "(iiuua{sv}h)") if area else ("CaptureWorkspace", "(a{sv}h)")
    options = {"native-resolution": GLib.Variant("b", True)}
    values = (*area, options, 0) if area else (options, 0)
    try:
        reply, _ = bus.call_with_unix_fd_list_sync(
            "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", method,
            GLib.Variant(args, values), GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 10000, fds, None)
    except GLib.Error as error:
        raise SystemExit(f"KWin's screenshot failed: {error.message}")
    finally:
        os.close(write_end)
    meta = reply.unpack()[0]
    with os.fdopen(read_end, "rb") as pipe:
        data = pipe.read()
    width, height, stride, fmt = meta["width"], meta["height"], meta["stride"], meta["format"]
    if fmt not in BGRA_FORMATS | RGBA_FORMATS or len(data) < stride * height:
        raise SystemExit(f"KWin's picture is not understood: format {fmt}, {len(data)} bytes for {meta}")
    rows = []
    for y in range(height):
        row = bytearray(data[y * stride:y * stride + width * 4])
        if fmt in BGRA_FORMATS:
            row[0::4], row[2::4] = row[2::4], row[0::4]
        if fmt in (4, 16):
            row[3::4] = b"\xff" * width
        rows.append(b"\0" + bytes(row))
    write_png(out, width, height, b"".join(rows))


def write_png(path, width, height, filtered_rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(filtered_rows, 1))
                + chunk(b"IEND", b""))


def main():
    if len(sys.argv) not in (3, 7) or sys.argv[1] not in ("gnome", "kwin"):
        raise SystemExit(__doc__)
    area = tuple(int(v) for v in sys.argv[3:])
    (gnome_shot if sys.argv[1] == "gnome" else kwin_shot)(os.path.abspath(sys.argv[2]), area)


if __name__ == "__main__":
    main()
