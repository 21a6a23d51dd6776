// Display tiles of a 4096 x 4096 layer beside libvips: our renderer turning every block of an
// RGB, an HSB and a CMYK layer (the CMYK one through its colour profile) into tiles on 1 and 16
// workers, against `vips maplut` (the display table) followed by `vips icc_transform` (the
// profile step) on the same pixels, in Mpixel/s. The vips runs include starting the program
// and its file input and output, as a caller of the tools would have them.

#include <benchmark/benchmark.h>
#include <gdal_priv.h>

#include <QObject>
#include <QString>
#include <QVariant>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "context/Kor.h"
#include "context/MainApp.h"
#include "core/AttributesCollection.h"
#include "geo/GeoInfo.h"
#include "raster/ColorProfile.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterChif.h"
#include "raster/RasterDraw.h"
#include "registry/RegisterClasses.h"
#include "services/AppVariables.h"
#include "support/BenchFiles.h"
#include "support/RateReporter.h"

namespace {

// Times how fast whole layers are turned into display tiles and how fast the vips tools do
// comparable work, then prints the two rates side by side. One run builds a Layer filled from
// Pattern, looks at it through a WholeView and calls DrawInto once per iteration; the other writes
// the same Pattern to a TIFF and starts the vips commands on it. Both publish pixels per second
// under one counter name, and main finds the results again by run name.
constexpr int kSide = 4096;
const char* const kSrgb = "/usr/share/color/icc/sRGB.icc";
const char* const kCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

class BenchApp : public Ckor_MainApp {
public:
    BenchApp()
        : classes(this)
    {
        classes.RegisterClass("UNKNOWN", nullptr, {}, false);
        classes.RegisterClass("RASTER", nullptr, {}, false);
        settings.Add("Изображение\\Общие", "Размер блока изображения", OV_ATTR_INT, 0, 0)->SetInt(1, 0);
        vars.SetColorProfile(&profile);
        // A plain QObject declares no displayProfile property, so Qt stores this as a dynamic one.
        // Setting it before SetMainFrame means it is there however early it is read.
        frame.setProperty("displayProfile", QString(kSrgb));
        profile.SetMainFrame(&frame);
        profile.SetProfile(6, kCmyk);
        profile.SetProfile(2, kSrgb);
        profile.SetColorManegment(1);
    }
    Ckor_fncFunctions* GetFncFunctions() override { return nullptr; }
    Ckor_MainFrame* GetMainFrame() override { return nullptr; }
    Ckor_ManagerMacros* GetManagerMacros() override { return nullptr; }
    COV_ManagerFilters* GetFilterManager() override { return nullptr; }
    Ckor_Attributes* GetAttributes() override { return &settings; }
    Ckor_AppVariables* GetAppVariables() override { return &vars; }
    unsigned int GetID(const char*, int) override { return 0; }
    void ReleaseID(unsigned int, const char*) override {}
    void SendMessageToFunctions(uint32_t, intptr_t, intptr_t, void*) override {}
    void SendMessageToDocuments(uint32_t, intptr_t, intptr_t, void*) override {}
    void WaitCursor(int) override {}
    void AddEventLogLine(const std::string&) override {}
    CRegisterClasses classes;
    CAttributesCollection settings;
    Ckor_AppVariables vars;
    Ckor_MainColorProfile profile;
    QObject frame;

protected:
    CRegisterClasses* GetRegisterClassesImpl() override { return &classes; }
};

BenchApp& App()
{
    static BenchApp app;
    return app;
}

// The whole layer in view at zoom 1, its upper-left corner at the client's.
class WholeView : public ov::RasterView {
public:
    // The geo info is borrowed, so its owner has to outlive the view; in Ours the layer is
    // declared first and so destroyed last.
    explicit WholeView(CGeoInfo* doc) : m_doc(doc) {}
    double GetZoom() override { return 1.0; }
    ov::RECT GetUpdateClientRect() override { return ov::RECT{0, 0, 0, 0}; }
    ov::RECT GetClientRect() override { return ov::RECT{0, 0, kSide, kSide}; }
    CGeoInfo* GetDocumentGeoInfo() override { return m_doc; }
    COV_RectD ClientToGeo() override { return ClientToGeo(GetClientRect()); }
    // Client y grows downwards and geo y upwards, so both y values change sign: the client
    // rectangle 0, 0, 4096, 4096 becomes 0, 0, 4096, -4096.
    COV_RectD ClientToGeo(const ov::RECT& c) override { return COV_RectD(c.left, -c.top, c.right, -c.bottom); }
    // Inverse of ClientToGeo at zoom 1. Left and top are rounded down while right and bottom drop
    // their fraction: left 10.7 gives 10, right 20.7 gives 20, and top -3.5 gives 3.
    COV_Rect64 GeoRectToClientSq(const COV_RectD& g, const tagPARE*, CGeoInfo*) override
    {
        return COV_Rect64(int64_t(std::floor(g.left)), int64_t(std::floor(-g.top)), int64_t(g.right), int64_t(-g.bottom));
    }
    uint32_t GetPaintGeneration() override { return ++m_generation; }
    int HasWindow() override { return 0; }
    void RedrawView(const ov::RECT*, int, int) override {}
    void InvalidateView(const ov::RECT*, int, int) override {}
    void DisablePaint(int) override {}
    void EnablePaint() override {}
    int GetState() override { return 4; }
    int GetLayerNum(CRasterChif*) override { return -1; }

private:
    CGeoInfo* m_doc;
    uint32_t m_generation = 0;
};

// Bands count from 0 here, and the cast keeps the low eight bits: band 3, x 100, y 0 gives 213 +
// 300 = 513, stored as 1. Layer and WriteImage both fill from this, which keeps the two sides on
// equal pixels.
uint8_t Pattern(int band, int x, int y)
{
    return static_cast<uint8_t>(band * 71 + x * 3 + (y >> 1) * 5);
}

struct Layer {
    explicit Layer(int mode)
    {
        const int bands = mode == OV_COLOR_CMYK ? 4 : 3;
        COV_ImageInfo d(&App());
        d.Init(static_cast<unsigned long>(bands), OV_PIXEL_UCHAR, mode, 0);
        d.SetImageSize(kSide, kSide);
        CGeoInfo* geo = d.InitGeoInfo();
        // With pixels of size 1, the point (0.5, -0.5) is the centre of the first client pixel
        // once WholeView flips y. The values are set before NewRaster, which receives the
        // description they belong to.
        geo->pixelWidth = geo->pixelHeight = 1;
        geo->upperLeftX = 0.5;
        geo->upperLeftY = -0.5;
        geo->CheckLowerRight(kSide, kSide);
        raster = static_cast<CRasterChif*>(Ckor_Raster::NewRaster(&d, nullptr));
        if (!raster)
            return;
        for (int b = 0; b < bands; ++b) {
            const COV_Point64 n = raster->GetNumberBlocks(static_cast<uint32_t>(b), 0);
            // Blocks are filled as squares of the width the raster reports, not of a constant.
            // With bw 128, block column 2 and x 5 give layer column 2 * 128 + 5 = 261.
            const int bw = static_cast<int>(raster->GetBlockWidth());
            for (int64_t r = 0; r < n.y; ++r)
                for (int64_t c = 0; c < n.x; ++c) {
                    char* p = raster->Get_lpBlock(static_cast<uint32_t>(b), 0, c, r);
                    for (int y = 0; p && y < bw; ++y)
                        for (int x = 0; x < bw; ++x)
                            p[y * bw + x] = static_cast<char>(Pattern(b, int(c) * bw + x, int(r) * bw + y));
                    raster->ReleaseLPBlock(static_cast<uint32_t>(b), 0, c, r);
                }
        }
        doc = std::make_unique<CGeoInfo>(*raster->GetGeoInfoA());
    }
    ~Layer() { Ckor_Raster::DeleteRaster(raster); }
    CRasterChif* raster = nullptr;
    std::unique_ptr<CGeoInfo> doc;
};

void Ours(benchmark::State& state, int mode, int threads)
{
    // The layer is built and filled before the loop, so its cost stays out of the timing. The
    // library may call this function several times to settle the iteration count, and each call
    // builds a new layer.
    Layer layer(mode);
    if (!layer.raster) {
        state.SkipWithError("layer not made");
        return;
    }
    WholeView view(layer.doc.get());
    layer.raster->GetDrawRaster()->SetThreadCount(threads);
    for (auto _ : state)
        layer.raster->DrawInto(&view, nullptr);
    // kIsRate divides the total by the measured time, real time here: 10 iterations are
    // 167,772,160 pixels, which over 2 s is about 83.9 Mpixel/s.
    state.counters["items_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kSide * kSide, benchmark::Counter::kIsRate);
}

std::string Folder()
{
    static const std::string dir = [] {
        std::filesystem::path p = std::filesystem::temp_directory_path() / "ov_bench_tiles";
        std::filesystem::create_directories(p);
        return p.string();
    }();
    return dir;
}

// The same pixels as a TIFF (CMYK photometric for the CMYK case) and vips's identity table.
std::string WriteImage(int mode)
{
    GDALAllRegister();
    const int bands = mode == OV_COLOR_CMYK ? 4 : 3;
    const std::string path = Folder() + (mode == OV_COLOR_CMYK ? "/cmyk.tif" : "/rgb.tif");
    // An existing image is used as it is, and this return also skips writing lut.v. After a change
    // to Pattern or kSide the folder must be emptied, or vips works on the old pixels.
    if (std::filesystem::exists(path))
        return path;
    char** options = nullptr;
    options = CSLSetNameValue(options, "PHOTOMETRIC", mode == OV_COLOR_CMYK ? "CMYK" : "RGB");
    GDALDriver* gtiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    GDALDataset* ds = gtiff->Create(path.c_str(), kSide, kSide, bands, GDT_Byte, options);
    CSLDestroy(options);
    std::vector<uint8_t> row(kSide);
    for (int b = 0; b < bands; ++b)
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x)
                row[size_t(x)] = Pattern(b, x, y);
            ov::bench::MustSucceed(ds->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, y, kSide, 1, row.data(), kSide, 1, GDT_Byte, 0, 0),
                "writing a row");
        }
    // Closing flushes the pixels to disk, which has to happen before a vips process opens the
    // file.
    GDALClose(ds);
    std::system(("vips identity '" + Folder() + "/lut.v'").c_str());
    return path;
}

