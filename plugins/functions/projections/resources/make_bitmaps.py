#!/usr/bin/python3
"""Draws the projections manager's and the geo calculator's pictures into bitmaps/<id>.png: the
model menu's picture 7002 and the toolbar pictures 7004 (geo calculator) and 7005 (projections
manager). The list strip 7001 is drawn by make_list_images.py."""

import math
import struct
import zlib
from pathlib import Path

FACE = (192, 192, 192)  # the loader turns this grey into the button face
DARK = (64, 64, 64)
FOLDER = (230, 190, 70)
FOLDER_EDGE = (150, 110, 20)
SEA = (60, 120, 210)
LAND = (70, 160, 70)
GRID = (240, 240, 240)


def write_png(path, pixels):
    height = len(pixels)
    width = len(pixels[0])
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
                     + chunk(b"IEND", b""))


def blank(w, h):
    return [[FACE for _ in range(w)] for _ in range(h)]


def folder(open_):
    rows = blank(16, 16)
    for y in range(3, 14):
        for x in range(1, 15):
            tab = y < 5 and x > 6
            if tab:
                continue
            edge = y in (3, 13) or x in (1, 14) or (y == 5 and x > 6)
            rows[y][x] = FOLDER_EDGE if edge else FOLDER
    if open_:
        for y in range(7, 14):
            for x in range(3 + (13 - y) // 2, 16 - (13 - y) // 2 - 1):
                rows[y][x] = FOLDER_EDGE if y in (7, 13) else (250, 220, 120)
    return rows


def globe(size, cx, cy, r, rows=None):
    rows = rows or blank(size, size)
    for y in range(size):
        for x in range(size):
            dx, dy = x - cx, y - cy
            d = math.hypot(dx, dy)
            if d <= r:
                lon = math.degrees(math.asin(max(-1, min(1, dx / max(r * math.cos(math.asin(max(-1, min(1, dy / r)))), 0.5)))))
                c = LAND if (dx + dy * 0.6) > 0 and d < r * 0.8 else SEA
                if abs(dy) < 0.5 or abs(round(lon / 45) * 45 - lon) < 6:
                    c = GRID
                if d > r - 1:
                    c = DARK
                rows[y][x] = c
    return rows


def calculator():
    rows = globe(16, 6.0, 6.0, 5.5)
    for y in range(8, 16):
        for x in range(8, 16):
            edge = y in (8, 15) or x in (8, 15)
            rows[y][x] = DARK if edge else (235, 235, 235)
    for (x, y) in ((10, 10), (13, 10), (10, 13), (13, 13)):
        rows[y][x] = DARK
    return rows


def manager():
    rows = globe(16, 9.0, 9.0, 6.5)
    for y in range(1, 7):
        for x in range(1, 7):
            rows[y][x] = FOLDER_EDGE if y in (1, 6) or x in (1, 6) else FOLDER
    return rows


def main():
    out = Path(__file__).resolve().parent / "bitmaps"
    out.mkdir(exist_ok=True)
    write_png(out / "7002.png", globe(16, 7.5, 7.5, 6.5))
    write_png(out / "7004.png", calculator())
    write_png(out / "7005.png", manager())


if __name__ == "__main__":
    main()
