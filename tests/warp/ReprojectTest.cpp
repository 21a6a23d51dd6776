// The reprojection of a raster layer end to end: UTM zone 33N sources opened through the test
// format plug-in, carried into geographic WGS 84 by both engines with three interpolation kinds
// and compared with gdalwarp on the same grid; the suggested grid against gdaltransform; the
// engine setting's first run; the runs that must leave the layer as it was; and a cancel.

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestFiles.h"
#include "context/KernelMessage.h"
#include "WarpTestSupport.h"
#include "geo/OgrConversion.h"
#include "geo/TransformerManager.h"
#include "geo/XMLGeoProjection.h"
#include "raster/WarpLink.h"
#include "warp/WarpOutput.h"
#include "warp/WarpRaster.h"
#include "warp/WarpBlockJob.h"
#include "warp/WarpTransforms.h"

namespace {

// SetEngine writes the setting under this name and the first-run test looks it up after
// ReprojectRaster has created it, so the text must match the kernel's key letter for letter.
constexpr const char* kEngineKey = "Тип преобразования проекции";

// Builds the sources by running the Python script on the first call and keeps the folder for the
// rest of the process. A failed run is kept too, as an empty string, so the script isn't tried
// again and each test checks for empty before it goes on. References and lattice files are written
// to the same folder later.
const std::string& ReprojectFixtures()
{
    static const std::string folder = [] {
        const std::string d = MakeProcessTestDir(OV_TEST_BINARY_DIR, "reproject-peer");
        const bool ok = RunCommand("/usr/bin/python3 " OV_TEST_SOURCE_DIR "/make_reproject_fixtures.py " + d);
        return ok ? d : std::string();
    }();
    return folder;
}

// Traditional order puts easting or longitude in x and northing or latitude in y. EPSG:4326 itself
// is defined latitude first, so without the strategy the x and y arrays given to Transform would
// be taken the wrong way round.
OGRSpatialReference ReprojectSrs(int epsg)
{
    OGRSpatialReference srs;
    srs.importFromEPSG(epsg);
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

// Fills in the projection alone and sets no origin or pixel size, since the target grid is worked
// out by the reprojection from the source.
std::unique_ptr<CGeoInfo> GeoOf(Ckor_MainApp* app, int epsg)
{
    auto geo = std::make_unique<CGeoInfo>(app);
    OGRSpatialReference srs = ReprojectSrs(epsg);
    ConvertOGRToGeoProjection(&srs, geo->GetGeoProjection());
    return geo;
}

// Finds the setting or adds it as an enum, so a fresh WarpApp can be given a value before the
// kernel has asked for one. The first-run test relies on nothing having called this for the engine
// key.
Ckor_AttributeValue* Setting(WarpApp& app, const char* section, const char* key)
{
    if (Ckor_AttributeValue* item = app.settings.Item(section, key))
        return item;
    return app.settings.Add(section, key, OV_ATTR_ENUM, 0, 0);
}

void SetEngine(WarpApp& app, int engine)
{
    Setting(app, "География", kEngineKey)->SetInt(engine, 0);
}

void SetInterpolation(WarpApp& app, int kind)
{
    Setting(app, "Изображение\\Общие", "Тип интерполяции")->SetInt(kind, 0);
}

// A source opened in edit mode whose georeference is UTM zone 33N.
struct UtmLayer : EditLayer {
    UtmLayer(WarpApp& app, const std::string& name)
        : EditLayer(app, ReprojectFixtures() + "/" + name + ".tif")
    {
        // A source that didn't open has no georeference to fill in; the tests find out through
        // Ok().
        if (!Ok())
            return;
        // Replaces just the projection; the origin and pixel size stay as the plug-in read them
        // from the file.
        OGRSpatialReference srs = ReprojectSrs(32633);
        ConvertOGRToGeoProjection(&srs, raster->GetGeoInfoA()->GetGeoProjection());
    }
};

// Band values as doubles, row by row.
std::vector<double> Values(Ckor_Raster* r, int band)
{
    const std::vector<uint8_t> bytes = ReadBand(r, band);
    std::vector<double> out;
    if (r->GetPixelType(band) == OV_PIXEL_FLOAT) {
        // Stops before an incomplete last value. The copy through memcpy reads a float from a byte
        // buffer without breaking the alignment and aliasing rules.
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            float v;
            std::memcpy(&v, bytes.data() + i, 4);
            out.push_back(v);
        }
    } else {
        // Any pixel type other than float is taken as one byte per pixel, so a 16-bit band would
        // come out as twice as many wrong values.
        out.assign(bytes.begin(), bytes.end());
    }
    return out;
}

// Reads one band of a file through GDAL alone, without the kernel. The band counts from 0 here and
// from 1 in GDAL. If the file can't be opened, width and height keep the caller's values, which is
// why callers start them at 0.
std::vector<double> GdalValues(const std::string& path, int band, int& width, int& height)
{
    GDALAllRegister();
    std::vector<double> values;
    GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly));
    if (!ds)
        return values;
    width = ds->GetRasterXSize();
    height = ds->GetRasterYSize();
    values.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // A failed read empties the values although the size is already set. Compare then has nothing
    // to go through, and the minimum number of compared pixels makes the test fail.
    if (ds->GetRasterBand(band + 1)->RasterIO(GF_Read, 0, 0, width, height, values.data(), width, height,
                                              GDT_Float64, 0, 0, nullptr) != CE_None)
        values.clear();
    GDALClose(ds);
    return values;
}

