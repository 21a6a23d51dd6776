/*
 * Keeps a pyramid of grids over a vector layer, so that a search by area meets a few candidate
 * objects instead of the whole layer. Build lays out the levels, a finer one first and cells twice
 * as wide on the next. An object goes to one level by kind and size and is listed there in the
 * cells its bound touches. A cell heads a chain of id blocks, and two side memories hold bounds
 * and float boxes at the matching positions. Removal blanks ids in place, so positions stay fixed.
 * For long chains GetCellBins makes an in-memory bin index, which Mark and List search, and
 * VectorGridAdapter offers the index to the stream.
 */
#include "vector/VectorGridIndex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "context/Kor.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/VirtualMem.h"
#include "geo/GeoInfo.h"
#include "vector/Vector.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectLinks.h"
#include "vector/VectorObjectStore.h"
#include "vector/VectorObjectStream.h"

namespace {

constexpr int64_t kCellSize = sizeof(VECTOR_GRID_CELL);
constexpr int64_t kBlockSize = sizeof(VECTOR_GRID_BLOCK);
// A block starts with four 64-bit numbers, capacity, used count, previous and next block offset,
// so the ids begin at byte 32 and the next link lies at byte 24.
constexpr int64_t kBlockHeader = 32;
// Bounds and boxes are found by arithmetic from the block offset, so the memories and these sizes
// must agree; the asserts stop a changed struct from shifting the entries.
constexpr int64_t kEntryBoundSize = sizeof(ov::VectorGridEntryBound);
static_assert(kEntryBoundSize == 48);
constexpr int64_t kEntryBoxSize = sizeof(ov::VectorGridEntryBox);
static_assert(kEntryBoxSize == 16);

// The largest float at most `v`, and the smallest at least `v` (NaN stays NaN): a box of them
// holds the exact bound.
float FloatAtMost(double v)
{
    if (std::isnan(v))
        return std::numeric_limits<float>::quiet_NaN();
    // The range tests come before the cast because converting a double outside the range of float
    // is undefined in C++.
    if (v < -double(std::numeric_limits<float>::max()))
        return -std::numeric_limits<float>::infinity();
    if (v > double(std::numeric_limits<float>::max()))
        return std::numeric_limits<float>::max();
    // The cast may round up, and one step down is then enough. For 0.1 the nearest float is about
    // 0.1000000015, above the value, so the result is the float before it, about 0.099999994.
    float f = static_cast<float>(v);
    if (double(f) > v)
        f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    return f;
}

// Mirror of FloatAtMost: a cast that rounded down is moved one float up, and a value beyond the
// float range becomes infinity above it or the lowest finite float below it.
float FloatAtLeast(double v)
{
    if (std::isnan(v))
        return std::numeric_limits<float>::quiet_NaN();
    if (v > double(std::numeric_limits<float>::max()))
        return std::numeric_limits<float>::infinity();
    if (v < -double(std::numeric_limits<float>::max()))
        return -std::numeric_limits<float>::max();
    float f = static_cast<float>(v);
    if (double(f) < v)
        f = std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}

// A window of the caller's own onto a memory: one record read, copied out, let go.
bool ReadThrough(Ckor_VirtualMem* memory, int64_t offset, void* out, uint32_t length)
{
    CVirtualMem* mem = memory ? memory->GetMemObject() : nullptr;
    // The length is tested against the memory's size first, so a bad offset from a damaged link
    // gives false instead of a mapping past the end.
    if (!mem || offset < 0 || offset + int64_t(length) > mem->GetMemSize(1))
        return false;
    VIRTUAL_DATA window;
    window.pageSize = mem->GetPageSize();
    const char* p = mem->MapWindow(offset, length, &window, false);
    if (p)
        std::memcpy(out, p, length);
    // The window is released whether or not the mapping succeeded, and after the copy, since p
    // points into it.
    CVirtualMem::ReleaseWindow(&window);
    return p != nullptr;
}

// The level's edge count from its quotient of ground size over pixel size.
int LevelTerm(double quotient, double factor)
{
    // Written as a negated comparison so that NaN is turned away together with zero and negative
    // quotients.
    if (!(quotient > 0.0))
        return ov::kGridNoLevel;
    // With a ground width of 1000 pixels and a factor of 2 this is log2(500), about 8.97, rounded
    // up to 9.
    const double v = std::ceil(std::log2(quotient / factor));
    return ov::GridToInt(v, ov::kGridNoLevel);
}

}  // namespace

// ---------------------------------------------------------------- CVectorGrid

CVectorGrid::CVectorGrid(CVectorGridIndex* index, const VECTOR_GRID_LEVEL& record)
    : m_record(record)
    , m_index(index)
{
}

// Gives the byte offset of a cell in the cell memory that the levels share, counted row by row
// from the level's own start. With 4 columns, column 1 of row 2 is cell 9 of the level. The result
// is -1 outside the level, which callers test before they read.
int64_t CVectorGrid::CellOffset(int column, int row) const
{
    if (column < 0 || row < 0 || column >= m_record.columns || row >= m_record.rows)
        return -1;
    const int64_t cell = int64_t(row) * m_record.columns + column;
    return m_record.cellOffset + cell * kCellSize;
}

// Writes the level's cells as empty, with both block links at -1. The rectangles stored here are
// squares whose side is rounded up to a whole ground unit; cell lookups do not read them but
// divide the extent in the level's record. False means that the cell memory is absent or a cell
// could not be reached.
bool CVectorGrid::InitCells()
{
    Ckor_VirtualMem* cells = m_index->GetCellMemory();
    if (!cells)
        return false;
    // The larger of the cell width and height is taken, so the square covers the cell in both
    // directions; 12.3 by 9 gives 13.
    const double c = std::ceil(std::max(std::fabs(m_record.right - m_record.left) / m_record.columns,
                                        std::fabs(m_record.bottom - m_record.top) / m_record.rows));
    for (int k = 0; k < m_record.rows; ++k)
        for (int j = 0; j < m_record.columns; ++j) {
            VECTOR_GRID_CELL cell{};
            cell.rect[0] = m_record.left + j * c;
            cell.rect[1] = m_record.top - k * c;
            cell.rect[2] = m_record.left + (j + 1) * c;
            cell.rect[3] = m_record.top - (k + 1) * c;
            cell.firstBlock = -1;
            cell.lastBlock = -1;
            char* p = cells->Get_Ptr(CellOffset(j, k), uint32_t(kCellSize));
            if (!p)
                return false;
            std::memcpy(p, &cell, sizeof cell);
        }
    return true;
}

// The plain rectangle is widened to the 3D form so that both overloads share one calculation, and
// with it the same treatment of borders.
ov::GridCellRange CVectorGrid::GetCellRange(const COV_RectD& r) const
{
    return GetCellRange(COV_Rect3DD(r.left, r.top, r.right, r.bottom));
}

