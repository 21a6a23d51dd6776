// The curve editor's window-less part driven in client pixels (drags of the end points, clicks,
// Delete, Evaluate), the bar plot against a reference drawing, and the gradient strip's pixels.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>

#include "Curves.h"
#include "CurveModel.h"
#include "GraphButton.h"
#include "Klin.h"
#include "ToneQtApp.h"

using tones::CFunctionCurves;

namespace {

// One curve over lo..hi on a 259-pixel square: the plot is 255 pixels across and down.
void OneCurve(CFunctionCurves& bar, double lo, double hi, bool integer)
{
    bar.SetCurveCount(1);
    bar.SetInputLimits(0, lo, hi);
    bar.SetOutputLimits(0, lo, hi);
    bar.SetIntegerValues(0, integer ? 1 : 0);
    // InitCurves follows the limits, and the tests then expect the end points on them: points[0]
    // at (lo, lo) and points[1] at (hi, hi), the two ends of an identity curve.
    bar.InitCurves();
    bar.SetCurrentCurve(0);
    // The plot starts 2 pixels inside the client area. With limits 0..255 one pixel is one unit:
    // client x 102 is input 102 - 2 = 100, and client y 157 is output 257 - 157 = 100.
    bar.SetClientSize(259, 259);
}

// Presses on a point's client position and drags it by (dx, dy) pixels.
void DragPoint(CFunctionCurves& bar, int point, int dx, int dy)
{
    // A copy, so the start position stays put while the moves below change the curve.
    const CPare p = bar.GetCurve(0).points[static_cast<size_t>(point)];
    const int x = bar.InputToX(p.x);
    const int y = bar.OutputToY(p.y);
    // The move makes the point under the cursor hot before the press. Without that check the press
    // could land beside the point and test something else. A failed assertion leaves this helper
    // only; the calling test runs on.
    bar.MouseMove(x, y);
    ASSERT_EQ(bar.GetHotPoint(), point);
    bar.LeftButtonDown(x, y);
    bar.MouseMove(x + dx, y + dy);
    bar.EndDrag();
}

}  // namespace

