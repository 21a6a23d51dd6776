#!/usr/bin/python3
"""Draws the navigator plug-in's pictures into bitmaps/<id>.png (RGBA, transparent ground):
131 the open hand of the frame drag (32 x 32, hot spot 12, 12), 1003 the dashed rectangle of
the selection size, 1004 the cross-hair with a drop-down arrow of the unit menu, 1005 the
pipette with a drop-down arrow of the colour menu (16 x 16 each)."""

import struct
import zlib
from pathlib import Path

CLEAR = (0, 0, 0, 0)
BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)


def write_png(path, pixels):
    height = len(pixels)
    width = len(pixels[0])
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                     + chunk(b"IEND", b""))


def canvas(size):
    return [[CLEAR for _ in range(size)] for _ in range(size)]


def arrow(p, x0, y0):
    # A small drop-down triangle, 5 wide, 3 high.
    for dy in range(3):
        for dx in range(dy, 5 - dy):
            p[y0 + dy][x0 + dx] = BLACK


def selection():
    p = canvas(16)
    for i in range(2, 14):
        on = (i // 2) % 2 == 0
        for x, y in ((i, 3), (i, 12), (2, i), (13, i)):
            if 3 <= y <= 12 or x in (2, 13):
                p[y][x] = BLACK if on else CLEAR
    return p


def crosshair():
    p = canvas(16)
    for i in range(1, 12):
        p[6][i] = BLACK
        p[i][6] = BLACK
    for x, y in ((4, 4), (8, 4), (4, 8), (8, 8)):
        p[y][x] = BLACK
    arrow(p, 10, 12)
    return p


def pipette():
    p = canvas(16)
    for i in range(3, 10):
        p[12 - i][i] = BLACK
        p[13 - i][i] = BLACK
    for y in range(1, 5):
        for x in range(9, 13):
            p[y][x] = BLACK
    p[11][2] = BLACK
    arrow(p, 10, 12)
    return p


def hand():
    p = canvas(32)
    # Palm and four fingers as outlined blocks, white inside.
    def block(x0, y0, x1, y1):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                edge = x in (x0, x1) or y in (y0, y1)
                p[y][x] = BLACK if edge else WHITE
    for i, top in enumerate((5, 3, 4, 6)):
        block(7 + 4 * i, top, 10 + 4 * i, 14)
    block(3, 11, 7, 16)
    block(6, 12, 23, 24)
    return p


def main():
    out = Path(__file__).resolve().parent / "bitmaps"
    out.mkdir(exist_ok=True)
    write_png(out / "131.png", hand())
    write_png(out / "1003.png", selection())
    write_png(out / "1004.png", crosshair())
    write_png(out / "1005.png", pipette())


if __name__ == "__main__":
    main()
