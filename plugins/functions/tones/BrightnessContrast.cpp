/*
 * Applies a linear brightness and contrast curve to a raster in one of two ways: without a
 * selection it rewrites the view gradient and leaves the pixels alone, with one it computes a new
 * raster blended through the selection mask. The arguments object carries the state between the
 * steps. SelectBands must fill in bands and view positions first; a variant then reads them and
 * leaves its result in the arguments, and the apply step moves that result into the raster, after
 * the undo item if there is a history. Two further commands burn a modified gradient in or reset
 * it. The command entries turn exceptions into false.
 */
#include "BrightnessContrast.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "BrightnessDialog.h"
#include "ToneArguments.h"
#include "ToneCommon.h"
#include "TonePixels.h"
#include "TonesStrings.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/History.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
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

// Slightly less than pi/2, so the tangent at contrast 100 stays finite (a slope of roughly
// 127,000) instead of running into the pole.
constexpr double kQuarterTurn = 1.5707884728525323;

COV_Object* AsHistoryObject(Ckor_Layer* layer)
{
    return layer;
}

// Goes through CGradientImage to reach the COV_Object that the history takes; static_cast makes no
// run-time check.
COV_Object* AsHistoryObject(Ckor_Gradient* gradient)
{
    return static_cast<CGradientImage*>(gradient);
}

// Null as soon as the raster, its view band or the gradient is missing, so callers need just one
// test. A non-null result also proves that the raster is non-null.
Ckor_Gradient* ViewGradient(Ckor_Raster* raster)
{
    Ckor_RasterViewBand* view = raster ? raster->GetViewBand() : nullptr;
    return view ? view->GetGradient() : nullptr;
}

// Also null when the arguments are of another type, so the two variants refuse such a call,
// whereas ContrastBrightness falls back to default arguments.
Carg_CONTRAST_BRIGHTNESS_DATA* BrightnessArguments(OV_PARAM* param)
{
    if (!param || param->message != FNMSG_EXECUTE)
        return nullptr;
    return dynamic_cast<Carg_CONTRAST_BRIGHTNESS_DATA*>(param->arguments);
}

// Runs a variant directly with the arguments.
bool RunBrightnessVariant(bool (*variant)(CKOR*, OV_PARAM*), CKOR* context, Carg_CONTRAST_BRIGHTNESS_DATA* arguments)
{
    // The message has to be FNMSG_EXECUTE, or BrightnessArguments would turn the call away.
    // Results come back through the arguments object, not through this temporary record.
    OV_PARAM run{};
    run.message = FNMSG_EXECUTE;
    run.arguments = arguments;
    run.callMode = OV_CALL_PROGRAM;
    return variant(context, &run);
}

}  // namespace

// The slope is worked out once here because the call operator runs for each pixel or gradient
// level.
ToneFunction::ToneFunction(double brightness, double contrast)
    : m_k(Slope(contrast))
    , m_brightness(brightness)
{
}

// Maps contrast -100..100 to an angle between 0 and almost a quarter turn and takes its tangent:
// -100 gives 0, which sends every value to the middle of the range, and 0 gives a slope of 1.
double ToneFunction::Slope(double contrast)
{
    const double k = std::tan((contrast + 100.0) * kQuarterTurn / 200.0);
    // Rounds to the nearer multiple of 0.0001, downwards on a tie. This matters at contrast 0: the
    // shortened quarter turn yields about 0.999992, the neighbours are 0.9999 and 1.0, and the
    // nearer one is exactly 1, so neutral settings leave values inside the range where they are.
    const double down = std::floor(k * 10000.0) / 10000.0;
    const double up = std::ceil(k * 10000.0) / 10000.0;
    return (k - down) <= (up - k) ? down : up;
}

