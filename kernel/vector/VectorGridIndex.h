#pragma once
// The grid index of a vector layer: a stack of levels, each a grid of square cells over the
// layer extent, each level's cells twice as large as those of the level below. An object is
// registered in one level (chosen by its size in layer pixels) and in every cell of that level
// that its bound rectangle overlaps. A cell keeps the ids of its objects in a chain of blocks of
// 1024 ids. Cells and blocks live in two paged memories.
//
// Writers (registering, removing, building) map through the memories' own windows and run only
// while a write-mode stream holds the layer's object memory. Readers (the drawing passes and the
// stream's searches, which may run on two threads at once under read-mode streams) map through a
// window of their own for every record they read and copy what they need out of it.
//
// Beside every block the index keeps, in a third paged memory, the bound, size and kind of each
// entry's object as its stored record gave them when it was registered (ov::VectorGridEntryBound,
// 48 bytes an entry, 1024 for a block), and in a fourth the same bounds as float boxes rounded
// outward (16 bytes an entry) for the area walk's scan. The stream's area walk and the layer's
// drawing pass test those before they map any record. They are trusted only while nothing a search reads of a stored record has changed in
// place since the index was built (CVectorLayerData counts such writes) and while every
// unregistering found its entries; otherwise the walk reads each candidate's record.
//
// The coarse levels are often one cell holding a large share of the objects (all the points, for
// one). For a cell of many entries the index makes, when a reader first asks, bins of a finer
// grid over the entries' boxes (ov::VectorGridCellBins, in the heap: 61 bytes for every bin an
// entry meets, its position, exact bound, id, checked kind and a copy of what a hit reads of its
// reference, and 9 for its id and kind by position), through which a walk visits only the
// entries that meet its area, still in chain order. Any change of the entries drops all bins.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/Rect.h"
#include "vector/VectorStreamLinks.h"

class CVectorLayerData;
class Ckor_VectorObject;
class Ckor_VectorObjectStream;
class Ckor_VirtualMem;

#pragma pack(push, 1)
struct VECTOR_GRID_LEVEL {
    double left;
    double top;      // y grows upward: top is the largest y
    double right;
    double bottom;
    double zLow;
    double zHigh;
    int32_t columns;
    int32_t rows;
    int64_t cellOffset;
};

struct VECTOR_GRID_CELL {
    double rect[4];  // left, top, right, bottom; informational
    uint8_t zero[16];
    int64_t firstBlock;  // -1: none
    int64_t lastBlock;   // -1: none
};

struct VECTOR_GRID_BLOCK {
    int64_t capacity;
    int64_t used;
    int64_t previous;  // 0 for the first block of a chain
    int64_t next;      // 0: none
    int64_t entries[1024];
};
#pragma pack(pop)

static_assert(sizeof(VECTOR_GRID_LEVEL) == 64);
static_assert(offsetof(VECTOR_GRID_LEVEL, columns) == 48 && offsetof(VECTOR_GRID_LEVEL, cellOffset) == 56);
static_assert(sizeof(VECTOR_GRID_CELL) == 64);
static_assert(offsetof(VECTOR_GRID_CELL, firstBlock) == 48 && offsetof(VECTOR_GRID_CELL, lastBlock) == 56);
static_assert(sizeof(VECTOR_GRID_BLOCK) == 8224);
static_assert(ov::VectorGridCellBins::kBlockPositions == 1024);
static_assert(offsetof(VECTOR_GRID_BLOCK, entries) == 32);

namespace ov {

constexpr int kGridBlockCapacity = 1024;
constexpr int kGridNoLevel = INT32_MIN;

// The grid's one conversion of a double to an int: NaN and ±infinity give `otherwise`; finite
// values are clamped to the int range and truncated toward zero. Inline: the grid converts
// four values for every object it registers.
inline int GridToInt(double value, int otherwise)
{
    if (!std::isfinite(value))
        return otherwise;
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// A cell range of a level, inclusive.
struct GridCellRange {
    int col0 = 0;
    int row0 = 0;
    int col1 = 0;
    int row1 = 0;
};

}  // namespace ov

class CVectorGridIndex;

// One level of the index.
class CVectorGrid {
public:
    CVectorGrid(CVectorGridIndex* index, const VECTOR_GRID_LEVEL& record);

