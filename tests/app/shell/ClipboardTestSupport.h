#pragma once
// What the clipboard tests share: an application whose main frame is the program's own (with
// its clipboard object) over real documents with layer lists and undo histories; a stand-in of
// the raster command "CopyRASTER com" that keeps the command's program-call contract; and
// rasters, selections, text items and control points made to order.

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FrameTestSupport.h"
#include "ServicesApp.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "core/PolygonD.h"
#include "document/OrvDoc.h"
#include "document/Selection.h"
#include "geo/GeoInfo.h"
#include "raster/CopyRasterArguments.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"
#include "shell/Clipboard.h"
#include "shell/MainWindow.h"
#include "styles/StyleManager.h"

namespace cliptest {

class KeptDoc : public COrvDoc {
public:
    using COrvDoc::COrvDoc;

protected:
    void FrameworkClose() override {}
};

// The argument object of the stand-in command.
class CopyArgs : public ICarg_CopyRaster {
public:
    void SetSelectionLayer(Ckor_Layer* layer) override { selection = layer; }
    Ckor_Layer* GetSelectionLayer() override { return selection; }
    Ckor_Layer* selection = nullptr;
};

// What the stand-in command saw on its last run.
struct CommandLog {
    int runs = 0;
    Ckor_Layer* selection = nullptr;
    intptr_t cut = 0;
    int32_t callMode = -1;
    bool fail = false;
};

inline CommandLog& Log()
{
    static CommandLog log;
    return log;
}

// The pixel rectangle (inclusive) of the selection layer's georeference in the raster, clamped
// to the image; the whole image without a selection.
inline COV_Rect64 AreaOf(CRasterChif* source, Ckor_Layer* selection)
{
    const int64_t w = source->GetWidth();
    const int64_t h = source->GetHeight();
    COV_Rect64 r(0, 0, w - 1, h - 1);
    CGeoInfo* geo = selection && selection->GetObjectA() && selection->GetObjectA()->GetObjectInfo()
                        ? selection->GetObjectA()->GetObjectInfo()->GetGeoInfoA()
                        : nullptr;
    if (!geo)
        return r;
    const tagOV_MAPCOORDINATE ul = geo->GetUpperLeftCenter();
    const tagOV_MAPCOORDINATE lr = geo->GetLowerRightCenter();
    const COV_Rect3DD g(ul.x, ul.y, lr.x, lr.y);
    COV_Rect64 p;
    source->Info()->GetPixelRect(&g, &p);
    r.left = std::max<int64_t>(p.left, 0);
    r.top = std::max<int64_t>(p.top, 0);
    r.right = std::min<int64_t>(p.right, w - 1);
    r.bottom = std::min<int64_t>(p.bottom, h - 1);
    return r;
}

// "CopyRASTER com": the selection's area of the source raster as a new raster that belongs to no
// document; with the second word 1 and a source in edit mode, the area of the source is set to
// 0 and the layer marked modified.
inline bool CopyRasterCom(CKOR*, OV_PARAM* param)
{
    if (!param || param->message != 2000011)
        return false;
    CommandLog& log = Log();
    ++log.runs;
    auto* layer = static_cast<Ckor_Layer*>(param->object);
    auto* args = dynamic_cast<CopyArgs*>(param->arguments);
    log.selection = args ? args->selection : nullptr;
    log.cut = param->lParam;
    log.callMode = param->callMode;
    param->object = nullptr;
    Ckor_Raster* raster = Ckor_Layer::GetRaster(layer);
    if (!raster || log.fail)
        return false;
    auto* source = static_cast<CRasterChif*>(raster);
    const COV_Rect64 r = AreaOf(source, log.selection);
    if (r.right < r.left || r.bottom < r.top)
        return false;
    COV_ImageInfo description(source->GetApp());
    description.Init(source->Info(), 0);
    description.SetImageSize(r.right - r.left + 1, r.bottom - r.top + 1);
    if (CGeoInfo* geo = description.GetGeoInfoA()) {
        geo->upperLeftX += static_cast<double>(r.left) * geo->pixelWidth;
        geo->upperLeftY -= static_cast<double>(r.top) * geo->pixelHeight;
        geo->CheckLowerRight(r.right - r.left + 1, r.bottom - r.top + 1);
    }
    Ckor_Raster* copy = Ckor_Raster::NewRaster(&description, nullptr);
    if (!copy)
        return false;
    if (!raster->CopyRaster(copy, COV_Point64(0, 0), COV_Point64(r.right - r.left + 1, r.bottom - r.top + 1),
                            COV_Point64(r.left, r.top), true, false)) {
        Ckor_Raster::DeleteRaster(copy);
        return false;
    }
    if (param->lParam == 1 && raster->IsModeEdit()) {
        const int64_t bw = raster->GetBlockWidth();
        const int64_t bh = raster->GetBlockHeight();
        for (int band = 0; band < source->GetBandCount(); ++band)
            for (int64_t y = r.top; y <= r.bottom; ++y)
                for (int64_t x = r.left; x <= r.right; ++x) {
                    char* p = raster->Get_lpBlock(static_cast<uint32_t>(band), 0, x / bw, y / bh);
                    if (p)
                        std::memset(p + ((y % bh) * bw + x % bw) * raster->GetPixelSize(band), 0,
                                    static_cast<size_t>(raster->GetPixelSize(band)));
                    raster->ReleaseLPBlock(static_cast<uint32_t>(band), 0, x / bw, y / bh);
                }
        layer->SetModified(1);
    }
    param->object = copy;
    return true;
}

inline Ckor_Arguments* MakeCopyArgs(CKOR*, int)
{
    return new CopyArgs;
}

// An application with the program's main frame and real documents.
class ClipApp : public ServicesApp {
public:
    ClipApp()
    {
        FrameTestApp();
        frame = std::make_unique<CMainFrame>(this);
        frame->GetClipboard()->Init(frame.get());
        Log() = CommandLog{};
    }
    ~ClipApp() override
    {
        documents.clear();
        frame.reset();
    }

