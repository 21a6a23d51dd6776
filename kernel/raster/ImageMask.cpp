/*
 * Serves square pixel windows around the pixels of a raster block, across block and image edges.
 * Each slot holds a buffer of whole blocks: the centre block plus enough neighbours to cover the
 * radius. A slot has to be started, then given a centre block, and only then asked for windows,
 * which are plain row copies out of the buffer. When the centre moves, blocks common to both
 * neighbourhoods are shifted inside the buffer, new ones inside the level are read from the
 * raster, and those beyond it are filled from the nearest edge block. The mask class checks slot
 * indices and forwards to the slots.
 */
#include "raster/ImageMask.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "raster/RasterChif.h"

namespace {

// Block index of the empty loaded rectangle. A neighbourhood reaching fewer than 10000 blocks to
// each side never overlaps it, so the first SetBlock moves nothing and fills every block.
constexpr int64_t kNoneLoaded = -10000;

bool FitsInt32(int64_t v)
{
    return v >= 0 && v <= std::numeric_limits<int32_t>::max();
}

// Needs a >= 0 and b > 0. With blocks of 128, radius 0 gives 0 neighbours, radius 5 gives 132 /
// 128 = 1 and radius 129 gives 2.
int64_t CeilDiv(int64_t a, int64_t b)
{
    return (a + b - 1) / b;
}

}  // namespace

// ---------------------------------------------------------------- one slot

int CImageMaskItem::Start(CRasterChif* raster, int band, int level, int r)
{
    // Releasing the old state first means that every failure return below leaves the slot idle.
    End();
    if (!raster || r < 0 || level < 0 || band < 0 || band >= raster->GetBandCount())
        return 0;
    const COV_ImageInfo* info = raster->Info();
    const RE_BLOCK_INFO block = info->GetBlockInfo(band);
    const int64_t ps = info->GetPixelSize(band);
    if (block.width == 0 || block.height == 0 || block.blockBytes == 0)
        return 0;
    const int64_t bw = block.width;
    const int64_t bh = block.height;
    const int64_t bx = CeilDiv(r, bw);
    const int64_t by = CeilDiv(r, bh);
    // Example: radius 5 with 128 x 128 blocks gives bx = by = 1, a buffer of 384 x 384 pixels, a
    // window of 11 and a centre block starting at (128, 128).
    const int64_t bufferWidth = (2 * bx + 1) * bw;
    const int64_t bufferHeight = (2 * by + 1) * bh;
    const int64_t bufferRowBytes = bufferWidth * ps;
    const int64_t window = 2 * static_cast<int64_t>(r) + 1;
    // Every size is an int field; a radius whose buffer cannot be described cannot be held.
    if (!FitsInt32(bufferWidth) || !FitsInt32(bufferHeight) || !FitsInt32(bufferRowBytes) ||
        !FitsInt32(window * ps) || !FitsInt32(block.blockBytes))
        return 0;
    // Both factors were checked to fit 31 bits, so this product cannot overflow 64 bits.
    const uint64_t total = static_cast<uint64_t>(bufferRowBytes) * static_cast<uint64_t>(bufferHeight);
    if (total > std::numeric_limits<size_t>::max() / 2)
        return 0;

    // The memory is not initialised; the buffer holds no usable pixels until SetBlock has run.
    m_buffer.reset(new (std::nothrow) unsigned char[total]);
    m_work.reset(new (std::nothrow) unsigned char[block.blockBytes]);
    if (!m_buffer || !m_work) {
        End();
        return 0;
    }
    try {
        // Room for every block of the buffer, so collecting outside blocks in SetBlock never has
        // to allocate; clear() there keeps the capacity.
        m_outside.reserve(static_cast<size_t>((2 * bx + 1) * (2 * by + 1)));
    } catch (const std::bad_alloc&) {
        End();
        return 0;
    }
    const COV_Point64 blocks = static_cast<Ckor_Raster*>(raster)->GetNumberBlocks(static_cast<uint32_t>(band),
                                                                                  static_cast<uint32_t>(level));
    m_raster = raster;
    m_band = band;
    m_level = level;
    m_blockBytes = static_cast<int32_t>(block.blockBytes);
    m_radius = r;
    m_window = static_cast<int32_t>(window);
    m_windowRowBytes = static_cast<int32_t>(window * ps);
    m_blockRowBytes = static_cast<int32_t>(block.rowBytes);
    m_pixelSize = static_cast<int32_t>(ps);
    m_blockWidth = static_cast<int32_t>(bw);
    m_blockHeight = static_cast<int32_t>(bh);
    m_bufferRowBytes = static_cast<int32_t>(bufferRowBytes);
    m_bx = static_cast<int32_t>(bx);
    m_by = static_cast<int32_t>(by);
    m_bufferWidth = static_cast<int32_t>(bufferWidth);
    m_bufferHeight = static_cast<int32_t>(bufferHeight);
    m_blocksAcross = static_cast<int32_t>(2 * bx + 1);
    m_blocksDown = static_cast<int32_t>(2 * by + 1);
    m_levelAcross = blocks.x;
    m_levelDown = blocks.y;
    m_startX = bx * bw;
    m_startY = by * bh;
    m_column = 0;
    m_row = 0;
    m_loaded = COV_Rect64(kNoneLoaded, kNoneLoaded, kNoneLoaded, kNoneLoaded);
    return 1;
}

