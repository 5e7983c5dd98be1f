#!/usr/bin/python3
"""Builds the icon fonts vl-icons-1 (regular) and vl-icons-2 (thin).

Run by hand, not by the build; the generated files are committed:

    apt-get install python3-fontforge fonts-symbola
    /usr/bin/python3 tools/fonts/make-icon-fonts.py [output-dir]

The output directory defaults to resources/fonts next to this script's project. Most glyph
outlines are copied from Symbola (Debian package fonts-symbola, "free for any use"); the
pause bars (U+2551) and the share icon (U+EE00) are drawn here. The thin set takes the same
outlines, turns the solid shapes into thin outlines and makes the stroked ones lighter.
See resources/fonts/README.md.
"""

import os
import sys

# A fixed creation date in the head table keeps the output the same from run to run.
os.environ.setdefault("SOURCE_DATE_EPOCH", "1767225600")  # 2026-01-01

import fontforge  # noqa: E402

SYMBOLA = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf"

EM = 2048
ASCENT = 1638
DESCENT = 410
# Line metrics wide enough for the tallest copied glyph (U+266B reaches 1556, the camera -357).
LINE_ASCENT = 1700
LINE_DESCENT = 450

# Glyphs copied from Symbola, and how the thin set lightens each of them:
#   ("outline", w): the solid shape becomes its outline, w units wide;
#   ("frame", w): the open frame around the glyph is redrawn w units wide, marks inside it
#                 (the exclamation mark of the warning sign) stay;
#   ("lighter", d): FontForge's change of weight by d units (d < 0).
COPIED = {
    0x23EE: ("outline", 64),  # previous track
    0x23ED: ("outline", 64),  # next track
    0x1F4F9: ("lighter", -12),  # video camera (fine detail: a light touch)
    0x266B: ("outline", 40),  # beamed eighth notes: hollow heads, stems stay
    0x25BB: ("frame", 48),  # white right-pointing pointer (disclosure)
    0x25B6: ("outline", 64),  # play
    0x25B3: ("frame", 48),  # white up-pointing triangle
    0x26A0: ("frame", 48),  # warning sign
    0x2139: ("lighter", -110),  # information source
}
PAUSE = 0x2551  # drawn: two upright bars in the band of the play triangle
SHARE = 0xEE00  # drawn: a tray open at the top with an arrow leaving it upwards

STYLES = {
    # thin: lighten the copied glyphs; stroke: line width of the share icon;
    # pause_bar: width of each pause bar
    "vl-icons-1": dict(thin=False, stroke=150, pause_bar=400, weight="Regular", os2_weight=400),
    "vl-icons-2": dict(thin=True, stroke=64, pause_bar=150, weight="Thin", os2_weight=100),
}


def copy_outline(source, target, cp):
    """Copies the outline and advance of code point cp from source into target."""
    src = source[cp]
    glyph = target.createChar(cp, src.glyphname)
    glyph.foreground = src.foreground
    glyph.width = src.width
    return glyph


def outline_of(layer, width):
    """The outline of the solid shapes of a layer: rings `width` units wide inside the edges."""
    scratch = fontforge.font().createChar(-1, "scratch")
    scratch.foreground = layer
    scratch.removeOverlap()
    scratch.correctDirection()
    shape = scratch.foreground.dup()
    # Stroking every edge twice as wide gives bands whose holes are the shape shrunk by
    # `width`; the shape with those holes cut out is the outline.
    band = scratch.foreground.dup()
    band.stroke("circular", width * 2, "butt", "miter")
    scratch.foreground = band
    scratch.removeOverlap()
    scratch.correctDirection()
    for contour in scratch.foreground:
        if not contour.isClockwise():
            shape += contour.dup()
    return shape


def area(contour):
    x0, y0, x1, y1 = contour.boundingBox()
    return (x1 - x0) * (y1 - y0)


def make_thin(glyph, kind, amount):
    glyph.removeOverlap()
    glyph.correctDirection()
    if kind == "outline":
        glyph.foreground = outline_of(glyph.foreground, amount)
    elif kind == "frame":
        contours = sorted(glyph.foreground, key=area, reverse=True)
        frame = fontforge.layer()
        frame += contours[0]
        layer = outline_of(frame, amount)
        # contours[1] is the frame's own hole; what lies inside it stays.
        for contour in contours[2:]:
            layer += contour
        glyph.foreground = layer
    elif kind == "lighter":
        glyph.changeWeight(amount, "auto", 0, 0, "retain")
        glyph.removeOverlap()
    glyph.correctDirection()


