// The view compositor over picture layers: what a paint composes and draws, blending and
// transparency colours, invalidation, the layer surfaces following the layer list, the screen
// backup, cancelled paints, the overlay list and the scroll reuse.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CompositorFixture.h"

namespace {

QImage Solid(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

const uint8_t* ScreenPixel(CViewCompositor& c, int x, int y)
{
    CMemoryDC* s = c.GetScreenMemDC();
    return ov::DibRowFromTop(s->GetBits(), s->GetBitmapInfo()->bmiHeader, y) + x * 3;
}

int Composed(CViewCompositor& c, int64_t& last)
{
    const int64_t now = c.GetComposedTileCount();
    const int n = static_cast<int>(now - last);
    last = now;
    return n;
}

// A 3000 x 3000 opaque picture whose pixels tell their place.
QImage PlacePicture()
{
    QImage picture(3000, 3000, QImage::Format_ARGB32);
    for (int y = 0; y < 3000; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < 3000; ++x)
            row[x] = qRgba(x % 251 + 1, y % 241 + 1, (x ^ y) & 255, 255);
    }
    return picture;
}
}  // namespace


// A window that showed the whole picture is brought up to the picture of each new origin by
// what the compositor tells: its pixels moved by the shift, the changed region copied again.
// A resize cannot be told that way; nor can a change after which the window copied part of
// the newer picture: then the window copies the whole picture.
TEST(ViewScroll, WindowFollowsThePictureByTheChangesTold)
{
    CompositorScene scene(ov::RGB(0, 0, 0));
    const QImage picture = PlacePicture();
    scene.AddLayer(&picture);
    QImage window;
    const auto copy = [&](const QRect& r) {
        QPainter painter(&window);
        scene.compositor->CopyToWindow(&painter, r, window.size());
    };
    const auto place = [&](int64_t x, int64_t y, int width, int height) {
        scene.view.width = width;
        scene.view.height = height;
        scene.view.SetOrigin(x, y);
        return scene.view.Paint(*scene.compositor, nullptr);
    };
    ASSERT_EQ(place(1000, 1000, 530, 290), 0);
    window = QImage(530, 290, QImage::Format_RGB32);
    window.fill(Qt::white);
    copy(window.rect());
    struct Move {
        int64_t x, y;
        int width, height;
        bool told;
    };
    const Move moves[] = {{1004, 1000, 530, 290, true},  {1000, 996, 530, 290, true},  {997, 1003, 530, 290, true},
                          {1040, 960, 530, 290, true},   {1040, 960, 530, 290, true},  {1300, 700, 530, 290, true},
                          {1302, 690, 400, 310, false},  {1290, 700, 400, 310, true}};
    for (const Move& m : moves) {
        SCOPED_TRACE(std::to_string(m.x) + "," + std::to_string(m.y) + " " + std::to_string(m.width));
        ASSERT_EQ(place(m.x, m.y, m.width, m.height), 0);
        if (window.width() != m.width || window.height() != m.height) {
            window = QImage(m.width, m.height, QImage::Format_RGB32);
            window.fill(Qt::white);
        }
        QPoint shift;
        QRegion changed;
        const bool told = scene.compositor->TakeWindowChanges(window.size(), &shift, &changed);
        EXPECT_EQ(told, m.told);
        if (told) {
            // As the window system moves a window's pixels: what moves in from outside stays.
            const QImage before = window.copy();
            for (int y = 0; y < window.height(); ++y)
                for (int x = 0; x < window.width(); ++x)
                    if (before.rect().contains(x - shift.x(), y - shift.y()))
                        window.setPixel(x, y, before.pixel(x - shift.x(), y - shift.y()));
            // A move of a few pixels keeps the tiles that the uncovered strips miss.
            if (std::abs(shift.x()) < 10 && std::abs(shift.y()) < 10) {
                EXPECT_FALSE(QRegion(window.rect()).subtracted(changed).isEmpty());
            }
            for (const QRect& r : changed)
                copy(r);
        } else {
            copy(window.rect());
        }
        int wrong = 0;
        for (int y = 0; y < window.height(); ++y)
            for (int x = 0; x < window.width(); ++x) {
                const QRgb p = picture.pixel(static_cast<int>(m.x) + x, static_cast<int>(m.y) + y);
                wrong += window.pixel(x, y) != qRgb(qRed(p), qGreen(p), qBlue(p));
            }
        EXPECT_EQ(wrong, 0);
    }
    // Part of a newer picture copied before the changes are taken: no telling.
    ASSERT_EQ(place(1294, 704, 400, 310), 0);
    copy(QRect(0, 0, 50, 50));
    QPoint shift;
    QRegion changed;
    EXPECT_FALSE(scene.compositor->TakeWindowChanges(window.size(), &shift, &changed));
    copy(window.rect());
    // Once the screen surface is handed out for others to draw into, nothing is told.
    ASSERT_EQ(place(1298, 700, 400, 310), 0);
    EXPECT_TRUE(scene.compositor->TakeWindowChanges(window.size(), &shift, &changed));
    scene.compositor->GetScreenMemDC();
    ASSERT_EQ(place(1302, 696, 400, 310), 0);
    EXPECT_FALSE(scene.compositor->TakeWindowChanges(window.size(), &shift, &changed));
}

