/*
 * Turns black, middle and white levels per channel into changes to an image layer, working on
 * levels held in raw pixel units. Prepare obtains the raster's histogram and builds one entry per
 * band, with a composite entry in front where the colour mode allows one. LoadLevels must follow
 * it, because it fills in the levels that the setters then keep in order and Apply finally uses.
 * Apply changes the layer's gradient when there is no selection and the pixels when there is one.
 * Histogram drives this sequence under a document lock, with or without the dialog, and stores the
 * levels back as fractions of each range after success.
 */
#include "HistogramLevels.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "CurveArguments.h"
#include "PixelTransform.h"
#include "ToneCommon.h"
#include "TonePixels.h"
#include "ToneRun.h"
#include "TonesStrings.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/WaitCursorScope.h"
#include "platform/StringTable.h"
#include "raster/Gradient.h"
#include "raster/Histogram.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/TransformPixel.h"
#include "raster/ViewBand.h"

namespace tones {

namespace {

constexpr int kLevelsBitmap = 1009;
// Beyond this a composite's bins would not be a histogram any more.
constexpr double kMaxCompositeBins = 16000000.0;

// Channel 4 stands for the alpha band, the lower numbers for the view's bands. The result may lie
// outside the raster's bands, so callers check it before use.
int LevelsChannelBand(Ckor_RasterViewBand* view, int channel)
{
    return channel < 4 ? view->GetBand(channel) : view->alphaGetBand();
}

}  // namespace

// The initializer is positional: the input middle comes third, after the maximum, not between the
// two input ends.
HISTOGRAM_POS CCurveData::Position() const
{
    return HISTOGRAM_POS{inputMinimum, inputMaximum, inputMiddle, outputMinimum, outputMaximum};
}

// Smallest gap the setters put between two neighbouring levels. Integer data needs a whole step;
// other data takes a thousandth of its range, capped at 1, so a range of 0 to 1 gives 0.001. An
// empty or non-finite range falls back to 1.
double CCurveData::Margin() const
{
    if (integerValues)
        return 1.0;
    const double span = rangeMaximum - rangeMinimum;
    return span > 0 && std::isfinite(span) ? std::min(1.0, span / 1000.0) : 1.0;
}

// The middle goes to defaultMiddle, which LoadLevels has to set first.
void CCurveData::Reset()
{
    inputMinimum = outputMinimum = rangeMinimum;
    inputMaximum = outputMaximum = rangeMaximum;
    inputMiddle = defaultMiddle;
}

// A composite entry is added only for gray, RGB or CMYK images with at least two bands: three RGB
// bands give 4 entries, a single gray band gives 1. A missing raster or image info gives 0.
int LevelsModel::EntryCountOf(Ckor_Raster* raster)
{
    COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
    if (!info)
        return 0;
    const int n = info->GetBandCount();
    const int mode = info->GetColorMode();
    const bool composite = n >= 2 && (mode == OV_COLOR_GRAY || mode == OV_COLOR_RGB || mode == OV_COLOR_CMYK);
    return composite ? n + 1 : n;
}

// Must succeed before the other methods are used, since they rely on the raster, histogram and
// entries set here. It leaves the levels themselves to LoadLevels.
bool LevelsModel::Prepare(CKOR* context, Ckor_Raster* raster)
{
    m_raster = raster;
    COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
    m_histogram = raster ? raster->GetHistogram() : nullptr;
    if (!info || !m_histogram || info->GetBandCount() < 1)
        return false;
    m_bands = info->GetBandCount();
    const int count = EntryCountOf(raster);
    m_composite = count > m_bands;
    Ckor_Histogram* h = m_histogram;
    // An existing histogram is kept only if the raster is unmodified, the ID still matches, the
    // slot count fits the entries and it was taken at pyramid level 0. Otherwise old or coarser
    // counts would drive the levels.
    const bool reuse = !raster->IsModified() && !h->IsEmpty() && h->GetCount() == static_cast<uint32_t>(count)
                       && h->CheckUniqueID(raster) && h->GetPyramid() == 0;
    if (reuse) {
        // Even with reused counts, the statistics are recalculated against the current display
        // range of each band.
        for (int b = 0; b < m_bands; ++b)
            h->CalcStatisticsGrad(b, info->GetBand(b)->displayMinimum, info->GetBand(b)->displayMaximum);
    } else {
        h->SetUniqueID(raster);
        if (!h->Init(static_cast<uint32_t>(count)) || !h->CalcHistogram(context, 0))
            return false;
    }
    BuildEntries();
    if (m_composite) {
        ov::WaitCursorScope wait(AppOf(context));
        BuildComposite();
    }
    return true;
}

void LevelsModel::BuildEntries()
{
    COV_ImageInfo* info = m_raster->GetImageInfo();
    // Assigning fresh entries discards levels from an earlier Prepare.
    entries.assign(static_cast<size_t>(m_bands + (m_composite ? 1 : 0)), CCurveData());
    for (int b = 0; b < m_bands; ++b) {
        const RE_BAND_IMAGE_INFO* record = info->GetBand(b);
        CCurveData& e = entries[static_cast<size_t>(EntryOf(b))];
        e.histogramIndex = static_cast<uint32_t>(b);
        e.rangeMinimum = record->displayMinimum;
        e.rangeMaximum = record->displayMaximum;
        e.binCount = m_histogram->GetHistogramSize(static_cast<uint32_t>(b));
        e.usable = UsableRange(e.rangeMinimum, e.rangeMaximum) && e.binCount >= 2;
        // Bins sit on both ends of the range, so there is one interval fewer than bins: 256 bins
        // over 0 to 255 give a width of 1.
        e.binWidth = e.usable ? (e.rangeMaximum - e.rangeMinimum) / (e.binCount - 1) : 0.0;
        e.integerValues = record->pixelType <= 6 ? 1 : 0;
        // Negative sizes become 0 before the unsigned cast, and the product is formed in 64 bits
        // so that large rasters do not overflow.
        e.pixelCount = static_cast<uint64_t>(std::max<int64_t>(record->width, 0))
                       * static_cast<uint64_t>(std::max<int64_t>(record->height, 0));
    }
    if (!m_composite)
        return;
    CCurveData& c = entries[0];
    // The composite uses the histogram slot just after the bands, whose slots run from 0 to
    // m_bands - 1.
    c.histogramIndex = static_cast<uint32_t>(m_bands);
    c.pixelCount = entries[1].pixelCount;
    // If at least one band is marked for editing, the composite covers just the marked bands; if
    // none is, it covers them all. BuildComposite repeats this choice, and the two must agree.
    bool anyEdit = false;
    for (int b = 0; b < m_bands; ++b)
        anyEdit = anyEdit || m_raster->IsEditBand(b);
    // The extreme start values are replaced by the first covered band. There is one, because
    // Prepare requires a band and bands are skipped only when another is marked.
    double lo = 1e300;
    double hi = -1e300;
    double width = 1e300;
    bool integer = true;
    bool shared = true;
    bool usable = true;
    const CCurveData* firstCovered = nullptr;
    for (int b = 0; b < m_bands; ++b) {
        if (anyEdit && !m_raster->IsEditBand(b))
            continue;
        const CCurveData& e = entries[static_cast<size_t>(EntryOf(b))];
        lo = std::min(lo, e.rangeMinimum);
        hi = std::max(hi, e.rangeMaximum);
        width = std::min(width, e.binWidth);
        integer = integer && e.integerValues;
        usable = usable && e.usable;
        if (!firstCovered)
            firstCovered = &e;
        else if (e.rangeMinimum != firstCovered->rangeMinimum || e.rangeMaximum != firstCovered->rangeMaximum)
            shared = false;
    }
    // Bands with differing ranges have no common unit, so the composite falls back to a neutral 0
    // to 255 scale with whole steps.
    if (!shared) {
        lo = 0;
        hi = 255;
        width = 1.0;
        integer = true;
    }
    c.rangeMinimum = lo;
    c.rangeMaximum = hi;
    c.binWidth = width;
    c.integerValues = integer ? 1 : 0;
    // One more bin than intervals, so that both ends have a bin: 0 to 255 at width 1 gives 256. A
    // width of 0, left by an unusable band, gives no bins and makes the composite unusable.
    const double bins = width > 0 ? std::ceil((hi - lo) / width) + 1 : 0.0;
    c.usable = usable && UsableRange(lo, hi) && width > 0 && bins >= 2 && bins <= kMaxCompositeBins;
    c.binCount = c.usable ? static_cast<uint32_t>(bins) : 0;
}

// Adds the counts of the covered bands into the composite slot, stretching each band's bins over
// the composite's bins. It needs the range and bin count from BuildEntries.
void LevelsModel::BuildComposite()
{
    CCurveData& c = entries[0];
    if (!c.usable)
        return;
    const auto n = static_cast<uint32_t>(m_bands);
    const uint64_t B = c.binCount;
    m_histogram->SetHistogramSize(n, c.binCount);
    uint64_t* sum = m_histogram->GetHistogramData(n);
    if (!sum)
        return;
    bool anyEdit = false;
    for (int b = 0; b < m_bands; ++b)
        anyEdit = anyEdit || m_raster->IsEditBand(b);
    std::vector<uint64_t> counts;
    for (int b = 0; b < m_bands; ++b) {
        if (anyEdit && !m_raster->IsEditBand(b))
            continue;
        const uint32_t S = m_histogram->GetHistogramSize(static_cast<uint32_t>(b));
        if (S < 2)
            continue;
        counts.assign(S, 0);
        if (!m_histogram->GetHistogramGradData(static_cast<uint32_t>(b), counts.data(), S))
            continue;
        // Maps first bin to first and last to last by integer division. With S = 65536 and B =
        // 256, bin 65535 lands in 255 and bin 256 in 0. The 64-bit operands keep the product from
        // overflowing.
        for (uint64_t k = 0; k < S; ++k)
            sum[k * (B - 1) / (S - 1)] += counts[k];
    }
    m_histogram->CalcStatistics(static_cast<int>(n), c.rangeMinimum, c.rangeMaximum);
}

// Stored levels are fractions of the entry's range, so 0.25 on 0 to 255 becomes 63.75. Entries
// beyond the stored count, unusable ones and a null argument get the full range instead.
void LevelsModel::LoadLevels(const Carg_HISTOGRAM_DATA* stored)
{
    for (size_t e = 0; e < entries.size(); ++e) {
        CCurveData& d = entries[e];
        const RE_STATISTICS* statistics = m_histogram->GetStatistics(d.histogramIndex);
        // The median is the starting middle where the entry is usable and has statistics;
        // otherwise it is the centre of the range.
        d.defaultMiddle = statistics && d.usable ? statistics->median : (d.rangeMinimum + d.rangeMaximum) / 2;
        if (stored && e < stored->count && d.usable) {
            const double span = d.rangeMaximum - d.rangeMinimum;
            const auto level = [&](const std::vector<double>& a) { return a[e] * span + d.rangeMinimum; };
            d.inputMinimum = level(stored->inputMinima);
            d.inputMaximum = level(stored->inputMaxima);
            d.inputMiddle = level(stored->inputMiddles);
            d.outputMinimum = level(stored->outputMinima);
            d.outputMaximum = level(stored->outputMaxima);
            // A later reset therefore returns the middle to the stored value rather than to the
            // median.
            d.defaultMiddle = d.inputMiddle;
        } else {
            d.Reset();
        }
    }
}

// Inverse of LoadLevels: levels go back to fractions, which makes them independent of the range of
// the image they came from.
void LevelsModel::StoreLevels(Carg_HISTOGRAM_DATA& stored) const
{
    if (stored.count != entries.size())
        stored.SetCount(static_cast<uint32_t>(entries.size()));
    for (size_t e = 0; e < entries.size(); ++e) {
        const CCurveData& d = entries[e];
        // An unusable entry may have no span to divide by, so it is written as the identity: full
        // input, full output, middle at one half.
        if (!d.usable) {
            stored.inputMinima[e] = 0;
            stored.inputMaxima[e] = 1;
            stored.inputMiddles[e] = 0.5;
            stored.outputMinima[e] = 0;
            stored.outputMaxima[e] = 1;
            continue;
        }
        const double span = d.rangeMaximum - d.rangeMinimum;
        const auto fraction = [&](double v) { return (v - d.rangeMinimum) / span; };
        stored.inputMinima[e] = fraction(d.inputMinimum);
        stored.inputMaxima[e] = fraction(d.inputMaximum);
        stored.inputMiddles[e] = fraction(d.inputMiddle);
        stored.outputMinima[e] = fraction(d.outputMinimum);
        stored.outputMaxima[e] = fraction(d.outputMaximum);
    }
}

// Fills the target gradient's value tables from the current levels. Channels without a matching
// band, without data or with an unusable entry keep the values they have.
void LevelsModel::ComputeGradient(Ckor_Gradient* layer, Ckor_Gradient* target) const
{
    Ckor_RasterViewBand* view = m_raster ? m_raster->GetViewBand() : nullptr;
    if (!view || !layer || !target || !m_histogram)
        return;
    const HISTOGRAM_POS whole = m_composite ? entries[0].Position() : HISTOGRAM_POS{};
    for (int channel = 0; channel < 5; ++channel) {
        const int b = LevelsChannelBand(view, channel);
        if (b < 0 || b >= m_bands)
            continue;
        tagGRADIENT_DATA* data = target->GetGradientData(channel);
        const CCurveData& e = entries[static_cast<size_t>(EntryOf(b))];
        if (!data || !data->values || !e.usable)
            continue;
        const HISTOGRAM_POS pos = e.Position();
        const bool withComposite = m_composite && entries[0].usable && m_raster->IsEditBand(b);
        const double a = e.rangeMinimum;
        const double span = e.rangeMaximum - e.rangeMinimum;
        for (uint32_t k = 0; k < data->levels; ++k) {
            // Each table step is turned into an image value, sent through the band's own levels
            // and then the composite's, and brought back to a screen value. Transform passes the
            // same pair of levels for the same bands, so both routes must keep the same condition.
            const double x = layer->GetImageValueNew(channel, static_cast<int>(k), a, e.rangeMaximum);
            double y = m_histogram->GetNewValue(x, b, &pos);
            if (withComposite)
                y = m_histogram->GetNewValue2(y, b, m_bands, &whole);
            const double v = layer->GetScreenValueLine((y - a) / span, channel);
            // The clamp keeps the result inside the limits of the gradient data, whatever the
            // levels produce.
            data->values[k] = std::clamp(v, data->minimum, data->maximum);
        }
    }
}

// Reads from m_raster and writes to target, through one table per band. The status text is cleared
// whether or not the run succeeds.
bool LevelsModel::Transform(CKOR* context, Ckor_Raster* target, Ckor_Selection* selection) const
{
    ov::ResourceModuleScope scope(&Strings());
    StatusText(context, ov::LoadResourceString(IDS_TONE_HISTOGRAM));
    COV_TransformPixel transform;
    transform.Init(m_raster, 0);
    const HISTOGRAM_POS whole = m_composite ? entries[0].Position() : HISTOGRAM_POS{};
    for (int b = 0; b < m_bands; ++b) {
        const CCurveData& e = entries[static_cast<size_t>(EntryOf(b))];
        const HISTOGRAM_POS pos = e.Position();
        // An unusable band gets a table without levels; an index of -1 marks the absence of a
        // composite.
        if (!e.usable)
            BuildTransformTable(m_raster, b, &transform, -1, nullptr, nullptr);
        else if (m_composite && entries[0].usable && m_raster->IsEditBand(b))
            BuildTransformTable(m_raster, b, &transform, m_bands, &pos, &whole);
        else
            BuildTransformTable(m_raster, b, &transform, -1, &pos, nullptr);
    }
    const bool done = RunPixelTransform(context, m_raster, target, selection, &transform);
    StatusText(context, std::string());
    return done;
}

// A gradient acts on the whole layer, so a selection forces the pixel route, where the run hands
// over the raster to write to.
bool LevelsModel::Apply(ToneRun& run) const
{
    ov::ResourceModuleScope scope(&Strings());
    const std::string name = ov::LoadResourceString(IDS_TONE_HISTOGRAM);
    if (!run.Selection()) {
        ComputeGradient(run.LayerGradient(), run.Target());
        return run.ApplyGradient(name, kLevelsBitmap);
    }
    return run.ApplyPixels(name, kLevelsBitmap,
                           [&](Ckor_Raster* copy) { return Transform(run.Context(), copy, run.Selection()); });
}

// Keeps the middle at the same relative place between the input ends. With levels 0, 128, 255, a
// new minimum of 51 moves the middle to 51 + 128 * 204 / 255 = 153.4. An entry index out of range
// throws.
void LevelsModel::SetInputMinimum(int entry, double v)
{
    CCurveData& d = entries.at(static_cast<size_t>(entry));
    const double m = d.Margin();
    if (v >= d.inputMiddle)
        v = d.inputMiddle - m;
    // The range limit comes last, so it wins if the margin pushed the value below the range.
    if (v <= d.rangeMinimum)
        v = d.rangeMinimum;
    const double old = d.inputMinimum;
    // Needs the old minimum, so the new one is stored afterwards. The 1e-5 floor avoids dividing
    // by zero when the ends coincide.
    d.inputMiddle = v + (d.inputMiddle - old) * (d.inputMaximum - v) / std::max(d.inputMaximum - old, 1e-5);
    d.inputMinimum = v;
}

void LevelsModel::SetInputMiddle(int entry, double v)
{
    CCurveData& d = entries.at(static_cast<size_t>(entry));
    const double m = d.Margin();
    if (v >= d.inputMaximum)
        v = d.inputMaximum - m;
    // Checked after the upper limit, so the distance from the minimum wins when the gap is too
    // narrow for both margins.
    if (v < d.inputMinimum + m)
        v = d.inputMinimum + m;
    d.inputMiddle = v;
}

// Mirror of SetInputMinimum: with levels 0, 128, 255, a new maximum of 204 moves the middle to 128
// * 204 / 255 = 102.4.
void LevelsModel::SetInputMaximum(int entry, double v)
{
    CCurveData& d = entries.at(static_cast<size_t>(entry));
    const double m = d.Margin();
    if (v <= d.inputMiddle)
        v = d.inputMiddle + m;
    if (v >= d.rangeMaximum)
        v = d.rangeMaximum;
    const double old = d.inputMaximum;
    d.inputMiddle =
        d.inputMinimum + (d.inputMiddle - d.inputMinimum) * (v - d.inputMinimum) / std::max(old - d.inputMinimum, 1e-5);
    d.inputMaximum = v;
}

// Outputs have no middle to carry along. On integer data with an output maximum of 200, a request
// for 300 becomes 199.
void LevelsModel::SetOutputMinimum(int entry, double v)
{
    CCurveData& d = entries.at(static_cast<size_t>(entry));
    if (v >= d.outputMaximum)
        v = d.outputMaximum - d.Margin();
    if (v <= d.rangeMinimum)
        v = d.rangeMinimum;
    d.outputMinimum = v;
}

// With an output minimum of 40 on integer data, a request for 30 becomes 41, then the upper range
// limit applies.
void LevelsModel::SetOutputMaximum(int entry, double v)
{
    CCurveData& d = entries.at(static_cast<size_t>(entry));
    if (v <= d.outputMinimum)
        v = d.outputMinimum + d.Margin();
    if (v >= d.rangeMaximum)
        v = d.rangeMaximum;
    d.outputMaximum = v;
}

// Entry 0 resets every entry, also when there is no composite and entry 0 is an ordinary band.
void LevelsModel::ResetLevels(int selected)
{
    if (selected == 0) {
        for (CCurveData& d : entries)
            d.Reset();
    } else {
        entries.at(static_cast<size_t>(selected)).Reset();
    }
}

// Messages other than execute are acknowledged with true and do nothing. For execute, true means
// the levels were applied; a cancelled dialog, a failed step or an exception gives false.
bool Histogram(CKOR* context, OV_PARAM* param)
{
    try {
        if (!param)
            return false;
        if (param->message != FNMSG_EXECUTE)
            return true;
        Ckor_MainApp* app = AppOf(context);
        if (app && app->GetFncFunctions())
            app->GetFncFunctions()->SetFunctionDefault();
        // Gives null for missing arguments as well as for arguments of another type.
        auto* arguments = dynamic_cast<Carg_HISTOGRAM_DATA*>(param->arguments);
        if (!arguments)
            return false;
        Ckor_Document* document = ActiveDocument(context);
        if (!document)
            return false;
        DocumentLock lock(document, 4, 1);
        if (!lock.Held())
            return false;
        const int index = ActiveRasterLayer(document);
        Ckor_Raster* raster = RasterAt(document, index);
        if (!raster)
            return false;
        // The inner block destroys the model and the run before the document lock is released.
        bool applied = false;
        {
            ToneRun run(context, document, index);
            LevelsModel model;
            if (!model.Prepare(context, raster))
                return false;
            model.LoadLevels(arguments);
            if (param->callMode & OV_CALL_USER) {
                applied = RunHistogramDialog(context, run, model);
            } else {
                // Without the user the dialog would only press OK: its levels apply at once.
                run.Start();
                applied = model.Apply(run);
            }
            // Arguments change only after success, so a cancelled dialog leaves the caller's
            // levels as they were.
            if (applied)
                model.StoreLevels(*arguments);
            run.EndPreview(0);
            run.RedrawLayer();
        }
        lock.Release();
        if (app && app->GetFncFunctions())
            app->GetFncFunctions()->SendMessageA(FNMSG_DOCUMENT_NEW, 0, 0, document);
        if (Ckor_MainFrame* frame = FrameOf(context))
            frame->RestoreStandardCursor();
        return applied;
    } catch (...) {
        return false;
    }
}

}  // namespace tones
