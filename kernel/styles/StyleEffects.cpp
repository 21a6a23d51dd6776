/*
 * Draws a marker picture with its effects into a memory surface. The constructor reads the style
 * map once into clamped parameters, and drawing works from those alone. For each enabled effect
 * Draw builds a bitmap in one scratch buffer, sized beforehand by GetCanvasSize, and blits it at
 * once, so that the next effect may overwrite it. The layers go from back to front: shadow, box,
 * glow, outline, then the shape, which relief recolours instead of adding a layer. Shadow and glow
 * are a dilation followed by a blur of the alpha; the outline is the dilation alone.
 */
#include "styles/StyleEffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/StyleObjMap.h"
#include "display/Blitters.h"
#include "display/MemoryDC.h"

namespace {

// Shapes are marker pictures; anything larger is refused before sizes are added up.
constexpr int kLargestShape = 1 << 14;
// A blit placed further off than this lies outside every surface.
constexpr int64_t kFarOff = int64_t{1} << 30;

int ClampInt(int v, int lo, int hi)
{
    return std::min(std::max(v, lo), hi);
}

int SaturateToInt(double v)
{
    // NaN has to be caught first: both comparisons below are false for it, and converting it to
    // int is undefined.
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);   // toward zero
}

// Brings a 64-bit position back to int. The limit of 2^30 leaves room to add a bitmap's width, at
// most 16384 + 2 × 275 = 16934 here, without overflowing.
int Place(int64_t v)
{
    return static_cast<int>(std::clamp(v, -kFarOff, kFarOff));
}

// Converts to size_t before multiplying, so the offset is not computed in int. With width 10,
// pixel (3, 2) starts at byte (2 × 10 + 3) × 4 = 92.
uint8_t* Pixel(uint8_t* bits, int width, int i, int j)
{
    return bits + (static_cast<size_t>(j) * static_cast<size_t>(width) + static_cast<size_t>(i)) * 4;
}

const uint8_t* Pixel(const uint8_t* bits, int width, int i, int j)
{
    return bits + (static_cast<size_t>(j) * static_cast<size_t>(width) + static_cast<size_t>(i)) * 4;
}

ov::BITMAPINFO Info(int width, int height)
{
    ov::BITMAPINFO info{};
    CStyleEffects::MakeBitmapHeader(&info.bmiHeader, 32, 1, 0, width, height);
    return info;
}

}  // namespace