// The window's copy turns every pixel of the exposed rectangle upright and into 32 bits, for
// rectangles of every width from one pixel to past a multiple of four and at every start
// within four pixels (the copy goes four pixels at a time), up to the surface's whole width.
TEST(ViewCompositor, WindowCopyHasEveryPixelOfTheExposedRectangle)
{
    CompositorScene scene;
    const QImage picture = Solid(600, 300, qRgba(1, 2, 3, 255));
    scene.AddLayer(&picture);
    RecordingWindowDC window;
    ASSERT_EQ(scene.view.Paint(*scene.compositor, &window), 0);
    CMemoryDC* screen = scene.compositor->GetScreenMemDC();
    const int w = screen->GetWidth();
    const int h = screen->GetHeight();
    for (int y = 0; y < h; ++y) {
        uint8_t* row = ov::DibRowFromTop(screen->GetBits(), screen->GetBitmapInfo()->bmiHeader, y);
        for (int i = 0; i < w * 3; ++i)
            row[i] = static_cast<uint8_t>(i * 29 + y * 7 + i / 3);
    }
    std::vector<QRect> rects = {QRect(0, 0, w, h), QRect(0, 0, w + 40, h + 40)};
    for (int left = 0; left < 4; ++left)
        for (int width = 1; width <= 9; ++width)
            rects.emplace_back(left, 3 + left, width, 2);
    rects.emplace_back(w - 5, h - 3, 5, 3);
    for (const QRect& exposed : rects) {
        QImage shown(w, h, QImage::Format_RGB32);
        shown.fill(Qt::black);
        {
            QPainter painter(&shown);
            scene.compositor->CopyToWindow(&painter, exposed);
        }
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = ScreenPixel(*scene.compositor, x, y);
                const QRgb expected = exposed.contains(x, y) ? qRgb(p[2], p[1], p[0]) : qRgb(0, 0, 0);
                wrong += shown.pixel(x, y) != expected;
            }
        EXPECT_EQ(wrong, 0) << exposed.x() << "," << exposed.y() << " " << exposed.width() << "x" << exposed.height();
    }
}

TEST(ViewCompositor, WithoutDocumentNothingIsPainted)
{
    CompositorScene scene;
    scene.view.document = nullptr;
    EXPECT_EQ(scene.view.Paint(*scene.compositor, nullptr), 2);
}

TEST(ViewCompositor, FirstPaintComposesEverythingAndAnIdlePaintNothing)
{
    CompositorScene scene(ov::RGB(1, 2, 3));
    const QImage picture = Solid(2000, 1500, qRgba(200, 100, 50, 255));
    PictureObject* a = scene.AddLayer(&picture);
    scene.AddLayer(nullptr);
    scene.AddLayer(nullptr);
    RecordingWindowDC window;
    int64_t last = 0;
    ASSERT_EQ(scene.view.Paint(*scene.compositor, &window), 0);
    EXPECT_EQ(Composed(*scene.compositor, last), 6);  // 601 by 301: 3 by 2 tiles
    EXPECT_EQ(scene.compositor->GetScreenMemDC()->GetWidth(), 601);
    EXPECT_EQ(scene.compositor->GetLayerMemDCCount(), 3);
    EXPECT_EQ(a->draws.load(), 6);
    EXPECT_EQ(window.Take().size(), 6u);
    EXPECT_EQ(ScreenPixel(*scene.compositor, 600, 300)[2], 200);
    // The window's copy is upright.
    QImage shown(601, 301, QImage::Format_RGB32);
    shown.fill(Qt::black);
    const uint32_t marker = ov::RGB(9, 8, 7);
    const ov::RECT topLeft{0, 0, 0, 0};
    scene.compositor->GetScreenMemDC()->FillColor(&topLeft, &marker);
    {
        QPainter painter(&shown);
        scene.compositor->CopyToWindow(&painter, QRect(0, 0, 2, 2));
    }
    EXPECT_EQ(shown.pixel(0, 0), qRgb(9, 8, 7));
    EXPECT_EQ(shown.pixel(1, 1), qRgb(200, 100, 50));
    EXPECT_EQ(shown.pixel(5, 5), qRgb(0, 0, 0));

    ASSERT_EQ(scene.view.Paint(*scene.compositor, &window), 0);
    EXPECT_EQ(Composed(*scene.compositor, last), 0);
    EXPECT_EQ(a->draws.load(), 6);
    const std::vector<ov::RECT> presented = window.Take();
    ASSERT_EQ(presented.size(), 1u);  // the whole screen, by the scroll path
    EXPECT_EQ(presented[0].right, 600);
    EXPECT_EQ(presented[0].bottom, 300);

    // A zoom change recomposes every screen and layer tile.
    scene.view.zoom = 2.0;
    ASSERT_EQ(scene.view.Paint(*scene.compositor, &window), 0);
    EXPECT_EQ(Composed(*scene.compositor, last), 6);
    EXPECT_EQ(a->draws.load(), 12);
}

