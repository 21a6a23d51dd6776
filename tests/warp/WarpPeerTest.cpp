// The workers against gdalwarp and a numpy model: an affine warp of three pixel types with
// three interpolation kinds, the biquadratic sampler, an identity warp of all ten pixel types,
// a Large source, and sources whose blocks differ from the output's.

#include <gtest/gtest.h>

#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "WarpTestSupport.h"
#include "platform/SysInfo.h"

namespace {

// Warps fixture images through RunWarp and holds the pixels against references: gdalwarp's files,
// a stored numerical model, or the source's own bytes. Fixtures runs the Python script that makes
// the files, and each test stops if that failed. The affine tests share one rotated output grid:
// WarpAffine fills it, Band turns the result into doubles, and CompareWithGdal applies a tolerance
// chosen by interpolation kind and pixel type. Pixels near the source's edge are left out of these
// comparisons through WellInside. The angle here, the grid's placement and the offsets in
// InverseRotation have to agree with the ones the references were made with.
const double kCos = std::cos(15 * M_PI / 180), kSin = std::sin(15 * M_PI / 180);

// The fixture folder, made once per run; empty when the script failed.
const std::string& Fixtures()
{
    // The static initializer runs the script on the first call and keeps the outcome, so a failure
    // is not retried and later tests get the same empty string.
    static const std::string folder = [] {
        const std::string d = MakeProcessTestDir(OV_TEST_BINARY_DIR, "warp-peer");
        const bool ok = RunCommand("/usr/bin/python3 " OV_TEST_SOURCE_DIR "/make_warp_fixtures.py " + d);
        return ok ? d : std::string();
    }();
    return folder;
}

struct PeerGrid {
    int width = 0;
    int height = 0;
    std::vector<double> values;
    // Row by row, with no bounds check; callers compare or limit the sizes first.
    double At(int x, int y) const { return values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

// Reads the first band, converted to double. A file that does not open gives a 0 x 0 grid, while a
// failed read keeps the size and empties the values.
PeerGrid ReadWithGdal(const std::string& path)
{
    GDALAllRegister();
    PeerGrid g;
    GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly));
    if (!ds)
        return g;
    g.width = ds->GetRasterXSize();
    g.height = ds->GetRasterYSize();
    g.values.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.height));
    if (ds->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, g.width, g.height, g.values.data(), g.width, g.height,
                                       GDT_Float64, 0, 0, nullptr) != CE_None)
        g.values.clear();
    GDALClose(ds);
    return g;
}

std::vector<uint8_t> NativeBytesWithGdal(const std::string& path)
{
    GDALAllRegister();
    std::vector<uint8_t> bytes;
    GDALDataset* ds = static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly));
    if (!ds)
        return bytes;
    GDALRasterBand* band = ds->GetRasterBand(1);
    // Reading in the band's own type avoids a conversion, which the bit-for-bit comparison depends
    // on. A 37 x 29 band of CFloat64 takes 37 * 29 * 16 = 17168 bytes.
    const GDALDataType type = band->GetRasterDataType();
    bytes.resize(static_cast<size_t>(ds->GetRasterXSize()) * ds->GetRasterYSize() * GDALGetDataTypeSizeBytes(type));
    if (band->RasterIO(GF_Read, 0, 0, ds->GetRasterXSize(), ds->GetRasterYSize(), bytes.data(), ds->GetRasterXSize(),
                       ds->GetRasterYSize(), type, 0, 0, nullptr) != CE_None)
        bytes.clear();
    GDALClose(ds);
    return bytes;
}

// A band of the raster as doubles.
PeerGrid Band(Ckor_Raster* r, int band = 0)
{
    PeerGrid g;
    g.width = static_cast<int>(r->GetWidth());
    g.height = static_cast<int>(r->GetHeight());
    const std::vector<uint8_t> bytes = ReadBand(r, band);
    const auto type = static_cast<uint32_t>(r->GetPixelType(band));
    const int ps = ov::PixelSize(type);
    for (size_t i = 0; i * ps < bytes.size(); ++i) {
        const uint8_t* p = bytes.data() + i * ps;
        double v = 0;
        // The values are copied out with memcpy because the byte buffer is not an array of the
        // pixel type. An unsupported type fails the test but still appends 0, so the grid keeps
        // its full number of values.
        switch (type) {
        case OV_PIXEL_UCHAR: v = *p; break;
        case OV_PIXEL_USHORT: { uint16_t x; std::memcpy(&x, p, 2); v = x; break; }
        case OV_PIXEL_FLOAT: { float x; std::memcpy(&x, p, 4); v = x; break; }
        case OV_PIXEL_DOUBLE: std::memcpy(&v, p, 8); break;
        default: ADD_FAILURE() << "type " << type;
        }
        g.values.push_back(v);
    }
    return g;
}

