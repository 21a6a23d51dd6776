// The cylindrical, oblique, stereographic and perspective kinds on their edge cases and
// published values: Mercator, Miller, cylindrical equal-area, equirectangular, Gall, Laborde,
// Hotine, oblique cylindrical equal-area, the modified stereographic kinds, the New Zealand Map
// Grid, the near-sided and tilted perspectives, oblated equal-area, orthographic, the space
// oblique Mercator for Landsat, the stereographic and the universal polar stereographic.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "TransformTestSupport.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"
#include "geo/AngleConstants.h"

namespace {

using ov::kPi;

std::unique_ptr<Transformer> Make(CGeoInfo& g)
{
    return std::unique_ptr<Transformer>(CreateTransformer(&g, nullptr));
}

// Geodetic degrees to the system, through the transformer alone.
tagOV_POINT3DD Forward(const Transformer& t, double lonDeg, double latDeg)
{
    tagOV_POINT3DD p{lonDeg * kDeg, latDeg * kDeg, 7.0};
    EXPECT_EQ(t.FromGeodetic(&p, 1), 1);
    EXPECT_EQ(p.z, 7.0);
    return p;
}

// The system to geodetic radians.
tagOV_POINT3DD Inverse(const Transformer& t, double x, double y)
{
    tagOV_POINT3DD p{x, y, 7.0};
    EXPECT_EQ(t.ToGeodetic(&p, 1), 1);
    EXPECT_EQ(p.z, 7.0);
    return p;
}

bool IsHuge(const tagOV_POINT3DD& p)
{
    return p.x == HUGE_VAL && p.y == HUGE_VAL;
}

Earth Clarke1866()
{
    Earth e;
    e.a = 6378206.4;
    e.invF = 294.9786982;
    return e;
}

Earth International()
{
    Earth e;
    e.a = 6378388.0;
    e.invF = 297.0;
    return e;
}

// Distance in metres on the sphere of radius a between two geodetic points in radians.
double GroundMetres(double lon0, double lat0, double lon1, double lat1, double a = kWgs84A)
{
    const double dLon = std::remainder(lon1 - lon0, 2.0 * kPi);
    return a * std::hypot(lat1 - lat0, dLon * std::cos(0.5 * (lat0 + lat1)));
}

}  // namespace

TEST(CylindricalAzimuthalKinds, EveryKindIsEnteredAndBuildsOnEllipsoidAndSphere)
{
    const int kinds[] = {2, 3, 11, 22, 26, 34, 38, 42, 43, 44, 45, 46, 47, 53, 54, 55, 56, 57, 58, 77, 78};
    for (int kind : kinds) {
        EXPECT_NE(ProjectionKindTable::Factory(kind), nullptr) << kind;
        for (const Earth& earth : {Earth(), Sphere(6370997.0)}) {
            auto g = MakeProjected(kind, {1.0, 10.0, 20.0, 30.0, 40.0, 0.5, 0.6, 0.7, 0.9}, earth);
            EXPECT_NE(Make(*g), nullptr) << kind;
        }
    }
}

TEST(MercatorKind, OriginScaleAndPoles)
{
    // The origin is the false origin, and back.
    for (const Earth& earth : {Earth(), Sphere(6370997.0)}) {
        auto g = MakeProjected(2, {10.0, 30.0, 1000.0, 2000.0}, earth);
        auto t = Make(*g);
        const tagOV_POINT3DD p = Forward(*t, 10.0, 0.0);
        EXPECT_EQ(p.x, 1000.0);
        EXPECT_NEAR(p.y, 2000.0, 1e-9);
        const tagOV_POINT3DD q = Inverse(*t, 1000.0, 2000.0);
        EXPECT_NEAR(q.x, 10.0 * kDeg, 1e-15);
        EXPECT_EQ(q.y, 0.0);
    }
    // phi_ts = 0 gives k0 = 1; +-60 degrees on the sphere gives k0 = 0.5.
    struct Case {
        double phiTs;
        double k0;
    };
    for (const Case c : {Case{0.0, 1.0}, Case{60.0, 0.5}, Case{-60.0, 0.5}}) {
        auto g = MakeProjected(2, {0.0, c.phiTs, 500.0, 0.0}, Sphere(1000.0));
        const tagOV_POINT3DD p = Forward(*Make(*g), 40.0, 0.0);
        EXPECT_NEAR(p.x, 500.0 + 40.0 * kDeg * 1000.0 * c.k0, 1e-10) << c.phiTs;
    }
    // At the poles: a large finite northing on the sphere's north pole, minus infinity at its
    // south pole, plus infinity on the ellipsoid's north pole; every call succeeds.
    auto sphere = MakeProjected(2, {0.0, 0.0, 0.0, 0.0}, Sphere(1.0));
    auto ts = Make(*sphere);
    const tagOV_POINT3DD north = Forward(*ts, 5.0, 90.0);
    EXPECT_TRUE(std::isfinite(north.y));
    EXPECT_GT(north.y, 30.0);
    const tagOV_POINT3DD south = Forward(*ts, 5.0, -90.0);
    EXPECT_EQ(south.y, -std::numeric_limits<double>::infinity());
    EXPECT_NEAR(south.x, 5.0 * kDeg, 1e-15);
    auto ellipsoid = MakeProjected(2, {0.0, 0.0, 0.0, 0.0});
    EXPECT_EQ(Forward(*Make(*ellipsoid), 5.0, 90.0).y, std::numeric_limits<double>::infinity());
}

TEST(MillerCylindricalKind, PolesAndRadiusA)
{
    // On an ellipsoid the kind is the sphere of radius a.
    auto g = MakeProjected(42, {0.0, 0.0, 0.0});
    auto t = Make(*g);
    for (double sign : {1.0, -1.0}) {
        const tagOV_POINT3DD p = Forward(*t, 0.0, sign * 90.0);
        EXPECT_NEAR(p.y / kWgs84A, sign * 1.25 * std::log(std::tan(81.0 * kDeg)), 1e-15);
        EXPECT_NEAR(p.y / kWgs84A, sign * 2.30341, 5e-6);
        EXPECT_NEAR(Inverse(*t, 0.0, p.y).y, sign * kPi / 2, 1e-15);
    }
    EXPECT_NEAR(Forward(*t, 90.0, 0.0).x, kWgs84A * kPi / 2, 1e-6);
}

