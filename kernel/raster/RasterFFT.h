#pragma once
// The two-dimensional discrete Fourier transform of a raster layer, forward or inverse, into a
// raster of complex doubles, and three operations on such spectra: multiplication by a filter
// raster, a magnitude-difference correlation and a Pearson correlation of magnitudes.
//
// The transform is separable and runs over the whole block grid (blocks beyond the image's edge
// take part with what the edge blocks hold): one strip of blocks (a block row, then a block
// column) at a time is gathered into paged scratch memory, and worker threads transform its
// rows or columns. Only colour bands are transformed; alpha bands are left alone. The spectrum's
// zero frequency lies at the centre of the block grid (the blocks are swapped by half the grid).
//
// Rasters are reached only through the exported raster interface.

#include <cstdint>
#include <memory>

#include "core/Fft.h"
#include "core/GeometryRecords.h"
#include "core/Point.h"

class CKOR;
class Ckor_Raster;
class Ckor_VirtualMem;

namespace fncMath {

class COV_FFT {
public:
    // The caller's request. `result`, when not null on entry, is the raster written into: its
    // colour bands must be complex doubles on the source's block grid. Otherwise a new raster is
    // made and stored here; it belongs to the caller. `centred`: the image's origin lies at its
    // centre, so both directions swap the blocks on input and output.
    struct FFT_DATA {
        Ckor_Raster* source = nullptr;
        Ckor_Raster* result = nullptr;
        bool centred = false;
    };

    COV_FFT();
    ~COV_FFT();
    COV_FFT(const COV_FFT&) = delete;
    COV_FFT& operator=(const COV_FFT&) = delete;

    // Transforms the source into the result raster. -1 when done. 0, making and writing
    // nothing, when the block grid's width or height is not a power of two, when a given result
    // does not fit the source, or when no result could be made.
    int Fft(CKOR* kor, FFT_DATA* data, bool forward);
    // Multiplies the spectrum in place by the filter's magnitude over its zero frequency. 1; 0,
    // nothing changed, when the spectrum's colour bands are not complex doubles or the filter's
    // block size or grid differs.
    int Multiply(CKOR* kor, Ckor_Raster* spectrum, Ckor_Raster* filter);
    // 1 - the mean over A's colour bands of the mean |(|a| - |b|) / (|a| + |b|)| (samples zero
    // in both are skipped). 1; 0, the outputs untouched, when B is not a spectrum, the grids
    // differ or A has no colour band that B also has. `perBand` (may be null) receives up to
    // `count` values, one per colour band walked.
    static int Correlation(CKOR* kor, Ckor_Raster* a, Ckor_Raster* b, double* result, int count, double* perBand);
    // The Pearson correlation of the magnitudes below half of each raster's zero frequency,
    // averaged over A's colour bands; the same results and refusals.
    static int CorrelationPirson(CKOR* kor, Ckor_Raster* a, Ckor_Raster* b, double* result, int count,
                                 double* perBand);
    // The largest zero-frequency magnitude over the colour bands (the centre block's first
    // sample when `centred`, else block (0, 0)'s), or 1 when that is 0 or there are no bands.
    static double GetNullFreq(Ckor_Raster* raster, int centred);

private:
    struct FFT_THREAD_DATA {
        int first;
        int step;
        int direction;
        uint32_t blockWidth;
        uint32_t blockHeight;
        int across;
        int down;
        Ckor_VirtualMem* memory;
    };

    void FftSetData(Ckor_Raster* source);
    void FftRightWidth(bool forward, bool centred);
    void FftRightHeight(bool forward, bool centred);
    void UpdateGradient(bool forward);
    // Block coordinates with the halves of the grid exchanged when `swap`.
    COV_Point64 SetSqBlocks(int64_t column, int64_t row, bool swap) const;
    // One block of the band's pixel type as W x H complex samples divided by x.
    static void CopyBlockToBuf(const char* block, uint32_t pixelType, uint32_t width, uint32_t height, double x,
                               tag_RE_COMPLEX_DOUBLE* out);
    // Transforms the rows (`columns` false) or columns of the strip in the scratch memory.
    void StartThreadFftBlocks(bool columns, int direction);
    static void RowWorker(const FFT_THREAD_DATA& data);
    static void ColumnWorker(const FFT_THREAD_DATA& data);

    std::unique_ptr<Ckor_VirtualMem> m_memory;
    CKOR* m_kor = nullptr;
    int m_across = 0;
    int m_down = 0;
    uint32_t m_blockWidth = 0;
    uint32_t m_blockHeight = 0;
    int m_bandCount = 0;
    Ckor_Raster* m_source = nullptr;
    Ckor_Raster* m_result = nullptr;
    int m_workers = 1;
    // Bytes the scratch memory was made for: it is only remade to grow.
    int64_t m_scratchBytes = 0;
};

}  // namespace fncMath
