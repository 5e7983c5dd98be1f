#!/usr/bin/env python3
"""Writes the app picker's images into resources/images:

- vortelane.png: the logo (190 x 37 points at scale 2): a violet chevron and three bars;
- grid.png: the placeholder of an app icon (72 x 72 points at scale 2), a grey grid.

Pure Python (zlib only), like make-launch-images.py: python3 tools/images/make-picker-images.py
"""
import os
import struct
import zlib

VIOLET = (0x89, 0x6E, 0xC7)
TEAL = (0x3F, 0xB8, 0xAF)


def png(width, height, pixel):
    rows = []
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            row.extend(pixel(x, y))
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def coverage(distance, half_width):
    """Anti-aliased coverage of a stroke of half_width at a distance from its centre line."""
    return max(0.0, min(1.0, half_width + 0.5 - distance))


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    cx, cy = ax + t * dx, ay + t * dy
    return ((px - cx) ** 2 + (py - cy) ** 2) ** 0.5


def logo(x, y):
    # A chevron on the left, then three rounded bars of falling length.
    alpha = 0.0
    colour = VIOLET
    c = max(coverage(segment_distance(x, y, 8, 10, 30, 64), 6),
            coverage(segment_distance(x, y, 30, 64, 52, 10), 6))
    if c > 0:
        alpha = c
    for i, length in enumerate((300, 250, 200)):
        cy = 16 + i * 21
        b = coverage(segment_distance(x, y, 74, cy, 74 + length, cy), 5)
        if b > alpha:
            alpha, colour = b, (TEAL if i == 1 else VIOLET)
    return bytes((*colour, round(alpha * 255)))


def grid(x, y):
    on_line = x % 24 in (0, 1) or y % 24 in (0, 1)
    return bytes((0xF4, 0xF4, 0xF4, 255) if on_line else (0xC8, 0xC8, 0xCC, 255))


def main():
    out = os.path.join(os.path.dirname(__file__), "..", "..", "resources", "images")
    for name, (width, height, pixel) in {"vortelane.png": (380, 74, logo),
                                         "grid.png": (144, 144, grid)}.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(png(width, height, pixel))


if __name__ == "__main__":
    main()
