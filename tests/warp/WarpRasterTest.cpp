// The warp entry and what it decides before any worker runs: the interpolation setting, the
// suggested output placement (on made-up and real projections against every lattice point), the size of the target, the grouping of bands by pixel type, the
// refusals that make nothing, and a cancel that keeps the groups finished before it.

#include <gtest/gtest.h>

#include <ogr_spatialref.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "WarpTestSupport.h"
#include "warp/WarpOutput.h"
#include "warp/WarpRaster.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// A NaN compares false with everything, so a plain range or order test on it can go the wrong way.
// The cases use it to show that both the suggestion and the entry deal with it explicitly.
constexpr double kNoData = std::numeric_limits<double>::quiet_NaN();

// A raster of the size whose upper-left pixel centre is (0, 0), pixel size 1.
RasterHolder Grid(WarpApp& app, int64_t width, int64_t height, std::vector<uint32_t> types = {OV_PIXEL_UCHAR},
                  uint32_t block = 0)
{
    RasterHolder r(MakeMemoryRaster(&app, width, height, types, block));
    // A raster that could not be made leaves the holder empty and is returned as such, so callers
    // check get() before using it. Y falls as rows go down: with pixel size 1, row 64 lies at y =
    // -64.
    if (CGeoInfo* geo = r.get() ? r->GetGeoInfoA() : nullptr) {
        geo->upperLeftX = 0;
        geo->upperLeftY = 0;
        geo->CheckLowerRight(width, height);
    }
    return r;
}

// Answers 1, the success value of a transform, and leaves the points where they are, so target
// coordinates equal source coordinates and the expected bounds can be read straight off the
// lattice.
int Identity(int, double*, double*)
{
    return 1;
}

TEST(WarpSettings, InterpolationIsTheStoredSelectionOrBicubic)
{
    WarpApp app;
    // Both calls run before the settings item is added: neither an application without the item
    // nor a null one may fail, and both fall back to bicubic.
    EXPECT_EQ(GetActiveInterpolationType(&app.kor), OV_INTERPOLATION_BICUBIC);
    EXPECT_EQ(GetActiveInterpolationType(nullptr), OV_INTERPOLATION_BICUBIC);
    Ckor_AttributeValue* item = app.settings.Add("Изображение\\Общие", "Тип интерполяции", OV_ATTR_ENUM, 0, 0);
    ASSERT_TRUE(item);
    for (const char* text : {"Ближайший сосед", "Билинейная", "Биквадратическая", "Бикубическая"})
        item->AddEnumValue(item->GetEnumValuesCount(), text);
    // Whatever a settings file stored comes back unchanged, also values no item names.
    for (int stored : {0, 1, 2, 3, 7, -2}) {
        item->SetInt(stored, 0);
        EXPECT_EQ(GetActiveInterpolationType(&app.kor), stored);
    }
}

struct SuggestCase {
    const char* name;
    int64_t width, height;
    int step;
    std::function<int(int, double*, double*)> forward;
    // Only the smaller of the two pixel sizes here is compared, and with both of the result's, so
    // a case may list two different scales or the final size twice.
    tagOV_MAPINFO expected;
};

