#!/usr/bin/env python3
"""Writes the program's icon for the desktop (packaging/icons): vortelane.svg and the PNG
sizes of the hicolor theme (vortelane-<size>.png). The build installs them under the bundle
identifier's name.

A rounded square in the launch images' gradient (deep violet to teal) holding the logo's
chevron and three bars. Pure Python (zlib only), like the other image scripts:
python3 tools/images/make-app-icon.py
"""
import os

import pngfile

SIZES = (48, 128, 256)
UNITS = 256  # the drawing's own coordinates

TOP = (0x2B, 0x1F, 0x4A)     # deep violet, as the launch images
BOTTOM = (0x17, 0x6B, 0x74)  # teal
LIGHT = (0xF2, 0xEE, 0xFA)
TEAL = (0x3F, 0xB8, 0xAF)    # the logo's middle bar

BOX = (16, 16, 240, 240)  # left, top, right, bottom
RADIUS = 52
CHEVRON = ((50, 82), (86, 174), (122, 82))
CHEVRON_HALF_WIDTH = 14
BARS = (((156, 92), (212, 92), LIGHT), ((156, 128), (198, 128), TEAL),
        ((156, 164), (184, 164), LIGHT))
BAR_HALF_WIDTH = 10


def hex_colour(colour):
    return "#%02x%02x%02x" % colour


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def segment_distance(px, py, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return ((px - ax - t * dx) ** 2 + (py - ay - t * dy) ** 2) ** 0.5


def box_distance(px, py):
    """Signed distance from the rounded square's edge (negative inside)."""
    left, top, right, bottom = BOX
    cx, cy = (left + right) / 2, (top + bottom) / 2
    qx = abs(px - cx) - ((right - left) / 2 - RADIUS)
    qy = abs(py - cy) - ((bottom - top) / 2 - RADIUS)
    outside = (max(qx, 0.0) ** 2 + max(qy, 0.0) ** 2) ** 0.5
    return outside + min(max(qx, qy), 0.0) - RADIUS


def pixel(x, y, scale):
    """RGBA of pixel (x, y) of an icon `scale` pixels per unit; anti-aliased edges."""
    ux, uy = (x + 0.5) / scale, (y + 0.5) / scale
    alpha = max(0.0, min(1.0, 0.5 - box_distance(ux, uy) * scale))
    if alpha == 0.0:
        return bytes(4)
    top, bottom = BOX[1], BOX[3]
    colour = mix(TOP, BOTTOM, max(0.0, min(1.0, (uy - top) / (bottom - top))))
    strokes = [(a, b, CHEVRON_HALF_WIDTH, LIGHT) for a, b in zip(CHEVRON, CHEVRON[1:])]
    strokes += [(a, b, BAR_HALF_WIDTH, c) for a, b, c in BARS]
    for a, b, half_width, stroke in strokes:
        cover = (half_width - segment_distance(ux, uy, a, b)) * scale + 0.5
        if cover > 0:
            colour = mix(colour, stroke, min(1.0, cover))
    return bytes((*(round(c) for c in colour), round(alpha * 255)))


def png(size):
    scale = size / UNITS
    raw = b"".join(b"\0" + b"".join(pixel(x, y, scale) for x in range(size))
                   for y in range(size))
    return pngfile.png(size, size, raw, pngfile.RGBA)


def svg():
    left, top, right, bottom = BOX
    chevron = " ".join("%d,%d" % point for point in CHEVRON)
    bars = "".join(
        '  <line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="%d" '
        'stroke-linecap="round"/>\n' % (*a, *b, hex_colour(c), 2 * BAR_HALF_WIDTH)
        for a, b, c in BARS)
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
        '  <defs>\n'
        '    <linearGradient id="background" x1="0" y1="%d" x2="0" y2="%d" '
        'gradientUnits="userSpaceOnUse">\n'
        '      <stop offset="0" stop-color="%s"/>\n'
        '      <stop offset="1" stop-color="%s"/>\n'
        '    </linearGradient>\n'
        '  </defs>\n'
        '  <rect x="%d" y="%d" width="%d" height="%d" rx="%d" fill="url(#background)"/>\n'
        '  <polyline points="%s" fill="none" stroke="%s" stroke-width="%d" '
        'stroke-linecap="round" stroke-linejoin="round"/>\n'
        '%s</svg>\n' % (UNITS, UNITS, UNITS, UNITS, top, bottom, hex_colour(TOP),
                        hex_colour(BOTTOM), left, top, right - left, bottom - top, RADIUS,
                        chevron, hex_colour(LIGHT), 2 * CHEVRON_HALF_WIDTH, bars))


def main():
    out = os.path.join(os.path.dirname(__file__), "..", "..", "packaging", "icons")
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "vortelane.svg"), "w") as f:
        f.write(svg())
    for size in SIZES:
        with open(os.path.join(out, "vortelane-%d.png" % size), "wb") as f:
            f.write(png(size))


if __name__ == "__main__":
    main()
