#pragma once
// What the object stream needs of its layer's parts (object store, grid index, attribute
// table, statistics), as narrow interfaces. The vector layer implements VectorLayerHost beside
// Ckor_Vector; the stream finds it on the layer it is given.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Rect.h"
#include "core/VirtualMem.h"

class CVectorLayerData;
class Ckor_VirtualMem;

namespace ov {

class VectorStyleHandles;

// The object store: counters, the active list and the two paged memories.
class VectorStoreLink {
public:
    virtual ~VectorStoreLink() = default;
    // The number of ids handed out.
    virtual int64_t GetRecordCount() = 0;
    virtual void SetRecordCount(int64_t count) = 0;
    // One up or down on the counter of an object kind; down never below 0.
    virtual void AddToKindCount(int kind) = 0;
    virtual void RemoveFromKindCount(int kind) = 0;
    virtual int64_t GetActiveCount() = 0;
    // The id at an index of the active list, -1 outside it.
    virtual int64_t GetActiveObjectID(int64_t index) = 0;
    // 32-byte reference records by id; object records appended.
    virtual Ckor_VirtualMem* GetReferenceMemory() = 0;
    virtual Ckor_VirtualMem* GetObjectMemory() = 0;
    // The counted style references the records' handles name.
    virtual VectorStyleHandles* GetStyleHandles() = 0;
    // A count that moves on after every write of a reference's activity, deletion, visibility
    // or record fields, or null when the store keeps none: copies of those fields taken while
    // it stood still are theirs for as long as it does.
    virtual std::atomic<uint64_t>* GetReferenceWrites() { return nullptr; }
};

// One block of a grid cell's chain of object ids.
// A reader of a paged grid copies the block's ids into `storage` (one walk's own copy, so
// that walkers on two threads never share a mapped window).
struct VectorGridBlock {
    const int64_t* ids = nullptr;
    int count = 0;
    int64_t next = -1;  // the next block of the chain, -1 at its end
    int64_t storage[1024];
};

// The stored bound, size and kind of an entry's object as the grid registered it, kept beside
// the block: the area walk and the drawing pass turn most candidates away with it, before they
// map their records.
struct VectorGridEntryBound {
    double left;
    double top;
    double right;
    double bottom;
    double size;  // the object's size; 0 for an object of kind 0
    int32_t kind;  // the object's kind as registered
    // 1 when the entry was registered from the id's stored record after that record opened whole
    // (its sizes and offsets checked), 0 otherwise. A stored record's structure is never written
    // in place (a change of geometry stores a new record and registers it anew), so such a record
    // opens whole for as long as the entry stands.
    int32_t checked;
};

// An entry's bound as four floats rounded outward (it holds the exact bound): 16 bytes instead
// of 48 for the scan of a block, whose entries a walk mostly only compares.
struct VectorGridEntryBox {
    float left;
    float top;
    float right;
    float bottom;
};

// A crowded cell's entries sorted into a finer grid of bins (by their float boxes), so that an
// area walk tests only the entries near its area. An entry is known by its position in the
// cell's chain: block k of the chain (from 0), entry i gives k * 1024 + i. An entry is listed in
// every bin its box meets; one whose box spans many bins (or is reversed or not finite) is in
// `wide` instead, which every walk takes. Beside each listed entry the bins keep its exact
// registered bound, and beside every position its id, so that a walk compares the entries of
// its bins where they lie together and reads nothing of the grid's memories for them. Built
// from the grid as it stood and dropped by the grid's next change.
struct VectorGridCellBins {
    static constexpr int64_t kBlockPositions = 1024;  // a block's capacity
    std::vector<int64_t> chain;  // the cell's block offsets in chain order (they only grow)
    double x0 = 0.0, y0 = 0.0;   // the lower-left corner of the bins
    double xScale = 0.0, yScale = 0.0;  // bins per ground unit
    int columns = 1, rows = 1;
    std::vector<uint32_t> start;  // columns * rows + 1: where each bin's positions begin
    std::vector<uint32_t> positions;
    std::vector<uint32_t> wide;
    // An entry's registered bound (left, top, right, bottom), as the walk compares it.
    struct Bound {
        double left, top, right, bottom;
    };
    std::vector<Bound> bounds;      // beside `positions`
    std::vector<Bound> wideBounds;  // beside `wide`
    std::vector<int64_t> ids;       // PositionCount(): the id at each position (-1: none)
    // PositionCount(): the registered kind at each position whose entry is checked (see
    // VectorGridEntryBound), -1 elsewhere. A walk hands such a record out without reading it.
    std::vector<int8_t> checkedKinds;
    // The id and checked kind of each listed entry again, beside `positions` and `wide`: a list
    // of the entries that meet an area takes them where it compares the bounds, instead of
    // looking each up at its position.
    std::vector<int64_t> listedIds;
    std::vector<int8_t> listedKinds;
    std::vector<int64_t> wideIds;
    std::vector<int8_t> wideKinds;
    // What a hit reads of a listed entry's reference, copied when the bins were made: a walk
    // that takes a checked entry hands it out from the copy instead of reading the reference
    // (one scattered read in a large table for every hit). Good only while the store's count of
    // reference writes is still `referenceWritesAtMaking` (see VectorStoreLink::GetReferenceWrites);
    // empty when the bins hold no copies.
    struct Live {
        static constexpr int32_t kUnknown = INT32_MIN;  // recordSize: read the reference
        int64_t recordOffset;
        int32_t recordSize;  // 0 for a removed id (no record to hand out), or kUnknown
        int16_t visible;
        int16_t active;
    };
    std::vector<Live> listedLive;  // beside `positions`
    std::vector<Live> wideLive;    // beside `wide`
    // The store's count (null: no copies) and its value before the copies were taken.
    const std::atomic<uint64_t>* referenceWrites = nullptr;
    uint64_t referenceWritesAtMaking = 0;
    // Whether the bins hold copies and they are the references' fields still.
    bool LiveCopies() const
    {
        return referenceWrites && referenceWrites->load(std::memory_order_acquire) == referenceWritesAtMaking;
    }

