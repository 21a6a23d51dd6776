#pragma once
// The histogram of a raster layer: one count histogram per band over the blocks of one
// pyramid level, with the statistics derived from it. The tone functions read it and its
// levels transfer, the own-format plug-in stores it. It lives inside the raster layer object
// and is reached through Ckor_Raster::GetHistogram.
//
// Nothing here notices later edits of the pixels: callers test the layer's modified flag or
// the band signature and recalculate. No lock guards the records.

#include <cstddef>
#include <cstdint>

#include "raster/BandRecord.h"

class CKOR;
class CRasterChif;
class Ckor_Raster;

// The range of a band's histogram.
struct RE_GRADIENT_RANGE {
    double minimum;
    double maximum;
};
static_assert(sizeof(RE_GRADIENT_RANGE) == 16);

// One band's histogram. Plug-ins read the statistics and the range in place; the counts
// pointer is 8 bytes here, so the record is 88 bytes with the fields in their fixed order.
struct RE_HISTOGRAM_BAND {
    uint64_t* counts;          // n zeroed counters when made, null when the record has none
    uint32_t bins;             // n
    RE_STATISTICS statistics;  // undefined until calculated
    RE_GRADIENT_RANGE range;
    int32_t levels;            // the band's level count at the last calculation
    uint32_t reserved;         // copied from the band record with the level count
};
static_assert(offsetof(RE_HISTOGRAM_BAND, bins) == 8);
static_assert(offsetof(RE_HISTOGRAM_BAND, statistics) == 16);
static_assert(offsetof(RE_HISTOGRAM_BAND, range) == 64);
static_assert(offsetof(RE_HISTOGRAM_BAND, levels) == 80);
static_assert(sizeof(RE_HISTOGRAM_BAND) == 88);

// A levels setting: input black, white and grey, output black and white.
struct HISTOGRAM_POS {
    double black;
    double white;
    double grey;
    double outBlack;
    double outWhite;
};
static_assert(sizeof(HISTOGRAM_POS) == 40);

class Ckor_Histogram {
public:
    explicit Ckor_Histogram(CRasterChif* owner = nullptr)
        : m_owner(owner)
    {
    }
    ~Ckor_Histogram();
    Ckor_Histogram(const Ckor_Histogram&) = delete;
    Ckor_Histogram& operator=(const Ckor_Histogram&) = delete;

    // `count` new records; record i gets band i's level count as its bins (beyond the layer's
    // bands the last count used, 255 before any). 1 when the records exist.
    int Init(uint32_t count);
    void Empty();
    int IsEmpty() const { return m_count == 0 ? 1 : 0; }
    uint32_t GetCount() const { return static_cast<uint32_t>(m_count); }
    int GetPyramid() const { return m_level; }

    // n zeroed bins in place of the old ones; the record keeps none when they cannot be had.
    void SetHistogramSize(uint32_t band, uint32_t n);
    uint32_t GetHistogramSize(uint32_t band) const;
    uint64_t* GetHistogramData(uint32_t band);
    // The counts as the display gradient shows them, into `out` of `outCount` entries. 0 for a
    // band without a record or an `out` shorter than the bins (nothing written); else 1.
    int GetHistogramGradData(uint32_t band, uint64_t* out, uint32_t outCount);

    // Counts every band at the level (progress and Esc through the context's main frame when
    // given). 1 when done; 0 when cancelled, with every record deleted.
    int CalcHistogram(CKOR* kor, int level);
    void CalcStatistics(int band);
    void CalcStatistics(int band, double a, double b);
    void CalcStatisticsGrad(int band, double a, double b);
    RE_STATISTICS* GetStatistics(uint32_t band);
    RE_GRADIENT_RANGE* GetRange(int band);
    void SetRange(int band, double a, double b);

    // The levels transfer of x through the band's range and median; 0 without the record.
    double GetNewValue(double x, int band, const HISTOGRAM_POS* pos);
    double GetNewValue(double x, int band, double black, double white, double grey, double outBlack,
                       double outWhite);
    // The transfer of band `other` applied to a value of `band`; 0 when either has no record.
    double GetNewValue2(double x, int band, int other, const HISTOGRAM_POS* pos);
    double GetNewValue2(double x, int band, int other, double black, double white, double grey, double outBlack,
                        double outWhite);

    // The signature of the layer's edit bands: stored, and compared with the stored one.
    void SetUniqueID(Ckor_Raster* raster);
    int CheckUniqueID(Ckor_Raster* raster);

    void SetOwner(CRasterChif* owner) { m_owner = owner; }

private:
    RE_HISTOGRAM_BAND* Record(int64_t band);
    const RE_HISTOGRAM_BAND* Record(int64_t band) const;
    // Counts one band into its record; 0 when cancelled or the band does not exist.
    int CountBand(CKOR* kor, int band, int level, int bands, bool* cancelled);
    // Statistics of counts over a..b into the record.
    static void Statistics(RE_HISTOGRAM_BAND& record, const uint64_t* counts, double a, double b);
    // The displayed histogram of a record into `out` (n entries, zeroed by the caller); false
    // when no display channel shows the band.
    bool DisplayedCounts(uint32_t band, const RE_HISTOGRAM_BAND& record, uint64_t* out);
    static int64_t Signature(Ckor_Raster* raster);

    CRasterChif* m_owner;
    int m_level = 0;
    int64_t m_signature = 0;
    int32_t m_count = 0;
    RE_HISTOGRAM_BAND* m_records = nullptr;
    // The level count Init gives records beyond the layer's bands.
    int m_lastLevels = 255;
};