double ToneFunction::operator()(double x, double lo, double hi) const
{
    const double mid = (lo + hi) / 2.0;
    // Brightness is a percentage of the range and is scaled by the slope too. With range 0..255,
    // brightness 10 and contrast 0, mid is 127.5 and off is 153, so an input of 100 becomes -27.5
    // + 153 = 125.5.
    const double off = mid + (hi - lo) * m_brightness * m_k / 100.0;
    // NaN is passed on rather than turned into a limit, which lets ApplyToneToGradient recognise
    // it and skip that level.
    const double y = (x - mid) * m_k + off;
    if (std::isnan(y))
        return y;
    if (y <= lo)
        return lo;
    return y > hi ? hi : y;
}

// Writes two selections into the arguments: the list of edit bands, used by the pixel variant, and
// one flag per view position, used by the gradient variant. Both have to describe the same choice,
// so the special cases below change them together.
void SelectBands(Ckor_Raster* raster, Carg_CONTRAST_BRIGHTNESS_DATA* arguments)
{
    COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
    if (!info || !arguments)
        return;
    std::vector<int> list;
    for (int b = 0; b < info->GetBandCount(); ++b)
        if (raster->IsEditBand(b))
            list.push_back(b);
    int* flags = arguments->GetInlineData();
    Ckor_RasterViewBand* view = raster->GetViewBand();
    for (int v = 0; v < kViewPositions; ++v) {
        const int b = view ? view->GetBand(v) : -1;
        // A position counts only if it is shown and its band is an edit band; without a view band
        // all flags become 0.
        flags[v] = view && view->IsShowBand(v) && b >= 0 && raster->IsEditBand(b) ? 1 : 0;
    }
    // Cleared first, since the arguments may still hold the value of an earlier run.
    arguments->SetAllInks(0);
    const int mode = info->GetColorMode();
    // The special colour modes apply only when exactly three bands are editable and the first
    // three positions are all flagged; with fewer, the user's own choice of bands stands.
    const bool threeShown = list.size() == 3 && flags[0] && flags[1] && flags[2];
    int only = -1;
    // In HSB, HLS and Lab only the brightness, lightness or L channel is to change, since the same
    // curve on hue, saturation or the a and b axes would shift colours. The value is a view
    // position, not a band number.
    if (threeShown && mode == OV_COLOR_HSB)
        only = 2;
    else if (threeShown && mode == OV_COLOR_HLS)
        only = 1;
    else if (threeShown && mode == OV_COLOR_LAB)
        only = 0;
    if (only >= 0) {
        std::fill(flags, flags + kViewPositions, 0);
        flags[only] = 1;
        // The view is non-null here: the flags tested above can only be set when there is one.
        list.assign(1, view->GetBand(only));
    }
    // More ink means a darker image, so with all four CMYK inks selected the variants negate the
    // brightness: a setting of 20 is applied as -20. With only some inks selected the sign stays
    // as given.
    if (mode == OV_COLOR_CMYK && list.size() == 4 && flags[0] && flags[1] && flags[2] && flags[3])
        arguments->SetAllInks(1);
    // With no edit bands the list is empty, and the pixel variant then refuses to run.
    arguments->SetBands(static_cast<int>(list.size()), list.data());
}

// Reads levels from source and writes them to target, so repeated calls with the same source do
// not pile up as long as the two are different objects. Positions that are not flagged keep what
// target already holds.
void ApplyToneToGradient(Ckor_Raster* raster, Ckor_Gradient* source, Ckor_Gradient* target, const int* flags,
                         double brightness, double contrast, int allInks)
{
    if (!source || !target || !flags)
        return;
    const ToneFunction f(allInks ? -brightness : brightness, contrast);
    Ckor_RasterViewBand* view = raster ? raster->GetViewBand() : nullptr;
    COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
    for (int v = 0; v < kViewPositions; ++v) {
        if (!flags[v])
            continue;
        const int b = view ? view->GetBand(v) : -1;
        // Mirrors the pixel variant, which also leaves bands without a usable display range
        // unchanged. A position whose band cannot be looked up skips this test and is still
        // mapped.
        if (info && b >= 0 && b < info->GetBandCount()
            && !UsableRange(info->GetBand(b)->displayMinimum, info->GetBand(b)->displayMaximum))
            continue;
        const tagGRADIENT_DATA* from = source->GetGradientData(v);
        tagGRADIENT_DATA* to = target->GetGradientData(v);
        if (!from || !to || !from->values || !to->values || from->levels == 0)
            continue;
        // The two tables may differ in length; only the levels that both have are written.
        const uint32_t n = std::min(from->levels, to->levels);
        for (uint32_t i = 0; i < n; ++i) {
            // The range is the gradient's own minimum and maximum, not the display range of the
            // band.
            const double y = f(from->values[i], from->minimum, from->maximum);
            if (std::isfinite(y))
                to->values[i] = y;
        }
    }
}

