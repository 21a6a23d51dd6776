#include <gtest/gtest.h>

#include <QPolygonF>
#include <QTransform>

#include <cmath>
#include <random>

#include "core/Transforms.h"

using namespace fncMath;

namespace {

tagOV_POINT3DD Pt3(double x, double y, double z = 0)
{
    return tagOV_POINT3DD{x, y, z};
}

}  // namespace

TEST(Transforms, BilinearFitMapsTheFourPoints)
{
    const tagOV_POINT3DD src[4] = {Pt3(0, 0), Pt3(10, 0), Pt3(10, 10), Pt3(0, 10)};
    const tagOV_POINT3DD dst[4] = {Pt3(1, 2), Pt3(21, 3), Pt3(25, 30), Pt3(-2, 18)};
    C1DPolynom poly;
    ASSERT_EQ(poly.SetParam(src, dst), 1);
    for (int i = 0; i < 4; ++i) {
        tagOV_POINT3DD out = Pt3(0, 0, 7);
        poly.GetValue(&src[i], &out);
        EXPECT_NEAR(out.x, dst[i].x, 1e-9);
        EXPECT_NEAR(out.y, dst[i].y, 1e-9);
        EXPECT_EQ(out.z, 7);  // GetValue leaves z alone
    }
    // The centre goes to the mean of the four destinations (bilinear).
    tagOV_POINT3DD c = Pt3(5, 5), out;
    poly.GetValue(&c, &out);
    EXPECT_NEAR(out.x, (1 + 21 + 25 - 2) / 4.0, 1e-9);

    // GetValues may map an array onto itself and sets z to 0.
    tagOV_POINT3DD pts[4] = {Pt3(0, 0, 3), Pt3(10, 0, 3), Pt3(10, 10, 3), Pt3(0, 10, 3)};
    poly.GetValues(4, pts, pts);
    EXPECT_NEAR(pts[2].x, 25, 1e-9);
    EXPECT_EQ(pts[2].z, 0);
}

TEST(Transforms, BilinearSingularFitLeavesATranslation)
{
    const tagOV_POINT3DD src[4] = {Pt3(0, 0), Pt3(0, 0), Pt3(10, 10), Pt3(0, 10)};
    const tagOV_POINT3DD dst[4] = {Pt3(5, 5), Pt3(15, 5), Pt3(15, 15), Pt3(5, 25)};
    C1DPolynom poly;
    EXPECT_EQ(poly.SetParam(src, dst), -1);
    // Midpoint of source 0 and 3 is (0, 5); of destination 0 and 3, (5, 15).
    tagOV_POINT3DD in = Pt3(2, 3), out;
    poly.GetValue(&in, &out);
    EXPECT_DOUBLE_EQ(out.x, 7);
    EXPECT_DOUBLE_EQ(out.y, 13);
}

