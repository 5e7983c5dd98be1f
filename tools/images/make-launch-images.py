#!/usr/bin/env python3
"""Writes the launch and welcome images of the bundle (resources/images/welcome_<size>.png).

Each image is a plain vertical gradient with a soft ring in its upper half, drawn at the
pixel size of its size text (points times scale). Pure Python (zlib only), so it runs
anywhere: python3 tools/images/make-launch-images.py
"""
import math
import os

import pngfile

# size text -> (width, height) in points, scale
SIZES = {
    "375x667-750h@2x": (375, 667, 2),
    "667x375-750h@2x": (667, 375, 2),
    "320x568-568h@2x": (320, 568, 2),
    "568x320-568h@2x": (568, 320, 2),
}
TOP = (0x2B, 0x1F, 0x4A)     # deep violet
BOTTOM = (0x17, 0x6B, 0x74)  # teal
RING = (0xF2, 0xEE, 0xFA)


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def image(width, height):
    cx, cy = width / 2, height * 0.36
    radius = min(width, height) * 0.18
    thickness = max(2.0, radius * 0.12)
    rows = []
    for y in range(height):
        base = mix(TOP, BOTTOM, y / max(1, height - 1))
        row = bytearray([0])
        dy = y - cy
        for x in range(width):
            d = abs(math.hypot(x - cx, dy) - radius)
            if d < thickness:
                alpha = min(1.0, (thickness - d) / 1.5) * 0.85
                row += bytes(mix(base, RING, alpha))
            else:
                row += bytes(base)
        rows.append(bytes(row))
    return b"".join(rows)


def main():
    out = os.path.join(os.path.dirname(__file__), "..", "..", "resources", "images")
    for text, (w, h, scale) in SIZES.items():
        width, height = w * scale, h * scale
        path = os.path.join(out, "welcome_%s.png" % text)
        with open(path, "wb") as f:
            f.write(pngfile.png(width, height, image(width, height), pngfile.RGB))
        print(path)


if __name__ == "__main__":
    main()
