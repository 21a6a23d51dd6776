// The rectangle-list operations against the plain list merge they must reproduce exactly, on
// banded lists, on overlapping rectangles in any order, and on edges that differ by less than
// the merge's tolerances.

#include <gtest/gtest.h>

#include <QRegion>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "RegionRectsModel.h"

namespace {

using List = std::vector<tagOV_RECTD>;

// Gives a region exactly the given list (a copy of a region carries no list, so the list is put
// into the region where it stays).
void Fill(COV_RegionCmx& r, const List& rects)
{
    r.CreateRegion();
    COV_RgnD* rgn = r.GetRgn();
    rgn->SetSize(static_cast<uint32_t>(rects.size()));
    std::copy(rects.begin(), rects.end(), rgn->GetData());
    rgn->UpdateBoundRect();
    r.SetBoundRect(rgn->GetBoundRect());
}

List ToList(const COV_RgnD* rgn)
{
    return List(rgn->GetData(), rgn->GetData() + rgn->GetSize());
}

bool SameBits(const List& a, const List& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(tagOV_RECTD)) == 0);
}

std::string Dump(const List& l)
{
    std::string s;
    for (const tagOV_RECTD& r : l) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "{%.17g, %.17g, %.17g, %.17g}\n", r.left, r.top, r.right, r.bottom);
        s += buf;
    }
    return s;
}

// QRegion's bands: rectangles that do not overlap, ordered by top and left.
List Banded(std::mt19937& rng, int count, int extent = 300)
{
    std::uniform_int_distribution<int> pos(0, extent), size(3, 80);
    QRegion q;
    for (int i = 0; i < count; ++i)
        q = q.united(QRect(pos(rng), pos(rng), size(rng), size(rng)));
    List l;
    for (const QRect& k : q)
        l.push_back({double(k.left()), double(k.top()), double(k.left() + k.width()), double(k.top() + k.height())});
    return l;
}

// Overlapping rectangles on a small integer grid, in no order: many equal and touching edges.
List Scattered(std::mt19937& rng, int count)
{
    std::uniform_int_distribution<int> pos(0, 12), size(0, 6);
    List l;
    for (int i = 0; i < count; ++i) {
        const double x = pos(rng), y = pos(rng);
        l.push_back({x, y, x + size(rng), y + size(rng)});
    }
    return l;
}

// Edges on a grid of eighths, each moved by a few units of the last place or by about the
// union tolerance, so that edges are equal within a tolerance without being equal; some
// rectangles come turned round.
List Nearly(std::mt19937& rng, int count, double scale)
{
    std::uniform_int_distribution<int> grid(0, 8), nudge(-3, 3), kind(0, 3);
    auto edge = [&] {
        double v = grid(rng) / 8.0 * scale;
        switch (kind(rng)) {
        case 0:
            for (int k = nudge(rng); k != 0; k += k > 0 ? -1 : 1)
                v = std::nextafter(v, k > 0 ? 1e300 : -1e300);
            break;
        case 1:
            v += nudge(rng) * 0.6e-10;
            break;
        default:
            break;
        }
        return v;
    };
    List l;
    for (int i = 0; i < count; ++i) {
        tagOV_RECTD r{edge(), edge(), edge(), edge()};
        if (kind(rng) == 0)
            std::swap(r.top, r.bottom);
        l.push_back(r);
    }
    return l;
}

// Bands built directly on a coarse grid: rectangles of a band may touch, a band may start where
// the one before ends, and the edges of two such lists often coincide.
List TouchingBands(std::mt19937& rng, int bands)
{
    std::uniform_int_distribution<int> gap(0, 2), width(1, 4), count(0, 5);
    List l;
    double y = gap(rng);
    for (int b = 0; b < bands; ++b) {
        const double h = 1 + gap(rng);
        double x = gap(rng);
        for (int n = count(rng); n > 0; --n) {
            const double w = width(rng);
            l.push_back({x, y, x + w, y + h});
            x += w + gap(rng);
        }
        y += h + (gap(rng) == 0 ? 1 : 0);
    }
    return l;
}

