#pragma once
// The block cache of a raster layer: a function that reads blocks in order asks the cache, and
// a block still among the last slot-count blocks read is served without reading it again. The
// slots are cut from one region of at most 16 MB, each the size of the layer's largest block;
// the oldest entry is evicted first. One reader at a time: the cache takes no lock.

#include <cstdint>
#include <memory>
#include <vector>

class CRasterChif;

class CBlockCache {
public:
    explicit CBlockCache(CRasterChif* layer);
    ~CBlockCache();
    CBlockCache(const CBlockCache&) = delete;
    CBlockCache& operator=(const CBlockCache&) = delete;

    // Prepares slots for `count` blocks of the level, read plainly or through the display
    // gradient. There is always at least one slot.
    void Start(int64_t count, int level, int throughGradient);
    // The block from its slot, read on a miss; null without slots (before Start, or when the
    // region could not be had).
    unsigned char* Get(int band, int64_t column, int64_t row);
    // Forgets every entry and releases the region.
    void End();

    int64_t GetSlotCount() const { return m_slots; }
    int64_t GetSlotSize() const { return m_slotSize; }
    int GetLevel() const { return m_level; }

private:
    // One cached block: band, column, row and its slot.
    struct Entry {
        int32_t band;
        int32_t unused0;
        int64_t column;
        int64_t row;
        unsigned char* slot;
    };

    CRasterChif* m_layer;
    int m_level = 0;
    int m_throughGradient = 0;
    std::unique_ptr<unsigned char[]> m_region;
    int64_t m_slots = 0;
    int64_t m_slotSize = 0;
    // Oldest first; `m_first` is the index of the oldest entry once every slot is in use.
    std::vector<Entry> m_entries;
    size_t m_first = 0;
    // The places of the last entries served, tried before the scan: a reader that goes back
    // and forth between a few blocks finds them at once however many were read since. A place
    // whose entry has since been replaced simply does not match.
    static constexpr int kRecent = 4;
    size_t m_recent[kRecent] = {};
    unsigned m_recentNext = 0;
};
