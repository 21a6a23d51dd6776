#pragma once
// The hue / lightness / saturation conversions of BlendHls.h in a form the compiler can turn
// into vector code: no branches (every case is computed and one kept by a select), unsigned
// 32-bit lanes, divisions by constants, and the three divisions by a pixel's own range or sum
// done in single precision. The Hue, Saturation, Color and Luminosity blend modes run them
// for every pixel, where one branch per case and a dozen integer divisions cost ten times
// the other modes.
//
// The results equal BlendRGBToHLS and BlendHLSToRGB for every input (a test checks all of
// them).

#include <cstdint>

#include "display/LaneMath.h"

namespace ov::blit {

struct HlsValue {
    uint32_t h;
    uint32_t l;
    uint32_t s;
};

inline uint32_t Max3(uint32_t a, uint32_t b, uint32_t c)
{
    const uint32_t ab = a > b ? a : b;
    return ab > c ? ab : c;
}

inline uint32_t Min3(uint32_t a, uint32_t b, uint32_t c)
{
    const uint32_t ab = a < b ? a : b;
    return ab < c ? ab : c;
}

// trunc(n / d) for n < 2^16 and 1 <= d <= 510. Exact: a true quotient that is not whole lies
// at least 1/510 below the next integer, while IEEE division, correctly rounded, is off by at
// most half a unit in the last place of a value below 256, that is 2^-17.
inline uint32_t SmallQuotient(uint32_t n, uint32_t d)
{
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<float>(static_cast<int32_t>(n)) /
                                                      static_cast<float>(static_cast<int32_t>(d))));
}

inline HlsValue HlsOf(uint32_t r, uint32_t g, uint32_t b)
{
    const uint32_t mx = Max3(r, g, b);
    const uint32_t mn = Min3(r, g, b);
    const uint32_t sum = mx + mn;
    // (252 sum + 255) / 510 with both sides divided by 3, so that the numerator stays below
    // 2^16.
    const uint32_t l = DivideBy<170, 84 * 510 + 85>(84 * sum + 85);
    const uint32_t d = mx - mn;
    const bool grey = d == 0;
    // A grey has no hue or saturation; its divisors are replaced by 1 so that nothing divides
    // by zero, and its results are dropped below.
    const uint32_t dd = Select(grey, 1, d);
    const uint32_t q = Select(grey, 1, Select(l <= 126, sum, 510 - sum));
    const uint32_t s = SmallQuotient(d * 252 + q / 2, q);
    // The three hue terms share one reciprocal of the range: n / d is at most 42.5 here, so
    // n times the rounded reciprocal is off by less than 42.5 * 2^-23, and adding 2^-12
    // lifts a whole quotient that came out just below back to it while a fraction, at least
    // 1/255 below the next integer, stays below.
    const uint32_t half = dd / 2;
    const float reciprocal = 1.0f / static_cast<float>(static_cast<int32_t>(dd));
    const auto hueTerm = [&](uint32_t c) {
        const float n = static_cast<float>(static_cast<int32_t>((mx - c) * 42 + half));
        return static_cast<uint32_t>(static_cast<int32_t>(n * reciprocal + 0x1p-12f));
    };
    const uint32_t rd = hueTerm(r);
    const uint32_t gd = hueTerm(g);
    const uint32_t bd = hueTerm(b);
    // Each sum stays within -42..294; 252 is added first so that the lanes stay unsigned.
    const uint32_t hr = 252 + bd - gd;
    const uint32_t hg = 252 + 84 + rd - bd;
    const uint32_t hb = 252 + 168 + gd - rd;
    uint32_t h = Select(r == mx, hr, Select(g == mx, hg, hb));
    // Back to 0..252 from 252 + (-42..294): below 252 means it was negative and keeps +252,
    // above 504 means it was above 252 and loses 252.
    h = Select(h < 252, h, Select(h > 504, h - 504, h - 252));
    return {Select(grey, 0, h), l, Select(grey, 0, s)};
}

// One channel at hue 84 + h (h in -84..336, so the argument is 0..420) between m1 and m2
// (m1 <= m2), then to 0..255.
inline uint32_t HueChannel(uint32_t m1, uint32_t m2, uint32_t hue84)
{
    // hue84 - 84 brought to 0..252: below 84 it was negative (+252), above 336 it was above
    // 252 (-252).
    const uint32_t h = Select(hue84 < 84, hue84 + 168, Select(hue84 > 336, hue84 - 336, hue84 - 84));
    const uint32_t span = m2 - m1;
    // The ramp's factor: h rising below 42, 42 on the plateau up to 126, 168 - h falling up to
    // 168, 0 beyond. At 42 the quotient gives m2 and at 0 it gives m1, so one quotient serves
    // all four stretches.
    const uint32_t down = 168 - (h < 168 ? h : 168);
    const uint32_t up = h < down ? h : down;
    const uint32_t f = up < 42 ? up : 42;
    const uint32_t v = m1 + DivideBy<42, 252 * 42 + 21>(span * f + 21);
    return DivideBy<252, 252 * 255 + 126>(v * 255 + 126);
}

// Blue, green and red of h, l, s (each 0..252).
inline void RgbOf(uint32_t h, uint32_t l, uint32_t s, uint32_t& blue, uint32_t& green, uint32_t& red)
{
    // The first quotient is kept only for l <= 126, where it is exact; for larger l it is
    // computed too (wrapping, which unsigned lanes may) and dropped.
    const uint32_t m2 = Select(l <= 126, DivideBy<252, 126 * 504 + 126>(l * (252 + s) + 126),
                               l + s - DivideBy<252, 252 * 252 + 126>(l * s + 126));
    const uint32_t m1 = 2 * l - m2;
    // Hues h + 84, h and h - 84, each passed with 84 added so that it stays unsigned.
    const uint32_t r = HueChannel(m1, m2, h + 168);
    const uint32_t g = HueChannel(m1, m2, h + 84);
    const uint32_t b = HueChannel(m1, m2, h);
    const uint32_t grey = DivideBy<252, 252 * 255>(l * 255);
    const bool flat = s == 0;
    red = Select(flat, grey, r);
    green = Select(flat, grey, g);
    blue = Select(flat, grey, b);
}

// Blend value of modes 13 Hue, 14 Saturation, 15 Color and 16 Luminosity.
template <uint32_t M>
inline void HlsPixelBlend(uint32_t sb, uint32_t sg, uint32_t sr, uint32_t db, uint32_t dg, uint32_t dr,
                          uint32_t& bb, uint32_t& bg, uint32_t& br)
{
    const HlsValue src = HlsOf(sr, sg, sb);
    const HlsValue dst = HlsOf(dr, dg, db);
    HlsValue out;
    if constexpr (M == 13) {  // Hue: the source's hue
        out = {src.h, dst.l, dst.s};
    } else if constexpr (M == 14) {  // Saturation: the source's saturation
        out = {dst.h, dst.l, src.s};
    } else if constexpr (M == 15) {  // Color: the source's hue and saturation
        out = {src.h, dst.l, src.s};
    } else {  // Luminosity: the source's lightness
        static_assert(M == 16);
        out = {dst.h, src.l, dst.s};
    }
    RgbOf(out.h, out.l, out.s, bb, bg, br);
}

}  // namespace ov::blit