TEST(Transforms, BilinearPolygonForms)
{
    COV_PolygonD a, b;
    const tagOV_POINT3DD three[3] = {Pt3(0, 0), Pt3(1, 0), Pt3(1, 1)};
    const tagOV_POINT3DD five[5] = {Pt3(0, 0), Pt3(1, 0), Pt3(1, 1), Pt3(0, 1), Pt3(0, 0.5)};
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

// Far from the origin or at a tiny size the fit is the fit of the same figure near the origin,
// moved or scaled; the corners land on their partners within 1e-9 of the figure's extent.
TEST(Transforms, BilinearFitAtAnyOffsetAndSize)
{
    const tagOV_POINT3DD src0[4] = {Pt3(0, 0), Pt3(10, 0), Pt3(10, 10), Pt3(0, 10)};
    const tagOV_POINT3DD dst0[4] = {Pt3(1, 2), Pt3(12, 0.5), Pt3(11, 13), Pt3(-2, 9)};
    C1DPolynom near;
    ASSERT_EQ(near.SetParam(src0, dst0), 1);
    struct Case {
        double offset, size;
    } const cases[] = {{1e5, 1}, {5e5, 1}, {-3e6, 1}, {1e7, 1}, {0, 1e-4}, {0, 1e-7}};
    for (const Case& c : cases) {
        tagOV_POINT3DD src[4], dst[4];
        for (int i = 0; i < 4; ++i) {
            src[i] = Pt3(c.offset + c.size * src0[i].x, c.offset + c.size * src0[i].y);
            dst[i] = Pt3(c.offset + c.size * dst0[i].x, c.offset + c.size * dst0[i].y);
        }
        const double tol = 1e-9 * 10 * c.size;
        C1DPolynom poly;
        ASSERT_EQ(poly.SetParam(src, dst), 1) << c.offset << " " << c.size;
        for (int i = 0; i < 4; ++i) {
            tagOV_POINT3DD out;
            poly.GetValue(&src[i], &out);
            EXPECT_NEAR(out.x, dst[i].x, tol) << c.offset << " " << c.size << " corner " << i;
            EXPECT_NEAR(out.y, dst[i].y, tol) << c.offset << " " << c.size << " corner " << i;
        }
        for (double t = 0.1; t < 1; t += 0.2) {
            const tagOV_POINT3DD in0 = Pt3(10 * t, 7 * (1 - t) + 1);
            const tagOV_POINT3DD in = Pt3(c.offset + c.size * in0.x, c.offset + c.size * in0.y);
            tagOV_POINT3DD ref, out;
            near.GetValue(&in0, &ref);
            poly.GetValue(&in, &out);
            EXPECT_NEAR(out.x, c.offset + c.size * ref.x, tol) << c.offset << " " << c.size;
            EXPECT_NEAR(out.y, c.offset + c.size * ref.y, tol) << c.offset << " " << c.size;
        }
        // Two coincident points stay singular at any offset and size.
        tagOV_POINT3DD pinched[4] = {src[0], src[0], src[2], src[3]};
        C1DPolynom fresh;
        EXPECT_EQ(fresh.SetParam(pinched, dst), -1) << c.offset << " " << c.size;
    }
}

TEST(Transforms, ProjectiveIdentityAndCorners)
{
    const tagOV_POINT3DD rect[4] = {Pt3(0, 0), Pt3(100, 0), Pt3(100, 50), Pt3(0, 50)};
    Projective2DTransform t;
    ASSERT_EQ(t.SetCorners(rect, rect), 1);
    const double* h = t.GetCoefficients();
    const double id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(h[i], id[i], 1e-12) << i;

    const tagOV_POINT3DD quad[4] = {Pt3(10, 5), Pt3(120, -10), Pt3(90, 70), Pt3(-5, 40)};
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
    const tagOV_POINT3DD rect[4] = {Pt3(0, 0), Pt3(100, 0), Pt3(100, 50), Pt3(0, 50)};
    const tagOV_POINT3DD shifted[4] = {Pt3(10, 10), Pt3(110, 10), Pt3(110, 60), Pt3(10, 60)};
    // Any three source corners on one line: no projective mapping exists.
    const tagOV_POINT3DD collinear[][4] = {
        {Pt3(0, 0), Pt3(50, 0), Pt3(100, 0), Pt3(0, 50)},    // corners 0, 1, 2
        {Pt3(0, 0), Pt3(50, 0), Pt3(100, 50), Pt3(100, 0)},  // corners 0, 1, 3
        {Pt3(0, 0), Pt3(0, 0), Pt3(100, 50), Pt3(0, 50)},    // two corners in one place
    };
    for (const auto& c : collinear) {
        Projective2DTransform t;
        ASSERT_EQ(t.SetCorners(rect, shifted), 1);
        EXPECT_EQ(t.SetCorners(c, shifted), 0);
        tagOV_POINT3DD in = Pt3(30, 20), out;
        t.GetValue(&in, &out);
        EXPECT_NEAR(out.x, 40, 1e-9);
        EXPECT_NEAR(out.y, 30, 1e-9);
    }
}

// A square of side 0.1 is no singular system: the fit succeeds and maps the corners exactly.
TEST(Transforms, ProjectiveFitsSmallQuadrilaterals)
{
    const tagOV_POINT3DD src0[4] = {Pt3(0, 0), Pt3(0.1, 0), Pt3(0.1, 0.1), Pt3(0, 0.1)};
    const tagOV_POINT3DD dst0[4] = {Pt3(0, 0), Pt3(0.1, 0), Pt3(0.12, 0.11), Pt3(-0.01, 0.1)};
    for (const double k : {1.0, 1e-3, 1e-6, 1e-9}) {
        tagOV_POINT3DD src[4], dst[4];
        for (int i = 0; i < 4; ++i) {
            src[i] = Pt3(k * src0[i].x, k * src0[i].y);
            dst[i] = Pt3(k * dst0[i].x, k * dst0[i].y);
        }
        Projective2DTransform t;
        ASSERT_EQ(t.SetCorners(src, dst), 1) << k;
        tagOV_POINT3DD out[4];
        t.GetValues(4, src, out);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(out[i].x, dst[i].x, 1e-12 * k) << k << " corner " << i;
            EXPECT_NEAR(out[i].y, dst[i].y, 1e-12 * k) << k << " corner " << i;
        }
        // Three corners on one line stay singular at any size.
        const tagOV_POINT3DD collinear[4] = {src[0], Pt3(k * 0.05, 0), src[1], src[3]};
        EXPECT_EQ(t.SetCorners(collinear, dst), 0) << k;
        t.GetValue(&src[2], &out[2]);
        EXPECT_NEAR(out[2].x, dst[2].x, 1e-12 * k);
    }
}

