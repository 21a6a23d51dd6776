// The bands panel beside its anchors, one thread each:
// - a refill of the band list of a 5-band 8192 x 8192 Byte raster with pyramids (six
//   thumbnails), beside GDALTranslate (-outsize 32 24 -r nearest) of each band of the same
//   GeoTIFF with nearest overviews 2 .. 256;
// - the split of one 8192 x 8192 UInt16 band into a document, beside GDALTranslate -b 1 to MEM
//   followed by GDALBuildOverviews (NEAREST, 2 .. 4096);
// - the split of a 4096 x 4096 CFloat32 band into its real and imaginary layers, beside
//   GDALTranslate to MEM of two VRTs with the pixel functions "real" and "imag".
// After the runs it prints ours / anchor time (below 1.0 = faster).

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <gdal_utils.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BandsPanel.h"
#include "LayersTestSupport.h"
#include "document/OrvDoc.h"
#include "support/BenchFiles.h"
#include "support/RateReporter.h"

namespace {

// Side of the Byte and UInt16 rasters. A power of two keeps the pyramid exact: level 256 is 32 x
// 32 pixels and level 4096 is 2 x 2.
constexpr int kBig = 8192;
constexpr int kComplex = 4096;

// The mask keeps values in 0 .. 255, so a Byte band stores them unchanged. Band 1 at x = 100, y =
// 10 gives 700 + 130 + 51 + (1000 >> 5 = 31) = 912, and 912 & 0xff = 144. The 64-bit coordinates
// keep x * y from overflowing.
double PatternAt(int band, int64_t x, int64_t y)
{
    return static_cast<double>((x * 7 + y * 13 + band * 51 + ((x * y) >> 5)) & 0xff);
}

// A GeoTIFF of the same pixels, written row by row.
void WriteTiff(const std::string& path, int side, int bands, GDALDataType type, const PixelValueFn& value)
{
    // Drivers must be registered before GDALGetDriverByName can find GTiff; repeated calls do no
    // harm.
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), side, side, bands, type, nullptr);
    // A complex pixel takes two doubles in the row buffer, real then imaginary. The loop below
    // writes only the real one, so the imaginary part keeps the vector's initial 0.
    const int values = type == GDT_CFloat32 ? 2 : 1;
    std::vector<double> row(static_cast<size_t>(side) * values);
    // Bands count from 0 for the pattern and from 1 for GDAL, hence b + 1 in the write.
    for (int b = 0; b < bands; ++b)
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x)
                row[static_cast<size_t>(x) * values] = value(b, x, y);

                           // The buffer always holds doubles, and GDAL converts them to the band's
                           // type. Zero spacings mean tightly packed pixels: 8 bytes apart, or 16
                           // for complex ones.
                           ov::bench::MustSucceed(GDALRasterIO(GDALGetRasterBand(ds, b + 1), GF_Write, 0, y, side, 1, row.data(), side, 1,
                               values == 2 ? GDT_CFloat64 : GDT_Float64, 0, 0), "writing a band row");
        }
    // Closing flushes the file, which has to be complete before Get() or an anchor opens it again.
    GDALClose(ds);
}

// Closes documents from the back of the list until keep are left, so those that Get() made first
// survive. The loop relies on CloseDocument taking the document out of app.docs.
void CloseNewest(LayersTestApp& app, size_t keep)
{
    while (app.docs.size() > keep)
        if (auto* doc = dynamic_cast<COrvDoc*>(app.docs.back()))
            doc->CloseDocument();
}

// Holds the input of both sides of every pair: documents for the panel's code, file paths for the
// GDAL anchors. The struct deletes none of the objects its pointers refer to.
struct World {
    LayersTestApp app;
    FunctionTestDoc* bands = nullptr;
    FunctionTestDoc* grey = nullptr;
    FunctionTestDoc* complex = nullptr;
    CBandsPanel* panel = nullptr;
    std::string bandsTif, greyTif, complexTif, realVrt, imagVrt;
};

