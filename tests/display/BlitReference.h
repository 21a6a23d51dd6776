#pragma once
// Straightforward per-pixel models of the blitters, written from their formulas without any
// of the specialisation of the real loops: one mapping from destination to source pixels in
// closed form, then a switch on mode, depth and opacity for every pixel. The tests compare
// the real blitters with these byte for byte.

#include <cstdint>

#include "DibTestUtil.h"

namespace ovtest {

struct Call {
    int dx, dy, dw, dh;
    int sx, sy, sw, sh;
};

void RefStretchBlt(TestDib& dst, const Call& c, const TestDib& src, bool skip0);
void RefStretchDIB(TestDib& dst, const Call& c, const TestDib& src, uint32_t mode, uint8_t opacity);
void RefStretchDIB4(TestDib& dst, const Call& c, const TestDib& src, uint8_t opacity);
void RefStretchDIB4A(TestDib& dst, const Call& c, const TestDib& src, uint32_t mode, uint8_t opacity);
void RefStretchVector(TestDib& dst, const Call& c, const TestDib& src, uint32_t mode, uint8_t opacity,
                      uint32_t key);

// Blend value of one channel for modes 0 and 2..12.
int RefChannelBlend(uint32_t mode, int s, int d);

}  // namespace ovtest