// The buffer pointer alone decides whether a slot is idle; the size fields keep their old values.
void CImageMaskItem::End()
{
    m_buffer.reset();
    m_work.reset();
    m_outside.clear();
    m_outside.shrink_to_fit();
    m_loaded = COV_Rect64(kNoneLoaded, kNoneLoaded, kNoneLoaded, kNoneLoaded);
}

// Blocks lie side by side as in one image, not one after another. With 128 x 128 one-byte pixels
// and three blocks across, block (1, 1) begins at 128 * 384 + 128 = 49280.
unsigned char* CImageMaskItem::BlockAt(int64_t column, int64_t row) const
{
    // (column, row) in buffer blocks.
    return m_buffer.get() + row * m_blockHeight * static_cast<int64_t>(m_bufferRowBytes) + column * m_blockRowBytes;
}

// Keeps what the old and new neighbourhoods share. With bx = 1, going from column 4 to 5 changes
// columns 3..5 into 4..6, so columns 4 and 5 move one block to the left and only column 6 remains
// to be filled.
void CImageMaskItem::MoveOverlap(const COV_Rect64& needed)
{
    const int64_t left = std::max(needed.left, m_loaded.left);
    const int64_t right = std::min(needed.right, m_loaded.right);
    const int64_t top = std::max(needed.top, m_loaded.top);
    const int64_t bottom = std::min(needed.bottom, m_loaded.bottom);
    if (left > right || top > bottom)
        return;
    const int64_t bytes = (right - left + 1) * m_blockRowBytes;
    const int64_t rows = (bottom - top + 1) * m_blockHeight;
    const unsigned char* from = BlockAt(left - m_loaded.left, top - m_loaded.top);
    unsigned char* to = BlockAt(left - needed.left, top - needed.top);
    if (from == to)
        return;
    const int64_t stride = m_bufferRowBytes;
    // Rows moving up go top first, rows moving down bottom first, so no row is overwritten
    // before it has moved; memmove covers a shift within one row.
    if (to < from)
        for (int64_t y = 0; y < rows; ++y)
            std::memmove(to + y * stride, from + y * stride, static_cast<size_t>(bytes));
    else
        for (int64_t y = rows; y-- > 0;)
            std::memmove(to + y * stride, from + y * stride, static_cast<size_t>(bytes));
}

