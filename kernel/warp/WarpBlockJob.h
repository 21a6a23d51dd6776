#pragma once
// One job of a warp worker: fills one row of output blocks of one band run. For each block of
// its row it puts the map position of every output pixel centre into its slot's scratch, sends
// them through the inverse transform in one call, turns them into source pixel positions,
// samples every band of the run and writes the values straight into the output's blocks; then
// it adds its progress share and stops early once the operation is cancelled or has failed.
//
// Nothing thrown leaves the job: a failure (an output block that cannot be had, an allocation
// or a band index refused) marks the operation failed, which stops every job as a cancel does.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "raster/RasterStream.h"
#include "warp/WarpSampler.h"
#include "warp/WarpSource.h"
#include "warp/WarpTypes.h"

namespace ov::warp {

// The cancel flag's bits: the user's cancel is 1, a failed job 2; memory that could not be had
// adds 4 to the failure.
constexpr int kWarpCancelled = 1;
constexpr int kWarpFailed = 2;
constexpr int kWarpOutOfMemory = 4;

// The output block row whose blocks are answered null, for tests (-1: none).
std::atomic<int>& NullBlockRowHook();

template <class T, class S, int I>
struct WarpBlockJob {
    static constexpr int kMaxRunBands = 8;  // display ranges held on the stack, beyond on the heap

    Ckor_RasterStream& stream;
    std::atomic<int>& cancel;
    std::mutex& progressLock;
    double& progressSum;
    int blocksPerRow;
    int bandCount;
    int slot;
    char** blockTable;
    int firstBand;
    int blockRow;
    int pixelsPerBlock;
    int blockWidth;      // the output's blocks
    int blockHeight;
    double* xScratch;
    double outPixelWidth;
    double outUpperLeftX;
    double* yScratch;
    double outPixelHeight;
    double outUpperLeftY;
    WarpTransform transform;
    double srcUpperLeftX;
    double srcPixelWidth;
    double srcUpperLeftY;
    double srcPixelHeight;
    S* access;
    double progressStep;

    void operator()()
    {
        try {
            RunRow();
        } catch (const std::bad_alloc&) {
            cancel.fetch_or(kWarpFailed | kWarpOutOfMemory);
        } catch (...) {
            cancel.fetch_or(kWarpFailed);
        }
    }

private:
    void RunRow()
    {
        const size_t first = static_cast<size_t>(slot) * static_cast<size_t>(pixelsPerBlock);
        double* xs = xScratch + first;
        double* ys = yScratch + first;
        char** blocks = blockTable + static_cast<size_t>(slot) * static_cast<size_t>(bandCount);
        // The nearest fill's source pixels of one block.
        std::vector<typename S::IndexType> columns, rows;
        if constexpr (I == OV_INTERPOLATION_NEAREST) {
            columns.resize(static_cast<size_t>(pixelsPerBlock));
            rows.resize(static_cast<size_t>(pixelsPerBlock));
        }
        for (int c = 0; c < blocksPerRow; ++c) {
            for (int k = 0; k < bandCount; ++k) {
                char* block = stream.Get_lpBlock(slot * bandCount + k, firstBand + k, 0, c, blockRow);
                if (!block || NullBlockRowHook().load(std::memory_order_relaxed) == blockRow) {
                    cancel.fetch_or(kWarpFailed);
                    return;
                }
                blocks[k] = block;
            }
            PlacePixelCentres(c, xs, ys);
            // Failed points keep what the transform left in them and read as outside.
            transform(pixelsPerBlock, xs, ys);
            if constexpr (I == OV_INTERPOLATION_NEAREST) {
                FillNearest(blocks, xs, ys, columns.data(), rows.data());
            } else {
                for (int p = 0; p < pixelsPerBlock; ++p) {
                    xs[p] = (xs[p] - srcUpperLeftX) / srcPixelWidth;
                    ys[p] = (srcUpperLeftY - ys[p]) / srcPixelHeight;
                }
                if constexpr (I == OV_INTERPOLATION_BILINEAR || IsComplex<T>::value) {
                    for (int k = 0; k < bandCount; ++k)
                        FillBand(blocks[k], firstBand + k, xs, ys);
                } else {
                    FillWindowed(blocks, xs, ys);
                }
            }
            {
                std::lock_guard<std::mutex> lock(progressLock);
                progressSum += progressStep;
            }
            if (cancel.load() != 0)
                return;
        }
    }

