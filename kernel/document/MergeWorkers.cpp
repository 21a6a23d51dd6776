// The two merge workers: source rasters and text-item pictures blended into a raster target
// block by block. Values travel through each band's display range, normalised to 0..1; every
// value is clamped there (a value outside the display range, a zero-width range and a non-finite
// value would otherwise reach blend formulas that assume 0..1, and the integer writers wrap), and
// the written value is clamped to what the band's pixel type holds.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "context/Document.h"
#include "context/Kor.h"
#include "context/MainFrame.h"
#include "core/RandomSeq.h"
#include "document/ByteLanes.h"
#include "document/ExactByteBlend.h"
#include "document/LayerMerge.h"
#include "document/MergeBuffer.h"
#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterChif.h"
#include "raster/RasterProcs.h"
#include "raster/ViewBand.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// True, with 1 / `divisor` in `*reciprocal`, when dividing by `divisor` is multiplying by that
// reciprocal, exactly: for a power of two whose reciprocal is a normal number both round the
// same real number, and the product costs a fraction of the quotient.
bool ExactReciprocal(double divisor, double* reciprocal)
{
    int exponent = 0;
    *reciprocal = 1.0 / divisor;
    return std::isnormal(divisor) && std::isnormal(*reciprocal) && std::frexp(divisor, &exponent) == 0.5;
}

#if defined(__x86_64__)
using ov::lanes::Bytes8;
using ov::lanes::SourceBytes8;
using ov::lanes::Store8;

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Eight pixels at a time through the byte tables while the two alpha bytes stay `da` and `sa`
// (kNoAlpha: no band) and every entry met is filled; returns the first pixel not done. Source
// bytes lie `Stride` bytes apart (1: a band; 4: a channel of 32-bit pixels whose first bytes
// are the lowest of the pointers). Every entry is read before the stores, as in
// the pixel-by-pixel loop, since bands may repeat.
template <int N, int Stride>
__attribute__((target("avx2"))) int64_t GatherRun(uint8_t* const* target, const uint8_t* const* from,
                                                  const uint16_t* const* table, uint8_t* targetAlpha,
                                                  const uint8_t* alpha, int da, int sa, uint8_t alphaOut, int64_t j,
                                                  int64_t count)
{
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    const __m256i bytes = _mm256_set1_epi32(0xFF);
    const uint64_t daRow = 0x0101010101010101ull * static_cast<uint64_t>(da & 0xFF);
    const __m256i saLanes = _mm256_set1_epi32(sa & 0xFF);
    const uint8_t* base = alpha ? alpha : from[0];
    for (int i = 0; i < N; ++i)
        base = std::min(base, from[i]);
    for (; j + 8 <= count; j += 8) {
        if (targetAlpha) {
            uint64_t a = 0;
            std::memcpy(&a, targetAlpha + j, 8);
            if (a != daRow)
                break;
        }
        if (alpha && _mm256_movemask_epi8(_mm256_cmpeq_epi32(SourceBytes8<Stride>(alpha, base, j), saLanes)) != -1)
            break;
        __m256i cell[N];
        bool hole = false;
        for (int i = 0; i < N; ++i) {
            const __m256i t = Bytes8(target[i] + j);
            const __m256i entry = _mm256_or_si256(_mm256_slli_epi32(t, 8), SourceBytes8<Stride>(from[i], base, j));
            cell[i] = _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(table[i]), entry, 2), low);
            hole = hole || !_mm256_testz_si256(_mm256_cmpeq_epi32(cell[i], _mm256_setzero_si256()), low);
        }
        if (hole)
            break;
        for (int i = 0; i < N; ++i)
            Store8(target[i] + j, _mm256_and_si256(cell[i], bytes));
        if (targetAlpha)
            std::memset(targetAlpha + j, alphaOut, 8);
    }
    return j;
}

bool HasAvx512()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has;
}

// Sixty-four pixels at a time through the byte tables while the target alpha bytes stay `da`
// and the source alpha bytes `sa` (null pointers: no band) and every entry met is filled;
// returns the first pixel not done. Every channel is looked up before any is stored, and the
// channels are stored in their order, then the alpha, as one pixel after another does when
// bands repeat; the alpha is left alone where it keeps its byte and no channel shares its
// band (`keepAlpha`).
template <int N>
__attribute__((target("avx512f,avx512bw"))) int64_t WideRun(uint8_t* const* target, const uint8_t* const* from,
                                                            const uint16_t* const* table, uint8_t* targetAlpha,
                                                            const uint8_t* alpha, int da, int sa,
                                                            uint8_t alphaOut, bool keepAlpha, int64_t j,
                                                            int64_t count)
{
    const __m512i daLanes = _mm512_set1_epi8(static_cast<char>(da));
    const __m512i saLanes = _mm512_set1_epi8(static_cast<char>(sa));
    const __m512i alphaLanes = _mm512_set1_epi8(static_cast<char>(alphaOut));
    const bool storeAlpha = targetAlpha && !keepAlpha;
    const __m512i filled = _mm512_set1_epi32(0x100);
    for (; j + 64 <= count; j += 64) {
        if (targetAlpha && _mm512_cmpneq_epi8_mask(_mm512_loadu_si512(targetAlpha + j), daLanes) != 0)
            break;
        if (alpha && _mm512_cmpneq_epi8_mask(_mm512_loadu_si512(alpha + j), saLanes) != 0)
            break;
        __m128i out[N][4];
        __mmask16 filledAll = 0xFFFF;
        for (int i = 0; i < N; ++i)
            for (int q = 0; q < 4; ++q) {
                // (The masked forms spare GCC's warning about the plain ones' undefined inputs.)
                const __m512i t =
                    _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(target[i] + j + q * 16)));
                const __m512i s =
                    _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(from[i] + j + q * 16)));
                const __m512i entry = _mm512_or_si512(_mm512_maskz_slli_epi32(0xFFFF, t, 8), s);
                // Each lane reads its entry and the next; the low byte is the result, the bit
                // above it says the entry is filled.
                const __m512i cells = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, entry, table[i], 2);
                filledAll = _mm512_mask_test_epi32_mask(filledAll, cells, filled);
                out[i][q] = _mm512_maskz_cvtepi32_epi8(0xFFFF, cells);
            }
        if (filledAll != 0xFFFF)
            break;
        for (int i = 0; i < N; ++i) {
            __m512i bytes = _mm512_zextsi128_si512(out[i][0]);
            bytes = _mm512_inserti32x4(bytes, out[i][1], 1);
            bytes = _mm512_inserti32x4(bytes, out[i][2], 2);
            bytes = _mm512_inserti32x4(bytes, out[i][3], 3);
            _mm512_storeu_si512(target[i] + j, bytes);
        }
        if (storeAlpha)
            _mm512_storeu_si512(targetAlpha + j, alphaLanes);
    }
    return j;
}

bool HasVbmi()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
}

#define OV_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// The lanes of the first `count` bytes of 64 (all of them from 64 on).
OV_VBMI inline __mmask64 FirstBytes(int64_t count)
{
    return count >= 64 ? ~0ull : (1ull << count) - 1;
}

// The bytes of the lanes (a plain access when all 64 are).
OV_VBMI inline __m512i LoadBytes(const uint8_t* from, __mmask64 lanes)
{
    return lanes == ~0ull ? _mm512_loadu_si512(from) : _mm512_maskz_loadu_epi8(lanes, from);
}
OV_VBMI inline void StoreBytes(uint8_t* to, __mmask64 lanes, __m512i bytes)
{
    if (lanes == ~0ull)
        _mm512_storeu_si512(to, bytes);
    else
        _mm512_mask_storeu_epi8(to, lanes, bytes);
}

// The 256 bytes of `table` looked up by the 64 bytes of `index`.
OV_VBMI inline __m512i Lookup256(const uint8_t* table, __m512i index)
{
    const __m512i low = _mm512_permutex2var_epi8(_mm512_loadu_si512(table), index, _mm512_loadu_si512(table + 64));
    const __m512i high =
        _mm512_permutex2var_epi8(_mm512_loadu_si512(table + 128), index, _mm512_loadu_si512(table + 192));
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

// How many of the `count` 32-bit pixels from `pixels` on equal the first one.
OV_VBMI inline int64_t SamePixels(const uint8_t* pixels, int64_t count)
{
    uint32_t first = 0;
    std::memcpy(&first, pixels, 4);
    const __m512i want = _mm512_set1_epi32(static_cast<int>(first));
    for (int64_t k = 0; k < count; k += 16) {
        const __mmask16 lanes = count - k >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (count - k)) - 1);
        const __m512i got =
            lanes == 0xFFFF ? _mm512_loadu_si512(pixels + k * 4) : _mm512_maskz_loadu_epi32(lanes, pixels + k * 4);
        const __mmask16 same = _mm512_mask_cmpeq_epi32_mask(lanes, got, want);
        if (same != lanes)
            return k + __builtin_ctz(static_cast<uint32_t>(~same) & 0xFFFF);
    }
    return count;
}

// How many of the `count` bytes from `bytes` on equal `value`.
OV_VBMI inline int64_t SameBytes(const uint8_t* bytes, int64_t count, uint8_t value)
{
    const __m512i want = _mm512_set1_epi8(static_cast<char>(value));
    for (int64_t k = 0; k < count; k += 64) {
        const __mmask64 lanes = FirstBytes(count - k);
        const __mmask64 same = _mm512_mask_cmpeq_epi8_mask(lanes, LoadBytes(bytes + k, lanes), want);
        if (same != lanes)
            return k + __builtin_ctzll(~same);
    }
    return count;
}

// A stretch of pixels from one 32-bit source pixel on, all of the same source pixel (and of
// target alpha byte `da` where `targetAlpha` is given), its length put in `*stretch`: when it
// holds `least` pixels or more, each target channel's bytes are mapped through the channel's
// 256-byte column and the target alpha set to `alphaOut`, 64 pixels at a time, until 64
// pixels meet a target byte whose entry is not there yet (zero in `filled[i]`, which is null
// when every entry of the column is there; `*missing` is then set). Returns the pixels done.
// The bands lie a whole number of pages apart, so every band is read before any is written.
template <int N>
OV_VBMI int64_t ColumnStretch(uint8_t* const* target, uint8_t* targetAlpha, const uint8_t* pixels, int64_t count,
                              int da, uint8_t alphaOut, const uint8_t* const* column, const uint8_t* const* filled,
                              int64_t least, int64_t* stretch, bool* missing)
{
    int64_t same = SamePixels(pixels, count);
    if (targetAlpha && same >= least)
        same = SameBytes(targetAlpha, same, static_cast<uint8_t>(da));
    *stretch = same;
    if (same < least)
        return 0;
    const __m512i alpha = _mm512_set1_epi8(static_cast<char>(alphaOut));
    for (int64_t k = 0; k < same; k += 64) {
        const __mmask64 lanes = FirstBytes(same - k);
        __m512i index[N];
        for (int i = 0; i < N; ++i)
            index[i] = LoadBytes(target[i] + k, lanes);
        for (int i = 0; i < N; ++i) {
            if (!filled[i])
                continue;
            const __m512i flag = Lookup256(filled[i], index[i]);
            if (_mm512_mask_testn_epi8_mask(lanes, flag, flag) != 0) {
                *missing = true;
                return k;
            }
        }
        for (int i = 0; i < N; ++i)
            StoreBytes(target[i] + k, lanes, Lookup256(column[i], index[i]));
        if (targetAlpha)
            StoreBytes(targetAlpha + k, lanes, alpha);
    }
    return same;
}

