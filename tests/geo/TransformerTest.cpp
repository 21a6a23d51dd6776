// The transformer family: the kind table, the geodetic transformer, the frame that every
// projected kind runs, and the transverse Mercator, UTM, Swiss and transverse cylindrical
// equal-area kinds on their edge cases.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "TransformTestSupport.h"
#include "geo/ProjectionKindTable.h"
#include "geo/Transformer.h"
#include "geo/AngleConstants.h"

namespace {

using ov::kPi;

std::unique_ptr<Transformer> TransformerOf(CGeoInfo& g)
{
    return std::unique_ptr<Transformer>(CreateTransformer(&g, nullptr));
}

tagOV_POINT3DD ProjectDeg(const Transformer& t, double lonDeg, double latDeg)
{
    tagOV_POINT3DD p{lonDeg * kDeg, latDeg * kDeg, 7.0};
    EXPECT_EQ(t.FromGeodetic(&p, 1), 1);
    EXPECT_EQ(p.z, 7.0);
    return p;
}

tagOV_POINT3DD UnprojectXY(const Transformer& t, double x, double y)
{
    tagOV_POINT3DD p{x, y, 7.0};
    EXPECT_EQ(t.ToGeodetic(&p, 1), 1);
    EXPECT_EQ(p.z, 7.0);
    return p;
}

}  // namespace

TEST(ProjectionKindTable, NamesEveryCodeAndHoldsTheBuiltFamilies)
{
    for (int code = 0; code < ProjectionKindTable::kKindCount; ++code)
        EXPECT_NE(ProjectionKindTable::ClassName(code), nullptr) << code;
    EXPECT_EQ(ProjectionKindTable::ClassName(-1), nullptr);
    EXPECT_EQ(ProjectionKindTable::ClassName(91), nullptr);
    EXPECT_STREQ(ProjectionKindTable::ClassName(86), "TransformerProjWAGNER_I");
    EXPECT_STREQ(ProjectionKindTable::ClassName(90), "TransformerProjWAGNER_I");
    EXPECT_STREQ(ProjectionKindTable::ClassName(83), "TransformerProjTRANSVERSECYLINDRICALEQUALAREA");
    for (int code : {0, 1, 76, 83})
        EXPECT_NE(ProjectionKindTable::Factory(code), nullptr) << code;
    EXPECT_EQ(ProjectionKindTable::Factory(-1), nullptr);
    EXPECT_EQ(ProjectionKindTable::Factory(91), nullptr);
}

TEST(ProjectionKindTable, RefusesWrongEntries)
{
    const ProjectedTransformerFactory tm = ProjectionKindTable::Factory(1);
    // A code already entered, a class that the code does not name, codes outside the table.
    EXPECT_FALSE(ProjectionKindTable::Register(1, "TransformerProjTRANSVERSEMERCATOR", tm));
    EXPECT_FALSE(ProjectionKindTable::Register(5, "TransformerProjTRANSVERSEMERCATOR", tm));
    EXPECT_FALSE(ProjectionKindTable::Register(91, "TransformerProjWAGNER_I", tm));
    EXPECT_FALSE(ProjectionKindTable::Register(-1, "TransformerProjUTM", tm));
    EXPECT_EQ(ProjectionKindTable::Factory(1), tm);
}

TEST(TransformerFactory, BuildsByModelTypeAndKind)
{
    auto none = std::make_unique<CGeoInfo>(nullptr);
    EXPECT_EQ(TransformerOf(*none), nullptr);   // model type 0
    auto local = MakeGeodetic();
    local->GetGeoProjection()->SetModelType(4);
    EXPECT_EQ(TransformerOf(*local), nullptr);
    auto geodetic = MakeGeodetic();
    EXPECT_NE(TransformerOf(*geodetic), nullptr);
    for (int kind : {-1, 91, 1000}) {
        auto g = MakeProjected(kind, {});
        EXPECT_EQ(TransformerOf(*g), nullptr) << kind;
    }
    // UTM zones are 1 to 60.
    for (int zone : {0, -3, 61}) {
        auto g = MakeProjected(0, {0.0}, Earth(), zone);
        EXPECT_EQ(TransformerOf(*g), nullptr) << zone;
    }
    // A geographic record that the conversion from GDAL marked as not supported.
    auto marked = MakeGeodetic();
    marked->GetGeoProjection()->SetType(-1);
    EXPECT_EQ(TransformerOf(*marked), nullptr);
}