// The point x0, y0 is the centre of the upper left pixel, not its corner, and p is the pixel size
// on both axes. Interior compares two of these with memcmp, so a new field that brings padding
// bytes would make equal grids look different.
struct ReprojectGrid {
    double x0, y0, p;
    int width, height;
};

// Takes the pixel width for both axes, which holds because the suggested grid has square pixels;
// the suggestion test checks that.
ReprojectGrid GridOf(Ckor_Raster* r)
{
    const CGeoInfo* g = r->GetGeoInfoA();
    return {g->upperLeftX, g->upperLeftY, g->pixelWidth, static_cast<int>(r->GetWidth()), static_cast<int>(r->GetHeight())};
}

// Output pixels whose source position lies at least 3 source pixels inside the source; kept
// for the last grid asked, which every run of the table shares.
std::vector<char> Interior(const ReprojectGrid& g)
{
    // One grid is remembered, compared byte for byte. The transformation of every output pixel is
    // thus done once for runs in a row that give the same grid, and done again as soon as one bit
    // of it differs.
    static ReprojectGrid last{};
    static std::vector<char> kept;
    if (!kept.empty() && std::memcmp(&last, &g, sizeof(ReprojectGrid)) == 0)
        return kept;
    OGRSpatialReference from = ReprojectSrs(4326), to = ReprojectSrs(32633);
    std::unique_ptr<OGRCoordinateTransformation> back(OGRCreateCoordinateTransformation(&from, &to));
    std::vector<char> inside(static_cast<size_t>(g.width) * static_cast<size_t>(g.height), 0);
    std::vector<double> x(static_cast<size_t>(g.width)), y(x.size());
    for (int r = 0; r < g.height; ++r) {
        for (int c = 0; c < g.width; ++c) {
            x[static_cast<size_t>(c)] = g.x0 + c * g.p;
            y[static_cast<size_t>(c)] = g.y0 - r * g.p;
        }
        // Works in place on a whole row: degrees go in and UTM metres come out in the same arrays,
        // so both must be filled again for the next row.
        back->Transform(g.width, x.data(), y.data());
        for (int c = 0; c < g.width; ++c) {
            // Turns metres into a source pixel index where whole numbers are pixel centres, using
            // the source's corner and its 30 m pixels. For x = 400105 this is 105 / 30 - 0.5 = 3,
            // the first position kept. The upper limits 596 and 396 leave the same margin before
            // the last column 599 and the last row 399.
            const double sx = (x[static_cast<size_t>(c)] - 400000) / 30 - 0.5;
            const double sy = (5600000 - y[static_cast<size_t>(c)]) / 30 - 0.5;
            inside[static_cast<size_t>(r) * static_cast<size_t>(g.width) + static_cast<size_t>(c)] =
                sx >= 3 && sx <= 596 && sy >= 3 && sy <= 396;
        }
    }
    last = g;
    kept = inside;
    return inside;
}

// Seventeen significant digits bring a double back unchanged when it is read again, so the GDAL
// tools work on the very grid the kernel used and not on a rounded one.
std::string Number(double v)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.17g", v);
    return text;
}

