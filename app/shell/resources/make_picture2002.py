#!/usr/bin/python3
"""Draws the program's picture 2002 (the miniature of a vector layer without objects): 32 by 24
pixels, RGBA. A pale sheet with a grey border and a faint dashed polyline and point, the
shapes a vector layer would hold, drawn in light grey to read as "empty".

    /usr/bin/python3 make_picture2002.py bitmaps/2002.png
"""

import struct
import sys
import zlib

W, H = 32, 24
SHEET = (0xF4, 0xF4, 0xF4, 0xFF)
BORDER = (0x60, 0x6B, 0x77, 0xFF)
FAINT = (0xB4, 0xB8, 0xBE, 0xFF)


def main(path):
    px = [[SHEET for _ in range(W)] for _ in range(H)]
    for x in range(W):
        px[0][x] = px[H - 1][x] = BORDER
    for y in range(H):
        px[y][0] = px[y][W - 1] = BORDER
    # A dashed polyline from the lower left up to the right.
    line = [(4 + i, 18 - (i * 10) // 22) for i in range(23)]
    for i, (x, y) in enumerate(line):
        if (i // 3) % 2 == 0:
            px[y][x] = FAINT
    # A point as a small square.
    for y in range(5, 8):
        for x in range(6, 9):
            px[y][x] = FAINT
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in px)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1])
