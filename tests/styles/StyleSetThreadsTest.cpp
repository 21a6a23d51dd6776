// Counting under threads: holders take and drop references on one style while lookups run on
// another thread and styles of the same set die; the count ends where it began.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TestStyleKinds.h"

TEST(StyleSetThreads, ReferencePairsAndLookupsLeaveTheCountAtOne)
{
    InstallTestStyleKinds();
    {
        CStyleSet set;
        COV_StyleObject* style = set.CreateStyle(OV_STYLE_LINE);
        const ov::GUID g = GuidOf(style);
        std::atomic<bool> stop{false};
        std::thread finder([&] {
            while (!stop.load()) {
                if (COV_StyleLine* found = set.FindLine(&g))
                    found->Release();
                // Styles that die at once beside the counted one.
                COV_StyleObject* brief = set.CreateStyle(OV_STYLE_LINE);
                brief->Release();
            }
        });
        std::vector<std::thread> holders;
        for (int t = 0; t < 8; ++t)
            holders.emplace_back([style] {
                for (int i = 0; i < 1000000; ++i) {
                    style->AddRef();
                    style->Release();
                }
            });
        for (std::thread& h : holders)
            h.join();
        stop = true;
        finder.join();
        EXPECT_EQ(Kernel(style)->GetRefCount(), 1);
        EXPECT_EQ(set.GetLineCount(), 1);
    }
    RemoveTestStyleKinds();
}

TEST(StyleSetThreads, ALastReleaseRacingALookupNeverHandsOutADeadStyle)
{
    InstallTestStyleKinds();
    {
        CStyleSet set;
        for (int round = 0; round < 300; ++round) {
            COV_StyleObject* style = set.CreateStyle(OV_STYLE_MARKER);
            const ov::GUID g = GuidOf(style);
            std::thread finder([&set, g] {
                if (COV_StyleMarker* found = set.FindMarker(&g)) {
                    found->SetColor(1);   // alive while held
                    found->Release();
                }
            });
            style->Release();
            finder.join();
            ASSERT_EQ(set.GetMarkerCount(), 0);
        }
    }
    RemoveTestStyleKinds();
}
