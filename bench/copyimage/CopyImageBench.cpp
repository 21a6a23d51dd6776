// "CopyRASTER com" beside GDALTranslate: a 2048 x 2048 rectangle selected in an 8192 x 8192
// three-band UCHAR raster, copied into a new free-standing raster (with its alpha band), against
// gdal_translate -srcwin of the same window from one MEM dataset into another.

#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <gdal_utils.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CopyImageData.h"
#include "context/FunctionRecords.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainFrame.h"
#include "context/ModuleIdentify.h"
#include "core/PolygonD.h"
#include "document/Selection.h"
#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterBenchApp.h"
#include "raster/RasterChif.h"
#include "support/BenchFiles.h"
#include "support/RateReporter.h"

OV_PLUGIN_EXPORT int OV_IdentifyFunction(CKOR*, void* buffer);

namespace {

// Ours and Gdal share these three numbers, so both copy columns and rows 3000 to 5047 of the
// raster; kAt + kWindow must stay within kSide.
constexpr int kSide = 8192;
constexpr int kWindow = 2048;
constexpr int kAt = 3000;

// Progress and cancel as the program's frame answers them, without a window.
class BenchFrame : public Ckor_MainFrame {
public:
    Ckor_MainApp* GetApp() override { return &App(); }
    void StartProgress(int) override {}
    void AddProgress(double) override {}
    void EndProgress(int) override {}
    int PollCanceledSignal() override { return 0; }
};

// The sum is made in 64 bits and cut to its low byte, so large coordinates wrap instead of
// clamping. For b = 1, x = 100, y = 0 it is 77 + 1300 = 1377, XOR 12 gives 1389, and the byte kept
// is 109. Both sides fill their source from here, which keeps the pixels equal.
uint8_t ValueAt(int b, int64_t x, int64_t y)
{
    return static_cast<uint8_t>((b * 77 + x * 13 + y * 7) ^ (x >> 3));
}

// Looks a command up by exact name in the table that OV_IdentifyFunction writes: a 4-byte count,
// then the records packed one after another. A name that is not found gives an all-zero record, so
// the caller tests execute before using it.
OV_FUNCTION_IDENTIFY Command(const char* key)
{
    std::vector<uint8_t> buffer(OV_IDENTIFY_FUNCTION_BUFFER, 0);
    OV_IdentifyFunction(nullptr, buffer.data());
    int32_t count = 0;
    std::memcpy(&count, buffer.data(), 4);
    OV_FUNCTION_IDENTIFY record{};
    for (int i = 0; i < count; ++i) {
        // Records start at byte 4, which may not suit the struct's alignment, so each is copied
        // out rather than read through a cast pointer.
        std::memcpy(&record, buffer.data() + 4 + static_cast<size_t>(i) * sizeof(record), sizeof(record));
        if (std::strcmp(record.name, key) == 0)
            return record;
    }
    std::memset(&record, 0, sizeof(record));
    return record;
}

void Ours(benchmark::State& state)
{
    static BenchFrame frame;
    static CKOR kor(&App(), &frame);
    App().classes.RegisterClass("SELECT", nullptr, {}, false);
    Ckor_Layers layers(&App());
    COV_ImageInfo info(&App());
    info.Init(3, OV_PIXEL_UCHAR, OV_COLOR_RGB, 0);
    info.SetImageSize(kSide, kSide);
    CGeoInfo* geo = info.InitGeoInfo();
    geo->pixelWidth = geo->pixelHeight = 1;
    // With a pixel size of 1 the first pixel sits at (0.5, 8191.5), so the raster's edges fall on
    // whole numbers from 0 to 8192, with y falling as rows go down.
    geo->upperLeftX = 0.5;
    geo->upperLeftY = kSide - 0.5;
    geo->CheckLowerRight(kSide, kSide);
    Ckor_Layer* layer = Ckor_Layer::CreateLayer(&kor, &layers, &info);
    Ckor_Raster* raster = layer ? Ckor_Layer::GetRaster(layer) : nullptr;
    COV_SelectionInfo selectionInfo(&App());
    Ckor_Layer* selectLayer = Ckor_Layer::CreateLayer(&kor, &layers, &selectionInfo);
    auto* selection = selectLayer ? dynamic_cast<Ckor_Selection*>(Ckor_Layer::GetSelection(selectLayer)) : nullptr;
    const OV_FUNCTION_IDENTIFY record = Command("CopyRASTER com");
    if (!raster || !selection || !record.execute) {
        state.SkipWithError("no raster, selection or command");
    } else {
        const int64_t bw = raster->GetBlockWidth(), bh = raster->GetBlockHeight();
        // Blocks are walked until their origin passes the raster, so a last block that hangs over
        // the edge is included and filled whole, with a stride of bw.
        for (int b = 0; b < 3; ++b)
            for (int64_t row = 0; row * bh < kSide; ++row)
                for (int64_t col = 0; col * bw < kSide; ++col) {
                    char* p = raster->Get_lpBlock(static_cast<uint32_t>(b), 0, col, row);
                    for (int64_t y = 0; p && y < bh; ++y)
                        for (int64_t x = 0; x < bw; ++x)
                            p[y * bw + x] = static_cast<char>(ValueAt(b, col * bw + x, row * bh + y));
                    raster->ReleaseLPBlock(static_cast<uint32_t>(b), 0, col, row);
                }
        COV_PolygonD rect;
        // The same window as -srcwin 3000 3000 2048 2048, in map coordinates: row 3000 from the
        // top is y = 8192 - 3000 = 5192, and 2048 rows further down is 3144; x runs from 3000 to
        // 5048.
        rect.CreateRectPolygon(kAt, kSide - kAt, kAt + kWindow, kSide - kAt - kWindow);
        COV_RegionCmx region;
        region.Add(&rect, COV_RegionCmx::kUnion);
        selection->Add(&region, 0);
        // Refers to the selection layer and lives in this inner scope, so it is gone before that
        // layer is deleted below.
        Carg_CopyRaster arguments;
        arguments.SetSelectionLayer(selectLayer);
        for (auto _ : state) {
            // object is both input and output: it carries the layer in and the new raster out, so
            // the parameter block is made afresh for each run.
            OV_PARAM param{};
            param.object = layer;
            param.arguments = &arguments;
            param.message = FNMSG_EXECUTE;
            if (!record.execute(&kor, &param) || !param.object) {
                state.SkipWithError("copy failed");
                break;
            }
            state.PauseTiming();
            Ckor_Raster::DeleteRaster(static_cast<Ckor_Raster*>(param.object));
            state.ResumeTiming();
        }
    }
    Ckor_Layers::DeleteLayer(selectLayer);
    Ckor_Layers::DeleteLayer(layer);
    // Counts pixels, not samples: each run adds 2048 * 2048 = 4,194,304, whatever the number of
    // bands. Gdal uses the same unit, so the two rates can be divided.
    state.counters["items_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWindow * kWindow, benchmark::Counter::kIsRate);
}

void Gdal(benchmark::State& state)
{
    GDALAllRegister();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDataset* source = mem ? mem->Create("", kSide, kSide, 3, GDT_Byte, nullptr) : nullptr;
    if (!source) {
        state.SkipWithError("no MEM driver");
        return;
    }
    std::vector<uint8_t> row(kSide);
    for (int b = 0; b < 3; ++b)
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x)
                row[static_cast<size_t>(x)] = ValueAt(b, x, y);

                           ov::bench::MustSucceed(source->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, y, kSide, 1, row.data(), kSide, 1, GDT_Byte, 0, 0,
                                                         nullptr), "writing the source raster");
        }
    // argv borrows the characters of these strings, so they must live until the options have been
    // parsed.
    const std::string at = std::to_string(kAt), size = std::to_string(kWindow);
    const char* argv[] = {"-of", "MEM", "-srcwin", at.c_str(), at.c_str(), size.c_str(), size.c_str(), nullptr};
    GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(argv), nullptr);
    for (auto _ : state) {
        GDALDatasetH copy = GDALTranslate("", source, options, nullptr);
        // MEM copies lazily through the source; reading the window is the copy's work.
        std::vector<uint8_t> window(static_cast<size_t>(kWindow) * kWindow * 3);

                   // A null band map and zero spacings mean bands 1 to 3 in order, each packed
                   // tightly after the one before, which is why the buffer needs 2048 * 2048 * 3
                   // bytes.
                   ov::bench::MustSucceed(GDALDatasetRasterIO(copy, GF_Read, 0, 0, kWindow, kWindow, window.data(), kWindow, kWindow, GDT_Byte, 3,
                                  nullptr, 0, 0, 0), "reading the copied window");
        benchmark::DoNotOptimize(window.data());
        state.PauseTiming();
        // Closed before the source it was made from, and off the clock, as the deletion is in
        // Ours.
        GDALClose(copy);
        state.ResumeTiming();
    }
    GDALTranslateOptionsFree(options);
    GDALClose(source);
    state.counters["items_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWindow * kWindow, benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv)
{
    // Fixing the iterations adds "/iterations:5" to the reported name, so the strings used for the
    // lookup below must carry that suffix.
    benchmark::RegisterBenchmark("ours/CopyRASTER com", Ours)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("gdal/GDALTranslate srcwin", Gdal)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string ours = "ours/CopyRASTER com/iterations:5", gdal = "gdal/GDALTranslate srcwin/iterations:5";
    reporter.Pair(ours, gdal);
    // Either benchmark may have been filtered out on the command line or skipped; the test also
    // keeps the division away from zero.
    if (reporter.HasRate(ours) && reporter.Rate(gdal) > 0)
        std::printf("\nRatio ours / GDALTranslate in Mpixel/s (2048 x 2048 of 8192 x 8192): %.2f / %.2f = %.3f\n",
                    reporter.Rate(ours) / 1e6, reporter.Rate(gdal) / 1e6, reporter.Rate(ours) / reporter.Rate(gdal));
    benchmark::Shutdown();
    return 0;
}
