// The colour page's refresh after a slider move (the strips of the shown rows and the two
// squares) in the HSB model beside the same strips filled with QColor::fromHsvF per column, and
// in the Lab model beside lcms2's cmsDoTransform (TYPE_Lab_DBL to TYPE_BGR_8) of the same
// columns; the swatch grid painting 512 tiles beside QPainter::fillRect and drawRect of the same
// rectangles. Each prints its ratio (ours / anchor time).
#include <benchmark/benchmark.h>

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QTabWidget>

#include <lcms2.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ColorPage.h"
#include "ColorSheet.h"
#include "ColorsTestSupport.h"
#include "SamplesPage.h"
#include "WndSamples.h"
#include "support/RateReporter.h"

namespace {

// Brings up one application with the colour sheet for the benchmarks below. QT_QPA_PLATFORM is set
// before the app is made because Qt reads it when its application object is created. The sheet
// pointer is taken from the app's state after Run(), so it must not be used once the app is reset.
struct BenchSheet {
    BenchSheet()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<ColorsTestApp>();
        app->Notify(FNMSG_LOAD_STATE);
        app->Run();
        sheet = app->State()->sheet;
    }
    std::unique_ptr<ColorsTestApp> app;
    CColorSamplesSheet* sheet = nullptr;
};

// Built on the first call and shared from then on. The chosen model, colour, tab and grid settings
// therefore carry over from one benchmark to the next, which is why each benchmark sets what it
// needs before its timed loop.
BenchSheet& Sheet()
{
    static BenchSheet s;
    return s;
}

// Three strips of the page's size, every row a copy of the first.
struct Strips {
    // BGR888 stores three bytes per pixel in the order blue, green, red, which is the layout
    // TYPE_BGR_8 writes, so lcms2 can fill a scan line directly.
    explicit Strips(const CColorPage* page)
    {
        for (int i = 0; i < 3; ++i)
            images.emplace_back(page->Strip(i).width(), page->Strip(i).height(), QImage::Format_BGR888);
    }
    // Row 0 must be filled first, since it is the source for the others. The length is width * 3
    // and not the stride, because QImage pads its lines to four bytes: a width of 101 copies 303
    // bytes of a 304-byte line.
    void CopyRows()
    {
        for (QImage& image : images)
            for (int y = 1; y < image.height(); ++y)
                std::memcpy(image.scanLine(y), image.constScanLine(0), static_cast<size_t>(image.width()) * 3);
    }
    std::vector<QImage> images;
};

// The colour and the model are set outside the timed loop, so Refresh() alone is measured. An item
// is one column of one strip, not one pixel; BM_QColorHsv counts the same way, which keeps the two
// rates comparable.
void BM_PageRefreshHsb(benchmark::State& state)
{
    CColorPage* page = Sheet().sheet->ColorPage();
    Sheet().app->colours.GetForegroundColor()->SetHSB({200.0, 0.6, 0.7});
    page->ChooseModel(2);
    for (auto _ : state)
        page->Refresh();
    state.SetItemsProcessed(state.iterations() * 3 * page->StripWidth());
}

