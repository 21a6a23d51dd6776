// The conic, polyconic, azimuthal, Bonne, Cassini and sinusoidal kinds on their own: values the
// formulas fix where no peer serves, the edge cases of each kind, the behaviours mended against
// the formulas as first written, and forward then inverse over each kind's area.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "TransformTestSupport.h"
#include "geo/ProjectionKindTable.h"
#include "geo/ProjectionMath.h"
#include "geo/Transformer.h"
#include "geo/AngleConstants.h"

namespace {

using ov::kPi;
const Earth kSphere = Sphere(kWgs84A);

std::unique_ptr<Transformer> MakeConic(CGeoInfo& g)
{
    return std::unique_ptr<Transformer>(CreateTransformer(&g, nullptr));
}

// Geodetic degrees to the system's metres through the transformer alone.
tagOV_POINT3DD ConicForward(const Transformer& t, double lonDeg, double latDeg)
{
    tagOV_POINT3DD p{lonDeg * kDeg, latDeg * kDeg, 7.0};
    EXPECT_EQ(t.FromGeodetic(&p, 1), 1);
    EXPECT_EQ(p.z, 7.0);
    return p;
}

// Metres back to geodetic degrees.
tagOV_POINT3DD ConicInverse(const Transformer& t, double x, double y)
{
    tagOV_POINT3DD p{x, y, 7.0};
    EXPECT_EQ(t.ToGeodetic(&p, 1), 1);
    EXPECT_EQ(p.z, 7.0);
    if (p.x != HUGE_VAL) {
        p.x /= kDeg;
        p.y /= kDeg;
    }
    return p;
}

bool Failed(const tagOV_POINT3DD& p)
{
    return p.x == HUGE_VAL && p.y == HUGE_VAL;
}

// Forward then inverse over a lattice, through the manager: the worst angle between a point and
// its return, radians.
double RoundTrip(CGeoInfo& system, const Earth& earth, double lon0, double lon1, double lat0, double lat1, double step)
{
    auto geodetic = MakeGeodetic(earth);
    auto there = MakeManager(*geodetic, system);
    auto back = MakeManager(system, *geodetic);
    std::vector<tagOV_POINT3DD> input;
    for (double lon = lon0; lon <= lon1 + 1e-9; lon += step) {
        for (double lat = lat0; lat <= lat1 + 1e-9; lat += step)
            input.push_back({lon, lat, 0.0});
    }
    std::vector<tagOV_POINT3DD> points = input;
    EXPECT_EQ(there->Transform(points.data(), static_cast<int>(points.size())), 1);
    EXPECT_EQ(back->Transform(points.data(), static_cast<int>(points.size())), 1);
    double worst = 0.0;
    for (size_t i = 0; i < input.size(); ++i) {
        const double dLon = std::remainder(points[i].x - input[i].x, 360.0) * kDeg * std::cos(input[i].y * kDeg);
        const double d = std::max(std::fabs(dLon), std::fabs(points[i].y - input[i].y) * kDeg);
        worst = std::isnan(d) ? INFINITY : std::max(worst, d);
    }
    return worst;
}

}  // namespace

TEST(ConicAzimuthalKinds, EveryCodeBuildsItsClass)
{
    for (int code : {4, 5, 6, 7, 8, 9, 23, 28, 31, 33, 35, 36, 59, 70, 71, 72, 73, 74, 75}) {
        EXPECT_NE(ProjectionKindTable::Factory(code), nullptr) << code;
        for (const Earth& earth : {Earth(), kSphere}) {
            auto g = MakeProjected(code, {10, 40, 10, 40, 0, 0, 1}, earth);
            EXPECT_NE(MakeConic(*g), nullptr) << code;
        }
    }
}

TEST(ConicAzimuthalKinds, SphericalKindsIgnoreTheFlattening)
{
    // Bipolar, gnomonic and the simple conics are spherical: on WGS 84 they run on the sphere of
    // its semi-major axis.
    struct Case {
        int kind;
        std::vector<double> params;
    };
    const Case cases[] = {
        {7, {1, -90, 0, 0}}, {31, {10, 45, 0, 0}},         {70, {0.5, 1.0, 10, 40, 0, 0}},
        {71, {0.5, 1.0, 10, 40, 0, 0}}, {72, {0.5, 1.0, 10, 40, 0, 0}}, {73, {0.5, 1.0, 10, 40, 0, 0}},
        {74, {0.5, 1.0, 10, 40, 0, 0}}, {75, {0.5, 1.0, 10, 40, 0, 0}},
    };
    for (const Case& c : cases) {
        auto onEllipsoid = MakeProjected(c.kind, c.params);
        auto onSphere = MakeProjected(c.kind, c.params, kSphere);
        auto e = MakeConic(*onEllipsoid);
        auto s = MakeConic(*onSphere);
        const tagOV_POINT3DD a = ConicForward(*e, -70.0, 30.0);
        const tagOV_POINT3DD b = ConicForward(*s, -70.0, 30.0);
        EXPECT_EQ(a.x, b.x) << c.kind;
        EXPECT_EQ(a.y, b.y) << c.kind;
    }
}

