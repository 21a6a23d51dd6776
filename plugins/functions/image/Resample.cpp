#include "Resample.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

#include "ImageCommon.h"
#include "ImageStrings.h"
#include "Sampling.h"
#include "TypedPixels.h"
#include "context/Document.h"
#include "context/History.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainFrame.h"
#include "geo/GeoInfo.h"
#include "platform/StringTable.h"
#include "raster/Gradient.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"

namespace imagefx {

namespace {

struct Geometry {
    double sx;
    double sy;
    int64_t xmax;
    int64_t ymax;
};

// The two passes of bicubic over 8-bit bands: a source line's x sums, a destination line from
// four rows of them.
using SumLineFn = void (*)(const uint8_t*, const int32_t*, const double*, double*, int64_t);
using CombineRowsFn = void (*)(const double* const[4], const double[4], double, double, uint8_t*, int64_t);
struct ByteKernels {
    SumLineFn sum = nullptr;
    CombineRowsFn combine = nullptr;
};

// Per destination column of a block: the clamped samples of its nodes and its x weights.
struct ColumnPlan {
    std::vector<AxisSample> samples;
    std::vector<double> weights;
    std::vector<int64_t> sharedBlock;   // the block column all its nodes lie in, or -1
    // Bicubic: the x sums of source rows over the block's columns, kSumRows rows kept at once.
    std::vector<double> sums;
    int64_t sumRow[8] = {};
    // Bicubic over 8-bit bands: a source row's span under the block gathered into one line, the
    // columns' first nodes and their place in that line, their x weights node by node
    // (index m * width + c).
    std::vector<int64_t> firstNode;   // unclamped
    std::vector<uint8_t> line;
    std::vector<int32_t> lineIndex;
    std::vector<double> nodeWeights;
    ByteKernels kernels;
};

constexpr int kSumRows = 8;

// The x sums of one source row for columns [begin, end): the four node values from the column's
// first node on (the line holds the row's edge pixels repeated past its ends, so nodes need no
// clamping), times their weights, added left to right as Combine adds them.
inline void SumLineOverX(const uint8_t* line, const int32_t* first, const double* weight, double* sums, int64_t width,
                         int64_t begin, int64_t end)
{
    for (int64_t c = begin; c < end; ++c) {
        const uint8_t* q = line + first[c];
        sums[c] = static_cast<double>(q[0]) * weight[c] + static_cast<double>(q[1]) * weight[width + c] +
                  static_cast<double>(q[2]) * weight[2 * width + c] + static_cast<double>(q[3]) * weight[3 * width + c];
    }
}

// One destination line of an 8-bit band from four rows of x sums, columns [begin, end): the y
// weights added left to right from zero, held to [low, high], a hair added and truncated, the
// low 8 bits kept.
inline void CombineRowsToBytes(const double* const rows[4], const double wy[4], double low, double high, uint8_t* out,
                               int64_t begin, int64_t end)
{
    for (int64_t c = begin; c < end; ++c) {
        double sum = 0.0;
        for (int k = 0; k < 4; ++k)
            sum += rows[k][c] * wy[k];
        const double result = HoldResult(sum, low, high);
        PixelOps<uint8_t>::Store(out + c, result + 1e-10);
    }
}

void SumLineOverXPlain(const uint8_t* line, const int32_t* first, const double* weight, double* sums, int64_t width)
{
    SumLineOverX(line, first, weight, sums, width, 0, width);
}

void CombineRowsToBytesPlain(const double* const rows[4], const double wy[4], double low, double high, uint8_t* out,
                             int64_t width)
{
    CombineRowsToBytes(rows, wy, low, high, out, 0, width);
}

// The same two passes several columns a step. Each lane does one column's arithmetic in the
// scalar order (multiplies and adds, never fused), so the sums are the same bit for bit; the
// held results truncate inside 32 bits, which the caller makes sure of, and a 32-bit truncation
// keeps the same low 8 bits as the 64-bit one.
// Whether a line falls on a source row (weights -0, 1, +0, -0): its sum from zero is that row's x
// sum, the other products being zeros, up to the sign of a zero sum, which the store drops.
inline bool OnPixel(const double wy[4])
{
    return wy[0] == 0.0 && wy[1] == 1.0 && wy[2] == 0.0 && wy[3] == 0.0;
}

#if defined(__SSE2__)
// A column's four nodes from its first one on, as one word.
inline int32_t FourBytes(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

void SumLineOverXSse2(const uint8_t* line, const int32_t* first, const double* weight, double* sums, int64_t width)
{
    const __m128i byteMask = _mm_set1_epi32(0xff);
    int64_t c = 0;
    for (; c + 2 <= width; c += 2) {
        const __m128i v = _mm_setr_epi32(FourBytes(line + first[c]), FourBytes(line + first[c + 1]), 0, 0);
        __m128d s = _mm_mul_pd(_mm_cvtepi32_pd(_mm_and_si128(v, byteMask)), _mm_loadu_pd(weight + c));
        s = _mm_add_pd(s, _mm_mul_pd(_mm_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(v, 8), byteMask)),
                                     _mm_loadu_pd(weight + width + c)));
        s = _mm_add_pd(s, _mm_mul_pd(_mm_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(v, 16), byteMask)),
                                     _mm_loadu_pd(weight + 2 * width + c)));
        s = _mm_add_pd(s, _mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_epi32(v, 24)), _mm_loadu_pd(weight + 3 * width + c)));
        _mm_storeu_pd(sums + c, s);
    }
    SumLineOverX(line, first, weight, sums, width, c, width);
}

