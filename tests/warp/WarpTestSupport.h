#pragma once
// What the warp tests and benchmarks share: an application with settings and a main frame that
// records progress and cancels on request, rasters made in memory or opened from files through
// the test format plug-in in edit mode, the output raster made as the warp entry makes it, and
// a run of one band group through the warp's dispatch, planned for a given number of slots.

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ServicesApp.h"
#include "context/Kor.h"
#include "context/MainFrame.h"
#include "geo/GeoInfo.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterChif.h"
#include "warp/WarpRaster.h"
#include "warp/WarpSource.h"
#include "warp/WarpTypes.h"
#include "warp/WarpWorker.h"

// A main frame that records what the warp shows: the message bar's texts, every progress
// amount, and the polls for cancel, answering 1 from the `cancelAt`-th poll on (0: never).
class WarpFrame : public Ckor_MainFrame {
public:
    Ckor_MainApp* app = nullptr;
    Ckor_MainApp* GetApp() override { return app; }

    void StartProgress(int levels) override { starts += levels; }
    void AddProgress(double step) override { increases.push_back(step); }
    void EndProgress(int levels) override { ends += levels; }
    int PollCanceledSignal() override
    {
        ++polls;
        if (onPoll)
            onPoll(polls);
        return cancelAt > 0 && polls >= cancelAt ? 1 : 0;
    }
    double Percent() const
    {
        double sum = 0;
        for (double v : increases)
            sum += v;
        return sum;
    }

    int starts = 0;
    int ends = 0;
    int polls = 0;
    int cancelAt = 0;
    std::function<void(int)> onPoll;
    std::vector<double> increases;
    std::map<int, std::string> panes;

protected:
    bool HasMessageBar() const override { return true; }
    std::string PaneText(int pane) override { return panes[pane]; }
    void SetPaneText(int pane, const std::string& text) override { panes[pane] = text; }
};

class WarpApp : public ServicesApp {
public:
    // Block size setting 1 (128 x 128) unless a test sets another.
    WarpApp()
        : kor(this, &warpFrame)
    {
        warpFrame.app = this;
        SetBlockSetting(1);
    }
    void SetBlockSetting(int value)
    {
        settings.Add("Изображение\\Общие", "Размер блока изображения", OV_ATTR_INT, 0, 0)->SetInt(value, 0);
    }
    Ckor_MainFrame* GetMainFrame() override { return &warpFrame; }

    WarpFrame warpFrame;
    CKOR kor;
};

struct RasterHolder {
    explicit RasterHolder(Ckor_Raster* r = nullptr)
        : raster(r)
    {
    }
    ~RasterHolder() { Ckor_Raster::DeleteRaster(raster); }
    RasterHolder(RasterHolder&& other) noexcept
        : raster(other.raster)
    {
        other.raster = nullptr;
    }
    RasterHolder(const RasterHolder&) = delete;
    RasterHolder& operator=(const RasterHolder&) = delete;
    Ckor_Raster* operator->() const { return raster; }
    Ckor_Raster* get() const { return raster; }
    Ckor_Raster* raster;
};

// An edit-mode raster in memory: `types` gives each band's pixel type, 1 m pixels with the
// upper-left centre at (0.5, -0.5) as a GeoTIFF with GeoTransform (0, 1, 0, 0, 0, -1) has it.
inline Ckor_Raster* MakeMemoryRaster(Ckor_MainApp* app, int64_t width, int64_t height,
                                     const std::vector<uint32_t>& types, uint32_t block = 0)
{
    COV_ImageInfo d(app);
    d.Init(static_cast<unsigned long>(types.size()), static_cast<int>(types[0]), OV_COLOR_GRAY, 0);
    for (size_t b = 0; b < types.size(); ++b) {
        RE_BAND_IMAGE_INFO* band = d.GetBand(static_cast<int>(b));
        band->pixelType = types[b];
        const ov::PixelRange range = ov::DefaultRange(types[b]);
        band->displayMinimum = range.minimum;
        band->displayMaximum = range.maximum;
    }
    d.SetImageSize(width, height);
    if (block)
        d.SetBlockSize(block, block);
    CGeoInfo* geo = d.InitGeoInfo();
    geo->pixelWidth = 1;
    geo->pixelHeight = 1;
    geo->upperLeftX = 0.5;
    geo->upperLeftY = -0.5;
    geo->CheckLowerRight(width, height);
    return Ckor_Raster::NewRaster(&d, nullptr);
}

// The output raster as the warp entry makes it: a copy of the source's description with the
// placement written into its georeference and the size the placement spans.
// `block`, when not 0, replaces the copied block size before the raster is made.
inline Ckor_Raster* MakeWarpOutput(Ckor_Raster* source, const tagOV_MAPINFO& p, uint32_t block = 0)
{
    auto* chif = static_cast<CRasterChif*>(source);
    COV_ImageInfo d(chif->GetApp());
    if (!source->GetRasterInfo(&d) || !d.geoInfo)
        return nullptr;
    d.geoInfo->upperLeftX = p.upperLeftX;
    d.geoInfo->upperLeftY = p.upperLeftY;
    d.geoInfo->lowerRightX = p.lowerRightX;
    d.geoInfo->lowerRightY = p.lowerRightY;
    d.geoInfo->pixelWidth = p.pixelWidth;
    d.geoInfo->pixelHeight = p.pixelHeight;
    d.SetImageSize(static_cast<int64_t>((p.lowerRightX - p.upperLeftX) / p.pixelWidth),
                   static_cast<int64_t>((p.upperLeftY - p.lowerRightY) / p.pixelHeight));
    if (block)
        d.SetBlockSize(block, block);
    return Ckor_Raster::NewRaster(&d, nullptr);
}

