#pragma once
// An application for the format plug-ins' save tests: the services' stand-in with real
// documents of the kernel, the settings a save reads ("Сохранение", the temporary folder, the
// block size), and a count of the documents closed.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ServicesApp.h"
#include "TestFiles.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterChif.h"
#include "document/OrvDoc.h"

// The test folder of the including test executable.
std::string TestDir();

class SaveApp;

// A document of the tests' program: closing removes it from the application's list.
class SaveDoc : public COrvDoc {
public:
    SaveDoc(CKOR* kor, SaveApp* owner)
        : COrvDoc(kor)
        , m_owner(owner)
    {
    }

protected:
    void FrameworkClose() override;

private:
    SaveApp* m_owner;
};

class SaveApp : public ServicesApp {
public:
    SaveApp()
        : kor(this, &frame)
    {
        settings.Add("Изображение\\Общие", "Размер блока изображения", OV_ATTR_INT, 0, 0)->SetInt(0, 0);
        settings.Add("Общие", "Временный каталог", OV_ATTR_STRING, 256, 0)
            ->SetData(TestDir().c_str(), TestDir().size() + 1, 0);
        SetSaveMode(1);
    }
    ~SaveApp() override
    {
        while (!docs.empty())
            delete docs.back(), docs.pop_back();
    }
    void SetSaveMode(int mode) { settings.Add("Общие", "Сохранение", OV_ATTR_INT, 0, 0)->SetInt(mode, 0); }
    SaveDoc* NewDocument() { return static_cast<SaveDoc*>(OpenDocumentFromTemplate(nullptr)); }
    void Closed(SaveDoc* d)
    {
        ++closes;
        std::erase(docs, d);
    }

    CKOR kor;
    std::vector<SaveDoc*> docs;
    int closes = 0;

protected:
    int GetDocumentCount() override { return static_cast<int>(docs.size()); }
    Ckor_Document* GetDocumentAt(int index) override { return docs[static_cast<size_t>(index)]; }
    Ckor_Document* OpenDocumentFromTemplate(const char* path) override
    {
        auto* d = new SaveDoc(&kor, this);
        docs.push_back(d);
        if (!(path ? d->OnOpenDocument(path) : d->OnNewDocument())) {
            docs.pop_back();
            delete d;
            return nullptr;
        }
        return d;
    }
};

inline void SaveDoc::FrameworkClose()
{
    m_owner->Closed(this);
    delete this;
}

// The value of a band's pixel, for filling a test raster.
using SavePixelFn = std::function<uint8_t(int band, int64_t x, int64_t y)>;

// A raster layer in edit mode of `bands` UCHAR bands in the colour mode, one ground unit per
// pixel from (0, height), filled by the function; its index, or -1.
inline int AddSaveRaster(SaveApp& app, Ckor_Document* document, int64_t w, int64_t h, int bands, int mode,
                         const SavePixelFn& value)
{
    COV_ImageInfo info(&app);
    info.Init(static_cast<unsigned long>(bands), OV_PIXEL_UCHAR, mode, 0);
    info.SetImageSize(w, h);
    CGeoInfo* geo = info.InitGeoInfo();
    geo->pixelKind = OV_PIXEL_AREA;
    geo->pixelWidth = geo->pixelHeight = 1;
    geo->upperLeftX = 0.5;
    geo->upperLeftY = static_cast<double>(h) - 0.5;
    geo->CheckLowerRight(w, h);
    const int index = document->GetLayers()->AddLayer(&info, 0);
    if (index < 0)
        return -1;
    Ckor_Raster* raster = Ckor_Layer::GetRaster(document->GetLayers()->GetLayer(index));
    if (!raster || !raster->IsModeEdit())
        return -1;
    const int64_t bw = raster->GetBlockWidth();
    const int64_t bh = raster->GetBlockHeight();
    for (int b = 0; b < bands; ++b)
        for (int64_t row = 0; row * bh < h; ++row)
            for (int64_t col = 0; col * bw < w; ++col) {
                char* p = raster->Get_lpBlock(static_cast<uint32_t>(b), 0, col, row);
                for (int64_t y = 0; p && y < bh; ++y)
                    for (int64_t x = 0; x < bw; ++x)
                        p[y * bw + x] = static_cast<char>(col * bw + x < w && row * bh + y < h
                                                              ? value(b, col * bw + x, row * bh + y)
                                                              : 0);
                raster->ReleaseLPBlock(static_cast<uint32_t>(b), 0, col, row);
            }
    raster->UpdateImage(-1, false);
    return index;
}