TEST(ConicAzimuthalKinds, ValuesTheFormulasFix)
{
    // Cassini on the sphere: the central meridian keeps x = 0 and y = a (phi - phi0).
    {
        auto g = MakeProjected(9, {10, 30, 1000, 2000}, kSphere);
        auto t = MakeConic(*g);
        for (double lat : {-60.0, 0.0, 30.0, 75.0}) {
            const tagOV_POINT3DD p = ConicForward(*t, 10.0, lat);
            EXPECT_NEAR(p.x, 1000.0, 1e-9) << lat;
            EXPECT_NEAR(p.y, 2000.0 + kWgs84A * (lat - 30.0) * kDeg, 1e-8) << lat;
        }
    }
    // The spherical azimuthal equidistant: a point z from the centre lies at a z, in each aspect,
    // and the centre on the false origin.
    for (double lat0 : {90.0, -90.0, 0.0, 45.0}) {
        auto g = MakeProjected(6, {10, lat0, 1000, 2000}, kSphere);
        auto t = MakeConic(*g);
        const tagOV_POINT3DD centre = ConicForward(*t, 10.0, lat0);
        EXPECT_NEAR(centre.x, 1000.0, 1e-9);
        EXPECT_NEAR(centre.y, 2000.0, 1e-9);
        for (const auto& q : {std::pair{40.0, -20.0}, std::pair{-100.0, 60.0}, std::pair{170.0, 5.0}}) {
            const double z = std::acos(std::sin(lat0 * kDeg) * std::sin(q.second * kDeg) +
                                       std::cos(lat0 * kDeg) * std::cos(q.second * kDeg) * std::cos((q.first - 10) * kDeg));
            const tagOV_POINT3DD p = ConicForward(*t, q.first, q.second);
            EXPECT_NEAR(std::hypot(p.x - 1000.0, p.y - 2000.0), kWgs84A * z, 1e-6) << lat0;
        }
    }
    // Albers, the equidistant and the conformal conic with coincident parallels are the tangent
    // cone n = sin phi1. Of two points of one parallel, the one lambda off the central meridian
    // is turned by theta = n lambda about the apex: tan(theta / 2) = (y1 - y0) / x1.
    for (int kind : {4, 23, 36}) {
        for (const Earth& earth : {Earth(), kSphere}) {
            auto g = MakeProjected(kind, {45, 45, 0, 35, 0, 0, 1.0}, earth);
            auto t = MakeConic(*g);
            const tagOV_POINT3DD a = ConicForward(*t, 0.0, 50.0);
            const tagOV_POINT3DD b = ConicForward(*t, 40.0, 50.0);
            EXPECT_NEAR(2.0 * std::atan((b.y - a.y) / b.x) / (40 * kDeg), std::sin(45 * kDeg), 1e-12) << kind;
        }
    }
    // Euler with parallels 0.5 and 1.0 (radians as stored): n = sin 0.75 sin 0.25 / 0.25, seen
    // in the angle between two meridians of one parallel.
    {
        auto g = MakeProjected(74, {0.5, 1.0, 10, 40, 0, 0}, kSphere);
        auto t = MakeConic(*g);
        const double delta = 20.0;
        const tagOV_POINT3DD centre = ConicForward(*t, 10.0, 50.0);
        const tagOV_POINT3DD side = ConicForward(*t, 10.0 + delta, 50.0);
        const double n = 2.0 * std::atan((side.y - centre.y) / side.x) / (delta * kDeg);
        EXPECT_NEAR(n, std::sin(0.75) * std::sin(0.25) / 0.25, 1e-12);
        const tagOV_POINT3DD origin = ConicForward(*t, 10.0, 40.0);
        EXPECT_NEAR(origin.x, 0.0, 1e-9);
        EXPECT_NEAR(origin.y, 0.0, 1e-8);
    }
    // Tissot's origin lies at northing rho0 - rhoC + phi0 (in units of a), not on the false origin.
    {
        const double sigma = 0.75, delta = 0.25, phi0 = 40 * kDeg;
        const double n = std::sin(sigma);
        const double rhoC = n / std::cos(delta) + std::cos(delta) / n;
        const double rho0 = std::sqrt((rhoC - 2.0 * std::sin(phi0)) / n);
        auto g = MakeProjected(70, {0.5, 1.0, 10, 40, 1000, 2000}, kSphere);
        auto t = MakeConic(*g);
        const tagOV_POINT3DD origin = ConicForward(*t, 10.0, 40.0);
        EXPECT_NEAR(origin.x, 1000.0, 1e-9);
        EXPECT_NEAR(origin.y, 2000.0 + kWgs84A * (rho0 - rhoC + phi0), 1e-6);
        // A point on the central meridian has x = 0 and y = rho0 - rhoC + phi for every simple conic.
        const tagOV_POINT3DD p = ConicForward(*t, 10.0, -20.0);
        EXPECT_NEAR(p.y, 2000.0 + kWgs84A * (rho0 - rhoC - 20 * kDeg), 1e-6);
        const tagOV_POINT3DD back = ConicInverse(*t, origin.x, origin.y);
        EXPECT_NEAR(back.x, 10.0, 1e-12);
        EXPECT_NEAR(back.y, 40.0, 1e-12);
    }
}