// Output map point (of the rotated grid) to the source's map point.
int InverseRotation(int n, double* x, double* y)
{
    for (int i = 0; i < n; ++i) {
        const double dx = x[i] - 1000, dy = y[i] - 2000;
        x[i] = dx * kCos + dy * kSin;
        y[i] = -(dx * kSin - dy * kCos);
    }
    return 1;
}

// Whether output pixel (c, r) of the affine check takes its value at least 3 source pixels
// inside the source's edge.
bool WellInside(int c, int r)
{
    // Repeats the corner and pixel size of kAffine, so the two must be changed together. Both
    // values are pixel centres, half of 0.5 inside the grid's edge.
    double x = 1050.25 + c * 0.5, y = 2049.75 - r * 0.5;
    InverseRotation(1, &x, &y);
    // The source spans 200 x 150 units with y running down from 0, so the limits are 3 and 200 - 3
    // across, 3 and 150 - 3 down. The 4 x 4 cubic window then lies fully inside, and edge handling
    // plays no part.
    return x >= 3 && x <= 197 && -y >= 3 && -y <= 147;
}

const tagOV_MAPINFO kAffine = Placement(1050.25, 2049.75, 0.5, 200, 200);

// Warps `source` onto the affine check's grid with the kind; null on failure.
RasterHolder WarpAffine(WarpApp& app, Ckor_Raster* source, int kind, uint32_t outputBlock = 0)
{
    // RunWarp takes a pointer to a mutable placement, so it gets a copy and the shared constant
    // stays out of reach.
    tagOV_MAPINFO p = kAffine;
    RasterHolder out(MakeWarpOutput(source, p, outputBlock));
    if (!out.get() || !RunWarp(kind, &app.kor, source, out.get(), InverseRotation, &p, 0, 1, ov::ProcessorCount()))
        return RasterHolder();
    return out;
}

// The pass rules of the affine check: nearest identical; integers below GDAL by 0..2
// (bilinear) or 0..1 (cubic); floats within a relative tolerance, cubic at the display-range
// bound where GDAL overshoots it. Returns the number of pixels compared.
int CompareWithGdal(const PeerGrid& ours, const PeerGrid& gdal, int kind, bool integer, double low, double high,
                    const std::string& what)
{
    // A size mismatch fails here, and the loops below then stop at the smaller size so that
    // neither grid is read past its end.
    EXPECT_EQ(ours.width, gdal.width);
    EXPECT_EQ(ours.height, gdal.height);
    int compared = 0, reported = 0;
    double worst = 0;
    for (int r = 0; r < std::min(ours.height, gdal.height); ++r)
        for (int c = 0; c < std::min(ours.width, gdal.width); ++c) {
            if (!WellInside(c, r))
                continue;
            ++compared;
            const double o = ours.At(c, r), g = gdal.At(c, r);
            // With bilinear integers and GDAL at 120, our 118 to 120 pass and 121 fails. With
            // cubic floats and a display range of 0 to 100, a GDAL value of 103 requires exactly
            // 100 from us.
            bool ok;
            if (kind == OV_INTERPOLATION_NEAREST)
                ok = o == g;
            else if (integer)
                ok = g - o >= 0 && g - o <= (kind == OV_INTERPOLATION_BILINEAR ? 2 : 1);
            else if (kind == OV_INTERPOLATION_BICUBIC && (g < low || g > high))
                ok = o == (g < low ? low : high);
            else {
                // Near zero the float row values, not the result, set the rounding: a floor of 4
                // keeps that to a few units in the last place without hiding a misplaced sample.
                const double rel = std::abs(o - g) / std::max(std::abs(g), 4.0);
                worst = std::max(worst, rel);
                // For a GDAL value of 0.5 and a difference of 4e-7, the floor gives 4e-7 / 4 =
                // 1e-7, which passes for bilinear; dividing by 0.5 would give 8e-7 and fail.
                ok = rel <= (kind == OV_INTERPOLATION_BILINEAR ? 2e-7 : 1e-6);
            }
            // The count goes on past five, but only the first five bad pixels are printed, which
            // is enough to fail the test.
            if (!ok && reported++ < 5)
                ADD_FAILURE() << what << " at " << c << "," << r << ": ours " << o << ", GDAL " << g;
        }
    // The figure covers pixels judged by relative difference; those held to a display bound are
    // not part of it.
    if (!integer && kind != OV_INTERPOLATION_NEAREST)
        std::printf("%s: largest relative difference %.3g\n", what.c_str(), worst);
    return compared;
}