CStyleEffects::CStyleEffects(const Ckor_StyleObjMap* map)
    : m_map(map)
{
    // Without a map the defaults of Params stay, which have every effect switched off.
    if (!m_map)
        return;
    // Shared by the readers below, which use it only after GetValue has reported success;
    // otherwise it could still hold the value of an earlier id.
    OV_StyleValue v;
    auto has = [&](int id) { return m_map->GetValue(id, &v) != 0; };
    auto integer = [&](int id, int fallback) { return m_map->GetValue(id, &v) ? v.i32 : fallback; };
    auto byte = [&](int id, int fallback) { return m_map->GetValue(id, &v) ? static_cast<int>(v.u8) : fallback; };
    auto real = [&](int id, double fallback) { return m_map->GetValue(id, &v) ? v.f64 : fallback; };
    Params& p = m_params;
    p.shadow = has(OV_EFFECT_SHADOW);
    p.shadowColour = static_cast<uint32_t>(integer(OV_EFFECT_SHADOW_COLOR, 0));
    p.shadowOpacity = byte(OV_EFFECT_SHADOW_OPACITY, 255);
    p.shadowOffsetX = SaturateToInt(real(OV_EFFECT_SHADOW_OFFSET_X, 0.0));
    p.shadowOffsetY = SaturateToInt(real(OV_EFFECT_SHADOW_OFFSET_Y, 0.0));
    // The clamp comes before any arithmetic on the size: GetCanvasSize multiplies it by 4, so a
    // shadow adds at most 80 + 4 × 255 = 1100 pixels.
    p.shadowSize = ClampInt(integer(OV_EFFECT_SHADOW_SIZE, 0), 0, 255);
    p.shadowSoftness = ClampInt(integer(OV_EFFECT_SHADOW_SOFTNESS, 100), 0, 100);
    p.box = has(OV_EFFECT_BOX);
    p.boxColour = static_cast<uint32_t>(integer(OV_EFFECT_BOX_COLOR, 0));
    p.boxOpacity = byte(OV_EFFECT_BOX_OPACITY, 255);
    p.boxMargin = ClampInt(integer(OV_EFFECT_BOX_MARGIN, 0), 0, 255);
    p.glow = has(OV_EFFECT_GLOW);
    p.glowColour = static_cast<uint32_t>(integer(OV_EFFECT_GLOW_COLOR, 0));
    p.glowOpacity = byte(OV_EFFECT_GLOW_OPACITY, 255);
    p.glowSize = ClampInt(integer(OV_EFFECT_GLOW_SIZE, 0), 0, 255);
    p.glowSoftness = ClampInt(integer(OV_EFFECT_GLOW_SOFTNESS, 0), 0, 100);
    p.outline = has(OV_EFFECT_OUTLINE);
    p.outlineColour = static_cast<uint32_t>(integer(OV_EFFECT_OUTLINE_COLOR, 0));
    p.outlineOpacity = byte(OV_EFFECT_OUTLINE_OPACITY, 255);
    p.outlineWidth = ClampInt(integer(OV_EFFECT_OUTLINE_WIDTH, 0), 0, 255);
    p.relief = has(OV_EFFECT_RELIEF);
    p.reliefLight = static_cast<uint32_t>(integer(OV_EFFECT_RELIEF_LIGHT, 0xFFFFFF));
    p.reliefDark = static_cast<uint32_t>(integer(OV_EFFECT_RELIEF_DARK, 0));
    // The limit also bounds the work: ApplyRelief visits up to (2 × 64 + 1)² = 16641 neighbours
    // for each visible pixel.
    p.reliefDepth = ClampInt(integer(OV_EFFECT_RELIEF_DEPTH, 0), 0, 64);
}

// --- Bitmaps -------------------------------------------------------------------------------------

void CStyleEffects::MakeBitmapHeader(ov::BITMAPINFOHEADER* header, int bitCount, int planes, int compression,
                                     int width, int height)
{
    if (!header)
        return;
    std::memset(header, 0, sizeof(*header));
    header->biSize = sizeof(ov::BITMAPINFOHEADER);
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = static_cast<uint16_t>(planes);
    header->biBitCount = static_cast<uint16_t>(bitCount);
    header->biCompression = static_cast<uint32_t>(compression);
}

void CStyleEffects::FillBitmap(uint8_t* bits, const ov::BITMAPINFOHEADER* header, uint32_t colour, uint8_t alpha)
{
    // The header is read before anything is checked, so it must not be null; null bits or an empty
    // size simply write nothing.
    const int w = header->biWidth;
    const int h = header->biHeight;
    if (!bits || w <= 0 || h <= 0)
        return;
    // The colour is 0x00BBGGRR while the bytes in memory run blue, green, red, alpha: 0x0000FF,
    // pure red, becomes 0, 0, 255, alpha.
    const uint8_t pixel[4] = {static_cast<uint8_t>((colour >> 16) & 255), static_cast<uint8_t>((colour >> 8) & 255),
                              static_cast<uint8_t>(colour & 255), alpha};
    for (int i = 0; i < w; ++i)
        std::memcpy(bits + static_cast<size_t>(i) * 4, pixel, 4);
    const size_t row = static_cast<size_t>(w) * 4;
    for (int j = 1; j < h; ++j)
        std::memcpy(bits + row * static_cast<size_t>(j), bits, row);
}

void CStyleEffects::GetCanvasSize(int* width, int* height) const
{
    int w = *width;
    int h = *height;
    const Params& p = m_params;
    // Each effect grows the incoming size, not the running maximum, because the effects use the
    // buffer in turn. A width of 32 with shadow size 5 and box margin 10 gives max(132, 52) = 132.
    auto raise = [&](int grow) {
        w = std::max(w, *width + grow);
        h = std::max(h, *height + grow);
    };
    // Draw's shadow and glow bitmaps need only 2 × (size + 20) more pixels each way, half of what
    // is added here. If that margin grows, this sum must still cover it.
    if (p.shadow)
        raise(80 + 4 * p.shadowSize);
    if (p.glow)
        raise(80 + 4 * p.glowSize);
    if (p.box)
        raise(2 * p.boxMargin);
    if (p.outline)
        raise(2 * p.outlineWidth);
    *width = w;
    *height = h;
}

