// The results of COV_RegionCmx::Add kept bit for bit: every contour's points, their order, the
// outer and hole flags and the region's bound, digested per group of operand pairs and per type.
// Stored regions, selections and the layers built from them carry these contours as they are;
// a faster combination must give the same bytes, not only the same area. So are the rectangle
// lists that the scan conversion makes of the operands and of their unions.
//
// When a digest changes on purpose, OV_REGION_DIGEST_PRINT=1 prints the table's new values.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "RegionPeerSupport.h"

using namespace regionpeer;

namespace {

class Digest {
public:
    void Add(const void* data, size_t size)
    {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            m_value ^= p[i];
            m_value *= 0x100000001b3ull;
        }
    }
    template <class T>
    void Add(const T& v)
    {
        Add(&v, sizeof v);
    }
    void AddRegion(const COV_RegionCmx& r, int returned)
    {
        Add(returned);
        Add(r.GetPolygonSize());
        for (int i = 0; i < r.GetPolygonSize(); ++i) {
            const COV_PolygonD* c = r.GetPolygon(i);
            Add(c->GetSize());
            Add(c->GetExternal());
            for (uint32_t k = 0; k < c->GetSize(); ++k) {
                const tagOV_POINT3DD& p = c->GetData()[k];
                Add(p.x);
                Add(p.y);
                Add(p.z);
            }
        }
        const COV_Rect3DD* b = r.GetBoundRect();
        for (double v : {b->left, b->top, b->right, b->bottom, b->zTop, b->zBottom})
            Add(v);
    }
    uint64_t Value() const { return m_value; }

private:
    uint64_t m_value = 0xcbf29ce484222325ull;
};

// Two jagged stars, offset so that nearly every spike of one crosses spikes of the other: many
// crossings per edge, edges split many times over.
Pair JaggedStars(int n)
{
    std::mt19937 a(1), b(2);
    return Pair{"jagged stars " + std::to_string(n), {Shape{{StarRing(a, n, 0, 0, 60, 100)}}},
                {Shape{{StarRing(b, n, 40, 20, 60, 100)}}}};
}

// Operands whose scale strains a search that rounds boxes to a coarse grid of steps: stars a
// million units from the origin, where the coordinates are coarse beside such steps; a star
// pressed nearly flat across a normal one; and stars on a grid, whose edges share box sides and
// vertices exactly.
std::vector<Pair> AwkwardScales()
{
    std::mt19937 a(3), b(4), c(5), d(6), e(7), f(8);
    Ring flat = StarRing(d, 300, 0, 0, 60, 100);
    for (tagOV_POINT3DD& p : flat)
        p.y *= 1e-6;
    return {Pair{"far stars", {Shape{{StarRing(a, 300, 1e6, -1e6, 0.5, 1.0)}}},
                 {Shape{{StarRing(b, 300, 1e6 + 0.3, -1e6 + 0.2, 0.5, 1.0)}}}},
            Pair{"flat star", {Shape{{StarRing(c, 300, 10, 0, 60, 100)}}}, {Shape{{flat}}}},
            Pair{"stars on a grid", {Shape{{StarRing(e, 40, 0, 0, 10, 30, 2.0)}}},
                 {Shape{{StarRing(f, 40, 6, 4, 10, 30, 2.0)}}}}};
}

// Long stars with their vertices on a grid: the scan's test points fall on edges and at vertex
// heights exactly.
std::vector<Pair> GridStars()
{
    std::mt19937 a(9), b(10), c(11), d(12);
    return {Pair{"long stars on a grid", {Shape{{StarRing(a, 400, 0, 0, 10, 60, 2.0)}}},
                 {Shape{{StarRing(b, 400, 6, 4, 10, 60, 2.0)}}}},
            Pair{"long stars on a unit grid", {Shape{{StarRing(c, 300, 0, 0, 5, 40, 1.0)}}},
                 {Shape{{StarRing(d, 300, 3, 1, 5, 40, 1.0)}}}}};
}

// The rectangle list CreateRegion makes of a copy of the region, with its result and the bound
// it leaves.
void AddRectangles(Digest& d, const COV_RegionCmx& region)
{
    COV_RegionCmx r(region);
    d.Add(r.CreateRegion());
    const COV_RgnD* rgn = r.GetRgn();
    d.Add(rgn->GetSize());
    for (uint32_t i = 0; i < rgn->GetSize(); ++i) {
        const tagOV_RECTD& q = rgn->GetData()[i];
        for (double v : {q.left, q.top, q.right, q.bottom})
            d.Add(v);
    }
    const COV_Rect3DD* b = r.GetBoundRect();
    for (double v : {b->left, b->top, b->right, b->bottom})
        d.Add(v);
}

