#!/usr/bin/python3
"""Draws the view tools' 20 x 20 command pictures into bitmaps/<id>.png and the 32 x 32 cursors
(zoom in 130, zoom out 135, hand 131) into cursors/<id>.png."""

import math
import struct
import zlib
from pathlib import Path

FACE = (192, 192, 192)  # the loader turns this grey into the button face
INK = (30, 30, 30)
BLUE = (30, 60, 200)


def write_png(path, pixels, alpha=False):
    height = len(pixels)
    width = len(pixels[0])
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                     + chunk(b"IEND", b""))


def lens(x, y, cx=8, cy=8, r=5.5):
    d = math.hypot(x - cx, y - cy)
    if abs(d - r) < 0.8:
        return INK
    if x > cx + 3 and y > cy + 3 and abs((x - cx) - (y - cy)) <= 1 and x < cx + 10:
        return INK
    return None


def lens_sign(sign):
    def draw(x, y):
        c = lens(x, y)
        if c:
            return c
        if y == 8 and 5 <= x <= 11:
            return BLUE
        if sign == "+" and x == 8 and 5 <= y <= 11:
            return BLUE
        if sign == "1" and x == 8 and 5 <= y <= 11:
            return BLUE
        return FACE
    return draw


def arrow(x, y):
    if 4 <= y <= 15 and 4 <= x <= 4 + (y - 4) // 1 and x - 4 <= (y - 4) and x <= 11 and y - x <= 8:
        return INK if x == 4 or y - x == 0 or y == 15 else (255, 255, 255)
    return FACE


def frame(x, y, boxes):
    for (l, t, r, b) in boxes:
        if (x in (l, r) and t <= y <= b) or (y in (t, b) and l <= x <= r):
            return INK
    return FACE


def hand(x, y):
    if 6 <= x <= 14 and 9 <= y <= 17:
        return (230, 190, 150)
    for fx in (6, 8, 10, 12, 14):
        if fx <= x <= fx + 1 and 3 + abs(fx - 10) // 2 <= y <= 9:
            return (230, 190, 150)
    return FACE


def arrows_round(direction):
    def draw(x, y):
        d = math.hypot(x - 10, y - 10)
        if abs(d - 6) < 0.8 and (x < 10 if direction < 0 else x > 10):
            return BLUE
        if direction < 0 and 3 <= x <= 6 and abs(y - 4) <= 6 - x and y <= 4:
            return BLUE
        if direction > 0 and 14 <= x <= 17 and abs(y - 4) <= x - 14 and y <= 4:
            return BLUE
        return FACE
    return draw


def camera(x, y):
    if 3 <= x <= 17 and 6 <= y <= 15:
        d = math.hypot(x - 10, y - 10.5)
        return (255, 255, 255) if d < 3 else INK
    if 7 <= x <= 11 and 4 <= y <= 5:
        return INK
    return FACE


def glass(x, y):
    c = lens(x, y, 9, 9, 6)
    if c:
        return c
    if math.hypot(x - 9, y - 9) < 5:
        return (200, 230, 255)
    return FACE


def sheet(x, y):
    if 4 <= x <= 15 and 2 <= y <= 17:
        if x in (4, 15) or y in (2, 17):
            return INK
        if y in (6, 9, 12) and 6 <= x <= 13:
            return BLUE
        return (255, 255, 255)
    return FACE


def redraw(x, y):
    return arrows_round(1)(x, y) if x >= 10 else arrows_round(-1)(x, y) if False else (
        BLUE if abs(math.hypot(x - 10, y - 10) - 6) < 0.8 and y > 6 else FACE)


def disk(arrow_up):
    def draw(x, y):
        if 3 <= x <= 16 and 3 <= y <= 16:
            if x in (3, 16) or y in (3, 16):
                return INK
            if 6 <= x <= 13 and 3 <= y <= 7:
                return (255, 255, 255)
        if arrow_up and 9 <= x <= 10 and 9 <= y <= 14:
            return BLUE
        if not arrow_up and 9 <= x <= 10 and 9 <= y <= 14:
            return (200, 40, 40)
        return FACE
    return draw


def close_boxes(x, y):
    if abs(x - y) <= 0 and 5 <= x <= 14 or abs(x + y - 19) <= 0 and 5 <= x <= 14:
        return (200, 30, 30)
    return frame(x, y, [(2, 2, 17, 17)])


PICTURES = {
    1007: arrow,
    1005: lens_sign("1"),
    143: lens_sign("+"),
    1001: hand,
    1006: lambda x, y: frame(x, y, [(2, 2, 17, 17), (5, 5, 14, 14)]),
    1014: lambda x, y: frame(x, y, [(2, 2, 17, 17), (6, 4, 13, 15)]),
    1004: lambda x, y: frame(x, y, [(2, 2, 17, 17), (10, 10, 16, 16)]),
    1011: lambda x, y: frame(x, y, [(2, 2, 9, 17), (10, 2, 17, 17)]),
    1010: lambda x, y: frame(x, y, [(2, 2, 9, 9), (2, 10, 9, 17), (10, 2, 17, 17)]),
    1012: lambda x, y: frame(x, y, [(2, 2, 9, 9), (10, 2, 17, 17), (2, 10, 9, 17)]),
    1009: disk(True),
    1008: disk(False),
    1017: close_boxes,
    1013: redraw,
    1015: arrows_round(-1),
    1016: arrows_round(1),
    1018: camera,
    1019: glass,
    3016: sheet,
}


def cursor(kind):
    def draw(x, y):
        d = math.hypot(x - 6, y - 6)
        if kind == "hand":
            if 4 <= x <= 12 and 7 <= y <= 15 or any(fx <= x <= fx + 1 and 1 <= y <= 8 for fx in (4, 6, 8, 10)):
                edge = x in (4, 12) or y == 15
                return (0, 0, 0, 255) if edge else (255, 255, 255, 255)
            return (0, 0, 0, 0)
        if abs(d - 5) < 0.8 or (x > 9 and y > 9 and abs(x - y) <= 1 and x < 16):
            return (0, 0, 0, 255)
        if d < 4.5:
            if y == 6 and 4 <= x <= 8:
                return (0, 0, 0, 255)
            if kind == "in" and x == 6 and 4 <= y <= 8:
                return (0, 0, 0, 255)
            return (255, 255, 255, 255)
        return (0, 0, 0, 0)
    return draw


def main():
    here = Path(__file__).resolve().parent
    (here / "bitmaps").mkdir(exist_ok=True)
    (here / "cursors").mkdir(exist_ok=True)
    for number, draw in PICTURES.items():
        write_png(here / "bitmaps" / f"{number}.png", [[draw(x, y) for x in range(20)] for y in range(20)])
    for number, kind in ((130, "in"), (135, "out"), (131, "hand")):
        write_png(here / "cursors" / f"{number}.png", [[cursor(kind)(x, y) for x in range(32)] for y in range(32)],
                  alpha=True)


if __name__ == "__main__":
    main()
