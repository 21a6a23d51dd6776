// The picture and slider controls offscreen: a picture that was never made paints nothing, the
// hue strip beside Qt's own HSL colours, and the slider's presses, drags and releases as one
// table of steps, with the thumb margin and the empty-range and narrow-client cases.

#include <gtest/gtest.h>

#include <QApplication>

#include "ToneQtApp.h"
#include <QColor>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <string>
#include <vector>

#include "HueSaturationDialog.h"
#include "WndImage.h"
#include "WndSlider.h"

namespace {

// Drives the picture and slider widgets without a user, through rendering, pixel reads and mouse
// events built by hand. RunSteps turns each step's axis value into a pixel with ValueToPosition,
// and SendMouse delivers the event synchronously, so the slider's state can be read as soon as it
// returns. The callbacks count into variables at namespace scope, which the table test attaches to
// each slider and clears before the steps. ToneQtApp comes first in each test because a QWidget
// needs an application object.
void SendMouse(QWidget* w, QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF at(x, 4);
    QMouseEvent event(type, at, w->mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(w, &event);
}

// Steps give values rather than pixels, so a table row doesn't depend on the slider's width. A
// value may lie outside the range, such as -40, to pull a thumb past its limit.
struct SliderStep {
    enum Kind { Press, Drag, Release, ShiftDrag } kind;
    double value;  // where, as a value on the slider's axis
};

int g_changed = 0;
int g_changing = 0;

void CountChanged(tones::CWndSlider*, int)
{
    ++g_changed;
}

void CountChanging(tones::CWndSlider*, int)
{
    ++g_changing;
}

void RunSteps(tones::CWndSlider& s, const std::vector<SliderStep>& steps)
{
    for (const SliderStep& step : steps) {
        // Worked out from the slider's current size and range, so both must be set before any step
        // runs.
        const int x = s.ValueToPosition(step.value);
        switch (step.kind) {
        case SliderStep::Press: SendMouse(&s, QEvent::MouseButtonPress, x, Qt::LeftButton, Qt::LeftButton); break;
        // As Qt reports it, a move has no causing button but lists the held one; a release is the
        // reverse, caused by the left button with none still held.
        case SliderStep::Drag: SendMouse(&s, QEvent::MouseMove, x, Qt::NoButton, Qt::LeftButton); break;
        case SliderStep::ShiftDrag:
            SendMouse(&s, QEvent::MouseMove, x, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
            break;
        case SliderStep::Release: SendMouse(&s, QEvent::MouseButtonRelease, x, Qt::LeftButton, Qt::NoButton); break;
        }
    }
}

}  // namespace

TEST(ToneControls, PictureIsEmptyUntilMadeThenTheClientSize)
{
    ToneQtApp();
    tones::CWndImage image;
    image.resize(250, 20);
    QImage shot(250, 20, QImage::Format_RGB32);
    shot.fill(Qt::magenta);
    image.render(&shot, QPoint(), QRegion(), QWidget::RenderFlags());
    // There is no pixel memory before CreateImage, so rows may be written only after it.
    EXPECT_EQ(image.GetTopRow(), nullptr);
    EXPECT_EQ(image.GetBitsPerPixel(), 0);
    image.CreateImage();
    EXPECT_EQ(image.GetWidth(), 250);
    EXPECT_EQ(image.GetHeight(), 20);
    EXPECT_EQ(image.GetBitsPerPixel(), 24);
    // 250 pixels of 3 bytes make 750; a row may be longer because of alignment padding.
    EXPECT_GE(image.GetPitch(), 750);
    // Blue, green, red in memory: the first pixel's red byte is the third.
    image.GetTopRow()[2] = 200;
    EXPECT_EQ(QColor(image.Image().pixel(0, 0)).red(), 200);
}

TEST(ToneControls, HueStripBesideQtHsl)
{
    ToneQtApp();
    tones::CWndImage strip;
    strip.resize(360, 30);
    strip.CreateImage();
    // In 30 rows the strip has a colour band in rows 0 to 9, white in 10 to 19 and a second band
    // in 20 to 29. With no shift the two bands are equal, which the loop relies on.
    tones::DrawHueStrip(&strip, 0, 0, 0, true);
    const QImage& image = strip.Image();
    const int W = 360;
    int worst = 0;
    for (int x = 0; x < W; ++x) {
        // Dividing by W - 1 puts hue 0 in the first column and hue 1 in the last, so the strip
        // begins and ends in red.
        const QColor qt = QColor::fromHslF(static_cast<float>(x) / (W - 1), 1.0f, 0.5f);
        const QColor ours(image.pixel(x, 0));
        worst = std::max({worst, std::abs(ours.red() - qt.red()), std::abs(ours.green() - qt.green()),
                          std::abs(ours.blue() - qt.blue())});
        ASSERT_EQ(image.pixel(x, 9), image.pixel(x, 0));
        ASSERT_EQ(image.pixel(x, 10), qRgb(255, 255, 255));
        ASSERT_EQ(image.pixel(x, 19), qRgb(255, 255, 255));
        ASSERT_EQ(image.pixel(x, 20), image.pixel(x, 0));
    }
    // One level of difference is allowed for rounding to 8 bits.
    EXPECT_LE(worst, 1);
    // The lower band turned by 120 degrees: red becomes green; the upper band stays.
    tones::DrawHueStrip(&strip, 120, 0, 0, false);
    EXPECT_EQ(strip.Image().pixel(0, 20), qRgb(0, 255, 0));
    EXPECT_EQ(strip.Image().pixel(0, 29), qRgb(0, 255, 0));
    EXPECT_EQ(strip.Image().pixel(0, 0), qRgb(255, 0, 0));
    // No saturation: the reference band turns grey at lightness 0.5.
    tones::DrawHueStrip(&strip, 0, -100, 0, true);
    // 0.5 * 255 is 127.5, which rounds up to 128.
    EXPECT_EQ(strip.Image().pixel(100, 0), qRgb(128, 128, 128));
}

TEST(ToneControls, SliderValuesAndThumbNumbers)
{
    ToneQtApp();
    tones::CWndSlider s;
    EXPECT_EQ(s.GetThumbCount(), 1);
    EXPECT_EQ(s.GetValue(1), 0.0);
    EXPECT_EQ(s.GetMaximum(), 100.0);
    s.SetRange(0, 255);
    s.SetThumbCount(3);
    EXPECT_EQ(s.GetValue(1), 0.0);
    // Thumbs are numbered from 1 and spread evenly over the range: the second of three stands at
    // 255 / 2 = 127.5.
    EXPECT_EQ(s.GetValue(2), 127.5);
    EXPECT_EQ(s.GetValue(3), 255.0);
    s.SetValue(2, 300);
    EXPECT_EQ(s.GetValue(2), 255.0);
    // Numbers outside 1 to 3 name no thumb, so these two calls change nothing; reading such
    // numbers gives 0.0 below and 255.0 above.
    s.SetValue(4, 9);
    s.SetValue(0, 9);
    EXPECT_EQ(s.GetValue(0), 0.0);
    EXPECT_EQ(s.GetValue(9), 255.0);
    // An empty or reversed range is not taken.
    s.SetRange(5, 5);
    s.SetRange(9, 1);
    EXPECT_EQ(s.GetMinimum(), 0.0);
    EXPECT_EQ(s.GetMaximum(), 255.0);
    // A count of zero is refused and the three thumbs stay.
    s.SetThumbCount(0);
    EXPECT_EQ(s.GetThumbCount(), 3);
}

TEST(ToneControls, SliderPressesDragsAndReleases)
{
    ToneQtApp();
    // The field selected is the number of the thumb still held after the last step, 0 for none;
    // changed is how often OnThumbChanged ran.
    struct Case {
        const char* name;
        std::vector<double> thumbs;
        int linked;
        std::vector<SliderStep> steps;
        std::vector<double> after;
        int selected;
        int changed;
    };
    using S = SliderStep;
    // In the linked cases thumb 1 goes from 10 to 60, so thumb 2 follows by the same 50 from 200
    // to 250. Going on to 80 would need 270, past 255, so the whole move is refused and neither
    // thumb changes. The changed callback comes with the release and only after a real move, which
    // is why those cases, having no release, expect 0.
    const Case cases[] = {
        {"middle_stops_before_the_next", {0, 100, 200}, 0, {{S::Press, 100}, {S::Drag, 230}, {S::Release, 230}},
         {0, 199, 200}, 0, 1},
        {"first_stops_at_the_minimum", {50, 100, 200}, 0, {{S::Press, 50}, {S::Drag, -40}, {S::Release, -40}},
         {0, 100, 200}, 0, 1},
        {"linked_end_moves_the_other", {10, 200}, 1, {{S::Press, 10}, {S::Drag, 60}}, {60, 250}, 1, 0},
        {"linked_end_refused_past_the_range", {10, 200}, 1, {{S::Press, 10}, {S::Drag, 60}, {S::Drag, 80}},
         {60, 250}, 1, 0},
        {"press_missing_every_thumb", {0, 100, 200}, 0, {{S::Press, 150}, {S::Drag, 180}, {S::Release, 180}},
         {0, 100, 200}, 0, 0},
        {"release_without_a_move", {0, 100, 200}, 0, {{S::Press, 100}, {S::Release, 100}}, {0, 100, 200}, 0, 0},
        {"shift_stops_the_drag", {0, 100, 200}, 0, {{S::Press, 100}, {S::ShiftDrag, 150}}, {0, 100, 200}, 2, 0},
        {"equal_thumbs_give_the_later", {100, 100}, 0, {{S::Press, 100}}, {100, 100}, 2, 0},
        {"equal_thumbs_keep_the_last_pressed", {100, 100}, 0,
         {{S::Press, 100}, {S::Drag, 120}, {S::Release, 120}, {S::Drag, 120}}, {100, 120}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tones::CWndSlider s;
        // 264 pixels for a range of 255 give about one pixel per unit, which is why the values
        // below are compared within 1.0.
        s.resize(264, 12);
        s.SetRange(0, 255);
        // The count comes before the values, because setting a thumb that doesn't exist yet is
        // ignored.
        s.SetThumbCount(static_cast<int>(c.thumbs.size()));
        for (size_t i = 0; i < c.thumbs.size(); ++i)
            s.SetValue(static_cast<int>(i) + 1, c.thumbs[i]);
        s.SetLinked(c.linked);
        s.OnThumbChanged = CountChanged;
        s.OnThumbChanging = CountChanging;
        // Cleared after the setup, so that only the mouse steps are counted.
        g_changed = 0;
        RunSteps(s, c.steps);
        for (size_t i = 0; i < c.after.size(); ++i)
            EXPECT_NEAR(s.GetValue(static_cast<int>(i) + 1), c.after[i], 1.0) << "thumb " << i + 1;
        EXPECT_EQ(s.GetSelected(), c.selected);
        EXPECT_EQ(g_changed, c.changed);
    }
    // Two equal thumbs: after thumb 1 was pressed and released, a press there takes it again.
    tones::CWndSlider s;
    s.resize(264, 12);
    s.SetRange(0, 255);
    s.SetThumbCount(2);
    s.SetValue(1, 50);
    s.SetValue(2, 100);
    // This makes thumb 1 the last one pressed. Once thumb 2 is set to 50 as well, that memory
    // decides the press; without it the later thumb would win, as in equal_thumbs_give_the_later.
    RunSteps(s, {{SliderStep::Press, 50}, {SliderStep::Release, 50}});
    EXPECT_EQ(s.GetLastSelected(), 1);
    s.SetValue(2, 50);
    RunSteps(s, {{SliderStep::Press, 50}});
    EXPECT_EQ(s.GetSelected(), 1);
    // A press that misses forgets it.
    RunSteps(s, {{SliderStep::Release, 50}, {SliderStep::Press, 200}, {SliderStep::Release, 200}, {SliderStep::Press, 50}});
    EXPECT_EQ(s.GetSelected(), 2);
}

TEST(ToneControls, SliderMarginOnAUnitRangeAndANarrowClient)
{
    ToneQtApp();
    tones::CWndSlider s;
    s.resize(1009, 12);
    s.SetRange(0, 1);
    s.SetThumbCount(3);
    // The margin is in axis units: min(1.0, 1 / 1000) gives 0.001. A margin of 1 would be as wide
    // as the whole range and leave the thumbs no room.
    s.SetMargin(std::min(1.0, (1.0 - 0.0) / 1000));
    const double targets[3] = {0.25, 0.5, 0.75};
    // The first and last thumbs move first so that the middle one has room.
    for (int thumb : {1, 3, 2}) {
        // Pressing at the thumb's present value is what grabs it; thumb 1, for instance, is taken
        // at 0 and dragged to 0.25.
        RunSteps(s, {{SliderStep::Press, s.GetValue(thumb)},
                     {SliderStep::Drag, targets[thumb - 1]},
                     {SliderStep::Release, targets[thumb - 1]}});
    }
    for (int thumb = 1; thumb <= 3; ++thumb)
        EXPECT_NEAR(s.GetValue(thumb), targets[thumb - 1], 0.001) << thumb;

    // A client no wider than the thumb: every value at the thumb's half, and a drag does nothing.
    tones::CWndSlider narrow;
    // With no travel left, values 0 and 10 share one pixel and a pixel can't be turned back into a
    // value, so the drag must leave both thumbs alone.
    narrow.resize(6, 12);
    narrow.SetRange(0, 10);
    narrow.SetThumbCount(2);
    EXPECT_EQ(narrow.ValueToPosition(0), narrow.GetThumbWidth() / 2);
    EXPECT_EQ(narrow.ValueToPosition(10), narrow.GetThumbWidth() / 2);
    SendMouse(&narrow, QEvent::MouseButtonPress, 4, Qt::LeftButton, Qt::LeftButton);
    SendMouse(&narrow, QEvent::MouseMove, 0, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(narrow.GetValue(1), 0.0);
    EXPECT_EQ(narrow.GetValue(2), 10.0);
}
