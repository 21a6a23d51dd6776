#pragma once
// Histogram and levels: the channels of the active raster layer with their kernel histograms
// (and the composite of the edit bands), five levels per channel, the preview gradient they
// make, and the two ways OK applies them. The dialog is HistogramDialog.h.

#include <cstdint>
#include <vector>

class CKOR;
class Carg_HISTOGRAM_DATA;
class Ckor_Gradient;
class Ckor_Histogram;
class Ckor_Raster;
class Ckor_Selection;
struct HISTOGRAM_POS;
struct OV_PARAM;

namespace tones {

class ToneRun;

// One channel's levels.
class CCurveData {
public:
    virtual ~CCurveData() = default;

    uint32_t histogramIndex = 0;
    double rangeMinimum = 0;
    double rangeMaximum = 0;
    double binWidth = 0;
    double inputMinimum = 0;
    double inputMaximum = 0;
    double inputMiddle = 0;
    double defaultMiddle = 0;
    uint8_t integerValues = 0;
    double outputMinimum = 0;
    double outputMaximum = 0;
    uint64_t pixelCount = 0;
    uint32_t binCount = 0;
    // A channel with an empty range or fewer than two bins is listed but cannot be edited.
    bool usable = true;

    HISTOGRAM_POS Position() const;
    // How far apart levels stay: 1 on whole-number channels, else a thousandth of the range.
    double Margin() const;
    // Input and output levels over the whole range, the middle at the default.
    void Reset();
};

// The channels of a raster and its kernel histogram, made current.
class LevelsModel {
public:
    // Entries n + 1 (composite first) for two or more bands of grey, RGB or CMYK, else n.
    static int EntryCountOf(Ckor_Raster* raster);

    // The histogram made current (reused when the raster is unchanged) and the entries built;
    // false when the histogram cannot be had.
    bool Prepare(CKOR* context, Ckor_Raster* raster);
    // Levels from the stored fractions where the arguments hold the entry, else the identity
    // with the median as middle.
    void LoadLevels(const Carg_HISTOGRAM_DATA* stored);
    // Every entry's levels as fractions of its range.
    void StoreLevels(Carg_HISTOGRAM_DATA& stored) const;

    bool HasComposite() const { return m_composite; }
    int BandCount() const { return m_bands; }
    // The entry of band b.
    int EntryOf(int band) const { return m_composite ? band + 1 : band; }
    Ckor_Histogram* Histogram() const { return m_histogram; }
    Ckor_Raster* Raster() const { return m_raster; }

    // The preview: `target`'s tables from the layer's gradient and the levels.
    void ComputeGradient(Ckor_Gradient* layer, Ckor_Gradient* target) const;
    // The levels transform from the source into the target inside the selection.
    bool Transform(CKOR* context, Ckor_Raster* target, Ckor_Selection* selection) const;
    // OK: the view gradient without a selection, else the pixels inside it.
    bool Apply(ToneRun& run) const;

    // Typed and picked levels of one entry, by the dialog's rules.
    void SetInputMinimum(int entry, double v);
    void SetInputMiddle(int entry, double v);
    void SetInputMaximum(int entry, double v);
    void SetOutputMinimum(int entry, double v);
    void SetOutputMaximum(int entry, double v);
    // "Сначала": every entry with the first selected, else the one.
    void ResetLevels(int selected);

    std::vector<CCurveData> entries;

private:
    void BuildEntries();
    void BuildComposite();

    Ckor_Raster* m_raster = nullptr;
    Ckor_Histogram* m_histogram = nullptr;
    int m_bands = 0;
    bool m_composite = false;
};

bool Histogram(CKOR* context, OV_PARAM* param);

// The dialog (HistogramDialog.cpp): true when OK applied the levels.
bool RunHistogramDialog(CKOR* context, ToneRun& run, LevelsModel& model);

}  // namespace tones
