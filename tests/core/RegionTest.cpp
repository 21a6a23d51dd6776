#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/RegionCmx.h"
#include "core/RegionRecord.h"

namespace {

COV_PolygonD RegionSquare(double l, double t, double r, double b)
{
    COV_PolygonD p;
    p.CreateRectPolygon(l, t, r, b);
    return p;
}

COV_PolygonD Ring(std::initializer_list<tagOV_POINT3DD> pts)
{
    COV_PolygonD p;
    std::vector<tagOV_POINT3DD> v(pts);
    p.AddPoints(v.data(), static_cast<uint32_t>(v.size()));
    return p;
}

COV_RegionCmx RegionOf(std::initializer_list<COV_PolygonD> contours)
{
    COV_RegionCmx r;
    for (const COV_PolygonD& c : contours)
        r.AddPolygon(&c, 0);
    r.DefineExternal();
    r.UpdateBoundRect();
    return r;
}

int32_t I32At(const std::vector<uint8_t>& rec, size_t offset)
{
    int32_t v;
    std::memcpy(&v, rec.data() + offset, 4);
    return v;
}

void PutI32(std::vector<uint8_t>& rec, size_t offset, int32_t v)
{
    std::memcpy(rec.data() + offset, &v, 4);
}

}  // namespace

TEST(Region, NestedContoursAndMembership)
{
    // Added smallest first: DefineExternal orders them by area and finds the hole between.
    COV_RegionCmx r = RegionOf({RegionSquare(4, 4, 6, 6), RegionSquare(0, 0, 10, 10), RegionSquare(2, 2, 8, 8)});
    ASSERT_EQ(r.GetPolygonSize(), 3);
    EXPECT_EQ(r.GetPolygon(0)->GetBoundRect().right, 10.0);
    EXPECT_EQ(r.GetPolygon(0)->GetExternal(), 1);
    EXPECT_EQ(r.GetPolygon(1)->GetExternal(), 0);
    EXPECT_EQ(r.GetPolygon(2)->GetExternal(), 1);
    const struct {
        double x, y;
        int in;
    } points[] = {{5, 5, 1}, {3, 5, 0}, {1, 5, 1}, {11, 5, 0}, {-1, -1, 0}};
    for (const auto& p : points) {
        EXPECT_EQ(r.PointBelongRegion(p.x, p.y), p.in) << p.x << ", " << p.y;
        const tagOV_POINT3DD q{p.x, p.y, 0};
        EXPECT_EQ(r.PointBelongRegion(&q), p.in);
        const tagPARE q2{p.x, p.y};
        EXPECT_EQ(r.PointBelongRegion(&q2), p.in);
    }
    const tagOV_POINT3DD onEdge{2, 5, 0};
    EXPECT_EQ(r.PointLaysOnPolygon(&onEdge, 1e-9), 2);
    const tagOV_POINT3DD between{3, 5, 0};
    EXPECT_EQ(r.PointLaysOnPolygon(&between, 1e-9), 0);
    EXPECT_EQ(COV_RegionCmx().PointBelongRegion(5, 5), 0);

    // A ring whose first vertex lies on the larger one's edge is placed by its second vertex.
    COV_RegionCmx touching = RegionOf({RegionSquare(0, 0, 10, 10), Ring({{10, 5, 0}, {5, 3, 0}, {5, 7, 0}})});
    EXPECT_EQ(touching.GetPolygon(1)->GetExternal(), 0);
    // A contour of a single point is left an outer contour.
    COV_RegionCmx dot = RegionOf({RegionSquare(0, 0, 10, 10), Ring({{5, 5, 0}})});
    EXPECT_EQ(dot.GetPolygon(1)->GetExternal(), 1);
}

