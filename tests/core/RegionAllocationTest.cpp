// Every allocation failure during a boolean combination leaves the region as it was. The global
// allocation functions are replaced here so that one allocation can be made to fail; they are
// linked into the executable of the peer checks only, so that the unit tests keep the
// sanitizer's checks of new/delete pairing.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "core/RegionCmx.h"

// Allocation that can be made to fail once, after a given number of further allocations, so
// that the tests can reach every failure point of the combination.
namespace {
std::atomic<long> g_failAfter{-1};
std::atomic<bool> g_failed{false};

void* Allocate(std::size_t n)
{
    long left = g_failAfter.load();
    while (left >= 0) {
        if (g_failAfter.compare_exchange_weak(left, left - 1)) {
            if (left == 0) {
                g_failed = true;
                throw std::bad_alloc();
            }
            break;
        }
    }
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n)
{
    return Allocate(n);
}
void* operator new[](std::size_t n)
{
    return Allocate(n);
}
// The forms that report failure by a null pointer are left alone: their callers carry on
// without the memory (a sort without its buffer), which is no failure of the operation.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    return std::malloc(n ? n : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

COV_PolygonD Square(double l, double t, double r, double b)
{
    COV_PolygonD p;
    p.CreateRectPolygon(l, t, r, b);
    return p;
}

COV_RegionCmx Region(std::initializer_list<COV_PolygonD> contours)
{
    COV_RegionCmx r;
    for (const COV_PolygonD& c : contours)
        r.AddPolygon(&c, 0);
    r.DefineExternal();
    r.UpdateBoundRect();
    return r;
}

std::vector<std::vector<std::pair<double, double>>> Contours(const COV_RegionCmx& r)
{
    std::vector<std::vector<std::pair<double, double>>> out;
    for (int i = 0; i < r.GetPolygonSize(); ++i) {
        std::vector<std::pair<double, double>> c;
        for (uint32_t k = 0; k < r.GetPolygon(i)->GetSize(); ++k)
            c.emplace_back(r.GetPolygon(i)->GetData()[k].x, r.GetPolygon(i)->GetData()[k].y);
        out.push_back(c);
    }
    return out;
}

}  // namespace

TEST(RegionBoolean, FailureLeavesTheRegionAsItWas)
{
    const COV_RegionCmx b = Region({Square(5, 5, 15, 15), Square(7, 7, 9, 9)});
    for (int type = 1; type <= 4; ++type) {
        bool completed = false;
        for (long n = 0; n < 100000 && !completed; ++n) {
            COV_RegionCmx a = Region({Square(0, 0, 10, 10), Square(2, 2, 3, 3)});
            a.CreateRegion();
            const auto before = Contours(a);
            const COV_Rect3DD bound = *a.GetBoundRect();
            g_failed = false;
            g_failAfter = n;
            const int result = a.Add(&b, type);
            g_failAfter = -1;
            if (!g_failed) {
                completed = true;
                EXPECT_GT(result, 0);
                break;
            }
            ASSERT_EQ(result, 0) << "type " << type << " failing allocation " << n;
            ASSERT_EQ(Contours(a), before) << "type " << type << " failing allocation " << n;
            EXPECT_EQ(*a.GetBoundRect(), bound);
            EXPECT_NE(a.GetRgn(), nullptr);
        }
        EXPECT_TRUE(completed) << type;
    }
}
