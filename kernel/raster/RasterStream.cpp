/*
 * Hands out raster blocks through independent cursors. Init chooses between two paths by the
 * raster's mode: in edit mode each cursor gets its own mapped window in m_pStreams, otherwise a
 * block buffer in m_pBuffers. A null m_pStreams later tells Get_lpBlock to read into the buffers,
 * while Get_lpBlockGrad uses the buffers on both paths. Clear undoes either path, and both Init
 * and the destructor run it.
 */
#include "raster/RasterStream.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <stdexcept>

#include "core/VMStream.h"
#include "raster/Raster.h"
#include "raster/RasterChif.h"

namespace {

// All cursors together map at most 256 MB, one cursor at most 16 MB.
constexpr int64_t kAllWindows = 268435456;
constexpr int64_t kOneWindow = 16777216;

}  // namespace

// As a member it may apply offsetof to the protected fields; the checks run at compile time, so no
// call is needed.
void Ckor_RasterStream::CheckLayout()
{
    static_assert(offsetof(Ckor_RasterStream, m_nCount) == 0);
    static_assert(offsetof(Ckor_RasterStream, m_pRaster) == 8);
    static_assert(offsetof(Ckor_RasterStream, m_pStreams) == 16);
    static_assert(offsetof(Ckor_RasterStream, m_pBuffers) == 24);
}

Ckor_RasterStream::Ckor_RasterStream(Ckor_Raster* raster, int cursors)
    : m_pRaster(raster)
{
    Init(cursors);
}

Ckor_RasterStream::~Ckor_RasterStream()
{
    Clear();
}

// Takes the maximum over the bands, so that one buffer per cursor can serve every band.
int64_t Ckor_RasterStream::LargestBlock() const
{
    auto* raster = static_cast<CRasterChif*>(m_pRaster);
    int64_t largest = 0;
    for (int b = 0; b < raster->GetBandCount(); ++b)
        largest = std::max<int64_t>(largest, m_pRaster->GetBlockSize(static_cast<uint32_t>(b)));
    return largest;
}

int Ckor_RasterStream::Init(int cursors)
{
    const int n = std::max(cursors, 1);
    // The shared budget is split evenly and then capped: 8 cursors would get 32 MB each and are
    // held to 16 MB, while 32 cursors get 8 MB each.
    const int64_t page = std::min<int64_t>(kAllWindows / n, kOneWindow);
    // Clear sets the count to 0, so after the early return below both block getters refuse every
    // cursor.
    Clear();
    auto* raster = static_cast<CRasterChif*>(m_pRaster);
    if (!raster || !raster->GetStore())
        return 0;
    m_pBuffers = new char*[static_cast<size_t>(n)]();
    m_nCount = n;
    if (!m_pRaster->IsModeEdit())
        return InitBuf();

    Ckor_VirtualMem* memory = raster->GetStore()->GetVirtualMem();
    m_pStreams = new Ckor_VMStream*[static_cast<size_t>(n)]();
    for (int i = 0; i < n; ++i) {
        m_pStreams[i] = new Ckor_VMStream(memory);
        m_pStreams[i]->SetPageSize(page);
    }
    // One read hold for the whole stream object, taken here on the constructing thread: the
    // memory's lock is not re-entrant and lets a waiting writer go first, so a hold per cursor
    // would let a writer arriving between two of them wait for the first while this thread
    // waits behind the writer.
    m_pStreams[0]->Start(1);
    return 1;
}

int Ckor_RasterStream::InitBuf()
{
    if (!m_pRaster || !m_pBuffers)
        return 0;
    for (int i = 0; i < m_nCount; ++i)
        Buffer(i);
    return 1;
}

char* Ckor_RasterStream::Buffer(int cursor)
{
    if (!m_pBuffers[cursor]) {
        const int64_t bytes = LargestBlock();
        // A failed allocation leaves the slot null, so the next call for this cursor tries again.
        m_pBuffers[cursor] = new (std::nothrow) char[static_cast<size_t>(std::max<int64_t>(bytes, 1))]();
    }
    return m_pBuffers[cursor];
}

void Ckor_RasterStream::Clear()
{
    if (m_pStreams) {
        // The read hold was started on stream 0, so it must be given back before that stream is
        // deleted.
        m_pStreams[0]->Stop();
        for (int i = 0; i < m_nCount; ++i)
            delete m_pStreams[i];
        delete[] m_pStreams;
        m_pStreams = nullptr;
    }
    if (m_pBuffers) {
        for (int i = 0; i < m_nCount; ++i)
            delete[] m_pBuffers[i];
        delete[] m_pBuffers;
        m_pBuffers = nullptr;
    }
    m_nCount = 0;
}

char* Ckor_RasterStream::Get_lpBlock(int cursor, int band, int level, int64_t column, int64_t row)
{
    if (cursor < 0 || cursor >= m_nCount)
        return nullptr;
    if (!m_pStreams) {
        char* buffer = m_pBuffers[cursor];
        if (!buffer)
            return nullptr;
        m_pRaster->ReadBlock(static_cast<uint32_t>(band), static_cast<uint32_t>(level), column, row, buffer);
        return buffer;
    }
    const CRaster* store = static_cast<CRasterChif*>(m_pRaster)->GetStore();
    const CRasterImage* image = store ? store->GetImage(band) : nullptr;
    if (!image)
        throw std::out_of_range("raster stream band index");
    const CRasterBand* lv = image->GetLevel(level);
    if (!lv)
        throw std::out_of_range("raster stream level");
    // A block outside the level has no place in the memory.
    if (column < 0 || row < 0 || column >= lv->GetAcross() || row >= lv->GetDown())
        return nullptr;
    // Blocks lie row by row: in a level 10 blocks across, column 3 of row 2 is block 23, and with
    // 65536-byte blocks it starts 1507328 bytes past the level's offset.
    const int64_t offset = lv->GetOffset() + (row * lv->GetAcross() + column) * lv->GetBlockBytes();
    return m_pStreams[cursor]->Get_Ptr(offset, static_cast<uint32_t>(lv->GetBlockBytes()));
}

// Over a read-through raster this is the same buffer that Get_lpBlock fills, so either call
// overwrites the cursor's previous block.
char* Ckor_RasterStream::Get_lpBlockGrad(int cursor, int band, int level, int64_t column, int64_t row)
{
    if (cursor < 0 || cursor >= m_nCount || !m_pBuffers)
        return nullptr;
    char* buffer = Buffer(cursor);
    if (!buffer)
        return nullptr;
    m_pRaster->ReadBlockGrad(static_cast<uint32_t>(band), static_cast<uint32_t>(level), column, row, buffer);
    return buffer;
}
