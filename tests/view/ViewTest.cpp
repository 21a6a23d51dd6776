// The map view in an offscreen window: zoom limits and steps, the wheel, fitting a rectangle,
// the title, painting through the drawing worker, the paint-disable counter, the hit-test
// lock, the cursor readout and printing to PDF.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QPrinter>
#include <QProxyStyle>
#include <QStyleOptionSlider>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "ShownPixels.h"
#include "ViewFixture.h"
#include "context/FunctionRecords.h"
#include "core/Attributes.h"
#include "display/ViewCompositor.h"
#include "registry/ObjectInfo.h"

namespace {

struct ViewFixture : ::testing::Test {
    ViewFixture()
    {
        view = std::make_unique<COrvView>(&app);
        view->resize(400, 200);
        view->show();
    }
    ~ViewFixture() override
    {
        view.reset();
        for (CViewDoc* d : docs)
            CloseDocument(d);
    }
    CViewDoc* Show(int64_t w, int64_t h, double p = 1)
    {
        CViewDoc* d = MakeDocument(app, w, h, p);
        docs.push_back(d);
        view->SetDocument(d);
        return d;
    }
    // A 400 x 200 document of one quad layer, drawn.
    void ShowDrawnQuads()
    {
        CViewDoc* d = Show(400, 200);
        QuadObject::width = 400;
        QuadObject::height = 200;
        AddQuadLayer(app, d);
        view->RedrawView(nullptr, 1, -1);
        ASSERT_TRUE(view->WaitIdle(5000));
    }
    int ZoomMessages()
    {
        int n = 0;
        for (const auto& m : app.messages)
            n += m.message == FNMSG_ZOOM_CHANGED;
        return n;
    }

    ViewApp app;
    std::unique_ptr<COrvView> view;
    std::vector<CViewDoc*> docs;
};

TEST_F(ViewFixture, ZoomLimits)
{
    Show(1000, 500);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double requested, expected;
    };
    const Case cases[] = {
        {2, 2},  {0, 2},      {-1, 2},        {nan, 2}, {std::numeric_limits<double>::infinity(), 2},
        {1e-6, 1.0 / 999}, {1e12, COrvView::kMaxZoom}, {0.5, 0.5},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(view->SetZoom(c.requested, 0), c.expected) << c.requested;
        EXPECT_DOUBLE_EQ(view->GetZoom(), c.expected);
    }
    // A requested zoom above the cap leaves the scroll range as it was.
    view->SetZoom(1, 0);
    const tagOV_POINT64 range = view->GetScroll()->GetScrollRange();
    view->SetZoom(1e12, 0);
    EXPECT_EQ(view->GetScroll()->GetScrollRange().x, range.x);
    view->SetZoom(1, 1);
    EXPECT_EQ(ZoomMessages(), 1);
}

TEST_F(ViewFixture, OnePixelDocumentHasNoInfiniteZoom)
{
    Show(1, 1);
    EXPECT_DOUBLE_EQ(view->SetZoom(0.5, 0), 0.5);
    EXPECT_TRUE(std::isfinite(view->SetZoom(1e-20, 0)));
    EXPECT_GT(view->GetZoom(), 0);
}

TEST_F(ViewFixture, ZoomSteps)
{
    Show(4000, 3000);
    struct Case {
        double from;
        bool in;
        double to;
    };
    const Case cases[] = {{1.0, true, 2.0}, {0.75, true, 1.0}, {1.0, false, 0.5}, {0.75, false, 0.5}};
    for (const Case& c : cases) {
        view->SetZoom(c.from, 0);
        c.in ? view->ZoomIn(true) : view->ZoomOut(true);
        EXPECT_DOUBLE_EQ(view->GetZoom(), c.to) << c.from << (c.in ? " in" : " out");
    }
    // Zooming out keeps the window's centre over the same point.
    view->SetZoom(1, 0);
    view->ScrollToPosition(1000, 1000);
    view->ZoomOut(false);
    EXPECT_EQ(view->GetScroll()->GetScrollPos().x, (1000 + 200) / 2 - 200);
    EXPECT_EQ(view->GetScroll()->GetScrollPos().y, (1000 + 100) / 2 - 100);
}

TEST_F(ViewFixture, MouseWheel)
{
    Show(4000, 3000);
    view->ScrollToPosition(100, 100);
    view->MouseWheel(ov::MK_SHIFT, 120, 10, 10);
    EXPECT_EQ(view->GetScroll()->GetScrollPos().x, 116);
    view->MouseWheel(ov::MK_CONTROL, 120, 10, 10);
    EXPECT_EQ(view->GetScroll()->GetScrollPos().y, 116);
    view->MouseWheel(ov::MK_CONTROL, -240, 10, 10);
    EXPECT_EQ(view->GetScroll()->GetScrollPos().y, 84);
    // Another key state changes nothing.
    view->MouseWheel(ov::MK_LBUTTON, 120, 10, 10);
    EXPECT_EQ(view->GetScroll()->GetScrollPos().x, 116);
    // Without keys: zoom by 1.5, the point under the cursor stays.
    CPare before;
    const COV_Point64 cursor(150, 80);
    view->GetCoordView()->ClientPointToGeo(&cursor, &before);
    view->MouseWheel(0, 120, 150, 80);
    EXPECT_DOUBLE_EQ(view->GetZoom(), 1.5);
    COV_Point64 after;
    view->GetCoordView()->GeoPointToClient(&before, &after);
    EXPECT_NEAR(static_cast<double>(after.x), 150, 1);
    EXPECT_NEAR(static_cast<double>(after.y), 80, 1);
    view->SetEnableMouseWheel(0);
    view->MouseWheel(0, 120, 150, 80);
    EXPECT_DOUBLE_EQ(view->GetZoom(), 1.5);
}