TEST(CylindricalEqualAreaKind, ScaleSnapAndOutsideTheMap)
{
    // phi_ts = 0: k0 = 1 and y = sin phi on a sphere; phi_ts = 30: k0 = cos 30.
    auto g0 = MakeProjected(11, {0.0, 0.0, 0.0, 0.0}, Sphere(1.0));
    const tagOV_POINT3DD p0 = Forward(*Make(*g0), 30.0, 40.0);
    EXPECT_NEAR(p0.x, 30.0 * kDeg, 1e-15);
    EXPECT_NEAR(p0.y, std::sin(40.0 * kDeg), 1e-15);
    auto g30 = MakeProjected(11, {0.0, 30.0, 0.0, 0.0}, Sphere(1.0));
    auto t30 = Make(*g30);
    const tagOV_POINT3DD p30 = Forward(*t30, 30.0, 40.0);
    EXPECT_NEAR(p30.x, 0.8660254037844387 * 30.0 * kDeg, 1e-15);
    EXPECT_NEAR(p30.y, std::sin(40.0 * kDeg) / 0.8660254037844387, 1e-15);
    const tagOV_POINT3DD back = Inverse(*t30, p30.x, p30.y);
    EXPECT_NEAR(back.x, 30.0 * kDeg, 1e-15);
    EXPECT_NEAR(back.y, 40.0 * kDeg, 1e-15);

    // |y k0| between 1 and 1 + 1e-12 snaps to a pole; beyond, the point has no place on the map.
    const double top = 1.0 / 0.8660254037844387;
    EXPECT_EQ(Inverse(*t30, 0.1, top * (1.0 + 5e-13)).y, kPi / 2);
    EXPECT_EQ(Inverse(*t30, 0.1, -top * (1.0 + 5e-13)).y, -kPi / 2);
    EXPECT_TRUE(IsHuge(Inverse(*t30, 0.1, top * (1.0 + 1e-9))));
    EXPECT_TRUE(IsHuge(Inverse(*t30, 0.1, -2.0)));

    // On the ellipsoid beyond the map the latitude is not a number; the call still succeeds.
    auto e = MakeProjected(11, {0.0, 30.0, 0.0, 0.0});
    auto te = Make(*e);
    EXPECT_TRUE(std::isnan(Inverse(*te, 0.0, 2.0 * kWgs84A).y));
}

TEST(EquidistantAndGallCylindricalKinds, PlateCarreeRadiansAndPoles)
{
    // phi_ts = 0 is the plate carree.
    auto plate = MakeProjected(22, {0.0, 0.0, 0.0, 0.0}, Sphere(1.0));
    const tagOV_POINT3DD p = Forward(*Make(*plate), 50.0, -20.0);
    EXPECT_NEAR(p.x, 50.0 * kDeg, 1e-15);
    EXPECT_NEAR(p.y, -20.0 * kDeg, 1e-15);
    // Parameter 1 is radians as stored: 0.5 means cos 0.5.
    auto radians = MakeProjected(22, {0.0, 0.5, 100.0, 200.0}, Sphere(1.0));
    auto tr = Make(*radians);
    const tagOV_POINT3DD r = Forward(*tr, 50.0, -20.0);
    EXPECT_NEAR(r.x, 100.0 + std::cos(0.5) * 50.0 * kDeg, 1e-12);
    const tagOV_POINT3DD rb = Inverse(*tr, r.x, r.y);
    EXPECT_NEAR(rb.x, 50.0 * kDeg, 1e-12);
    EXPECT_NEAR(rb.y, -20.0 * kDeg, 1e-12);

    // Gall: the pole at 1.7071067811865475 a, and back.
    auto gall = MakeProjected(26, {0.0, 0.0, 0.0}, Sphere(1.0));
    auto tg = Make(*gall);
    const tagOV_POINT3DD g = Forward(*tg, 0.0, 90.0);
    EXPECT_NEAR(g.y, 1.7071067811865475, 1e-15);
    EXPECT_NEAR(Inverse(*tg, 0.0, g.y).y, kPi / 2, 1e-15);
}

TEST(LabordeKind, OriginRotationAndEquatorialOrigin)
{
    const std::vector<double> madagascar = {46.437229, -18.9, 18.9 * kDeg, 400000.0, 800000.0, 0.9995};
    auto g = MakeProjected(34, madagascar, International());
    auto t = Make(*g);
    const tagOV_POINT3DD origin = Forward(*t, 46.437229, -18.9);
    EXPECT_NEAR(origin.x, 400000.0, 1e-6);
    EXPECT_NEAR(origin.y, 800000.0, 1e-6);
    const tagOV_POINT3DD back = Inverse(*t, 400000.0, 800000.0);
    EXPECT_NEAR(back.x, 46.437229 * kDeg, 1e-12);
    EXPECT_NEAR(back.y, -18.9 * kDeg, 1e-12);
    // The series meet each other within a decimetre over the island.
    for (double lon : {43.5, 47.0, 50.5}) {
        for (double lat : {-25.5, -19.0, -12.5}) {
            const tagOV_POINT3DD p = Forward(*t, lon, lat);
            const tagOV_POINT3DD q = Inverse(*t, p.x, p.y);
            EXPECT_LT(GroundMetres(lon * kDeg, lat * kDeg, q.x, q.y), 0.1) << lon << " " << lat;
        }
    }
    // Without an azimuth the rotation vanishes: a point on the central meridian stays on it.
    std::vector<double> unrotated = madagascar;
    unrotated[2] = 0.0;
    auto u = MakeProjected(34, unrotated, International());
    EXPECT_NEAR(Forward(*Make(*u), 46.437229, -15.0).x, 400000.0, 1e-6);
    // An origin on the equator gives points that are not numbers.
    std::vector<double> equator = madagascar;
    equator[1] = 0.0;
    auto e = MakeProjected(34, equator, International());
    EXPECT_TRUE(std::isnan(Forward(*Make(*e), 47.0, -19.0).x));
}

