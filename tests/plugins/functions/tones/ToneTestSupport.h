/*
 * Builds an in-memory application around a COrvDoc so that commands can run without a real window.
 * ToneWorld ties application, frame, view and document together and registers the command table. A
 * test then adds a layer with AddRaster, fills it with SetBandValues, starts a command with Run,
 * and reads the outcome through BandValues, Steps and LastStep. The frame's pointers are the
 * shared link: the command context holds the frame, and the frame answers with the active document
 * and view.
 */
#pragma once
// What the tone plug-in's tests share: an application with settings and the function registry
// holding the plug-in's 27 records, a main frame whose active document and map view are the
// test's, a document with layers and an undo history, and raster layers made to order.

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../../raster/RasterLayerSupport.h"
#include "CommandTable.h"
#include "context/Functions.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/View.h"
#include "document/OrvDoc.h"
#include "raster/Gradient.h"
#include "raster/PixelTypes.h"
#include "raster/ViewBand.h"
#include "registry/ObjectInfo.h"
#include "services/AppVariables.h"

// Neither pointer is owned; ToneWorld sets both, and until then the frame answers null.
class ToneFrame : public FakeFrame {
public:
    Ckor_Document* document = nullptr;
    Ckor_View* view = nullptr;
    Ckor_Document* GetActiveDocument() override { return document; }
    // Kinds 4 and -1 get the view; other kinds get null.
    Ckor_View* GetActiveView(int kind) override { return kind == 4 || kind == -1 ? view : nullptr; }
};

// Gives fixed answers: a 100 x 100 client area at zoom 1 with its origin at 0, neither printing
// nor cancelled. Redraw requests are only counted, so a test can check that one came.
class ToneView : public Ckor_View {
public:
    Ckor_Document* document = nullptr;
    int invalidations = 0;
    Ckor_Document* GetDocument() override { return document; }
    void GetClientRect(ov::RECT* rect) override { *rect = ov::RECT{0, 0, 100, 100}; }
    double GetZoom() override { return 1.0; }
    tagOV_POINT64 GetOrigin() override { return {0, 0}; }
    ov::RECT* GetUpdateClientRect() override { return &update; }
    int IsPrinting() override { return 0; }
    int IsDrawCancel() override { return 0; }
    Ckor_OverDraw* GetOverDraw() override { return nullptr; }
    void DisablePaint(int) override {}
    void EnablePaint() override {}
    void InvalidateView(const ov::RECT*, int, int) override { ++invalidations; }
    ov::RECT update{};
};

class ToneDoc : public COrvDoc {
public:
    using COrvDoc::COrvDoc;

protected:
    // Does nothing here, since the document's lifetime belongs to ToneWorld::doc alone.
    void FrameworkClose() override {}
};

// The application with its variables, whose all-users folder the gradient store uses.
class ToneApp : public LayerApp {
public:
    Ckor_AppVariables* GetAppVariables() override { return &variables; }
    Ckor_AppVariables variables;
};

// Its parts point at each other, so they must be set up in the constructor's order and live and
// die together.
struct ToneWorld {
    ToneWorld()
    {
        frame.app = &app;
        doc = std::make_unique<ToneDoc>(&kor);
        doc->OnNewDocument();
        // The frame and the view can name the document only once it exists, and commands look it
        // up through them.
        frame.document = doc.get();
        view.document = doc.get();
        frame.view = &view;
        // Commands run through the registry get this context, with the test's main frame.
        app.Functions().SetContext(kor);
        // Room for the records plus four spare ints, because the first record starts 4 bytes into
        // the table.
        std::vector<int> table(tones::kToneCommandCount * sizeof(OV_FUNCTION_IDENTIFY) / sizeof(int) + 4);
        tones::FillCommandTable(table.data());
        const auto* bytes = reinterpret_cast<const char*>(table.data());
        for (int i = 0; i < tones::kToneCommandCount; ++i) {
            OV_FUNCTION_IDENTIFY record;
            // Copied out byte by byte, since a record at offset 4 need not be aligned for its
            // type.
            std::memcpy(&record, bytes + 4 + i * sizeof(OV_FUNCTION_IDENTIFY), sizeof(record));
            app.Functions().RegisterFunction(nullptr, &record, 0);
        }
    }
    ~ToneWorld()
    {
        // Cleared first, so that whatever asks the frame while the document is being destroyed
        // gets null and not a dying object.
        frame.document = nullptr;
        doc.reset();
    }
    // A copy's kor would still point at the application and frame of the original.
    ToneWorld(const ToneWorld&) = delete;
    ToneWorld& operator=(const ToneWorld&) = delete;