TEST_F(ViewFixture, FitGeoRect)
{
    Show(4000, 3000);
    COV_RectD visible;
    view->GetCoordView()->ClientToGeo(&visible);
    const double w = visible.right - visible.left;
    const double h = visible.bottom - visible.top;
    // The view's aspect at twice the width halves the zoom.
    view->FitGeoRect(COV_RectD(100, -100, 100 + 2 * w, -100 + 2 * h), 0);
    EXPECT_DOUBLE_EQ(view->GetZoom(), 0.5);
    // 5 % wider keeps the zoom and only scrolls.
    view->GetCoordView()->ClientToGeo(&visible);
    const double w2 = visible.right - visible.left;
    const double h2 = visible.bottom - visible.top;
    view->FitGeoRect(COV_RectD(800, -600, 800 + 1.05 * w2, -600 + h2), 0);
    EXPECT_DOUBLE_EQ(view->GetZoom(), 0.5);
    CPare corner = view->GetScroll()->GetScrollGeo();
    EXPECT_NEAR(corner.x, 800, 2);
    // A flat or empty target, and a minimised view, change nothing.
    view->FitGeoRect(COV_RectD(0, 0, 100, 0), 0);
    view->FitGeoRect(COV_RectD(0, 0, 0, 0), 0);
    view->resize(400, 0);
    view->FitGeoRect(COV_RectD(0, 0, 100, -100), 0);
    EXPECT_DOUBLE_EQ(view->GetZoom(), 0.5);
}

// A layer object that paints every document pixel a colour of its own column and row, so that a
// picture left at a wrong offset anywhere in the window shows.
struct PatternObject : Ckor_LayerObject {
    static void* Make() { return static_cast<Ckor_LayerObject*>(new PatternObject); }
    static inline CRuntimeClass runtime{"PatternObject", &PatternObject::Make};
    std::atomic<int> draws{0};

    int IsAlphaEnable() override { return 1; }
    void Draw(Ckor_View* view, Ckor_MemoryDC* dc, void*) override
    {
        draws.fetch_add(1);
        auto* v = dynamic_cast<COrvView*>(view);
        if (!v)
            return;
        const ov::RECT tile = *view->GetUpdateClientRect();
        const ov::BITMAPINFOHEADER& h = dc->GetBitmapInfo()->bmiHeader;
        CGeoInfo* geo = view->GetDocument()->GetDocGeoInfo();
        for (int y = std::max(tile.top, 0); y <= std::min<int>(tile.bottom, h.biHeight - 1); ++y) {
            uint8_t* row = ov::DibRowFromTop(dc->GetBits(), h, y);
            for (int x = std::max(tile.left, 0); x <= std::min<int>(tile.right, h.biWidth - 1); ++x) {
                const COV_Point64 c(x, y);
                CPare g;
                v->GetCoordView()->ClientPointToGeo(&c, &g);
                const auto fx = static_cast<int64_t>(std::floor((g.x - geo->upperLeftX) / geo->pixelWidth + 0.5));
                const auto fy = static_cast<int64_t>(std::floor((geo->upperLeftY - g.y) / geo->pixelHeight + 0.5));
                uint8_t* p = row + x * 4;
                p[0] = static_cast<uint8_t>(fx);
                p[1] = static_cast<uint8_t>(fy);
                p[2] = static_cast<uint8_t>(((fx >> 8) & 15) * 16 + ((fy >> 8) & 15));
                p[3] = 255;
            }
        }
    }
};

// An 800 x 600 view of a 4000 x 3000 document of one pattern layer at zoom 1, drawn.
PatternObject* ShowPattern(ViewFixture& f, CViewDoc** document)
{
    f.view->resize(800, 600);
    CViewDoc* d = f.Show(4000, 3000);
    f.app.RegisterClassA("PATTERN", &PatternObject::runtime);
    COV_ObjectInfo info(&f.app, "PATTERN", -1);
    auto* pattern = static_cast<PatternObject*>(
        d->GetLayers()->GetLayer(d->GetLayers()->AddLayer(&info, 0))->GetObjectA());
    f.view->SetZoom(1, 0);
    f.view->ScrollToPosition(1000, 700);
    EXPECT_TRUE(f.view->WaitIdle(5000));
    *document = d;
    return pattern;
}

COV_RectD Moved(COV_RectD r, double dx, double dy)
{
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
    return r;
}

// What the view's window shows once its drawing has settled (after a full repaint, when asked).
QImage SettledShown(COrvView* view, bool repaint)
{
    if (repaint)
        view->RedrawView(nullptr, 1, -1);
    EXPECT_TRUE(view->WaitIdle(5000));
    QCoreApplication::processEvents();
    return ShownPixels(view->viewport());
}

// A fit at the zoom in force moves the view as a scroll does: the composed picture and the
// layers' valid tiles move along and only the uncovered strips are drawn. After each move (a
// fraction of a pixel, a few pixels, farther than the window, and back) the window shows what
// a full repaint shows.
TEST_F(ViewFixture, SameZoomFitMovesLikeAScroll)
{
    CViewDoc* d = nullptr;
    PatternObject* pattern = ShowPattern(*this, &d);
    const int drawn = pattern->draws.load();
    view->RedrawView(nullptr, 1, -1);
    ASSERT_TRUE(view->WaitIdle(5000));
    const int wholeWindow = pattern->draws.load() - drawn;
    ASSERT_GT(wholeWindow, 4);
    COV_RectD start;
    view->GetCoordView()->ClientToGeo(&start);
    const struct {
        double dx, dy;
        bool fewerDraws;  // whether the move must draw less than the whole window
    } moves[] = {{0.4, -0.3, true}, {3, -2, true}, {-37, 11, true}, {1200, -900, false}, {0, 0, false}};
    for (const auto& m : moves) {
        SCOPED_TRACE(testing::Message() << "move by " << m.dx << ", " << m.dy);
        const int before = pattern->draws.load();
        view->FitGeoRect(Moved(start, m.dx, m.dy), 1);
        ASSERT_TRUE(view->WaitIdle(5000));
        EXPECT_DOUBLE_EQ(view->GetZoom(), 1);
        if (m.fewerDraws) {
            EXPECT_LT(pattern->draws.load() - before, wholeWindow);
        }
        const QImage moved = view->viewport()->grab().toImage();
        view->RedrawView(nullptr, 1, -1);
        ASSERT_TRUE(view->WaitIdle(5000));
        const QImage repainted = view->viewport()->grab().toImage();
        EXPECT_TRUE(moved == repainted) << "the moved view differs from a full repaint";
    }
    d->GetLayers()->RemoveAll(0);
}