// Rows of `count` 32-bit picture pixels (`picture[r]`, null: no row) onto the target rows at
// `index` + r x `stride` of the N channel bands and the alpha band (null: none), from row
// `first` on, while a row starts with the pixel `picture[first]` starts with, is that pixel
// throughout and lies on target alpha bytes `da` throughout: each channel mapped through its
// column, the alpha set to `alphaOut`. Returns the rows done.
template <int N>
OV_VBMI int64_t ColumnRows(uint8_t* const* target, uint8_t* alphaBlock, uint32_t index, uint32_t stride,
                           int64_t first, int64_t rows, const uint8_t* const* picture, int64_t count, int da,
                           uint8_t alphaOut, const uint8_t* const* column)
{
    uint32_t word = 0;
    std::memcpy(&word, picture[first], 4);
    const __m512i alpha = _mm512_set1_epi8(static_cast<char>(alphaOut));
    // The pointers and the columns in registers: the byte stores could alias them in memory.
    uint8_t* band[N];
    __m512i table[N][4];
    for (int i = 0; i < N; ++i) {
        band[i] = target[i];
        for (int q = 0; q < 4; ++q)
            table[i][q] = _mm512_loadu_si512(column[i] + q * 64);
    }
    int64_t r = first;
    for (; r < rows; ++r) {
        const uint8_t* p = picture[r];
        uint32_t start = 0;
        if (!p || (std::memcpy(&start, p, 4), start != word) || SamePixels(p, count) < count)
            break;
        const size_t at = index + static_cast<size_t>(r) * stride;
        if (alphaBlock && SameBytes(alphaBlock + at, count, static_cast<uint8_t>(da)) < count)
            break;
        for (int64_t k = 0; k < count; k += 64) {
            const __mmask64 lanes = FirstBytes(count - k);
            __m512i bytes[N];
            for (int i = 0; i < N; ++i)
                bytes[i] = LoadBytes(band[i] + at + k, lanes);
            for (int i = 0; i < N; ++i) {
                const __m512i low = _mm512_permutex2var_epi8(table[i][0], bytes[i], table[i][1]);
                const __m512i high = _mm512_permutex2var_epi8(table[i][2], bytes[i], table[i][3]);
                StoreBytes(band[i] + at + k, lanes, _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes[i]), low, high));
            }
            if (alphaBlock)
                StoreBytes(alphaBlock + at + k, lanes, alpha);
        }
    }
    return r - first;
}

// The picture column of each of `columns` target columns from `first` on (-1 past the picture),
// eight at a time: the same operations in the same order as one column at a time, never fused.
// True when the columns read picture columns one after another throughout.
#if defined(__clang__)
OV_VBMI bool MapColumns(int32_t first, int32_t columns, double tx, double tw, double left, double pw,
                        double pictureWidth, int32_t* out)
#else
OV_VBMI __attribute__((optimize("fp-contract=off"))) bool MapColumns(int32_t first, int32_t columns, double tx,
                                                                     double tw, double left, double pw,
                                                                     double pictureWidth, int32_t* out)
#endif
{
#if defined(__clang__)
#pragma clang fp contract(off)
#endif
    const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m512d x0 = _mm512_set1_pd(tx), w = _mm512_set1_pd(tw), l = _mm512_set1_pd(left);
    const __m512d p = _mm512_set1_pd(pw), half = _mm512_set1_pd(0.5), width = _mm512_set1_pd(pictureWidth);
    const __m512d none = _mm512_set1_pd(-1.0);
    double reciprocal = 0.0;
    const bool twoPower = ExactReciprocal(pw, &reciprocal);
    const __m512d r = _mm512_set1_pd(reciprocal);
    // The columns one stretch would read: the first one's picture column on, one by one.
    __m256i stretch = _mm256_setzero_si256();
    bool one = true;
    for (int32_t k = 0; k < columns; k += 8) {
        // Lanes past the last column may wrap; they are never stored. (The masked forms of the
        // conversions spare GCC's warning about the plain ones' undefined inputs.)
        const __m256i index = _mm256_add_epi32(
            _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(first) + static_cast<uint32_t>(k))), step);
        const __m512d mx = _mm512_add_pd(x0, _mm512_mul_pd(_mm512_mask_cvtepi32_pd(_mm512_setzero_pd(), 0xFF, index), w));
        const __m512d offset = _mm512_sub_pd(mx, l);
        const __m512d qc = _mm512_add_pd(twoPower ? _mm512_mul_pd(offset, r) : _mm512_div_pd(offset, p), half);
        const __mmask8 inside = _mm512_cmp_pd_mask(qc, width, _CMP_LT_OQ);
        const __mmask8 positive = _mm512_cmp_pd_mask(qc, _mm512_setzero_pd(), _CMP_GT_OQ);
        const __m512d clamped = _mm512_mask_blend_pd(inside, none, _mm512_maskz_mov_pd(positive, qc));
        const __m256i column = _mm512_mask_cvttpd_epi32(_mm256_setzero_si256(), 0xFF, clamped);
        if (k == 0)
            stretch = _mm256_add_epi32(_mm256_set1_epi32(_mm256_cvtsi256_si32(column)), step);
        const int lanes = columns - k >= 8 ? 0xFF : (1 << (columns - k)) - 1;
        const int same = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(column, stretch)));
        one = one && (same & lanes) == lanes;
        stretch = _mm256_add_epi32(stretch, _mm256_set1_epi32(8));
        if (lanes == 0xFF) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), column);
        } else {
            int32_t last[8];
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(last), column);
            std::memcpy(out + k, last, static_cast<size_t>(columns - k) * sizeof(int32_t));
        }
    }
    return one && columns > 0 && out[0] >= 0;
}
#undef OV_VBMI
#endif

bool PositiveFinite(double v)
{
    return std::isfinite(v) && v > 0.0;
}

double Clamp01(double v)
{
    if (!(v > 0.0))  // also NaN
        return 0.0;
    return v < 1.0 ? v : 1.0;
}

// The normalised value of a band: 0..1, a non-finite value or a zero-width range counting 0.
// The blend is evaluated in doubles, and a level whose exact value is a whole number comes out
// a few units of rounding either side of it; below it, the integer writers' truncation would
// store one level less (an opaque layer merged at 100 % would not give its own bytes). With byte
// levels and opacities in whole percents, the exact written level is a fraction whose denominator
// is at most 2 * 255 * 25500 (the combined alpha's 255 * 25500, doubled by the half of the soft
// light and exclusion formulas), so a level that is not whole lies at least 7.7e-8 from every
// whole number, while the error of the double evaluation stays below 3e-11 (it is largest at the
// least combined alpha that is blended, 1/255). A level within 1e-9 of a whole number is that
// number, which makes the truncation give the exact value's floor.
double WholeWhereExact(double level)
{
    constexpr double kTolerance = 1e-9;
    const double whole = std::round(level);
    return std::fabs(level - whole) <= kTolerance ? whole : level;
}

double Normalise(double value, double minimum, double maximum)
{
    const double width = maximum - minimum;
    if (!std::isfinite(value) || !std::isfinite(width) || width == 0.0)
        return 0.0;
    return Clamp01((value - minimum) / width);
}

// The upper-left corner of a georeference as the position of a point pixel.
struct PointGrid {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

PointGrid PointGridOf(const CGeoInfo& geo)
{
    PointGrid g{geo.upperLeftX, geo.upperLeftY, geo.pixelWidth, geo.pixelHeight};
    if (geo.pixelKind == OV_PIXEL_AREA) {
        g.x -= geo.pixelWidth / 2;
        g.y += geo.pixelHeight / 2;
    }
    return g;
}

PointGrid LowerRightPoint(const CGeoInfo& geo)
{
    PointGrid g{geo.lowerRightX, geo.lowerRightY, geo.pixelWidth, geo.pixelHeight};
    if (geo.pixelKind == OV_PIXEL_AREA) {
        g.x -= geo.pixelWidth / 2;
        g.y += geo.pixelHeight / 2;
    }
    return g;
}

// (v - origin) / size + 0.5, truncated and kept within lo..hi (a mapping is clamped only where
// the caller clips a range; per pixel the caller tests the raw quotient).
int64_t MapClamped(double q, int64_t lo, int64_t hi)
{
    if (!(q > static_cast<double>(lo)))
        return lo;
    if (!(q < static_cast<double>(hi)))
        return hi;
    return static_cast<int64_t>(q);
}

// The index of a quotient when it lands in 0..size-1 (between -1 and 0 truncates to 0); -1
// otherwise.
int64_t Index(double q, int64_t size)
{
    if (!(q > -1.0) || !(q < static_cast<double>(size)))
        return -1;
    return static_cast<int64_t>(q);
}

struct BandAccess {
    int band = -1;
    RasterGetValueProc get = nullptr;
    RasterSetValueProc set = nullptr;
    double displayMinimum = 0.0;
    double displayMaximum = 0.0;
    double typeMinimum = 0.0;
    double typeMaximum = 0.0;
    bool integer = false;
    int slot = -1;  // the target's lent block among the unique bands
};

BandAccess AccessOf(COV_ImageInfo* info, int band)
{
    BandAccess a;
    a.band = band;
    if (band < 0 || band >= info->GetBandCount())
        return a;
    const RE_BAND_IMAGE_INFO& b = *info->GetBand(band);
    a.get = CRasterPROCS::PointerGetValueProc(static_cast<int>(b.pixelType), 0);
    a.set = CRasterPROCS::PointerSetValueProc(static_cast<int>(b.pixelType), 0);
    a.displayMinimum = b.displayMinimum;
    a.displayMaximum = b.displayMaximum;
    const ov::PixelRange range = ov::DefaultRange(b.pixelType);
    a.typeMinimum = range.minimum;
    a.typeMaximum = range.maximum;
    a.integer = b.pixelType >= OV_PIXEL_UCHAR && b.pixelType <= OV_PIXEL_LONG;
    return a;
}

// The target's channels and alpha band, the blocks lent for one block position, the
// read-blend-write of one pixel.
class TargetPixels {
public:
    bool Init(Ckor_Raster* target, bool alphaOnlyWhenShown)
    {
        m_target = target;
        auto* chif = static_cast<CRasterChif*>(target);
        COV_ImageInfo* info = chif->Info();
        if (!info || info->GetBandCount() < 1 || !info->GetGeoInfoA())
            return false;
        Ckor_RasterViewBand* view = target->GetViewBand();
        m_mode = info->GetColorMode();
        if (m_mode < OV_COLOR_GRAY || m_mode > OV_COLOR_CMYK)
            m_mode = OV_COLOR_RGB;
        m_channelCount = std::min(view->GetCount(), 4);
        for (int i = 0; i < m_channelCount; ++i)
            m_channels[i] = AccessOf(info, view->GetBand(i));
        const int alpha = view->alphaGetBand();
        if (alpha >= 0 && (!alphaOnlyWhenShown || view->alphaIsShow()))
            m_alpha = AccessOf(info, alpha);
        auto slotOf = [this](BandAccess& a) {
            if (!a.get)
                return;
            auto it = std::find(m_bands.begin(), m_bands.end(), a.band);
            a.slot = static_cast<int>(it - m_bands.begin());
            if (it == m_bands.end())
                m_bands.push_back(a.band);
        };
        for (int i = 0; i < m_channelCount; ++i)
            slotOf(m_channels[i]);
        slotOf(m_alpha);
        if (m_bands.empty())
            return false;
        m_blocks.assign(m_bands.size(), nullptr);
        m_width = info->GetWidth(0);
        m_height = info->GetHeight(0);
        m_blockWidth = static_cast<int64_t>(target->GetBlockWidth());
        m_blockHeight = static_cast<int64_t>(target->GetBlockHeight());
        m_grid = PointGridOf(*info->GetGeoInfoA());
        return m_width > 0 && m_height > 0 && m_blockWidth > 0 && m_blockHeight > 0 && PositiveFinite(m_grid.width) &&
               PositiveFinite(m_grid.height) && std::isfinite(m_grid.x) && std::isfinite(m_grid.y);
    }