    // The output map position of every pixel centre of block `column` of the job's row, row
    // by row. The rows share their X values: the first row's are computed and copied down.
    // The sizes and origins are read into locals once: the stores through double pointers
    // could otherwise change them, and the loops would read them back for every pixel.
    void PlacePixelCentres(int column, double* xs, double* ys) const
    {
        const int width = blockWidth, height = blockHeight;
        const double pixelX = outPixelWidth, leftX = outUpperLeftX;
        const double pixelY = outPixelHeight, topY = outUpperLeftY;
        const int64_t firstColumn = static_cast<int64_t>(column) * width;
        const int64_t firstRow = static_cast<int64_t>(blockRow) * height;
        for (int i = 0; i < width; ++i)
            xs[i] = static_cast<double>(firstColumn + i) * pixelX + leftX;
        for (int j = 0; j < height; ++j) {
            double* rowX = xs + static_cast<size_t>(j) * static_cast<size_t>(width);
            double* rowY = ys + static_cast<size_t>(j) * static_cast<size_t>(width);
            if (j > 0)
                std::memcpy(rowX, xs, static_cast<size_t>(width) * sizeof(double));
            const double y = topY - static_cast<double>(firstRow + j) * pixelY;
            for (int i = 0; i < width; ++i)
                rowY[i] = y;
        }
    }

    // The source block a run's pixel loop last read from, and what finding the next one needs:
    // the source's and its blocks' sizes, the slot's block cache and where the run's bands lie.
    struct SourceCursor {
        using Index = typename S::IndexType;
        explicit SourceCursor(const WarpBlockJob& job)
            : w(static_cast<double>(job.access->width)),
              h(static_cast<double>(job.access->height)),
              bw(static_cast<Index>(job.access->bw)),
              bh(static_cast<Index>(job.access->bh)),
              cache(*job.access->caches[static_cast<size_t>(job.slot)]),
              stride(cache.GetStride()),
              place(static_cast<size_t>(job.firstBand - job.access->firstBand)),
              band(job.firstBand)
        {
        }
        // Makes the block (column, row) of the first band the current one.
        void MoveTo(Index column, Index row)
        {
            base = cache.GetBlock(band, static_cast<int>(column), static_cast<int>(row));
            left = column * bw;
            top = row * bh;
        }
        const double w, h;
        const Index bw, bh;
        WarpBandBuffers& cache;
        const size_t stride, place;
        const int band;
        const char* base = nullptr;  // the first band's block holding (left, top) .. (left + bw, top + bh)
        Index left = 0, top = 0;
    };

    // Every band of the run at once, from source map positions: a pixel's source block and place
    // in it are found once for all bands (an entry of the slot's cache holds the position of
    // every band), and neighbouring pixels in the same source block skip the look-up. The
    // source pixels of the whole block are found first, in a loop of arithmetic alone; the
    // copying loop then keeps everything it needs in locals, which its byte stores into the
    // output cannot change.
    template <class Index>
    void FillNearest(char* const* out, const double* xs, const double* ys, Index* columns, Index* rows)
    {
        switch (bandCount) {
        case 1:
            FillNearestBands<1>(out, xs, ys, columns, rows);
            break;
        case 3:
            FillNearestBands<3>(out, xs, ys, columns, rows);
            break;
        case 4:
            FillNearestBands<4>(out, xs, ys, columns, rows);
            break;
        default:
            FillNearestBands<0>(out, xs, ys, columns, rows);
            break;
        }
    }

