// Records written into GDAL and definitions read from it, against GDAL's own engine: every kind
// that GDAL can express is written, exported and validated, projected through GDAL beside the
// kernel's engine, and read back; EPSG and PROJ definitions are read and the kernel's engine
// compared with gdaltransform.

#include <gtest/gtest.h>

#include <ogr_spatialref.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "PeerTools.h"
#include "TransformTestSupport.h"
#include "geo/OgrConversion.h"
#include "geo/ProjectionKindTable.h"
#include "RequirePeers.h"

namespace {

// Ranges in degrees, from the first to the last value of each axis.
struct Region {
    double lon0, lon1, lat0, lat1;
};

// Spreads n by n points evenly over the region, borders included, with longitude in the outer
// loop. It needs n of at least 2, because the step divides by n - 1: for longitudes 6 to 14 and n
// = 5 the columns lie at 6, 8, 10, 12 and 14.
std::vector<tagOV_POINT3DD> Lattice(const Region& r, int n)
{
    std::vector<tagOV_POINT3DD> points;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            points.push_back({r.lon0 + (r.lon1 - r.lon0) * i / (n - 1), r.lat0 + (r.lat1 - r.lat0) * j / (n - 1), 0.0});
        }
    }
    return points;
}

// GDAL allocates the text, so it has to be released with CPLFree after copying. A failed export
// that leaves the pointer null gives an empty string.
std::string Proj4(const OGRSpatialReference& srs)
{
    char* text = nullptr;
    srs.exportToProj4(&text);
    std::string s = text ? text : "";
    CPLFree(text);
    return s;
}

std::string Wkt(const OGRSpatialReference& srs)
{
    char* text = nullptr;
    srs.exportToWkt(&text);
    std::string s = text ? text : "";
    CPLFree(text);
    return s;
}

// A geodetic WGS 84 system in GDAL, longitude first.
OGRSpatialReference Wgs84()
{
    OGRSpatialReference wgs;
    wgs.SetWellKnownGeogCS("WGS84");
    wgs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return wgs;
}

// A type below 0 means that no kind is known, so it is ruled out before the table is asked.
bool HasTransformer(const CGeoProjection& p)
{
    return p.GetType() >= 0 && ProjectionKindTable::Factory(p.GetType()) != nullptr;
}

}  // namespace

