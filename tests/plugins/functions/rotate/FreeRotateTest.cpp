// "FreeRotateCom": its record, its contract with the caller, the turned grid, and the pixels
// against gdalwarp (the source given the turned geotransform, warped onto our grid) and
// ImageMagick's -rotate 90.

#include <gtest/gtest.h>

#include <gdal_priv.h>
#include <gdal_utils.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FreeRotate.h"
#include "FunctionPluginApp.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "platform/Cp1251.h"
#include "RequirePeers.h"

namespace {

// Checks the image turning command at three levels: its record and execute call as reached through
// the function registry, the output grid from TurnGrid, and the pixels from TurnRaster.
// RotateWorld supplies an application, a document and georeferenced source rasters, and
// IdentifyRotate is the callback that registers the command there. Results belong to the test and
// are held in OwnedResult. The pixel tests rebuild the same turn with GDAL and ImageMagick and
// compare cell by cell, so the direction of turn, the cell-centre convention and the grid size
// must agree on both sides.
int IdentifyRotate(CKOR*, void* out)
{
    return rotatefx::FillCommandTable(static_cast<int*>(out));
}

struct RotateWorld {
    RotateWorld()
    {
        doc = app.NewDocument();
        app.Register(IdentifyRotate);
    }
    // A raster of w x h pixels with the geotransform (x0, pw, 0, y0, 0, -ph).
    Ckor_Raster* Source(int64_t w, int64_t h, uint32_t type, const PixelValueFn& value, double x0 = 1000,
                        double y0 = 5000, double pw = 2, double ph = 2)
    {
        const int index = AddTestRaster(app, doc, w, h, 1, type, OV_COLOR_GRAY, value);
        Ckor_Raster* raster = RasterAt(doc, index);
        CGeoInfo* geo = raster->GetGeoInfoA();
        geo->pixelWidth = pw;
        geo->pixelHeight = ph;
        // CGeoInfo keeps the centre of the upper-left cell, not its outer corner, hence the
        // half-cell shift. With the defaults, corner (1000, 5000) and cell size 2 give (1001,
        // 4999), the pair passed to TurnGrid in the tests below.
        geo->upperLeftX = x0 + pw / 2;
        geo->upperLeftY = y0 - ph / 2;
        // Called last, once the cell size and the upper-left centre are set for this width and
        // height.
        geo->CheckLowerRight(w, h);
        return raster;
    }
    FunctionTestApp app;
    Ckor_Document* doc = nullptr;
};

// Deletes a result raster at the end of the scope, also when an assertion leaves the test early. A
// refused request leaves the pointer null, and DeleteRaster is then called with null. Don't copy
// one of these: both copies would delete the same raster.
struct OwnedResult {
    Ckor_Raster* raster = nullptr;
    ~OwnedResult() { Ckor_Raster::DeleteRaster(raster); }
};

// Test pattern in which neighbouring cells differ clearly, so a shift by one pixel shows. Pixel
// (2, 1) gives 74 + 101 = 175, plus 10, plus 0.5, so 185.5. Values run from 10 to at most 220.5:
// they fit a byte once floored and can't be mistaken for a 0.
double ValueOf(int64_t x, int64_t y)
{
    return 10.0 + static_cast<double>((x * 37 + y * 101) % 211) + 0.25 * static_cast<double>(x % 3);
}

}  // namespace

TEST(FreeRotate, RecordIsOnePlainCommandWithFactoryAndNoMenu)
{
    // The table is a 4-byte count followed directly by the records. The record at offset 4 may not
    // be aligned for its type, so it is copied out with memcpy rather than read through a cast
    // pointer.
    std::vector<uint8_t> buffer(4 + sizeof(OV_FUNCTION_IDENTIFY), 0);
    ASSERT_EQ(rotatefx::FillCommandTable(reinterpret_cast<int*>(buffer.data())), 1);
    int32_t count = 0;
    std::memcpy(&count, buffer.data(), 4);
    EXPECT_EQ(count, 1);
    OV_FUNCTION_IDENTIFY record;
    std::memcpy(&record, buffer.data() + 4, sizeof(record));
    EXPECT_STREQ(record.name, "FreeRotateCom");
    EXPECT_EQ(ov::Cp1251ToUtf8(record.caption), "Поворот изображения");
    EXPECT_EQ(record.menuPath[0], '\0');
    EXPECT_EQ(record.behaviour, 0u);
    EXPECT_EQ(record.state, 4u);
    EXPECT_EQ(record.flags, 0u);
    EXPECT_EQ(record.threaded, 0u);
    EXPECT_NE(record.execute, nullptr);
    EXPECT_NE(record.createArguments, nullptr);
    EXPECT_EQ(record.onMessage, nullptr);
}

