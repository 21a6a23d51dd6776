// The navigator plug-in in the program beside its anchors, in one run, each ratio printed at
// the end (ours / anchor in time; below 1 is faster):
// - the cursor readout of one mouse move over a 10000 x 10000 three-band picture (the view's
//   message to the pane, the point's coordinates, the pixel of each displayed band at the
//   view's pyramid level, the HSB conversion and the texts; the program reads the picture as a
//   TGA, since it has no GeoTIFF reader of its own) against GDAL's RasterIO of one pixel per
//   band at the same overview level of a tiled GeoTIFF with overviews 2, 4 and 8, in process;
//   and, for the record, what any Qt program pays before it reads a pixel: the same mouse move
//   delivered to a bare widget whose handler writes the point into three shown labels (the
//   status bar's and the Info pane's texts), beside the same GDAL read;
// - one frame-drag step (FitGeoRect of an 800 x 600 view, then the navigator's preview
//   composed again with its frame, the navigator's pane in front) against QPainter::drawImage
//   of the same preview picture and the frame's four lines;
// - one step of the map view's own move at the zoom in force (FitGeoRect of its rectangle
//   moved by 40 map units, awaited until the view has drawn it) against QPainter::drawImage of
//   the view's picture.

#include <benchmark/benchmark.h>

#include <gdal_priv.h>

#include <QCoreApplication>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "NavigatorProgramSupport.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "raster/RasterChif.h"
#include "support/RateReporter.h"

