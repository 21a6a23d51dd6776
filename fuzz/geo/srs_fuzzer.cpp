// Coordinate-system definitions as format readers meet them (.prj files in the ESRI dialect,
// WKT from GeoTIFF keys and other files): whatever GDAL makes of the text is read into a
// projection record, written back into a spatial reference, and the record's transformation
// built and run, without a fault. The first byte chooses the dialect.

#include <ogr_spatialref.h>

#include <cpl_error.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/GeometryRecords.h"
#include "geo/GeoInfo.h"
#include "geo/OgrConversion.h"
#include "geo/TransformerManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const bool quiet = [] {
        CPLSetErrorHandler(CPLQuietErrorHandler);
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    OGRSpatialReference srs;
    OGRErr imported = OGRERR_FAILURE;
    if (data[0] & 1) {
        char* lines[2] = {const_cast<char*>(text.c_str()), nullptr};
        imported = srs.importFromESRI(lines);
    } else {
        imported = srs.importFromWkt(text.c_str());
    }
    if (imported != OGRERR_NONE)
        return 0;

    CGeoInfo target(nullptr);
    ConvertOGRToGeoProjection(&srs, target.GetGeoProjection());
    OGRSpatialReference back;
    ConvertGeoProjectionToOGR(target.GetGeoProjection(), &back);

    CGeoInfo wgs(nullptr);
    wgs.GetGeoProjection()->SetModelType(1);
    wgs.GetGeoProjection()->SetUnit(9102);
    wgs.GetGeoProjection()->GetSpheroid()->SetSemiMajor(6378137.0);
    wgs.GetGeoProjection()->GetSpheroid()->SetInvFlattening(298.257223563);
    wgs.GetGeoProjection()->GetDatum()->SetMethod(0);
    ITransformerManager* manager = CGeoInfo::CreateTransformManager(&wgs, &target, nullptr);
    if (manager != nullptr) {
        tagOV_POINT3DD points[3] = {{10.0, 50.0, 0.0}, {-179.9, -89.9, 100.0}, {0.0, 0.0, 0.0}};
        manager->Transform(points, 3);
        manager->Release();
    }
    return 0;
}