TEST(FreeRotate, ExecuteAnswersTrueOnlyWithAUsableRequestAndNeverOwnsTheResult)
{
    RotateWorld w;
    Ckor_Raster* source = w.Source(9, 5, OV_PIXEL_UCHAR, [](int, int64_t x, int64_t y) { return double(x + 10 * y); });
    const int index = w.app.Functions().GetFuncIndexByName("FreeRotateCom");
    ASSERT_GE(index, 0);
    OV_FUNCTION_IDENTIFY record;
    ASSERT_EQ(w.app.Functions().GetFunctionInfo(index, &record), 1);
    // A request needs a source, a finite angle and an interpolation kind from 0 to 3. The kinds -1
    // and 4 lie just outside that range and 3 is its upper end; the angle -117.5 shows that
    // negative turns beyond a quarter are accepted.
    struct Case {
        bool withSource;
        double angle;
        int kind;
        bool ok;
    } cases[] = {{false, 30, 0, false}, {true, NAN, 0, false}, {true, INFINITY, 1, false},
                 {true, 30, -1, false}, {true, 30, 4, false},  {true, 30, 3, true}, {true, -117.5, 0, true}};
    for (const Case& c : cases) {
        std::unique_ptr<Ckor_Arguments> made(record.createArguments(&w.app.kor, 0));
        auto* args = dynamic_cast<ICarg_FreeRotate*>(made.get());
        ASSERT_NE(args, nullptr);
        args->SetAngle(c.angle);
        args->SetInterpolation(c.kind);
        args->SetSourceRaster(c.withSource ? source : nullptr);
        args->SetCenter(1005, 4995);
        OV_PARAM run{};
        run.arguments = args;
        run.message = FNMSG_EXECUTE;
        EXPECT_EQ(record.execute(&w.app.kor, &run), c.ok) << c.angle << " " << c.kind;
        // Has to be fetched before the arguments are destroyed below, since the pointer can only
        // be reached through them.
        OwnedResult result{args->GetResultRaster()};
        EXPECT_EQ(result.raster != nullptr, c.ok);
        made.reset();   // the argument object goes first; the result is still the caller's
        if (result.raster) {
            EXPECT_EQ(result.raster->GetWidth(), rotatefx::TurnGrid(9, 5, 1001, 4999, 2, 2, c.angle, 1005, 4995).width);
        }
    }
    // Another message does nothing.
    std::unique_ptr<Ckor_Arguments> made(record.createArguments(&w.app.kor, 0));
    // The source is set, so a missing raster can't be the reason for the refusal.
    auto* args = dynamic_cast<ICarg_FreeRotate*>(made.get());
    args->SetSourceRaster(source);
    OV_PARAM other{};
    other.arguments = args;
    other.message = FNMSG_TOOL_DEACTIVATE;
    EXPECT_FALSE(record.execute(&w.app.kor, &other));
    EXPECT_EQ(args->GetResultRaster(), nullptr);
}

// The grid is the north-up box around the turned raster, in whole cells. The centre used is the
// middle of the raster: 1000 + 41 and 5000 - 27. At 45 degrees both sides measure (41 + 27) *
// 0.7071 = 48.08 cells, rounded up to 49; quarter turns must swap the sides exactly, with no extra
// row or column from rounding.
TEST(FreeRotate, GridCoversTheTurnedCellsNorthUp)
{
    struct Case {
        double angle;
        int64_t w, h;
    } cases[] = {{0, 41, 27}, {90, 27, 41}, {180, 41, 27}, {-90, 27, 41}, {45, 49, 49}};
    for (const Case& c : cases) {
        const rotatefx::TurnedGrid g = rotatefx::TurnGrid(41, 27, 1001, 4999, 2, 2, c.angle, 1041, 4973);
        EXPECT_EQ(g.width, c.w) << c.angle;
        EXPECT_EQ(g.height, c.h) << c.angle;
    }
    // A quarter turn clockwise about the upper-left corner of the cells: the upper-left corner
    // stays, and the old left edge becomes the top edge.
    const rotatefx::TurnedGrid q = rotatefx::TurnGrid(41, 27, 1001, 4999, 2, 2, 90, 1000, 5000);
    // The 27 rows of height 2 now reach 54 units to the left of x = 1000, so the outer edge is at
    // 946 and the first cell centre at 947.
    EXPECT_DOUBLE_EQ(q.upperLeftX, 1000 - 27 * 2 + 1);
    EXPECT_DOUBLE_EQ(q.upperLeftY, 4999);
}