std::vector<uint8_t> CStyleEffects::MakeDiscMask(int n)
{
    if (n <= 0)
        return {};
    std::vector<uint8_t> mask(static_cast<size_t>(n) * static_cast<size_t>(n), 0);
    // For odd n this is the exact middle. n = 5 gives c = 2 and rows of 1, 3, 5, 3 and 1 cells; n
    // = 1 gives a single set cell, so a dilation by radius 0 keeps the shape's outline.
    const int64_t c = n / 2;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if ((x - c) * (x - c) + (y - c) * (y - c) <= c * c)
                mask[static_cast<size_t>(y) * static_cast<size_t>(n) + static_cast<size_t>(x)] = 1;
    return mask;
}

std::vector<double> CStyleEffects::MakeGaussKernel(int size, int softness)
{
    const int reach = std::max(size, 0) + 20;
    std::vector<double> weights(static_cast<size_t>(2 * reach + 1), 0.0);
    weights[static_cast<size_t>(reach)] = 1.0;
    // Softness 100 gives a sigma of 9.99 and 50 gives 4.995. At 0 the division below would fail,
    // so only the centre weight stays and the kernel changes nothing. The weights are not
    // normalised; BlurAlpha divides by their sum.
    const double sigma = softness * 9.99 / 100.0;
    if (sigma > 0.0) {
        for (int k = 1; k <= reach; ++k) {
            const double w = std::exp(-static_cast<double>(k) * k / (2.0 * sigma * sigma));
            weights[static_cast<size_t>(reach + k)] = w;
            weights[static_cast<size_t>(reach - k)] = w;
        }
    }
    return weights;
}

std::vector<int> CStyleEffects::MakeReliefKernel(int n)
{
    if (n <= 0)
        return {};
    std::vector<int> kernel(static_cast<size_t>(n) * static_cast<size_t>(n));
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col) {
            // The sign changes across the anti-diagonal, where the weight is 0. For n = 3 the rows
            // are -1 -1 0, -1 0 1 and 0 1 1, which add up to 0.
            const int s = col + row - (n - 1);
            kernel[static_cast<size_t>(row) * static_cast<size_t>(n) + static_cast<size_t>(col)] = s < 0 ? -1 : (s > 0 ? 1 : 0);
        }
    return kernel;
}

void CStyleEffects::FlipRows(int* kernel, int n)
{
    if (!kernel || n <= 0)
        return;
    // Swaps rows from the outside in; the middle row of an odd n stays where it is.
    for (int r = 0; r < n / 2; ++r)
        std::swap_ranges(kernel + static_cast<ptrdiff_t>(r) * n, kernel + static_cast<ptrdiff_t>(r + 1) * n,
                         kernel + static_cast<ptrdiff_t>(n - 1 - r) * n);
}

// --- Steps ---------------------------------------------------------------------------------------

