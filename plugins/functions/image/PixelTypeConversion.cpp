/*
 * Converts the pixels of raster layers to another pixel type and offers this as menu commands and
 * as a program call. Each route copies the source's description, changes the band types, clears
 * the band ranges and has an empty raster or layer made from it. ConvertRasterPixels then fills
 * that target block by block, with doubles as the common form between the two types. With one type
 * for all bands the new raster is swapped into the existing layer; with types chosen per band a
 * new layer takes the old one's place. The menu routes work under an exclusive document lock and
 * record history actions, and the entry points turn exceptions into false.
 */
#include "PixelTypeConversion.h"

#include <memory>
#include <new>
#include <stdexcept>

#include "CompoundBandsDialog.h"
#include "ImageCommon.h"
#include "ImageStrings.h"
#include "TypedPixels.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/History.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "platform/StringTable.h"
#include "raster/Gradient.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"

namespace imagefx {

namespace {

using ReadValues = void (*)(const uint8_t* pixels, double* values, size_t count);
using StoreValues = void (*)(const double* values, uint8_t* pixels, size_t count);

// Handed to WithPixelType, which picks the Ops for a type number. The choice is made once per band
// and kept as a plain function pointer, so the pixel loops run without a type switch.
struct ReaderOf {
    ReadValues fn = nullptr;
    template <class Ops>
    void operator()()
    {
        // The lambda captures nothing, which is what lets it turn into a function pointer; Ops is
        // fixed at compile time, and kSize is the byte step between pixels.
        fn = [](const uint8_t* p, double* v, size_t n) {
            for (size_t i = 0; i < n; ++i)
                v[i] = Ops::Magnitude(p + i * Ops::kSize);
        };
    }
};

// The counterpart for writing. It gets values that ConvertRasterPixels has already held to the
// destination band's range.
struct StorerOf {
    StoreValues fn = nullptr;
    template <class Ops>
    void operator()()
    {
        fn = [](const double* v, uint8_t* p, size_t n) {
            for (size_t i = 0; i < n; ++i)
                Ops::Store(p + i * Ops::kSize, v[i]);
        };
    }
};

// Bands of a new description start without ranges; the kernel gives them their type's.
void ClearBandRanges(RE_BAND_IMAGE_INFO& band)
{
    // The copied ranges belong to the old pixel type. ConvertRasterPixels scales to the
    // destination's display range, so a leftover 0 to 255 would squeeze a wider type into those
    // few values.
    band.statistics = RE_STATISTICS{};
    band.displayMinimum = 0;
    band.displayMaximum = 0;
    band.levels = 0;
}

// Pixel types are left out of the comparison, since they are meant to differ. The caller passes
// the smaller band count, which keeps the index valid in both descriptions.
bool SameLayout(const COV_ImageInfo& source, const COV_ImageInfo& destination, int bands)
{
    for (int b = 0; b < bands; ++b) {
        const RE_BAND_IMAGE_INFO& s = source.bands[b];
        const RE_BAND_IMAGE_INFO& d = destination.bands[b];
        if (s.width != d.width || s.height != d.height || s.blockWidth != d.blockWidth
            || s.blockHeight != d.blockHeight)
            return false;
    }
    return true;
}

Ckor_History* HistoryOf(Ckor_Document* document)
{
    return document ? document->GetHistory() : nullptr;
}

// The item "Установить тип пиксела" without actions yet; null when the history records nothing.
Ckor_HistoryItem* NewConversionItem(Ckor_Document* document)
{
    Ckor_History* history = HistoryOf(document);
    if (!history)
        return nullptr;
    // A negative index means that no item was made. Callers therefore test the item before each
    // AddAction and convert the pixels with or without history.
    const int index = history->AddItem(Text(IDS_IMG_SET_PIXEL_TYPE).c_str(), 0, nullptr, 1);
    return index >= 0 ? history->GetItem(index) : nullptr;
}

}  // namespace

// False stands for unusable input as well as for a cancelled run. Blocks written before a cancel
// stay in the destination, so the layer functions below throw their target away on false.
bool ConvertRasterPixels(CKOR* context, Ckor_Raster* source, Ckor_Raster* destination)
{
    if (!source || !destination)
        return false;
    Ckor_MainApp* app = AppOf(context);
    COV_ImageInfo from(app);
    COV_ImageInfo to(app);
    if (!source->GetRasterInfo(&from) || !destination->GetRasterInfo(&to))
        return false;
    const int bands = std::min(from.GetBandCount(), to.GetBandCount());
    // A destination of another layout would make the block walk read past the source's buffer.
    if (!SameLayout(from, to, bands))
        return false;

    // Progress counts blocks over all bands: three bands of 4 by 5 blocks make 60, so each block
    // adds 100 / 60, about 1.67. A total of zero must not reach the division.
    int64_t total = 0;
    for (int b = 0; b < bands; ++b) {
        const COV_Point64 n = destination->GetNumberBlocks(static_cast<uint32_t>(b), 0);
        total += n.x * n.y;
    }
    const double step = total > 0 ? 100.0 / static_cast<double>(total) : 0.0;
    Ckor_MainFrame* frame = FrameOf(context);
    {
        ov::ResourceModuleScope scope(&Strings());
        StatusText(context, Text(IDS_IMG_CONVERTING));
    }
    if (frame)
        frame->StartProgress(1);

    bool cancelled = false;
    // The buffers are allocated inside the try, so running out of memory still reaches EndProgress
    // below.
    try {
        for (int b = 0; b < bands && !cancelled; ++b) {
            const auto band = static_cast<uint32_t>(b);
            const COV_Point64 n = destination->GetNumberBlocks(band, 0);
            const RE_BAND_IMAGE_INFO& s = from.bands[b];
            const RE_BAND_IMAGE_INFO& d = to.bands[b];
            ReaderOf reader;
            StorerOf storer;
            // A band is passed over when either of its types has no Ops; its destination blocks
            // are not written.
            if (!WithPixelType(s.pixelType, reader) || !WithPixelType(d.pixelType, storer))
                continue;
            std::vector<uint8_t> in(source->GetBlockSize(band));
            std::vector<uint8_t> out(destination->GetBlockSize(band));
            const double slo = s.displayMinimum, shi = s.displayMaximum;
            const double dlo = d.displayMinimum, dhi = d.displayMaximum;
            // An empty source range divides by zero on purpose: below it goes to the low end,
            // the rest to the high end.
            const double scale = (dhi - dlo) / (shi - slo);
            // SameLayout has made the block sizes equal, so one pixel count serves both sides. The
            // byte sizes still differ by type, hence the separate check of each buffer before the
            // pointers walk over it.
            const size_t count = static_cast<size_t>(d.blockWidth) * d.blockHeight;
            if (in.size() < count * static_cast<size_t>(ov::PixelSize(s.pixelType))
                || out.size() < count * static_cast<size_t>(ov::PixelSize(d.pixelType)))
                continue;
            std::vector<double> values(count);
            for (int64_t y = 0; y < n.y && !cancelled; ++y)
                for (int64_t x = 0; x < n.x && !cancelled; ++x) {
                    source->ReadBlockGrad(band, 0, x, y, in.data());
                    reader.fn(in.data(), values.data(), count);
                    for (double& v : values) {
                        // Maps the source display range linearly to the destination's. From 0..255
                        // to 0..65535 the scale is 257, so 128 becomes 32896.
                        const double m = (v - slo) * scale + dlo;
                        // The negated comparison also catches a result that is not a number, which
                        // an ordinary clamp would let through. With an empty source range the
                        // scale is infinite: a value equal to slo gives 0 times infinity and ends
                        // at dhi, while a smaller one gives minus infinity and ends at dlo.
                        v = !(m < dhi) ? dhi : (m < dlo ? dlo : m);
                    }
                    storer.fn(values.data(), out.data(), count);
                    destination->WriteBlock(band, 0, x, y, out.data(), 0);
                    if (frame) {
                        frame->IncreaseProgress(step);
                        // The signal is read after a block is finished, and the flag stands in all
                        // three loop conditions, so the run stops before the next block.
                        cancelled = frame->CheckCanceledSignal() != 0;
                    }
                }
        }
    } catch (const std::bad_alloc&) {
        // No room for a block: the run ends as if it had been cancelled.
        cancelled = true;
    }
    if (frame)
        frame->EndProgress(1);
    {
        ov::ResourceModuleScope scope(&Strings());
        StatusText(context, Text(IDS_IMG_DONE));
    }
    if (cancelled)
        return false;
    destination->UpdateImage(-1, true);
    return true;
}

// Converts one layer in place: the layer stays and only its raster is exchanged. The result is
// also true after a cancelled conversion, when the layer keeps its old raster; false means there
// was no raster to read or none could be made.
bool SetLayerPixelType(CKOR* context, Ckor_Document* document, int layerIndex, int pixelType)
{
    Ckor_Layer* layer = LayerAt(document, layerIndex);
    Ckor_Raster* raster = layer ? Ckor_Layer::GetRaster(layer) : nullptr;
    if (!raster)
        return false;
    COV_ImageInfo description(AppOf(context));
    if (!raster->GetRasterInfo(&description))
        return false;
    Ckor_HistoryItem* item = NewConversionItem(document);
    for (int b = 0; b < description.GetBandCount(); ++b) {
        description.bands[b].pixelType = static_cast<uint32_t>(pixelType);
        ClearBandRanges(description.bands[b]);
    }
    Ckor_Raster* made = Ckor_Raster::NewRaster(&description, nullptr);
    if (!made) {
        MessageBox(Text(IDS_IMG_NO_DISK_SPACE));
        return false;
    }
    if (ConvertRasterPixels(context, raster, made)) {
        // The action is added while the layer still holds the old raster, before SetRaster changes
        // it.
        if (item)
            item->AddAction(1, layerIndex, static_cast<COV_Object*>(layer), nullptr);
        raster->SetRaster(made);
        if (Ckor_RasterViewBand* view = raster->GetViewBand())
            if (Ckor_Gradient* gradient = view->GetGradient())
                gradient->Reset();
    } else {
        // The new raster was not handed to the layer, so it has to be disposed of here.
        made->DeleteObject();
    }
    return true;
}

bool SetPixelTypeOfEditLayers(CKOR* context, Ckor_Document* document, int pixelType)
{
    if (!document)
        return false;
    DocumentLock lock(document, kExclusiveLock, 0);
    if (!lock.Held())
        return false;
    // The indices are collected before the first conversion. They stay valid because
    // SetLayerPixelType neither adds nor removes layers.
    std::vector<int> indices;
    if (Ckor_Layers* layers = document->GetLayers())
        for (int i = layers->GetNumFirstEditLayer("RASTER"); i >= 0; i = layers->GetNumNextEditLayer(i, "RASTER"))
            indices.push_back(i);
    // A layer that fails or is cancelled does not stop the others.
    for (int index : indices)
        SetLayerPixelType(context, document, index, pixelType);
    document->SetModifiedFlag(1);
    // The exclusive lock is given up first, so the redraw does not run under it.
    lock.Release();
    document->RedrawViews(1, -1);
    return true;
}

// Builds a second layer with its own type for each band, fills it, moves it into the old layer's
// position and removes the old one. A cancelled conversion counts as true, like success.
bool ReplaceLayerWithBandTypes(CKOR* context, Ckor_Document* document, Ckor_Layer* layer, const std::vector<int>& types)
{
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    Ckor_Raster* raster = layer ? Ckor_Layer::GetRaster(layer) : nullptr;
    if (!layers || !raster)
        return false;
    COV_ImageInfo description(AppOf(context));
    if (!raster->GetRasterInfo(&description))
        return false;
    const int oldIndex = layers->GetLayerNum(layer->GetObjectA());
    if (oldIndex < 0)
        return false;
    Ckor_HistoryItem* item = NewConversionItem(document);
    for (int b = 0; b < description.GetBandCount(); ++b) {
        // Bands beyond the end of the list keep their type, but their ranges are cleared all the
        // same.
        if (static_cast<size_t>(b) < types.size())
            description.bands[b].pixelType = static_cast<uint32_t>(types[static_cast<size_t>(b)]);
        ClearBandRanges(description.bands[b]);
    }
    int newIndex = layers->AddLayer(&description, 1);
    Ckor_Layer* made = newIndex >= 0 ? layers->GetLayer(newIndex) : nullptr;
    Ckor_Raster* target = made ? Ckor_Layer::GetRaster(made) : nullptr;
    if (!target) {
        if (made)
            layers->RemoveLayer(newIndex, 0, 1);
        MessageBox(Text(IDS_IMG_NO_DISK_SPACE));
        return false;
    }
    layers->SetLayerEdit(newIndex, 1, 1);
    // The new layer stays hidden while it is being filled; it takes over the old layer's
    // visibility only after the conversion.
    layers->SetLayerVisible(newIndex, 0, 1);
    if (!ConvertRasterPixels(context, raster, target)) {
        layers->RemoveLayer(newIndex, 0, 1);
        layers->SetLayerEdit(oldIndex, 1, 1);
        return true;
    }
    // The layer in the old place keeps the old one's name, blend mode, opacity and visibility.
    const int visible = layers->IsLayerVisible(oldIndex);
    if (Ckor_Attributes* attributes = made->GetAttributes())
        if (Ckor_Attributes* old = layer->GetAttributes())
            attributes->CopyFrom(old, 0, 0);
    layers->SetLayerVisible(newIndex, visible ? 1 : 0, 1);
    if (item)
        item->AddAction(0, newIndex, static_cast<COV_Object*>(made), nullptr);
    // Walks the new layer down to the old position, which needs it to start above. With the old
    // layer at 2 and the new one at 5, three steps bring the new one to 2 and push the old one to
    // 3, which is why oldIndex + 1 is removed afterwards. Each action is recorded before its step,
    // with the index that holds at that moment.
    while (newIndex > oldIndex) {
        if (item)
            item->AddAction(4, newIndex, static_cast<COV_Object*>(layers->GetLayer(newIndex)), nullptr);
        layers->LayerDown(newIndex, 1);
        --newIndex;
    }
    if (item)
        item->AddAction(2, oldIndex + 1, static_cast<COV_Object*>(layers->GetLayer(oldIndex + 1)), nullptr);
    layers->RemoveLayer(oldIndex + 1, 0, 1);
    return true;
}

// Answers two questions. For a type of 0 or more, 1 means that all bands of the counted layers
// have it. For a negative type, 1 means that the types are mixed: layers with bands 1,1,1 and
// 1,1,2 give one match out of two. The result is 2 when the lock is not obtained.
int GetPixelTypeCheck(CKOR* context, int pixelType)
{
    Ckor_Document* document = ActiveDocument(context);
    if (!document)
        return 0;
    DocumentLock lock(document, kUseLock, 0);
    if (!lock.Held())
        return 2;
    Ckor_Layers* layers = document->GetLayers();
    int counted = 0;
    int matching = 0;
    int reference = pixelType;
    for (int i = layers ? layers->GetNumFirstEditLayer("RASTER") : -1; i >= 0;
         i = layers->GetNumNextEditLayer(i, "RASTER")) {
        Ckor_Raster* raster = Ckor_Layer::GetRaster(layers->GetLayer(i));
        COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
        if (!info || info->GetBandCount() < 1)
            continue;
        // For the mixed question, band 0 of the first usable layer sets the type that everything
        // else is compared with.
        if (counted++ == 0 && pixelType < 0)
            reference = static_cast<int>(info->bands[0].pixelType);
        bool all = true;
        for (int b = 0; b < info->GetBandCount(); ++b)
            all = all && static_cast<int>(info->bands[b].pixelType) == reference;
        matching += all ? 1 : 0;
    }
    // Without this exit, zero matches out of zero layers would pass as full agreement.
    if (counted == 0)
        return 0;
    if (pixelType >= 0)
        return matching == counted ? 1 : 0;
    return matching < counted ? 1 : 0;
}

// Needs the lock and at least one editable raster layer; an exception counts as not available.
bool CanSetPixelType(CKOR* context, CCmdUI*)
{
    try {
        Ckor_Document* document = ActiveDocument(context);
        if (!document)
            return false;
        DocumentLock lock(document, kUseLock, 0);
        Ckor_Layers* layers = document->GetLayers();
        return lock.Held() && layers && layers->GetNumFirstEditLayer("RASTER") >= 0;
    } catch (...) {
        return false;
    }
}

bool SetPixelTypeExecute(CKOR* context, OV_PARAM* param, int pixelType)
{
    if (!IsRun(param))
        return false;
    try {
        ov::ResourceModuleScope scope(&Strings());
        return SetPixelTypeOfEditLayers(context, ActiveDocument(context), pixelType);
    } catch (...) {
        return false;
    }
}

bool SetPixelTypeCompoundExecute(CKOR* context, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    try {
        ov::ResourceModuleScope scope(&Strings());
        Ckor_Document* document = ActiveDocument(context);
        if (!document)
            return false;
        CDlgCompoundBands dialog(nullptr);
        dialog.SetDocument(context, document);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        const std::vector<Ckor_Layer*> listed = dialog.GetLayers();
        const std::vector<std::vector<int>> types = dialog.GetBandTypes();
        // The lock is taken only after the dialog has closed, so the document is not held
        // exclusively while the user is choosing.
        DocumentLock lock(document, kExclusiveLock, 0);
        if (!lock.Held())
            return false;
        bool result = true;
        // The call stands left of && so that it runs for every layer, even after an earlier one
        // has failed.
        for (size_t i = 0; i < listed.size() && i < types.size(); ++i)
            result = ReplaceLayerWithBandTypes(context, document, listed[i], types[i]) && result;
        document->SetModifiedFlag(1);
        lock.Release();
        document->RedrawViews(1, -1);
        return result;
    } catch (...) {
        return false;
    }
}

bool SetPixelTypeProgramCall(CKOR* context, OV_PARAM* param)
{
    if (!param || param->message != FNMSG_EXECUTE || !param->arguments)
        return false;
    // The argument field carries the caller's plain record, never an argument object.
    auto* request = reinterpret_cast<PIXEL_TYPE_REQUEST*>(param->arguments);
    if (!request->source)
        return false;
    try {
        ov::ResourceModuleScope scope(&Strings());
        COV_ImageInfo description(AppOf(context));
        if (!request->source->GetRasterInfo(&description))
            return false;
        // Only colour bands take the requested type; bands of other roles keep both type and
        // ranges.
        for (int b = 0; b < description.GetBandCount(); ++b)
            if (description.bands[b].role == OV_BAND_COLOR) {
                description.bands[b].pixelType = request->pixelType;
                ClearBandRanges(description.bands[b]);
            }
        // With a document the target is a new layer, whose index and raster are written back to
        // the record. Without one, a raster supplied by the caller is filled as it stands, with
        // its own band types, and a new one is made only if none was given.
        if (request->document) {
            Ckor_Layers* layers = request->document->GetLayers();
            const int index = layers ? layers->AddLayer(&description, 1) : -1;
            request->layerIndex = index;
            if (index >= 0) {
                layers->SetLayerEdit(index, 1, 1);
                if (Ckor_Layer* layer = layers->GetLayer(index))
                    request->destination = Ckor_Layer::GetRaster(layer);
            }
        } else if (!request->destination) {
            request->destination = Ckor_Raster::NewRaster(&description, nullptr);
        }
        if (!request->destination)
            return false;
        return ConvertRasterPixels(context, request->source, request->destination);
    } catch (...) {
        return false;
    }
}

}  // namespace imagefx