TEST(FreeRotate, CancelThroughTheFrameGivesNoRaster)
{
    RotateWorld w;
    Ckor_Raster* source = w.Source(300, 300, OV_PIXEL_UCHAR, [](int, int64_t x, int64_t) { return double(x % 256); });
    // The counter is cleared after the source has been built, so the count starts with the turn
    // itself and its first check cancels.
    w.app.docFrame.checks = 0;
    w.app.docFrame.cancelAt = 1;
    EXPECT_EQ(rotatefx::TurnRaster(&w.app.kor, source, 30, 1, 1100, 4700), nullptr);
    // A cancelled turn must still close the progress it opened.
    EXPECT_EQ(w.app.docFrame.starts, w.app.docFrame.ends);
}

// The source given the geotransform turned by -a about the centre, warped by gdalwarp onto our
// result's grid: nearest neighbour equals it exactly, bilinear within 1e-8 relative.
TEST(FreeRotatePeer, MatchesGdalwarpOnTheTurnedGeotransform)
{
    GDALAllRegister();
    RotateWorld w;
    const int W = 41, H = 27;
    struct Case {
        double angle, cx, cy;
        uint32_t type;
        int kind;
    } cases[] = {{30, 1013.3, 4981.7, OV_PIXEL_DOUBLE, 0}, {30, 1013.3, 4981.7, OV_PIXEL_DOUBLE, 1},
                 {-117.5, 1040, 4970, OV_PIXEL_DOUBLE, 0}, {-117.5, 1040, 4970, OV_PIXEL_DOUBLE, 1},
                 {30, 1013.3, 4981.7, OV_PIXEL_UCHAR, 0},  {-117.5, 1040, 4970, OV_PIXEL_UCHAR, 0}};
    for (const Case& c : cases) {
        const bool bytes = c.type == OV_PIXEL_UCHAR;
        Ckor_Raster* source = w.Source(W, H, c.type, [&](int, int64_t x, int64_t y) {
            // Floored here so that the byte raster gets whole numbers and nothing depends on how a
            // fraction would be converted.
            return bytes ? std::floor(ValueOf(x, y)) : ValueOf(x, y);
        });
        OwnedResult ours{rotatefx::TurnRaster(&w.app.kor, source, c.angle, c.kind, c.cx, c.cy)};
        ASSERT_NE(ours.raster, nullptr);
        const int64_t RW = ours.raster->GetWidth(), RH = ours.raster->GetHeight();
        const CGeoInfo* g = ours.raster->GetGeoInfoA();

        GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
        std::unique_ptr<GDALDataset> src(mem->Create("", W, H, 1, bytes ? GDT_Byte : GDT_Float64, nullptr));
        std::vector<double> pixels(static_cast<size_t>(W * H));
        // The pixels are read back from our source raster, so both programs start from the same
        // stored values.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                pixels[static_cast<size_t>(y * W + x)] = PixelValue(source, 0, x, y);
        ASSERT_EQ(src->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, W, H, pixels.data(), W, H, GDT_Float64, 0, 0), CE_None);
        const double a = c.angle * 3.14159265358979323846 / 180, cs = std::cos(a), sn = std::sin(a);
        const double dx = 1000 - c.cx, dy = 5000 - c.cy;
        // GDAL's order is x origin, x per column, x per row, y origin, y per column, y per row. A
        // clockwise turn takes an offset (dx, dy) to (cs * dx + sn * dy, cs * dy - sn * dx). At 30
        // degrees the column step (2, 0) becomes (1.732, -1) and the row step (0, -2) becomes (-1,
        // -1.732). The origin is the outer corner (1000, 5000), not a cell centre.
        double gt[6] = {c.cx + cs * dx + sn * dy, 2 * cs, -2 * sn, c.cy - sn * dx + cs * dy, -2 * sn, -2 * cs};
        src->SetGeoTransform(gt);
        // Half a cell back from the centre to the outer edge, which is what -te expects.
        const double left = g->upperLeftX - 1, top = g->upperLeftY + 1;
        char buf[4][64];
        for (int i = 0; i < 4; ++i)
            std::snprintf(buf[i], sizeof(buf[i]), "%.17g", i == 0 ? left : i == 1 ? top - 2.0 * RH : i == 2 ? left + 2.0 * RW : top);
        const std::string ws = std::to_string(RW), hs = std::to_string(RH);
        // XSCALE and YSCALE of 1 keep GDAL from widening the bilinear kernel by a scale it
        // estimates itself. The Float64 output avoids rounding the peer's values before the
        // comparison.
        const char* argv[] = {"-of", "MEM", "-r", c.kind == 0 ? "near" : "bilinear", "-wo", "XSCALE=1", "-wo",
                              "YSCALE=1", "-te", buf[0], buf[1], buf[2], buf[3], "-ts", ws.c_str(), hs.c_str(),
                              "-ot", "Float64", nullptr};
        GDALWarpAppOptions* options = GDALWarpAppOptionsNew(const_cast<char**>(argv), nullptr);
        GDALDatasetH in = GDALDataset::ToHandle(src.get());
        int usage = 0;
        std::unique_ptr<GDALDataset> out(GDALDataset::FromHandle(GDALWarp("", nullptr, 1, &in, options, &usage)));
        // Freed before the assertion, which would otherwise leave the function with the options
        // still allocated.
        GDALWarpAppOptionsFree(options);
        ASSERT_NE(out, nullptr);
        std::vector<double> peer(static_cast<size_t>(RW * RH));
        ASSERT_EQ(out->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, static_cast<int>(RW), static_cast<int>(RH), peer.data(),
                                                  static_cast<int>(RW), static_cast<int>(RH), GDT_Float64, 0, 0),
                  CE_None);
        int differ = 0;
        for (int64_t y = 0; y < RH; ++y)
            for (int64_t x = 0; x < RW; ++x) {
                const double p = peer[static_cast<size_t>(y * RW + x)], v = PixelValue(ours.raster, 0, x, y);
                // The tolerance never drops below 1e-8, so cells near 0 are compared absolutely; a
                // value of 200 may differ by 2e-6.
                const bool same = c.kind == 0 ? p == v : std::fabs(p - v) <= 1e-8 * std::max(1.0, std::fabs(p));
                // Every mismatch is counted, but only the first five are printed, so a wrong turn
                // doesn't flood the log.
                if (!same && ++differ <= 5)
                    ADD_FAILURE() << c.angle << " kind " << c.kind << " type " << c.type << " at (" << x << ", " << y
                                  << "): ours " << v << ", gdalwarp " << p;
            }
        EXPECT_EQ(differ, 0);
    }
}

