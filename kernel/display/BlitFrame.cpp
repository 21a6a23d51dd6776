#include "display/BlitFrame.h"

#include <algorithm>
#include <atomic>

namespace ov::blit {

namespace {

std::atomic<int> g_widestAllowed{static_cast<int>(WideBuild::Avx512)};

bool IsSourceDepth(int bitCount)
{
    return bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}

// Integer step, fractional step, start position and start fraction of one scaled axis.
// The arithmetic is done once per call in double precision and truncated, as the pixel
// loops expect; the truncated fraction makes exact ratios such as 3/9 fall slightly short.
struct Axis {
    int64_t step;
    int32_t fracStep;
    int64_t start;
    int32_t fracStart;
};

Axis ScaleAxis(int64_t srcPos, int64_t srcLen, int64_t dstPos, int64_t dstLen, int64_t clippedPos)
{
    Axis a{};
    const double r = static_cast<double>(srcLen) / static_cast<double>(dstLen);
    a.step = static_cast<int64_t>(r);
    a.fracStep = static_cast<int32_t>((r - static_cast<double>(a.step)) * kFracOne);
    double p = static_cast<double>(srcPos) + r * static_cast<double>(clippedPos - dstPos);
    if (p < static_cast<double>(srcPos)) {
        p = static_cast<double>(srcPos);
    }
    a.start = static_cast<int64_t>(p);
    a.fracStart = static_cast<int32_t>((p - static_cast<double>(a.start)) * kFracOne);
    return a;
}

// Source position reached by the count-th destination pixel of an axis (closed form of the
// stepping in the row runners).
int64_t LastPosition(const Axis& a, int64_t count)
{
    const int64_t k = count - 1;
    return a.start + k * a.step + (a.fracStart + k * static_cast<int64_t>(a.fracStep)) / kFracOne;
}

}  // namespace

bool SetupFrame(Frame& f, const BITMAPINFO* dstInfo, uint8_t* dstBits, int dx, int dy, int dw, int dh, int sx,
                int sy, int sw, int sh, const BITMAPINFO* srcInfo, const uint8_t* srcBits)
{
    if (!dstInfo || !dstBits || !srcInfo || !srcBits) {
        return false;
    }
    if (sw <= 0 || sh <= 0) {
        return false;
    }
    const BITMAPINFOHEADER& sh_ = srcInfo->bmiHeader;
    const BITMAPINFOHEADER& dh_ = dstInfo->bmiHeader;
    if (!IsSourceDepth(sh_.biBitCount) || (dh_.biBitCount != 24 && dh_.biBitCount != 32)) {
        return false;
    }
    // The source rectangle must lie wholly inside a bottom-up source; both mappings then stay
    // inside it.
    const int64_t srcW = sh_.biWidth;
    const int64_t srcH = sh_.biHeight;
    if (srcW <= 0 || srcH <= 0) {
        return false;
    }
    if (sx < 0 || sy < 0 || static_cast<int64_t>(sx) + sw > srcW || static_cast<int64_t>(sy) + sh > srcH) {
        return false;
    }

    // Clip the destination rectangle to the destination bitmap; an empty rectangle (width or
    // height not positive) or a bitmap with a non-positive size leaves nothing.
    const int64_t dstW = dh_.biWidth;
    const int64_t dstH = dh_.biHeight;
    const int64_t right = static_cast<int64_t>(dx) + dw;
    const int64_t bottom = static_cast<int64_t>(dy) + dh;
    if (dw <= 0 || dh <= 0 || dstW <= 0 || dstH <= 0) {
        return false;
    }
    const int64_t cl = std::max<int64_t>(dx, 0);
    const int64_t ct = std::max<int64_t>(dy, 0);
    const int64_t cr = std::min(right, dstW);
    const int64_t cb = std::min(bottom, dstH);
    if (cr <= cl || cb <= ct) {
        return false;
    }

    f.dst = dstBits;
    f.src = srcBits;
    f.dstBytes = dh_.biBitCount / 8;
    f.srcBytes = sh_.biBitCount / 8;
    f.dstStride = DibRowBytes(dstW, dh_.biBitCount);
    f.srcStride = DibRowBytes(srcW, sh_.biBitCount);
    f.dstHeight = dstH;
    f.srcHeight = srcH;
    f.left = cl;
    f.top = ct;
    f.width = cr - cl;
    f.height = cb - ct;

    // The path follows the unclipped sizes, so a clipped rectangle keeps the path its full
    // size would take.
    f.sameSize = sw == dw && sh == dh;
    if (f.sameSize) {
        f.srcX0 = sx + (cl - dx);
        f.srcY0 = sy + (ct - dy);
        return true;
    }
    const Axis ax = ScaleAxis(sx, sw, dx, dw, cl);
    const Axis ay = ScaleAxis(sy, sh, dy, dh, ct);
    // Truncation keeps the mapping inside the source rectangle; this guards against the
    // double arithmetic rounding up at the far end of a huge enlargement.
    if (ax.start < sx || ay.start < sy || LastPosition(ax, f.width) >= static_cast<int64_t>(sx) + sw ||
        LastPosition(ay, f.height) >= static_cast<int64_t>(sy) + sh) {
        return false;
    }
    f.srcX0 = ax.start;
    f.srcY0 = ay.start;
    f.stepX = ax.step;
    f.stepY = ay.step;
    f.fracStepX = ax.fracStep;
    f.fracStepY = ay.fracStep;
    f.fracX0 = ax.fracStart;
    f.fracY0 = ay.fracStart;
    return true;
}

WideBuild HostWideBuild()
{
#if OV_BLIT_WIDE_BUILDS
    static const WideBuild host = __builtin_cpu_supports("avx512f") ? WideBuild::Avx512
                                  : __builtin_cpu_supports("avx2")  ? WideBuild::Avx2
                                                                    : WideBuild::Plain;
    return host;
#else
    return WideBuild::Plain;
#endif
}

WideBuild CurrentWideBuild()
{
    return static_cast<WideBuild>(
        std::min(static_cast<int>(HostWideBuild()), g_widestAllowed.load(std::memory_order_relaxed)));
}

WideBuild LimitWideBuild(WideBuild widest)
{
    return static_cast<WideBuild>(g_widestAllowed.exchange(static_cast<int>(widest), std::memory_order_relaxed));
}

}  // namespace ov::blit