void BM_QColorHsv(benchmark::State& state)
{
    CColorPage* page = Sheet().sheet->ColorPage();
    Strips strips(page);
    const int w = page->StripWidth();
    for (auto _ : state) {
        for (int row = 0; row < 3; ++row) {
            uchar* line = strips.images[static_cast<size_t>(row)].scanLine(0);
            for (int x = 0; x < w; ++x) {
                // Dividing by w - 1 makes the last column exactly 1.0: with 101 columns, x = 25
                // gives 0.25 and x = 100 gives 1.0. It needs a strip at least two columns wide.
                const double t = x / static_cast<double>(w - 1);
                // Row 0 sweeps the hue at full saturation and value, row 1 the saturation and row
                // 2 the value. The fixed parts repeat the colour set in BM_PageRefreshHsb, with
                // the hue scaled from degrees to 0..1 (200 / 360 is about 0.556), so both places
                // must change together.
                const QColor c = row == 0 ? QColor::fromHsvF(t, 1.0, 1.0)
                                          : (row == 1 ? QColor::fromHsvF(200.0 / 360.0, t, 0.7)
                                                      : QColor::fromHsvF(200.0 / 360.0, 0.6, t));
                line[3 * x] = static_cast<uchar>(c.blue());
                line[3 * x + 1] = static_cast<uchar>(c.green());
                line[3 * x + 2] = static_cast<uchar>(c.red());
            }
        }
        // The copying is inside the timed loop, so the anchor pays for whole strips and not just
        // for the colours of their first rows.
        strips.CopyRows();
        benchmark::DoNotOptimize(strips.images[0].constBits());
    }
    state.SetItemsProcessed(state.iterations() * 3 * w);
}

// Uses the same steps as the HSB run, with model 4. The colour 60, 20, -30 is repeated as
// constants in BM_LcmsLab and has to stay equal there for the strips to match.
void BM_PageRefreshLab(benchmark::State& state)
{
    CColorPage* page = Sheet().sheet->ColorPage();
    Sheet().app->colours.GetForegroundColor()->SetLab({60.0, 20.0, -30.0});
    page->ChooseModel(4);
    for (auto _ : state)
        page->Refresh();
    state.SetItemsProcessed(state.iterations() * 3 * page->StripWidth());
}

void BM_LcmsLab(benchmark::State& state)
{
    CColorPage* page = Sheet().sheet->ColorPage();
    Strips strips(page);
    const int w = page->StripWidth();
    // A null white point makes lcms2 take D50 for the Lab profile.
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    std::vector<cmsCIELab> columns(static_cast<size_t>(w));
    for (auto _ : state) {
        for (int row = 0; row < 3; ++row) {
            for (int x = 0; x < w; ++x) {
                const double t = x / static_cast<double>(w - 1);
                cmsCIELab& v = columns[static_cast<size_t>(x)];
                // Each row sweeps one component and holds the other two at the foreground colour.
                // L runs from 0 to 100, while a and b run from -128 at t = 0 to 127 at t = 1.
                v.L = row == 0 ? t * 100.0 : 60.0;
                v.a = row == 1 ? t * 255.0 - 128.0 : 20.0;
                v.b = row == 2 ? t * 255.0 - 128.0 : -30.0;
            }
            // The last argument counts pixels, not bytes: w Lab triples of doubles go in and w * 3
            // bytes come out. Only the first scan line is written; CopyRows() fills the rest.
            cmsDoTransform(transform, columns.data(), strips.images[static_cast<size_t>(row)].scanLine(0),
                           static_cast<cmsUInt32Number>(w));
        }
        strips.CopyRows();
        benchmark::DoNotOptimize(strips.images[0].constBits());
    }
    cmsDeleteTransform(transform);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    state.SetItemsProcessed(state.iterations() * 3 * w);
}

// Puts the grid into the same state for both tile benchmarks, so they work on equal sizes and cell
// positions. The size comes to 592 x 289 pixels: 32 columns of 18 plus 16 more across, and 16 rows
// of 18 plus one more down.
CWndSamples* Grid()
{
    CColorSamplesSheet* sheet = Sheet().sheet;
    sheet->Tabs()->setCurrentIndex(1);
    CWndSamples* grid = sheet->SamplesPage()->Grid();
    grid->SetSizeIndex(1);
    grid->SetView(0);
    // Room for all 512 tiles: 32 columns of 16 rows.
    grid->resize(16 + 32 * 18, 16 * 18 + 1);
    // Called after the size index, the view and the widget size are set, so that the layout is
    // worked out from their final values before any cell rectangle is read.
    grid->UpdateLayout();
    return grid;
}

