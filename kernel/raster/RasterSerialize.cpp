// The raster layer's paged record, which undo snapshots of raster edits and stored layers use.

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/VirtualMem.h"
#include "raster/RasterChif.h"

namespace {

struct BlockRange {
    int64_t col0 = 0;
    int64_t row0 = 0;
    int64_t col1 = -1;  // inclusive
    int64_t row1 = -1;
    int64_t Count() const { return col1 < col0 || row1 < row0 ? 0 : (col1 - col0 + 1) * (row1 - row0 + 1); }
};
constexpr int64_t kRangeSize = 32;

bool CopyOut(Ckor_VirtualMem* memory, int64_t offset, const void* source, int64_t size)
{
    char* p = memory->Get_Ptr(offset, static_cast<uint32_t>(size));
    if (!p)
        return false;
    std::memcpy(p, source, static_cast<size_t>(size));
    return true;
}

bool CopyIn(Ckor_VirtualMem* memory, int64_t offset, void* target, int64_t size)
{
    const char* p = memory->Get_Ptr(offset, static_cast<uint32_t>(size));
    if (!p)
        return false;
    std::memcpy(target, p, static_cast<size_t>(size));
    return true;
}

}  // namespace

int64_t CRasterChif::GetSerializeSize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context)
{
    if (memory && read) {
        // The stored record: its description, then its range and blocks.
        COV_ImageInfo probe(m_app);
        const int64_t head = probe.Serialize(memory, offset, 1, nullptr, 0);
        if (head <= 0)
            return 0;
        BlockRange range;
        if (!CopyIn(memory, offset + head, &range, kRangeSize) || range.Count() < 0)
            return 0;
        int64_t total = head + kRangeSize;
        for (int b = 0; b < probe.GetBandCount(); ++b)
            total += range.Count() * static_cast<int64_t>(probe.GetBlockWidth(b)) * probe.GetBlockHeight(b)
                * probe.GetPixelSize(b);
        return total;
    }
    (void)context;
    return Serialize(nullptr, 0, 0, nullptr, 0);
}

int64_t CRasterChif::Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int flag)
{
    (void)flag;
    if (memory && read && !context)
        return ReadWhole(memory, offset);
    COV_ImageInfo* info = Info();
    if (!info || GetBandCount() <= 0 || m_width <= 0 || m_height <= 0)
        return 0;
    const auto* rect = static_cast<const COV_Rect64*>(context);
    const int64_t bw = GetBlockWidth();
    const int64_t bh = GetBlockHeight();
    if (bw <= 0 || bh <= 0)
        return 0;

    BlockRange range;
    int64_t left = 0, top = 0, right = m_width, bottom = m_height;
    if (rect) {
        left = std::max<int64_t>(0, std::min(rect->left, rect->right));
        top = std::max<int64_t>(0, std::min(rect->top, rect->bottom));
        right = std::min<int64_t>(m_width, std::max(rect->left, rect->right));
        bottom = std::min<int64_t>(m_height, std::max(rect->top, rect->bottom));
    }
    if (right > left && bottom > top) {
        range.col0 = left / bw;
        range.row0 = top / bh;
        range.col1 = (right - 1) / bw;
        range.row1 = (bottom - 1) / bh;
    }
    int64_t blockBytes = 0;
    for (int b = 0; b < GetBandCount(); ++b)
        blockBytes += static_cast<int64_t>(GetBlockSize(static_cast<uint32_t>(b)));

    if (!memory) {
        // The whole record, whatever the rectangle: space is reserved for it.
        const COV_Point64 blocks = GetNumberBlocks(0, 0);
        return info->Serialize(nullptr, 0, 0, nullptr, 0) + kRangeSize + blocks.x * blocks.y * blockBytes;
    }

    if (!read) {
        const int64_t head = info->Serialize(memory, offset, 0, nullptr, 0);
        if (head <= 0 || !CopyOut(memory, offset + head, &range, kRangeSize))
            return 0;
        int64_t pos = offset + head + kRangeSize;
        for (int b = 0; b < GetBandCount(); ++b) {
            const auto band = static_cast<uint32_t>(b);
            const auto size = static_cast<int64_t>(GetBlockSize(band));
            for (int64_t r = range.row0; r <= range.row1; ++r)
                for (int64_t c = range.col0; c <= range.col1; ++c) {
                    // Straight from the lent block into the memory: one copy per byte.
                    const char* source = Get_lpBlock(band, 0, c, r);
                    const bool ok = source && CopyOut(memory, pos, source, size);
                    ReleaseLPBlock(band, 0, c, r);
                    if (!ok)
                        return 0;
                    pos += size;
                }
        }
        return pos - offset;
    }

    // Reading back: the stored description must describe this raster's bands and blocks.
    COV_ImageInfo stored(m_app);
    const int64_t head = stored.Serialize(memory, offset, 1, nullptr, 0);
    if (head <= 0 || stored.GetBandCount() != GetBandCount())
        return 0;
    BlockRange storedRange;
    if (!CopyIn(memory, offset + head, &storedRange, kRangeSize))
        return 0;
    const COV_Point64 blocks = GetNumberBlocks(0, 0);
    if (storedRange.Count() <= 0 || storedRange.col0 < 0 || storedRange.row0 < 0 || storedRange.col1 >= blocks.x
        || storedRange.row1 >= blocks.y)
        return 0;
    if (!m_editMode)
        return 0;
    return ReadBlocks(memory, offset + head + kRangeSize, stored, &storedRange, true) - offset;
}