TEST(OgrConversionPeer, EveryKindGdalExpressesIsWrittenAndReadBack)
{
    // The parameters stand in the order of the kernel's record, which varies by kind. For kind 1
    // they are central longitude, latitude of origin, false easting, false northing and scale; for
    // kind 36 the two standard parallels come first. The fragments show which number must end up
    // under which PROJ key.
    struct Row {
        int kind;
        std::vector<double> params;
        int zone;
        std::vector<const char*> fragments;   // in the exported PROJ string
        Region region;
    };
    const Region around{6.0, 14.0, 25.0, 40.0};
    const std::vector<Row> rows = {
        {0, {0.0}, 32, {"+proj=utm", "+zone=32"}, around},
        {1, {10.0, 30.0, 500000.0, 100.0, 0.9996}, 0,
         {"+proj=tmerc", "+lat_0=30", "+lon_0=10", "+k=0.9996", "+x_0=500000", "+y_0=100"}, around},
        {2, {10.0, 30.0, 1000.0, 2000.0}, 0, {"+proj=merc", "+lat_ts=30", "+lon_0=10", "+x_0=1000", "+y_0=2000"},
         around},
        {3, {1.0, 30.0, 10.0, 0.0, 0.0, 46.0, 1000.0, 2000.0, 0.9}, 0,
         {"+proj=omerc", "+lat_0=46", "+lonc=10", "+alpha=30", "+gamma=30", "+k=0.9"}, Region{8.0, 12.0, 44.0, 48.0}},
        {4, {20.0, 40.0, 10.0, 30.0, 1000.0, 2000.0}, 0, {"+proj=aea", "+lat_1=20", "+lat_2=40", "+lat_0=30"}, around},
        // Near its centre, where the kernel's series keeps to GDAL's geodesic.
        {6, {10.0, 30.0, 100.0, 200.0}, 0, {"+proj=aeqd", "+lat_0=30", "+lon_0=10", "+x_0=100", "+y_0=200"},
         Region{9.7, 10.3, 29.7, 30.3}},
        {9, {10.0, 30.0, 100.0, 200.0}, 0, {"+proj=cass", "+lat_0=30", "+lon_0=10"}, around},
        {11, {10.0, 30.0, 100.0, 200.0}, 0, {"+proj=cea", "+lat_ts=30", "+lon_0=10"}, around},
        {20, {10.0, 100.0, 200.0}, 0, {"+proj=eck4", "+lon_0=10", "+x_0=100", "+y_0=200"}, around},
        {23, {20.0, 40.0, 10.0, 30.0, 100.0, 200.0}, 0, {"+proj=eqdc", "+lat_1=20", "+lat_2=40"}, around},
        {26, {10.0, 100.0, 200.0}, 0, {"+proj=gall", "+lon_0=10"}, around},
        {28, {10.0}, 0, {"+proj=sinu", "+lon_0=10"}, around},
        {29, {10.0}, 0, {"+proj=eck6", "+lon_0=10"}, around},
        {35, {10.0, 30.0, 100.0, 200.0}, 0, {"+proj=laea", "+lat_0=30", "+lon_0=10"}, around},
        {36, {20.0, 40.0, 10.0, 30.0, 100.0, 200.0, 1.0}, 0, {"+proj=lcc", "+lat_1=20", "+lat_2=40", "+lat_0=30"},
         around},
        {42, {10.0, 100.0, 200.0}, 0, {"+proj=mill", "+lon_0=10"}, around},
        {48, {10.0, 100.0, 200.0}, 0, {"+proj=moll", "+lon_0=10"}, around},
        {55, {}, 0, {"+proj=nzmg", "+lat_0=-41", "+lon_0=173"}, Region{170.0, 176.0, -45.0, -38.0}},
        {59, {10.0, 30.0, 100.0, 200.0}, 0, {"+proj=poly", "+lat_0=30", "+lon_0=10"}, around},
        {69, {10.0}, 0, {"+proj=robin", "+lon_0=10"}, around},
        {76, {7.439583333333333, 46.95240555555556, 600000.0, 200000.0, 1.0}, 0,
         {"+proj=somerc", "+x_0=600000", "+y_0=200000"}, Region{6.0, 10.0, 45.8, 47.8}},
        {77, {10.0, 30.0, 100.0, 200.0, 0.9}, 0, {"+proj=stere", "+lat_0=30", "+lon_0=10", "+k=0.9"}, around},
    };
    // Collects one WKT file per kind for the validation after the loop, so it has to outlive the
    // loop.
    TempFolder folder;
    OGRSpatialReference wgs = Wgs84();
    auto wgsRecord = MakeGeodetic();
    for (const Row& row : rows) {
        SCOPED_TRACE("kind " + std::to_string(row.kind));
        // The manager built further down also works from this georeference, while record is only a
        // pointer into it.
        auto g = MakeProjected(row.kind, row.params, Earth(), row.zone);
        CXMLGeoProjection* record = g->GetGeoProjection();
        record->SetName("test");
        OGRSpatialReference srs;
        ConvertGeoProjectionToOGR(record, &srs);
        ASSERT_FALSE(srs.IsEmpty());
        const std::string proj4 = Proj4(srs);
        // The added space makes the whole value match: without it "+k=0.9" would also be found in
        // "+k=0.9996".
        for (const char* fragment : row.fragments)
            EXPECT_NE(proj4.find(std::string(fragment) + " "), std::string::npos) << fragment << " in " << proj4;
        // In PROJ this switch changes where the false origin of an oblique Mercator is applied, so
        // its presence would shift the coordinates.
        EXPECT_EQ(proj4.find("+no_uoff"), std::string::npos) << proj4;

        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before any tool reads it.
        std::ofstream(folder.File(("kind" + std::to_string(row.kind) + ".wkt").c_str())) << Wkt(srs);

        // Through GDAL beside the kernel's engine. GDAL writes Miller on the authalic sphere, the
        // kind on the sphere of radius a: the engines differ by 0.112 % of every coordinate.
        if (HasTransformer(*record) && row.kind != 42) {
            std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(&wgs, &srs));
            ASSERT_NE(ct, nullptr);
            auto m = MakeManager(*wgsRecord, *g);
            // PROJ keeps Robinson's table in single precision.
            const double tolerance = row.kind == 69 ? 2.0 : 0.01;
            for (const tagOV_POINT3DD& p : Lattice(row.region, 5)) {
                // GDAL transforms in place, so the lattice point itself is kept for the kernel's
                // engine and for the message.
                double x = p.x, y = p.y;
                ASSERT_TRUE(ct->Transform(1, &x, &y));
                const tagOV_POINT3DD ours = TransformOne(*m, p.x, p.y);
                EXPECT_NEAR(ours.x, x, tolerance) << p.x << " " << p.y;
                EXPECT_NEAR(ours.y, y, tolerance) << p.x << " " << p.y;
            }
        }

        // Read back: UTM comes back as the transverse Mercator it is.
        if (row.kind != 0) {
            // Starts from a new record, so what the comparison finds has been taken from the GDAL
            // object and not left over from the record written.
            CXMLGeoProjection back;
            ConvertOGRToGeoProjection(&srs, &back);
            EXPECT_EQ(back.IsEqual(record, 1), 1) << proj4;
        }
    }

    // GDAL's own validation of every WKT written, four at a time: "<file> <1 when valid>".
    if (HaveTool("gdalsrsinfo")) {
        // Changing into the folder makes ls print bare names that fit the placeholder. grep -c
        // turns each report into a count of matching lines, 1 or 0. Four processes run at once, so
        // lines can arrive in any order, and each therefore carries its file name.
        const std::string out = RunCommand("cd " + ShellQuote(folder.Path().string()) +
                                           " && ls *.wkt | xargs -P 4 -I{} sh -c "
                                           "'echo {} $(gdalsrsinfo -V {} 2>&1 | grep -c \"Validate Succeeds\")'");
        std::istringstream lines(out);
        std::string file;
        int valid = 0;
        size_t count = 0;
        while (lines >> file >> valid) {
            EXPECT_EQ(valid, 1) << file;
            ++count;
        }
        // Without this count an empty or shortened output would pass unnoticed. It relies on each
        // kind appearing once in the rows, since the kind makes the file name.
        EXPECT_EQ(count, rows.size());
    }
}

