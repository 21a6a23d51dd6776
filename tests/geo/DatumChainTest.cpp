// The datum chain and the transformer manager: when two datums are the same, the geocentric
// converters with their guards, the shifts, and the manager's results.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "TransformTestSupport.h"
#include "geo/DatumChain.h"
#include "geo/Transformer.h"
#include "geo/AngleConstants.h"

namespace {

using ov::kPi;
const double kEs = 0.0066943799901413165;

}  // namespace

TEST(DatumChain, SameDatum)
{
    struct Case {
        const char* what;
        Earth a;
        Earth b;
        bool same;
    };
    Earth none;
    none.method = 2;
    Earth noneRenamed = none;
    noneRenamed.datumName = "another name";
    Earth shifted;
    shifted.params[2] = 4.5;
    Earth methodOne;
    methodOne.method = 1;
    Earth methodOneScaled = methodOne;
    methodOneScaled.params[6] = 1.000001;
    Earth methodZeroScaled;
    methodZeroScaled.params[6] = 1.000001;   // not used by method 0
    Earth flatter;
    flatter.invF = 1.0 / (1.0 / kWgs84InvF + 3e-11);   // e2 about 6e-11 larger
    Earth slightly;
    slightly.invF = 1.0 / (1.0 / kWgs84InvF + 2e-11);   // e2 about 4e-11 larger
    Earth wider;
    wider.a += 0.001;
    const Case cases[] = {
        {"method 2 under two names", none, noneRenamed, true},
        {"shift (0, 0, 4.5) against none", Earth(), shifted, false},
        {"method 0 against method 2", Earth(), none, false},
        {"method 1 scale differs", methodOne, methodOneScaled, false},
        {"method 0 ignores the scale", Earth(), methodZeroScaled, true},
        {"e2 by 6e-11", Earth(), flatter, false},
        {"e2 by 4e-11", Earth(), slightly, true},
        {"axis by 1 mm", Earth(), wider, false},
    };
    for (const Case& c : cases) {
        auto s = MakeGeodetic(c.a);
        auto d = MakeGeodetic(c.b);
        EXPECT_EQ(CDatumChain::IsSameDatum(s.get(), d.get()), c.same) << c.what;
    }
}

TEST(DatumChain, SameDatumMeansNoChain)
{
    // Same spheroid and parameters under different names: geodetic to projected is the
    // destination's forward projection alone.
    Earth renamed;
    renamed.datumName = "WGS_1984";
    auto s = MakeGeodetic();
    auto d = MakeProjected(1, {9.0, 0.0, 500000.0, 0.0, 0.9996}, renamed);
    auto m = MakeManager(*s, *d);
    int r = 0;
    const tagOV_POINT3DD p = TransformOne(*m, 10.0, 45.0, 100.0, &r);
    EXPECT_EQ(r, 1);
    std::unique_ptr<Transformer> t(CreateTransformer(d.get(), nullptr));
    tagOV_POINT3DD q{10.0 * kDeg, 45.0 * kDeg, 100.0};
    t->FromGeodetic(&q, 1);
    EXPECT_EQ(p.x, q.x);
    EXPECT_EQ(p.y, q.y);
    EXPECT_EQ(p.z, 100.0);
}

TEST(DatumChain, AnUnknownShiftKeepsLatitudeAndLongitude)
{
    // A datum whose shift to WGS 84 is not known, on another spheroid than the destination's:
    // latitude and longitude stay as they are, on either side of the chain, where a bare change
    // of spheroid moved them by about 200 m.
    Earth unknown = Pulkovo();
    unknown.method = 2;
    auto s = MakeGeodetic(unknown);
    auto d = MakeGeodetic(Tokyo());
    for (auto [from, to] : {std::pair{s.get(), d.get()}, std::pair{d.get(), s.get()}}) {
        auto m = MakeManager(*from, *to);
        int r = 0;
        const tagOV_POINT3DD p = TransformOne(*m, 37.5, 55.75, 150.0, &r);
        EXPECT_EQ(r, 1);
        EXPECT_EQ(p.x, 37.5);
        EXPECT_EQ(p.y, 55.75);
        EXPECT_EQ(p.z, 150.0);
    }
    // Without a shift on WGS 84's spheroid the datum is WGS 84 itself: Pulkovo's shift applies
    // as it does towards a zero three-parameter WGS 84.
    Earth wgsNone;
    wgsNone.method = 2;
    auto noneWgs = MakeGeodetic(wgsNone);
    auto zeroWgs = MakeGeodetic();
    auto pulkovo = MakeGeodetic(Pulkovo());
    const tagOV_POINT3DD a = TransformOne(*MakeManager(*pulkovo, *noneWgs), 37.5, 55.75);
    const tagOV_POINT3DD b = TransformOne(*MakeManager(*pulkovo, *zeroWgs), 37.5, 55.75);
    EXPECT_NE(a.x, 37.5);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);
}

