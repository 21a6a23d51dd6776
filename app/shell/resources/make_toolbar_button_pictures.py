#!/usr/bin/python3
"""Draws the pictures of the kernel's toolbar button kinds, with silver (192, 192, 192) as the
colour that the buttons make transparent:

  4016, 4017  the colour button at 16 by 16 and 32 by 32: a grey frame around a black square;
              the button paints the square's pixels (those whose blue is 0) in its colour
  1004, 1008, 1017  swap in the vertical, block and horizontal layouts of the colour picker
  1025, 1027, 1029  previous colours (vertical, block, horizontal)
  1023, 1018, 1030  next colours (vertical, block, horizontal)
  8134        default colours: a black square over a white one

    /usr/bin/python3 make_toolbar_button_pictures.py bitmaps
"""

import os
import struct
import sys
import zlib

SILVER, BLACK, GREY, WHITE = (192, 192, 192), (0, 0, 0), (128, 128, 128), (255, 255, 255)


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)


def save(path, pixels):
    h, w = len(pixels), len(pixels[0])
    rows = b''.join(b'\0' + b''.join(bytes(p) for p in row) for row in pixels)
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(png)


def canvas(size):
    return [[SILVER] * size for _ in range(size)]


def rect(p, l, t, r, b, colour, fill=False):
    for y in range(t, b + 1):
        for x in range(l, r + 1):
            if fill or x in (l, r) or y in (t, b):
                p[y][x] = colour


def colour_button(size):
    p = canvas(size)
    thick = size // 16
    for i in range(thick):
        rect(p, 1 + i, 1 + i, size - 2 - i, size - 2 - i, GREY)
    m = 1 + thick + size // 16
    rect(p, m, m, size - 1 - m, size - 1 - m, BLACK, True)
    return p


def arrow(direction):
    """A 10 by 10 arrow pointing left, right, up or down."""
    p = canvas(10)
    for i in range(4):
        for j in range(-i, i + 1):
            x, y = 1 + i, 4 + j
            if direction == 'left':
                p[y][x] = BLACK
            elif direction == 'right':
                p[y][9 - x] = BLACK
            elif direction == 'up':
                p[x][y] = BLACK
            else:
                p[9 - x][y] = BLACK
    for k in range(5, 9):
        if direction == 'left':
            p[4][k] = BLACK
        elif direction == 'right':
            p[4][9 - k] = BLACK
        elif direction == 'up':
            p[k][4] = BLACK
        else:
            p[9 - k][4] = BLACK
    return p


def swap(kind):
    """A bent line with a head at each end."""
    p = canvas(10)
    for k in range(2, 8):
        p[2][k] = BLACK
        p[k][7] = BLACK
    # heads: left end pointing left, lower end pointing down
    for j in (1, 3):
        p[j][2] = BLACK
        p[7][6] = BLACK
        p[7][8] = BLACK
    p[1][3] = p[3][3] = BLACK
    p[6][6] = p[6][8] = BLACK
    if kind == 'vertical':
        p = [row[::-1] for row in p]
    elif kind == 'horizontal':
        p = [list(r) for r in zip(*p)]
    return p


def defaults():
    p = canvas(10)
    rect(p, 3, 3, 9, 9, BLACK)
    rect(p, 4, 4, 8, 8, WHITE, True)
    rect(p, 0, 0, 5, 5, BLACK, True)
    return p


def main(folder):
    os.makedirs(folder, exist_ok=True)
    pictures = {
        4016: colour_button(16), 4017: colour_button(32),
        1004: swap('vertical'), 1008: swap('block'), 1017: swap('horizontal'),
        1025: arrow('left'), 1027: arrow('left'), 1029: arrow('up'),
        1023: arrow('right'), 1018: arrow('right'), 1030: arrow('down'),
        8134: defaults(),
    }
    for number, pixels in pictures.items():
        save(os.path.join(folder, '%d.png' % number), pixels)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'bitmaps')
