// The image position tool: the hit test of the frame, the placement function (the ratio kept
// with Shift, a frame without height included), and a placement written into a raster whose
// unit differs from the document's.

#include <gtest/gtest.h>

#include <cmath>

#include "ImagePositionTool.h"
#include "ImageTestSupport.h"
#include "geo/GeoInfo.h"
#include "geo/XMLGeoProjection.h"

namespace {

// Expected corners in the order left, top, right, bottom; the braces in the placement table follow
// it.
struct Frame {
    double l, t, r, b;
};

::testing::AssertionResult SameFrame(const COV_RectD& got, const Frame& want)
{
    // Exact comparison works because the corners and offsets in the tables are whole numbers or
    // halves, which a double holds exactly. A NaN corner equals nothing, so it fails here too.
    if (got.left == want.l && got.top == want.t && got.right == want.r && got.bottom == want.b)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.left << ", " << got.top << ", " << got.right << ", "
                                         << got.bottom << ")";
}

}  // namespace

TEST(ImagePositionTool, FrameHitTest)
{
    const COV_RectD frame(10, 50, 30, 40);   // left, top, right, bottom; y upward
    struct Case {
        const char* what;
        COV_RectD f;
        // The tolerance counts on each axis separately and includes its limit: (11, 49) is 1 away
        // from the corner (10, 50) in x and in y, about 1.41 in a straight line, and still hits
        // handle 0.
        double tol, x, y;
        // Corners are 0 to 3 clockwise from the top-left, edge centres 4 to 7 clockwise from the
        // top, 8 is the inside and -1 a miss. The tolerance widens the handles but not the inside:
        // (14, 50) gives 8, (14, 50.01) gives -1.
        int handle;
    } cases[] = {
        {"top-left", frame, 1, 10, 50, 0},
        {"exactly tol away on both axes", frame, 1, 11, 49, 0},
        {"top centre", frame, 1, 20, 50.5, 4},
        {"top-right", frame, 1, 30.5, 49.5, 1},
        {"right centre", frame, 1, 29, 45, 5},
        {"bottom-right", frame, 1, 30, 40, 2},
        {"bottom centre", frame, 1, 20, 39.2, 6},
        {"bottom-left", frame, 1, 9.5, 40, 3},
        {"left centre", frame, 1, 10, 45, 7},
        {"on the top edge away from its handles: inside", frame, 1, 14, 50, 8},
        {"just above the top edge there", frame, 1, 14, 50.01, -1},
        {"inside", frame, 1, 25, 43, 8},
        {"outside", frame, 1, 40, 43, -1},
        {"a frame smaller than 2 tol: the top-left corner wins", COV_RectD(0, 1, 1, 0), 7, 0.5, 0.5, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(imagefx::FrameHitTest(c.f, c.tol, c.x, c.y), c.handle) << c.what;
}

TEST(ImagePositionTool, PlacementOfEveryHandle)
{
    // The frame is 20 wide and 10 high, so Shift keeps 2 to 1. Moving the top-left corner by (3,
    // 2) asks for 17 by 12; the height wins, since 12 needs a width of 24, and left becomes 30 -
    // 24 = 6. With (3, -15) no height is left, so the width of 17 decides and gives a height of
    // 8.5.
    const COV_RectD f(10, 50, 30, 40);
    struct Case {
        const char* what;
        COV_RectD frame;
        int handle;
        double dx, dy;
        // On an edge handle the other dimension grows about its middle: the right edge moved by 4
        // makes 24 by 12, and the height spreads around y = 45 to 51 and 39.
        bool ratio;
        Frame want;
    } cases[] = {
        {"move", f, 8, 3, -2, false, {13, 48, 33, 38}},
        {"move keeps moving with Shift", f, 8, 3, -2, true, {13, 48, 33, 38}},
        {"nothing hit", f, -1, 3, -2, false, {10, 50, 30, 40}},
        {"top-left", f, 0, 3, 2, false, {13, 52, 30, 40}},
        {"top-left past the right edge stops there", f, 0, 25, 0, false, {30, 50, 30, 40}},
        {"bottom past the top stops there", f, 6, 0, 30, false, {10, 50, 30, 50}},
        {"right edge", f, 5, 4, 9, false, {10, 50, 34, 40}},
        {"Shift, top-left: the height decides", f, 0, 3, 2, true, {6, 52, 30, 40}},
        {"Shift, top-left: the width decides", f, 0, 3, -15, true, {13, 48.5, 30, 40}},
        {"Shift, top-left: clamped at the opposite corner", f, 0, 25, -15, true, {20, 40, 30, 40}},
        {"Shift, top edge: width centred", f, 4, 0, 2, true, {8, 52, 32, 40}},
        {"Shift, right edge: height centred", f, 5, 4, 0, true, {10, 51, 34, 39}},
        {"Shift, bottom-right", f, 2, 4, 0, true, {10, 50, 34, 38}},
        {"Shift on a frame without width", COV_RectD(10, 50, 10, 40), 0, 3, 2, true, {10, 50, 10, 40}},
        {"Shift on a frame without height", COV_RectD(10, 40, 30, 40), 0, 3, 2, true, {10, 40, 30, 40}},
        {"Shift on a frame without height, edge", COV_RectD(10, 40, 30, 40), 5, 3, 0, true, {10, 40, 30, 40}},
    };
    for (const Case& c : cases) {
        const COV_Rect3DD got = imagefx::PlaceFrame(c.frame, c.handle, c.dx, c.dy, c.ratio);
        EXPECT_TRUE(SameFrame(got, c.want)) << c.what;
        // A frame without width or height has no ratio to keep, and dividing by its zero side
        // would put infinity or NaN into the corners. Such frames must come back unchanged.
        EXPECT_TRUE(std::isfinite(got.left) && std::isfinite(got.top) && std::isfinite(got.right) &&
                    std::isfinite(got.bottom))
            << c.what;
    }
}

// The frame is taken and placed in the document's unit (millimetres here); the raster's own
// georeference (metres) gets the placed corners converted, and its pixel size follows.
TEST(ImagePositionTool, PlacementConvertsToTheRastersUnit)
{
    ImageWorld world;
    // Pixel centres run from (0.5, 5.5) to (10.5, 0.5). The lower-right one ends at (20.5, -4.5),
    // so 20 m over 10 steps and 10 m over 5 steps both give pixels of 2 m.
    const int index = world.AddRaster(11, 6, 1, OV_PIXEL_UCHAR);
    Ckor_Raster* raster = world.Raster(index);
    CGeoInfo* g = raster->GetGeoInfoA();
    g->GetGeoProjection()->SetUnit(9001);
    CGeoInfo* docGeo = world.doc->GetDocGeoInfo();
    ASSERT_NE(docGeo, nullptr);
    docGeo->GetGeoProjection()->SetUnit(10001);
    const tagOV_MAPCOORDINATE ul = g->GetUpperLeftCenter(10001), lr = g->GetLowerRightCenter(10001);
    imagefx::CArg_IMAGE_TRANSFORM args;
    args.layerIndex = index;
    args.frame = COV_Rect3DD(ul.x, ul.y, lr.x, lr.y);
    args.handle = 2;
    args.start = COV_Point3DD(0, 0, 0);
    args.current = COV_Point3DD(10000, -5000, 0);   // 10 m right, 5 m down
    ASSERT_TRUE(imagefx::PlaceRaster(args, world.doc.get(), false));
    EXPECT_DOUBLE_EQ(g->upperLeftX, 0.5);
    EXPECT_DOUBLE_EQ(g->lowerRightX, 20.5);
    EXPECT_DOUBLE_EQ(g->lowerRightY, -4.5);
    EXPECT_DOUBLE_EQ(g->pixelWidth, 2.0);
    EXPECT_DOUBLE_EQ(g->pixelHeight, 2.0);
    // An index with no raster behind it is refused by the return value.
    args.layerIndex = 5;
    EXPECT_FALSE(imagefx::PlaceRaster(args, world.doc.get(), false));
}