TEST(ViewCompositor, LayersBlendByAlphaOpacityAndTransparencyColour)
{
    CompositorScene scene(ov::RGB(0, 0, 0));
    const QImage bottom = Solid(700, 400, qRgba(0, 0, 200, 255));
    QImage keyed = Solid(700, 400, qRgba(10, 20, 30, 255));  // the key colour ...
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 100; ++x)
            keyed.setPixel(x, y, qRgba(250, 0, 0, 0));  // ... except a red band (alpha ignored)
    const QImage half = Solid(700, 400, qRgba(0, 200, 0, 255));
    scene.AddLayer(&bottom);
    PictureObject* key = scene.AddLayer(&keyed);
    key->alpha = 0;
    Ckor_Attributes* attributes = scene.Layer(1)->GetAttributes();
    attributes->Item("Цвет прозрачности")->SetInt(static_cast<int>(ov::RGB(10, 20, 30)), 0);
    attributes->Item("Включить цвет прозрачности")->SetInt(1, 0);
    PictureObject* top = scene.AddLayer(&half, 50);
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    EXPECT_EQ(scene.compositor->GetLayerMemDC(2)->GetOpacity(), 127);
    EXPECT_EQ(scene.compositor->GetLayerMemDC(1)->GetRGBOpacity(), ov::RGB(10, 20, 30));
    EXPECT_EQ(scene.compositor->GetLayerMemDC(0)->GetRGBOpacity(), ov::RGB(0, 0, 0));
    const uint8_t* inBand = ScreenPixel(*scene.compositor, 50, 50);
    const uint8_t* outside = ScreenPixel(*scene.compositor, 300, 50);
    // In the band: red under half green; outside it the blue bottom shows through the key.
    EXPECT_NEAR(inBand[2], 125, 2);
    EXPECT_NEAR(inBand[1], 100, 2);
    EXPECT_NEAR(outside[0], 100, 2);
    EXPECT_NEAR(outside[1], 100, 2);
    EXPECT_EQ(outside[2], 0);

    // The keyed layer is drawn again whenever a screen tile is composed; the others are not.
    const int keyDraws = key->draws.load();
    const int topDraws = top->draws.load();
    scene.compositor->InvalidateRect(&scene.view, nullptr, 0, 0);
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    EXPECT_EQ(key->draws.load(), keyDraws + 6);
    EXPECT_EQ(top->draws.load(), topDraws);

    // An invisible layer disappears and keeps its pixels.
    static_cast<CLayer*>(scene.Layer(2))->SetVisible(0, 0);
    scene.compositor->InvalidateRect(&scene.view, nullptr, 0, 0);
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    EXPECT_EQ(ScreenPixel(*scene.compositor, 300, 50)[0], 200);
    EXPECT_EQ(top->draws.load(), topDraws);
}