    TargetPixels() = default;
    TargetPixels(const TargetPixels&) = delete;
    TargetPixels& operator=(const TargetPixels&) = delete;
    ~TargetPixels() { Give(); }

    // Lends the blocks of every band used; false (nothing lent) when one is missing. The blocks
    // still lent for the same position are kept; others are given back first.
    bool Take(int64_t column, int64_t row)
    {
        if (m_lent && column == m_column && row == m_row)
            return true;
        Give();
        for (size_t i = 0; i < m_bands.size(); ++i) {
            m_blocks[i] = reinterpret_cast<unsigned char*>(
                m_target->Get_lpBlock(static_cast<uint32_t>(m_bands[i]), 0, column, row));
            if (!m_blocks[i]) {
                m_target->ReleaseLPBlock(static_cast<uint32_t>(m_bands[i]), 0, column, row);
                for (size_t j = 0; j < i; ++j)
                    m_target->ReleaseLPBlock(static_cast<uint32_t>(m_bands[j]), 0, column, row);
                return false;
            }
        }
        m_column = column;
        m_row = row;
        m_lent = true;
        return true;
    }
    // Gives the lent blocks back; nothing when none are lent.
    void Give()
    {
        if (!m_lent)
            return;
        m_lent = false;
        for (size_t i = 0; i < m_bands.size(); ++i)
            m_target->ReleaseLPBlock(static_cast<uint32_t>(m_bands[i]), 0, m_column, m_row);
    }

    // Sets up the destination pixel's procedures for the blend mode.
    void PrepareBlend(int blendMode, RASTER_BLEND_DATA* d) const
    {
        const bool hls = blendMode >= 13 && blendMode <= 16;
        d->convertIn = CRasterPROCS::PointerConvertProc(m_mode, hls ? OV_COLOR_HLS : m_mode);
        d->convertBack = CRasterPROCS::PointerConvertProc(hls ? OV_COLOR_HLS : m_mode, m_mode);
        d->colorMode = m_mode;
        d->channelCount = m_channelCount;
        d->random = nullptr;
    }

    // Blends the source pixel into target pixel `index` of the lent blocks.
    void Blend(uint32_t index, RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s, RasterBlendProc blend) const
    {
        for (int i = 0; i < 4; ++i)
            d->channel[i] = 0.0;
        for (int i = 0; i < m_channelCount; ++i)
            d->channel[i] = Read(m_channels[i], index);
        d->alpha = m_alpha.get ? Read(m_alpha, index) : 1.0;
        blend(d, s);
        for (int i = 0; i < m_channelCount; ++i)
            Write(m_channels[i], index, d->channel[i]);
        if (m_alpha.get)
            Write(m_alpha, index, d->alpha);
    }

    int GetMode() const { return m_mode; }
    int ChannelCount() const { return m_channelCount; }
    const BandAccess& Channel(int i) const { return m_channels[i]; }
    const BandAccess& Alpha() const { return m_alpha; }
    unsigned char* ChannelBlock(int i) const { return m_blocks[static_cast<size_t>(m_channels[i].slot)]; }
    unsigned char* AlphaBlock() const { return m_blocks[static_cast<size_t>(m_alpha.slot)]; }
    int64_t Width() const { return m_width; }
    int64_t Height() const { return m_height; }
    int64_t BlockWidth() const { return m_blockWidth; }
    int64_t BlockHeight() const { return m_blockHeight; }
    const PointGrid& Grid() const { return m_grid; }

private:
    double Read(const BandAccess& a, uint32_t index) const
    {
        uint32_t i = index;
        return Normalise(a.get(m_blocks[static_cast<size_t>(a.slot)], i), a.displayMinimum, a.displayMaximum);
    }
    void Write(const BandAccess& a, uint32_t index, double component) const
    {
        double v = a.displayMinimum + (a.displayMaximum - a.displayMinimum) * Clamp01(component);
        if (a.integer)
            v = std::clamp(WholeWhereExact(v), a.typeMinimum, a.typeMaximum);
        uint32_t i = index;
        a.set(m_blocks[static_cast<size_t>(a.slot)], i, v);
    }

    Ckor_Raster* m_target = nullptr;
    int m_mode = OV_COLOR_RGB;
    int m_channelCount = 0;
    BandAccess m_channels[4];
    BandAccess m_alpha;
    std::vector<int> m_bands;
    std::vector<unsigned char*> m_blocks;
    int64_t m_column = 0;
    int64_t m_row = 0;
    bool m_lent = false;
    int64_t m_width = 0;
    int64_t m_height = 0;
    int64_t m_blockWidth = 0;
    int64_t m_blockHeight = 0;
    PointGrid m_grid;
};

// The blend tables of the byte path (a pair of alpha bytes' results, 128 KB each, all zero to
// start with: zero marks an entry not yet worked out) kept for the next merge once a merge is
// done. Made anew for every merge, their pages were faulted in and zeroed every time, and the
// heap's top handed back to the system in between, which cost a merge of a thousand text items
// more than its blending. A table comes back with the rows its merge filled zeroed again.
class BlendTablePool {
public:
    static constexpr size_t kEntries = 65536 + 2;  // two more: the eight-pixel path reads four bytes at the last
    static constexpr int kRows = 257;              // rows of 256 entries, the last one short
    static constexpr size_t kKept = 64;            // 8 MB at most

    struct Table {
        std::unique_ptr<uint16_t[]> cells;
        uint64_t dirty[(kRows + 63) / 64] = {};
        void Mark(uint32_t entry) { dirty[entry >> 14] |= uint64_t{1} << ((entry >> 8) & 63); }
    };

    static BlendTablePool& Instance()
    {
        static BlendTablePool pool;
        return pool;
    }

    // A table of zeros; an empty one when memory is short.
    Table Take()
    {
        Table t;
        {
            std::lock_guard lock(m_mutex);
            if (!m_free.empty()) {
                t.cells = std::move(m_free.back());
                m_free.pop_back();
                return t;
            }
        }
        t.cells.reset(new (std::nothrow) uint16_t[kEntries]());
        return t;
    }

    void Give(Table& t)
    {
        if (!t.cells)
            return;
        for (int row = 0; row < kRows; ++row)
            if (t.dirty[row >> 6] >> (row & 63) & 1) {
                const size_t first = static_cast<size_t>(row) * 256;
                std::memset(t.cells.get() + first, 0, std::min<size_t>(256, kEntries - first) * sizeof(uint16_t));
            }
        std::fill(std::begin(t.dirty), std::end(t.dirty), 0);
        std::lock_guard lock(m_mutex);
        if (m_free.size() < kKept)
            m_free.push_back(std::move(t.cells));
        t.cells.reset();
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<uint16_t[]>> m_free;
};

// The byte path of both workers: 8-bit source channels blended into 8-bit target bands by one
// of the separable modes, without colour conversions. A target byte is then a function of the
// target and source bytes of its channel and of the two alpha bytes alone, so the worker keeps
// the bytes that the blend procedure gave, in a table per pair of alpha bytes filled as pixels
// ask for them: every entry is the blend procedure's own result on the same normalised values,
// stored through the band's own writer, so the output is that of the pixel-by-pixel path.
class ByteBlender {
public:
    static constexpr int kNoAlpha = 256;

    ByteBlender() = default;
    ByteBlender(const ByteBlender&) = delete;
    ByteBlender& operator=(const ByteBlender&) = delete;
    ~ByteBlender()
    {
        for (Slot& slot : m_slots)
            for (BlendTablePool::Table& t : slot.tables)
                BlendTablePool::Instance().Give(t);
    }

    // `sourceLevels[i]` gives the normalised value of source channel i for each byte; `sourceAlpha`
    // the source alpha (already times the opacity) for each byte, null when the source has no alpha.
    bool Init(const TargetPixels& pixels, int blendMode, RasterBlendProc blend, const RASTER_BLEND_DATA& d,
              const RASTER_BLEND_DATA& s, const double (*sourceLevels)[256], int sourceChannels,
              const double* sourceAlpha, double opacity)
    {
        if (blend == CRasterPROCS::Dissolve || (blendMode >= 13 && blendMode <= 16))
            return false;
        m_count = pixels.ChannelCount();
        if (m_count < 1 || sourceChannels < m_count)
            return false;
        // Both pixels must stay in their channels: no conversion on the way in.
        if (d.convertIn != CRasterPROCS::PointerConvertProc(d.colorMode, d.colorMode) ||
            s.convertIn != CRasterPROCS::PointerConvertProc(d.colorMode, d.colorMode))
            return false;
        for (int i = 0; i < m_count; ++i)
            if (!ByteBand(pixels.Channel(i)))
                return false;
        m_targetAlpha = pixels.Alpha().get != nullptr;
        if (m_targetAlpha && !ByteBand(pixels.Alpha()))
            return false;
        m_blend = blend;
        m_d = d;
        m_s = s;
        m_opacity = opacity;
        m_sourceAlpha = sourceAlpha;
        // A group per distinct pair of target band and source levels.
        for (int i = 0; i < m_count; ++i) {
            const BandAccess& a = pixels.Channel(i);
            Levels(a, m_targetLevels[i]);
            int g = 0;
            while (g < i && !(SameWriter(pixels.Channel(g), a) &&
                              std::equal(sourceLevels[g], sourceLevels[g] + 256, sourceLevels[i]) &&
                              std::equal(m_targetLevels[g], m_targetLevels[g] + 256, m_targetLevels[i])))
                ++g;
            m_group[i] = g == i ? m_groupCount++ : m_group[g];
            std::copy(sourceLevels[i], sourceLevels[i] + 256, m_sourceLevels[i]);
            m_writer[i] = a;
        }
        if (m_targetAlpha) {
            Levels(pixels.Alpha(), m_targetAlphaLevels);
            m_alphaWriter = pixels.Alpha();
        }
        m_exactMode = blendMode;
        m_exactPercent = blendMode == 0 || blendMode == 2 ? ExactPercent() : -1;
        m_exactKey = -1;
        return true;
    }

