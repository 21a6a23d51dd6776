"""Writes the MrSID reader's test images into a folder: GeoTIFFs named "*.sid", which the test
decoder opens through GDAL, and beside the large ones the pixels as python3-gdal reads them
(ReadAsArray, band after band, row after row) in "*.raw".

usage: make_fixtures.py FOLDER
"""
import os
import sys

import numpy
from osgeo import gdal


def write(path, bands, width, height, seed):
    data = numpy.random.default_rng(seed).integers(0, 256, size=(bands, height, width), dtype=numpy.uint8)
    ds = gdal.GetDriverByName("GTiff").Create(path, width, height, bands, gdal.GDT_Byte)
    for b in range(bands):
        ds.GetRasterBand(b + 1).WriteArray(data[b])
    ds = None


def dump(path):
    a = gdal.Open(path).ReadAsArray()
    if a.ndim == 2:
        a = a[numpy.newaxis, :, :]
    numpy.ascontiguousarray(a, dtype=numpy.uint8).tofile(os.path.splitext(path)[0] + ".raw")


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "rgb.sid"), 3, 2500, 1800, 61)
    write(os.path.join(out, "grey.sid"), 1, 2500, 1800, 62)
    dump(os.path.join(out, "rgb.sid"))
    dump(os.path.join(out, "grey.sid"))
    write(os.path.join(out, "two.sid"), 2, 64, 48, 63)
    write(os.path.join(out, "four.sid"), 4, 64, 48, 64)
    write(os.path.join(out, "failnav.sid"), 3, 16, 16, 65)
    write(os.path.join(out, "failopen.sid"), 3, 16, 16, 66)
    os.symlink("rgb.sid", os.path.join(out, "faildecode_2_1.sid"))
    with open(os.path.join(out, "notsid.sid"), "wb") as f:
        f.write(b"not an image at all\n")


if __name__ == "__main__":
    main()
