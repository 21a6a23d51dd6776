// The detail window of a map view: opening it from the settings (held to their ranges), the
// frame's pixels, the drag's geometry against QTransform, when the detail window follows a
// drag, chains of detail windows closing their gaps, and automatic moves that stay bounded.

#include <gtest/gtest.h>

#include <QImage>
#include <QMdiSubWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QRectF>
#include <QScreen>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ChipTestSupport.h"

namespace {

using chip_test::ChipApp;
using chip_test::DragStep;
using chip_test::PlayDrag;
using chip_test::Settle;
using chip_test::TrackerOf;
using controls_test::HaveTool;
using controls_test::RunTool;

// A geographic rectangle (y upward) as a QRectF with y downward, for QTransform.
QRectF Flipped(const COV_RectD& r)
{
    return QRectF(QPointF(r.left, -r.top), QPointF(r.right, -r.bottom));
}

COV_RectD Visible(COrvView* view)
{
    COV_RectD r;
    view->GetCoordView()->ClientToGeo(&r);
    return r;
}

int Differing(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// A document window at zoom 1 on a 2000 x 1000 document, with its detail window open.
struct ChipScene {
    explicit ChipScene(ChipApp& app, const char* layerClass = "CHIPFLAT")
    {
        doc = app.NewDocument(2000, 1000, layerClass);
        main = app.NewWindow(doc);
        main->SetZoom(1, 0);
        Settle({main});
        tracker = TrackerOf(main);
        main->OnViewChip();
        detail = dynamic_cast<COrvView*>(main->GetViewChip());
        if (detail)
            Settle({main, detail});
    }
    // Closes the detail window and opens a new one (the settings read again).
    void Reopen()
    {
        if (detail)
            ChipApp::CloseWindow(detail);
        tracker->ReloadSettings();
        main->OnViewChip();
        detail = dynamic_cast<COrvView*>(main->GetViewChip());
        if (detail)
            Settle({main, detail});
    }
    CViewDoc* doc = nullptr;
    COrvView* main = nullptr;
    COrvView* detail = nullptr;
    CChipTracker* tracker = nullptr;
};

TEST(ChipTracker, OpensEightTimesCloserInAFrameOfTheSetSize)
{
    struct Row {
        int setting;
        int expected;
    };
    ChipApp app;
    app.SetSetting("Высота окна", 300);
    ChipScene scene(app);
    for (const Row& row : {Row{150, 200}, Row{500, 500}, Row{INT_MAX, 5000}}) {
        SCOPED_TRACE(row.setting);
        app.SetSetting("Ширина окна", row.setting);
        scene.Reopen();
        ASSERT_NE(scene.detail, nullptr);
        EXPECT_DOUBLE_EQ(scene.detail->GetZoom(), 8.0);
        QWidget* frame = scene.detail->parentWidget();
        while (frame && !qobject_cast<QMdiSubWindow*>(frame))
            frame = frame->parentWidget();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->width(), row.expected);
        EXPECT_EQ(frame->height(), 300);
        // The marked area is the detail window's visible area, centred on the view's.
        const COV_RectD shown = Visible(scene.detail);
        const COV_RectD visible = Visible(scene.main);
        const COV_Rect3DD& area = scene.tracker->GetArea();
        EXPECT_NEAR(area.left, shown.left, 1e-9);
        EXPECT_NEAR(area.top, shown.top, 1e-9);
        EXPECT_NEAR((area.left + area.right) / 2, (visible.left + visible.right) / 2, 0.5);
        EXPECT_NEAR((area.top + area.bottom) / 2, (visible.top + visible.bottom) / 2, 0.5);
    }
}

TEST(ChipTracker, SettingsAreHeldToTheirRanges)
{
    struct Row {
        const char* key;
        int value;
        int expected;
    };
    ChipApp app;
    CViewDoc* doc = app.NewDocument(100, 100);
    COrvView* view = app.NewWindow(doc);
    CChipTracker* tracker = TrackerOf(view);
    ASSERT_NE(tracker, nullptr);
    for (const Row& row : {Row{"Толщина рамки", 0, 1}, Row{"Толщина рамки", 7, 7}, Row{"Толщина рамки", INT_MAX, 15},
                           Row{"Толщина рамки", INT_MIN, 1}, Row{"Высота окна", 199, 200},
                           Row{"Высота окна", 5001, 5000}, Row{"Высота окна", 4321, 4321}}) {
        SCOPED_TRACE(std::string(row.key) + " " + std::to_string(row.value));
        app.SetSetting(row.key, row.value);
        tracker->ReloadSettings();
        const int got = std::string(row.key) == "Толщина рамки" ? tracker->GetFrameWidth() : tracker->GetWindowHeight();
        EXPECT_EQ(got, row.expected);
    }
    // A missing settings tree leaves the defaults.
    app.withSettings = false;
    tracker->ReloadSettings();
    EXPECT_EQ(tracker->GetFrameWidth(), 1);
    EXPECT_EQ(tracker->GetWindowWidth(), 500);
    EXPECT_EQ(tracker->GetFrameColor(), 0xFFFFFFu);
    EXPECT_EQ(tracker->IsAutoMove(), 1);
    EXPECT_EQ(tracker->IsRedraw(), 0);
}

// The colours along the row y of the view's picture from x0 to x1, equal neighbours merged
// and one-pixel grey gaps (the pens' rounding) dropped; with the length of each run.
std::vector<std::pair<QRgb, int>> Runs(const QImage& image, int y, int x0, int x1)
{
    std::vector<std::pair<QRgb, int>> runs;
    for (int x = x0; x <= x1; ++x) {
        const QRgb c = image.pixel(x, y) | 0xFF000000u;
        if (!runs.empty() && runs.back().first == c)
            ++runs.back().second;
        else
            runs.emplace_back(c, 1);
    }
    std::vector<std::pair<QRgb, int>> merged;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].first == qRgb(128, 128, 128) && runs[i].second == 1 && i > 0 && i + 1 < runs.size())
            continue;
        if (!merged.empty() && merged.back().first == runs[i].first)
            merged.back().second += runs[i].second;
        else
            merged.push_back(runs[i]);
    }
    return merged;
}