namespace {

// The cells a rectangle reaches on a level; without `whole` only its first column and row,
// all that the owner test needs (the other two cost as much again).
template <bool whole>
ov::GridCellRange CellRangeOf(const VECTOR_GRID_LEVEL& L, double e, const COV_Rect3DD& r)
{
    ov::GridCellRange out;
    if (!(r.left <= r.right) || !(r.top >= r.bottom) || !(L.left <= L.right) || !(L.bottom <= L.top) ||
        (L.left == L.right && L.top == L.bottom))
        return out;  // a reversed or NaN rectangle, or a grid of no size: the first cell
    // A rectangle (partly) outside the level is projected onto it: an object outside the grid
    // is kept in the border cells along its projection, and a search whose area meets it
    // projects onto cells that include one of them (the projection keeps every overlap).
    const double left = std::clamp(r.left, L.left, L.right);
    const double right = std::clamp(r.right, L.left, L.right);
    const double top = std::clamp(r.top, L.bottom, L.top);
    const double bottom = std::clamp(r.bottom, L.bottom, L.top);
    if (!(left <= right) || !(top >= bottom))
        return out;  // NaN
    // Rows count downward from the top edge while y grows upward, which is why the row formulas
    // subtract from L.top.
    const double cw = (L.right - L.left) / L.columns;
    const double ch = (L.top - L.bottom) / L.rows;
    // Taking e off moves a coordinate that lies on a cell border, or less than e past it, into the
    // cell before. Adding, searching and the owner test go through this same formula, so they
    // agree about borders.
    out.col0 = ov::GridToInt((left - L.left - e) / cw, 0);
    out.row0 = ov::GridToInt((L.top - top - e) / ch, 0);
    // The clamp is needed at both ends: at the left edge the value is slightly negative because of
    // e, and a coordinate at the far edge could otherwise reach the column after the last.
    out.col0 = std::min(std::max(out.col0, 0), L.columns - 1);
    out.row0 = std::min(std::max(out.row0, 0), L.rows - 1);
    if constexpr (whole) {
        out.col1 = ov::GridToInt((right - L.left - e) / cw, 0);
        out.row1 = ov::GridToInt((L.top - bottom - e) / ch, 0);
        out.col1 = std::min(std::max(out.col1, 0), L.columns - 1);
        out.row1 = std::min(std::max(out.row1, 0), L.rows - 1);
    }
    return out;
}

}  // namespace

ov::GridCellRange CVectorGrid::GetCellRange(const COV_Rect3DD& r) const
{
    return CellRangeOf<true>(m_record, m_epsilon, r);
}

// Decides which of several cells that list an object may report it, so that a search gets it once.
// The owner is the first cell that lies both in the object's range and in the visited one. An
// object in columns 2 to 4, searched through columns 3 to 6, is owned by column max(2, 3) = 3.
// Without `visited` it is the object's own first cell.
bool CVectorGrid::IsOwnerCell(int kind, const COV_Rect3DD& bound, int column, int row,
                              const ov::GridCellRange* visited) const
{
    // Kind 0 is accepted in whichever cell lists it, without looking at the bound.
    if (kind == 0)
        return true;
    const ov::GridCellRange own = CellRangeOf<false>(m_record, m_epsilon, bound);
    const int c = std::max(own.col0, visited ? visited->col0 : 0);
    const int r = std::max(own.row0, visited ? visited->row0 : 0);
    return column == c && row == r;
}

// Gives the offset of the chain's first block, or -1 for a cell outside the level, an empty cell
// and one that cannot be read. Callers can therefore loop while the offset is not negative.
int64_t CVectorGrid::GetFirstBlock(int column, int row) const
{
    const int64_t offset = CellOffset(column, row);
    if (offset < 0)
        return -1;
    VECTOR_GRID_CELL cell;
    if (!ReadThrough(m_index->GetCellMemory(), offset, &cell, sizeof cell))
        return -1;
    return cell.firstBlock;
}

// ---------------------------------------------------------------- CVectorGridIndex

CVectorGridIndex::CVectorGridIndex(CVectorLayerData* owner)
    : m_owner(owner)
{
}

// Goes through Clear so that the levels, which point back to this index, and the memories are let
// go in one place.
CVectorGridIndex::~CVectorGridIndex()
{
    Clear();
}

// Returns the index to its empty state; the methods that add or remove then find no levels and do
// nothing. Bins handed out earlier survive, being held by shared pointers.
void CVectorGridIndex::Clear()
{
    m_cells.reset();
    m_levels.clear();
    m_blocks.reset();
    m_bounds.reset();
    m_boxes.reset();
    m_boundsTrusted = false;
    Changed();
}

// An index out of range is clamped to the nearest level, not refused, so a caller that must tell a
// wrong level apart has to test it first, as the adapter does. Without levels there is nothing to
// clamp to and it throws.
CVectorGrid* CVectorGridIndex::GetLevel(int i) const
{
    if (m_levels.empty())
        throw std::out_of_range("CVectorGridIndex::GetLevel");
    i = std::min(std::max(i, 0), GetLevelCount() - 1);
    return m_levels[size_t(i)].get();
}

// Uses the longer of the two sides, measured in pixels. A width of 1000 pixels with factor 2 gives
// 9 from LevelTerm and so 10 levels, if the height asks for no more. Without an owner the pixel
// size is 1 and the factor 2.
int CVectorGridIndex::ComputeLevelCount(const VECTOR_GRID_LEVEL& r) const
{
    double px = 1.0, py = 1.0;
    if (m_owner)
        m_owner->GetLevelPixelSize(&px, &py);
    const double factor = m_owner ? m_owner->GetLevelFactor() : 2.0;
    const int a = LevelTerm((r.right - r.left) / px, factor);
    const int b = LevelTerm((r.top - r.bottom) / py, factor);
    // The sum is made in 64 bits so that adding 1 cannot overflow, whatever int LevelTerm
    // returned; the clamp below brings a count without a usable level back to 1.
    const int64_t count = 1 + int64_t(std::max(a, b));
    // Beyond about 64 levels a coarser level is one cell like the one before; the cap only
    // stops a degenerate pixel size from making thousands of them.
    return int(std::min<int64_t>(std::max<int64_t>(count, 1), 128));
}