// Two destination pixels of CombineRowsToBytesSse2 as 32-bit integers.
inline __m128i TwoPixelsSse2(const double* const rows[4], const __m128d w[4], __m128d lo, __m128d hi, int64_t at,
                             bool onPixel)
{
    __m128d s;
    if (onPixel) {
        s = _mm_loadu_pd(rows[1] + at);
    } else {
        s = _mm_add_pd(_mm_setzero_pd(), _mm_mul_pd(_mm_loadu_pd(rows[0] + at), w[0]));
        s = _mm_add_pd(s, _mm_mul_pd(_mm_loadu_pd(rows[1] + at), w[1]));
        s = _mm_add_pd(s, _mm_mul_pd(_mm_loadu_pd(rows[2] + at), w[2]));
        s = _mm_add_pd(s, _mm_mul_pd(_mm_loadu_pd(rows[3] + at), w[3]));
    }
    s = _mm_max_pd(lo, _mm_min_pd(s, hi));
    return _mm_cvttpd_epi32(_mm_add_pd(s, _mm_set1_pd(1e-10)));
}

void CombineRowsToBytesSse2(const double* const rows[4], const double wy[4], double low, double high, uint8_t* out,
                            int64_t width)
{
    const __m128d w[4] = {_mm_set1_pd(wy[0]), _mm_set1_pd(wy[1]), _mm_set1_pd(wy[2]), _mm_set1_pd(wy[3])};
    const __m128d lo = _mm_set1_pd(low), hi = _mm_set1_pd(high);
    const __m128i byteMask = _mm_set1_epi32(0xff);
    const bool onPixel = OnPixel(wy);
    int64_t c = 0;
    for (; c + 8 <= width; c += 8) {
        const __m128i p0 = TwoPixelsSse2(rows, w, lo, hi, c, onPixel);
        const __m128i p1 = TwoPixelsSse2(rows, w, lo, hi, c + 2, onPixel);
        const __m128i p2 = TwoPixelsSse2(rows, w, lo, hi, c + 4, onPixel);
        const __m128i p3 = TwoPixelsSse2(rows, w, lo, hi, c + 6, onPixel);
        const __m128i a = _mm_and_si128(_mm_unpacklo_epi64(p0, p1), byteMask);
        const __m128i b = _mm_and_si128(_mm_unpacklo_epi64(p2, p3), byteMask);
        const __m128i words = _mm_packs_epi32(a, b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + c), _mm_packus_epi16(words, words));
    }
    CombineRowsToBytes(rows, wy, low, high, out, c, width);
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define OV_RESAMPLE_AVX2 1
// Compiled for AVX2 (without FMA, so nothing is fused) and called only where the processor has it.
__attribute__((target("avx2"))) void SumLineOverXAvx2(const uint8_t* line, const int32_t* first, const double* weight,
                                                      double* sums, int64_t width)
{
    const __m128i byteMask = _mm_set1_epi32(0xff);
    int64_t c = 0;
    for (; c + 4 <= width; c += 4) {
        const __m128i v = _mm_setr_epi32(FourBytes(line + first[c]), FourBytes(line + first[c + 1]),
                                         FourBytes(line + first[c + 2]), FourBytes(line + first[c + 3]));
        __m256d s = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_and_si128(v, byteMask)), _mm256_loadu_pd(weight + c));
        s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(v, 8), byteMask)),
                                           _mm256_loadu_pd(weight + width + c)));
        s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(v, 16), byteMask)),
                                           _mm256_loadu_pd(weight + 2 * width + c)));
        s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_srli_epi32(v, 24)),
                                           _mm256_loadu_pd(weight + 3 * width + c)));
        _mm256_storeu_pd(sums + c, s);
    }
    SumLineOverX(line, first, weight, sums, width, c, width);
}

