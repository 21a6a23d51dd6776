#pragma once
// The block buffer of the raster-onto-raster merge: decoded source blocks in one owned memory
// block, cut into slots of the largest band block, replaced first in, first out, so that the
// target pixels of one stretch reuse the source blocks they map into.
//
// A pixel reads a block of every source band (and of the alpha band) at once. The buffer
// therefore holds at least one slot per band read, growing past its usual cap when needed, and
// a block that was fetched for the pixel being worked on is pinned: the eviction passes over
// it, so two bands of one pixel never share a slot.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

class CMergeBuffer {
public:
    static constexpr uint64_t kMemoryCap = 16u * 1024u * 1024u;

    CMergeBuffer() = default;
    CMergeBuffer(const CMergeBuffer&) = delete;
    CMergeBuffer& operator=(const CMergeBuffer&) = delete;

    // Memory = min(total, 16 MiB), but never fewer than `minimumSlots` slots of `slotSize`
    // bytes. False (and no memory) for a slot size of 0 or when the memory cannot be had.
    bool Init(uint64_t total, uint32_t slotSize, int minimumSlots);
    // Starts a new pixel: the blocks fetched from now on are the ones pinned.
    void NextPixel() { ++m_generation; }
    // The slot of the block with these keys, newest entry first; null when not held. A block
    // found is pinned for the current pixel.
    unsigned char* Find(int64_t column, int64_t row, int band);
    // A slot for a new block with these keys: a free one while there are free slots, else the
    // oldest entry's that is not pinned. Null when every slot is pinned.
    unsigned char* Store(int64_t column, int64_t row, int band);
    void Free();

    int GetSlotCount() const { return m_slotCount; }
    uint32_t GetSlotSize() const { return m_slotSize; }
    size_t GetEntryCount() const { return m_entries.size(); }

private:
    struct Entry {
        int64_t column;
        int64_t zero0;
        int64_t row;
        int64_t zero1;
        int band;
        unsigned char* slot;
        uint64_t pin;
    };

    std::unique_ptr<unsigned char[]> m_memory;
    uint32_t m_slotSize = 0;
    int m_slotCount = 0;
    uint64_t m_generation = 1;
    std::deque<Entry> m_entries;
};