// Replaces the whole index by empty levels laid over R; the objects must be added afterwards. The
// level records are worked out first, because the cell memory is reserved once for the total of
// their cells. Failure to get the cell or block memory gives false, while failure of the bounds
// memories just turns the stored bounds off.
bool CVectorGridIndex::Build(const VECTOR_GRID_LEVEL& R, CVectorLayerData* owner)
{
    m_owner = owner;
    Clear();
    const int count = ComputeLevelCount(R);
    // At least one column and row, since the cell size below divides by them.
    const int columns0 = std::max(R.columns, 1);
    const int rows0 = std::max(R.rows, 1);
    std::vector<VECTOR_GRID_LEVEL> records(static_cast<size_t>(count));
    int64_t total = 0;
    const double dx = (R.right - R.left) / columns0;
    const double dy = (R.bottom - R.top) / rows0;
    for (int i = 0; i < count; ++i) {
        VECTOR_GRID_LEVEL& l = records[size_t(i)];
        const double scale = std::ldexp(1.0, i);
        // Divides by 2 to the power i, rounding up, so that the coarser cells still cover the
        // whole width. Five base columns become 3, then 2, then 1. The shift stops at 62 because a
        // larger one would not fit a signed 64-bit number.
        l.columns = int32_t(std::max<int64_t>(1, (int64_t(columns0) + (int64_t(1) << std::min(i, 62)) - 1) >>
                                                        std::min(i, 62)));
        l.rows = int32_t(std::max<int64_t>(1, (int64_t(rows0) + (int64_t(1) << std::min(i, 62)) - 1) >>
                                                     std::min(i, 62)));
        l.left = R.left;
        l.top = R.top;
        // The right and bottom edges come from whole cells and may pass those of R. With 5 base
        // columns 100 wide, level 1 has 3 columns of 200 and ends at 600 instead of 500. dy
        // carries the sign of the y direction, so the bottom lies below the top.
        l.right = R.left + scale * l.columns * dx;
        l.bottom = R.top + scale * l.rows * dy;
        l.zLow = R.zLow;
        l.zHigh = R.zHigh;
        // The levels lie one after another in one memory. If level 0 has 25 cells, level 1 starts
        // at cell 25, so a cell's offset names it uniquely across the levels.
        l.cellOffset = total * kCellSize;
        total += int64_t(l.columns) * l.rows;
    }
    const std::string dir = owner ? owner->GetTempDir() : std::string();
    const char* folder = dir.empty() ? nullptr : dir.c_str();
    m_cells = std::make_unique<Ckor_VirtualMem>();
    m_blocks = std::make_unique<Ckor_VirtualMem>();
    if (!m_cells->InitMemory(total * kCellSize, folder, nullptr, 0))
        return false;
    m_blocks->SetGrow(524288);
    if (!m_blocks->InitMemory(0, folder, nullptr, 0))
        return false;
    // Without the entry bounds the walks read every candidate's record: slower, still right.
    m_bounds = std::make_unique<Ckor_VirtualMem>();
    // Grows by the bounds of as many blocks as one growth step of the block memory holds, so the
    // two memories extend at about the same pace.
    m_bounds->SetGrow(524288 / kBlockSize * kEntryBoundSize * ov::kGridBlockCapacity);
    m_boxes = std::make_unique<Ckor_VirtualMem>();
    m_boxes->SetGrow(524288 / kBlockSize * kEntryBoxSize * ov::kGridBlockCapacity);
    m_boundsTrusted =
        m_bounds->InitMemory(0, folder, nullptr, 0) != 0 && m_boxes->InitMemory(0, folder, nullptr, 0) != 0;
    // The registered bounds hold for the object headers as they are now. Readers compare this
    // count with the owner's current one and stop using the bounds once it has moved.
    m_headerEditsAtBuild = owner ? owner->GetHeaderEdits() : 0;
    for (const VECTOR_GRID_LEVEL& l : records) {
        m_levels.push_back(std::make_unique<CVectorGrid>(this, l));
        if (!m_levels.back()->InitCells())
            return false;
    }
    return true;
}

// Picks the level whose cells suit the object's size, so that it is listed in few cells. Kind 0
// goes to the finest level and a size of 0 to the coarsest. Otherwise the size in pixels decides:
// 8 pixels gives log2(8) = level 3, clamped to the levels there are. Adding and removing both rely
// on it, so the same kind and size must give the same level.
int CVectorGridIndex::GetObjectLevel(int kind, double size) const
{
    if (kind == 0 || m_levels.empty())
        return 0;
    const int last = GetLevelCount() - 1;
    if (size == 0.0)
        return last;
    double px = 0.0, py = 0.0;
    if (CGeoInfo* geo = m_owner ? m_owner->GetGeoInfo() : nullptr) {
        px = geo->pixelWidth;
        py = geo->pixelHeight;
    }
    const int level = ov::GridToInt(std::log2(size / std::max(px, py)), 0);
    return std::min(std::max(level, 0), last);
}

int CVectorGridIndex::GetObjectLevel(Ckor_VectorObject* object) const
{
    if (!object)
        return 0;
    ov::VectorCommon c;
    object->GetCommon(&c);
    return GetObjectLevel(c.kind, c.objectSize);
}

// Turns a block's offset into that of its bounds: block number times capacity times 48. An offset
// that is not the start of a block gives -1, so a damaged link is not taken for a position.
int64_t CVectorGridIndex::BoundsOffset(int64_t blockOffset)
{
    if (blockOffset < 0 || blockOffset % kBlockSize != 0)
        return -1;
    return blockOffset / kBlockSize * ov::kGridBlockCapacity * kEntryBoundSize;
}

// Stores the exact bound and its float box at the position the id has in its block. If either
// cannot be written, the stored bounds are given up for the whole index, because a missing bound
// could not be told from a real one later.
void CVectorGridIndex::WriteEntryBound(int64_t blockOffset, int64_t index, const ov::VectorGridEntryBound& entry)
{
    if (!m_boundsTrusted)
        return;
    const int64_t base = BoundsOffset(blockOffset);
    char* p = base >= 0 && m_bounds ? m_bounds->Get_Ptr(base + index * kEntryBoundSize, uint32_t(kEntryBoundSize))
                                    : nullptr;
    if (!p) {
        m_boundsTrusted = false;
        return;
    }
    std::memcpy(p, &entry, sizeof entry);
    // The same entry number counted in boxes: the offset divided by 48 and multiplied by 16.
    const int64_t boxes = base / kEntryBoundSize * kEntryBoxSize;
    char* q = m_boxes ? m_boxes->Get_Ptr(boxes + index * kEntryBoxSize, uint32_t(kEntryBoxSize)) : nullptr;
    if (!q) {
        m_boundsTrusted = false;
        return;
    }
    // The sides are rounded outward, left and bottom down, right and top up. A box that misses an
    // area therefore proves that the exact bound misses it, while a box that meets it still needs
    // the exact test.
    const ov::VectorGridEntryBox box{FloatAtMost(entry.left), FloatAtLeast(entry.top), FloatAtLeast(entry.right),
                                     FloatAtMost(entry.bottom)};
    std::memcpy(q, &box, sizeof box);
}

// Adds one id to the end of a cell's chain, in its last block or, when that is full, in a new one
// at the end of the block memory. When the cell or block cannot be reached, the id is not listed.
void CVectorGridIndex::Append(int64_t cellOffset, int64_t id, const ov::VectorGridEntryBound& entry)
{
    Changed();
    char* cp = m_cells->Get_Ptr(cellOffset, uint32_t(kCellSize));
    if (!cp)
        return;
    VECTOR_GRID_CELL cell;
    std::memcpy(&cell, cp, sizeof cell);
    if (cell.lastBlock >= 0) {
        // The whole block through one view: the entry and the count are written through it
        // (the entry bounds lie in memories of their own and leave it in place).
        char* bp = m_blocks->Get_Ptr(cell.lastBlock, uint32_t(kBlockSize));
        if (!bp)
            return;
        int64_t header[4];
        std::memcpy(header, bp, sizeof header);
        const int64_t capacity = header[0], used = header[1];
        // The header is checked before it is used as an index; a block with impossible counts is
        // treated like a full one and a new block follows it.
        if (used >= 0 && used < capacity && capacity <= ov::kGridBlockCapacity) {
            std::memcpy(bp + kBlockHeader + used * 8, &id, 8);
            WriteEntryBound(cell.lastBlock, used, entry);
            // The count is raised after the id and its bound are in place, so it covers written
            // entries.
            const int64_t grown = used + 1;
            std::memcpy(bp + 8, &grown, 8);
            return;
        }
    }
    const int64_t offset = m_blocks->GetMemSize(1);
    char* np = m_blocks->Get_Ptr(offset, uint32_t(kBlockSize));
    if (!np)
        return;
    // A link of 0 stands for none. That works for the next link because a follower is placed after
    // an existing block and so cannot have offset 0.
    const int64_t header[4] = {ov::kGridBlockCapacity, 1, cell.lastBlock >= 0 ? cell.lastBlock : 0, 0};
    std::memcpy(np, header, sizeof header);
    std::memcpy(np + kBlockHeader, &id, 8);
    WriteEntryBound(offset, 0, entry);
    if (cell.lastBlock >= 0) {
        // The old last block is linked once the new one is filled, so the chain does not lead to a
        // block without a header.
        if (char* prev = m_blocks->Get_Ptr(cell.lastBlock + 24, 8))
            std::memcpy(prev, &offset, 8);
    } else {
        cell.firstBlock = offset;
    }
    cell.lastBlock = offset;
    // The cell is looked up again for writing instead of going back to the pointer taken at the
    // start, and its changed links are stored from the local copy.
    if ((cp = m_cells->Get_Ptr(cellOffset, uint32_t(kCellSize))))
        std::memcpy(cp, &cell, sizeof cell);
}

