// Pictures across the clipboard: a packed DIB pasted as a new raster layer, the selected area
// of the active raster layer placed as a DIB, and the memory test of that image copy.
#include <cmath>
#include <cstring>

#include "context/Document.h"
#include "context/History.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "geo/GeoInfo.h"
#include "platform/SysInfo.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"
#include "shell/Clipboard.h"
#include "shell/ProgramStrings.h"

namespace ov {

namespace {

// The largest image the image copy places (its 32-bit form).
constexpr double kMaxImageBytes = 268435456.0;

}  // namespace

// Whether every colour-table entry of a DIB of at most 8 bits is grey.
bool GreyTable(const void* dib)
{
    const auto* p = static_cast<const unsigned char*>(dib);
    uint32_t header;
    std::memcpy(&header, p, 4);
    // Any header size other than 40, 108 or 124 is read as the 12-byte form, whose table entries
    // take three bytes instead of four. The third entry thus starts at 40 + 2 * 4 = 48 after a
    // 40-byte header and at 12 + 2 * 3 = 18 after a 12-byte one.
    const bool core = header != 40 && header != 108 && header != 124;
    const unsigned char* table = p + (core ? 12 : header);
    const int step = core ? 3 : 4;
    const uint32_t count = DIBNumColors(dib);
    // A count of 0 skips the loop and gives true, so the answer means something only for a DIB
    // that has a table.
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* e = table + i * static_cast<uint32_t>(step);
        if (e[0] != e[1] || e[1] != e[2])
            return false;
    }
    return true;
}

// Tells whether the 32-bit form of the overlap stays below both limits. An overlap 100.5 wide and
// 50 high with pixels of 0.5 gives 201 columns and 100 rows, so 201 * 100 * 4 = 80400 bytes.
int ImageCopyFits(const ClipRect& meet, double pixelWidth, double pixelHeight, double available)
{
    // A pixel size of 0 or one that is not a number would make the count meaningless.
    if (!(pixelWidth > 0) || !(pixelHeight > 0) || !std::isfinite(pixelWidth) || !std::isfinite(pixelHeight))
        return 0;
    // The corners may come in either order, hence the absolute value; a part of a pixel at the
    // edge is dropped.
    const double rows = std::trunc(std::fabs(meet.y2 - meet.y1) / pixelHeight);
    const double columns = std::trunc(std::fabs(meet.x2 - meet.x1) / pixelWidth);
    const double bytes = rows * columns * 4.0;
    // Finite sizes can still overflow here when the pixel size is tiny.
    if (!std::isfinite(bytes))
        return 0;
    // Both comparisons are strict: 8192 by 8192 pixels take exactly 268435456 bytes and are
    // refused.
    return bytes < available && bytes < kMaxImageBytes ? 1 : 0;
}

}  // namespace ov

// Builds a complete layer from the DIB outside the layer list, inserts it, and only then records
// it in the history. Arguments that cannot be used are turned down before anything is created, so
// the document is untouched by them.
int CClipboardExchange::PasteBitmap(int format, const ov::DibBlock& dib, Ckor_Document* document, int notify)
{
    Ckor_MainApp* app = object.App();
    if (!app || !app->IsMemAvailable(1) || format != OV_CF_DIB || !dib || !document)
        return 0;
    Ckor_Layers* layers = document->GetLayers();
    const int64_t width = DIBWidth(dib.get());
    const int64_t height = DIBHeight(dib.get());
    if (!layers || width <= 0 || height <= 0)
        return 0;
    // One grey band only for a picture whose every table colour is grey; colour pictures of
    // 1, 4 and 16 bits keep their three components.
    const auto* header = dib.get();
    uint32_t headerSize;
    std::memcpy(&headerSize, header, 4);
    uint16_t bitCount;
    // The 12-byte header holds 16-bit width and height, which puts the bit count at byte 10; the
    // longer headers hold 32-bit ones, which puts it at 14.
    std::memcpy(&bitCount, header + (headerSize == 12 ? 10 : 14), 2);
    const bool grey = bitCount <= 8 && DIBColorKind(dib.get()) == ov::DIB_KIND_GREY && ov::GreyTable(dib.get());
    const unsigned long bands = grey ? 1 : 3;

    COV_ImageInfo info(app);
    info.Init(bands, 1, -1, 1);
    info.SetImageSize(width, height);
    info.InitGeoInfo();
    if (headerSize == 40 || headerSize == 108 || headerSize == 124) {
        // Bytes 24 and 28 hold the resolution in pixels per metre, so 3780 becomes 37.8 per
        // centimetre. The 12-byte header has no such fields.
        int32_t x, y;
        std::memcpy(&x, header + 24, 4);
        std::memcpy(&y, header + 28, 4);
        info.SetPrintResolution(1, x / 100.0, y / 100.0);
        if (CGeoInfo* geo = info.GetGeoInfoA())
            geo->SetPixelFromResolutions(info.resolutionUnit, info.resolutionX, info.resolutionY);
    }
    Ckor_Layer* layer = layers->CreateLayer(&info);
    if (!layer)
        return 0;
    int edit = 1;
    if (Ckor_LayerObject* layerObject = layer->GetObjectA())
        layerObject->Init(app->GetKor(), &info, &edit);
    layer->SetName(layers->GenerateNewName(""), 0);
    Ckor_Raster* raster = Ckor_Layer::GetRaster(layer);
    int copied = 0;
    if (raster) {
        // Pictures without alpha show whole: the alpha band starts opaque.
        const int alpha = raster->GetViewBand() ? raster->GetViewBand()->GetBand(4) : -1;
        // The fill has to come before the copy, or it would cover alpha values the copy writes.
        if (alpha >= 0) {
            double opaque = 255.0;
            raster->FillBackground(alpha, -1, &opaque);
        }
        copied = raster->CopyRasterFromDib(dib.get(), COV_Point64(0, 0), COV_Point64(width, height), COV_Point64(0, 0),
                                           true);
    }
    const int firstEdit = layers->GetNumFirstEditLayer();
    // The new layer goes right above the first edited one: with that at index 2 it is inserted at
    // 3. Without an edited layer it is added by AddLayer.
    const int index = firstEdit >= 0 ? layers->InsertLayer(firstEdit + 1, layer, notify) : layers->AddLayer(layer, notify);
    if (index < 0) {
        // The list did not accept the layer, so it still belongs to this method and must be
        // deleted here.
        Ckor_Layers::DeleteLayer(layer);
        return 0;
    }
    layers->SetLayerEdit(index, 1, notify);
    // A failed pixel copy is dealt with only now, when the layer can be taken out through the
    // list; leaving before AddItem keeps the failed paste out of the history.
    if (!copied) {
        layers->RemoveLayer(index, 0, notify);
        return 0;
    }
    if (Ckor_History* history = document->GetHistory())
        history->AddItem(ov::ProgramString(409).c_str(), 0, index, static_cast<COV_Object*>(layer), notify, nullptr,
                         ov::ProgramResources(), 194);
    document->InvalidateViews(1, -1);
    return 1;
}

