// The pseudocylindrical and world kinds on their own: the values they publish, their edges and
// refusals, their false origins, round trips over the world with and without the tag,
// Mollweide near the poles and Robinson's table and edges, and wild input under a watchdog.

#include "platform/Sanitizers.h"
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "WorldKindsSupport.h"
#include "geo/ProjectionKindTable.h"
#include "geo/AngleConstants.h"

namespace {

using ov::kPi;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Forward of longitude and latitude in radians; the transformer must answer 1 and leave z alone.
tagOV_POINT3DD Fwd(const Transformer& t, double lambda, double phi)
{
    tagOV_POINT3DD p{lambda, phi, 7.0};
    EXPECT_EQ(t.FromGeodetic(&p, 1), 1);
    EXPECT_EQ(p.z, 7.0);
    return p;
}

tagOV_POINT3DD Inv(const Transformer& t, double x, double y)
{
    tagOV_POINT3DD p{x, y, 7.0};
    EXPECT_EQ(t.ToGeodetic(&p, 1), 1);
    EXPECT_EQ(p.z, 7.0);
    return p;
}

// A kind on the unit sphere with the central meridian at 0 and no false origin unless given.
struct UnitKind {
    std::unique_ptr<CGeoInfo> g;
    std::unique_ptr<Transformer> t;
};

UnitKind OnUnitSphere(int kind, std::vector<double> params = {})
{
    UnitKind u;
    u.g = MakeProjected(kind, std::move(params), Sphere(1.0));
    u.t = MakeTransformer(*u.g);
    EXPECT_NE(u.t, nullptr) << kind;
    return u;
}

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Runs work on its own thread; work that has not finished within the limit ends the program,
// since a thread that hangs cannot be stopped.
void WithWatchdog(std::chrono::milliseconds limit, const char* what, const std::function<void()>& work)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        work();
        done.set_value();
    });
    if (finished.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not finish within %lld ms\n", what, static_cast<long long>(limit.count()));
        std::abort();
    }
    worker.join();
}

// Robinson's published X column (the node values of its table) and Y column.
const double kRobinsonX[19] = {1.0,    0.9986, 0.9954, 0.99,   0.9822, 0.973,  0.96,   0.9427, 0.9216, 0.8962,
                               0.8679, 0.835,  0.7986, 0.7597, 0.7186, 0.6732, 0.6213, 0.5722, 0.5322};
const double kRobinsonY[19] = {0.0,    0.062,  0.124,  0.186,  0.248,  0.31,   0.372,  0.434,  0.4958, 0.5571,
                               0.6176, 0.6769, 0.7346, 0.7903, 0.8435, 0.8936, 0.9394, 0.9761, 1.0};

}  // namespace

TEST(WorldKinds, EveryCodeIsBuiltAndNinetyIsEightySix)
{
    for (const WorldKind& k : WorldKinds()) {
        EXPECT_NE(ProjectionKindTable::Factory(k.kind), nullptr) << k.name;
        auto g = MakeWorldKind(k);
        EXPECT_NE(MakeTransformer(*g), nullptr) << k.name;
    }
    // Wagner I under both codes, and the Urmaev kind with Wagner I's n, are one projection to
    // the bit.
    auto wagner86 = MakeProjected(86, {12.5, 1000.0, -2000.0});
    auto wagner90 = MakeProjected(90, {12.5, 1000.0, -2000.0});
    auto urmaev = MakeProjected(85, {12.5, 1000.0, -2000.0, 0.8660254037844386});
    auto t86 = MakeTransformer(*wagner86);
    auto t90 = MakeTransformer(*wagner90);
    auto t85 = MakeTransformer(*urmaev);
    EXPECT_EQ(typeid(*t86), typeid(*t90));
    const std::vector<tagOV_POINT3DD> lattice = WorldLattice(WorldKinds().front());
    for (const tagOV_POINT3DD& p : lattice) {
        const tagOV_POINT3DD a = Fwd(*t86, p.x * kDeg, p.y * kDeg);
        const tagOV_POINT3DD b = Fwd(*t90, p.x * kDeg, p.y * kDeg);
        const tagOV_POINT3DD c = Fwd(*t85, p.x * kDeg, p.y * kDeg);
        ASSERT_TRUE(SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.x, c.x) && SameBits(a.y, c.y))
            << p.x << " " << p.y;
        const tagOV_POINT3DD ia = Inv(*t86, a.x, a.y);
        const tagOV_POINT3DD ib = Inv(*t90, a.x, a.y);
        const tagOV_POINT3DD ic = Inv(*t85, a.x, a.y);
        ASSERT_TRUE(SameBits(ia.x, ib.x) && SameBits(ia.y, ib.y) && SameBits(ia.x, ic.x) && SameBits(ia.y, ic.y));
    }
}

