#pragma once
// The read-through source of a raster layer that is not in edit mode: every block is fetched
// from the file through the format plug-in's OV_Read. One buffer per band; one OV_Read fills
// the block of every band, and the last block read is remembered, so that the other bands of
// the same block cost nothing.
//
// Reads of one file are serialised by the file description's block-read lock, which GetBlock
// takes and ReleaseBlock gives back: a caller releases every block it got, also a null one,
// before it asks for the next. The lock is not re-entrant.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Rect.h"
#include "raster/FileInfo.h"

class COV_ImageInfo;
class Ckor_Document;
class Ckor_LayerObject;

class CRasterReadSource {
public:
    // `layer` is the raster layer object handed to the plug-in; `description` is the layer's
    // own image description, which the source reads and whose band records it completes;
    // `document` is the document that held the layer at creation (normally none).
    CRasterReadSource(Ckor_LayerObject* layer, COV_ImageInfo* description, Ckor_Document* document = nullptr);
    ~CRasterReadSource();
    CRasterReadSource(const CRasterReadSource&) = delete;
    CRasterReadSource& operator=(const CRasterReadSource&) = delete;

    // The plug-in module (a dlopen handle), the file description and the item; resolves the
    // module's "OV_Read" (none when the module is null or lacks it).
    void SetModule(void* module, COV_FileInfo* file, int item);
    // The block size Init gives the bands unless the format fixes one (128 x 128 at first).
    void SetBlockSize(uint32_t width, uint32_t height)
    {
        m_blockWidth = width;
        m_blockHeight = height;
    }
    // The description is replaced when the layer takes a new one; Init must run again.
    void SetImageInfo(COV_ImageInfo* description) { m_info = description; }

    // Prepares the source for the description: names unnamed bands "Канал_<n>", gives every
    // band band 0's block size (the format's when it fixes one, else the source's), and makes
    // one zeroed buffer per band. 0 when there is no description or the format's fixed block is
    // empty or of 2^31 bytes or more for some band; the layer then does not open.
    int Init();

    // Calls the plug-in's "OV_Prepare" for the item under the block-read lock; its result (0
    // when the module has none). No block may be held meanwhile.
    int Prepare();

    // The band's buffer holding the block; null for a negative column or row or a band outside
    // the description. Always leaves the block-read lock held: call ReleaseBlock after it.
    char* GetBlock(int band, int level, int64_t column, int64_t row);
    void ReleaseBlock(int band, int level, int64_t column, int64_t row);
    // Copies the band's block to `destination` under the lock (zeros for a negative column or
    // row). 1, or 0 for a band outside the description or a null destination.
    int ReadBlock(int band, int level, int64_t column, int64_t row, void* destination);

    uint32_t GetBlockSize(int band) const;
    uint32_t GetPixelSize(int band) const;
    uint32_t GetBlockWidth() const { return m_blockWidth; }
    uint32_t GetBlockHeight() const { return m_blockHeight; }
    // The blocks that cover a pixel rectangle: x divided by (divisorMinusOne + 1) and then by
    // the block width, y likewise by the block height. Returns the last value computed.
    int64_t GetBlockRect(int64_t divisorMinusOne, const COV_Rect64* pixels, COV_Rect64* blocks) const;
    void FreeBuffers();

    COV_FileInfo* GetFileInfo() const { return m_file; }
    int GetItem() const { return m_item; }

private:
    // Fetches a block into the buffers; the caller holds the block-read lock.
    void ReadRequest(int level, int64_t column, int64_t row);
    void ZeroBuffers();
    COV_ThreadEvents* Lock();

    uint32_t m_blockWidth = 128;
    uint32_t m_blockHeight = 128;
    std::vector<std::unique_ptr<char[]>> m_buffers;
    std::vector<uint32_t> m_bufferSizes;
    OV_READ_PROC m_read = nullptr;
    void* m_module = nullptr;
    COV_FileInfo* m_file = nullptr;
    int m_item = 0;
    std::vector<int32_t> m_bandIndices;
    std::vector<void*> m_bufferPointers;
    RE_BAND_LIST m_bandList{0, nullptr, nullptr};
    RE_READ_REQUEST m_request{};
    int m_lastLevel = -1;
    int64_t m_lastRow = -1;
    int64_t m_lastColumn = -1;
    Ckor_Document* m_document;
    Ckor_LayerObject* m_layer;
    COV_ImageInfo* m_info;
    // Guards the buffers while no file description is set.
    COV_ThreadEvents m_ownLock;
};