// A 10 by 10 square mapped onto itself with one corner moved, far from the origin: every
// corner lands on its partner within 1e-9 of the extent.
TEST(Transforms, ProjectiveFitsFarFromTheOrigin)
{
    for (const double offset : {1e5, 5e5, -2e6, 1e7}) {
        const tagOV_POINT3DD src[4] = {Pt3(offset, offset), Pt3(offset + 10, offset), Pt3(offset + 10, offset + 10),
                                       Pt3(offset, offset + 10)};
        tagOV_POINT3DD dst[4] = {src[0], src[1], src[2], src[3]};
        dst[2].x += 2;
        dst[2].y += 1;
        Projective2DTransform t;
        ASSERT_EQ(t.SetCorners(src, dst), 1) << offset;
        tagOV_POINT3DD out[4];
        t.GetValues(4, src, out);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(out[i].x, dst[i].x, 1e-8) << offset << " corner " << i;
            EXPECT_NEAR(out[i].y, dst[i].y, 1e-8) << offset << " corner " << i;
        }
        // The coefficients the caller reads describe the same mapping.
        const double* h = t.GetCoefficients();
        const tagOV_POINT3DD mid = Pt3(offset + 5, offset + 5);
        tagOV_POINT3DD m;
        t.GetValue(&mid, &m);
        const double w = h[6] * mid.x + h[7] * mid.y + h[8];
        EXPECT_NEAR((h[0] * mid.x + h[1] * mid.y + h[2]) / w, m.x, 1e-9 * std::fabs(offset));
        EXPECT_NEAR((h[3] * mid.x + h[4] * mid.y + h[5]) / w, m.y, 1e-9 * std::fabs(offset));
        // The fourth corner's denominator is 1, as at the origin.
        EXPECT_NEAR(h[6] * src[3].x + h[7] * src[3].y + h[8], 1, 1e-6);

        const tagOV_POINT3DD collinear[4] = {src[0], src[1], src[2], Pt3(offset + 20, offset + 20)};
        EXPECT_EQ(t.SetCorners(collinear, dst), 0) << offset;
    }
}