TEST(WorldKinds, ForwardValuesOnTheUnitSphere)
{
    const double lam = 100.0 * kDeg;
    struct Row {
        const char* what;
        int kind;
        std::vector<double> params;
        double lon, lat;   // degrees
        double x, y;       // units of a
        double tolerance;
    };
    const double robinsonX17At5 = 0.5722 + 5.0 * (-0.00906601 + 5.0 * (0.000181999 + 5.0 * 6.24033e-06));
    const Row rows[] = {
        {"central cylindrical at 45 degrees", 10, {}, 0.0, 45.0, 0.0, 1.0, 1e-15},
        {"Collignon's north pole is a point", 12, {}, 100.0, 90.0, 0.0, 1.772453850905516, 1e-15},
        {"Craster at 180 degrees", 13, {}, 180.0, 0.0, 0.9772050238058398 * kPi, 0.0, 1e-15},
        {"Eckert I's pole line", 14, {}, 100.0, 90.0, 0.9213177319235613 * lam / 2.0, 0.9213177319235613 * kPi / 2.0,
         1e-15},
        {"Eckert IV's pole line", 20, {}, 100.0, 90.0, 0.4222382003157712 * lam, 1.3265004281770023, 1e-15},
        {"Eckert IV's south pole line", 20, {}, -100.0, -90.0, -0.4222382003157712 * lam, -1.3265004281770023, 1e-15},
        {"Eckert IV's equator", 20, {}, 100.0, 0.0, 0.8444764006315424 * lam, 0.0, 1e-15},
        {"Eckert VI's pole settles at once", 29, {}, 100.0, 90.0, 0.882025543449103 / 2.0 * lam,
         0.882025543449103 * kPi / 2.0, 1e-12},
        {"the series with n = 1, m = 0 is the sinusoidal", 27, {1.0, 0.0, 0.0}, 100.0, 60.0, lam * 0.5, 60.0 * kDeg,
         1e-15},
        // x = 0 up to the rounding of tan(pi / 4).
        {"Fahey's pole is a point", 24, {}, 100.0, 90.0, 0.0, 1.819152, 3e-8},
        {"Foucaut sinusoidal with n = 1 is the sinusoidal", 25, {1.0}, 100.0, 60.0, lam * 0.5, 60.0 * kDeg, 1e-15},
        {"Foucaut sinusoidal with n = 0 is cylindrical equal-area", 25, {0.0}, 100.0, 60.0, lam, std::sin(60.0 * kDeg),
         1e-15},
        {"Hatano's equator", 32, {}, 100.0, 0.0, 0.85 * lam, 0.0, 1e-15},
        {"Kavraisky V's pole is a point", 79, {}, 100.0, 90.0, 0.0, 1.50488 * std::sin(0.7383397691949881 * kPi / 2.0),
         1e-15},
        {"Mollweide's pole", 48, {}, 100.0, 90.0, 0.0, std::sqrt(2.0), 1e-15},
        {"Mollweide's south pole", 48, {}, 100.0, -90.0, 0.0, -std::sqrt(2.0), 1e-15},
        {"Wagner IV's pole line settles", 49, {}, 100.0, 90.0, 0.8630951398862577 * lam / 2.0,
         1.5654814159993378 * std::sin(kPi / 3.0), 1e-7},
        {"Nell's pole line", 51, {}, 100.0, 90.0, 0.724093484042 * lam, 1.10606015771, 1e-9},
        {"loximuthal on its standard parallel", 37, {40.0}, 100.0, 40.0, lam * std::cos(40.0 * kDeg), 0.0, 1e-15},
        {"loximuthal at the pole", 37, {40.0}, 100.0, 90.0, 0.0, 50.0 * kDeg, 1e-15},
        {"flat-polar parabolic pole line", 40, {}, 100.0, 90.0, 0.308606699924 * lam, 1.38873014966, 1e-10},
        {"flat-polar quartic pole line", 41, {}, 100.0, 90.0, 0.312459714104 * lam, 1.32565429614, 1e-10},
        {"flat-pole sine pole line", 39, {}, 100.0, 90.0, 0.22252 * lam, 1.31927, 1e-5},
        {"flat-polar sine pole is a point", 81, {}, 100.0, 90.0, 0.0, 1.35929701303, 1e-10},
        {"flat-polar sinusoidal pole settles at once", 30, {}, 100.0, 90.0, std::sqrt(0.840148730267336) / 1.5 * lam *
         0.5, std::sqrt(0.840148730267336) * kPi / 2.0, 1e-12},
        {"Putnins P2's pole line", 60, {}, 100.0, 90.0, 0.0, 1.71848 * std::sin(kPi / 3.0), 1e-15},
        {"Putnins P4' on the equator", 63, {}, 100.0, 0.0, 0.874038744 * lam, 0.0, 1e-15},
        {"Werenskiold I on the equator", 64, {}, 100.0, 0.0, lam, 0.0, 1e-15},
        {"Robinson's pole is the end of node 17", 69, {}, 100.0, 90.0, 0.8487 * lam * robinsonX17At5, 1.3523, 1e-12},
        {"Robinson at 40 degrees", 69, {}, 0.0, 40.0, 0.0, 0.4958 * 1.3523, 1e-12},
        {"Van der Grinten's pole", 87, {}, 100.0, 90.0, 0.0, kPi, 1e-15},
        {"Van der Grinten's south pole", 87, {}, 100.0, -90.0, 0.0, -kPi, 1e-15},
        {"Van der Grinten's equator", 87, {}, 100.0, 0.0, lam, 0.0, 1e-15},
        {"Van der Grinten's central meridian", 87, {}, 0.0, -60.0, 0.0,
         -kPi * std::tan(std::asin(60.0 / 90.0) / 2.0), 1e-15},
        {"Wagner III with phi_ts = 0", 89, {0.0, 0.0}, 100.0, 60.0, lam * std::cos(40.0 * kDeg), 60.0 * kDeg, 1e-15},
        {"Wagner III's phi_ts in radians", 89, {0.0, 0.5}, 100.0, 60.0,
         std::cos(0.5) / std::cos(1.0 / 3.0) * lam * std::cos(40.0 * kDeg), 60.0 * kDeg, 1e-15},
        {"Wagner VI's pole line", 18, {}, 100.0, 90.0,
         0.94745 * lam * std::sqrt(1.0 - 0.3039635509270133 * kPi * kPi / 4.0), 0.94745 * kPi / 2.0, 1e-15},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        UnitKind u = OnUnitSphere(r.kind, r.params);
        const tagOV_POINT3DD p = Fwd(*u.t, r.lon * kDeg, r.lat * kDeg);
        EXPECT_NEAR(p.x, r.x, r.tolerance);
        EXPECT_NEAR(p.y, r.y, r.tolerance);
    }
}

