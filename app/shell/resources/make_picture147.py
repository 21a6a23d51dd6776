#!/usr/bin/python3
"""Draws the program's picture 147, the mark of a ground control point: 20 by 20 pixels, two
concentric rings and a cross-hair whose centre is open, opaque black on transparent. The GCP
layer draws it as a mask in each point's colour, centred on the point (pixel 10, 10).

    /usr/bin/python3 make_picture147.py bitmaps/147.png
"""

import math
import struct
import sys
import zlib

SIZE, CENTRE = 20, 10
RINGS = (9, 5)
OPEN = 2   # the cross-hair leaves this many pixels free on each side of the centre


def inked(x, y):
    d = math.hypot(x - CENTRE, y - CENTRE)
    if any(abs(d - r) < 0.5 for r in RINGS):
        return True
    return (x == CENTRE or y == CENTRE) and max(abs(x - CENTRE), abs(y - CENTRE)) > OPEN


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)


rows = b''.join(b'\0' + b''.join(b'\0\0\0\xff' if inked(x, y) else b'\0\0\0\0' for x in range(SIZE))
                for y in range(SIZE))
png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', SIZE, SIZE, 8, 6, 0, 0, 0)) +
       chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b''))
with open(sys.argv[1], 'wb') as f:
    f.write(png)
