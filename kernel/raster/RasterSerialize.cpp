// The raster layer's paged record: the whole layer (description, view band, every level-0
// block) as documents keep it, and the blocks under a rectangle as the undo history keeps them.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/VirtualMem.h"
#include "raster/Histogram.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"

namespace {

// Above this many blocks a record shows progress.
constexpr int64_t kProgressBlocks = 512;
// The most a view band's record may take (its gradient tables): the window that reads it.
constexpr int64_t kViewBandWindow = int64_t(256) << 20;

// Progress of a record that cannot be cancelled: pending messages still go through.
class RecordProgress {
public:
    RecordProgress(Ckor_MainApp* app, int64_t blocks)
    {
        Ckor_MainFrame* frame = app ? app->GetMainFrame() : nullptr;
        if (!frame || blocks <= kProgressBlocks)
            return;
        m_frame = frame;
        m_previous = frame->ProgressEnableCancel(0);
        frame->StartProgress(1);
        m_step = 100.0 / static_cast<double>(blocks);
    }
    ~RecordProgress()
    {
        if (!m_frame)
            return;
        m_frame->EndProgress(1);
        m_frame->ProgressEnableCancel(m_previous);
    }
    RecordProgress(const RecordProgress&) = delete;
    RecordProgress& operator=(const RecordProgress&) = delete;
    void Block()
    {
        if (!m_frame)
            return;
        m_frame->IncreaseProgress(m_step);
        m_frame->CheckCanceledSignal();
    }

private:
    Ckor_MainFrame* m_frame = nullptr;
    int m_previous = 0;
    double m_step = 0.0;
};

// The level-0 blocks a stored description asks of an edit store whose blocks are
// blockWidth x blockHeight; -1 when a band cannot be held or the total does not fit 63 bits.
int64_t StoredBlockBytes(const COV_ImageInfo& stored, int64_t blockWidth, int64_t blockHeight, int64_t* blockCount)
{
    using Wide = __int128;
    Wide bytes = 0;
    Wide count = 0;
    if (stored.GetBandCount() <= 0 || blockWidth <= 0 || blockHeight <= 0)
        return -1;
    for (int b = 0; b < stored.GetBandCount(); ++b) {
        const int64_t w = stored.GetWidth(b);
        const int64_t h = stored.GetHeight(b);
        if (w <= 0 || h <= 0)
            return -1;
        const Wide blocks = Wide((w + blockWidth - 1) / blockWidth) * ((h + blockHeight - 1) / blockHeight);
        bytes += blocks * blockWidth * blockHeight * stored.GetPixelSize(b);
        count += blocks;
        if (bytes > std::numeric_limits<int64_t>::max())
            return -1;
    }
    if (blockCount)
        *blockCount = static_cast<int64_t>(count);
    return static_cast<int64_t>(bytes);
}

}  // namespace

int64_t Ckor_Raster::Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* rectangle, int notify)
{
    return Impl()->Serialize(memory, offset, read, rectangle, notify);
}

int64_t CRasterChif::WholeRecordSize()
{
    COV_ImageInfo* info = Info();
    if (!info || !m_viewBand || GetBandCount() <= 0)
        return 0;
    int64_t size = info->Serialize(nullptr, 0, 0, nullptr, 0) + m_viewBand->Serialize(nullptr, 0, 0);
    for (int b = 0; b < GetBandCount(); ++b) {
        const COV_Point64 n = GetNumberBlocks(static_cast<uint32_t>(b), 0);
        size += n.x * n.y * static_cast<int64_t>(GetBlockSize(static_cast<uint32_t>(b)));
    }
    return size;
}

int64_t CRasterChif::GetSerializeSize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context)
{
    if (!(memory && read))
        return WholeRecordSize();
    (void)context;
    // The size of a stored whole record, from its description and view band.
    const int64_t used = memory->GetMemSize(1);
    COV_ImageInfo stored(m_app);
    const int64_t head = stored.Serialize(memory, offset, 1, nullptr, 0);
    if (head <= 0)
        return 0;
    const int64_t window = std::min(used - offset - head, kViewBandWindow);
    CViewBand view(nullptr);
    char* p = window > 0 ? memory->Get_Ptr(offset + head, static_cast<uint32_t>(window)) : nullptr;
    const int64_t viewSize = p ? view.Serialize(p, 1, static_cast<size_t>(window)) : 0;
    if (viewSize <= 0)
        return 0;
    const RE_BAND_IMAGE_INFO& first = *stored.GetBand(0);
    const int64_t blocks = StoredBlockBytes(stored, BlockSizeFor(first.blockWidth), BlockSizeFor(first.blockHeight),
                                            nullptr);
    return blocks < 0 ? 0 : head + viewSize + blocks;
}

