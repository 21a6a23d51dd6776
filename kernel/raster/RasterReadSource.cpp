#include "raster/RasterReadSource.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/Cp1251.h"
#include "raster/ImageInfo.h"

namespace {

// Blocks must be addressable with the 32-bit byte counts of the block geometry, with room to
// spare for the signed arithmetic of the callers.
constexpr uint64_t kMaxReadBlockBytes = uint64_t(1) << 31;

}  // namespace

CRasterReadSource::CRasterReadSource(Ckor_LayerObject* layer, COV_ImageInfo* description, Ckor_Document* document)
    : m_document(document)
    , m_layer(layer)
    , m_info(description)
{
}

CRasterReadSource::~CRasterReadSource()
{
    FreeBuffers();
}

void CRasterReadSource::SetModule(void* module, COV_FileInfo* file, int item)
{
    m_module = module;
    m_file = file;
    m_item = item;
    m_read = module ? reinterpret_cast<OV_READ_PROC>(dlsym(module, "OV_Read")) : nullptr;
    m_lastLevel = -1;
    m_lastColumn = m_lastRow = -1;
}

void CRasterReadSource::FreeBuffers()
{
    m_buffers.clear();
    m_bufferSizes.clear();
    m_bandIndices.clear();
    m_bufferPointers.clear();
    m_bandList = RE_BAND_LIST{0, nullptr, nullptr};
}

int CRasterReadSource::Init()
{
    if (!m_info)
        return 0;
    COV_ImageInfo& info = *m_info;
    const int count = info.GetBandCount();

    for (int i = 0; i < count; ++i) {
        RE_BAND_IMAGE_INFO& band = *info.GetBand(i);
        if (band.name[0] == '\0') {
            char name[32];
            std::snprintf(name, sizeof(name), "Канал_%i", i + 1);
            ov::Utf8ToCp1251Field(name, band.name, sizeof(band.name));
        }
    }

    uint32_t width = m_blockWidth;
    uint32_t height = m_blockHeight;
    if (count > 0 && info.GetBand(0)->fixedBlock) {
        width = info.GetBand(0)->blockWidth;
        height = info.GetBand(0)->blockHeight;
        if (width == 0 || height == 0)
            return 0;
        // Every buffer gets this block, whatever its band record said, so every band must fit.
        for (int i = 0; i < count; ++i) {
            const uint64_t bytes = uint64_t(width) * height * uint64_t(ov::PixelSize(info.GetBand(i)->pixelType));
            if (bytes >= kMaxReadBlockBytes)
                return 0;
        }
    }
    // One block size for all bands: OV_Read fills every buffer with one block geometry.
    info.SetBlockSize(width, height);
    m_blockWidth = width;
    m_blockHeight = height;

    FreeBuffers();
    for (int i = 0; i < count; ++i) {
        const uint32_t bytes = info.GetBlockInfo(i).blockBytes;
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[bytes ? bytes : 1]());
        if (!buffer) {
            FreeBuffers();
            return 0;
        }
        m_bufferPointers.push_back(buffer.get());
        m_buffers.push_back(std::move(buffer));
        m_bufferSizes.push_back(bytes);
        m_bandIndices.push_back(i);
    }
    m_bandList.count = count;
    m_bandList.bands = m_bandIndices.data();
    m_bandList.buffers = m_bufferPointers.data();
    m_request.bandList = &m_bandList;
    // The new buffers hold no block yet.
    m_lastLevel = -1;
    m_lastColumn = m_lastRow = -1;
    return 1;
}

int CRasterReadSource::Prepare()
{
    if (!m_module || !m_file)
        return 0;
    auto prepare = reinterpret_cast<OV_PREPARE_PROC>(dlsym(m_module, "OV_Prepare"));
    return ov::PrepareLocked(prepare, m_file, m_item, m_document, m_layer);
}

COV_ThreadEvents* CRasterReadSource::Lock()
{
    COV_ThreadEvents* lock = m_file ? m_file->GetThreadEvents() : &m_ownLock;
    lock->Lock();
    return lock;
}

void CRasterReadSource::ZeroBuffers()
{
    for (size_t i = 0; i < m_buffers.size(); ++i)
        std::memset(m_buffers[i].get(), 0, m_bufferSizes[i]);
}

