#!/usr/bin/python3
"""Sources of the reprojection's peer checks, written into the folder given: a 600 x 400 Byte
RGB and a Float32 raster of a smooth pattern, placed with gdal_translate in UTM zone 33N."""
import subprocess
import sys

import numpy as np
from osgeo import gdal

out = sys.argv[1]
gdal.UseExceptions()
W, H = 600, 400
y, x = np.mgrid[0:H, 0:W].astype(np.float64)


def pattern(band):
    return 127.5 + 100 * np.sin(x / 13 + band) * np.cos(y / 17) + 25 * np.sin(x * 0.37 + y * 0.21)


def write(name, arrays, gdal_type):
    plain = f'{out}/{name}_plain.tif'
    ds = gdal.GetDriverByName('GTiff').Create(plain, W, H, len(arrays), gdal_type)
    for i, a in enumerate(arrays):
        ds.GetRasterBand(i + 1).WriteArray(a)
    ds = None
    subprocess.run(['gdal_translate', '-q', '-a_srs', 'EPSG:32633', '-a_ullr', '400000', '5600000', '418000',
                    '5588000', plain, f'{out}/{name}.tif'], check=True, stdout=subprocess.DEVNULL)


write('rgb', [np.clip(np.round(pattern(b)), 0, 255).astype(np.uint8) for b in range(3)], gdal.GDT_Byte)
write('float', [(pattern(0) * 1.37 - 40).astype(np.float32)], gdal.GDT_Float32)