TEST(GeocentricConverters, PolesCentreAndFailedPoints)
{
    CGeodeticToGeocentric toXyz(kWgs84A, kEs);
    // 1.0005 of a right angle is the pole; 1.002 cannot be taken, and only that point fails.
    tagOV_POINT3DD points[3] = {{0.3, 1.0005 * kPi / 2, 0.0}, {0.3, 1.002 * kPi / 2, 0.0}, {0.3, 0.5, 10.0}};
    EXPECT_EQ(toXyz.Convert(points, 3), 0);
    tagOV_POINT3DD pole{0.3, kPi / 2, 0.0};
    EXPECT_EQ(toXyz.Convert(&pole, 1), 1);
    EXPECT_EQ(points[0].z, pole.z);
    EXPECT_EQ(points[1].x, HUGE_VAL);
    EXPECT_EQ(points[1].y, HUGE_VAL);
    EXPECT_EQ(points[1].z, HUGE_VAL);
    tagOV_POINT3DD alone{0.3, 0.5, 10.0};
    toXyz.Convert(&alone, 1);
    EXPECT_EQ(points[2].x, alone.x);
    EXPECT_EQ(points[2].z, alone.z);

    CGeocentricToGeodetic toGeodetic(kWgs84A, kEs);
    tagOV_POINT3DD xyz[4] = {{0.0, 0.0, 6400000.0}, {0.0, 0.0, 0.0}, alone, {0.0, 0.0, -6356752.314245}};
    EXPECT_EQ(toGeodetic.Convert(xyz, 4), 0);
    EXPECT_EQ(xyz[0].x, 0.0);
    EXPECT_EQ(xyz[0].y, kPi / 2);
    EXPECT_NEAR(xyz[0].z, 6400000.0 - 6356752.314245, 1e-6);
    EXPECT_EQ(xyz[1].x, HUGE_VAL);
    EXPECT_EQ(xyz[1].z, HUGE_VAL);
    // Two steps bring the height back to well below a micrometre.
    EXPECT_NEAR(xyz[2].x, 0.3, 1e-14);
    EXPECT_NEAR(xyz[2].y, 0.5, 1e-9);
    EXPECT_NEAR(xyz[2].z, 10.0, 1e-6);
    EXPECT_EQ(xyz[3].y, -kPi / 2);
    EXPECT_NEAR(xyz[3].z, 0.0, 1e-6);

    // Longitudes just past pi wrap; pi itself stays.
    tagOV_POINT3DD wrap[2] = {{3.14159265359, 0.0, 0.0}, {kPi + 0.5, 0.0, 0.0}};
    toXyz.Convert(wrap, 2);
    EXPECT_NEAR(wrap[0].y, 0.0, 1e-6);
    EXPECT_LT(wrap[0].x, 0.0);
    CGeocentricToGeodetic(kWgs84A, kEs).Convert(wrap, 2);
    EXPECT_NEAR(wrap[1].x, kPi + 0.5 - 2 * kPi, 1e-14);
}

TEST(DatumShift, ShiftsReturnTheirInput)
{
    Earth three = Tokyo();
    Earth seven = Pulkovo();
    seven.params[3] = seven.params[4] = seven.params[5] = 0.0;
    seven.params[0] = seven.params[1] = seven.params[2] = 0.0;
    seven.params[6] = 1.0000123;
    for (const Earth& e : {three, seven}) {
        auto g = MakeGeodetic(e);
        CDatumShift shift(g.get());
        tagOV_POINT3DD p{4100000.0, 2300000.0, 4200000.0};
        shift.ToWGS84(&p, 1);
        EXPECT_NE(p.x, 4100000.0);
        shift.FromWGS84(&p, 1);
        if (e.method == 0) {
            EXPECT_EQ(p.x, 4100000.0);
            EXPECT_EQ(p.y, 2300000.0);
            EXPECT_EQ(p.z, 4200000.0);
        } else {
            EXPECT_NEAR(p.x, 4100000.0, 1e-8);
            EXPECT_NEAR(p.y, 2300000.0, 1e-8);
            EXPECT_NEAR(p.z, 4200000.0, 1e-8);
        }
    }
    // Method 2 shifts nothing.
    Earth none;
    none.method = 2;
    none.params[0] = 100.0;
    auto g = MakeGeodetic(none);
    tagOV_POINT3DD p{1.0, 2.0, 3.0};
    CDatumShift(g.get()).ToWGS84(&p, 1);
    EXPECT_EQ(p.x, 1.0);
}

