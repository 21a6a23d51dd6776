#!/usr/bin/python3
"""Draws the pictures of the framework's standard commands: 20 by 20 pixels, palette PNGs on the
silver (192, 192, 192) background that the program shows as the button face colour.

    /usr/bin/python3 make_command_pictures.py bitmaps/

needs numpy.
"""

import os
import struct
import sys
import zlib

import numpy as np

SILVER, BLACK, WHITE, GREY, DARK = (192, 192, 192), (0, 0, 0), (255, 255, 255), (128, 128, 128), (64, 64, 64)
BLUE, NAVY, YELLOW, OCHRE, RED, GREEN = (0, 96, 200), (0, 0, 128), (255, 224, 64), (176, 128, 0), (200, 0, 0), (0, 144, 0)
PALETTE = [SILVER, BLACK, WHITE, GREY, DARK, BLUE, NAVY, YELLOW, OCHRE, RED, GREEN]


def canvas():
    return np.zeros((20, 20), dtype=np.uint8)


def rect(p, x0, y0, x1, y1, c, fill=None):
    if fill is not None:
        p[y0:y1 + 1, x0:x1 + 1] = PALETTE.index(fill)
    i = PALETTE.index(c)
    p[y0, x0:x1 + 1] = i
    p[y1, x0:x1 + 1] = i
    p[y0:y1 + 1, x0] = i
    p[y0:y1 + 1, x1] = i


def line(p, x0, y0, x1, y1, c):
    n = max(abs(x1 - x0), abs(y1 - y0)) + 1
    for t in np.linspace(0, 1, n):
        p[int(round(y0 + (y1 - y0) * t)), int(round(x0 + (x1 - x0) * t))] = PALETTE.index(c)


def page(p, x0, y0, x1, y1):
    rect(p, x0, y0, x1, y1, BLACK, WHITE)
    for y in range(y0 + 3, y1 - 1, 2):
        line(p, x0 + 2, y, x1 - 2, y, GREY)


def arrow(p, left):
    xs = range(4, 16)
    for x in xs:
        y = 11 - int(round(4 * np.sin((x - 4) / 11 * np.pi)))
        p[y, x] = p[y + 1, x] = PALETTE.index(BLUE)
    tip = 4 if left else 15
    d = 1 if left else -1
    for k in range(4):
        line(p, tip + d * k, 11 - k, tip + d * k, 12 + k, BLUE)


def draw(number):
    p = canvas()
    if number == 183:  # new
        page(p, 4, 2, 15, 17)
        line(p, 12, 2, 15, 5, BLACK)
    elif number == 186:  # open
        rect(p, 2, 6, 17, 16, OCHRE, YELLOW)
        rect(p, 2, 4, 8, 6, OCHRE, YELLOW)
    elif number == 188:  # save
        rect(p, 2, 2, 17, 17, BLACK, BLUE)
        rect(p, 5, 3, 14, 8, BLACK, WHITE)
        rect(p, 6, 12, 13, 17, BLACK, GREY)
    elif number in (189, 191):  # undo, redo
        arrow(p, number == 189)
    elif number == 192:  # cut
        rect(p, 3, 12, 7, 16, BLACK)
        rect(p, 12, 12, 16, 16, BLACK)
        line(p, 6, 12, 13, 2, DARK)
        line(p, 13, 12, 6, 2, DARK)
    elif number in (193, 198):  # copy, copy to the standard clipboard
        page(p, 2, 2, 11, 13)
        page(p, 8, 6, 17, 17)
        if number == 198:
            rect(p, 12, 13, 16, 16, GREEN, GREEN)
    elif number == 194:  # paste
        rect(p, 3, 3, 14, 17, OCHRE, OCHRE)
        rect(p, 6, 2, 11, 4, BLACK, GREY)
        page(p, 9, 8, 17, 18)
    elif number == 195:  # print
        page(p, 5, 2, 14, 9)
        rect(p, 2, 9, 17, 15, BLACK, GREY)
        rect(p, 5, 13, 14, 18, BLACK, WHITE)
        p[11, 15] = PALETTE.index(GREEN)
    elif number == 196:  # about
        rect(p, 4, 2, 15, 17, NAVY, BLUE)
        rect(p, 9, 4, 10, 5, WHITE, WHITE)
        rect(p, 9, 8, 10, 15, WHITE, WHITE)
    elif number == 197:  # context help
        for k in range(9):
            line(p, 2, 2 + k, 2 + k, 2 + k, BLACK)
        line(p, 6, 10, 9, 16, BLACK)
        rect(p, 12, 4, 17, 5, NAVY, NAVY)
        rect(p, 16, 5, 17, 9, NAVY, NAVY)
        rect(p, 14, 9, 15, 12, NAVY, NAVY)
        rect(p, 14, 15, 15, 16, NAVY, NAVY)
    return p


def write_png(path, pixels):
    h, w = pixels.shape
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes(c) for c in PALETTE))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "bitmaps"
    for number in (183, 186, 188, 189, 191, 192, 193, 194, 195, 196, 197, 198):
        write_png(os.path.join(folder, "%d.png" % number), draw(number))


if __name__ == "__main__":
    main()
