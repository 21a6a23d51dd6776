// The layers panel's miniature cache: it must move with the layers exactly as the list does.

#include <gtest/gtest.h>

#include <vector>

#include "LayerBitmaps.h"
#include "core/DibPicture.h"

namespace {

// A cache of n pictures whose widths 1 .. n tell them apart; every one owned.
void FillCache(CLayerBitmaps& cache, int n)
{
    // Widths start at 1 because Widths reports an empty slot as 0, so no picture can be mistaken
    // for a missing one.
    for (int i = 0; i < n; ++i)
        cache.SetBitmap(i, new ov::DibPicture(ov::DibPicture::Create(i + 1, 1, 24)), 1);
}

std::vector<int> Widths(const CLayerBitmaps& cache)
{
    std::vector<int> widths;
    for (int i = 0; i < cache.GetSize(); ++i)
        widths.push_back(cache.GetBitmap(i) ? cache.GetBitmap(i)->Width() : 0);
    return widths;
}

}  // namespace

TEST(LayerBitmaps, OperationsFollowTheLayerList)
{
    struct Case {
        const char* what;
        void (*apply)(CLayerBitmaps&);
        std::vector<int> widths;
    };
    // Each row starts from widths 1 2 3 4 5. MoveBitmap(0, 3) takes out 1 and puts it back so that
    // it ends at index 3, giving 2 3 4 1 5. Index 5 equals the size and so is already outside.
    // SetBitmap(7) grows five entries to eight with empty slots between, while SetBitmap(0,
    // nullptr, 0) empties its slot without removing it.
    const Case cases[] = {
        {"move up", [](CLayerBitmaps& c) { c.MoveBitmap(0, 3); }, {2, 3, 4, 1, 5}},
        {"move down", [](CLayerBitmaps& c) { c.MoveBitmap(4, 1); }, {1, 5, 2, 3, 4}},
        {"move outside", [](CLayerBitmaps& c) { c.MoveBitmap(0, 5); c.MoveBitmap(-1, 2); c.MoveBitmap(2, 2); }, {1, 2, 3, 4, 5}},
        {"swap", [](CLayerBitmaps& c) { EXPECT_EQ(c.SwapBitmaps(1, 3), 1); EXPECT_EQ(c.SwapBitmaps(1, 5), 0); }, {1, 4, 3, 2, 5}},
        {"remove", [](CLayerBitmaps& c) { c.RemoveBitmap(2); c.RemoveBitmap(9); }, {1, 2, 4, 5}},
        {"insert", [](CLayerBitmaps& c) { c.InsertAt(1, LAYER_BITMAP{}); }, {1, 0, 2, 3, 4, 5}},
        {"replace grows", [](CLayerBitmaps& c) { c.SetBitmap(7, nullptr, 0); c.SetBitmap(0, nullptr, 0); }, {0, 2, 3, 4, 5, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLayerBitmaps cache;
        FillCache(cache, 5);
        c.apply(cache);
        EXPECT_EQ(Widths(cache), c.widths);
        // The index one past the end and a negative one must both read as null, whatever size the
        // operation left.
        EXPECT_EQ(cache.GetBitmap(cache.GetSize()), nullptr);
        EXPECT_EQ(cache.GetBitmap(-1), nullptr);
    }
}

TEST(LayerBitmaps, BorrowedPicturesAreNotFreed)
{
    // Under the address sanitizer a double free or a leak fails the run.
    ov::DibPicture borrowed = ov::DibPicture::Create(3, 3, 24);
    CLayerBitmaps cache;
    cache.SetBitmap(0, &borrowed, 0);
    cache.SetBitmap(1, new ov::DibPicture(ov::DibPicture::Create(2, 2, 24)), 1);
    // This replaces an entry set with flag 0, so the cache has to drop the pointer without
    // deleting the stack object behind it. The new picture is owned.
    cache.SetBitmap(0, new ov::DibPicture(ov::DibPicture::Create(4, 4, 24)), 1);
    cache.RemoveBitmap(1);
    cache.Clear();
    EXPECT_EQ(cache.GetSize(), 0);
    EXPECT_EQ(borrowed.Width(), 3);
}
