#pragma once
// The plain geometry records that cross the plug-in boundary by value and in arrays and that
// polygon and region records store. Their layout is fixed: no gaps, fields in this order.

#include <cstdint>

struct tagPARE {
    double x;
    double y;
};

struct tagOV_POINT64 {
    int64_t x;
    int64_t y;
};

struct tagOV_POINT3DD {
    double x;
    double y;
    double z;
};

struct tagOV_POINT3D64 {
    int64_t x;
    int64_t y;
    int64_t z;
};

struct tagOV_RECT64 {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;
};

struct tagOV_RECTD {
    double left;
    double top;
    double right;
    double bottom;
};

// Note the vertical pair: the record holds zBottom before zTop, the class COV_Rect3DD the
// other way round; conversions swap them into place.
struct tagOV_RECT3DD {
    double left;
    double top;
    double right;
    double bottom;
    double zBottom;
    double zTop;
};

struct tag_RE_COMPLEX_FLOAT {
    float re;
    float im;
};

struct tag_RE_COMPLEX_DOUBLE {
    double re;
    double im;
};

static_assert(sizeof(tagPARE) == 16);
static_assert(sizeof(tagOV_POINT64) == 16);
static_assert(sizeof(tagOV_POINT3DD) == 24);
static_assert(sizeof(tagOV_POINT3D64) == 24);
static_assert(sizeof(tagOV_RECT64) == 32);
static_assert(sizeof(tagOV_RECTD) == 32);
static_assert(sizeof(tagOV_RECT3DD) == 48);
static_assert(sizeof(tag_RE_COMPLEX_FLOAT) == 8);
static_assert(sizeof(tag_RE_COMPLEX_DOUBLE) == 16);

namespace ov {

// 64-bit two's-complement arithmetic that wraps on overflow instead of being undefined.
constexpr int64_t WrapAdd(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
constexpr int64_t WrapSub(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
constexpr int64_t WrapNeg(int64_t a)
{
    return static_cast<int64_t>(0u - static_cast<uint64_t>(a));
}

}  // namespace ov
