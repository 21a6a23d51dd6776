#include <gtest/gtest.h>

#include <QPolygonF>
#include <QTransform>

#include <cmath>
#include <random>

#include "core/Transforms.h"

using namespace fncMath;

namespace {

tagOV_POINT3DD P(double x, double y, double z = 0)
{
    return tagOV_POINT3DD{x, y, z};
}

}  // namespace

TEST(Transforms, BilinearFitMapsTheFourPoints)
{
    const tagOV_POINT3DD src[4] = {P(0, 0), P(10, 0), P(10, 10), P(0, 10)};
    const tagOV_POINT3DD dst[4] = {P(1, 2), P(21, 3), P(25, 30), P(-2, 18)};
    C1DPolynom poly;
    ASSERT_EQ(poly.SetParam(src, dst), 1);
    for (int i = 0; i < 4; ++i) {
        tagOV_POINT3DD out = P(0, 0, 7);
        poly.GetValue(&src[i], &out);
        EXPECT_NEAR(out.x, dst[i].x, 1e-9);
        EXPECT_NEAR(out.y, dst[i].y, 1e-9);
        EXPECT_EQ(out.z, 7);  // GetValue leaves z alone
    }
    // The centre goes to the mean of the four destinations (bilinear).
    tagOV_POINT3DD c = P(5, 5), out;
    poly.GetValue(&c, &out);
    EXPECT_NEAR(out.x, (1 + 21 + 25 - 2) / 4.0, 1e-9);

    // GetValues may map an array onto itself and sets z to 0.
    tagOV_POINT3DD pts[4] = {P(0, 0, 3), P(10, 0, 3), P(10, 10, 3), P(0, 10, 3)};
    poly.GetValues(4, pts, pts);
    EXPECT_NEAR(pts[2].x, 25, 1e-9);
    EXPECT_EQ(pts[2].z, 0);
}

TEST(Transforms, BilinearSingularFitLeavesATranslation)
{
    const tagOV_POINT3DD src[4] = {P(0, 0), P(0, 0), P(10, 10), P(0, 10)};
    const tagOV_POINT3DD dst[4] = {P(5, 5), P(15, 5), P(15, 15), P(5, 25)};
    C1DPolynom poly;
    EXPECT_EQ(poly.SetParam(src, dst), -1);
    // Midpoint of source 0 and 3 is (0, 5); of destination 0 and 3, (5, 15).
    tagOV_POINT3DD in = P(2, 3), out;
    poly.GetValue(&in, &out);
    EXPECT_DOUBLE_EQ(out.x, 7);
    EXPECT_DOUBLE_EQ(out.y, 13);
}

TEST(Transforms, BilinearPolygonForms)
{
    COV_PolygonD a, b;
    const tagOV_POINT3DD three[3] = {P(0, 0), P(1, 0), P(1, 1)};
    const tagOV_POINT3DD five[5] = {P(0, 0), P(1, 0), P(1, 1), P(0, 1), P(0, 0.5)};
    a.AddPoints(three, 3);
    b.AddPoints(five, 5);
    C1DPolynom poly;
    EXPECT_EQ(poly.SetParam(&a, &b), 0);
    EXPECT_EQ(poly.SetParam(&b, &b), 0);

    COV_PolygonD src, dst;
    src.CreateRectPolygon(0, 0, 2, 2);
    dst.CreateRectPolygon(10, 10, 14, 16);
    ASSERT_EQ(poly.SetParam(&src, &dst), 1);
    COV_PolygonD mapped;
    mapped.AddPoints(three, 3);
    poly.GetValues(&src, &mapped);
    ASSERT_EQ(mapped.GetSize(), 4u);
    EXPECT_NEAR(mapped.GetData()[2].x, 14, 1e-9);
    EXPECT_NEAR(mapped.GetData()[2].y, 16, 1e-9);
    EXPECT_NEAR(mapped.GetBoundRect().right, 14, 1e-9);
    // The source polygon may be the destination too.
    poly.GetValues(&src, &src);
    EXPECT_NEAR(src.GetData()[1].x, 14, 1e-9);
}