// Four destination pixels of CombineRowsToBytesAvx2 as 32-bit integers.
__attribute__((target("avx2"))) inline __m128i FourPixelsAvx2(const double* const rows[4], const __m256d w[4],
                                                              __m256d lo, __m256d hi, int64_t at, bool onPixel)
{
    __m256d s;
    if (onPixel) {
        s = _mm256_loadu_pd(rows[1] + at);
    } else {
        s = _mm256_add_pd(_mm256_setzero_pd(), _mm256_mul_pd(_mm256_loadu_pd(rows[0] + at), w[0]));
        s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_loadu_pd(rows[1] + at), w[1]));
        s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_loadu_pd(rows[2] + at), w[2]));
        s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_loadu_pd(rows[3] + at), w[3]));
    }
    s = _mm256_max_pd(lo, _mm256_min_pd(s, hi));
    return _mm256_cvttpd_epi32(_mm256_add_pd(s, _mm256_set1_pd(1e-10)));
}

__attribute__((target("avx2"))) void CombineRowsToBytesAvx2(const double* const rows[4], const double wy[4],
                                                            double low, double high, uint8_t* out, int64_t width)
{
    const __m256d w[4] = {_mm256_set1_pd(wy[0]), _mm256_set1_pd(wy[1]), _mm256_set1_pd(wy[2]), _mm256_set1_pd(wy[3])};
    const __m256d lo = _mm256_set1_pd(low), hi = _mm256_set1_pd(high);
    const __m256i byteMask = _mm256_set1_epi32(0xff);
    const bool onPixel = OnPixel(wy);
    int64_t c = 0;
    for (; c + 16 <= width; c += 16) {
        const __m128i p0 = FourPixelsAvx2(rows, w, lo, hi, c, onPixel);
        const __m128i p1 = FourPixelsAvx2(rows, w, lo, hi, c + 4, onPixel);
        const __m128i p2 = FourPixelsAvx2(rows, w, lo, hi, c + 8, onPixel);
        const __m128i p3 = FourPixelsAvx2(rows, w, lo, hi, c + 12, onPixel);
        const __m256i a = _mm256_and_si256(_mm256_setr_m128i(p0, p2), byteMask);
        const __m256i b = _mm256_and_si256(_mm256_setr_m128i(p1, p3), byteMask);
        // Packing works within 128-bit halves: words 0-7 | 8-15, then bytes 0-7 0-7 | 8-15 8-15;
        // the permute takes quarters 0 and 2.
        const __m256i words = _mm256_packs_epi32(a, b);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0xd8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), _mm256_castsi256_si128(bytes));
    }
    CombineRowsToBytes(rows, wy, low, high, out, c, width);
}
#endif

// The widest kernels the processor runs; OV_RESAMPLE_KERNELS=plain or =sse2 chooses narrower ones,
// to compare them and check them all on one machine.
ByteKernels ChooseByteKernels()
{
    const char* asked = std::getenv("OV_RESAMPLE_KERNELS");
    const std::string choice = asked ? asked : "";
    if (choice == "plain")
        return {&SumLineOverXPlain, &CombineRowsToBytesPlain};
#if defined(OV_RESAMPLE_AVX2)
    if (choice != "sse2" && __builtin_cpu_supports("avx2"))
        return {&SumLineOverXAvx2, &CombineRowsToBytesAvx2};
#endif
#if defined(__SSE2__)
    return {&SumLineOverXSse2, &CombineRowsToBytesSse2};
#else
    return {&SumLineOverXPlain, &CombineRowsToBytesPlain};
#endif
}