// The layers' tiles kept valid through a move (all of them, or some with part of the layer
// drawn anew at the same time) are the ones that a composition of the screen alone blends
// again: after each move and such a composition the window shows, pixel for pixel, what it
// shows after every layer was drawn again.
TEST_F(ViewFixture, LayerTilesKeptThroughMovesComposeAsAFullRepaint)
{
    CViewDoc* d = nullptr;
    ShowPattern(*this, &d);
    const struct {
        double dx, dy;
        bool redrawPart;  // part of the layer drawn anew in the same paint as the move
    } moves[] = {{3, -2, false}, {-37, 11, false}, {5, 140, false}, {-260, -7, false},
                 {4, 3, true},   {-2, -300, true}, {300, 1, true}};
    for (const auto& m : moves) {
        SCOPED_TRACE(testing::Message() << "move by " << m.dx << ", " << m.dy << (m.redrawPart ? ", part redrawn" : ""));
        COV_RectD now;
        view->GetCoordView()->ClientToGeo(&now);
        if (m.redrawPart) {
            const ov::RECT part{300, 200, 520, 420};
            view->InvalidateView(&part, 1, 0);
        }
        view->FitGeoRect(Moved(now, m.dx, m.dy), 1);
        ASSERT_TRUE(view->WaitIdle(5000));
        // The screen composed again from the layers' tiles as they are.
        view->RedrawView(nullptr, 0, 0);
        const QImage composed = SettledShown(view.get(), false);
        ASSERT_FALSE(composed.isNull());
        EXPECT_TRUE(composed == SettledShown(view.get(), true)) << "the kept tiles differ from the layer drawn anew";
    }
    d->GetLayers()->RemoveAll(0);
}

// Moves that follow each other faster than the view draws (each drawing cancelled by the next
// move, the window's picture moved again and again before it is shown): once the drawing
// settles, the pixels the window shows are those of a full repaint.
TEST_F(ViewFixture, BurstOfMovesSettlesAsAFullRepaint)
{
    CViewDoc* d = nullptr;
    ShowPattern(*this, &d);
    COV_RectD start;
    view->GetCoordView()->ClientToGeo(&start);
    // Back and forth about a drift to the right and up, the last move 523 left and 251 down.
    const struct {
        int steps;
        double dx, dy, backX, backY;
    } bursts[] = {{12, 5, -3, -4, 2}, {9, -40, 17, 31, -9}, {5, 300, 200, -290, -190}};
    double x = 0, y = 0;
    for (const auto& b : bursts) {
        SCOPED_TRACE(testing::Message() << "burst of " << b.steps << " moves by " << b.dx << ", " << b.dy);
        for (int i = 0; i < b.steps; ++i) {
            x += i % 2 ? b.backX : b.dx;
            y += i % 2 ? b.backY : b.dy;
            view->FitGeoRect(Moved(start, x, y), 1);
            QCoreApplication::processEvents();
        }
        const QImage settled = SettledShown(view.get(), false);
        ASSERT_FALSE(settled.isNull());
        EXPECT_TRUE(settled == SettledShown(view.get(), true)) << "the window after the moves differs from a full repaint";
    }
    d->GetLayers()->RemoveAll(0);
}

// A plug-in that scrolls through the scroll interface moves what the coordinate conversions
// (and so the panes that follow the view) read, exactly as the view's own scrolling does.
TEST_F(ViewFixture, ScrollInterfaceMovesTheSharedPosition)
{
    Show(4000, 3000);
    view->ScrollToPosition(300, 200);
    const CPare expected = view->GetScroll()->GetScrollGeo();
    view->ScrollToPosition(0, 0);
    view->GetScroll()->ScrollToPos(tagOV_POINT64{300, 200});
    CPare corner = view->GetScroll()->GetScrollGeo();
    EXPECT_DOUBLE_EQ(corner.x, expected.x);
    EXPECT_DOUBLE_EQ(corner.y, expected.y);
    view->ScrollToPosition(0, 0);
    view->GetScroll()->ScrollToGeo(expected);
    corner = view->GetScroll()->GetScrollGeo();
    EXPECT_NEAR(corner.x, expected.x, 1e-9);
    EXPECT_NEAR(corner.y, expected.y, 1e-9);
}

TEST(ViewTitle, Formats)
{
    EXPECT_EQ(ov::ZoomTitle("A", 0.05), "A    (1:0.05000)");
    EXPECT_EQ(ov::ZoomTitle("A", 0.5), "A    (1:0.50)");
    EXPECT_EQ(ov::ZoomTitle("A", 16), "A   (1:16)");
    EXPECT_EQ(ov::ZoomTitle("A", 8), "A    (1:8.00)");
}

TEST_F(ViewFixture, ViewStateRecordRoundTrip)
{
    Show(4000, 3000);
    view->SetZoom(0.5, 0);
    view->ScrollToPosition(300, 200);
    ov::VIEW_STATE_RECORD saved{};
    EXPECT_EQ(view->ViewState(&saved, 1), 32);
    view->SetZoom(2, 0);
    view->ScrollToPosition(0, 0);
    EXPECT_EQ(view->ViewState(&saved, 0), 32);
    EXPECT_DOUBLE_EQ(view->GetZoom(), 0.5);
    EXPECT_EQ(view->GetScroll()->GetScrollPos().x, 300);
    EXPECT_EQ(view->GetScroll()->GetScrollPos().y, 200);
}

