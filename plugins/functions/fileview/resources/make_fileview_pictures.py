#!/usr/bin/python3
"""Draws the 16 x 16 toolbar pictures of the file browser (24 bits, silver background)."""
import os
import struct
import zlib

SILVER = (192, 192, 192)
FOLDER = (230, 190, 60)
DARK = (60, 60, 60)
BLUE = (40, 90, 200)
RED = (200, 40, 40)
WHITE = (255, 255, 255)


def canvas():
    return [[SILVER for _ in range(16)] for _ in range(16)]


def rect(px, x0, y0, x1, y1, colour):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            px[y][x] = colour


def folder(px):
    rect(px, 1, 4, 7, 5, FOLDER)
    rect(px, 1, 5, 14, 13, FOLDER)
    rect(px, 1, 13, 14, 13, DARK)


def write_png(path, px):
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in px)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bitmaps")
    os.makedirs(out, exist_ok=True)
    pics = {}
    p = canvas(); folder(p); rect(p, 9, 1, 14, 3, BLUE); pics[3046] = p          # open
    p = canvas(); folder(p); rect(p, 7, 7, 8, 12, BLUE); rect(p, 5, 8, 10, 8, BLUE); rect(p, 6, 7, 9, 7, BLUE); pics[3069] = p  # up
    p = canvas(); folder(p); rect(p, 11, 0, 11, 4, RED); rect(p, 9, 2, 13, 2, RED); pics[3054] = p   # new folder
    p = canvas(); rect(p, 2, 6, 13, 10, WHITE); rect(p, 2, 10, 13, 10, DARK); rect(p, 8, 4, 8, 12, DARK); pics[3052] = p  # rename
    p = canvas()
    for i in range(3, 13):
        p[i][i] = RED; p[i][15 - i] = RED; p[i][i + 1 if i < 15 else i] = RED
    pics[3041] = p                                                                  # remove
    p = canvas(); rect(p, 2, 2, 6, 6, BLUE); rect(p, 9, 2, 13, 6, BLUE); rect(p, 2, 9, 6, 13, BLUE); rect(p, 9, 9, 13, 13, BLUE); pics[3064] = p  # view
    p = canvas(); rect(p, 1, 2, 14, 13, WHITE); rect(p, 1, 2, 14, 3, BLUE); rect(p, 7, 4, 7, 13, DARK); pics[3059] = p  # more panes
    for number, px in pics.items():
        write_png(os.path.join(out, "%d.png" % number), px)


if __name__ == "__main__":
    main()
