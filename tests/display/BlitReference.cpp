/*
 * Computes, pixel by pixel and with plain arithmetic, the result that each stretching blitter is
 * to be compared with. Every Ref function first has Map turn the call into a list of destination
 * and source pixel pairs, then reads each source pixel and writes the blended bytes into the
 * destination. Map does all the clipping and rejecting, so an empty list means that nothing is
 * drawn. The integer rounding is part of the result: weights of 0 to 256, shifts and truncating
 * divisions can't be rearranged without changing bytes. Dissolve noise is looked up by source
 * position, not by destination position.
 */
#include "BlitReference.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "display/BlendHls.h"
#include "display/DissolveNoise.h"

namespace ovtest {

namespace {

struct Mapped {
    int dx, dy;  // destination pixel
    int sx, sy;  // source pixel
};

// sameSize matters beyond the mapping: dissolve follows different rules for stretched and
// unstretched calls.
struct Mapping {
    bool sameSize = false;
    std::vector<Mapped> pixels;
};

bool SourceDepth(int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// The destination pixels of a call and the source pixel each one reads; empty when the call
// must draw nothing.
Mapping Map(const TestDib& dst, const Call& c, const TestDib& src)
{
    Mapping m;
    if (c.sw <= 0 || c.sh <= 0) {
        return m;
    }
    if (!SourceDepth(src.info.bmiHeader.biBitCount)) {
        return m;
    }
    const int dbits = dst.info.bmiHeader.biBitCount;
    if (dbits != 24 && dbits != 32) {
        return m;
    }
    // The source rectangle must lie wholly inside the bitmap, while the destination rectangle is
    // clipped below. The sums are taken in 64 bits so that large int arguments can't overflow.
    if (src.Width() <= 0 || src.Height() <= 0 || c.sx < 0 || c.sy < 0 ||
        static_cast<int64_t>(c.sx) + c.sw > src.Width() || static_cast<int64_t>(c.sy) + c.sh > src.Height()) {
        return m;
    }
    const int64_t left = std::max<int64_t>(c.dx, 0);
    const int64_t top = std::max<int64_t>(c.dy, 0);
    const int64_t right = std::min<int64_t>(static_cast<int64_t>(c.dx) + c.dw, dst.Width());
    const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(c.dy) + c.dh, dst.Height());
    if (c.dw <= 0 || c.dh <= 0 || right <= left || bottom <= top) {
        return m;
    }
    m.sameSize = c.sw == c.dw && c.sh == c.dh;
    std::vector<int64_t> cols;
    std::vector<int64_t> rows;
    if (m.sameSize) {
        // Clipping on the left or top moves the source start along: with dx = -3 and sx = 0 the
        // first visible column is 0 and reads source column 3.
        for (int64_t x = left; x < right; ++x) {
            cols.push_back(c.sx + x - c.dx);
        }
        for (int64_t y = top; y < bottom; ++y) {
            rows.push_back(c.sy + y - c.dy);
        }
    } else {
        // Closed form: destination position first + k reads start + k * i + floor((n0 + k * f) / 1e8).
        const auto axis = [](int s, int sl, int d, int dl, int64_t first, int64_t count, std::vector<int64_t>& out) {
            // The ratio is split into a whole step and a fraction in units of 1e-8. Stretching 10
            // pixels to 4 gives r = 2.5, i = 2 and f = 50000000, so positions 0 to 3 read 0, 2, 5
            // and 7. The fraction is truncated, which shows when 2 pixels go to 6: position 3 has
            // 99999999 / 100000000 = 0 and still reads pixel 0.
            const double r = static_cast<double>(sl) / dl;
            const int64_t i = static_cast<int64_t>(std::trunc(r));
            const int64_t f = static_cast<int64_t>(std::trunc((r - static_cast<double>(i)) * 1e8));
            // A clipped start enters part-way. In the 10 to 4 case with d = -1, the first visible
            // position starts at 2.5, so c0 = 2 and n0 = 50000000, and the reads are 2, 5 and 7.
            double a = s + r * static_cast<double>(first - d);
            if (a < s) {
                a = s;
            }
            const int64_t c0 = static_cast<int64_t>(std::trunc(a));
            const int64_t n0 = static_cast<int64_t>(std::trunc((a - static_cast<double>(c0)) * 1e8));
            for (int64_t k = 0; k < count; ++k) {
                out.push_back(c0 + k * i + (n0 + k * f) / 100000000);
            }
        };
        axis(c.sx, c.sw, c.dx, c.dw, left, right - left, cols);
        axis(c.sy, c.sh, c.dy, c.dh, top, bottom - top, rows);
    }
    // One column or row outside the source rectangle cancels the whole call, not just the pixels
    // concerned.
    for (int64_t v : cols) {
        if (v < c.sx || v >= static_cast<int64_t>(c.sx) + c.sw) {
            return {};
        }
    }
    for (int64_t v : rows) {
        if (v < c.sy || v >= static_cast<int64_t>(c.sy) + c.sh) {
            return {};
        }
    }
    for (size_t j = 0; j < rows.size(); ++j) {
        for (size_t k = 0; k < cols.size(); ++k) {
            m.pixels.push_back({static_cast<int>(left + k), static_cast<int>(top + j), static_cast<int>(cols[k]),
                                static_cast<int>(rows[j])});
        }
    }
    return m;
}

// alpha says whether the source format carries an alpha byte. Without one, a is 255, but the blend
// rules still branch on the flag, since the two kinds are rounded differently.
struct Src {
    int b, g, r, a;
    bool alpha;
};

Src ReadSource(const TestDib& src, int x, int y)
{
    const uint8_t* p = src.At(x, y);
    // One-byte pixels use their value for all three colours, and two-byte pixels are such a value
    // followed by alpha. Wider pixels are stored blue, green, red. Map admits only four depths, so
    // default is the 32-bit case.
    switch (src.Bytes()) {
    case 1: return {p[0], p[0], p[0], 255, false};
    case 2: return {p[0], p[0], p[0], p[1], true};
    case 3: return {p[0], p[1], p[2], 255, false};
    default: return {p[0], p[1], p[2], p[3], true};
    }
}

// Moves d towards b by the weight a, from 0 to 256, where 256 gives exactly b. The two products
// are shifted separately and must stay so: for a = 1, b = 0, d = 255 this gives 255, while one
// shift of the difference would give 254. A weight of 1 therefore leaves any byte d as it was.
int Mix(int a, int b, int d) { return d + ((a * b) >> 8) - ((a * d) >> 8); }

// Blend values of blue, green, red for any mode but Dissolve.
void Blend(uint32_t mode, const Src& s, const uint8_t* d, int out[3])
{
    if (mode >= 13) {
        int16_t sh, sl, ss, dh, dl, ds;
        BlendRGBToHLS(static_cast<uint8_t>(s.r), static_cast<uint8_t>(s.g), static_cast<uint8_t>(s.b), &sh, &sl, &ss);
        BlendRGBToHLS(d[2], d[1], d[0], &dh, &dl, &ds);
        int16_t h = 0, l = 0, sat = 0;
        // Each mode takes some components from the source and the rest from the destination: 13
        // the hue, 14 the saturation, 15 both. The callers refuse modes above 16, so default is
        // mode 16, which takes the lightness.
        switch (mode) {
        case 13: h = sh, l = dl, sat = ds; break;
        case 14: h = dh, l = dl, sat = ss; break;
        case 15: h = sh, l = dl, sat = ss; break;
        default: h = dh, l = sl, sat = ds; break;
        }
        uint8_t r, g, b;
        BlendHLSToRGB(h, l, sat, &r, &g, &b);
        out[0] = b, out[1] = g, out[2] = r;
        return;
    }
    const int sc[3] = {s.b, s.g, s.r};
    for (int i = 0; i < 3; ++i) {
        out[i] = RefChannelBlend(mode, sc[i], d[i]);
    }
}

int Noise(const CDissolveNoise& n, int row, int col) { return n.Get(row, col); }

// The three colour bytes that OVStretchDIB gives a pixel; false when it leaves the pixel.
bool DibPixel(uint32_t mode, uint8_t op, bool sameSize, const Src& s, const uint8_t* d, int row, int col,
              const CDissolveNoise& noise, int out[3])
{
    if (mode == 1) {
        const int n = Noise(noise, row, col);
        bool chosen;
        bool mixed = false;
        // Unstretched, alpha and opacity together set the share of pixels drawn, and a chosen
        // pixel replaces the colour outright. With alpha 255 and opacity 127 the threshold is 255
        // * 128 >> 8 = 127.
        if (sameSize) {
            if (!s.alpha) {
                chosen = op == 255 || n < op + 1;
            } else if (op == 255) {
                chosen = n < s.a + 1;
            } else {
                chosen = n < ((s.a * (op + 1)) >> 8);
            }
        } else {
            // Stretched, opacity alone picks the pixels, with a threshold of op rather than op +
            // 1, and source alpha is then mixed in as a weight.
            chosen = op == 255 || n < op;
            mixed = s.alpha;
        }
        if (!chosen) {
            return false;
        }
        const int sc[3] = {s.b, s.g, s.r};
        for (int i = 0; i < 3; ++i) {
            out[i] = mixed ? Mix(s.a + 1, sc[i], d[i]) : sc[i];
        }
        return true;
    }
    int b[3];
    Blend(mode, s, d, b);
    int a;
    if (!s.alpha) {
        if (op == 255) {
            for (int i = 0; i < 3; ++i) {
                out[i] = b[i];
            }
            return true;
        }
        a = op + 1;
    } else {
        // The added 1 brings the product into the weight range of Mix: alpha 255 at opacity 127
        // gives 127 + 1 = 128, the same as an opaque source gets from op + 1.
        a = op == 255 ? s.a + 1 : ((s.a * (op + 1)) >> 8) + 1;
    }
    for (int i = 0; i < 3; ++i) {
        out[i] = Mix(a, b[i], d[i]);
    }
    return true;
}

}  // namespace

int RefChannelBlend(uint32_t mode, int s, int d)
{
    const auto overlay = [](int s_, int d_) {
        return d_ < 128 ? (d_ * (s_ + 1)) >> 7 : 255 - (((255 - d_) * (256 - s_)) >> 7);
    };
    // The + 1 and 256 - s forms make the neutral values exact: mode 2 returns d for s = 255, and
    // mode 3 returns d for s = 0. Mode 5 first pulls s halfway to the middle, so 0 becomes 63 and
    // 255 becomes 191, and then applies the formula of mode 4. Mode 6 switches on the source
    // instead of the destination and returns d for both 127 and 128. Mode 1 and those from 13 up
    // have no per-channel formula and give -1.
    switch (mode) {
    case 0: return s;
    case 2: return (d * (s + 1)) >> 8;
    case 3: return 255 - (((256 - s) * (255 - d)) >> 8);
    case 4: return overlay(s, d);
    case 5: return overlay(s < 128 ? s + ((127 - s) >> 1) : s - ((s - 127) >> 1), d);
    case 6: return s < 128 ? ((s + 1) * d) >> 7 : 255 - (((256 - s) * (255 - d)) >> 7);
    case 7: return std::min(s + d, 255);
    case 8: return std::max(s - d, 0);
    case 9: return std::min(s, d);
    case 10: return std::max(s, d);
    case 11: return std::abs(s - d);
    case 12: return std::max(s, d) - (std::min(s, d) >> 1);
    default: return -1;
    }
}

void RefStretchBlt(TestDib& dst, const Call& c, const TestDib& src, bool skip0)
{
    const Mapping m = Map(dst, c, src);
    for (const Mapped& p : m.pixels) {
        const Src s = ReadSource(src, p.sx, p.sy);
        uint8_t* d = dst.At(p.dx, p.dy);
        // This matters for 32-bit destinations, where a fully transparent pixel would otherwise be
        // copied over the old one. In 24 bits a weight of 1 changes nothing anyway.
        if (skip0 && s.alpha && s.a == 0) {
            continue;
        }
        if (dst.Bytes() == 3) {
            if (s.alpha) {
                d[0] = static_cast<uint8_t>(Mix(s.a + 1, s.b, d[0]));
                d[1] = static_cast<uint8_t>(Mix(s.a + 1, s.g, d[1]));
                d[2] = static_cast<uint8_t>(Mix(s.a + 1, s.r, d[2]));
            } else {
                d[0] = static_cast<uint8_t>(s.b), d[1] = static_cast<uint8_t>(s.g), d[2] = static_cast<uint8_t>(s.r);
            }
        } else {
            // A 32-bit destination takes the source bytes unblended, alpha included; sources
            // without alpha store 255.
            d[0] = static_cast<uint8_t>(s.b), d[1] = static_cast<uint8_t>(s.g), d[2] = static_cast<uint8_t>(s.r);
            d[3] = static_cast<uint8_t>(s.a);
        }
    }
}

void RefStretchDIB(TestDib& dst, const Call& c, const TestDib& src, uint32_t mode, uint8_t opacity)
{
    if (mode > 16) {
        return;
    }
    const Mapping m = Map(dst, c, src);
    const CDissolveNoise noise;
    for (const Mapped& p : m.pixels) {
        uint8_t* d = dst.At(p.dx, p.dy);
        int out[3];
        // Only the three colour bytes are written, so the fourth byte of a 32-bit destination
        // keeps its value.
        if (DibPixel(mode, opacity, m.sameSize, ReadSource(src, p.sx, p.sy), d, p.sy, p.sx, noise, out)) {
            for (int i = 0; i < 3; ++i) {
                d[i] = static_cast<uint8_t>(out[i]);
            }
        }
    }
}

void RefStretchDIB4A(TestDib& dst, const Call& c, const TestDib& src, uint32_t mode, uint8_t opacity)
{
    if (mode > 16 || dst.info.bmiHeader.biBitCount != 32) {
        return;
    }
    const Mapping m = Map(dst, c, src);
    const CDissolveNoise noise;
    const int w = opacity + 1;
    for (const Mapped& p : m.pixels) {
        uint8_t* d = dst.At(p.dx, p.dy);
        const Src s = ReadSource(src, p.sx, p.sy);
        int out[3];
        if (!DibPixel(mode, opacity, m.sameSize, s, d, p.sy, p.sx, noise, out)) {
            continue;
        }
        const int da = d[3];
        // With source alpha the two coverages are combined and then scaled by opacity: alphas of
        // 128 and 128 at opacity 255 give 65280 - 127 * 127 = 49151, times 256 >> 16 = 191.
        // Without it the old alpha is only scaled, so 255 at opacity 127 becomes 127.
        const int na = s.alpha ? (w * (65280 - (255 - s.a) * (255 - da))) >> 16 : (w * da) >> 8;
        d[0] = static_cast<uint8_t>(out[0]), d[1] = static_cast<uint8_t>(out[1]), d[2] = static_cast<uint8_t>(out[2]);
        d[3] = static_cast<uint8_t>(na);
    }
}

void RefStretchDIB4(TestDib& dst, const Call& c, const TestDib& src, uint8_t opacity)
{
    const int depth = dst.info.bmiHeader.biBitCount;
    // Below 32 bits there is no destination alpha to combine, so the normal mode of RefStretchDIB
    // applies.
    if (depth < 32) {
        RefStretchDIB(dst, c, src, 0, opacity);
        return;
    }
    if (depth > 32) {
        return;
    }
    const Mapping m = Map(dst, c, src);
    for (const Mapped& p : m.pixels) {
        uint8_t* d = dst.At(p.dx, p.dy);
        const Src s = ReadSource(src, p.sx, p.sy);
        if (!s.alpha && opacity == 255) {
            d[0] = static_cast<uint8_t>(s.b), d[1] = static_cast<uint8_t>(s.g), d[2] = static_cast<uint8_t>(s.r);
            d[3] = 255;
            continue;
        }
        const int a = !s.alpha ? opacity : opacity == 255 ? s.a : ((opacity + 1) * s.a) >> 8;
        const int ad = d[3];
        // j is 255 times the resulting alpha and also the sum of the two colour weights below, so
        // the division gives a true average. For a = ad = 128 it is 48896: colours 200 and 100
        // give 8153600 / 48896 = 166, and the stored alpha is 191. It is zero only when both
        // alphas are, and skipping that pixel avoids dividing by zero.
        const int j = 65025 - (255 - a) * (255 - ad);
        if (j == 0) {
            continue;
        }
        const int sc[3] = {s.b, s.g, s.r};
        for (int i = 0; i < 3; ++i) {
            d[i] = static_cast<uint8_t>((255 * a * sc[i] + ad * d[i] * (255 - a)) / j);
        }
        d[3] = static_cast<uint8_t>(j / 255);
    }
}

void RefStretchVector(TestDib& dst, const Call& c, const TestDib& src, uint32_t mode, uint8_t opacity, uint32_t key)
{
    if (mode > 16) {
        return;
    }
    const Mapping m = Map(dst, c, src);
    const CDissolveNoise noise;
    // The key holds red in its low byte, the reverse of the byte order of the pixels.
    const int kr = key & 0xFF, kg = (key >> 8) & 0xFF, kb = (key >> 16) & 0xFF;
    const int grey = (kr + kg + kb) / 3;
    for (const Mapped& p : m.pixels) {
        uint8_t* d = dst.At(p.dx, p.dy);
        const uint8_t* q = src.At(p.sx, p.sy);
        bool isKey;
        // Grey formats are compared with the truncated mean of the key's channels, so white
        // matches 255, and a 16-bit pixel's alpha isn't looked at. A 32-bit pixel matches only if
        // its alpha is 0 as well.
        switch (src.Bytes()) {
        case 1:
        case 2: isKey = q[0] == grey; break;
        case 3: isKey = q[0] == kb && q[1] == kg && q[2] == kr; break;
        default: isKey = q[0] == kb && q[1] == kg && q[2] == kr && q[3] == 0; break;
        }
        Src s = ReadSource(src, p.sx, p.sy);
        s.alpha = false;
        const int sc[3] = {s.b, s.g, s.r};
        // A stretched dissolve at full opacity leaves this branch and is drawn below as mode 0.
        // Otherwise the threshold for key pixels drops to 1 or 0, while other pixels get 256 or
        // the opacity.
        if (mode == 1 && !(opacity == 255 && !m.sameSize)) {
            int t;
            if (opacity == 255) {
                t = isKey ? 1 : 256;
            } else {
                t = isKey ? 0 : opacity;
            }
            if (noise.Get(p.sy, p.sx) < t) {
                d[0] = static_cast<uint8_t>(sc[0]), d[1] = static_cast<uint8_t>(sc[1]), d[2] = static_cast<uint8_t>(sc[2]);
            }
            continue;
        }
        int b[3];
        Blend(mode == 1 ? 0 : mode, s, d, b);
        // Key pixels aren't skipped but get weight 1, at which both shifted products are 0 and the
        // destination byte stays the same.
        const int w = isKey ? 1 : opacity == 255 ? 256 : opacity + 1;
        for (int i = 0; i < 3; ++i) {
            d[i] = static_cast<uint8_t>(d[i] + ((b[i] * w) >> 8) - ((d[i] * w) >> 8));
        }
    }
}

}  // namespace ovtest
