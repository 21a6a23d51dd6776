// The two transform adapters on one thread: the manager adapter's heights and chunks, and the
// OGR adapter's clones, failed points and release; the approximation of a transform along rows
// against the exact transform, on real projections and on made-up faults.

#include <gtest/gtest.h>

#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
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

// An output grid as a warp walks it: blocks of `block` x `block` pixel centres, row by row
// within a block, each block one call.
struct ApproxGrid {
    double left, top, pixel;  // the upper-left pixel centre and the pixel size of the output
    int width, height;
    int block;
};

struct ApproxMarks {
    double worst = 0;     // in source pixels, over the points both transforms answered
    long compared = 0;
    long failed = 0;      // points the exact transform could not answer
    long mismatched = 0;  // failed in one and answered in the other
    long exactPoints = 0; // points the approximation sent to the exact transform
};

// Every block of the block rows listed (all when empty) through both transforms.
ApproxMarks CompareApprox(const WarpTransform& exact, double pixelWidth, double pixelHeight, const ApproxGrid& g,
                          const std::vector<int>& blockRows = {})
{
    ApproxMarks m;
    const WarpTransform counted = [&](int n, double* x, double* y) {
        m.exactPoints += n;
        return exact(n, x, y);
    };
    const ApproxWarpTransform approx(counted, pixelWidth, pixelHeight);
    const int across = (g.width + g.block - 1) / g.block, down = (g.height + g.block - 1) / g.block;
    std::vector<int> rows = blockRows;
    if (rows.empty())
        for (int r = 0; r < down; ++r)
            rows.push_back(r);
    const size_t n = static_cast<size_t>(g.block) * static_cast<size_t>(g.block);
    std::vector<double> ax(n), ay(n), ex(n), ey(n);
    for (int r : rows)
        for (int c = 0; c < across; ++c) {
            for (int j = 0; j < g.block; ++j)
                for (int i = 0; i < g.block; ++i) {
                    const size_t at = static_cast<size_t>(j) * static_cast<size_t>(g.block) + static_cast<size_t>(i);
                    ax[at] = ex[at] = (c * g.block + i) * g.pixel + g.left;
                    ay[at] = ey[at] = g.top - (r * g.block + j) * g.pixel;
                }
            exact(static_cast<int>(n), ex.data(), ey.data());
            approx(static_cast<int>(n), ax.data(), ay.data());
            for (size_t k = 0; k < n; ++k) {
                const bool answered = std::isfinite(ex[k]) && std::isfinite(ey[k]);
                const bool approximated = std::isfinite(ax[k]) && std::isfinite(ay[k]);
                m.failed += !answered;
                if (answered != approximated) {
                    ++m.mismatched;
                    continue;
                }
                if (!answered)
                    continue;
                ++m.compared;
                m.worst = std::max(m.worst, std::abs(ax[k] - ex[k]) / pixelWidth + std::abs(ay[k] - ey[k]) / pixelHeight);
            }
        }
    return m;
}

