#pragma once
// What every blitter shares: the checks that keep a call inside both buffers, the clipping of
// the destination rectangle, and the mapping of destination pixels to source pixels, either
// one to one (same size) or by nearest neighbour with a fraction counted in 1/100000000.
// The row runners take a pixel operation as a template argument, so each combination of
// depth, opacity class and mode gets its own loop and nothing is decided per pixel.

#include "platform/Sanitizers.h"
#include <cstdint>
#include <memory>
#include <new>

#include "platform/Dib.h"

// The copy loops that the compiler can vectorise are built again for AVX2, and the loader picks
// the build the processor runs; flatten pulls every pixel operation into that build. Sanitizer
// builds skip this: the arithmetic is the same, and instrumenting the flattened loops costs
// minutes of compile time.
#if defined(OV_UNDER_ASAN) || defined(OV_UNDER_TSAN)
#define OV_BLIT_VECTOR_LOOPS
#elif defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define OV_BLIT_VECTOR_LOOPS __attribute__((flatten, target_clones("avx2", "default")))
#else
#define OV_BLIT_VECTOR_LOOPS
#endif

// The blend loops, long integer arithmetic on 32-bit lanes, are built three times on x86-64:
// for AVX-512F (16 lanes), for AVX2 and plain, and RunWidest takes the widest the processor
// runs (the copies are not built for AVX-512: their scaled form runs slower there). flatten
// pulls every pixel operation into each build. Neither target brings fused multiply-add, so
// the floating-point quotients round as in the plain build. Every compiler and every build,
// the sanitizer builds too, has all three, so the checked builds run what the processor picks,
// and a test can take each build in turn (LimitWideBuild) and compare it with the plain one.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define OV_BLIT_WIDE_BUILDS 1
#define OV_BLIT_BUILD_AVX512 __attribute__((flatten, target("avx512f")))
#define OV_BLIT_BUILD_AVX2 __attribute__((flatten, target("avx2")))
#define OV_BLIT_BUILD_PLAIN __attribute__((flatten))
#else
#define OV_BLIT_WIDE_BUILDS 0
#define OV_BLIT_BUILD_AVX512
#define OV_BLIT_BUILD_AVX2
#define OV_BLIT_BUILD_PLAIN
#endif

namespace ov::blit {

// The builds of the blend loops, narrowest first.
enum class WideBuild { Plain = 0, Avx2 = 1, Avx512 = 2 };

// The widest build the processor runs (Plain where the loops have no other builds).
WideBuild HostWideBuild();
// The build the blend loops take: HostWideBuild(), or less after LimitWideBuild.
WideBuild CurrentWideBuild();
// Lets the blend loops take at most `widest` from now on and returns the limit before; the
// tests compare the builds this way. Not meant to change while blitters run on other threads.
WideBuild LimitWideBuild(WideBuild widest);

template <class Run>
OV_BLIT_BUILD_AVX512 void RunAvx512(const Run& run)
{
    run();
}

template <class Run>
OV_BLIT_BUILD_AVX2 void RunAvx2(const Run& run)
{
    run();
}

template <class Run>
OV_BLIT_BUILD_PLAIN void RunPlain(const Run& run)
{
    run();
}

// Runs `run` (a lambda that calls the loops) in the build CurrentWideBuild() names.
template <class Run>
inline void RunWidest(const Run& run)
{
#if OV_BLIT_WIDE_BUILDS
    switch (CurrentWideBuild()) {
    case WideBuild::Avx512: RunAvx512(run); return;
    case WideBuild::Avx2: RunAvx2(run); return;
    default: break;
    }
#endif
    RunPlain(run);
}

// Fraction unit of the scaled mapping.
inline constexpr int32_t kFracOne = 100000000;

struct Frame {
    uint8_t* dst = nullptr;
    const uint8_t* src = nullptr;
    int64_t dstStride = 0;
    int64_t srcStride = 0;
    int64_t dstHeight = 0;
    int64_t srcHeight = 0;
    int srcBytes = 0;  // bytes per source pixel, 1..4
    int dstBytes = 0;  // bytes per destination pixel, 3 or 4

    // Clipped destination rectangle: left, top and its size in pixels.
    int64_t left = 0;
    int64_t top = 0;
    int64_t width = 0;
    int64_t height = 0;

    bool sameSize = false;
    // Same size: source column and row of the first pixel of the clipped rectangle.
    int64_t srcX0 = 0;
    int64_t srcY0 = 0;
    // Scaled: integer and fractional steps per axis, start column/row and start fractions.
    int64_t stepX = 0;
    int64_t stepY = 0;
    int32_t fracStepX = 0;
    int32_t fracStepY = 0;
    int32_t fracX0 = 0;
    int32_t fracY0 = 0;

