/*
 * Creates band records, works out the size of their blocks and moves them to and from the stored
 * form. Reading and writing go field by field in the same order, and that order is the format: a
 * field moved in one function must move in the other, or stored documents are misread. The unused
 * words travel along, so their contents survive a round trip.
 */
#include "raster/BandRecord.h"

#include <cstring>
#include <limits>

namespace ov {

RE_BAND_IMAGE_INFO NewBandRecord()
{
    RE_BAND_IMAGE_INFO band;
    std::memset(&band, 0, sizeof(band));
    band.role = OV_BAND_COLOR;
    band.flags = OV_BAND_EDIT;
    return band;
}

RE_BLOCK_INFO BlockInfo(const RE_BAND_IMAGE_INFO& band)
{
    RE_BLOCK_INFO info{band.blockWidth, band.blockHeight, 0, 0};
    const uint64_t row = static_cast<uint64_t>(band.blockWidth) * static_cast<uint64_t>(PixelSize(band.pixelType));
    const uint64_t block = row * band.blockHeight;
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    // The row is tested as well because the product could wrap even in 64 bits; once the row fits
    // in 32 bits it cannot. A block of 65536 x 65536 one-byte pixels needs 2^32 bytes, one too
    // many, so both counts stay 0.
    if (row <= kMax && block <= kMax) {
        info.rowBytes = static_cast<uint32_t>(row);
        info.blockBytes = static_cast<uint32_t>(block);
    }
    return info;
}

bool ReadBandRecord(ByteReader& r, RE_BAND_IMAGE_INFO& band)
{
    // Reading into a local record leaves the caller's band untouched when the data ends early.
    RE_BAND_IMAGE_INFO b;
    r.Read(b.role);
    r.Read(b.unused0);
    r.Read(b.width);
    r.Read(b.height);
    r.Read(b.pixelType);
    r.ReadBytes(b.name, sizeof(b.name));
    r.Read(b.fixedBlock);
    r.Read(b.blockWidth);
    r.Read(b.blockHeight);
    r.Read(b.flags);
    r.Read(b.unused1);
    r.Read(b.statistics.minimum);
    r.Read(b.statistics.maximum);
    r.Read(b.statistics.mean);
    r.Read(b.statistics.median);
    r.Read(b.statistics.midRange);
    r.Read(b.statistics.deviation);
    r.Read(b.displayMinimum);
    r.Read(b.displayMaximum);
    r.Read(b.levels);
    r.Read(b.unused2);
    r.Read(b.background);
    r.Read(b.position);
    if (!r.Ok())
        return false;
    band = b;
    return true;
}

bool WriteBandRecord(ByteWriter& w, const RE_BAND_IMAGE_INFO& b)
{
    w.Write(b.role);
    w.Write(b.unused0);
    w.Write(b.width);
    w.Write(b.height);
    w.Write(b.pixelType);
    w.WriteBytes(b.name, sizeof(b.name));
    w.Write(b.fixedBlock);
    w.Write(b.blockWidth);
    w.Write(b.blockHeight);
    w.Write(b.flags);
    w.Write(b.unused1);
    w.Write(b.statistics.minimum);
    w.Write(b.statistics.maximum);
    w.Write(b.statistics.mean);
    w.Write(b.statistics.median);
    w.Write(b.statistics.midRange);
    w.Write(b.statistics.deviation);
    w.Write(b.displayMinimum);
    w.Write(b.displayMaximum);
    w.Write(b.levels);
    w.Write(b.unused2);
    w.Write(b.background);
    return w.Write(b.position);
}

}  // namespace ov