int64_t CRasterChif::Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void* context, int flag)
{
    if (!Info() || !m_viewBand || offset < 0)
        return 0;
    // A whole record is read into a fresh object too (a layer restored from an undo snapshot
    // has no bands yet): ReadWhole checks the record and makes the store itself.
    if (read && memory && !context)
        return ReadWhole(memory, offset, flag);
    if (GetBandCount() <= 0)
        return 0;
    if (context)
        return BlocksOfRect(memory, offset, read, static_cast<COV_Rect64*>(context), flag);
    if (!memory)
        return WholeRecordSize();
    return read ? ReadWhole(memory, offset, flag) : WriteWhole(memory, offset);
}

int64_t CRasterChif::WriteWhole(Ckor_VirtualMem* memory, int64_t offset)
{
    const int64_t head = Info()->Serialize(memory, offset, 0, nullptr, 0);
    if (head <= 0)
        return 0;
    int64_t pos = offset + head;
    const int64_t viewSize = m_viewBand->Serialize(nullptr, 0, 0);
    char* p = memory->Get_Ptr(pos, static_cast<uint32_t>(viewSize));
    if (!p || m_viewBand->Serialize(p, 0, static_cast<size_t>(viewSize)) != viewSize)
        return 0;
    pos += viewSize;

    int64_t total = 0;
    for (int b = 0; b < GetBandCount(); ++b) {
        const COV_Point64 n = GetNumberBlocks(static_cast<uint32_t>(b), 0);
        total += n.x * n.y;
    }
    RecordProgress progress(m_app, total);
    for (int b = 0; b < GetBandCount(); ++b) {
        const auto band = static_cast<uint32_t>(b);
        const COV_Point64 n = GetNumberBlocks(band, 0);
        const uint32_t size = GetBlockSize(band);
        for (int64_t row = 0; row < n.y; ++row)
            for (int64_t column = 0; column < n.x; ++column) {
                char* target = memory->Get_Ptr(pos, size);
                if (!target)
                    return 0;
                ReadBlock(band, 0, column, row, target);
                pos += size;
                progress.Block();
            }
    }
    return pos - offset;
}

int64_t CRasterChif::ReadWhole(Ckor_VirtualMem* memory, int64_t offset, int notify)
{
    // Everything is read and checked against the bytes the memory holds before a store is
    // made: a damaged record must not size a swap file, nor send the block loop past its end.
    const int64_t used = memory->GetMemSize(1);
    COV_ImageInfo stored(m_app);
    const int64_t head = stored.Serialize(memory, offset, 1, nullptr, 0);
    if (head <= 0)
        return 0;
    int64_t pos = offset + head;
    const int64_t window = std::min(used - pos, kViewBandWindow);
    auto view = std::make_unique<CViewBand>(nullptr);
    char* p = window > 0 ? memory->Get_Ptr(pos, static_cast<uint32_t>(window)) : nullptr;
    const int64_t viewSize = p ? view->Serialize(p, 1, static_cast<size_t>(window)) : 0;
    if (viewSize <= 0)
        return 0;
    pos += viewSize;
    const RE_BAND_IMAGE_INFO& first = *stored.GetBand(0);
    int64_t blockCount = 0;
    const int64_t blockBytes =
        StoredBlockBytes(stored, BlockSizeFor(first.blockWidth), BlockSizeFor(first.blockHeight), &blockCount);
    if (blockBytes < 0 || blockBytes > used - pos)
        return 0;

    auto* made = new (std::nothrow) CRasterChif(m_app);
    if (!made)
        return 0;
    int edit = 1;
    // The new store must hold exactly the blocks that were checked above.
    int64_t madeBytes = -1;
    if (made->Init(GetKor(), &stored, &edit)) {
        madeBytes = 0;
        for (int b = 0; b < made->GetBandCount(); ++b) {
            const COV_Point64 n = made->GetNumberBlocks(static_cast<uint32_t>(b), 0);
            madeBytes += n.x * n.y * static_cast<int64_t>(made->GetBlockSize(static_cast<uint32_t>(b)));
        }
    }
    if (madeBytes != blockBytes) {
        made->DeleteObject();
        return 0;
    }
    {
        RecordProgress progress(m_app, blockCount);
        for (int b = 0; b < made->GetBandCount(); ++b) {
            const auto band = static_cast<uint32_t>(b);
            const COV_Point64 n = made->GetNumberBlocks(band, 0);
            const uint32_t size = made->GetBlockSize(band);
            for (int64_t row = 0; row < n.y; ++row)
                for (int64_t column = 0; column < n.x; ++column) {
                    char* source = memory->Get_Ptr(pos, size);
                    if (!source) {
                        made->DeleteObject();
                        return 0;
                    }
                    made->WriteBlock(band, 0, column, row, source, 0);
                    pos += size;
                    progress.Block();
                }
        }
    }
    made->m_viewBand->SetViewBands(&view->Table());
    made->m_viewBand->GetGradient()->SetGradient(view->GetGradient());
    if (!SetRaster(made)) {
        made->DeleteObject();
        return 0;
    }
    if (Ckor_MainFrame* frame = Frame())
        frame->SetMessageBarText(std::string(), ov::kStatusPane);
    if (!UpdateImage(-1, false, notify != 0))
        return 0;
    return pos - offset;
}