// gdalwarp of the source onto our grid; the reference's path, empty on failure.
std::string GdalwarpOnto(const std::string& source, const ReprojectGrid& g, const char* kind, const std::string& tag)
{
    // The tag goes into the file name, so each combination of source, engine and interpolation has
    // its own reference.
    const std::string out = ReprojectFixtures() + "/ref_" + tag + ".tif";
    // The option -et 0 makes gdalwarp transform every pixel exactly instead of interpolating
    // between a few. The -te option wants outer edges as xmin ymin xmax ymax, while our grid holds
    // centres, hence the half pixels. With x0 = 10, p = 0.5 and width 4 the centres run from 10 to
    // 11.5 and the edges from 9.75 to 11.75, which is four pixels again.
    const std::string command = "gdalwarp -q -overwrite -et 0 -r " + std::string(kind) + " -t_srs EPSG:4326 -te "
        + Number(g.x0 - g.p / 2) + " " + Number(g.y0 - (g.height - 0.5) * g.p) + " "
        + Number(g.x0 + (g.width - 0.5) * g.p) + " " + Number(g.y0 + g.p / 2) + " -ts " + std::to_string(g.width)
        + " " + std::to_string(g.height) + " " + source + " " + out;
    return RunCommand(command) ? out : std::string();
}

// The totals of one band. The largest difference is gathered just for float values judged by the
// relative tolerance, so it stays 0 for integers and for nearest.
struct Marks {
    int compared = 0;
    int equal = 0;
    int bad = 0;
    double worst = 0;
};

// The marks of the worker's check against gdalwarp: nearest counted for identity; integers
// below GDAL by 0..2 (bilinear) or 0..1 (cubic); floats within a relative tolerance, cubic at
// the display-range bound where GDAL overshoots it.
Marks Compare(const std::vector<double>& ours, const std::vector<double>& gdal, const std::vector<char>& inside,
              int kind, bool integer, double low, double high, double floatTolerance, const std::string& what)
{
    Marks m;
    // Goes as far as the shortest of the three, so a missing or short input lowers the compared
    // count instead of reading past an end. The caller must check that count.
    for (size_t i = 0; i < std::min({ours.size(), gdal.size(), inside.size()}); ++i) {
        if (!inside[i])
            continue;
        ++m.compared;
        const double o = ours[i], g = gdal[i];
        m.equal += o == g;
        bool ok = true;
        // A nearest pixel can rightly differ where the position falls on the border between two
        // source pixels, so no single pixel fails here. The caller judges the share of equal ones.
        if (kind == OV_INTERPOLATION_NEAREST)
            continue;
        // Where GDAL gives 120, ours may be 118 to 120 for bilinear and 119 or 120 for cubic; 121
        // fails for both.
        if (integer)
            ok = g - o >= 0 && g - o <= (kind == OV_INTERPOLATION_BILINEAR ? 2 : 1);
        else if (kind == OV_INTERPOLATION_BICUBIC && (g < low || g > high))
            ok = o == (g < low ? low : high);
        else {
            // The floor of 4 keeps values near zero from turning a tiny difference into a large
            // ratio. For GDAL 0.5 and ours 0.5000004 the result is 1e-7 and passes at 2e-7;
            // divided by 0.5 it would be 8e-7.
            const double rel = std::abs(o - g) / std::max(std::abs(g), 4.0);
            m.worst = std::max(m.worst, rel);
            ok = rel <= floatTolerance * (kind == OV_INTERPOLATION_BILINEAR ? 1 : 5);
        }
        // The first five bad pixels of a band are reported and later ones are merely counted, so a
        // wholly wrong band doesn't flood the log.
        if (!ok && m.bad++ < 5)
            ADD_FAILURE() << what << " at " << i << ": ours " << o << ", GDAL " << g;
    }
    return m;
}

