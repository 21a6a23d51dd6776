#include "raster/RasterBand.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/VirtualMem.h"
#include "platform/FileMapping.h"
#include "platform/SysInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterProgress.h"

namespace ov {

int64_t LevelSpace(int64_t width, int64_t height, int64_t blockWidth, int64_t blockHeight, int pixelSize,
                   bool atLeastOneBlock)
{
    if (blockWidth <= 0 || blockHeight <= 0 || pixelSize <= 0)
        return 0;
    int64_t across = width > 0 ? (width - 1) / blockWidth + 1 : 0;
    int64_t down = height > 0 ? (height - 1) / blockHeight + 1 : 0;
    if (atLeastOneBlock) {
        across = std::max<int64_t>(across, 1);
        down = std::max<int64_t>(down, 1);
    }
    const int64_t g = AllocationGranularity();
    int64_t bytes = blockWidth;
    if (__builtin_mul_overflow(bytes, blockHeight, &bytes) || __builtin_mul_overflow(bytes, int64_t(pixelSize), &bytes)
        || __builtin_mul_overflow(bytes, across, &bytes) || __builtin_mul_overflow(bytes, down, &bytes)
        || bytes > std::numeric_limits<int64_t>::max() - (g - 1))
        return -1;
    return (bytes + g - 1) / g * g;
}

}  // namespace ov

CRasterBand::CRasterBand(CRasterImage* owner, int level, ov::RasterProgress* progress)
    : m_owner(owner)
    , m_progress(progress)
    , m_level(level)
{
}

CRasterBand::~CRasterBand()
{
    // A block still lent out is given back before the level goes.
    m_lock.Close();
}

void CRasterBand::SetBlockSize(int width, int height)
{
    m_blockWidth = width;
    m_blockHeight = height;
}

int CRasterBand::Init(Ckor_VirtualMem* memory, const RE_BAND_IMAGE_INFO& record)
{
    m_memory = memory;
    m_width = record.width;
    m_height = record.height;
    m_pixelType = static_cast<int>(record.pixelType);
    m_across = m_width > 0 && m_blockWidth > 0 ? (m_width - 1) / m_blockWidth + 1 : 0;
    m_down = m_height > 0 && m_blockHeight > 0 ? (m_height - 1) / m_blockHeight + 1 : 0;
    m_total = m_across * m_down;
    m_lastColumnWidth = static_cast<int>(m_width - int64_t(m_blockWidth) * (m_across - 1));
    m_lastRowHeight = static_cast<int>(m_height - int64_t(m_blockHeight) * (m_down - 1));
    m_pixelSize = ov::PixelSize(record.pixelType);
    m_rowBytes = m_blockWidth * m_pixelSize;
    m_blockBytes = m_rowBytes * m_blockHeight;
    m_levelBytes = int64_t(m_blockBytes) * m_total;
    m_offset = record.position;

    m_stream = std::make_unique<Ckor_VMStream>(memory);
    SetStreamPage();
    {
        const std::lock_guard<std::mutex> hold(m_pixelMutex);
        m_pixelStream.reset();
    }
    return 1;
}

void CRasterBand::SetStreamPage()
{
    if (!m_stream || !m_memory)
        return;
    // Each level maps a window of up to ten blocks or granularity units (4 MB unless a block is
    // larger), so neighbouring blocks come without remapping.
    const int64_t unit = std::max<int64_t>(m_blockBytes, ov::AllocationGranularity());
    const int64_t available = m_memory->GetAvailableVirtualMem();
    int64_t n = std::min<int64_t>(std::max<int64_t>(4194304 / unit, 1), (available / 4) / unit);
    if (n <= 0)
        return;
    n = std::clamp<int64_t>(n, 1, 10);
    m_stream->SetPageSize(n * unit);
}

char* CRasterBand::LockBlock(int64_t column, int64_t row)
{
    // Both coordinates are checked: a column beyond the level with an in-range linear index
    // would lend another block.
    if (!Contains(column, row))
        return nullptr;
    m_lock.Lock();
    const int64_t index = row * m_across + column;
    return m_stream->Get_Ptr(m_offset + index * m_blockBytes, static_cast<uint32_t>(m_blockBytes));
}

char* CRasterBand::LockBlock(int64_t index)
{
    if (index < 0 || index >= m_total)
        return nullptr;
    return LockBlock(index % m_across, index / m_across);
}

void CRasterBand::UnlockBlock(int64_t column, int64_t row)
{
    if (Contains(column, row))
        m_lock.Unlock();
}

void CRasterBand::UnlockBlock(int64_t index)
{
    if (index >= 0 && index < m_total)
        m_lock.Unlock();
}

void CRasterBand::ReadBlock(int64_t column, int64_t row, void* destination)
{
    if (!destination)
        return;
    if (const char* p = LockBlock(column, row))
        std::memcpy(destination, p, static_cast<size_t>(m_blockBytes));
    UnlockBlock(column, row);
}

void CRasterBand::WriteBlock(int64_t column, int64_t row, const void* source, int flush)
{
    if (!source)
        return;
    if (char* p = LockBlock(column, row)) {
        std::memcpy(p, source, static_cast<size_t>(m_blockBytes));
        if (flush && m_memory && m_memory->GetLocation() == OV_VM_FILE)
            ov::FileMapping::FlushView(p, static_cast<size_t>(m_blockBytes));
    }
    UnlockBlock(column, row);
}