// Builds a changed copy of the view gradient and leaves the raster's own gradient as it was. The
// caller has to install the copy and destroy it.
bool ContrastBrightnessGR(CKOR*, OV_PARAM* param)
{
    try {
        Carg_CONTRAST_BRIGHTNESS_DATA* arguments = BrightnessArguments(param);
        if (!arguments)
            return false;
        Ckor_Raster* raster = arguments->GetRaster();
        Ckor_Gradient* gradient = ViewGradient(raster);
        if (!gradient)
            return false;
        Ckor_Gradient* copy = gradient->CreateObject();
        // Stored before the mapping starts, so that the caller can still find and destroy the copy
        // if a later step throws.
        arguments->SetResultGradient(copy);
        if (!copy)
            return false;
        ApplyToneToGradient(raster, gradient, copy, arguments->GetInlineData(), arguments->GetBrightness(),
                            arguments->GetContrast(), arguments->GetAllInks());
        return true;
    } catch (...) {
        return false;
    }
}

// Computes new pixels block by block into a result raster; the source raster is only read. The new
// raster belongs to this function until it succeeds, and on cancel or exception it is deleted and
// the result cleared.
bool ContrastBrightnessRE(CKOR* context, OV_PARAM* param)
{
    Carg_CONTRAST_BRIGHTNESS_DATA* arguments = BrightnessArguments(param);
    if (!arguments)
        return false;
    Ckor_Raster* created = nullptr;
    try {
        Ckor_Raster* raster = arguments->GetRaster();
        COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
        const int listed = arguments->GetBandCount();
        const int* list = arguments->GetBandList();
        // Without edit bands nothing may change; the whole run is refused.
        if (!info || listed < 1 || !list)
            return false;
        const double brightness = arguments->GetAllInks() ? -arguments->GetBrightness() : arguments->GetBrightness();
        const ToneFunction f(std::clamp(brightness, -100.0, 100.0), arguments->GetContrast());

        Ckor_Selection* selection = arguments->GetSelection();
        CGeoInfo* geo = info->GetGeoInfoA();
        const double area = geo ? geo->pixelWidth * geo->pixelHeight : 0.0;
        // The mask weights are divided by the pixel area below, so a selection needs a finite,
        // positive area. Missing geo information gives 0 and is refused as well; without a
        // selection the area is not used.
        if (selection && !(std::isfinite(area) && area > 0))
            return false;

        // A raster already set as result is written into directly. Only one created here gets its
        // gradient reset and is deleted on failure, hence the separate pointer.
        Ckor_Raster* target = arguments->GetResultRaster();
        if (!target) {
            target = created = raster->NewRasterCopy(false, false, false, false, false);
            if (Ckor_Gradient* gradient = ViewGradient(target))
                gradient->Reset();
        }
        if (!target) {
            arguments->SetResultRaster(nullptr);
            return false;
        }
        const size_t width = raster->GetBlockWidth();
        const size_t height = raster->GetBlockHeight();
        const size_t pixels = width * height;
        std::unique_ptr<double[]> weights(new double[pixels]);
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[pixels * 16]);
        COV_RegionCmx region;
        if (selection)
            selection->BuildSurfaceRegion(&region);

        ov::ResourceModuleScope scope(&Strings());
        const std::string name = ov::LoadResourceString(IDS_TONE_BRIGHTNESS_CONTRAST);
        Ckor_MainFrame* frame = FrameOf(context);
        if (frame)
            frame->StartProgress(1);
        const int bands = info->GetBandCount();
        bool cancelled = false;
        for (int b = 0; b < bands && !cancelled; ++b) {
            const RE_BAND_IMAGE_INFO* record = info->GetBand(b);
            const double lo = record->displayMinimum;
            const double hi = record->displayMaximum;
            // Bands that are not listed or have no usable range still run through the loop and are
            // written as read, so the target receives them too.
            const bool changed = std::find(list, list + listed, b) != list + listed && UsableRange(lo, hi);
            StatusText(context, ov::FormatC("%s - %i", name.c_str(), b));
            const COV_Point64 blocks = raster->GetNumberBlocks(static_cast<uint32_t>(b), 0);
            for (int64_t row = 0; row < blocks.y && !cancelled; ++row) {
                for (int64_t column = 0; column < blocks.x; ++column) {
                    // Checked for each block. The break leaves only the column loop; the flag ends
                    // the row and band loops.
                    if (frame && frame->CheckCanceledSignal()) {
                        cancelled = true;
                        break;
                    }
                    void* block = buffer.get();
                    raster->ReadBlockGrad(static_cast<uint32_t>(b), 0, column, row, block);
                    if (changed) {
                        const double* weight = nullptr;
                        if (selection) {
                            // The buffer is reused, so weights from the previous block must be
                            // wiped before the mask is written; a weight of 0 keeps the old value
                            // in the blend.
                            std::fill(weights.get(), weights.get() + pixels, 0.0);
                            tagOV_POINT64 at{column, row};
                            info->GetMaskBlockEx(weights.get(), at, &region, nullptr);
                            weight = weights.get();
                        }
                        MapPixels(record->pixelType, block, pixels, [&](double v, size_t i) {
                            const double mapped = f(v, lo, hi);
                            // The weight as a share of the pixel area sets how far the value
                            // moves. With a pixel of 2 by 2 (area 4), weight 1, v 100 and mapped
                            // 140, the result is 100 + 1/4 * 40 = 110.
                            const double w = weight ? v + weight[i] / area * (mapped - v) : mapped;
                            return HoldToRange(w, lo, hi);
                        });
                    }
                    target->WriteBlock(static_cast<uint32_t>(b), 0, column, row, block, 0);
                }
                // The steps add up to 100 when all bands have the same number of block rows: 3
                // bands of 4 rows make 12 steps of about 8.33.
                if (frame)
                    frame->IncreaseProgress(100.0 / (static_cast<double>(bands) * static_cast<double>(blocks.y)));
            }
        }
        if (frame)
            frame->EndProgress(1);
        StatusText(context, std::string());
        if (cancelled) {
            Ckor_Raster::DeleteRaster(created);
            arguments->SetResultRaster(nullptr);
            return false;
        }
        target->UpdateImage(-1, true);
        arguments->SetResultRaster(target);
        return true;
    } catch (...) {
        Ckor_Raster::DeleteRaster(created);
        arguments->SetResultRaster(nullptr);
        return false;
    }
}