    Ckor_MainFrame* GetMainFrame() override { return frame.get(); }
    COV_ManagerVectorStyle* GetStyleManager() override { return styles.get(); }
    CClipboard& Clipboard() { return *frame->GetClipboard(); }

    void RegisterCopyCommand()
    {
        OV_FUNCTION_IDENTIFY r = MakeRecord("CopyRASTER com");
        r.execute = &CopyRasterCom;
        r.createArguments = &MakeCopyArgs;
        functions->RegisterFunction(nullptr, &r, 0);
    }

    // A new document that the frame sees; the first one made is the active one.
    KeptDoc* NewDocument()
    {
        docs.push_back(std::make_unique<KeptDoc>(GetKor()));
        docs.back()->OnNewDocument();
        documents.push_back(0);
        return docs.back().get();
    }
    // Makes `document` the one the frame answers as active.
    void Activate(KeptDoc* document)
    {
        for (size_t i = 0; i < docs.size(); ++i)
            if (docs[i].get() == document && i != 0)
                std::swap(docs[0], docs[i]);
    }

    // Made first and gone last: the documents' vector layers hold its default styles.
    std::unique_ptr<CManagerVectorStyle> styles = std::make_unique<CManagerVectorStyle>();
    std::unique_ptr<CMainFrame> frame;
    std::vector<std::unique_ptr<KeptDoc>> docs;

protected:
    int GetDocumentCount() override { return static_cast<int>(docs.size()); }
    Ckor_Document* GetDocumentAt(int index) override { return docs[static_cast<size_t>(index)].get(); }
};

// 100 m pixels from (500000, 4600000).
inline std::unique_ptr<COV_ImageInfo> RasterDescription(Ckor_MainApp* app, int64_t width, int64_t height, int bands,
                                                        int alpha = 0)
{
    auto d = std::make_unique<COV_ImageInfo>(app);
    d->Init(static_cast<unsigned long>(bands), OV_PIXEL_UCHAR, -1, alpha);
    d->SetImageSize(width, height);
    CGeoInfo* geo = d->InitGeoInfo();
    geo->pixelWidth = 100;
    geo->pixelHeight = 100;
    geo->upperLeftX = 500050;
    geo->upperLeftY = 4599950;
    geo->CheckLowerRight(width, height);
    return d;
}

inline uint8_t Pattern(int band, int64_t x, int64_t y)
{
    return static_cast<uint8_t>(band * 50 + x * 3 + y * 7);
}

inline double Pixel(Ckor_Raster* raster, int band, int64_t x, int64_t y)
{
    alignas(16) unsigned char pixel[16] = {};
    if (!raster->GetPixel(static_cast<uint32_t>(band), 0, x, y, pixel, nullptr))
        return -1;
    return ov::PixelToDouble(pixel, static_cast<uint32_t>(raster->GetPixelType(band)));
}

// A raster layer in edit mode, its bands filled with Pattern; its index.
inline int AddRasterLayer(ClipApp& app, Ckor_Document* document, int64_t width, int64_t height, int bands = 3)
{
    auto d = RasterDescription(&app, width, height, bands);
    Ckor_Layers* layers = document->GetLayers();
    const int index = layers->AddLayer(d.get(), 0);
    if (index < 0)
        return index;
    Ckor_Raster* raster = Ckor_Layer::GetRaster(layers->GetLayer(index));
    if (!raster->IsModeEdit())
        raster->RasterToEditMode(false, false);
    const int64_t bw = raster->GetBlockWidth();
    const int64_t bh = raster->GetBlockHeight();
    for (int band = 0; band < bands; ++band)
        for (int64_t y = 0; y < height; ++y)
            for (int64_t x = 0; x < width; ++x) {
                char* p = raster->Get_lpBlock(static_cast<uint32_t>(band), 0, x / bw, y / bh);
                if (p)
                    p[(y % bh) * bw + x % bw] = static_cast<char>(Pattern(band, x, y));
                raster->ReleaseLPBlock(static_cast<uint32_t>(band), 0, x / bw, y / bh);
            }
    layers->SetLayerEdit(index, 1, 0);
    return index;
}

// A selection layer with one rectangle; its description's georeference covers the rectangle.
inline int AddSelectionLayer(Ckor_Document* document, double x1, double y1, double x2, double y2, int visible = 1)
{
    Ckor_Layers* layers = document->GetLayers();
    COV_SelectionInfo info(document->GetApp());
    const int index = layers->AddLayer(&info, 0);
    if (index < 0)
        return index;
    auto* selection = dynamic_cast<CSelectionLayer*>(Ckor_Layer::GetSelection(layers->GetLayer(index)));
    COV_PolygonD polygon;
    const tagOV_POINT3DD corners[4] = {{x1, y1, 0}, {x2, y1, 0}, {x2, y2, 0}, {x1, y2, 0}};
    polygon.AddPoints(corners, 4);
    selection->Add(&polygon, 0);
    selection->UpdateSelections();
    layers->SetLayerActive(index, 0);
    layers->SetLayerVisible(index, visible, 0);
    return index;
}

}  // namespace cliptest