int64_t CRasterChif::BlocksOfRect(Ckor_VirtualMem* memory, int64_t offset, int read, COV_Rect64* rect, int notify)
{
    if (m_width <= 0 || m_height <= 0)
        return 0;
    rect->left = std::clamp<int64_t>(rect->left, 0, m_width - 1);
    rect->right = std::clamp<int64_t>(rect->right, 0, m_width - 1);
    rect->top = std::clamp<int64_t>(rect->top, 0, m_height - 1);
    rect->bottom = std::clamp<int64_t>(rect->bottom, 0, m_height - 1);
    const int64_t bw = GetBlockWidth();
    const int64_t bh = GetBlockHeight();
    if (bw <= 0 || bh <= 0)
        return 0;
    const int64_t c0 = rect->left / bw;
    const int64_t c1 = rect->right / bw;
    const int64_t r0 = rect->top / bh;
    const int64_t r1 = rect->bottom / bh;
    if (c1 < c0 || r1 < r0)
        return 0;
    const int64_t positions = (c1 - c0 + 1) * (r1 - r0 + 1);
    int64_t size = 0;
    for (int b = 0; b < GetBandCount(); ++b)
        size += positions * static_cast<int64_t>(GetBlockSize(static_cast<uint32_t>(b)));
    if (!memory)
        return size;

    if (read) {
        // Only an edit store takes blocks back, and only blocks the memory holds.
        if (!m_editMode || size > memory->GetMemSize(1) - offset)
            return 0;
    } else if (!memory->Get_Ptr(offset + size - 1, 1)) {
        return 0;
    }
    RecordProgress progress(m_app, positions * GetBandCount());
    int64_t pos = offset;
    for (int b = 0; b < GetBandCount(); ++b) {
        const auto band = static_cast<uint32_t>(b);
        const uint32_t blockSize = GetBlockSize(band);
        for (int64_t row = r0; row <= r1; ++row)
            for (int64_t column = c0; column <= c1; ++column) {
                // A block that cannot be stored or restored fails the whole snapshot: the
                // blocks after it would land in the wrong places.
                char* p = memory->Get_Ptr(pos, blockSize);
                if (!p)
                    return 0;
                if (read)
                    WriteBlock(band, 0, column, row, p, 0);
                else
                    ReadBlock(band, 0, column, row, p);
                pos += blockSize;
                progress.Block();
            }
    }
    // Counts taken before the restore describe pixels that are no longer there.
    if (read && m_histogram)
        m_histogram->Empty();
    if (read
        && !UpdateImageRect(-1, COV_Rect64(c0 * bw, r0 * bh, (c1 + 1) * bw - 1, (r1 + 1) * bh - 1), false, notify != 0))
        return 0;
    return pos - offset;
}