TEST(ViewCompositor, InvalidationChoosesLayersAndTiles)
{
    CompositorScene scene;
    const QImage picture = Solid(700, 400, qRgba(1, 1, 1, 255));
    PictureObject* layers[3] = {scene.AddLayer(&picture), scene.AddLayer(&picture), scene.AddLayer(&picture)};
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    auto draws = [&] {
        std::vector<int> d;
        for (PictureObject* o : layers)
            d.push_back(o->draws.exchange(0));
        return d;
    };
    draws();
    // Nothing marked for layersChanged 0 and index -1.
    scene.compositor->InvalidateRect(&scene.view, nullptr, 0, -1);
    int64_t last = scene.compositor->GetComposedTileCount();
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    EXPECT_EQ(Composed(*scene.compositor, last), 0);
    // An index past the last layer names the last layer.
    scene.compositor->InvalidateLayer(7);
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    EXPECT_EQ(draws(), (std::vector<int>{0, 0, 6}));
    // A rectangle: the tiles it touches, on the screen and on the chosen layer.
    const ov::RECT r{300, 10, 520, 20};
    scene.compositor->InvalidateRect(&scene.view, &r, 1, 1);
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr, nullptr, &r), 0);
    EXPECT_EQ(draws(), (std::vector<int>{0, 2, 0}));
    EXPECT_EQ(Composed(*scene.compositor, last), 6 + 2);
    // Screen tiles only.
    scene.compositor->InvalidateRect(&scene.view, &r, 0, 0);
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    EXPECT_EQ(draws(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(Composed(*scene.compositor, last), 2);
}

TEST(ViewCompositor, LayerSurfacesFollowTheLayerList)
{
    CompositorScene scene;
    const QImage picture = Solid(700, 400, qRgba(9, 9, 9, 255));
    scene.AddLayer(&picture);
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    EXPECT_EQ(scene.compositor->RefreshForView(&scene.view), 0);
    scene.AddLayer(&picture);
    EXPECT_EQ(scene.compositor->RefreshForView(&scene.view), 1);
    EXPECT_EQ(scene.view.disables.load(), scene.view.enables.load());
    EXPECT_EQ(scene.compositor->GetLayerMemDCCount(), 2);
    int64_t last = scene.compositor->GetComposedTileCount();
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    EXPECT_EQ(Composed(*scene.compositor, last), 6);
    scene.document->layers.RemoveLayer(1, 0, 0);
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    EXPECT_EQ(scene.compositor->GetLayerMemDCCount(), 1);
    EXPECT_EQ(scene.compositor->GetLayerMemDC(1), nullptr);
    EXPECT_EQ(scene.compositor->GetLayerDC(1), nullptr);
}

TEST(ViewCompositor, BackupRestoresTheScreenExactlyAndSurvivesAResize)
{
    CompositorScene scene(ov::RGB(7, 7, 7));
    scene.compositor->RestoreScreen();  // no backup: nothing
    QImage picture = Solid(700, 400, qRgba(0, 0, 0, 255));
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 700; ++x)
            picture.setPixel(x, y, qRgba(x % 256, y % 256, (x + y) % 256, 255));
    scene.AddLayer(&picture);
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    CMemoryDC* screen = scene.compositor->GetScreenMemDC();
    const size_t bytes = static_cast<size_t>(screen->GetStride()) * screen->GetHeight();
    const std::vector<uint8_t> before(screen->GetBits(), screen->GetBits() + bytes);
    scene.compositor->BackupScreen();
    screen->FillColor(nullptr, nullptr);
    scene.compositor->RestoreScreen();
    EXPECT_EQ(std::memcmp(before.data(), screen->GetBits(), bytes), 0);
    // A smaller screen after a resize takes only what fits.
    scene.view.width = 100;
    scene.view.height = 50;
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    scene.compositor->RestoreScreen();
    scene.compositor->DeleteBackupBitmap();
    scene.compositor->RestoreScreen();
}

TEST(ViewCompositor, CancelledPaintKeepsWhatItComposed)
{
    CompositorScene scene;
    const QImage picture = Solid(700, 400, qRgba(3, 3, 3, 255));
    PictureObject* object = scene.AddLayer(&picture);
    std::atomic<int> cancel{1};
    int64_t last = 0;
    EXPECT_EQ(scene.view.Paint(*scene.compositor, nullptr, &cancel), 1);
    EXPECT_EQ(Composed(*scene.compositor, last), 1);
    EXPECT_EQ(scene.view.update.right, 600);  // the update rectangle comes back
    // The zoom had changed: the next paint starts over.
    EXPECT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    EXPECT_EQ(Composed(*scene.compositor, last), 6);
    // A cancel after a content change: the change stays pending, so the next paint composes
    // the update rectangle again, while the layer draws only the tiles it has not drawn yet.
    scene.compositor->InvalidateRect(&scene.view, nullptr, 1, 0);
    object->draws = 0;
    EXPECT_EQ(scene.view.Paint(*scene.compositor, nullptr, &cancel), 1);
    EXPECT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    EXPECT_EQ(Composed(*scene.compositor, last), 1 + 6);
    EXPECT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    EXPECT_EQ(Composed(*scene.compositor, last), 0);
    EXPECT_EQ(object->draws.load(), 6);
}