TEST(Region, ManyNestedContours)
{
    // A field of squares, each with a lake and an island in it, added in a scattered order.
    std::vector<COV_PolygonD> rings;
    std::vector<int> role;   // 1 outer, 0 hole
    for (int i = 0; i < 12; ++i) {
        for (int j = 0; j < 12; ++j) {
            const double x = i * 10, y = j * 10;
            rings.push_back(RegionSquare(x, y, x + 8, y + 8));
            role.push_back(1);
            rings.push_back(RegionSquare(x + 1, y + 1, x + 7, y + 7));
            role.push_back(0);
            rings.push_back(Ring({{x + 3, y + 3, 0}, {x + 5, y + 3.5, 0}, {x + 4, y + 5, 0}}));
            role.push_back(1);
        }
    }
    COV_RegionCmx r;
    std::vector<size_t> order(rings.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = (k * 37) % order.size();
    for (size_t k : order)
        r.AddPolygon(&rings[k], 0);
    r.DefineExternal();
    ASSERT_EQ(r.GetPolygonSize(), static_cast<int>(rings.size()));
    for (int c = 0; c < r.GetPolygonSize(); ++c) {
        const COV_Rect3DD b = r.GetPolygon(c)->GetBoundRect();
        const double w = b.right - b.left;
        EXPECT_EQ(r.GetPolygon(c)->GetExternal(), w > 7 ? 1 : (w > 5 ? 0 : 1)) << c;
        if (c > 0) {
            const COV_Rect3DD p = r.GetPolygon(c - 1)->GetBoundRect();
            EXPECT_GE((p.right - p.left) * (p.bottom - p.top), w * (b.bottom - b.top));
        }
    }
    EXPECT_EQ(r.PointBelongRegion(10.5, 10.5), 1);   // land
    EXPECT_EQ(r.PointBelongRegion(12, 12), 0);       // lake
    EXPECT_EQ(r.PointBelongRegion(14, 14), 1);       // island
}

TEST(Region, IsIntersect)
{
    const COV_RegionCmx big = RegionOf({RegionSquare(0, 0, 10, 10)});
    const struct {
        const char* name;
        COV_RegionCmx other;
        int expected;
    } cases[] = {
        {"inside", RegionOf({RegionSquare(2, 2, 8, 8)}), 2},
        {"overlapping", RegionOf({RegionSquare(5, 5, 15, 15)}), 1},
        {"around", RegionOf({RegionSquare(-5, -5, 15, 15)}), 1},
        {"apart", RegionOf({RegionSquare(20, 20, 30, 30)}), 0},
        {"bounds overlap, shapes apart", RegionOf({Ring({{11, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}, {0, 11, 0}, {11, 11, 0}})}), 0},
        // Two bars as a plus sign: no vertex of either inside the other, yet they overlap.
        {"plus sign", RegionOf({RegionSquare(4, -5, 6, 15)}), 1},
        // Regions that touch, as regions on a pixel grid do: corners on the other's outline
        // and shared edges decide nothing by themselves.
        {"corners on the lower and right edges", RegionOf({Ring({{2, 0, 0}, {10, 5, 0}, {20, 5, 0}, {20, 0, 0}})}), 1},
        {"diamond touching the four edges", RegionOf({Ring({{5, 0, 0}, {10, 5, 0}, {5, 10, 0}, {0, 5, 0}})}), 2},
        {"the same square", RegionOf({RegionSquare(0, 0, 10, 10)}), 1},
        {"sharing the right edge", RegionOf({RegionSquare(10, 0, 20, 10)}), 0},
        {"sharing part of the bottom edge", RegionOf({RegionSquare(2, -5, 6, 0)}), 0},
        {"corner to corner", RegionOf({RegionSquare(10, 10, 20, 20)}), 0},
        {"inside, along the top edge", RegionOf({RegionSquare(2, 0, 6, 4)}), 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(big.IsIntersect(&c.other), c.expected) << c.name;
    const COV_RegionCmx h = RegionOf({RegionSquare(0, 4, 10, 6)});
    const COV_RegionCmx v = RegionOf({RegionSquare(4, 0, 6, 10)});
    EXPECT_EQ(h.IsIntersect(&v), 1);
    EXPECT_EQ(v.IsIntersect(&h), 1);
    EXPECT_EQ(big.IsIntersect(nullptr), 0);
    // The other way round the diamond and the corners overlap the square without holding it.
    const COV_RegionCmx corners = RegionOf({Ring({{2, 0, 0}, {10, 5, 0}, {20, 5, 0}, {20, 0, 0}})});
    const COV_RegionCmx diamond = RegionOf({Ring({{5, 0, 0}, {10, 5, 0}, {5, 10, 0}, {0, 5, 0}})});
    EXPECT_EQ(corners.IsIntersect(&big), 1);
    EXPECT_EQ(diamond.IsIntersect(&big), 1);
}

TEST(Region, ContoursBoundsAndMoves)
{
    COV_RegionCmx r;
    EXPECT_EQ(r.AddPolygon(nullptr, 0), -1);
    COV_PolygonD stale;
    const tagOV_POINT3DD pts[3] = {{1, 1, 2}, {5, 1, 4}, {5, 3, 3}};
    stale.AddPoints(pts, 3);
    stale.SetSize(3);   // the bound is now zero
    std::copy(pts, pts + 3, stale.GetData());
    EXPECT_EQ(r.AddPolygon(&stale, 0), 0);
    EXPECT_EQ(r.GetPolygon(0)->GetBoundRect().right, 5.0);   // updated on the copy
    EXPECT_EQ(stale.GetBoundRect().right, 0.0);              // not on the caller's polygon
    const COV_PolygonD sq = RegionSquare(-2, -2, 0, 0);
    EXPECT_EQ(r.AddPolygon(&sq, 1), 1);
    EXPECT_EQ(r.GetPolygon(5), nullptr);
    EXPECT_EQ(r.GetPolygon(-1), nullptr);
    EXPECT_TRUE(r.IsMem());

    r.UpdateBoundRect();
    EXPECT_EQ(*r.GetBoundRect(), COV_RectD(-2, -2, 5, 3));
    const COV_Rect3DD geo = r.GetGeoBoundRect();
    EXPECT_EQ(geo, COV_RectD(-2, 3, 5, -2));
    r.GetBoundRect()->zTop = 9;
    r.SetBoundRect(COV_RectD(0, 0, 1, 1));
    EXPECT_EQ(r.GetBoundRect()->zTop, 9.0);

    r.Offset(COV_Point3DD(1, 2, 3));
    EXPECT_EQ(r.GetBoundRect()->zTop, 12.0);
    EXPECT_EQ(r.GetBoundRect()->left, 1.0);
    EXPECT_EQ(r.GetPolygon(1)->GetData()[0].z, 3.0);
    r.Offset(-1.0, -2.0);
    r.Offset(tagPARE{0, 0});
    EXPECT_EQ(r.GetPolygon(1)->GetData()[0].x, -2.0);

    // A quarter turn about the origin: (x, y) -> (-y, x); bounds are the caller's to update.
    r.TurningRegion(tagPARE{0, 0}, 3.141592653589793 / 2);
    EXPECT_NEAR(r.GetPolygon(0)->GetData()[1].x, -1, 1e-12);
    EXPECT_NEAR(r.GetPolygon(0)->GetData()[1].y, 5, 1e-12);
    EXPECT_EQ(r.GetPolygon(0)->GetData()[1].z, 7.0);
    EXPECT_EQ(r.GetPolygon(0)->GetBoundRect().right, 5.0);

    r.SetDecrease(2.0);
    EXPECT_EQ(r.GetDecrease(), 2.0);
    EXPECT_EQ(r.GetPolygon(0)->GetDecrease(), 2.0);
    EXPECT_EQ(r.DecreasePoints(1.0), 1);
    EXPECT_EQ(r.GetPolygon(1)->GetDecrease(), 1.0);
    EXPECT_EQ(r.ChangeVolume(0.5, 1.0), 1);

    r.RemovePolygon(7, 0);   // outside: nothing
    EXPECT_EQ(r.GetPolygonSize(), 2);
    r.RemovePolygon(0, 1);
    EXPECT_EQ(r.GetPolygonSize(), 1);
    r.SetPolygonSize(3, true);
    EXPECT_EQ(r.GetPolygonSize(), 3);
    EXPECT_EQ(r.GetPolygon(2)->GetSize(), 0u);
    r.Clear();
    EXPECT_EQ(r.GetPolygonSize(), 0);
    EXPECT_EQ(r.GetRgn(), nullptr);

    COV_RegionCmx a = RegionOf({RegionSquare(0, 0, 4, 4), RegionSquare(1, 1, 2, 2)});
    a.CreateRegion();
    COV_RegionCmx b;
    b = a;
    EXPECT_EQ(b.GetPolygonSize(), 2);
    EXPECT_EQ(*b.GetBoundRect(), *a.GetBoundRect());
    EXPECT_EQ(b.GetRgn(), nullptr);   // the rectangle list is not copied
    EXPECT_NE(b.GetPolygon(0), a.GetPolygon(0));
    const COV_RegionCmx c(&a);
    EXPECT_EQ(c.GetPolygonSize(), 2);
    const COV_PolygonD tri = Ring({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}});
    const COV_RegionCmx d(&tri);
    EXPECT_EQ(d.GetPolygonSize(), 1);
}

TEST(Region, HitTests)
{
    const COV_RegionCmx r = RegionOf({RegionSquare(0, 0, 10, 10), RegionSquare(20, 0, 30, 10)});
    int contour = 0, vertex = 0;
    COV_Point3DD found;
    const COV_Point3DD corner(20.01, 10, 0);
    EXPECT_EQ(r.HitTestPoint(&corner, 0.05, &contour, &vertex, &found), 1);
    EXPECT_EQ(contour, 1);
    EXPECT_EQ(vertex, 3);
    EXPECT_EQ(found.x, 20.0);
    contour = 5;
    EXPECT_EQ(r.HitTestPoint(&corner, 0.05, &contour, &vertex, &found), 0);
    EXPECT_EQ(contour, 5);

    int edge = -1;
    const CPare onRight(30.02, 4);
    EXPECT_EQ(r.HitTestLine(&onRight, 0.05, &contour, &edge, &found), 1);
    EXPECT_EQ(contour, 1);
    EXPECT_EQ(edge, 1);
    EXPECT_NEAR(found.x, 30, 1e-12);
    const CPare far(15, 5);
    EXPECT_EQ(r.HitTestLine(&far, 0.05, &contour, &edge, &found), 0);
    EXPECT_EQ(contour, 0);
    EXPECT_EQ(edge, 0);
}

TEST(Region, RecordRoundTripViewAndRefusal)
{
    COV_RegionCmx r = RegionOf({RegionSquare(0, 0, 10, 10), RegionSquare(2, 2, 8, 8), Ring({{20, 0, 1}, {30, 0, 2}, {25, 8, 3}})});
    r.SetDecrease(0.5);
    const int64_t size = r.GetSerializeSize();
    EXPECT_EQ(size, 88 + 3 * 4 + 2 * (72 + 4 * 24) + (72 + 3 * 24));
    EXPECT_EQ(r.Serialize(nullptr, 0, 0), size);
    std::vector<uint8_t> rec(static_cast<size_t>(size), 0xAB);
    ASSERT_EQ(r.Serialize(rec.data(), 0, rec.size()), size);
    EXPECT_EQ(I32At(rec, 0), size);
    EXPECT_EQ(I32At(rec, 4), 0);
    EXPECT_EQ(I32At(rec, 20), 0);
    EXPECT_EQ(I32At(rec, 72), 3);
    EXPECT_EQ(I32At(rec, 76), 3);
    EXPECT_EQ(I32At(rec, 80), 88);
    EXPECT_EQ(I32At(rec, 84), 0);
    EXPECT_EQ(I32At(rec, 88), 100);
    EXPECT_EQ(r.GetSerializeSize(rec.data(), 1, rec.size()), size);
    std::vector<uint8_t> again(rec.size());
    r.Serialize(again.data(), 0, again.size());
    EXPECT_EQ(again, rec);   // nothing taken from memory: the same region writes the same bytes
    EXPECT_EQ(r.Serialize(rec.data(), 0, rec.size() - 1), 0);

    COV_RegionCmx back;
    ASSERT_EQ(back.Serialize(rec.data(), 1, rec.size()), size);
    ASSERT_EQ(back.GetPolygonSize(), 3);
    EXPECT_EQ(back.GetDecrease(), 0.5);
    EXPECT_EQ(*back.GetBoundRect(), *r.GetBoundRect());
    // Ordered by bounding-box area: the square, the triangle, the hole.
    EXPECT_EQ(back.GetPolygon(2)->GetExternal(), 0);
    EXPECT_EQ(back.GetPolygon(1)->GetData()[2].z, 3.0);
    EXPECT_TRUE(back.IsMem());

    ov::RegionRecordView view;
    ASSERT_EQ(view.Open(rec.data(), rec.size()), size);
    EXPECT_FALSE(view.IsMem());
    EXPECT_EQ(view.GetPolygonSize(), 3);
    EXPECT_EQ(view.GetBoundRect(), *r.GetBoundRect());
    EXPECT_EQ(view.GetPolygon(1).GetSize(), 3u);
    EXPECT_FALSE(view.GetPolygon(3).IsValid());
    for (double x = -1; x <= 31; x += 0.5) {
        for (double y = -1; y <= 11; y += 0.5) {
            EXPECT_EQ(view.PointBelongRegion(x, y), r.PointBelongRegion(x, y)) << x << ", " << y;
            const tagOV_POINT3DD q{x, y, 0};
            EXPECT_EQ(view.PointLaysOnPolygon(&q, 1e-9), r.PointLaysOnPolygon(&q, 1e-9));
        }
    }
    int c1 = 0, v1 = 0, c2 = 0, v2 = 0, e1 = 0, e2 = 0;
    COV_Point3DD f1, f2;
    const COV_Point3DD q(25.01, 7.99, 0);
    EXPECT_EQ(view.HitTestPoint(&q, 0.05, &c1, &v1, &f1), r.HitTestPoint(&q, 0.05, &c2, &v2, &f2));
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(v1, v2);
    EXPECT_EQ(view.HitTestLine(&q, 0.5, &c1, &e1, &f1), r.HitTestLine(&q, 0.5, &c2, &e2, &f2));
    EXPECT_EQ(e1, e2);
    COV_RegionCmx copied;
    EXPECT_EQ(view.CopyTo(copied), size);
    EXPECT_EQ(copied.GetPolygonSize(), 3);

    // Cut at every byte: refused by the reader and by the view; the region stays as it was.
    for (size_t cut = 0; cut < rec.size(); ++cut) {
        COV_RegionCmx keep = RegionOf({RegionSquare(0, 0, 1, 1)});
        EXPECT_EQ(keep.Serialize(rec.data(), 1, cut), 0) << cut;
        EXPECT_EQ(keep.GetPolygonSize(), 1);
        ov::RegionRecordView cutView;
        EXPECT_EQ(cutView.Open(rec.data(), cut), 0);
    }
}

TEST(Region, InconsistentRecordsAreRefused)
{
    COV_RegionCmx r = RegionOf({RegionSquare(0, 0, 10, 10), RegionSquare(2, 2, 8, 8)});
    std::vector<uint8_t> good(static_cast<size_t>(r.GetSerializeSize()));
    ASSERT_GT(r.Serialize(good.data(), 0, good.size()), 0);
    const struct {
        const char* name;
        size_t offset;
        int32_t value;
    } damage[] = {
        {"total beyond the bytes", 0, int32_t(good.size()) + 1},
        {"total below the head", 0, 87},
        {"negative count", 76, -1},
        {"count above the table", 76, 3},
        {"huge table", 72, 0x7FFFFFFF},
        {"offset into the head", 88, 40},
        {"offset into the table", 88, 90},
        {"offset past the end", 92, int32_t(good.size())},
        {"contour past the end", 92, int32_t(good.size()) - 100},
        {"point count past the end", 96 + 64, 1000},
    };
    for (const auto& d : damage) {
        std::vector<uint8_t> bad = good;
        PutI32(bad, d.offset, d.value);
        COV_RegionCmx keep = RegionOf({RegionSquare(0, 0, 1, 1)});
        EXPECT_EQ(keep.Serialize(bad.data(), 1, bad.size()), 0) << d.name;
        EXPECT_EQ(keep.GetPolygonSize(), 1) << d.name;
        ov::RegionRecordView view;
        EXPECT_EQ(view.Open(bad.data(), bad.size()), 0) << d.name;
    }
}