int RunOp(listmodel::Op op, COV_RegionCmx& a, std::vector<COV_RegionCmx>& others)
{
    switch (op) {
    case listmodel::kUnion: {
        std::vector<COV_RegionCmx*> p;
        for (COV_RegionCmx& o : others)
            p.push_back(&o);
        return a.UnionRegion(static_cast<unsigned long>(p.size()), p.data());
    }
    case listmodel::kDifference:
        return a.DifferenceRegion(&others[0]);
    case listmodel::kSymmetric:
        return a.SimmetricDiffRegion(&others[0]);
    case listmodel::kReformSorted:
        return a.ReformationRegion(1);
    default:
        return a.ReformationRegion(0);
    }
}

void ExpectSameAsModel(listmodel::Op op, const List& a, const std::vector<List>& others, const std::string& what)
{
    bool any = false;
    const std::vector<List> used = op == listmodel::kReformSorted || op == listmodel::kReformAsIs ? std::vector<List>{} : others;
    const List expected = listmodel::Apply(op, a, used, any);
    COV_RegionCmx region;
    Fill(region, a);
    std::vector<COV_RegionCmx> regions(others.size());
    for (size_t i = 0; i < others.size(); ++i)
        Fill(regions[i], others[i]);
    const int rc = RunOp(op, region, regions);
    const List got = ToList(region.GetRgn());
    if (!any) {
        EXPECT_EQ(rc, 0) << what;
        EXPECT_TRUE(SameBits(got, a)) << what;
        return;
    }
    EXPECT_EQ(rc, 1) << what;
    EXPECT_TRUE(SameBits(got, expected)) << what << " op " << op << "\nexpected\n" << Dump(expected) << "got\n" << Dump(got)
                                         << "a\n" << Dump(a);
}

List Admitted(const List& l)
{
    List out;
    for (const tagOV_RECTD& r : l)
        if (r.right - r.left >= listmodel::kEps && r.bottom - r.top >= listmodel::kEps)
            out.push_back(r);
    std::stable_sort(out.begin(), out.end(), listmodel::KeyLess);
    return out;
}

// Every piece two lists in order share, in order.
List SharedPieces(const List& sa, const List& sb)
{
    List pieces;
    for (const tagOV_RECTD& c : sa)
        for (const tagOV_RECTD& q : sb) {
            const tagOV_RECTD x{std::max(c.left, q.left), std::max(c.top, q.top), std::min(c.right, q.right),
                                std::min(c.bottom, q.bottom)};
            if (x.left < x.right && x.top < x.bottom)
                pieces.push_back(x);
        }
    std::stable_sort(pieces.begin(), pieces.end(), listmodel::KeyLess);
    return pieces;
}

// Intersection: every piece the operands' rectangles share (the operands taken in order, one
// after the other), then put together as a reformation.
List ModelIntersection(const List& a, const List& b, const List* c = nullptr)
{
    List pieces = SharedPieces(Admitted(a), Admitted(b));
    if (c != nullptr)
        pieces = SharedPieces(pieces, Admitted(*c));
    bool any = false;
    const List reformed = listmodel::Apply(listmodel::kReformSorted, pieces, {}, any);
    return any ? reformed : pieces;
}

void ExpectIntersectionAsModel(const List& a, const List& b, const std::string& what)
{
    COV_RegionCmx region, other;
    Fill(region, a);
    Fill(other, b);
    COV_RegionCmx* others[] = {&other};
    EXPECT_EQ(region.CrossingRegion(1ul, others), 1) << what;
    const List expected = ModelIntersection(a, b), got = ToList(region.GetRgn());
    EXPECT_TRUE(SameBits(got, expected)) << what << " intersection\nexpected\n" << Dump(expected) << "got\n" << Dump(got);
}

// Moves a list by whole numbers on both axes.
List Moved(List l, double dx, double dy)
{
    for (tagOV_RECTD& r : l) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    }
    return l;
}