TEST(ViewCompositor, ALayerThatStopsInsideATileLeavesItToTheNextPaint)
{
    // The third tile's drawing sees the cancel: one layer asks the compositor and stops, the
    // other never asks and draws the tile whole.
    for (const bool asks : {true, false}) {
        CompositorScene scene;
        const QImage picture = Solid(700, 400, qRgba(3, 3, 3, 255));
        PictureObject* object = scene.AddLayer(&picture);
        int64_t last = 0;
        ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
        EXPECT_EQ(Composed(*scene.compositor, last), 6);
        scene.compositor->InvalidateRect(&scene.view, nullptr, 1, 0);
        object->draws = 0;
        std::atomic<int> cancel{0};
        object->hook = [&] {
            if (object->draws.load() == 3) {
                cancel.store(1);
                if (asks) {
                    EXPECT_TRUE(scene.compositor->IsPaintCancelled());
                }
            }
        };
        EXPECT_EQ(scene.view.Paint(*scene.compositor, nullptr, &cancel), 1) << asks;
        EXPECT_EQ(Composed(*scene.compositor, last), asks ? 2 : 3) << asks;
        object->hook = nullptr;
        // Without a flag nothing is cancelled, however it stands.
        EXPECT_FALSE(scene.compositor->IsPaintCancelled());
        // The change stays pending, so the screen is composed again whole; the layer draws the
        // tiles it has not finished, the stopped one again.
        EXPECT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0) << asks;
        EXPECT_EQ(Composed(*scene.compositor, last), 6) << asks;
        EXPECT_EQ(object->draws.load(), asks ? 7 : 6) << asks;
    }
}

TEST(ViewCompositor, PrintingLeavesTilesInTheScreenSurface)
{
    CompositorScene scene;
    const QImage picture = Solid(700, 400, qRgba(3, 3, 3, 255));
    scene.AddLayer(&picture);
    scene.view.printing = 1;
    RecordingWindowDC printer;
    ASSERT_EQ(scene.view.Paint(*scene.compositor, &printer), 0);
    // Only the scroll path's copy of the (empty) view; no tile was sent.
    EXPECT_TRUE(printer.Take().size() <= 1u);
    EXPECT_EQ(ScreenPixel(*scene.compositor, 10, 10)[0], 3);
}

// --- Overlay list ----------------------------------------------------------------------------

namespace {
std::vector<std::pair<int, void*>> g_calls;
void First(Ckor_View*, Ckor_MemoryDC*, void* data) { g_calls.emplace_back(1, data); }
void Second(Ckor_View*, Ckor_MemoryDC*, void* data) { g_calls.emplace_back(2, data); }
}  // namespace

TEST(OverDraw, RegisterFindRemove)
{
    TestView view;
    COverDraw& list = view.overlays;
    int a = 0, b = 0;
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetClassID(), 138);
    list.Register(First, &a, -1);
    list.Register(First, &a, -1);
    list.Register(Second, &b, 0);  // first
    list.Register(Second, &b, 99);  // outside: appended
    list.Register(Second, &b, -5);
    list.Register(nullptr, &b, -1);  // refused
    EXPECT_EQ(list.GetCount(), 5);
    EXPECT_EQ(view.disables.load(), 5);
    EXPECT_EQ(view.enables.load(), 5);
    g_calls.clear();
    list.Draw(&view, nullptr);
    const std::vector<std::pair<int, void*>> order{{2, &b}, {1, &a}, {1, &a}, {2, &b}, {2, &b}};
    EXPECT_EQ(g_calls, order);
    EXPECT_EQ(list.Find(First, &a), 1);
    EXPECT_EQ(list.Find(First, &b), -1);
    EXPECT_EQ(list.Find(Second, -1), 0);
    EXPECT_EQ(list.Find(Second, 0), 3);
    EXPECT_EQ(list.Find(Second, 4), -1);
    list.Remove(First, &a);  // both entries
    EXPECT_EQ(list.GetCount(), 3);
    list.Remove(7);
    list.Remove(-1);
    EXPECT_EQ(list.GetCount(), 3);
    list.Remove(0);
    EXPECT_EQ(list.GetCount(), 2);
    // Once the view's window is gone.
    list.RemoveAll();
    list.Register(First, &a, -1);
    EXPECT_EQ(list.Find(First, &a), -1);
    EXPECT_EQ(list.Find(First, -1), 0);
    list.Remove(First, &a);
    list.Remove(0);
    EXPECT_EQ(list.GetCount(), 1);
}

TEST(OverDraw, CallbacksDrawOverEveryComposedTile)
{
    CompositorScene scene;
    const QImage picture = Solid(700, 400, qRgba(3, 3, 3, 255));
    scene.AddLayer(&picture);
    int seen = 0;
    scene.view.overlays.Register(
        [](Ckor_View* view, Ckor_MemoryDC* screen, void* data) {
            ++*static_cast<int*>(data);
            const ov::RECT tile = *view->GetUpdateClientRect();
            const uint32_t white = 0xFFFFFF;
            const ov::RECT corner{tile.left, tile.top, tile.left, tile.top};
            screen->FillColor(&corner, &white);
        },
        &seen, -1);
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    EXPECT_EQ(seen, 6);
    EXPECT_EQ(ScreenPixel(*scene.compositor, 256, 256)[0], 255);
    EXPECT_EQ(ScreenPixel(*scene.compositor, 257, 256)[0], 3);
}