    // A raster layer of `bands` bands, every band an edit band, made active; its index.
    int AddRaster(int64_t width, int64_t height, int bands, uint32_t type, int mode, int block = 0)
    {
        auto description = MakeDescription(&app, width, height, bands, type, mode);
        // Block 0 keeps the description's own size. A small block lets a test cross block borders:
        // width 20 with block 16 gives two block columns, the second partly padding.
        if (block)
            description->SetBlockSize(static_cast<uint32_t>(block), static_cast<uint32_t>(block));
        Ckor_Raster* made = Ckor_Raster::NewRaster(description.get(), nullptr);
        if (!made)
            return -1;
        COV_ObjectInfo info(&app, "PLAIN", -1);
        Ckor_Layers* layers = doc->GetLayers();
        const int index = layers->AddLayer(&info, 0);
        // Until SetLayerObject answers 1 the raster is still owned here, so the failure path
        // deletes it.
        if (index < 0 || layers->GetLayer(index)->SetLayerObject(static_cast<CRasterChif*>(made)) != 1) {
            Ckor_Raster::DeleteRaster(made);
            return -1;
        }
        for (int b = 0; b < bands; ++b)
            made->SetEditBand(b, 1);
        layers->SetLayerActive(index, 0);
        return index;
    }
    // Undo steps after the new document's own first one, and the text of the last.
    int Steps() { return doc->History().GetItemsCount() - 1; }
    std::string LastStep()
    {
        const int n = doc->History().GetItemsCount();
        return n > 0 ? doc->History().GetItem(n - 1)->GetDescription() : std::string();
    }
    Ckor_Raster* Raster(int index) { return Ckor_Layer::GetRaster(doc->GetLayers()->GetLayer(index)); }

    // Runs a command by key through the registry with the given block (null: a user run).
    bool Run(const char* key, OV_PARAM* param = nullptr)
    {
        // An unknown key gives a negative index and false, without running anything.
        const int index = app.Functions().GetFuncIndexByName(key);
        return index >= 0 && app.Functions().DoFunction(index, param, 0);
    }

    // The order of these members matters: kor takes the addresses of app and frame, and doc, built
    // on kor, comes last and so is destroyed first.
    ToneApp app;
    ToneFrame frame;
    CKOR kor{&app, &frame};
    ToneView view;
    std::unique_ptr<ToneDoc> doc;
};

// Takes width * height values, row after row, and spreads them over the blocks of level 0.
// BandValues gives them back in the same order.
inline void SetBandValues(Ckor_Raster* raster, int band, const std::vector<double>& values)
{
    const int64_t width = raster->GetWidth();
    const int64_t bw = raster->GetBlockWidth();
    const int64_t bh = raster->GetBlockHeight();
    const int ps = raster->GetPixelSize(band);
    const auto type = static_cast<uint32_t>(raster->GetPixelType(band));
    const COV_Point64 n = raster->GetNumberBlocks(static_cast<uint32_t>(band), 0);
    for (int64_t row = 0; row < n.y; ++row)
        for (int64_t col = 0; col < n.x; ++col) {
            char* p = raster->Get_lpBlock(static_cast<uint32_t>(band), 0, col, row);
            for (int64_t y = 0; p && y < bh; ++y)
                for (int64_t x = 0; x < bw; ++x) {
                    const int64_t px = col * bw + x;
                    const int64_t py = row * bh + y;
                    // Edge blocks reach past the image. With width 100 and block 64, column 1 and
                    // x = 40 give px = 104, which would index into the next row.
                    if (px >= width || py >= raster->GetHeight())
                        continue;
                    ov::DoubleToPixel(values[static_cast<size_t>(py * width + px)], p + (y * bw + x) * ps, type);
                }
            raster->ReleaseLPBlock(static_cast<uint32_t>(band), 0, col, row);
        }
    // Called once, after the last block is written and released.
    raster->UpdateImage(band, false);
}

// Reads pixel by pixel through GetPixel, so the result doesn't depend on the block size.
inline std::vector<double> BandValues(Ckor_Raster* raster, int band)
{
    const int64_t w = raster->GetWidth();
    const int64_t h = raster->GetHeight();
    std::vector<double> out(static_cast<size_t>(w * h));
    // Sixteen bytes hold even a pixel of two doubles.
    std::vector<unsigned char> raw(16);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            // The stored value, not the one the display gradient shows.
            std::fill(raw.begin(), raw.end(), 0);
            raster->GetPixel(static_cast<uint32_t>(band), 0, x, y, raw.data(), nullptr);
            out[static_cast<size_t>(y * w + x)] =
                ov::PixelToDouble(raw.data(), static_cast<uint32_t>(raster->GetPixelType(band)));
        }
    return out;
}

// Writes straight into the band's record; pixel values stay as they are.
inline void SetDisplayRange(Ckor_Raster* raster, int band, double lo, double hi)
{
    RE_BAND_IMAGE_INFO* record = raster->GetImageInfo()->GetBand(band);
    record->displayMinimum = lo;
    record->displayMaximum = hi;
}
