/*
 * Inverts the displayed values of one band or of all edit bands of a raster layer, as one history
 * item. The target comes from the message or from the active document and layer, and the document
 * stays locked while pixels change. Blocks are read with the view gradient applied and written
 * either to the raster itself, when it is in edit mode, or to a copy that then takes its place.
 * Since the pixels then carry the gradient, it is reset at the end, and bands that were not
 * inverted are first rewritten as displayed if it had been modified.
 */
#include "Negative.h"

#include <cmath>
#include <memory>
#include <vector>

#include "ToneCommon.h"
#include "TonePixels.h"
#include "TonesStrings.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/History.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainFrame.h"
#include "core/RegionCmx.h"
#include "document/Selection.h"
#include "geo/GeoInfo.h"
#include "platform/Numbers.h"
#include "platform/StringTable.h"
#include "raster/Gradient.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"

namespace tones {

namespace {

constexpr int kNegativeBitmap = 1006;

// Copies a band's blocks as displayed into the target (the gradient burnt in).
void RewriteAsDisplayed(Ckor_Raster* source, Ckor_Raster* target, int band, unsigned char* buffer)
{
    const COV_Point64 blocks = source->GetNumberBlocks(static_cast<uint32_t>(band), 0);
    for (int64_t row = 0; row < blocks.y; ++row)
        for (int64_t column = 0; column < blocks.x; ++column) {
            source->ReadBlockGrad(static_cast<uint32_t>(band), 0, column, row, buffer);
            target->WriteBlock(static_cast<uint32_t>(band), 0, column, row, buffer, 0);
        }
}

}  // namespace

bool Negative(CKOR* context, OV_PARAM* param)
{
    // A null param counts as an execute call on the active layer.
    if (param && param->message != FNMSG_EXECUTE)
        return false;
    Ckor_Document* document = nullptr;
    int layerIndex = -1;
    int bandIndex = -1;
    const auto* named = param && param->wParam ? reinterpret_cast<const NEGATIVE_TARGET*>(param->wParam) : nullptr;
    if (named) {
        document = named->document;
        layerIndex = named->layer;
        bandIndex = named->band;
    } else {
        document = ActiveDocument(context);
    }
    if (!document)
        return false;
    DocumentLock lock(document, 4, 0);
    if (!lock.Held())
        return false;
    Ckor_Raster* target = nullptr;
    Ckor_Raster* source = nullptr;
    try {
        // The active layer is looked up only once the lock is held; a named target brings its own
        // index.
        if (!named)
            layerIndex = ActiveRasterLayer(document);
        Ckor_Layer* layer = LayerAt(document, layerIndex);
        source = layer ? Ckor_Layer::GetRaster(layer) : nullptr;
        COV_ImageInfo* own = source ? source->GetImageInfo() : nullptr;
        if (!own)
            return false;
        const int bands = own->GetBandCount();
        // A band that names none of the raster's bands is refused before anything is recorded.
        if (bandIndex < -1 || bandIndex >= bands)
            return false;

        ov::ResourceModuleScope scope(&Strings());
        const std::string name = ov::LoadResourceString(IDS_TONE_NEGATIVE);
        Ckor_History* history = document->GetHistory();
        int32_t data = layerIndex;
        const int item = history ? history->AddItem(name.c_str(), 1, layerIndex, static_cast<COV_Object*>(layer), 1,
                                                    &data, ModuleHandle(), kNegativeBitmap)
                                 : -1;
        COV_ImageInfo info(AppOf(context));
        source->GetRasterInfo(&info);
        // A half-open range: band 2 gives 2 to 3, and -1 gives 0 to the band count.
        const int first = bandIndex >= 0 ? bandIndex : 0;
        const int end = bandIndex >= 0 ? bandIndex + 1 : bands;

        // A raster in edit mode is changed directly, so source and target are then the same
        // object; the code below tells the cases apart by inPlace.
        const bool inPlace = source->IsModeEdit() != 0;
        target = inPlace ? source : source->NewRasterCopy(true, false, true, false, false);
        if (!target) {
            // The item was added before the copy was tried, so it is taken out again and the
            // history shows no step that changed nothing.
            if (history && item >= 0)
                history->RemoveItem(item, 0, 1);
            return false;
        }
        Ckor_RasterViewBand* sourceView = source->GetViewBand();
        Ckor_Gradient* sourceGradient = sourceView ? sourceView->GetGradient() : nullptr;
        // The blocks written to the copy already include the source's gradient; one left on the
        // copy would act a second time.
        if (!inPlace)
            if (Ckor_RasterViewBand* view = target->GetViewBand())
                if (Ckor_Gradient* gradient = view->GetGradient())
                    gradient->Reset();

        CGeoInfo* geo = info.GetGeoInfoA();
        // The area of one pixel, by which the covered area from the mask is divided to get a
        // share.
        const double area = geo ? geo->pixelWidth * geo->pixelHeight : 0.0;
        const size_t pixels = static_cast<size_t>(source->GetBlockWidth()) * source->GetBlockHeight();
        std::unique_ptr<double[]> coverage(new double[pixels]);
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[pixels * 16]);

        Ckor_Layers* layers = document->GetLayers();
        // A selection counts only when its layer is active, visible and not empty. Otherwise the
        // whole band is inverted.
        const int selectionLayer = layers ? layers->GetLayerActive("SELECT") : -1;
        Ckor_Selection* selection = nullptr;
        if (selectionLayer >= 0 && layers->IsLayerVisible(selectionLayer))
            selection = dynamic_cast<Ckor_Selection*>(Ckor_Layer::GetSelection(layers->GetLayer(selectionLayer)));
        if (selection && selection->GetSize() < 1)
            selection = nullptr;
        // Without a usable pixel area the share of a pixel cannot be had.
        if (selection && !(std::isfinite(area) && area > 0))
            selection = nullptr;
        COV_RegionCmx region;
        if (selection)
            selection->BuildSurfaceRegion(&region);

        Ckor_MainFrame* frame = FrameOf(context);
        if (frame)
            frame->StartProgress(1);
        // Marks the bands whose pixels are inverted. Those skipped below, for not being edit bands
        // or for an unusable range, stay false and may need the rewrite after the loop.
        std::vector<bool> inverted(static_cast<size_t>(bands), false);
        for (int b = first; b < end; ++b) {
            if (!source->IsEditBand(b))
                continue;
            const RE_BAND_IMAGE_INFO* record = info.GetBand(b);
            const double lo = record->displayMinimum;
            const double hi = record->displayMaximum;
            if (!UsableRange(lo, hi))
                continue;
            inverted[static_cast<size_t>(b)] = true;
            const COV_Point64 blocks = target->GetNumberBlocks(static_cast<uint32_t>(b), 0);
            StatusText(context, ov::FormatC("%s - %i", name.c_str(), b));
            const double total = static_cast<double>(blocks.x) * static_cast<double>(blocks.y);
            for (int64_t row = 0; row < blocks.y; ++row)
                for (int64_t column = 0; column < blocks.x; ++column) {
                    // Polled so that the interface stays alive; the run is not interruptible.
                    if (frame)
                        frame->CheckCanceledSignal();
                    // Reading always goes through the source's gradient, which therefore has to
                    // stay in force until the last block. Each block of a band is visited once, so
                    // working in place does not invert a pixel twice.
                    source->ReadBlockGrad(static_cast<uint32_t>(b), 0, column, row, buffer.get());
                    const double* weight = nullptr;
                    if (selection) {
                        // Cleared for each block so that no coverage from the previous one
                        // remains.
                        std::fill(coverage.get(), coverage.get() + pixels, 0.0);
                        tagOV_POINT64 at{column, row};
                        info.GetMaskBlockEx(coverage.get(), at, &region, nullptr);
                        weight = coverage.get();
                    }
                    MapPixels(record->pixelType, buffer.get(), pixels, [&](double o, size_t i) {
                        // With a range of 0 to 255, a value of 200 becomes 55 when fully inside.
                        // If a quarter of the pixel is selected, q is 0.25 and the result is 200 +
                        // 0.25 * (55 - 200) = 163.75.
                        const double q = weight ? weight[i] / area : 1.0;
                        const double v = weight ? o + q * ((lo + hi - o) - o) : lo + hi - o;
                        return HoldToRange(v, lo, hi);
                    });
                    target->WriteBlock(static_cast<uint32_t>(b), 0, column, row, buffer.get(), 0);
                    if (frame && total > 0)
                        frame->IncreaseProgress(100.0 / total);
                }
        }
        // The view gradient is reset below, so a band it changed keeps its look only when its
        // pixels take the gradient now.
        const bool rewrite = sourceGradient && sourceGradient->IsModify();
        // Has to run before the gradient is reset, because it reads the blocks through it.
        if (rewrite)
            for (int b = 0; b < bands; ++b)
                if (!inverted[static_cast<size_t>(b)])
                    RewriteAsDisplayed(source, target, b, buffer.get());
        if (frame)
            frame->EndProgress(1);
        StatusText(context, std::string());
        // Bands outside the requested range are updated only if they were rewritten or belong to a
        // new copy; in place without a rewrite their pixels are unchanged.
        for (int b = 0; b < bands; ++b) {
            if (b >= first && b < end)
                target->UpdateImage(b, true);
            else if (rewrite || !inPlace)
                target->UpdateImage(b, false);
        }
        if (!inPlace) {
            Ckor_Raster* made = target;
            // Cleared before the hand-over, so the catch block cannot delete a raster that the
            // layer may already hold.
            target = nullptr;
            source->SetRaster(made);
        }
        target = nullptr;
        // The view band is fetched again, since the raster's content may just have been replaced.
        if (Ckor_RasterViewBand* view = source->GetViewBand())
            if (Ckor_Gradient* gradient = view->GetGradient())
                gradient->Reset();
        document->SetModifiedFlag(1);
        // Released before the views are invalidated, so this command no longer holds the document
        // when they are told to redraw.
        lock.Release();
        document->InvalidateViews(1, layerIndex);
        return true;
    } catch (...) {
        // Only a copy that was not handed over is deleted, never the layer's own raster.
        if (target && target != source)
            Ckor_Raster::DeleteRaster(target);
        return false;
    }
}

}  // namespace tones
