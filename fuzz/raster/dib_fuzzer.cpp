// Packed DIBs handed to a raster layer, as image acquisition and the clipboard hand them: the
// header is the input's first 40 bytes, the buffer as long as the header says it is, and any
// header and pixels are read or rendered without a fault.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Dib.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"

namespace {

constexpr uint32_t kWidth = 20;
constexpr uint32_t kHeight = 17;

uint32_t U32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The bytes a well-formed DIB of this header occupies: header, colour entries, rows.
int64_t PackedSize(const uint8_t* header)
{
    const uint32_t headerSize = U32(header);
    int32_t width, height;
    uint16_t bits;
    std::memcpy(&width, header + 4, 4);
    std::memcpy(&height, header + 8, 4);
    std::memcpy(&bits, header + 14, 2);
    const uint32_t compression = U32(header + 16);
    const uint32_t used = U32(header + 32);
    if (headerSize != 40 && headerSize != 108 && headerSize != 124)
        return 40;
    uint64_t entries = used;
    if (!entries && (bits == 1 || bits == 4 || bits == 8))
        entries = uint64_t(1) << bits;
    else if (!entries && (bits == 16 || bits == 32) && compression == 3)
        entries = 3;
    const int64_t rows = height < 0 ? -int64_t(height) : height;
    if (entries > 4096 || width < 0 || width > 4096 || rows > 4096 || bits > 64)
        return -1;
    return headerSize + static_cast<int64_t>(entries) * 4 + ov::DibRowBytes(width, bits) * rows;
}

// The layer of each pixel type, with and without alpha, made once: making one builds display
// gradients of up to 65536 levels a band, which took most of an input's time. Before each input
// its pixels are cleared by a zero DIB over the whole layer, so that no input sees another's.
Ckor_Raster* LayerOf(uint32_t type, bool alpha)
{
    static Ckor_Raster* layers[2][11] = {};
    Ckor_Raster*& layer = layers[alpha ? 1 : 0][type];
    if (!layer) {
        COV_ImageInfo description(nullptr);
        description.Init(3ul, static_cast<int>(type), OV_COLOR_RGB, alpha ? 1 : 0);
        description.SetImageSize(kWidth, kHeight);
        description.SetBlockSize(32, 32);
        layer = Ckor_Raster::NewRaster(&description, nullptr);
    }
    if (layer) {
        static std::vector<uint8_t> blank = [] {
            std::vector<uint8_t> dib(40 + size_t(kWidth) * kHeight * 4, 0);
            const uint32_t header[4] = {40, kWidth, kHeight, 1u | (32u << 16)};
            std::memcpy(dib.data(), header, sizeof(header));
            return dib;
        }();
        layer->CopyRasterFromDib(blank.data(), COV_Point64(0, 0), COV_Point64(kWidth, kHeight), COV_Point64(0, 0),
                                 false);
    }
    return layer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 56)
        return 0;
    // The region and the raster's shape come first, then the DIB's header and bytes.
    const int8_t* region = reinterpret_cast<const int8_t*>(data);
    const bool alpha = data[6] & 1;
    const uint32_t type = 1 + data[7] % 10;
    data += 16;
    size -= 16;
    const int64_t packed = PackedSize(data);
    if (packed < 0 || packed > (int64_t(1) << 22))
        return 0;
    std::vector<uint8_t> dib(static_cast<size_t>(std::max<int64_t>(packed, 40)), 0);
    std::memcpy(dib.data(), data, std::min(dib.size(), size));

    Ckor_Raster* raster = LayerOf(type, alpha);
    if (!raster)
        return 0;
    const COV_Point64 at(region[0], region[1]);
    const COV_Point64 extent(region[2], region[3]);
    const COV_Point64 from(region[4], region[5]);
    raster->CopyRasterFromDib(dib.data(), at, extent, from, false);
    raster->CopyRasterToDib(dib.data(), from, extent, at, false);
    return 0;
}
