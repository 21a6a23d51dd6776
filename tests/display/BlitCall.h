/*
 * Lets a test run the same call through different blitters by looping over enum values. Blit
 * passes the bitmaps and the rectangles on unchanged and adds just those of mode, opacity and key
 * that the chosen function takes. Name gives the text for failure messages, and the array at the
 * end supplies the loop.
 */
#pragma once
// One entry point for calling any of the six blitters from a table of cases.

#include <cstdint>

#include "BlitReference.h"
#include "DibTestUtil.h"
#include "display/Blitters.h"

namespace ovtest {

// A new value needs a case in Name and in Blit and an entry in kAllBlitters; nothing ties the four
// together.
enum class Blitter { Blt, BltSkip0, DIB, DIB4, DIB4A, Vector };

inline const char* Name(Blitter b)
{
    // Vector shares the default branch, so that every path returns a string.
    switch (b) {
    case Blitter::Blt: return "OVStretchBlt";
    case Blitter::BltSkip0: return "OVStretchBltSkip0";
    case Blitter::DIB: return "OVStretchDIB";
    case Blitter::DIB4: return "OVStretchDIB4";
    case Blitter::DIB4A: return "OVStretchDIB4A";
    default: return "OVStretchVector";
    }
}

// The default key, white, is a colour the index sources of the tests do not hold.
inline void Blit(Blitter b, TestDib& d, const Call& c, const TestDib& s, uint32_t mode = 0, uint8_t opacity = 255,
                 uint32_t key = 0x00FFFFFF)
{
    // An argument that a blitter doesn't take is dropped silently: Blt and BltSkip0 ignore mode,
    // opacity and key, and DIB4 ignores mode and key. Looping over modes therefore repeats the
    // same draw for them.
    switch (b) {
    case Blitter::Blt:
        OVStretchBlt(&d.info, d.bits.data(), c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh, &s.info, s.bits.data());
        break;
    case Blitter::BltSkip0:
        OVStretchBltSkip0(&d.info, d.bits.data(), c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh, &s.info,
                          s.bits.data());
        break;
    case Blitter::DIB:
        OVStretchDIB(&d.info, d.bits.data(), c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh, &s.info, s.bits.data(),
                     mode, opacity);
        break;
    case Blitter::DIB4:
        OVStretchDIB4(&d.info, d.bits.data(), c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh, &s.info, s.bits.data(),
                      opacity);
        break;
    case Blitter::DIB4A:
        OVStretchDIB4A(&d.info, d.bits.data(), c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh, &s.info,
                       s.bits.data(), mode, opacity);
        break;
    case Blitter::Vector:
        OVStretchVector(&d.info, d.bits.data(), c.dx, c.dy, c.dw, c.dh, c.sx, c.sy, c.sw, c.sh, &s.info,
                        s.bits.data(), mode, opacity, key);
        break;
    }
}

inline constexpr Blitter kAllBlitters[] = {Blitter::Blt,  Blitter::BltSkip0, Blitter::DIB,
                                           Blitter::DIB4, Blitter::DIB4A,    Blitter::Vector};

}  // namespace ovtest
