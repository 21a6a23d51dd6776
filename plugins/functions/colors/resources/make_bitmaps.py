#!/usr/bin/python3
"""Draws the colour plug-in's pictures into bitmaps/<id>.png: the menu button's three states
(4010 disabled, 4011 normal, 4012 hot), the command picture 4013 and the two cursors 2017
(over the colour field and the swatches) and 2018 (while picking)."""

import struct
import zlib
from pathlib import Path

FACE = (192, 192, 192)  # the loader turns this grey into the button face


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


def menu_arrow(colour, w=16, h=14):
    # A small triangle pointing right with three lines: the page's menu.
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            if y in (3, 6, 9) and 2 <= x <= 8:
                row.append(colour)
            elif 10 <= x <= 13 and abs(y - 6) <= 13 - x:
                row.append(colour)
            else:
                row.append(FACE)
        rows.append(row)
    return rows


def command_picture():
    # Two overlapping squares, like the foreground and background colours.
    rows = []
    for y in range(16):
        row = []
        for x in range(16):
            if 1 <= x <= 9 and 1 <= y <= 9:
                edge = x in (1, 9) or y in (1, 9)
                row.append((0, 0, 0) if edge else (220, 40, 40))
            elif 6 <= x <= 14 and 6 <= y <= 14:
                edge = x in (6, 14) or y in (6, 14)
                row.append((0, 0, 0) if edge else (40, 80, 220))
            else:
                row.append(FACE)
        rows.append(row)
    return rows


def cursor(picking):
    # A cross with a hollow centre; the picking cursor adds a small filled square.
    rows = []
    for y in range(32):
        row = []
        for x in range(32):
            on = (x == 15 and (y < 13 or y > 17)) or (y == 15 and (x < 13 or x > 17))
            if picking and 18 <= x <= 24 and 18 <= y <= 24:
                on = True
            outline = not on and ((abs(x - 15) <= 1 and (y < 14 or y > 16)) or (abs(y - 15) <= 1 and (x < 14 or x > 16)))
            if on:
                row.append((0, 0, 0, 255))
            elif outline:
                row.append((255, 255, 255, 255))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def main():
    out = Path(__file__).resolve().parent / "bitmaps"
    out.mkdir(exist_ok=True)
    write_png(out / "4010.png", menu_arrow((128, 128, 128)))
    write_png(out / "4011.png", menu_arrow((0, 0, 0)))
    write_png(out / "4012.png", menu_arrow((0, 0, 160)))
    write_png(out / "4013.png", command_picture())
    write_png(out / "2017.png", cursor(False), alpha=True)
    write_png(out / "2018.png", cursor(True), alpha=True)


if __name__ == "__main__":
    main()