TEST(HotineObliqueMercatorKind, ModesCentreAndSouthernOrigin)
{
    // Azimuth mode: the centre maps to the false origin, for centres north and south.
    for (double lat0 : {46.0, -35.0, 0.0}) {
        auto g = MakeProjected(3, {1.0, 30.0, 10.0, 0.0, 0.0, lat0, 1000.0, 2000.0, 0.9996});
        auto t = Make(*g);
        const tagOV_POINT3DD c = Forward(*t, 10.0, lat0);
        EXPECT_NEAR(c.x, 1000.0, 1e-6) << lat0;
        EXPECT_NEAR(c.y, 2000.0, 1e-6) << lat0;
        for (double dLon : {-4.0, 3.0}) {
            for (double dLat : {-3.0, 2.0}) {
                const tagOV_POINT3DD p = Forward(*t, 10.0 + dLon, lat0 + dLat);
                const tagOV_POINT3DD q = Inverse(*t, p.x, p.y);
                EXPECT_NEAR(q.x, (10.0 + dLon) * kDeg, 1e-11);
                EXPECT_NEAR(q.y, (lat0 + dLat) * kDeg, 1e-11);
            }
        }
    }
    // With the centre on the equator the line's azimuth is the grid's: a point along the central
    // line (here due north on a sphere, azimuth 0) lies on x = 0.
    auto equatorial = MakeProjected(3, {1.0, 0.0, 10.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0}, Sphere(1.0));
    const tagOV_POINT3DD north = Forward(*Make(*equatorial), 10.0, 30.0);
    EXPECT_NEAR(north.x, 0.0, 1e-15);
    EXPECT_NEAR(north.y, 30.0 * kDeg, 1e-15);
    // Within 1e-7 of a quarter turn from the origin (cos B lambda' below 1e-7) u is A B lambda':
    // here pi / 2 also south of the equator, where the arc tangent would give -pi / 2.
    const tagOV_POINT3DD quarter = Forward(*Make(*equatorial), 100.0, -30.0);
    EXPECT_NEAR(quarter.y, kPi / 2, 1e-15);

    // Parameter 0 of 1.0000001 is the two-point mode: parameters 3 and 4 then matter.
    auto twoPoint = MakeProjected(3, {1.0000001, -120.0, 30.0, -80.0, 45.0, 40.0, 0.0, 0.0, 1.0});
    auto azimuth = MakeProjected(3, {1.0, -120.0, 30.0, -80.0, 45.0, 40.0, 0.0, 0.0, 1.0});
    const tagOV_POINT3DD a = Forward(*Make(*twoPoint), -100.0, 40.0);
    const tagOV_POINT3DD b = Forward(*Make(*azimuth), -100.0, 40.0);
    EXPECT_GT(std::hypot(a.x - b.x, a.y - b.y), 1000.0);
    // In the two-point mode both points lie on the central line: with no false origin, on one
    // line through the origin of the grid.
    auto tp = Make(*twoPoint);
    const tagOV_POINT3DD p1 = Forward(*tp, -120.0, 30.0);
    const tagOV_POINT3DD p2 = Forward(*tp, -80.0, 45.0);
    EXPECT_NEAR((p1.x * p2.y - p1.y * p2.x) / (std::hypot(p1.x, p1.y) * std::hypot(p2.x, p2.y)), 0.0, 1e-12);
    EXPECT_LT(p1.x * p2.x + p1.y * p2.y, 0.0);   // on either side of the centre

    // Two equal points are accepted and give points that are not finite.
    auto same = MakeProjected(3, {0.0, 10.0, 40.0, 10.0, 40.0, 40.0, 0.0, 0.0, 1.0});
    const tagOV_POINT3DD s = Forward(*Make(*same), 11.0, 41.0);
    EXPECT_FALSE(std::isfinite(s.x) && std::isfinite(s.y));
}

TEST(ObliqueCylindricalEqualAreaKind, CentreCentralLineAndAzimuthQuadrant)
{
    // alpha = 45: the centre maps to (0, 0) and the great circle through it at azimuth 45 to y = 0.
    auto g45 = MakeProjected(56, {1.0, 45.0, 20.0, 0.0, 0.0, 0.0, 0.0, 1.0}, Sphere(1.0));
    auto t45 = Make(*g45);
    const tagOV_POINT3DD c = Forward(*t45, 20.0, 0.0);
    EXPECT_NEAR(c.x, 0.0, 1e-15);
    EXPECT_NEAR(c.y, 0.0, 1e-15);
    // Along the line from the centre at azimuth 45: sin phi = sin s cos 45,
    // tan(lambda - lambda_c) = sin s sin 45 / cos s ... at distance s = 1 rad.
    const double s = 1.0;
    const double lat = std::asin(std::sin(s) * std::cos(kPi / 4));
    const double dLon = std::atan2(std::sin(s) * std::sin(kPi / 4), std::cos(s));
    const tagOV_POINT3DD onLine = Forward(*t45, 20.0 + dLon / kDeg, lat / kDeg);
    EXPECT_NEAR(onLine.y, 0.0, 1e-14);
    EXPECT_NEAR(onLine.x, 1.0, 1e-14);   // a k0 from the centre's image
    const tagOV_POINT3DD back = Inverse(*t45, onLine.x, onLine.y);
    EXPECT_NEAR(back.x, 20.0 * kDeg + dLon, 1e-12);
    EXPECT_NEAR(back.y, lat, 1e-12);

    // alpha = 120: the pole lies on the other side and the centre maps to x = pi a k0.
    auto g120 = MakeProjected(56, {1.0, 120.0, 20.0, 0.0, 0.0, 0.0, 0.0, 2.0}, Sphere(1.0));
    const tagOV_POINT3DD c120 = Forward(*Make(*g120), 20.0, 0.0);
    EXPECT_NEAR(c120.x, kPi * 2.0, 1e-14);
    EXPECT_NEAR(c120.y, 0.0, 1e-15);

    // Round trip away from the graticule's poles, both modes, with a false origin and k0.
    auto twoPoint = MakeProjected(56, {0.0, 10.0, 20.0, 60.0, 50.0, 1000.0, 2000.0, 0.9}, Sphere(6370997.0));
    for (auto* g : {g45.get(), twoPoint.get()}) {
        auto t = Make(*g);
        for (double lon : {0.0, 25.0, 50.0}) {
            for (double lat : {-30.0, 10.0, 40.0}) {
                const tagOV_POINT3DD p = Forward(*t, lon, lat);
                const tagOV_POINT3DD q = Inverse(*t, p.x, p.y);
                EXPECT_NEAR(q.x, lon * kDeg, 1e-9) << lon << " " << lat;
                EXPECT_NEAR(q.y, lat * kDeg, 1e-9) << lon << " " << lat;
            }
        }
    }
    // Beyond |y k0| = 1 the inverse is not a number.
    EXPECT_TRUE(std::isnan(Inverse(*t45, 0.0, 1.5).y));
}

