#pragma once
// Conversion between the kernel's projection records and GDAL's spatial references. Reading
// fills a record from a definition that format readers got from GDAL (.prj files, GeoTIFF keys);
// writing gives the definition that GDAL's transformation engine ("OGR") and the format writers
// use.
//
// A definition that the kernel cannot take (an unknown projection method, a variant it does not
// model, a unit it does not know) reads as a record of kind -1: no transformer is built for it
// and it writes back as an empty spatial reference. Likewise a record that GDAL cannot express
// (a kind without a GDAL method, a geocentric system) writes as an empty spatial reference, for
// which GDAL makes no transformation, rather than as a geographic one.

class OGRSpatialReference;
class CGeoProjection;

// Fills the existing record; fields that the definition does not set keep their values.
void ConvertOGRToGeoProjection(OGRSpatialReference* source, CGeoProjection* target);
// Adds the record's definition to the (normally empty) spatial reference, with longitude first
// on the traditional GIS axis order. Throws nothing.
void ConvertGeoProjectionToOGR(CGeoProjection* source, OGRSpatialReference* target);