TEST(Transforms, ProjectiveIdentityAndCorners)
{
    const tagOV_POINT3DD rect[4] = {P(0, 0), P(100, 0), P(100, 50), P(0, 50)};
    Projective2DTransform t;
    ASSERT_EQ(t.SetCorners(rect, rect), 1);
    const double* h = t.GetCoefficients();
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(h[i], id[i], 1e-12) << i;

    const tagOV_POINT3DD quad[4] = {P(10, 5), P(120, -10), P(90, 70), P(-5, 40)};
    ASSERT_EQ(t.SetCorners(rect, quad), 1);
    tagOV_POINT3DD out[4];
    for (auto& o : out)
        o.z = 9;
    t.GetValues(4, rect, out);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(out[i].x, quad[i].x, 1e-9);
        EXPECT_NEAR(out[i].y, quad[i].y, 1e-9);
        EXPECT_EQ(out[i].z, 9);
    }
}

TEST(Transforms, ProjectiveSingularFitKeepsThePreviousMapping)
{
    const tagOV_POINT3DD rect[4] = {P(0, 0), P(100, 0), P(100, 50), P(0, 50)};
    const tagOV_POINT3DD shifted[4] = {P(10, 10), P(110, 10), P(110, 60), P(10, 60)};
    // Any three source corners on one line: no projective mapping exists.
    const tagOV_POINT3DD collinear[][4] = {
        {P(0, 0), P(50, 0), P(100, 0), P(0, 50)},    // corners 0, 1, 2
        {P(0, 0), P(50, 0), P(100, 50), P(100, 0)},  // corners 0, 1, 3
        {P(0, 0), P(0, 0), P(100, 50), P(0, 50)},    // two corners in one place
    };
    for (const auto& c : collinear) {
        Projective2DTransform t;
        ASSERT_EQ(t.SetCorners(rect, shifted), 1);
        EXPECT_EQ(t.SetCorners(c, shifted), 0);
        tagOV_POINT3DD in = P(30, 20), out;
        t.GetValue(&in, &out);
        EXPECT_NEAR(out.x, 40, 1e-9);
        EXPECT_NEAR(out.y, 30, 1e-9);
    }
}