TEST(TransformerGeodetic, AngleUnitsAndPrimeMeridian)
{
    auto radians = MakeGeodetic(Earth(), 9101);
    auto t = TransformerOf(*radians);
    tagOV_POINT3DD p{1.25, -0.5, 3.0};
    EXPECT_EQ(t->ToGeodetic(&p, 1), 1);
    EXPECT_EQ(p.x, 1.25);
    EXPECT_EQ(p.y, -0.5);
    EXPECT_EQ(t->FromGeodetic(&p, 1), 1);
    EXPECT_EQ(p.x, 1.25);
    EXPECT_EQ(p.z, 3.0);

    struct Case {
        int unit;
        double x, y;          // in the unit
        double lon, lat;      // degrees
    };
    const Case cases[] = {
        {9102, 180.0, 45.0, 180.0, 45.0},
        {9105, 100.0, -50.0, 90.0, -45.0},
        {9110, 12.3, -0.3, 12.5, -0.5},
        {9104, 3600.0, 7200.0, 1.0, 2.0},
    };
    for (const Case& c : cases) {
        auto g = MakeGeodetic(Earth(), c.unit);
        auto tr = TransformerOf(*g);
        tagOV_POINT3DD q{c.x, c.y, 0.0};
        EXPECT_EQ(tr->ToGeodetic(&q, 1), 1);
        EXPECT_NEAR(q.x, c.lon * kDeg, 1e-14) << c.unit;
        EXPECT_NEAR(q.y, c.lat * kDeg, 1e-14) << c.unit;
        EXPECT_EQ(tr->FromGeodetic(&q, 1), 1);
        EXPECT_NEAR(q.x, c.x, 1e-9) << c.unit;
        EXPECT_NEAR(q.y, c.y, 1e-9) << c.unit;
    }

    // Longitudes counted from Paris (2.33722917 degrees east of Greenwich), given in grads.
    auto paris = MakeGeodetic(Earth(), 9105);
    paris->GetGeoProjection()->GetPrimeMeridian()->SetLongitude(2.33722917);
    auto tp = TransformerOf(*paris);
    tagOV_POINT3DD q{0.0, 50.0, 0.0};
    EXPECT_EQ(tp->ToGeodetic(&q, 1), 1);
    EXPECT_NEAR(q.x, 2.33722917 * kDeg, 1e-15);
    EXPECT_NEAR(q.y, 45.0 * kDeg, 1e-15);
    EXPECT_EQ(tp->FromGeodetic(&q, 1), 1);
    EXPECT_NEAR(q.x, 0.0, 1e-12);
    EXPECT_NEAR(q.y, 50.0, 1e-12);

    // A latitude past a pole names no point; rounding just past it is the pole.
    auto degrees = MakeGeodetic(Earth(), 9102);
    auto td = TransformerOf(*degrees);
    tagOV_POINT3DD beyond[3] = {{15.0, 95.0, 0.0}, {15.0, -90.0000001, 0.0}, {15.0, 52.0, 0.0}};
    EXPECT_EQ(td->ToGeodetic(beyond, 3), 0);
    EXPECT_EQ(beyond[0].x, HUGE_VAL);
    EXPECT_EQ(beyond[0].y, HUGE_VAL);
    EXPECT_NEAR(beyond[1].y, -90.0000001 * kDeg, 1e-15);
    EXPECT_NEAR(beyond[2].y, 52.0 * kDeg, 1e-15);
}