// The placement of a grid of width x height pixels of `pixel` map units whose upper-left
// centre is (x, y); the lower-right centre one pixel further than the last, as the warp entry
// derives the size from it.
inline tagOV_MAPINFO Placement(double x, double y, double pixel, int64_t width, int64_t height)
{
    return {x, y, x + static_cast<double>(width) * pixel, y - static_cast<double>(height) * pixel, pixel, pixel};
}

// One band run through the warp's own dispatch, planned for `slotCount` processors.
inline bool RunWarp(int interpolation, CKOR* kor, Ckor_Raster* source, Ckor_Raster* output,
                    const WarpTransform& inverse, tagOV_MAPINFO* placement, int first, int end, int slotCount)
{
    ov::warp_test::SetProcessorCount(slotCount);
    const bool ok = WarpBandGroup(source->GetPixelType(first), kor, source, output,
                                  static_cast<InterpolationType>(interpolation), inverse, placement, first, end);
    ov::warp_test::SetProcessorCount(0);
    return ok;
}

// A whole band of level 0, row by row, `PixelSize` bytes a pixel.
inline std::vector<uint8_t> ReadBand(Ckor_Raster* raster, int band)
{
    const int64_t w = raster->GetWidth(), h = raster->GetHeight();
    const int64_t bw = raster->GetBlockWidth(), bh = raster->GetBlockHeight();
    const int ps = raster->GetPixelSize(band);
    std::vector<uint8_t> out(static_cast<size_t>(w * h * ps));
    std::vector<uint8_t> block(static_cast<size_t>(raster->GetBlockSize(static_cast<uint32_t>(band))));
    for (int64_t r = 0; r * bh < h; ++r)
        for (int64_t c = 0; c * bw < w; ++c) {
            raster->ReadBlock(static_cast<uint32_t>(band), 0, c, r, block.data());
            for (int64_t y = 0; y < bh && r * bh + y < h; ++y) {
                const int64_t n = std::min(bw, w - c * bw);
                std::memcpy(out.data() + ((r * bh + y) * w + c * bw) * ps, block.data() + y * bw * ps,
                            static_cast<size_t>(n * ps));
            }
        }
    return out;
}

// Writes a whole band of level 0 from row-by-row pixels.
inline void WriteBand(Ckor_Raster* raster, int band, const void* pixels)
{
    const int64_t w = raster->GetWidth(), h = raster->GetHeight();
    const int64_t bw = raster->GetBlockWidth(), bh = raster->GetBlockHeight();
    const int ps = raster->GetPixelSize(band);
    const auto* in = static_cast<const uint8_t*>(pixels);
    for (int64_t r = 0; r * bh < h; ++r)
        for (int64_t c = 0; c * bw < w; ++c) {
            char* block = raster->Get_lpBlock(static_cast<uint32_t>(band), 0, c, r);
            for (int64_t y = 0; block && y < bh && r * bh + y < h; ++y) {
                const int64_t n = std::min(bw, w - c * bw);
                std::memcpy(block + y * bw * ps, in + ((r * bh + y) * w + c * bw) * ps, static_cast<size_t>(n * ps));
            }
            raster->ReleaseLPBlock(static_cast<uint32_t>(band), 0, c, r);
        }
}

// Fills every block of a band, the parts beyond the image included, with one byte.
inline void FillBandBytes(Ckor_Raster* raster, int band, uint8_t value)
{
    const COV_Point64 n = raster->GetNumberBlocks(static_cast<uint32_t>(band), 0);
    const size_t bytes = raster->GetBlockSize(static_cast<uint32_t>(band));
    for (int64_t r = 0; r < n.y; ++r)
        for (int64_t c = 0; c < n.x; ++c) {
            if (char* block = raster->Get_lpBlock(static_cast<uint32_t>(band), 0, c, r))
                std::memset(block, value, bytes);
            raster->ReleaseLPBlock(static_cast<uint32_t>(band), 0, c, r);
        }
}

#ifdef OV_FIXTURE_LIB_DIR
// The test format plug-in, and a raster file opened through it into an edit-mode layer.
struct FmtTestPlugin {
    void* handle = nullptr;
    int (*open)(CKOR*, COV_FileInfo*, const char*) = nullptr;
    void (*close)(COV_FileInfo*) = nullptr;
    static FmtTestPlugin& Get()
    {
        static FmtTestPlugin plugin;
        return plugin;
    }

private:
    FmtTestPlugin()
    {
        handle = dlopen(OV_FIXTURE_LIB_DIR "/fmt_test.so", RTLD_NOW | RTLD_LOCAL);
        if (handle) {
            open = reinterpret_cast<decltype(open)>(dlsym(handle, "OV_Open"));
            close = reinterpret_cast<decltype(close)>(dlsym(handle, "OV_Close"));
        }
    }
};

struct EditLayer {
    EditLayer(WarpApp& app, const std::string& path)
        : file(&app)
    {
        FmtTestPlugin& m = FmtTestPlugin::Get();
        opened = m.handle && m.open && m.open(&app.kor, &file, path.c_str()) && file.GetSize() == 1;
        if (!opened)
            return;
        raster = new CRasterChif(&app);
        int edit = 1;
        loaded = raster->Init(&app.kor, file.GetItem(0), &edit) && raster->ReadFile(m.handle, &file, 0);
    }
    ~EditLayer()
    {
        if (raster)
            raster->DeleteObject();
        if (opened)
            FmtTestPlugin::Get().close(&file);
    }
    EditLayer(const EditLayer&) = delete;
    EditLayer& operator=(const EditLayer&) = delete;
    bool Ok() const { return opened && loaded; }

    COV_FileInfo file;
    CRasterChif* raster = nullptr;
    bool opened = false;
    bool loaded = false;
};
#endif
