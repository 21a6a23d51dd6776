# Makes the fixtures of the ERDAS IMAGINE peer tests in the current folder with GDAL's own
# HFA driver, and the raw pixels GDAL reads back from them (ENVI, band after band).
import json
import math

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()


def write_source(name, array, gdal_type):
    bands = array if array.ndim == 3 else array[np.newaxis]
    ds = gdal.GetDriverByName("GTiff").Create(name, bands.shape[2], bands.shape[1], bands.shape[0], gdal_type)
    for i in range(bands.shape[0]):
        ds.GetRasterBand(i + 1).WriteArray(bands[i])
    ds = None


# gdal_translate's own code, in this process: a process per file costs more than the work.
def to_hfa(source, target, *options):
    args = ["-q", "-of", "HFA"]
    for o in options:
        args += ["-co", o]
    gdal.Translate(target, source, options=args)


def to_raw(image, raw, *more):
    gdal.Translate(raw, image, options=["-q", *more, "-of", "ENVI", "-co", "INTERLEAVE=BSQ"])


def add_levels(image, rrd):
    gdal.SetConfigOption("HFA_USE_RRD", "YES" if rrd else None)
    ds = gdal.Open(image, gdal.GA_Update)
    ds.BuildOverviews("NEAREST", [2, 4, 8])
    ds = None
    gdal.SetConfigOption("HFA_USE_RRD", None)


rng = np.random.default_rng(55)
W, H = 1000, 600
types = {
    "Byte": (gdal.GDT_Byte, np.uint8),
    "UInt16": (gdal.GDT_UInt16, np.uint16),
    "Int16": (gdal.GDT_Int16, np.int16),
    "UInt32": (gdal.GDT_UInt32, np.uint32),
    "Int32": (gdal.GDT_Int32, np.int32),
    "Float32": (gdal.GDT_Float32, np.float32),
    "Float64": (gdal.GDT_Float64, np.float64),
    "CFloat32": (gdal.GDT_CFloat32, np.complex64),
    "CFloat64": (gdal.GDT_CFloat64, np.complex128),
}


def random_values(dtype, shape):
    if np.issubdtype(dtype, np.integer):
        info = np.iinfo(dtype)
        return rng.integers(info.min, info.max, size=shape, dtype=dtype, endpoint=True)
    if np.issubdtype(dtype, np.complexfloating):
        return (rng.normal(size=shape) * 1000 + 1j * rng.normal(size=shape) * 1000).astype(dtype)
    return (rng.normal(size=shape) * 1000).astype(dtype)


