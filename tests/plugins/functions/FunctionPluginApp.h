#pragma once
// What the tests of the function plug-ins share: a program stand-in with real documents
// (COrvDoc, kept in a list until closed) and a main frame whose active document the test sets,
// the registration of a plug-in's command records as the program reads them, edit-mode
// rasters of any pixel type filled by a function, and pixel reads.

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ServicesApp.h"
#include "TestFiles.h"
#include "context/FunctionRecords.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "document/OrvDoc.h"
#include "geo/GeoInfo.h"
#include "raster/ColorItem.h"
#include "raster/ColorProfile.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterChif.h"
#include "services/AppVariables.h"

class FunctionTestApp;

inline const std::string& FunctionTestDir()
{
    static const std::string d = MakeProcessTestDir(::testing::TempDir(), "ov_functions");
    return d;
}

class FunctionTestDoc : public COrvDoc {
public:
    FunctionTestDoc(CKOR* kor, FunctionTestApp* owner)
        : COrvDoc(kor)
        , m_owner(owner)
    {
    }

protected:
    void FrameworkClose() override;

private:
    FunctionTestApp* m_owner;
};

class FunctionTestFrame : public FakeFrame {
public:
    Ckor_Document* active = nullptr;
    Ckor_Document* GetActiveDocument() override { return active; }
};

class FunctionTestApp : public ServicesApp {
public:
    FunctionTestApp()
        : kor(this, &docFrame)
    {
        docFrame.app = this;
        Functions().SetContext(kor);
        variables.SetColorsManager(&colours);
        variables.SetColorProfile(&profile);
        settings.Add("Изображение\\Общие", "Размер блока изображения", OV_ATTR_INT, 0, 0)->SetInt(0, 0);
        settings.Add("Общие", "Временный каталог", OV_ATTR_STRING, 256, 0)
            ->SetData(FunctionTestDir().c_str(), FunctionTestDir().size() + 1, 0);
    }
    ~FunctionTestApp() override
    {
        while (!docs.empty())
            delete docs.back(), docs.pop_back();
    }
    Ckor_MainFrame* GetMainFrame() override { return frameless ? nullptr : &docFrame; }
    Ckor_AppVariables* GetAppVariables() override { return &variables; }

    FunctionTestDoc* NewDocument()
    {
        auto* d = static_cast<FunctionTestDoc*>(OpenDocumentFromTemplate(nullptr));
        docFrame.active = d;
        return d;
    }
    void Closed(FunctionTestDoc* d)
    {
        ++closes;
        std::erase(docs, d);
        if (docFrame.active == d)
            docFrame.active = nullptr;
    }

    // The records that a plug-in's OV_IdentifyFunction announces, in its order.
    std::vector<OV_FUNCTION_IDENTIFY> Announced(int (*identify)(CKOR*, void*))
    {
        std::vector<uint8_t> buffer(OV_IDENTIFY_FUNCTION_BUFFER, 0);
        identify(&kor, buffer.data());
        int32_t count = 0;
        std::memcpy(&count, buffer.data(), 4);
        std::vector<OV_FUNCTION_IDENTIFY> records(static_cast<size_t>(std::max(count, 0)));
        for (size_t i = 0; i < records.size(); ++i)
            std::memcpy(&records[i], buffer.data() + 4 + i * sizeof(OV_FUNCTION_IDENTIFY), sizeof(OV_FUNCTION_IDENTIFY));
        return records;
    }

    // The announced record of the command `key`; a zeroed record when there is none.
    OV_FUNCTION_IDENTIFY Announced(int (*identify)(CKOR*, void*), const char* key)
    {
        for (const OV_FUNCTION_IDENTIFY& record : Announced(identify))
            if (std::strcmp(record.name, key) == 0)
                return record;
        return OV_FUNCTION_IDENTIFY{};
    }

    // Registers the records that a plug-in's OV_IdentifyFunction announces.
    int Register(int (*identify)(CKOR*, void*))
    {
        std::vector<OV_FUNCTION_IDENTIFY> records = Announced(identify);
        for (OV_FUNCTION_IDENTIFY& record : records)
            Functions().RegisterFunction(nullptr, &record, 0);
        Functions().RebuildListeners();
        return static_cast<int>(records.size());
    }

    bool Run(const char* key, OV_PARAM* param = nullptr)
    {
        const int index = Functions().GetFuncIndexByName(key);
        return index >= 0 && Functions().DoFunction(index, param, 0);
    }

