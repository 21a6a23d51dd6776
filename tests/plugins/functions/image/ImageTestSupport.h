/*
 * Builds a small application in memory in which the image commands can run on made-up rasters
 * without the real main window. ImageWorld ties an application, a fake frame and a document
 * together through CKOR, registers the commands and collects message texts instead of showing
 * boxes. A test adds rasters, runs a command by name and then reads the pixels, the undo steps and
 * the messages. The parts point at each other, so the order in which they are made and destroyed
 * matters.
 */
#pragma once
// What the image plug-in's tests share: an application with settings and the function registry
// holding the plug-in's 16 records, a main frame that counts progress and answers Esc on a
// chosen poll, a document with layers and an undo history, raster layers made to order and
// filled from a function, band values read back, and a QApplication for the dialogs.

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "../../../raster/RasterLayerSupport.h"
#include "CommandTable.h"
#include "ImageCommon.h"
#include "context/Functions.h"
#include "core/Attributes.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "document/OrvDoc.h"
#include "raster/Gradient.h"
#include "raster/PixelTypes.h"
#include "raster/ViewBand.h"
#include "registry/ObjectInfo.h"

inline QApplication* ImageTestQt()
{
    // QApplication keeps references to argc and argv for its whole life, so they are static like
    // the application itself, which is created on the first call and never deleted.
    static int argc = 1;
    static char name[] = "test_image";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

class ImageFrame : public FakeFrame {
public:
    // Not owned: ImageWorld sets it and clears it before the document is destroyed.
    Ckor_Document* document = nullptr;
    Ckor_Document* GetActiveDocument() override { return document; }
};

class ImageDoc : public COrvDoc {
public:
    using COrvDoc::COrvDoc;

protected:
    // Left empty because the unique_ptr in ImageWorld owns the document and decides when it ends.
    void FrameworkClose() override {}
};

using BandValueFn = std::function<double(int band, int64_t x, int64_t y)>;

struct ImageWorld {
    ImageWorld()
    {
        ImageTestQt();
        frame.app = &app;
        frame.bar = true;
        doc = std::make_unique<ImageDoc>(&kor);
        doc->OnNewDocument();
        frame.document = doc.get();
        app.Functions().SetContext(kor);
        // The table is a 4-byte head followed by the records. Dividing by sizeof(int) may round
        // down by up to 3 bytes; the 4 extra ints cover that and the head.
        std::vector<int> table(imagefx::kImageCommandCount * sizeof(OV_FUNCTION_IDENTIFY) / sizeof(int) + 4);
        imagefx::FillCommandTable(table.data());
        const auto* bytes = reinterpret_cast<const char*>(table.data());
        for (int i = 0; i < imagefx::kImageCommandCount; ++i) {
            OV_FUNCTION_IDENTIFY record;
            // Records start at byte 4 and may be misaligned for their wider members, so each is
            // copied out before use.
            std::memcpy(&record, bytes + 4 + i * sizeof(OV_FUNCTION_IDENTIFY), sizeof(record));
            app.Functions().RegisterFunction(nullptr, &record, 0);
        }
        // The hook is global and captures this, so the destructor has to remove it; otherwise a
        // later message would write into a dead object.
        imagefx::SetMessageBoxHook([this](const std::string& text) { messages.push_back(text); });
    }
    ~ImageWorld()
    {
        imagefx::SetMessageBoxHook(nullptr);
        frame.document = nullptr;
        doc.reset();
    }
    // A copy would hold a CKOR that points into the original, and the hook would still serve only
    // the original.
    ImageWorld(const ImageWorld&) = delete;
    ImageWorld& operator=(const ImageWorld&) = delete;

    // A raster layer of `bands` bands, every band an edit band and in the edit group, made
    // active; one map unit per pixel with the upper-left pixel centre at (0.5, height - 0.5).
    int AddRaster(int64_t width, int64_t height, int bands, uint32_t type, int mode = OV_COLOR_GRAY,
                  const BandValueFn& value = nullptr)
    {
        auto description = MakeDescription(&app, width, height, bands, type, mode);
        CGeoInfo* geo = description->GetGeoInfoA();
        geo->pixelWidth = geo->pixelHeight = 1;
        // Centres lie half a pixel inside the edges, so the raster covers 0 to width and 0 to
        // height.
        geo->upperLeftX = 0.5;
        geo->upperLeftY = static_cast<double>(height) - 0.5;
        geo->CheckLowerRight(width, height);
        Ckor_Raster* made = Ckor_Raster::NewRaster(description.get(), nullptr);
        if (!made)
            return -1;
        COV_ObjectInfo info(&app, "PLAIN", -1);
        Ckor_Layers* layers = doc->GetLayers();
        const int index = layers->AddLayer(&info, 0);
        if (index < 0 || layers->GetLayer(index)->SetLayerObject(static_cast<CRasterChif*>(made)) != 1) {
            // Until SetLayerObject succeeds, the raster belongs to this method and is deleted
            // here; after that the layer keeps it.
            Ckor_Raster::DeleteRaster(made);
            return -1;
        }
        for (int b = 0; b < bands; ++b)
            made->SetEditBand(b, 1);
        layers->SetLayerActive(index, 0);
        // The first layer is the edit layer; every layer joins its group.
        if (layers->GetNumFirstEditLayer() < 0)
            static_cast<CLayer*>(layers->GetLayer(index))->SetEdit(1, 0);
        if (Ckor_AttributeValue* group = layers->GetLayer(index)->GetAttributes()->Item("Группа"))
            group->SetBool(1, 0);
        if (value)
            Fill(made, value);
        return index;
    }

    // Looked up on each call, because a command may put a different raster object into the layer.
    Ckor_Raster* Raster(int index) { return Ckor_Layer::GetRaster(doc->GetLayers()->GetLayer(index)); }
    // The history holds one item before any command has run, so that one is taken off.
    int Steps() { return doc->History().GetItemsCount() - 1; }

    bool Run(const char* key, OV_PARAM* param = nullptr)
    {
        const int index = app.Functions().GetFuncIndexByName(key);
        // An unknown name gives false and never reaches DoFunction with a negative index.
        return index >= 0 && app.Functions().DoFunction(index, param, 0);
    }

    // Writes every pixel (complex: real part, imaginary 0) and rebuilds the levels.
    static void Fill(Ckor_Raster* raster, const BandValueFn& value)
    {
        const int64_t w = raster->GetWidth(), h = raster->GetHeight();
        const int64_t bw = raster->GetBlockWidth(), bh = raster->GetBlockHeight();
        for (int b = 0; b < raster->GetImageInfo()->GetBandCount(); ++b) {
            const auto type = static_cast<uint32_t>(raster->GetPixelType(b));
            const int ps = raster->GetPixelSize(b);
            const COV_Point64 n = raster->GetNumberBlocks(static_cast<uint32_t>(b), 0);
            for (int64_t row = 0; row < n.y; ++row)
                for (int64_t col = 0; col < n.x; ++col) {
                    char* p = raster->Get_lpBlock(static_cast<uint32_t>(b), 0, col, row);
                    for (int64_t y = 0; p && y < bh; ++y)
                        for (int64_t x = 0; x < bw; ++x) {
                            // Blocks at the right and bottom may reach past the raster. With
                            // blocks of 256, a width of 300 leaves columns 300 to 511 of the
                            // second block outside; they are set to 0 and the function is not
                            // asked for them.
                            const int64_t gx = col * bw + x, gy = row * bh + y;
                            ov::DoubleToPixel(gx < w && gy < h ? value(b, gx, gy) : 0.0, p + (y * bw + x) * ps, type);
                        }
                    // Each block is released before the next is fetched, so a large raster need
                    // not stay in memory as a whole.
                    raster->ReleaseLPBlock(static_cast<uint32_t>(b), 0, col, row);
                }
        }
        raster->UpdateImage(-1, false);
    }

    // Declaration order matters: kor takes the addresses of app and frame, and doc that of kor.
    // Members are destroyed in reverse, so nothing outlives what it points to.
    LayerApp app;
    ImageFrame frame;
    CKOR kor{&app, &frame};
    std::unique_ptr<ImageDoc> doc;
    std::vector<std::string> messages;
};

// The stored values of a band, row by row (complex: `imaginary` picks the second part).
inline std::vector<double> BandValues(Ckor_Raster* raster, int band, bool imaginary = false)
{
    const int64_t w = raster->GetWidth(), h = raster->GetHeight();
    const auto type = static_cast<uint32_t>(raster->GetPixelType(band));
    std::vector<double> out(static_cast<size_t>(w * h));
    // Sixteen bytes hold the largest pixel read here, a complex value of two doubles.
    alignas(16) unsigned char raw[16];
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            // Cleared for each pixel, so that one GetPixel does not fill reads as 0 and not as its
            // neighbour.
            std::memset(raw, 0, sizeof(raw));
            raster->GetPixel(static_cast<uint32_t>(band), 0, x, y, raw, nullptr);
            double v;
            if (type == OV_PIXEL_CFLOAT) {
                float f[2];
                std::memcpy(f, raw, sizeof(f));
                v = imaginary ? f[1] : f[0];
            } else if (type == OV_PIXEL_CDOUBLE) {
                double d[2];
                std::memcpy(d, raw, sizeof(d));
                v = imaginary ? d[1] : d[0];
            } else {
                v = ov::PixelToDouble(raw, type);
            }
            out[static_cast<size_t>(y * w + x)] = v;
        }
    return out;
}

inline void SetDisplayRange(Ckor_Raster* raster, int band, double lo, double hi)
{
    // Changes the band's record in place; the pixels stay as they are and nothing is redrawn.
    RE_BAND_IMAGE_INFO* record = raster->GetImageInfo()->GetBand(band);
    record->displayMinimum = lo;
    record->displayMaximum = hi;
}