TEST(Transforms, ProjectiveMatchesQtQuadToQuad)
{
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> u(0, 1);
    const tagOV_POINT3DD rect[4] = {Pt3(0, 0), Pt3(100, 0), Pt3(100, 50), Pt3(0, 50)};
    const QPolygonF from({QPointF(0, 0), QPointF(100, 0), QPointF(100, 50), QPointF(0, 50)});
    for (int q = 0; q < 200; ++q) {
        // Four points on a circle at increasing angles always make a convex quadrilateral.
        const double cx = 200 * u(rng) - 100, cy = 200 * u(rng) - 100, radius = 20 + 200 * u(rng);
        double angle = 2 * M_PI * u(rng);
        tagOV_POINT3DD quad[4];
        QPolygonF to;
        for (int k = 0; k < 4; ++k) {
            quad[k] = Pt3(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
            to << QPointF(quad[k].x, quad[k].y);
            angle += 0.35 + (M_PI / 2 - 0.35) * u(rng);
        }
        QTransform qt;
        ASSERT_TRUE(QTransform::quadToQuad(from, to, qt));
        // The same figures as drawn, moved far from the origin, and shrunk: Qt maps the
        // figures near the origin, which are exactly the moved or scaled ones.
        struct Frame {
            double offset, size;
        } const frames[] = {{0, 1}, {1e6, 1}, {-4e6, 1}, {0, 1e-5}};
        for (const Frame& f : frames) {
            tagOV_POINT3DD src[4], dst[4];
            for (int k = 0; k < 4; ++k) {
                src[k] = Pt3(f.offset + f.size * rect[k].x, f.offset + f.size * rect[k].y);
                dst[k] = Pt3(f.offset + f.size * quad[k].x, f.offset + f.size * quad[k].y);
            }
            Projective2DTransform t;
            ASSERT_EQ(t.SetCorners(src, dst), 1) << f.offset << " " << f.size;
            for (int i = 0; i < 250; ++i) {
                const QPointF p(100 * u(rng), 50 * u(rng));
                const tagOV_POINT3DD in = Pt3(f.offset + f.size * p.x(), f.offset + f.size * p.y());
                tagOV_POINT3DD out;
                t.GetValue(&in, &out);
                const QPointF ref = qt.map(p);
                ASSERT_NEAR((out.x - f.offset) / f.size, ref.x(), 1e-6 * std::max(1.0, std::fabs(ref.x())));
                ASSERT_NEAR((out.y - f.offset) / f.size, ref.y(), 1e-6 * std::max(1.0, std::fabs(ref.y())));
            }
        }
    }
}

TEST(Transforms, AffineOutlineCentre)
{
    AffineTransform t;
    const tagOV_POINT3DD two[2] = {Pt3(0, 0), Pt3(1, 1)};
    EXPECT_EQ(t.SetCorners(2, two, two), 0);

    const tagOV_POINT3DD square[4] = {Pt3(0, 0), Pt3(2, 0), Pt3(2, 2), Pt3(0, 2)};
    ASSERT_EQ(t.SetCorners(4, square, square), 1);
    EXPECT_DOUBLE_EQ(t.GetSourceCenter().x, 1);
    EXPECT_DOUBLE_EQ(t.GetSourceCenter().y, 1);

    // Edge midpoints weighted by edge length, not the mean of the corners (4/3, 1).
    const tagOV_POINT3DD tri[3] = {Pt3(0, 0), Pt3(4, 0), Pt3(0, 3)};
    ASSERT_EQ(t.SetCorners(3, tri, tri), 1);
    EXPECT_DOUBLE_EQ(t.GetSourceCenter().x, 1.5);
    EXPECT_DOUBLE_EQ(t.GetSourceCenter().y, 1.0);
}

TEST(Transforms, AffineMapsAPolygonOntoAnother)
{
    const tagOV_POINT3DD src[5] = {Pt3(0, 0), Pt3(4, -1), Pt3(5, 3), Pt3(2, 5), Pt3(-1, 3)};
    tagOV_POINT3DD dst[5];
    for (int i = 0; i < 5; ++i)
        dst[i] = Pt3(2 * src[i].x - src[i].y + 10, src[i].x + 2 * src[i].y - 4);  // a similarity
    AffineTransform t;
    ASSERT_EQ(t.SetCorners(5, src, dst), 1);
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-3, 8);
    for (int i = 0; i < 500; ++i) {
        const tagOV_POINT3DD in = Pt3(u(rng), u(rng));
        tagOV_POINT3DD out;
        t.GetValue(&in, &out);
        EXPECT_NEAR(out.x, 2 * in.x - in.y + 10, 1e-9);
        EXPECT_NEAR(out.y, in.x + 2 * in.y - 4, 1e-9);
    }

    // With one corner moved, every corner and the centre still land on their partners.
    tagOV_POINT3DD bent[5];
    for (int i = 0; i < 5; ++i)
        bent[i] = src[i];
    bent[2] = Pt3(7, 4);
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
    const tagOV_POINT3DD src[5] = {Pt3(0, 0), Pt3(2, 0), Pt3(2, 0), Pt3(2, 2), Pt3(0, 2)};
    tagOV_POINT3DD dst[5];
    for (int i = 0; i < 5; ++i)
        dst[i] = Pt3(2 * src[i].x + 10, 2 * src[i].y + 5);
    AffineTransform t;
    t.SetTopCorner(0);  // before the corners exist: taken modulo the count later
    ASSERT_EQ(t.SetCorners(5, src, dst), 1);

    const tagOV_POINT3DD left = Pt3(0.2, 1);  // inside the last sector's wedge
    tagOV_POINT3DD out;
    t.GetValue(&left, &out);
    EXPECT_NEAR(out.x, 10.4, 1e-9);
    EXPECT_NEAR(out.y, 7, 1e-9);

    t.SetTopCorner(2);  // start at the degenerate sector
    t.GetValue(&left, &out);
    EXPECT_NEAR(out.x, 0.2, 1e-12);
    EXPECT_NEAR(out.y, 1, 1e-12);

    AffineTransform empty;
    tagOV_POINT3DD untouched = Pt3(-1, -1);
    empty.GetValue(&left, &untouched);
    EXPECT_EQ(untouched.x, -1);
    t.ClearMemory();
    t.GetValue(&left, &untouched);
    EXPECT_EQ(untouched.x, -1);
}
