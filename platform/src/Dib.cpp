/*
 * Derives colour table length and image size from a bitmap header, and fills in headers for
 * uncompressed bitmaps.
 */
#include "platform/Dib.h"

namespace ov {

int DibColorCount(const BITMAPINFOHEADER& h)
{
    // A count beyond what the bit depth can index is cut down: 300 colours at 4 bits give 16.
    if (h.biClrUsed != 0)
        return h.biBitCount <= 8 && h.biClrUsed > (1u << h.biBitCount) ? (1 << h.biBitCount)
                                                                         : static_cast<int>(h.biClrUsed);
    if (h.biBitCount <= 8)
        return 1 << h.biBitCount;
    if (h.biCompression == BI_BITFIELDS)
        return 3;
    return 0;
}

int64_t DibImageBytes(const BITMAPINFOHEADER& h)
{
    // Widened before the sign change, because the lowest int32_t has no positive counterpart.
    const int64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    return DibRowBytes(h.biWidth, h.biBitCount) * height;
}

BITMAPINFOHEADER MakeDibHeader(int32_t width, int32_t height, uint16_t bitCount)
{
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bitCount;
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<uint32_t>(DibImageBytes(h));
    return h;
}

}  // namespace ov
