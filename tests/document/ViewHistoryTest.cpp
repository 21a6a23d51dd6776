// The view history: the ring of positions, going back and forward, and the enable answers.

#include <gtest/gtest.h>

#include "ServicesApp.h"
#include "document/ViewHistory.h"

namespace {

struct ViewStandIn {
    OV_VIEW_HISTORY_ENTRY now;
    std::vector<OV_VIEW_HISTORY_ENTRY> applied;
    CViewHistory::ViewAccess Access()
    {
        return {[this] { return now; }, [this](const OV_VIEW_HISTORY_ENTRY& e) { applied.push_back(e); }};
    }
};

TEST(ViewHistory, RingOfFiveWithBackAndForward)
{
    ServicesApp app;
    app.settings.Add("Общие", "Размер истории просмотра", OV_ATTR_INT, 0, 2)->SetInt(3, 0);
    ViewStandIn view;
    CViewHistory history;
    history.Init(&app, 4, view.Access());
    EXPECT_EQ(history.GetCapacity(), 5);  // raised to the least

    for (int i = 0; i < 7; ++i) {
        view.now = {1.0 + i, i * 10, i * 100};
        history.Add();
    }
    // The count runs past the capacity: of entries 0 to 6, the ring of five still holds 2 to 6.
    EXPECT_EQ(history.GetCount(), 7);
    EXPECT_EQ(history.GetPosition(), 6);
    EXPECT_FALSE(history.UpdateForward());
    int steps = 0;
    while (history.UpdateBackward()) {
        history.Backward();
        ++steps;
    }
    // From position 6 back to 2, the oldest entry held, whose x is 2 * 10 = 20.
    EXPECT_EQ(steps, 4);
    EXPECT_EQ(view.applied.back().x, 20);

    // Two forward, then an add overwrites the entry after the position and becomes the last.
    history.Forward();
    history.Forward();
    EXPECT_EQ(history.GetPosition(), 4);
    view.now = {9.0, 99, 999};
    history.Add();
    // Entry 5 is replaced and entry 6 dropped, so the count falls from 7 to 6.
    EXPECT_EQ(history.GetCount(), 6);
    EXPECT_EQ(history.GetPosition(), 5);
    EXPECT_FALSE(history.UpdateForward());
    EXPECT_EQ(history.EntryAt(5).x, 99);
}

TEST(ViewHistory, TableViewsKeepNoZoomAndMissingSettingIsCreated)
{
    ServicesApp app;
    ViewStandIn view;
    view.now = {3.0, 5, 6};
    CViewHistory history;
    history.Init(&app, 6, view.Access());
    EXPECT_EQ(history.GetCapacity(), 1000);
    ASSERT_NE(app.settings.Item("Общие", "Размер истории просмотра"), nullptr);
    history.Add();
    // Init got 6 here, not 4, so the view's zoom of 3.0 is stored as 0.
    EXPECT_EQ(history.EntryAt(0).zoom, 0.0);
    EXPECT_EQ(history.EntryAt(0).y, 6);
}

}  // namespace