void CStyleEffects::SpreadShape(uint8_t* canvas, const ov::BITMAPINFOHEADER* canvasHeader, const uint8_t* shape,
                                const ov::BITMAPINFOHEADER* shapeHeader, uint32_t colour, uint8_t alpha, int r,
                                int ox, int oy)
{
    // The whole canvas gets the colour, with alpha 0, before the shape is looked at. The blur
    // changes alpha alone, so pixels it makes visible outside the dilated shape already have the
    // right colour.
    FillBitmap(canvas, canvasHeader, colour, 0);
    const int cw = canvasHeader->biWidth;
    const int ch = canvasHeader->biHeight;
    const int sw = shapeHeader->biWidth;
    const int sh = shapeHeader->biHeight;
    if (!canvas || !shape || r < 0 || cw <= 0 || ch <= 0 || sw <= 0 || sh <= 0)
        return;
    const int n = 2 * r + 1;
    const std::vector<uint8_t> mask = MakeDiscMask(n);
    // The rows of the disc as spans: a dilation then costs a few memsets per shape pixel.
    std::vector<int> spanFrom(static_cast<size_t>(n), n), spanTo(static_cast<size_t>(n), -1);
    // Each disc row is one unbroken run, so its first and last column describe it fully. For r = 2
    // the spans are 2..2, 1..3, 0..4, 1..3 and 2..2.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (mask[static_cast<size_t>(y) * static_cast<size_t>(n) + static_cast<size_t>(x)]) {
                spanFrom[static_cast<size_t>(y)] = std::min(spanFrom[static_cast<size_t>(y)], x);
                spanTo[static_cast<size_t>(y)] = std::max(spanTo[static_cast<size_t>(y)], x);
            }
    for (int j = 0; j < sh; ++j)
        for (int i = 0; i < sw; ++i) {
            // Any alpha above 0 spreads at full strength, so a faint antialiased edge pixel widens
            // the result as much as an opaque one.
            if (Pixel(shape, sw, i, j)[3] == 0)
                continue;
            const int64_t left = int64_t{ox} + i;
            const int64_t top = int64_t{oy} + j;
            for (int y = 0; y < n; ++y) {
                const int64_t cy = top + y;
                if (cy < 0 || cy >= ch || spanTo[static_cast<size_t>(y)] < 0)
                    continue;
                // Cuts the span to the canvas; one that lies wholly outside ends with from above
                // to, and the loop does not run.
                const int64_t from = std::max<int64_t>(left + spanFrom[static_cast<size_t>(y)], 0);
                const int64_t to = std::min<int64_t>(left + spanTo[static_cast<size_t>(y)], cw - 1);
                for (int64_t cx = from; cx <= to; ++cx) {
                    uint8_t* p = Pixel(canvas, cw, static_cast<int>(cx), static_cast<int>(cy));
                    // The discs of neighbouring pixels overlap. Setting the alpha instead of
                    // adding to it keeps the covered area even.
                    if (p[3] == 0)
                        p[3] = alpha;
                }
            }
        }
}

void CStyleEffects::BlurAlpha(uint8_t* bits, const ov::BITMAPINFOHEADER* header, int size, int softness)
{
    const int w = header->biWidth;
    const int h = header->biHeight;
    if (!bits || w <= 0 || h <= 0)
        return;
    std::vector<double> weights = MakeGaussKernel(size, softness);
    // Index of the centre weight: size 0 gives 41 weights with the centre at 20.
    const int full = static_cast<int>(weights.size() / 2);
    int reach = full;
    // Weights that are exactly zero change neither sum: leave them out.
    while (reach > 0 && weights[static_cast<size_t>(full + reach)] == 0.0)
        --reach;
    if (reach == 0)
        return;   // the centre weight alone: every mean is the pixel itself
    const double* wk = weights.data() + full;   // wk[k] for k in -reach .. reach

    // Blurs `count` lines of `length` alpha bytes, with `at` choosing rows or columns. Each line
    // is copied first, as the means are written in place and must not feed the ones after them.
    auto pass = [&](int count, int length, auto at) {
        std::vector<uint8_t> in(static_cast<size_t>(length));
        for (int line = 0; line < count; ++line) {
            for (int t = 0; t < length; ++t)
                in[static_cast<size_t>(t)] = *at(line, t);
            for (int t = 0; t < length; ++t) {
                const int from = std::max(t - reach, 0);
                const int to = std::min(t + reach, length - 1);
                double sum = 0.0;
                double divisor = 0.0;
                for (int s = from; s <= to; ++s) {
                    const double weight = wk[s - t];
                    sum += weight * in[static_cast<size_t>(s)];
                    divisor += weight;
                }
                *at(line, t) = static_cast<uint8_t>(static_cast<int>(sum / divisor));
            }
        }
    };
    // A Gaussian splits into a row pass and a column pass. With the full reach at size 0 that
    // takes 2 × 41 samples per pixel instead of 41² = 1681.
    pass(h, w, [&](int j, int i) { return Pixel(bits, w, i, j) + 3; });
    pass(w, h, [&](int i, int j) { return Pixel(bits, w, i, j) + 3; });
}