TEST(ReprojectPeer, BothEnginesMatchGdalwarp)
{
    ASSERT_FALSE(ReprojectFixtures().empty());
    struct Source {
        const char* name;
        bool integer;
        int bands;
    };
    const Source sources[] = {{"rgb", true, 3}, {"float", false, 1}};
    const std::pair<int, const char*> kinds[] = {
        {OV_INTERPOLATION_NEAREST, "near"}, {OV_INTERPOLATION_BILINEAR, "bilinear"}, {OV_INTERPOLATION_BICUBIC, "cubic"}};
    for (const Source& s : sources)
        for (int engine : {0, 1})
            for (const auto& [kind, gdalKind] : kinds) {
                const std::string tag = std::string(s.name) + (engine ? "_orv_" : "_ogr_") + gdalKind;
                SCOPED_TRACE(tag);
                // Each of the twelve runs has its own application and layer, because the
                // reprojection changes the layer and the settings belong to the application.
                WarpApp app;
                SetEngine(app, engine);
                SetInterpolation(app, kind);
                UtmLayer layer(app, s.name);
                ASSERT_TRUE(layer.Ok());
                RE_BAND_IMAGE_INFO* band = layer.raster->GetImageInfo()->GetBand(0);
                // The cubic result is held within the display range, so for floats the range is
                // set to the true extremes of the source. A narrower one would cut values that
                // GDAL keeps.
                if (!s.integer) {
                    int w = 0, h = 0;
                    const std::vector<double> src = GdalValues(ReprojectFixtures() + "/" + s.name + ".tif", 0, w, h);
                    band->displayMinimum = *std::min_element(src.begin(), src.end());
                    band->displayMaximum = *std::max_element(src.begin(), src.end());
                }
                // Copied before the reprojection, so Compare gets the source's range whatever
                // happens to the band afterwards.
                const double low = band->displayMinimum, high = band->displayMaximum;
                auto target = GeoOf(&app, 4326);
                layer.raster->TransformProjection(target.get(), 0);
                // The layer now lies in the target's system, on a grid in degrees.
                CGeoInfo* now = layer.raster->GetGeoInfoA();
                EXPECT_TRUE(now->GetGeoProjection()->IsEqual(target->GetGeoProjection(), 1));
                const ReprojectGrid g = GridOf(layer.raster);
                // The one pixel size comes from the finer axis. A degree of longitude is shorter
                // than one of latitude here, so the 600 source columns must become more.
                EXPECT_GT(g.width, 600);
                EXPECT_GT(g.height, 350);
                // Thirty metres are about 0.00027 degrees of latitude, so a pixel size still in
                // metres would be caught here.
                EXPECT_LT(g.p, 1e-3);
                const std::string ref = GdalwarpOnto(ReprojectFixtures() + "/" + s.name + ".tif", g, gdalKind, tag);
                ASSERT_FALSE(ref.empty());
                const std::vector<char> inside = Interior(g);
                for (int b = 0; b < s.bands; ++b) {
                    int w = 0, h = 0;
                    const std::vector<double> gdal = GdalValues(ref, b, w, h);
                    // These also catch a reference that couldn't be opened, since both sizes would
                    // still be 0.
                    ASSERT_EQ(w, g.width);
                    ASSERT_EQ(h, g.height);
                    // Float rows are rounded to float between the two steps of bilinear: a
                    // position a hair away (the own engine against PROJ) may move a result by two
                    // units in the last place where GDAL's own sum moves it by one.
                    const double tolerance = engine == 0 ? 2e-7 : 2.5e-7;
                    const Marks m = Compare(Values(layer.raster, b), gdal, inside, kind, s.integer, low, high,
                                            tolerance, tag + " band " + std::to_string(b));
                    // Without a minimum, an empty band or an empty interior would pass with
                    // nothing compared.
                    EXPECT_GT(m.compared, 150000);
                    if (kind == OV_INTERPOLATION_NEAREST) {
                        // One pixel in a thousand may differ: of 200000 compared, at least 199800
                        // must be identical.
                        EXPECT_GE(m.equal, m.compared * 0.999) << m.equal << " of " << m.compared;
                    }
                    std::printf("%s band %d: %d compared, %d identical, largest relative difference %.3g\n",
                                tag.c_str(), b, m.compared, m.equal, m.worst);
                }
            }
}

