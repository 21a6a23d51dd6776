#include "raster/BlockCache.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "raster/RasterChif.h"

namespace {

// The region's cap: a product above this many bytes is cut to 16 MB.
constexpr int64_t kRegionCap = 16777216;

}  // namespace

CBlockCache::CBlockCache(CRasterChif* layer)
    : m_layer(layer)
{
}

CBlockCache::~CBlockCache()
{
    End();
}

void CBlockCache::Start(int64_t count, int level, int throughGradient)
{
    End();
    m_level = level;
    m_throughGradient = throughGradient;
    int64_t slotSize = 0;
    for (int b = 0; m_layer && b < m_layer->GetBandCount(); ++b)
        slotSize = std::max<int64_t>(slotSize, m_layer->GetBlockSize(static_cast<uint32_t>(b)));
    if (slotSize <= 0)
        return;
    // At least one slot: a count below 1 counts as 1, and a block larger than the cap still
    // gets a region of its own size.
    count = std::max<int64_t>(count, 1);
    int64_t region = count > (kRegionCap - 1) / slotSize ? kRegionCap : slotSize * count;
    int64_t slots = region / slotSize;
    if (slots < 1) {
        slots = 1;
        region = slotSize;
    }
    m_region.reset(new (std::nothrow) unsigned char[static_cast<size_t>(region)]);
    if (!m_region)
        return;
    m_slotSize = slotSize;
    m_slots = slots;
    m_entries.reserve(static_cast<size_t>(slots));
}

unsigned char* CBlockCache::Get(int band, int64_t column, int64_t row)
{
    if (m_slots <= 0 || !m_layer)
        return nullptr;
    // An unknown band throws here, before the cache changes.
    m_layer->GetBlockSize(static_cast<uint32_t>(band));
    const size_t size = m_entries.size();
    // Newest first: the entries before the oldest, then those from the end down to it.
    const Entry* entries = m_entries.data();
    auto same = [&](const Entry& e) { return e.band == band && e.column == column && e.row == row; };
    for (size_t i : m_recent)
        if (i < size && same(entries[i]))
            return entries[i].slot;
    auto served = [&](size_t i) {
        m_recent[m_recentNext++ % kRecent] = i;
        return m_entries[i].slot;
    };
    for (size_t i = m_first; i-- > 0;)
        if (same(entries[i]))
            return served(i);
    for (size_t i = size; i-- > m_first;)
        if (same(entries[i]))
            return served(i);
    unsigned char* slot = nullptr;
    size_t place = size;
    if (static_cast<int64_t>(size) < m_slots) {
        slot = m_region.get() + static_cast<int64_t>(size) * m_slotSize;
        m_entries.push_back(Entry{band, 0, column, row, slot});
    } else {
        place = m_first;
        Entry& oldest = m_entries[m_first];
        slot = oldest.slot;
        oldest = Entry{band, 0, column, row, slot};
        m_first = (m_first + 1) % size;
    }
    served(place);
    std::memset(slot, 0, static_cast<size_t>(m_slotSize));
    const auto b = static_cast<uint32_t>(band);
    const auto l = static_cast<uint32_t>(std::max(m_level, 0));
    if (m_throughGradient)
        m_layer->ReadBlockGrad(b, l, column, row, slot);
    else
        m_layer->ReadBlock(b, l, column, row, slot);
    return slot;
}

void CBlockCache::End()
{
    m_entries.clear();
    m_first = 0;
    m_region.reset();
    m_slots = 0;
    m_slotSize = 0;
}