void CStyleEffects::SpreadSoft(uint8_t* canvas, const ov::BITMAPINFOHEADER* canvasHeader, const uint8_t* shape,
                               const ov::BITMAPINFOHEADER* shapeHeader, uint32_t colour, uint8_t alpha, int size,
                               int softness)
{
    // The offset of 20 leaves a clear border for the blur to fade into, and the canvas must be the
    // shape plus size + 20 on every side. A shape 32 wide with size 5 needs 82 columns and covers
    // 20 to 61 before the blur.
    SpreadShape(canvas, canvasHeader, shape, shapeHeader, colour, alpha, size, 20, 20);
    BlurAlpha(canvas, canvasHeader, size, softness);
}

void CStyleEffects::ApplyRelief(uint8_t* result, const uint8_t* shape, const ov::BITMAPINFOHEADER* shapeHeader,
                                uint32_t light, uint32_t dark, int depth)
{
    const int w = shapeHeader->biWidth;
    const int h = shapeHeader->biHeight;
    if (depth <= 0 || !result || !shape || w <= 0 || h <= 0)
        return;
    const int n = 2 * depth + 1;
    std::vector<int> kernel = MakeReliefKernel(n);
    // Memory row 0 is the bottom of the picture, so the kernel is turned over to keep its negative
    // weights at the upper left as seen.
    FlipRows(kernel.data(), n);
    const uint8_t lightPixel[3] = {static_cast<uint8_t>((light >> 16) & 255), static_cast<uint8_t>((light >> 8) & 255),
                                   static_cast<uint8_t>(light & 255)};
    const uint8_t darkPixel[3] = {static_cast<uint8_t>((dark >> 16) & 255), static_cast<uint8_t>((dark >> 8) & 255),
                                  static_cast<uint8_t>(dark & 255)};
    // Results are collected apart because neighbours are still read from the shape. Pixels skipped
    // as transparent stay all zero, so relief never enlarges the shape.
    std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const uint8_t* own = Pixel(shape, w, i, j);
            if (own[3] == 0)
                continue;
            int64_t sum = 0;
            for (int dy = -depth; dy <= depth; ++dy) {
                const int y = j + dy;
                // Neighbours beyond the bitmap count as transparent, so a shape that touches the
                // border still gets an edge there.
                if (y < 0 || y >= h)
                    continue;
                // Points at the centre column, which makes negative dx valid indices.
                const int* krow = kernel.data() + static_cast<ptrdiff_t>(dy + depth) * n + depth;
                const int from = std::max(-depth, -i);
                const int to = std::min(depth, w - 1 - i);
                for (int dx = from; dx <= to; ++dx)
                    sum += krow[dx] * Pixel(shape, w, i + dx, y)[3];
            }
            uint8_t* p = Pixel(out.data(), w, i, j);
            // Only the sign matters. At depth 1 the upper-left corner of an opaque square sums 3 ×
            // 255 = 765 and turns light; inside the square the weights cancel and the pixel keeps
            // its own colour.
            const uint8_t* colour = sum > 0 ? lightPixel : (sum < 0 ? darkPixel : own);
            p[0] = colour[0];
            p[1] = colour[1];
            p[2] = colour[2];
            p[3] = own[3];
        }
    std::memcpy(result, out.data(), out.size());
}

// --- Drawing -------------------------------------------------------------------------------------

