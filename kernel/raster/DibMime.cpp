// Packed DIBs out of clipboard data: the "image/bmp" bytes after their 14-byte file header, or
// a picture Qt decodes (PNG, Qt's own image) turned into a packed DIB; either way checked by
// ValidatePackedDib before anyone reads it.
#include <QImage>
#include <QMimeData>
#include <QVariant>

#include <cmath>
#include <cstring>
#include <new>

#include "platform/FileMapping.h"
#include "raster/DibUtils.h"

namespace ov {

namespace {

// A block whose every byte the caller writes: the rows' pixels and padding, the header and the
// colour table.
DibBlock NewDibBlock(size_t size)
{
    DibBlock block;
    block.data.reset(new (std::nothrow) unsigned char[size]);
    if (block.data) {
        block.size = size;
        FileMapping::AdviseHugePages(block.get(), size);
    }
    return block;
}

bool MimeHasBmp(const QMimeData* data)
{
    if (!data || !data->hasFormat("image/bmp"))
        return false;
    const QByteArray bytes = data->data("image/bmp");
    return bytes.size() > 14 && bytes[0] == 'B' && bytes[1] == 'M';
}

}  // namespace

bool MimeHasPackedDib(const QMimeData* data)
{
    return data && (MimeHasBmp(data) || data->hasFormat("image/png") || data->hasImage());
}

DibBlock DibFromImageData(const QMimeData* data)
{
    if (!data)
        return {};
    QImage image;
    if (data->hasImage())
        image = qvariant_cast<QImage>(data->imageData());
    // A PNG placed as bytes in this process is not decoded for us.
    if (image.isNull() && data->hasFormat("image/png"))
        image = QImage::fromData(data->data("image/png"), "PNG");
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {};
    int bits = 24;
    if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Grayscale8)
        bits = 8;
    else if (image.hasAlphaChannel())
        bits = 32;
    if (bits == 24)
        image = image.convertToFormat(QImage::Format_RGB888);
    else if (bits == 32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    const int64_t w = image.width();
    const int64_t h = image.height();
    const int64_t stride = DibRowBytes(w, bits);
    const uint64_t table = bits == 8 ? 1024 : 0;
    const uint64_t total = 40 + table + static_cast<uint64_t>(stride) * static_cast<uint64_t>(h);
    if (total > 0x7FFFFFFF)
        return {};
    DibBlock block = NewDibBlock(static_cast<size_t>(total));
    if (!block)
        return {};
    BITMAPINFOHEADER header = MakeDibHeader(static_cast<int32_t>(w), static_cast<int32_t>(h), static_cast<uint16_t>(bits));
    header.biXPelsPerMeter = static_cast<int32_t>(std::lround(image.dotsPerMeterX()));
    header.biYPelsPerMeter = static_cast<int32_t>(std::lround(image.dotsPerMeterY()));
    std::memset(block.get(), 0, static_cast<size_t>(40 + table));
    std::memcpy(block.get(), &header, sizeof(header));
    unsigned char* entries = block.get() + 40;
    if (bits == 8) {
        const QList<QRgb> colours = image.colorTable();
        for (int i = 0; i < 256; ++i) {
            const QRgb c = image.format() == QImage::Format_Grayscale8 ? qRgb(i, i, i)
                           : i < colours.size()                         ? colours[i]
                                                                        : qRgb(0, 0, 0);
            entries[4 * i] = static_cast<unsigned char>(qBlue(c));
            entries[4 * i + 1] = static_cast<unsigned char>(qGreen(c));
            entries[4 * i + 2] = static_cast<unsigned char>(qRed(c));
        }
    }
    unsigned char* pixels = block.get() + 40 + table;
    for (int64_t y = 0; y < h; ++y) {
        const uchar* in = image.constScanLine(static_cast<int>(y));
        unsigned char* out = pixels + (h - 1 - y) * stride;
        const int64_t used = w * (bits / 8);
        std::memset(out + used, 0, static_cast<size_t>(stride - used));
        if (bits == 8) {
            std::memcpy(out, in, static_cast<size_t>(w));
        } else if (bits == 24) {
            for (int64_t x = 0; x < w; ++x) {
                out[3 * x] = in[3 * x + 2];
                out[3 * x + 1] = in[3 * x + 1];
                out[3 * x + 2] = in[3 * x];
            }
        } else {
            const auto* argb = reinterpret_cast<const QRgb*>(in);
            for (int64_t x = 0; x < w; ++x) {
                out[4 * x] = static_cast<unsigned char>(qBlue(argb[x]));
                out[4 * x + 1] = static_cast<unsigned char>(qGreen(argb[x]));
                out[4 * x + 2] = static_cast<unsigned char>(qRed(argb[x]));
                out[4 * x + 3] = static_cast<unsigned char>(qAlpha(argb[x]));
            }
        }
    }
    return block;
}

DibBlock PackedDibFromMime(const QMimeData* data)
{
    if (!data)
        return {};
    if (MimeHasBmp(data)) {
        const QByteArray bytes = data->data("image/bmp");
        return ValidatePackedDib(bytes.constData() + 14, static_cast<size_t>(bytes.size() - 14));
    }
    DibBlock decoded = DibFromImageData(data);
    // Made here, bottom-up and exactly as long as its layout: checked where it lies, without
    // the private copy that a block from outside takes.
    if (!decoded || PackedDibLength(decoded.get(), decoded.size) != decoded.size)
        return {};
    return decoded;
}

}  // namespace ov