TEST_F(ViewFixture, PaintDisableCounter)
{
    Show(100, 100);
    view->DisablePaint(0);
    view->DisablePaint(1);
    view->EnablePaint();
    EXPECT_EQ(view->GetDisableCount(), 1);
    // A paint while disabled is a cancelled drawing; enabling paints later.
    const int64_t before = view->GetDrawCount();
    view->RedrawView(nullptr, 1, -1);
    EXPECT_EQ(view->GetDrawCount(), before + 1);
    view->EnablePaint();
    view->EnablePaint();
    view->EnablePaint();
    EXPECT_EQ(view->GetDisableCount(), 0);
    ASSERT_TRUE(view->WaitIdle(5000));
    EXPECT_GT(view->GetDrawCount(), before + 1);
}

TEST_F(ViewFixture, RedrawComposesAtOnceAndInvalidationIsSelective)
{
    CViewDoc* d = Show(400, 200);
    QuadObject::width = 400;
    QuadObject::height = 200;
    QuadObject* quad = AddQuadLayer(app, d);
    view->RedrawView(nullptr, 1, -1);
    EXPECT_GT(quad->draws.load(), 0);
    ASSERT_TRUE(view->WaitIdle(5000));
    const int drawn = quad->draws.load();
    // A plain repaint reuses the composed image; a layer redraw draws the layer again.
    view->InvalidateView(nullptr, 0, -1);
    ASSERT_TRUE(view->WaitIdle(5000));
    EXPECT_EQ(quad->draws.load(), drawn);
    view->InvalidateView(nullptr, 1, -1);
    ASSERT_TRUE(view->WaitIdle(5000));
    EXPECT_GT(quad->draws.load(), drawn);
    const QImage shot = view->viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(390, 190), QColor(255, 255, 0));
}

TEST_F(ViewFixture, DrawingRefusedItsLockIsStillPendingUntilItsRetryDraws)
{
    CViewDoc* d = Show(400, 200);
    QuadObject::width = 400;
    QuadObject::height = 200;
    QuadObject* quad = AddQuadLayer(app, d);
    view->InvalidateView(nullptr, 1, -1);
    ASSERT_TRUE(view->WaitIdle(5000));
    // A paint handed to the drawing thread and one drawn at once (an undo's redraw) alike.
    const std::pair<const char*, void (COrvView::*)(const ov::RECT*, int, int)> asks[] = {
        {"invalidated", &COrvView::InvalidateView},
        {"redrawn at once", &COrvView::RedrawView},
    };
    for (const auto& [name, ask] : asks) {
        SCOPED_TRACE(name);
        const int drawn = quad->draws.load();
        // Another owner's exclusive lock refuses every drawing its lock: the view retries, so
        // it is not idle while the lock stands.
        int owner = 0;
        ASSERT_TRUE(d->LockDocument(4, &owner, 0, 0));
        (view.get()->*ask)(nullptr, 1, -1);
        EXPECT_FALSE(view->WaitIdle(300));
        EXPECT_EQ(quad->draws.load(), drawn);
        // Once the lock goes, the retry draws, and only then is the view idle.
        d->UnlockDocument(4, &owner, 0);
        ASSERT_TRUE(view->WaitIdle(5000));
        EXPECT_GT(quad->draws.load(), drawn);
    }
}

// A paint with nothing to compose draws no layer again and does not wait for another drawing
// of the document, which may hold the document's drawing lock for long.
TEST_F(ViewFixture, PaintWithNothingToComposeDoesNotWaitForAnotherDrawing)
{
    CViewDoc* d = Show(400, 200);
    QuadObject::width = 400;
    QuadObject::height = 200;
    QuadObject* quad = AddQuadLayer(app, d);
    view->RedrawView(nullptr, 1, -1);
    ASSERT_TRUE(view->WaitIdle(5000));
    const int drawn = quad->draws.load();
    const QImage before = view->viewport()->grab().toImage();
    // The other drawing holds the lock until it is told to go, or for five seconds.
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::atomic<bool> released{false};
    std::thread other([&] {
        if (d->DrawLock()) {
            held = true;
            for (int i = 0; i < 500 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            released = true;
            d->DrawUnlock();
        }
        held = true;
    });
    while (!held)
        std::this_thread::yield();
    view->RedrawView(nullptr, 0, -1);
    // Composing for the overlays, of which there are none, composes nothing either.
    view->RedrawView(nullptr, 1, -2);
    EXPECT_FALSE(released.load());
    release = true;
    other.join();
    EXPECT_EQ(quad->draws.load(), drawn);
    EXPECT_TRUE(view->viewport()->grab().toImage() == before);
    // A change is drawn as ever.
    view->InvalidateView(nullptr, 1, -1);
    ASSERT_TRUE(view->WaitIdle(5000));
    EXPECT_GT(quad->draws.load(), drawn);
}

// A window overlay lies over the picture in the window only: setting, replacing and removing it
// composes nothing, a new picture shows under it, and without a picture it is not painted.
TEST_F(ViewFixture, WindowOverlayPaintsOverThePictureWithoutComposingIt)
{
    ShowDrawnQuads();
    const QImage plain = view->viewport()->grab().toImage();
    const int64_t composed = view->GetCompositor()->GetComposedTileCount();
    const auto square = [](int at) {
        return [at](QPainter& painter) { painter.fillRect(QRect(at, at, 5, 5), Qt::white); };
    };
    int owner = 0;
    const auto shot = [&] {
        EXPECT_TRUE(view->WaitIdle(5000));
        QCoreApplication::processEvents();
        return view->viewport()->grab().toImage();
    };
    view->SetWindowOverlay(&owner, square(10));
    QImage s = shot();
    EXPECT_EQ(s.pixelColor(12, 12), QColor(Qt::white));
    EXPECT_EQ(s.pixel(20, 20), plain.pixel(20, 20));
    view->SetWindowOverlay(&owner, square(30));
    s = shot();
    EXPECT_EQ(s.pixel(12, 12), plain.pixel(12, 12));
    EXPECT_EQ(s.pixelColor(32, 32), QColor(Qt::white));
    view->SetWindowOverlay(&owner, nullptr);
    EXPECT_TRUE(shot() == plain);
    EXPECT_EQ(view->GetCompositor()->GetComposedTileCount(), composed);
    view->SetWindowOverlay(&owner, square(30));
    view->RedrawView(nullptr, 1, -1);
    s = shot();
    EXPECT_GT(view->GetCompositor()->GetComposedTileCount(), composed);
    EXPECT_EQ(s.pixelColor(32, 32), QColor(Qt::white));
    EXPECT_EQ(s.pixel(40, 40), plain.pixel(40, 40));
    view->SetDocument(nullptr);
    EXPECT_NE(shot().pixelColor(32, 32), QColor(Qt::white));
    view->SetWindowOverlay(&owner, nullptr);
}

// Records the regions of the paints that a window gets.
struct PaintRecorder : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};