TEST(CurveEditor, EndPointDragsStopAtTheOtherEnd)
{
    struct Case {
        const char* name;
        double hi;
        bool integer;
        int upperDy;  // a first drag of the upper end point
        int point;
        int dx;
        int dy;
        double x;
        double y;
    };
    const Case cases[] = {
        {"lower right to the end", 255, true, 0, 0, 400, 0, 254, 0},
        {"lower up past the upper", 255, true, 55, 0, 0, -400, 0, 200},
        {"upper left to the end", 255, true, 0, 1, -400, 0, 1, 255},
        {"upper down past the lower", 255, true, 0, 1, 0, 400, 255, 0},
        {"float lower right", 1, false, 0, 0, 400, 0, 0.999, 0},
        {"float upper left", 1, false, 0, 1, -400, 0, 0.001, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFunctionCurves bar;
        OneCurve(bar, 0, c.hi, c.integer);
        // The upper point goes down 55 pixels first, from 255 to 200. The lower point pulled up
        // afterwards then stops at 200, which shows that the stop is the other point and not the
        // edge of the plot.
        if (c.upperDy)
            DragPoint(bar, 1, 0, c.upperDy);
        DragPoint(bar, c.point, c.dx, c.dy);
        const tones::CCurve& curve = bar.GetCurve(0);
        const CPare p = curve.points[static_cast<size_t>(c.point)];
        EXPECT_NEAR(p.x, c.x, 1e-9);
        EXPECT_NEAR(p.y, c.y, 1e-9);
        // The limits follow the end points, so Evaluate stays within them.
        EXPECT_EQ(curve.limits[tones::kInMin], curve.points[0].x);
        EXPECT_EQ(curve.limits[tones::kInMax], curve.points[1].x);
        EXPECT_EQ(curve.limits[tones::kOutMin], curve.points[0].y);
        EXPECT_EQ(curve.limits[tones::kOutMax], curve.points[1].y);
    }
}

TEST(CurveEditor, ClicksSelectOnlyAddedPointsAndDeleteRemovesThem)
{
    CFunctionCurves bar;
    OneCurve(bar, 0, 255, true);
    int changes = 0;
    bar.onChange = [&](CFunctionCurves*) { ++changes; };
    // Both end points can be hot and dragged, but a click leaves the selection at -1, so Delete
    // has nothing to remove and the curve keeps its two ends.
    for (int end : {0, 1}) {
        const CPare p = bar.GetCurve(0).points[static_cast<size_t>(end)];
        bar.MouseMove(bar.InputToX(p.x), bar.OutputToY(p.y));
        bar.LeftButtonDown(bar.InputToX(p.x), bar.OutputToY(p.y));
        bar.EndDrag();
        EXPECT_EQ(bar.GetSelectedPoint(), -1);
        bar.DeleteSelectedPoint();
        EXPECT_EQ(bar.GetCurve(0).points.size(), 2u);
    }
    bar.MouseMove(102, 157);
    EXPECT_EQ(bar.GetHotPoint(), -1);
    // Counted from here because the clicks above may already have raised onChange; the test wants
    // a further call for the added point.
    const int before = changes;
    bar.LeftButtonDown(102, 157);
    ASSERT_EQ(bar.GetCurve(0).points.size(), 3u);
    // An added point goes to the back of the list even though its input lies between the ends.
    // Indices 0 and 1 stay the end points, which the limits and the drag rules rely on.
    EXPECT_EQ(bar.GetSelectedPoint(), 2);
    EXPECT_EQ(bar.GetCurve(0).points[2].x, 100);
    EXPECT_EQ(bar.GetCurve(0).points[2].y, 100);
    EXPECT_GT(changes, before);
    bar.DeleteSelectedPoint();
    EXPECT_EQ(bar.GetCurve(0).points.size(), 2u);
    EXPECT_EQ(bar.GetSelectedPoint(), -1);
    // Without a current curve nothing is added.
    CFunctionCurves idle;
    // The curve exists but SetCurrentCurve was not called, so the click has no curve to work on.
    idle.SetCurveCount(1);
    idle.LeftButtonDown(10, 10);
    EXPECT_TRUE(idle.GetCurve(0).points.empty());
}

TEST(CurveEditor, EvaluateStaysWithinTheLimits)
{
    CFunctionCurves bar;
    OneCurve(bar, 0, 255, true);
    // A fresh curve is the identity, held to its end points outside them.
    for (double x : {-10.0, 0.0, 77.5, 255.0, 300.0})
        EXPECT_DOUBLE_EQ(bar.Evaluate(0, x), std::clamp(x, 0.0, 255.0));
    // A copy: the changes to c reach the control only through SetCurve.
    tones::CCurve c = bar.GetCurve(0);
    // Two points of one input: the products divide by zero.
    c.points.emplace_back(100, 50);
    c.points.emplace_back(100, 200);
    bar.SetCurve(0, c);
    // Steps of 12.5 hit 100 exactly at the eighth step, the input shared by both added points, as
    // well as the inputs around it.
    for (double x = 0; x <= 255; x += 12.5) {
        const double y = bar.Evaluate(0, x);
        EXPECT_FALSE(std::isnan(y));
        EXPECT_GE(y, 0);
        EXPECT_LE(y, 255);
    }
    // An overshooting polynomial is held to the output limits.
    c = bar.GetCurve(0);
    // The parabola through these three points gives about 441 at input 60 (8 from the point at 255
    // and 433.3 from the one at 30), so the expected 255 comes from the output limit.
    c.points = {CPare(0, 0), CPare(255, 255), CPare(30, 250)};
    bar.SetCurve(0, c);
    EXPECT_EQ(bar.Evaluate(0, 60), 255);
    EXPECT_THROW(bar.Evaluate(1, 0), std::out_of_range);
    // Normalising and back over one range gives the curve again.
    tones::CCurve n = bar.GetCurve(0);
    // Normalize returns 3, matching the number of points, and works on the copy n, so the
    // control's curve keeps its units. The output 250 becomes 250 / 255 and the input 30 comes
    // back from 30 / 255.
    EXPECT_EQ(n.Normalize(0, 255), 3);
    EXPECT_DOUBLE_EQ(n.points[2].y, 250.0 / 255.0);
    n.Denormalize(0, 255);
    EXPECT_DOUBLE_EQ(n.points[2].x, 30);
}

namespace {

// The plot as its description draws it, independently of the control.
QImage ReferencePlot(int w, int h, double xMax, double yMax, int bar,
                     const std::vector<std::pair<std::vector<CPare>, QColor>>& curves)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w, h, QColor(0, 63, 63));
    p.setPen(Qt::black);
    p.drawLine(0, 0, 0, h);
    p.drawLine(0, h, w, h);
    p.setPen(QColor(127, 127, 127));
    // The rows start at x = 1 and the columns below are counted from the right edge, 180 down to
    // 20 at a width of 200, so neither covers the black axis in column 0.
    for (int r = 0; r < 10; ++r)
        p.drawLine(1, static_cast<int>(h / 10.0 * r), w, static_cast<int>(h / 10.0 * r));
    for (int c = 0; c < 10; ++c)
        p.drawLine(w - static_cast<int>(w / 10.0 * c), 0, w - static_cast<int>(w / 10.0 * c), h);
    // Units per pixel: 49 / 200 = 0.245 across and 99 / 100 = 0.99 down in the test below.
    const double ux = xMax / w;
    const double uy = yMax / h;
    // Curves are painted in list order, so where bars overlap the later curve is the one seen.
    for (const auto& [points, colour] : curves)
        for (const CPare& pt : points) {
            // Positions round up: x = 1 is 1 / 0.245 = 4.08, so pixel 5, and a count of 10 is
            // 10.1, so 11 rows starting at y = 89. The clamp on y keeps a full-height bar inside
            // the image when rounding adds a row.
            int x = static_cast<int>(std::ceil(pt.x / ux));
            const int y = std::clamp(h - static_cast<int>(std::ceil(pt.y / uy)), 0, h);
            // A bar at the left edge is moved right. With a width of 2 it is centred on 2 and
            // fills columns 1 and 2, leaving the axis visible.
            if (x <= 0)
                x = bar / 2 + 1;
            if (x > w)
                x = w - (bar + 1) / 2;
            // A value of zero gives y = h and no bar. The two halves add up to the full width for
            // odd numbers too: 5 is 2 + 3.
            if (y < h)
                p.fillRect(x - bar / 2, y, bar / 2 + (bar + 1) / 2, h - y, colour);
        }
    return image;
}

}  // namespace

