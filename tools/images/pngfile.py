"""The bytes of a PNG file of 8-bit pixels, for the image scripts beside it."""

import struct
import zlib

RGB = 2
RGBA = 6


def png(width, height, raw, colour_type):
    """`raw`: the filtered rows (each a filter byte, then its pixels) of `colour_type`."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