TEST(Transforms, ProjectiveMatchesQtQuadToQuad)
{
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> u(0, 1);
    const tagOV_POINT3DD rect[4] = {P(0, 0), P(100, 0), P(100, 50), P(0, 50)};
    const QPolygonF from({QPointF(0, 0), QPointF(100, 0), QPointF(100, 50), QPointF(0, 50)});
    for (int q = 0; q < 200; ++q) {
        // Four points on a circle at increasing angles always make a convex quadrilateral.
        const double cx = 200 * u(rng) - 100, cy = 200 * u(rng) - 100, radius = 20 + 200 * u(rng);
        double angle = 2 * M_PI * u(rng);
        tagOV_POINT3DD quad[4];
        QPolygonF to;
        for (int k = 0; k < 4; ++k) {
            quad[k] = P(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
            to << QPointF(quad[k].x, quad[k].y);
            angle += 0.35 + (M_PI / 2 - 0.35) * u(rng);
        }
        QTransform qt;
        ASSERT_TRUE(QTransform::quadToQuad(from, to, qt));
        Projective2DTransform t;
        ASSERT_EQ(t.SetCorners(rect, quad), 1);
        for (int i = 0; i < 1000; ++i) {
            const tagOV_POINT3DD in = P(100 * u(rng), 50 * u(rng));
            tagOV_POINT3DD out;
            t.GetValue(&in, &out);
            const QPointF ref = qt.map(QPointF(in.x, in.y));
            ASSERT_NEAR(out.x, ref.x(), 1e-6 * std::max(1.0, std::fabs(ref.x())));
            ASSERT_NEAR(out.y, ref.y(), 1e-6 * std::max(1.0, std::fabs(ref.y())));
        }
    }
}

TEST(Transforms, AffineOutlineCentre)
{
    AffineTransform t;
    const tagOV_POINT3DD two[2] = {P(0, 0), P(1, 1)};
    EXPECT_EQ(t.SetCorners(2, two, two), 0);

    const tagOV_POINT3DD square[4] = {P(0, 0), P(2, 0), P(2, 2), P(0, 2)};
    ASSERT_EQ(t.SetCorners(4, square, square), 1);
    EXPECT_DOUBLE_EQ(t.GetSourceCenter().x, 1);
    EXPECT_DOUBLE_EQ(t.GetSourceCenter().y, 1);

    // Edge midpoints weighted by edge length, not the mean of the corners (4/3, 1).
    const tagOV_POINT3DD tri[3] = {P(0, 0), P(4, 0), P(0, 3)};
    ASSERT_EQ(t.SetCorners(3, tri, tri), 1);
    EXPECT_DOUBLE_EQ(t.GetSourceCenter().x, 1.5);
    EXPECT_DOUBLE_EQ(t.GetSourceCenter().y, 1.0);
}

TEST(Transforms, AffineMapsAPolygonOntoAnother)
{
    const tagOV_POINT3DD src[5] = {P(0, 0), P(4, -1), P(5, 3), P(2, 5), P(-1, 3)};
    tagOV_POINT3DD dst[5];
    for (int i = 0; i < 5; ++i)
        dst[i] = P(2 * src[i].x - src[i].y + 10, src[i].x + 2 * src[i].y - 4);  // a similarity
    AffineTransform t;
    ASSERT_EQ(t.SetCorners(5, src, dst), 1);
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-3, 8);
    for (int i = 0; i < 500; ++i) {
        const tagOV_POINT3DD in = P(u(rng), u(rng));
        tagOV_POINT3DD out;
        t.GetValue(&in, &out);
        EXPECT_NEAR(out.x, 2 * in.x - in.y + 10, 1e-9);
        EXPECT_NEAR(out.y, in.x + 2 * in.y - 4, 1e-9);
    }

    // With one corner moved, every corner and the centre still land on their partners.
    tagOV_POINT3DD bent[5];
    for (int i = 0; i < 5; ++i)
        bent[i] = src[i];
    bent[2] = P(7, 4);
    ASSERT_EQ(t.SetCorners(5, src, bent), 1);
    tagOV_POINT3DD out[5];
    t.GetValues(5, src, out);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(out[i].x, bent[i].x, 1e-9);
        EXPECT_NEAR(out[i].y, bent[i].y, 1e-9);
    }
    tagOV_POINT3DD centre = t.GetSourceCenter(), c;
    t.GetValue(&centre, &c);
    EXPECT_NEAR(c.x, t.GetDestinationCenter().x, 1e-9);
    EXPECT_NEAR(c.y, t.GetDestinationCenter().y, 1e-9);
}

TEST(Transforms, AffineDegenerateSectorAndTopCorner)
{
    // Corner 1 repeated: sector 1 has collinear rays, keeps sign 0 and maps points to
    // themselves, and takes every point that reaches it in the search.
    const tagOV_POINT3DD src[5] = {P(0, 0), P(2, 0), P(2, 0), P(2, 2), P(0, 2)};
    tagOV_POINT3DD dst[5];
    for (int i = 0; i < 5; ++i)
        dst[i] = P(2 * src[i].x + 10, 2 * src[i].y + 5);
    AffineTransform t;
    t.SetTopCorner(0);  // before the corners exist: taken modulo the count later
    ASSERT_EQ(t.SetCorners(5, src, dst), 1);

    const tagOV_POINT3DD left = P(0.2, 1);  // inside the last sector's wedge
    tagOV_POINT3DD out;
    t.GetValue(&left, &out);
    EXPECT_NEAR(out.x, 10.4, 1e-9);
    EXPECT_NEAR(out.y, 7, 1e-9);

    t.SetTopCorner(2);  // start at the degenerate sector
    t.GetValue(&left, &out);
    EXPECT_NEAR(out.x, 0.2, 1e-12);
    EXPECT_NEAR(out.y, 1, 1e-12);

    AffineTransform empty;
    tagOV_POINT3DD untouched = P(-1, -1);
    empty.GetValue(&left, &untouched);
    EXPECT_EQ(untouched.x, -1);
    t.ClearMemory();
    t.GetValue(&left, &untouched);
    EXPECT_EQ(untouched.x, -1);
}
