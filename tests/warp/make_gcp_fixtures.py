#!/usr/bin/python3
"""Fixtures of the GCP fit and GCP warp peer checks, written into the folder given.

fit_<case>.txt, one per point set: a line "order n", n lines "fx fy tx ty", then "forward k"
and k lines "x y X Y" (a 20 x 20 lattice over the from-points through GDAL's GCP transformer of
order N, as gdaltransform -order N runs it), then "inverse k" and k lines (a lattice over the
to-points, as gdaltransform -i). Order 4, beyond GDAL, takes its reference from
numpy.linalg.lstsq on normalised terms.

gcpwarp/: src.tif (200 x 150 Byte, GeoTransform (0, 1, 0, 0, 0, -1)), gcps.txt ("P L X Y" a
line) and ref_<kind>.tif from gdal_translate -gcp and gdalwarp -order 2 -et 0.
"""
import os
import subprocess
import sys

import numpy as np
from osgeo import gdal

out = sys.argv[1]
gdal.UseExceptions()


def run(*args, stdin=None):
    return subprocess.run(args, check=True, input=stdin, capture_output=True, text=True).stdout


def terms(x, y, order):
    return np.stack([x ** i * y ** j for i in range(order + 1) for j in range(order + 1 - i)], axis=-1)


def lstsq_map(fx, fy, tx, ty, order, px, py):
    cx, cy = fx.mean(), fy.mean()
    s = max(np.abs(fx - cx).max(), np.abs(fy - cy).max()) or 1.0
    a = terms((fx - cx) / s, (fy - cy) / s, order)
    # The targets' mean taken out and given back to the constant term: the same least-squares
    # solution, without the rounding of values in the millions in every coefficient.
    kx = np.linalg.lstsq(a, tx - tx.mean(), rcond=None)[0]
    ky = np.linalg.lstsq(a, ty - ty.mean(), rcond=None)[0]
    kx[0] += tx.mean()
    ky[0] += ty.mean()
    t = terms((px - cx) / s, (py - cy) / s, order)
    return t @ kx, t @ ky


def lattice(x, y):
    gx, gy = np.meshgrid(np.linspace(x.min(), x.max(), 20), np.linspace(y.min(), y.max(), 20))
    return gx.ravel(), gy.ravel()


def gdal_map(fx, fy, tx, ty, order, px, py, inverse):
    """What gdaltransform -order N -gcp ... [-i] answers, through the same GCP transformer of
    GDAL in process (one program start per point set made this check slow)."""
    ds = gdal.GetDriverByName('MEM').Create('', 1, 1)
    ds.SetGCPs([gdal.GCP(c, d, 0, a, b) for a, b, c, d in zip(fx, fy, tx, ty)], '')
    t = gdal.Transformer(ds, None, [f'MAX_GCP_ORDER={order}'])
    out, ok = t.TransformPoints(1 if inverse else 0, list(zip(px, py)))
    if not all(ok):
        raise RuntimeError('GCP transformer failed')
    return np.array([p[0] for p in out]), np.array([p[1] for p in out])


cases = [(1, 3), (1, 12), (2, 6), (2, 20), (3, 10), (3, 30), (4, 20), (4, 40), (4, 15)]
for seed, (order, n) in enumerate(cases):
    for kind in ('utm', 'pixel'):
        rng = np.random.default_rng(1000 + seed * 2 + (kind == 'utm'))
        if kind == 'utm':
            fx = 5e5 + rng.uniform(-2e4, 2e4, n)
            fy = 6e6 + rng.uniform(-2e4, 2e4, n)
        else:
            fx = rng.uniform(0, 1000, n)
            fy = rng.uniform(0, 1000, n)
        # A known polynomial of the case's order on scaled coordinates, plus a little noise.
        u, v = (fx - fx.mean()) / 1e4, (fy - fy.mean()) / 1e4
        k = rng.uniform(-1, 1, (2, len(terms(np.zeros(1), np.zeros(1), order)[0])))
        k[:, 0] += (3e5, 4e6)
        k[0, 1:] *= 1e3
        k[1, 1:] *= 1e3
        t = terms(u, v, order)
        tx = t @ k[0] + rng.normal(0, 1e-6, n)
        ty = t @ k[1] + rng.normal(0, 1e-6, n)
        lines = [f'{order} {n}'] + [f'{a!r} {b!r} {c!r} {d!r}' for a, b, c, d in zip(fx, fy, tx, ty)]
        for name, (sx, sy, dx, dy) in (('forward', (fx, fy, tx, ty)), ('inverse', (tx, ty, fx, fy))):
            px, py = lattice(sx, sy)
            if order <= 3:
                rx, ry = gdal_map(fx, fy, tx, ty, order, px, py, name == 'inverse')
            else:
                rx, ry = lstsq_map(sx, sy, dx, dy, order, px, py)
            lines.append(f'{name} {len(px)}')
            lines += [f'{a!r} {b!r} {c!r} {d!r}' for a, b, c, d in zip(px, py, rx, ry)]
        with open(f'{out}/fit_{kind}_{order}_{n}.txt', 'w') as f:
            f.write('\n'.join(lines) + '\n')

# The GCP warp: a pattern with 12 random control points of a known order-2 mapping.
W, H = 200, 150
os.makedirs(f'{out}/gcpwarp', exist_ok=True)
y, x = np.mgrid[0:H, 0:W].astype(np.float64)
pattern = np.clip(np.round(127.5 + 100 * np.sin(x / 9) * np.cos(y / 11) + 25 * np.sin(x * 1.3 + y * 0.7)), 0, 255)
ds = gdal.GetDriverByName('GTiff').Create(f'{out}/gcpwarp/src.tif', W, H, 1, gdal.GDT_Byte)
ds.SetGeoTransform((0, 1, 0, 0, 0, -1))
ds.GetRasterBand(1).WriteArray(pattern.astype(np.uint8))
ds = None
rng = np.random.default_rng(45)
P = rng.uniform(0, W, 12)
L = rng.uniform(0, H, 12)
X = 1000 + 1.1 * P + 0.2 * L + 0.0008 * P * L
Y = 2000 + 0.1 * P - 0.95 * L - 0.0005 * P ** 2
gcps = []
for p, l, a, b in zip(P, L, X, Y):
    gcps += ['-gcp', repr(p), repr(l), repr(a), repr(b)]
with open(f'{out}/gcpwarp/gcps.txt', 'w') as f:
    f.write(''.join(f'{p!r} {l!r} {a!r} {b!r}\n' for p, l, a, b in zip(P, L, X, Y)))
run('gdal_translate', '-q', *gcps, f'{out}/gcpwarp/src.tif', f'{out}/gcpwarp/gcp.tif')
for kind in ('near', 'bilinear', 'cubic'):
    run('gdalwarp', '-q', '-order', '2', '-et', '0', '-r', kind, '-te', '1040', '1820', '1240', '1990',
        '-tr', '0.5', '0.5', f'{out}/gcpwarp/gcp.tif', f'{out}/gcpwarp/ref_{kind}.tif')