    // The target blocks lent for the current block position.
    void SetTarget(const TargetPixels& pixels)
    {
        for (int i = 0; i < m_count; ++i)
            m_target[i] = pixels.ChannelBlock(i);
        m_alphaBlock = m_targetAlpha ? pixels.AlphaBlock() : nullptr;
        // A band shown in two channels (or as the alpha too) is read whole before it is written
        // pixel by pixel; the column path maps one channel after the other and needs them apart.
        m_apart = true;
        for (int i = 0; i < m_count; ++i)
            for (int k = 0; k < i; ++k)
                m_apart = m_apart && m_target[i] != m_target[k];
        for (int i = 0; i < m_count && m_alphaBlock; ++i)
            m_apart = m_apart && m_target[i] != m_alphaBlock;
    }

    // Blends the source bytes `source` (one per channel) with alpha byte `alpha` (kNoAlpha
    // without one) into target pixel `index`.
    void Pixel(uint32_t index, const uint8_t* source, int alpha)
    {
        const int da = m_alphaBlock ? m_alphaBlock[index] : kNoAlpha;
        uint8_t out[4];
        if (Select(da, alpha)) {
            for (int i = 0; i < m_count; ++i) {
                const uint32_t entry = static_cast<uint32_t>(m_target[i][index]) << 8 | source[i];
                const uint16_t cell = m_tables[i][entry] ? m_tables[i][entry] : Fill(m_tables[i], i, entry, da, alpha);
                out[i] = static_cast<uint8_t>(cell);
            }
            for (int i = 0; i < m_count; ++i)
                m_target[i][index] = out[i];
            if (m_alphaBlock)
                m_alphaBlock[index] = m_alphaOut;
            return;
        }
        // A pair of alpha bytes without a table: the blend of the whole pixel at once.
        RASTER_BLEND_DATA dp = m_d, sp = m_s;
        Prepare(&dp, &sp, da, alpha);
        for (int i = 0; i < m_count; ++i) {
            dp.channel[i] = m_targetLevels[i][m_target[i][index]];
            sp.channel[i] = m_sourceLevels[i][source[i]];
        }
        m_blend(&dp, &sp);
        for (int i = 0; i < m_count; ++i)
            out[i] = WriteByte(m_writer[i], dp.channel[i]);
        for (int i = 0; i < m_count; ++i)
            m_target[i][index] = out[i];
        if (m_alphaBlock)
            m_alphaBlock[index] = WriteByte(m_alphaWriter, dp.alpha);
    }

    // Blends `count` pixels from target pixel `index` on: channel i's source bytes from
    // `source[i]`, the alpha bytes from `alpha` (null without), `stride` (1 or 4) bytes apart;
    // with 4, the lowest of the pointers is the first byte of the first pixel.
    void Run(uint32_t index, int64_t count, const uint8_t* const* source, const uint8_t* alpha, int stride)
    {
        const int kind = (m_count * 4 + (m_alphaBlock ? 2 : 0) + (alpha ? 1 : 0)) * 2 + (stride == 4 ? 1 : 0);
        switch (kind) {
#define OV_BYTE_RUN(N, TA, SA, S)                                                       \
    case ((N) * 4 + (TA) * 2 + (SA)) * 2 + ((S) == 4):                                  \
        RunOf<N, TA, SA, S>(index, count, source, alpha);                                \
        break;
#define OV_BYTE_RUNS(N)                                                                   \
    OV_BYTE_RUN(N, 0, 0, 1) OV_BYTE_RUN(N, 0, 1, 1) OV_BYTE_RUN(N, 1, 0, 1) OV_BYTE_RUN(N, 1, 1, 1) \
    OV_BYTE_RUN(N, 0, 0, 4) OV_BYTE_RUN(N, 0, 1, 4) OV_BYTE_RUN(N, 1, 0, 4) OV_BYTE_RUN(N, 1, 1, 4)
            OV_BYTE_RUNS(1)
            OV_BYTE_RUNS(2)
            OV_BYTE_RUNS(3)
            OV_BYTE_RUNS(4)
#undef OV_BYTE_RUNS
#undef OV_BYTE_RUN
        default:
            break;
        }
    }

    // Picture rows onto target rows: row r of `rows` has `count` 32-bit pixels (blue, green,
    // red, alpha) from `picture[r]` (null: skipped) and its target pixels from `index` + r x
    // `stride` on. Rows of one pixel throughout go through the columns of the tables whole.
    void Rows(uint32_t index, uint32_t stride, int64_t rows, const uint8_t* const* picture, int64_t count)
    {
        for (int64_t r = 0; r < rows;) {
            const uint8_t* p = picture[r];
            if (!p) {
                ++r;
                continue;
            }
#if defined(__x86_64__)
            if (m_count == 3 && m_apart && count >= kColumnRun && HasVbmi()) {
                const int64_t done = ColumnRowsFrom(index, stride, r, rows, picture, count);
                if (done > 0) {
                    r += done;
                    continue;
                }
            }
#endif
            const uint8_t* from[4] = {p + 2, p + 1, p, nullptr};
            uint32_t at = index + static_cast<uint32_t>(r) * stride;
            int64_t left = count;
#if defined(__x86_64__)
            // Where the integer form takes every pair of alpha bytes, a row goes to it straight,
            // the pixels short of eight after it through the tables.
            if (m_count == 3 && ExactPixels() && !ov::HasExactByteBlend64()) {
                uint8_t* target[3] = {m_target[0] + at, m_target[1] + at, m_target[2] + at};
                uint8_t* const targetAlpha = m_alphaBlock ? m_alphaBlock + at : nullptr;
                const int64_t done = ov::ExactByteBlendPixels(m_exactMode, m_exactPercent, 3, target, from, targetAlpha,
                                                              p + 3, 4, 0, count, &m_lastPair);
                at += static_cast<uint32_t>(done);
                left -= done;
                for (int i = 0; i < 3; ++i)
                    from[i] += 4 * done;
            }
#endif
            if (left > 0)
                Run(at, left, from, p + 3 + 4 * (count - left), 4);
            ++r;
        }
    }

private:
#if defined(__x86_64__)
    // The rows from row `first` on that ColumnRows takes, with the columns of that row's first
    // pixel when they are whole; 0 otherwise.
    int64_t ColumnRowsFrom(uint32_t index, uint32_t stride, int64_t first, int64_t rows,
                           const uint8_t* const* picture, int64_t count)
    {
        const uint8_t* p = picture[first];
        const uint32_t at = index + static_cast<uint32_t>(first) * stride;
        const int da = m_alphaBlock ? m_alphaBlock[at] : kNoAlpha;
        if (!Select(da, p[3]))
            return 0;
        const uint8_t* column[3];
        for (int i = 0; i < 3; ++i) {
            const Column* c = ColumnOf(i, p[2 - i]);
            if (c->missing > 0)
                return 0;
            column[i] = c->bytes;
        }
        return ColumnRows<3>(m_target, m_alphaBlock, index, stride, first, rows, picture, count, da, m_alphaOut,
                             column);
    }
#endif

    static constexpr int kSlots = 16;
    struct Slot {
        int key = -1;
        uint8_t alpha = 0;
        std::vector<BlendTablePool::Table> tables;
    };
    // One source byte's column of a channel's table under one pair of alpha bytes: the result
    // for each target byte, filled from the table as target bytes ask for it.
    static constexpr int kColumns = 32;
    struct Column {
        int key = -1;
        int source = -1;
        int missing = 256;
        int uses = 0;
        uint8_t bytes[256] = {};
        uint8_t filled[256] = {};
    };
    // Pixels of one source pixel in a row from which the column path pays.
    static constexpr int64_t kColumnRun = 16;
    // Stretches through a column after which it is filled whole (256 blend results).
    static constexpr int kCompleteAfter = 256;
    // Pixels of one pair in a row from which the tables are looked up 64 at a time.
    static constexpr int64_t kWideRun = 64;

    // The tables of the pair of alpha bytes `da`, `sa`; false when the pair has none.
    bool Select(int da, int sa)
    {
        const int key = da * 257 + sa;
        if (key != m_key) {
            m_key = key;
            Slot* slot = SlotOf(key, da, sa);
            m_hasTables = slot != nullptr;
            m_slotNow = slot;
            for (int i = 0; i < m_count && slot; ++i)
                m_tables[i] = slot->tables[static_cast<size_t>(m_group[i])].cells.get();
            m_alphaOut = slot ? slot->alpha : 0;
        }
        return m_hasTables;
    }