TEST(ModifiedStereographicKinds, CentresAxesAndVariants)
{
    struct Centre {
        int kind;
        double lon, lat;
    };
    const Centre centres[] = {{44, -165.0, -10.0}, {43, 20.0, 18.0}, {45, -96.0, 39.0}, {47, -120.0, 45.0},
                              {46, -152.0, 64.0}};
    for (const Centre& c : centres) {
        for (const Earth& earth : {Clarke1866(), Sphere(6370997.0)}) {
            auto g = MakeProjected(c.kind, {}, earth);
            auto t = Make(*g);
            ASSERT_NE(t, nullptr);
            // The origin inverts exactly to the centre.
            const tagOV_POINT3DD q = Inverse(*t, 0.0, 0.0);
            EXPECT_NEAR(q.x, c.lon * kDeg, 1e-15) << c.kind;
            EXPECT_NEAR(q.y, c.lat * kDeg, 1e-15) << c.kind;
            // The centre maps to the origin on a sphere, and for 47 and 46 on an ellipsoid too;
            // 44, 43 and 45 put it slightly off on an ellipsoid.
            const tagOV_POINT3DD p = Forward(*t, c.lon, c.lat);
            const double off = std::hypot(p.x, p.y);
            if (earth.invF == 0.0 || c.kind == 47 || c.kind == 46) {
                EXPECT_LT(off, 1e-6) << c.kind;
            } else {
                EXPECT_GT(off, 1.0) << c.kind;
                EXPECT_LT(off, 50000.0) << c.kind;
            }
            // Round trip near the centre.
            const tagOV_POINT3DD r = Forward(*t, c.lon + 3.0, c.lat - 2.0);
            const tagOV_POINT3DD s = Inverse(*t, r.x, r.y);
            EXPECT_NEAR(s.x, (c.lon + 3.0) * kDeg, 1e-10) << c.kind;
            EXPECT_NEAR(s.y, (c.lat - 2.0) * kDeg, 1e-10) << c.kind;
        }
    }
    // Kind 45 keeps 6 370 997 m whatever the spheroid's axis; kind 47 uses its sphere variant on
    // any sphere and its Clarke 1866 variant on any ellipsoid, whatever their axes.
    auto a = MakeProjected(45, {}, Sphere(6370997.0));
    auto b = MakeProjected(45, {}, Sphere(1.0));
    EXPECT_EQ(Forward(*Make(*a), -90.0, 35.0).x, Forward(*Make(*b), -90.0, 35.0).x);
    auto s1 = MakeProjected(47, {}, Sphere(6370997.0));
    auto s2 = MakeProjected(47, {}, Sphere(2.0));
    auto e1 = MakeProjected(47, {}, Clarke1866());
    auto e2 = MakeProjected(47, {}, Earth());
    const tagOV_POINT3DD ps1 = Forward(*Make(*s1), -100.0, 40.0);
    const tagOV_POINT3DD ps2 = Forward(*Make(*s2), -100.0, 40.0);
    const tagOV_POINT3DD pe1 = Forward(*Make(*e1), -100.0, 40.0);
    const tagOV_POINT3DD pe2 = Forward(*Make(*e2), -100.0, 40.0);
    EXPECT_EQ(ps1.x, ps2.x);
    EXPECT_EQ(ps1.y, ps2.y);
    EXPECT_EQ(pe1.x, pe2.x);
    EXPECT_EQ(pe1.y, pe2.y);
    EXPECT_GT(std::hypot(ps1.x - pe1.x, ps1.y - pe1.y), 100.0);

    // Far outside its region the Newton iteration of Alaska does not settle: the point gets
    // HUGE_VAL and the batch still succeeds.
    auto alaska = MakeProjected(46, {}, Sphere(6370997.0));
    EXPECT_TRUE(IsHuge(Inverse(*Make(*alaska), 1.0e10, -1.0e10)));
}

TEST(NewZealandMapGridKind, PublishedOriginAndFixedAxis)
{
    // (173 E, 41 S) is exactly the false origin, in the projection's unit, and back.
    for (const Earth& earth : {International(), Earth(), Sphere(6370997.0)}) {
        for (int unit : {9001, 9003}) {
            auto g = MakeProjected(55, {}, earth, 0, unit);
            auto t = Make(*g);
            const tagOV_POINT3DD p = Forward(*t, 173.0, -41.0);
            const double perUnit = unit == 9001 ? 1.0 : 1200.0 / 3937.0;
            if (unit == 9001) {
                EXPECT_EQ(p.x, 2510000.0);
                EXPECT_EQ(p.y, 6023150.0);
            }
            EXPECT_NEAR(p.x, 2510000.0 / perUnit, 1e-6);
            EXPECT_NEAR(p.y, 6023150.0 / perUnit, 1e-6);
            const tagOV_POINT3DD q = Inverse(*t, p.x, p.y);
            EXPECT_NEAR(q.x, 173.0 * kDeg, 1e-15);
            EXPECT_NEAR(q.y, -41.0 * kDeg, 1e-15);
        }
    }
    // With the tag clear the results do not depend on the record's spheroid.
    auto intl = MakeProjected(55, {}, International());
    auto wgs = MakeProjected(55, {}, Earth());
    const tagOV_POINT3DD p1 = Forward(*Make(*intl), 175.5, -39.25);
    const tagOV_POINT3DD p2 = Forward(*Make(*wgs), 175.5, -39.25);
    EXPECT_EQ(p1.x, p2.x);
    EXPECT_EQ(p1.y, p2.y);
    // A point whose Newton iteration does not settle gets HUGE_VAL.
    EXPECT_TRUE(IsHuge(Inverse(*Make(*intl), 1.0e10, -1.0e10)));
}