TEST(ConicAzimuthalKinds, ApexOfTheConesInvertsToThePoleOnTheirSide)
{
    // Kinds 23, 36 and 5 on northern and southern cones: the apex (x = 0, y' = 0) inverts to
    // lambda0 and the pole on the side of n. On an earth of radius 1 without a false origin the
    // apex's metres are its units of a, so it can be hit exactly: for the conformal conic as the
    // image of its own pole, for the others from their constants.
    for (double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        const double phi1 = sign * 20 * kDeg, phi2 = sign * 60 * kDeg, phi0 = sign * 40 * kDeg;
        const double pole = sign * 90.0;

        const double n23 = (std::cos(phi1) - std::cos(phi2)) / (phi2 - phi1);
        const double rho23 = phi1 + std::cos(phi1) / n23 - phi0;
        auto eqdc = MakeProjected(23, {sign * 20, sign * 60, 10, sign * 40, 0, 0}, Sphere(1.0));
        const tagOV_POINT3DD a23 = ConicInverse(*MakeConic(*eqdc), 0.0, rho23);
        EXPECT_NEAR(a23.x, 10.0, 1e-12);
        EXPECT_NEAR(a23.y, pole, 1e-12);

        // The polar Lambert conic's cone through its pole and phi2 = 30 degrees on that side.
        const double sin1 = std::sin(sign * kPi / 2.0);
        const double cos1 = std::cos(sign * kPi / 2.0);
        const double n5 = 0.5 * (sin1 + std::sin(sign * 30 * kDeg));
        const double c5 = cos1 * cos1 + (n5 + n5) * sin1;
        const double rho5 = 1.0 / n5 * std::sqrt(c5 - (n5 + n5) * std::sin(phi0));
        auto leac = MakeProjected(5, {sign < 0 ? 1.0 : 0.0, sign * 30, 10, sign * 40, 0, 0}, Sphere(1.0));
        const tagOV_POINT3DD a5 = ConicInverse(*MakeConic(*leac), 0.0, rho5);
        EXPECT_NEAR(a5.x, 10.0, 1e-12);
        EXPECT_NEAR(a5.y, pole, 1e-12);

        Earth unitEllipsoid;
        unitEllipsoid.a = 1.0;
        for (const Earth& earth : {Sphere(1.0), unitEllipsoid}) {
            auto lcc = MakeProjected(36, {sign * 33, sign * 45, 10, sign * 23, 0, 0, 1.0}, earth);
            auto t = MakeConic(*lcc);
            const tagOV_POINT3DD apex = ConicForward(*t, 70.0, pole);
            EXPECT_EQ(apex.x, 0.0);
            const tagOV_POINT3DD back = ConicInverse(*t, 0.0, apex.y);
            EXPECT_NEAR(back.x, 10.0, 1e-12);
            EXPECT_NEAR(back.y, pole, 1e-12);
            // Next to it the pole is still where the inverse leads.
            EXPECT_NEAR(ConicInverse(*t, 1e-12, apex.y).y, pole, 1e-6);
        }
    }
    // Tangent equidistant cone on the sphere: c = phi1 + cot phi1, seen on the central meridian.
    auto tangent = MakeProjected(23, {20, 20, 10, 40, 0, 0}, kSphere);
    const double c = 20 * kDeg + 1.0 / std::tan(20 * kDeg);
    const tagOV_POINT3DD onMeridian = ConicForward(*MakeConic(*tangent), 10.0, 70.0);
    EXPECT_NEAR(onMeridian.y, kWgs84A * ((c - 40 * kDeg) - (c - 70 * kDeg)), 1e-6);
}

