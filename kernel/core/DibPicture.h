#pragma once
// A small picture held in device-independent form: width, height, bit count and bottom-up
// pixel rows padded to 4 bytes, without a colour table. Attribute enum entries and button
// values own their pictures as values of this type (deep copies); a QImage is made from one
// only when it is shown.
//
// The picture block that records carry is the 24-byte BITMAP header (i32 type, i32 width,
// i32 height, i32 bytes per row, u16 planes, u16 bits per pixel, u32 reserved) followed by
// height × bytes-per-row bytes of rows.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ByteIO.h"
#include "platform/Dib.h"

class QImage;

namespace ov {

class DibPicture {
public:
    // Size of the BITMAP header at the start of a picture block.
    static constexpr int32_t kBlockHeaderSize = 24;

    DibPicture() = default;

    // A picture of zero-filled rows; a null picture when the size or bit count is not valid
    // (width and height at least 1, bits per pixel 1, 4, 8, 16, 24 or 32).
    static DibPicture Create(int32_t width, int32_t height, uint16_t bitCount);
    // A picture from rows of `rowBytes` each (at least the bytes the width needs; longer rows
    // are cut, shorter DIB padding is zero-filled). Null when the arguments are not valid.
    static DibPicture FromRows(int32_t width, int32_t height, uint16_t bitCount, const void* rows, int64_t rowBytes);
    // A 32-bit picture with alpha from any image (for pictures drawn by the program).
    static DibPicture FromQImage(const QImage& image);

    static bool IsValidBitCount(int bitCount);

    bool IsNull() const { return m_width == 0; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    uint16_t Planes() const { return 1; }
    uint16_t BitCount() const { return m_bitCount; }
    // Bytes per memory row, 4-byte aligned.
    int32_t RowBytes() const { return static_cast<int32_t>(DibRowBytes(m_width, m_bitCount)); }
    uint8_t* Bits() { return m_bits.data(); }
    const uint8_t* Bits() const { return m_bits.data(); }
    size_t BitsSize() const { return m_bits.size(); }
    // Memory row `row`; row 0 is the bottom row of the picture.
    uint8_t* Row(int32_t row) { return m_bits.data() + static_cast<size_t>(row) * RowBytes(); }
    const uint8_t* Row(int32_t row) const { return m_bits.data() + static_cast<size_t>(row) * RowBytes(); }
    BITMAPINFOHEADER Header() const { return MakeDibHeader(m_width, m_height, m_bitCount); }

    // True for a 32-bit picture whose fourth bytes are not all zero.
    bool HasAlpha() const;
    // The picture for display: 16-bit rows as RGB555, 24 as RGB, 32 with alpha, or without it
    // when every alpha byte is zero (the screen's own 32-bit pictures leave it unused).
    // Pictures of 1, 4 or 8 bits carry no colour table and give a null image.
    QImage ToQImage() const;

    bool operator==(const DibPicture& other) const
    {
        return m_width == other.m_width && m_height == other.m_height && m_bitCount == other.m_bitCount
            && m_bits == other.m_bits;
    }
    bool operator!=(const DibPicture& other) const { return !(*this == other); }

    // Bytes of the picture block in a record: 24 + height × row bytes, 0 for a null picture.
    int64_t BlockSize() const;
    // Writes the picture block (header and rows); nothing for a null picture.
    bool WriteBlock(ByteWriter& out) const;
    // Reads a picture block of `blockSize` bytes. Refuses (false, `out` untouched) a block
    // whose header is not a valid picture, whose row bytes are fewer than the width needs, or
    // whose size is not 24 + height × row bytes or runs past the reader's end.
    static bool ReadBlock(ByteReader& in, int64_t blockSize, DibPicture& out);

    // True when stored picture fields describe a picture this type can hold: width and height
    // at least 1, one plane, a valid bit count, row bytes at least what the width needs.
    static bool CheckHeader(int32_t width, int32_t height, int32_t rowBytes, uint16_t planes, uint16_t bitCount);

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint16_t m_bitCount = 0;
    std::vector<uint8_t> m_bits;
};

}  // namespace ov