    const VECTOR_GRID_LEVEL& GetRecord() const { return m_record; }
    int64_t GetCellCount() const { return int64_t(m_record.columns) * m_record.rows; }
    // Writes every cell record of the level (cell memory already sized).
    bool InitCells();
    // The columns and rows a ground rectangle covers; a rectangle outside gives cell (0, 0).
    ov::GridCellRange GetCellRange(const COV_Rect3DD& r) const;
    ov::GridCellRange GetCellRange(const COV_RectD& r) const;
    // Whether (column, row) is the cell in which a pass over `visited` handles an object of
    // kind `kind` with bound `bound`; without a visited range the owner is the first cell.
    bool IsOwnerCell(int kind, const COV_Rect3DD& bound, int column, int row, const ov::GridCellRange* visited) const;
    // The offset of a cell's first block in the block memory, -1 when the cell index lies outside
    // the level or the cell has no block. Reads through a window of its own.
    int64_t GetFirstBlock(int column, int row) const;
    // The offset of a cell's record in the cell memory, -1 outside.
    int64_t CellOffset(int column, int row) const;

private:
    VECTOR_GRID_LEVEL m_record;
    double m_epsilon = 2.220446049250313e-13;
    CVectorGridIndex* m_index;
};

class CVectorGridIndex {
public:
    // The factor between the cell sides of neighbouring levels.
    static constexpr int kLevelRatio = 2;

    explicit CVectorGridIndex(CVectorLayerData* owner);
    ~CVectorGridIndex();
    CVectorGridIndex(const CVectorGridIndex&) = delete;
    CVectorGridIndex& operator=(const CVectorGridIndex&) = delete;

    // Makes every level from the record of level 0; false when the memories cannot be made (the
    // index then has one level of one cell over the record's rectangle when that much works).
    bool Build(const VECTOR_GRID_LEVEL& level0, CVectorLayerData* owner);
    void Clear();
    int GetLevelCount() const { return static_cast<int>(m_levels.size()); }
    // Level i clamped into the levels; throws std::out_of_range without levels.
    CVectorGrid* GetLevel(int i) const;
    int GetObjectLevel(int kind, double size) const;
    int GetObjectLevel(Ckor_VectorObject* object) const;
    // Registers an id with its kind, bound and size; `stored`, when given, is the bound its
    // stored record holds (the entry bounds keep that one; `bound` otherwise).
    // `checked`: the entry is registered from the id's stored record, which opened whole.
    void AddObject(int64_t id, int kind, const COV_Rect3DD& bound, double size, const COV_RectD* stored = nullptr,
                   bool checked = false);
    void AddObject(Ckor_VectorObject* object, bool checked = false);
    // Unregisters an id; false when a cell of its range did not hold it (an entry may then stay
    // behind with an old bound, and the entry bounds are no longer trusted).
    bool RemoveObject(int64_t id, int kind, const COV_Rect3DD& bound, double size);
    bool RemoveObject(Ckor_VectorObject* object);
    // The entry bounds can no longer be vouched for (until the index is built anew).
    void DistrustEntryBounds()
    {
        m_boundsTrusted = false;
        Changed();
    }
    // Registers every existing object from id `from` on, in id order, through the stream (a
    // write-mode stream of its own when null); `records` is the number of reference records.
    void Reindex(Ckor_VectorObjectStream* stream, int64_t records, int64_t from = 0);
    // Every level and its cell 0 get the square of side max(w / columns0, h / rows0) standing on
    // the rectangle's lower-left corner.
    void ResizeSingleCell(const COV_Rect3DD& r);

    // The number of levels a level-0 record gives for the owner's pixel size.
    int ComputeLevelCount(const VECTOR_GRID_LEVEL& level0) const;