namespace {
// A pixel as the window shows it (which, unlike the surface's bits, does not hand the screen out).
QRgb ShownPixel(CViewCompositor& c, int x, int y)
{
    QImage one(1, 1, QImage::Format_RGB32);
    QPainter painter(&one);
    painter.translate(-x, -y);
    c.CopyToWindow(&painter, QRect(x, y, 1, 1));
    painter.end();
    return one.pixel(0, 0);
}

void WhiteCorner(Ckor_View* view, Ckor_MemoryDC* screen, void*)
{
    const ov::RECT tile = *view->GetUpdateClientRect();
    const uint32_t white = 0xFFFFFF;
    const ov::RECT corner{tile.left, tile.top, tile.left, tile.top};
    screen->FillColor(&corner, &white);
}
}  // namespace

// A request to compose the screen for the overlays (layers changed, no layer named) composes
// it only where that changes the screen: while overlays are registered, once more after the
// last one went (to take its drawing off), and whenever others may have drawn into the screen.
TEST(OverDraw, RequestForTheOverlaysComposesOnlyWhatTheyChange)
{
    CompositorScene scene;
    const QImage picture = Solid(700, 400, qRgba(3, 3, 3, 255));
    PictureObject* layer = scene.AddLayer(&picture);
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    int64_t last = scene.compositor->GetComposedTileCount();
    const int draws = layer->draws.load();
    const struct {
        const char* name;
        std::function<void()> before;
        int composed;
        int corner;  // blue of the shown pixel (256, 256), a tile's corner
    } steps[] = {
        {"no overlay", [] {}, 0, 3},
        {"an overlay registered", [&] { scene.view.overlays.Register(&WhiteCorner, nullptr, -1); }, 6, 255},
        {"again with it", [] {}, 6, 255},
        {"the overlay removed", [&] { scene.view.overlays.Remove(&WhiteCorner, nullptr); }, 6, 3},
        {"nothing drawn over any more", [] {}, 0, 3},
        {"the screen handed out", [&] { scene.compositor->GetScreenMemDC(); }, 6, 3},
    };
    for (const auto& step : steps) {
        step.before();
        scene.compositor->InvalidateRect(&scene.view, nullptr, 1, -2);
        EXPECT_EQ(scene.compositor->IsUpToDate(&scene.view), step.composed == 0) << step.name;
        ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0) << step.name;
        EXPECT_EQ(Composed(*scene.compositor, last), step.composed) << step.name;
        EXPECT_EQ(qBlue(ShownPixel(*scene.compositor, 256, 256)), step.corner) << step.name;
        EXPECT_TRUE(scene.compositor->IsUpToDate(&scene.view)) << step.name;
    }
    // The layer itself was never drawn again.
    EXPECT_EQ(layer->draws.load(), draws);
}

// A paint is up to date exactly when it would compose nothing: each change below makes the
// next paint compose, and after that paint nothing is left.
TEST(ViewCompositor, UpToDateUntilSomethingIsLeftToCompose)
{
    CompositorScene scene;
    const QImage picture = Solid(700, 400, qRgba(5, 6, 7, 255));
    scene.AddLayer(&picture);
    EXPECT_FALSE(scene.compositor->IsUpToDate(&scene.view));
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    const ov::RECT r{300, 10, 320, 20};
    std::atomic<int> cancel{1};
    const struct {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"zoom", [&] { scene.view.zoom = 0.5; }},
        {"scroll", [&] { scene.view.SetOrigin(7, 3); }},
        {"size", [&] { scene.view.width = 500; }},
        {"a layer added", [&] { scene.AddLayer(&picture); }},
        {"a layer removed", [&] { scene.document->layers.RemoveLayer(1, 0, 0); }},
        {"layers changed", [&] { scene.compositor->InvalidateRect(&scene.view, nullptr, 1, -1); }},
        {"one layer in a rectangle", [&] { scene.compositor->InvalidateRect(&scene.view, &r, 1, 0); }},
        {"screen tiles", [&] { scene.compositor->InvalidateRect(&scene.view, &r, 0, 0); }},
        {"overlays in a rectangle", [&] { scene.compositor->InvalidateRect(&scene.view, &r, 1, -2); }},
        {"a layer drawn at every paint", [&] { scene.Layer(0)->SetRedrawAlways(1); }},
        {"a cancelled paint",
         [&] {
             scene.compositor->InvalidateAll();
             ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr, &cancel), 1);
         }},
    };
    for (const auto& c : changes) {
        c.change();
        EXPECT_FALSE(scene.compositor->IsUpToDate(&scene.view)) << c.name;
        int64_t last = scene.compositor->GetComposedTileCount();
        ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0) << c.name;
        EXPECT_GT(Composed(*scene.compositor, last), 0) << c.name;
        scene.Layer(0)->SetRedrawAlways(0);
        EXPECT_TRUE(scene.compositor->IsUpToDate(&scene.view)) << c.name;
    }
}

