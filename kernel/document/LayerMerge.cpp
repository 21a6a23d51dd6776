// Merging layers into a new layer, rasterising a layer in place and making a raster copy of a
// layer: the document's members, and the description of the merged raster.

#include "document/LayerMerge.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "context/Document.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "core/AttributesCollection.h"
#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterChif.h"
#include "raster/RasterProcs.h"
#include "raster/ViewBand.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"

namespace {

constexpr int kMergeTextId = 21;
constexpr uint32_t kDefaultBackground = 0xA87640;

// Null until a worker is installed. Being atomic, it can be replaced while a merge runs; MergeList
// loads it once and uses that one value for the whole column step.
std::atomic<ov::VectorColumnsMerge> g_columnsMerge{nullptr};

// The raster onto raster worker is the raster layer's merge from the moment the kernel loads.
const bool g_installed = (ov::SetRasterLayerMerge(&ov::MergeRasterOntoRaster), true);

bool Finite(double v)
{
    return std::isfinite(v);
}

bool PositiveFinite(double v)
{
    return std::isfinite(v) && v > 0.0;
}

CRasterChif* RasterOf(Ckor_Layer* layer)
{
    return static_cast<CRasterChif*>(Ckor_Layer::GetRaster(layer));
}

// Union of rectangles in map units with y growing upwards, so top is the larger value. The any
// flag tells an empty union from one that lies at zero. Adding (0, 10, 20, 0) and then (-5, 4, 8,
// -2) gives left -5, top 10, right 20, bottom -2.
struct Extent {
    bool any = false;
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    void Add(double l, double t, double r, double b)
    {
        // One NaN or infinity would spoil the whole union, so such a rectangle is dropped
        // entirely.
        if (!Finite(l) || !Finite(t) || !Finite(r) || !Finite(b))
            return;
        const double x0 = std::min(l, r), x1 = std::max(l, r);
        const double y0 = std::min(t, b), y1 = std::max(t, b);
        if (!any) {
            left = x0;
            right = x1;
            bottom = y0;
            top = y1;
            any = true;
            return;
        }
        left = std::min(left, x0);
        right = std::max(right, x1);
        bottom = std::min(bottom, y0);
        top = std::max(top, y1);
    }
};

// The background colour's components in the colour mode (0..1).
void BackgroundComponents(Ckor_MainApp* app, int mode, double out[4])
{
    uint32_t colour = kDefaultBackground;
    if (Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr)
        if (Ckor_AttributeValue* item = settings->Item("Общие", "Цвет фона"))
            colour = static_cast<uint32_t>(item->GetInt());
    // Red sits in the lowest byte: the default 0xA87640 gives red 64, green 118 and blue 168, each
    // divided by 255.
    const double r = (colour & 0xFF) / 255.0;
    const double g = ((colour >> 8) & 0xFF) / 255.0;
    const double b = ((colour >> 16) & 0xFF) / 255.0;
    out[0] = out[1] = out[2] = out[3] = 0.0;
    if (mode == OV_COLOR_GRAY) {
        // Grey is the plain average without luminance weights; the default colour gives about
        // 0.458.
        out[0] = (r + g + b) / 3.0;
        return;
    }
    RASTER_BLEND_DATA p{};
    p.colorMode = OV_COLOR_RGB;
    p.channelCount = 3;
    p.channel[0] = r;
    p.channel[1] = g;
    p.channel[2] = b;
    CRasterPROCS::PointerConvertProc(OV_COLOR_RGB, mode)(&p);
    for (int i = 0; i < 4; ++i)
        out[i] = p.channel[i];
}

std::string MergeText(Ckor_MainFrame* frame, const std::string& layerName)
{
    std::string text = "Объединение слоя %s...";
    if (frame)
        if (const ov::ResourceModule* module = frame->GetInstance())
            if (const char* found = module->Find(kMergeTextId))
                text = found;
    // The limit is 256 bytes, not characters. The cut steps back over UTF-8 continuation bytes, so
    // a two-byte letter at bytes 255 and 256 is dropped whole and the name ends at 255 bytes.
    std::string name = layerName;
    if (name.size() > 256) {
        size_t cut = 256;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    // Only the first placeholder is replaced, and by plain text substitution, so percent signs
    // inside a layer name do no harm. A text without the placeholder is shown as it is.
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, name);
    return text;
}

// The merge itself (steps 1 to 7); the new layer or null.
Ckor_Layer* MergeList(CKOR* kor, Ckor_Layers* list, const std::vector<Ckor_Layer*>& layers, int progress,
                      const char* className)
{
    Ckor_MainApp* app = kor ? kor->GetApp() : nullptr;
    // An empty list is accepted only with a class name, because otherwise the class is read from
    // the first layer.
    if (!app || (layers.empty() && !className))
        return nullptr;
    Ckor_RegisterClasses* classes = app->GetRegisterClasses();
    if (!classes)
        return nullptr;
    Ckor_RegisterClass* registered = nullptr;
    if (className) {
        registered = classes->GetClass(className);
    } else {
        // Without a class name the layers' common class is kept, and the first layer that differs
        // turns the result into a raster: two vector layers stay vector, a vector and a raster
        // layer give a raster.
        registered = layers.front()->GetRegisterClass();
        for (Ckor_Layer* layer : layers)
            if (layer->GetRegisterClass() != registered) {
                registered = classes->GetClass("RASTER");
                break;
            }
    }
    if (!registered)
        return nullptr;
    const bool raster = Ckor_RegisterClass::IsClass(registered, "RASTER");
    // The description belongs to this function until the end; each return after this point that
    // follows a successful creation has to release it.
    COV_ObjectInfo* info = COV_ObjectInfo::CreateObjectInfo(app, static_cast<CRegisterClass*>(registered));
    if (!info)
        return nullptr;
    bool described = true;
    // A raster needs its size, bands and georeference before the layer can be created, so a failed
    // description ends the merge here. Other classes start with just an initialised georeference.
    if (raster) {
        auto* image = dynamic_cast<COV_ImageInfo*>(info);
        described = image && ov::DescribeMergedRaster(app, layers, image);
    } else {
        info->InitGeoInfo();
    }
    // The layer outlives this call: it keeps the application's own context, never the caller's
    // (often a local of the document's members).
    CKOR* layerKor = app->GetKor() ? app->GetKor() : kor;
    Ckor_Layer* merged = described ? Ckor_Layer::CreateLayer(layerKor, list, info) : nullptr;
    if (!merged) {
        info->DeleteObject();
        return nullptr;
    }
    Ckor_MainFrame* frame = kor->GetMainFrame();
    const int levels = static_cast<int>(layers.size());
    // The same condition guards EndProgress below, so the two calls stay paired, also after a
    // cancel.
    if (progress && frame && levels > 0)
        frame->StartProgress(levels);
    if (raster) {
        // The fill must come before the first PutToLayer, since the sources are blended onto what
        // the target already holds.
        if (Ckor_Raster* target = Ckor_Layer::GetRaster(merged))
            target->FillBackground(-1, 0, nullptr);
    } else if (Ckor_RegisterClass::IsClass(registered, "VECTOR")) {
        // Columns of all vector sources go into the target's table before any content is put
        // there. Layers that hold no vector object are passed over.
        if (const ov::VectorColumnsMerge columns = g_columnsMerge.load())
            for (Ckor_Layer* layer : layers)
                if (Ckor_Layer::GetVector(layer))
                    columns(merged->GetObjectA(), layer->GetObjectA());
    }
    bool cancelled = false;
    // Layers are put in list order, so in a raster target a later layer is blended onto the result
    // of the earlier ones.
    for (Ckor_Layer* layer : layers) {
        Ckor_LayerObject* object = layer->GetObjectA();
        if (!object)
            continue;
        if (progress && frame)
            frame->SetMessageBarText(MergeText(frame, layer->GetLayerName()), 3);
        const int result = object->PutToLayer(merged, progress);
        if (progress && frame)
            frame->SetMessageBarText(std::string(), 3);
        // Only 2, a cancel, stops the loop. A source that returns 0 adds nothing and the merge
        // goes on with the next one.
        if (result == 2) {
            cancelled = true;
            break;
        }
    }
    if (progress && frame && levels > 0)
        frame->EndProgress(levels);
    // A cancelled merge leaves no half-filled layer behind: the new layer is deleted and the
    // caller gets null.
    if (cancelled) {
        Ckor_Layers::DeleteLayer(merged);
        info->DeleteObject();
        return nullptr;
    }
    // The image is refreshed once, after all sources are in, rather than after each layer.
    if (raster)
        if (Ckor_Raster* target = Ckor_Layer::GetRaster(merged))
            static_cast<CRasterChif*>(target)->UpdateImage(-1, true, false);
    info->DeleteObject();
    return merged;
}

// Blend mode 0 and opacity 100 on the layer, with the notify flag.
void PlainBlend(Ckor_Layer* layer, int notify)
{
    // Callers take a SavedBlend before this call, because the old values are overwritten here. An
    // attribute the layer lacks is skipped.
    if (Ckor_Attributes* attributes = layer->GetAttributes()) {
        if (Ckor_AttributeValue* mode = attributes->Item("Режим наложения"))
            mode->SetInt(0, notify);
        if (Ckor_AttributeValue* opacity = attributes->Item("Непрозрачность"))
            opacity->SetInt(100, notify);
    }
}

// The two values back as they were.
struct SavedBlend {
    // The flags record which attributes existed at the time of saving, so that Restore never
    // writes a default into one that was not there.
    bool hasMode = false;
    bool hasOpacity = false;
    int mode = 0;
    int opacity = 100;