// The rows of a bicubic block, top down: each destination row's four source rows (clamped to
// the source) with their x sums, and the row's weights, handed to `put(r, rows, wy)`. A source
// row's sums are formed once by `fill(y, sums)` into one of the plan's slots and serve every
// destination row whose nodes take it.
template <class Fill, class Put>
void ForEachCubicRow(ColumnPlan& plan, int64_t y0, int64_t width, int64_t height, const Geometry& g, Fill fill,
                     Put put)
{
    constexpr int K = 4;
    plan.sums.resize(static_cast<size_t>(width * kSumRows));
    for (int64_t& y : plan.sumRow)
        y = -1;
    auto sumsOf = [&](int64_t y, int64_t lowest) -> const double* {
        int free = -1;
        for (int i = 0; i < kSumRows; ++i) {
            if (plan.sumRow[i] == y)
                return &plan.sums[static_cast<size_t>(i * width)];
            // Rows rise with the destination row: a row below the lowest one needed is done.
            if (free < 0 && plan.sumRow[i] < lowest)
                free = i;
        }
        double* sums = &plan.sums[static_cast<size_t>(free * width)];
        plan.sumRow[free] = y;
        fill(y, sums);
        return sums;
    };
    for (int64_t r = 0; r < height; ++r) {
        const double v = static_cast<double>(y0 + r) * g.sy;
        int64_t rowNodes[4];
        NodesAt<3>(v, rowNodes);
        double wy[4] = {};
        AxisWeights<3>(v, rowNodes, wy);
        int64_t ys[K];
        for (int k = 0; k < K; ++k)
            ys[k] = std::clamp<int64_t>(rowNodes[k], 0, g.ymax);
        const double* rows[K];
        for (int k = 0; k < K; ++k)
            rows[k] = sumsOf(ys[k], ys[0]);
        put(r, rows, wy);
    }
}

// Bicubic over an 8-bit band when the source span under the block is short enough to gather
// line by line and the results truncate inside 32 bits: false leaves the block to the general
// loop. The arithmetic and its order are FillBlockCubic's, so the pixels are the same bit for bit.
bool FillBlockCubicBytes(SourceBand& source, uint8_t* out, int64_t y0, int64_t width, int64_t height,
                         const Geometry& g, double low, double high, ColumnPlan& plan)
{
    constexpr int K = 4;
    if (width < 1 || height < 1 || !plan.kernels.sum || !(low <= high) || !(low > -2147483648.0) ||
        !(high < 2147483647.0))
        return false;
    // First nodes rise with the column: the line runs from the first column's first node to the
    // last column's last one, unclamped.
    const int64_t xFirst = plan.firstNode.front();
    const int64_t xLast = plan.firstNode.back() + K - 1;
    const int64_t span = xLast - xFirst + 1;
    // The pixels inside the source that the line holds, read from the blocks.
    const int64_t readFirst = std::max<int64_t>(xFirst, 0);
    const int64_t readLast = std::min(xLast, g.xmax);
    if (span < K || span > 16 * width + 64 || span > INT32_MAX || readFirst > readLast)
        return false;
    plan.line.resize(static_cast<size_t>(span));
    plan.lineIndex.resize(static_cast<size_t>(width));
    plan.nodeWeights.resize(static_cast<size_t>(width * K));
    for (int64_t c = 0; c < width; ++c) {
        plan.lineIndex[static_cast<size_t>(c)] = static_cast<int32_t>(plan.firstNode[static_cast<size_t>(c)] - xFirst);
        for (int m = 0; m < K; ++m)
            plan.nodeWeights[static_cast<size_t>(m * width + c)] = plan.weights[static_cast<size_t>(c * K + m)];
    }
    const ByteKernels& kernels = plan.kernels;
    auto fill = [&](int64_t y, double* sums) {
        const int64_t rowBlock = y / source.blockHeight;
        const int64_t rowOffset = (y % source.blockHeight) * source.blockWidth;
        uint8_t* line = plan.line.data();
        // Block by block; a block that cannot be read gives zeros, as in the general loop.
        for (int64_t x = readFirst; x <= readLast;) {
            const int64_t column = x / source.blockWidth;
            const int64_t inside = x - column * source.blockWidth;
            const int64_t n = std::min(source.blockWidth - inside, readLast + 1 - x);
            uint8_t* to = line + (x - xFirst);
            if (const uint8_t* block = source.Block(column, rowBlock))
                std::memcpy(to, block + rowOffset + inside, static_cast<size_t>(n));
            else
                std::memset(to, 0, static_cast<size_t>(n));
            x += n;
        }
        // Nodes beyond the row's ends take its edge pixels, as clamped nodes do.
        if (xFirst < readFirst)
            std::memset(line, line[readFirst - xFirst], static_cast<size_t>(readFirst - xFirst));
        if (xLast > readLast)
            std::memset(line + (readLast + 1 - xFirst), line[readLast - xFirst], static_cast<size_t>(xLast - readLast));
        kernels.sum(line, plan.lineIndex.data(), plan.nodeWeights.data(), sums, width);
    };
    ForEachCubicRow(plan, y0, width, height, g, fill, [&](int64_t r, const double* const* rows, const double* wy) {
        kernels.combine(rows, wy, low, high, out + static_cast<size_t>(r * width), width);
    });
    return true;
}