// A 64 x 32 grey gradient turned by +90 with nearest neighbour equals convert's -rotate 90.
TEST(FreeRotatePeer, QuarterTurnMatchesImageMagick)
{
    if (std::system("command -v convert >/dev/null 2>&1") != 0)
        OV_PEER_MISSING() << "ImageMagick's convert is not installed";
    const std::string dir = FunctionTestDir();
    const std::string src = dir + "/rotate_gradient.gray", rot = dir + "/rotate_gradient_90.gray";
    ASSERT_EQ(std::system(("convert -size 64x32 gradient: -depth 8 'gray:" + src + "'").c_str()), 0);
    // The gradient is drawn afresh for the turned file. Both outputs are raw bytes with no header,
    // one per pixel, so each must hold 64 * 32 bytes.
    ASSERT_EQ(std::system(("convert -size 64x32 gradient: -rotate 90 -depth 8 'gray:" + rot + "'").c_str()), 0);
    auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // A file that can't be opened gives an empty vector, which the size assertions below
        // catch.
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    };
    const std::vector<unsigned char> before = slurp(src), after = slurp(rot);
    ASSERT_EQ(before.size(), 64u * 32u);
    ASSERT_EQ(after.size(), 64u * 32u);
    RotateWorld w;
    Ckor_Raster* source = w.Source(64, 32, OV_PIXEL_UCHAR,
                                   [&](int, int64_t x, int64_t y) { return double(before[static_cast<size_t>(y * 64 + x)]); },
                                   0, 32, 1, 1);
    // Source pixel (x, y) must land at (31 - y, x), so (5, 0) goes to (31, 5). The centre (17, 9)
    // is off the middle on purpose of no pixel change: it moves the result on the map, while the
    // comparison goes by pixel index.
    OwnedResult ours{rotatefx::TurnRaster(&w.app.kor, source, 90, 0, 17, 9)};
    ASSERT_NE(ours.raster, nullptr);
    // The sizes are asserted first because the loop indexes the peer's bytes with a row length of
    // 32.
    ASSERT_EQ(ours.raster->GetWidth(), 32);
    ASSERT_EQ(ours.raster->GetHeight(), 64);
    int differ = 0;
    for (int64_t y = 0; y < 64; ++y)
        for (int64_t x = 0; x < 32; ++x)
            differ += PixelValue(ours.raster, 0, x, y) != after[static_cast<size_t>(y * 32 + x)];
    EXPECT_EQ(differ, 0);
}