// The lattice of the suggestion put through gdaltransform; its extremes and pixel size.
tagOV_MAPINFO GdaltransformBounds(Ckor_Raster* source, int step)
{
    const CGeoInfo* geo = source->GetGeoInfoA();
    const int64_t w = source->GetWidth(), h = source->GetHeight();
    const std::string in = ReprojectFixtures() + "/lattice_" + std::to_string(step) + ".txt";
    const std::string out = in + ".out";
    {
        // The inner block closes the stream, and so writes out its buffer, before gdaltransform
        // opens the file.
        std::ofstream f(in);
        // The lattice runs past the far edge, as the suggestion's does. For 600 columns and a step
        // of 64, 600 / 64 is 9 and k goes up to 10, so the last point lies at column 640. Stopping
        // at the edge would give smaller bounds than the suggestion.
        for (int64_t j = 0; j <= h / step + 1; ++j)
            for (int64_t k = 0; k <= w / step + 1; ++k)
                f << Number(geo->upperLeftX + static_cast<double>(k * step) * geo->pixelWidth) << " "
                  << Number(geo->upperLeftY - static_cast<double>(j * step) * geo->pixelHeight) << "\n";
    }
    // Stays zero if the command fails, and the test tells that from a real result by the pixel
    // width.
    tagOV_MAPINFO r{};
    if (!RunCommand("gdaltransform -output_xy -s_srs EPSG:32633 -t_srs EPSG:4326 < " + in + " > " + out))
        return r;
    std::ifstream f(out);
    double x, y;
    bool first = true;
    while (f >> x >> y) {
        // The first point starts the extremes. Starting from the zeros would stretch the bounds to
        // longitude 0 and latitude 0.
        if (first) {
            r = {x, y, x, y, 0, 0};
            first = false;
        }
        r.upperLeftX = std::min(r.upperLeftX, x);
        r.lowerRightX = std::max(r.lowerRightX, x);
        r.upperLeftY = std::max(r.upperLeftY, y);
        r.lowerRightY = std::min(r.lowerRightY, y);
    }
    // The extent is divided by the raster's own size, not by the longer lattice, and the finer of
    // the two axes gives the pixel size for both.
    const double px = (r.lowerRightX - r.upperLeftX) / static_cast<double>(w);
    const double py = (r.upperLeftY - r.lowerRightY) / static_cast<double>(h);
    r.pixelWidth = r.pixelHeight = std::min(px, py);
    return r;
}

TEST(ReprojectPeer, SuggestionMatchesGdaltransform)
{
    ASSERT_FALSE(ReprojectFixtures().empty());
    WarpApp app;
    UtmLayer layer(app, "rgb");
    ASSERT_TRUE(layer.Ok());
    auto target = GeoOf(&app, 4326);
    OGRSpatialReference from = ReprojectSrs(32633), to = ReprojectSrs(4326);
    std::unique_ptr<OGRCoordinateTransformation> there(OGRCreateCoordinateTransformation(&from, &to));
    ASSERT_TRUE(there);
    ITransformerManager* manager = app.CreateTransformManager(layer.raster->GetGeoInfoA(), target.get());
    ASSERT_TRUE(manager);
    // OGR is GDAL's own sum; the own engine agrees with PROJ well under a millimetre (1e-8°).
    const std::pair<WarpTransform, double> engines[] = {{OgrWarpTransform(there.get(), 0), 1e-9},
                                                        {ManagerWarpTransform(manager, 1, 16), 1e-8}};
    // The warp's own step of 64 and a much denser one: the bounds depend on where the lattice
    // points fall, so both show that the step is obeyed.
    for (int step : {64, 7}) {
        const tagOV_MAPINFO want = GdaltransformBounds(layer.raster, step);
        ASSERT_NE(want.pixelWidth, 0) << step;
        for (const auto& [forward, tolerance] : engines) {
            const tagOV_MAPINFO got = SuggestWarpRasterOutput(&app.kor, layer.raster, forward, step);
            EXPECT_NEAR(got.upperLeftX, want.upperLeftX, tolerance) << step;
            EXPECT_NEAR(got.upperLeftY, want.upperLeftY, tolerance) << step;
            EXPECT_NEAR(got.lowerRightX, want.lowerRightX, tolerance) << step;
            EXPECT_NEAR(got.lowerRightY, want.lowerRightY, tolerance) << step;
            // The size is an extent divided by at least 400 pixels. Two edges each off by the
            // tolerance move it by no more than 2/400 of that, well under the hundredth allowed.
            EXPECT_NEAR(got.pixelWidth, want.pixelWidth, tolerance / 100) << step;
            EXPECT_EQ(got.pixelWidth, got.pixelHeight);
        }
    }
    // The manager's transformation in the engine list works through this object, so it is released
    // after the last suggestion.
    manager->Release();
}

