/*
 * Fills the block caches through which a warp reads its source, and sets up the access object that
 * owns them. Each slot gets a cache of its own, so jobs on different slots share no entries,
 * though all caches read from the same raster. A miss in GetBlock ends in Load, which fetches the
 * position for all bands at once.
 */
#include "warp/WarpSource.h"

#include <algorithm>

#include "raster/RasterChif.h"

namespace {

// The warp's cache size per slot.
constexpr int kCacheEntries = 8;

}  // namespace

WarpBandBuffers::WarpBandBuffers(Ckor_Raster* raster, int capacity)
    : m_raster(raster)
    , m_capacity(std::max(capacity, 1))
{
    const COV_ImageInfo* info = raster->GetImageInfo();
    m_bandCount = info ? info->GetBandsNumber(-1) : 0;
    // The widest band sets the spacing: block sizes of 100 and 400 bytes give a stride of 400, so
    // band 1 starts at byte 400.
    for (int b = 0; b < m_bandCount; ++b)
        m_stride = std::max<size_t>(m_stride, raster->GetBlockSize(static_cast<uint32_t>(b)));
    m_bufferSize = static_cast<size_t>(m_bandCount) * m_stride;
    m_entries.reserve(static_cast<size_t>(m_capacity));
    auto buffer = std::make_unique<char[]>(std::max<size_t>(m_bufferSize, 1));
    for (int b = 0; b < m_bandCount; ++b)
        raster->ReadBlock(static_cast<uint32_t>(b), 0, 0, 0, buffer.get() + static_cast<size_t>(b) * m_stride);
    m_entries.push_back({0, 0, std::move(buffer)});
}

const char* WarpBandBuffers::Load(int band, int column, int row)
{
    std::unique_ptr<char[]> buffer;
    if (static_cast<int>(m_entries.size()) < m_capacity) {
        buffer = std::make_unique<char[]>(std::max<size_t>(m_bufferSize, 1));
    } else {
        // When full, the oldest entry's buffer is reused, so pointers handed out for that position
        // now see other pixels. Hits don't reorder entries.
        buffer = std::move(m_entries.front().buffer);
        m_entries.erase(m_entries.begin());
    }
    m_entries.push_back({column, row, std::move(buffer)});
    char* data = m_entries.back().buffer.get();
    for (int b = 0; b < m_bandCount; ++b)
        m_raster->ReadBlock(static_cast<uint32_t>(b), 0, column, row, data + static_cast<size_t>(b) * m_stride);
    return data + static_cast<size_t>(band) * m_stride;
}

void WarpBandBuffers::Clear()
{
    m_entries.clear();
    m_entries.shrink_to_fit();
}

template <class Index>
WarpSourceAccess<Index>::WarpSourceAccess(Ckor_Raster* source, int first, int end, int slotCount)
    : raster(source)
    , bw(source->GetBlockWidth())
    , bh(source->GetBlockHeight())
    , width(static_cast<Index>(source->GetWidth()))
    , height(static_cast<Index>(source->GetHeight()))
    , firstBand(first)
    , endBand(end)
{
    COV_ImageInfo* info = source->GetImageInfo();
    // Pushed in band order, so band b is found at index b - first.
    for (int b = first; b < end; ++b) {
        const RE_BAND_IMAGE_INFO* band = info->GetBand(b);
        low.push_back(band->displayMinimum);
        high.push_back(band->displayMaximum);
    }
    const int count = std::max(slotCount, 1);
    caches.reserve(static_cast<size_t>(count));
    for (int s = 0; s < count; ++s)
        caches.push_back(std::make_unique<WarpBandBuffers>(source, kCacheEntries));
}

// The header declares these extern, so the constructor defined here must be instantiated here to
// link.
template class WarpSourceAccess<int32_t>;
template class WarpSourceAccess<int64_t>;