// Copies the selected area into a temporary raster, then that raster into a DIB. The format is set
// as soon as an active raster is found, so only a non-empty block tells the caller that the export
// worked.
ov::DibBlock CClipboardExchange::ExportImage(unsigned int* format)
{
    Ckor_Document* document = object.ActiveDocument();
    // Once the lock is held, failures must fall through to the unlock at the end instead of
    // returning.
    if (!document || !document->LockDocument(2, nullptr, -1, 0))
        return {};
    ov::DibBlock dib;
    Ckor_Layers* layers = document->GetLayers();
    const int active = layers ? layers->GetLayerActive("RASTER") : -1;
    Ckor_Layer* layer = active >= 0 ? layers->GetLayer(active) : nullptr;
    auto* source = layer ? dynamic_cast<CRasterChif*>(Ckor_Layer::GetRaster(layer)) : nullptr;
    ov::RasterArea area;
    if (source) {
        if (format)
            *format = OV_CF_DIB;
        Ckor_Raster* made = nullptr;
        if (ov::FindRasterArea(document, source, &area)
            && ov::RunCopyRaster(object.App(), layer, area.selectionLayer, 0, &made) && made) {
            auto* copy = static_cast<CRasterChif*>(made);
            Ckor_RasterViewBand* view = made->GetViewBand();
            const int alpha = view && view->GetBand(4) >= 0 ? 1 : 0;
            const int64_t width = copy->Info() ? copy->Info()->GetWidth(0) : 0;
            const int64_t height = copy->Info() ? copy->Info()->GetHeight(0) : 0;
            // The DIB takes int sizes, so the 64-bit ones are checked before they are narrowed.
            if (width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX) {
                dib = CreateDIBGlobal(static_cast<int>(width), static_cast<int>(height), ov::DIB_KIND_COLOR, alpha, 0);
                if (dib && !made->CopyRasterToDib(dib.get(), COV_Point64(0, 0), COV_Point64(width, height),
                                                  COV_Point64(0, 0), true))
                    dib = {};
            }
            Ckor_Raster::DeleteRaster(made);
        }
    }
    document->UnlockDocument(2, nullptr, -1);
    return dib;
}

// Measures the overlap of the active raster with the visible selection, or the whole raster
// without one, and lets ImageCopyFits compare it with the free physical memory. The document must
// not be null.
int CClipboard::ImageFitsInMemory(Ckor_Document* document)
{
    Ckor_Layers* layers = document->GetLayers();
    const int active = layers ? layers->GetLayerActive("RASTER") : -1;
    Ckor_Layer* layer = active >= 0 ? layers->GetLayer(active) : nullptr;
    Ckor_LayerObject* raster = layer && Ckor_Layer::GetRaster(layer) ? layer->GetObjectA() : nullptr;
    CGeoInfo* geo = raster && raster->GetObjectInfo() ? raster->GetObjectInfo()->GetGeoInfoA() : nullptr;
    if (!geo)
        return 0;
    const ov::ClipRect rasterRect = ov::RectOfGeo(geo);
    ov::ClipRect selection = rasterRect;
    // As the copy itself works: a hidden selection counts as none.
    const int selectIndex = layers->GetLayerActive("SELECT");
    if (selectIndex >= 0 && layers->IsLayerVisible(selectIndex)) {
        Ckor_LayerObject* object = layers->GetLayer(selectIndex)->GetObjectA();
        if (CGeoInfo* selectionGeo = object && object->GetObjectInfo() ? object->GetObjectInfo()->GetGeoInfoA() : nullptr)
            selection = ov::RectOfGeo(selectionGeo);
    }
    ov::ClipRect meet;
    if (!ov::IntersectClipRects(rasterRect, selection, &meet))
        return 0;
    const tagOV_PIXELSIZE pixel = geo->GetPixelSize();
    return ov::ImageCopyFits(meet, pixel.width, pixel.height, static_cast<double>(ov::GetMemoryStatus().availablePhysical));
}