void CStyleEffects::Draw(Ckor_MemoryDC* target, int x, int y, uint8_t* bits, const ov::BITMAPINFO* header,
                         int opacity)
{
    if (!target || !bits || !header)
        return;
    const ov::BITMAPINFOHEADER& shapeHeader = header->bmiHeader;
    const int w = shapeHeader.biWidth;
    const int h = shapeHeader.biHeight;
    if (shapeHeader.biBitCount != 32 || w <= 0 || h <= 0 || w > kLargestShape || h > kLargestShape)
        return;
    ov::BITMAPINFO* targetInfo = target->GetBitmapInfo();
    unsigned char* targetBits = target->GetBits();
    if (!targetInfo || !targetBits)
        return;
    const Params& p = m_params;
    // Only the low byte counts: 255 is the strongest opacity, and 256 reads as 0.
    const int a = opacity & 255;
    const uint8_t blitOpacity = static_cast<uint8_t>(a);
    // Moves from the centre to the left edge: a shape 33 wide at x = 100 covers 84 to 116.
    const int64_t x0 = int64_t{x} - (w >> 1);
    const int64_t y0 = int64_t{y} - (h >> 1);

    int cw = w;
    int ch = h;
    GetCanvasSize(&cw, &ch);
    std::vector<uint8_t> scratch(static_cast<size_t>(cw) * static_cast<size_t>(ch) * 4);
    // The shape's own header, in case the caller's carries a colour table or other fields.
    const ov::BITMAPINFO shapeInfo = Info(w, h);

    auto blit = [&](int64_t left, int64_t top, const ov::BITMAPINFO& info, const uint8_t* src) {
        OVStretchDIB4(targetInfo, targetBits, Place(left), Place(top), info.bmiHeader.biWidth, info.bmiHeader.biHeight,
                      0, 0, info.bmiHeader.biWidth, info.bmiHeader.biHeight, &info, src, blitOpacity);
    };

    if (p.shadow) {
        const int d = (a * p.shadowOpacity) >> 8;
        // A softer shadow starts fainter, down to a quarter. With both opacities 255, d is 254;
        // softness 0 gives 190 + 63 = 253 and softness 100 gives 63.
        const int alpha = 3 * (100 - p.shadowSoftness) * d / 400 + d / 4;
        const int c = p.shadowSize + 20;
        const ov::BITMAPINFO info = Info(w + 2 * c, h + 2 * c);
        SpreadSoft(scratch.data(), &info.bmiHeader, bits, &shapeInfo.bmiHeader, p.shadowColour,
                   static_cast<uint8_t>(alpha), p.shadowSize, p.shadowSoftness);
        // The target counts y downwards, so a positive vertical offset moves the shadow up.
        // Saturated offsets may reach the limits of int, hence the 64-bit sum.
        blit(x0 - c + p.shadowOffsetX, y0 - c - p.shadowOffsetY, info, scratch.data());
    }
    if (p.box) {
        const int t = p.boxMargin;
        const ov::BITMAPINFO info = Info(w + 2 * t, h + 2 * t);
        FillBitmap(scratch.data(), &info.bmiHeader, p.boxColour, static_cast<uint8_t>((a * p.boxOpacity) >> 8));
        blit(x0 - t, y0 - t, info, scratch.data());
    }
    if (p.glow) {
        const int c = p.glowSize + 20;
        const ov::BITMAPINFO info = Info(w + 2 * c, h + 2 * c);
        SpreadSoft(scratch.data(), &info.bmiHeader, bits, &shapeInfo.bmiHeader, p.glowColour,
                   static_cast<uint8_t>((a * p.glowOpacity) >> 8), p.glowSize, p.glowSoftness);
        blit(x0 - c, y0 - c, info, scratch.data());
    }
    if (p.outline) {
        const int t = p.outlineWidth;
        const ov::BITMAPINFO info = Info(w + 2 * t, h + 2 * t);
        // With no extra offset, shape pixel (0, 0) lands at (t, t), which the blit at x0 - t puts
        // exactly under the shape.
        SpreadShape(scratch.data(), &info.bmiHeader, bits, &shapeInfo.bmiHeader, p.outlineColour,
                    static_cast<uint8_t>((a * p.outlineOpacity) >> 8), t, 0, 0);
        blit(x0 - t, y0 - t, info, scratch.data());
    }
    const uint8_t* drawn = bits;
    if (p.relief) {
        // ApplyRelief writes nothing at depth 0, so the copy makes sure the plain shape is drawn
        // then.
        std::memcpy(scratch.data(), bits, static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        ApplyRelief(scratch.data(), bits, &shapeInfo.bmiHeader, p.reliefLight, p.reliefDark, p.reliefDepth);
        drawn = scratch.data();
    } else {
        const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
        // This changes the caller's pixels, and even opacity 255 turns alpha 255 into 254. Drawing
        // the same bits again scales them again, so they must be refilled first.
        for (size_t k = 0; k < n; ++k)
            bits[k * 4 + 3] = static_cast<uint8_t>((bits[k * 4 + 3] * a) >> 8);
    }
    blit(x0, y0, shapeInfo, drawn);
}
