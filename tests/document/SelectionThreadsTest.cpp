// A paint worker draws the selection while commands add, combine and remove items: every member
// shares the item list's lock, so nothing races (run under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "context/Kor.h"
#include "document/Selection.h"

namespace {

class MappingView : public ov::SelectionView {
public:
    void GeoToClient(double x, double y, double* cx, double* cy) override
    {
        *cx = x;
        *cy = 128 - y;
    }
    ov::RECT GetUpdateRect() override { return {0, 0, 128, 128}; }
};

}  // namespace

TEST(SelectionThreads, DrawingWhileItemsChange)
{
    CSelectionLayer layer(nullptr);
    layer.Init(nullptr, nullptr, nullptr);
    std::atomic<bool> stop{false};
    std::thread painter([&] {
        MappingView view;
        std::vector<uint8_t> bits(128 * 128 * 4);
        while (!stop.load()) {
            layer.DrawInto(&view, {bits.data(), 128, 128, 32});
            (void)layer.PointInSelFirst(CPare{20, 20});
            (void)layer.GetActiveItem();
        }
    });
    for (int i = 0; i < 200; ++i) {
        COV_PolygonD p;
        p.CreateRectPolygon(i % 100, 10 + i % 100, 20 + i % 100, i % 100);
        layer.Add(&p, i % 3 == 0 ? 3 : 0);
        layer.SetActiveItem(i % 5, i % 2 ? 2 : 4);
        if (i % 7 == 0)
            layer.RemoveItem(0);
        (void)layer.GetSurfaceRegion(1);
    }
    stop.store(true);
    painter.join();
    EXPECT_GT(layer.GetSize(), 0);
}