namespace {

// Applies the arguments to the raster: the pixel variant with a selection, else the gradient
// variant; with a history, one undo item first. True when something was applied.
bool ApplyBrightness(CKOR* context, Carg_CONTRAST_BRIGHTNESS_DATA* arguments, Ckor_Document* document,
                     int layerIndex, bool undo)
{
    ov::ResourceModuleScope scope(&Strings());
    Ckor_Raster* raster = arguments->GetRaster();
    Ckor_Layer* layer = LayerAt(document, layerIndex);
    Ckor_History* history = undo && document ? document->GetHistory() : nullptr;
    const std::string name = ov::LoadResourceString(IDS_TONE_BRIGHTNESS_CONTRAST);
    if (arguments->GetSelection()) {
        // Cleared so that the variant creates a fresh raster instead of writing into one left from
        // an earlier run.
        arguments->SetResultRaster(nullptr);
        if (!RunBrightnessVariant(ContrastBrightnessRE, context, arguments))
            return false;
        Ckor_Raster* made = arguments->GetResultRaster();
        arguments->SetResultRaster(nullptr);
        if (!made)
            return false;
        // Added only once the new pixels exist, so a failed or cancelled run leaves no undo step,
        // but before SetRaster, while the layer still holds the old pixels.
        if (history && layer)
            history->AddItem(name.c_str(), 1, layerIndex, AsHistoryObject(layer), 1, nullptr, ModuleHandle(), 1003);
        raster->SetRaster(made);
    } else {
        arguments->SetResultGradient(nullptr);
        const bool ran = RunBrightnessVariant(ContrastBrightnessGR, context, arguments);
        Ckor_Gradient* made = arguments->GetResultGradient();
        arguments->SetResultGradient(nullptr);
        if (!ran || !made) {
            // A failed run can still have left a copy behind, because the gradient variant stores
            // it before mapping.
            Ckor_Gradient::DestroyObject(made);
            return false;
        }
        // Cannot be null here: the variant has just found this gradient on the same raster and
        // would otherwise have returned false.
        Ckor_Gradient* gradient = ViewGradient(raster);
        if (history)
            history->AddItem(name.c_str(), 1, layerIndex, AsHistoryObject(gradient), 1, nullptr, ModuleHandle(), 1003);
        gradient->SetGradient(made);
        made->DestroyObject();
        // Flutter refuses to run on a gradient that does not carry this mark.
        gradient->SetModify(1);
    }
    if (layer)
        layer->SetModified(1);
    return true;
}

}  // namespace

