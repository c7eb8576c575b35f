#!/usr/bin/env python3
"""Lists every include in src/ that points up a layer, and fails when there is one.

Layers, top to bottom: app (src/app, src/tools), shell (src/shell), commands,
bridge, analysis, auth, stores, state, platform, records, util. A file may include its own layer
and the layers below it. A quoted include is looked up beside the including file first (the same
folder is the same layer), then from src/; system headers and generated headers are not checked.
"""
import pathlib
import re
import sys

LAYERS = ["util", "records", "platform", "state", "stores", "auth", "analysis", "bridge", "commands",
          "shell", "app"]
# Folders whose layer is not their first path component.
FOLDER_LAYERS = [("tools/", "app")]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".hpp", ".cpp", ".h", ".c"}


def layer_of(relative: str):
    for prefix, layer in FOLDER_LAYERS:
        if relative.startswith(prefix):
            return layer
    first = relative.split("/", 1)[0]
    return first if first in LAYERS else None


def upward_includes(src: pathlib.Path):
    for path in sorted(p for p in src.rglob("*") if p.suffix in SOURCE_SUFFIXES):
        relative = path.relative_to(src).as_posix()
        own = layer_of(relative)
        if own is None:
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            name = match.group(1)
            beside = (path.parent / name).resolve()
            if beside.is_file():
                target = beside
            elif (src / name).is_file():
                target = (src / name).resolve()
            else:
                continue  # generated or outside the source tree
            try:
                included = layer_of(target.relative_to(src.resolve()).as_posix())
            except ValueError:
                continue
            if included and LAYERS.index(included) > LAYERS.index(own):
                line = text.count("\n", 0, match.start()) + 1
                yield f"{relative}:{line}: {own} includes {name} ({included})"


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2] / "src")
    found = list(upward_includes(src))
    for line in found:
        print(line)
    print(f"{len(found)} includes point up a layer")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