TEST(PerspectiveKinds, CentreAspectsHorizonAndDisc)
{
    const double h = 35800000.0;
    // The centre is the false origin and back, in every aspect.
    for (double lat0 : {90.0, -90.0, 0.0, 40.0}) {
        for (int kind : {53, 54}) {
            auto g = MakeProjected(kind, {10.0, lat0, 100.0, 200.0, h, 0.0, 0.0}, Sphere(6370997.0));
            auto t = Make(*g);
            const tagOV_POINT3DD c = Forward(*t, 10.0, lat0);
            EXPECT_NEAR(c.x, 100.0, 1e-6) << kind << " " << lat0;
            EXPECT_NEAR(c.y, 200.0, 1e-6) << kind << " " << lat0;
            const tagOV_POINT3DD q = Inverse(*t, 100.0, 200.0);
            EXPECT_NEAR(q.y, lat0 * kDeg, 1e-15) << kind << " " << lat0;
            // A visible point and back.
            const double lat = lat0 > 80.0 ? 50.0 : lat0 < -80.0 ? -50.0 : lat0 + 20.0;
            const tagOV_POINT3DD p = Forward(*t, 30.0, lat);
            const tagOV_POINT3DD r = Inverse(*t, p.x, p.y);
            EXPECT_NEAR(r.x, 30.0 * kDeg, 1e-11) << kind << " " << lat0;
            EXPECT_NEAR(r.y, lat * kDeg, 1e-11) << kind << " " << lat0;
        }
    }
    // The aspects: on the north polar view the meridian of the centre points down the y axis,
    // on the south polar view up it.
    auto north = MakeProjected(53, {0.0, 90.0, 0.0, 0.0, h}, Sphere(1.0));
    auto south = MakeProjected(53, {0.0, -90.0, 0.0, 0.0, h}, Sphere(1.0));
    EXPECT_LT(Forward(*Make(*north), 0.0, 60.0).y, 0.0);
    EXPECT_GT(Forward(*Make(*south), 0.0, -60.0).y, 0.0);

    // Tilt 0 and azimuth 0 is the untilted view.
    auto plain = MakeProjected(53, {10.0, 40.0, 0.0, 0.0, h}, Sphere(1.0));
    auto untilted = MakeProjected(54, {10.0, 40.0, 0.0, 0.0, h, 0.0, 0.0}, Sphere(1.0));
    const tagOV_POINT3DD a = Forward(*Make(*plain), 25.0, 55.0);
    const tagOV_POINT3DD b = Forward(*Make(*untilted), 25.0, 55.0);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);

    // Beyond the horizon seen from h (cos z below 1 / p) the point is hidden: HUGE_VAL. The
    // antipode of the centre is one of them.
    for (int kind : {53, 54}) {
        auto g = MakeProjected(kind, {0.0, 0.0, 0.0, 0.0, h, 30.0, 45.0}, Sphere(6370997.0));
        auto t = Make(*g);
        const double p = 1.0 + h / 6370997.0;
        const double horizon = std::acos(1.0 / p) / kDeg;
        EXPECT_FALSE(IsHuge(Forward(*t, horizon - 0.01, 0.0))) << kind;
        EXPECT_TRUE(IsHuge(Forward(*t, horizon + 0.01, 0.0))) << kind;
        EXPECT_TRUE(IsHuge(Forward(*t, 180.0, 0.0))) << kind;
        // Outside the visible disc the inverse is not a number.
        const tagOV_POINT3DD outside = Inverse(*t, 0.0, 3.0 * 6370997.0);
        EXPECT_TRUE(std::isnan(outside.x) || std::isnan(outside.y)) << kind;
    }
}

TEST(OblatedEqualAreaKind, CentreRoundTripAndRotation)
{
    auto g = MakeProjected(57, {10.0, 30.0, 0.0, 0.0, 2.0, 1.0, 0.3}, Sphere(1.0));
    auto t = Make(*g);
    const tagOV_POINT3DD c = Forward(*t, 10.0, 30.0);
    EXPECT_NEAR(c.x, 0.0, 1e-7);
    EXPECT_NEAR(c.y, 0.0, 1e-7);
    for (double dLon : {-50.0, -10.0, 20.0, 45.0}) {
        for (double dLat : {-40.0, -5.0, 15.0, 35.0}) {
            if (GroundMetres(10.0 * kDeg, 30.0 * kDeg, (10.0 + dLon) * kDeg, (30.0 + dLat) * kDeg, 1.0) > kPi / 3)
                continue;   // within 60 degrees of the centre
            const tagOV_POINT3DD p = Forward(*t, 10.0 + dLon, 30.0 + dLat);
            const tagOV_POINT3DD q = Inverse(*t, p.x, p.y);
            EXPECT_NEAR(q.x, (10.0 + dLon) * kDeg, 1e-9) << dLon << " " << dLat;
            EXPECT_NEAR(q.y, (30.0 + dLat) * kDeg, 1e-9) << dLon << " " << dLat;
        }
    }
    // With m = n = 2 the oval is the azimuthal equal-area disc: theta stored as pi/6 turns it
    // by 30 degrees, a stored 30 by 30 radians (theta is radians as stored).
    auto disc = MakeProjected(57, {0.0, 0.0, 0.0, 0.0, 2.0, 2.0, 0.0}, Sphere(1.0));
    const tagOV_POINT3DD d = Forward(*Make(*disc), 20.0, 10.0);
    for (double theta : {kPi / 6, 30.0}) {
        auto turned = MakeProjected(57, {0.0, 0.0, 0.0, 0.0, 2.0, 2.0, theta}, Sphere(1.0));
        const tagOV_POINT3DD r = Forward(*Make(*turned), 20.0, 10.0);
        // Azimuths count clockwise from north: x = rho sin Az, y = rho cos Az.
        EXPECT_NEAR(r.x, d.x * std::cos(theta) + d.y * std::sin(theta), 1e-14) << theta;
        EXPECT_NEAR(r.y, d.y * std::cos(theta) - d.x * std::sin(theta), 1e-14) << theta;
    }
    // m = 0 is accepted and gives points that are not finite.
    auto zero = MakeProjected(57, {0.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0}, Sphere(1.0));
    const tagOV_POINT3DD z = Forward(*Make(*zero), 20.0, 10.0);
    EXPECT_FALSE(std::isfinite(z.x) && std::isfinite(z.y));
}