// --- Scroll reuse ----------------------------------------------------------------------------

TEST(ViewScroll, MeasurementTable)
{
    struct Case {
        int64_t dx, dy;  // origin change
        int count;
        ov::RECT first;
    };
    const int64_t huge = (int64_t{1} << 32) + 5;
    const Case cases[] = {
        {0, 0, 0, {0, 0, 600, 300}},
        {0, 100, 2, {0, 200, 600, 300}},      // y only: full-width strip and column 600
        {100, 0, 1, {500, 0, 600, 300}},      // x only: one strip
        {-100, 0, 1, {0, 0, 100, 300}},
        {601, 0, 1, {0, 0, 600, 300}},        // farther than the view
        {huge, 0, 1, {0, 0, 600, 300}},       // not cut to 32 bits
        {0, -huge, 1, {0, 0, 600, 300}},
    };
    for (const Case& c : cases) {
        CompositorScene scene;
        VIEW_SCROLL_INFO info{};
        // The first measurement has no remembered origin.
        EXPECT_EQ(scene.compositor->ComputeScroll(&scene.view, &info), 0);
        EXPECT_EQ(info.dx, 0);
        scene.view.SetOrigin(c.dx, c.dy);
        info = VIEW_SCROLL_INFO{};
        EXPECT_EQ(scene.compositor->ComputeScroll(&scene.view, &info), c.count) << c.dx << "," << c.dy;
        EXPECT_EQ(info.dx, -c.dx);
        const ov::RECT& e = info.exposed[0];
        EXPECT_EQ(std::vector<int>({e.left, e.top, e.right, e.bottom}),
                  std::vector<int>({c.first.left, c.first.top, c.first.right, c.first.bottom}))
            << c.dx << "," << c.dy;
        if (c.count == 2) {
            const ov::RECT& v = info.exposed[1];
            EXPECT_EQ(v.left, 600);
            EXPECT_EQ(v.right, 600);
        }
    }
}

TEST(ViewScroll, TileStatesFollowTheMove)
{
    // A 1024 by 512 surface (4 by 2 tiles), all valid; the image moves 256 to the left.
    CMemoryDC s(nullptr);
    ASSERT_EQ(s.SetSize(1024, 512, 32), 1);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c)
            s.SetTileState(c, r, 1);
    s.SetTileState(2, 0, 0);
    const ov::RECT full{0, 0, 1023, 511};
    s.ScrollTiles(full, ov::RECT{0, 0, 767, 511}, -256, 0);
    // Each tile takes its right-hand neighbour's state; the last column is new.
    EXPECT_EQ(s.GetTileState(0, 0), 1);
    EXPECT_EQ(s.GetTileState(1, 0), 0);
    EXPECT_EQ(s.GetTileState(2, 0), 1);
    EXPECT_EQ(s.GetTileState(3, 0), 0);
    EXPECT_EQ(s.GetTileState(1, 1), 1);
    EXPECT_EQ(s.GetTileState(3, 1), 0);
    // 100 px: valid only when both old tiles were and the tile lies inside the kept part.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c)
            s.SetTileState(c, r, 1);
    s.SetTileState(1, 1, 0);
    s.ScrollTiles(full, ov::RECT{100, 0, 1023, 511}, 100, 0);
    EXPECT_EQ(s.GetTileState(0, 0), 0);  // not inside the kept part
    EXPECT_EQ(s.GetTileState(1, 0), 1);
    EXPECT_EQ(s.GetTileState(1, 1), 0);
    EXPECT_EQ(s.GetTileState(2, 1), 0);  // overlaps old tile (1, 1)
    EXPECT_EQ(s.GetTileState(3, 1), 1);
}

TEST(ViewScroll, PixelsMoveAndTheUncoveredStripsClearWithoutTouchingKeptPixels)
{
    // Scrolls whose kept edge is a tile's first row or column: no background line may stay.
    struct Case {
        int64_t dx, dy;  // origin change
    };
    for (const Case& c : {Case{0, -256}, Case{-256, 0}, Case{0, 89}, Case{100, 100}, Case{-3, 0}}) {
        CompositorScene scene(ov::RGB(0, 0, 0));
        scene.view.width = 600;
        scene.view.height = 600;
        QImage picture(3000, 3000, QImage::Format_ARGB32);
        for (int y = 0; y < 3000; ++y)
            for (int x = 0; x < 3000; ++x)
                picture.setPixel(x, y, qRgba(x % 251 + 1, y % 241 + 1, 9, 255));
        scene.AddLayer(&picture);
        scene.view.SetOrigin(1000, 1000);
        ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
        scene.view.SetOrigin(1000 + c.dx, 1000 + c.dy);
        int64_t last = scene.compositor->GetComposedTileCount();
        ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
        EXPECT_LT(Composed(*scene.compositor, last), 9);
        for (int y = 0; y <= 600; ++y)
            for (int x = 0; x <= 600; ++x) {
                const uint8_t* p = ScreenPixel(*scene.compositor, x, y);
                const int px = 1000 + static_cast<int>(c.dx) + x;
                const int py = 1000 + static_cast<int>(c.dy) + y;
                ASSERT_EQ(p[2], px % 251 + 1) << "scroll " << c.dx << "," << c.dy << " at " << x << "," << y;
                ASSERT_EQ(p[1], py % 241 + 1) << "scroll " << c.dx << "," << c.dy << " at " << x << "," << y;
            }
    }
}

