"""The GeoTIFFs of the bands panel's tests, written with GDAL into the folder given.

s.tif: five random UInt16 bands of 301 x 199 in UTM 33N, (500000, 10, 0, 6000000, 0, -10).
c32.tif, c64.tif: one CFloat32 / CFloat64 band of 257 x 131, parts random in -1000 .. 1000.
f.tif: six constant Float32 bands of 22 x 22, values -1, 0, 0.25, 0.5, 1, 2 (thumbnails).
b2.tif, b4.tif, b5.tif, fb.tif: what gdal_translate makes of them (see the end).
"""
import sys

import numpy as n
from osgeo import gdal, osr

folder = sys.argv[1]
r = n.random.default_rng(7)
srs = osr.SpatialReference()
srs.ImportFromEPSG(32633)
tiff = gdal.GetDriverByName('GTiff')

d = tiff.Create(folder + '/s.tif', 301, 199, 5, gdal.GDT_UInt16)
d.SetGeoTransform((500000, 10, 0, 6000000, 0, -10))
d.SetProjection(srs.ExportToWkt())
for b in range(5):
    d.GetRasterBand(b + 1).WriteArray(r.integers(0, 65536, (199, 301)).astype(n.uint16))
d = None

for name, kind, numpy_kind in (('c32', gdal.GDT_CFloat32, n.complex64), ('c64', gdal.GDT_CFloat64, n.complex128)):
    d = tiff.Create(folder + '/' + name + '.tif', 257, 131, 1, kind)
    d.SetGeoTransform((300000, 2, 0, 5000000, 0, -2))
    d.SetProjection(srs.ExportToWkt())
    a = r.uniform(-1000, 1000, (131, 257)) + 1j * r.uniform(-1000, 1000, (131, 257))
    d.GetRasterBand(1).WriteArray(a.astype(numpy_kind))
    d = None

values = (-1, 0, 0.25, 0.5, 1, 2)
d = tiff.Create(folder + '/f.tif', 22, 22, len(values), gdal.GDT_Float32)
d.SetGeoTransform((0, 1, 0, 22, 0, -1))
for b, v in enumerate(values):
    d.GetRasterBand(b + 1).WriteArray(n.full((22, 22), v, n.float32))
d = None

# What GDAL itself makes of them, through gdal_translate's own routine: single bands of s.tif
# (-b 2, -b 4, -b 5) and f.tif scaled to bytes (-ot Byte -scale 0 1 0 255).
for b in (2, 4, 5):
    gdal.Translate(folder + '/b%d.tif' % b, folder + '/s.tif', bandList=[b])
gdal.Translate(folder + '/fb.tif', folder + '/f.tif', outputType=gdal.GDT_Byte, scaleParams=[[0, 1, 0, 255]])