const listmodel::Op kOps[] = {listmodel::kUnion, listmodel::kDifference, listmodel::kSymmetric, listmodel::kReformSorted,
                              listmodel::kReformAsIs};

}  // namespace

TEST(RegionRectsMerge, BandedListsAsTheListModel)
{
    std::mt19937 rng(17);
    for (int i = 0; i < 120; ++i) {
        const List a = Banded(rng, 1 + i % 25), b = Banded(rng, 1 + i % 19);
        for (listmodel::Op op : kOps)
            ExpectSameAsModel(op, a, {b}, "banded " + std::to_string(i));
        ExpectIntersectionAsModel(a, b, "banded " + std::to_string(i));
    }
}

TEST(RegionRectsMerge, UnionOfListsOfManyBandsAsTheListModel)
{
    // Long lists whose bands interleave: a rectangle stands over many levels of the other list,
    // spans reach over several levels and take in pieces of the levels ahead, and what is left
    // of a piece is carried past the levels between.
    std::mt19937 rng(29);
    for (int i = 0; i < 8; ++i) {
        const List a = Banded(rng, 120 + 30 * i, 1200), b = Banded(rng, 100 + 25 * i, 1200);
        const std::string what = "many bands " + std::to_string(i);
        ExpectSameAsModel(listmodel::kUnion, a, {b}, what);
        ExpectSameAsModel(listmodel::kUnion, b, {a}, what + " swapped");
    }
}

TEST(RegionRectsMerge, DifferencesAndIntersectionOfListsOfManyBandsAsTheListModel)
{
    // Wide bands over many levels: a stretch holds many rectangles of both lists, and the pieces
    // of a stretch run on into the next or stop.
    std::mt19937 rng(31);
    for (int i = 0; i < 6; ++i) {
        const List a = Banded(rng, 150 + 40 * i, 1000), b = Banded(rng, 120 + 40 * i, 1000);
        const std::string what = "many bands " + std::to_string(i);
        for (listmodel::Op op : {listmodel::kDifference, listmodel::kSymmetric}) {
            ExpectSameAsModel(op, a, {b}, what);
            ExpectSameAsModel(op, b, {a}, what + " swapped");
        }
        ExpectIntersectionAsModel(a, b, what);
        ExpectIntersectionAsModel(b, a, what + " swapped");
    }
}

TEST(RegionRectsMerge, TouchingBandsAsTheListModel)
{
    std::mt19937 rng(19);
    for (int i = 0; i < 300; ++i) {
        const List a = TouchingBands(rng, i % 12), b = TouchingBands(rng, 1 + i % 9);
        const std::string what = "touching bands " + std::to_string(i);
        for (listmodel::Op op : kOps) {
            ExpectSameAsModel(op, a, {b}, what);
            ExpectSameAsModel(op, b, {a}, what + " swapped");
        }
        ExpectIntersectionAsModel(a, b, what);
        ExpectIntersectionAsModel(b, a, what + " swapped");
    }
}

TEST(RegionRectsMerge, BandsOfTheOtherListAcrossAGapAsTheListModel)
{
    // The difference walks the first list's bands, cut by the second list's, and the
    // intersection pairs the bands that overlap: a band of the second list that reaches across a
    // gap between two bands of the first, and ends or starts just where one of them starts or
    // ends, must neither give a stretch of no height nor be passed while it still stands below.
    const List a{{0, 0, 10, 2}, {0, 5, 4, 8}, {6, 5, 10, 8}, {0, 10, 10, 12}};
    struct Case {
        const char* what;
        List b;
    };
    const Case cases[] = {
        {"ends where the next band starts", {{3, 1, 6, 5}}},
        {"starts where a band ends", {{3, 2, 6, 4}}},
        {"from a band's end to the next one's start", {{3, 2, 6, 5}}},
        {"across two gaps", {{3, 1, 7, 11}}},
        {"ends where a band ends, then one from there", {{3, 1, 6, 2}, {2, 2, 8, 10}}},
    };
    for (const Case& c : cases) {
        ExpectSameAsModel(listmodel::kDifference, a, {c.b}, c.what);
        ExpectSameAsModel(listmodel::kDifference, c.b, {a}, std::string(c.what) + " swapped");
        ExpectIntersectionAsModel(a, c.b, c.what);
        ExpectIntersectionAsModel(c.b, a, std::string(c.what) + " swapped");
    }
}