// Lists the object in each cell its bound touches; a bound over columns 2 to 3 and rows 0 to 1
// makes four entries with the same id. `bound` chooses the cells, while `stored`, when given, is
// the bound kept beside the ids. `checked` tells the bins that the entry's kind may be kept with
// the id.
void CVectorGridIndex::AddObject(int64_t id, int kind, const COV_Rect3DD& bound, double size,
                                  const COV_RectD* stored, bool checked)
{
    if (m_levels.empty() || !m_cells || !m_blocks)
        return;
    const COV_RectD& b = stored ? *stored : bound;
    const ov::VectorGridEntryBound entry{b.left, b.top, b.right, b.bottom, kind != 0 ? size : 0.0, kind, checked ? 1 : 0};
    CVectorGrid* level = GetLevel(GetObjectLevel(kind, size));
    const ov::GridCellRange range = level->GetCellRange(bound);
    for (int row = range.row0; row <= range.row1; ++row)
        for (int col = range.col0; col <= range.col1; ++col) {
            const int64_t cell = level->CellOffset(col, row);
            if (cell >= 0)
                Append(cell, id, entry);
        }
}

void CVectorGridIndex::AddObject(Ckor_VectorObject* object, bool checked)
{
    if (!object)
        return;
    ov::VectorCommon c;
    object->GetCommon(&c);
    AddObject(object->GetID(), c.kind, c.bound, c.objectSize, nullptr, checked);
}

// Blanks the object's entry in the cells it was added to, found again from the same kind, bound
// and size; other values would search other cells. True means that each of those cells held the
// id, or that there is no grid. On false, entries may remain, and the caller has to allow for
// them.
bool CVectorGridIndex::RemoveObject(int64_t id, int kind, const COV_Rect3DD& bound, double size)
{
    if (m_levels.empty() || !m_cells || !m_blocks)
        return true;
    bool everywhere = true;
    CVectorGrid* level = GetLevel(GetObjectLevel(kind, size));
    const ov::GridCellRange range = level->GetCellRange(bound);
    const int64_t removed = -1;
    for (int row = range.row0; row <= range.row1; ++row)
        for (int col = range.col0; col <= range.col1; ++col) {
            int64_t block = level->GetFirstBlock(col, row);
            bool done = false;
            while (block >= 0 && !done) {
                char* bp = m_blocks->Get_Ptr(block, uint32_t(kBlockSize));
                if (!bp)
                    break;
                int64_t header[4];
                std::memcpy(header, bp, sizeof header);
                // The stored count is limited to what a block can hold, so a damaged header cannot
                // lead the search out of the mapped block.
                const int64_t used = std::min<int64_t>(std::max<int64_t>(header[1], 0), ov::kGridBlockCapacity);
                for (int64_t i = 0; i < used; ++i) {
                    int64_t entry;
                    std::memcpy(&entry, bp + kBlockHeader + i * 8, 8);
                    if (entry == id) {
                        Changed();
                        // The id is overwritten with -1 and the count left as it is. Moving the
                        // later entries up would part them from their bounds, which are found by
                        // position.
                        std::memcpy(bp + kBlockHeader + i * 8, &removed, 8);
                        done = true;
                        // One entry per cell is enough, because AddObject lists an object once in
                        // a cell.
                        break;
                    }
                }
                block = header[3] > 0 ? header[3] : -1;
            }
            everywhere = everywhere && done;
        }
    return everywhere;
}

bool CVectorGridIndex::RemoveObject(Ckor_VectorObject* object)
{
    if (!object)
        return true;
    ov::VectorCommon c;
    object->GetCommon(&c);
    return RemoveObject(object->GetID(), c.kind, c.bound, c.objectSize);
}

// Adds the stored objects with ids from `from` up to but not including `records`. Existing entries
// are not taken out first, so the range must not be listed already. Without a stream it opens one
// on the owner's layer and keeps it for the duration of the call.
void CVectorGridIndex::Reindex(Ckor_VectorObjectStream* stream, int64_t records, int64_t from)
{
    from = std::max<int64_t>(from, 0);
    if (from >= records)
        return;
    std::unique_ptr<Ckor_VectorObjectStream> own;
    if (!stream) {
        Ckor_Vector* layer = m_owner ? m_owner->GetLayer() : nullptr;
        if (!layer)
            return;
        own = std::make_unique<Ckor_VectorObjectStream>(layer, 2);
        stream = own.get();
    }
    // Progress is shown when the owner asks for it and there is a main frame. Each id, found or
    // not, moves it by an equal share, so 200 ids move it by 0.5 each.
    Ckor_MainApp* app = m_owner && m_owner->GridProgressShown() ? m_owner->GetApp() : nullptr;
    Ckor_MainFrame* frame = app ? app->GetMainFrame() : nullptr;
    const double step = 100.0 / double(records - from);
    if (frame)
        frame->StartProgress(1);
    // The stream gives no object for a removed id (nor for one without a reference), so its
    // answer alone decides; asking the store first would take its lock once per id.
    for (int64_t id = from; id < records; ++id) {
        // The stream's object is the id's stored record, opened whole: its entries say so,
        // unless the record names another id (the entries are that id's, not this record's).
        // What the object would give is mostly read from the record in place.
        int kind = 0;
        double size = 0.0;
        COV_RectD bound;
        int64_t named = -1;
        // An answer of 1 means that the values were filled in from the record, 2 that the object
        // itself must be opened for them; for other answers nothing is added.
        const int read = stream->ReadForGrid(id, &kind, &size, &bound, &named);
        if (read == 1)
            AddObject(named, kind, COV_Rect3DD(bound.left, bound.top, bound.right, bound.bottom), size, nullptr,
                      named == id);
        else if (read == 2)
            if (Ckor_VectorObject* object = stream->GetVectorObject(id, nullptr, nullptr))
                AddObject(object, object->GetID() == id);
        if (frame)
            frame->IncreaseProgress(step);
    }
    if (frame)
        frame->EndProgress(1);
}

// Lays the levels over a square anchored at the bottom left corner of `r` without touching the
// entries. The level objects are replaced, so a pointer got earlier from GetLevel must not be used
// afterwards.
void CVectorGridIndex::ResizeSingleCell(const COV_Rect3DD& r)
{
    if (m_levels.empty())
        return;
    Changed();
    const VECTOR_GRID_LEVEL& l0 = m_levels.front()->GetRecord();
    // The side is worked out before the loop, since l0 may refer to the first level's record and
    // the loop replaces that level first.
    const double l = std::max((r.right - r.left) / std::max(l0.columns, 1),
                              std::fabs(r.bottom - r.top) / std::max(l0.rows, 1));
    for (auto& level : m_levels) {
        VECTOR_GRID_LEVEL rec = level->GetRecord();
        rec.left = r.left;
        rec.top = r.bottom + l;
        rec.right = r.left + l;
        rec.bottom = r.bottom;
        rec.zLow = r.zBottom;
        rec.zHigh = r.zTop;
        level = std::make_unique<CVectorGrid>(this, rec);
        if (char* p = m_cells ? m_cells->Get_Ptr(rec.cellOffset, uint32_t(kCellSize)) : nullptr) {
            const double rect[4] = {rec.left, rec.top, rec.right, rec.bottom};
            // Just the rectangle at the start of the cell is written, so the links to its blocks
            // are kept.
            std::memcpy(p, rect, sizeof rect);
        }
    }
}

