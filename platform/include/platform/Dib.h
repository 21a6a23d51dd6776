#pragma once
// Device-independent bitmap records and the small geometry records that travel with them.
// Field order and byte sizes follow the public BMP format, so packed DIB bytes read and
// write unchanged. Surfaces are bottom-up: memory row 0 is the bottom row of the picture.

#include <cstddef>
#include <cstdint>

namespace ov {

#pragma pack(push, 1)
struct BITMAPFILEHEADER {
    uint16_t bfType;       // "BM"
    uint32_t bfSize;
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

struct BITMAPINFOHEADER {
    uint32_t biSize;          // 40
    int32_t biWidth;
    int32_t biHeight;         // positive: bottom-up rows
    uint16_t biPlanes;        // 1
    uint16_t biBitCount;      // 1, 4, 8, 16, 24 or 32
    uint32_t biCompression;   // BI_RGB
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
static_assert(sizeof(BITMAPINFO) == 44);

// In-memory description of a bitmap's bits (holds a pointer, so it is never stored).
struct BITMAP {
    int32_t bmType;
    int32_t bmWidth;
    int32_t bmHeight;
    int32_t bmWidthBytes;     // row bytes, even (2-byte aligned)
    uint16_t bmPlanes;
    uint16_t bmBitsPixel;
    void* bmBits;
};

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_RLE4 = 2;
constexpr uint32_t BI_BITFIELDS = 3;

// 0x00BBGGRR, as the original platform stores a colour.
using COLORREF = uint32_t;

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

struct POINT {
    int32_t x;
    int32_t y;
};
static_assert(sizeof(POINT) == 8);

struct SIZE {
    int32_t cx;
    int32_t cy;
};
static_assert(sizeof(SIZE) == 8);

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
static_assert(sizeof(RECT) == 16);

// Bytes per row of a DIB: rows are padded to 4 bytes. 64-bit so huge widths cannot wrap.
constexpr int64_t DibRowBytes(int64_t width, int bitCount)
{
    return ((width * bitCount + 31) / 32) * 4;
}

// Bytes per row of a BITMAP: rows are padded to 2 bytes.
constexpr int64_t BitmapRowBytes(int64_t width, int bitCount)
{
    return ((width * bitCount + 15) / 16) * 2;
}

// Number of palette entries that follow the header of a packed DIB.
int DibColorCount(const BITMAPINFOHEADER& h);

// Size of the pixel bytes of a DIB (|height| rows of DibRowBytes).
int64_t DibImageBytes(const BITMAPINFOHEADER& h);

// Address of a row of a DIB's bits. `row` counts memory rows: for the usual bottom-up
// DIB, memory row 0 is the bottom row of the picture.
inline uint8_t* DibMemoryRow(void* bits, const BITMAPINFOHEADER& h, int64_t row)
{
    return static_cast<uint8_t*>(bits) + row * DibRowBytes(h.biWidth, h.biBitCount);
}
inline const uint8_t* DibMemoryRow(const void* bits, const BITMAPINFOHEADER& h, int64_t row)
{
    return static_cast<const uint8_t*>(bits) + row * DibRowBytes(h.biWidth, h.biBitCount);
}

// Address of the row `y` counted from the top of the picture, whichever way the DIB is stored
// (positive height: bottom-up; negative height: top-down).
inline uint8_t* DibRowFromTop(void* bits, const BITMAPINFOHEADER& h, int64_t y)
{
    const int64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    return DibMemoryRow(bits, h, h.biHeight < 0 ? y : height - 1 - y);
}
inline const uint8_t* DibRowFromTop(const void* bits, const BITMAPINFOHEADER& h, int64_t y)
{
    const int64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    return DibMemoryRow(bits, h, h.biHeight < 0 ? y : height - 1 - y);
}

// A header for an uncompressed bottom-up DIB of the given size and depth.
BITMAPINFOHEADER MakeDibHeader(int32_t width, int32_t height, uint16_t bitCount);

}  // namespace ov