TEST(RegionRectsMerge, IntersectionKeepsToTheWindowOfTheBounds)
{
    // A bound narrower than the list: only rectangles reaching into the overlap of the bounds
    // take part, and when one list has none there the result is empty with an empty bound.
    std::mt19937 rng(29);
    std::uniform_int_distribution<int> edge(0, 12);
    for (int i = 0; i < 300; ++i) {
        const List a = i % 2 ? TouchingBands(rng, 1 + i % 9) : Banded(rng, 1 + i % 7),
                   b = i % 3 ? TouchingBands(rng, 1 + i % 7) : Banded(rng, 1 + i % 5);
        const double l = edge(rng), t = edge(rng);
        const COV_RectD bound(l, t, l + 1 + edge(rng) * (i % 2 ? 1 : 20), t + 1 + edge(rng) * (i % 4 ? 1 : 20));
        COV_RegionCmx region, other;
        Fill(region, a);
        Fill(other, b);
        region.SetBoundRect(bound);
        COV_RectD window;
        window.SubtractRect(bound, other.GetRgn()->GetBoundRect());
        auto within = [&](const List& in) {
            List kept;
            for (const tagOV_RECTD& q : in)
                if (q.left < window.right && q.right > window.left && q.top < window.bottom && q.bottom > window.top)
                    kept.push_back(q);
            return kept;
        };
        const List ka = within(a), kb = within(b);
        const std::string what = "window " + std::to_string(i);
        COV_RegionCmx* others[] = {&other};
        EXPECT_EQ(region.CrossingRegion(1ul, others), 1) << what;
        const List got = ToList(region.GetRgn());
        if (window.right <= window.left || window.bottom <= window.top || ka.empty() || kb.empty()) {
            EXPECT_TRUE(got.empty()) << what;
            const COV_Rect3DD* b3 = region.GetBoundRect();
            EXPECT_TRUE(b3->left == 0 && b3->top == 0 && b3->right == 0 && b3->bottom == 0) << what;
            continue;
        }
        const List expected = ModelIntersection(ka, kb);
        EXPECT_TRUE(SameBits(got, expected)) << what << "\nexpected\n" << Dump(expected) << "got\n" << Dump(got);
    }
}

TEST(RegionRectsMerge, OverlappingRectanglesInAnyOrderAsTheListModel)
{
    std::mt19937 rng(23);
    for (int i = 0; i < 300; ++i) {
        const List a = Scattered(rng, 1 + i % 30), b = Scattered(rng, 1 + i % 17);
        for (listmodel::Op op : kOps)
            ExpectSameAsModel(op, a, {b}, "scattered " + std::to_string(i));
        // Several regions at once, and lists that are each in order.
        List c = Scattered(rng, 8), sa = a, sb = b;
        auto byKey = [](const tagOV_RECTD& x, const tagOV_RECTD& y) { return x.top < y.top || (x.top == y.top && x.left < y.left); };
        std::stable_sort(sa.begin(), sa.end(), byKey);
        std::stable_sort(sb.begin(), sb.end(), byKey);
        ExpectSameAsModel(listmodel::kUnion, a, {b, c, a}, "three others " + std::to_string(i));
        for (listmodel::Op op : kOps)
            ExpectSameAsModel(op, sa, {sb}, "ordered " + std::to_string(i));
        ExpectIntersectionAsModel(a, b, "scattered " + std::to_string(i));
    }
}