TEST(WarpSuggestion, IdentityAndFailureCases)
{
    int row = 0;
    // Fails the first call only. Since there is one call per lattice row, the row at y = 0 drops
    // out, the top becomes -64 and the vertical scale (128 - 64) / 100 = 0.64, which is then the
    // finer one.
    const auto failFirstRow = [&row](int, double*, double*) { return row++ == 0 ? 0 : 1; };
    const auto infiniteAtTen = [](int n, double* x, double* y) {
        // Spoils one inner point and one corner. The bounds must not move, because x = 128 is
        // still reached in the lower rows and y = 0 by the other points of the top row.
        for (int i = 0; i < n; ++i)
            if (x[i] == 64 && y[i] == -64)
                x[i] = kInf;
            else if (x[i] == 128 && y[i] == 0)
                y[i] = kNoData;
        return 1;
    };
    // The lattice runs past the raster. 100 pixels at step 64 give columns 0, 64 and 128, and the
    // scale is 128 / 100 = 1.28, the extent over the source's size. At step 1 the last column is
    // 101, giving 1.01; the height gives 51 / 50 = 1.02, so 1.01 wins.
    const SuggestCase cases[] = {
        {"100 x 100 at 64", 100, 100, 64, Identity, {0, 0, 128, -128, 1.28, 1.28}},
        {"100 x 50 at 1", 100, 50, 1, Identity, {0, 0, 101, -51, 1.01, 1.01}},
        {"step 0 acts as 1", 100, 50, 0, Identity, {0, 0, 101, -51, 1.01, 1.01}},
        {"step -5 acts as 1", 100, 50, -5, Identity, {0, 0, 101, -51, 1.01, 1.01}},
        {"first row fails", 100, 100, 64, failFirstRow, {0, -64, 128, -128, 1.28, 0.64}},
        {"always fails", 100, 100, 64, [](int, double*, double*) { return 0; }, {0, 0, 0, 0, 0, 0}},
        // A successful row with a point at infinity or NaN: those points are left out.
        {"non-finite points", 100, 100, 64, infiniteAtTen, {0, 0, 128, -128, 1.28, 1.28}},
    };
    for (const SuggestCase& c : cases) {
        WarpApp app;
        RasterHolder source = Grid(app, c.width, c.height);
        ASSERT_TRUE(source.get());
        // failFirstRow counts through this shared variable, so it must start at 0 for each case or
        // the failure would not hit the top row.
        row = 0;
        const tagOV_MAPINFO got = SuggestWarpRasterOutput(&app.kor, source.get(), c.forward, c.step);
        EXPECT_DOUBLE_EQ(got.upperLeftX, c.expected.upperLeftX) << c.name;
        EXPECT_DOUBLE_EQ(got.upperLeftY, c.expected.upperLeftY) << c.name;
        EXPECT_DOUBLE_EQ(got.lowerRightX, c.expected.lowerRightX) << c.name;
        EXPECT_DOUBLE_EQ(got.lowerRightY, c.expected.lowerRightY) << c.name;
        // Square pixels, the finer scale.
        const double p = std::min(c.expected.pixelWidth, c.expected.pixelHeight);
        EXPECT_DOUBLE_EQ(got.pixelWidth, p) << c.name;
        EXPECT_DOUBLE_EQ(got.pixelHeight, p) << c.name;
    }
}

TEST(WarpSuggestion, CallsTheTransformOncePerLatticeRowWithTheWholeRow)
{
    WarpApp app;
    RasterHolder source = Grid(app, 300, 130);
    std::vector<int> counts;
    std::vector<double> rowsY;
    SuggestWarpRasterOutput(&app.kor, source.get(),
                            [&](int n, double*, double* y) {
                                counts.push_back(n);
                                // The points are left unchanged, so the first Y of a call is the Y
                                // of its lattice row.
                                rowsY.push_back(y[0]);
                                return 1;
                            },
                            64);
    // floor(300 / 64) + 2 columns, floor(130 / 64) + 2 rows, top to bottom.
    EXPECT_EQ(counts, std::vector<int>(4, 6));
    // The raster is 130 rows high, so the row at -192 lies wholly beyond it. On this small lattice
    // all 6 x 4 points are asked; the larger ones below may get by with fewer.
    EXPECT_EQ(rowsY, (std::vector<double>{0, -64, -128, -192}));
    // An empty transform is the caller's error, raised at the first row.
    EXPECT_THROW(SuggestWarpRasterOutput(&app.kor, source.get(), WarpTransform(), 64), std::bad_function_call);
}