TEST(ChipTracker, FramePixelsFollowTheSettings)
{
    struct Row {
        int width;
        int drawn;
    };
    ChipApp app;
    // A frame large enough for the widest pens between the frame and its inner rectangle.
    app.SetSetting("Ширина окна", 3000);
    app.SetSetting("Высота окна", 2000);
    ChipScene scene(app);
    ASSERT_NE(scene.detail, nullptr);
    const auto settingChanged = [&] {
        scene.doc->OnFunctionMessage(nullptr, FNMSG_LAYER_PROPERTY, reinterpret_cast<intptr_t>("Детальный просмотр"),
                                     reinterpret_cast<intptr_t>("Цвет рамки"));
    };
    for (const Row& row : {Row{3, 3}, Row{0, 1}, Row{INT_MAX, 15}}) {
        SCOPED_TRACE(row.width);
        app.SetSetting("Толщина рамки", row.width);
        app.SetSetting("Цвет рамки", 0xFFFFFF);
        settingChanged();
        const QRect frame = scene.tracker->GetFrameRect();
        const QRect inner = scene.tracker->GetInnerRect();
        // Off the centre line, clear of the tick; from outside in up to the inner rectangle.
        const int y = (frame.top() + frame.bottom()) / 2 + 3 + row.drawn;
        const QImage picture = scene.main->viewport()->grab().toImage();
        const auto runs = Runs(picture, y, frame.left() - row.drawn - 12, inner.left() - row.drawn / 2 - 2);
        const QRgb grey = qRgb(128, 128, 128), black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
        std::string seen;
        for (const auto& r : runs)
            seen += QString::number(r.first & 0xFFFFFF, 16).toStdString() + "x" + std::to_string(r.second) + " ";
        ASSERT_EQ(runs.size(), 5u) << seen;
        EXPECT_EQ(runs[0].first, grey);
        EXPECT_EQ(runs[1].first, black);
        EXPECT_EQ(runs[2].first, white);
        EXPECT_EQ(runs[2].second, row.drawn);
        EXPECT_EQ(runs[3].first, black);
        EXPECT_EQ(runs[4].first, grey);

        // A new colour reaches open frames through the settings message, without reopening.
        app.SetSetting("Цвет рамки", 0x0000FF);
        settingChanged();
        const QImage again = scene.main->viewport()->grab().toImage();
        const auto red = Runs(again, y, frame.left() - row.drawn - 12, inner.left() - row.drawn / 2 - 2);
        ASSERT_EQ(red.size(), 5u);
        EXPECT_EQ(red[1].first, qRgb(0, 255, 255));
        EXPECT_EQ(red[2].first, qRgb(255, 0, 0));
        EXPECT_EQ(red[2].second, row.drawn);
    }
}