namespace {

// gdaltransform from WGS 84 (longitude first) into the definition.
std::vector<tagOV_POINT3DD> GdalTransform(const std::string& definition, const std::vector<tagOV_POINT3DD>& points)
{
    TempFolder folder;
    const std::string input = folder.File("in.txt");
    {
        std::ofstream out(input);
        // Seventeen significant digits bring a double back unchanged from text, so both engines
        // start from the same coordinates. The enclosing block closes the file before the command
        // reads it.
        out.precision(17);
        for (const tagOV_POINT3DD& p : points)
            out << p.x << ' ' << p.y << '\n';
    }
    bool ok = false;
    const std::string text = RunCommand(
        "gdaltransform -output_xy -s_srs EPSG:4326 -t_srs " + ShellQuote(definition) + " < " + ShellQuote(input), &ok);
    std::vector<tagOV_POINT3DD> result;
    std::istringstream lines(text);
    std::string line;
    // A failed command gives an empty result, and a line without two numbers is skipped. Either
    // way the count differs from the input, which the caller checks.
    while (ok && std::getline(lines, line)) {
        tagOV_POINT3DD p{};
        if (std::sscanf(line.c_str(), "%lf %lf", &p.x, &p.y) == 2)
            result.push_back(p);
    }
    return result;
}

}  // namespace

