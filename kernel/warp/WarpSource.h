#pragma once
// How a warp's jobs read the source: each job slot has its own small cache of source blocks,
// pixels are addressed by block, and positions outside the source read as a fixed value per
// band (the band's display-range low value). WarpSourceSmall serves sources of at most 65536
// pixels on each side with 32-bit pixel coordinates, WarpSourceLarge larger ones with 64-bit.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "warp/WarpPixel.h"

class Ckor_Raster;

// The block cache of one slot: up to `capacity` block positions of the source at level 0, each
// entry holding that position of every band of the raster, band after band, each band in a
// place as large as the raster's largest block. Eviction is first in, first out.
class WarpBandBuffers {
public:
    // Reads block (0, 0) of every band as the first entry.
    WarpBandBuffers(Ckor_Raster* raster, int capacity);
    ~WarpBandBuffers() { Clear(); }
    WarpBandBuffers(const WarpBandBuffers&) = delete;
    WarpBandBuffers& operator=(const WarpBandBuffers&) = delete;

    // The start of that band's block at that position (band: an index of the raster), valid
    // until a later GetBlock of this cache evicts the position.
    const char* GetBlock(int band, int column, int row)
    {
        for (size_t i = m_entries.size(); i-- > 0;) {
            const WarpBandBuffer& e = m_entries[i];
            if (e.column == column && e.row == row)
                return e.buffer.get() + static_cast<size_t>(band) * m_stride;
        }
        return Load(band, column, row);
    }
    void Clear();

    int GetBandCount() const { return m_bandCount; }
    size_t GetStride() const { return m_stride; }
    int GetEntryCount() const { return static_cast<int>(m_entries.size()); }
    // Whether the position is cached (for tests of the eviction order).
    bool Holds(int column, int row) const
    {
        for (const WarpBandBuffer& e : m_entries)
            if (e.column == column && e.row == row)
                return true;
        return false;
    }

private:
    struct WarpBandBuffer {
        int column;
        int row;
        std::unique_ptr<char[]> buffer;
    };

    const char* Load(int band, int column, int row);

    Ckor_Raster* m_raster;
    std::vector<WarpBandBuffer> m_entries;
    int m_capacity;
    size_t m_bufferSize = 0;
    int m_bandCount = 0;
    size_t m_stride = 0;
};

// What both source classes hold; `Index` is the width of their pixel coordinates.
template <class Index>
class WarpSourceAccess {
public:
    using IndexType = Index;

    WarpSourceAccess(const WarpSourceAccess&) = delete;
    WarpSourceAccess& operator=(const WarpSourceAccess&) = delete;
    ~WarpSourceAccess() = default;

    // The pixel of band `band` (an index of the raster, first band <= band < end band) at
    // (x, y), read through the slot's cache; the band's outside value beyond the image.
    template <class T>
    T GetPixel(Index x, Index y, int band, int slot)
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return ov::warp::OutsideValue<T>(low[static_cast<size_t>(band - firstBand)]);
        const Index bwi = static_cast<Index>(bw), bhi = static_cast<Index>(bh);
        const char* block = caches[static_cast<size_t>(slot)]->GetBlock(band, static_cast<int>(x / bwi),
                                                                        static_cast<int>(y / bhi));
        T value;
        std::memcpy(&value, block + static_cast<size_t>((y % bhi) * bwi + x % bwi) * sizeof(T), sizeof(T));
        return value;
    }

    // The number of slots (per-slot caches).
    int GetSlotCount() const { return static_cast<int>(caches.size()); }

    Ckor_Raster* raster;
    uint32_t bw;
    uint32_t bh;
    Index width;
    Index height;
    std::vector<double> low;
    std::vector<double> high;
    int firstBand;
    int endBand;
    std::vector<std::unique_ptr<WarpBandBuffers>> caches;

protected:
    // Reads the sizes and display ranges and makes `slotCount` caches of 8 entries each.
    WarpSourceAccess(Ckor_Raster* source, int first, int end, int slotCount);
};

class WarpSourceSmall : public WarpSourceAccess<int32_t> {
public:
    WarpSourceSmall(Ckor_Raster* source, int first, int end, int slotCount)
        : WarpSourceAccess(source, first, end, slotCount)
    {
    }
};

class WarpSourceLarge : public WarpSourceAccess<int64_t> {
public:
    WarpSourceLarge(Ckor_Raster* source, int first, int end, int slotCount)
        : WarpSourceAccess(source, first, end, slotCount)
    {
    }
};

extern template class WarpSourceAccess<int32_t>;
extern template class WarpSourceAccess<int64_t>;

// Whether a source of this size is read through WarpSourceLarge.
inline bool IsLargeWarpSource(int64_t width, int64_t height)
{
    return width > 65536 || height > 65536;
}
