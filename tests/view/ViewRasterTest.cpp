// A real raster layer in a real map view: the view's drawing worker reaches the layer's tiles
// through the drawing links the view installs, and the picture shows the layer's pixels.

#include <gtest/gtest.h>

#include <QImage>

#include <vector>

#include "ViewFixture.h"
#include "raster/Gradient.h"
#include "raster/ImageInfo.h"
#include "raster/Raster.h"
#include "raster/RasterChif.h"
#include "raster/RasterDraw.h"
#include "raster/ViewBand.h"

namespace {

// A square RGB byte layer over the document, in blocks of 64 pixels, one unit a pixel from the
// origin; null when it cannot be added.
CRasterChif* AddRgbLayer(ViewApp& app, CViewDoc* doc, int64_t side)
{
    COV_ImageInfo info(&app);
    info.Init(3, OV_PIXEL_UCHAR, -1, 0);
    info.SetImageSize(side, side);
    info.SetBlockSize(64, 64);
    CGeoInfo* geo = info.InitGeoInfo();
    geo->pixelKind = OV_PIXEL_AREA;
    geo->pixelWidth = 1;
    geo->pixelHeight = 1;
    geo->upperLeftX = 0;
    geo->upperLeftY = 0;
    geo->CheckLowerRight(side, side);
    Ckor_Layers* layers = doc->GetLayers();
    const int index = layers->AddLayer(&info, 0);
    if (index < 0)
        return nullptr;
    return dynamic_cast<CRasterChif*>(static_cast<Ckor_LayerObject*>(layers->GetLayer(index)->GetObjectA()));
}

// A square RGB layer over the document whose band b holds value(b, x, y) (modulo 256) at pixel
// (x, y); null when it cannot be made.
template <typename Value>
CRasterChif* AddFilledLayer(ViewApp& app, CViewDoc* doc, int64_t side, Value value)
{
    CRasterChif* raster = AddRgbLayer(app, doc, side);
    if (!raster)
        return nullptr;
    const int64_t bw = raster->GetBlockWidth();
    const int64_t bh = raster->GetBlockHeight();
    for (uint32_t band = 0; band < 3; ++band) {
        const COV_Point64 blocks = raster->GetNumberBlocks(band, 0);
        for (int64_t r = 0; r < blocks.y; ++r)
            for (int64_t c = 0; c < blocks.x; ++c) {
                char* p = raster->Get_lpBlock(band, 0, c, r);
                if (!p)
                    return nullptr;
                for (int64_t y = 0; y < bh; ++y)
                    for (int64_t x = 0; x < bw; ++x)
                        p[y * bw + x] = static_cast<char>(value(band, c * bw + x, r * bh + y) & 255);
                raster->ReleaseLPBlock(band, 0, c, r);
            }
    }
    raster->UpdateImage(-1, false);
    return raster;
}

// Left half red, right half blue.
CRasterChif* AddHalvesLayer(ViewApp& app, CViewDoc* doc, int64_t side)
{
    return AddFilledLayer(app, doc, side, [side](uint32_t band, int64_t x, int64_t) -> int64_t {
        const bool left = x < side / 2;
        return band == 0 ? (left ? 255 : 0) : band == 2 ? (left ? 0 : 255) : 0;
    });
}

// Shows a document in a view of the given client size.
void ShowIn(COrvView& view, CViewDoc* doc, int width, int height)
{
    view.resize(width, height);
    view.show();
    view.SetDocument(doc);
}

}  // namespace