def run_rich(dtype, shape):
    # Values constant over 50 pixels along each row.
    seeds = random_values(dtype, (shape[0], (shape[1] + 49) // 50))
    return np.repeat(seeds, 50, axis=1)[:, : shape[1]].astype(dtype)


# Every pixel type.
for name, (gtype, dtype) in types.items():
    write_source(f"src_{name}.tif", random_values(dtype, (H, W)), gtype)
    to_hfa(f"src_{name}.tif", f"t_{name}.img")
    to_raw(f"t_{name}.img", f"t_{name}.raw")

write_source("src_s8.tif", rng.integers(0, 255, size=(H, W), dtype=np.uint8, endpoint=True), gdal.GDT_Byte)
to_hfa("src_s8.tif", "t_SignedByte.img", "PIXELTYPE=SIGNEDBYTE")
to_raw("t_SignedByte.img", "t_SignedByte.raw")
for bits in (1, 2, 4):
    write_source(f"src_n{bits}.tif", rng.integers(0, (1 << bits) - 1, size=(H, W), dtype=np.uint8, endpoint=True),
                 gdal.GDT_Byte)
    to_hfa(f"src_n{bits}.tif", f"t_nbits{bits}.img", f"NBITS={bits}")
    to_raw(f"t_nbits{bits}.img", f"t_nbits{bits}.raw")
to_hfa("src_UInt16.tif", "t_block128.img", "BLOCKSIZE=128")
to_raw("t_block128.img", "t_block128.raw")
write_source("src_rgb16.tif", random_values(np.uint16, (3, H, W)), gdal.GDT_UInt16)
to_hfa("src_rgb16.tif", "t_plain3.img")
to_hfa("src_rgb16.tif", "t_spill3.img", "USE_SPILL=YES")
to_raw("t_plain3.img", "t_plain3.raw")

# Compressed, with runs and without.
for name in ("Byte", "UInt16", "Int16", "UInt32", "Int32", "Float32"):
    gtype, dtype = types[name]
    write_source(f"runs_{name}.tif", run_rich(dtype, (H, W)), gtype)
    to_hfa(f"runs_{name}.tif", f"c_runs_{name}.img", "COMPRESSED=YES")
    to_hfa(f"runs_{name}.tif", f"u_runs_{name}.img")
    to_hfa(f"src_{name}.tif", f"c_rand_{name}.img", "COMPRESSED=YES")

# Pyramid levels: inside the file, in the companion, and none.
pyr = rng.integers(0, 255, size=(768, 1024), dtype=np.uint8, endpoint=True)
write_source("src_pyr.tif", pyr, gdal.GDT_Byte)
for name in ("p_inside", "p_rrd", "p_none"):
    to_hfa("src_pyr.tif", f"{name}.img")
add_levels("p_inside.img", False)
add_levels("p_rrd.img", True)
for name in ("p_inside", "p_rrd"):
    for level in (1, 2, 3):
        to_raw(f"{name}.img", f"{name}_ovr{level}.raw", "-ovr", str(level - 1))
to_raw("p_none.img", "p_none.raw")

# Georeferences.
geo_rows = {
    "utm_north": ["-a_srs", "EPSG:32637", "-a_ullr", "500000", "4500000", "530000", "4482000"],
    "utm_south": ["-a_srs", "EPSG:32737", "-a_ullr", "500000", "9500000", "530000", "9482000"],
    "tm_krass": ["-a_srs", "+proj=tmerc +lat_0=0 +lon_0=39 +k=1 +x_0=7500000 +y_0=0 +ellps=krass "
                 "+towgs84=25,-141,-78.5,0,0.35,0.736,0 +units=m +no_defs",
                 "-a_ullr", "7400000", "4600000", "7430000", "4582000"],
    "tm_bessel": ["-a_srs", "+proj=tmerc +lat_0=10 +lon_0=39 +k=0.9996 +x_0=500000 +y_0=100000 +ellps=bessel "
                  "+towgs84=565.417,50.3319,465.552,-0.398957,0.343988,-1.8774,4.0725 +units=m +no_defs",
                  "-a_ullr", "480000", "3600000", "510000", "3582000"],
    "lcc": ["-a_srs", "+proj=lcc +lat_0=39 +lon_0=-96 +lat_1=33 +lat_2=45 +x_0=100000 +y_0=200000 "
            "+datum=NAD83 +units=m +no_defs", "-a_ullr", "0", "500000", "30000", "482000"],
    "aea": ["-a_srs", "+proj=aea +lat_0=23 +lon_0=-96 +lat_1=29.5 +lat_2=45.5 +x_0=0 +y_0=0 "
            "+datum=NAD83 +units=m +no_defs", "-a_ullr", "0", "500000", "30000", "482000"],
    "merc": ["-a_srs", "+proj=merc +lon_0=20 +k=1 +x_0=1000 +y_0=2000 +datum=WGS84 +units=m +no_defs",
             "-a_ullr", "0", "500000", "30000", "482000"],
    "merc_ts": ["-a_srs", "+proj=merc +lon_0=20 +lat_ts=30 +x_0=1000 +y_0=2000 +datum=WGS84 +units=m +no_defs",
                "-a_ullr", "0", "500000", "30000", "482000"],
    "usfeet": ["-a_srs", "EPSG:2227", "-a_ullr", "6000000", "2100000", "6030000", "2082000"],
    "geographic": ["-a_srs", "EPSG:4326", "-a_ullr", "30", "50", "31", "49.4"],
    "polar": ["-a_srs", "EPSG:3031", "-a_ullr", "0", "0", "30000", "-18000"],
    "webmerc": ["-a_srs", "EPSG:3857", "-a_ullr", "1000000", "7000000", "1030000", "6982000"],
    "omerc": ["-a_srs", "+proj=omerc +lat_0=4 +lonc=115 +alpha=53.3 +gamma=53.13 +k=0.99984 +x_0=0 +y_0=0 "
              "+ellps=evrstSS +units=m +no_defs", "-a_ullr", "0", "500000", "30000", "482000"],
}
write_source("src_geo.tif", rng.integers(0, 255, size=(60, 100), dtype=np.uint8, endpoint=True), gdal.GDT_Byte)
for name, args in geo_rows.items():
    gdal.Translate(f"g_{name}.img", "src_geo.tif", options=["-q", "-of", "HFA", *args])
    ds = gdal.Open(f"g_{name}.img")
    gt = ds.GetGeoTransform()
    srs = ds.GetSpatialRef()
    proj4 = srs.ExportToProj4() if srs else ""
    w, h = ds.RasterXSize, ds.RasterYSize
    with open(f"g_{name}.txt", "w") as out:
        out.write(f"ulx {gt[0] + gt[1] / 2!r}\nuly {gt[3] + gt[5] / 2!r}\n")
        out.write(f"lrx {gt[0] + gt[1] * (w - 0.5)!r}\nlry {gt[3] + gt[5] * (h - 0.5)!r}\n")
        out.write(f"pw {gt[1]!r}\nph {-gt[5]!r}\n")
        for token in proj4.split():
            if token.startswith("+") and "=" in token:
                key, value = token[1:].split("=", 1)
                out.write(f"{key} {value}\n")
    # Pixel centres transformed to WGS 84 by GDAL, for the rows the kernel can transform.
    if name in ("utm_north", "utm_south", "tm_krass", "tm_bessel"):
        wkt = srs.ExportToWkt()
        target = osr.SpatialReference()
        target.ImportFromEPSG(4326)
        target.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
        source = osr.SpatialReference()
        source.ImportFromWkt(wkt)
        source.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
        ct = osr.CoordinateTransformation(source, target)
        with open(f"g_{name}.pts", "w") as out:
            for i in range(10):
                for j in range(10):
                    x = gt[0] + gt[1] * (i * 10 + 0.5)
                    y = gt[3] + gt[5] * (j * 6 + 0.5)
                    lon, lat, _ = ct.TransformPoint(x, y, 0.0)
                    out.write(f"{x!r} {y!r} {lon!r} {lat!r}\n")
