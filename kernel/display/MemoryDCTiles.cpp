// The tile grid of a surface: one state per 256 by 256 pixel tile (0 must be drawn again,
// non-zero up to date). The user-interface thread invalidates while a paint worker composes,
// so every change happens under the grid's lock; each invalidation also moves the tile's
// ticket on, which keeps a tile drawn meanwhile from being marked valid over it.

#include <algorithm>
#include <cmath>

#include "display/MemoryDC.h"

// Partial tiles at the right and bottom count as whole ones: 600 by 300 pixels give 3 columns and
// 2 rows, so 6 tiles.
int CMemoryDC::CountTiles(int width, int height, int* columns, int* rows)
{
    const int c = static_cast<int>(std::ceil(static_cast<double>(width) / kTileSize));
    const int r = static_cast<int>(std::ceil(static_cast<double>(height) / kTileSize));
    if (columns)
        *columns = c;
    if (rows)
        *rows = r;
    return c * r;
}

// With the count at 0 the index checks refuse every tile, and with the capacity at 0 the next
// resize to a non-empty grid allocates the arrays afresh.
void CMemoryDC::FreeTiles()
{
    std::lock_guard lock(m_tileLock);
    m_states.reset();
    m_scratch.reset();
    m_tickets.reset();
    m_capacity = 0;
    m_count.store(0);
    m_columns.store(0);
    m_rows.store(0);
}

// The arrays grow here but never shrink: going from 6 tiles to 4 keeps room for 6, and returning
// to 6 allocates nothing.
void CMemoryDC::ResizeTileGrid(int width, int height)
{
    std::lock_guard lock(m_tileLock);
    int columns = 0;
    int rows = 0;
    const int n = std::max(CountTiles(width, height, &columns, &rows), 0);
    if (m_capacity < n) {
        auto states = std::make_unique<std::atomic<int>[]>(static_cast<size_t>(n));
        auto tickets = std::make_unique<uint64_t[]>(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            states[i].store(i < m_capacity ? m_states[i].load() : 0);
            // Tickets carry on one above their old values, so a ticket taken before the growth no
            // longer matches in FinishTile.
            tickets[i] = (i < m_capacity ? m_tickets[i] : 0) + 1;
        }
        m_states = std::move(states);
        m_tickets = std::move(tickets);
        m_scratch = std::make_unique<int[]>(static_cast<size_t>(n));
        m_capacity = n;
    }
    if (n != m_count.load())
        for (int i = 0; i < m_capacity; ++i)
            InvalidateLocked(i);
    m_count.store(n);
    m_columns.store(columns);
    m_rows.store(rows);
}

// The caller holds m_tileLock, which one thread cannot take twice, and keeps the index below
// m_capacity. The ticket moves even when the state is already 0, because a tile being drawn may be
// in that state and FinishTile must notice the change.
void CMemoryDC::InvalidateLocked(int index)
{
    m_states[index].store(0);
    ++m_tickets[index];
}

int CMemoryDC::GetTileState(int column, int row)
{
    const int index = row * m_columns.load() + column;
    if (index < 0 || index >= m_count.load())
        return 0;
    return m_states[index].load();
}

int CMemoryDC::IsTileValid(int column, int row)
{
    return m_redrawAlways.load() ? 0 : GetTileState(column, row);
}

void CMemoryDC::SetTileState(int column, int row, int state)
{
    std::lock_guard lock(m_tileLock);
    const int index = row * m_columns.load() + column;
    if (index < 0 || index >= m_count.load())
        return;
    if (state == 0)
        InvalidateLocked(index);
    else
        m_states[index].store(state);
}

void CMemoryDC::InvalidateAllTiles()
{
    std::lock_guard lock(m_tileLock);
    for (int i = 0; i < m_capacity; ++i)
        InvalidateLocked(i);
}

uint64_t CMemoryDC::BeginTile(int column, int row)
{
    std::lock_guard lock(m_tileLock);
    const int index = row * m_columns.load() + column;
    // 0 means no such tile and matches no ticket, since ResizeTileGrid starts them above 0.
    return index >= 0 && index < m_count.load() ? m_tickets[index] : 0;
}

// If ticket 5 was taken and an invalidation has since moved the tile to 6, nothing is stored and
// the tile stays due for drawing.
int CMemoryDC::FinishTile(int column, int row, uint64_t ticket)
{
    std::lock_guard lock(m_tileLock);
    const int index = row * m_columns.load() + column;
    if (index < 0 || index >= m_count.load() || m_tickets[index] != ticket)
        return 0;
    m_states[index].store(1);
    return 1;
}

// The last column and row are cut to the base: with a base from 0 to 599, column 2 spans 512 to
// 599.
ov::RECT CMemoryDC::GetTileRect(int column, int row, const ov::RECT& base) const
{
    const int left = column * m_tileWidth + base.left;
    const int top = row * m_tileHeight + base.top;
    return ov::RECT{left, top, std::min(left + m_tileWidth - 1, base.right), std::min(top + m_tileHeight - 1, base.bottom)};
}

// With 3 columns, x from 200 to 600 gives columns 0 to 2; a rectangle starting at 800 gives left 3
// and right 2, an empty range for loops.
void Ckor_MemoryDC::GetRectBlocks(const ov::RECT& rect, ov::RECT* blocks)
{
    CMemoryDC* self = Impl();
    blocks->left = std::max(rect.left / CMemoryDC::kTileSize, 0);
    blocks->right = std::min(rect.right / CMemoryDC::kTileSize, self->m_columns.load() - 1);
    blocks->top = std::max(rect.top / CMemoryDC::kTileSize, 0);
    blocks->bottom = std::min(rect.bottom / CMemoryDC::kTileSize, self->m_rows.load() - 1);
}

// Tiles that the rectangle merely touches are set too. SetTileState locks for each tile, so the
// caller must not hold the lock.
void CMemoryDC::SetTilesInRect(const ov::RECT&, const ov::RECT& rect, int state)
{
    ov::RECT blocks;
    GetRectBlocks(rect, &blocks);
    for (int row = blocks.top; row <= blocks.bottom; ++row)
        for (int column = blocks.left; column <= blocks.right; ++column)
            SetTileState(column, row, state);
}

int CMemoryDC::IsTileInside(int column, int row, const ov::RECT& base, const ov::RECT& r) const
{
    const ov::RECT t = GetTileRect(column, row, base);
    return t.left >= r.left && t.right <= r.right && t.top >= r.top && t.bottom <= r.bottom ? 1 : 0;
}