// The bounds of every lattice point, one transform call per lattice row; a row whose call
// fails counts for nothing.
tagOV_MAPINFO WholeLatticeBounds(Ckor_Raster* source, const WarpTransform& forward, int64_t step)
{
    const CGeoInfo* geo = source->GetGeoInfoA();
    // The division truncates and the step must be at least 1. A step of 0 or less is not corrected
    // here, unlike in the function under test.
    const int64_t w = source->GetWidth(), h = source->GetHeight(), columns = w / step + 2;
    bool any = false;
    tagOV_MAPINFO r{0, 0, 0, 0, 0, 0};
    std::vector<double> x(static_cast<size_t>(columns)), y(x.size());
    for (int64_t j = 0; j <= h / step + 1; ++j) {
        for (int64_t k = 0; k < columns; ++k) {
            // Each position is computed from its index, not by adding up steps. The results are
            // later compared for exact equality, so a different order of operations, with its
            // different rounding, could fail the test. The arrays are refilled for each row
            // because the transform overwrites them.
            x[static_cast<size_t>(k)] = geo->upperLeftX + static_cast<double>(k * step) * geo->pixelWidth;
            y[static_cast<size_t>(k)] = geo->upperLeftY - static_cast<double>(j * step) * geo->pixelHeight;
        }
        if (!forward(static_cast<int>(columns), x.data(), y.data()))
            continue;
        for (size_t k = 0; k < x.size(); ++k) {
            if (!std::isfinite(x[k]) || !std::isfinite(y[k]))
                continue;
            // The first finite point seeds all four bounds. Starting from the zeros would draw the
            // origin into the bounds, and a lattice lying wholly at large coordinates would seem
            // to reach down to 0.
            if (!any)
                r = {x[k], y[k], x[k], y[k], 0, 0};
            any = true;
            r.upperLeftX = std::min(r.upperLeftX, x[k]);
            r.lowerRightX = std::max(r.lowerRightX, x[k]);
            r.upperLeftY = std::max(r.upperLeftY, y[k]);
            r.lowerRightY = std::min(r.lowerRightY, y[k]);
        }
    }
    // Without a single finite point the record stays six zeros, the same answer the suggestion
    // gives when the transform always fails.
    if (any) {
        // Divided by the source's size in pixels, not by the lattice's extent, so a lattice that
        // overhangs the raster gives slightly coarser pixels.
        const double px = (r.lowerRightX - r.upperLeftX) / static_cast<double>(w);
        const double py = (r.upperLeftY - r.lowerRightY) / static_cast<double>(h);
        r.pixelWidth = r.pixelHeight = py < px ? py : px;
    }
    return r;
}

