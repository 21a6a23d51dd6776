#!/usr/bin/python3
"""Draws bitmap 7001, the list images of the projections dialogs: six 16 x 16 pictures in one
strip on the silver (192, 192, 192) background that the loader turns into the button face.
Images 0 and 1 are the projections manager's folder, closed and open, 2 a coordinate system
(a globe with its graticule), 3 a datum or spheroid (an ellipse with its axes), 4 a category (a
folder), 5 a prime meridian (a globe with its meridian). Writes bitmaps/7001.png."""

import os
import struct
import zlib

W, H, N = 16, 16, 6
SILVER = (192, 192, 192)


def blank():
    return [[SILVER for _ in range(W)] for _ in range(H)]


def put(img, x, y, c):
    if 0 <= x < W and 0 <= y < H:
        img[y][x] = c


def ellipse(img, cx, cy, rx, ry, c, fill=None):
    for y in range(H):
        for x in range(W):
            d = ((x + 0.5 - cx) / rx) ** 2 + ((y + 0.5 - cy) / ry) ** 2
            if fill is not None and d < 0.8:
                img[y][x] = fill
            if 0.8 <= d <= 1.2:
                img[y][x] = c


def spheroid():
    img = blank()
    ellipse(img, 8, 8, 7.5, 5.5, (0, 0, 128), (160, 200, 255))
    for x in range(1, 15):
        put(img, x, 8, (0, 0, 128))
    for y in range(3, 13):
        put(img, 8, y, (0, 0, 128))
    return img


def folder():
    img = blank()
    for y in range(4, 14):
        for x in range(1, 15):
            edge = y in (4, 13) or x in (1, 14)
            img[y][x] = (128, 96, 0) if edge else (255, 208, 64)
    for x in range(1, 7):
        put(img, x, 3, (128, 96, 0))
    return img


def meridian():
    img = blank()
    ellipse(img, 8, 8, 7, 7, (0, 96, 0), (128, 224, 128))
    for y in range(1, 15):
        put(img, 8, y, (200, 0, 0))
    return img


def open_folder():
    img = folder()
    for y in range(7, 14):
        inset = (13 - y) // 2
        for x in range(3 + inset, 15 - inset):
            img[y][x] = (128, 96, 0) if y in (7, 13) else (255, 232, 128)
    return img


def system():
    img = blank()
    ellipse(img, 8, 8, 7, 7, (0, 0, 128), (96, 160, 232))
    for x in range(2, 15):
        put(img, x, 8, (240, 240, 240))
    for y in range(2, 15):
        put(img, 8, y, (240, 240, 240))
    ellipse(img, 8, 8, 3.5, 7, (240, 240, 240))
    return img


def main():
    images = [folder(), open_folder(), system(), spheroid(), folder(), meridian()]
    raw = b""
    for y in range(H):
        row = b"\x00"
        for img in images:
            for x in range(W):
                row += bytes(img[y][x])
        raw += row

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W * N, H, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bitmaps", "7001.png")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