struct AffineCase {
    // Also the middle part of the fixture names, as in src_byte.tif and ref_byte_near.tif.
    const char* name;
    bool integer;
};

TEST(WarpPeer, AffineWarpMatchesGdalwarp)
{
    ASSERT_FALSE(Fixtures().empty());
    const AffineCase sources[] = {{"byte", true}, {"uint16", true}, {"float32", false}};
    const std::pair<int, const char*> kinds[] = {
        {OV_INTERPOLATION_NEAREST, "near"}, {OV_INTERPOLATION_BILINEAR, "bilinear"}, {OV_INTERPOLATION_BICUBIC, "cubic"}};
    for (const AffineCase& s : sources) {
        WarpApp app;
        EditLayer source(app, Fixtures() + "/src_" + s.name + ".tif");
        ASSERT_TRUE(source.Ok()) << s.name;
        // Floats: the display range is the data's own, so that cubic overshoot is bounded.
        RE_BAND_IMAGE_INFO* band = source.raster->GetImageInfo()->GetBand(0);
        // Must happen before the warps, as CompareWithGdal expects cubic results beyond the range
        // to sit exactly on a bound. Integer sources keep their bounds, which their comparison
        // does not consult.
        if (!s.integer) {
            const PeerGrid src = ReadWithGdal(Fixtures() + "/src_" + s.name + ".tif");
            band->displayMinimum = *std::min_element(src.values.begin(), src.values.end());
            band->displayMaximum = *std::max_element(src.values.begin(), src.values.end());
        }
        for (const auto& [kind, gdalKind] : kinds) {
            RasterHolder out = WarpAffine(app, source.raster, kind);
            ASSERT_TRUE(out.get()) << s.name << " " << gdalKind;
            const PeerGrid gdal = ReadWithGdal(Fixtures() + "/ref_" + s.name + "_" + gdalKind + ".tif");
            const int n = CompareWithGdal(Band(out.get()), gdal, kind, s.integer, band->displayMinimum,
                                          band->displayMaximum, std::string(s.name) + " " + gdalKind);
            // Guards against a comparison that skips nearly everything and so passes: more than
            // half of the 40000 output pixels must have been checked.
            EXPECT_GT(n, 20000);
        }
    }
}

TEST(WarpPeer, BiquadraticMatchesTheLagrangeModel)
{
    ASSERT_FALSE(Fixtures().empty());
    for (const char* name : {"byte", "float64"}) {
        WarpApp app;
        EditLayer source(app, Fixtures() + "/src_" + name + ".tif");
        ASSERT_TRUE(source.Ok()) << name;
        const bool integer = std::string(name) == "byte";
        RE_BAND_IMAGE_INFO* band = source.raster->GetImageInfo()->GetBand(0);
        if (!integer) {
            const PeerGrid src = ReadWithGdal(Fixtures() + "/src_" + name + ".tif");
            band->displayMinimum = *std::min_element(src.values.begin(), src.values.end());
            band->displayMaximum = *std::max_element(src.values.begin(), src.values.end());
        }
        RasterHolder out = WarpAffine(app, source.raster, OV_INTERPOLATION_BIQUADRATIC);
        ASSERT_TRUE(out.get());
        const PeerGrid ours = Band(out.get());
        // The model file is a bare array of 200 x 200 doubles, row by row in the machine's byte
        // order. A file shorter than 320000 bytes sets the stream's fail bit and is caught by the
        // assertion after the read.
        std::vector<double> model(200 * 200);
        std::ifstream in(Fixtures() + "/biq_" + name + ".f64", std::ios::binary);
        in.read(reinterpret_cast<char*>(model.data()), static_cast<std::streamsize>(model.size() * sizeof(double)));
        ASSERT_TRUE(in.good());
        int compared = 0, bad = 0;
        for (int r = 0; r < 200; ++r)
            for (int c = 0; c < 200; ++c) {
                const double m = model[static_cast<size_t>(r * 200 + c)];
                // NaN marks a pixel for which the model has no value.
                if (std::isnan(m) || !WellInside(c, r))
                    continue;
                ++compared;
                // The model is not limited to the display range, so it is clamped before
                // comparing. For bytes the clamped value is then truncated and may differ by 1: a
                // model value of 117.9 accepts 116 to 118.
                double want = std::clamp(m, band->displayMinimum, band->displayMaximum);
                const double o = ours.At(c, r);
                const bool ok = integer ? std::abs(std::trunc(want) - o) <= 1
                                        : std::abs(o - want) <= 1e-12 * std::max(std::abs(want), 1.0);
                if (!ok && bad++ < 5)
                    ADD_FAILURE() << name << " at " << c << "," << r << ": ours " << o << ", model " << want;
            }
        EXPECT_GT(compared, 20000);
    }
}

