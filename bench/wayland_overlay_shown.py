#!/usr/bin/env python3
"""Trigger to overlay shown on a Wayland output: the time from spawning OPEN until a patch of the
output is shown dimmed (the overlays dim the frozen picture), read with grim; then CLOSE is run and
the patch must come back. Prints the median over RUNS runs in milliseconds, or "failed".

Usage: wayland_overlay_shown.py RUNS "X,Y WxH" OPEN -- CLOSE
OPEN and CLOSE are command lines; the file descriptors of this process are passed on to them."""
import shlex
import statistics
import subprocess
import sys
import time


def mean_level(region):
    """Mean byte of the region's pixels, 0..255, from grim's PPM."""
    data = subprocess.run(["grim", "-g", region, "-t", "ppm", "-"], capture_output=True, check=True).stdout
    # P6 header: magic, width, height, maximum, each followed by one white space byte.
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pixels = data[pos + 1:]
    return sum(pixels) / max(1, len(pixels))


def wait_level(region, test, limit_s):
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        if test(mean_level(region)):
            return True
    return False


def one_run(region, reference, open_cmd, close_cmd):
    dim = lambda level: level < reference * 0.85
    undimmed = lambda level: level > reference * 0.95
    start = time.monotonic()
    opener = subprocess.Popen(open_cmd, close_fds=False)
    shown = wait_level(region, dim, 15)
    elapsed = (time.monotonic() - start) * 1000
    time.sleep(0.3)
    subprocess.run(close_cmd, close_fds=False)
    wait_level(region, undimmed, 10)
    try:
        opener.wait(timeout=10)  # a launcher may stay until its overlay ends
    except subprocess.TimeoutExpired:
        opener.kill()
    time.sleep(0.3)
    return elapsed if shown else None


def main():
    runs, region = int(sys.argv[1]), sys.argv[2]
    split = sys.argv.index("--")
    open_cmd, close_cmd = sys.argv[3:split], sys.argv[split + 1:]
    reference = mean_level(region)
    times = [one_run(region, reference, open_cmd, close_cmd) for _ in range(runs)]
    shown = [t for t in times if t is not None]
    print(f"{shlex.join(open_cmd)}: " + ", ".join("none" if t is None else f"{t:.0f}" for t in times) + " ms",
          file=sys.stderr)
    if len(shown) < len(times):
        print(f"{shlex.join(open_cmd)}: {len(times) - len(shown)} of {runs} runs showed no overlay", file=sys.stderr)
    print(f"{statistics.median(shown):.1f}" if shown else "failed")


if __name__ == "__main__":
    main()