    // Must be constructed before PlainBlend runs, or it would save the plain values instead of the
    // layer's own.
    explicit SavedBlend(Ckor_Layer* layer)
    {
        if (Ckor_Attributes* attributes = layer->GetAttributes()) {
            if (Ckor_AttributeValue* item = attributes->Item("Режим наложения")) {
                hasMode = true;
                mode = item->GetInt();
            }
            if (Ckor_AttributeValue* item = attributes->Item("Непрозрачность")) {
                hasOpacity = true;
                opacity = item->GetInt();
            }
        }
    }
    void Restore(Ckor_Layer* layer, int notify) const
    {
        if (Ckor_Attributes* attributes = layer->GetAttributes()) {
            if (Ckor_AttributeValue* item = attributes->Item("Режим наложения"); item && hasMode)
                item->SetInt(mode, notify);
            if (Ckor_AttributeValue* item = attributes->Item("Непрозрачность"); item && hasOpacity)
                item->SetInt(opacity, notify);
        }
    }
};

}  // namespace

namespace ov {

// Passing null removes the worker, and merges that start the column step later then skip it.
void SetVectorColumnsMerge(VectorColumnsMerge merge)
{
    g_columnsMerge.store(merge);
}

int64_t MergedPixelCount(double extent, double pixelSize)
{
    if (!PositiveFinite(pixelSize) || !Finite(extent))
        return -1;
    // The absolute value makes the order of the two edges irrelevant. Dividing by a tiny pixel
    // size can overflow to infinity, which the next check refuses.
    const double q = std::fabs(extent) / pixelSize;
    if (!std::isfinite(q))
        return -1;
    const double nearest = std::round(q);
    // The tolerance absorbs rounding in the division: 0.3 over 0.1 comes out just below 3 and
    // would truncate to 2, but counts as 3. A real fraction is cut, so 10.7 gives 10.
    const double n = std::fabs(q - nearest) <= 1e-6 ? nearest : std::trunc(q);
    // The upper bound is 2^63, the first double that no longer fits int64_t; converting it would
    // be undefined behaviour.
    if (n < 1.0 || n >= 9223372036854775808.0)
        return -1;
    return static_cast<int64_t>(n);
}

bool DescribeMergedRaster(Ckor_MainApp* app, const std::vector<Ckor_Layer*>& layers, COV_ImageInfo* out)
{
    if (!out)
        return false;
    // The georeference starts as a copy of the first one there is.
    const CGeoInfo* first = nullptr;
    if (!layers.empty())
        if (CRasterChif* r = RasterOf(layers.front()); r && r->GetGeoInfoA())
            first = r->GetGeoInfoA();
    // When the first layer gives no raster georeference, the first layer in list order whose
    // object has one is used.
    for (size_t i = 0; !first && i < layers.size(); ++i)
        if (Ckor_LayerObject* object = layers[i]->GetObjectA())
            first = object->GetGeoInfoA();

    Extent extent;
    double pixelWidth = 0.0;
    double pixelHeight = 0.0;
    bool anyRaster = false;
    double otherWidth = 0.0;
    double otherHeight = 0.0;
    int pixelType = 1;
    for (Ckor_Layer* layer : layers) {
        Ckor_LayerObject* object = layer->GetObjectA();
        if (!object)
            continue;
        // A raster without a usable georeference is left out completely: it affects neither the
        // extent, nor the pixel size, nor the pixel type.
        if (CRasterChif* r = RasterOf(layer)) {
            const CGeoInfo* geo = r->GetGeoInfoA();
            if (!geo || !PositiveFinite(geo->pixelWidth) || !PositiveFinite(geo->pixelHeight))
                continue;
            // Point pixels, the far corner moved out by a pixel: the extent covers whole pixels.
            double l = geo->upperLeftX, t = geo->upperLeftY, rr = geo->lowerRightX, b = geo->lowerRightY;
            // For area pixels the corners move by half a pixel first. With pixel width 10 and
            // corners at 100 and 190, the edges become 95 and 195 after the extra pixel is added,
            // which is 10 pixels; point pixels give 100 to 200, also 10.
            if (geo->pixelKind == OV_PIXEL_AREA) {
                l -= geo->pixelWidth / 2;
                t += geo->pixelHeight / 2;
                rr -= geo->pixelWidth / 2;
                b += geo->pixelHeight / 2;
            }
            extent.Add(l, t, rr + geo->pixelWidth, b - geo->pixelHeight);
            // The finest pixel size wins, separately on each axis: sources of 0.5 and 2 give 0.5.
            pixelWidth = anyRaster ? std::min(pixelWidth, geo->pixelWidth) : geo->pixelWidth;
            pixelHeight = anyRaster ? std::min(pixelHeight, geo->pixelHeight) : geo->pixelHeight;
            anyRaster = true;
            COV_ImageInfo* info = r->Info();
            Ckor_RasterViewBand* view = r->GetViewBand();
            // Tolerates a band index of -1 or one past the end. The result is the numerically
            // largest type code met, never below 1.
            auto typeOf = [&](int band) {
                if (band >= 0 && info && band < info->GetBandCount())
                    pixelType = std::max(pixelType, static_cast<int>(info->GetBand(band)->pixelType));
            };
            for (int c = 0; c < view->GetCount(); ++c)
                typeOf(view->GetBand(c));
            typeOf(view->alphaGetBand());
            if (info)
                typeOf(info->GetFirstBand(OV_BAND_ALPHA));
        } else if (object->IsRasterizable()) {
            const CGeoInfo* geo = object->GetGeoInfoA();
            if (!geo)
                continue;
            // Non-raster content counts with its bare corners, without the extra pixel. Its pixel
            // sizes are collected apart, as they matter only when no raster set one.
            extent.Add(geo->upperLeftX, geo->upperLeftY, geo->lowerRightX, geo->lowerRightY);
            if (PositiveFinite(geo->pixelWidth))
                otherWidth = otherWidth > 0 ? std::min(otherWidth, geo->pixelWidth) : geo->pixelWidth;
            if (PositiveFinite(geo->pixelHeight))
                otherHeight = otherHeight > 0 ? std::min(otherHeight, geo->pixelHeight) : geo->pixelHeight;
        }
    }
    if (!extent.any)
        return false;

    // The colour mode follows the first layer alone, if that is a raster with a mode from grey to
    // CMYK; otherwise it is RGB.
    int mode = OV_COLOR_RGB;
    if (!layers.empty())
        if (CRasterChif* r = RasterOf(layers.front())) {
            mode = r->GetColorMode();
            if (mode < OV_COLOR_GRAY || mode > OV_COLOR_CMYK)
                mode = OV_COLOR_RGB;
        }
    if (out->Init(mode, 1) == 0)
        return false;
    CGeoInfo* geo = out->InitGeoInfo();
    if (!anyRaster) {
        if (PositiveFinite(geo->pixelWidth) && PositiveFinite(geo->pixelHeight)) {
            pixelWidth = geo->pixelWidth;
            pixelHeight = geo->pixelHeight;
        } else {
            pixelWidth = otherWidth;
            pixelHeight = otherHeight;
        }
    }
    // If no source gave a pixel size it is still 0 here, so the count is -1 and the description
    // fails.
    const int64_t width = MergedPixelCount(extent.right - extent.left, pixelWidth);
    const int64_t height = MergedPixelCount(extent.top - extent.bottom, pixelHeight);
    if (width < 1 || height < 1)
        return false;

    double components[4];
    BackgroundComponents(app, mode, components);
    double minimum = 0.0, maximum = 0.0;
    int levels = 0;
    COV_ImageInfo::GetDefaultRange(pixelType, &minimum, &maximum, &levels);
    for (int i = 0; i < out->GetBandCount(); ++i) {
        RE_BAND_IMAGE_INFO& band = *out->GetBand(i);
        band.width = width;
        band.height = height;
        band.pixelType = static_cast<uint32_t>(pixelType);
        band.statistics.minimum = minimum;
        band.statistics.maximum = maximum;
        band.displayMinimum = minimum;
        band.displayMaximum = maximum;
        band.levels = levels;
        // Alpha bands start at the range minimum; colour bands scale the 0..1 component into the
        // range. With a range of 0 to 255, the default red of 64/255 gives 64.
        const double component = (band.role & OV_BAND_ALPHA) ? 0.0 : (i < 4 ? components[i] : 0.0);
        band.background = minimum + (maximum - minimum) * component;
    }
    // This copy overwrites the whole georeference, so the merged corners, pixel size and pixel
    // kind must be set after it.
    if (first)
        *geo = *first;
    geo->pixelKind = OV_PIXEL_POINT;
    geo->upperLeftX = extent.left;
    geo->upperLeftY = extent.top;
    geo->pixelWidth = pixelWidth;
    geo->pixelHeight = pixelHeight;
    // Corners are those of point pixels, so the last pixel lies width - 1 steps away: left 100
    // with 10 pixels of size 10 gives 190, not 200.
    geo->lowerRightX = extent.left + static_cast<double>(width - 1) * pixelWidth;
    geo->lowerRightY = extent.top - static_cast<double>(height - 1) * pixelHeight;
    return true;
}

}  // namespace ov