TEST(Reproject, FirstRunAddsTheEngineSettingAndUsesOgr)
{
    ASSERT_FALSE(ReprojectFixtures().empty());
    std::vector<uint8_t> first, second;
    {
        WarpApp app;
        // Just the engine setting is left out. Nearest copies source values, so the two runs can
        // be compared byte for byte.
        SetInterpolation(app, OV_INTERPOLATION_NEAREST);
        ASSERT_FALSE(app.settings.FindAttribute("География", kEngineKey));
        UtmLayer layer(app, "rgb");
        ASSERT_TRUE(layer.Ok());
        auto target = GeoOf(&app, 4326);
        ReprojectRaster(&app.kor, layer.raster, target.get());
        ASSERT_TRUE(app.settings.FindAttribute("География", kEngineKey));
        const Ckor_AttributeValue* item = app.settings.Item("География", kEngineKey);
        EXPECT_EQ(item->GetType(), static_cast<uint32_t>(OV_ATTR_ENUM));
        ASSERT_EQ(item->GetEnumValuesCount(), 2u);
        EXPECT_STREQ(item->GetEnumString(0), "OGR");
        EXPECT_STREQ(item->GetEnumString(1), "ORV");
        EXPECT_EQ(item->GetInt(), 0);
        first = ReadBand(layer.raster, 0);
    }
    {
        WarpApp app;
        SetInterpolation(app, OV_INTERPOLATION_NEAREST);
        SetEngine(app, 0);
        UtmLayer layer(app, "rgb");
        auto target = GeoOf(&app, 4326);
        ReprojectRaster(&app.kor, layer.raster, target.get());
        second = ReadBand(layer.raster, 0);
    }
    // Two failed reads would be equal as well, so the first must hold something.
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(first == second);
}