    uint8_t* DstPixel(int64_t x, int64_t y) const
    {
        return dst + (dstHeight - 1 - y) * dstStride + x * dstBytes;
    }
    const uint8_t* SrcRow(int64_t y) const { return src + (srcHeight - 1 - y) * srcStride; }
};

// Fills the frame, or returns false when the call must not write anything: null pointers, an
// empty or negative source rectangle, a source rectangle not wholly inside the source bitmap,
// a source that is not 8, 16, 24 or 32 bits, a destination that is not 24 or 32 bits, or a
// destination rectangle that clips to nothing.
bool SetupFrame(Frame& f, const BITMAPINFO* dstInfo, uint8_t* dstBits, int dx, int dy, int dw, int dh, int sx,
                int sy, int sw, int sh, const BITMAPINFO* srcInfo, const uint8_t* srcBits);

// Whether the source and destination bitmaps share memory: then the order in which rows are
// worked can change what a row reads.
inline bool SharesMemory(const Frame& f)
{
    const auto dst = reinterpret_cast<uintptr_t>(f.dst);
    const auto src = reinterpret_cast<uintptr_t>(f.src);
    return dst < src + static_cast<uintptr_t>(f.srcStride * f.srcHeight) &&
           src < dst + static_cast<uintptr_t>(f.dstStride * f.dstHeight);
}

// Runs op over the clipped rectangle, rows top to bottom and pixels left to right. For every
// destination row op.Row(source row) is called, then op.Px(destination pixel, source pixel,
// source column) for each pixel of the row. SB and DB are the source and destination bytes
// per pixel.
template <int SB, int DB, class Op>
inline void RunSameSize(const Frame& f, Op op)
{
    for (int64_t j = 0; j < f.height; ++j) {
        uint8_t* d = f.DstPixel(f.left, f.top + j);
        const int64_t srow = f.srcY0 + j;
        const uint8_t* s = f.SrcRow(srow) + f.srcX0 * SB;
        op.Row(srow);
        const int64_t n = f.width;
        const int64_t x0 = f.srcX0;
        for (int64_t k = 0; k < n; ++k) {
            op.Px(d + k * DB, s + k * SB, x0 + k);
        }
    }
}

// The source columns of the destination pixels of a scaled frame, the same for every row:
// stepped out once per call rather than once per row. Empty when the table cannot be had
// (the rows then step their columns themselves).
class ScaledColumns {
public:
    explicit ScaledColumns(const Frame& f)
    {
        if (f.width <= kInline) {
            m_cols = m_inline;
        } else {
            m_heap.reset(new (std::nothrow) int64_t[static_cast<size_t>(f.width)]);
            m_cols = m_heap.get();
        }
        if (!m_cols) {
            return;
        }
        int64_t col = f.srcX0;
        int32_t fx = f.fracX0;
        for (int64_t k = 0; k < f.width; ++k) {
            m_cols[k] = col;
            col += f.stepX;
            fx += f.fracStepX;
            if (fx >= kFracOne) {
                ++col;
                fx -= kFracOne;
            }
        }
    }
    ScaledColumns(const ScaledColumns&) = delete;
    ScaledColumns& operator=(const ScaledColumns&) = delete;

    const int64_t* Get() const { return m_cols; }

private:
    static constexpr int64_t kInline = 512;
    int64_t m_inline[kInline];
    std::unique_ptr<int64_t[]> m_heap;
    int64_t* m_cols = nullptr;
};

template <int SB, int DB, class Op>
inline void RunScaled(const Frame& f, Op op)
{
    const ScaledColumns table(f);
    const int64_t* cols = table.Get();
    int64_t srow = f.srcY0;
    int32_t fy = f.fracY0;
    for (int64_t j = 0; j < f.height; ++j) {
        uint8_t* d = f.DstPixel(f.left, f.top + j);
        const uint8_t* s = f.SrcRow(srow);
        op.Row(srow);
        const int64_t n = f.width;
        if (cols) {
            for (int64_t k = 0; k < n; ++k) {
                op.Px(d + k * DB, s + cols[k] * SB, cols[k]);
            }
        } else {
            int64_t col = f.srcX0;
            int32_t fx = f.fracX0;
            for (int64_t k = 0; k < n; ++k) {
                op.Px(d + k * DB, s + col * SB, col);
                col += f.stepX;
                fx += f.fracStepX;
                if (fx >= kFracOne) {
                    ++col;
                    fx -= kFracOne;
                }
            }
        }
        srow += f.stepY;
        fy += f.fracStepY;
        if (fy >= kFracOne) {
            ++srow;
            fy -= kFracOne;
        }
    }
}

template <bool SameSize, int SB, int DB, class Op>
inline void RunPath(const Frame& f, Op op)
{
    if constexpr (SameSize) {
        RunSameSize<SB, DB>(f, op);
    } else {
        RunScaled<SB, DB>(f, op);
    }
}

}  // namespace ov::blit