// Bicubic, which sums each source row of the neighbourhood over x first: a source row's sums
// serve every destination row whose nodes take it, so they are formed once per row of the
// block instead of once per destination pixel. The arithmetic and its order are those of
// Combine, so the pixels are the same bit for bit.
template <class Ops>
void FillBlockCubic(SourceBand& source, uint8_t* out, int64_t y0, int64_t width, int64_t height, const Geometry& g,
                    double low, double high, ColumnPlan& plan)
{
    constexpr int K = 4;
    if constexpr (std::is_same_v<Ops, PixelOps<uint8_t>>) {
        if (FillBlockCubicBytes(source, out, y0, width, height, g, low, high, plan))
            return;
    }
    auto fill = [&](int64_t y, double* sums) {
        const int64_t rowBlock = y / source.blockHeight;
        const int64_t rowOffset = (y % source.blockHeight) * source.blockWidth;
        for (int64_t c = 0; c < width; ++c) {
            const AxisSample* columns = &plan.samples[static_cast<size_t>(c * K)];
            double q[K] = {};
            const int64_t columnBlock = plan.sharedBlock[static_cast<size_t>(c)];
            if (columnBlock >= 0) {
                if (const uint8_t* block = source.Block(columnBlock, rowBlock))
                    for (int m = 0; m < K; ++m)
                        q[m] = Ops::RealPart(block + static_cast<size_t>(rowOffset + columns[m].offset) * Ops::kSize);
            } else {
                for (int m = 0; m < K; ++m)
                    if (const uint8_t* block = source.Block(columns[m].block, rowBlock))
                        q[m] = Ops::RealPart(block + static_cast<size_t>(rowOffset + columns[m].offset) * Ops::kSize);
            }
            const double* wx = &plan.weights[static_cast<size_t>(c * K)];
            sums[c] = q[0] * wx[0] + q[1] * wx[1] + q[2] * wx[2] + q[3] * wx[3];
        }
    };
    ForEachCubicRow(plan, y0, width, height, g, fill, [&](int64_t r, const double* const* rows, const double* wy) {
        uint8_t* line = out + static_cast<size_t>(r * width) * Ops::kSize;
        for (int64_t c = 0; c < width; ++c) {
            double sum = 0.0;
            for (int k = 0; k < K; ++k)
                sum += rows[k][c] * wy[k];
            const double result = HoldResult(sum, low, high);
            // Integer results are truncated, a hair above the interpolated value.
            Ops::Store(line + static_cast<size_t>(c) * Ops::kSize, Ops::kInteger ? result + 1e-10 : result);
        }
    });
}