TEST(Reproject, RunsThatMustLeaveTheLayerAsItWas)
{
    ASSERT_FALSE(ReprojectFixtures().empty());
    struct Case {
        const char* name;
        int engine;
        int interpolation;
        const char* target;  // an EPSG code or a PROJ definition
        bool geocentric;
    };
    const Case cases[] = {
        // GDAL cannot express a geocentric system in the kernel's terms: no transformation.
        {"OGR, geocentric target", 0, 1, "EPSG:4326", true},
        // A definition the own engine has no transformer for: every call answers 0.
        {"ORV, unsupported kind", 1, 1, "+proj=sinu +lon_0=10 +x_0=5 +ellps=WGS84", false},
        {"OGR, interpolation 7", 0, 7, "EPSG:4326", false},
        {"ORV, interpolation 7", 1, 7, "EPSG:4326", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WarpApp app;
        SetEngine(app, c.engine);
        SetInterpolation(app, c.interpolation);
        UtmLayer layer(app, "rgb");
        ASSERT_TRUE(layer.Ok());
        auto target = std::make_unique<CGeoInfo>(&app);
        OGRSpatialReference srs;
        // The number starts after the five characters of the prefix; any other text is read as a
        // PROJ definition.
        if (std::strncmp(c.target, "EPSG:", 5) == 0)
            srs.importFromEPSG(std::atoi(c.target + 5));
        else
            srs.importFromProj4(c.target);
        ConvertOGRToGeoProjection(&srs, target->GetGeoProjection());
        // Set after the conversion, which fills in the projection and could overwrite it.
        if (c.geocentric)
            target->GetGeoProjection()->SetModelType(3);
        // A copy by value, because the layer's own object is the one that would be changed.
        const CGeoInfo before = *layer.raster->GetGeoInfoA();
        const std::vector<uint8_t> pixels = ReadBand(layer.raster, 2);
        const int64_t w = layer.raster->GetWidth(), h = layer.raster->GetHeight();
        ReprojectRaster(&app.kor, layer.raster, target.get());
        EXPECT_EQ(layer.raster->GetWidth(), w);
        EXPECT_EQ(layer.raster->GetHeight(), h);
        EXPECT_TRUE(*layer.raster->GetGeoInfoA() == before);
        EXPECT_TRUE(ReadBand(layer.raster, 2) == pixels);
    }
}

TEST(Reproject, CancelKeepsTheRowsDoneAndTheRestAsMade)
{
    ASSERT_FALSE(ReprojectFixtures().empty());
    WarpApp app;
    UtmLayer layer(app, "rgb");
    ASSERT_TRUE(layer.Ok());
    auto target = GeoOf(&app, 4326);
    OGRSpatialReference from = ReprojectSrs(32633), to = ReprojectSrs(4326);
    std::unique_ptr<OGRCoordinateTransformation> there(OGRCreateCoordinateTransformation(&from, &to));
    std::unique_ptr<OGRCoordinateTransformation> back(OGRCreateCoordinateTransformation(&to, &from));
    ASSERT_TRUE(there && back);
    const OgrWarpTransform forward(there.get(), 0);
    const OgrWarpTransform inverse(back.get(), 1);
    // One worker takes the blocks in order, so it is known which of them are finished when the
    // cancel comes. The complete run is made under the same setting.
    ov::warp_test::SetProcessorCount(1);
    RasterHolder whole(WarpRaster(&app.kor, layer.raster, OV_INTERPOLATION_BILINEAR, forward, inverse, nullptr));
    ASSERT_TRUE(whole.get());
    // Rounded up to count a partly filled last block: 900 columns in blocks of 256 give (900 +
    // 255) / 256 = 4.
    const int64_t across = (whole->GetWidth() + whole->GetBlockWidth() - 1) / whole->GetBlockWidth();
    const int64_t down = (whole->GetHeight() + whole->GetBlockHeight() - 1) / whole->GetBlockHeight();
    // The cancel falls in the second block row, so a third is needed to have a full row that was
    // never reached.
    ASSERT_GE(down, 3);
    // The first block of the second block row (about a third of the way) waits for the
    // caller's poll, which cancels; that block is the last one written.
    std::atomic<int64_t> calls{0};
    const WarpTransform slow = [&](int n, double* x, double* y) {
        // The counter gives its value before the increase and the inverse is called once for each
        // block. With four blocks across, calls 0 to 3 are the first row and call 4, the first
        // block of the second, sleeps long enough for a poll to arrive.
        if (calls.fetch_add(1) == across)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return inverse(n, x, y);
    };
    app.warpFrame.onPoll = [&](int poll) {
        // The count goes up before the sleep begins, so a poll during the sleep already sees it
        // above the row length. The check for 0 keeps the first poll chosen from being replaced by
        // a later one.
        if (calls.load() > across && app.warpFrame.cancelAt == 0)
            app.warpFrame.cancelAt = poll;
    };
    RasterHolder part(WarpRaster(&app.kor, layer.raster, OV_INTERPOLATION_BILINEAR, forward, slow, nullptr));
    // Put back before the next ASSERT, since a failing one leaves the test at once.
    ov::warp_test::SetProcessorCount(0);
    ASSERT_TRUE(part.get());
    // Shows that a poll did come during the sleep; otherwise the run would have finished and the
    // blocks below would differ for another reason.
    EXPECT_GT(app.warpFrame.cancelAt, 0);
    // A new raster on the same grid, as the warp makes its target.
    const tagOV_MAPINFO p = SuggestWarpRasterOutput(&app.kor, layer.raster, forward, 64);
    RasterHolder fresh(MakeWarpOutput(layer.raster, p));
    ASSERT_TRUE(fresh.get());
    ASSERT_EQ(fresh->GetWidth(), whole->GetWidth());
    const size_t blockBytes = whole->GetBlockSize(0);
    for (uint32_t b = 0; b < 3; ++b)
        for (int64_t r = 0; r < down; ++r)
            for (int64_t c = 0; c < across; ++c) {
                std::vector<char> got(blockBytes), want(blockBytes), initial(blockBytes);
                part->ReadBlock(b, 0, c, r, got.data());
                whole->ReadBlock(b, 0, c, r, want.data());
                fresh->ReadBlock(b, 0, c, r, initial.data());
                // The first block row and the block that was under way are finished, and
                // everything after them must still look like a newly made raster.
                const bool done = r == 0 || (r == 1 && c == 0);
                EXPECT_TRUE(got == (done ? want : initial)) << "band " << b << " block " << r << "," << c;
            }
    // The layer takes the partial result over, as a cancelled reprojection leaves it.
    EXPECT_TRUE(layer.raster->SetRaster(part.raster));
    // The layer owns the raster now, so the holder has to let go of it or it would be freed twice.
    part.raster = nullptr;
    EXPECT_EQ(layer.raster->GetWidth(), whole->GetWidth());
}

// Kept outside the struct so that the sink can reach it without capturing anything. The
// constructor empties it, so one collector should live at a time.
std::vector<std::string> g_reprojectMessages;

// The kernel's messages while it lives.
struct ReprojectMessages {
    ReprojectMessages()
    {
        g_reprojectMessages.clear();
        previous = ov::SetKernelMessageSink([](const std::string& text) { g_reprojectMessages.push_back(text); });
    }
    // Runs on an early return from a failed ASSERT too, so later tests get the earlier sink back.
    ~ReprojectMessages() { ov::SetKernelMessageSink(previous); }
    ov::KernelMessageSink previous = nullptr;
};

TEST(Reproject, AFailedWarpLeavesTheLayerAsItWasAndSaysWhy)
{
    // One output block row that cannot be had: the layer keeps its pixels and its georeference,
    // projection included, with either engine, and the user is told.
    ASSERT_FALSE(ReprojectFixtures().empty());
    for (int engine : {0, 1}) {
        SCOPED_TRACE(engine);
        WarpApp app;
        SetEngine(app, engine);
        SetInterpolation(app, OV_INTERPOLATION_BILINEAR);
        UtmLayer layer(app, "rgb");
        ASSERT_TRUE(layer.Ok());
        // The neighbouring zone makes the outcome easy to read: zone 33 means the projection was
        // kept and 34 that it was replaced.
        auto target = GeoOf(&app, 32634);
        const CGeoInfo before = *layer.raster->GetGeoInfoA();
        const std::vector<uint8_t> pixels = ReadBand(layer.raster, 1);
        // Made after the layer is open, so that messages from opening it aren't counted.
        ReprojectMessages messages;
        ov::warp::NullBlockRowHook().store(1);
        // The call returns null here and also when it succeeds below, so the result says nothing
        // about failure. The zone, the pixels and the message do.
        EXPECT_EQ(layer.raster->TransformProjection(target.get(), 0), nullptr);
        // The hook is shared by the whole process, so it is turned off before the checks; left on,
        // it would spoil the second call and later tests.
        ov::warp::NullBlockRowHook().store(-1);
        EXPECT_TRUE(*layer.raster->GetGeoInfoA() == before);
        EXPECT_EQ(layer.raster->GetGeoInfoA()->GetGeoProjection()->GetZone(), 33);
        EXPECT_TRUE(ReadBand(layer.raster, 1) == pixels);
        ASSERT_EQ(g_reprojectMessages.size(), 1u);
        EXPECT_EQ(g_reprojectMessages[0], "Трансформация изображения не выполнена.");

        // Without the fault the same call reprojects.
        EXPECT_EQ(layer.raster->TransformProjection(target.get(), 0), nullptr);
        EXPECT_EQ(layer.raster->GetGeoInfoA()->GetGeoProjection()->GetZone(), 34);
        // The collector is still the same one, so a count of 1 means the successful run added no
        // message.
        EXPECT_EQ(g_reprojectMessages.size(), 1u);
    }
}

TEST(Reproject, AWarpThatRunsOutOfMemoryReturnsNothingAndSaysSo)
{
    ASSERT_FALSE(ReprojectFixtures().empty());
    WarpApp app;
    UtmLayer layer(app, "rgb");
    ASSERT_TRUE(layer.Ok());
    OGRSpatialReference from = ReprojectSrs(32633), to = ReprojectSrs(32634);
    std::unique_ptr<OGRCoordinateTransformation> there(OGRCreateCoordinateTransformation(&from, &to));
    ASSERT_TRUE(there);
    const OgrWarpTransform forward(there.get(), 0);
    std::atomic<int> calls{0};
    // Leaves the coordinates as they are and reports success twice, then throws on the third call,
    // in the middle of the blocks. The forward transformation is a real one, so the output grid is
    // made normally and the failure comes from the warp itself.
    const WarpTransform starved = [&](int, double*, double*) -> int {
        if (calls.fetch_add(1) == 2)
            throw std::bad_alloc();
        return 1;
    };
    ReprojectMessages messages;
    RasterHolder result(WarpRaster(&app.kor, layer.raster, OV_INTERPOLATION_NEAREST, forward, starved, nullptr));
    // The exception has to be caught inside WarpRaster; if it got out, the test would end before
    // this check.
    EXPECT_EQ(result.get(), nullptr);
    ASSERT_EQ(g_reprojectMessages.size(), 1u);
    // The two spaces before the last word belong to the kernel's text, and the comparison is
    // exact.
    EXPECT_EQ(g_reprojectMessages[0], "Недостаточно свободной  памяти!");
}

}  // namespace