TEST(ConicAzimuthalKinds, LambertConformalConicPoles)
{
    // The apex pole (on the side of n) is the apex: (FE, FN + a k0 rho0) for any longitude, and
    // the origin itself when phi0 is that pole. The opposite pole has no point: it lies at an
    // infinite radius, and as the apex it drew a spike across the map from every line reaching it.
    for (const Earth& earth : {Earth(), kSphere}) {
        auto g = MakeProjected(36, {33, 45, -96, 23, 1000, 2000, 0.9999}, earth);
        auto t = MakeConic(*g);
        const tagOV_POINT3DD a = ConicForward(*t, -96.0, 90.0);
        for (double lon : {-180.0, -30.0, 100.0}) {
            const tagOV_POINT3DD p = ConicForward(*t, lon, 90.0);
            EXPECT_EQ(p.x, 1000.0);
            EXPECT_EQ(p.y, a.y);
            EXPECT_TRUE(Failed(ConicForward(*t, lon, -90.0)));
            EXPECT_TRUE(Failed(ConicForward(*t, lon, -90.0 + 1e-11 / kDeg)));
            EXPECT_FALSE(Failed(ConicForward(*t, lon, -89.9)));
        }
        auto southern = MakeProjected(36, {-33, -45, 0, -23, 0, 0, 1.0}, earth);
        auto s = MakeConic(*southern);
        EXPECT_TRUE(Failed(ConicForward(*s, 10.0, 90.0)));
        EXPECT_FALSE(Failed(ConicForward(*s, 10.0, -90.0)));
        // phi0 within 1e-10 of the pole: rho0 = 0, and the pole is the false origin.
        auto polar = MakeProjected(36, {60, 70, 0, 90.0 - 1e-9, 1000, 2000, 1.0}, earth);
        const tagOV_POINT3DD pole = ConicForward(*MakeConic(*polar), 40.0, 90.0);
        EXPECT_EQ(pole.x, 1000.0);
        EXPECT_EQ(pole.y, 2000.0);
    }
}

TEST(ConicAzimuthalKinds, LambertEqualAreaConicHemisphere)
{
    // Only exactly 1 selects the south pole as the first standard parallel.
    auto reference = MakeProjected(5, {0, 30, 10, 40, 0, 0});
    const tagOV_POINT3DD north = ConicForward(*MakeConic(*reference), 40.0, 20.0);
    for (double p0 : {2.0, 1.5, 1.0000001, -1.0}) {
        auto g = MakeProjected(5, {p0, 30, 10, 40, 0, 0});
        const tagOV_POINT3DD p = ConicForward(*MakeConic(*g), 40.0, 20.0);
        EXPECT_EQ(p.x, north.x) << p0;
        EXPECT_EQ(p.y, north.y) << p0;
    }
    auto south = MakeProjected(5, {1, 30, 10, 40, 0, 0});
    const tagOV_POINT3DD s = ConicForward(*MakeConic(*south), 40.0, 20.0);
    EXPECT_GT(std::fabs(s.y - north.y), 1e5);
}