// Does not call SelectBands and takes no lock, so the raster, band list and view flags must
// already be set in the arguments.
bool ApplyBrightnessFromDialog(CKOR* context, Carg_CONTRAST_BRIGHTNESS_DATA* arguments, Ckor_Document* document,
                               int layerIndex)
{
    return ApplyBrightness(context, arguments, document, layerIndex, true);
}

bool ContrastBrightness(CKOR* context, OV_PARAM* param)
{
    try {
        if (!param || param->message != FNMSG_EXECUTE)
            return false;
        auto* arguments = dynamic_cast<Carg_CONTRAST_BRIGHTNESS_DATA*>(param->arguments);
        // Stands in when the caller passes no arguments or another type, and lives until the end
        // of the call.
        Carg_CONTRAST_BRIGHTNESS_DATA local;
        if (!arguments)
            arguments = &local;
        switch (param->callMode) {
        case OV_CALL_USER: {
            Ckor_Document* document = ActiveViewDocument(context);
            if (!document)
                return false;
            DocumentLock lock(document, 4, 1);
            if (!lock.Held())
                return false;
            const int index = ActiveRasterLayer(document);
            if (index < 0 || !RasterAt(document, index))
                return false;
            if (!RunBrightnessDialog(context, arguments))
                return false;
            // Released before the message goes out, so this lock is no longer held while the other
            // functions react to the document.
            lock.Release();
            if (Ckor_MainApp* app = AppOf(context))
                if (Ckor_fncFunctions* functions = app->GetFncFunctions())
                    functions->SendMessageA(FNMSG_DOCUMENT_NEW, 0, 0, document);
            return true;
        }
        case OV_CALL_MACRO: {
            Ckor_Document* document = ActiveViewDocument(context);
            if (!document)
                return false;
            DocumentLock lock(document, 4, 1);
            if (!lock.Held())
                return false;
            const int index = ActiveRasterLayer(document);
            // A raster or selection supplied by the caller takes precedence; the active layer and
            // selection only fill the gaps.
            if (!arguments->GetRaster())
                arguments->SetRaster(RasterAt(document, index));
            Ckor_Raster* raster = arguments->GetRaster();
            if (!raster)
                return false;
            // The dialog's rule: a visible selection layer whose selection has items.
            if (!arguments->GetSelection())
                arguments->SetSelection(ActiveSelection(document, true));
            COV_ImageInfo* info = raster->GetImageInfo();
            if (info)
                arguments->SetBandCount(info->GetBandCount());
            SelectBands(raster, arguments);
            const bool result = ApplyBrightness(context, arguments, document, index, true);
            lock.Release();
            // Runs after a failed apply too; the outcome is kept in result and returned
            // afterwards.
            document->InvalidateViews(1, index);
            return result;
        }
        case OV_CALL_PROGRAM: {
            Ckor_Raster* raster = arguments->GetRaster();
            if (!raster)
                return false;
            SelectBands(raster, arguments);
            // Changes the caller's raster without any undo item, and uses a selection only if the
            // arguments bring one.
            return ApplyBrightness(context, arguments, nullptr, -1, false);
        }
        default:
            // Other call modes count as success although nothing is done.
            return true;
        }
    } catch (...) {
        return false;
    }
}

