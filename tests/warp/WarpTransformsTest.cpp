// The two transform adapters on one thread: the manager adapter's heights and chunks, and the
// OGR adapter's clones, failed points and release.

#include <gtest/gtest.h>

#include <ogr_spatialref.h>

#include <cmath>
#include <memory>
#include <vector>

#include "geo/TransformerManager.h"
#include "warp/WarpTransforms.h"
#include "warp/WarpTypes.h"

namespace {

// Shifts x by 1 and records each call's count and whether its heights were all 0 on entry;
// leaves garbage in the heights, and fails the calls listed.
class RecordingManager : public ITransformerManager {
public:
    void Release() override {}
    int Transform(tagOV_POINT3DD*, int) override { return 0; }
    int Transform(double* x, double*, double* z, int n) override
    {
        const int call = static_cast<int>(counts.size());
        counts.push_back(n);
        bool zero = true;
        for (int i = 0; i < n; ++i) {
            zero = zero && z[i] == 0.0;
            z[i] = 1234.5;
            x[i] += 1;
        }
        zeroHeights.push_back(zero);
        return call == failCall ? 0 : 1;
    }
    std::vector<int> counts;
    std::vector<bool> zeroHeights;
    int failCall = -1;
};

TEST(ManagerWarpTransform, CallsLongerThanAnArrayRunInChunksAtHeightZero)
{
    struct Case {
        int count;
        int length;
        int failCall;
        std::vector<int> chunks;
        int result;
    };
    const Case cases[] = {
        {10, 4, -1, {4, 4, 2}, 1},
        {8, 4, -1, {4, 4}, 1},
        {3, 16, -1, {3}, 1},
        // A failed chunk fails the call; the later chunks still run.
        {10, 4, 1, {4, 4, 2}, 0},
        {0, 4, -1, {}, 1},
    };
    for (const Case& c : cases) {
        RecordingManager manager;
        manager.failCall = c.failCall;
        const ManagerWarpTransform adapter(&manager, 2, c.length);
        // A copy shares the manager and the arrays.
        const WarpTransform copy = adapter;
        std::vector<double> x(static_cast<size_t>(c.count), 5.0), y(x.size(), 7.0);
        EXPECT_EQ(copy(c.count, x.data(), y.data()), c.result) << c.count << "/" << c.length;
        EXPECT_EQ(manager.counts, c.chunks) << c.count << "/" << c.length;
        for (bool zero : manager.zeroHeights)
            EXPECT_TRUE(zero);
        for (double v : x)
            EXPECT_EQ(v, 6.0);
        EXPECT_EQ(adapter.GetArrayCount(), 2);
    }
    const ManagerWarpTransform none(nullptr, 1, 4);
    double x = 1, y = 2;
    EXPECT_EQ(none(1, &x, &y), 0);
}

OGRSpatialReference Srs(int epsg)
{
    OGRSpatialReference srs;
    srs.importFromEPSG(epsg);
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

TEST(OgrWarpTransform, ClonesAnswerAsTheOriginalAndReleaseEndsThem)
{
    OGRSpatialReference utm = Srs(32633), wgs = Srs(4326);
    std::unique_ptr<OGRCoordinateTransformation> back(OGRCreateCoordinateTransformation(&wgs, &utm));
    ASSERT_TRUE(back);
    const OgrWarpTransform adapter(back.get(), 3);
    EXPECT_EQ(adapter.GetCloneCount(), 3);
    std::vector<double> x{15.0, 13.5, 16.9}, y{50.0, 50.5, 49.1};
    std::vector<double> wx = x, wy = y;
    ASSERT_TRUE(back->Transform(3, wx.data(), wy.data()));
    EXPECT_EQ(adapter(3, x.data(), y.data()), 1);
    EXPECT_EQ(x, wx);
    EXPECT_EQ(y, wy);

    // A point that cannot be transformed fails the call and holds HUGE_VAL.
    std::vector<double> fx{15.0, 15.0}, fy{50.0, 95.0};
    EXPECT_EQ(adapter(2, fx.data(), fy.data()), 0);
    EXPECT_EQ(fx[1], HUGE_VAL);

    adapter.Release();
    EXPECT_EQ(adapter(1, x.data(), y.data()), 0);
    EXPECT_EQ(adapter.GetCloneCount(), 0);

    // Without clones the original itself serves.
    const OgrWarpTransform plain(back.get(), 0);
    EXPECT_EQ(plain.GetCloneCount(), 0);
    std::vector<double> px{15.0}, py{50.0};
    EXPECT_EQ(plain(1, px.data(), py.data()), 1);
    EXPECT_NEAR(px[0], 500000, 1e-6);
    const OgrWarpTransform empty(nullptr, 2);
    EXPECT_EQ(empty(1, px.data(), py.data()), 0);
}

}  // namespace