TEST(ProjectedFrame, EmptyBatchesPolesTagAndFailedPoints)
{
    auto g = MakeProjected(1, {9.0, 0.0, 500000.0, 0.0, 0.9996});
    auto t = TransformerOf(*g);
    ASSERT_NE(t, nullptr);
    tagOV_POINT3DD untouched{1.0, 2.0, 3.0};
    EXPECT_EQ(t->FromGeodetic(&untouched, 0), 1);
    EXPECT_EQ(t->ToGeodetic(&untouched, 0), 1);
    EXPECT_EQ(untouched.x, 1.0);

    // Within 1e-12 of the pole the pole itself is projected, with or without the tag.
    const tagOV_POINT3DD pole = ProjectDeg(*t, 9.0, 90.0);
    tagOV_POINT3DD near{9.0 * kDeg, kPi / 2 - 5e-13, 0.0};
    t->FromGeodetic(&near, 1);
    EXPECT_EQ(near.x, pole.x);
    EXPECT_EQ(near.y, pole.y);
    g->GetGeoProjection()->SetTag(1);
    tagOV_POINT3DD nearTagged{9.0 * kDeg, -(kPi / 2 - 5e-13), 0.0};
    t->FromGeodetic(&nearTagged, 1);
    EXPECT_EQ(nearTagged.y, -pole.y);

    // The tag takes geocentric latitudes: forward of psi is the tag-less forward of the
    // geodetic latitude, and the round trip returns psi.
    const double es = 0.0066943799901413165;
    const double psi = 40.0 * kDeg;
    tagOV_POINT3DD tagged{10.0 * kDeg, psi, 0.0};
    t->FromGeodetic(&tagged, 1);
    g->GetGeoProjection()->SetTag(0);
    tagOV_POINT3DD plain{10.0 * kDeg, std::atan(std::tan(psi) / (1.0 - es)), 0.0};
    t->FromGeodetic(&plain, 1);
    EXPECT_NEAR(tagged.x, plain.x, 1e-9);
    EXPECT_NEAR(tagged.y, plain.y, 1e-9);
    g->GetGeoProjection()->SetTag(1);
    t->ToGeodetic(&tagged, 1);
    EXPECT_NEAR(tagged.y, psi, 1e-12);
    g->GetGeoProjection()->SetTag(0);

    // A point that an earlier stage could not convert stays failed in both coordinates.
    tagOV_POINT3DD failed[2] = {{HUGE_VAL, 0.5, 1.0}, {0.1, HUGE_VAL, 1.0}};
    EXPECT_EQ(t->FromGeodetic(failed, 2), 1);
    for (const auto& p : failed) {
        EXPECT_EQ(p.x, HUGE_VAL);
        EXPECT_EQ(p.y, HUGE_VAL);
    }
}

TEST(ProjectedFrame, UnitsAndPrimeMeridian)
{
    auto metres = MakeProjected(1, {9.0, 0.0, 500000.0, 0.0, 0.9996});
    auto feet = MakeProjected(1, {9.0, 0.0, 500000.0, 0.0, 0.9996}, Earth(), 0, 9003);
    const tagOV_POINT3DD m = ProjectDeg(*TransformerOf(*metres), 10.0, 45.0);
    const tagOV_POINT3DD f = ProjectDeg(*TransformerOf(*feet), 10.0, 45.0);
    EXPECT_NEAR(f.x, m.x / 0.304800609601219, 1e-6);
    EXPECT_NEAR(f.y, m.y / 0.304800609601219, 1e-6);
    const tagOV_POINT3DD back = UnprojectXY(*TransformerOf(*feet), f.x, f.y);
    EXPECT_NEAR(back.x, 10.0 * kDeg, 1e-12);
    EXPECT_NEAR(back.y, 45.0 * kDeg, 1e-12);

    // With a prime meridian the central meridian counts from it.
    auto paris = MakeProjected(1, {3.0, 0.0, 500000.0, 0.0, 1.0});
    paris->GetGeoProjection()->GetPrimeMeridian()->SetLongitude(2.33722917);
    auto greenwich = MakeProjected(1, {3.0 + 2.33722917, 0.0, 500000.0, 0.0, 1.0});
    const tagOV_POINT3DD a = ProjectDeg(*TransformerOf(*paris), 4.0, 47.0);
    const tagOV_POINT3DD b = ProjectDeg(*TransformerOf(*greenwich), 4.0, 47.0);
    EXPECT_NEAR(a.x, b.x, 1e-7);
    EXPECT_NEAR(a.y, b.y, 1e-7);
    const tagOV_POINT3DD c = UnprojectXY(*TransformerOf(*paris), a.x, a.y);
    EXPECT_NEAR(c.x, 4.0 * kDeg, 1e-12);
}

