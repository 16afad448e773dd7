#!/usr/bin/env python3
"""Checks the house the #include lines draw: folders are rooms, includes are arrows.

Fails (exit 1, one line per finding) on
  - an arrow that points up: a folder including a folder of a higher layer (LAYERS below),
  - two folders that include each other,
  - a folder of more than MAX_FOLDER_LINES lines,
  - a "<name>_internal.h" header included from outside its own folder,
  - a Qt header in a folder that builds without Qt (QT_FREE),
  - a source folder missing from LAYERS (a new folder is placed in the house on purpose).
Tests, benchmarks and fuzz targets may include anything: they look inside on purpose.

Usage: check_includes.py [source root]   (default: the checkout this script is in)
"""

import os
import re
import sys

MAX_FOLDER_LINES = 5000

# Every source folder and its layer, bottom first. A folder may include folders of its own layer
# or lower; the graph must still have no two folders that include each other.
LAYERS = {
    # the codec library
    "image/util": 0,
    "image/exif": 1,
    "image/core": 2,
    "image/draw": 3,
    "image/formats/bmp": 4,
    "image/formats/exr": 4,
    "image/formats/gif": 4,
    "image/formats/jpeg": 4,
    "image/formats/png": 4,
    "image/formats/pnm": 4,
    "image/formats/psd": 4,
    "image/formats/pvr": 4,
    "image/formats/tga": 4,
    "image/formats/vp8": 4,
    "image/formats/vp8l": 4,
    "image/formats/vp8l_encoder": 4,
    "image/formats/ico": 5,  # holds PNG and BMP images
    "image/formats/tiff": 5,  # holds JPEG strips
    "image/formats/webp": 5,  # holds VP8 and VP8L bitstreams, writes VP8L
    "image/formats": 6,  # detection and the entry points of every codec
    # the frame
    "frame/platform/native": 10,
    "frame/platform": 11,
    "frame/services": 11,
    "frame/core": 12,
    "frame/analytics": 13,
    "frame/ui/theme": 13,
    "frame/ui/widgets": 14,
    "frame/app": 15,
    # the product
    "product/core": 20,
    "product/logic": 21,
    "product/logic/models": 22,
    "product/logic/conversion": 23,
    "product/logic/di": 24,
    "product/l10n": 25,
    "product/ui": 26,
    "product": 27,
    # programs
    "tools": 30,
    "tools/screenshots": 31,
}

# Folders that build without Qt (the codec library, the conversion core, the platform layer, imgtool).
QT_FREE = ("image", "product/core", "frame/platform/native", "tools")
# ...except these, inside them: the picture taker drives the window.
QT_USERS = ("tools/screenshots",)

SOURCE_TOPS = ("image", "frame", "product", "tools")
QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
QT_HEADER = re.compile(r"^\s*#\s*include\s+<Q", re.M)


def folder_of(path):
    return os.path.dirname(path).replace(os.sep, "/")


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = []
    arrows = {}  # (from folder, to folder) -> first file that draws it
    lines = {}
    for top in SOURCE_TOPS:
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
                with open(os.path.join(root, path), encoding="utf-8") as f:
                    text = f.read()
                here = folder_of(path)
                lines[here] = lines.get(here, 0) + text.count("\n")
                if here.startswith(QT_FREE) and not here.startswith(QT_USERS) and QT_HEADER.search(text):
                    problems.append(f"{path}: includes Qt in a folder that builds without Qt")
                for target in QUOTED.findall(text):
                    there = folder_of(target)
                    if not there.startswith(SOURCE_TOPS) or there == here:
                        continue
                    if target.endswith("_internal.h"):
                        problems.append(f"{path}: includes {target}, internal to {there}")
                    arrows.setdefault((here, there), path)

    for folder in sorted(lines):
        if folder not in LAYERS:
            problems.append(f"{folder}: folder not in the layer table of {os.path.basename(__file__)}")
        if lines[folder] > MAX_FOLDER_LINES:
            problems.append(f"{folder}: {lines[folder]} lines, over {MAX_FOLDER_LINES}")
    for (here, there), path in sorted(arrows.items()):
        if here in LAYERS and there in LAYERS and LAYERS[there] > LAYERS[here]:
            problems.append(f"{path}: {here} (layer {LAYERS[here]}) includes {there} (layer {LAYERS[there]}), above it")
        if here < there and (there, here) in arrows:
            problems.append(f"{here} and {there} include each other ({path}, {arrows[(there, here)]})")

    for p in problems:
        print(p)
    if problems:
        return 1
    print(f"include graph: {len(lines)} folders, {len(arrows)} arrows between them, none up, no pair, none over {MAX_FOLDER_LINES} lines")
    return 0


if __name__ == "__main__":
    sys.exit(main())