    int64_t PositionCount() const { return int64_t(chain.size()) * kBlockPositions; }
    // The bin column (row) of a coordinate; the same for entries and areas, and never
    // decreasing with the coordinate, so a box that meets an area shares a bin with it.
    int Column(double x) const { return Bin((x - x0) * xScale, columns); }
    int Row(double y) const { return Bin((y - y0) * yScale, rows); }
    // Sets the bit of every position whose bound meets the area, borders included: `bits` gets
    // PositionCount() bits. An area the bins cannot place (reversed, or not a number) marks
    // every position and gives false: the walk then compares each entry itself.
    bool Mark(double left, double bottom, double right, double top, std::vector<uint64_t>* bits) const;
    // The positions whose bound meets the area, in order and each once, with their ids and
    // checked kinds, straight from the few bins the area meets (the positions Mark would mark).
    // False, with nothing listed, for an area that meets more bins than a list merges at once
    // or that the bins cannot place: Mark then marks them.
    // `live`, when given and the bins hold copies, gets each listed entry's copy (see Live).
    bool List(double left, double bottom, double right, double top, std::vector<uint32_t>* positions,
              std::vector<int64_t>* ids, std::vector<int8_t>* kinds, std::vector<Live>* live = nullptr) const;

private:
    static int Bin(double v, int n)
    {
        if (!(v >= 0.0))
            return 0;  // below, or NaN
        return v >= double(n - 1) ? n - 1 : int(v);
    }
};

// The windows of the reader's own through which a block and its entry bounds are read in
// place; what they show stays valid until they are released (CVirtualMem::ReleaseWindow).
struct VectorGridBlockWindows {
    VIRTUAL_DATA ids;
    VIRTUAL_DATA bounds;
    VIRTUAL_DATA boxes;
};

// The grid index: levels from 0 (finest) to GetLevelCount() - 1 (coarsest).
class VectorGridLink {
public:
    virtual ~VectorGridLink() = default;
    virtual int GetLevelCount() = 0;
    // The cells of a level that an area touches (inclusive); false when none.
    virtual bool GetCellRange(int level, const COV_RectD& area, int* col0, int* row0, int* col1, int* row1) = 0;
    // The first block of a cell's chain, -1 when the cell holds nothing.
    virtual int64_t GetFirstBlock(int level, int col, int row) = 0;
    virtual bool GetBlock(int64_t block, VectorGridBlock* out) = 0;
    // The registered bounds of a block's first `count` entries; false when the grid keeps none
    // it can vouch for (a stored header changed in place since the grid was built), and the
    // walk must read each candidate's record.
    virtual bool GetBlockBounds(int64_t, int, VectorGridEntryBound*) { return false; }
    // The block read in place for a reader that no writer can disturb meanwhile: `out` gets the
    // ids, count and next block (its storage unused), `bounds` the entry bounds and `boxes` their
    // float boxes, each null where the grid cannot vouch for them. False when the block cannot
    // be mapped (the reader copies it then).
    virtual bool MapBlock(int64_t, VectorGridBlockWindows*, VectorGridBlock*, const VectorGridEntryBound** bounds,
                          const VectorGridEntryBox** boxes)
    {
        *bounds = nullptr;
        *boxes = nullptr;
        return false;
    }
    // The bins of a crowded cell, or null (too few entries, or no entry boxes to vouch for).
    virtual std::shared_ptr<const VectorGridCellBins> GetCellBins(int, int, int) { return nullptr; }
    // Whether (col, row) is the cell in which an object with this bound is reported for the
    // cell range (col0, row0)-(col1, row1), so that an object in several cells comes once.
    virtual bool IsOwnerCell(int level, int col, int row, const COV_Rect3DD& bound, int col0, int row0, int col1,
                             int row1) = 0;
    virtual void AddObject(int64_t id, const COV_Rect3DD& bound) = 0;
    virtual void RemoveObject(int64_t id, const COV_Rect3DD& bound) = 0;
};

// The attribute table's rows: every added object appends one empty row.
class VectorTableRows {
public:
    virtual ~VectorTableRows() = default;
    virtual int64_t AddRow() = 0;
};

class VectorLayerHost {
public:
    virtual ~VectorLayerHost() = default;
    virtual CVectorLayerData* GetLayerData() = 0;
    virtual VectorStoreLink* GetStoreLink() = 0;
    virtual VectorGridLink* GetGridLink() = 0;
    // Null while the layer has no table.
    virtual VectorTableRows* GetTableRows() = 0;
    // The layer's object statistics take a newly added object in: the description's object
    // count and the sum of bound areas.
    virtual void TakeObjectIn(const COV_Rect3DD& bound) = 0;
};

}  // namespace ov