TEST(TransverseMercatorKinds, UtmZones)
{
    struct Case {
        int zone;
        double p0;
        double centralMeridian;
        double equatorNorthing;
    };
    const Case cases[] = {
        {31, 0.0, 3.0, 0.0}, {31, 1.0, 3.0, 10000000.0}, {31, 2.0, 3.0, 0.0},
        {31, -1.0, 3.0, 0.0}, {1, 0.0, -177.0, 0.0},     {60, 1.0, 177.0, 10000000.0},
    };
    for (const Case& c : cases) {
        auto g = MakeProjected(0, {c.p0}, Earth(), c.zone);
        auto t = TransformerOf(*g);
        ASSERT_NE(t, nullptr);
        const tagOV_POINT3DD p = ProjectDeg(*t, c.centralMeridian, 0.0);
        EXPECT_NEAR(p.x, 500000.0, 1e-6) << c.zone << " " << c.p0;
        EXPECT_NEAR(p.y, c.equatorNorthing, 1e-6) << c.zone << " " << c.p0;
    }
}

TEST(TransverseMercatorKinds, InverseBeyondThePoleAndOnTheSphere)
{
    auto g = MakeProjected(1, {39.0, 0.0, 7500000.0, 0.0, 1.0});
    auto t = TransformerOf(*g);
    for (double sign : {1.0, -1.0}) {
        const tagOV_POINT3DD p = UnprojectXY(*t, 7600000.0, sign * 10500000.0);
        EXPECT_EQ(p.y, sign * kPi / 2);
        EXPECT_NEAR(p.x, 39.0 * kDeg, 1e-15);
    }

    // On a sphere: the central meridian maps to X = 0 and Y = k0 (phi - phi0).
    auto s = MakeProjected(1, {39.0, 30.0, 0.0, 0.0, 0.9999}, Sphere(1.0));
    auto ts = TransformerOf(*s);
    for (double lat : {-50.0, 10.0, 30.0, 80.0}) {
        const tagOV_POINT3DD p = ProjectDeg(*ts, 39.0, lat);
        EXPECT_NEAR(p.x, 0.0, 1e-15) << lat;
        EXPECT_NEAR(p.y, 0.9999 * (lat - 30.0) * kDeg, 1e-14) << lat;
    }
    // Between the equator and an origin at 30 degrees y is negative, yet the point lies north.
    for (double lat : {10.0, 29.0, -10.0}) {
        const tagOV_POINT3DD p = ProjectDeg(*ts, 41.0, lat);
        const tagOV_POINT3DD q = UnprojectXY(*ts, p.x, p.y);
        EXPECT_NEAR(q.y, lat * kDeg, 1e-12) << lat;
        EXPECT_NEAR(q.x, 41.0 * kDeg, 1e-12) << lat;
    }
    // A southern point is negative with the origin on the equator.
    auto s0 = MakeProjected(1, {0.0, 0.0, 0.0, 0.0, 1.0}, Sphere(1.0));
    EXPECT_LT(ProjectDeg(*TransformerOf(*s0), 5.0, -20.0).y, 0.0);
    // Ninety degrees from the central meridian on the equator has no image.
    const tagOV_POINT3DD far = ProjectDeg(*TransformerOf(*s0), 90.0, 0.0);
    EXPECT_EQ(far.x, HUGE_VAL);
    EXPECT_EQ(far.y, HUGE_VAL);
    // UTM on a sphere uses the same formulas with its constants.
    auto utmSphere = MakeProjected(0, {0.0}, Sphere(6370997.0), 32);
    auto tmSphere = MakeProjected(1, {9.0, 0.0, 500000.0, 0.0, 0.9996}, Sphere(6370997.0));
    const tagOV_POINT3DD u = ProjectDeg(*TransformerOf(*utmSphere), 11.0, 48.0);
    const tagOV_POINT3DD v = ProjectDeg(*TransformerOf(*tmSphere), 11.0, 48.0);
    EXPECT_EQ(u.x, v.x);
    EXPECT_EQ(u.y, v.y);
}