// Builds the world on the first call and returns the same one afterwards. The benchmarks call it
// ahead of their timed loops, so the setup is not measured, and it first runs after main has
// called LayersTestQt.
World& Get()
{
    static std::unique_ptr<World> world;
    if (world)
        return *world;
    world = std::make_unique<World>();
    World& w = *world;
    const std::string dir = FunctionTestDir();
    w.bandsTif = dir + "/bench_bands.tif";
    w.greyTif = dir + "/bench_grey.tif";
    w.complexTif = dir + "/bench_complex.tif";

    w.bands = w.app.NewDocument();
    AddTestRaster(w.app, w.bands, kBig, kBig, 5, OV_PIXEL_UCHAR, OV_COLOR_RGB, PatternAt);
    WriteTiff(w.bandsTif, kBig, 5, GDT_Byte, PatternAt);
    // Opened for update so that the overviews go into the TIFF itself; a read-only handle would
    // put them in a separate .ovr file.
    GDALDatasetH tif = GDALOpen(w.bandsTif.c_str(), GA_Update);
    int levels[] = {2, 4, 8, 16, 32, 64, 128, 256};
    // Zero bands with a null band list means overviews for all five bands. The 8 must match the
    // length of levels.
    ov::bench::MustSucceed(GDALBuildOverviews(tif, "NEAREST", 8, levels, 0, nullptr, nullptr, nullptr),
        "building overviews");
    GDALClose(tif);

    // The mask spans the full UInt16 range: x = y = 8191 gives 8191 * 48 = 393168, and its low 16
    // bits are 65488.
    auto wide = [](int, int64_t x, int64_t y) { return static_cast<double>((x * 31 + y * 17) & 0xffff); };
    w.grey = w.app.NewDocument();
    AddTestRaster(w.app, w.grey, kBig, kBig, 1, OV_PIXEL_USHORT, OV_COLOR_GRAY, wide);
    WriteTiff(w.greyTif, kBig, 1, GDT_UInt16, wide);

    // Gives negative and half values, from -2047.5 to 2047.5, which a float holds exactly.
    auto part = [](int, int64_t x, int64_t y) { return static_cast<double>(x - y) * 0.5; };
    w.complex = w.app.NewDocument();
    AddTestRaster(w.app, w.complex, kComplex, kComplex, 1, OV_PIXEL_CFLOAT, OV_COLOR_GRAY, part);
    WriteTiff(w.complexTif, kComplex, 1, GDT_CFloat32, part);
    // A derived VRT band stores no pixels: GDAL applies the function while the band is read, so
    // that work falls inside the timed translate. The stream closes at the end of each pass,
    // leaving a complete file.
    for (const char* function : {"real", "imag"}) {
        const std::string vrt = dir + "/bench_" + function + ".vrt";
        std::ofstream out(vrt);
        out << "<VRTDataset rasterXSize=\"" << kComplex << "\" rasterYSize=\"" << kComplex << "\">\n"
            << " <VRTRasterBand dataType=\"Float32\" band=\"1\" subClass=\"VRTDerivedRasterBand\">\n"
            << "  <PixelFunctionType>" << function << "</PixelFunctionType>\n"
            << "  <SimpleSource><SourceFilename relativeToVRT=\"0\">" << w.complexTif
            << "</SourceFilename><SourceBand>1</SourceBand></SimpleSource>\n"
            << " </VRTRasterBand>\n</VRTDataset>\n";
        (std::string(function) == "real" ? w.realVrt : w.imagVrt) = vrt;
    }

    // The five-band document has to be active before the panel starts, because the refill
    // benchmark expects its bands in the list.
    w.app.docFrame.active = w.bands;
    BANDS_PANEL_DATA* data = layersfx::GetBandsPanelData(&w.app.kor, nullptr);
    OV_PARAM create{};
    create.message = FNMSG_LOAD_STATE;
    create.dataBuffer = data;
    BandsPanelExecute(&w.app.kor, &create);
    w.app.Run("BandsPanel");
    // Read only after the command has run, from the same data buffer that was passed with the load
    // message.
    w.panel = data->panel;
    return w;
}

// Takes the arguments by value because it extends them: {"-b", "1"} becomes -of MEM -b 1 and a
// closing null, which marks the end of the list for GDAL. The caller must close the returned
// dataset and keep the argument strings alive during the call.
GDALDatasetH TranslateToMem(GDALDatasetH source, std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), {"-of", "MEM"});
    arguments.push_back(nullptr);
    GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(arguments.data()), nullptr);
    GDALDatasetH copy = GDALTranslate("", source, options, nullptr);
    GDALTranslateOptionsFree(options);
    return copy;
}

