#!/usr/bin/env python3
"""Draw at once: what a user feels from the shortcut to the request that carries the circle.

For each start time D, presses the shortcut, starts circling D ms later (a circle of radius 120 as 41
pointer moves over half a second) and reads back the picture the history keeps: its size against the
circle's box (goal: within 5 %). Then, with the overlay long shown, times mouse-up to the first byte of
the request at a loopback stand-in for Anthropic's API, for a 300x300 selection and for the whole
display (goals: at most 60 ms and 150 ms), and prints the size of each request body.

The application must already run with an Anthropic key saved and `anthropic_url` pointing at
--port (this script serves it). X11: input through XTest, the shortcut Super+Shift+Space.
Wayland: input through the end-to-end suite's virtual pointer (--input FIFO and --input-log), the
trigger `APP --toggle-overlay`.

Usage: draw_at_once.py --desktop x11|wayland --data DATA_DIR --port-file FILE --width W --height H
       [--app APP] [--input FIFO --input-log LOG] [--delays 0,50,100,200,400] [--busy] [--label TEXT]
"""
import argparse
import base64
import ctypes
import json
import math
import os
import socket
import struct
import subprocess
import sys
import threading
import time

ANSWER = [
    {"type": "message_start", "message": {"id": "m", "type": "message", "role": "assistant", "content": []}},
    {"type": "content_block_start", "index": 0, "content_block": {"type": "text", "text": ""}},
    {"type": "content_block_delta", "index": 0, "delta": {"type": "text_delta", "text": "A circled region."}},
    {"type": "content_block_stop", "index": 0},
    {"type": "message_stop"},
]


class Provider:
    """A loopback stand-in for Anthropic's API that notes when each request's first byte arrives."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.posts = []  # (first byte time, body bytes)
        self.cond = threading.Condition()
        self.connections = 0
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            conn, _ = self.sock.accept()
            self.connections += 1
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def serve(self, conn):
        buf = b""
        try:
            while True:
                first = time.monotonic() if buf else None
                while b"\r\n\r\n" not in buf:
                    chunk = conn.recv(65536)
                    if not chunk:
                        return
                    if first is None:
                        first = time.monotonic()
                    buf += chunk
                head, _, buf = buf.partition(b"\r\n\r\n")
                lines = head.decode("latin-1").split("\r\n")
                method = lines[0].split(" ")[0]
                length = 0
                for line in lines[1:]:
                    name, _, value = line.partition(":")
                    if name.strip().lower() == "content-length":
                        length = int(value.strip())
                while len(buf) < length:
                    chunk = conn.recv(1 << 20)
                    if not chunk:
                        return
                    buf += chunk
                body, buf = buf[:length], buf[length:]
                if method != "POST":
                    conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                    continue
                with self.cond:
                    self.posts.append((first, body))
                    self.cond.notify_all()
                stream = b"".join(f"event: {e['type']}\ndata: {json.dumps(e)}\n\n".encode() for e in ANSWER)
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                             + f"Content-Length: {len(stream)}\r\n\r\n".encode() + stream)
        except OSError:
            return
        finally:
            conn.close()

    def wait_post(self, count, timeout):
        end = time.monotonic() + timeout
        with self.cond:
            while len(self.posts) < count:
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)
            return self.posts[count - 1]


def image_size(data):
    """(width, height) of a PNG or JPEG."""
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        return struct.unpack(">II", data[16:24])
    pos = 2
    while pos < len(data):
        marker, length = data[pos + 1], struct.unpack(">H", data[pos + 2:pos + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            h, w = struct.unpack(">HH", data[pos + 5:pos + 9])
            return w, h
        pos += 2 + length
    return 0, 0


def sent_image(body):
    for message in json.loads(body)["messages"]:
        for part in message["content"] if isinstance(message["content"], list) else []:
            if part.get("type") == "image":
                src = part["source"]
                return src["media_type"], image_size(base64.b64decode(src["data"][:65536]))
    return "none", (0, 0)


class X11Input:
    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.t = ctypes.CDLL("libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.d = ctypes.c_void_p(self.x.XOpenDisplay(None))
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

    def code(self, name):
        return self.x.XKeysymToKeycode(self.d, self.x.XStringToKeysym(name.encode()))

    def flush(self):
        self.x.XFlush(self.d)

    def keys(self, *names):
        # Pressed and released as xdotool's `key` does: 12 ms apart (a person holds keys longer).
        codes = [self.code(n) for n in names]
        for c in codes:
            self.t.XTestFakeKeyEvent(self.d, c, True, 0)
        self.flush()
        time.sleep(0.012)
        for c in reversed(codes):
            self.t.XTestFakeKeyEvent(self.d, c, False, 0)
        self.flush()

    def trigger(self):
        self.keys("Super_L", "Shift_L", "space")

    def escape(self):
        self.keys("Escape")

    def move(self, x, y):
        self.t.XTestFakeMotionEvent(self.d, -1, int(x), int(y), 0)
        self.flush()

    def button(self, down):
        self.t.XTestFakeButtonEvent(self.d, 1, down, 0)
        self.flush()


class WaylandInput:
    def __init__(self, app, fifo, log):
        self.app, self.log = app, log
        self.fifo = open(fifo, "w", buffering=1)

    def send(self, command):
        before = self.lines()
        self.fifo.write(command + "\n")
        while self.lines() <= before:
            time.sleep(0.0005)

    def lines(self):
        with open(self.log, "rb") as f:
            return f.read().count(b"\n")

    def trigger(self):
        subprocess.Popen([self.app, "--toggle-overlay"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def escape(self):
        self.send("key Escape")

    def move(self, x, y):
        self.send(f"move {int(x)} {int(y)}")

    def button(self, down):
        self.send("down" if down else "up")


def history_picture(data_dir, count, timeout):
    """The newest history picture's (width, height) once the history holds `count` entries."""
    path = os.path.join(data_dir, "history.json")
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            with open(path) as f:
                entries = json.load(f)
            if len(entries) >= count:
                return image_size(base64.b64decode(entries[0]["screenshot_base64"][:65536]))
        except (OSError, ValueError, KeyError):
            pass
        time.sleep(0.05)
    return None


