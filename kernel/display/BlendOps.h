#pragma once
// Per-pixel arithmetic of the blend modes, as small operations that the row runners of
// BlitFrame.h inline into one loop per combination of source kind, destination depth,
// weight, mode and alpha rule. Divisions by 255 are shifts on the operands s + 1 and
// 256 - s; weights run 1..256 so that 256 gives the blend value exactly and 1 leaves the
// destination exactly.

#include <bit>
#include <cstdint>
#include <cstring>

#include "display/HlsBlendOps.h"

namespace ov::blit {

// A 4-byte pixel as one little-endian word: blue in bits 0-7, then green, red and the fourth
// byte. Reading and writing whole words lets the compiler vectorise the 4-byte loops.
inline uint32_t LoadWord(const uint8_t* p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    if constexpr (std::endian::native == std::endian::big) {
        w = __builtin_bswap32(w);
    }
    return w;
}

inline void StoreWord(uint8_t* p, uint32_t w)
{
    if constexpr (std::endian::native == std::endian::big) {
        w = __builtin_bswap32(w);
    }
    std::memcpy(p, &w, 4);
}

inline uint32_t Word(uint32_t b, uint32_t g, uint32_t r, uint32_t fourth)
{
    return b | (g << 8) | (r << 16) | (fourth << 24);
}

// One source pixel with grey expanded to three channels; a = 255 for sources without alpha.
struct Pixel {
    uint32_t b;
    uint32_t g;
    uint32_t r;
    uint32_t a;
};

// A source read as it is stored: 1 grey, 2 grey and alpha, 3 blue green red, 4 with alpha.
template <int SB>
struct PlainSource {
    static constexpr int kBytes = SB;
    static constexpr bool kAlpha = SB == 2 || SB == 4;

    Pixel Read(const uint8_t* s) const
    {
        if constexpr (SB == 1) {
            return {s[0], s[0], s[0], 255u};
        } else if constexpr (SB == 2) {
            return {s[0], s[0], s[0], s[1]};
        } else if constexpr (SB == 3) {
            return {s[0], s[1], s[2], 255u};
        } else {
            const uint32_t w = LoadWord(s);
            return {w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF, w >> 24};
        }
    }
};

// A source without alpha whose pixels of a transparency colour get alpha 0, all others 255.
// `key` is the grey key for 1- and 2-byte sources, and blue | green << 8 | red << 16 for 3-
// and 4-byte sources (a 4-byte pixel must also have 0 in its fourth byte).
template <int SB>
struct KeyedSource {
    static constexpr int kBytes = SB;
    static constexpr bool kAlpha = true;

    uint32_t key;

    Pixel Read(const uint8_t* s) const
    {
        if constexpr (SB == 1 || SB == 2) {
            const uint32_t g = s[0];
            return {g, g, g, g == key ? 0u : 255u};
        } else if constexpr (SB == 3) {
            const uint32_t v = s[0] | (uint32_t{s[1]} << 8) | (uint32_t{s[2]} << 16);
            return {s[0], s[1], s[2], v == key ? 0u : 255u};
        } else {
            const uint32_t w = LoadWord(s);
            return {w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF, w == key ? 0u : 255u};
        }
    }
};

// d + a * (b - d) / 256 in the shift form; stays in 0..255 for every a in 1..256.
inline uint32_t Mix(uint32_t a, uint32_t b, uint32_t d)
{
    return d + ((a * b) >> 8) - ((a * d) >> 8);
}

inline uint32_t OverlayValue(uint32_t s, uint32_t d)
{
    return d < 128 ? (d * (s + 1)) >> 7 : 255 - (((255 - d) * (256 - s)) >> 7);
}

// Blend value of one channel for modes 0 and 2..12.
template <uint32_t M>
inline uint32_t ChannelBlend(uint32_t s, uint32_t d)
{
    if constexpr (M == 0) {
        return s;
    } else if constexpr (M == 2) {  // Multiply
        return (d * (s + 1)) >> 8;
    } else if constexpr (M == 3) {  // Screen
        return 255 - (((256 - s) * (255 - d)) >> 8);
    } else if constexpr (M == 4) {  // Overlay: the destination decides
        return OverlayValue(s, d);
    } else if constexpr (M == 5) {  // SoftLight: Overlay with the source pulled toward 127
        const uint32_t t = s < 128 ? s + ((127 - s) >> 1) : s - ((s - 127) >> 1);
        return OverlayValue(t, d);
    } else if constexpr (M == 6) {  // HardLight: the source decides
        return s < 128 ? ((s + 1) * d) >> 7 : 255 - (((256 - s) * (255 - d)) >> 7);
    } else if constexpr (M == 7) {  // sum clamped at 255
        const uint32_t v = s + d;
        return v > 255 ? 255 : v;
    } else if constexpr (M == 8) {  // source minus destination clamped at 0
        return s > d ? s - d : 0;
    } else if constexpr (M == 9) {  // Darken
        return s < d ? s : d;
    } else if constexpr (M == 10) {  // Lighten
        return s > d ? s : d;
    } else if constexpr (M == 11) {  // Difference
        return s > d ? s - d : d - s;
    } else if constexpr (M == 12) {  // Exclusion
        return s > d ? s - (d >> 1) : d - (s >> 1);
    } else {
        static_assert(M <= 12, "modes 13..16 blend whole pixels");
        return 0;
    }
}

// Blend value of a whole pixel: per channel for modes 0 and 2..12, through hue, lightness and
// saturation for 13..16.
template <uint32_t M>
inline void PixelBlend(const Pixel& s, uint32_t db, uint32_t dg, uint32_t dr, uint32_t& bb, uint32_t& bg,
                       uint32_t& br)
{
    if constexpr (M >= 13) {
        HlsPixelBlend<M>(s.b, s.g, s.r, db, dg, dr, bb, bg, br);
    } else {
        bb = ChannelBlend<M>(s.b, db);
        bg = ChannelBlend<M>(s.g, dg);
        br = ChannelBlend<M>(s.r, dr);
    }
}

// A destination pixel: blue, green, red and, for 4-byte pixels, the whole word, so that the
// pixel is written back in one piece with its fourth byte.
template <int DB>
struct DstPixel {
    uint32_t b;
    uint32_t g;
    uint32_t r;
    uint32_t word;