// Gives the bins of one cell, made on first use and kept under the cell's offset. Null tells the
// caller to walk the blocks instead: the cell is outside the level, holds few entries or could not
// be read, or the stored bounds no longer count. The shared pointer keeps the bins alive for a
// search even after the map is emptied.
std::shared_ptr<const ov::VectorGridCellBins> CVectorGridIndex::GetCellBins(int level, int column, int row)
{
    if (level < 0 || level >= GetLevelCount())
        return nullptr;
    const int64_t cell = m_levels[size_t(level)]->CellOffset(column, row);
    if (cell < 0)
        return nullptr;
    // The lock is held while the bins are made, so two threads asking for the same cell do not
    // both do the work.
    std::lock_guard<std::mutex> lock(m_binsMutex);
    if (m_binsStale.exchange(false, std::memory_order_relaxed))
        m_bins.clear();
    // Tested before the map is searched, because bins made earlier hold copies of the same bounds
    // and must be refused with them.
    if (!m_boundsTrusted || (m_owner && m_owner->GetHeaderEdits() != m_headerEditsAtBuild))
        return nullptr;
    auto found = m_bins.find(cell);
    if (found != m_bins.end())
        return found->second;
    auto bins = MakeCellBins(m_levels[size_t(level)]->GetFirstBlock(column, row));
    // A null answer is kept as well, so a cell with few entries is not read again for each search.
    m_bins.emplace(cell, bins);
    return bins;
}

// Reads a whole chain into memory and sorts its entries into a raster of bins by their boxes. An
// entry's position is its block's number in the chain times the block capacity plus its index, the
// numbering that Mark and List report. Bounds, ids and kinds are copied beside the positions, so a
// search reads them together. Null means too few entries, a failed read or too many to number.
std::shared_ptr<const ov::VectorGridCellBins> CVectorGridIndex::MakeCellBins(int64_t firstBlock) const
{
    // Below this many entries a walk compares every box about as fast as it would mark bins.
    constexpr int64_t kFewEntries = 4096;
    // An entry whose box spans more bins than this in either direction is kept in the wide list.
    constexpr int kWideSpan = 5;
    constexpr int kMostBins = 1024;  // on either side
    auto bins = std::make_shared<ov::VectorGridCellBins>();
    std::vector<std::pair<uint32_t, ov::VectorGridEntryBox>> entries;
    std::vector<ov::VectorGridCellBins::Bound> exact;  // beside `entries`
    for (int64_t block = firstBlock; block >= 0;) {
        int64_t h[4];
        if (!ReadThrough(m_blocks.get(), block, h, sizeof h))
            return nullptr;
        const int64_t used =
            std::min<int64_t>(std::max<int64_t>(h[1], 0), std::min<int64_t>(h[0], ov::kGridBlockCapacity));
        const int64_t k = int64_t(bins->chain.size());
        // Positions are 32-bit; a chain only links forward, so a loop cannot occur, but a
        // damaged link is not followed into one.
        if (k >= (int64_t(1) << 32) / ov::kGridBlockCapacity || (k > 0 && block <= bins->chain.back()))
            return nullptr;
        bins->chain.push_back(block);
        std::vector<ov::VectorGridEntryBox> boxes(static_cast<size_t>(used));
        std::vector<ov::VectorGridEntryBound> registered(static_cast<size_t>(used));
        const int64_t boundBase = BoundsOffset(block);
        const int64_t base = boundBase / kEntryBoundSize * kEntryBoxSize;
        // Each block takes a full block's worth of positions, filled with -1 where it has no
        // entries, so a position can index the ids directly.
        bins->ids.resize(bins->ids.size() + size_t(ov::kGridBlockCapacity), -1);
        bins->checkedKinds.resize(bins->ids.size(), -1);
        // The test for a negative boundBase stands before the reads, so the box offset derived
        // from it is not used in that case.
        if (used > 0 &&
            (boundBase < 0 || !ReadThrough(m_boxes.get(), base, boxes.data(), uint32_t(used * kEntryBoxSize)) ||
             !ReadThrough(m_bounds.get(), boundBase, registered.data(), uint32_t(used * kEntryBoundSize)) ||
             !ReadThrough(m_blocks.get(), block + kBlockHeader, bins->ids.data() + k * ov::kGridBlockCapacity,
                          uint32_t(used * 8))))
            return nullptr;
        for (int64_t i = 0; i < used; ++i) {
            entries.emplace_back(uint32_t(k * ov::kGridBlockCapacity + i), boxes[size_t(i)]);
            const ov::VectorGridEntryBound& e = registered[size_t(i)];
            exact.push_back({e.left, e.top, e.right, e.bottom});
            // The kind is kept for checked entries when it fits a signed byte; the others keep -1,
            // the sign that it is not known here.
            if (e.checked == 1 && e.kind >= 0 && e.kind <= INT8_MAX)
                bins->checkedKinds[size_t(k * ov::kGridBlockCapacity + i)] = int8_t(e.kind);
        }
        block = h[3] > 0 ? h[3] : -1;
    }
    // Blanked entries count here too, since they still take a walk's time.
    if (int64_t(entries.size()) < kFewEntries)
        return nullptr;
    // What a hit reads of each entry's reference, taken after the store's count of reference
    // writes: a write meanwhile moves the count past the one kept, and the walk then reads the
    // references themselves.
    std::vector<ov::VectorGridCellBins::Live> live;
    if (CVectorObjectStore* store = m_owner ? m_owner->GetStore() : nullptr) {
        const std::atomic<uint64_t>* writes = store->GetReferenceWrites();
        const uint64_t before = writes->load(std::memory_order_acquire);
        std::vector<int64_t> entryIds(entries.size());
        for (size_t e = 0; e < entries.size(); ++e)
            entryIds[e] = bins->ids[entries[e].first];
        if (store->CopyLive(entryIds, &live)) {
            bins->referenceWrites = writes;
            bins->referenceWritesAtMaking = before;
        } else {
            live.clear();
        }
    }
    const bool copies = bins->referenceWrites != nullptr;
    // The bins cover the boxes that are finite and not reversed; a bin is the middle box's side
    // (a box of a grid level spans one to four bins, which keeps the bounds listed in them few,
    // while a small area's bins list about four entries for each that meets it: those are
    // compared where they lie together), or as large as holds a few entries when the boxes are
    // smaller.
    auto good = [](const ov::VectorGridEntryBox& b) {
        return std::isfinite(b.left) && std::isfinite(b.right) && std::isfinite(b.top) && std::isfinite(b.bottom) &&
               b.left <= b.right && b.bottom <= b.top;
    };
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    std::vector<double> sides;
    sides.reserve(entries.size());
    for (const auto& [p, b] : entries)
        if (good(b)) {
            x0 = std::min(x0, double(b.left));
            x1 = std::max(x1, double(b.right));
            y0 = std::min(y0, double(b.bottom));
            y1 = std::max(y1, double(b.top));
            sides.push_back(std::max(double(b.right) - double(b.left), double(b.top) - double(b.bottom)));
        }
    int columns = 1, rows = 1;
    if (!sides.empty()) {
        // The middle side is found without sorting the whole list. A few huge boxes do not shift
        // it as they would an average.
        std::nth_element(sides.begin(), sides.begin() + ptrdiff_t(sides.size() / 2), sides.end());
        const double w = x1 - x0, h = y1 - y0;
        // The side of a square that holds about four entries if they are spread evenly. For 10000
        // boxes over 1000 by 1000 it is the root of 1000000 / 2500 = 20, so boxes of side 5 get
        // bins of 20 and 50 columns.
        const double dense = std::sqrt(w * h / (double(sides.size()) / 4.0));
        const double side = std::max(sides[sides.size() / 2], dense);
        auto count = [&](double length) {
            // The comparison is made on the double before the cast, so a huge quotient becomes
            // 1024 and does not overflow an int; NaN fails both tests and gives 1.
            const double n = side > 0.0 ? std::ceil(length / side) : 1.0;
            return n >= double(kMostBins) ? kMostBins : n >= 1.0 ? int(n) : 1;
        };
        columns = std::isfinite(w) && w > 0.0 ? count(w) : 1;
        rows = std::isfinite(h) && h > 0.0 ? count(h) : 1;
        bins->x0 = x0;
        bins->y0 = y0;
        // Bins per ground unit, 0.05 for 50 columns over 1000 units. With a single column it is 0,
        // which also avoids dividing by a width of zero.
        bins->xScale = columns > 1 ? double(columns) / w : 0.0;
        bins->yScale = rows > 1 ? double(rows) / h : 0.0;
    }
    bins->columns = columns;
    bins->rows = rows;
    // Two passes: count each bin's positions, then place them (in position order).
    std::vector<uint32_t> counts(size_t(columns) * size_t(rows) + 1, 0);
    // Both passes use this one test. If they differed, the second would place entries that the
    // first had not counted and write into the next bin's part. A difference of up to 5 is
    // accepted, so an entry is listed in 36 bins at most.
    auto span = [&](const ov::VectorGridEntryBox& b, int* c0, int* r0, int* c1, int* r1) {
        if (!good(b))
            return false;
        *c0 = bins->Column(b.left);
        *c1 = bins->Column(b.right);
        *r0 = bins->Row(b.bottom);
        *r1 = bins->Row(b.top);
        return *c1 - *c0 <= kWideSpan && *r1 - *r0 <= kWideSpan;
    };
    for (size_t e = 0; e < entries.size(); ++e) {
        const auto& [p, b] = entries[e];
        int c0, r0, c1, r1;
        if (!span(b, &c0, &r0, &c1, &r1)) {
            bins->wide.push_back(p);
            bins->wideBounds.push_back(exact[e]);
            bins->wideIds.push_back(bins->ids[p]);
            bins->wideKinds.push_back(bins->checkedKinds[p]);
            if (copies)
                bins->wideLive.push_back(live[e]);
            continue;
        }
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                ++counts[size_t(r) * size_t(columns) + size_t(c)];
    }
    // Running sums turn the counts into list starts: counts 2, 0, 3 give 0, 2, 2, 5. Bin i then
    // occupies start[i] up to but not including start[i + 1], and an empty bin has equal ends.
    bins->start.assign(counts.size(), 0);
    uint64_t total = 0;
    for (size_t i = 0; i + 1 < counts.size(); ++i) {
        bins->start[i] = uint32_t(total);
        total += counts[i];
        if (total > UINT32_MAX)
            return nullptr;
    }
    bins->start.back() = uint32_t(total);
    bins->positions.resize(size_t(total));
    bins->bounds.resize(size_t(total));
    bins->listedIds.resize(size_t(total));
    bins->listedKinds.resize(size_t(total));
    if (copies)
        bins->listedLive.resize(size_t(total));
    // The next free place of each bin, kept apart from `start`, which must go on marking where the
    // lists begin.
    std::vector<uint32_t> fill(bins->start.begin(), bins->start.end() - 1);
    // The entries are taken in position order, which leaves each bin's list ascending; the merge
    // in List depends on that.
    for (size_t e = 0; e < entries.size(); ++e) {
        const auto& [p, b] = entries[e];
        int c0, r0, c1, r1;
        if (!span(b, &c0, &r0, &c1, &r1))
            continue;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const uint32_t at = fill[size_t(r) * size_t(columns) + size_t(c)]++;
                bins->positions[at] = p;
                bins->bounds[at] = exact[e];
                bins->listedIds[at] = bins->ids[p];
                bins->listedKinds[at] = bins->checkedKinds[p];
                if (copies)
                    bins->listedLive[at] = live[e];
            }
    }
    return bins;
}