TEST(ViewScroll, EditThenScrollKeepsTheOtherLayersInStep)
{
    // One layer changes, then the view scrolls before the next paint: the other layer's
    // valid tiles must move with the scroll.
    CompositorScene scene;
    QImage picture(3000, 3000, QImage::Format_ARGB32);
    for (int y = 0; y < 3000; ++y)
        for (int x = 0; x < 3000; ++x)
            picture.setPixel(x, y, qRgba(x % 256, y % 256, 0, 255));
    const QImage empty = Solid(3000, 3000, qRgba(0, 0, 0, 0));
    scene.AddLayer(&picture);
    scene.AddLayer(&empty);
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    scene.compositor->InvalidateRect(&scene.view, nullptr, 1, 1);
    scene.view.SetOrigin(37, 300);
    ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
    for (int y = 0; y <= 300; y += 7)
        for (int x = 0; x <= 600; x += 7) {
            const uint8_t* p = ScreenPixel(*scene.compositor, x, y);
            ASSERT_EQ(p[2], (x + 37) % 256) << x << "," << y;
            ASSERT_EQ(p[1], (y + 300) % 256) << x << "," << y;
        }
}

// What the window copies after each of a run of scrolls (small ones either way, diagonal ones,
// a jump past the client, none at all, a resize) is the picture at the new origin, pixel for
// pixel; once the screen surface has been handed out and drawn into, the copy shows that too.
TEST(ViewScroll, WindowCopyShowsThePictureAtEveryNewOrigin)
{
    CompositorScene scene(ov::RGB(0, 0, 0));
    scene.view.width = 530;
    scene.view.height = 290;
    const QImage picture = PlacePicture();
    scene.AddLayer(&picture);
    struct Move {
        int64_t x, y;
        int width, height;
    };
    const Move moves[] = {{1000, 1000, 530, 290}, {1004, 1000, 530, 290}, {1000, 996, 530, 290},
                          {997, 1003, 530, 290},  {1040, 960, 530, 290},  {1040, 960, 530, 290},
                          {1900, 400, 530, 290},  {1650, 520, 530, 290},  {1652, 510, 400, 310},
                          {1640, 530, 400, 310}};
    for (const Move& m : moves) {
        SCOPED_TRACE(std::to_string(m.x) + "," + std::to_string(m.y) + " " + std::to_string(m.width));
        scene.view.width = m.width;
        scene.view.height = m.height;
        scene.view.SetOrigin(m.x, m.y);
        ASSERT_EQ(scene.view.Paint(*scene.compositor, nullptr), 0);
        QImage shown(m.width + 1, m.height + 1, QImage::Format_RGB32);
        shown.fill(Qt::white);
        {
            QPainter painter(&shown);
            EXPECT_EQ(scene.compositor->CopyToWindow(&painter, QRect(0, 0, m.width + 40, m.height + 40)),
                      QRect(0, 0, m.width + 1, m.height + 1));
        }
        int wrong = 0;
        for (int y = 0; y <= m.height; ++y)
            for (int x = 0; x <= m.width; ++x) {
                const QRgb p = picture.pixel(static_cast<int>(m.x) + x, static_cast<int>(m.y) + y);
                wrong += shown.pixel(x, y) != qRgb(qRed(p), qGreen(p), qBlue(p));
            }
        EXPECT_EQ(wrong, 0);
    }
    const uint32_t marker = ov::RGB(250, 0, 250);
    const ov::RECT spot{5, 6, 7, 8};
    scene.compositor->GetScreenMemDC()->FillColor(&spot, &marker);
    QImage shown(20, 20, QImage::Format_RGB32);
    {
        QPainter painter(&shown);
        scene.compositor->CopyToWindow(&painter, QRect(0, 0, 20, 20));
    }
    EXPECT_EQ(shown.pixel(6, 7), qRgb(250, 0, 250));
    EXPECT_NE(shown.pixel(4, 7), qRgb(250, 0, 250));
}