TEST(GraphPlot, ThreeCurvesMatchTheReferenceDrawing)
{
    ToneQtApp();
    tones::GraphButton graph;
    graph.resize(200, 100);
    graph.SetStyle(0x1A4);
    graph.SetBarWidth(2.0);
    std::vector<std::pair<std::vector<CPare>, QColor>> curves(3);
    // The same three colours twice, as QColor for the reference and as ColourRef for the control;
    // the two lists must stay in step.
    const QColor colours[3] = {Qt::white, Qt::red, QColor(0, 255, 0)};
    const uint32_t refs[3] = {tones::ColourRef(255, 255, 255), tones::ColourRef(255, 0, 0), tones::ColourRef(0, 255, 0)};
    for (int c = 0; c < 3; ++c) {
        // The control numbers its curves from 1, the vectors here from 0.
        graph.SetCurveSize(c + 1, 50);
        graph.SetCurveColor(c + 1, refs[c]);
        curves[static_cast<size_t>(c)].second = colours[c];
        for (int k = 0; k < 50; ++k) {
            // Counts run from 10 to 99, and the top is really reached: k = 17 on the first curve
            // gives 629 % 90 = 89, so 99. The reference's y maximum depends on that.
            const double count = 10 + (k * 37 + c * 11) % 90;
            graph.AddToPoint(k, count, c + 1);
            curves[static_cast<size_t>(c)].first.emplace_back(k, count);
        }
    }
    // Both images are brought to one format so that pixel() returns values that can be compared
    // directly.
    const QImage ours = graph.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // x maximum 49 and y maximum 99 from the data.
    const QImage reference = ReferencePlot(200, 100, 49, 99, 2, curves);
    ASSERT_EQ(ours.size(), reference.size());
    // Differences are summed and checked once, so a shifted drawing reports one number and not
    // thousands of failures.
    int differing = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            differing += ours.pixel(x, y) != reference.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

TEST(GraphPlot, BarWidthsAndEmptyRanges)
{
    ToneQtApp();
    struct Case {
        double width;
        int columns;
    };
    // A width of 0 still draws one column, so a bar cannot vanish.
    for (const Case c : {Case{0, 1}, Case{2, 2}, Case{5, 5}}) {
        tones::GraphButton graph;
        graph.resize(100, 50);
        graph.SetStyle(0x4);
        graph.SetRange(0, 0, 100, 100);
        graph.SetBarWidth(c.width);
        graph.SetPoint(50, 80, 1);
        const QImage image = graph.grab().toImage();
        int red = 0;
        // Row 45 crosses the bar: 80 of 100 over 50 rows is 40 rows high, from row 10 to the
        // bottom. No colour is set, so this also fixes red as the first curve's default.
        for (int x = 0; x < 100; ++x)
            red += image.pixelColor(x, 45) == QColor(Qt::red);
        EXPECT_EQ(red, c.columns) << c.width;
    }
    // Every x the same and every y the same: both ranges widen instead of dividing by zero.
    tones::GraphButton flat;
    flat.resize(60, 40);
    flat.SetStyle(0x4);
    // The order is x minimum, y minimum, x maximum, y maximum, as the checks on entries 2 and 3
    // show: 5..5 widens by 1 to 6, and 7..7 by 100 to 107.
    flat.SetRange(5, 7, 5, 7);
    flat.SetPoint(5, 7, 1);
    flat.SetPoint(5, 7, 2);
    const QImage image = flat.grab().toImage();
    EXPECT_EQ(flat.GetRange()[2], 6);
    EXPECT_EQ(flat.GetRange()[3], 107);
    EXPECT_FALSE(image.isNull());
    // A hidden curve takes no part in the automatic range.
    tones::GraphButton hidden;
    hidden.resize(60, 40);
    hidden.SetPoint(1, 10, 1);
    hidden.SetPoint(1, 500, 2);
    // No range is set here, so it comes from the data. The 500 of curve 2 would raise the maximum
    // if hiding did not take the curve out; the grab whose image is dropped is there for the
    // painting.
    hidden.HideCurve(2, 1);
    (void)hidden.grab();
    EXPECT_EQ(hidden.GetRange()[3], 10);
}

TEST(GradientStrip, RampsAcrossAndDown)
{
    ToneQtApp();
    tones::CKlin strip;
    strip.SetOrientation(0);
    QImage across = strip.Render(16, 2);
    EXPECT_EQ(across.pixelColor(0, 0), QColor(0, 0, 0));
    // The ramp is colour * x / width, cut to a whole number: 255 * 15 / 16 = 239.06 gives 239. The
    // last pixel therefore stays just below the full colour.
    EXPECT_EQ(across.pixelColor(15, 1), QColor(239, 239, 239));
    strip.SetColor(tones::ColourRef(255, 128, 0));
    across = strip.Render(256, 3);
    EXPECT_EQ(across.pixelColor(0, 0), QColor(0, 0, 0));
    EXPECT_EQ(across.pixelColor(128, 1), QColor(127, 64, 0));
    EXPECT_EQ(across.pixelColor(255, 2), QColor(254, 127, 0));
    strip.SetOrientation(1);
    strip.SetColor(tones::ColourRef(200, 0, 0));
    const QImage down = strip.Render(3, 100);
    EXPECT_EQ(down.pixelColor(1, 0), QColor(200, 0, 0));
    // Downwards the ramp runs the other way, colour * (height - y) / height: the full 200 at the
    // top, 200 * 50 / 100 = 100 in the middle and 200 * 1 / 100 = 2 on the last row.
    EXPECT_EQ(down.pixelColor(1, 50), QColor(100, 0, 0));
    EXPECT_EQ(down.pixelColor(1, 99), QColor(2, 0, 0));
    EXPECT_TRUE(strip.Render(0, 10).isNull());
    strip.SetOrientation(2);
    // Orientations 0 and 1 draw; 2 yields a null image, as a zero width does.
    EXPECT_TRUE(strip.Render(10, 10).isNull());
}