// The frame of every pen width, drawn in a picture, against the same frame stroked by
// QPainter from its description: the outlines, the frame, the ticks and the inner rectangle.
TEST(ChipTracker, FrameOfEveryWidthMatchesQPaintersStroke)
{
    ChipApp app;
    app.SetSetting("Ширина окна", 3000);
    app.SetSetting("Высота окна", 2000);
    ChipScene scene(app);
    ASSERT_NE(scene.detail, nullptr);
    for (int width = 1; width <= 15; ++width) {
        SCOPED_TRACE(width);
        app.SetSetting("Толщина рамки", width);
        app.SetSetting("Цвет рамки", 0x30A0F0);
        scene.tracker->ReloadSettings();
        const QSize size = scene.main->viewport()->size();
        QImage drawn(size, QImage::Format_RGB32);
        drawn.fill(Qt::black);
        {
            QPainter painter(&drawn);
            scene.tracker->Draw(painter);
        }
        const QRect f = scene.tracker->GetFrameRect();
        const QRect in = scene.tracker->GetInnerRect();
        const int l = f.left(), t = f.top(), r = f.right(), b = f.bottom();
        const QColor colour(0xF0, 0xA0, 0x30);
        const QColor inverse(255 - 0xF0, 255 - 0xA0, 255 - 0x30);
        QImage expected(size, QImage::Format_RGB32);
        expected.fill(Qt::black);
        {
            QPainter painter(&expected);
            painter.setBrush(Qt::NoBrush);
            const auto edges = [&](int el, int et, int er, int eb) {
                painter.drawRect(QRect(QPoint(el, et), QPoint(er - 1, eb - 1)));
            };
            const int w = width;
            painter.setPen(QPen(inverse, w + 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            edges(l - (w + 1), t - (w + 1), r + (w + 1), b + (w + 1));
            edges(l + (w + 1), t + (w + 1), r - (w + 1), b - (w + 1));
            painter.setPen(QPen(colour, w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            edges(l, t, r, b);
            const int k = CChipTracker::kTickLength;
            painter.drawLine(l - k, (t + b) / 2, in.left() + k, (t + b) / 2);
            painter.drawLine(r + k, (t + b) / 2, in.right() - k, (t + b) / 2);
            painter.drawLine((l + r) / 2, t - k, (l + r) / 2, in.top() + k);
            painter.drawLine((l + r) / 2, b + k, (l + r) / 2, in.bottom() - k);
            painter.drawRoundedRect(QRect(in.topLeft(), QPoint(in.right() - 1, in.bottom() - 1)), 7, 7,
                                    Qt::AbsoluteSize);
        }
        EXPECT_EQ(Differing(drawn, expected), 0);
    }
}

// The frame as an X server shows it: the same runs from outside in (inverse, colour, inverse,
// then the document) read from a photograph of the whole screen taken with ImageMagick's
// `import`, kept as chip-frame.png beside the tests for review.
TEST(ChipTrackerOnX, FrameOnTheScreen)
{
    if (std::getenv("OV_CHIP_SHOT"))
        GTEST_SKIP() << "this is the run on the X server";
    ASSERT_TRUE(HaveTool("xvfb-run") && HaveTool("import")) << "xvfb and ImageMagick are needed";
    const std::string dir = OV_TEST_BINARY_DIR;
    const std::string picture = dir + "/chip-frame.png";
    std::remove(picture.c_str());
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string log;
    const int status = RunTool("xvfb-run -a -s '-screen 0 1280x1024x24' env QT_QPA_PLATFORM=xcb OV_CHIP_SHOT='" + dir +
                                   "' '" + self + "' --gtest_filter='ChipTrackerScreen.*'",
                               &log);
    ASSERT_EQ(status, 0) << log;
    EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
    EXPECT_FALSE(QImage(QString::fromStdString(picture)).isNull());
}

// Run only by the test above, on the X server.
TEST(ChipTrackerScreen, FrameRunsInAPhotographOfTheScreen)
{
    const char* dir = std::getenv("OV_CHIP_SHOT");
    if (!dir)
        GTEST_SKIP() << "runs under xvfb-run, started by ChipTrackerOnX";
    ChipApp app;
    // A frame large enough for grey between its pens and the inner rectangle, as above.
    app.SetSetting("Ширина окна", 3000);
    app.SetSetting("Высота окна", 2000);
    app.SetSetting("Толщина рамки", 3);
    app.SetSetting("Цвет рамки", 0xFFFFFF);
    ChipScene scene(app);
    ASSERT_NE(scene.detail, nullptr);
    // The detail window opens over the main view's centre, where the frame is: move it aside.
    QWidget* detailFrame = scene.detail->parentWidget();
    while (detailFrame && !qobject_cast<QMdiSubWindow*>(detailFrame))
        detailFrame = detailFrame->parentWidget();
    ASSERT_NE(detailFrame, nullptr);
    detailFrame->move(500, 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.frameWindow.get()));
    Settle({scene.main, scene.detail});
    QTest::qWait(300);
    Settle({scene.main, scene.detail});

    const std::string picture = std::string(dir) + "/chip-frame.png";
    ASSERT_EQ(RunTool("import -window root '" + picture + "'"), 0);
    const QImage screen(QString::fromStdString(picture));
    ASSERT_FALSE(screen.isNull());
    const QRect frame = scene.tracker->GetFrameRect();
    const QRect inner = scene.tracker->GetInnerRect();
    const QPoint origin = scene.main->viewport()->mapToGlobal(QPoint(0, 0));
    const int y = origin.y() + (frame.top() + frame.bottom()) / 2 + 6;
    const auto runs = Runs(screen, y, origin.x() + frame.left() - 15, origin.x() + inner.left() - 3);
    std::string seen;
    for (const auto& r : runs)
        seen += QString::number(r.first & 0xFFFFFF, 16).toStdString() + "x" + std::to_string(r.second) + " ";
    ASSERT_EQ(runs.size(), 5u) << seen;
    EXPECT_EQ(runs[0].first, qRgb(128, 128, 128)) << seen;
    EXPECT_EQ(runs[1].first, qRgb(0, 0, 0)) << seen;
    EXPECT_EQ(runs[2].first, qRgb(255, 255, 255)) << seen;
    EXPECT_EQ(runs[2].second, 3) << seen;
    EXPECT_EQ(runs[3].first, qRgb(0, 0, 0)) << seen;
    EXPECT_EQ(runs[4].first, qRgb(128, 128, 128)) << seen;
}

TEST(ChipTracker, DragGeometryAgainstQTransform)
{
    enum Kind { Move, Right, Left, Top, BottomPastCentre };
    ChipApp app;
    ChipScene scene(app);
    for (Kind kind : {Move, Right, Left, Top, BottomPastCentre}) {
        SCOPED_TRACE(static_cast<int>(kind));
        scene.Reopen();
        ASSERT_NE(scene.detail, nullptr);
        CChipTracker* t = scene.tracker;
        const COV_Rect3DD start = t->GetArea();
        const QRect f = t->GetFrameRect();
        const int cx = (f.left() + f.right()) / 2, cy = (f.top() + f.bottom()) / 2;
        const double width = start.right - start.left, height = start.top - start.bottom;
        const QRectF area = Flipped(start);
        const QPointF c = area.center();
        QPoint press, to;
        QRectF expected;
        int hit = 0;
        const auto scaled = [&](double s) {
            return QTransform::fromTranslate(c.x(), c.y()).scale(s, s).translate(-c.x(), -c.y()).mapRect(area);
        };
        switch (kind) {
        case Move:
            press = QPoint(cx + 3, cy + 4);
            to = press + QPoint(37, -21);
            expected = QTransform::fromTranslate(37, -21).mapRect(area);
            hit = CChipTracker::kHitMove;
            break;
        case Right: {
            const int d = static_cast<int>(std::lround(width / 10));
            press = QPoint(f.right() - 2, cy + 7);
            to = press + QPoint(d, 0);
            expected = scaled(1 + 2.0 * d / width);
            hit = CChipTracker::kHitRight;
            break;
        }
        case Left: {
            const int d = static_cast<int>(std::lround(width / 20));
            press = QPoint(f.left() + 1, cy - 6);
            to = press - QPoint(d, 0);
            expected = scaled(1 + 2.0 * d / width);
            hit = CChipTracker::kHitLeft;
            break;
        }
        case Top:
            press = QPoint(cx + 9, f.top() + 1);
            to = press - QPoint(0, 20);
            expected = scaled(1 + 2.0 * 20 / height);
            hit = CChipTracker::kHitTop;
            break;
        case BottomPastCentre:
            press = QPoint(cx - 9, f.bottom() - 2);
            to = press - QPoint(0, f.height());
            expected = area;
            hit = CChipTracker::kHitBottom;
            break;
        }
        EXPECT_EQ(PlayDrag(t, press, {{DragStep::Move, to, {}}, {DragStep::Release, to, {}}}), hit);
        EXPECT_EQ(t->IsTracking(), 0);
        const QRectF got = Flipped(t->GetArea());
        EXPECT_NEAR(got.left(), expected.left(), 1e-6);
        EXPECT_NEAR(got.top(), expected.top(), 1e-6);
        EXPECT_NEAR(got.right(), expected.right(), 1e-6);
        EXPECT_NEAR(got.bottom(), expected.bottom(), 1e-6);
        // The detail window shows it, to one of its pixels.
        Settle({scene.main, scene.detail});
        const double pixel = 1 / scene.detail->GetZoom();
        const COV_RectD shown = Visible(scene.detail);
        const QRectF s = Flipped(shown);
        EXPECT_NEAR(s.center().x(), got.center().x(), pixel);
        EXPECT_NEAR(s.center().y(), got.center().y(), pixel);
        if (kind != Move) {
            EXPECT_NEAR(s.left(), got.left(), pixel);
            EXPECT_NEAR(s.right(), got.right(), pixel);
            EXPECT_NEAR(s.top(), got.top(), 2 * pixel);
            EXPECT_NEAR(s.bottom(), got.bottom(), 2 * pixel);
        }
    }
}

TEST(ChipTracker, DetailFollowsAtReleaseOrEveryMoveAndNotAfterEscOrRightPress)
{
    enum Kind { RedrawOff, RedrawOn, Escape, RightPress };
    ChipApp app;
    ChipScene scene(app);
    for (Kind kind : {RedrawOff, RedrawOn, Escape, RightPress}) {
        SCOPED_TRACE(static_cast<int>(kind));
        app.SetSetting("Перерисовка", kind == RedrawOn ? 1 : 0);
        scene.Reopen();
        ASSERT_NE(scene.detail, nullptr);
        CChipTracker* t = scene.tracker;
        const QRect f = t->GetFrameRect();
        const QPoint press((f.left() + f.right()) / 2 + 2, (f.top() + f.bottom()) / 2 + 2);
        const auto position = [&] { return scene.detail->GetScroll()->GetScrollPos(); };
        const tagOV_POINT64 before = position();
        std::vector<tagOV_POINT64> seen;
        const auto record = [&] { seen.push_back(position()); };
        std::vector<DragStep> steps = {{DragStep::Move, press + QPoint(10, 6), record},
                                       {DragStep::Move, press + QPoint(25, 14), record}};
        switch (kind) {
        case RedrawOff:
        case RedrawOn: steps.push_back({DragStep::Release, press + QPoint(25, 14), {}}); break;
        case Escape: steps.push_back({DragStep::Escape, {}, {}}); break;
        case RightPress: steps.push_back({DragStep::RightPress, press + QPoint(25, 14), {}}); break;
        }
        PlayDrag(t, press, steps);
        ASSERT_EQ(seen.size(), 2u);
        const tagOV_POINT64 after = position();
        if (kind == RedrawOn) {
            EXPECT_NE(seen[0].x, before.x);
            EXPECT_NE(seen[1].x, seen[0].x);
        } else {
            for (const tagOV_POINT64& p : seen) {
                EXPECT_EQ(p.x, before.x);
                EXPECT_EQ(p.y, before.y);
            }
        }
        if (kind == RedrawOff || kind == RedrawOn) {
            EXPECT_NE(after.x, before.x);
            EXPECT_NE(after.y, before.y);
        } else {
            EXPECT_EQ(after.x, before.x);
            EXPECT_EQ(after.y, before.y);
            // The frame stays where it was last drawn.
            EXPECT_EQ(t->GetFrameRect().left(), f.left() + 25);
        }
        EXPECT_EQ(t->IsTracking(), 0);
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    }
}

// What a widget shows, read back from the top-level window's backing store (what the
// window system is given), not painted again for the occasion.
QImage ShownWidget(QWidget* widget)
{
    QWidget* top = widget->window();
    const QPoint at = widget->mapTo(top, QPoint(0, 0));
    return top->screen()
        ->grabWindow(top->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

QImage Shown(COrvView* view)
{
    return ShownWidget(view->viewport());
}

// The pixels of a window's picture that differ from the CHIPPATTERN layer's at the window's
// scroll position.
int WrongPatternPixels(const QImage& shown, tagOV_POINT64 origin)
{
    int wrong = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const int64_t sx = origin.x + x, sy = origin.y + y;
            const QRgb expected = qRgb(static_cast<uint8_t>((sx ^ sy) * 3), static_cast<uint8_t>(sy * 5),
                                       static_cast<uint8_t>(sx * 7 + sy));
            wrong += shown.pixel(x, y) != expected;
        }
    return wrong;
}

// With redraw on, the detail window scrolls by a few pixels at every step of a drag: what both
// windows show afterwards is what a paint of everything shows, and the detail window shows the
// layer's pixels of its scroll position.
TEST(ChipTracker, AfterADragTheWindowsShowWhatAWholeRepaintShows)
{
    ChipApp app;
    app.SetSetting("Перерисовка", 1);
    // A detail window of several tiles each way, so that a scroll keeps some of them.
    app.SetSetting("Ширина окна", 700);
    app.SetSetting("Высота окна", 600);
    ChipScene scene(app, "CHIPPATTERN");
    ASSERT_NE(scene.detail, nullptr);
    CChipTracker* t = scene.tracker;
    // Steps as the drag applies them: back and forth along a diagonal, a jump back, a move the
    // other way.
    COV_Rect3DD start = t->GetArea();
    for (int i = 0; i <= 20; ++i) {
        const double d = (i % 20) * 2.0;
        t->DragStep(CChipTracker::kHitMove, start, d, -d, false);
        scene.detail->WaitIdle(3000);
    }
    t->DragStep(CChipTracker::kHitMove, start, -7, 3, false);
    scene.detail->WaitIdle(3000);
    // A drag of the frame with the mouse.
    const QRect f = t->GetFrameRect();
    const QPoint press((f.left() + f.right()) / 2 + 2, (f.top() + f.bottom()) / 2 + 2);
    PlayDrag(t, press,
             {{DragStep::Move, press + QPoint(3, 1), {}},
              {DragStep::Move, press + QPoint(5, -2), {}},
              {DragStep::Release, press + QPoint(6, -2), {}}});
    Settle({scene.main, scene.detail});
    // A resize, then small moves up and to the left, each of which keeps tiles of the detail
    // window whose pixels move.
    start = t->GetArea();
    t->DragStep(CChipTracker::kHitRight, start, 6, 0, true);
    Settle({scene.main, scene.detail});
    start = t->GetArea();
    for (int i = 1; i <= 4; ++i) {
        t->DragStep(CChipTracker::kHitMove, start, -0.75 * i, 0.5 * i, false);
        scene.detail->WaitIdle(3000);
    }
    Settle({scene.main, scene.detail});

    const QImage detail = Shown(scene.detail);
    const QImage main = Shown(scene.main);
    ASSERT_FALSE(detail.isNull());
    ASSERT_FALSE(main.isNull());
    EXPECT_EQ(WrongPatternPixels(detail, scene.detail->GetOrigin()), 0);

    for (COrvView* v : {scene.main, scene.detail})
        v->InvalidateView(nullptr, 1, -1);
    Settle({scene.main, scene.detail});
    EXPECT_EQ(Differing(Shown(scene.detail), detail), 0);
    EXPECT_EQ(Differing(Shown(scene.main), main), 0);
}

// The paint events a widget receives and the region they cover.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget* widget)
        : m_widget(widget)
    {
        widget->installEventFilter(this);
    }
    ~PaintLog() override { m_widget->removeEventFilter(this); }
    int paints = 0;
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            painted += static_cast<QPaintEvent*>(e)->region();
        }
        return false;
    }

private:
    QWidget* m_widget;
};

// A drag step scrolls the detail window by a few pixels: the window moves the pixels it keeps
// and copies only the tiles composed again, never the whole picture, and still shows the
// layer's pixels of its scroll position.
TEST(ChipTracker, ADragStepCopiesOnlyWhatTheDetailWindowHasNew)
{
    ChipApp app;
    app.SetSetting("Перерисовка", 1);
    app.SetSetting("Ширина окна", 700);
    app.SetSetting("Высота окна", 600);
    ChipScene scene(app, "CHIPPATTERN");
    ASSERT_NE(scene.detail, nullptr);
    CChipTracker* t = scene.tracker;
    QWidget* viewport = scene.detail->viewport();
    const COV_Rect3DD start = t->GetArea();
    // The first scroll composes whatever the opening left undrawn.
    t->DragStep(CChipTracker::kHitMove, start, 0.25, -0.25, false);
    Settle({scene.main, scene.detail});
    // Right and down, then left and up again: both ways of moving the kept pixels.
    for (const double d : {0.5, 1.0, 1.5, 1.0, 0.25}) {
        SCOPED_TRACE(d);
        const tagOV_POINT64 before = scene.detail->GetOrigin();
        PaintLog log(viewport);
        t->DragStep(CChipTracker::kHitMove, start, d, -d, false);
        Settle({scene.main, scene.detail});
        const tagOV_POINT64 after = scene.detail->GetOrigin();
        ASSERT_TRUE(after.x != before.x && after.y != before.y);
        EXPECT_GT(log.paints, 0);
        // (The part of the window its parents show, which a whole copy would paint.)
        const QRegion visible = viewport->visibleRegion();
        ASSERT_FALSE(visible.isEmpty());
        EXPECT_FALSE(visible.subtracted(log.painted).isEmpty());
    }
    const QImage detail = Shown(scene.detail);
    ASSERT_FALSE(detail.isNull());
    EXPECT_EQ(WrongPatternPixels(detail, scene.detail->GetOrigin()), 0);
}

// Steps of a pixel move the sliders of the detail window's scroll bars by a fraction of a
// pixel: the bars are not painted again for a value that shows the same, and show afterwards
// what a paint of them shows.
TEST(ChipTracker, DetailScrollBarsArePaintedWhenTheirLookChanges)
{
    ChipApp app;
    app.SetSetting("Перерисовка", 1);
    ChipScene scene(app, "CHIPPATTERN");
    ASSERT_NE(scene.detail, nullptr);
    CChipTracker* t = scene.tracker;
    QScrollBar* bars[] = {scene.detail->horizontalScrollBar(), scene.detail->verticalScrollBar()};
    ASSERT_TRUE(bars[0]->isVisible() && bars[1]->isVisible());
    const COV_Rect3DD start = t->GetArea();
    PaintLog horizontal(bars[0]);
    PaintLog vertical(bars[1]);
    // Eight steps of one detail pixel (an eighth of a map unit): 8 of 16,000 pixels of scroll
    // range move a slider by well under one of its pixels.
    for (int i = 1; i <= 8; ++i) {
        t->DragStep(CChipTracker::kHitMove, start, 0.125 * i, -0.125 * i, false);
        Settle({scene.main, scene.detail});
    }
    EXPECT_LE(horizontal.paints, 1);
    EXPECT_LE(vertical.paints, 1);
    // A long way: the sliders move.
    t->DragStep(CChipTracker::kHitMove, start, 300, -300, false);
    Settle({scene.main, scene.detail});
    EXPECT_GE(horizontal.paints, 1);
    EXPECT_GE(vertical.paints, 1);
    for (int i = 1; i <= 8; ++i) {
        t->DragStep(CChipTracker::kHitMove, start, 300 - 0.125 * i, -300 + 0.125 * i, false);
        Settle({scene.main, scene.detail});
    }
    for (QScrollBar* bar : bars) {
        const QImage shown = ShownWidget(bar);
        const QImage painted = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(Differing(shown, painted), 0);
    }
}

TEST(ChipTracker, NoDragWhileAnotherWidgetHoldsTheGrab)
{
    ChipApp app;
    ChipScene scene(app);
    ASSERT_NE(scene.detail, nullptr);
    QWidget other;
    other.show();
    other.grabMouse();
    ASSERT_EQ(QWidget::mouseGrabber(), &other);
    const COV_Rect3DD before = scene.tracker->GetArea();
    const QRect f = scene.tracker->GetFrameRect();
    // No loop runs: the press returns at once with its hit code.
    EXPECT_EQ(scene.tracker->Press((f.left() + f.right()) / 2, (f.top() + f.bottom()) / 2), CChipTracker::kHitMove);
    EXPECT_EQ(scene.tracker->IsTracking(), 0);
    EXPECT_EQ(scene.tracker->GetArea().left, before.left);
    other.releaseMouse();
    // Outside the frame nothing is hit.
    EXPECT_EQ(scene.tracker->HitTest(f.left() - 6, f.top()), CChipTracker::kHitNone);
    EXPECT_EQ(scene.tracker->HitTest(f.left() - 5, (f.top() + f.bottom()) / 2), CChipTracker::kHitLeft);
}

TEST(ChipTracker, LeftPressReachesTheFrameOnlyWhileTheDefaultToolIsOn)
{
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        ChipApp app;
        app.RegisterDefaultTool(on);
        ChipScene scene(app);
        ASSERT_NE(scene.detail, nullptr);
        EXPECT_GE(scene.tracker->GetDefaultTool(), 0);
        const COV_Rect3DD before = scene.tracker->GetArea();
        const QRect f = scene.tracker->GetFrameRect();
        const QPoint press((f.left() + f.right()) / 2, (f.top() + f.bottom()) / 2);
        QWidget* viewport = scene.main->viewport();
        QTimer::singleShot(0, viewport, [viewport, press] {
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, press + QPoint(8, 5));
        });
        QTest::mousePress(viewport, Qt::LeftButton, {}, press);
        QCoreApplication::processEvents();
        const double moved = scene.tracker->GetArea().left - before.left;
        EXPECT_DOUBLE_EQ(moved, on ? 8.0 : 0.0);
    }
}