TEST(ConicAzimuthalKinds, AzimuthalEdgeCases)
{
    // Azimuthal equidistant: distances beyond pi are taken as pi on the sphere; the opposite pole
    // of a polar aspect is the circle of radius pi; near the false origin the ellipsoidal
    // inverse answers the centre.
    {
        auto g = MakeProjected(6, {10, 45, 0, 0}, kSphere);
        auto t = MakeConic(*g);
        const tagOV_POINT3DD far = ConicInverse(*t, 0.0, -4.0 * kWgs84A);
        const tagOV_POINT3DD pi = ConicInverse(*t, 0.0, -kPi * kWgs84A);
        EXPECT_NEAR(far.y, pi.y, 1e-9);
        EXPECT_NEAR(far.y, -45.0, 1e-9);
        auto polar = MakeProjected(6, {10, 90, 0, 0}, kSphere);
        auto p = MakeConic(*polar);
        for (double lon : {0.0, 70.0, -150.0}) {
            const tagOV_POINT3DD q = ConicForward(*p, lon, -90.0);
            EXPECT_NEAR(std::hypot(q.x, q.y), kPi * kWgs84A, 1e-6);
        }
        auto ellipsoid = MakeProjected(6, {10, 45, 1000, 2000});
        const tagOV_POINT3DD c = ConicInverse(*MakeConic(*ellipsoid), 1000.0 + 1e-10 * kWgs84A * 0.5, 2000.0);
        EXPECT_NEAR(c.x, 10.0, 1e-12);
        EXPECT_NEAR(c.y, 45.0, 1e-12);
    }
    // Gnomonic: the origin and back, tan 60 degrees at 60 degrees from the centre, and no point
    // at 90 degrees from the centre or beyond, in every aspect.
    struct Gnomonic {
        double lat0;
        double lat60;       // 60 degrees from the centre on its meridian
        double horizonLon, horizonLat;
        double beyondLon, beyondLat;
    };
    const Gnomonic aspects[] = {
        {90.0, 30.0, 50.0, 0.0, 10.0, -30.0},   {-90.0, -30.0, 50.0, 0.0, 10.0, 30.0},
        {0.0, 60.0, 100.0, 0.0, 130.0, 0.0},    {45.0, -15.0, 10.0, -45.0, 10.0, -75.0},
        {90.0 - 1e-9, 30.0, 50.0, 0.0, 10.0, -30.0},
    };
    for (const Gnomonic& a : aspects) {
        SCOPED_TRACE(a.lat0);
        auto g = MakeProjected(31, {10, a.lat0, 1000, 2000});
        auto t = MakeConic(*g);
        const tagOV_POINT3DD o = ConicForward(*t, 10.0, a.lat0);
        EXPECT_NEAR(o.x, 1000.0, 1e-3);
        EXPECT_NEAR(o.y, 2000.0, 1e-3);
        const tagOV_POINT3DD back = ConicInverse(*t, 1000.0, 2000.0);
        EXPECT_NEAR(back.x, 10.0, 1e-12);
        EXPECT_NEAR(back.y, a.lat0, 1e-12);
        const tagOV_POINT3DD p = ConicForward(*t, 10.0, a.lat60);
        EXPECT_NEAR(std::hypot(p.x - 1000.0, p.y - 2000.0) / kWgs84A, 1.7320508075688772, 1e-9);
        EXPECT_TRUE(Failed(ConicForward(*t, -170.0, -a.lat0)));
        EXPECT_TRUE(Failed(ConicForward(*t, a.horizonLon, a.horizonLat)));
        EXPECT_TRUE(Failed(ConicForward(*t, a.beyondLon, a.beyondLat)));
    }
    // Oblique spherical aspects: a point 90 degrees of longitude from the centre comes back
    // there, not onto the central meridian.
    for (int kind : {6, 35}) {
        auto g = MakeProjected(kind, {10, 45, 1000, 2000}, kSphere);
        auto t = MakeConic(*g);
        for (double lat : {-30.0, 0.0, 30.0, 60.0}) {
            for (double lon : {100.0, -80.0}) {
                const tagOV_POINT3DD p = ConicForward(*t, lon, lat);
                const tagOV_POINT3DD back = ConicInverse(*t, p.x, p.y);
                EXPECT_NEAR(back.x, lon, 1e-9) << kind << " " << lat;
                EXPECT_NEAR(back.y, lat, 1e-9) << kind << " " << lat;
            }
        }
    }
    // Lambert azimuthal on the sphere, polar: the pole on the origin, the equator at radius
    // sqrt 2, nothing beyond radius 2.
    for (double lat0 : {90.0, -90.0}) {
        auto g = MakeProjected(35, {10, lat0, 0, 0}, kSphere);
        auto t = MakeConic(*g);
        const tagOV_POINT3DD pole = ConicForward(*t, 50.0, lat0);
        EXPECT_NEAR(std::hypot(pole.x, pole.y), 0.0, 1e-6);
        const tagOV_POINT3DD equator = ConicForward(*t, 50.0, 0.0);
        EXPECT_NEAR(std::hypot(equator.x, equator.y), std::sqrt(2.0) * kWgs84A, 1e-6);
        const tagOV_POINT3DD beyond = ConicInverse(*t, 2.01 * kWgs84A, 0.0);
        EXPECT_TRUE(std::isnan(beyond.y));
    }
}

TEST(ConicAzimuthalKinds, BipolarNoSkewTurnsThePlane)
{
    auto skewed = MakeProjected(7, {0, -90, 0, 0}, kSphere);
    auto turned = MakeProjected(7, {1, -90, 0, 0}, kSphere);
    auto s = MakeConic(*skewed);
    auto t = MakeConic(*turned);
    const double c = 0.6969152303867837, sn = 0.7171535133114361;
    for (const auto& q : {std::pair{-100.0, 40.0}, std::pair{-60.0, -20.0}, std::pair{-120.0, 10.0}}) {
        const tagOV_POINT3DD a = ConicForward(*s, q.first, q.second);
        const tagOV_POINT3DD b = ConicForward(*t, q.first, q.second);
        EXPECT_NEAR(b.x, -a.x * c - a.y * sn, 1e-6);
        EXPECT_NEAR(b.y, -a.y * c + a.x * sn, 1e-6);
    }
}

TEST(ConicAzimuthalKinds, SimpleConicDegenerateParallels)
{
    // Equal parallels give constants that are not numbers for Murdoch I and III; Murdoch II still
    // works. A southern Murdoch II cone (n < 0) returns its points.
    for (int kind : {71, 73}) {
        auto g = MakeProjected(kind, {0.7, 0.7, 0, 40, 0, 0}, kSphere);
        const tagOV_POINT3DD p = ConicForward(*MakeConic(*g), 10.0, 30.0);
        EXPECT_TRUE(std::isnan(p.x) || std::isnan(p.y)) << kind;
    }
    auto equal = MakeProjected(72, {0.7, 0.7, 0, 40, 0, 0}, kSphere);
    const tagOV_POINT3DD p = ConicForward(*MakeConic(*equal), 10.0, 30.0);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    // Murdoch II puts a parallel at rhoC + tan(sigma - phi): its map ends 90 degrees from sigma.
    auto southern = MakeProjected(72, {-0.5, -0.8, 10, -40, 1000, 2000}, kSphere);
    EXPECT_LE(RoundTrip(*southern, kSphere, -150, 150, -85, 40, 5), 1e-9);
}