// Jagged stars of n vertices each spread over a square and united one by one, as a selection
// unites its items: one long outline with holes, crossed by many spikes on every scan line.
COV_RegionCmx StarsUnited(int stars, int n)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> centre(200, 1800), radius(60, 180), wobble(0.7, 1.0);
    COV_RegionCmx all;
    for (int s = 0; s < stars; ++s) {
        const double cx = centre(random), cy = centre(random), r = radius(random);
        std::vector<tagOV_POINT3DD> pts;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n, k = r * wobble(random);
            pts.push_back({cx + k * std::cos(a), cy + k * std::sin(a), 0});
        }
        COV_PolygonD p;
        p.CreatePolygon(n, pts.data(), 0);
        COV_RegionCmx one;
        one.Add(&p, COV_RegionCmx::kReplace);
        all.Add(&one, COV_RegionCmx::kUnion);
    }
    return all;
}

struct Group {
    std::string name;
    std::vector<Pair> pairs;
    uint64_t expected[4];   // types 1 to 4
};

std::vector<Pair> Concat(std::vector<Pair> a, const std::vector<Pair>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(RegionBooleanDigest, ResultsStayBitForBit)
{
    const std::vector<Pair> recorded = ReadPairs(std::string(OV_TEST_SOURCE_DIR) + "/data/RegionPairs.txt");
    ASSERT_FALSE(recorded.empty());
    std::vector<Group> groups = {
        {"recorded pairs", recorded,
         {0x819b12e92e2f3d23ull, 0x45ccf89e982437feull, 0xdf7f38e6930f3c1dull, 0xb25fe6879179a67cull}},
        {"random pairs, seeds 1 and 2", Concat(RandomPairs(1, 45), RandomPairs(2, 45)),
         {0xac1cdbcd2f63e9ddull, 0x9d98958912e63301ull, 0xbc329c0005196be2ull, 0x4b24fb2eb1900df6ull}},
        {"random pairs, seed 20240611", RandomPairs(20240611, 45),
         {0x8d09fd8cc5566553ull, 0x59bb0a4c2a8a61afull, 0xb8e41581104cf4c1ull, 0x34f241115ba0c226ull}},
        {"jagged stars of 100 and 1000 vertices", {JaggedStars(100), JaggedStars(1000)},
         {0x7b3ca46e77140dd6ull, 0x104ca1b914f43a55ull, 0x8eab3c066146e78eull, 0x4afb3340d9bf8136ull}},
        {"far, flat and grid stars", AwkwardScales(),
         {0x0a49d1d78f8638c3ull, 0xad334c8e4e8e844full, 0x93aa7c0f60cbe721ull, 0x875b45cfdf184394ull}},
    };
    const bool print = std::getenv("OV_REGION_DIGEST_PRINT") != nullptr;
    for (const Group& g : groups) {
        for (int type = 1; type <= 4; ++type) {
            Digest d;
            for (const Pair& p : g.pairs) {
                COV_RegionCmx r = ToRegion(p.a);
                const COV_RegionCmx b = ToRegion(p.b);
                const int returned = r.Add(&b, type);
                d.AddRegion(r, returned);
            }
            if (print)
                std::printf("%s, type %d: 0x%016llxull\n", g.name.c_str(), type,
                            static_cast<unsigned long long>(d.Value()));
            EXPECT_EQ(d.Value(), g.expected[type - 1]) << g.name << ", type " << type;
        }
    }
}

// The symmetric difference takes the union and the intersection from one splitting and then
// removes the one from the other knowing how they lie; the plain difference of the same two
// regions finds all that out by geometry. Both must give the same bytes.
TEST(RegionBooleanDigest, SymmetricDifferenceIsTheUnionLessTheIntersection)
{
    const std::vector<Pair> pairs =
        Concat(Concat(ReadPairs(std::string(OV_TEST_SOURCE_DIR) + "/data/RegionPairs.txt"), RandomPairs(1, 45)),
               Concat(AwkwardScales(), {JaggedStars(1000)}));
    for (const Pair& p : pairs) {
        const COV_RegionCmx a = ToRegion(p.a);
        const COV_RegionCmx b = ToRegion(p.b);
        COV_RegionCmx symmetric(a);
        const int count = symmetric.Add(&b, COV_RegionCmx::kSymmetricDifference);
        COV_RegionCmx both(a), common(a);
        both.Add(&b, COV_RegionCmx::kUnion);
        common.Add(&b, COV_RegionCmx::kIntersection);
        const int expected = both.Add(&common, COV_RegionCmx::kDifference);
        Digest got, want;
        got.AddRegion(symmetric, count);
        want.AddRegion(both, expected);
        EXPECT_EQ(got.Value(), want.Value()) << p.name;
    }
}

// The scan conversion of the operands and of their unions into rectangle lists, kept bit for
// bit: masks of images and the surface a selection gives the image functions are made of these
// lists.
TEST(RegionBooleanDigest, RectangleListsStayBitForBit)
{
    const struct {
        std::string name;
        std::vector<Pair> pairs;
        uint64_t expected;
    } groups[] = {
        {"recorded pairs", ReadPairs(std::string(OV_TEST_SOURCE_DIR) + "/data/RegionPairs.txt"), 0x1a753885b43ed55bull},
        {"random pairs, seeds 1 and 2", Concat(RandomPairs(1, 45), RandomPairs(2, 45)), 0xc4fd0f53f011b3b2ull},
        {"jagged stars of 100 and 1000 vertices", {JaggedStars(100), JaggedStars(1000)}, 0x243f97a42e7aab2eull},
        {"far, flat and grid stars", AwkwardScales(), 0x06d38767341780efull},
        {"long stars on grids", GridStars(), 0xb9ac2f97c09b20e3ull},
    };
    const bool print = std::getenv("OV_REGION_DIGEST_PRINT") != nullptr;
    for (const auto& g : groups) {
        ASSERT_FALSE(g.pairs.empty()) << g.name;
        Digest d;
        for (const Pair& p : g.pairs) {
            COV_RegionCmx a = ToRegion(p.a);
            const COV_RegionCmx b = ToRegion(p.b);
            AddRectangles(d, a);
            a.Add(&b, COV_RegionCmx::kUnion);
            AddRectangles(d, a);
        }
        if (print)
            std::printf("%s, rectangles: 0x%016llxull\n", g.name.c_str(), static_cast<unsigned long long>(d.Value()));
        EXPECT_EQ(d.Value(), g.expected) << g.name;
    }
    Digest stars;
    AddRectangles(stars, StarsUnited(12, 1000));
    if (print)
        std::printf("twelve stars, rectangles: 0x%016llxull\n", static_cast<unsigned long long>(stars.Value()));
    EXPECT_EQ(stars.Value(), 0xd49b03b641bc4b63ull);
}

// A region built up item by item, as a selection builds its surface: each step combines a
// small star with a region of many contours and holes that it changes only in one place. Stars
// on a grid share vertices and run along each other's edges, where walks leave stray loops that
// the check of the result takes out again (dozens of them on the coarse grid). Every step's region is digested, of each type.
TEST(RegionBooleanDigest, FoldsStayBitForBit)
{
    const struct {
        const char* name;
        double grid;
        uint64_t expected[4];   // the fold by types 1 to 4 after a first union
    } folds[] = {
        {"free stars", 0.0, {0x98d3860b8de8af19ull, 0xf7294a682ea85f6aull, 0x59371a41dc7e8d65ull, 0xce12f04c7fe052e5ull}},
        {"stars on a grid", 3.0, {0x394d61cb20568f5full, 0xf4e10ce577780909ull, 0x3ca860d6275706ceull, 0xe8e2f42168b1cf0bull}},
        {"stars on a coarse grid", 8.0, {0x1d97ec7bb1a6f675ull, 0xc37e4965a044b1b3ull, 0x5c2cb059563146a1ull, 0xdb6501e1aca267d0ull}},
    };
    const bool print = std::getenv("OV_REGION_DIGEST_PRINT") != nullptr;
    for (const auto& f : folds) {
        for (int type = 1; type <= 4; ++type) {
            std::mt19937 random(77);
            std::uniform_real_distribution<double> centre(40, 360), radius(15, 45);
            COV_RegionCmx all;
            Digest d;
            for (int s = 0; s < 36; ++s) {
                const double cx = centre(random), cy = centre(random), r = radius(random);
                const COV_RegionCmx one = ToRegion({Shape{{StarRing(random, 90, cx, cy, 0.4 * r, r, f.grid)}}});
                // Mostly unions, so that the region grows holes; every third step the type.
                const int step = s % 3 == 2 ? type : COV_RegionCmx::kUnion;
                d.AddRegion(all, all.Add(&one, step));
            }
            if (print)
                std::printf("fold of %s, type %d: 0x%016llxull\n", f.name, type, static_cast<unsigned long long>(d.Value()));
            EXPECT_EQ(d.Value(), f.expected[type - 1]) << f.name << ", type " << type;
        }
    }
}