TEST(ChipTracker, ChainsCloseTheirGaps)
{
    ChipApp app;
    ChipScene scene(app);
    ASSERT_NE(scene.detail, nullptr);
    COrvView* d1 = scene.detail;
    d1->OnViewChip();
    auto* d2 = dynamic_cast<COrvView*>(d1->GetViewChip());
    ASSERT_NE(d2, nullptr);
    EXPECT_EQ(TrackerOf(d2)->GetMaster(), d1);
    EXPECT_DOUBLE_EQ(d2->GetZoom(), 64.0);
    ChipApp::CloseWindow(d1);
    EXPECT_EQ(scene.main->GetViewChip(), static_cast<Ckor_View*>(d2));
    EXPECT_EQ(TrackerOf(d2)->GetMaster(), scene.main);
    ChipApp::CloseWindow(scene.main);
    EXPECT_EQ(TrackerOf(d2)->GetMaster(), nullptr);
    // Scrolling what is left runs its automatic move without a master.
    d2->ScrollToPosition(40, 40);
    EXPECT_EQ(d2->GetViewChip(), nullptr);
}

TEST(ChipTracker, DetachingTakesTheDetailsOwnDetailWindow)
{
    ChipApp app;
    ChipScene scene(app);
    ASSERT_NE(scene.detail, nullptr);
    // The usual case: the detail window has none, so the view is left without one.
    scene.main->OnViewChip();
    EXPECT_EQ(scene.main->GetViewChip(), nullptr);
    EXPECT_EQ(TrackerOf(scene.detail)->GetMaster(), nullptr);
    // A detail view whose window has gone is unlinked when asked for.
    scene.main->OnViewChip();
    auto* again = dynamic_cast<COrvView*>(scene.main->GetViewChip());
    ASSERT_NE(again, nullptr);
    again->SetDocument(nullptr);
    EXPECT_EQ(scene.main->GetViewChip(), nullptr);
    ChipApp::CloseWindow(again);
}

TEST(ChipTracker, AutomaticMovesStayBounded)
{
    ChipApp app;
    ChipScene scene(app);
    ASSERT_NE(scene.detail, nullptr);
    // The detail window far out: the marked area can never fit into the view's visible area.
    scene.detail->SetZoom(scene.main->GetZoom() / 64, 1);
    scene.detail->ScrollToPosition(0, 0);
    const int64_t runs = CChipTracker::AutoMoveRuns();
    scene.main->ScrollToPosition(300, 200);
    EXPECT_LT(CChipTracker::AutoMoveRuns() - runs, 10);
    Settle({scene.main, scene.detail});
}

}  // namespace