TEST(RegionRectsMerge, EdgesWithinTheTolerancesAsTheListModel)
{
    std::mt19937 rng(31);
    for (int i = 0; i < 400; ++i) {
        // Below one the last place is finer than the merge's smallest tolerance.
        const double scale = i % 2 ? 0.75 : 96.0;
        const List a = Nearly(rng, 1 + i % 20, scale), b = Nearly(rng, 1 + i % 13, scale);
        for (listmodel::Op op : kOps)
            ExpectSameAsModel(op, a, {b}, "nearly " + std::to_string(i));
    }
}

TEST(RegionRectsMerge, DegenerateAndNonFiniteRectangles)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const List odd{{0, 0, 0, 5}, {1, 1, 4, 1}, {nan, 0, 3, 3}, {0, nan, 3, 3}, {-inf, 2, 3, 4}, {1, -inf, 2, inf},
                   {inf, 0, inf, 3}, {2, 2, 1e-300, 6}, {0, 0, 1e-20, 1e-20}};
    const List plain{{0, 0, 3, 3}, {2, 1, 6, 2}};
    for (listmodel::Op op : kOps) {
        ExpectSameAsModel(op, odd, {plain}, "odd with plain");
        ExpectSameAsModel(op, plain, {odd}, "plain with odd");
        ExpectSameAsModel(op, List{{0, 0, 0, 5}}, {List{{1, 1, 1, 1}}}, "nothing admitted");
        ExpectSameAsModel(op, List{}, {List{}}, "empty");
    }
}

TEST(RegionRectsMerge, ListSaidToBeInOrderThatIsNotIsPutInOrder)
{
    // The first rectangle starts below the second, which reaches past it: merged as it stands,
    // the band of the first would end above its own top and never leave.
    const List unordered{{0, 5, 4, 9}, {0, 0, 8, 6}};
    COV_RegionCmx asIs, sorted;
    Fill(asIs, unordered);
    Fill(sorted, unordered);
    ASSERT_EQ(asIs.ReformationRegion(0), 1);
    ASSERT_EQ(sorted.ReformationRegion(1), 1);
    EXPECT_TRUE(SameBits(ToList(asIs.GetRgn()), ToList(sorted.GetRgn())));
    EXPECT_TRUE(SameBits(ToList(sorted.GetRgn()), List{{0, 0, 8, 6}, {0, 6, 4, 9}})) << Dump(ToList(sorted.GetRgn()));
}

TEST(RegionRectsMerge, WholeNumberEdgesNearTheirLimitAsTheListModel)
{
    // Edges that are all whole numbers up to 2^20 take a shorter way through the merge; lists
    // just inside that bound, across it, past it (where a tolerance no longer moves an edge)
    // and half a unit off whole numbers must all give the list model's result.
    struct Case {
        double dx, dy;
        const char* what;
        bool negativeZeros = false;
    };
    const Case cases[] = {{0, 0, "origin"},
                          {1048576.0 - 320, -1048576.0, "inside the bound"},
                          {1048576.0 - 8, 0, "across the bound"},
                          {1073741824.0, 1073741824.0, "far past the bound"},
                          {0.5, 0, "half units"},
                          {0, 0, "negative zeros", true}};
    std::mt19937 rng(41);
    for (const Case& c : cases) {
        for (int i = 0; i < 40; ++i) {
            const std::string what = std::string(c.what) + " " + std::to_string(i);
            List a = Moved(Banded(rng, 1 + i % 12), c.dx, c.dy), b = Moved(Banded(rng, 1 + i % 9), c.dx, c.dy);
            List sa = Moved(Scattered(rng, 1 + i % 25), c.dx, c.dy), sb = Moved(Scattered(rng, 1 + i % 14), c.dx, c.dy);
            if (c.negativeZeros) {
                // Every other zero edge turned negative: equal to zero, but not the same bits.
                int k = 0;
                for (List* l : {&a, &b, &sa, &sb})
                    for (tagOV_RECTD& r : *l)
                        for (double* v : {&r.left, &r.top, &r.right, &r.bottom})
                            if (*v == 0.0 && k++ % 2 == 0)
                                *v = -0.0;
            }
            for (listmodel::Op op : kOps) {
                ExpectSameAsModel(op, a, {b}, what + " banded");
                ExpectSameAsModel(op, sa, {sb}, what + " scattered");
            }
            ExpectIntersectionAsModel(a, b, what + " banded");
            ExpectIntersectionAsModel(sa, sb, what + " scattered");
        }
    }
}

