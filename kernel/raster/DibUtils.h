#pragma once
// Packed device-independent bitmaps (header, colour table and pixel rows in one block) as the
// clipboard, the new-document dialog, the display tiles and the raster exchange read them:
// their size, their colour table, where their pixels start, their colour kind, a private copy
// of a block that came from another program, and new blocks filled with one colour.
//
// The readers take the block's address only, so they must see blocks that passed
// ov::ValidatePackedDib (or that this program made): that is where a block from outside is
// checked against its length, once.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Dib.h"

class QMimeData;

namespace ov {

// One palette colour as the system palette gives it.
struct PALETTEENTRY {
    uint8_t peRed;
    uint8_t peGreen;
    uint8_t peBlue;
    uint8_t peFlags;
};
static_assert(sizeof(PALETTEENTRY) == 4);

// An owned block of bytes: what private and global memory blocks hold here.
struct DibBlock {
    std::unique_ptr<unsigned char[]> data;
    size_t size = 0;

    explicit operator bool() const { return data != nullptr; }
    unsigned char* get() const { return data.get(); }
};

// The colour kinds of DIBColorKind.
enum : int {
    DIB_KIND_NONE = 0,
    DIB_KIND_GREY = 1,
    DIB_KIND_COLOR = 2,
    DIB_KIND_PALETTE = 11,
};

// The palette that new 8-bit palette images take: a 6 x 6 x 6 colour cube (red slowest, each
// component 0, 51, ..., 255), then 40 greys that the cube lacks.
const PALETTEENTRY* SystemPalette();

// A private copy of a block from another program when it is a packed DIB this program can
// read, else an empty block. Accepted: header lengths 12, 40, 108 and 124; width and height
// (or, for rows stored top-down, -height) from 1 to 2^31 - 1; 1, 4, 8, 16, 24 or 32 bits;
// compression 0, or 3 with 16 and 32 bits; at most 2^bits colours used up to 8 bits and at most
// 256 otherwise; and a block long enough for its header, colour table (with the three masks
// after a 40-byte header) and rows. A top-down block is turned bottom-up in the copy.
DibBlock ValidatePackedDib(const void* block, size_t size);

// Whole header plus table plus rows, as ValidatePackedDib checks it; 0 when the header is not
// one it accepts. For this program's own blocks, before handing them on.
uint64_t PackedDibLength(const void* block, size_t size);

// What the clipboard's data offers as a packed DIB (DibMime.cpp): "image/bmp" with its "BM"
// file header, or a picture Qt decodes. MimeHasPackedDib says whether one is there; the
// private copy is validated (empty when refused). DibFromImageData makes the packed DIB of a
// decoded picture: 8 bits with a 256-entry table for Indexed8 and Grayscale8, 32 bits with
// alpha, else 24 bits; bottom-up rows.
bool MimeHasPackedDib(const QMimeData* data);
DibBlock PackedDibFromMime(const QMimeData* data);
DibBlock DibFromImageData(const QMimeData* data);

// The n pixels of a 24-bit DIB line (blue, green, red bytes) into three byte planes, and three
// planes back into such a line: the raster exchange's loops, with 16 pixels a step where the
// processor has byte shuffles (and the join 64 a step where it has whole-register permutes).
void SplitBgr(const uint8_t* bgr, int64_t n, uint8_t* red, uint8_t* green, uint8_t* blue);
void JoinBgr(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int64_t n, uint8_t* bgr);
// out[k] = in[2k] for k < n: the pixels of a coarser level from a line of bytes.
void EverySecondByte(const uint8_t* in, int64_t n, uint8_t* out);
// The n pixels of a 24-bit DIB line (blue, green, red bytes) as opaque 32-bit words
// 0xFFrrggbb: a window's picture from the screen surface, 16 pixels a step where the processor
// has whole-register byte permutes, 8 where it has wide byte shuffles.
void BgrToOpaqueWords(const uint8_t* bgr, int64_t n, uint32_t* out);
// Three 256-byte tables applied together to the colour indices of 8-bit DIB lines:
// out0[x] = table0[index[x]] and so on, 64 indices a step where the processor has
// whole-register byte permutes, 32 a step by sixteen in-lane shuffles per table where it has
// 256-bit ones, else one look-up of a word of all three bytes per index.
class ByteLookup3 {
public:
    ByteLookup3(const uint8_t* table0, const uint8_t* table1, const uint8_t* table2);
    void Apply(const uint8_t* index, int64_t n, uint8_t* out0, uint8_t* out1, uint8_t* out2) const;
    // Each table to indices of its own: out0[x] = table0[index0[x]], out1[x] = table1[index1[x]]
    // and so on (the three bands of a picture through their display tables).
    void ApplyEach(const uint8_t* index0, const uint8_t* index1, const uint8_t* index2, int64_t n, uint8_t* out0,
                   uint8_t* out1, uint8_t* out2) const;

private:
    alignas(64) uint8_t m_bytes[3][256];
    uint32_t m_packed[256];
};

}  // namespace ov

// Width and height from either header; 0 for a null block. A top-down height stays negative.
int64_t DIBWidth(const void* dib);
int64_t DIBHeight(const void* dib);
// Colour-table entries: colours used when set; else 2, 16 or 256 for 1, 4 and 8 bits, and 3
// masks for a 16- or 32-bit image of compression 3 after a 40-byte header (the larger headers
// hold their masks themselves); else 0.
uint32_t DIBNumColors(const void* dib);
// Bytes of the colour table: 4 per entry after an information header, 3 after a core header.
uint32_t DIBPaletteSize(const void* dib);
// The first pixel row: the block, plus the header, plus the colour table.
unsigned char* FindDIBBits(void* dib);
const unsigned char* FindDIBBits(const void* dib);
// DIB_KIND_GREY for images of at most 2 bytes per pixel (an 8-bit one only when its table is
// the exact grey ramp), DIB_KIND_PALETTE for other 8-bit images, DIB_KIND_COLOR for 3 bytes or
// more; DIB_KIND_NONE for a null block. Only the table entries that exist are compared, so an
// 8-bit table of fewer than 256 entries is DIB_KIND_PALETTE.
int DIBColorKind(const void* dib);
// Bit count / 8, rounded up; 0 for a null block.
int DIBBytesPerPixel(const void* dib);

// A private copy of `size` bytes; empty for a null block or when memory is short.
ov::DibBlock CopyDIBToPrivate(const void* block, size_t size);

// The entry with the smallest sum of squared component differences; the first of equals wins;
// 0 for no entries.
int NearestPaletteEntry(const ov::PALETTEENTRY* entries, int count, ov::COLORREF colour);

// A new bottom-up image with a 40-byte header and 1,068 bytes in front of its rows: 8 bits
// with the grey ramp (kind 1) or the system palette (kind 11), 24 bits (kind 2), 32 bits when
// alpha is set; every pixel is the fill colour (the fourth byte of a 32-bit pixel is 0). Empty
// for a width or height below 1, a block above 2^31 - 1 bytes, or when memory is short.
ov::DibBlock CreateDIBGlobal(int width, int height, int kind, int alpha, ov::COLORREF fill);