OGRSpatialReference SrsOf(const char* definition)
{
    OGRSpatialReference srs;
    srs.importFromProj4(definition);
    // Makes geographic coordinates come as longitude, then latitude, which is how the lattice
    // fills x and y.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

TEST(WarpSuggestion, GivesTheBoundsOfEveryLatticePointWithFewerOfThem)
{
    const char* utm = "+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs";
    const char* wgs = "+proj=longlat +datum=WGS84 +no_defs";
    struct Case {
        const char* name;
        const char* source;  // PROJ definitions; a made-up transform when the source is null
        const char* target;
        WarpTransform madeUp;
        double left, top, pixel;  // the source's upper-left pixel centre and pixel size
        int64_t width, height;
        int step;
        bool fewer;  // the transform answers everywhere and smoothly: far fewer points are asked
    };
    const Case cases[] = {
        {"UTM 8192 into degrees", utm, wgs, nullptr, 400000 + 18000.0 / 16384, 5600000 - 18000.0 / 16384,
         18000.0 / 8192, 8192, 8192, 64, true},
        {"UTM 600 x 400 at 7", utm, wgs, nullptr, 400015, 5599985, 30, 600, 400, 7, true},
        {"degrees into a conic", wgs, "+proj=lcc +lat_1=30 +lat_2=60 +lon_0=20 +datum=WGS84 +units=m +no_defs",
         nullptr, -40, 75, 0.01, 12000, 6000, 64, true},
        // Around the pole: longitudes jump across the lattice.
        {"polar into degrees", "+proj=stere +lat_0=90 +lat_ts=70 +lon_0=-45 +datum=WGS84 +units=m +no_defs", wgs,
         nullptr, -2000000, 2000000, 1000, 4000, 4000, 64, false},
        // Half of the lattice lies beyond the visible hemisphere.
        {"degrees into an orthographic view", wgs, "+proj=ortho +lat_0=50 +lon_0=15 +datum=WGS84 +units=m +no_defs",
         nullptr, -120, 80, 0.05, 4800, 3200, 64, false},
        // A peak of Y between lattice points, far from the ring.
        {"peak inside", nullptr, nullptr,
         [](int n, double* x, double* y) {
             // The maximum, 0, lies at (3000.3, -5017.7), between columns 2944 and 3008 and rows
             // 4992 and 5056. The nearest lattice point is (3008, -4992), so the top bound must be
             // -(7.7² + 25.7²) / 1e4, about -0.072. A search that only follows the border, or that
             // reports the true peak, fails.
             for (int i = 0; i < n; ++i)
                 y[i] = -((x[i] - 3000.3) * (x[i] - 3000.3) + (y[i] + 5017.7) * (y[i] + 5017.7)) / 1e4;
             return 1;
         },
         0, 0, 1, 8192, 8192, 64, true},
        // Waves with several inner extremes of both coordinates.
        {"waves", nullptr, nullptr,
         [](int n, double* x, double* y) {
             for (int i = 0; i < n; ++i) {
                 // Both outputs depend on both inputs and the arrays are changed in place, so the
                 // inputs are copied before x is overwritten.
                 const double a = x[i], b = y[i];
                 x[i] = 1000 * std::sin(a / 2500) + 300 * std::cos(b / 1500);
                 y[i] = 700 * std::cos(a / 2000) * std::sin(b / 2200) + 0.01 * a;
             }
             return 1;
         },
         0, 0, 1, 8192, 6000, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WarpApp app;
        RasterHolder source(MakeMemoryRaster(&app, c.width, c.height, {OV_PIXEL_UCHAR}));
        ASSERT_TRUE(source.get());
        CGeoInfo* geo = source->GetGeoInfoA();
        geo->pixelWidth = geo->pixelHeight = c.pixel;
        geo->upperLeftX = c.left;
        geo->upperLeftY = c.top;
        geo->CheckLowerRight(c.width, c.height);
        std::unique_ptr<OGRCoordinateTransformation> there;
        WarpTransform transform = c.madeUp;
        if (c.source) {
            OGRSpatialReference from = SrsOf(c.source), to = SrsOf(c.target);
            there.reset(OGRCreateCoordinateTransformation(&from, &to));
            ASSERT_TRUE(there);
            // Points that cannot be projected are expected in some cases, such as the far side of
            // the orthographic view, and would otherwise flood the log.
            there->SetEmitErrors(false);
            transform = [&there](int n, double* x, double* y) { return there->Transform(n, x, y) ? 1 : 0; };
        }
        int64_t asked = 0;
        // Counts points rather than calls, and wraps only the transform given to the function
        // under test. The reference below uses the bare one, so its full lattice does not add to
        // the count.
        const WarpTransform counted = [&](int n, double* x, double* y) {
            asked += n;
            return transform(n, x, y);
        };
        const tagOV_MAPINFO want = WholeLatticeBounds(source.get(), transform, c.step);
        // Guards the comparison: if the projection failed everywhere, the reference and the result
        // would both be zeros and agree without testing anything.
        ASSERT_GT(want.pixelWidth, 0);
        const tagOV_MAPINFO got = SuggestWarpRasterOutput(&app.kor, source.get(), counted, c.step);
        // Exact equality on purpose: the shortcut must find the very lattice points that set the
        // bounds, not come close to them.
        EXPECT_EQ(got.upperLeftX, want.upperLeftX);
        EXPECT_EQ(got.upperLeftY, want.upperLeftY);
        EXPECT_EQ(got.lowerRightX, want.lowerRightX);
        EXPECT_EQ(got.lowerRightY, want.lowerRightY);
        EXPECT_EQ(got.pixelWidth, want.pixelWidth);
        EXPECT_EQ(got.pixelHeight, want.pixelHeight);
        const int64_t lattice = (c.width / c.step + 2) * (c.height / c.step + 2);
        std::printf("%s: %lld of %lld lattice points asked\n", c.name, static_cast<long long>(asked),
                    static_cast<long long>(lattice));
        if (c.fewer) {
            // Less than a fifth of the lattice. For 8192 x 8192 at step 64 that is 130 x 130 =
            // 16900 points, so fewer than 3380 may be asked.
            EXPECT_LT(asked * 5, lattice);
        }
    }
}

TEST(WarpEntry, GivenPlacementSizesTheTargetAndNeverCallsForward)
{
    struct Case {
        double spanX, spanY;
        int64_t width, height;
    };
    // Truncated without +1 for the centres.
    const Case cases[] = {{99.9, 10, 99, 10}, {100, 1, 100, 1}, {1.999, 64.5, 1, 64}};
    for (const Case& c : cases) {
        WarpApp app;
        RasterHolder source = Grid(app, 20, 20);
        tagOV_MAPINFO p{0, 0, c.spanX, -c.spanY, 1, 1};
        // The forward transform is empty and would throw std::bad_function_call if called, so
        // getting a raster at all shows that a given placement bypasses it.
        RasterHolder out(WarpRaster(&app.kor, source.get(), OV_INTERPOLATION_NEAREST, WarpTransform(), Identity, &p));
        ASSERT_TRUE(out.get()) << c.spanX;
        EXPECT_EQ(out->GetWidth(), c.width);
        EXPECT_EQ(out->GetHeight(), c.height);
        const CGeoInfo* geo = out->GetGeoInfoA();
        EXPECT_EQ(geo->upperLeftX, 0);
        // The part of the span that fills no whole pixel is dropped, not spread: a span of 99.9
        // gives 99 pixels that are still 1 wide.
        EXPECT_EQ(geo->pixelWidth, 1);
        // The record is only read.
        EXPECT_EQ(p.lowerRightX, c.spanX);
    }
}

TEST(WarpEntry, RefusesWhatWouldMakeAnUndefinedOrEmptyTarget)
{
    struct Case {
        const char* name;
        tagOV_MAPINFO p;
        int interpolation;
    };
    // 2^63 is about 9.22e18. Converting a larger double to int64_t is undefined in C++, so the
    // refusal has to come before the conversion.
    const double big = 1e19;  // above 2^63 pixels
    const Case cases[] = {
        {"pixel width 0", {0, 0, 10, -10, 0, 1}, 0},
        {"pixel height negative", {0, 0, 10, -10, 1, -1}, 0},
        {"pixel width NaN", {0, 0, 10, -10, kNoData, 1}, 0},
        {"pixel height infinite", {0, 0, 10, -10, 1, kInf}, 0},
        {"narrower than a pixel", {0, 0, 0.99, -10, 1, 1}, 0},
        {"upside down", {0, 0, 10, 10, 1, 1}, 0},
        {"infinite span", {0, 0, kInf, -10, 1, 1}, 0},
        {"NaN span", {kNoData, 0, 10, -10, 1, 1}, 0},
        {"2^63 pixels wide", {0, 0, big, -10, 1, 1}, 0},
        {"interpolation 4", {0, 0, 10, -10, 1, 1}, 4},
        {"interpolation -1", {0, 0, 10, -10, 1, 1}, -1},
    };
    for (const Case& c : cases) {
        WarpApp app;
        RasterHolder source = Grid(app, 20, 20);
        tagOV_MAPINFO p = c.p;
        int calls = 0;
        // Reports success, so a null result cannot be blamed on a failing transform. The count
        // must stay 0 because the refusal comes before either transform is used.
        const WarpTransform counting = [&calls](int, double*, double*) { return ++calls, 1; };
        Ckor_Raster* out = WarpRaster(&app.kor, source.get(), static_cast<InterpolationType>(c.interpolation), counting,
                                      counting, &p);
        EXPECT_EQ(out, nullptr) << c.name;
        EXPECT_EQ(calls, 0) << c.name;
        Ckor_Raster::DeleteRaster(out);
    }
    // A forward transform that never succeeds suggests six zeros, which make nothing either.
    WarpApp app;
    RasterHolder source = Grid(app, 20, 20);
    // With no placement given, the entry has to suggest one through the forward transform. The
    // zero pixel size that results is refused just as in the table above.
    EXPECT_EQ(WarpRaster(&app.kor, source.get(), OV_INTERPOLATION_NEAREST, [](int, double*, double*) { return 0; },
                         Identity, nullptr),
              nullptr);
}

TEST(WarpEntry, SourceWithoutGeoreferenceMakesNothing)
{
    WarpApp app;
    RasterHolder source = Grid(app, 8, 8);
    ASSERT_TRUE(source.get());
    COV_ImageInfo* info = source->GetImageInfo();
    CGeoInfo* geo = info->geoInfo;
    // Taken away only for the call and put back afterwards, so the raster is whole again when its
    // holder releases it. The check between the two is an EXPECT, which does not leave the
    // function, so the restoring line still runs.
    info->geoInfo = nullptr;
    tagOV_MAPINFO p{0, 0, 8, -8, 1, 1};
    EXPECT_EQ(WarpRaster(&app.kor, source.get(), OV_INTERPOLATION_NEAREST, Identity, Identity, &p), nullptr);
    info->geoInfo = geo;
}

TEST(WarpEntry, SameTypeBandsWarpTogetherInBandOrder)
{
    WarpApp app;
    // Types 1, 1, 7, 1: groups 0-1, 2 and 3. Each group transforms the one output block once.
    RasterHolder source = Grid(app, 40, 30, {OV_PIXEL_UCHAR, OV_PIXEL_UCHAR, OV_PIXEL_FLOAT, OV_PIXEL_UCHAR});
    ASSERT_TRUE(source.get());
    std::vector<float> floats(40 * 30);
    std::vector<uint8_t> bytes(40 * 30);
    for (int b = 0; b < 4; ++b) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            // The value wraps modulo 256. The shift of 50 per band makes the byte bands differ, so
            // bands written in the wrong order would show: pixel 0 is 0, 50 and 150 in bands 0, 1
            // and 3.
            bytes[i] = static_cast<uint8_t>(i * 7 + b * 50);
            floats[i] = static_cast<float>(i) * 0.25f - 3;
        }
        WriteBand(source.get(), b, b == 2 ? static_cast<const void*>(floats.data()) : bytes.data());
    }
    std::vector<int> calls;
    std::mutex lock;
    const WarpTransform recording = [&](int n, double*, double*) {
        // The inverse transform may be called from worker threads, so the shared vector needs the
        // lock.
        std::lock_guard guard(lock);
        calls.push_back(n);
        return 1;
    };
    tagOV_MAPINFO p{0, 0, 40, -30, 1, 1};
    RasterHolder out(WarpRaster(&app.kor, source.get(), OV_INTERPOLATION_NEAREST, nullptr, recording, &p));
    ASSERT_TRUE(out.get());
    const int blockPixels = static_cast<int>(out->GetBlockWidth() * out->GetBlockHeight());
    // Three calls for four bands show that bands 0 and 1 shared one transformed block. Band 3 has
    // their type but does not join them, because a group holds neighbouring bands only.
    EXPECT_EQ(calls, std::vector<int>(3, blockPixels));
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(ReadBand(out.get(), b), ReadBand(source.get(), b)) << b;
}

