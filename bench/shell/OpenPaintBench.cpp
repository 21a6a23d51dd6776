// What a user waits for when opening a big file: the real program (the application object with
// its main window shown, the TGA and shapefile plug-ins in its LIB folder) opens the file and
// its view finishes its first full drawing of the window. Two files, made once in a temporary
// folder: a 10000 x 10000 RGB TGA and a shapefile of 10^6 small polygons. Beside them, what a
// user's other tools do for the same picture on screen:
// - the raster: GDAL's RasterIO of the whole picture into a 1000 x 1000 buffer (what
//   gdal_translate -outsize 10% 10% reads), then QImage::scaled to the view's size;
// - the vector: GDALVectorTranslate of the shapefile into a Memory dataset (ogr2ogr -f Memory),
//   then QPainter drawing every polygon, fitted, into a QImage of the view's size.
// The program runs on the offscreen platform. Opening and drawing are timed; closing is not.
// Prints the ratios of our time to the anchors'.

#include <benchmark/benchmark.h>

#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "shell/ChildFrame.h"
#include "shell/DocTemplate.h"
#include "shell/OrvApp.h"
#include "shell/ProgramStrings.h"
#include "support/ProgramSandbox.h"
#include "support/RateReporter.h"
#include "view/OrvView.h"

namespace {

constexpr int kRasterSide = 10000;
constexpr int kAnchorSide = kRasterSide / 10;
constexpr int kGridSide = 1000;  // kGridSide^2 polygons
constexpr int kIterations = 3;
constexpr int kPaintTimeoutMs = 600000;

struct World {
    std::string tga;
    std::string shp;
    bool filesMade = false;
    std::unique_ptr<COrvApp> app;
    QSize viewSize{1280, 1024};  // the view's client area, as the program's first open found it
};

World& TheWorld()
{
    static World world;
    return world;
}

// An uncompressed 24-bit TGA, rows stored top-down, with a pattern that no run or tile repeats.
bool WriteTga(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    unsigned char header[18] = {};
    header[2] = 2;  // uncompressed true colour
    header[12] = kRasterSide & 0xFF;
    header[13] = (kRasterSide >> 8) & 0xFF;
    header[14] = kRasterSide & 0xFF;
    header[15] = (kRasterSide >> 8) & 0xFF;
    header[16] = 24;
    header[17] = 0x20;  // top-left origin
    bool ok = std::fwrite(header, 1, sizeof(header), f) == sizeof(header);
    std::vector<unsigned char> row(static_cast<size_t>(kRasterSide) * 3);
    for (int y = 0; ok && y < kRasterSide; ++y) {
        for (int x = 0; x < kRasterSide; ++x) {
            row[x * 3 + 0] = static_cast<unsigned char>(x / 40);
            row[x * 3 + 1] = static_cast<unsigned char>(y / 40);
            row[x * 3 + 2] = static_cast<unsigned char>((x ^ y) & 0xFF);
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    return std::fclose(f) == 0 && ok;
}

// kGridSide x kGridSide squares on a 10 m grid in UTM zone 37N, each with an integer field.
bool WriteShapefile(const std::string& path)
{
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    if (!driver)
        return false;
    GDALDatasetH ds = GDALCreate(driver, path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!ds)
        return false;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, 32637);
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "cells", srs, wkbPolygon, nullptr);
    OSRRelease(srs);
    bool ok = layer != nullptr;
    if (ok) {
        OGRFieldDefnH field = OGR_Fld_Create("ID", OFTInteger);
        ok = OGR_L_CreateField(layer, field, TRUE) == OGRERR_NONE;
        OGR_Fld_Destroy(field);
    }
    const double x0 = 400000.0;
    const double y0 = 6100000.0;
    for (int j = 0; ok && j < kGridSide; ++j)
        for (int i = 0; ok && i < kGridSide; ++i) {
            OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
            OGR_F_SetFieldInteger(feature, 0, j * kGridSide + i);
            OGRGeometryH ring = OGR_G_CreateGeometry(wkbLinearRing);
            const double x = x0 + i * 10.0;
            const double y = y0 + j * 10.0;
            OGR_G_AddPoint_2D(ring, x + 1, y + 1);
            OGR_G_AddPoint_2D(ring, x + 1, y + 9);
            OGR_G_AddPoint_2D(ring, x + 9, y + 9);
            OGR_G_AddPoint_2D(ring, x + 9, y + 1);
            OGR_G_AddPoint_2D(ring, x + 1, y + 1);
            OGRGeometryH polygon = OGR_G_CreateGeometry(wkbPolygon);
            OGR_G_AddGeometryDirectly(polygon, ring);
            OGR_F_SetGeometryDirectly(feature, polygon);
            ok = OGR_L_CreateFeature(layer, feature) == OGRERR_NONE;
            OGR_F_Destroy(feature);
        }
    GDALClose(ds);
    return ok;
}

// The files, made on first use and kept for every run.
bool EnsureFiles(benchmark::State& state)
{
    World& w = TheWorld();
    if (w.filesMade)
        return true;
    static QTemporaryDir files;
    w.tga = files.filePath(QStringLiteral("big.tga")).toStdString();
    w.shp = files.filePath(QStringLiteral("cells.shp")).toStdString();
    if (!files.isValid() || !WriteTga(w.tga) || !WriteShapefile(w.shp)) {
        state.SkipWithError("the fixture files could not be made");
        return false;
    }
    w.filesMade = true;
    return true;
}

// The program, started once with its main window shown (start-up is not what this measures).
COrvApp* Program(benchmark::State& state)
{
    World& w = TheWorld();
    if (!w.app) {
        auto app = std::make_unique<COrvApp>();
        app->SetShowSplash(false);
        if (!app->InitInstance()) {
            state.SkipWithError("the program did not start");
            return nullptr;
        }
        QCoreApplication::processEvents();
        w.app = std::move(app);
        // Nothing is changed in the documents; a question on closing is answered No.
        CDocTemplate::SetAsker([](const std::string&, int buttons) { return buttons == 3 ? 2 : 1; });
    }
    return w.app.get();
}

void OrvOpen(benchmark::State& state, const std::string& (*file)(const World&))
{
    if (!EnsureFiles(state))
        return;
    COrvApp* app = Program(state);
    if (!app)
        return;
    World& w = TheWorld();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Ckor_Document* document = app->OpenDocumentFile(file(w).c_str());
        auto* shellDoc = dynamic_cast<CShellDoc*>(document);
        const auto frames = shellDoc ? app->GetDocTemplate()->FramesOf(shellDoc) : std::vector<CChildFrame*>{};
        COrvView* view = frames.empty() ? nullptr : frames.front()->GetView();
        if (!view) {
            state.SkipWithError("the program opened no window for the file");
            return;
        }
        // The first full drawing: at least one drawing ended, none runs and no paint waits.
        bool painted = false;
        const auto limit = start + std::chrono::milliseconds(kPaintTimeoutMs);
        while (!painted && std::chrono::steady_clock::now() < limit)
            painted = view->WaitIdle(1000) && view->GetDrawCount() > 0;
        const auto shown = std::chrono::steady_clock::now();
        if (!painted) {
            state.SkipWithError("the view did not finish drawing");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
        // A drawing after the one timed would mean that the timed one was not the full one.
        const int64_t draws = view->GetDrawCount();
        view->WaitIdle(300);
        if (view->GetDrawCount() != draws) {
            state.SkipWithError("the view drew again after its first drawing");
            return;
        }
        w.viewSize = view->viewport()->size();
        app->GetDocTemplate()->CloseDocument(shellDoc);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}

const std::string& TgaOf(const World& w)
{
    return w.tga;
}
const std::string& ShpOf(const World& w)
{
    return w.shp;
}

void BM_OrvOpenRaster(benchmark::State& state)
{
    OrvOpen(state, TgaOf);
}
BENCHMARK(BM_OrvOpenRaster)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);

void BM_GdalOutsizeQImageScale(benchmark::State& state)
{
    if (!EnsureFiles(state))
        return;
    World& w = TheWorld();
    GDALAllRegister();
    std::vector<unsigned char> buffer(static_cast<size_t>(kAnchorSide) * kAnchorSide * 3);
    int bands[3] = {1, 2, 3};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        GDALDatasetH ds = GDALOpenEx(w.tga.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        if (!ds || GDALDatasetRasterIO(ds, GF_Read, 0, 0, kRasterSide, kRasterSide, buffer.data(), kAnchorSide,
                                       kAnchorSide, GDT_Byte, 3, bands, 3, kAnchorSide * 3, 1) != CE_None) {
            if (ds)
                GDALClose(ds);
            state.SkipWithError("GDAL cannot read the TGA");
            return;
        }
        GDALClose(ds);
        const QImage small(buffer.data(), kAnchorSide, kAnchorSide, kAnchorSide * 3, QImage::Format_RGB888);
        const QImage shown = small.scaled(w.viewSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(shown.constBits());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GdalOutsizeQImageScale)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);

void BM_OrvOpenVector(benchmark::State& state)
{
    OrvOpen(state, ShpOf);
}
BENCHMARK(BM_OrvOpenVector)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);

void BM_OgrMemoryQPainter(benchmark::State& state)
{
    if (!EnsureFiles(state))
        return;
    World& w = TheWorld();
    GDALAllRegister();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        GDALDatasetH source = GDALOpenEx(w.shp.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
        char* arguments[] = {const_cast<char*>("-f"), const_cast<char*>("Memory"), nullptr};
        GDALVectorTranslateOptions* options = GDALVectorTranslateOptionsNew(arguments, nullptr);
        GDALDatasetH memory = source ? GDALVectorTranslate("", nullptr, 1, &source, options, nullptr) : nullptr;
        GDALVectorTranslateOptionsFree(options);
        if (source)
            GDALClose(source);
        OGRLayerH layer = memory ? GDALDatasetGetLayer(memory, 0) : nullptr;
        OGREnvelope extent{};
        if (!layer || OGR_L_GetExtent(layer, &extent, TRUE) != OGRERR_NONE) {
            if (memory)
                GDALClose(memory);
            state.SkipWithError("OGR cannot copy the shapefile to memory");
            return;
        }
        QImage image(w.viewSize, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setPen(QPen(Qt::black, 0));
            painter.setBrush(QColor(120, 170, 90));
            const double scale = std::min(image.width() / (extent.MaxX - extent.MinX),
                                          image.height() / (extent.MaxY - extent.MinY));
            OGR_L_ResetReading(layer);
            while (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) {
                OGRGeometryH geometry = OGR_F_GetGeometryRef(feature);
                if (geometry && wkbFlatten(OGR_G_GetGeometryType(geometry)) == wkbPolygon) {
                    QPainterPath path;
                    for (int r = 0; r < OGR_G_GetGeometryCount(geometry); ++r) {
                        OGRGeometryH ring = OGR_G_GetGeometryRef(geometry, r);
                        const int n = OGR_G_GetPointCount(ring);
                        for (int k = 0; k < n; ++k) {
                            const QPointF p((OGR_G_GetX(ring, k) - extent.MinX) * scale,
                                            (extent.MaxY - OGR_G_GetY(ring, k)) * scale);
                            if (k == 0)
                                path.moveTo(p);
                            else
                                path.lineTo(p);
                        }
                        path.closeSubpath();
                    }
                    painter.drawPath(path);
                }
                OGR_F_Destroy(feature);
            }
        }
        GDALClose(memory);
        benchmark::DoNotOptimize(image.constBits());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OgrMemoryQPainter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kIterations);

}  // namespace

int main(int argc, char** argv)
{
    ov::bench::ProgramSandbox box;
    QApplication qapp(argc, argv);
    box.Name();
    const QTemporaryDir& work = box.work;
    for (const char* plugin : {"fmt_targa.so", "fmt_shape.so"})
        QFile::link(QStringLiteral(OV_PLUGIN_LIB_DIR "/") + QString::fromLatin1(plugin),
                    work.path() + QStringLiteral("/LIB/") + QString::fromLatin1(plugin));
    {
        ov::ResourceModuleScope settingsTexts(ov::ProgramResources());
        COrvApp orv;
        orv.LoadSettings();
        orv.GetSettings().Item("Общие", "Рабочий каталог")->SetString(work.path().toUtf8().constData(), 0);
    }
    // The program's texts for the whole run, as its own process has them.
    ov::ResourceModuleScope resources(ov::ProgramResources());
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string suffix = "/iterations:" + std::to_string(kIterations) + "/manual_time";
    reporter.PrintTimeRatio("BM_OrvOpenRaster" + suffix, "BM_GdalOutsizeQImageScale" + suffix);
    reporter.PrintTimeRatio("BM_OrvOpenVector" + suffix, "BM_OgrMemoryQPainter" + suffix);
    // The program ends before the application object does, as its own end runs.
    if (World& w = TheWorld(); w.app) {
        CDocTemplate::SetAsker(nullptr);
        w.app->GetDocTemplate()->CloseAllDocuments();
        QCoreApplication::processEvents();
        w.app.reset();
    }
    benchmark::Shutdown();
    return 0;
}