// A redraw of the overlays alone (nothing to compose) paints again only where their change lies
// when every overlay tells it, the whole window when one cannot tell, or when the window may not
// show the picture as it is; the window then shows what a paint of the whole window shows.
TEST_F(ViewFixture, RedrawOfTheOverlaysAlonePaintsWhereTheyChange)
{
    ShowDrawnQuads();
    QWidget* window = view->viewport();
    const QRect all = window->rect();
    PaintRecorder recorder;
    window->installEventFilter(&recorder);
    QRect square(10, 10, 6, 6);
    QRect drawn;
    const auto paint = [&](QPainter& painter) {
        painter.fillRect(square, Qt::white);
        drawn = square;
    };
    const auto area = [&] { return QRegion(drawn) + QRegion(square); };
    int owner = 0;
    const struct {
        const char* name;
        bool told;
        bool screenHandedOut;
    } cases[] = {
        {"told", true, false},
        {"not told", false, false},
        {"told, the screen handed out", true, true},
    };
    for (const auto& c : cases) {
        view->SetWindowOverlay(&owner, paint, c.told ? COrvView::WindowOverlayArea(area) : nullptr);
        ASSERT_TRUE(view->WaitIdle(5000));
        QCoreApplication::processEvents();
        // Whoever has the screen's device may draw into it at any time: the window cannot be
        // known to show it.
        if (c.screenHandedOut)
            view->GetScreenDC();
        const QRect from = square;
        square.translate(37, 21);
        recorder.painted = QRegion();
        view->RedrawView(nullptr, 1, -2);
        const QRegion expected = c.told && !c.screenHandedOut ? QRegion(from) + QRegion(square) : QRegion(all);
        EXPECT_EQ(recorder.painted, expected) << c.name;
        ASSERT_TRUE(view->WaitIdle(5000));
        QCoreApplication::processEvents();
        const QImage now = ShownPixels(window);
        ASSERT_FALSE(now.isNull());
        EXPECT_TRUE(now == window->grab().toImage().convertToFormat(QImage::Format_RGB32)) << c.name;
        EXPECT_EQ(now.pixelColor(square.center()), QColor(Qt::white)) << c.name;
        EXPECT_NE(now.pixelColor(from.center()), QColor(Qt::white)) << c.name;
    }
    window->removeEventFilter(&recorder);
    view->SetWindowOverlay(&owner, nullptr);
}

