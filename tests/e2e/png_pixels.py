#!/usr/bin/env python3
"""Reads a capture_screen result (the line "ok {...}" of vistrel-invoke) and answers questions about
its PNG: `size` prints "W H"; `pixel X Y` prints "R G B A" of one pixel."""
import base64, json, struct, sys, zlib

def decode_png(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 6, "expected 8-bit RGBA"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, bpp, stride = zlib.decompress(idat), 4, width * 4
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        f, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, rows

text = sys.stdin.read().strip().splitlines()[-1]
assert text.startswith("ok "), text
result = json.loads(text[3:])
w, h, rows = decode_png(base64.b64decode(result["base64_image"], validate=True))
assert (w, h) == (result["width"], result["height"]), "PNG header disagrees with the result"
if sys.argv[1] == "size":
    print(w, h)
else:
    x, y = int(sys.argv[2]), int(sys.argv[3])
    print(*rows[y][x * 4:x * 4 + 4])