// Fills one destination block of a band whose pixel operations are Ops.
template <class Ops, int Kind>
void FillBlock(SourceBand& source, uint8_t* out, int64_t x0, int64_t y0, int64_t width, int64_t height,
               const Geometry& g, double low, double high, ColumnPlan& plan)
{
    constexpr int K = kNodes<Kind>;
    plan.samples.resize(static_cast<size_t>(width * K));
    plan.weights.resize(static_cast<size_t>(width * K));
    plan.sharedBlock.resize(static_cast<size_t>(width));
    if constexpr (Kind == 3)
        plan.firstNode.resize(static_cast<size_t>(width));
    for (int64_t c = 0; c < width; ++c) {
        const double u = static_cast<double>(x0 + c) * g.sx;
        int64_t nodes[4];
        NodesAt<Kind>(u, nodes);
        AxisSample* samples = &plan.samples[static_cast<size_t>(c * K)];
        for (int m = 0; m < K; ++m) {
            const int64_t x = Kind == 0 ? std::min(nodes[m], g.xmax) : std::clamp<int64_t>(nodes[m], 0, g.xmax);
            samples[m] = {x / source.blockWidth, x % source.blockWidth};
        }
        plan.sharedBlock[static_cast<size_t>(c)] = samples[0].block == samples[K - 1].block ? samples[0].block : -1;
        if constexpr (Kind == 3)
            plan.firstNode[static_cast<size_t>(c)] = nodes[0];
        AxisWeights<Kind>(u, nodes, &plan.weights[static_cast<size_t>(c * K)]);
    }
    if constexpr (Kind == 3) {
        FillBlockCubic<Ops>(source, out, y0, width, height, g, low, high, plan);
        return;
    }
    for (int64_t r = 0; r < height; ++r) {
        const double v = static_cast<double>(y0 + r) * g.sy;
        int64_t rowNodes[4];
        NodesAt<Kind>(v, rowNodes);
        AxisSample rows[4];
        for (int k = 0; k < K; ++k) {
            const int64_t y =
                Kind == 0 ? std::min(rowNodes[k], g.ymax) : std::clamp<int64_t>(rowNodes[k], 0, g.ymax);
            rows[k] = {y / source.blockHeight, (y % source.blockHeight) * source.blockWidth};
        }
        double wy[4] = {};
        AxisWeights<Kind>(v, rowNodes, wy);
        const int64_t rowBlock = rows[0].block == rows[K - 1].block ? rows[0].block : -1;
        uint8_t* line = out + static_cast<size_t>(r * width) * Ops::kSize;
        for (int64_t c = 0; c < width; ++c) {
            const AxisSample* columns = &plan.samples[static_cast<size_t>(c * K)];
            uint8_t* pixel = line + static_cast<size_t>(c) * Ops::kSize;
            if constexpr (Kind == 0) {
                const uint8_t* block = source.Block(columns[0].block, rows[0].block);
                if (block)
                    std::memcpy(pixel, block + static_cast<size_t>(rows[0].offset + columns[0].offset) * Ops::kSize,
                                Ops::kSize);
                else
                    std::memset(pixel, 0, Ops::kSize);
            } else {
                double values[K * K] = {};
                const int64_t columnBlock = plan.sharedBlock[static_cast<size_t>(c)];
                if (columnBlock >= 0 && rowBlock >= 0) {
                    // The whole neighbourhood lies in one source block.
                    if (const uint8_t* block = source.Block(columnBlock, rowBlock))
                        for (int k = 0; k < K; ++k)
                            for (int m = 0; m < K; ++m)
                                values[k * K + m] = Ops::RealPart(
                                    block + static_cast<size_t>(rows[k].offset + columns[m].offset) * Ops::kSize);
                } else {
                    // Nodes rise along each axis, so the neighbourhood falls into at most two
                    // block columns and two block rows: each block is asked for once and read
                    // at once (a later request may take its cache slot).
                    int columnSplit = 1;
                    while (columnSplit < K && columns[columnSplit].block == columns[0].block)
                        ++columnSplit;
                    int rowSplit = 1;
                    while (rowSplit < K && rows[rowSplit].block == rows[0].block)
                        ++rowSplit;
                    const int columnRanges[3] = {0, columnSplit, K};
                    const int rowRanges[3] = {0, rowSplit, K};
                    for (int rg = 0; rg < 2; ++rg)
                        for (int cg = 0; cg < 2; ++cg) {
                            if (rowRanges[rg] >= rowRanges[rg + 1] || columnRanges[cg] >= columnRanges[cg + 1])
                                continue;
                            const uint8_t* block =
                                source.Block(columns[columnRanges[cg]].block, rows[rowRanges[rg]].block);
                            if (!block)
                                continue;
                            for (int k = rowRanges[rg]; k < rowRanges[rg + 1]; ++k)
                                for (int m = columnRanges[cg]; m < columnRanges[cg + 1]; ++m)
                                    values[k * K + m] = Ops::RealPart(
                                        block + static_cast<size_t>(rows[k].offset + columns[m].offset) * Ops::kSize);
                        }
                }
                const double result =
                    Combine<Kind>(values, &plan.weights[static_cast<size_t>(c * K)], wy, low, high);
                // Integer results are truncated, a hair above the interpolated value.
                Ops::Store(pixel, Ops::kInteger ? result + 1e-10 : result);
            }
        }
    }
}

}  // namespace