TEST(OgrConversionPeer, DefinitionsReadFromGdalTransformLikeGdal)
{
    if (!HaveTool("gdaltransform"))
        OV_PEER_MISSING() << "gdaltransform is not installed";
    // Kind and unit are what the reader has to store. EPSG:32632, a UTM zone, is expected as kind
    // 1, transverse Mercator, and an unsupported definition still has its unit read although its
    // kind is -1.
    struct Row {
        const char* definition;   // "EPSG:n" or a PROJ string
        Region region;
        bool supported;
        int kind;                 // of the record read (-1 for an unsupported row)
        int unit;
    };
    const Row rows[] = {
        {"EPSG:4326", {-170.0, 170.0, -80.0, 80.0}, true, 0, 9102},
        {"+proj=lcc +lat_0=36.5 +lon_0=-120.5 +lat_1=38.4333333333333 +lat_2=37.0666666666667 +x_0=2000000.0001016 "
         "+y_0=500000.0001016 +ellps=GRS80 +towgs84=0,0,0,0,0,0,0 +units=us-ft +no_defs",
         {-123.0, -121.0, 37.0, 38.5}, true, 36, 9003},
        {"+proj=tmerc +lat_0=24.3333333333333 +lon_0=-81 +k=0.999941177 +x_0=200000.0001016 +y_0=0 +ellps=GRS80 "
         "+towgs84=0,0,0,0,0,0,0 +units=us-ft +no_defs",
         {-82.0, -80.0, 24.5, 31.0}, true, 1, 9003},
        {"EPSG:32632", {4.0, 14.0, 40.0, 60.0}, true, 1, 9001},
        {"EPSG:32737", {36.0, 42.0, -40.0, -5.0}, true, 1, 9001},
        {"EPSG:3395", {-170.0, 170.0, -80.0, 80.0}, true, 2, 9001},
        {"+proj=merc +lon_0=110 +k=0.997 +x_0=3900000 +y_0=900000 +ellps=bessel +towgs84=-377,681,-50,0,0,0,0 "
         "+units=m +no_defs",
         {95.0, 140.0, -10.0, 5.0}, true, 2, 9001},
        {"+proj=aeqd +lat_0=30 +lon_0=10 +x_0=100 +y_0=200 +ellps=WGS84", {9.7, 10.3, 29.7, 30.3}, true, 6, 9001},
        {"+proj=omerc +lat_0=46 +lonc=10 +alpha=30 +gamma=30 +k=0.9 +x_0=1000 +y_0=2000 +ellps=WGS84",
         {8.0, 12.0, 44.0, 48.0}, true, 3, 9001},
        {"+proj=somerc +lat_0=46.9524055555556 +lon_0=7.43958333333333 +k_0=1 +x_0=600000 +y_0=200000 +ellps=bessel "
         "+towgs84=674.374,15.056,405.346,0,0,0,0 +units=m +no_defs",
         {6.0, 10.0, 45.8, 47.8}, true, 76, 9001},
        {"+proj=tmerc +lat_0=0 +lon_0=3 +k=1 +x_0=500000 +y_0=0 +ellps=clrk80ign +pm=paris "
         "+towgs84=-168,-60,320,0,0,0,0 +units=m +no_defs",
         {0.0, 8.0, 42.0, 51.0}, true, 1, 9001},
        {"EPSG:27572", {-4.0, 8.0, 42.0, 51.0}, true, 36, 9001},
        {"EPSG:28992", {3.0, 7.0, 50.5, 53.5}, false, -1, 9001},
        {"EPSG:5514", {12.0, 22.0, 47.5, 51.0}, false, -1, 9001},
        {"EPSG:3031", {-180.0, 180.0, -89.0, -60.0}, true, 77, 9001},
        {"EPSG:3413", {-180.0, 180.0, 60.0, 89.0}, true, 77, 9001},
        {"EPSG:32661", {-180.0, 180.0, 60.0, 89.0}, true, 77, 9001},
        // Van der Grinten: on an ellipsoid PROJ takes the authalic sphere, which the kind does not,
        // and on a sphere the two part by up to 3 mm.
        {"ESRI:54029", {-170.0, 170.0, -80.0, 80.0}, false, -1, 9001},
    };
    auto wgs = MakeGeodetic();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.definition);
        OGRSpatialReference srs;
        const std::string def = row.definition;
        // rfind with position 0 only tests the start of the text. Authority codes go through the
        // general reader, everything else is parsed as a PROJ string.
        if (def.rfind("EPSG:", 0) == 0 || def.rfind("ESRI:", 0) == 0)
            ASSERT_EQ(srs.SetFromUserInput(row.definition), OGRERR_NONE);
        else
            ASSERT_EQ(srs.importFromProj4(row.definition), OGRERR_NONE);
        auto g = std::make_unique<CGeoInfo>(nullptr);
        ConvertOGRToGeoProjection(&srs, g->GetGeoProjection());
        EXPECT_EQ(g->GetGeoProjection()->GetType(), row.kind);
        EXPECT_EQ(g->GetGeoProjection()->GetUnit(), row.unit);
        auto m = MakeManager(*wgs, *g);
        std::vector<tagOV_POINT3DD> points = Lattice(row.region, 10);
        // Transform overwrites its points, so the originals are kept as input for gdaltransform,
        // for the messages and for the check that a refusal changes nothing.
        const std::vector<tagOV_POINT3DD> input = points;
        const int result = m->Transform(points.data(), static_cast<int>(points.size()));
        // The test for model type 2 confines the missing-transformer case to projected systems, so
        // the geographic row is still compared.
        if (!row.supported || (!HasTransformer(*g->GetGeoProjection()) && g->GetGeoProjection()->GetModelType() == 2)) {
            // Unsupported definitions, and kinds whose family is not built yet, transform nothing.
            EXPECT_EQ(result, 0);
            EXPECT_EQ(points[7].x, input[7].x);
            continue;
        }
        EXPECT_EQ(result, 1);
        const std::vector<tagOV_POINT3DD> expected = GdalTransform(row.definition, input);
        // Has to stop the test here, because the loop below indexes both lists with the same i.
        ASSERT_EQ(expected.size(), points.size());
        // A centimetre: in degrees for the geographic row, in the definition's unit for the others.
        const double tolerance = row.unit == 9102 ? 9e-8 : row.unit == 9003 ? 0.01 / 0.3048006096 : 0.01;
        // The tolerances amount to about the same distance on the ground: a degree of latitude is
        // some 111 km, so 9e-8 degrees is about 1 cm, and 0.01 m is about 0.0328 US survey feet.
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(points[i].x, expected[i].x, tolerance) << input[i].x << " " << input[i].y;
            EXPECT_NEAR(points[i].y, expected[i].y, tolerance) << input[i].x << " " << input[i].y;
        }
    }
}