int64_t CRasterChif::ReadBlocks(Ckor_VirtualMem* memory, int64_t pos, COV_ImageInfo& stored, const void* rangeRecord,
                                bool update)
{
    const auto& storedRange = *static_cast<const BlockRange*>(rangeRecord);
    const int64_t bw = GetBlockWidth();
    const int64_t bh = GetBlockHeight();
    for (int b = 0; b < GetBandCount(); ++b) {
        const auto size = static_cast<int64_t>(GetBlockSize(static_cast<uint32_t>(b)));
        if (size != static_cast<int64_t>(stored.GetBlockWidth(b)) * stored.GetBlockHeight(b) * stored.GetPixelSize(b))
            return 0;
        const auto band = static_cast<uint32_t>(b);
        for (int64_t r = storedRange.row0; r <= storedRange.row1; ++r)
            for (int64_t c = storedRange.col0; c <= storedRange.col1; ++c) {
                // Into the edit store's own block: one copy per byte.
                char* target = Get_lpBlock(band, 0, c, r);
                const bool ok = target && CopyIn(memory, pos, target, size);
                ReleaseLPBlock(band, 0, c, r);
                if (!ok)
                    return 0;
                pos += size;
            }
    }
    const COV_Rect64 pixels(storedRange.col0 * bw, storedRange.row0 * bh,
                            std::min(m_width, (storedRange.col1 + 1) * bw), std::min(m_height, (storedRange.row1 + 1) * bh));
    if (update)
        UpdateImageRect(-1, pixels, false, false);
    return pos;
}

int64_t CRasterChif::ReadWhole(Ckor_VirtualMem* memory, int64_t offset)
{
    // A whole record makes a new raster of its description, which this one then takes over.
    COV_ImageInfo stored(m_app);
    const int64_t head = stored.Serialize(memory, offset, 1, nullptr, 0);
    if (head <= 0)
        return 0;
    BlockRange range;
    if (!CopyIn(memory, offset + head, &range, kRangeSize))
        return 0;
    Ckor_Raster* made = Ckor_Raster::NewRaster(&stored, nullptr);
    if (!made)
        return 0;
    auto* copy = static_cast<CRasterChif*>(made);
    const COV_Point64 blocks = copy->GetNumberBlocks(0, 0);
    if (range.Count() <= 0 || range.col0 < 0 || range.row0 < 0 || range.col1 >= blocks.x || range.row1 >= blocks.y) {
        Ckor_Raster::DeleteRaster(made);
        return 0;
    }
    const int64_t end = copy->ReadBlocks(memory, offset + head + kRangeSize, stored, &range, false);
    if (end <= 0) {
        Ckor_Raster::DeleteRaster(made);
        return 0;
    }
    copy->UpdateImage(-1, false, false);
    if (!SetRaster(made)) {
        Ckor_Raster::DeleteRaster(made);
        return 0;
    }
    return end - offset;
}