TEST(TransformerManager, MissingTransformersAndTheArrayForm)
{
    auto empty = std::make_unique<CGeoInfo>(nullptr);
    auto wgs = MakeGeodetic();
    auto m = MakeManager(*empty, *wgs);
    ASSERT_NE(m, nullptr);
    tagOV_POINT3DD p{1.0, 2.0, 3.0};
    EXPECT_EQ(m->Transform(&p, 1), 0);
    EXPECT_EQ(p.x, 1.0);
    EXPECT_EQ(p.y, 2.0);
    double x[2] = {1.0, 5.0};
    double y[2] = {2.0, 6.0};
    double z[2] = {3.0, 7.0};
    EXPECT_EQ(m->Transform(x, y, z, 2), 0);
    EXPECT_EQ(x[1], 5.0);
    EXPECT_EQ(m->Transform(x, y, z, 0), 1);

    // One failing point among several: 0, and the others transformed as on their own.
    auto pulkovo = MakeGeodetic(Pulkovo());
    auto m2 = MakeManager(*pulkovo, *wgs);
    double xs[3] = {37.6, 37.6, 30.0};
    double ys[3] = {55.7, 95.0, 50.0};
    double zs[3] = {150.0, 0.0, 0.0};
    EXPECT_EQ(m2->Transform(xs, ys, zs, 3), 0);
    EXPECT_EQ(ys[1], HUGE_VAL);
    const tagOV_POINT3DD alone = TransformOne(*m2, 37.6, 55.7, 150.0);
    EXPECT_EQ(xs[0], alone.x);
    EXPECT_EQ(ys[0], alone.y);
    EXPECT_EQ(zs[0], alone.z);
    EXPECT_NE(xs[2], 30.0);
}

TEST(TransformerManager, GeocentricEnds)
{
    auto wgs = MakeGeodetic();
    auto xyz = MakeGeocentric();
    auto toXyz = MakeManager(*wgs, *xyz);
    auto fromXyz = MakeManager(*xyz, *wgs);
    int r = 0;
    const tagOV_POINT3DD c = TransformOne(*toXyz, 0.0, 0.0, 0.0, &r);
    EXPECT_EQ(r, 1);
    EXPECT_NEAR(c.x, kWgs84A, 1e-6);
    EXPECT_NEAR(c.y, 0.0, 1e-6);
    const tagOV_POINT3DD back = TransformOne(*fromXyz, 4000000.0, 3000000.0, 3500000.0, &r);
    EXPECT_EQ(r, 1);
    const tagOV_POINT3DD again = TransformOne(*toXyz, back.x, back.y, back.z, &r);
    EXPECT_NEAR(again.x, 4000000.0, 1.2e-2);
    EXPECT_NEAR(again.y, 3000000.0, 1.2e-2);
    EXPECT_NEAR(again.z, 3500000.0, 1.2e-2);
    // The earth's centre fails alone.
    tagOV_POINT3DD points[2] = {{0.0, 0.0, 0.0}, {4000000.0, 3000000.0, 3500000.0}};
    EXPECT_EQ(fromXyz->Transform(points, 2), 0);
    EXPECT_EQ(points[0].x, HUGE_VAL);
    EXPECT_NEAR(points[1].x, back.x, 1e-12);
    // Through another datum on both sides of a geocentric system.
    auto pulkovoXyz = MakeGeocentric(Pulkovo());
    auto pulkovoGeodetic = MakeGeodetic(Pulkovo());
    auto a = MakeManager(*pulkovoGeodetic, *xyz);
    auto b = MakeManager(*pulkovoXyz, *wgs);
    auto direct = MakeManager(*pulkovoGeodetic, *wgs);
    auto viaA = TransformOne(*a, 37.0, 55.0, 100.0);
    auto viaB = TransformOne(*MakeManager(*pulkovoGeodetic, *pulkovoXyz), 37.0, 55.0, 100.0);
    viaB = TransformOne(*b, viaB.x, viaB.y, viaB.z);
    const auto d = TransformOne(*direct, 37.0, 55.0, 100.0);
    auto viaAGeodetic = TransformOne(*fromXyz, viaA.x, viaA.y, viaA.z);
    // Each way through geocentric coordinates takes one more geocentric-to-geodetic step, good
    // to a few millimetres (1e-7 degrees).
    EXPECT_NEAR(viaAGeodetic.x, d.x, 1e-7);
    EXPECT_NEAR(viaAGeodetic.y, d.y, 1e-7);
    EXPECT_NEAR(viaB.x, d.x, 1e-7);
    EXPECT_NEAR(viaB.y, d.y, 1e-7);
    EXPECT_NEAR(viaB.z, d.z, 1.2e-2);
}