void CImageMaskItem::LoadBlock(int64_t column, int64_t row, const COV_Rect64& needed)
{
    static_cast<Ckor_Raster*>(m_raster)->ReadBlock(static_cast<uint32_t>(m_band), static_cast<uint32_t>(m_level), column,
                                                   row, m_work.get());
    const COV_Point64 size = static_cast<Ckor_Raster*>(m_raster)->GetWHPyramid(m_level);
    const COV_ImageInfo* info = m_raster->Info();
    // The band's own size at the level, where it differs from the layer's.
    const int64_t width = std::min(size.x, info->GetWidth(m_band) >> std::min(m_level, 62));
    // The shift is capped because shifting a 64-bit value by 64 or more is undefined.
    const int64_t height = std::min(size.y, info->GetHeight(m_band) >> std::min(m_level, 62));
    const int64_t ps = m_pixelSize;
    unsigned char* work = m_work.get();
    // Pixels of this block that belong to the image. At width 300 and block width 128, column 2
    // has 300 - 256 = 44, so pixels 44..127 repeat pixel 43. The lower limit of 1 keeps a pixel to
    // repeat from.
    const int64_t validW = std::clamp<int64_t>(width - column * m_blockWidth, 1, m_blockWidth);
    const int64_t validH = std::clamp<int64_t>(height - row * m_blockHeight, 1, m_blockHeight);
    if (validW < m_blockWidth)
        for (int64_t y = 0; y < validH; ++y) {
            unsigned char* line = work + y * m_blockRowBytes;
            for (int64_t x = validW; x < m_blockWidth; ++x)
                std::memcpy(line + x * ps, line + (validW - 1) * ps, static_cast<size_t>(ps));
        }
    // Runs after the columns are extended, so the repeated row is complete and the corner gets the
    // last image pixel.
    for (int64_t y = validH; y < m_blockHeight; ++y)
        std::memcpy(work + y * m_blockRowBytes, work + (validH - 1) * m_blockRowBytes, static_cast<size_t>(m_blockRowBytes));
    unsigned char* to = BlockAt(column - needed.left, row - needed.top);
    for (int64_t y = 0; y < m_blockHeight; ++y)
        std::memcpy(to + y * m_bufferRowBytes, work + y * m_blockRowBytes, static_cast<size_t>(m_blockRowBytes));
}

void CImageMaskItem::FillOutside(const COV_Point64& block, const COV_Rect64& needed)
{
    // The centre lies inside the level, so the nearest level block is always within the buffer. It
    // must already be loaded, which is why SetBlock fills outside blocks last.
    const int64_t nearColumn = std::clamp<int64_t>(block.x, 0, m_levelAcross - 1);
    const int64_t nearRow = std::clamp<int64_t>(block.y, 0, m_levelDown - 1);
    const unsigned char* from = BlockAt(nearColumn - needed.left, nearRow - needed.top);
    unsigned char* to = BlockAt(block.x - needed.left, block.y - needed.top);
    const int64_t ps = m_pixelSize;
    for (int64_t y = 0; y < m_blockHeight; ++y) {
        // Above the level the first row repeats, below it the last; beside it each row continues
        // its own edge pixel. LoadBlock has padded partial edge blocks, so their last row and
        // column already hold image edge values.
        const int64_t sy = block.y < 0 ? 0 : block.y >= m_levelDown ? m_blockHeight - 1 : y;
        const unsigned char* source = from + sy * m_bufferRowBytes;
        unsigned char* line = to + y * m_bufferRowBytes;
        if (block.x >= 0 && block.x < m_levelAcross) {
            std::memcpy(line, source, static_cast<size_t>(m_blockRowBytes));
            continue;
        }
        const unsigned char* pixel = source + (block.x < 0 ? 0 : (m_blockWidth - 1) * ps);
        for (int64_t x = 0; x < m_blockWidth; ++x)
            std::memcpy(line + x * ps, pixel, static_cast<size_t>(ps));
    }
}

void CImageMaskItem::SetBlock(int64_t column, int64_t row)
{
    // Without a centre inside the level there is no image pixel to take the neighbourhood from.
    if (!m_buffer || column < 0 || row < 0 || column >= m_levelAcross || row >= m_levelDown)
        return;
    const COV_Rect64 needed(column - m_bx, row - m_by, column + m_bx, row + m_by);
    MoveOverlap(needed);
    m_outside.clear();
    for (int64_t r = needed.top; r <= needed.bottom; ++r)
        for (int64_t c = needed.left; c <= needed.right; ++c) {
            // Already moved into place by MoveOverlap, outside blocks included. Such blocks are
            // not read again, so a raster change in them does not show here.
            if (c >= m_loaded.left && c <= m_loaded.right && r >= m_loaded.top && r <= m_loaded.bottom)
                continue;
            if (c >= 0 && r >= 0 && c < m_levelAcross && r < m_levelDown)
                LoadBlock(c, r, needed);
            else
                m_outside.emplace_back(c, r);
        }
    for (const COV_Point64& b : m_outside)
        FillOutside(b, needed);
    // Set only now, because the move and the skip test above need the previous rectangle.
    m_loaded = needed;
    m_column = column;
    m_row = row;
}

