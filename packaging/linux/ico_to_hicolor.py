#!/usr/bin/env python3
"""Writes each image of an icon file as ROOT/NxN/apps/NAME.png and prints the sizes.

Usage: ico_to_hicolor.py ICON_FILE ROOT NAME
Every image of icons/icon.ico is stored as PNG, so the images are copied as they are.
"""
import os
import struct
import sys


def main(ico, root, name):
    data = open(ico, "rb").read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        sys.exit(f"{ico} is not an icon file")
    sizes = []
    for index in range(count):
        width, _, _, _, _, _, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
        image = data[offset:offset + length]
        if not image.startswith(b"\x89PNG\r\n\x1a\n"):
            sys.exit(f"{ico}: image {index} is not stored as PNG")
        side = width or 256
        folder = os.path.join(root, f"{side}x{side}", "apps")
        os.makedirs(folder, exist_ok=True)
        # Through a temporary file: an icon theme being read meanwhile never sees half a file.
        temporary = os.path.join(folder, f".{name}.png.tmp")
        with open(temporary, "wb") as out:
            out.write(image)
        os.replace(temporary, os.path.join(folder, f"{name}.png"))
        sizes.append(str(side))
    print(" ".join(sizes))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