void BM_GridTiles(benchmark::State& state)
{
    CWndSamples* grid = Grid();
    QImage target(grid->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        // The grid alone, without its scroll bar.
        grid->render(&target, QPoint(), QRegion(), QWidget::DrawWindowBackground);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetItemsProcessed(state.iterations() * grid->Count());
}

void BM_QPainterTiles(benchmark::State& state)
{
    CWndSamples* grid = Grid();
    QImage target(grid->size(), QImage::Format_RGB32);
    // Rectangles and colours are gathered before the loop, so the anchor's time holds painting and
    // no lookups in the sheet.
    std::vector<std::pair<QRect, QColor>> tiles;
    for (int i = 0; i < grid->Count(); ++i) {
        const uint32_t c = Sheet().sheet->SamplesPage()->Manager().Current().GetAt(i)->GetRGB();
        // The low byte is red, the next green and the top one blue: 0x00FF8040 gives red 64, green
        // 128, blue 255. The blue shift has no mask, so it relies on the highest byte being zero.
        // The position comes from the grid's cell, but the size is fixed at 19 x 19.
        tiles.emplace_back(QRect(grid->CellRect(i).topLeft(), QSize(19, 19)),
                           QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c >> 16)));
    }
    for (auto _ : state) {
        QPainter painter(&target);
        // Leaves out the 16 pixels at the right edge, which Grid() adds to the width of the 32
        // columns.
        painter.fillRect(QRect(0, 0, target.width() - 16, target.height()), Qt::lightGray);
        painter.setPen(Qt::black);
        for (const auto& [rect, colour] : tiles) {
            painter.fillRect(rect, colour);
            // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and
            // height, so the 19 x 19 tile is shrunk to 18 x 18 to keep its outline inside the
            // filled area.
            painter.drawRect(rect.adjusted(0, 0, -1, -1));
        }
        // Ends painting before the image's bits are read. The painter is made anew in each pass,
        // so its setup is part of the measured time.
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetItemsProcessed(state.iterations() * grid->Count());
}

}  // namespace

// These names are the keys main() uses to look up the times, so a name changed here must also be
// changed in the pairs there.
BENCHMARK(BM_PageRefreshHsb)->Name("ColorPage_refresh_HSB");
BENCHMARK(BM_QColorHsv)->Name("QColor_fromHsvF_strips");
BENCHMARK(BM_PageRefreshLab)->Name("ColorPage_refresh_Lab");
BENCHMARK(BM_LcmsLab)->Name("lcms2_Lab_DBL_to_BGR_8_strips");
BENCHMARK(BM_GridTiles)->Name("SwatchGrid_512_tiles");
BENCHMARK(BM_QPainterTiles)->Name("QPainter_fillRect_drawRect_512");

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter items;
    benchmark::RunSpecifiedBenchmarks(&items);
    const std::pair<const char*, const char*> pairs[] = {
        {"ColorPage_refresh_HSB", "QColor_fromHsvF_strips"},
        {"ColorPage_refresh_Lab", "lcms2_Lab_DBL_to_BGR_8_strips"},
        {"SwatchGrid_512_tiles", "QPainter_fillRect_drawRect_512"},
    };
    for (const auto& [ours, anchor] : pairs)
        items.Pair(ours, anchor);
    std::printf("\nours / anchor time (below 1.0 = faster):\n");
    // A pair is printed only when both times are above zero, which also keeps the division valid.
    // If ours takes 2 and the anchor 4, the line shows 0.500.
    for (const auto& [ours, anchor] : pairs)
        if (items.Time(ours) > 0 && items.Time(anchor) > 0)
            std::printf("  %-28s / %-32s %.3f\n", ours, anchor, items.Time(ours) / items.Time(anchor));
    // The app is taken down here because the static BenchSheet would otherwise destroy it after
    // main() has returned. Nothing may use the sheet from this point on.
    Sheet().app.reset();
    benchmark::Shutdown();
    return 0;
}