// Copies a block's header and ids out for the caller; `ids` must have room for a full block. The
// header receives the numbers as stored, while `count` is limited to what the block can hold.
// Removed entries are still among the ids, as -1.
bool CVectorGridIndex::ReadBlock(int64_t offset, VECTOR_GRID_BLOCK* header, int64_t* ids, int* count) const
{
    if (offset < 0 || !m_blocks)
        return false;
    int64_t h[4];
    if (!ReadThrough(m_blocks.get(), offset, h, sizeof h))
        return false;
    const int64_t used = std::min<int64_t>(std::max<int64_t>(h[1], 0), std::min<int64_t>(h[0], ov::kGridBlockCapacity));
    if (header) {
        header->capacity = h[0];
        header->used = h[1];
        header->previous = h[2];
        header->next = h[3];
    }
    if (ids && used > 0 && !ReadThrough(m_blocks.get(), offset + kBlockHeader, ids, uint32_t(used * 8)))
        return false;
    if (count)
        *count = int(used);
    return true;
}

// Copies the bounds of a block's first `count` entries. False tells the caller to take the bounds
// from the records, because they were given up, the headers have been edited since Build or the
// read failed.
bool CVectorGridIndex::ReadBlockBounds(int64_t offset, int count, ov::VectorGridEntryBound* out) const
{
    if (!m_boundsTrusted || !m_bounds || !out || count < 0 || count > ov::kGridBlockCapacity)
        return false;
    if (m_owner && m_owner->GetHeaderEdits() != m_headerEditsAtBuild)
        return false;
    const int64_t base = BoundsOffset(offset);
    if (base < 0)
        return false;
    return count == 0 || ReadThrough(m_bounds.get(), base, out, uint32_t(count * kEntryBoundSize));
}

// Like ReadBlock, but gives pointers into the mapped memory instead of copies; they hold for as
// long as the caller's windows stay mapped. True promises the ids alone: bounds and boxes remain
// null when they are not usable, and boxes are offered just when the bounds were mapped.
bool CVectorGridIndex::MapBlock(int64_t offset, ov::VectorGridBlockWindows* windows, const int64_t** ids, int* count,
                                int64_t* next, const ov::VectorGridEntryBound** bounds,
                                const ov::VectorGridEntryBox** boxes) const
{
    *bounds = nullptr;
    *boxes = nullptr;
    CVirtualMem* blocks = m_blocks ? m_blocks->GetMemObject() : nullptr;
    if (!blocks || offset < 0 || offset % kBlockSize != 0 || offset + kBlockSize > blocks->GetMemSize(1))
        return false;
    windows->ids.pageSize = blocks->GetPageSize();
    const char* p = blocks->MapWindow(offset, uint32_t(kBlockSize), &windows->ids, false);
    if (!p)
        return false;
    int64_t h[4];
    std::memcpy(h, p, sizeof h);
    // Limited before the pointer goes out, so a caller that trusts the count stays inside the
    // mapped block.
    const int64_t used = std::min<int64_t>(std::max<int64_t>(h[1], 0), std::min<int64_t>(h[0], ov::kGridBlockCapacity));
    *ids = reinterpret_cast<const int64_t*>(p + kBlockHeader);
    *count = int(used);
    *next = h[3] > 0 ? h[3] : -1;
    if (!m_boundsTrusted || !m_bounds || used == 0 || (m_owner && m_owner->GetHeaderEdits() != m_headerEditsAtBuild))
        return true;
    CVirtualMem* memory = m_bounds->GetMemObject();
    const int64_t base = BoundsOffset(offset);
    const uint32_t length = uint32_t(used * kEntryBoundSize);
    if (!memory || base < 0 || base + int64_t(length) > memory->GetMemSize(1))
        return true;
    windows->bounds.pageSize = memory->GetPageSize();
    *bounds = reinterpret_cast<const ov::VectorGridEntryBound*>(memory->MapWindow(base, length, &windows->bounds, false));
    CVirtualMem* boxMemory = m_boxes ? m_boxes->GetMemObject() : nullptr;
    const int64_t boxBase = base / kEntryBoundSize * kEntryBoxSize;
    const uint32_t boxLength = uint32_t(used * kEntryBoxSize);
    if (*bounds && boxMemory && boxBase + int64_t(boxLength) <= boxMemory->GetMemSize(1)) {
        windows->boxes.pageSize = boxMemory->GetPageSize();
        *boxes = reinterpret_cast<const ov::VectorGridEntryBox*>(
            boxMemory->MapWindow(boxBase, boxLength, &windows->boxes, false));
    }
    return true;
}