TEST(OrthographicKind, AspectsHiddenHemisphereAndDisc)
{
    // 89.99999 degrees is oblique; 89.999999999 (within 1e-10 rad of the pole) is north polar,
    // whose forward of the centre meridian's equator point is exactly y = -1; -90 is south polar.
    auto oblique = MakeProjected(58, {0.0, 89.99999, 0.0, 0.0}, Sphere(1.0));
    auto polar = MakeProjected(58, {0.0, 89.999999999, 0.0, 0.0}, Sphere(1.0));
    auto south = MakeProjected(58, {0.0, -90.0, 0.0, 0.0}, Sphere(1.0));
    EXPECT_NE(Forward(*Make(*oblique), 0.0, 0.0).y, -1.0);
    EXPECT_EQ(Forward(*Make(*polar), 0.0, 0.0).y, -1.0);
    EXPECT_EQ(Forward(*Make(*south), 0.0, 0.0).y, 1.0);
    EXPECT_TRUE(IsHuge(Forward(*Make(*polar), 0.0, -1.0)));
    EXPECT_TRUE(IsHuge(Forward(*Make(*south), 0.0, 1.0)));

    auto equatorial = MakeProjected(58, {10.0, 0.0, 0.0, 0.0}, Sphere(1.0));
    auto t = Make(*equatorial);
    // The far side is hidden: 120 degrees from the centre meridian on the equator, and the
    // limb itself still shows.
    EXPECT_TRUE(IsHuge(Forward(*t, 130.0, 0.0)));
    const tagOV_POINT3DD limb = Forward(*t, 100.0, 0.0);
    EXPECT_NEAR(limb.x, 1.0, 1e-15);
    // The inverse: the centre, a point on the rim within 1e-10 taken on it, one off the disc
    // hidden.
    const tagOV_POINT3DD c = Inverse(*t, 0.0, 0.0);
    EXPECT_NEAR(c.x, 10.0 * kDeg, 1e-15);
    EXPECT_EQ(c.y, 0.0);
    const tagOV_POINT3DD rim = Inverse(*t, 1.0 + 5e-11, 0.0);
    EXPECT_NEAR(rim.x, 100.0 * kDeg, 1e-12);
    EXPECT_EQ(rim.y, 0.0);
    EXPECT_TRUE(IsHuge(Inverse(*t, 2.0, 0.0)));
    // An oblique aspect round trip, and the disc's rim maps back onto the horizon.
    auto o = MakeProjected(58, {10.0, 50.0, 500.0, -300.0}, Sphere(6370997.0));
    auto to = Make(*o);
    const tagOV_POINT3DD p = Forward(*to, 40.0, 30.0);
    const tagOV_POINT3DD q = Inverse(*to, p.x, p.y);
    EXPECT_NEAR(q.x, 40.0 * kDeg, 1e-12);
    EXPECT_NEAR(q.y, 30.0 * kDeg, 1e-12);
}

TEST(SpaceObliqueMercatorKind, LandsatConstantsRoundTripAndParameters)
{
    // Landsat 5, path 30: lambda0 = 129.3 - 30 * 360 / 233 degrees, where the inverse puts the
    // origin of the grid; each further path moves it 360 / 233 degrees west.
    auto g = MakeProjected(38, {5.0, 30.0});
    auto t = Make(*g);
    ASSERT_NE(t, nullptr);
    const tagOV_POINT3DD origin = Inverse(*t, 0.0, 0.0);
    EXPECT_NEAR(origin.x / kDeg, 82.948069, 1e-6);
    EXPECT_NEAR(origin.y, 0.0, 1e-15);
    auto next = MakeProjected(38, {5.0, 31.0});
    const tagOV_POINT3DD here = Forward(*t, -95.0, 35.0);
    const tagOV_POINT3DD there = Forward(*Make(*next), -95.0 - 360.0 / 233.0, 35.0);
    EXPECT_NEAR(there.x, here.x, 1e-6);
    EXPECT_NEAR(there.y, here.y, 1e-6);
    auto landsat1 = MakeProjected(38, {1.0, 1.0});
    EXPECT_NEAR(Inverse(*Make(*landsat1), 0.0, 0.0).x / kDeg, 128.87 - 360.0 / 251.0, 1e-9);
    // Forward then inverse of (-80, 40) returns within 1e-6 degrees.
    const tagOV_POINT3DD p = Forward(*t, -80.0, 40.0);
    const tagOV_POINT3DD q = Inverse(*t, p.x, p.y);
    EXPECT_NEAR(q.x / kDeg, -80.0, 1e-6);
    EXPECT_NEAR(q.y / kDeg, 40.0, 1e-6);
    // The result for a point does not depend on the points before it.
    tagOV_POINT3DD batch[3] = {{10.0 * kDeg, -60.0 * kDeg, 0.0}, {-80.0 * kDeg, 40.0 * kDeg, 0.0},
                               {150.0 * kDeg, 10.0 * kDeg, 0.0}};
    EXPECT_EQ(t->FromGeodetic(batch, 3), 1);
    EXPECT_EQ(batch[1].x, p.x);
    EXPECT_EQ(batch[1].y, p.y);

    // Satellite 4.9 is 4 (the Landsat 4 and 5 constants); 0 is 1 (the Landsat 1 to 3 ones); the
    // path truncates; parameters 2 to 9 and a false origin have no effect.
    struct Case {
        std::vector<double> params;
        std::vector<double> same;
    };
    const Case cases[] = {
        {{4.9, 30.0}, {5.0, 30.0}},
        {{0.0, 7.0}, {1.0, 7.0}},
        {{-2.0, 7.0}, {3.0, 7.0}},
        {{5.0, 30.7}, {5.0, 30.0}},
        {{5.0, 30.0, 1e6, 1e6, 1e6, 1e6, 1e6, 1e6, 1e6, 1e6}, {5.0, 30.0}},
    };
    for (const Case& c : cases) {
        auto a = MakeProjected(38, c.params);
        auto b = MakeProjected(38, c.same);
        const tagOV_POINT3DD pa = Forward(*Make(*a), -95.0, 35.0);
        const tagOV_POINT3DD pb = Forward(*Make(*b), -95.0, 35.0);
        EXPECT_EQ(pa.x, pb.x) << c.params[0] << " " << c.params[1];
        EXPECT_EQ(pa.y, pb.y) << c.params[0] << " " << c.params[1];
    }
    auto l1 = MakeProjected(38, {1.0, 7.0});
    auto l5 = MakeProjected(38, {5.0, 7.0});
    EXPECT_NE(Forward(*Make(*l1), -95.0, 35.0).x, Forward(*Make(*l5), -95.0, 35.0).x);
}