TEST(ConicAzimuthalKinds, WorldPolyconicSheets)
{
    // The meridians lambda1 from the central one are true to scale between the two standard
    // parallels: 2 degrees for a mean parallel up to 60, 4 up to 76, 8 beyond.
    struct Case {
        double phi1, phi2, lambda1;
    };
    const Case cases[] = {{58, 62, 2}, {-62, -58, 2}, {59, 63, 4}, {75, 79, 8}, {-79, -75, 8}};
    const double f = 1.0 / kWgs84InvF;
    auto en = MeridianDistanceCoefficients(2.0 * f - f * f);
    for (const Case& c : cases) {
        auto g = MakeProjected(33, {c.phi1, c.phi2, 0, 0, 0});
        auto t = MakeConic(*g);
        const double arc = kWgs84A * std::fabs(MeridianDistance(c.phi2 * kDeg, std::sin(c.phi2 * kDeg),
                                                                std::cos(c.phi2 * kDeg), en.get()) -
                                               MeridianDistance(c.phi1 * kDeg, std::sin(c.phi1 * kDeg),
                                                                std::cos(c.phi1 * kDeg), en.get()));
        for (double lambda1 : {2.0, 4.0, 8.0}) {
            const tagOV_POINT3DD a = ConicForward(*t, lambda1, c.phi1);
            const tagOV_POINT3DD b = ConicForward(*t, lambda1, c.phi2);
            const double error = std::fabs(std::hypot(b.x - a.x, b.y - a.y) - arc);
            if (lambda1 == c.lambda1)
                EXPECT_LT(error, 1e-6) << c.phi1 << " " << lambda1;
            else
                EXPECT_GT(error, 1.0) << c.phi1 << " " << lambda1;
        }
        // The parallels in either order are the same sheet.
        auto swapped = MakeProjected(33, {c.phi2, c.phi1, 0, 0, 0});
        const tagOV_POINT3DD p = ConicForward(*t, 1.5, c.phi1 + 1.0);
        const tagOV_POINT3DD q = ConicForward(*MakeConic(*swapped), 1.5, c.phi1 + 1.0);
        EXPECT_EQ(p.x, q.x);
        EXPECT_EQ(p.y, q.y);
    }
}

TEST(ConicAzimuthalKinds, WorldPolyconicEquator)
{
    // A sheet that touches the equator from the south (its northern parallel is 0) and one that
    // spans it: the equator lies where its neighbouring parallels lead, not on y = 0. A sheet
    // that starts at the equator keeps it on y = 0. (Within a few 1e-7 rad of the equator the
    // formula's circle radius 1 / tan phi swamps its own precision; only a sheet bounded by the
    // equator inverts points on it.)
    struct Case {
        double phi1, phi2;
    };
    for (const Case& c : {Case{-4, 0}, Case{-10, 20}, Case{0, 4}}) {
        auto g = MakeProjected(33, {c.phi1, c.phi2, 0, 0, 0});
        auto t = MakeConic(*g);
        for (double lon : {0.0, 1.5, -5.0}) {
            const tagOV_POINT3DD on = ConicForward(*t, lon, 0.0);
            const tagOV_POINT3DD above = ConicForward(*t, lon, 1e-5);
            const tagOV_POINT3DD below = ConicForward(*t, lon, -1e-5);
            // 1e-5 rad is 64 m of meridian.
            EXPECT_LT(std::hypot(on.x - above.x, on.y - above.y), 70.0) << c.phi1 << " " << lon;
            EXPECT_LT(std::hypot(on.x - below.x, on.y - below.y), 70.0) << c.phi1 << " " << lon;
            if (c.phi1 == 0.0 || c.phi2 == 0.0) {
                const tagOV_POINT3DD back = ConicInverse(*t, on.x, on.y);
                EXPECT_NEAR(back.x, lon, 1e-9) << c.phi1;
                EXPECT_NEAR(back.y, 0.0, 1e-9) << c.phi1;
            }
            if (c.phi1 == 0.0) {
                EXPECT_NEAR(on.x, kWgs84A * lon * kDeg, 1e-6);
                EXPECT_EQ(on.y, 0.0);
            }
        }
    }
}