    static DstPixel Load(const uint8_t* d)
    {
        if constexpr (DB == 3) {
            return {d[0], d[1], d[2], 0};
        } else {
            const uint32_t w = LoadWord(d);
            return {w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF, w};
        }
    }

};

// How the blend value is weighed against the destination.
enum class Weight {
    None,          // opaque source at full opacity: the blend value is written
    Opacity,       // source without alpha below full opacity: opacity + 1
    Alpha,         // source with alpha at full opacity: A + 1
    AlphaOpacity,  // source with alpha below full opacity: ((A * (opacity + 1)) >> 8) + 1
};

// What happens to the fourth byte of a 4-byte destination pixel.
enum class AlphaRule {
    Keep,       // left as it was
    Recompute,  // combined coverage scaled by the opacity (the alpha-keeping blitter)
};

template <uint32_t M, Weight W, class Src, int DB, AlphaRule AR>
struct BlendOp {
    static constexpr int kDstBytes = DB;

    Src src;
    uint32_t opacity1;  // opacity + 1, 1..256

    void Row(int64_t) {}

    // New bytes of the pixel: colours, and the word with its fourth byte for 4-byte pixels.
    DstPixel<DB> Result(const uint8_t* d, const uint8_t* s) const
    {
        const Pixel p = src.Read(s);
        const DstPixel<DB> o = DstPixel<DB>::Load(d);
        uint32_t bb, bg, br;
        PixelBlend<M>(p, o.b, o.g, o.r, bb, bg, br);
        DstPixel<DB> n;
        if constexpr (W == Weight::None) {
            n.b = bb, n.g = bg, n.r = br;
        } else {
            uint32_t a;
            if constexpr (W == Weight::Opacity) {
                a = opacity1;
            } else if constexpr (W == Weight::Alpha) {
                a = p.a + 1;
            } else {
                a = ((p.a * opacity1) >> 8) + 1;
            }
            n.b = Mix(a, bb, o.b);
            n.g = Mix(a, bg, o.g);
            n.r = Mix(a, br, o.r);
        }
        if constexpr (DB == 4) {
            uint32_t fourth = o.word >> 24;
            if constexpr (AR == AlphaRule::Recompute) {
                if constexpr (Src::kAlpha) {
                    fourth = (opacity1 * (65280 - (255 - p.a) * (255 - fourth))) >> 16;
                } else {
                    fourth = (opacity1 * fourth) >> 8;
                }
            }
            n.word = Word(n.b, n.g, n.r, fourth);
        } else {
            n.word = 0;
        }
        return n;
    }

    static void Write(uint8_t* d, const DstPixel<DB>& n)
    {
        if constexpr (DB == 3) {
            d[0] = static_cast<uint8_t>(n.b);
            d[1] = static_cast<uint8_t>(n.g);
            d[2] = static_cast<uint8_t>(n.r);
        } else {
            StoreWord(d, n.word);
        }
    }

    void Px(uint8_t* d, const uint8_t* s, int64_t) const { Write(d, Result(d, s)); }
};

// Dissolve: a pixel is written by the inner operation when the noise of its source pixel is
// below the threshold; otherwise the destination keeps all its bytes.
enum class Threshold {
    OpacityPlus1,  // opacity + 1
    AlphaPlus1,    // A + 1
    AlphaOpacity,  // (A * (opacity + 1)) >> 8
    Opacity,       // opacity
};

template <Threshold T, class Inner>
struct DissolveOp {
    Inner inner;
    const int32_t* noise;  // the 1024 entries of a CDissolveNoise
    uint32_t opacity;
    uint32_t rowBase = 0;

    void Row(int64_t srow) { rowBase = static_cast<uint32_t>(noise[static_cast<uint64_t>(srow) & 1023]); }

    void Px(uint8_t* d, const uint8_t* s, int64_t col) const
    {
        const uint32_t n = static_cast<uint32_t>(noise[(static_cast<uint64_t>(col) + rowBase) & 1023]);
        uint32_t t;
        if constexpr (T == Threshold::OpacityPlus1) {
            t = opacity + 1;
        } else if constexpr (T == Threshold::AlphaPlus1) {
            t = inner.src.Read(s).a + 1;
        } else if constexpr (T == Threshold::AlphaOpacity) {
            t = (inner.src.Read(s).a * (opacity + 1)) >> 8;
        } else {
            t = opacity;
        }
        // Computed for every pixel and selected without a branch, so the loop stays
        // vectorisable; an unchosen pixel is written back as it was.
        const bool chosen = n < t;
        const auto o = DstPixel<Inner::kDstBytes>::Load(d);
        auto r = inner.Result(d, s);
        r.b = chosen ? r.b : o.b;
        r.g = chosen ? r.g : o.g;
        r.r = chosen ? r.r : o.r;
        r.word = chosen ? r.word : o.word;
        Inner::Write(d, r);
    }
};

}  // namespace ov::blit