def overlay_shown():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Vistrel Overlay$"],
                           capture_output=True, text=True).stdout.strip()
    return bool(found)


def wait_ready(inp, desktop, limit=90):
    """Waits until the application answers its trigger with an overlay (it may still be starting),
    then closes that overlay: the runs measure an application that is up, as one in the tray is."""
    if desktop != "x11":
        time.sleep(8)
        inp.trigger()
        time.sleep(4)
        inp.escape()
        time.sleep(2)
        return
    end = time.monotonic() + limit
    while time.monotonic() < end:
        time.sleep(2)
        inp.trigger()
        shown = time.monotonic() + 8
        while time.monotonic() < shown and not overlay_shown():
            time.sleep(0.1)
        if overlay_shown():
            time.sleep(1.5)
            inp.escape()
            while overlay_shown() and time.monotonic() < end:
                time.sleep(0.1)
            time.sleep(1)
            return
    print("the application never showed its overlay")


def stroke(inp, points, seconds):
    inp.move(*points[0])
    inp.button(True)
    pause = seconds / max(1, len(points) - 1)
    for p in points[1:]:
        time.sleep(pause)
        inp.move(*p)
    inp.button(False)
    return time.monotonic()


def circle_points(cx, cy, r, moves):
    return [(cx + r, cy)] + [(round(cx + r * math.cos(2 * math.pi * i / moves)),
                              round(cy + r * math.sin(2 * math.pi * i / moves))) for i in range(1, moves + 1)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--desktop", choices=["x11", "wayland"], required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--width", type=int, required=True)
    ap.add_argument("--height", type=int, required=True)
    ap.add_argument("--origin", default="0,0", help="the output's place in the layout (Wayland)")
    ap.add_argument("--app")
    ap.add_argument("--input")
    ap.add_argument("--input-log")
    ap.add_argument("--delays", default="0,50,100,200,400")
    ap.add_argument("--busy", action="store_true")
    ap.add_argument("--label", default="")
    ap.add_argument("--ready-file", help="written once the stand-in listens")
    args = ap.parse_args()

    provider = Provider()
    with open(args.port_file, "w") as f:
        f.write(str(provider.port))
    inp = X11Input() if args.desktop == "x11" else WaylandInput(args.app, args.input, args.input_log)
    ox, oy = map(int, args.origin.split(","))
    cx, cy = ox + args.width // 2, oy + args.height // 2
    wait_ready(inp, args.desktop)
    busy = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(2)] if args.busy else []
    posts = entries = 0
    try:
        entries = len(json.load(open(os.path.join(args.data, "history.json"))))
    except (OSError, ValueError):
        pass
    label = f"{args.desktop} {args.width}x{args.height}{' busy' if args.busy else ''}{args.label}"
    results = []
    last_up = [0.0]

    def one(delay, points, seconds, box):
        nonlocal posts, entries
        inp.move(ox + 40, oy + args.height - 40)
        time.sleep(0.2)
        start = time.monotonic()
        inp.trigger()
        while time.monotonic() < start + delay / 1000:
            time.sleep(0.0005)
        up = stroke(inp, points, seconds)
        last_up[0] = up
        post = provider.wait_post(posts + 1, 20)
        first_byte = None
        media, sent = "none", (0, 0)
        size = 0
        if post:
            posts += 1
            first_byte = (post[0] - up) * 1000
            size = len(post[1])
            media, sent = sent_image(post[1])
        picture = history_picture(args.data, entries + 1, 20) if post else None
        if picture:
            entries += 1
        time.sleep(0.3)
        inp.escape()
        time.sleep(0.3)
        inp.escape()
        time.sleep(1.0)
        return picture, first_byte, size, media, sent

    print(f"== {label}: a circle of radius 120 (box 240x240), 41 moves over 0.5 s, started D ms after the trigger")
    worst = 0.0
    for delay in [int(d) for d in args.delays.split(",")]:
        picture, first_byte, size, media, sent = one(delay, circle_points(cx, cy, 120, 41), 0.5, 240)
        if picture:
            dev = max(abs(picture[0] - 240), abs(picture[1] - 240)) / 240 * 100
            worst = max(worst, dev)
            print(f"  D={delay:4d} ms: analysed {picture[0]}x{picture[1]} ({dev:.1f} % off the box)")
        else:
            worst = math.inf
            print(f"  D={delay:4d} ms: nothing analysed (the stroke was lost)")
    print(f"  worst {worst:.1f} % off the box: goal within 5 %: {'met' if worst <= 5 else 'MISSED'}")
    if args.busy:
        for p in busy:
            p.kill()
        return

    print(f"== {label}: mouse-up to the request's first byte, overlay long shown")
    border = [(ox + 2, oy + 2), (ox + args.width - 3, oy + 2), (ox + args.width - 3, oy + args.height - 3),
              (ox + 2, oy + args.height - 3), (ox + 2, oy + 10)]
    whole = []
    for i in range(len(border) - 1):
        (x0, y0), (x1, y1) = border[i], border[i + 1]
        whole += [(round(x0 + (x1 - x0) * k / 10), round(y0 + (y1 - y0) * k / 10)) for k in range(10)]
    for name, points, goal in (("300x300", circle_points(cx, cy, 150, 41), 60),
                               (f"whole {args.width}x{args.height}", whole, 150)):
        times = []
        for _ in range(3):
            picture, first_byte, size, media, sent = one(1500, points, 0.5, 0)
            if first_byte is not None:
                times.append(first_byte)
                if os.environ.get("DRAW_BENCH_TRACE"):
                    print(f"    up at {last_up[0]:.4f}")
                print(f"  {name}: {first_byte:.1f} ms; request {size / 1e6:.2f} MB, {media} {sent[0]}x{sent[1]},"
                      f" history picture {picture[0] if picture else 0}x{picture[1] if picture else 0}")
            else:
                print(f"  {name}: no request")
        if times:
            times.sort()
            median = times[len(times) // 2]
            print(f"  {name}: median {median:.1f} ms: goal at most {goal} ms: {'met' if median <= goal else 'MISSED'}")
    print(f"  connections opened to the stand-in: {provider.connections}")


if __name__ == "__main__":
    main()
