#!/usr/bin/python3
"""Draws the image plug-in's 20 x 20 command pictures into bitmaps/<id>.png and the tools' 32 x 32
cursors into cursors/<id>.png (1008 the position arrow, 1009 .. 1011 the segment cross-hairs)."""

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


def write_rgba_png(path, size, pixels):
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                     + chunk(b"IEND", b""))


CLEAR = (0, 0, 0, 0)
INK = (0, 0, 0, 255)
PAPER = (255, 255, 255, 255)

# Digits 1 and 2 as 3 x 5 masks, drawn beside the cross-hair's lower right.
DIGITS = {1: ["010", "110", "010", "010", "111"], 2: ["111", "001", "111", "100", "111"]}


def crosshair(mark):
    # A cross-hair through (13, 13) with a circle of radius 5; hot spot (13, 13).
    def at(x, y):
        d = math.hypot(x - 13, y - 13)
        if (x == 13 and (y <= 10 or 16 <= y <= 26)) or (y == 13 and (x <= 10 or 16 <= x <= 26)):
            return INK
        if abs(d - 5) < 0.6:
            return INK
        if mark:
            rows = DIGITS[mark]
            gx, gy = x - 20, y - 20
            if 0 <= gx < 3 and 0 <= gy < 5:
                return INK if rows[gy][gx] == "1" else PAPER
        return CLEAR
    return at


def position_arrow(x, y):
    # An arrow from the hot spot (0, 0) with a four-way move cross below right.
    if y < 16 and x <= y // 2 + 1 and x <= 7:
        edge = x == 0 or x == y // 2 + 1 or y == 15
        return INK if edge else PAPER
    cx, cy = 20, 20
    if (x == cx and 13 <= y <= 27) or (y == cy and 13 <= x <= 27):
        return INK
    for (ax, ay, dx, dy) in ((cx, 13, 0, 1), (cx, 27, 0, -1), (13, cy, 1, 0), (27, cy, -1, 0)):
        for k in range(1, 3):
            if dy and y == ay + dy * k and abs(x - ax) <= k:
                return INK
            if dx and x == ax + dx * k and abs(y - ay) <= k:
                return INK
    return CLEAR


def main():
    here = Path(__file__).resolve().parent
    out = here / "bitmaps"
    out.mkdir(exist_ok=True)
    for number, draw in ((1331, information), (3008, image_size), (3009, image_position), (3011, scale_turn)):
        write_png(out / f"{number}.png", picture(draw))
    cursors = here / "cursors"
    cursors.mkdir(exist_ok=True)
    for number, draw in ((1008, position_arrow), (1009, crosshair(1)), (1010, crosshair(2)), (1011, crosshair(0))):
        write_rgba_png(cursors / f"{number}.png", 32, [[draw(x, y) for x in range(32)] for y in range(32)])


if __name__ == "__main__":
    main()