    // N bands, or bandCount of them when N is 0.
    template <int N, class Index>
    void FillNearestBands(char* const* out, const double* xs, const double* ys, Index* const columns,
                          Index* const rows)
    {
        const int bands = N > 0 ? N : bandCount;
        SourceCursor src(*this);
        const double w = src.w, h = src.h;
        const Index bw = src.bw, bh = src.bh;
        const size_t stride = src.stride, place = src.place;
        const int count = pixelsPerBlock;

        // The source pixel of every output pixel, -1 in `columns` beyond the source. With
        // u = source position + 0.5, floor(u) >= 0 exactly when u >= 0, and floor(u) < w exactly
        // when u < w (w a whole number); there the truncation is the floor. Decided in double:
        // NaN and positions beyond the source never become integers.
        const double left0 = srcUpperLeftX, pixelX = srcPixelWidth;
        const double top0 = srcUpperLeftY, pixelY = srcPixelHeight;
        int first = 0;
#if defined(__SSE2__)
        if constexpr (std::is_same_v<Index, int32_t>) {
            // Two pixels at a time, each lane with the scalar loop's operations; a lane outside
            // the source takes -1 and 0 whatever its conversion gave.
            const __m128d l = _mm_set1_pd(left0), px = _mm_set1_pd(pixelX);
            const __m128d t = _mm_set1_pd(top0), py = _mm_set1_pd(pixelY);
            const __m128d half = _mm_set1_pd(0.5), zero = _mm_setzero_pd();
            const __m128d wide = _mm_set1_pd(w), high = _mm_set1_pd(h);
            const __m128i none = _mm_set1_epi32(-1);
            for (; first + 2 <= count; first += 2) {
                const __m128d u = _mm_add_pd(_mm_div_pd(_mm_sub_pd(_mm_loadu_pd(xs + first), l), px), half);
                const __m128d v = _mm_add_pd(_mm_div_pd(_mm_sub_pd(t, _mm_loadu_pd(ys + first)), py), half);
                const __m128d in = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(u, zero), _mm_cmplt_pd(u, wide)),
                                              _mm_and_pd(_mm_cmpge_pd(v, zero), _mm_cmplt_pd(v, high)));
                // The lanes' masks as the low two 32-bit lanes, as the conversions give them.
                const __m128i mask = _mm_shuffle_epi32(_mm_castpd_si128(in), _MM_SHUFFLE(3, 3, 2, 0));
                const __m128i column = _mm_or_si128(_mm_and_si128(mask, _mm_cvttpd_epi32(u)), _mm_andnot_si128(mask, none));
                const __m128i row = _mm_and_si128(mask, _mm_cvttpd_epi32(v));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(columns + first), column);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(rows + first), row);
            }
        }