// ---------------------------------------------------------------- the stream's view

namespace ov {

// Sets one bit for each position whose exact bound meets the area. It compares the wide entries
// and those in the bins the area touches, so the cost follows the area and not the chain's length.
// False means that the area was reversed or NaN and everything was marked.
bool VectorGridCellBins::Mark(double left, double bottom, double right, double top, std::vector<uint64_t>* bits) const
{
    const int64_t n = PositionCount();
    if (!(left <= right && bottom <= top)) {
        // An area the bins cannot place: every position is a candidate.
        bits->assign(size_t((n + 63) / 64), ~uint64_t(0));
        return false;
    }
    bits->assign(size_t((n + 63) / 64), 0);
    uint64_t* b = bits->data();
    // The walk's own test of a registered bound against the area, borders included; one
    // branch for the four comparisons, each of which alone goes either way at random.
    auto meets = [&](const Bound& e) {
        return bool(int(right >= e.left) & int(left <= e.right) & int(bottom <= e.top) & int(top >= e.bottom));
    };
    // The bit is combined with OR, so an entry listed in several bins may be set again without
    // harm, and a miss leaves earlier marks alone.
    auto set = [b](uint32_t p, bool on) { b[p >> 6] |= uint64_t(on) << (p & 63); };
    for (size_t i = 0; i < wide.size(); ++i)
        set(wide[i], meets(wideBounds[i]));
    const int c0 = Column(left), c1 = Column(right), r0 = Row(bottom), r1 = Row(top);
    for (int r = r0; r <= r1; ++r) {
        // Neighbouring bins of a row lie side by side in the lists, so one scan from the first
        // bin's start to the last one's end covers the row.
        const size_t row = size_t(r) * size_t(columns);
        const size_t end = start[row + size_t(c1) + 1];
        for (size_t i = start[row + size_t(c0)]; i < end; ++i)
            set(positions[i], meets(bounds[i]));
    }
    return true;
}

// Gives the positions that meet the area in ascending order without repeats, with ids, kinds and,
// if wanted and kept, the reference copies in matching places. False leaves the lists empty and
// says that the area is unusable or touches too many bins; Mark can then be used. True with empty
// lists means that nothing meets it.
bool VectorGridCellBins::List(double left, double bottom, double right, double top, std::vector<uint32_t>* out,
                              std::vector<int64_t>* outIds, std::vector<int8_t>* outKinds,
                              std::vector<Live>* outLive) const
{
    out->clear();
    outIds->clear();
    outKinds->clear();
    if (outLive)
        outLive->clear();
    // Without copies in the bins nothing is listed for them.
    if (!referenceWrites)
        outLive = nullptr;
    if (!(left <= right && bottom <= top))
        return false;
    const int c0 = Column(left), c1 = Column(right), r0 = Row(bottom), r1 = Row(top);
    // The wide entries and each bin are lists in position order; an entry listed in several of
    // the bins comes once. Beyond a few bins the marks cost less than the merge.
    constexpr int kMostRuns = 9;
    // The 1 stands for the wide list. An area over 2 by 4 bins makes 9 runs and is taken, one over
    // 3 by 3 makes 10 and is refused, so the fixed arrays of 9 are large enough.
    if ((int64_t(c1) - c0 + 1) * (int64_t(r1) - r0 + 1) + 1 > kMostRuns)
        return false;
    struct Run {
        const uint32_t* positions;
        const Bound* bounds;
        const int64_t* ids;
        const int8_t* kinds;
        const Live* live;
        size_t length;
    };
    Run runs[kMostRuns];
    int count = 0;
    size_t total = 0;
    auto add = [&](size_t from, size_t to, const uint32_t* p, const Bound* b, const int64_t* i, const int8_t* k,
                   const Live* l) {
        if (to > from) {
            runs[count++] = Run{p + from, b + from, i + from, k + from, l ? l + from : nullptr, to - from};
            total += to - from;
        }
    };
    add(0, wide.size(), wide.data(), wideBounds.data(), wideIds.data(), wideKinds.data(),
        outLive ? wideLive.data() : nullptr);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const size_t bin = size_t(r) * size_t(columns) + size_t(c);
            add(start[bin], start[bin + 1], positions.data(), bounds.data(), listedIds.data(), listedKinds.data(),
                outLive ? listedLive.data() : nullptr);
        }
    // Each run's entries that meet the area, kept in place one after the other: every entry is
    // written and the count moves on only for one that meets (whether one does is random). Only
    // the position is written so, with the entry's index in its run where its id goes: the ids,
    // kinds and copies are then read for the kept entries alone, most of those scanned being
    // turned away.
    out->resize(total);
    outIds->resize(total);
    uint32_t* p = out->data();
    int64_t* ids = outIds->data();
    size_t kept[kMostRuns];
    size_t n = 0;
    int nonEmpty = 0;
    for (int k = 0; k < count; ++k) {
        const Run& run = runs[k];
        const size_t from = n;
        for (size_t j = 0; j < run.length; ++j) {
            const Bound& e = run.bounds[j];
            p[n] = run.positions[j];
            ids[n] = int64_t(j);
            // Adding the result of the test keeps the slot just written when it is 1 and lets the
            // next entry overwrite it when it is 0.
            n += size_t(int(right >= e.left) & int(left <= e.right) & int(bottom <= e.top) & int(top >= e.bottom));
        }
        kept[k] = n - from;
        nonEmpty += n > from ? 1 : 0;
    }
    outKinds->resize(n);
    if (outLive)
        outLive->resize(n);
    int8_t* kinds = outKinds->data();
    Live* copies = outLive ? outLive->data() : nullptr;
    for (size_t k = 0, from = 0; k < size_t(count); from += kept[k], ++k) {
        const Run& run = runs[k];
        const size_t to = from + kept[k];
        if (copies) {
            for (size_t m = from; m < to; ++m) {
                // ids[m] still holds the index within the run here, so it must be read before the
                // real id replaces it.
                const size_t j = size_t(ids[m]);
                ids[m] = run.ids[j];
                kinds[m] = run.kinds[j];
                copies[m] = run.live[j];
            }
        } else {
            for (size_t m = from; m < to; ++m) {
                const size_t j = size_t(ids[m]);
                ids[m] = run.ids[j];
                kinds[m] = run.kinds[j];
            }
        }
    }
    // A single run is already ascending and lists an entry once, so the merge and its copies are
    // spared.
    if (nonEmpty <= 1) {
        out->resize(n);
        outIds->resize(n);
        outKinds->resize(n);
        if (outLive)
            outLive->resize(n);
        return true;
    }
    // Several runs: merged by position.
    const std::vector<uint32_t> keptPositions(p, p + n);
    const std::vector<int64_t> keptIds(ids, ids + n);
    const std::vector<int8_t> keptKinds(kinds, kinds + n);
    const std::vector<Live> keptLive = copies ? std::vector<Live>(copies, copies + n) : std::vector<Live>();
    size_t at[kMostRuns], end[kMostRuns];
    int live = 0;
    for (int k = 0, from = 0; k < count; from += int(kept[k]), ++k)
        if (kept[k] > 0) {
            at[live] = size_t(from);
            end[live] = size_t(from) + kept[k];
            ++live;
        }
    size_t m = 0;
    int64_t last = -1;
    // Takes the smallest position among the heads of the open runs until none is left. Runs 3, 7
    // and 3, 9 give 3, 7, 9, because the second 3 equals `last` and is passed over. With at most 9
    // runs, looking at each head is simple enough.
    while (live > 0) {
        int first = 0;
        for (int i = 1; i < live; ++i)
            if (keptPositions[at[i]] < keptPositions[at[first]])
                first = i;
        const size_t e = at[first];
        if (int64_t(keptPositions[e]) != last) {
            last = keptPositions[e];
            p[m] = keptPositions[e];
            ids[m] = keptIds[e];
            kinds[m] = keptKinds[e];
            if (copies)
                copies[m] = keptLive[e];
            ++m;
        }
        // A finished run gives its place to the last open one; the order of the runs does not
        // matter, since the heads are compared afresh in each round.
        if (++at[first] == end[first]) {
            --live;
            at[first] = at[live];
            end[first] = end[live];
        }
    }
    out->resize(m);
    outIds->resize(m);
    outKinds->resize(m);
    if (outLive)
        outLive->resize(m);
    return true;
}