bool Flutter(CKOR* context, OV_PARAM* param)
{
    try {
        if (!IsRun(param))
            return false;
        Ckor_Document* document = ActiveViewDocument(context);
        if (!document)
            return false;
        DocumentLock lock(document, 4, 0);
        if (!lock.Held())
            return false;
        const int index = ActiveRasterLayer(document);
        Ckor_Raster* raster = RasterAt(document, index);
        Ckor_Gradient* gradient = ViewGradient(raster);
        // Nothing to burn in: no undo step and no success.
        if (!gradient || !gradient->IsModify())
            return false;
        ov::ResourceModuleScope scope(&Strings());
        const std::string name = ov::LoadResourceString(IDS_TONE_FLUTTER);
        Ckor_History* history = document->GetHistory();
        // The item covers the whole layer, not just the gradient as in ResetGradient, and is added
        // before the raster changes. The value -1 means there is no item to take back.
        const int item = history ? history->AddItem(name.c_str(), 1, index, AsHistoryObject(LayerAt(document, index)), 1,
                                                    nullptr, ModuleHandle(), 0)
                                 : -1;
        if (!raster->Flutter()) {
            // Takes the item out again, so that the history does not keep a step for a change that
            // failed.
            if (history && item >= 0)
                history->RemoveItem(item, 0, 1);
            return false;
        }
        lock.Release();
        if (Ckor_MainApp* app = AppOf(context))
            app->SendMessageToFunctions(FNMSG_DOCUMENT_NEW, 0, 0, document);
        return true;
    } catch (...) {
        return false;
    }
}

bool ResetGradient(CKOR* context, OV_PARAM* param)
{
    try {
        if (!IsRun(param))
            return false;
        Ckor_Document* document = ActiveViewDocument(context);
        if (!document)
            return false;
        DocumentLock lock(document, 2, 0);
        if (!lock.Held())
            return false;
        const int index = ActiveRasterLayer(document);
        Ckor_Gradient* gradient = ViewGradient(RasterAt(document, index));
        if (!gradient)
            return false;
        ov::ResourceModuleScope scope(&Strings());
        const std::string name = ov::LoadResourceString(IDS_TONE_RESET_GRADIENT);
        // Added before the reset, while the gradient still has its old values. There is no test
        // for a modified gradient, so resetting an untouched one also creates an undo step.
        if (Ckor_History* history = document->GetHistory())
            history->AddItem(name.c_str(), 1, index, AsHistoryObject(gradient), 1, nullptr, ModuleHandle(), 0);
        gradient->Reset();
        lock.Release();
        document->InvalidateViews(1, index);
        if (Ckor_MainApp* app = AppOf(context))
            app->SendMessageToFunctions(FNMSG_DOCUMENT_NEW, 0, 0, document);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace tones