void CRasterReadSource::ReadRequest(int level, int64_t column, int64_t row)
{
    if (level == m_lastLevel && column == m_lastColumn && row == m_lastRow)
        return;  // the buffers hold this block for every band already

    const int64_t fullWidth = m_info && m_info->GetBandCount() > 0 ? m_info->GetWidth(0) : 0;
    const int64_t fullHeight = m_info && m_info->GetBandCount() > 0 ? m_info->GetHeight(0) : 0;
    const int64_t levelWidth = level >= 0 && level < 63 ? fullWidth >> level : 0;
    const int64_t levelHeight = level >= 0 && level < 63 ? fullHeight >> level : 0;
    const int64_t across = levelWidth > 0 ? (levelWidth - 1) / m_blockWidth + 1 : 0;
    const int64_t down = levelHeight > 0 ? (levelHeight - 1) / m_blockHeight + 1 : 0;

    if (column >= across || row >= down) {
        // Wholly outside the level's grid: nothing to ask the plug-in for.
        ZeroBuffers();
    } else {
        // A block across the right or bottom edge: what lies beyond the image reads as 0 in
        // every band, whatever the plug-in leaves there.
        if ((column + 1) * m_blockWidth > levelWidth || (row + 1) * m_blockHeight > levelHeight)
            ZeroBuffers();
        m_request.level = level;
        m_request.reserved = 0;
        m_request.column = column;
        m_request.row = row;
        m_request.blockWidth = m_blockWidth;
        m_request.blockHeight = m_blockHeight;
        m_request.bandList = &m_bandList;
        const int ok = m_read ? ov::CallPluginRead(m_read, m_file, m_item, m_document, m_layer, &m_request) : 0;
        if (!ok) {
            // A failed read is not data: serve zeros and try again on the next request.
            ZeroBuffers();
            m_lastLevel = -1;
            m_lastColumn = m_lastRow = -1;
            return;
        }
    }
    m_lastLevel = level;
    m_lastColumn = column;
    m_lastRow = row;
}

char* CRasterReadSource::GetBlock(int band, int level, int64_t column, int64_t row)
{
    // The lock is taken in every case, so that the caller's ReleaseBlock always balances.
    Lock();
    if (column < 0 || row < 0 || band < 0 || static_cast<size_t>(band) >= m_buffers.size())
        return nullptr;
    ReadRequest(level, column, row);
    return m_buffers[static_cast<size_t>(band)].get();
}

void CRasterReadSource::ReleaseBlock(int, int, int64_t, int64_t)
{
    (m_file ? m_file->GetThreadEvents() : &m_ownLock)->Unlock();
}

int CRasterReadSource::ReadBlock(int band, int level, int64_t column, int64_t row, void* destination)
{
    if (!destination || band < 0 || static_cast<size_t>(band) >= m_buffers.size())
        return 0;
    COV_ThreadEvents* lock = Lock();
    const size_t bytes = m_bufferSizes[static_cast<size_t>(band)];
    if (column < 0 || row < 0) {
        std::memset(destination, 0, bytes);
    } else {
        ReadRequest(level, column, row);
        std::memcpy(destination, m_buffers[static_cast<size_t>(band)].get(), bytes);
    }
    lock->Unlock();
    return 1;
}

uint32_t CRasterReadSource::GetBlockSize(int band) const
{
    return m_info && band >= 0 && band < m_info->GetBandCount() ? m_info->GetBlockInfo(band).blockBytes : 0;
}

uint32_t CRasterReadSource::GetPixelSize(int band) const
{
    return m_info && band >= 0 && band < m_info->GetBandCount() ? m_info->GetPixelSize(band) : 0;
}

int64_t CRasterReadSource::GetBlockRect(int64_t divisorMinusOne, const COV_Rect64* pixels, COV_Rect64* blocks) const
{
    if (!pixels || !blocks)
        return 0;
    const int64_t divisor = divisorMinusOne >= 0 ? divisorMinusOne + 1 : 1;
    blocks->left = pixels->left / divisor / m_blockWidth;
    blocks->right = pixels->right / divisor / m_blockWidth;
    blocks->top = pixels->top / divisor / m_blockHeight;
    blocks->bottom = pixels->bottom / divisor / m_blockHeight;
    return blocks->bottom;
}