int VectorGridAdapter::GetLevelCount()
{
    CVectorGridIndex* grid = m_data->GetGridIndex();
    return grid ? grid->GetLevelCount() : 0;
}

// The level is tested here because GetLevel would clamp it and answer for another level. On false
// the outputs are left untouched.
bool VectorGridAdapter::GetCellRange(int level, const COV_RectD& area, int* col0, int* row0, int* col1, int* row1)
{
    CVectorGridIndex* grid = m_data->GetGridIndex();
    if (!grid || level < 0 || level >= grid->GetLevelCount())
        return false;
    const GridCellRange r = grid->GetLevel(level)->GetCellRange(area);
    *col0 = r.col0;
    *row0 = r.row0;
    *col1 = r.col1;
    *row1 = r.row1;
    return true;
}

int64_t VectorGridAdapter::GetFirstBlock(int level, int col, int row)
{
    CVectorGridIndex* grid = m_data->GetGridIndex();
    if (!grid || level < 0 || level >= grid->GetLevelCount())
        return -1;
    return grid->GetLevel(level)->GetFirstBlock(col, row);
}

bool VectorGridAdapter::GetBlock(int64_t block, VectorGridBlock* out)
{
    CVectorGridIndex* grid = m_data->GetGridIndex();
    VECTOR_GRID_BLOCK header;
    int count = 0;
    if (!grid || !out || !grid->ReadBlock(block, &header, out->storage, &count))
        return false;
    // The ids point into the block's own storage, so they are good for as long as `out` lives and
    // is not filled again.
    out->ids = out->storage;
    out->count = count;
    out->next = header.next > 0 ? header.next : -1;
    return true;
}

bool VectorGridAdapter::MapBlock(int64_t block, VectorGridBlockWindows* windows, VectorGridBlock* out,
                                 const VectorGridEntryBound** bounds, const VectorGridEntryBox** boxes)
{
    *bounds = nullptr;
    *boxes = nullptr;
    CVectorGridIndex* grid = m_data->GetGridIndex();
    const int64_t* ids = nullptr;
    int count = 0;
    int64_t next = -1;
    if (!grid || !out || !grid->MapBlock(block, windows, &ids, &count, &next, bounds, boxes))
        return false;
    out->ids = ids;
    out->count = count;
    out->next = next;
    return true;
}

bool VectorGridAdapter::GetBlockBounds(int64_t block, int count, VectorGridEntryBound* out)
{
    CVectorGridIndex* grid = m_data->GetGridIndex();
    return grid && grid->ReadBlockBounds(block, count, out);
}

// Passes kind 1 so that the cell comparison is really made, which kind 0 would skip. Without a
// grid or with a wrong level it answers true, so the object is reported and not lost.
bool VectorGridAdapter::IsOwnerCell(int level, int col, int row, const COV_Rect3DD& bound, int col0, int row0,
                                    int col1, int row1)
{
    CVectorGridIndex* grid = m_data->GetGridIndex();
    if (!grid || level < 0 || level >= grid->GetLevelCount())
        return true;
    const GridCellRange visited{col0, row0, col1, row1};
    return grid->GetLevel(level)->IsOwnerCell(1, bound, col, row, &visited);
}

std::shared_ptr<const VectorGridCellBins> VectorGridAdapter::GetCellBins(int level, int col, int row)
{
    CVectorGridIndex* grid = m_data->GetGridIndex();
    return grid ? grid->GetCellBins(level, col, row) : nullptr;
}

// Registers a new or changed object. Kind and size come from the store, and an id it does not know
// is not listed.
void VectorGridAdapter::AddObject(int64_t id, const COV_Rect3DD& bound)
{
    CVectorGridIndex* grid = m_data->GetGridIndex();
    CVectorObjectStore* store = m_data->GetStore();
    int kind = 0;
    double size = 0.0;
    if (!grid || !store || !store->GetKindAndSize(id, &kind, &size))
        return;
    // The entry keeps the bound the walk will find in the stored record.
    int peekedKind = 0;
    double peekedSize = 0.0;
    COV_RectD stored;
    if (store->PeekRecord(id, &peekedKind, &peekedSize, &stored)) {
        grid->AddObject(id, kind, bound, size, &stored);
    } else {
        grid->AddObject(id, kind, bound, size);
        // Without a readable record the bound kept may differ from the one a walk will find later,
        // so the stored bounds are no longer used for the whole grid.
        grid->DistrustEntryBounds();
    }
}

// Takes the object out of the cells found from `bound`, which must therefore be the bound it was
// listed with and not its new one.
void VectorGridAdapter::RemoveObject(int64_t id, const COV_Rect3DD& bound)
{
    CVectorGridIndex* grid = m_data->GetGridIndex();
    CVectorObjectStore* store = m_data->GetStore();
    if (!grid)
        return;
    int kind = 0;
    double size = 0.0;
    // A removed object keeps its entries until it is put back (Replace takes them out here,
    // before the id's new record is registered) or the grid is built anew: its kind and size
    // come from its last record, deleted or not, or the entries would stay and the id would be
    // listed twice. Entries left behind (ones the search did not find) keep the old bound
    // while the id's record changes.
    if (!store || !store->GetKindAndSize(id, &kind, &size, true) || !grid->RemoveObject(id, kind, bound, size))
        grid->DistrustEntryBounds();
}

}  // namespace ov
