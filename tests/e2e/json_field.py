#!/usr/bin/env python3
"""Small reader for the end-to-end tests.
  json_field.py history FILE INDEX FIELD      prints a field of one history entry ("count" prints the length)
  json_field.py history-png FILE INDEX OUT    writes the entry's screenshot to OUT and prints "W H"
  json_field.py system FILE                   prints the system prompt of a saved Anthropic request
  json_field.py image-size FILE               prints "W H" of the image sent in a saved Anthropic request
  json_field.py capture-png FILE OUT          writes the picture of a capture result to OUT and prints "W H"
"""
import base64
import json
import struct
import sys


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    return struct.unpack(">II", data[16:24])


kind = sys.argv[1]
with open(sys.argv[2], encoding="utf-8") as f:
    doc = json.load(f)
if kind == "history":
    if sys.argv[4] == "count":
        print(len(doc))
    else:
        print(doc[int(sys.argv[3])][sys.argv[4]])
elif kind == "history-png":
    data = base64.b64decode(doc[int(sys.argv[3])]["screenshot_base64"], validate=True)
    with open(sys.argv[4], "wb") as out:
        out.write(data)
    print(*png_size(data))
elif kind == "system":
    system = doc.get("system", "")
    if isinstance(system, list):
        system = "\n".join(part.get("text", "") for part in system)
    print(system)
elif kind == "image-size":
    for message in doc["messages"]:
        for part in message["content"] if isinstance(message["content"], list) else []:
            if part.get("type") == "image":
                print(*png_size(base64.b64decode(part["source"]["data"])))
elif kind == "capture-png":
    data = base64.b64decode(doc["base64_image"], validate=True)
    with open(sys.argv[3], "wb") as out:
        out.write(data)
    print(*png_size(data))