TEST(WorldKinds, InverseEdgesOnTheUnitSphere)
{
    struct Row {
        const char* what;
        int kind;
        std::vector<double> params;
        double x, y;         // units of a
        double lon, lat;     // degrees
        double tolerance;    // radians
    };
    const Row rows[] = {
        {"Collignon's north pole", 12, {}, 0.0, 1.772453850905516, 0.0, 90.0, 1e-15},
        {"Eckert IV's top edge", 20, {}, 0.0, 1.3265004281770023, 0.0, 90.0, 1e-15},
        {"Eckert IV clamps above the map", 20, {}, 0.0, 1.6, 0.0, 90.0, 1e-15},
        {"Fahey's pole", 24, {}, 0.0, 1.819152, 0.0, 90.0, 1e-15},
        {"Mollweide's top", 48, {}, 0.0, std::sqrt(2.0), 0.0, 90.0, 1e-15},
        {"Nell-Hammer beyond the pole line", 52, {}, 0.25, 2.0, 0.5 / kDeg, 90.0, 1e-12},
        {"flat-polar quartic far outside", 41, {}, 0.0, 3.0, 0.0, std::asin(0.585786437626905) / kDeg, 1e-12},
        {"Robinson's top edge", 69, {}, 0.5, 1.3523, 0.5 / (0.8487 * 0.5322) / kDeg, 90.0, 1e-12},
        {"Robinson's bottom edge", 69, {}, 0.5, -1.3523, 0.5 / (0.8487 * 0.5322) / kDeg, -90.0, 1e-12},
        {"Van der Grinten's top", 87, {}, 0.0, kPi, 0.0, 90.0, 1e-7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        UnitKind u = OnUnitSphere(r.kind, r.params);
        const tagOV_POINT3DD p = Inv(*u.t, r.x, r.y);
        EXPECT_NEAR(std::remainder(p.x - r.lon * kDeg, 2.0 * kPi), 0.0, r.tolerance);
        EXPECT_NEAR(p.y, r.lat * kDeg, r.tolerance);
    }

    // Eckert II's southern half comes back south.
    UnitKind eckert2 = OnUnitSphere(15);
    const tagOV_POINT3DD south = Fwd(*eckert2.t, 0.5, -0.4);
    EXPECT_LT(south.y, 0.0);
    EXPECT_NEAR(Inv(*eckert2.t, south.x, south.y).y, -0.4, 1e-15);
    // Hatano's poles, whose auxiliary values land on 1 only up to rounding, come back.
    UnitKind hatano = OnUnitSphere(32);
    for (double pole : {kPi / 2.0, -kPi / 2.0}) {
        const tagOV_POINT3DD top = Fwd(*hatano.t, 0.0, pole);
        EXPECT_NEAR(Inv(*hatano.t, top.x, top.y).y, pole, 1e-7);
    }
    // Eckert V and the loximuthal pass the poles beyond their maps.
    EXPECT_GT(Inv(*OnUnitSphere(21).t, 0.0, 1.5).y, kPi / 2.0);
    EXPECT_GT(Inv(*OnUnitSphere(37, {40.0}).t, 0.0, 1.5).y, kPi / 2.0);
    // A loximuthal whose standard parallel is the pole is kept: its points are huge before
    // the longitude is brought round.
    const tagOV_POINT3DD polar = Inv(*OnUnitSphere(37, {90.0}).t, 1.0, 0.0);
    EXPECT_TRUE(std::isfinite(polar.x));
    // Craster above the map has no latitude.
    EXPECT_TRUE(std::isnan(Inv(*OnUnitSphere(13).t, 0.0, 3.5).y));
    // Van der Grinten's horizontal axis is the equator, whatever its x.
    for (double x : {0.5, 2.0, 3.1})
        EXPECT_EQ(Inv(*OnUnitSphere(87).t, x, 0.0).y, 0.0) << x;
    // The series with n = 0 has no finite constants, and no finite point.
    const tagOV_POINT3DD none = Fwd(*OnUnitSphere(27, {0.0, 0.5}).t, 0.5, 0.5);
    EXPECT_FALSE(std::isfinite(none.x) && std::isfinite(none.y));
}

TEST(WorldKinds, PointsOutsideTheMapAreRefused)
{
    // The inverses that the kinds leave open outside their maps refuse the point.
    struct Row {
        const char* what;
        int kind;
        double x, y;   // units of a
    };
    const Row rows[] = {
        {"Collignon south of the south pole", 12, 0.0, -1.0},
        {"Hatano above the north edge", 32, 0.0, 1.8},
        {"Hatano below the south edge", 32, 0.0, -2.0},
        {"Hatano between its pole line and its edge", 32, 0.0, 1.75},
        {"Van der Grinten where its cubic overflows", 87, 1e200, 1e200},
        {"Van der Grinten without a northing", 87, 1.0, kNaN},
        {"Robinson below the map", 69, 0.0, -1.4},
        {"Robinson above the map", 69, 0.0, 1.3524},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        UnitKind u = OnUnitSphere(r.kind);
        const tagOV_POINT3DD p = Inv(*u.t, r.x, r.y);
        EXPECT_EQ(p.x, HUGE_VAL);
        EXPECT_EQ(p.y, HUGE_VAL);
    }
    // Within 1.000001 of the edges Robinson's pole stands.
    EXPECT_EQ(Inv(*OnUnitSphere(69).t, 0.0, 1.3523 * 1.0000005).y, kPi / 2.0);
}

TEST(WorldKinds, FalseOriginsAndTheKindsWithout)
{
    // Each kind's own origin (the central meridian on the equator, or on the loximuthal's
    // standard parallel) lands on the false origin, and comes back.
    for (const WorldKind& k : WorldKinds()) {
        if (k.kind == 84)
            continue;
        SCOPED_TRACE(k.name);
        auto g = MakeWorldKind(k);
        auto t = MakeTransformer(*g);
        const bool withOrigin = k.kind != 27 && k.kind != 29 && k.kind != 30 && k.kind != 69;
        const double lat = k.kind == 37 ? 40.0 * kDeg : 0.0;
        const tagOV_POINT3DD p = Fwd(*t, 12.5 * kDeg, lat);
        EXPECT_NEAR(p.x, withOrigin ? 1000.0 : 0.0, 1e-9);
        EXPECT_NEAR(p.y, withOrigin ? -2000.0 : 0.0, 1e-9);
        const tagOV_POINT3DD back = Inv(*t, p.x, p.y);
        EXPECT_NEAR(back.x, 12.5 * kDeg, 1e-15);
        EXPECT_NEAR(back.y, lat, 1e-15);
    }
    // The kinds without a false origin ignore one stored where the others keep theirs.
    struct Row {
        int kind;
        std::vector<double> params;
    };
    const Row without[] = {
        {29, {12.5, 1000.0, -2000.0}},
        {30, {12.5, 1000.0, -2000.0}},
        {69, {12.5, 1000.0, -2000.0}},
        {27, {1.6, 0.5, 12.5, 1000.0, -2000.0}},
    };
    for (const Row& r : without) {
        auto g = MakeProjected(r.kind, r.params);
        const tagOV_POINT3DD p = Fwd(*MakeTransformer(*g), 12.5 * kDeg, 0.0);
        EXPECT_EQ(p.x, 0.0) << r.kind;
        EXPECT_EQ(p.y, 0.0) << r.kind;
    }
    // The two-point equidistant is centred between its control points, which keep their
    // distance: each lies half of it either side of the centre, and comes back (the inverse's
    // arc cosine is flat on the line through both, which costs it 2e-8).
    auto tpeqd = MakeProjected(84, {-30.0, 20.0, 55.0, 40.0}, Sphere(1.0));
    auto t = MakeTransformer(*tpeqd);
    const double z0 = std::acos(std::cos(85.0 * kDeg) * std::cos(20.0 * kDeg) * std::cos(40.0 * kDeg) +
                                std::sin(20.0 * kDeg) * std::sin(40.0 * kDeg));
    const double points[2][2] = {{-30.0, 20.0}, {55.0, 40.0}};
    for (int i = 0; i < 2; ++i) {
        const tagOV_POINT3DD p = Fwd(*t, points[i][0] * kDeg, points[i][1] * kDeg);
        EXPECT_NEAR(p.x, (i == 0 ? -z0 : z0) / 2.0, 1e-12) << i;
        EXPECT_NEAR(p.y, 0.0, 1e-7) << i;
        const tagOV_POINT3DD back = Inv(*t, p.x, p.y);
        EXPECT_NEAR(back.x, points[i][0] * kDeg, 1e-7) << i;
        EXPECT_NEAR(back.y, points[i][1] * kDeg, 1e-7) << i;
    }
}

TEST(WorldKinds, RoundTripsOverTheWorldWithAndWithoutTheTag)
{
    for (const WorldKind& k : WorldKinds()) {
        SCOPED_TRACE(k.name);
        auto g = MakeWorldKind(k);
        auto t = MakeTransformer(*g);
        for (int tag : {0, 1}) {
            g->GetGeoProjection()->SetTag(tag);
            const std::vector<tagOV_POINT3DD> lattice = WorldLattice(k);
            std::vector<tagOV_POINT3DD> points = lattice;
            for (tagOV_POINT3DD& p : points) {
                p.x *= kDeg;
                p.y *= kDeg;
            }
            ASSERT_EQ(t->FromGeodetic(points.data(), static_cast<int>(points.size())), 1);
            ASSERT_EQ(t->ToGeodetic(points.data(), static_cast<int>(points.size())), 1);
            double worst = 0.0;
            double worstNearPoles = 0.0;
            for (size_t i = 0; i < points.size(); ++i) {
                const double lonGap = std::fabs(std::remainder(points[i].x - lattice[i].x * kDeg, 2.0 * kPi));
                const double latGap = std::fabs(points[i].y - lattice[i].y * kDeg);
                double gap = std::max(lonGap, latGap);
                if (std::isnan(gap))
                    gap = HUGE_VAL;
                // Nell-Hammer's nine steps snap to the pole above 89 degrees, as PROJ's do.
                if (k.kind == 52 && std::fabs(lattice[i].y) > 89.0)
                    continue;
                double& bucket = std::fabs(lattice[i].y) > 85.0 ? worstNearPoles : worst;
                bucket = std::max(bucket, gap);
            }
            double tolerance = k.kind == 80 ? 1e-12 : 1e-9;
            double nearPoles = 1e-9;
            if (k.kind == 63 || k.kind == 64) {
                // The published 0.883883476 and 1.13137085 are each other's inverses only to
                // 5e-10, which moves the latitude by 5e-10 tan(phi): 2.6e-6 at 89.99 degrees.
                tolerance = 1e-8;
                nearPoles = 3e-6;
            } else if (k.kind == 69) {
                // Robinson's X cubics, kept as published, end up to 6e-8 away from the next
                // node's value: on a node's parallel that is 2e-7 of longitude (1.3 m).
                tolerance = 3e-7;
            } else if (k.kind == 87) {
                // Van der Grinten's cubic is ill-conditioned near the poles.
                nearPoles = 1e-7;
            }
            EXPECT_LE(worst, tolerance) << "tag " << tag;
            EXPECT_LE(worstNearPoles, nearPoles) << "tag " << tag;
        }
    }
}

TEST(WorldKinds, PutninsP2SnapsToThePoleFromFurtherOut)
{
    // Within 1e-10 of the pole Putnins P2 projects the pole itself; the frame's 1e-12 holds for
    // the others.
    for (int kind : {60, 48}) {
        UnitKind u = OnUnitSphere(kind);
        const tagOV_POINT3DD pole = Fwd(*u.t, 1.0, kPi / 2.0);
        const tagOV_POINT3DD near = Fwd(*u.t, 1.0, kPi / 2.0 - 5e-11);
        if (kind == 60) {
            EXPECT_EQ(near.x, pole.x);
            EXPECT_EQ(near.y, pole.y);
        } else {
            EXPECT_NE(near.y, pole.y);
        }
    }
    // The tag leaves a latitude within 1e-10 of the pole alone on the way back.
    auto g = MakeProjected(60, {0.0, 0.0, 0.0});
    g->GetGeoProjection()->SetTag(1);
    auto t = MakeTransformer(*g);
    const tagOV_POINT3DD top = Fwd(*t, 0.5, kPi / 2.0);
    const tagOV_POINT3DD back = Inv(*t, top.x, top.y);
    EXPECT_NEAR(back.y, kPi / 2.0, 1e-12);
}

TEST(WorldKinds, RobinsonTableHoldsThePublishedValues)
{
    UnitKind u = OnUnitSphere(69);
    for (int k = 0; k < 19; ++k) {
        SCOPED_TRACE("node " + std::to_string(k));
        // On the node, whichever cubic the latitude falls in, Y is the published value.
        const double phi = 5.0 * k * kDeg;
        const tagOV_POINT3DD on = Fwd(*u.t, 1.0, phi);
        EXPECT_NEAR(on.y, kRobinsonY[k] * 1.3523, 1e-12);
        // The X column is kept as it stands: its cubics end within 6e-8 of the next node.
        EXPECT_NEAR(on.x, kRobinsonX[k] * 0.8487, 6e-8);
        if (k < 18) {
            // Just past the node its own cubic starts from the published values.
            const tagOV_POINT3DD past = Fwd(*u.t, 1.0, phi + 1e-13);
            EXPECT_NEAR(past.x, kRobinsonX[k] * 0.8487, 1e-12);
            EXPECT_NEAR(past.y, kRobinsonY[k] * 1.3523, 1e-12);
        }
    }
    // The inverse finds every node again.
    for (int k = 0; k < 18; ++k) {
        const tagOV_POINT3DD p = Inv(*u.t, 0.0, kRobinsonY[k] * 1.3523);
        EXPECT_NEAR(p.y, 5.0 * k * kDeg, 1e-12) << k;
    }
    // On WGS 84's a, 40 degrees lies 0.4958 * 1.3523 * a from the equator.
    auto g = MakeProjected(69, {0.0});
    EXPECT_NEAR(Fwd(*MakeTransformer(*g), 0.0, 40.0 * kDeg).y, 0.4958 * 1.3523 * kWgs84A, 1e-6);
}

TEST(WorldKinds, RobinsonRefusesPointsThatAreNotFinite)
{
    UnitKind u = OnUnitSphere(69);
    const double specials[] = {kNaN, kInf, -kInf};
    WithWatchdog(std::chrono::milliseconds(1000), "Robinson on non-finite points", [&] {
        for (double bad : specials) {
            for (int which = 0; which < 2; ++which) {
                const double x = which == 0 ? bad : 0.3;
                const double y = which == 1 ? bad : 0.3;
                const tagOV_POINT3DD f = Fwd(*u.t, x, y);
                EXPECT_EQ(f.x, HUGE_VAL);
                EXPECT_EQ(f.y, HUGE_VAL);
                const tagOV_POINT3DD i = Inv(*u.t, x, y);
                EXPECT_EQ(i.x, HUGE_VAL);
                EXPECT_EQ(i.y, HUGE_VAL);
            }
        }
        // Latitudes far past the pole stay on the last cubic instead of indexing past the table.
        const tagOV_POINT3DD far = Fwd(*u.t, 0.3, 1e300);
        EXPECT_TRUE(std::isfinite(far.x) || std::isinf(far.x));
    });
}

TEST(WorldKinds, EveryKindFinishesOnWildInput)
{
    // 10^5 points per kind, half each way: inside the map, far outside it, and not finite.
    // Every call finishes and answers 1, the batch gives each point what it gives alone, and a
    // point that came in with a latitude (or northing) that is not a number does not leave as
    // a finite point.
    const double specials[] = {kNaN, kInf, -kInf, 0.0, -0.0, kPi / 2.0, -kPi / 2.0, kPi, 1e300, -1e300, 1e-300};
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_int_distribution<int> special(0, static_cast<int>(std::size(specials)) - 1);
    // In radians, or in units of the earth's radius for the projected side.
    auto draw = [&] {
        switch (pick(random)) {
        case 0:
            return specials[special(random)];
        case 1:
            return unit(random) * 1e7;
        default:
            return unit(random) * 4.0;
        }
    };
    // Under ThreadSanitizer, which has nothing to look at in one thread, a tenth of them.
#if defined(OV_UNDER_TSAN)
    const int n = 2000;
#else
    const int n = 50000;
#endif
    std::vector<tagOV_POINT3DD> geodetic(n);
    std::vector<tagOV_POINT3DD> projected(n);
    for (int i = 0; i < n; ++i) {
        geodetic[i] = {draw(), draw(), 1.0};
        projected[i] = {draw() * kWgs84A, draw() * kWgs84A, 1.0};
    }
    for (const WorldKind& k : WorldKinds()) {
        SCOPED_TRACE(k.name);
        auto g = MakeWorldKind(k);
        auto t = MakeTransformer(*g);
        std::vector<tagOV_POINT3DD> forward = geodetic;
        std::vector<tagOV_POINT3DD> inverse = projected;
        WithWatchdog(std::chrono::milliseconds(1000), k.name, [&] {
            EXPECT_EQ(t->FromGeodetic(forward.data(), n), 1);
            EXPECT_EQ(t->ToGeodetic(inverse.data(), n), 1);
        });
        auto finite = [](const tagOV_POINT3DD& p) { return std::isfinite(p.x) && std::isfinite(p.y); };
        int revived = 0;
        int zTouched = 0;
        for (int i = 0; i < n; ++i) {
            revived += std::isnan(geodetic[i].y) && finite(forward[i]);
            revived += std::isnan(projected[i].y) && finite(inverse[i]);
            zTouched += forward[i].z != 1.0 || inverse[i].z != 1.0;
        }
        EXPECT_EQ(revived, 0);
        EXPECT_EQ(zTouched, 0);
        int unlike = 0;
        for (int i = 0; i < n; i += 97) {
            tagOV_POINT3DD f = geodetic[i];
            t->FromGeodetic(&f, 1);
            tagOV_POINT3DD b = projected[i];
            t->ToGeodetic(&b, 1);
            unlike += !SameBits(f.x, forward[i].x) || !SameBits(f.y, forward[i].y) || !SameBits(b.x, inverse[i].x) ||
                      !SameBits(b.y, inverse[i].y);
        }
        EXPECT_EQ(unlike, 0);
    }
}