TEST(SpaceObliqueMercatorKind, UnusableNumbersCountAsZero)
{
    // Satellite and path from a damaged record: not finite, or beyond the int32 range, count as
    // 0 (the Landsat 1 to 3 constants, path 0), without an undefined conversion. The sanitizer
    // build checks this file's float-to-integer conversions.
    auto zero = MakeProjected(38, {0.0, 0.0});
    const tagOV_POINT3DD expected = Forward(*Make(*zero), -95.0, 35.0);
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, 1e300, -1e300, inf, -inf, 2147483648.0, -2147483649.0}) {
        auto g = MakeProjected(38, {bad, bad});
        auto t = Make(*g);
        ASSERT_NE(t, nullptr);
        const tagOV_POINT3DD p = Forward(*t, -95.0, 35.0);
        EXPECT_EQ(p.x, expected.x) << bad;
        EXPECT_EQ(p.y, expected.y) << bad;
        const tagOV_POINT3DD q = Inverse(*t, p.x, p.y);
        EXPECT_LT(GroundMetres(-95.0 * kDeg, 35.0 * kDeg, q.x, q.y), 0.05) << bad;
    }
    // A negative value truncates toward zero: -5.7 is satellite -5 (Landsat 1 to 3), path -5.
    auto negative = MakeProjected(38, {-5.7, -5.7});
    auto same = MakeProjected(38, {1.0, -5.0});
    EXPECT_EQ(Forward(*Make(*negative), -95.0, 35.0).x, Forward(*Make(*same), -95.0, 35.0).x);
    // The largest path that fits is kept as it is.
    auto largest = MakeProjected(38, {5.0, 2147483647.0});
    EXPECT_TRUE(std::isfinite(Forward(*Make(*largest), -95.0, 35.0).x));
}

TEST(StereographicKind, AspectsPoleAndRoundTrips)
{
    // Polar within 1e-10 rad of a pole; equatorial up to 1e-10 rad from the equator.
    auto nearPole = MakeProjected(77, {0.0, 90.0 - 0.5e-10 / kDeg, 0.0, 0.0, 1.0}, Sphere(1.0));
    auto north = MakeProjected(77, {0.0, 90.0, 0.0, 0.0, 1.0}, Sphere(1.0));
    const tagOV_POINT3DD a = Forward(*Make(*nearPole), 30.0, 60.0);
    const tagOV_POINT3DD b = Forward(*Make(*north), 30.0, 60.0);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
    auto nearEquator = MakeProjected(77, {0.0, 0.9e-10 / kDeg, 0.0, 0.0, 1.0}, Sphere(1.0));
    auto equator = MakeProjected(77, {0.0, 0.0, 0.0, 0.0, 1.0}, Sphere(1.0));
    const tagOV_POINT3DD c = Forward(*Make(*nearEquator), 30.0, 20.0);
    const tagOV_POINT3DD d = Forward(*Make(*equator), 30.0, 20.0);
    EXPECT_EQ(c.x, d.x);
    EXPECT_EQ(c.y, d.y);

    // Polar: the origin goes back to the pole at lambda0 + 90 degrees, and the scale at the pole
    // is k0.
    for (double sign : {1.0, -1.0}) {
        for (const Earth& earth : {Earth(), Sphere(kWgs84A)}) {
            auto g = MakeProjected(77, {-45.0, sign * 90.0, 2000000.0, 2000000.0, 0.994}, earth);
            auto t = Make(*g);
            const tagOV_POINT3DD pole = Inverse(*t, 2000000.0, 2000000.0);
            EXPECT_NEAR(pole.x, 45.0 * kDeg, 1e-15) << sign;
            EXPECT_NEAR(pole.y, sign * kPi / 2, 1e-15) << sign;
            const tagOV_POINT3DD near = Forward(*t, 0.0, sign * (90.0 - 1e-4));
            // The meridian's radius of curvature at the pole is a / sqrt(1 - e2).
            const double f = earth.invF == 0.0 ? 0.0 : 1.0 / earth.invF;
            const double ground = 1e-4 * kDeg * kWgs84A / std::sqrt(1.0 - (2.0 * f - f * f));
            const double onMap = std::hypot(near.x - 2000000.0, near.y - 2000000.0);
            EXPECT_NEAR(onMap / ground, 0.994, earth.invF == 0.0 ? 1e-9 : 1e-6) << sign;
            for (double lon : {-170.0, -45.0, 0.0, 100.0}) {
                const tagOV_POINT3DD p = Forward(*t, lon, sign * 70.0);
                const tagOV_POINT3DD q = Inverse(*t, p.x, p.y);
                EXPECT_NEAR(std::remainder(q.x - lon * kDeg, 2.0 * kPi), 0.0, 1e-12) << lon;
                EXPECT_NEAR(q.y, sign * 70.0 * kDeg, 1e-10) << lon;
            }
        }
    }
    // Oblique on a sphere: exact round trips on both sides of origins in both hemispheres.
    for (double lat0 : {52.0, -35.0}) {
        auto g = MakeProjected(77, {5.0, lat0, 155000.0, 463000.0, 0.9999}, Sphere(kWgs84A));
        auto t = Make(*g);
        for (double dLon : {-20.0, 0.0, 15.0}) {
            for (double dLat : {-25.0, 0.0, 20.0}) {
                const tagOV_POINT3DD p = Forward(*t, 5.0 + dLon, lat0 + dLat);
                const tagOV_POINT3DD q = Inverse(*t, p.x, p.y);
                EXPECT_NEAR(q.x, (5.0 + dLon) * kDeg, 1e-14) << lat0 << " " << dLon << " " << dLat;
                EXPECT_NEAR(q.y, (lat0 + dLat) * kDeg, 1e-14) << lat0 << " " << dLon << " " << dLat;
            }
        }
    }
    // Oblique on the ellipsoid: the origin is the false origin and back.
    auto e = MakeProjected(77, {5.38763888888889, 52.15616055555555, 155000.0, 463000.0, 0.9999079});
    auto te = Make(*e);
    const tagOV_POINT3DD o = Forward(*te, 5.38763888888889, 52.15616055555555);
    EXPECT_NEAR(o.x, 155000.0, 1e-6);
    EXPECT_NEAR(o.y, 463000.0, 1e-6);
    const tagOV_POINT3DD ob = Inverse(*te, 155000.0, 463000.0);
    EXPECT_NEAR(ob.x, 5.38763888888889 * kDeg, 1e-15);
    EXPECT_NEAR(ob.y, 52.15616055555555 * kDeg, 1e-12);
}

