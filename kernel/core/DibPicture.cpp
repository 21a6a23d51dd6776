/*
 * Builds bottom-up pixel pictures and carries them to and from record blocks and QImage. Create is
 * the one place that sizes the pixel buffer; FromRows, ReadBlock and FromQImage obtain their
 * storage through it, so a picture is either fully sized or null. Rows from outside pass
 * CheckHeader before they are copied, and both image conversions turn the row order over.
 */
#include "core/DibPicture.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <QImage>

namespace ov {

bool DibPicture::IsValidBitCount(int bitCount)
{
    switch (bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        return true;
    default:
        return false;
    }
}

DibPicture DibPicture::Create(int32_t width, int32_t height, uint16_t bitCount)
{
    DibPicture p;
    if (width < 1 || height < 1 || !IsValidBitCount(bitCount))
        return p;
    // RowBytes narrows this value to 32 bits, so a wider row is refused here, before anything is
    // allocated.
    const int64_t rowBytes = DibRowBytes(width, bitCount);
    if (rowBytes > std::numeric_limits<int32_t>::max())
        return p;
    p.m_bits.assign(static_cast<size_t>(rowBytes) * static_cast<size_t>(height), 0);
    p.m_width = width;
    p.m_height = height;
    p.m_bitCount = bitCount;
    return p;
}

DibPicture DibPicture::FromRows(int32_t width, int32_t height, uint16_t bitCount, const void* rows, int64_t rowBytes)
{
    if (!rows || !CheckHeader(width, height, static_cast<int32_t>(std::min<int64_t>(rowBytes, INT32_MAX)), 1, bitCount))
        return {};
    DibPicture p = Create(width, height, bitCount);
    if (p.IsNull())
        return p;
    const int64_t dibRow = p.RowBytes();
    // For 3 pixels at 24 bits the DIB row is 12 bytes: source rows of 9 bytes copy 9 and leave 3
    // zero bytes, rows of 16 copy 12.
    const size_t copy = static_cast<size_t>(std::min(dibRow, rowBytes));
    const auto* src = static_cast<const uint8_t*>(rows);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(p.Row(y), src + static_cast<size_t>(y) * static_cast<size_t>(rowBytes), copy);
    return p;
}

bool DibPicture::CheckHeader(int32_t width, int32_t height, int32_t rowBytes, uint16_t planes, uint16_t bitCount)
{
    if (width < 1 || height < 1 || planes != 1 || !IsValidBitCount(bitCount))
        return false;
    // Counts the bytes without padding: 10 pixels at 1 bit give (10 + 7) / 8 = 2, so stored rows
    // of 2 bytes pass although the DIB row takes 4.
    const int64_t needed = (static_cast<int64_t>(width) * bitCount + 7) / 8;
    return rowBytes >= needed && DibRowBytes(width, bitCount) <= std::numeric_limits<int32_t>::max();
}

int64_t DibPicture::BlockSize() const
{
    if (IsNull())
        return 0;
    return kBlockHeaderSize + static_cast<int64_t>(m_height) * RowBytes();
}

bool DibPicture::WriteBlock(ByteWriter& out) const
{
    if (IsNull())
        return true;
    out.I32(0);   // type
    out.I32(m_width);
    out.I32(m_height);
    out.I32(RowBytes());
    out.U16(1);   // planes
    out.U16(m_bitCount);
    out.U32(0);   // reserved (the bits pointer of an in-memory BITMAP)
    return out.WriteBytes(m_bits.data(), m_bits.size());
}

bool DibPicture::ReadBlock(ByteReader& in, int64_t blockSize, DibPicture& out)
{
    if (blockSize < kBlockHeaderSize || !in.Has(static_cast<size_t>(kBlockHeaderSize)))
        return in.Fail(), false;
    in.I32();   // type: not interpreted
    const int32_t width = in.I32();
    const int32_t height = in.I32();
    const int32_t rowBytes = in.I32();
    const uint16_t planes = in.U16();
    const uint16_t bitCount = in.U16();
    in.U32();   // reserved
    if (!CheckHeader(width, height, rowBytes, planes, bitCount))
        return in.Fail(), false;
    // Multiplied in 64 bits because both factors come from the input and their product can exceed
    // 32 bits.
    const int64_t rowsSize = static_cast<int64_t>(height) * rowBytes;
    if (blockSize != kBlockHeaderSize + rowsSize || !in.Has(static_cast<size_t>(rowsSize)))
        return in.Fail(), false;
    const uint8_t* rows = in.Take(static_cast<size_t>(rowsSize));
    DibPicture p = FromRows(width, height, bitCount, rows, rowBytes);
    if (p.IsNull())
        return in.Fail(), false;
    out = std::move(p);
    return true;
}

bool DibPicture::HasAlpha() const
{
    if (m_bitCount != 32)
        return false;
    // Alpha is byte 3 of each pixel; 32-bit rows need no padding, so steps of 4 stay on it across
    // row ends.
    for (size_t i = 3; i < m_bits.size(); i += 4) {
        if (m_bits[i] != 0)
            return true;
    }
    return false;
}

QImage DibPicture::ToQImage() const
{
    QImage::Format format;
    switch (m_bitCount) {
    case 16:
        format = QImage::Format_RGB555;
        break;
    case 24:
        format = QImage::Format_BGR888;
        break;
    case 32:
        format = HasAlpha() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
        break;
    default:
        return QImage();
    }
    if (IsNull())
        return QImage();
    QImage image(m_width, m_height, format);
    if (image.isNull())
        return image;
    const size_t used = static_cast<size_t>((static_cast<int64_t>(m_width) * m_bitCount + 7) / 8);
    // QImage keeps its top row first: at height 3, image rows 0, 1, 2 come from memory rows 2, 1,
    // 0.
    for (int32_t y = 0; y < m_height; ++y)
        std::memcpy(image.scanLine(y), Row(m_height - 1 - y), used);
    return image;
}

DibPicture DibPicture::FromQImage(const QImage& image)
{
    if (image.isNull())
        return {};
    // On little-endian machines this format lies in memory as blue, green, red, alpha, the order
    // of a 32-bit DIB, so whole rows can be copied.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    DibPicture p = Create(argb.width(), argb.height(), 32);
    if (p.IsNull())
        return p;
    for (int32_t y = 0; y < p.m_height; ++y)
        std::memcpy(p.Row(p.m_height - 1 - y), argb.constScanLine(y), static_cast<size_t>(p.m_width) * 4);
    return p;
}

}  // namespace ov