    FunctionTestFrame docFrame;
    CKOR kor;
    // The colours (background black) and the colour management (off until a test sets the
    // work profiles).
    Ckor_ColorsManager colours{this};
    Ckor_MainColorProfile profile;
    Ckor_AppVariables variables;
    std::vector<FunctionTestDoc*> docs;
    int closes = 0;
    bool frameless = false;

protected:
    int GetDocumentCount() override { return static_cast<int>(docs.size()); }
    Ckor_Document* GetDocumentAt(int index) override { return docs[static_cast<size_t>(index)]; }
    Ckor_Document* OpenDocumentFromTemplate(const char* path) override
    {
        auto* d = new FunctionTestDoc(&kor, this);
        docs.push_back(d);
        if (!(path ? d->OnOpenDocument(path) : d->OnNewDocument())) {
            docs.pop_back();
            delete d;
            return nullptr;
        }
        return d;
    }
};

inline void FunctionTestDoc::FrameworkClose()
{
    m_owner->Closed(this);
    delete this;
}

using PixelValueFn = std::function<double(int band, int64_t x, int64_t y)>;

// Writes one value into a pixel of a block, by pixel type (complex: real part, imaginary 0).
inline void PutPixelValue(char* p, uint32_t type, size_t i, double v)
{
    switch (type) {
    case OV_PIXEL_UCHAR: reinterpret_cast<uint8_t*>(p)[i] = static_cast<uint8_t>(v); break;
    case OV_PIXEL_CHAR: reinterpret_cast<int8_t*>(p)[i] = static_cast<int8_t>(v); break;
    case OV_PIXEL_USHORT: reinterpret_cast<uint16_t*>(p)[i] = static_cast<uint16_t>(v); break;
    case OV_PIXEL_SHORT: reinterpret_cast<int16_t*>(p)[i] = static_cast<int16_t>(v); break;
    case OV_PIXEL_ULONG: reinterpret_cast<uint32_t*>(p)[i] = static_cast<uint32_t>(v); break;
    case OV_PIXEL_LONG: reinterpret_cast<int32_t*>(p)[i] = static_cast<int32_t>(v); break;
    case OV_PIXEL_FLOAT: reinterpret_cast<float*>(p)[i] = static_cast<float>(v); break;
    case OV_PIXEL_DOUBLE: reinterpret_cast<double*>(p)[i] = v; break;
    case OV_PIXEL_CFLOAT:
        reinterpret_cast<float*>(p)[2 * i] = static_cast<float>(v);
        reinterpret_cast<float*>(p)[2 * i + 1] = 0.0f;
        break;
    case OV_PIXEL_CDOUBLE:
        reinterpret_cast<double*>(p)[2 * i] = v;
        reinterpret_cast<double*>(p)[2 * i + 1] = 0.0;
        break;
    default: break;
    }
}

// Fills every band of an edit-mode raster through its blocks.
inline void FillRaster(Ckor_Raster* raster, const PixelValueFn& value)
{
    const int64_t w = raster->GetWidth(), h = raster->GetHeight();
    const int64_t bw = raster->GetBlockWidth(), bh = raster->GetBlockHeight();
    const int bands = raster->GetImageInfo()->GetBandCount();
    for (int b = 0; b < bands; ++b) {
        const uint32_t type = static_cast<uint32_t>(raster->GetPixelType(b));
        for (int64_t row = 0; row * bh < h; ++row)
            for (int64_t col = 0; col * bw < w; ++col) {
                char* p = raster->Get_lpBlock(static_cast<uint32_t>(b), 0, col, row);
                for (int64_t y = 0; p && y < bh; ++y)
                    for (int64_t x = 0; x < bw; ++x) {
                        const int64_t gx = col * bw + x, gy = row * bh + y;
                        PutPixelValue(p, type, static_cast<size_t>(y * bw + x), gx < w && gy < h ? value(b, gx, gy) : 0.0);
                    }
                raster->ReleaseLPBlock(static_cast<uint32_t>(b), 0, col, row);
            }
    }
    raster->UpdateImage(-1, false);
}

// A raster layer in edit mode: `bands` bands of the type in the colour mode (roles as the
// description's Init gives them), one map unit per pixel from (0, h) down, filled by `value`.
inline int AddTestRaster(FunctionTestApp& app, Ckor_Document* document, int64_t w, int64_t h, int bands, uint32_t type,
                         int mode, const PixelValueFn& value, int alpha = 0)
{
    COV_ImageInfo info(&app);
    info.Init(static_cast<unsigned long>(bands), static_cast<int>(type), mode, alpha);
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
    FillRaster(raster, value);
    document->GetLayers()->SetLayerActive(index, 0);
    return index;
}

// The stored value of a pixel (GetPixel's own value goes through the display gradation).
inline double PixelValue(Ckor_Raster* raster, int band, int64_t x, int64_t y)
{
    alignas(16) unsigned char raw[16] = {};
    if (!raster->GetPixel(static_cast<uint32_t>(band), 0, x, y, raw, nullptr))
        return -1.0;
    return ov::PixelToDouble(raw, static_cast<uint32_t>(raster->GetPixelType(band)));
}

inline Ckor_Raster* RasterAt(Ckor_Document* document, int index)
{
    return Ckor_Layer::GetRaster(document->GetLayers()->GetLayer(index));
}