int CRasterBand::ReadPixel(int64_t x, int64_t y, void* destination)
{
    if (!destination || x < 0 || y < 0 || x >= m_width || y >= m_height || !m_memory)
        return 0;
    const int64_t offset = m_offset + ((y / m_blockHeight) * m_across + x / m_blockWidth) * m_blockBytes
        + ((y % m_blockHeight) * m_blockWidth + x % m_blockWidth) * m_pixelSize;
    const std::lock_guard<std::mutex> hold(m_pixelMutex);
    if (!m_pixelStream) {
        m_pixelStream = std::make_unique<Ckor_VMStream>(m_memory);
        // The level's window size: the next pixels read mostly lie in the same window.
        m_pixelStream->SetPageSize(std::max<int64_t>(m_stream ? m_stream->GetPageSize() : 0, m_pixelSize));
    }
    return m_pixelStream->Read(destination, offset, static_cast<uint32_t>(m_pixelSize));
}

namespace {

// Copies every second pixel of `count` source pixels into consecutive destination pixels.
// Pixels of 1, 2, 4 or 8 bytes as unsigned integers: plain loads and stores that the compiler
// turns into packing shuffles, where a byte array per pixel stays a scalar loop.
template <typename Word>
void CopyEverySecondWord(char* dst, const char* src, int64_t count)
{
    for (int64_t i = 0; i < count; ++i) {
        Word w;
        std::memcpy(&w, src + static_cast<size_t>(2 * i) * sizeof(Word), sizeof(Word));
        std::memcpy(dst + static_cast<size_t>(i) * sizeof(Word), &w, sizeof(Word));
    }
}

void CopyEverySecond(char* dst, const char* src, int64_t count, size_t pixelSize)
{
    switch (pixelSize) {
    case 1:
        return CopyEverySecondWord<uint8_t>(dst, src, count);
    case 2:
        return CopyEverySecondWord<uint16_t>(dst, src, count);
    case 4:
        return CopyEverySecondWord<uint32_t>(dst, src, count);
    case 8:
        return CopyEverySecondWord<uint64_t>(dst, src, count);
    default:
        for (int64_t i = 0; i < count; ++i)
            std::memcpy(dst + static_cast<size_t>(i) * pixelSize, src + static_cast<size_t>(2 * i) * pixelSize,
                        pixelSize);
    }
}

}  // namespace

int CRasterBand::BuildFromFiner(int64_t c0, int64_t c1, int64_t r0, int64_t r1, CRasterBand* finer, int progress,
                                double step)
{
    if (!finer || m_blockBytes <= 0)
        return 1;
    // Every pixel of an inner block is written below, so the buffer starts unfilled; an edge
    // block clears it first.
    const auto blockBytes = static_cast<size_t>(m_blockBytes);
    const std::unique_ptr<char[]> buffer(new char[blockBytes]);
    const int64_t bw = m_blockWidth;
    const int64_t bh = m_blockHeight;
    const size_t ps = static_cast<size_t>(m_pixelSize);
    for (int64_t r = r0; r <= r1; ++r) {
        for (int64_t c = c0; c <= c1; ++c) {
            if (!Contains(c, r))
                continue;
            // Inside the image every pixel is written below; an edge block's pixels beyond it
            // are left zero rather than stale.
            if (c == m_across - 1 || r == m_down - 1)
                std::memset(buffer.get(), 0, blockBytes);
            // Coarse pixel (X, Y) of this block takes finer pixel (2X, 2Y); those sources lie in
            // finer blocks 2c .. 2c + 1 across and 2r .. 2r + 1 down, whatever the block size.
            for (int k = 0; k < 2; ++k) {
                for (int l = 0; l < 2; ++l) {
                    const int64_t fc = 2 * c + l;
                    const int64_t fr = 2 * r + k;
                    const char* src = finer->LockBlock(fc, fr);
                    // Coarse pixels whose source falls into this finer block, within this
                    // coarse block; zero when the finer block cannot be had.
                    const int64_t x0 = std::max((fc * bw + 1) / 2, c * bw);
                    const int64_t x1 = std::min((fc * bw + bw - 1) / 2, c * bw + bw - 1);
                    const int64_t y0 = std::max((fr * bh + 1) / 2, r * bh);
                    const int64_t y1 = std::min((fr * bh + bh - 1) / 2, r * bh + bh - 1);
                    for (int64_t Y = y0; Y <= y1 && x0 <= x1; ++Y) {
                        char* drow = buffer.get() + static_cast<size_t>((Y - r * bh) * bw + (x0 - c * bw)) * ps;
                        if (!src) {
                            std::memset(drow, 0, static_cast<size_t>(x1 - x0 + 1) * ps);
                            continue;
                        }
                        const char* srow = src + static_cast<size_t>((2 * Y - fr * bh) * bw + (2 * x0 - fc * bw)) * ps;
                        CopyEverySecond(drow, srow, x1 - x0 + 1, ps);
                    }
                    finer->UnlockBlock(fc, fr);
                }
            }
            WriteBlock(c, r, buffer.get(), 0);
        }
        if (progress && m_progress) {
            m_progress->IncreaseProgress(step);
            if (m_progress->CheckCanceledSignal())
                return 0;
        }
    }
    return 1;
}