int CImageMaskItem::GetMask(int x, int y, unsigned char* out) const
{
    if (!m_buffer || !out || x < 0 || y < 0 || x >= m_blockWidth || y >= m_blockHeight)
        return 0;
    // The start offset is at least the radius, so the window stays in the buffer. For radius 5 and
    // block width 128, pixel 0 starts at column 123, and pixel 127 covers columns 250..260 of 384.
    const unsigned char* from = m_buffer.get() + (m_startY - m_radius + y) * static_cast<int64_t>(m_bufferRowBytes) +
                                (m_startX - m_radius + x) * static_cast<int64_t>(m_pixelSize);
    for (int32_t i = 0; i < m_window; ++i)
        std::memcpy(out + static_cast<int64_t>(i) * m_windowRowBytes, from + static_cast<int64_t>(i) * m_bufferRowBytes,
                    static_cast<size_t>(m_windowRowBytes));
    return 1;
}

// ---------------------------------------------------------------- the mask

CImageMaskItem* Ckor_ImageMask::Slot(int slot)
{
    return m_slots && slot >= 0 && slot < m_count ? &m_slots[slot] : nullptr;
}

void Ckor_ImageMask::Init(int n)
{
    Remove();
    const int count = std::max(n, 0);
    if (count == 0)
        return;
    m_slots.reset(new (std::nothrow) CImageMaskItem[static_cast<size_t>(count)]);
    if (!m_slots)
        return;
    // Set after the allocation succeeded; otherwise the count stays 0 and Slot rejects every
    // index.
    m_count = count;
    for (int i = 0; i < count; ++i)
        m_slots[i].m_raster = m_raster;
}

int Ckor_ImageMask::Start(int slot, int band, int level, int r)
{
    // The mask's current raster is passed here, so SetRaster takes effect for a slot at its next
    // Start.
    CImageMaskItem* item = Slot(slot);
    return item ? item->Start(m_raster, band, level, r) : 0;
}

void Ckor_ImageMask::SetBlock(int slot, int64_t column, int64_t row)
{
    if (CImageMaskItem* item = Slot(slot))
        item->SetBlock(column, row);
}

void Ckor_ImageMask::GetMask(int slot, int x, int y, unsigned char* out)
{
    // The result is dropped: when the slot refuses the request, the caller's array stays as it
    // was.
    if (CImageMaskItem* item = Slot(slot))
        item->GetMask(x, y, out);
}

unsigned char* Ckor_ImageMask::GetImage(int slot)
{
    CImageMaskItem* item = Slot(slot);
    // The slot keeps ownership. The pointer is invalid after End, Remove, Init or another Start of
    // the slot, while SetBlock rewrites the same memory.
    return item ? item->m_buffer.get() : nullptr;
}

ov::SIZE Ckor_ImageMask::GetImageSize(int slot)
{
    CImageMaskItem* item = Slot(slot);
    if (!item || item->IsIdle())
        return ov::SIZE{0, 0};
    return ov::SIZE{item->m_bufferWidth, item->m_bufferHeight};
}

ov::POINT Ckor_ImageMask::GetStartPoint()
{
    CImageMaskItem* item = Slot(0);
    if (!item || item->IsIdle())
        return ov::POINT{0, 0};
    return ov::POINT{static_cast<int32_t>(item->m_startX - item->m_radius), static_cast<int32_t>(item->m_startY - item->m_radius)};
}

void Ckor_ImageMask::End(int slot)
{
    if (CImageMaskItem* item = Slot(slot))
        item->End();
}

void Ckor_ImageMask::Remove()
{
    m_slots.reset();
    m_count = 0;
}
