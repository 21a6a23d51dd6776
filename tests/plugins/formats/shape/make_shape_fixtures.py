#!/usr/bin/python3
"""Shapefiles of the shapefile peer checks, made in one process from the CSVs in the folder given.

Each <kind>.csv (a WKT column, a text, a 32-bit and a 64-bit integer, a real and a date, typed
by <kind>.csvt) becomes <kind>.shp in Windows-1251 with EPSG:32637, as ogr2ogr makes it; the
polygons and the points also become <kind>_utf8.shp in UTF-8 with EPSG:4326.
"""
import sys

from osgeo import gdal

folder = sys.argv[1]
gdal.UseExceptions()

for kind in ("poly", "line", "point", "mpoint"):
    copies = [("", ["-lco", "ENCODING=CP1251", "-a_srs", "EPSG:32637"])]
    if kind in ("poly", "point"):
        copies.append(("_utf8", ["-lco", "ENCODING=UTF-8", "-a_srs", "EPSG:4326"]))
    source = gdal.OpenEx(f"{folder}/{kind}.csv", gdal.OF_VECTOR,
                         open_options=["GEOM_POSSIBLE_NAMES=WKT", "KEEP_GEOM_COLUMNS=NO"])
    for suffix, options in copies:
        done = gdal.VectorTranslate(f"{folder}/{kind}{suffix}.shp", source,
                                    options=["-f", "ESRI Shapefile"] + options)
        if done is None:
            sys.exit(1)
        done = None
