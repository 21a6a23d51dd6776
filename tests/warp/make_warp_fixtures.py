#!/usr/bin/python3
"""Fixtures of the warp's peer checks, written into the folder given: sources made with
python3-gdal, references made with gdal_translate and gdalwarp, and a numpy model of the
biquadratic sampler (which GDAL lacks)."""
import math
import subprocess
import sys

import numpy as np
from osgeo import gdal

out = sys.argv[1]
gdal.UseExceptions()
W, H = 200, 150
COS, SIN = math.cos(math.radians(15)), math.sin(math.radians(15))


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write(path, array, gdal_type, options=()):
    h, w = array.shape[:2]
    ds = gdal.GetDriverByName('GTiff').Create(path, w, h, 1, gdal_type, list(options))
    ds.SetGeoTransform((0, 1, 0, 0, 0, -1))
    ds.GetRasterBand(1).WriteArray(array)
    ds = None


y, x = np.mgrid[0:H, 0:W].astype(np.float64)
smooth = 127.5 + 100 * np.sin(x / 13) * np.cos(y / 17) + 25 * np.sin(x * 1.7 + y * 0.9)
sources = {
    'byte': (np.clip(np.round(smooth), 0, 255).astype(np.uint8), gdal.GDT_Byte),
    'uint16': (np.round(smooth * 200).astype(np.uint16), gdal.GDT_UInt16),
    'float32': ((smooth * 1.37 - 40).astype(np.float32), gdal.GDT_Float32),
    'float64': (smooth * 1.37 - 40, gdal.GDT_Float64),
}
gcps = []
for p, l in ((0, 0), (200, 0), (0, 150), (200, 150), (100, 75), (37, 121)):
    gcps += ['-gcp', str(p), str(l), repr(1000 + p * COS + l * SIN), repr(2000 + p * SIN - l * COS)]
for name, (array, gtype) in sources.items():
    write(f'{out}/src_{name}.tif', array, gtype)
    run('gdal_translate', '-q', *gcps, f'{out}/src_{name}.tif', f'{out}/gcp_{name}.tif')
    for kind in ('near', 'bilinear', 'cubic'):
        run('gdalwarp', '-q', '-order', '1', '-et', '0', '-r', kind, '-te', '1050', '1950', '1150', '2050',
            '-tr', '0.5', '0.5', f'{out}/gcp_{name}.tif', f'{out}/ref_{name}_{kind}.tif')

# The same Byte pixels in 80 x 48 tiles.
write(f'{out}/tiled.tif', sources['byte'][0], gdal.GDT_Byte, ('TILED=YES', 'BLOCKXSIZE=80', 'BLOCKYSIZE=48'))

# The biquadratic model over the output grid of the affine check: 3 x 3 quadratic Lagrange
# weights around the nearest source pixel, unclamped; NaN where a neighbour lies outside.
oy, ox = np.mgrid[0:200, 0:200].astype(np.float64)
X = 1050.25 + ox * 0.5 - 1000
Y = 2049.75 - oy * 0.5 - 2000
sx = X * COS + Y * SIN - 0.5
sy = X * SIN - Y * COS - 0.5
cx, cy = np.floor(sx + 0.5), np.floor(sy + 0.5)
u, v = sx - cx, sy - cy


def weights(s):
    return (s * (s - 1) / 2, 1 - s * s, s * (s + 1) / 2)


for name in ('byte', 'float64'):
    src = sources[name][0].astype(np.float64)
    model = np.zeros_like(sx)
    inside = (cx >= 1) & (cx <= W - 2) & (cy >= 1) & (cy <= H - 2)
    ci, cj = cx.astype(np.int64).clip(1, W - 2), cy.astype(np.int64).clip(1, H - 2)
    for i, wi in enumerate(weights(u)):
        for j, wj in enumerate(weights(v)):
            model += wi * wj * src[cj + j - 1, ci + i - 1]
    model[~inside] = np.nan
    model.astype('<f8').tofile(f'{out}/biq_{name}.f64')

# Random values of the nine GDAL types, 37 x 29.
rng = np.random.default_rng(5)
for name, gtype, dtype in (('Byte', gdal.GDT_Byte, np.uint8), ('UInt16', gdal.GDT_UInt16, np.uint16),
                           ('Int16', gdal.GDT_Int16, np.int16), ('UInt32', gdal.GDT_UInt32, np.uint32),
                           ('Int32', gdal.GDT_Int32, np.int32), ('Float32', gdal.GDT_Float32, np.float32),
                           ('Float64', gdal.GDT_Float64, np.float64), ('CFloat32', gdal.GDT_CFloat32, np.complex64),
                           ('CFloat64', gdal.GDT_CFloat64, np.complex128)):
    if np.issubdtype(dtype, np.integer):
        info = np.iinfo(dtype)
        a = rng.integers(info.min, info.max, size=(29, 37), dtype=dtype, endpoint=True)
    elif np.issubdtype(dtype, np.complexfloating):
        a = (rng.normal(size=(29, 37)) * 1e3 + 1j * rng.normal(size=(29, 37)) * 1e3).astype(dtype)
    else:
        a = (rng.normal(size=(29, 37)) * 1e5).astype(dtype)
    write(f'{out}/rand_{name}.tif', a, gtype)

# A Large source, 65537 x 16, and its own grid shifted by 0.3 pixel.
run('gdal_create', '-q', '-outsize', '65537', '16', '-bands', '1', '-ot', 'Byte', '-a_ullr', '0', '0', '65537', '-16',
    f'{out}/large.tif')
ly, lx = np.mgrid[0:16, 0:65537]
ds = gdal.Open(f'{out}/large.tif', gdal.GA_Update)
ds.SetGeoTransform((0, 1, 0, 0, 0, -1))
ds.GetRasterBand(1).WriteArray(((lx * 7 + ly * 13 + (lx // 97) * 31) % 256).astype(np.uint8))
ds = None
for kind in ('near', 'bilinear'):
    run('gdalwarp', '-q', '-et', '0', '-r', kind, '-te', '0.3', '-15.7', '65537.3', '0.3', '-tr', '1', '1',
        f'{out}/large.tif', f'{out}/ref_large_{kind}.tif')