void Vips(benchmark::State& state, int mode)
{
    const std::string in = WriteImage(mode);
    const std::string dir = Folder();
    const std::string input = mode == OV_COLOR_CMYK ? std::string(" --input-profile=") + kCmyk : std::string(" --input-profile=") + kSrgb;
    // The && starts the transform only after maplut has succeeded, so a non-zero status covers a
    // failure of either step.
    const std::string command = "vips maplut '" + in + "' '" + dir + "/mapped.v' '" + dir + "/lut.v' && vips icc_transform '"
                                + dir + "/mapped.v' '" + dir + "/out.v' " + kSrgb + input + " --intent=perceptual";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("vips failed");
            // SkipWithError does not leave the loop by itself.
            break;
        }
    }
    state.counters["items_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kSide * kSide, benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv)
{
    struct Mode {
        const char* name;
        int mode;
    };
    const Mode modes[] = {{"RGB", OV_COLOR_RGB}, {"HSB", OV_COLOR_HSB}, {"CMYK", OV_COLOR_CMYK}};
    for (const Mode& m : modes) {
        for (int threads : {1, 16})
            benchmark::RegisterBenchmark((std::string("ours/") + m.name + "/" + std::to_string(threads)).c_str(), Ours,
                                         m.mode, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        // Vips tells just CMYK apart, so the HSB run repeats the RGB commands on rgb.tif under its
        // own name.
        benchmark::RegisterBenchmark((std::string("vips/") + m.name).c_str(), Vips,
                                     m.mode == OV_COLOR_CMYK ? OV_COLOR_CMYK : OV_COLOR_RGB)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    }
    benchmark::Initialize(&argc, argv);
    ov::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTiles of a 4096 x 4096 layer, ours / vips maplut + icc_transform, Mpixel/s:\n");
    for (const Mode& m : modes)
        for (int threads : {1, 16}) {
            // The library appends the options to the registered name: UseRealTime adds /real_time
            // and Iterations(3) adds /iterations:3. The lookups are therefore
            // ours/RGB/16/real_time and vips/RGB/iterations:3/real_time, and must follow any
            // change to those options.
            const std::string o = std::string("ours/") + m.name + "/" + std::to_string(threads) + "/real_time";
            const std::string v = std::string("vips/") + m.name + "/iterations:3/real_time";
            reporter.Pair(o, v);
            // A row without a rate on either side, as when a filter leaves a run out, is not
            // printed.
            if (reporter.HasRate(o) && reporter.HasRate(v) && reporter.Rate(v) > 0)
                std::printf("  %-5s %2d threads %9.1f / %8.1f = %.2f\n", m.name, threads, reporter.Rate(o) / 1e6,
                            reporter.Rate(v) / 1e6, reporter.Rate(o) / reporter.Rate(v));
        }
    benchmark::Shutdown();
    return 0;
}