#endif
        for (int p = first; p < count; ++p) {
            const double u = (xs[p] - left0) / pixelX + 0.5;
            const double v = (top0 - ys[p]) / pixelY + 0.5;
            const bool inside = u >= 0.0 && u < w && v >= 0.0 && v < h;
            columns[p] = inside ? static_cast<Index>(u) : Index(-1);
            rows[p] = inside ? static_cast<Index>(v) : Index(0);
        }

        std::vector<char*> wideOut;
        std::vector<T> wideOutside;
        char* fixedOut[N > 0 ? N : 1];
        T fixedOutside[N > 0 ? N : 1];
        char** o = fixedOut;
        T* outside = fixedOutside;
        if constexpr (N == 0) {
            wideOut.assign(out, out + bands);
            wideOutside.resize(static_cast<size_t>(bands));
            o = wideOut.data();
            outside = wideOutside.data();
        } else {
            for (int k = 0; k < N; ++k)
                o[k] = out[k];
        }
        for (int k = 0; k < bands; ++k)
            outside[k] = OutsideValue<T>(access->low[place + static_cast<size_t>(k)]);

        if constexpr (N == 3) {
            // The three outputs and outside values as plain locals, which the compiler keeps in
            // registers: read from an array, they are read back after every store.
            char* const o0 = o[0];
            char* const o1 = o[1];
            char* const o2 = o[2];
            const T v0 = outside[0], v1 = outside[1], v2 = outside[2];
            const size_t stride2 = 2 * stride;
            const char* base = nullptr;
            Index left = 0, top = 0;
            for (int p = 0; p < count; ++p) {
                const size_t at = static_cast<size_t>(p) * sizeof(T);
                const Index x = columns[p];
                if (x < 0) {
                    std::memcpy(o0 + at, &v0, sizeof(T));
                    std::memcpy(o1 + at, &v1, sizeof(T));
                    std::memcpy(o2 + at, &v2, sizeof(T));
                    continue;
                }
                const Index y = rows[p];
                if (!base || x < left || y < top || x - left >= bw || y - top >= bh) {
                    src.MoveTo(x / bw, y / bh);
                    base = src.base;
                    left = src.left;
                    top = src.top;
                }
                const char* pixel = base + static_cast<size_t>((y - top) * bw + (x - left)) * sizeof(T);
                std::memcpy(o0 + at, pixel, sizeof(T));
                std::memcpy(o1 + at, pixel + stride, sizeof(T));
                std::memcpy(o2 + at, pixel + stride2, sizeof(T));
            }
            return;
        }
        const char* base = nullptr;
        Index left = 0, top = 0;
        for (int p = 0; p < count; ++p) {
            const size_t at = static_cast<size_t>(p) * sizeof(T);
            const Index x = columns[p];
            if (x < 0) {
                for (int k = 0; k < bands; ++k)
                    std::memcpy(o[k] + at, &outside[k], sizeof(T));
                continue;
            }
            const Index y = rows[p];
            if (!base || x < left || y < top || x - left >= bw || y - top >= bh) {
                src.MoveTo(x / bw, y / bh);
                base = src.base;
                left = src.left;
                top = src.top;
            }
            const char* pixel = base + static_cast<size_t>((y - top) * bw + (x - left)) * sizeof(T);
            for (int k = 0; k < bands; ++k)
                std::memcpy(o[k] + at, pixel + static_cast<size_t>(k) * stride, sizeof(T));
        }
    }

    // The biquadratic and bicubic samplers for every band of the run at once, where the pixel's
    // window lies in one source block: the weights and the block are found once for all bands,
    // and each band's sum is the sampler's own. Elsewhere the sampler itself, band by band.
    void FillWindowed(char* const* out, const double* xs, const double* ys)
    {
        constexpr int K = I == OV_INTERPOLATION_BICUBIC ? 4 : 3;
        using Index = typename S::IndexType;
        SourceCursor src(*this);
        const double w = src.w, h = src.h;
        const Index bw = src.bw, bh = src.bh;
        const size_t stride = src.stride, place = src.place;
        const size_t rowBytes = static_cast<size_t>(bw) * sizeof(T);
        // The bands' display ranges, read once for the block rather than once per sample.
        double lowHigh[2 * kMaxRunBands];
        std::vector<double> wide;
        double* low = lowHigh;
        if (bandCount > kMaxRunBands) {
            wide.resize(2 * static_cast<size_t>(bandCount));
            low = wide.data();
        }
        double* high = low + bandCount;
        const int bands = bandCount;  // a local, which the stores into the output cannot change
        for (int k = 0; k < bandCount; ++k) {
            low[k] = access->low[place + static_cast<size_t>(k)];
            high[k] = access->high[place + static_cast<size_t>(k)];
        }
        for (int p = 0; p < pixelsPerBlock; ++p) {
            const size_t at = static_cast<size_t>(p) * sizeof(T);
            const double column = xs[p], row = ys[p];
            // The reference pixel and the window's first column and row, as the sampler takes them.
            double rx, ry;
            if constexpr (I == OV_INTERPOLATION_BICUBIC) {
                rx = std::floor(column);
                ry = std::floor(row);
            } else {
                rx = std::floor(column + 0.5);
                ry = std::floor(row + 0.5);
            }
            const double wx = rx - 1.0, wy = ry - 1.0;
            bool inSource = false, inBlock = false;
            Index x = 0, y = 0;
            // Decided in double: NaN and positions beyond the source never become integers.
            if (wx >= 0.0 && wy >= 0.0 && wx + (K - 1) < w && wy + (K - 1) < h) {
                inSource = true;
                x = static_cast<Index>(wx);
                y = static_cast<Index>(wy);
                if (src.base && x >= src.left && y >= src.top && x + (K - 1) - src.left < bw &&
                    y + (K - 1) - src.top < bh) {
                    inBlock = true;
                } else if (x / bw == (x + (K - 1)) / bw && y / bh == (y + (K - 1)) / bh) {
                    src.MoveTo(x / bw, y / bh);
                    inBlock = true;
                }
            }
            if (!inSource) {
                // Neighbours outside the source read as the band's outside value: the sampler's own.
                for (int k = 0; k < bandCount; ++k) {
                    const T v = WarpSampler<T, S, I>(*access, column, row, firstBand + k, slot);
                    std::memcpy(out[k] + at, &v, sizeof(T));
                }
                // The sampler may have evicted the remembered block.
                src.base = nullptr;
                continue;
            }
            double ws[K], wt[K];
            if constexpr (I == OV_INTERPOLATION_BICUBIC) {
                BicubicWeights(column - rx, ws);
                BicubicWeights(row - ry, wt);
            } else {
                BiquadraticWeights(column - rx, ws);
                BiquadraticWeights(row - ry, wt);
            }
            if (!inBlock) {
                // A window across block edges: each band's window is copied together block by
                // block, every part taken before the next look-up may evict its block.
                for (int k = 0; k < bands; ++k) {
                    T gathered[K * K];
                    GatherWindow<K>(src.cache, firstBand + k, x, y, bw, bh, gathered);
                    const double r = WindowSum<K>(reinterpret_cast<const char*>(gathered), K * sizeof(T), ws, wt);
                    const T result = ClampedResult(r, low[k], high[k]);
                    std::memcpy(out[k] + at, &result, sizeof(T));
                }
                src.base = nullptr;
                continue;
            }
            const char* window = src.base + static_cast<size_t>((y - src.top) * bw + (x - src.left)) * sizeof(T);
            for (int k = 0; k < bands; ++k) {
                const double r = WindowSum<K>(window + static_cast<size_t>(k) * stride, rowBytes, ws, wt);
                const T result = ClampedResult(r, low[k], high[k]);
                std::memcpy(out[k] + at, &result, sizeof(T));
            }
        }
    }

    // The K x K window of one band from (x, y) on, inside the source, row by row into `out`,
    // from the up to four source blocks it touches.
    template <int K, class Index>
    static void GatherWindow(WarpBandBuffers& cache, int band, Index x, Index y, Index bw, Index bh, T* out)
    {
        const Index right = x + (K - 1), bottom = y + (K - 1);
        for (Index row = y / bh; row <= bottom / bh; ++row) {
            const Index top = row * bh;
            const Index j0 = (y > top ? y : top) - y;
            const Index j1 = (bottom < top + bh - 1 ? bottom : top + bh - 1) - y;
            for (Index column = x / bw; column <= right / bw; ++column) {
                const Index left = column * bw;
                const Index i0 = (x > left ? x : left) - x;
                const Index i1 = (right < left + bw - 1 ? right : left + bw - 1) - x;
                const char* block = cache.GetBlock(band, static_cast<int>(column), static_cast<int>(row));
                for (Index j = j0; j <= j1; ++j)
                    std::memcpy(out + K * j + i0,
                                block + static_cast<size_t>((y + j - top) * bw + (x + i0 - left)) * sizeof(T),
                                static_cast<size_t>(i1 - i0 + 1) * sizeof(T));
            }
        }
    }

    // FromDouble(ClampToRange(r, low, high)) with one well-predicted test for the common sum
    // that lies strictly inside both the display range and the type's range (NaN never does):
    // there the clamp keeps r and the conversion only truncates.
    static T ClampedResult(double r, double low, double high)
    {
        if constexpr (std::is_integral_v<T>) {
            constexpr double typeLow = static_cast<double>(std::numeric_limits<T>::min());
            constexpr double typeAbove = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
            if (r > low && r < high && r > typeLow && r < typeAbove)
                return static_cast<T>(r);
        } else {
            if (r > low && r < high)
                return static_cast<T>(r);
        }
        return FromDouble<T>(ClampToRange(r, low, high));
    }

    // The separable sum of a K x K window whose top-left pixel starts at `window`, rows
    // `rowBytes` apart: the window is read row by row and the K column sums advance side by
    // side, each adding its rows in the same order as SeparableSum, so the result is the same
    // to the bit while the columns need no gathering and the row's conversions and products
    // can run at once.
    template <int K>
    static double WindowSum(const char* window, size_t rowBytes, const double* ws, const double* wt)
    {
#if defined(__SSE2__)
        if constexpr (K == 4 && std::is_same_v<T, uint8_t>) {
            // Two lanes of doubles per pair of columns; each lane's operations are the scalar ones.
            const __m128i zero = _mm_setzero_si128();
            __m128d left = _mm_setzero_pd(), right = _mm_setzero_pd();
            for (int j = 0; j < 4; ++j) {
                int32_t bytes;
                std::memcpy(&bytes, window + static_cast<size_t>(j) * rowBytes, sizeof(bytes));
                const __m128i words = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
                const __m128d weight = _mm_set1_pd(wt[j]);
                left = _mm_add_pd(left, _mm_mul_pd(weight, _mm_cvtepi32_pd(words)));
                right = _mm_add_pd(right, _mm_mul_pd(weight, _mm_cvtepi32_pd(_mm_shuffle_epi32(words, 0xEE))));
            }
            double r = 0.0;
            r += ws[0] * _mm_cvtsd_f64(left);
            r += ws[1] * _mm_cvtsd_f64(_mm_unpackhi_pd(left, left));
            r += ws[2] * _mm_cvtsd_f64(right);
            r += ws[3] * _mm_cvtsd_f64(_mm_unpackhi_pd(right, right));
            return r;
        }
#endif
        double column[K];
        for (int i = 0; i < K; ++i)
            column[i] = 0.0;
        for (int j = 0; j < K; ++j) {
            T row[K];
            std::memcpy(row, window + static_cast<size_t>(j) * rowBytes, sizeof(row));
            for (int i = 0; i < K; ++i)
                column[i] += wt[j] * static_cast<double>(row[i]);
        }
        double r = 0.0;
        for (int i = 0; i < K; ++i)
            r += ws[i] * column[i];
        return r;
    }

    void FillBand(char* out, int band, const double* xs, const double* ys)
    {
        for (int p = 0; p < pixelsPerBlock; ++p) {
            const T v = WarpSampler<T, S, I>(*access, xs[p], ys[p], band, slot);
            std::memcpy(out + static_cast<size_t>(p) * sizeof(T), &v, sizeof(T));
        }
    }
};

}  // namespace ov::warp