    Ckor_VirtualMem* GetCellMemory() const { return m_cells.get(); }
    Ckor_VirtualMem* GetBlockMemory() const { return m_blocks.get(); }

    // ---- readers (a window of their own per call)
    // The bins of a cell that holds many entries, made on first use and kept until the grid
    // next changes; null for a cell of few entries or when the entry boxes are not trusted.
    // Readers on several threads may ask at once.
    std::shared_ptr<const ov::VectorGridCellBins> GetCellBins(int level, int column, int row);
    // A block's header and entries copied out; false when the offset holds no block.
    bool ReadBlock(int64_t offset, VECTOR_GRID_BLOCK* header, int64_t* ids, int* count) const;
    // The entry bounds of a block's first `count` entries copied out; false when they are not
    // trusted or cannot be read.
    bool ReadBlockBounds(int64_t offset, int count, ov::VectorGridEntryBound* out) const;
    // A block's ids and, when trusted, its entry bounds in place through the caller's windows;
    // false when the offset holds no whole block.
    bool MapBlock(int64_t offset, ov::VectorGridBlockWindows* windows, const int64_t** ids, int* count, int64_t* next,
                  const ov::VectorGridEntryBound** bounds, const ov::VectorGridEntryBox** boxes) const;

private:
    // Every change of the cells' entries (and of the trust in their boxes) drops the bins.
    void Changed() { m_binsStale.store(true, std::memory_order_relaxed); }
    std::shared_ptr<const ov::VectorGridCellBins> MakeCellBins(int64_t firstBlock) const;
    void Append(int64_t cellOffset, int64_t id, const ov::VectorGridEntryBound& entry);
    // Where a block's entry bounds begin in the bound memory; -1 for an offset that is no block's.
    static int64_t BoundsOffset(int64_t blockOffset);
    void WriteEntryBound(int64_t blockOffset, int64_t index, const ov::VectorGridEntryBound& entry);

    CVectorLayerData* m_owner;
    std::vector<std::unique_ptr<CVectorGrid>> m_levels;
    std::unique_ptr<Ckor_VirtualMem> m_cells;
    std::unique_ptr<Ckor_VirtualMem> m_blocks;
    std::unique_ptr<Ckor_VirtualMem> m_bounds;
    // The entry bounds again as float boxes, 16 bytes an entry (trusted with the bounds).
    std::unique_ptr<Ckor_VirtualMem> m_boxes;
    // The owner's count of in-place header changes when the index was built.
    uint64_t m_headerEditsAtBuild = 0;
    bool m_boundsTrusted = false;
    // The bins made so far, by cell offset (null: a cell of too few entries).
    std::mutex m_binsMutex;
    std::unordered_map<int64_t, std::shared_ptr<const ov::VectorGridCellBins>> m_bins;
    std::atomic<bool> m_binsStale{false};
};

namespace ov {

// The grid as the object stream reads it.
class VectorGridAdapter final : public VectorGridLink {
public:
    explicit VectorGridAdapter(CVectorLayerData* data) : m_data(data) {}
    int GetLevelCount() override;
    bool GetCellRange(int level, const COV_RectD& area, int* col0, int* row0, int* col1, int* row1) override;
    int64_t GetFirstBlock(int level, int col, int row) override;
    bool GetBlock(int64_t block, VectorGridBlock* out) override;
    bool GetBlockBounds(int64_t block, int count, VectorGridEntryBound* out) override;
    bool MapBlock(int64_t block, VectorGridBlockWindows* windows, VectorGridBlock* out,
                  const VectorGridEntryBound** bounds, const VectorGridEntryBox** boxes) override;
    bool IsOwnerCell(int level, int col, int row, const COV_Rect3DD& bound, int col0, int row0, int col1,
                     int row1) override;
    std::shared_ptr<const VectorGridCellBins> GetCellBins(int level, int col, int row) override;
    void AddObject(int64_t id, const COV_Rect3DD& bound) override;
    void RemoveObject(int64_t id, const COV_Rect3DD& bound) override;

private:
    CVectorLayerData* m_data;
};

}  // namespace ov
