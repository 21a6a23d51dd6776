#!/usr/bin/python3
"""Draws the image plug-in's 20 x 20 command pictures into bitmaps/<id>.png."""

import math
import struct
import zlib
from pathlib import Path

SIZE = 20
FACE = (192, 192, 192)  # the transparent colour of the pictures


def write_png(path, pixels):
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                     + chunk(b"IEND", b""))


def picture(colour_at):
    return [[colour_at(x, y) for x in range(SIZE)] for y in range(SIZE)]


def information(x, y):
    # A blue disc with a white "i".
    d = math.hypot(x - 9.5, y - 9.5)
    if d < 8.5:
        if 9 <= x <= 10 and (4 <= y <= 5 or 8 <= y <= 15):
            return (255, 255, 255)
        return (40, 80, 200)
    return FACE


def image_size(x, y):
    # A small picture inside a larger frame, with a diagonal arrow between their corners.
    if (x in (1, 18) and 1 <= y <= 18) or (y in (1, 18) and 1 <= x <= 18):
        return (60, 60, 60)
    if 3 <= x <= 9 and 3 <= y <= 9:
        return (70, 150, 70) if y > 6 else (120, 180, 240)
    if x == y and 9 <= x <= 16:
        return (200, 30, 30)
    if (x == 16 and 12 <= y <= 16) or (y == 16 and 12 <= x <= 16):
        return (200, 30, 30)
    return FACE


def image_position(x, y):
    # A frame with eight handles and a centre mark.
    handles = [(a, b) for a in (2, 9, 16) for b in (2, 9, 16) if (a, b) != (9, 9)]
    for (a, b) in handles:
        if a <= x <= a + 2 and b <= y <= b + 2:
            return (0, 0, 0)
    if (x in (3, 17) and 3 <= y <= 17) or (y in (3, 17) and 3 <= x <= 17):
        return (30, 60, 200)
    if (x == 10 and 8 <= y <= 12) or (y == 10 and 8 <= x <= 12):
        return (200, 30, 30)
    return FACE


def scale_turn(x, y):
    # A ruler with ticks under a measured segment.
    if 13 <= y <= 17 and 1 <= x <= 18:
        if y == 13 and x % 3 == 1:
            return (0, 0, 0)
        return (230, 200, 90)
    if y == 14 and x % 3 == 1 and 1 <= x <= 18:
        return (0, 0, 0)
    if abs((y - 10) + (x - 2) * 0.4) < 0.7 and 2 <= x <= 17:
        return (200, 30, 30)
    return FACE


def main():
    out = Path(__file__).resolve().parent / "bitmaps"
    out.mkdir(exist_ok=True)
    for number, draw in ((1331, information), (3008, image_size), (3009, image_position), (3011, scale_turn)):
        write_png(out / f"{number}.png", picture(draw))


if __name__ == "__main__":
    main()
