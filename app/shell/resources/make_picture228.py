#!/usr/bin/python3
"""Draws the program's picture 228 (splash window and About box): 690 by 503 pixels, RGBA.

A dark blue card with rounded corners and a soft drop shadow (the shadow's pixels are partly
transparent, so the windows must blend by alpha), a graticule and contour lines, and the
product name. The three text boxes the windows write into stay fully opaque.

    /usr/bin/python3 make_picture228.py bitmaps/228.png

needs numpy and ImageMagick's convert (for the lettering, in DejaVu Sans).
"""

import os
import subprocess
import sys
import tempfile
import zlib
import struct

import numpy as np

W, H = 690, 503
INSET, RADIUS, SHADOW = 12, 26, 12
# Boxes the windows write into (left, top, right, bottom), kept opaque.
TEXT_BOXES = [(445, 85, 670, 105), (145, 380, 570, 400), (145, 395, 570, 415)]


def card_distance(x, y):
    """Signed distance to the rounded card's edge (negative inside)."""
    l, t, r, b = INSET, INSET, W - 1 - INSET, H - 1 - INSET
    cx = np.clip(x, l + RADIUS, r - RADIUS)
    cy = np.clip(y, t + RADIUS, b - RADIUS)
    return np.hypot(x - cx, y - cy) - RADIUS


def draw():
    y, x = np.mgrid[0:H, 0:W].astype(np.float64)
    d = card_distance(x, y)

    # Background of the card: a vertical gradient with a faint light from the upper left.
    t = y / (H - 1)
    r = 30 * (1 - t) + 12 * t
    g = 46 * (1 - t) + 20 * t
    b = 82 * (1 - t) + 40 * t
    glow = np.exp(-((x - 150) ** 2 + (y - 90) ** 2) / (2 * 220.0 ** 2))
    r += 30 * glow
    g += 40 * glow
    b += 60 * glow

    # Graticule: thin lines every 46 pixels, a little lighter than the ground.
    for axis in (x, y):
        phase = np.abs(((axis - INSET) % 46) - 23) - 22.5
        line = np.clip(phase + 0.9, 0, 1)
        r += 18 * line
        g += 26 * line
        b += 40 * line

    # Contour lines of a smooth relief in the lower right.
    relief = (np.sin(x / 61.0) * np.cos(y / 47.0) + 0.7 * np.sin((x + 2 * y) / 97.0)
              + 1.4 * np.exp(-((x - 520) ** 2 + (y - 300) ** 2) / (2 * 90.0 ** 2)))
    level = relief * 6.0
    frac = np.abs(level - np.round(level))
    grad = np.hypot(*np.gradient(level))
    contour = np.clip(1.0 - frac / np.maximum(grad * 1.2, 1e-6), 0, 1)
    contour *= np.clip((x - 240) / 200.0, 0, 1)
    r += 40 * contour
    g += 90 * contour
    b += 110 * contour

    # A light band under the product name.
    band = np.clip(1 - np.abs(y - 200) / 60.0, 0, 1) ** 2 * np.clip(1 - np.abs(x - 330) / 330.0, 0, 1)
    r += 20 * band
    g += 24 * band
    b += 30 * band

    rgb = np.stack([r, g, b], axis=-1)

    # Alpha: opaque card with an antialiased edge, then a shadow that fades outwards.
    inside = np.clip(0.5 - d, 0, 1)
    shadow = np.clip(1 - d / SHADOW, 0, 1) ** 2 * 0.55
    alpha = np.maximum(inside, shadow * (1 - inside))
    # The shadow is black: outside the card the colour is that of the shadow.
    rgb = np.where(inside[..., None] > 0, rgb, 0)
    for (left, top, right, bottom) in TEXT_BOXES:
        alpha[top:bottom, left:right] = 1.0

    out = np.zeros((H, W, 4), dtype=np.uint8)
    out[..., :3] = np.clip(np.round(rgb), 0, 255).astype(np.uint8)
    out[..., 3] = np.clip(np.round(alpha * 255), 0, 255).astype(np.uint8)
    return out


def write_png(path, rgba):
    raw = b"".join(b"\x00" + rgba[row].tobytes() for row in range(rgba.shape[0]))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", rgba.shape[1], rgba.shape[0], 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else "228.png"
    with tempfile.TemporaryDirectory() as tmp:
        base = os.path.join(tmp, "base.png")
        write_png(base, draw())
        # The lettering lies on the opaque card, so the alpha stays as drawn.
        subprocess.run(["/usr/bin/convert", base,
                        "-font", "DejaVu-Sans-Bold", "-pointsize", "64", "-fill", "#E8ECF8",
                        "-annotate", "+62+222", "Orvanta",
                        "-font", "DejaVu-Sans", "-pointsize", "18", "-fill", "#9FB0D8",
                        "-annotate", "+66+258", "Растровые изображения и векторные карты",
                        "-define", "png:color-type=6", "-strip", target], check=True)


if __name__ == "__main__":
    main()