TEST(StereographicKind, EllipsoidalInverseInvertsTheForward)
{
    // On WGS 84 and a sphere, origins north, south and on the equator, out to 1 000 km in eight
    // directions: forward then inverse returns the point within 1e-5 m.
    for (const Earth& earth : {Earth(), Sphere(kWgs84A)}) {
        for (double lat0 : {52.0, -35.0, 0.0}) {
            auto g = MakeProjected(77, {5.0, lat0, 155000.0, 463000.0, 0.9999}, earth);
            auto t = Make(*g);
            double worst = 0.0;
            for (double km : {0.0, 55.0, 110.0, 220.0, 550.0, 1000.0}) {
                for (int direction = 0; direction < 8; ++direction) {
                    const double az = direction * kPi / 4;
                    const double lat = lat0 * kDeg + km * 1000.0 / kWgs84A * std::cos(az);
                    const double lon = 5.0 * kDeg + km * 1000.0 / kWgs84A * std::sin(az) / std::cos(lat);
                    tagOV_POINT3DD p{lon, lat, 0.0};
                    ASSERT_EQ(t->FromGeodetic(&p, 1), 1);
                    ASSERT_EQ(t->ToGeodetic(&p, 1), 1);
                    worst = std::max(worst, GroundMetres(lon, lat, p.x, p.y));
                }
            }
            EXPECT_LT(worst, 1e-5) << lat0 << " " << earth.invF;
        }
    }
}

TEST(UniversalPolarStereographicKind, TransformsNothing)
{
    auto g = MakeProjected(78, {1.0, 2.0, 3.0});
    auto t = Make(*g);
    ASSERT_NE(t, nullptr);
    tagOV_POINT3DD points[2] = {{0.1, 0.2, 0.3}, {std::nan(""), -4.0, 5.0}};
    const tagOV_POINT3DD before[2] = {points[0], points[1]};
    EXPECT_EQ(t->FromGeodetic(points, 2), 0);
    EXPECT_EQ(t->ToGeodetic(points, 2), 0);
    EXPECT_EQ(std::memcmp(points, before, sizeof(points)), 0);
    // Through a manager the whole transformation fails, either way.
    auto geodetic = MakeGeodetic();
    for (auto& m : {MakeManager(*geodetic, *g), MakeManager(*g, *geodetic)}) {
        int result = 1;
        TransformOne(*m, 10.0, 80.0, 0.0, &result);
        EXPECT_EQ(result, 0);
    }
}

TEST(CylindricalAzimuthalKinds, GeocentricLatitudeTagRoundTrips)
{
    // With the tag set the kinds take geocentric latitudes on their geodetic side; forward then
    // inverse returns the input.
    struct Row {
        int kind;
        std::vector<double> params;
        double lon, lat;
    };
    const Row rows[] = {
        {2, {0.0, 20.0, 0.0, 0.0}, 30.0, 50.0},
        {3, {1.0, 30.0, 10.0, 0.0, 0.0, 46.0, 0.0, 0.0, 1.0}, 12.0, 47.0},
        {11, {0.0, 30.0, 0.0, 0.0}, 30.0, 50.0},
        {34, {46.437229, -18.9, 18.9 * kDeg, 400000.0, 800000.0, 0.9995}, 47.0, -20.0},
        {38, {5.0, 30.0}, -95.0, 35.0},
        {44, {}, -160.0, -5.0},
        {47, {}, -110.0, 40.0},
        {55, {}, 174.0, -40.0},
        {77, {5.0, 52.0, 0.0, 0.0, 0.9999}, 8.0, 55.0},
        {77, {5.0, 90.0, 0.0, 0.0, 0.9999}, 8.0, 75.0},
    };
    for (const Row& row : rows) {
        auto g = MakeProjected(row.kind, row.params);
        g->GetGeoProjection()->SetTag(1);
        auto t = Make(*g);
        const tagOV_POINT3DD p = Forward(*t, row.lon, row.lat);
        const tagOV_POINT3DD q = Inverse(*t, p.x, p.y);
        // The Laborde and space oblique series meet each other within centimetres.
        const double tolerance = row.kind == 34 || row.kind == 38 ? 0.1 / kWgs84A : 1e-9;
        EXPECT_NEAR(q.x, row.lon * kDeg, tolerance) << row.kind;
        EXPECT_NEAR(q.y, row.lat * kDeg, tolerance) << row.kind;
    }
}