namespace {

using BlockFiller = void (*)(SourceBand&, uint8_t*, int64_t, int64_t, int64_t, int64_t, const Geometry&, double, double,
                             ColumnPlan&);

template <int Kind>
struct FillerOf {
    BlockFiller fn = nullptr;
    template <class Ops>
    void operator()()
    {
        fn = &FillBlock<Ops, Kind>;
    }
};

BlockFiller ChooseFiller(uint32_t pixelType, int kind)
{
    switch (kind) {
    case 0: { FillerOf<0> f; WithPixelType(pixelType, f); return f.fn; }
    case 1: { FillerOf<1> f; WithPixelType(pixelType, f); return f.fn; }
    case 2: { FillerOf<2> f; WithPixelType(pixelType, f); return f.fn; }
    default: { FillerOf<3> f; WithPixelType(pixelType, f); return f.fn; }
    }
}

// Ends the cache and the progress on every way out of the block loops.
struct RunScope {
    Ckor_Raster* source;
    Ckor_MainFrame* frame;
    ~RunScope()
    {
        source->EndCashing();
        if (frame)
            frame->EndProgress(1);
    }
};

}  // namespace

bool ResampleRasterInto(CKOR* context, Ckor_Document* document, Ckor_Raster* source, Ckor_Raster* target, int kind)
{
    COV_ImageInfo* from = source->GetImageInfo();
    COV_ImageInfo* to = target->GetImageInfo();
    if (!from || !to || from->GetBandCount() < 1 || to->GetBandCount() < 1)
        return false;
    const int bands = std::min(from->GetBandCount(), to->GetBandCount());
    const int64_t oldWidth = from->GetWidth(0), oldHeight = from->GetHeight(0);
    const int64_t newWidth = to->GetWidth(0), newHeight = to->GetHeight(0);
    if (oldWidth < 1 || oldHeight < 1 || newWidth < 1 || newHeight < 1)
        return false;
    const Geometry g{static_cast<double>(oldWidth) / static_cast<double>(newWidth),
                     static_cast<double>(oldHeight) / static_cast<double>(newHeight), oldWidth - 1, oldHeight - 1};
    int64_t total = 0;
    for (int b = 0; b < bands; ++b) {
        const COV_Point64 n = target->GetNumberBlocks(static_cast<uint32_t>(b), 0);
        total += n.x * n.y;
    }
    const double step = total > 0 ? 100.0 / static_cast<double>(total) : 0.0;
    Ckor_MainFrame* frame = FrameOf(context);
    std::atomic<int>* signal = document ? document->GetCanceledSignal() : nullptr;
    if (frame)
        frame->StartProgress(1);
    const COV_Point64 sourceBlocks = source->GetNumberBlocks(0, 0);
    source->StartCashing(static_cast<int64_t>(bands) * sourceBlocks.x * sourceBlocks.y, 0, 0);
    RunScope scope{source, frame};

    bool cancelled = false;
    ColumnPlan plan;
    plan.kernels = ChooseByteKernels();
    for (int b = 0; b < bands && !cancelled; ++b) {
        const RE_BAND_IMAGE_INFO& s = from->bands[b];
        const RE_BAND_IMAGE_INFO& d = to->bands[b];
        BlockFiller fill = ChooseFiller(d.pixelType, kind);
        if (!fill || s.pixelType != d.pixelType || s.blockWidth < 1 || s.blockHeight < 1)
            continue;
        const COV_Point64 sn = source->GetNumberBlocks(static_cast<uint32_t>(b), 0);
        const COV_Point64 dn = target->GetNumberBlocks(static_cast<uint32_t>(b), 0);
        SourceBand band{source, b, s.blockWidth, s.blockHeight, sn.x, sn.y, static_cast<size_t>(ov::PixelSize(s.pixelType))};
        const int64_t bw = d.blockWidth, bh = d.blockHeight;
        std::vector<uint8_t> buffer(target->GetBlockSize(static_cast<uint32_t>(b)));
        if (buffer.size() < static_cast<size_t>(bw * bh) * static_cast<size_t>(ov::PixelSize(d.pixelType)))
            continue;
        for (int64_t j = 0; j < dn.y && !cancelled; ++j)
            for (int64_t i = 0; i < dn.x && !cancelled; ++i) {
                fill(band, buffer.data(), i * bw, j * bh, bw, bh, g, d.displayMinimum, d.displayMaximum, plan);
                target->WriteBlock(static_cast<uint32_t>(b), 0, i, j, buffer.data(), 0);
                if (frame)
                    frame->IncreaseProgress(step);
                cancelled = (frame && frame->CheckCanceledSignal() != 0) || (signal && signal->load() != 0);
            }
    }
    return !cancelled;
}

