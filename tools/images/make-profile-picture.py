#!/usr/bin/env python3
"""Writes the account header's placeholder photo (resources/images/profile_picture.png).

A grey silhouette (head and shoulders) on a light grey square, 216 x 216 pixels (108 points
at scale 2). Pure Python (zlib only): python3 tools/images/make-profile-picture.py
"""
import math
import os
import struct
import zlib

SIDE = 216
BACKGROUND = (0xE4, 0xE4, 0xE4)
FIGURE = (0xB4, 0xB4, 0xB4)


def coverage(x, y):
    """How much of the pixel at (x, y) the figure covers, 0 to 1 (4 x 4 samples)."""
    hits = 0
    for sy in range(4):
        for sx in range(4):
            px = x + (sx + 0.5) / 4
            py = y + (sy + 0.5) / 4
            head = math.hypot(px - SIDE / 2, py - SIDE * 0.38) <= SIDE * 0.17
            # Shoulders: the upper half of an ellipse below the head.
            dx = (px - SIDE / 2) / (SIDE * 0.34)
            dy = (py - SIDE * 0.92) / (SIDE * 0.30)
            body = dx * dx + dy * dy <= 1 and py <= SIDE
            hits += head or body
    return hits / 16


def main():
    rows = []
    for y in range(SIDE):
        row = bytearray([0])
        for x in range(SIDE):
            t = coverage(x, y)
            row += bytes(round(b + (f - b) * t) for b, f in zip(BACKGROUND, FIGURE))
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIDE, SIDE, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
    png += chunk(b"IEND", b"")
    out = os.path.join(os.path.dirname(__file__), "..", "..", "resources", "images",
                       "profile_picture.png")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
