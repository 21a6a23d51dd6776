/*
 * Automatic tone correction derives black, grey and white points from a raster's histogram and
 * stretches the bands with them. The user entries lock the active document, gather raster,
 * selection and saved thresholds, and call a worker. The worker takes one of two paths: with a
 * selection it corrects a copy of the pixels, without one it corrects a copy of the view gradient
 * and leaves the pixels alone. Both variants bring the histogram up to date first and hand their
 * result back through the argument object; the worker then records history before it installs that
 * result.
 */
#include "AutoLevels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "PixelTransform.h"
#include "ToneArguments.h"
#include "ToneCommon.h"
#include "TonePixels.h"
#include "TonesStrings.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/History.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/WaitCursorScope.h"
#include "core/Attributes.h"
#include "document/Selection.h"
#include "platform/StringTable.h"
#include "raster/Gradient.h"
#include "raster/Histogram.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/TransformPixel.h"
#include "raster/ViewBand.h"

namespace tones {

namespace {

// In percent, for each end of the histogram. With both ends at the limit at most 40 percent of the
// pixels are cut, so the black point found by LevelsPosition can never lie above the white point.
constexpr double kMaxThreshold = 20.0;

int CaptionOf(AutoFamily family)
{
    switch (family) {
    case AutoFamily::Levels: return IDS_TONE_AUTO_LEVELS;
    case AutoFamily::Contrast: return IDS_TONE_AUTO_CONTRAST;
    default: return IDS_TONE_AUTO_COLOR;
    }
}

// A missing entry is created from the preset, then read back like an existing one. The value used
// is also written back, so the settings end up holding the corrected number: a stored 35 becomes
// 20, a stored -1 becomes 0. If the entry cannot be created, the clamped preset is used for this
// call only.
double ReadOneThreshold(Ckor_Attributes* settings, const std::string& section, const std::string& name,
                        double preset)
{
    Ckor_AttributeValue* item = settings->Item(section.c_str(), name.c_str());
    if (!item) {
        item = settings->Add(section.c_str(), name.c_str(), OV_ATTR_DOUBLE, 0, 0);
        if (!item)
            return std::isfinite(preset) ? std::clamp(preset, 0.0, kMaxThreshold) : kDefaultThreshold;
        item->SetDouble(preset, 0);
    }
    double value = item->GetDouble();
    // A damaged settings file may hold anything; what is not a number reads as the default.
    value = std::isfinite(value) ? std::clamp(value, 0.0, kMaxThreshold) : kDefaultThreshold;
    item->SetDouble(value, 0);
    return value;
}

// The raster band shown at a view position (4 = alpha), -1 for none.
int BandAtPosition(Ckor_RasterViewBand* view, int position)
{
    return view ? view->GetBand(position) : -1;
}

// Every band shown in a colour channel is an edit band.
bool ShownBandsEditable(Ckor_Raster* raster, Ckor_RasterViewBand* view)
{
    const int count = view->GetCount();
    for (int v = 0; v < count; ++v) {
        const int b = view->GetBand(v);
        // Positions without a band (-1) do not count against the result, and a view that shows
        // nothing passes as editable.
        if (b >= 0 && !raster->IsEditBand(b))
            return false;
    }
    return true;
}

// The luminance band of automatic contrast and whether only it is corrected.
struct Luminance {
    int band = -1;
    bool only = false;
};

// With `only` false, the points of the chosen record are applied to all the bands being corrected,
// which keeps their relation to each other; with `only` true, just the lightness band is changed.
// A band of -1 means no luminance is available, and automatic contrast then finds separate points
// for each band, as automatic levels does.
Luminance ChooseLuminance(Ckor_Raster* raster, Ckor_Histogram* histogram)
{
    Luminance choice;
    Ckor_RasterViewBand* view = raster->GetViewBand();
    if (!view)
        return choice;
    const bool editable = ShownBandsEditable(raster, view);
    const int bands = raster->GetImageInfo() ? raster->GetImageInfo()->GetBandCount() : 0;
    switch (raster->GetColorMode()) {
    case OV_COLOR_GRAY:
        choice.band = view->grayGetBand();
        break;
    case OV_COLOR_RGB:
    case OV_COLOR_CMYK:
        // The composite record follows the real bands in the histogram: with 3 bands at 0 to 2 it
        // has index 3. It is a histogram record only, so this number must not be used to index
        // image bands.
        if (HasComposite(raster) && editable)
            choice.band = bands;
        break;
    case OV_COLOR_HSB:
        if (editable)
            choice = {view->hsbGetB(), true};
        break;
    case OV_COLOR_HLS:
        if (editable)
            choice = {view->hlsGetL(), true};
        break;
    case OV_COLOR_LAB:
        if (editable)
            choice = {view->labGetL(), true};
        break;
    default:
        break;
    }
    // The histogram may hold fewer records than the colour mode suggests. Resetting the whole
    // choice also clears `only`, so callers do not narrow their work to a band they cannot
    // measure.
    if (choice.band < 0 || static_cast<uint32_t>(choice.band) >= histogram->GetCount())
        choice = {};
    return choice;
}

// The thresholds a variant uses: the argument's when not negative, else the saved ones.
void ChooseThresholds(CKOR* context, ICarg_AUTOLEVELS_DATA* arguments, bool alwaysSaved, double* low, double* high)
{
    Carg_AUTOLEVELS_DATA saved;
    saved.SetLowThreshold(kDefaultThreshold);
    saved.SetHighThreshold(kDefaultThreshold);
    Ckor_MainApp* app = AppOf(context);
    if (Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr)
        ReadThresholds(settings, &saved);
    *low = saved.GetLowThreshold();
    *high = saved.GetHighThreshold();
    if (alwaysSaved)
        return;
    // Each end is decided separately: with -1 for low and 2 for high, the saved low threshold is
    // kept and 2 is used for high. A NaN fails the comparison and so also leaves the saved value.
    const double l = arguments->GetLowThreshold();
    const double h = arguments->GetHighThreshold();
    if (l >= 0)
        *low = l;
    if (h >= 0)
        *high = h;
}

// The gradient variant's work: a corrected copy of the raster's view gradient.
Ckor_Gradient* CorrectGradient(Ckor_Raster* raster, Ckor_Histogram* histogram, AutoFamily family, const int* flags,
                               double low, double high)
{
    Ckor_RasterViewBand* view = raster->GetViewBand();
    Ckor_Gradient* source = view ? view->GetGradient() : nullptr;
    COV_ImageInfo* info = raster->GetImageInfo();
    if (!source || !info)
        return nullptr;
    // All changes go into this copy, while the loop below keeps reading from the source, so no
    // entry is computed from one already corrected. The caller receives the copy through the
    // arguments; RunWorker destroys it once its contents are taken over.
    Ckor_Gradient* result = source->CreateObject();
    if (!result)
        return nullptr;
    int use[kViewPositions];
    std::copy(flags, flags + kViewPositions, use);
    Luminance luminance;
    HISTOGRAM_POS q{};
    if (family == AutoFamily::Contrast) {
        luminance = ChooseLuminance(raster, histogram);
        // When the luminance record yields no points, for example because it has no counts, the
        // choice is dropped and each band falls back to its own points.
        if (luminance.band >= 0 && !LevelsPosition(histogram, luminance.band, low, high, false, &q))
            luminance = {};
        if (luminance.band >= 0 && luminance.only) {
            // The caller's flags are replaced, not combined: only the position that shows the
            // lightness band stays on. If that band is not shown at all, no row changes and the
            // result equals the source.
            std::fill(use, use + kViewPositions, 0);
            const int position = view->GetIndex(luminance.band);
            if (position >= 0 && position < kViewPositions)
                use[position] = 1;
        }
    }
    const int positions = std::min(view->GetCount(), kViewPositions);
    for (int v = 0; v < positions; ++v) {
        const int b = BandAtPosition(view, v);
        if (!use[v] || b < 0 || b >= info->GetBandCount())
            continue;
        tagGRADIENT_DATA* row = result->GetGradientData(v);
        if (!row || !row->values || row->levels < 1)
            continue;
        const double lo = info->GetBand(b)->displayMinimum;
        const double hi = info->GetBand(b)->displayMaximum;
        // The range check has to come before the reciprocal further down, which would be useless
        // for an empty or non-finite display range.
        if (!UsableRange(lo, hi))
            continue;
        HISTOGRAM_POS p{};
        const bool throughLuminance = family == AutoFamily::Contrast && luminance.band >= 0;
        if (!throughLuminance && !LevelsPosition(histogram, b, low, high, family == AutoFamily::Color, &p))
            continue;
        const double r = 1.0 / (hi - lo);
        const double gmin = row->minimum;
        const double gmax = row->maximum;
        for (uint32_t i = 0; i < row->levels; ++i) {
            // Each entry is turned into the image value it stands for, corrected, and looked up
            // again on the existing gradient line, so an earlier adjustment of the gradient is
            // kept beneath the new one. With a display range of 0 to 255, a corrected value of 51
            // is looked up at 51 / 255 = 0.2.
            const double x = source->GetImageValueNew(v, static_cast<int>(i), lo, hi);
            const double y = throughLuminance ? histogram->GetNewValue2(x, b, luminance.band, &q)
                                              : histogram->GetNewValue(x, b, &p);
            const double s = source->GetScreenValueLine((y - lo) * r, v);
            // The row's own limits bound the outcome, and an entry without a finite result keeps
            // its former value.
            row->values[i] = std::isfinite(s) ? std::clamp(s, gmin, gmax) : row->values[i];
        }
    }
    return result;
}

// The pixel variant's work: a corrected copy of the raster, or null.
Ckor_Raster* CorrectPixels(CKOR* context, Ckor_Raster* raster, Ckor_Histogram* histogram, AutoFamily family,
                           Ckor_Selection* selection, std::vector<int> list, double low, double high)
{
    COV_TransformPixel transform;
    transform.Init(raster, 0);
    Ckor_Raster* target = NewTransformTarget(raster);
    if (!target)
        return nullptr;
    transform.SetActive(-1, 0);
    Luminance luminance;
    HISTOGRAM_POS q{};
    if (family == AutoFamily::Contrast) {
        luminance = ChooseLuminance(raster, histogram);
        if (luminance.band >= 0 && !LevelsPosition(histogram, luminance.band, low, high, false, &q))
            luminance = {};
        if (luminance.band >= 0 && luminance.only) {
            // This replaces the caller's band list, so hue, saturation or the colour axes stay
            // untouched even when they were listed.
            list.assign(1, luminance.band);
        }
    }
    const int bands = transform.GetCount();
    for (int b : list) {
        // Band numbers come from the caller's arguments and are checked against the transform
        // before any table is addressed; unusable ones are skipped without failing the run.
        if (b < 0 || b >= bands)
            continue;
        transform.SetActive(b, 1);
        if (family == AutoFamily::Contrast && luminance.band >= 0) {
            // Exactly one set of points is handed over: here the shared luminance points with
            // their record number, in the other branch the band's own points with -1 as the
            // luminance record.
            BuildTransformTable(raster, b, &transform, luminance.band, nullptr, &q);
            continue;
        }
        HISTOGRAM_POS p{};
        // A band with an empty histogram keeps its identity table.
        if (LevelsPosition(histogram, b, low, high, family == AutoFamily::Color, &p))
            BuildTransformTable(raster, b, &transform, -1, &p, nullptr);
    }
    // On success the target passes to the caller. On any failure it is deleted here, so a partly
    // transformed raster is never returned.
    if (RunPixelTransform(context, raster, target, selection, &transform))
        return target;
    Ckor_Raster::DeleteRaster(target);
    return nullptr;
}

// Null is returned for a missing parameter block, for any message but execute, and for arguments
// of another type, which the dynamic cast detects.
ICarg_AUTOLEVELS_DATA* VariantArguments(OV_PARAM* param)
{
    if (!param || param->message != FNMSG_EXECUTE)
        return nullptr;
    return dynamic_cast<ICarg_AUTOLEVELS_DATA*>(param->arguments);
}

bool RunVariant(CKOR* context, OV_PARAM* param, AutoFamily family, bool pixels)
{
    try {
        ICarg_AUTOLEVELS_DATA* arguments = VariantArguments(param);
        if (!arguments)
            return false;
        Ckor_Raster* raster = arguments->GetRaster();
        if (!raster)
            return false;
        Ckor_Histogram* histogram = MakeHistogramCurrent(context, raster);
        if (!histogram)
            return false;
        double low = kDefaultThreshold;
        double high = kDefaultThreshold;
        // The pixel variant of automatic colour uses the saved thresholds even if the arguments
        // carry their own; the other five variants let non-negative arguments win.
        ChooseThresholds(context, arguments, pixels && family == AutoFamily::Color, &low, &high);
        if (!pixels) {
            arguments->SetResultGradient(
                CorrectGradient(raster, histogram, family, arguments->GetInlineData(), low, high));
            // True says that the variant ran, not that it produced something: the gradient set
            // here may be null. Callers therefore have to test the result object, as RunWorker
            // does.
            return true;
        }
        std::vector<int> list;
        const int count = arguments->GetBandCount();
        const int* bands = arguments->GetBandList();
        if (count > 0 && bands)
            list.assign(bands, bands + count);
        arguments->SetResultRaster(
            CorrectPixels(context, raster, histogram, family, arguments->GetSelection(), list, low, high));
        return true;
    } catch (...) {
        return false;
    }
}

using Execute = bool (*)(CKOR*, OV_PARAM*);

// The worker reaches the variants through their public entry points and a parameter block, so its
// calls pass the same message and argument checks as calls from elsewhere.
Execute PixelVariant(AutoFamily family)
{
    switch (family) {
    case AutoFamily::Levels: return AutoLevelsRE;
    case AutoFamily::Contrast: return AutoContrastRE;
    default: return AutoColorRE;
    }
}

Execute GradientVariant(AutoFamily family)
{
    switch (family) {
    case AutoFamily::Levels: return AutoLevelsGR;
    case AutoFamily::Contrast: return AutoContrastGR;
    default: return AutoColorGR;
    }
}

Execute Worker(AutoFamily family)
{
    switch (family) {
    case AutoFamily::Levels: return AutoLevelsCom;
    case AutoFamily::Contrast: return AutoContrastCom;
    default: return AutoColorCom;
    }
}

COV_Object* LayerObjectOf(Ckor_Layer* layer)
{
    return layer;
}

// The conversion goes by way of CGradientImage, which fixes the base through which the history
// receives the object.
COV_Object* GradientObjectOf(Ckor_Gradient* gradient)
{
    return static_cast<CGradientImage*>(gradient);
}

bool RunWorker(CKOR* context, OV_PARAM* param, AutoFamily family)
{
    // A null parameter block is accepted and replaced by the fallback arguments below, whereas a
    // block with another message is refused before the status text is touched.
    if (param && param->message != FNMSG_EXECUTE)
        return false;
    ov::ResourceModuleScope scope(&Strings());
    Carg_AUTOLEVELS_DATA fallback;
    fallback.SetLowThreshold(kDefaultThreshold);
    fallback.SetHighThreshold(kDefaultThreshold);
    ICarg_AUTOLEVELS_DATA* arguments = param ? dynamic_cast<ICarg_AUTOLEVELS_DATA*>(param->arguments) : nullptr;
    if (!arguments)
        arguments = &fallback;
    const std::string caption = Text(CaptionOf(family));
    StatusText(context, caption);
    bool result = false;
    try {
        Ckor_Raster* raster = arguments->GetRaster();
        Ckor_Document* document = arguments->GetDocument();
        Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
        // An index of -1 only means that no history item can be written; the raster is still
        // corrected, which lets a caller run this without a document.
        const int layerIndex =
            raster && layers ? layers->GetLayerNum(static_cast<Ckor_LayerObject*>(static_cast<CRasterChif*>(raster)))
                             : -1;
        Ckor_Layer* layer = layers && layerIndex >= 0 ? layers->GetLayer(layerIndex) : nullptr;
        Ckor_History* history = document ? document->GetHistory() : nullptr;
        Ckor_Selection* selection = arguments->GetSelection();
        COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
        if (!raster || !info) {
            result = false;
        } else if (selection && selection->GetSize() >= 1) {
            // A selection needs the pixel path, since the gradient correction takes no selection
            // and changes how the whole raster is shown.
            Carg_AUTOLEVELS_DATA local;
            local.SetRaster(raster);
            local.SetLowThreshold(arguments->GetLowThreshold());
            local.SetHighThreshold(arguments->GetHighThreshold());
            local.SetSelection(selection);
            std::vector<int> list;
            // Only edit bands are handed over: with four bands of which band 1 is not editable,
            // the list is 0, 2, 3. If none is editable, nothing runs and the result stays false.
            for (int b = 0; b < info->GetBandCount(); ++b)
                if (raster->IsEditBand(b))
                    list.push_back(b);
            if (!list.empty()) {
                local.SetBands(static_cast<int>(list.size()), list.data());
                OV_PARAM run{};
                run.message = FNMSG_EXECUTE;
                run.arguments = &local;
                run.callMode = OV_CALL_PROGRAM;
                PixelVariant(family)(context, &run);
                if (Ckor_Raster* made = local.GetResultRaster()) {
                    // The history item must be added before SetRaster, while the layer still holds
                    // the uncorrected pixels; afterwards there would be no earlier state left to
                    // record.
                    if (history && layer)
                        history->AddItem(caption.c_str(), 1, layerIndex, LayerObjectOf(layer), 1, nullptr,
                                         ModuleHandle(), 0);
                    raster->SetRaster(made);
                    raster->SetModified(1);
                    result = true;
                }
            }
        } else {
            Carg_AUTOLEVELS_DATA local;
            local.SetRaster(raster);
            local.SetLowThreshold(arguments->GetLowThreshold());
            local.SetHighThreshold(arguments->GetHighThreshold());
            Ckor_RasterViewBand* view = raster->GetViewBand();
            int* flags = local.GetInlineData();
            // The flags go by view position, not by band number. If the view shows bands 2, 1, 0
            // and band 1 is not editable, the flags are 1, 0, 1. The count is capped because
            // CorrectGradient works on kViewPositions entries.
            const int positions = view ? std::min(view->GetCount(), kViewPositions) : 0;
            for (int v = 0; v < positions; ++v) {
                const int b = view->GetBand(v);
                flags[v] = b >= 0 && raster->IsEditBand(b) ? 1 : 0;
            }
            OV_PARAM run{};
            run.message = FNMSG_EXECUTE;
            run.arguments = &local;
            run.callMode = OV_CALL_PROGRAM;
            GradientVariant(family)(context, &run);
            if (Ckor_Gradient* made = local.GetResultGradient()) {
                // The view and its gradient need no null check here, because CorrectGradient
                // returns no result without them.
                Ckor_Gradient* gradient = view->GetGradient();
                if (history && layer)
                    history->AddItem(caption.c_str(), 1, layerIndex, GradientObjectOf(gradient), 1, nullptr,
                                     ModuleHandle(), 0);
                gradient->SetGradient(made);
                // The view keeps its own gradient object, which has taken over the corrected
                // contents by now, so the temporary one can go.
                made->DestroyObject();
                gradient->SetModify(1);
                result = true;
            }
        }
    } catch (...) {
        result = false;
    }
    // Reached after success, failure and exceptions alike, so the caption never stays in the
    // status line.
    StatusText(context, std::string());
    return result;
}

bool RunUserEntry(CKOR* context, OV_PARAM* param, AutoFamily family)
{
    try {
        Carg_AUTOLEVELS_DATA local;
        local.SetLowThreshold(kDefaultThreshold);
        local.SetHighThreshold(kDefaultThreshold);
        Ckor_MainApp* app = AppOf(context);
        // This comes before the run check, so even a call that is not a run creates missing
        // threshold entries and corrects stored ones that are out of range.
        if (Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr)
            ReadThresholds(settings, &local);
        if (!IsRun(param))
            return false;
        Ckor_Document* document = ActiveDocument(context);
        if (!document)
            return false;
        // The lock lasts until the function is left, covering the worker as well as the layer mark
        // and the view update that follow it.
        DocumentLock lock(document, 4, 0);
        if (!lock.Held())
            return false;
        const int index = ActiveRasterLayer(document);
        Ckor_Raster* raster = RasterAt(document, index);
        if (!raster)
            return false;
        local.SetDocument(document);
        local.SetRaster(raster);
        local.SetSelection(ActiveSelection(document, false));
        OV_PARAM run{};
        run.message = FNMSG_EXECUTE;
        run.arguments = &local;
        run.callMode = OV_CALL_PROGRAM;
        const bool result = Worker(family)(context, &run);
        if (result) {
            if (Ckor_Layer* layer = LayerAt(document, index))
                layer->SetModified(1);
            document->InvalidateViews(1, index);
        }
        return result;
    } catch (...) {
        return false;
    }
}

}  // namespace

// The thresholds already in the arguments serve as presets for missing entries, so callers must
// set them first. If either pointer is null the arguments keep what they hold.
void ReadThresholds(Ckor_Attributes* settings, ICarg_AUTOLEVELS_DATA* arguments)
{
    if (!settings || !arguments)
        return;
    ov::ResourceModuleScope scope(&Strings());
    const std::string section = ov::LoadResourceString(IDS_TONE_AUTO_SECTION);
    arguments->SetLowThreshold(ReadOneThreshold(settings, section, ov::LoadResourceString(IDS_TONE_LOW_THRESHOLD),
                                                arguments->GetLowThreshold()));
    arguments->SetHighThreshold(ReadOneThreshold(settings, section, ov::LoadResourceString(IDS_TONE_HIGH_THRESHOLD),
                                                 arguments->GetHighThreshold()));
}

bool HasComposite(Ckor_Raster* raster)
{
    COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
    if (!info || info->GetBandCount() < 2)
        return false;
    const int mode = info->GetColorMode();
    return mode == OV_COLOR_GRAY || mode == OV_COLOR_RGB || mode == OV_COLOR_CMYK;
}

// Returns the raster's own histogram, not a copy, or null when it cannot be counted. After a
// successful call its records match the bands, plus one composite record at the index equal to the
// band count if HasComposite holds.
Ckor_Histogram* MakeHistogramCurrent(CKOR* context, Ckor_Raster* raster)
{
    Ckor_Histogram* histogram = raster ? raster->GetHistogram() : nullptr;
    COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
    if (!histogram || !info)
        return nullptr;
    const int bands = info->GetBandCount();
    const bool composite = HasComposite(raster);
    const uint32_t count = static_cast<uint32_t>(bands + (composite ? 1 : 0));
    ov::WaitCursorScope wait(AppOf(context));
    if (raster->IsModified() || histogram->IsEmpty() || histogram->GetCount() != count
        || !histogram->CheckUniqueID(raster)) {
        // The kernel's own histogram may be sized by another rule; recount with ours, at the
        // level of the last count so that a load-time run stays on the coarse level.
        const int level = histogram->IsEmpty() ? 0 : histogram->GetPyramid();
        histogram->SetUniqueID(raster);
        if (!histogram->Init(count) || !histogram->CalcHistogram(context, level))
            return nullptr;
    } else {
        // The counts are still valid, but the display range may have moved since they were made,
        // so the statistics that depend on it are refreshed for each band.
        for (int b = 0; b < bands; ++b)
            histogram->CalcStatisticsGrad(b, info->GetBand(b)->displayMinimum, info->GetBand(b)->displayMaximum);
    }
    const uint32_t k = static_cast<uint32_t>(bands);
    const uint32_t size = composite ? histogram->GetHistogramSize(k) : 0;
    if (composite && size >= 2) {
        // The composite is built anew on every call, because the set of edit bands can change
        // without the pixels changing. The bins are filled by adding, so they have to start from
        // zero.
        histogram->SetHistogramSize(k, size);
        uint64_t* sum = histogram->GetHistogramData(k);
        for (int b = 0; sum && b < bands; ++b) {
            if (!raster->IsEditBand(b))
                continue;
            const uint32_t s = histogram->GetHistogramSize(static_cast<uint32_t>(b));
            if (s < 2)
                continue;
            std::vector<uint64_t> counts(s);
            if (!histogram->GetHistogramGradData(static_cast<uint32_t>(b), counts.data(), s))
                continue;
            // Bands may have fewer or more bins than the composite, so each bin is scaled to its
            // place: with 256 and 1024 bins, bin 128 goes to 128 * 1023 / 255 = 513, and the last
            // bin goes to the last. The multiplication is done first, in 64 bits, to keep
            // precision without overflow.
            for (uint32_t i = 0; i < s; ++i)
                sum[static_cast<uint64_t>(i) * (size - 1) / (s - 1)] += counts[i];
        }
        histogram->CalcStatistics(static_cast<int>(k));
    }
    return histogram;
}

// Finds the points in image values, not bin numbers. On false `out` is left untouched, and callers
// skip the band or drop the luminance choice.
bool LevelsPosition(Ckor_Histogram* histogram, int record, double low, double high, bool meanRule,
                    HISTOGRAM_POS* out)
{
    if (!histogram || record < 0 || !out)
        return false;
    const uint32_t n = histogram->GetHistogramSize(static_cast<uint32_t>(record));
    const RE_GRADIENT_RANGE* range = histogram->GetRange(record);
    if (n < 2 || !range)
        return false;
    const double l = std::clamp(std::isfinite(low) ? low : kDefaultThreshold, 0.0, kMaxThreshold) / 100.0;
    const double h = std::clamp(std::isfinite(high) ? high : kDefaultThreshold, 0.0, kMaxThreshold) / 100.0;
    std::vector<uint64_t> bins(n);
    if (!histogram->GetHistogramGradData(static_cast<uint32_t>(record), bins.data(), n))
        return false;
    uint64_t total = 0;
    for (uint64_t c : bins)
        total += c;
    // No pixel inside the display range: no point can be found, so the band stays as it is.
    if (total == 0)
        return false;
    const double rl = range->minimum;
    const double rh = range->maximum;
    const uint64_t lowCount = static_cast<uint64_t>(static_cast<double>(total) * l);
    const uint64_t highCount = static_cast<uint64_t>(static_cast<double>(total) * h);
    const uint64_t half = total / 2;
    // Bin 0 stands for the lower end of the range and bin n - 1 for the upper end, hence n - 1
    // steps; the check for at least two bins keeps this from dividing by zero.
    const double step = (rh - rl) / (n - 1);

    int64_t black = n;
    uint64_t running = 0;
    for (uint32_t i = 0; i < n; ++i) {
        running += bins[i];
        // The count must be exceeded, not just reached. With 1000 pixels and 1 percent, lowCount
        // is 10; bins of 4, 6 and 20 give running sums of 4, 10 and 30, so black is bin 2. A
        // threshold of 0 gives the first bin that is not empty. The white search mirrors this from
        // the top.
        if (running > lowCount) {
            black = i;
            break;
        }
    }
    int64_t white = -1;
    running = 0;
    for (int64_t j = static_cast<int64_t>(n) - 1; j >= 0; --j) {
        running += bins[static_cast<size_t>(j)];
        if (running > highCount) {
            white = j;
            break;
        }
    }
    double middle = rl;
    if (meanRule) {
        // Automatic colour takes the mean value as the middle; the other families take the median,
        // the first bin at which the running sum reaches half of the pixels.
        double sum = 0;
        for (uint32_t i = 0; i < n; ++i)
            sum += static_cast<double>(bins[i]) * (rl + step * i);
        middle = sum / static_cast<double>(total);
    } else {
        running = 0;
        for (uint32_t i = 0; i < n; ++i) {
            running += bins[i];
            if (running >= half) {
                middle = rl + step * i;
                break;
            }
        }
    }
    out->black = rl + step * static_cast<double>(black);
    out->white = rl + step * static_cast<double>(white);
    // The middle's place within the full range is carried over to the span between black and
    // white. For a range of 0 to 200, black 20, white 120 and middle 50, grey is 20 + 50 * 100 /
    // 200 = 45. The lower bound on the divisor covers a range of no width.
    out->grey = out->black + (middle - rl) * (out->white - out->black) / std::max(rh - rl, 1e-5);
    out->outBlack = rl;
    out->outWhite = rh;
    return true;
}

// In each family the RE and GR entries produce a corrected raster or gradient without installing
// it, the Com entry installs it for the raster in its arguments, and the plain entry does so for
// the active layer of the active document.
bool AutoLevelsRE(CKOR* context, OV_PARAM* param) { return RunVariant(context, param, AutoFamily::Levels, true); }
bool AutoLevelsGR(CKOR* context, OV_PARAM* param) { return RunVariant(context, param, AutoFamily::Levels, false); }
bool AutoLevelsCom(CKOR* context, OV_PARAM* param) { return RunWorker(context, param, AutoFamily::Levels); }
bool AutoLevels(CKOR* context, OV_PARAM* param) { return RunUserEntry(context, param, AutoFamily::Levels); }
bool AutoContrastRE(CKOR* context, OV_PARAM* param) { return RunVariant(context, param, AutoFamily::Contrast, true); }
bool AutoContrastGR(CKOR* context, OV_PARAM* param) { return RunVariant(context, param, AutoFamily::Contrast, false); }
bool AutoContrastCom(CKOR* context, OV_PARAM* param) { return RunWorker(context, param, AutoFamily::Contrast); }
bool AutoContrast(CKOR* context, OV_PARAM* param) { return RunUserEntry(context, param, AutoFamily::Contrast); }
bool AutoColorRE(CKOR* context, OV_PARAM* param) { return RunVariant(context, param, AutoFamily::Color, true); }
bool AutoColorGR(CKOR* context, OV_PARAM* param) { return RunVariant(context, param, AutoFamily::Color, false); }
bool AutoColorCom(CKOR* context, OV_PARAM* param) { return RunWorker(context, param, AutoFamily::Color); }
bool AutoColor(CKOR* context, OV_PARAM* param) { return RunUserEntry(context, param, AutoFamily::Color); }

}  // namespace tones
