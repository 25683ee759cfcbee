#!/usr/bin/env python3
"""Draws the application icon and writes icon.png and icon.ico beside this script.

The art: a light-green rounded square on a thin transparent margin, bearing a
dark-green target of two concentric rings. Each size is drawn from the geometry
(not scaled down from a large bitmap) so the small images stay crisp. Only the
standard library is used, so the art can be regenerated on any machine:

    python3 icons/make_icon.py
"""

import math
import struct
import zlib
from pathlib import Path

LIGHT = (0xD3, 0xEA, 0xAB)
DARK = (0x22, 0x3E, 0x2F)

# Fractions of the side.
MARGIN = 0.02
CORNER_RADIUS = 0.22
STROKE = 0.06
OUTER_RING = 0.54  # outer diameter of each ring
INNER_RING = 0.24

ICO_SIZES = (16, 24, 32, 48, 64, 128, 256)
PNG_SIZE = 512


def coverage(distance):
    """Pixel coverage from a signed distance in pixels (negative inside)."""
    return min(1.0, max(0.0, 0.5 - distance))


def rounded_square_distance(x, y, size):
    half = size * (0.5 - MARGIN)
    radius = size * CORNER_RADIUS
    centre = size / 2
    qx = abs(x - centre) - (half - radius)
    qy = abs(y - centre) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - radius


def ring_distance(x, y, size, diameter):
    stroke = size * STROKE
    middle = size * diameter / 2 - stroke / 2
    return abs(math.hypot(x - size / 2, y - size / 2) - middle) - stroke / 2


def draw(size):
    """Returns rows of straight-alpha RGBA bytes."""
    rows = []
    for j in range(size):
        row = bytearray()
        y = j + 0.5
        for i in range(size):
            x = i + 0.5
            square = coverage(rounded_square_distance(x, y, size))
            ring = max(coverage(ring_distance(x, y, size, OUTER_RING)),
                       coverage(ring_distance(x, y, size, INNER_RING)))
            ring = min(ring, square)  # the rings never reach past the square
            # The dark rings over the light square, premultiplied, then back.
            alpha = ring + square * (1 - ring)
            if alpha <= 0:
                row += b"\0\0\0\0"
                continue
            for dark, light in zip(DARK, LIGHT):
                value = (dark * ring + light * square * (1 - ring)) / alpha
                row.append(round(value))
            row.append(round(alpha * 255))
        rows.append(bytes(row))
    return rows


def png(rows, size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + row for row in rows)  # filter type 0 on every row
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    """An icon file whose images are all stored as PNG, 32 bits per pixel."""
    count = len(images)
    offset = 6 + 16 * count
    directory = struct.pack("<HHH", 0, 1, count)
    data = b""
    for size, image in images:
        side = 0 if size >= 256 else size  # 0 stands for 256 in the directory
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return directory + data


def main():
    here = Path(__file__).resolve().parent
    (here / "icon.png").write_bytes(png(draw(PNG_SIZE), PNG_SIZE))
    images = [(size, png(draw(size), size)) for size in ICO_SIZES]
    (here / "icon.ico").write_bytes(ico(images))


if __name__ == "__main__":
    main()