TEST(RegionRectsMerge, FlawAtEveryPlaceOfABandedListAsTheListModel)
{
    // A list is read for bands several rectangles at a time and the rest one by one: a flaw that
    // keeps it from being in bands, put at every place (each place within a group of rectangles
    // read together, and the ones left over), must send it the general way, as the model.
    const List banded{{0, 0, 2, 4}, {3, 0, 5, 4}, {6, 0, 8, 4}, {9, 0, 11, 4},  {1, 4, 4, 7},   {5, 4, 6, 7},
                      {8, 4, 12, 7}, {0, 9, 3, 12}, {4, 9, 7, 12}, {8, 9, 9, 12}, {10, 9, 13, 12}};
    const List other{{2, 1, 7, 5}, {0, 5, 10, 10}, {3, 10, 12, 11}};
    struct Flaw {
        const char* what;
        void (*apply)(tagOV_RECTD&);
    };
    const Flaw flaws[] = {
        {"half unit", [](tagOV_RECTD& r) { r.right += 0.5; }},
        {"right edge off by less than the union's tolerance", [](tagOV_RECTD& r) { r.right += 1e-10; }},
        {"left edge off by less than the union's tolerance", [](tagOV_RECTD& r) { r.left -= 1e-10; }},
        {"negative zero", [](tagOV_RECTD& r) { r.left = -0.0; }},
        {"past the whole-number limit", [](tagOV_RECTD& r) { r.right = 2097152.0; }},
        {"turned round", [](tagOV_RECTD& r) { std::swap(r.left, r.right); }},
        {"empty", [](tagOV_RECTD& r) { r.right = r.left; }},
        {"bottom off its band's", [](tagOV_RECTD& r) { r.bottom += 1; }},
        {"top off its band's", [](tagOV_RECTD& r) { r.top -= 1; }},
        {"overlapping the one before", [](tagOV_RECTD& r) { r.left -= 2; }},
    };
    ExpectIntersectionAsModel(banded, other, "unflawed");
    for (const Flaw& f : flaws) {
        for (size_t k = 0; k < banded.size(); ++k) {
            List a = banded;
            f.apply(a[k]);
            const std::string what = std::string(f.what) + " at " + std::to_string(k);
            for (listmodel::Op op : {listmodel::kUnion, listmodel::kDifference, listmodel::kSymmetric}) {
                ExpectSameAsModel(op, a, {other}, what);
                ExpectSameAsModel(op, other, {a}, what + " swapped");
            }
            ExpectIntersectionAsModel(a, other, what);
            ExpectIntersectionAsModel(other, a, what + " swapped");
        }
    }
}

TEST(RegionRectsMerge, IntersectionOfThreeListsAsTheListModel)
{
    std::mt19937 rng(43);
    for (int i = 0; i < 150; ++i) {
        const List a = Scattered(rng, 1 + i % 30), b = Scattered(rng, 1 + i % 17), c = Scattered(rng, 1 + i % 11);
        COV_RegionCmx region, second, third;
        Fill(region, a);
        Fill(second, b);
        Fill(third, c);
        COV_RegionCmx* others[] = {&second, &third};
        ASSERT_EQ(region.CrossingRegion(2ul, others), 1);
        const List got = ToList(region.GetRgn());
        const List expected = ModelIntersection(a, b, &c);
        EXPECT_TRUE(SameBits(got, expected)) << i << "\nexpected\n" << Dump(expected) << "got\n" << Dump(got);
    }
}