TEST(WarpEntry, UnknownPixelTypeStopsTheLoopButKeepsTheTarget)
{
    for (int type : {0, 11}) {
        WarpApp app;
        RasterHolder source = Grid(app, 16, 16);
        tagOV_MAPINFO p{0, 0, 16, -16, 1, 1};
        // Placement, transform and interpolation are all valid here, so the pixel type alone
        // accounts for the false.
        EXPECT_FALSE(WarpBandGroup(type, &app.kor, source.get(), source.get(), OV_INTERPOLATION_NEAREST, Identity, &p,
                                   0, 1));
    }
    WarpApp app;
    RasterHolder source = Grid(app, 16, 16);
    tagOV_MAPINFO p{0, 0, 16, -16, 1, 1};
    // The reverse case: a known pixel type with the values just past either end of the
    // interpolation kinds 0 to 3.
    for (int kind : {4, -1})
        EXPECT_FALSE(WarpBandGroup(OV_PIXEL_UCHAR, &app.kor, source.get(), source.get(),
                                   static_cast<InterpolationType>(kind), Identity, &p, 0, 1));
}

TEST(WarpEntry, CancelInTheSecondGroupKeepsTheFirstComplete)
{
    WarpApp app;
    // 32 x 32 blocks, eight block rows per band: byte band 0, float band 1.
    RasterHolder source = Grid(app, 32, 256, {OV_PIXEL_UCHAR, OV_PIXEL_FLOAT}, 32);
    ASSERT_TRUE(source.get());
    std::vector<uint8_t> bytes(32 * 256);
    std::vector<float> floats(32 * 256);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Values run from 1 to 200 and never reach 0, so a pixel left at zero cannot pass for a
        // copied one.
        bytes[i] = static_cast<uint8_t>(1 + i % 200);
        floats[i] = 5.5f + static_cast<float>(i);
    }
    WriteBand(source.get(), 0, bytes.data());
    WriteBand(source.get(), 1, floats.data());
    std::atomic<int> calls{0};
    // The second group's first block waits long enough for the caller to poll, which cancels.
    const WarpTransform slowSecondGroup = [&calls](int, double*, double*) {
        // fetch_add returns the count before the call. The first group uses 0 to 7 for its eight
        // blocks, so 8 is the first block of the second group.
        if (calls.fetch_add(1) == 8)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        return 1;
    };
    app.warpFrame.onPoll = [&](int poll) {
        // cancelAt is still 0 until the first poll that sees the second group running, and is then
        // fixed to that poll's number, so later polls do not move it.
        if (calls.load() > 8 && app.warpFrame.cancelAt == 0)
            app.warpFrame.cancelAt = poll;
    };
    // With a single worker no other blocks run while the slow one sleeps; several could finish the
    // whole band before the cancel is seen.
    ov::warp_test::SetProcessorCount(1);
    tagOV_MAPINFO p{0, 0, 32, -256, 1, 1};
    RasterHolder out(WarpRaster(&app.kor, source.get(), OV_INTERPOLATION_NEAREST, nullptr, slowSecondGroup, &p));
    // Reset before the ASSERT below, which may leave the function and would otherwise carry the
    // setting into later tests.
    ov::warp_test::SetProcessorCount(0);
    ASSERT_TRUE(out.get());
    EXPECT_GT(app.warpFrame.cancelAt, 0);
    EXPECT_EQ(ReadBand(out.get(), 0), ReadBand(source.get(), 0));
    // A run without a cancel would make 16 calls, eight for each band.
    EXPECT_LT(calls.load(), 16);
    // The second band holds the source only where its jobs got to; the last block row never.
    const std::vector<uint8_t> band1 = ReadBand(out.get(), 1);
    const std::vector<uint8_t> want = ReadBand(source.get(), 1);
    // Byte offset of row 224, the start of the eighth block row: 32 * 224 * 4 = 28672 of the
    // band's 32768 bytes. The 4096 bytes left are exactly one block.
    const size_t lastRow = static_cast<size_t>(32 * 224) * sizeof(float);
    EXPECT_NE(0, std::memcmp(band1.data() + lastRow, want.data() + lastRow, 32 * 32 * sizeof(float)));
    // The block that was running when the cancel came is still complete: a cancel stops further
    // blocks from starting but does not cut one short.
    EXPECT_EQ(0, std::memcmp(band1.data(), want.data(), 32 * 32 * sizeof(float)));
}

}  // namespace
