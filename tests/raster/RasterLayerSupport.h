#pragma once
// What the raster layer tests share: an application with settings, a function registry, a main
// frame that records progress and every function message with its words; a document with a
// lock manager; image descriptions made to order; and rasters opened from files through the
// test format plug-in, read-through or loaded whole.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FmtTestModule.h"
#include "RasterTestSupport.h"
#include "ServicesApp.h"
#include "context/Document.h"
#include "context/Kor.h"
#include "document/LockManager.h"
#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"

class LayerApp : public ServicesApp {
public:
    struct Sent {
        uint32_t message;
        intptr_t w1;
        intptr_t w2;
        void* object;
    };

    // Block size setting 1 (128 x 128) unless a test sets another.
    LayerApp() { SetInt("Изображение\\Общие", "Размер блока изображения", 1); }

    void SetInt(const char* section, const char* name, int value)
    {
        settings.Add(section, name, OV_ATTR_INT, 0, 0)->SetInt(value, 0);
    }
    void SendMessageToFunctions(uint32_t message, intptr_t w1, intptr_t w2, void* object) override
    {
        sent.push_back({message, w1, w2, object});
    }
    int Count(uint32_t message) const
    {
        int n = 0;
        for (const Sent& s : sent)
            n += s.message == message ? 1 : 0;
        return n;
    }

    std::vector<Sent> sent;
};

// A document whose lock manager keeps the locks it is asked for.
class RasterDocument : public Ckor_Document {
public:
    explicit RasterDocument(Ckor_MainApp* app)
        : Ckor_Document(app)
    {
        CLockManager::Callbacks callbacks;
        callbacks.cancel = [this](int value) { CancelSignal(value); };
        SetLockManager(new CLockManager(this, callbacks, {}));
    }
    ~RasterDocument() override { delete GetLockManagerImpl(); }
    Ckor_Preview* GetParentPreview() const override { return preview; }

    Ckor_Preview* preview = nullptr;
};

// A description of `bands` bands of one pixel type; 100 m pixels from (500000, 4600000).
inline std::unique_ptr<COV_ImageInfo> MakeDescription(Ckor_MainApp* app, int64_t width, int64_t height, int bands,
                                                      uint32_t type = OV_PIXEL_UCHAR, int mode = -1)
{
    auto d = std::make_unique<COV_ImageInfo>(app);
    d->Init(static_cast<unsigned long>(bands), static_cast<int>(type), mode, 0);
    d->SetImageSize(width, height);
    CGeoInfo* geo = d->InitGeoInfo();
    geo->pixelWidth = 100;
    geo->pixelHeight = 100;
    geo->upperLeftX = 500050;
    geo->upperLeftY = 4599950;
    geo->CheckLowerRight(width, height);
    return d;
}

// A raster made with NewRaster, deleted with the holder.
struct OwnedRaster {
    explicit OwnedRaster(Ckor_Raster* r = nullptr)
        : raster(r)
    {
    }
    ~OwnedRaster() { Ckor_Raster::DeleteRaster(raster); }
    OwnedRaster(OwnedRaster&& other) noexcept
        : raster(other.release())
    {
    }
    OwnedRaster(const OwnedRaster&) = delete;
    OwnedRaster& operator=(const OwnedRaster&) = delete;
    Ckor_Raster* operator->() const { return raster; }
    Ckor_Raster* get() const { return raster; }
    CRasterChif* chif() const { return static_cast<CRasterChif*>(raster); }
    Ckor_Raster* release()
    {
        Ckor_Raster* r = raster;
        raster = nullptr;
        return r;
    }
    Ckor_Raster* raster;
};

// Fills every pixel of level 0 of every band with a value that tells band and position apart.
inline uint8_t PatternByte(int band, int64_t x, int64_t y)
{
    return static_cast<uint8_t>(band * 50 + x * 3 + y * 7);
}

inline void FillPattern(Ckor_Raster* raster)
{
    auto* r = static_cast<CRasterChif*>(raster);
    const int64_t bw = raster->GetBlockWidth();
    const int64_t bh = raster->GetBlockHeight();
    for (int b = 0; b < r->GetBandCount(); ++b) {
        const COV_Point64 n = raster->GetNumberBlocks(static_cast<uint32_t>(b), 0);
        const int ps = raster->GetPixelSize(b);
        const uint32_t type = static_cast<uint32_t>(raster->GetPixelType(b));
        for (int64_t row = 0; row < n.y; ++row)
            for (int64_t col = 0; col < n.x; ++col) {
                char* p = raster->Get_lpBlock(static_cast<uint32_t>(b), 0, col, row);
                for (int64_t y = 0; p && y < bh; ++y)
                    for (int64_t x = 0; x < bw; ++x)
                        ov::DoubleToPixel(PatternByte(b, col * bw + x, row * bh + y), p + (y * bw + x) * ps, type);
                raster->ReleaseLPBlock(static_cast<uint32_t>(b), 0, col, row);
            }
    }
}

// A raster file opened through fmt_test.so and a raster layer object reading it, read-through
// or loaded whole into its edit store.
struct FileLayer {
    // `block`, when not 0, is the block size the file's description asks for.
    FileLayer(LayerApp& app, const std::string& path, int edit, uint32_t block = 0)
        : file(&app)
    {
        FmtTestModule& m = FmtTestModule::Get();
        opened = m.handle && m.open(app.GetKor(), &file, path.c_str()) && file.GetSize() == 1;
        if (!opened)
            return;
        if (block)
            static_cast<COV_ImageInfo*>(file.GetItem(0))->SetBlockSize(block, block);
        raster = new CRasterChif(&app);
        initialised = raster->Init(app.GetKor(), file.GetItem(0), &edit);
        if (initialised)
            loaded = raster->ReadFile(m.handle, &file, 0);
    }
    ~FileLayer()
    {
        if (raster)
            raster->DeleteObject();
        if (opened)
            FmtTestModule::Get().close(&file);
    }
    FileLayer(const FileLayer&) = delete;
    FileLayer& operator=(const FileLayer&) = delete;

    COV_FileInfo file;
    CRasterChif* raster = nullptr;
    bool opened = false;
    int initialised = 0;
    int loaded = 0;
};

inline const TestRaster* FindTestRaster(const std::string& name)
{
    for (const TestRaster& r : TestRasters())
        if (r.name == name)
            return &r;
    return nullptr;
}