// ---------------------------------------------------------------- the document's members

Ckor_Layer* Ckor_Document::MergeLayers(int count, int* indices, int progress, const char* className)
{
    Ckor_Layers* list = GetLayers();
    if (!list || count < 0 || (count > 0 && !indices))
        return nullptr;
    std::vector<Ckor_Layer*> layers;
    // Indices that yield no layer are skipped silently, and the given order becomes the merge
    // order.
    for (int i = 0; i < count; ++i)
        if (Ckor_Layer* layer = list->GetLayer(indices[i]))
            layers.push_back(layer);
    CKOR kor(GetApp(), GetApp() ? GetApp()->GetMainFrame() : nullptr);
    return MergeList(&kor, list, layers, progress, className);
}

Ckor_Layer* Ckor_Document::MergeVisibleLayers(int progress, const char* className)
{
    Ckor_Layers* list = GetLayers();
    // A refused lock returns before anything was taken, so there is nothing to unlock.
    if (!list || !LockDocument(2, nullptr, -1, 0))
        return nullptr;
    std::vector<Ckor_Layer*> layers;
    for (int i = 0; i < list->GetNumberLayers(); ++i)
        if (list->IsLayerVisible(i))
            layers.push_back(list->GetLayer(i));
    CKOR kor(GetApp(), GetApp() ? GetApp()->GetMainFrame() : nullptr);
    Ckor_Layer* merged = MergeList(&kor, list, layers, progress, className);
    // Reached whether the merge succeeded or not, so the lock taken above is released in both
    // cases.
    UnlockDocument(2, nullptr, -1);
    return merged;
}