TEST(SwissObliqueMercatorKind, OriginRoundTripAndUnsettledPoints)
{
    Earth bessel;
    bessel.a = 6377397.155;
    bessel.invF = 299.1528128;
    auto g = MakeProjected(76, {7.439583333333333, 46.95240555555556, 600000.0, 200000.0, 1.0}, bessel);
    auto t = TransformerOf(*g);
    ASSERT_NE(t, nullptr);
    const tagOV_POINT3DD origin = ProjectDeg(*t, 7.439583333333333, 46.95240555555556);
    EXPECT_NEAR(origin.x, 600000.0, 1e-6);
    EXPECT_NEAR(origin.y, 200000.0, 1e-6);
    for (double lon : {5.9, 7.0, 10.5}) {
        for (double lat : {45.8, 46.5, 47.8}) {
            const tagOV_POINT3DD p = ProjectDeg(*t, lon, lat);
            const tagOV_POINT3DD q = UnprojectXY(*t, p.x, p.y);
            EXPECT_NEAR(q.x, lon * kDeg, 1e-10);
            EXPECT_NEAR(q.y, lat * kDeg, 1e-10);
        }
    }
    // A latitude that does not settle (here from a position that is not a number) is never left
    // unset.
    const tagOV_POINT3DD lost = UnprojectXY(*t, std::nan(""), 200000.0);
    EXPECT_EQ(lost.x, HUGE_VAL);
    EXPECT_EQ(lost.y, HUGE_VAL);
}

TEST(TransverseCylindricalEqualAreaKind, CentralMeridianAndRoundTrip)
{
    auto g = MakeProjected(83, {20.0, 10.0, 1000.0, 2000.0, 2.0});
    auto t = TransformerOf(*g);
    ASSERT_NE(t, nullptr);
    for (double lat : {-40.0, 10.0, 60.0}) {
        const tagOV_POINT3DD p = ProjectDeg(*t, 20.0, lat);
        EXPECT_NEAR(p.x, 1000.0, 1e-8);
        EXPECT_NEAR(p.y, 2000.0 + kWgs84A * 2.0 * (lat - 10.0) * kDeg, 1e-6);
        const tagOV_POINT3DD p2 = ProjectDeg(*t, 27.0, lat);
        const tagOV_POINT3DD q = UnprojectXY(*t, p2.x, p2.y);
        EXPECT_NEAR(q.x, 27.0 * kDeg, 1e-12);
        EXPECT_NEAR(q.y, lat * kDeg, 1e-12);
    }
    // Beyond |k0 x| = 1 there is no point.
    const tagOV_POINT3DD none = UnprojectXY(*t, 1000.0 + kWgs84A, 2000.0);
    EXPECT_FALSE(std::isfinite(none.y));
}