// A paint of a region of several rectangles (the strips a scroll uncovers) paints in each of
// them what a paint of the whole window paints there, overlays included, and nothing outside.
TEST_F(ViewFixture, PaintOfSeveralRectanglesShowsWhatAWholePaintShows)
{
    CViewDoc* d = Show(400, 200);
    QuadObject::width = 400;
    QuadObject::height = 200;
    AddQuadLayer(app, d);
    int owner = 0;
    view->SetWindowOverlay(&owner, [](QPainter& painter) { painter.fillRect(QRect(20, 20, 60, 60), Qt::white); });
    view->RedrawView(nullptr, 1, -1);
    ASSERT_TRUE(view->WaitIdle(5000));
    QWidget* window = view->viewport();
    const QRect all = window->rect();
    ASSERT_GE(all.width(), 200);
    ASSERT_GE(all.height(), 150);
    const auto paint = [&](const QRegion& region) {
        QImage image(all.size(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        // (The region's corner goes to the offset given.)
        window->render(&image, region.boundingRect().topLeft(), region, QWidget::DrawWindowBackground);
        return image;
    };
    const QImage whole = paint(QRegion(all));
    const struct {
        const char* name;
        QRegion region;
    } regions[] = {
        {"two strips", QRegion(0, 0, 5, all.height()) + QRegion(all.width() - 7, 0, 7, all.height())},
        {"strips across the overlay", QRegion(0, 30, all.width(), 4) + QRegion(50, 0, 3, all.height())},
        {"one rectangle", QRegion(10, 10, 100, 100)},
    };
    for (const auto& r : regions) {
        const QImage part = paint(r.region);
        int wrong = 0;
        for (int y = 0; y < all.height(); ++y)
            for (int x = 0; x < all.width(); ++x)
                wrong += part.pixel(x, y) != (r.region.contains(QPoint(x, y)) ? whole.pixel(x, y) : qRgb(255, 0, 255));
        EXPECT_EQ(wrong, 0) << r.name;
    }
    view->SetWindowOverlay(&owner, nullptr);
}

int g_counted = 0;
void Counting(Ckor_View*, Ckor_MemoryDC*, void*) { ++g_counted; }
void RemovesItself(Ckor_View* view, Ckor_MemoryDC*, void* data) { view->GetOverDraw()->Remove(&RemovesItself, data); }

TEST_F(ViewFixture, OverlayThatRemovesItselfDuringADrawing)
{
    CViewDoc* d = Show(400, 200);
    QuadObject::width = 400;
    QuadObject::height = 200;
    AddQuadLayer(app, d);
    g_counted = 0;
    view->GetOverDraw()->Register(&RemovesItself, nullptr, -1);
    view->GetOverDraw()->Register(&Counting, nullptr, -1);
    // On the user-interface thread and on a worker: neither waits for its own drawing.
    view->RedrawView(nullptr, 1, -1);
    EXPECT_EQ(view->GetOverDraw()->GetCount(), 1);
    EXPECT_GT(g_counted, 0);
    view->GetOverDraw()->Register(&RemovesItself, nullptr, 0);
    view->InvalidateView(nullptr, 1, -1);
    ASSERT_TRUE(view->WaitIdle(5000));
    EXPECT_EQ(view->GetOverDraw()->Find(&RemovesItself, nullptr), -1);
    EXPECT_EQ(view->GetDisableCount(), 0);
    view->GetOverDraw()->Remove(&Counting, nullptr);
}

std::mutex g_drawnOnLock;
std::set<std::thread::id> g_drawnOn;
void RecordsItsThread(Ckor_View*, Ckor_MemoryDC*, void*)
{
    std::lock_guard lock(g_drawnOnLock);
    g_drawnOn.insert(std::this_thread::get_id());
}

// Drawings in turn run on one drawing thread of the view, which leaves with the view.
TEST_F(ViewFixture, DrawingsInTurnShareTheViewsDrawingThread)
{
    CViewDoc* d = Show(400, 200);
    QuadObject::width = 400;
    QuadObject::height = 200;
    AddQuadLayer(app, d);
    g_drawnOn.clear();
    view->GetOverDraw()->Register(&RecordsItsThread, nullptr, -1);
    for (int i = 0; i < 5; ++i) {
        view->InvalidateView(nullptr, i % 2, -1);
        ASSERT_TRUE(view->WaitIdle(5000));
    }
    view->GetOverDraw()->Remove(&RecordsItsThread, nullptr);
    EXPECT_EQ(g_drawnOn.size(), 1u);
    EXPECT_EQ(g_drawnOn.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(COrvView::GetLiveWorkersAll(), 0);
    // The view goes while its thread waits for a drawing.
    view.reset();
}

// A drawing handed over at once after the last one ended, while the drawing thread still looks
// for the next, and one handed over after the thread has gone to sleep, both run on it.
TEST_F(ViewFixture, DrawingHandedOverRunsWhetherTheThreadLooksForItOrSleeps)
{
    ShowDrawnQuads();
    // The first starts the thread; the second is handed over as soon as the first ended.
    for (const auto pause :
         {std::chrono::microseconds(0), std::chrono::microseconds(0), std::chrono::microseconds(20000)}) {
        SCOPED_TRACE(testing::Message() << "handed over after " << pause.count() << " us");
        std::this_thread::sleep_for(pause);
        const int64_t before = view->GetDrawCount();
        view->InvalidateView(nullptr, 1, -1);
        ASSERT_TRUE(view->WaitIdle(5000));
        EXPECT_GT(view->GetDrawCount(), before);
        EXPECT_EQ(view->GetLiveWorkers(), 0);
    }
}

// Qt's own scroll bar with the settings of one of the view's bars, at its value, in a holder of
// its own.
struct PlainBar {
    explicit PlainBar(const QScrollBar* like, QStyle* style = nullptr)
        : bar(like->orientation(), &holder)
    {
        bar.setStyle(style);
        bar.setGeometry(QRect(QPoint(0, 0), like->size()));
        bar.setRange(like->minimum(), like->maximum());
        bar.setPageStep(like->pageStep());
        bar.setSingleStep(like->singleStep());
        bar.setValue(like->value());
    }
    QWidget holder;
    QScrollBar bar;
};

// The view's scroll bars look exactly as Qt's own bar with the same settings, wherever the
// slider stands and greyed out.
TEST_F(ViewFixture, ScrollBarsLookAsQtPaintsThem)
{
    view->resize(700, 500);
    Show(40000, 30000);
    ASSERT_TRUE(view->WaitIdle(5000));
    for (QScrollBar* bar : {view->horizontalScrollBar(), view->verticalScrollBar()}) {
        ASSERT_TRUE(bar->isVisible());
        ASSERT_GT(bar->maximum(), 0);
        ASSERT_GT(std::max(bar->width(), bar->height()), 400);
        const int top = bar->maximum();
        const struct {
            int value;
            bool enabled;
        } looks[] = {{0, true}, {1, true}, {top / 3, true}, {top / 2 + 7, true}, {top - 1, true}, {top, true},
                     {top / 2, false}};
        for (const auto& look : looks) {
            SCOPED_TRACE(testing::Message() << "orientation " << bar->orientation() << " value " << look.value
                                            << " enabled " << look.enabled);
            bar->setEnabled(look.enabled);
            bar->setValue(look.value);
            PlainBar qtBar(bar);
            QScrollBar& plain = qtBar.bar;
            plain.setEnabled(look.enabled);
            // (The view's bar is opaque, Qt's is not: their grabs differ in format only.)
            const QImage ours = bar->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            const QImage qt = plain.grab().toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_EQ(ours.size(), qt.size());
            EXPECT_TRUE(ours == qt) << "the view's bar differs from Qt's";
        }
        bar->setEnabled(true);
    }
}

// Moved pixel by pixel from end to end, in two palettes, the bars still look as Qt's own: a
// bar that keeps the pictures of its groove and slider puts them together where the slider
// stands now.
TEST_F(ViewFixture, ScrollBarsLookAsQtPaintsThemAtEveryPlaceOfTheSlider)
{
    view->resize(700, 500);
    Show(40000, 30000);
    ASSERT_TRUE(view->WaitIdle(5000));
    QPalette other = view->palette();
    other.setColor(QPalette::Window, QColor(90, 40, 40));
    other.setColor(QPalette::Button, QColor(30, 120, 60));
    for (QScrollBar* bar : {view->horizontalScrollBar(), view->verticalScrollBar()}) {
        const int length = std::max(bar->width(), bar->height());
        const int top = bar->maximum();
        ASSERT_GT(top, length);
        QWidget holder;
        QScrollBar plain(bar->orientation(), &holder);
        plain.setGeometry(QRect(QPoint(0, 0), bar->size()));
        plain.setRange(bar->minimum(), top);
        plain.setPageStep(bar->pageStep());
        plain.setSingleStep(bar->singleStep());
        const QPalette own = bar->palette();
        for (const QPalette& palette : {own, other}) {
            bar->setPalette(palette);
            plain.setPalette(palette);
            // One value for every pixel the slider can stand on, there and back.
            for (int pass = 0; pass < 2; ++pass)
                for (int k = 0; k <= length; ++k) {
                    const int value = static_cast<int>(static_cast<int64_t>(top) * (pass ? length - k : k) / length);
                    bar->setValue(value);
                    plain.setValue(value);
                    const QImage ours = bar->grab().toImage().convertToFormat(QImage::Format_ARGB32);
                    const QImage qt = plain.grab().toImage().convertToFormat(QImage::Format_ARGB32);
                    ASSERT_TRUE(ours == qt) << "orientation " << bar->orientation() << " value " << value
                                            << (palette == own ? "" : " in the other palette");
                }
        }
        bar->setPalette(own);
    }
}

// A style that marks the arrow at the end where the slider stands, as styles that grey that
// arrow out do: the bar's groove then differs with the slider at an end and off it.
class EndMarkingStyle : public QProxyStyle {
public:
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || !bar)
            return;
        for (const auto& [end, at] : {std::pair{SC_ScrollBarSubLine, bar->sliderValue == bar->minimum},
                                      std::pair{SC_ScrollBarAddLine, bar->sliderValue == bar->maximum}})
            if (at && (option->subControls & end))
                painter->fillRect(subControlRect(control, option, end, widget).adjusted(3, 3, -3, -3), Qt::red);
    }
};

// What the window shows of the bars after each move of the slider is Qt's own bar: a move that
// repaints only where the slider was and goes leaves no slider behind, also when several moves
// are asked for before the window paints, when the slider comes back over where it was, and
// when it reaches or leaves an end, where a style may show the bar otherwise.
TEST_F(ViewFixture, ScrollBarsShowQtsBarAfterEveryMoveOfTheSlider)
{
    view->resize(700, 500);
    Show(40000, 30000);
    ASSERT_TRUE(view->WaitIdle(5000));
    EndMarkingStyle marking;
    for (QStyle* style : {static_cast<QStyle*>(nullptr), static_cast<QStyle*>(&marking)})
        for (QScrollBar* bar : {view->horizontalScrollBar(), view->verticalScrollBar()}) {
            SCOPED_TRACE(style ? "the style that marks the ends" : "the application's style");
            bar->setStyle(style);
            const int top = bar->maximum();
            ASSERT_GT(top, 100);
            PlainBar qtBar(bar, style);
            QScrollBar& plain = qtBar.bar;
            // Small steps and jumps, there and back, to both ends and off them; {value, values
            // asked for first}.
            const struct {
                int value;
                std::vector<int> before;
            } moves[] = {{top / 2, {}},         {top / 2 + top / 300, {}}, {top / 2 - top / 300, {top / 2 + top / 150}},
                         {top / 2, {}},         {top / 5, {top / 4, top / 3}}, {top / 5 + 1, {}},
                         {top, {}},             {top - top / 200, {}},     {top, {}},
                         {0, {top / 2}},        {top / 100, {}},           {0, {}},
                         {top / 50, {}},        {top / 2, {0, top}}};
            for (const auto& move : moves) {
                for (int value : move.before)
                    bar->setValue(value);
                bar->setValue(move.value);
                plain.setValue(move.value);
                ASSERT_TRUE(view->WaitIdle(5000));
                QCoreApplication::processEvents();
                const QImage qt = plain.grab().toImage().convertToFormat(QImage::Format_RGB32);
                ASSERT_TRUE(ShownPixels(bar) == qt)
                    << "orientation " << bar->orientation() << " value " << move.value;
            }
            bar->setStyle(nullptr);
        }
}

// The view moved by its own calls sets its bars quietly: the window still shows each bar as
// Qt's own bar at the value it is set to.
TEST_F(ViewFixture, ScrollBarsShowTheViewsMoves)
{
    view->resize(700, 500);
    Show(40000, 30000);
    ASSERT_TRUE(view->WaitIdle(5000));
    const std::pair<int64_t, int64_t> places[] = {{5000, 3000}, {5040, 3000}, {0, 0}, {39000, 29000}, {20000, 100}};
    for (const auto& [x, y] : places) {
        view->ScrollToPosition(x, y);
        ASSERT_TRUE(view->WaitIdle(5000));
        QCoreApplication::processEvents();
        for (QScrollBar* bar : {view->horizontalScrollBar(), view->verticalScrollBar()}) {
            const QImage qt = PlainBar(bar).bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
            ASSERT_TRUE(ShownPixels(bar) == qt)
                << "orientation " << bar->orientation() << " at " << x << ", " << y << " value " << bar->value();
        }
    }
    EXPECT_GT(view->horizontalScrollBar()->value(), 0);
    EXPECT_GT(view->verticalScrollBar()->value(), 0);
}

// A vector layer whose every search finds the point asked about.
struct AlwaysHit : Ckor_LayerObject, ov::HitTestable {
    int FirstHit(Ckor_HitTestPoint* hit) override
    {
        OV_HIT_TEST_POINT* r = hit->GetRecord();
        r->hit = tagOV_POINT3DD{r->point.x, r->point.y, 0.0};
        return 1;
    }
    int NextHit(Ckor_HitTestPoint*) override { return 0; }
};

TEST_F(ViewFixture, SnappingLeavesNoLockBehind)
{
    CViewDoc* d = Show(1000, 1000);
    app.variables.SetSnapMode(1);
    for (int i = 0; i < 1000; ++i)
        view->WindowProcMessage(ov::WM_MOUSEMOVE, 0, (i % 300) | ((i % 150) << 16));
    EXPECT_EQ(d->IsLockDocument(0), 1);
    EXPECT_TRUE(d->LockDocument(4, nullptr, 0, 0));
    d->UnlockDocument(4, nullptr, 0);

    // With a vector layer a move snaps, marks and announces; the next search locks again.
    // The kernel makes "VECTOR" objects through its built-in maker: the test's stands in.
    const ov::LayerObjectMaker previous =
        ov::SetBuiltinLayerObjectMaker("VECTOR", [](Ckor_MainApp*) -> Ckor_LayerObject* { return new AlwaysHit; });
    COV_ObjectInfo info(&app, "VECTOR", -1);
    ASSERT_EQ(d->GetLayers()->AddLayer(&info, 0), 0);
    auto* layer = static_cast<CLayer*>(d->GetLayers()->GetLayer(0));
    ASSERT_NE(Ckor_Layer::GetVector(layer), nullptr);
    ASSERT_TRUE(layer->IsVisible());
    app.messages.clear();
    view->WindowProcMessage(ov::WM_MOUSEMOVE, 0, 50 | (60 << 16));
    EXPECT_TRUE(view->GetMouse().IsSnapFound());
    EXPECT_TRUE(view->GetMouse().IsMarkerDrawn());
    bool announced = false;
    for (const auto& m : app.messages)
        announced |= m.message == FNMSG_SNAP_MOVE;
    EXPECT_TRUE(announced);
    Ckor_HitTestPoint hit;
    EXPECT_EQ(view->GetFirstSnapHitTestPoint(&hit), 1);
    EXPECT_EQ(view->GetNextSnapHitTestPoint(&hit), 0);
    EXPECT_EQ(d->IsLockDocument(0), 1);
    // A document locked exclusively by another owner refuses the search at once.
    int owner = 0;
    ASSERT_TRUE(d->LockDocument(4, &owner, 0, 0));
    EXPECT_EQ(view->GetFirstHitTestPoint(&hit), 0);
    d->UnlockDocument(4, &owner, 0);
    d->GetLayers()->RemoveAll(0);
    ov::SetBuiltinLayerObjectMaker("VECTOR", previous);
}

// The readout's text is exactly what snprintf makes of the readout format: halves that round
// either way, signs, zeros, the largest values, infinities and not-a-number, every precision the
// setting allows, and a buffer too short for the text.
TEST(CursorReadoutText, SameAsPrintfOfTheFormat)
{
    const double values[] = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.0625, 1e-7, 123456.78949999999,
                             -6000000.0004999997, 9.2233720368547758e18, 1.7976931348623157e308, -4.9e-324,
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
    for (int decimals : {-1, 0, 1, 3, 7, 17, 100, 101}) {
        const std::string format = COnMouse::FormatFor(decimals);
        for (double x : values) {
            for (double y : {values[3], x}) {
                for (size_t size : {size_t{512}, size_t{20}}) {
                    char expected[512];
                    char ours[512];
                    std::snprintf(expected, size, format.c_str(), x, y);
                    COnMouse::FormatReadout(ours, size, decimals, x, y);
                    EXPECT_STREQ(ours, expected) << decimals << " " << x << " " << y << " " << size;
                }
            }
        }
    }
}

TEST_F(ViewFixture, CursorReadout)
{
    Show(1000, 1000);
    EXPECT_EQ(COnMouse::FormatFor(2), "X: %.2f  Y: %.2f");
    EXPECT_EQ(COnMouse::FormatFor(101), "X: %.3f  Y: %.3f");
    EXPECT_EQ(COnMouse::FormatFor(-1), "X: %.3f  Y: %.3f");
    // A view that is not in a document frame writes nothing; one that is writes pane 1.
    app.frame.texts.clear();
    view->WindowProcMessage(ov::WM_MOUSEMOVE, 0, 5 | (7 << 16));
    for (const auto& t : app.frame.texts)
        ADD_FAILURE() << t.first << " " << t.second;
    QWidget frame;
    view->setParent(&frame);
    app.documentFrame = &frame;
    view->WindowProcMessage(ov::WM_MOUSEMOVE, 0, 5 | (7 << 16));
    ASSERT_FALSE(app.frame.texts.empty());
    EXPECT_EQ(app.frame.texts.back().first, 1);
    EXPECT_EQ(app.frame.texts.back().second.rfind("X: ", 0), 0u);
    view->setParent(nullptr);
}

TEST_F(ViewFixture, KeySTogglesSnapping)
{
    Show(10, 10);
    view->OnKeyDown('S', 1, 0);
    EXPECT_EQ(app.variables.GetSnapMode(), 1);
    EXPECT_EQ(app.settings.Item("Общие", "Привязка курсора")->GetBool(), 1);
    EXPECT_EQ(app.frame.panes[2], "Точная привязка");
    view->OnKeyDown('S', 1, 0);
    EXPECT_EQ(app.variables.GetSnapMode(), 0);
    EXPECT_EQ(app.frame.panes[2], "");
}

}  // namespace