namespace {

struct NavigatorBenchWorld {
    std::unique_ptr<NavigatorProgramEnvironment> env;
    std::unique_ptr<COrvApp> app;
    COrvView* view = nullptr;
    COrvView* preview = nullptr;
    std::string path;      // the program's picture
    std::string tiff;      // GDAL's
    int level = 0;
    bool ready = false;
};

NavigatorBenchWorld& World()
{
    static NavigatorBenchWorld world = [] {
        NavigatorBenchWorld w;
        if (std::system("command -v gdal_create >/dev/null 2>&1 && command -v gdaladdo >/dev/null 2>&1") != 0)
            return w;
        w.env = std::make_unique<NavigatorProgramEnvironment>();
        w.path = w.env->Work() + "/huge.tga";
        w.tiff = w.env->Work() + "/huge.tif";
        const std::string make = "gdal_create -q -of GTiff -outsize 10000 10000 -bands 3 -ot Byte -burn 40 -burn 90 "
                                 "-burn 200 -co TILED=YES " + w.tiff + " && gdaladdo -q -r nearest " + w.tiff +
                                 " 2 4 8 && convert -size 10000x10000 'xc:rgb(40,90,200)' -depth 8 -type TrueColor " +
                                 w.path;
        if (std::system(make.c_str()) != 0)
            return w;
        ov::ResourceModuleScope resources(ov::ProgramResources());
        w.app = w.env->Start({w.path});
        if (!w.app)
            return w;
        w.view = NavDocumentView(w.app.get(), 0);
        QDockWidget* nav = NavDock(w.app.get(), "CNavigatorPanel");
        w.preview = nav ? nav->findChild<COrvView*>() : nullptr;
        if (!w.view || !w.preview)
            return w;
        w.view->SetZoom(0.125, 1);
        w.view->ScrollToPosition(300, 200);
        w.app->SendMessageToFunctions(7, 0, 0, static_cast<Ckor_View*>(w.view));
        w.view->WaitIdle(60000);
        // HSB, as values, in the document's unit.
        InfoData(w.app.get())->colorMode = 3;
        Ckor_Raster* raster = Ckor_Layer::GetRaster(w.view->GetDocument()->GetLayers()->GetLayer(0));
        w.level = raster ? raster->GetActivePyramid(w.view) : 0;
        w.ready = true;
        return w;
    }();
    return world;
}

void OursReadout(benchmark::State& state)
{
    NavigatorBenchWorld& w = World();
    if (!w.ready) {
        state.SkipWithError("no GeoTIFF tools or the program did not start");
        return;
    }
    // The Info pane in front of the pane tabbed with it, as a user reading it sees it: a pane
    // behind its tab writes no texts at a move.
    if (QDockWidget* info = NavDock(w.app.get(), "CColorPickerPanel")) {
        info->raise();
        QCoreApplication::processEvents();
    }
    int i = 0;
    for (auto _ : state) {
        const QPoint at(17 + (i * 37) % 760, 11 + (i * 53) % 580);
        NavSendMouse(w.view->viewport(), QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void GdalRasterIO(benchmark::State& state)
{
    NavigatorBenchWorld& w = World();
    if (!w.ready) {
        state.SkipWithError("no GeoTIFF tools or the program did not start");
        return;
    }
    GDALAllRegister();
    std::unique_ptr<GDALDataset> dataset(GDALDataset::Open(w.tiff.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!dataset) {
        state.SkipWithError("GDAL cannot open the file");
        return;
    }
    std::vector<GDALRasterBand*> bands;
    for (int b = 1; b <= 3; ++b) {
        GDALRasterBand* band = dataset->GetRasterBand(b);
        bands.push_back(w.level > 0 && band->GetOverviewCount() >= w.level ? band->GetOverview(w.level - 1) : band);
    }
    const int scale = 1 << w.level;
    int i = 0;
    unsigned char value = 0;
    for (auto _ : state) {
        const int x = (300 + 17 + (i * 37) % 760) * 8 / scale;
        const int y = (200 + 11 + (i * 53) % 580) * 8 / scale;
        for (GDALRasterBand* band : bands)
            if (band->RasterIO(GF_Read, x % band->GetXSize(), y % band->GetYSize(), 1, 1, &value, 1, 1, GDT_Byte, 0, 0,
                               nullptr) != CE_None)
                state.SkipWithError("RasterIO failed");
        benchmark::DoNotOptimize(value);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

// A bare widget that writes the point under the pointer into three labels at every move, as a
// readout's texts follow the pointer: the part of a move that is Qt's own.
class MoveToLabels : public QWidget {
public:
    explicit MoveToLabels(QWidget* parent) : QWidget(parent)
    {
        setMinimumSize(800, 600);
        setMouseTracking(true);
    }

    QLabel* labels[3] = {};

protected:
    void mouseMoveEvent(QMouseEvent* event) override
    {
        const QPoint p = event->position().toPoint();
        labels[0]->setText(QString::number(p.x()));
        labels[1]->setText(QString::number(p.y()));
        labels[2]->setText(QString::number(p.x() + p.y()));
    }
};

void QtMoveToLabels(benchmark::State& state)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* target = new MoveToLabels(&window);
    layout->addWidget(target);
    for (QLabel*& label : target->labels) {
        label = new QLabel(&window);
        layout->addWidget(label);
    }
    window.show();
    QCoreApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        const QPoint at(17 + (i * 37) % 760, 11 + (i * 53) % 580);
        NavSendMouse(target, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

// Brings the navigator's pane in front of the pane tabbed with it, as a user dragging its frame
// sees it: a covered preview is never painted, and a covered widget is not laid out to its size.
void ShowNavigatorPane(NavigatorBenchWorld& w)
{
    if (QDockWidget* nav = NavDock(w.app.get(), "CNavigatorPanel")) {
        nav->raise();
        QCoreApplication::processEvents();
    }
}

// Moves the main view 40 document units to either side at the zoom in force, step by step;
// then waits for the preview's redraw (a frame-drag step of the navigator) or for the view's
// own drawing (a plain move of the view).
void MoveSteps(benchmark::State& state, bool preview)
{
    NavigatorBenchWorld& w = World();
    if (!w.ready) {
        state.SkipWithError("no GeoTIFF tools or the program did not start");
        return;
    }
    if (preview)
        ShowNavigatorPane(w);
    else
        w.view->WaitIdle(10000);
    COV_RectD start;
    w.view->GetCoordView()->ClientToGeo(&start);
    int i = 0;
    for (auto _ : state) {
        const double dx = (i % 2 ? 1 : -1) * 40.0;
        COV_RectD target = start;
        target.left += dx;
        target.right += dx;
        w.view->FitGeoRect(target, 1);
        if (preview) {
            w.preview->RedrawView(nullptr, 1, -2);
            w.preview->WaitIdle(10000);
        } else {
            w.view->WaitIdle(10000);
        }
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void OursDragStep(benchmark::State& state)
{
    MoveSteps(state, true);
}

void QtDragStep(benchmark::State& state)
{
    NavigatorBenchWorld& w = World();
    if (!w.ready) {
        state.SkipWithError("no GeoTIFF tools or the program did not start");
        return;
    }
    ShowNavigatorPane(w);
    const QImage picture = w.preview->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage target(picture.size(), QImage::Format_RGB32);
    const QPen pen(QColor(255, 0, 0), 3, Qt::SolidLine, Qt::FlatCap);
    int i = 0;
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(0, 0, picture);
        painter.setPen(pen);
        const int l = 40 + i % 2, t = 30, r = 90 + i % 2, b = 70;
        painter.drawLine(QPoint(l - 1, t), QPoint(r + 2, t));
        painter.drawLine(QPoint(r, t), QPoint(r, b));
        painter.drawLine(QPoint(r + 2, b), QPoint(l - 1, b));
        painter.drawLine(QPoint(l, b), QPoint(l, t));
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}

void OursViewMoveStep(benchmark::State& state)
{
    MoveSteps(state, false);
}

void QtViewDrawImage(benchmark::State& state)
{
    NavigatorBenchWorld& w = World();
    if (!w.ready) {
        state.SkipWithError("no GeoTIFF tools or the program did not start");
        return;
    }
    const QImage picture = w.view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage target(picture.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&target);
        painter.drawImage(0, 0, picture);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(OursReadout)->Name("ours_readout_per_move")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(GdalRasterIO)->Name("gdal_rasterio_3_bands")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(QtMoveToLabels)->Name("qt_move_to_three_labels")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(OursDragStep)->Name("ours_frame_drag_step")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(QtDragStep)->Name("qt_drawimage_and_frame")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(OursViewMoveStep)->Name("ours_view_same_zoom_move")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(QtViewDrawImage)->Name("qt_drawimage_view")->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    FrameTestApp();
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter items;
    benchmark::RunSpecifiedBenchmarks(&items);
    const std::pair<const char*, const char*> pairs[] = {
        {"ours_readout_per_move/real_time", "gdal_rasterio_3_bands/real_time"},
        {"qt_move_to_three_labels/real_time", "gdal_rasterio_3_bands/real_time"},
        {"ours_frame_drag_step/real_time", "qt_drawimage_and_frame/real_time"},
        {"ours_view_same_zoom_move/real_time", "qt_drawimage_view/real_time"},
    };
    for (const auto& [ours, anchor] : pairs)
        items.Pair(ours, anchor);
    std::printf("\nours / anchor time (below 1.0 = faster):\n");
    for (const auto& [ours, anchor] : pairs)
        if (items.Time(ours) > 0 && items.Time(anchor) > 0)
            std::printf("  %-40s / %-40s %.3f\n", ours, anchor, items.Time(ours) / items.Time(anchor));
    benchmark::Shutdown();
    NavigatorBenchWorld& w = World();
    if (w.app) {
        NavWindow(w.app.get())->close();
        w.app.reset();
    }
    w.env.reset();
    return 0;
}
