// The navigator's zoom arithmetic and its frame rectangle.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "ZoomSteps.h"

namespace {

TEST(NavigatorZoom, SliderPositions)
{
    const struct {
        double zoom;
        int position;
    } rows[] = {{1, 50}, {2, 55}, {0.5, 45}, {0.75, 47}, {1024, 100}, {0.0001, -16}, {1.0 / 1024, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(navigator::SliderPosition(r.zoom), r.position) << r.zoom;
    EXPECT_DOUBLE_EQ(navigator::SliderZoom(0), std::exp2(-10));
    EXPECT_DOUBLE_EQ(navigator::SliderZoom(100), 1024);
    EXPECT_DOUBLE_EQ(navigator::SliderZoom(55), 2);
}

TEST(NavigatorZoom, TextsOfTheZoomBox)
{
    const struct {
        const char* text;
        double zoom;
    } rows[] = {{"abc", 0}, {"0", 0}, {"-20", 0}, {"", 0}, {"50", 0.5}, {"200000", 2000}, {"nan", 0},
                {"inf", 0}, {"  75.5x", 0.755}};
    for (const auto& r : rows)
        EXPECT_DOUBLE_EQ(navigator::TextZoom(r.text), r.zoom) << r.text;
}

TEST(NavigatorZoom, RequestsAboutTheCentre)
{
    const struct {
        double request, current;
        bool change;
        double zoom;
    } rows[] = {
        {0, 0.75, true, 1},       {0, 1, true, 2},        {2000, 1, true, 1024},      {0.000075, 0.00015, true, 0.0001},
        {0.5, 0.5, false, 0},     {NAN, 1, true, 2},      {0, 1024, true, 1024},      {1e-9, 1, true, 0.0001},
    };
    for (const auto& r : rows) {
        double z = 0;
        EXPECT_EQ(navigator::RequestedZoom(r.request, r.current, &z), r.change) << r.request << " at " << r.current;
        if (r.change) {
            EXPECT_DOUBLE_EQ(z, r.zoom) << r.request << " at " << r.current;
        }
    }
}

TEST(NavigatorZoom, FrameRectangles)
{
    const ov::RECT client{0, 0, 200, 150};
    const struct {
        const char* name;
        ov::RECT area, frame;
    } rows[] = {
        {"inside", {20, 30, 80, 90}, {20, 30, 80, 90}},
        {"under three pixels", {50, 60, 51, 60}, {50, 60, 53, 63}},
        {"larger than the preview", {-40, -40, 400, 300}, {3, 3, 197, 147}},
        {"outside", {300, 300, 400, 400}, {0, 0, 0, 0}},
        {"the ends of the range", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {3, 3, 197, 147}},
        {"a point at the far end", {INT32_MAX, 10, INT32_MAX, 10}, {0, 0, 0, 0}},
    };
    for (const auto& r : rows) {
        const ov::RECT f = navigator::FrameRectangle(r.area, client);
        EXPECT_EQ(f.left, r.frame.left) << r.name;
        EXPECT_EQ(f.top, r.frame.top) << r.name;
        EXPECT_EQ(f.right, r.frame.right) << r.name;
        EXPECT_EQ(f.bottom, r.frame.bottom) << r.name;
    }
}

}  // namespace