void BM_RefillBandList(benchmark::State& state)
{
    World& w = Get();
    CBandsListBox* list = w.panel->GetList();
    for (auto _ : state) {
        list->Refill();
        benchmark::DoNotOptimize(list->count());
    }
    // Six rows, each with its thumbnail, or the run measured nothing.
    int pictures = 0;
    // Runs after the timed loop and looks at the last refill only. The count is reported as a
    // counter and does not fail the run, so a value other than 6 has to be noticed by the reader.
    for (int row = 0; row < list->count(); ++row)
        pictures += list->RowData(row) && list->RowData(row)->thumbnail ? 1 : 0;
    state.counters["thumbnails"] = pictures;
    state.SetItemsProcessed(state.iterations() * 6);
}
// UseRealTime also appends "/real_time" to the reported name, and main looks the run up under that
// full name.
BENCHMARK(BM_RefillBandList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GdalThumbnails(benchmark::State& state)
{
    World& w = Get();
    for (auto _ : state) {
        // Opening inside the loop makes each pass pay for it and start without blocks cached by
        // the previous dataset.
        GDALDatasetH source = GDALOpen(w.bandsTif.c_str(), GA_ReadOnly);
        for (int b = 1; b <= 5; ++b) {
            const std::string band = std::to_string(b);
            GDALClose(TranslateToMem(source, {"-b", band.c_str(), "-outsize", "32", "24", "-r", "nearest"}));
        }
        GDALClose(source);
    }
    state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_GdalThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SplitCurrentBand(benchmark::State& state)
{
    World& w = Get();
    // Taken before the loop, so that CloseNewest removes just what the splits add.
    const size_t keep = w.app.docs.size();
    for (auto _ : state) {
        layersfx::SplitBandToDocument(&w.app.kor, w.grey, w.grey->GetLayers()->GetLayer(0), 0);
        // Closing the new document is left out of the time; without it every pass would leave
        // another large document behind.
        state.PauseTiming();
        CloseNewest(w.app, keep);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kBig) * kBig);
}
BENCHMARK(BM_SplitCurrentBand)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GdalBandWithOverviews(benchmark::State& state)
{
    World& w = Get();
    for (auto _ : state) {
        GDALDatasetH source = GDALOpen(w.greyTif.c_str(), GA_ReadOnly);
        GDALDatasetH copy = TranslateToMem(source, {"-b", "1"});
        // Twelve levels, halving 8192 down to 2 pixels a side; the count passed below must agree.
        int levels[] = {2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096};
        ov::bench::MustSucceed(GDALBuildOverviews(copy, "NEAREST", 12, levels, 0, nullptr, nullptr, nullptr),
            "building overviews");
        GDALClose(copy);
        GDALClose(source);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kBig) * kBig);
}
BENCHMARK(BM_GdalBandWithOverviews)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SplitComplexAll(benchmark::State& state)
{
    World& w = Get();
    const size_t keep = w.app.docs.size();
    for (auto _ : state) {
        layersfx::SplitComplexBandToDocument(&w.app.kor, w.complex, w.complex->GetLayers()->GetLayer(0), 0, 3);
        state.PauseTiming();
        CloseNewest(w.app, keep);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kComplex) * kComplex);
}
BENCHMARK(BM_SplitComplexAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GdalRealImagVrt(benchmark::State& state)
{
    World& w = Get();
    for (auto _ : state) {
        // One pass translates both VRTs, since a single split call yields both layers.
        for (const std::string* vrt : {&w.realVrt, &w.imagVrt}) {
            GDALDatasetH source = GDALOpen(vrt->c_str(), GA_ReadOnly);
            // No extra arguments: the copy is a plain -of MEM. It is closed before its source.
            GDALClose(TranslateToMem(source, {}));
            GDALClose(source);
        }
    }
    // Counts the pixels of one layer although two are produced, just as BM_SplitComplexAll does,
    // so the two rates stay comparable.
    state.SetItemsProcessed(state.iterations() * int64_t(kComplex) * kComplex);
}
BENCHMARK(BM_GdalRealImagVrt)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// LayersTestQt comes first because the worlds create documents and a panel. The ratios are printed
// after the runs, from the times the reporter has collected, and their names must match the
// registered benchmarks including the "/real_time" suffix.
int main(int argc, char** argv)
{
    LayersTestQt();
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTimeRatio("BM_RefillBandList/real_time", "BM_GdalThumbnails/real_time");
    reporter.PrintTimeRatio("BM_SplitCurrentBand/real_time", "BM_GdalBandWithOverviews/real_time");
    reporter.PrintTimeRatio("BM_SplitComplexAll/real_time", "BM_GdalRealImagVrt/real_time");
    benchmark::Shutdown();
    return 0;
}