int Ckor_Document::RasterizeLayer(int index, int progress, int notify)
{
    Ckor_Layers* list = GetLayers();
    Ckor_Layer* layer = list ? list->GetLayer(index) : nullptr;
    if (!layer || !list->IsLayerRasterizable(index))
        return 0;
    // Both the blend and the full attribute copy are taken before PlainBlend, so they hold the
    // layer's own mode and opacity.
    const SavedBlend saved(layer);
    CAttributesCollection kept;
    if (Ckor_Attributes* attributes = layer->GetAttributes())
        kept.CopyFrom(attributes, 0, 0);
    PlainBlend(layer, notify);
    CKOR kor(GetApp(), GetApp() ? GetApp()->GetMainFrame() : nullptr);
    Ckor_Layer* merged = MergeList(&kor, list, {layer}, progress, "RASTER");
    if (!merged) {
        // The layer keeps its own content, and with it its own blend.
        saved.Restore(layer, notify);
        return 0;
    }
    // The layer is looked up again after the merge. If the list no longer finds it, the raster is
    // dropped, the blend goes back and the result is still 1.
    if (list->GetLayerNum(layer->GetObjectA()) < 0) {
        saved.Restore(layer, notify);
        Ckor_Layers::DeleteLayer(merged);
        return 1;
    }
    // The layer takes the raster; its properties as they were before (name, blend, opacity ...)
    // come back without notification.
    layer->SetLayer(merged);
    // The temporary layer may go only after SetLayer has taken over its content.
    Ckor_Layers::DeleteLayer(merged);
    if (Ckor_Attributes* attributes = layer->GetAttributes())
        attributes->CopyFrom(&kept, notify, 0);
    // The raster is fetched afresh, because SetLayer has changed what the layer holds.
    if (Ckor_Raster* raster = Ckor_Layer::GetRaster(layer))
        static_cast<CRasterChif*>(raster)->UpdateImage(-1, progress != 0, progress != 0);
    return 1;
}

Ckor_Layer* Ckor_Document::CreateRasterizeLayer(int index, int progress, int notify)
{
    Ckor_Layers* list = GetLayers();
    Ckor_Layer* layer = list ? list->GetLayer(index) : nullptr;
    if (!layer || !list->IsLayerRasterizable(index))
        return nullptr;
    // Unlike RasterizeLayer, the source keeps its content and only its blend is changed for a
    // while. Saving comes before PlainBlend, and the restore below also runs when the merge
    // returns null.
    const SavedBlend saved(layer);
    PlainBlend(layer, notify);
    CKOR kor(GetApp(), GetApp() ? GetApp()->GetMainFrame() : nullptr);
    Ckor_Layer* merged = MergeList(&kor, list, {layer}, progress, "RASTER");
    // A copy never changes its source: the layer's blend comes back.
    saved.Restore(layer, notify);
    return merged;
}