    template <int N, int TargetAlpha, int SourceAlpha, int Stride>
    void RunOf(uint32_t index, int64_t count, const uint8_t* const* source, const uint8_t* alpha)
    {
        uint8_t* target[N];
        const uint8_t* from[N];
        for (int i = 0; i < N; ++i) {
            target[i] = m_target[i] + index;
            from[i] = source[i];
        }
        uint8_t* const targetAlpha = TargetAlpha ? m_alphaBlock + index : nullptr;
        // Pixels of 32 bits: a stretch of one source pixel maps each target channel through
        // its column of the tables, 64 bytes at a time.
        bool columns = false;
        const uint8_t* pixels = nullptr;
#if defined(__x86_64__)
        if constexpr (Stride == 4) {
            columns = m_apart && count >= kColumnRun && HasVbmi();
            pixels = SourceAlpha ? alpha : from[0];
            for (int i = 0; i < N; ++i)
                pixels = std::min(pixels, from[i]);
        }
        // Byte levels of Normal and Multiply are worked out in integers eight pixels at a time,
        // whatever their alpha bytes: every pixel where the 64-pixel paths of one pair of alpha
        // bytes are missing; with them, the pixels whose pair has no tables.
        const bool exactPixels = ExactPixels();
        const bool pairsFirst = ov::HasExactByteBlend64();
#endif
        int64_t j = 0;
        while (j < count) {
            const int da = TargetAlpha ? targetAlpha[j] : kNoAlpha;
            const int sa = SourceAlpha ? alpha[j * Stride] : kNoAlpha;
#if defined(__x86_64__)
            if (exactPixels && count - j >= 8 && (!pairsFirst || !Select(da, sa))) {
                const int64_t done =
                    ov::ExactByteBlendPixels(m_exactMode, m_exactPercent, N, target, from, targetAlpha,
                                             SourceAlpha ? alpha : nullptr, Stride, j, pairsFirst ? j + 8 : count,
                                             &m_lastPair);
                if (done > j) {
                    j = done;
                    continue;
                }
            }
#endif
            if (!Select(da, sa)) {
                uint8_t value[4] = {};
                for (int i = 0; i < N; ++i)
                    value[i] = from[i][j * Stride];
                Pixel(index + static_cast<uint32_t>(j), value, sa);
                ++j;
                continue;
            }
#if defined(__x86_64__)
            if (columns && count - j >= kColumnRun) {
                uint8_t* at[N];
                Column* c[N];
                const uint8_t* column[N];
                const uint8_t* filled[N];
                for (int i = 0; i < N; ++i) {
                    at[i] = target[i] + j;
                    c[i] = ColumnOf(i, from[i][j * Stride]);
                    column[i] = c[i]->bytes;
                    // A column in steady use is completed, which spares the test of its entries.
                    if (c[i]->missing > 0 && ++c[i]->uses >= kCompleteAfter)
                        CompleteColumn(*c[i], i, da, sa);
                    filled[i] = c[i]->missing > 0 ? c[i]->filled : nullptr;
                }
                uint8_t* const alphaAt = TargetAlpha ? targetAlpha + j : nullptr;
                int64_t stretch = 0;
                bool missing = false;
                const int64_t done = ColumnStretch<N>(at, alphaAt, pixels + j * 4, count - j, da, m_alphaOut, column,
                                                      filled, kColumnRun, &stretch, &missing);
                if (missing) {
                    // The entries the next 64 pixels ask for; the stretch goes on from there.
                    const int64_t end = std::min(stretch, done + 64);
                    for (int i = 0; i < N; ++i)
                        FillColumn(*c[i], i, at[i] + done, end - done, da, sa);
                    j += done;
                    continue;
                }
                if (done > 0) {
                    j += done;
                    continue;
                }
            }
#endif
            // The stretch of pixels with this pair of alpha bytes goes through its tables
            // (a stretch of kColumnRun at most where a stretch of one source pixel may follow).
            const int64_t stop = columns ? std::min(count, j + kColumnRun) : count;
            uint16_t* table[N];
            for (int i = 0; i < N; ++i)
                table[i] = m_tables[i];
            const uint8_t alphaOut = m_alphaOut;
#if defined(__x86_64__)
            const bool wide = Stride == 1 && stop - j >= kWideRun && HasAvx512();
            const bool keepAlpha = m_apart && da == alphaOut;
            // After 64 pixels that stopped the wide path, the next try waits as many pixels.
            int64_t wideFrom = j;
            const ov::ExactByteWeights* exact = wide ? ExactWeights(da, sa) : nullptr;
#endif
            for (; j < stop; ++j) {
#if defined(__x86_64__)
                if (exact && j >= wideFrom && stop - j >= kWideRun) {
                    const int64_t done = ov::ExactByteBlendRun(
                        *exact, N, target, from, targetAlpha, static_cast<uint8_t>(da), SourceAlpha ? alpha : nullptr,
                        static_cast<uint8_t>(sa), alphaOut, TargetAlpha != 0 && !keepAlpha, m_apart, j, stop);
                    wideFrom = done + kWideRun;
                    if (done > j) {
                        j = done - 1;
                        continue;
                    }
                }
                if (wide && !exact && j >= wideFrom && stop - j >= kWideRun) {
                    const int64_t done = WideRun<N>(target, from, table, targetAlpha, SourceAlpha ? alpha : nullptr, da,
                                                    sa, alphaOut, keepAlpha, j, stop);
                    wideFrom = done + kWideRun;
                    if (done > j) {
                        j = done - 1;
                        continue;
                    }
                }
                if (stop - j >= 8 && HasAvx2()) {
                    const int64_t done = GatherRun<N, Stride>(target, from, table, targetAlpha,
                                                              SourceAlpha ? alpha : nullptr, da, sa, alphaOut, j, stop);
                    if (done > j) {
                        j = done - 1;
                        continue;
                    }
                }
#endif
                if constexpr (TargetAlpha != 0) {
                    if (targetAlpha[j] != da)
                        break;
                }
                if constexpr (SourceAlpha != 0) {
                    if (alpha[j * Stride] != sa)
                        break;
                }
                uint8_t out[N];
                for (int i = 0; i < N; ++i) {
                    const uint32_t entry = static_cast<uint32_t>(target[i][j]) << 8 | from[i][j * Stride];
                    uint16_t cell = table[i][entry];
                    if (cell == 0) [[unlikely]]
                        cell = Fill(table[i], i, entry, da, sa);
                    out[i] = static_cast<uint8_t>(cell);
                }
                for (int i = 0; i < N; ++i)
                    target[i][j] = out[i];
                if constexpr (TargetAlpha != 0)
                    targetAlpha[j] = alphaOut;
            }
        }
    }

#if defined(__x86_64__)
    // The column of channel i for source byte `source` under the selected pair of alpha bytes.
    // Every channel keeps its own columns, so that the columns of one stretch never evict one
    // another.
    Column* ColumnOf(int i, uint8_t source)
    {
        Column* c = m_recent[i];
        if (c && c->key == m_key && c->source == source)
            return c;
        if (m_columns.empty())
            m_columns.resize(static_cast<size_t>(4 * kColumns));
        c = &m_columns[static_cast<size_t>(i * kColumns + (m_key * 31 + source) % kColumns)];
        m_recent[i] = c;
        if (c->key != m_key || c->source != source) {
            c->key = m_key;
            c->source = source;
            c->missing = 256;
            c->uses = 0;
            std::memset(c->filled, 0, sizeof c->filled);
        }
        return c;
    }
    // Every entry of column `c` (channel i's).
    void CompleteColumn(Column& c, int i, int da, int sa)
    {
        uint8_t every[256];
        for (int t = 0; t < 256; ++t)
            every[t] = static_cast<uint8_t>(t);
        FillColumn(c, i, every, 256, da, sa);
    }
    // The entries of column `c` (channel i's) for the `count` target bytes at `bytes`.
    void FillColumn(Column& c, int i, const uint8_t* bytes, int64_t count, int da, int sa)
    {
        for (int64_t k = 0; k < count && c.missing > 0; ++k) {
            const uint8_t t = bytes[k];
            if (c.filled[t])
                continue;
            const uint32_t entry = static_cast<uint32_t>(t) << 8 | static_cast<uint32_t>(c.source);
            const uint16_t cell = m_tables[i][entry] ? m_tables[i][entry] : Fill(m_tables[i], i, entry, da, sa);
            c.bytes[t] = static_cast<uint8_t>(cell);
            c.filled[t] = 1;
            --c.missing;
        }
    }
#endif

    // The whole percent of the opacity when every level is a byte's v / 255 and every band is
    // written over 0..255, so that the pairs' blends can be worked out in integers; -1 otherwise.
    int ExactPercent() const
    {
        const double percent = std::round(m_opacity * 100.0);
        if (!(std::fabs(m_opacity * 100.0 - percent) <= 1e-9) || percent < 0 || percent > 100)
            return -1;
        auto plain = [](const BandAccess& a) { return a.displayMinimum == 0.0 && a.displayMaximum == 255.0; };
        for (int i = 0; i < m_count; ++i)
            if (!plain(m_writer[i]))
                return -1;
        if (m_targetAlpha && !plain(m_alphaWriter))
            return -1;
        for (int v = 0; v < 256; ++v) {
            const double level = v / 255.0;
            for (int i = 0; i < m_count; ++i)
                if (m_targetLevels[i][v] != level || m_sourceLevels[i][v] != level)
                    return -1;
            if (m_targetAlpha && m_targetAlphaLevels[v] != level)
                return -1;
            if (m_sourceAlpha && m_sourceAlpha[v] != level * m_opacity)
                return -1;
        }
        return static_cast<int>(percent);
    }

    // Whether byte levels of Normal and Multiply go through the integer form eight pixels at a
    // time: no band twice among the targets, and a processor with AVX2.
    bool ExactPixels() const { return m_exactPercent >= 0 && m_apart && ov::HasExactByteBlend8(); }

    // The integer weights of the pair of alpha bytes `da`, `sa` (kNoAlpha: no band); null when
    // its blend is not worked out in integers.
    const ov::ExactByteWeights* ExactWeights(int da, int sa)
    {
        if (m_exactPercent < 0 || !ov::HasExactByteBlend64())
            return nullptr;
        const int key = da * 257 + sa;
        if (key != m_exactKey) {
            m_exactKey = key;
            m_hasExact = ov::ExactByteBlendWeights(m_exactMode, m_exactPercent, da == kNoAlpha ? 255 : da,
                                                   sa == kNoAlpha ? 255 : sa, &m_exact);
        }
        return m_hasExact ? &m_exact : nullptr;
    }

    // Fills the table entry of channel i for target byte entry >> 8 and source byte entry & 255.
    // The tables filled are those of the slot selected last (m_slotNow).
    [[gnu::noinline]] uint16_t Fill(uint16_t* table, int i, uint32_t entry, int da, int sa)
    {
        const auto cell = static_cast<uint16_t>(
            0x100 | Compute(i, static_cast<uint8_t>(entry >> 8), static_cast<uint8_t>(entry & 255), da, sa));
        table[entry] = cell;
        if (m_slotNow)
            m_slotNow->tables[static_cast<size_t>(m_group[i])].Mark(entry);
        return cell;
    }

    static bool ByteBand(const BandAccess& a)
    {
        return a.get == CRasterPROCS::GetValueUCHAR && a.set == CRasterPROCS::SetValueUCHAR && a.slot >= 0;
    }
    static bool SameWriter(const BandAccess& a, const BandAccess& b)
    {
        return std::memcmp(&a.displayMinimum, &b.displayMinimum, sizeof(double)) == 0 &&
               std::memcmp(&a.displayMaximum, &b.displayMaximum, sizeof(double)) == 0 &&
               a.typeMinimum == b.typeMinimum && a.typeMaximum == b.typeMaximum && a.integer == b.integer;
    }
    static void Levels(const BandAccess& a, double* levels)
    {
        for (int v = 0; v < 256; ++v)
            levels[v] = Normalise(static_cast<double>(v), a.displayMinimum, a.displayMaximum);
    }
    // What the band's writer stores for a blended component.
    static uint8_t WriteByte(const BandAccess& a, double component)
    {
        double v = a.displayMinimum + (a.displayMaximum - a.displayMinimum) * Clamp01(component);
        if (a.integer)
            v = std::clamp(WholeWhereExact(v), a.typeMinimum, a.typeMaximum);
        unsigned char byte = 0;
        uint32_t index = 0;
        a.set(&byte, index, v);
        return byte;
    }

    void Prepare(RASTER_BLEND_DATA* dp, RASTER_BLEND_DATA* sp, int da, int alpha) const
    {
        for (int i = 0; i < 4; ++i)
            dp->channel[i] = sp->channel[i] = 0.0;
        dp->alpha = da == kNoAlpha ? 1.0 : m_targetAlphaLevels[da];
        sp->alpha = alpha == kNoAlpha ? m_opacity : m_sourceAlpha[alpha];
    }

    // Channel i's byte for these target and source bytes: the channels of a separable blend do
    // not meet, so every channel carries the same pair.
    uint8_t Compute(int i, uint8_t target, uint8_t source, int da, int alpha) const
    {
        RASTER_BLEND_DATA dp = m_d, sp = m_s;
        Prepare(&dp, &sp, da, alpha);
        for (int k = 0; k < m_count; ++k) {
            dp.channel[k] = m_targetLevels[i][target];
            sp.channel[k] = m_sourceLevels[i][source];
        }
        m_blend(&dp, &sp);
        return WriteByte(m_writer[i], dp.channel[0]);
    }

    // The table of a pair of alpha bytes: its own slot, or a free one; null when the slot is
    // another pair's (that pair keeps it).
    Slot* SlotOf(int key, int da, int alpha)
    {
        Slot& slot = m_slots[static_cast<size_t>(key % kSlots)];
        if (slot.key == key)
            return &slot;
        if (slot.key >= 0)
            return nullptr;
        slot.tables.resize(static_cast<size_t>(m_groupCount));
        for (BlendTablePool::Table& t : slot.tables)
            if (!t.cells && !(t = BlendTablePool::Instance().Take()).cells)
                throw std::bad_alloc();
        slot.key = key;
        RASTER_BLEND_DATA dp = m_d, sp = m_s;
        Prepare(&dp, &sp, da, alpha);
        m_blend(&dp, &sp);
        slot.alpha = m_targetAlpha ? WriteByte(m_alphaWriter, dp.alpha) : 0;
        return &slot;
    }