def draw_pause(font, cp, bar, width):
    glyph = font.createChar(cp, "uni2551")
    glyph.width = width
    bottom, top = -100, 1264  # the vertical band of the play triangle
    gap = 260
    left = (width - 2 * bar - gap) / 2
    pen = glyph.glyphPen()
    for x in (left, left + bar + gap):
        pen.moveTo((x, bottom))
        pen.lineTo((x, top))
        pen.lineTo((x + bar, top))
        pen.lineTo((x + bar, bottom))
        pen.closePath()
    pen = None
    glyph.correctDirection()


def draw_share(font, cp, stroke):
    glyph = font.createChar(cp, "uniEE00")
    glyph.width = 1648
    left, right, bottom, top = 324, 1324, -150, 850
    mid = (left + right) / 2
    pen = glyph.glyphPen()
    # The tray: open at the top but for a short return on either side.
    pen.moveTo((left + 260, top))
    pen.lineTo((left, top))
    pen.lineTo((left, bottom))
    pen.lineTo((right, bottom))
    pen.lineTo((right, top))
    pen.lineTo((right - 260, top))
    pen.endPath()
    # The arrow: a shaft from inside the tray up out of it, and its head.
    pen.moveTo((mid, 300))
    pen.lineTo((mid, 1450))
    pen.endPath()
    pen.moveTo((mid - 300, 1150))
    pen.lineTo((mid, 1450))
    pen.lineTo((mid + 300, 1150))
    pen.endPath()
    pen = None
    glyph.stroke("circular", stroke, "round", "round")
    glyph.removeOverlap()
    glyph.correctDirection()


def build(name, style, symbola, out_dir):
    font = fontforge.font()
    font.encoding = "UnicodeFull"
    font.em = EM
    font.ascent = ASCENT
    font.descent = DESCENT
    font.fontname = name
    font.familyname = name
    font.fullname = name
    font.weight = style["weight"]
    font.os2_weight = style["os2_weight"]
    font.version = "1.0"
    font.copyright = ("Glyph outlines from Symbola (c) George Douros, free for any use; "
                      "U+2551 and U+EE00 drawn for this font.")
    for key, value in (("Family", name), ("SubFamily", "Regular"), ("Fullname", name),
                       ("PostScriptName", name), ("UniqueID", name + " 1.0"),
                       ("Preferred Family", name), ("Preferred Styles", "Regular")):
        font.appendSFNTName("English (US)", key, value)
    for attr in ("os2_winascent", "os2_typoascent", "hhea_ascent"):
        setattr(font, attr, LINE_ASCENT)
    font.os2_windescent = LINE_DESCENT
    font.os2_typodescent = -LINE_DESCENT
    font.hhea_descent = -LINE_DESCENT
    font.os2_typolinegap = 0
    font.hhea_linegap = 0
    for attr in ("os2_winascent_add", "os2_windescent_add", "os2_typoascent_add",
                 "os2_typodescent_add", "hhea_ascent_add", "hhea_descent_add"):
        setattr(font, attr, False)

    space = font.createChar(0x20, "space")
    space.width = 512

    for cp, (kind, amount) in COPIED.items():
        glyph = copy_outline(symbola, font, cp)
        if style["thin"]:
            make_thin(glyph, kind, amount)
        glyph.correctDirection()
        glyph.round()

    draw_pause(font, PAUSE, style["pause_bar"], 1356)
    draw_share(font, SHARE, style["stroke"])

    for glyph in font.glyphs():
        glyph.round()
        glyph.simplify()
        glyph.round()
    path = os.path.join(out_dir, name + ".ttf")
    font.generate(path, flags=("opentype", "omit-instructions", "no-hints"))
    font.close()
    print("wrote", path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.normpath(
        os.path.join(here, "..", "..", "resources", "fonts"))
    symbola = fontforge.open(SYMBOLA)
    for name, style in STYLES.items():
        build(name, style, symbola, out_dir)
    symbola.close()


if __name__ == "__main__":
    main()