ResampleResult ResampleLayer(const ResampleRequest& rq)
{
    ov::ResourceModuleScope resources(&Strings());
    Ckor_MainApp* app = AppOf(rq.context);
    Ckor_Document* document = rq.document;
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    Ckor_Layer* layer = LayerAt(document, rq.layerIndex);
    Ckor_Raster* raster = layer ? Ckor_Layer::GetRaster(layer) : nullptr;
    if (!raster)
        return ResampleResult::Unchanged;
    auto from = std::make_unique<COV_ImageInfo>(app);
    if (!raster->GetRasterInfo(from.get()) || from->GetBandCount() < 1)
        return ResampleResult::Unchanged;
    if (from->GetWidth(0) == rq.newWidth && from->GetHeight(0) == rq.newHeight)
        return ResampleResult::Unchanged;
    // The dialog's OK check refuses such sizes; a caller of the engine alone gets a failure.
    if (rq.newWidth < 1 || rq.newHeight < 1)
        return ResampleResult::Failed;
    auto to = std::make_unique<COV_ImageInfo>(app);
    *to = *from;
    for (int b = 0; b < to->GetBandCount(); ++b) {
        to->bands[b].width = rq.newWidth;
        to->bands[b].height = rq.newHeight;
    }
    CGeoInfo* geo = to->GetGeoInfoA() ? to->GetGeoInfoA() : to->InitGeoInfo();
    if (geo && rq.workGeo) {
        geo->upperLeftX = rq.workGeo->upperLeftX;
        geo->upperLeftY = rq.workGeo->upperLeftY;
        geo->lowerRightX = rq.workGeo->lowerRightX;
        geo->lowerRightY = rq.workGeo->lowerRightY;
        geo->pixelWidth = rq.workGeo->pixelWidth;
        geo->pixelHeight = rq.workGeo->pixelHeight;
        geo->CheckMapinfo(rq.newWidth, rq.newHeight);
    }
    Ckor_Layer* made = layers->CreateLayer(to.get());
    Ckor_Raster* target = made ? Ckor_Layer::GetRaster(made) : nullptr;
    if (!target) {
        Ckor_Layers::DeleteLayer(made);
        MessageBox(Text(IDS_IMG_NO_DISK_SPACE));
        return ResampleResult::Failed;
    }
    if (Ckor_RasterViewBand* view = target->GetViewBand()) {
        view->SetSafeViewBands(raster);
        Ckor_RasterViewBand* old = raster->GetViewBand();
        if (view->GetGradient() && old && old->GetGradient())
            view->GetGradient()->SetGradient(old->GetGradient());
    }
    StatusText(rq.context, Text(IDS_IMG_RESIZING));
    bool done = false;
    bool failed = false;
    try {
        done = ResampleRasterInto(rq.context, document, raster, target, std::clamp(rq.kind, 0, 3));
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    StatusText(rq.context, std::string());
    if (!done || failed) {
        Ckor_Layers::DeleteLayer(made);
        if (failed)
            MessageBox(Text(IDS_IMG_NO_DISK_SPACE));
        else
            StatusText(rq.context, Text(IDS_IMG_CANCELLED));
        return failed ? ResampleResult::Failed : ResampleResult::Cancelled;
    }
    target->UpdateImage(-1, true);
    if (rq.recordHistory) {
        if (Ckor_History* history = document->GetHistory()) {
            int index = rq.layerIndex;
            const int item = history->AddItem(Text(IDS_IMG_SIZE).c_str(), 1, rq.layerIndex,
                                              static_cast<COV_Object*>(layer), 1, &index, ModuleHandle(), 3008);
            if (Ckor_HistoryItem* entry = item >= 0 ? history->GetItem(item) : nullptr)
                if (CGeoInfo* docGeo = document->GetDocGeoInfo())
                    entry->AddAction(1, -1, static_cast<COV_Object*>(docGeo), nullptr);
        }
    }
    try {
        layers->ReplaceLayer(rq.layerIndex, made, 1);
    } catch (const std::out_of_range&) {
        Ckor_Layers::DeleteLayer(made);
        return ResampleResult::Failed;
    }
    layers->SetLayerEdit(rq.layerIndex, 1, 1);
    StatusText(rq.context, std::string());
    document->SetModifiedFlag(1);
    return ResampleResult::Committed;
}

}  // namespace imagefx
