/*
 * Hands out slots of one allocation to decoded blocks. For each pixel the caller runs NextPixel,
 * then Find, and on a miss Store, whose slot it must fill itself. Entries queue in the order they
 * were stored, and a pin equal to the current generation shields them from eviction.
 */
#include "document/MergeBuffer.h"

#include <algorithm>
#include <new>

bool CMergeBuffer::Init(uint64_t total, uint32_t slotSize, int minimumSlots)
{
    Free();
    if (slotSize == 0)
        return false;
    // A total of 100 with slots of 30 and a minimum of 2 gives 3 slots, 90 bytes.
    uint64_t size = std::min(total, kMemoryCap);
    const uint64_t least = static_cast<uint64_t>(std::max(minimumSlots, 1)) * slotSize;
    size = std::max(size, least);
    const uint64_t slotCount = size / slotSize;
    if (slotCount > static_cast<uint64_t>(INT32_MAX))
        return false;
    m_memory.reset(new (std::nothrow) unsigned char[slotCount * slotSize]);
    if (!m_memory)
        return false;
    m_slotSize = slotSize;
    m_slotCount = static_cast<int>(slotCount);
    return true;
}

unsigned char* CMergeBuffer::Find(int64_t column, int64_t row, int band)
{
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        if (it->column == column && it->row == row && it->band == band && it->zero0 == 0 && it->zero1 == 0) {
            // The entry keeps its place in the queue, so a hit protects it for this pixel only.
            it->pin = m_generation;
            return it->slot;
        }
    return nullptr;
}

unsigned char* CMergeBuffer::Store(int64_t column, int64_t row, int band)
{
    if (!m_memory)
        return nullptr;
    unsigned char* slot = nullptr;
    if (m_entries.size() < static_cast<size_t>(m_slotCount)) {
        // Eviction is followed at once by a new entry, so the entry count is the next unused
        // slot's index.
        slot = m_memory.get() + m_entries.size() * static_cast<size_t>(m_slotSize);
    } else {
        auto victim = std::find_if(m_entries.begin(), m_entries.end(),
                                   [this](const Entry& e) { return e.pin != m_generation; });
        if (victim == m_entries.end())
            return nullptr;
        slot = victim->slot;
        m_entries.erase(victim);
    }
    m_entries.push_back({column, 0, row, 0, band, slot, m_generation});
    return slot;
}

void CMergeBuffer::Free()
{
    m_entries.clear();
    m_memory.reset();
    m_slotCount = 0;
    m_slotSize = 0;
}