TEST(ConicAzimuthalKinds, WorldPolyconicInverseAlwaysEnds)
{
    // Off the sheet the secant steps may never settle: they end after a bounded number, with no
    // point. The whole central meridian settles, in well under a second; the watchdog only
    // guards the run against hanging the test.
    struct Work {
        std::unique_ptr<CGeoInfo> system = MakeProjected(33, {30, 50, 10, 0, 0});
        std::vector<tagOV_POINT3DD> points;
        std::promise<void> done;
    };
    auto work = std::make_shared<Work>();
    for (double y = -2e6; y <= 6e6; y += 1e5)
        work->points.push_back({0.0, y, 0.0});
    work->points.push_back({kWgs84A * kPi / 2.0, 3.5e6, 0.0});   // 90 degrees off the sheet
    work->points.push_back({-kWgs84A * kPi, 0.0, 0.0});
    std::future<void> finished = work->done.get_future();
    std::thread([work] {
        std::unique_ptr<Transformer> t(CreateTransformer(work->system.get(), nullptr));
        t->ToGeodetic(work->points.data(), static_cast<int>(work->points.size()));
        work->done.set_value();
    }).detach();
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the inverse hangs";
    const size_t n = work->points.size();
    for (size_t i = 0; i + 2 < n; ++i) {
        EXPECT_NEAR(work->points[i].x, 10.0 * kDeg, 1e-15) << i;
        EXPECT_TRUE(std::isfinite(work->points[i].y)) << i;
    }
    EXPECT_TRUE(Failed(work->points[n - 2]));
    EXPECT_TRUE(Failed(work->points[n - 1]));
}

TEST(ConicAzimuthalKinds, PolyconicAndSinusoidalEdgeCases)
{
    for (const Earth& earth : {Earth(), kSphere}) {
        // The polyconic origin is the false origin; with phi0 = 0 the equator keeps x = a lambda.
        auto g = MakeProjected(59, {10, 30, 1000, 2000}, earth);
        auto t = MakeConic(*g);
        const tagOV_POINT3DD o = ConicForward(*t, 10.0, 30.0);
        EXPECT_NEAR(o.x, 1000.0, 1e-8);
        EXPECT_NEAR(o.y, 2000.0, 1e-8);
        auto equatorial = MakeProjected(59, {10, 0, 0, 0}, earth);
        auto e = MakeConic(*equatorial);
        const tagOV_POINT3DD q = ConicForward(*e, 40.0, 0.0);
        EXPECT_NEAR(q.x, kWgs84A * 30 * kDeg, 1e-8);
        EXPECT_EQ(q.y, 0.0);
        // The inverse of a point on the equator's line answers latitude 0 and lambda0 + x.
        const tagOV_POINT3DD back = ConicInverse(*e, kWgs84A * 0.5, 1e-10 * kWgs84A * 0.5);
        EXPECT_EQ(back.y, 0.0);
        EXPECT_NEAR(back.x, 10.0 + 0.5 / kDeg, 1e-12);

        // The sinusoidal has no false origin: parameters 1 to 3 change nothing.
        auto plain = MakeProjected(28, {10}, earth);
        auto offset = MakeProjected(28, {10, 1000, 2000, 3000}, earth);
        const tagOV_POINT3DD a = ConicForward(*MakeConic(*plain), 40.0, 30.0);
        const tagOV_POINT3DD b = ConicForward(*MakeConic(*offset), 40.0, 30.0);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        const tagOV_POINT3DD origin = ConicForward(*MakeConic(*offset), 10.0, 0.0);
        EXPECT_EQ(origin.x, 0.0);
        EXPECT_EQ(origin.y, 0.0);
    }
    // The ellipsoidal sinusoidal inverse: a footpoint on the pole (within 1e-10) answers lambda0;
    // beyond the pole there is no longitude, and the point gets none.
    auto g = MakeProjected(28, {10});
    auto t = MakeConic(*g);
    // A tenth of a millimetre beyond the pole's northing is 1.6e-11 rad of meridian.
    const tagOV_POINT3DD pole = ConicForward(*t, 10.0, 90.0);
    const tagOV_POINT3DD atPole = ConicInverse(*t, 5e5, pole.y + 1e-4);
    EXPECT_NEAR(atPole.x, 10.0, 1e-12);
    EXPECT_NEAR(atPole.y, 90.0, 1e-8);
    EXPECT_TRUE(Failed(ConicInverse(*t, 5e5, pole.y + 1.0)));
}