TEST(WarpPeer, IdentityNearestKeepsEveryPixelTypeBitForBit)
{
    ASSERT_FALSE(Fixtures().empty());
    for (const char* name : {"Byte", "UInt16", "Int16", "UInt32", "Int32", "Float32", "Float64", "CFloat32", "CFloat64"}) {
        WarpApp app;
        const std::string path = Fixtures() + "/rand_" + name + ".tif";
        EditLayer source(app, path);
        ASSERT_TRUE(source.Ok()) << name;
        // Same pixel size as the source and a corner at its first pixel centre, so with an
        // unchanged map point each output pixel falls on the source pixel of the same column and
        // row.
        tagOV_MAPINFO p = Placement(0.5, -0.5, 1, 37, 29);
        RasterHolder out(MakeWarpOutput(source.raster, p));
        ASSERT_TRUE(out.get());
        const WarpTransform identity = [](int, double*, double*) { return 1; };
        ASSERT_TRUE(RunWarp(OV_INTERPOLATION_NEAREST, &app.kor, source.raster, out.get(), identity, &p, 0, 1, 3)) << name;
        // Comparing bytes instead of values lets equal NaN patterns match and keeps the sign of
        // zero significant.
        EXPECT_TRUE(ReadBand(out.get(), 0) == NativeBytesWithGdal(path)) << name;
    }
    // CHAR, which GDAL 3.6 cannot store, made in memory.
    WarpApp app;
    RasterHolder source(MakeMemoryRaster(&app, 37, 29, {OV_PIXEL_CHAR}));
    ASSERT_TRUE(source.get());
    std::vector<int8_t> pixels(37 * 29);
    // The fixed seed gives the same pixels on each run; the cast keeps the low eight bits, so
    // negative values occur as well.
    std::mt19937 random(11);
    for (int8_t& v : pixels)
        v = static_cast<int8_t>(random());
    WriteBand(source.get(), 0, pixels.data());
    tagOV_MAPINFO p = Placement(0.5, -0.5, 1, 37, 29);
    RasterHolder out(MakeWarpOutput(source.get(), p));
    ASSERT_TRUE(RunWarp(OV_INTERPOLATION_NEAREST, &app.kor, source.get(), out.get(),
                        [](int, double*, double*) { return 1; }, &p, 0, 1, 2));
    const std::vector<uint8_t> bytes = ReadBand(out.get(), 0);
    EXPECT_EQ(0, std::memcmp(bytes.data(), pixels.data(), pixels.size()));
}

