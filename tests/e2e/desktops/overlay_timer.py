#!/usr/bin/env python3
"""Times `vistrel --toggle-overlay` until the screen really shows the dimmed frozen picture: from
the moment the trigger is spawned until a patch of the screen, read with the desktop's own
screenshot interface (desktop_shot.py) over and over, is its reference darkened (between 15 % and
85 % of its brightness). The poll's own time (a D-Bus call and a small picture) bounds the
precision. Prints the milliseconds.
Usage: overlay_timer.py gnome|kwin|plasma REFERENCE.png VISTREL [TIMEOUT_S]"""
import os
import subprocess
import sys
import tempfile
import time

import desktop_shot

PATCH = (100, 100, 64, 64)  # x, y, w, h: the desktop's background, clear of windows and panels


def brightness(png, crop=None):
    geometry = ["-crop", "{2}x{3}+{0}+{1}".format(*crop), "+repage"] if crop else []
    out = subprocess.run(["convert", png, *geometry, "-format", "%[fx:mean]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return float(out)


def main():
    desktop, reference, app = sys.argv[1], sys.argv[2], sys.argv[3]
    timeout = float(sys.argv[4]) if len(sys.argv) > 4 else 30
    take = desktop_shot.gnome_shot if desktop == "gnome" else desktop_shot.kwin_shot
    before = brightness(reference, PATCH)
    with tempfile.TemporaryDirectory(dir=os.environ.get("WORK")) as folder:
        patch = os.path.join(folder, "patch.png")
        started = time.monotonic()
        subprocess.Popen([app, "--toggle-overlay"])
        while time.monotonic() - started < timeout:
            take(patch, PATCH)
            if 0.15 * before < brightness(patch) < 0.85 * before:
                print(f"{(time.monotonic() - started) * 1000:.0f}")
                return 0
    print("not shown")
    return 1


if __name__ == "__main__":
    sys.exit(main())