TEST(ConicAzimuthalKinds, MendedBonneAndCassini)
{
    // Bonne with a southern standard parallel returns every point, as with a northern one.
    for (double phi1 : {-40.0, -10.0, 40.0}) {
        for (const Earth& earth : {Earth(), kSphere}) {
            auto g = MakeProjected(8, {phi1, 10, 1000, 2000}, earth);
            EXPECT_LE(RoundTrip(*g, earth, -165, 185, -85, 85, 5), 1e-9) << phi1;
        }
    }
    // Bonne beyond the pole on the ellipsoid has no point; on the sphere with phi1 = 90 degrees
    // cot phi1 = 0 and the pole lies on the origin.
    auto bonne = MakeProjected(8, {40, 10, 0, 0});
    auto t = MakeConic(*bonne);
    const tagOV_POINT3DD pole = ConicForward(*t, 10.0, 90.0);
    EXPECT_NEAR(ConicInverse(*t, 0.0, pole.y).y, 90.0, 1e-9);
    EXPECT_TRUE(Failed(ConicInverse(*t, 0.0, pole.y + 1000.0)));
    auto polarBonne = MakeProjected(8, {90, 10, 0, 0}, kSphere);
    const tagOV_POINT3DD origin = ConicForward(*MakeConic(*polarBonne), 50.0, 90.0);
    EXPECT_EQ(origin.x, 0.0);
    EXPECT_EQ(origin.y, 0.0);

    // Cassini, Snyder's worked example on Clarke 1866 (published to the centimetre).
    Earth clarke;
    clarke.a = 6378206.4;
    clarke.invF = 294.9786982;
    auto cassini = MakeProjected(9, {-75, 40, 0, 0}, clarke);
    const tagOV_POINT3DD p = ConicForward(*MakeConic(*cassini), -73.0, 43.0);
    EXPECT_NEAR(p.x, 163071.13, 0.006);
    EXPECT_NEAR(p.y, 335127.59, 0.006);
}

TEST(ConicAzimuthalKinds, ForwardThenInverseReturnsEveryPoint)
{
    // Every kind except the bipolar conic, whose forward and inverse are not each other's.
    struct Case {
        const char* what;
        int kind;
        std::vector<double> params;
        double lon0, lon1, lat0, lat1, step;
        bool ellipsoidToo;
    };
    const std::vector<Case> cases = {
        {"Albers", 4, {20, 60, -96, 40, 1000, 2000}, -170, -20, -60, 85, 5, true},
        {"Lambert equal-area conic", 5, {0, 30, 10, 40, 1000, 2000}, -165, 185, -80, 85, 5, true},
        {"Lambert equal-area conic, south", 5, {1, -30, 10, -40, 1000, 2000}, -165, 185, -85, 80, 5, true},
        {"azimuthal equidistant", 6, {10, 45, 1000, 2000}, -150, 170, -40, 85, 5, false},
        {"azimuthal equidistant near its centre", 6, {10, 45, 1000, 2000}, 7, 13, 42, 48, 0.5, true},
        {"azimuthal equidistant, polar", 6, {10, -90, 1000, 2000}, -165, 185, -90, 70, 5, true},
        // The ellipsoidal Cassini runs on series both ways, which keep to each other within
        // about 2 degrees of the central meridian.
        {"Cassini", 9, {10, 30, 1000, 2000}, 8, 12, 0, 70, 1, true},
        {"Cassini on a sphere", 9, {10, 30, 1000, 2000}, -60, 80, -80, 80, 5, false},
        {"equidistant conic", 23, {20, 60, 10, 40, 1000, 2000}, -165, 185, -80, 85, 5, true},
        {"Lambert conformal conic", 36, {33, 45, -96, 23, 1000, 2000, 0.9999}, -175, -15, -60, 85, 5, true},
        {"gnomonic", 31, {10, 45, 1000, 2000}, -30, 50, 10, 85, 5, false},
        {"Lambert azimuthal", 35, {10, 45, 1000, 2000}, -150, 170, -40, 85, 5, true},
        {"Lambert azimuthal, polar", 35, {10, 90, 1000, 2000}, -165, 185, -60, 90, 5, true},
        {"world polyconic", 33, {30, 50, 10, 1000, 2000}, 4, 16, 28, 52, 1, true},
        {"polyconic", 59, {10, 30, 1000, 2000}, -30, 50, -80, 80, 5, true},
        {"sinusoidal", 28, {10}, -165, 185, -85, 85, 5, true},
        {"Tissot", 70, {0.5, 1.0, 10, 40, 1000, 2000}, -165, 185, -80, 85, 5, false},
        {"Murdoch I", 71, {0.5, 1.0, 10, 40, 1000, 2000}, -165, 185, -80, 85, 5, false},
        {"Murdoch II", 72, {0.5, 1.0, 10, 40, 1000, 2000}, -165, 185, -45, 85, 5, false},
        {"Murdoch III", 73, {0.5, 1.0, 10, 40, 1000, 2000}, -165, 185, -80, 85, 5, false},
        {"Euler", 74, {0.5, 1.0, 10, 40, 1000, 2000}, -165, 185, -80, 85, 5, false},
        {"Vitkovsky I", 75, {-0.5, -1.0, 10, -40, 1000, 2000}, -165, 185, -85, 80, 5, false},
    };
    for (const Case& c : cases) {
        for (bool ellipsoid : {false, true}) {
            if (ellipsoid && !c.ellipsoidToo)
                continue;
            const Earth earth = ellipsoid ? Earth() : kSphere;
            auto g = MakeProjected(c.kind, c.params, earth);
            EXPECT_LE(RoundTrip(*g, earth, c.lon0, c.lon1, c.lat0, c.lat1, c.step), 1e-9)
                << c.what << (ellipsoid ? " on WGS 84" : " on a sphere");
        }
    }
}