TEST(WarpPeer, LargeSourceShiftedByAFractionMatchesGdalwarp)
{
    ASSERT_FALSE(Fixtures().empty());
    WarpApp app;
    EditLayer source(app, Fixtures() + "/large.tif");
    ASSERT_TRUE(source.Ok());
    // Without this the test could pass on a source that never takes the path for Large sources.
    ASSERT_TRUE(IsLargeWarpSource(source.raster->GetWidth(), source.raster->GetHeight()));
    for (const auto& [kind, gdalKind] : {std::pair{OV_INTERPOLATION_NEAREST, "near"}, std::pair{OV_INTERPOLATION_BILINEAR, "bilinear"}}) {
        // The corner lies 0.3 pixel right of and 0.3 above the first pixel centre (0.5, -0.5).
        // Nearest therefore still picks the same pixel, while bilinear weights it 0.7 against 0.3
        // for the neighbour along each axis.
        tagOV_MAPINFO p = Placement(0.8, -0.2, 1, 65537, 16);
        RasterHolder out(MakeWarpOutput(source.raster, p));
        ASSERT_TRUE(out.get());
        ASSERT_TRUE(RunWarp(kind, &app.kor, source.raster, out.get(), [](int, double*, double*) { return 1; }, &p, 0, 1,
                            ov::ProcessorCount()));
        const PeerGrid ours = Band(out.get());
        const PeerGrid gdal = ReadWithGdal(Fixtures() + "/ref_large_" + gdalKind + ".tif");
        // At does not check its index and the loops below use fixed bounds, so the sizes have to
        // match first.
        ASSERT_EQ(ours.width, gdal.width);
        ASSERT_EQ(ours.height, gdal.height);
        int bad = 0;
        // Leaves three pixels out at each edge: rows 3 to 12 of 16 and columns 3 to 65533 of
        // 65537.
        for (int r = 3; r <= 12; ++r)
            for (int c = 3; c <= 65533; ++c) {
                const double d = gdal.At(c, r) - ours.At(c, r);
                const bool ok = kind == OV_INTERPOLATION_NEAREST ? d == 0 : d >= 0 && d <= 2;
                if (!ok && bad++ < 5)
                    ADD_FAILURE() << gdalKind << " at " << c << "," << r << ": ours " << ours.At(c, r) << ", GDAL " << gdal.At(c, r);
            }
    }
}

TEST(WarpPeer, SourceAndOutputBlocksDiffer)
{
    ASSERT_FALSE(Fixtures().empty());
    const std::pair<int, const char*> kinds[] = {
        {OV_INTERPOLATION_NEAREST, "near"}, {OV_INTERPOLATION_BILINEAR, "bilinear"}, {OV_INTERPOLATION_BICUBIC, "cubic"}};
    {
        // 80 x 48 tiles opened with the block setting at 1024, the output made with it at 64.
        WarpApp app;
        app.SetBlockSetting(4);
        EditLayer source(app, Fixtures() + "/tiled.tif");
        ASSERT_TRUE(source.Ok());
        EXPECT_EQ(source.raster->GetBlockWidth(), 1024u);
        // The order matters: the source was opened under the setting for 1024, and the outputs
        // made from here on get 64.
        app.SetBlockSetting(0);
        for (const auto& [kind, gdalKind] : kinds) {
            RasterHolder out = WarpAffine(app, source.raster, kind, 80);
            ASSERT_TRUE(out.get());
            // The width of 80 passed to WarpAffine is not what the output gets; the block setting
            // decides.
            EXPECT_EQ(out->GetBlockWidth(), 64u);
            CompareWithGdal(Band(out.get()), ReadWithGdal(Fixtures() + "/ref_byte_" + gdalKind + ".tif"), kind, true,
                            0, 255, std::string("tiled ") + gdalKind);
        }
    }
    {
        // The same pixels in memory in 128 x 128 blocks, warped into 64 x 64 blocks.
        WarpApp app;
        const PeerGrid pixels = ReadWithGdal(Fixtures() + "/src_byte.tif");
        // Blocks of 128 do not divide 200 x 150, so the source has 2 x 2 blocks, with 72 columns
        // and 22 rows of pixels in the last ones.
        RasterHolder source(MakeMemoryRaster(&app, 200, 150, {OV_PIXEL_UCHAR}, 128));
        ASSERT_TRUE(source.get());
        // The doubles came from a byte image, so narrowing them back loses nothing.
        std::vector<uint8_t> bytes(pixels.values.begin(), pixels.values.end());
        WriteBand(source.get(), 0, bytes.data());
        for (const auto& [kind, gdalKind] : kinds) {
            RasterHolder out = WarpAffine(app, source.get(), kind, 64);
            ASSERT_TRUE(out.get());
            EXPECT_EQ(out->GetBlockWidth(), 64u);
            EXPECT_EQ(source->GetBlockWidth(), 128u);
            CompareWithGdal(Band(out.get()), ReadWithGdal(Fixtures() + "/ref_byte_" + gdalKind + ".tif"), kind, true,
                            0, 255, std::string("memory ") + gdalKind);
        }
    }
}

}  // namespace
