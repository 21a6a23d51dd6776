// The GCP polynomial fit and the GCP warp: the edge cases of the fit, the fit against GDAL's GCP
// polynomial (gdaltransform) and numpy, and the rectification against gdalwarp -order 2.

#include <gtest/gtest.h>

#include <gdal_priv.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <fstream>
#include <limits>
#include <memory>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "WarpTestSupport.h"
#include "context/KernelMessage.h"
#include "warp/GcpPolynomial.h"
#include "warp/WarpBlockJob.h"
#include "warp/WarpOutput.h"

namespace {

// Value-initialises the point before setting x and y, so the rest of GCPoint does not carry
// leftover stack contents into a fit.
GCPoint Pt(double x, double y)
{
    GCPoint p{};
    p.x = x;
    p.y = y;
    return p;
}

std::vector<GCPoint> Points(const std::vector<std::pair<double, double>>& xy)
{
    std::vector<GCPoint> out;
    for (auto [x, y] : xy)
        out.push_back(Pt(x, y));
    return out;
}

// n points of a loose lattice, none three on a line by accident of the data.
std::vector<GCPoint> Spread(int n, double scale = 1.0, double ox = 0.0, double oy = 0.0)
{
    // The seed depends on n alone, so two calls with the same n draw the same pattern and differ
    // just by scale and offset. Spread(6) and Spread(6, 3.0) are therefore the same six points,
    // the second three times larger, which an order 1 fit can map exactly.
    std::mt19937 rng(static_cast<unsigned>(n) * 7919u);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<GCPoint> out;
    for (int i = 0; i < n; ++i)
        out.push_back(Pt(ox + u(rng) * scale, oy + u(rng) * scale));
    return out;
}

// Runs the constructor alone, since that is where a bad set is refused. Anything not derived from
// std::exception passes through and fails the calling test.
bool Throws(const std::vector<GCPoint>& from, const std::vector<GCPoint>& to, int n, int order)
{
    try {
        GcpPolynomialTransform fit(from.data(), to.data(), n, order);
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

}  // namespace

TEST(GcpFit, TermsFollowTheDesignedOrder)
{
    const double x = 2, y = 3;
    // The power of x is the outer loop and the power of y the inner one, so order 1 is 1, y, x and
    // order 2 is 1, y, y², x, xy, x². With x = 2 and y = 3 that gives 1, 3, 9, 2, 6, 4.
    // Coefficients are matched to terms by position, so a reordering must show here.
    EXPECT_EQ(GcpPolynomialTerms(x, y, 1), (std::vector<double>{1, 3, 2}));
    EXPECT_EQ(GcpPolynomialTerms(x, y, 2), (std::vector<double>{1, 3, 9, 2, 6, 4}));
    EXPECT_EQ(GcpPolynomialTerms(x, y, 3), (std::vector<double>{1, 3, 9, 27, 2, 6, 18, 4, 12, 8}));
    EXPECT_EQ(GcpPolynomialTerms(0, 0, 2), (std::vector<double>{1, 0, 0, 0, 0, 0}));
    // An order has (order + 1)(order + 2) / 2 terms: 5 * 6 / 2 = 15 for order 4.
    EXPECT_EQ(GcpPolynomialTerms(x, y, 4).size(), 15u);
    // The term list is empty below order 1, whereas the constructor accepts such an order and fits
    // order 1 instead, as the next test's table shows.
    EXPECT_TRUE(GcpPolynomialTerms(x, y, 0).empty());
    EXPECT_TRUE(GcpPolynomialTerms(x, y, -1).empty());
}

TEST(GcpFit, PointCountAndOrderLimits)
{
    struct Case {
        int n;
        int order;
        bool throws;
        int fitted;
    };
    // Each order needs as many points as it has terms: 3, 6, 10 and 15 for orders 1 to 4. The rows
    // take the smallest accepted count and one below it, except 3 points for order 2 as well.
    // Orders 0 and -3 are raised to 1, and counts of 0 and -4 throw.
    const Case cases[] = {
        {2, 1, true, 0},   {3, 1, false, 1},  {3, 2, true, 0},  {5, 2, true, 0},   {6, 2, false, 2},
        {9, 3, true, 0},   {10, 3, false, 3}, {14, 4, true, 0}, {15, 4, false, 4}, {3, 0, false, 1},
        {3, -3, false, 1}, {0, 0, true, 0},   {-4, 1, true, 0},
    };
    for (const Case& c : cases) {
        // At least one point is made even for counts 0 and -4, so data() points at a real element
        // while the constructor still receives the bad count itself.
        const std::vector<GCPoint> from = Spread(std::max(c.n, 1)), to = Spread(std::max(c.n, 1), 5.0);
        EXPECT_EQ(Throws(from, to, c.n, c.order), c.throws) << c.n << " points, order " << c.order;
        if (!c.throws) {
            EXPECT_EQ(GcpPolynomialTransform(from.data(), to.data(), c.n, c.order).GetOrder(), c.fitted);
        }
    }
}

TEST(GcpFit, CoordinatesThatAreNotFiniteThrow)
{
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
    for (double v : bad)
        for (int side = 0; side < 2; ++side)
            for (int coordinate = 0; coordinate < 2; ++coordinate) {
                // Six points are twice what order 1 needs, so the count cannot be what causes the
                // throw. The bad value sits at index 4, past the first three points, so looking at
                // a minimal subset would miss it.
                std::vector<GCPoint> from = Spread(6), to = Spread(6, 3.0);
                GCPoint& p = (side == 0 ? from : to)[4];
                (coordinate == 0 ? p.x : p.y) = v;
                EXPECT_TRUE(Throws(from, to, 6, 1)) << v << " side " << side << " coordinate " << coordinate;
            }
}

TEST(GcpFit, ExactMappingsPassThroughTheirPoints)
{
    // Three points with order 1: the affine mapping through them.
    const auto from = Points({{0, 0}, {10, 0}, {0, 5}});
    const auto to = Points({{100, 200}, {120, 203}, {99, 190}});
    // Worked out by hand, the mapping is X = 100 + 2x - 0.2y and Y = 200 + 0.3x - 2y; the point
    // (0, 5) gives 99 and 190. Three points leave no residual, so the tolerance covers rounding
    // alone.
    GcpPolynomialTransform fit(from.data(), to.data(), 3, 1);
    for (int i = 0; i < 3; ++i) {
        // The transform overwrites its arguments in place, so each point is copied before the
        // call.
        double x = from[static_cast<size_t>(i)].x, y = from[static_cast<size_t>(i)].y;
        EXPECT_EQ(fit(1, &x, &y), 1);
        EXPECT_NEAR(x, to[static_cast<size_t>(i)].x, 1e-12);
        EXPECT_NEAR(y, to[static_cast<size_t>(i)].y, 1e-12);
    }
    // Identical sides: the identity, whatever the normalisation.
    const std::vector<GCPoint> same = Spread(7, 1e4, 5e5, 6e6);
    GcpPolynomialTransform identity(same.data(), same.data(), 7, 1);
    // The control points lie within 5e5 to 5.1e5 and 6e6 to 6.01e6, so the second and third
    // positions also test extrapolation outside them. Neighbouring doubles near 6e6 are about 1e-9
    // apart, which leaves the 1e-8 tolerance roughly ten steps.
    std::vector<double> xs = {5e5, 5.1e5, 4.9e5}, ys = {6e6, 6.02e6, 5.99e6};
    const std::vector<double> x0 = xs, y0 = ys;
    identity(3, xs.data(), ys.data());
    for (size_t i = 0; i < xs.size(); ++i) {
        EXPECT_NEAR(xs[i], x0[i], 1e-8);
        EXPECT_NEAR(ys[i], y0[i], 1e-8);
    }
    // A call with no points changes nothing and answers 1.
    double x = 7, y = 8;
    EXPECT_EQ(identity(0, &x, &y), 1);
    EXPECT_EQ(identity(-2, &x, &y), 1);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
}

TEST(GcpFit, DegenerateSetsStillMapTheirPointsOntoThemselves)
{
    // All on one line, and with repeats: directions are dropped, the fit does not fail, and the
    // mapping of the points onto themselves survives.
    const auto line = Points({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
    // Six points satisfy the count limit for order 2, but only three places are distinct, so the
    // six terms cannot all be determined. The line has the same trouble, even at order 1, since x
    // equals y throughout.
    const auto repeated = Points({{1, 2}, {1, 2}, {1, 2}, {4, 0}, {4, 0}, {0, 7}});
    for (const auto* set : {&line, &repeated})
        for (int order : {1, 2}) {
            GcpPolynomialTransform fit(set->data(), set->data(), 6, order);
            // Checked at the control points alone: away from them a degenerate set does not
            // determine the mapping.
            for (const GCPoint& p : *set) {
                double x = p.x, y = p.y;
                fit(1, &x, &y);
                EXPECT_NEAR(x, p.x, 1e-9) << "order " << order;
                EXPECT_NEAR(y, p.y, 1e-9) << "order " << order;
            }
        }
}

TEST(GcpFit, ProjectedCoordinatesKeepTheirHigherOrders)
{
    // 20 points of an exact order-2 mapping in UTM-like coordinates: every control point maps
    // onto its image (raw monomials miss by units here).
    std::vector<GCPoint> from = Spread(20, 4e4, 4.8e5, 5.98e6), to;
    for (const GCPoint& p : from) {
        // u and v run from -20 to 20 here. Being shifted and scaled x and y, they leave the
        // mapping an exact order 2 polynomial in the raw coordinates too, so any miss comes from
        // the arithmetic of the fit and not from its model.
        const double u = (p.x - 5e5) / 1e3, v = (p.y - 6e6) / 1e3;
        to.push_back(Pt(3e5 + 900 * u + 40 * v + 0.8 * u * u - 0.3 * u * v, 4e6 - 30 * u + 950 * v + 0.5 * v * v));
    }
    GcpPolynomialTransform fit(from.data(), to.data(), 20, 2);
    for (size_t i = 0; i < from.size(); ++i) {
        double x = from[i].x, y = from[i].y;
        fit(1, &x, &y);
        EXPECT_NEAR(x, to[i].x, 1e-7);
        EXPECT_NEAR(y, to[i].y, 1e-7);
    }
}

// ---------------------------------------------------------------- peers

namespace {

// The script runs once per process, on first use, and its folder is shared by the peer tests. A
// failed run is remembered too, as an empty string, so each test asserts that the result is not
// empty before building paths from it.
const std::string& GcpFixtures()
{
    static const std::string folder = [] {
        const std::string d = MakeProcessTestDir(OV_TEST_BINARY_DIR, "gcp-peer");
        const bool ok = RunCommand("/usr/bin/python3 " OV_TEST_SOURCE_DIR "/make_gcp_fixtures.py " + d);
        return ok ? d : std::string();
    }();
    return folder;
}

// One peer case. In both lattice lists the first two numbers go into the transform and the last
// two are the expected result, so an inverse row starts with coordinates of the `to` side.
struct FitFixture {
    int order = 0;
    std::vector<GCPoint> from, to;
    // x y X Y of each lattice point.
    std::vector<std::array<double, 4>> forward, inverse;
};

// Reads the order and point count, one row of four numbers per control point, then two lattice
// blocks, each headed by a word and a row count. The word is skipped unchecked, so the forward
// block must come first. Rows are appended, so pass a fresh fixture.
bool ReadFit(const std::string& path, FitFixture& f)
{
    std::ifstream in(path);
    int n = 0;
    if (!(in >> f.order >> n))
        return false;
    for (int i = 0; i < n; ++i) {
        double a, b, c, d;
        in >> a >> b >> c >> d;
        f.from.push_back(Pt(a, b));
        f.to.push_back(Pt(c, d));
    }
    for (auto* rows : {&f.forward, &f.inverse}) {
        std::string word;
        int k = 0;
        in >> word >> k;
        for (int i = 0; i < k; ++i) {
            std::array<double, 4> r{};
            in >> r[0] >> r[1] >> r[2] >> r[3];
            rows->push_back(r);
        }
    }
    // A stream stays failed after its first bad read, so this one test covers the rows above; a
    // truncated file gives false.
    return static_cast<bool>(in) && !f.forward.empty() && !f.inverse.empty();
}

// The longer side of the bounding box, used to scale the tolerance: points spanning 40 by 25 give
// 40. The set must not be empty, as the first point seeds the limits.
double Extent(const std::vector<GCPoint>& points)
{
    double x0 = points[0].x, x1 = x0, y0 = points[0].y, y1 = y0;
    for (const GCPoint& p : points) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return std::max(x1 - x0, y1 - y0);
}

}  // namespace

TEST(GcpFitPeer, ForwardAndInverseMatchGdaltransformAndLstsq)
{
    ASSERT_FALSE(GcpFixtures().empty());
    // Pairs of order and point count. Each order has its minimum count, where the fit passes
    // through the points, and at least one larger set, where least squares has to settle the
    // residuals.
    const std::pair<int, int> cases[] = {{1, 3}, {1, 12}, {2, 6}, {2, 20}, {3, 10}, {3, 30}, {4, 15}, {4, 20}, {4, 40}};
    for (const char* kind : {"utm", "pixel"})
        for (auto [order, n] : cases) {
            const std::string name = std::string(kind) + "_" + std::to_string(order) + "_" + std::to_string(n);
            FitFixture f;
            ASSERT_TRUE(ReadFit(GcpFixtures() + "/fit_" + name + ".txt", f)) << name;
            ASSERT_EQ(static_cast<int>(f.from.size()), n);
            for (int direction = 0; direction < 2; ++direction) {
                const auto& src = direction == 0 ? f.from : f.to;
                const auto& dst = direction == 0 ? f.to : f.from;
                // The inverse is a second fit with the sides swapped, not the forward polynomial
                // solved backwards, so both directions go through the same constructor.
                GcpPolynomialTransform fit(src.data(), dst.data(), n, order);
                // The mapped side's extent sets the mark.
                const double mark = 1e-9 * Extent(dst);
                // Only the largest miss over the lattice is asserted, giving one message per case.
                // For a mapped side 40000 wide the mark is 4e-5.
                double worst = 0;
                for (const auto& r : direction == 0 ? f.forward : f.inverse) {
                    double x = r[0], y = r[1];
                    fit(1, &x, &y);
                    worst = std::max({worst, std::abs(x - r[2]), std::abs(y - r[3])});
                }
                EXPECT_LE(worst, mark) << name << (direction == 0 ? " forward" : " inverse");
            }
        }
}

namespace {

// Registering the drivers again is harmless, so each open does it. The result is null on failure;
// otherwise the caller must release it with GDALClose.
GDALDataset* OpenGdal(const std::string& path)
{
    GDALAllRegister();
    return static_cast<GDALDataset*>(GDALOpen(path.c_str(), GA_ReadOnly));
}

// Reads the first band as doubles, row by row, so pixel (c, r) is at r * width + c. If the file
// cannot be opened, width and height keep the caller's values.
std::vector<double> GdalBand(const std::string& path, int& width, int& height)
{
    std::vector<double> v;
    GDALDataset* ds = OpenGdal(path);
    if (!ds)
        return v;
    width = ds->GetRasterXSize();
    height = ds->GetRasterYSize();
    v.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    if (ds->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, width, height, v.data(), width, height, GDT_Float64, 0, 0,
                                       nullptr) != CE_None)
        v.clear();
    GDALClose(ds);
    return v;
}

struct WarpGcps {
    std::vector<GCPoint> source, target;
};

WarpGcps ReadWarpGcps()
{
    WarpGcps g;
    std::ifstream in(GcpFixtures() + "/gcpwarp/gcps.txt");
    double p, l, x, y;
    while (in >> p >> l >> x >> y) {
        g.source.push_back(Pt(p, -l));
        g.target.push_back(Pt(x, y));
    }
    return g;
}

}  // namespace

TEST(GcpFitPeer, GcpWarpMatchesGdalwarpOrder2)
{
    ASSERT_FALSE(GcpFixtures().empty());
    WarpGcps g = ReadWarpGcps();
    ASSERT_EQ(g.source.size(), 12u);
    const int n = 12;
    const std::pair<int, const char*> kinds[] = {
        {OV_INTERPOLATION_NEAREST, "near"}, {OV_INTERPOLATION_BILINEAR, "bilinear"}, {OV_INTERPOLATION_BICUBIC, "cubic"}};
    WarpApp app;
    EditLayer source(app, GcpFixtures() + "/gcpwarp/src.tif");
    ASSERT_TRUE(source.Ok());
    // WarpRasterGCP takes no resampling argument; the kind reaches it through this setting, which
    // the loop changes before each warp.
    Ckor_AttributeValue* setting = app.settings.Add("Изображение\\Общие", "Тип интерполяции", OV_ATTR_ENUM, 0, 0);
    // Which output pixels sample at least `margin` source pixels inside the source's edge.
    GcpPolynomialTransform inverse(g.target.data(), g.source.data(), n, 2);
    auto inside = [&](int c, int r, double margin) {
        // The origin and step repeat the placement passed to the warp below and must change with
        // it. Column 100, row 40 is at (1090.25, 1969.75).
        double x = 1040.25 + 0.5 * c, y = 1989.75 - 0.5 * r;
        inverse(1, &x, &y);
        return x >= margin && x <= 200 - margin && -y >= margin && -y <= 150 - margin;
    };
    for (const auto& [kind, gdalKind] : kinds) {
        setting->SetInt(kind, 0);
        tagOV_MAPINFO placement = Placement(1040.25, 1989.75, 0.5, 400, 340);
        RasterHolder out(WarpRasterGCP(&app.kor, source.raster, g.source.data(), g.target.data(), n, 2, &placement));
        ASSERT_TRUE(out.get()) << gdalKind;
        int width = 0, height = 0;
        const std::vector<double> ref = GdalBand(GcpFixtures() + "/gcpwarp/ref_" + gdalKind + ".tif", width, height);
        // Both sizes must match before the loops, which index the two bands with the same width.
        ASSERT_EQ(out->GetWidth(), width);
        ASSERT_EQ(out->GetHeight(), height);
        const std::vector<uint8_t> ours = ReadBand(out.get(), 0);
        int compared = 0, bad = 0;
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) {
                // Bilinear and bicubic blend neighbouring source pixels, so near the edge the
                // result depends on how missing neighbours are treated. The wider margin keeps
                // that out of the comparison.
                if (!inside(c, r, kind == OV_INTERPOLATION_NEAREST ? 1.0 : 3.0))
                    continue;
                ++compared;
                const double o = ours[static_cast<size_t>(r) * width + c];
                const double w = ref[static_cast<size_t>(r) * width + c];
                // Nearest must agree exactly. The blended kinds may fall below GDAL but not above
                // it: against 120, bilinear passes with 118 to 120 and bicubic with 119 or 120.
                const bool ok = kind == OV_INTERPOLATION_NEAREST
                                    ? o == w
                                    : w - o >= 0 && w - o <= (kind == OV_INTERPOLATION_BILINEAR ? 2 : 1);
                // The counter moves only on a mismatch, so the first five are printed and the rest
                // stay quiet; the test has failed by then anyway.
                if (!ok && bad++ < 5)
                    ADD_FAILURE() << gdalKind << " at " << c << "," << r << ": ours " << o << ", GDAL " << w;
            }
        // The output has 400 * 340 = 136000 pixels. Without this floor, a mapping that put
        // everything outside the source would compare nothing and pass.
        EXPECT_GT(compared, 40000) << gdalKind;
    }
}

TEST(GcpFitPeer, SuggestionIsTheForwardFitsAndAPlacementSkipsTheForwardFit)
{
    ASSERT_FALSE(GcpFixtures().empty());
    WarpGcps g = ReadWarpGcps();
    WarpApp app;
    EditLayer source(app, GcpFixtures() + "/gcpwarp/src.tif");
    ASSERT_TRUE(source.Ok());
    // The callback captures the shared pointer, so copies of it use one fit and keep it alive.
    auto fit = std::make_shared<GcpPolynomialTransform>(g.source.data(), g.target.data(), 12, 2);
    for (int step : {0, 1, 7, 64}) {
        const tagOV_MAPINFO a = SuggestWarpRasterGCPOutput(&app.kor, source.raster, g.source.data(), g.target.data(),
                                                           12, 2, step);
        const tagOV_MAPINFO b = SuggestWarpRasterOutput(
            &app.kor, source.raster, [fit](int k, double* x, double* y) { return (*fit)(k, x, y); }, step);
        // Compared byte for byte, with no tolerance: both routes must do the same arithmetic on
        // the same forward fit, for step 0 as well.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0) << step;
        EXPECT_GT(a.pixelWidth, 0) << step;
    }
    // A bad set throws before any raster is made, placement or not.
    tagOV_MAPINFO placement = Placement(1040.25, 1989.75, 0.5, 40, 34);
    // Five points are one short of the six that order 2 needs; the next call has two where order 1
    // needs three.
    EXPECT_THROW(WarpRasterGCP(&app.kor, source.raster, g.source.data(), g.target.data(), 5, 2, &placement),
                 std::exception);
    EXPECT_THROW(SuggestWarpRasterGCPOutput(&app.kor, source.raster, g.source.data(), g.target.data(), 2, 1, 1),
                 std::exception);
}

TEST(GcpFitPeer, AFailedGcpWarpReturnsNothingAndSaysWhy)
{
    // The rectification ends in the same warp: an output block row that cannot be had gives no
    // raster, where half of one was returned as the result.
    ASSERT_FALSE(GcpFixtures().empty());
    WarpGcps g = ReadWarpGcps();
    WarpApp app;
    EditLayer source(app, GcpFixtures() + "/gcpwarp/src.tif");
    ASSERT_TRUE(source.Ok());
    // Static so that the sink, a lambda without captures, can reach it. It therefore outlives a
    // run and is cleared first, in case the test is repeated in one process.
    static std::vector<std::string> messages;
    messages.clear();
    const ov::KernelMessageSink previous =
        ov::SetKernelMessageSink([](const std::string& text) { messages.push_back(text); });
    tagOV_MAPINFO placement = Placement(1040.25, 1989.75, 0.5, 400, 340);
    // Makes an output block row unavailable to the next warp; -1 switches this off again.
    ov::warp::NullBlockRowHook().store(1);
    RasterHolder failed(WarpRasterGCP(&app.kor, source.raster, g.source.data(), g.target.data(), 12, 2, &placement));
    ov::warp::NullBlockRowHook().store(-1);
    // The same call with the hook off must succeed, which ties the failure to the missing row and
    // shows that it leaves nothing behind to spoil a later warp.
    RasterHolder whole(WarpRasterGCP(&app.kor, source.raster, g.source.data(), g.target.data(), 12, 2, &placement));
    ov::SetKernelMessageSink(previous);
    // The checks wait until the hook and the sink are restored, so a failing one cannot leave
    // either changed for later tests.
    EXPECT_EQ(failed.get(), nullptr);
    EXPECT_NE(whole.get(), nullptr);
    // Exactly one message for two warps: the failed one reports once and the good one is silent.
    // It also guards the index below.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Трансформация изображения не выполнена.");
}