TEST(ViewRaster, ARasterLayerShowsItsPixels)
{
    ViewApp app;
    constexpr int64_t kSide = 256;
    CViewDoc* doc = MakeDocument(app, kSide, kSide);
    // Four block columns, shared out among the layer's tile workers.
    CRasterChif* raster = AddHalvesLayer(app, doc, kSide);
    ASSERT_NE(raster, nullptr);
    ASSERT_EQ(raster->GetBlockWidth(), 64u);

    COrvView view(&app);
    ShowIn(view, doc, kSide, kSide);
    view.SetZoom(1.0, 0);
    view.RedrawView(nullptr, 1, -1);
    ASSERT_TRUE(view.WaitIdle(10000));
    const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(QColor(shot.pixel(40, 100)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(shot.pixel(200, 100)), QColor(0, 0, 255));
    view.SetDocument(nullptr);
    CloseDocument(doc);
}

// A layer's pixels, converted for the screen, are kept from one paint to the next of that paint
// only: two views of one document draw the layer in turn, and a change of its display tables
// (an undo of a tone command) shows at the next paint of either, however many times each has
// painted.
TEST(ViewRaster, TwoViewsOfALayerShowItsDisplayChangeAtTheirNextPaint)
{
    ViewApp app;
    constexpr int64_t kSide = 512;
    CViewDoc* doc = MakeDocument(app, kSide, kSide);
    CRasterChif* raster = AddHalvesLayer(app, doc, kSide);
    ASSERT_NE(raster, nullptr);
    raster->GetDrawRaster()->SetThreadCount(1);
    Ckor_Gradient* gradient = raster->GetViewBand()->GetGradient();
    ASSERT_NE(gradient, nullptr);
    COrvView first(&app);
    COrvView second(&app);
    const auto redraw = [](COrvView& view) {
        view.RedrawView(nullptr, 1, -1);
        EXPECT_TRUE(view.WaitIdle(10000));
        return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    // Two rows of the views' screen tiles share a row of the layer's blocks, so that a paint
    // can take the first blocks it needs from those that the paint before converted last.
    for (COrvView* view : {&first, &second}) {
        ShowIn(*view, doc, 200, 400);
        view->SetZoom(4.0, 0);
        view->ScrollToPosition(32, 32);
    }
    const QImage shown = redraw(first);
    EXPECT_EQ(QColor(shown.pixel(40, 200)), QColor(255, 0, 0));
    // The second view paints last, and has painted more often than the first.
    for (int i = 0; i < 64 && second.GetPaintGeneration() <= first.GetPaintGeneration(); ++i)
        redraw(second);
    ASSERT_GT(second.GetPaintGeneration(), first.GetPaintGeneration());
    // Red shown half as bright: the first view shows it at once, all of it, and shows it undone
    // at once.
    // The tables change under the document's exclusive lock, as a command changes them: no
    // drawing runs meanwhile.
    const auto change = [&](auto how) {
        int owner = 0;
        ASSERT_TRUE(doc->LockDocument(4, &owner, 0, 0));
        how();
        doc->UnlockDocument(4, &owner, 0);
    };
    change([&] {
        gradient->Store();
        gradient->SetRange(0, 0, 127, 1);
    });
    const QImage changed = redraw(first);
    for (int y = 0; y < 400; y += 20)
        EXPECT_EQ(qRed(changed.pixel(40, y)), 127) << "row " << y;
    change([&] { gradient->Restore(); });
    redraw(second);
    EXPECT_EQ(redraw(first), shown);
    EXPECT_EQ(redraw(second), shown);
    first.SetDocument(nullptr);
    second.SetDocument(nullptr);
    CloseDocument(doc);
}

namespace {

// Every pixel of a 1024 x 1024 RGB layer in blocks of 64 tells where it lies: red is its column
// and green its row (both modulo 256), blue the 256-pixel square.
CRasterChif* AddPositionLayer(ViewApp& app, CViewDoc* doc, int64_t side)
{
    return AddFilledLayer(app, doc, side, [](uint32_t band, int64_t x, int64_t y) -> int64_t {
        return band == 0 ? x : band == 1 ? y : 16 * (x / 256 + 4 * (y / 256));
    });
}

}  // namespace

// Scrolled so that block edges fall on the client's first column and row, or just left of and
// above it, at zooms that put them on and between client pixels: the layer's tile workers each
// write only their own tiles' pixels (a tile ending there must not also take the first column or
// row, which its neighbour draws, maybe at the same moment), and the picture is the one a single
// worker draws.
TEST(ViewRaster, TileWorkersDrawThePictureOfOne)
{
    ViewApp app;
    constexpr int64_t kSide = 1024;
    CViewDoc* doc = MakeDocument(app, kSide, kSide);
    CRasterChif* raster = AddPositionLayer(app, doc, kSide);
    ASSERT_NE(raster, nullptr);
    ASSERT_EQ(raster->GetBlockWidth(), 64u);

    COrvView view(&app);
    ShowIn(view, doc, 256, 256);
    const auto shoot = [&](double zoom, int64_t x, int64_t y, int threads) {
        raster->GetDrawRaster()->SetThreadCount(threads);
        view.SetZoom(zoom, 0);
        view.ScrollToPosition(x, y);
        view.RedrawView(nullptr, 1, -1);
        EXPECT_TRUE(view.WaitIdle(10000));
        return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const struct {
        double zoom;
        int64_t x, y;
    } cases[] = {
        {1, 127, 127}, {1, 319, 63}, {2, 255, 127}, {2, 256, 128}, {0.75, 95, 47}, {0.75, 96, 48},
        {0.5, 63, 31}, {0.5, 64, 32}, {1.0 / 3, 10, 11}, {1.7, 217, 109},
    };
    for (const auto& c : cases) {
        const QImage many = shoot(c.zoom, c.x, c.y, 8);
        const QImage one = shoot(c.zoom, c.x, c.y, 1);
        ASSERT_FALSE(many.isNull());
        EXPECT_TRUE(many == one) << "zoom " << c.zoom << " at " << c.x << "," << c.y;
        // At zoom 1 a row and a column step through the layer's pixels one by one; at zoom 2
        // each layer pixel takes exactly two client pixels: no tile is stretched by a pixel.
        if (c.zoom != 1 && c.zoom != 2)
            continue;
        const int step = static_cast<int>(c.zoom);
        // The runs of equal pixels along row or column 100 of the client area, with the channel
        // that counts.
        const auto check = [&](bool alongRow) {
            const int length = alongRow ? view.viewport()->width() : view.viewport()->height();
            const auto at = [&](int i) { return alongRow ? many.pixel(i, 100) : many.pixel(100, i); };
            const auto channel = [&](QRgb v) { return alongRow ? qRed(v) : qGreen(v); };
            int runStart = 0;
            for (int i = 1; i < length; ++i) {
                if (at(i) == at(runStart))
                    continue;
                EXPECT_EQ((channel(at(i)) - channel(at(runStart)) + 256) % 256, 1)
                    << "zoom " << c.zoom << (alongRow ? " column " : " row ") << i;
                if (runStart > 0) {
                    EXPECT_EQ(i - runStart, step) << "zoom " << c.zoom << (alongRow ? " column " : " row ") << i;
                }
                runStart = i;
            }
        };
        check(true);
        check(false);
    }
    view.SetDocument(nullptr);
    CloseDocument(doc);
}