    int m_count = 0;
    int m_groupCount = 0;
    int m_group[4] = {};
    bool m_targetAlpha = false;
    RasterBlendProc m_blend = nullptr;
    RASTER_BLEND_DATA m_d{};
    RASTER_BLEND_DATA m_s{};
    double m_opacity = 1.0;
    const double* m_sourceAlpha = nullptr;
    double m_targetLevels[4][256] = {};
    double m_sourceLevels[4][256] = {};
    double m_targetAlphaLevels[256] = {};
    BandAccess m_writer[4];
    BandAccess m_alphaWriter;
    unsigned char* m_target[4] = {};
    unsigned char* m_alphaBlock = nullptr;
    int m_key = -1;
    bool m_hasTables = false;
    uint16_t* m_tables[4] = {};
    Slot* m_slotNow = nullptr;
    uint8_t m_alphaOut = 0;
    bool m_apart = false;
    Slot m_slots[kSlots];
    std::vector<Column> m_columns;
    int m_exactMode = 0;
    int m_exactPercent = -1;
    int m_exactKey = -1;
    bool m_hasExact = false;
    ov::ExactByteWeights m_exact;
    // The weights of the last pair of alpha bytes that the eight-pixel form met in a stretch.
    ov::ExactPairWeights m_lastPair;
    Column* m_recent[4] = {};
};

// Esc through the main frame, and the document's cancel flag.
class CancelWatch {
public:
    CancelWatch(CKOR* kor, Ckor_Document* document)
        : m_frame(kor ? kor->GetMainFrame() : nullptr)
        , m_flag(document ? document->GetCanceledSignal() : nullptr)
    {
    }
    bool Cancelled() const { return m_cancelled || (m_flag && m_flag->load() != 0); }
    // The main frame's Esc check after a block; an answer of 1 stops the worker.
    void Check()
    {
        if (m_frame && m_frame->CheckCanceledSignal() == 1)
            m_cancelled = true;
    }
    // The same for a worker that may still hold blocks of the target lent: the Esc poll runs
    // the waiting events, whose handlers may wait for a thread that waits for those blocks'
    // band, so `giveBack` is called first whenever a poll is due (and only then).
    template <typename GiveBack>
    void CheckHolding(GiveBack giveBack)
    {
        if (!m_frame || !m_frame->IsCancelPollDue())
            return;
        giveBack();
        Check();
    }
    Ckor_MainFrame* Frame() const { return m_frame; }

private:
    Ckor_MainFrame* m_frame;
    std::atomic<int>* m_flag;
    bool m_cancelled = false;
};

struct SourceBand {
    BandAccess access;
    int64_t blockWidth = 0;
    int64_t blockHeight = 0;
    uint32_t blockBytes = 0;
    unsigned char* block = nullptr;
    int64_t column = -1;
    int64_t row = -1;
};

}  // namespace

namespace ov {

int MergeRasterOntoRaster(CKOR* kor, Ckor_LayerObject* sourceObject, Ckor_Raster* target, int blendMode,
                          double opacity, int progress)
{
    auto* source = dynamic_cast<CRasterChif*>(sourceObject);
    if (!source || !target || !target->IsModeEdit() || static_cast<Ckor_Raster*>(source) == target)
        return 0;
    COV_ImageInfo* sourceInfo = source->Info();
    if (!sourceInfo || sourceInfo->GetBandCount() < 1 || !sourceInfo->GetGeoInfoA())
        return 0;
    TargetPixels pixels;
    if (!pixels.Init(target, false))
        return 0;
    // The source's georeference as point pixels (a copy: the source keeps its own).
    const CGeoInfo sourceGeo(*sourceInfo->GetGeoInfoA());
    const PointGrid s = PointGridOf(sourceGeo);
    const PointGrid sLow = LowerRightPoint(sourceGeo);
    if (!PositiveFinite(s.width) || !PositiveFinite(s.height) || !std::isfinite(s.x) || !std::isfinite(s.y) ||
        !std::isfinite(sLow.x) || !std::isfinite(sLow.y))
        return 0;
    const PointGrid& t = pixels.Grid();
    const int64_t sourceWidth = sourceInfo->GetWidth(0);
    const int64_t sourceHeight = sourceInfo->GetHeight(0);
    if (sourceWidth < 1 || sourceHeight < 1)
        return 0;

    // The overlap in target pixels, clipped to the target.
    const double c0 = (s.x - t.x) / t.width + 0.5;
    const double c1 = (sLow.x - t.x) / t.width + 0.5;
    const double r0 = (t.y - s.y) / t.height + 0.5;
    const double r1 = (t.y - sLow.y) / t.height + 0.5;
    const int64_t firstColumn = MapClamped(std::min(c0, c1), 0, pixels.Width() - 1);
    const int64_t lastColumn = MapClamped(std::max(c0, c1), 0, pixels.Width() - 1);
    const int64_t firstRow = MapClamped(std::min(r0, r1), 0, pixels.Height() - 1);
    const int64_t lastRow = MapClamped(std::max(r0, r1), 0, pixels.Height() - 1);
    if (std::max(c0, c1) < 0 || std::min(c0, c1) >= static_cast<double>(pixels.Width()) || std::max(r0, r1) < 0 ||
        std::min(r0, r1) >= static_cast<double>(pixels.Height()))
        return 1;  // nothing of the source lands in the target

    // The source's shown channels and alpha band.
    Ckor_RasterViewBand* view = source->GetViewBand();
    int sourceMode = sourceInfo->GetColorMode();
    if (sourceMode < OV_COLOR_GRAY || sourceMode > OV_COLOR_CMYK)
        sourceMode = OV_COLOR_RGB;
    const int channelCount = std::min(view->GetCount(), 4);
    std::vector<SourceBand> bands;
    int channelBand[4] = {-1, -1, -1, -1};
    int alphaBand = -1;
    auto addBand = [&](int band) {
        for (size_t i = 0; i < bands.size(); ++i)
            if (bands[i].access.band == band)
                return static_cast<int>(i);
        if (band < 0 || band >= sourceInfo->GetBandCount())
            return -1;
        SourceBand b;
        b.access = AccessOf(sourceInfo, band);
        const RE_BLOCK_INFO block = sourceInfo->GetBlockInfo(band);
        b.blockWidth = block.width;
        b.blockHeight = block.height;
        b.blockBytes = source->GetBlockSize(static_cast<uint32_t>(band));
        if (b.blockWidth < 1 || b.blockHeight < 1 || b.blockBytes == 0)
            return -1;
        bands.push_back(b);
        return static_cast<int>(bands.size() - 1);
    };
    for (int i = 0; i < channelCount; ++i)
        channelBand[i] = addBand(view->GetBand(i));
    alphaBand = addBand(view->alphaGetBand());
    if (bands.empty())
        return 0;

    // The block buffer: a slot per band read for one pixel at least.
    uint32_t slotSize = 0;
    for (const SourceBand& b : bands)
        slotSize = std::max(slotSize, b.blockBytes);
    const uint64_t total = static_cast<uint64_t>(sourceInfo->GetBandCount() + (alphaBand >= 0 ? 1 : 0)) * slotSize;
    CMergeBuffer buffer;
    if (!buffer.Init(total, slotSize, static_cast<int>(bands.size())))
        return 0;

    RASTER_BLEND_DATA d{};
    RASTER_BLEND_DATA sp{};
    pixels.PrepareBlend(blendMode, &d);
    const bool hls = blendMode >= 13 && blendMode <= 16;
    sp.convertIn = CRasterPROCS::PointerConvertProc(sourceMode, hls ? OV_COLOR_HLS : pixels.GetMode());
    sp.convertBack = sp.convertIn;
    sp.colorMode = sourceMode;
    sp.channelCount = channelCount;
    fncMath::Cfnc_RandomSeqD random;
    sp.random = &random;
    const RasterBlendProc blend = CRasterPROCS::GetBlendingFunction(blendMode);
    const double opacity01 = Clamp01(opacity);

    const int64_t bw = pixels.BlockWidth();
    const int64_t bh = pixels.BlockHeight();
    const int64_t firstBlockColumn = firstColumn / bw;
    const int64_t lastBlockColumn = lastColumn / bw;
    const int64_t firstBlockRow = firstRow / bh;
    const int64_t lastBlockRow = lastRow / bh;
    const double blockCount =
        static_cast<double>((lastBlockColumn - firstBlockColumn + 1) * (lastBlockRow - firstBlockRow + 1));
    CancelWatch cancel(kor, source->GetDocument());
    Ckor_MainFrame* frame = cancel.Frame();

    // The source column of every target column of the overlap (-1 outside the source), with
    // each band's block column and offset in the block; the source row of every target row.
    const size_t columns = static_cast<size_t>(lastColumn - firstColumn + 1);
    std::vector<int64_t> sourceColumn(columns);
    std::vector<std::vector<int64_t>> blockColumnOf(bands.size(), std::vector<int64_t>(columns, -1));
    std::vector<std::vector<uint32_t>> offsetOf(bands.size(), std::vector<uint32_t>(columns, 0));
    for (size_t k = 0; k < columns; ++k) {
        const double mx = t.x + static_cast<double>(firstColumn + static_cast<int64_t>(k)) * t.width;
        const int64_t sx = Index((mx - s.x) / s.width + 0.5, sourceWidth);
        sourceColumn[k] = sx;
        if (sx < 0)
            continue;
        for (size_t i = 0; i < bands.size(); ++i) {
            blockColumnOf[i][k] = sx / bands[i].blockWidth;
            offsetOf[i][k] = static_cast<uint32_t>(sx % bands[i].blockWidth);
        }
    }

    // The end of the stretch of columns from each column on that reads the same source blocks.
    std::vector<size_t> stretchEnd(columns, columns);
    for (size_t k = columns - 1; k-- > 0;) {
        bool same = sourceColumn[k + 1] >= 0;
        for (size_t i = 0; i < bands.size() && same; ++i)
            same = blockColumnOf[i][k + 1] == blockColumnOf[i][k];
        stretchEnd[k] = same ? stretchEnd[k + 1] : k + 1;
    }

    // The byte path, when every band read is of bytes and the pixels keep their channels.
    ByteBlender bytes;
    bool byteSource = true;
    double levels[4][256] = {};
    double alphaLevels[256] = {};
    for (int i = 0; i < channelCount; ++i) {
        if (channelBand[i] < 0 || bands[static_cast<size_t>(channelBand[i])].access.get != CRasterPROCS::GetValueUCHAR) {
            byteSource = false;
            break;
        }
        const BandAccess& a = bands[static_cast<size_t>(channelBand[i])].access;
        for (int v = 0; v < 256; ++v)
            levels[i][v] = Normalise(static_cast<double>(v), a.displayMinimum, a.displayMaximum);
    }
    if (alphaBand >= 0) {
        const BandAccess& a = bands[static_cast<size_t>(alphaBand)].access;
        byteSource = byteSource && a.get == CRasterPROCS::GetValueUCHAR;
        for (int v = 0; v < 256; ++v)
            alphaLevels[v] = Normalise(static_cast<double>(v), a.displayMinimum, a.displayMaximum) * opacity01;
    }
    const bool fast = byteSource && bytes.Init(pixels, blendMode, blend, d, sp, levels, channelCount,
                                               alphaBand >= 0 ? alphaLevels : nullptr, opacity01);

    // The same for the rows: the source row of every target row, each band's block row and
    // the offset of the row in the block.
    const size_t rows = static_cast<size_t>(lastRow - firstRow + 1);
    std::vector<int64_t> sourceRow(rows);
    std::vector<int64_t> blockRowAt(rows * bands.size(), -1);
    std::vector<uint32_t> rowOffsetAt(rows * bands.size(), 0);
    for (size_t k = 0; k < rows; ++k) {
        const double my = t.y - static_cast<double>(firstRow + static_cast<int64_t>(k)) * t.height;
        const int64_t sy = Index((s.y - my) / s.height + 0.5, sourceHeight);
        sourceRow[k] = sy;
        if (sy < 0)
            continue;
        for (size_t i = 0; i < bands.size(); ++i) {
            blockRowAt[k * bands.size() + i] = sy / bands[i].blockHeight;
            rowOffsetAt[k * bands.size() + i] = static_cast<uint32_t>((sy % bands[i].blockHeight) * bands[i].blockWidth);
        }
    }
    // How many rows before each one it continues in every band read: the next source line of
    // the same blocks, one block line on. With the bands' blocks as wide as the target's, such
    // rows of a whole block width lie one after another in source and target alike.
    std::vector<int64_t> continuedRows(rows, 0);
    for (size_t k = 1; k < rows; ++k) {
        bool continues = sourceRow[k] >= 0 && sourceRow[k - 1] >= 0;
        for (size_t i = 0; i < bands.size() && continues; ++i)
            continues = blockRowAt[k * bands.size() + i] == blockRowAt[(k - 1) * bands.size() + i] &&
                        rowOffsetAt[k * bands.size() + i] ==
                            rowOffsetAt[(k - 1) * bands.size() + i] + static_cast<uint32_t>(bands[i].blockWidth);
        continuedRows[k] = continues ? continuedRows[k - 1] + 1 : 0;
    }
    const bool targetWideBlocks =
        std::all_of(bands.begin(), bands.end(), [bw](const SourceBand& b) { return b.blockWidth == bw; });
    // A source in edit mode lends its blocks, read where they lie instead of copied into the
    // buffer. They are given back before the frame is asked about progress and Esc at the end
    // of each target block, since what it runs meanwhile may read the source.
    const bool lend = source->IsModeEdit() != 0;
    auto releaseBand = [&](SourceBand& b) {
        if (b.block)
            source->ReleaseLPBlock(static_cast<uint32_t>(b.access.band), 0, b.column, b.row);
        b.block = nullptr;
        b.column = b.row = -1;
    };
    auto releaseLent = [&] {
        for (SourceBand& b : bands)
            releaseBand(b);
    };

    // A stretch of the byte path waiting to be blended: the next one is joined to it when it
    // continues it in the target block and in every band read, as the rows of aligned blocks
    // do, so that a block goes through in one piece. The pixels and their order are the same.
    struct PendingRun {
        uint32_t index = 0;
        int64_t count = 0;
        const uint8_t* from[4] = {};
        const uint8_t* alpha = nullptr;
    } pending;
    auto flush = [&] {
        if (pending.count > 0)
            bytes.Run(pending.index, pending.count, pending.from, pending.alpha, 1);
        pending.count = 0;
    };

    for (int64_t blockRow = firstBlockRow; blockRow <= lastBlockRow && !cancel.Cancelled(); ++blockRow) {
        for (int64_t blockColumn = firstBlockColumn; blockColumn <= lastBlockColumn && !cancel.Cancelled();
             ++blockColumn) {
            if (!pixels.Take(blockColumn, blockRow))
                continue;
            if (fast)
                bytes.SetTarget(pixels);
            if (blendMode == 1)
                random.BuildRandomArray(static_cast<int>(bw * bh));
            for (SourceBand& b : bands)
                b.column = b.row = -1;
            const int64_t y0 = std::max(firstRow, blockRow * bh);
            const int64_t y1 = std::min(lastRow, blockRow * bh + bh - 1);
            const int64_t x0 = std::max(firstColumn, blockColumn * bw);
            const int64_t x1 = std::min(lastColumn, blockColumn * bw + bw - 1);
            for (int64_t y = y0; y <= y1; ++y) {
                const size_t ry = static_cast<size_t>(y - firstRow);
                if (sourceRow[ry] < 0)
                    continue;
                const int64_t* blockRowOf = blockRowAt.data() + ry * bands.size();
                const uint32_t* rowOffset = rowOffsetAt.data() + ry * bands.size();
                const int64_t targetRow = (y - blockRow * bh) * bw - blockColumn * bw;
                int64_t x = x0;
                while (x <= x1) {
                    const size_t k = static_cast<size_t>(x - firstColumn);
                    if (sourceColumn[k] < 0) {
                        ++x;
                        continue;
                    }
                    // The source blocks of this pixel; a change of block fetches them all again
                    // under a new pin.
                    bool moved = false;
                    for (size_t i = 0; i < bands.size(); ++i)
                        if (blockColumnOf[i][k] != bands[i].column || blockRowOf[i] != bands[i].row)
                            moved = true;
                    if (moved)
                        flush();
                    if (moved && lend) {
                        // Only the bands whose block changed are lent anew.
                        bool ok = true;
                        for (size_t i = 0; i < bands.size() && ok; ++i) {
                            SourceBand& b = bands[i];
                            if (b.block && b.column == blockColumnOf[i][k] && b.row == blockRowOf[i])
                                continue;
                            releaseBand(b);
                            b.column = blockColumnOf[i][k];
                            b.row = blockRowOf[i];
                            b.block = reinterpret_cast<unsigned char*>(source->Get_lpBlock(
                                static_cast<uint32_t>(b.access.band), 0, b.column, b.row));
                            if (!b.block) {
                                source->ReleaseLPBlock(static_cast<uint32_t>(b.access.band), 0, b.column, b.row);
                                ok = false;
                            }
                        }
                        if (!ok) {
                            releaseLent();
                            ++x;
                            continue;
                        }
                    } else if (moved) {
                        buffer.NextPixel();
                        bool ok = true;
                        for (size_t i = 0; i < bands.size(); ++i) {
                            SourceBand& b = bands[i];
                            b.column = blockColumnOf[i][k];
                            b.row = blockRowOf[i];
                            b.block = buffer.Find(b.column, b.row, b.access.band);
                            if (!b.block) {
                                b.block = buffer.Store(b.column, b.row, b.access.band);
                                if (!b.block) {
                                    ok = false;
                                    break;
                                }
                                source->ReadBlock(static_cast<uint32_t>(b.access.band), 0, b.column, b.row, b.block);
                            }
                        }
                        if (!ok) {
                            for (SourceBand& b : bands)
                                b.column = b.row = -1;
                            ++x;
                            continue;
                        }
                    }
                    // The stretch of pixels that read the same source blocks.
                    const int64_t end = std::min(x1 + 1, firstColumn + static_cast<int64_t>(stretchEnd[k]));
                    if (fast) {
                        const unsigned char* channelRow[4] = {};
                        const uint32_t* channelOffset[4] = {};
                        for (int i = 0; i < channelCount && i < 4; ++i) {
                            const size_t b = static_cast<size_t>(channelBand[i]);
                            channelRow[i] = bands[b].block + rowOffset[b];
                            channelOffset[i] = offsetOf[b].data();
                        }
                        const unsigned char* alphaRow =
                            alphaBand >= 0 ? bands[static_cast<size_t>(alphaBand)].block + rowOffset[static_cast<size_t>(alphaBand)] : nullptr;
                        const uint32_t* alphaOffset = alphaBand >= 0 ? offsetOf[static_cast<size_t>(alphaBand)].data() : nullptr;
                        const size_t first = static_cast<size_t>(x - firstColumn);
                        const size_t last = static_cast<size_t>(end - 1 - firstColumn);
                        // Source columns one after another (the same pixel size): whole runs.
                        bool consecutive = true;
                        for (int i = 0; i < channelCount && i < 4; ++i)
                            consecutive = consecutive && channelOffset[i][last] - channelOffset[i][first] == last - first;
                        if (alphaOffset)
                            consecutive = consecutive && alphaOffset[last] - alphaOffset[first] == last - first;
                        if (consecutive) {
                            const uint8_t* from[4] = {};
                            for (int i = 0; i < channelCount && i < 4; ++i)
                                from[i] = channelRow[i] + channelOffset[i][first];
                            const uint8_t* alphaFrom = alphaRow ? alphaRow + alphaOffset[first] : nullptr;
                            const auto at = static_cast<uint32_t>(targetRow + x);
                            const int64_t n = pending.count;
                            bool joins = n > 0 && at == pending.index + n &&
                                         alphaFrom == (pending.alpha ? pending.alpha + n : nullptr);
                            for (int i = 0; i < channelCount && i < 4 && joins; ++i)
                                joins = from[i] == pending.from[i] + n;
                            if (joins) {
                                pending.count += end - x;
                            } else {
                                flush();
                                pending.index = at;
                                pending.count = end - x;
                                std::copy(from, from + 4, pending.from);
                                pending.alpha = alphaFrom;
                            }
                            x = end;
                            continue;
                        }
                        flush();
                        for (; x < end; ++x) {
                            const size_t c = static_cast<size_t>(x - firstColumn);
                            uint8_t value[4] = {};
                            for (int i = 0; i < channelCount && i < 4; ++i)
                                value[i] = channelRow[i][channelOffset[i][c]];
                            bytes.Pixel(static_cast<uint32_t>(targetRow + x), value,
                                        alphaRow ? alphaRow[alphaOffset[c]] : ByteBlender::kNoAlpha);
                        }
                        continue;
                    }
                    for (; x < end; ++x) {
                        const size_t c = static_cast<size_t>(x - firstColumn);
                        for (int i = 0; i < 4; ++i)
                            sp.channel[i] = 0.0;
                        for (int i = 0; i < channelCount; ++i) {
                            if (channelBand[i] < 0)
                                continue;
                            const size_t bi = static_cast<size_t>(channelBand[i]);
                            SourceBand& b = bands[bi];
                            uint32_t index = rowOffset[bi] + offsetOf[bi][c];
                            sp.channel[i] = Normalise(b.access.get(b.block, index), b.access.displayMinimum,
                                                      b.access.displayMaximum);
                        }
                        if (alphaBand >= 0) {
                            const size_t bi = static_cast<size_t>(alphaBand);
                            SourceBand& b = bands[bi];
                            uint32_t index = rowOffset[bi] + offsetOf[bi][c];
                            sp.alpha = Normalise(b.access.get(b.block, index), b.access.displayMinimum,
                                                 b.access.displayMaximum) *
                                       opacity01;
                        } else {
                            sp.alpha = opacity01;
                        }
                        pixels.Blend(static_cast<uint32_t>(targetRow + x), &d, &sp, blend);
                    }
                }
                // The first row of a block made one stretch across the block: the rows below
                // that continue it in every band would each join it, and do so at once.
                if (fast && y == y0 && y < y1 && x1 - x0 + 1 == bw && pending.count == bw && targetWideBlocks &&
                    continuedRows[static_cast<size_t>(y1 - firstRow)] >= y1 - y0) {
                    pending.count += (y1 - y0) * bw;
                    break;
                }
            }
            flush();
            if (lend)
                releaseLent();
            pixels.Give();
            if (progress && frame)
                frame->IncreaseProgress(100.0 / blockCount);
            cancel.Check();
        }
    }
    buffer.Free();
    return cancel.Cancelled() ? 2 : 1;
}

int MergeTextOntoRaster(CKOR* kor, TextMergeSource* source, Ckor_Raster* target, int blendMode, double opacity,
                        int progress)
{
    if (!source || !target || !target->IsModeEdit())
        return 0;
    TargetPixels pixels;
    if (!pixels.Init(target, true))
        return 0;
    const PointGrid& t = pixels.Grid();
    CancelWatch cancel(kor, source->GetDocument());
    Ckor_MainFrame* frame = cancel.Frame();
    const int count = source->GetItemCount();
    const int levels = count >= 2 ? count - 1 : 0;
    if (progress && frame && levels > 0)
        frame->StartProgress(levels);

    RASTER_BLEND_DATA d{};
    RASTER_BLEND_DATA sp{};
    pixels.PrepareBlend(blendMode, &d);
    const bool hls = blendMode >= 13 && blendMode <= 16;
    sp.convertIn = CRasterPROCS::PointerConvertProc(OV_COLOR_RGB, hls ? OV_COLOR_HLS : pixels.GetMode());
    sp.convertBack = sp.convertIn;
    sp.colorMode = OV_COLOR_RGB;
    sp.channelCount = 3;
    fncMath::Cfnc_RandomSeqD random;
    sp.random = &random;
    const RasterBlendProc blend = CRasterPROCS::GetBlendingFunction(blendMode);
    const double opacity01 = Clamp01(opacity);
    const int64_t bw = pixels.BlockWidth();
    const int64_t bh = pixels.BlockHeight();

    // The byte path: the pictures' channels are bytes of 0..255.
    ByteBlender bytes;
    double channelLevels[4][256] = {};
    double pictureAlpha[256] = {};
    for (int v = 0; v < 256; ++v) {
        channelLevels[0][v] = channelLevels[1][v] = channelLevels[2][v] = v / 255.0;
        pictureAlpha[v] = v / 255.0 * opacity01;
    }
    const bool fast = bytes.Init(pixels, blendMode, blend, d, sp, channelLevels, 3, pictureAlpha, opacity01);
    std::vector<int32_t> imageColumns;  // a picture column, or -1
    std::vector<const uint8_t*> imageRows;
    std::vector<const uint8_t*> rowPixels;

    for (int n = 0; n < count && !cancel.Cancelled(); ++n) {
        TextMergeItem item;
        if (!source->GetItem(n, &item) || !item.bits || item.width < 1 || item.height < 1)
            continue;
        if (!PositiveFinite(item.pixelWidth) || !PositiveFinite(item.pixelHeight) || !std::isfinite(item.left) ||
            !std::isfinite(item.top) || !std::isfinite(item.right) || !std::isfinite(item.bottom))
            continue;
        // The item's range in target pixels: from the upper-left corner's pixel to the one
        // before the lower-right corner's, clipped to the target.
        const double qc0 = (item.left - t.x) / t.width + 0.5;
        const double qc1 = (item.right - t.x) / t.width + 0.5;
        const double qr0 = (t.y - item.top) / t.height + 0.5;
        const double qr1 = (t.y - item.bottom) / t.height + 0.5;
        const double limit = 4.0e18;
        if (!(std::fabs(qc0) < limit && std::fabs(qc1) < limit && std::fabs(qr0) < limit && std::fabs(qr1) < limit))
            continue;
        int64_t ca = static_cast<int64_t>(qc0);
        int64_t cb = static_cast<int64_t>(qc1) - 1;
        int64_t ra = static_cast<int64_t>(qr0);
        int64_t rb = static_cast<int64_t>(qr1) - 1;
        if (ca > cb)
            std::swap(ca, cb);
        if (ra > rb)
            std::swap(ra, rb);
        ca = std::max<int64_t>(ca, 0);
        ra = std::max<int64_t>(ra, 0);
        cb = std::min(cb, pixels.Width() - 1);
        rb = std::min(rb, pixels.Height() - 1);
        if (ca > cb || ra > rb)
            continue;
        const int64_t firstBlockColumn = ca / bw;
        const int64_t lastBlockColumn = cb / bw;
        const int64_t firstBlockRow = ra / bh;
        const int64_t lastBlockRow = rb / bh;
        const double blockCount =
            static_cast<double>((lastBlockColumn - firstBlockColumn + 1) * (lastBlockRow - firstBlockRow + 1));
        const size_t rowBytes = static_cast<size_t>(item.width) * 4;
        // The picture column of every target column of the range (-1 past the picture).
        imageColumns.resize(static_cast<size_t>(cb - ca + 1));
        bool oneStretch = false;  // known to read picture columns one after another throughout
        if (cb <= INT32_MAX) {
            // Columns of 32 bits: the same arithmetic, several columns an instruction.
            const int32_t first = static_cast<int32_t>(ca);
            const int32_t columns = static_cast<int32_t>(cb - ca + 1);
            const double pictureWidth = static_cast<double>(item.width);
            const double tx = t.x, tw = t.width, left = item.left, pw = item.pixelWidth;
            int32_t* out = imageColumns.data();
#if defined(__x86_64__)
            const bool wide = HasVbmi();
            if (wide)
                oneStretch = MapColumns(first, columns, tx, tw, left, pw, pictureWidth, out);
#else
            const bool wide = false;
#endif
            // A pixel width that is a power of two divides as its reciprocal multiplies.
            double columnReciprocal = 0.0;
            const bool columnTwoPower = !wide && ExactReciprocal(pw, &columnReciprocal);
            bool consecutive = !wide;
            for (int32_t k = 0; k < columns && !wide; ++k) {
                const double mx = tx + static_cast<double>(first + k) * tw;
                const double offset = mx - left;
                const double qc = (columnTwoPower ? offset * columnReciprocal : offset / pw) + 0.5;
                out[k] = static_cast<int32_t>(qc < pictureWidth ? (qc > 0.0 ? qc : 0.0) : -1.0);
                consecutive = consecutive && out[k] == out[0] + k;
            }
            if (!wide)
                oneStretch = consecutive && columns > 0 && out[0] >= 0;
        } else {
            for (int64_t x = ca; x <= cb; ++x) {
                const double mx = t.x + static_cast<double>(x) * t.width;
                const double qc = (mx - item.left) / item.pixelWidth + 0.5;
                imageColumns[static_cast<size_t>(x - ca)] =
                    qc < static_cast<double>(item.width) ? (qc > 0.0 ? static_cast<int32_t>(qc) : 0) : -1;
            }
        }
        // The picture row of every target row of the range (null past the picture).
        imageRows.resize(static_cast<size_t>(rb - ra + 1));
        double rowReciprocal = 0.0;
        const bool rowTwoPower = ExactReciprocal(item.pixelHeight, &rowReciprocal);
        for (int64_t y = ra; y <= rb; ++y) {
            const double my = t.y - static_cast<double>(y) * t.height;
            const double offset = item.top - my;
            const double qr = (rowTwoPower ? offset * rowReciprocal : offset / item.pixelHeight) + 0.5;
            const uint8_t* row = nullptr;
            if (qr < static_cast<double>(item.height)) {
                const int64_t imageRow = qr > 0.0 ? static_cast<int64_t>(qr) : 0;
                row = item.bits + static_cast<size_t>(item.height - 1 - imageRow) * rowBytes;
            }
            imageRows[static_cast<size_t>(y - ra)] = row;
        }
        for (int64_t blockRow = firstBlockRow; blockRow <= lastBlockRow && !cancel.Cancelled(); ++blockRow) {
            for (int64_t blockColumn = firstBlockColumn; blockColumn <= lastBlockColumn && !cancel.Cancelled();
                 ++blockColumn) {
                if (!pixels.Take(blockColumn, blockRow))
                    continue;
                if (fast)
                    bytes.SetTarget(pixels);
                if (blendMode == 1)
                    random.BuildRandomArray(static_cast<int>(bw * bh));
                const int64_t y0 = std::max(ra, blockRow * bh);
                const int64_t y1 = std::min(rb, blockRow * bh + bh - 1);
                const int64_t x0 = std::max(ca, blockColumn * bw);
                const int64_t x1 = std::min(cb, blockColumn * bw + bw - 1);
                if (fast) {
                    // Stretches of target columns that read picture columns one after another,
                    // each over all rows of the block: every pixel is blended once, alone.
                    const size_t rowsHere = static_cast<size_t>(y1 - y0 + 1);
                    rowPixels.resize(rowsHere);
                    for (int64_t x = x0; x <= x1;) {
                        const int64_t imageColumn = imageColumns[static_cast<size_t>(x - ca)];
                        if (imageColumn < 0) {
                            ++x;
                            continue;
                        }
                        // The stretch from here that reads picture columns one after another.
                        int64_t end = oneStretch ? x1 + 1 : x + 1;
                        while (end <= x1 && imageColumns[static_cast<size_t>(end - ca)] ==
                                                imageColumns[static_cast<size_t>(end - 1 - ca)] + 1)
                            ++end;
                        for (size_t r = 0; r < rowsHere; ++r) {
                            const uint8_t* row = imageRows[static_cast<size_t>(y0 - ra) + r];
                            rowPixels[r] = row ? row + static_cast<size_t>(imageColumn) * 4 : nullptr;
                        }
                        bytes.Rows(static_cast<uint32_t>((y0 - blockRow * bh) * bw + x - blockColumn * bw),
                                   static_cast<uint32_t>(bw), static_cast<int64_t>(rowsHere), rowPixels.data(), end - x);
                        x = end;
                    }
                }
                for (int64_t y = y0; y <= y1 && !fast; ++y) {
                    const uint8_t* row = imageRows[static_cast<size_t>(y - ra)];
                    if (!row)
                        continue;
                    const int64_t targetRow = (y - blockRow * bh) * bw - blockColumn * bw;
                    for (int64_t x = x0; x <= x1; ++x) {
                        const int64_t imageColumn = imageColumns[static_cast<size_t>(x - ca)];
                        if (imageColumn < 0)
                            continue;
                        const uint8_t* p = row + static_cast<size_t>(imageColumn) * 4;
                        sp.channel[0] = p[2] / 255.0;
                        sp.channel[1] = p[1] / 255.0;
                        sp.channel[2] = p[0] / 255.0;
                        sp.channel[3] = 0.0;
                        sp.alpha = p[3] / 255.0 * opacity01;
                        pixels.Blend(static_cast<uint32_t>(targetRow + x), &d, &sp, blend);
                    }
                }
                // The blocks stay lent for the next item, which mostly lands in the same ones
                // (lending them costs as much as blending a small item).
                if (progress && frame)
                    frame->IncreaseProgress(100.0 / blockCount);
                cancel.CheckHolding([&pixels] { pixels.Give(); });
            }
        }
    }
    pixels.Give();
    if (progress && frame && levels > 0)
        frame->EndProgress(levels);
    return cancel.Cancelled() ? 2 : 1;
}

}  // namespace ov
