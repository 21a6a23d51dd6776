#!/usr/bin/python3
"""Draws the tone plug-in's 16 x 16 command pictures into bitmaps/<id>.png."""

import math
import struct
import zlib
from pathlib import Path

SIZE = 16
FACE = (192, 192, 192)  # the loader turns this grey into the button face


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


def brightness(x, y):
    # A sun: a disc half light, half dark.
    d = math.hypot(x - 7.5, y - 7.5)
    if d < 6:
        return (255, 230, 80) if x < 8 else (90, 70, 20)
    return FACE


def colours(x, y):
    # Three bars red, green, blue.
    if 2 <= y <= 13:
        return [(220, 30, 30), (30, 180, 30), (30, 60, 220)][min(x // 5, 2)] if x < 15 else FACE
    return FACE


def negative(x, y):
    if 2 <= x <= 13 and 2 <= y <= 13:
        return (0, 0, 0) if (x < 8) != (y < 8) else (255, 255, 255)
    return FACE


def curves(x, y):
    f = 13 - int(11 * ((x - 2) / 11) ** 0.5) if 2 <= x <= 13 else None
    if f is not None and abs(y - f) <= 0:
        return (0, 0, 160)
    if x == 2 or y == 13:
        return (80, 80, 80)
    return FACE


def histogram(x, y):
    heights = [3, 5, 8, 11, 12, 10, 7, 9, 12, 8, 5, 3, 2, 1]
    if 1 <= x <= 14 and y >= 15 - heights[x - 1]:
        return (40, 40, 40)
    return FACE


def ramp(x, y):
    if 2 <= y <= 13 and 1 <= x <= 14:
        t = (x - 1) / 13
        return (int(255 * t), int(255 * (1 - abs(2 * t - 1))), int(255 * (1 - t)))
    return FACE


def create_ramp(x, y):
    c = ramp(x, y)
    if 5 <= x <= 10 and 6 <= y <= 9 or 6 <= x <= 9 and 5 <= y <= 10:
        return (255, 255, 255)
    return c


PICTURES = {1003: brightness, 1005: colours, 1006: negative, 1007: curves, 1009: histogram, 1012: ramp,
            1016: create_ramp}

if __name__ == "__main__":
    out = Path(__file__).resolve().parent / "bitmaps"
    out.mkdir(exist_ok=True)
    for number, draw in PICTURES.items():
        write_png(out / f"{number}.png", picture(draw))