OGRSpatialReference Proj4Srs(const char* definition)
{
    OGRSpatialReference srs;
    srs.importFromProj4(definition);
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

TEST(ApproxWarpTransform, StaysWithinAnEighthOfASourcePixelOfTheExactProjection)
{
    struct Case {
        const char* name;
        const char* source;  // PROJ definitions: the source's system and the output's
        const char* target;
        double pixelWidth, pixelHeight;  // the source's pixel, in its map units
        ApproxGrid grid;
        std::vector<int> blockRows;  // all when empty
        bool failures;               // the output reaches where the projection has no answer
        double mostExact;            // the largest share of points transformed exactly
    };
    const char* utm = "+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs";
    const char* wgs = "+proj=longlat +datum=WGS84 +no_defs";
    const Case cases[] = {
        // 18 km of UTM at 8192 pixels into degrees: three of its block rows.
        {"UTM 8192", utm, wgs, 18000.0 / 8192, 18000.0 / 8192,
         {13.58867, 50.54618, 2.0106e-5, 12834, 8192, 256}, {0, 16, 31}, false, 0.04},
        // 600 x 400 pixels of 30 m.
        {"UTM 30 m", utm, wgs, 30, 30, {13.58867, 50.54618, 2.7e-4, 960, 410, 64}, {}, false, 0.15},
        // Rows of one latitude are circles around the pole in the source.
        {"polar", "+proj=stere +lat_0=90 +lat_ts=70 +lon_0=-45 +datum=WGS84 +units=m +no_defs", wgs, 5000, 5000,
         {-179.95, 89.95, 0.1, 3600, 300, 256}, {}, false, 0.5},
        // Output rows across the antimeridian land on both ends of a geographic source.
        {"antimeridian", wgs, "+proj=merc +lon_0=150 +datum=WGS84 +units=m +no_defs", 0.01, 0.01,
         {2500000, 6000000, 2000, 2048, 1024, 256}, {}, false, 0.5},
        // Beyond the visible hemisphere the orthographic projection has no inverse: a third of
        // the points fail, and those near the rim, where the projection bends hard, are exact.
        {"orthographic", wgs, "+proj=ortho +lat_0=50 +lon_0=15 +datum=WGS84 +units=m +no_defs", 0.02, 0.02,
         {-6500000, 6500000, 5000, 2600, 2600, 256}, {}, true, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OGRSpatialReference from = Proj4Srs(c.target), to = Proj4Srs(c.source);
        std::unique_ptr<OGRCoordinateTransformation> back(OGRCreateCoordinateTransformation(&from, &to));
        ASSERT_TRUE(back);
        back->SetEmitErrors(false);
        const OgrWarpTransform exact(back.get(), 0);
        const ApproxMarks m = CompareApprox(exact, c.pixelWidth, c.pixelHeight, c.grid, c.blockRows);
        const long points = m.compared + m.failed;
        std::printf("%s: %ld points, %ld failed, largest error %.4g source pixels, %.2f %% exact\n", c.name, points,
                    m.failed, m.worst, 100.0 * static_cast<double>(m.exactPoints) / static_cast<double>(points));
        EXPECT_GT(m.compared, 0);
        EXPECT_LE(m.worst, ov::warp::kReprojectMaxError);
        EXPECT_EQ(m.mismatched, 0);
        EXPECT_EQ(m.failed > 0, c.failures);
        EXPECT_LE(static_cast<double>(m.exactPoints), c.mostExact * static_cast<double>(points));
    }
}

// A run of a row ends before the first point that breaks it (an input X that is not finite or
// does not grow, or another Y): that point is transformed exactly, whichever place it has among
// its neighbours, and the points on either side are still approximated.
TEST(ApproxWarpTransform, RunsEndAtThePointThatBreaksThem)
{
    constexpr int kPoints = 64;
    const WarpTransform exact = [](int n, double* x, double* y) {
        for (int i = 0; i < n; ++i) {
            const double a = x[i];
            x[i] = a + 2 * std::sin(a / 11);
            y[i] += std::cos(a / 13);
        }
        return 1;
    };
    struct Break {
        const char* name;
        void (*apply)(std::vector<double>& x, std::vector<double>& y, int at);
    };
    const Break breaks[] = {
        {"NaN X", [](std::vector<double>& x, std::vector<double>&, int at) { x[at] = std::nan(""); }},
        {"infinite X", [](std::vector<double>& x, std::vector<double>&, int at) { x[at] = HUGE_VAL; }},
        {"X going back", [](std::vector<double>& x, std::vector<double>&, int at) { x[at] = x[at - 1] - 0.5; }},
        {"X repeated", [](std::vector<double>& x, std::vector<double>&, int at) { x[at] = x[at - 1]; }},
        {"another row", [](std::vector<double>&, std::vector<double>& y, int at) {
             for (size_t k = static_cast<size_t>(at); k < y.size(); ++k)
                 y[k] = -1;
         }},
    };
    for (const Break& b : breaks)
        for (int at : {20, 21, 22, 23}) {
            SCOPED_TRACE(std::string(b.name) + " at " + std::to_string(at));
            std::vector<double> x(kPoints), y(kPoints, 0.0);
            for (int i = 0; i < kPoints; ++i)
                x[static_cast<size_t>(i)] = i;
            b.apply(x, y, at);
            std::vector<double> ex = x, ey = y;
            exact(kPoints, ex.data(), ey.data());
            int asked = 0;
            const ApproxWarpTransform approx(
                [&](int n, double* px, double* py) {
                    asked += n;
                    return exact(n, px, py);
                },
                1, 1);
            approx(kPoints, x.data(), y.data());
            const size_t k = static_cast<size_t>(at);
            EXPECT_EQ(std::memcmp(&x[k], &ex[k], sizeof(double)), 0) << x[k] << " instead of " << ex[k];
            EXPECT_EQ(std::memcmp(&y[k], &ey[k], sizeof(double)), 0) << y[k] << " instead of " << ey[k];
            for (size_t i = 0; i < x.size(); ++i) {
                if (!std::isfinite(ex[i]) || !std::isfinite(ey[i])) {
                    EXPECT_FALSE(std::isfinite(x[i]) && std::isfinite(y[i])) << i;
                    continue;
                }
                EXPECT_LE(std::abs(x[i] - ex[i]) + std::abs(y[i] - ey[i]), ov::warp::kReprojectMaxError) << i;
            }
            // The break ends the run before it and nothing more: both sides still come from
            // their cubics, and most points are not asked for.
            EXPECT_LT(asked, kPoints / 2);
        }
}

TEST(ApproxWarpTransform, FailuresJumpsAndBendsAreNotSmoothedOver)
{
    // One call of 64 rows of 500 points, as a warp block passes them: X = column, Y = -row.
    constexpr int kWidth = 500, kRows = 64;
    const auto inDisc = [](double x, double y) { return (x - 250) * (x - 250) + (y + 30) * (y + 30) < 144; };
    struct Case {
        const char* name;
        WarpTransform exact;
        int result;  // of the approximation over the whole call
    };
    const Case cases[] = {
        // Waves that no cubic over a whole row or column follows within the threshold.
        {"waves", [](int n, double* x, double* y) {
             for (int i = 0; i < n; ++i) {
                 const double a = x[i], b = y[i];
                 x[i] = a * 1.5 + 3 * std::cos(a / 7) + 2 * std::sin(b / 5);
                 y[i] = b + 40 * std::sin(a / 25) + 30 * std::sin(b / 9);
             }
             return 1;
         }, 1},
        // A jump between two points of each row, the way a source across the antimeridian jumps.
        {"jump along the rows", [](int n, double* x, double*) {
             for (int i = 0; i < n; ++i)
                 x[i] = x[i] < 177.2 ? x[i] : x[i] - 360;
             return 1;
         }, 1},
        // And one between two rows.
        {"jump down the columns", [](int n, double*, double* y) {
             for (int i = 0; i < n; ++i)
                 y[i] = y[i] > -20.5 ? y[i] : y[i] + 360;
             return 1;
         }, 1},
        // Points that fail and say so with HUGE_VAL, some tested points among them (a failure
        // strictly between tested points goes unseen, as with any approximation).
        {"marked failures", [&](int n, double* x, double* y) {
             int ok = 1;
             for (int i = 0; i < n; ++i)
                 if (inDisc(x[i], y[i])) {
                     x[i] = y[i] = HUGE_VAL;
                     ok = 0;
                 }
             return ok;
         }, 0},
        // A call that fails without saying which point: its points are finite and meaningless.
        {"unmarked failures", [&](int n, double* x, double* y) {
             int ok = 1;
             for (int i = 0; i < n; ++i) {
                 if (inDisc(x[i], y[i]))
                     ok = 0;
                 y[i] += std::sin(x[i] / 100);
             }
             return ok;
         }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> ex, ey;
        for (int j = 0; j < kRows; ++j)
            for (int i = 0; i < kWidth; ++i) {
                ex.push_back(i);
                ey.push_back(-j);
            }
        std::vector<double> ax = ex, ay = ey;
        c.exact(static_cast<int>(ex.size()), ex.data(), ey.data());
        int asked = 0;
        const ApproxWarpTransform approx(
            [&](int n, double* x, double* y) {
                asked += n;
                return c.exact(n, x, y);
            },
            1, 1);
        EXPECT_EQ(approx(static_cast<int>(ax.size()), ax.data(), ay.data()), c.result);
        double worst = 0;
        for (size_t i = 0; i < ex.size(); ++i) {
            if (!std::isfinite(ex[i])) {
                EXPECT_FALSE(std::isfinite(ax[i])) << i;
                continue;
            }
            worst = std::max(worst, std::abs(ax[i] - ex[i]) + std::abs(ay[i] - ey[i]));
        }
        EXPECT_LE(worst, ov::warp::kReprojectMaxError);
        EXPECT_LT(asked, kWidth * kRows);
    }

    // No threshold: the exact transform itself, in one call.
    int calls = 0;
    const ApproxWarpTransform exactOnly([&](int, double*, double*) { return ++calls; }, 1, 1, 0);
    std::vector<double> x(kWidth, 1.0), y(kWidth, 2.0);
    EXPECT_EQ(exactOnly(kWidth, x.data(), y.data()), 1);
    EXPECT_EQ(calls, 1);
}

}  // namespace
