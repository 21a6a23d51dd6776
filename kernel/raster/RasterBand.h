#pragma once
// One pyramid level of one band in the edit store: whole blocks of one size in row order
// inside the store's paged memory, lent out one at a time under the level's block lock.

#include <cstdint>
#include <memory>
#include <mutex>

#include "core/VMStream.h"
#include "context/EventLock.h"
#include "raster/BandRecord.h"

class CRasterImage;
class Ckor_VirtualMem;

namespace ov {
class RasterProgress;

// Bytes a level of `width` x `height` pixels takes in paged memory: its whole blocks rounded up
// to the allocation granularity. With `atLeastOneBlock` an empty level still counts one block
// across and one down. 0 when the sizes make no sense; -1 when the bytes do not fit 63 bits.
int64_t LevelSpace(int64_t width, int64_t height, int64_t blockWidth, int64_t blockHeight, int pixelSize,
                   bool atLeastOneBlock);
}  // namespace ov

class CRasterBand {
public:
    CRasterBand(CRasterImage* owner, int level, ov::RasterProgress* progress);
    ~CRasterBand();
    CRasterBand(const CRasterBand&) = delete;
    CRasterBand& operator=(const CRasterBand&) = delete;

    // Takes size and pixel type from the level's record and places the level at the record's
    // position in the memory.
    int Init(Ckor_VirtualMem* memory, const RE_BAND_IMAGE_INFO& levelRecord);
    void SetBlockSize(int width, int height);

    // The block's first byte, with the level's block lock held until UnlockBlock; null at once,
    // without the lock, for a block outside the level. Null with the lock held when the block
    // cannot be mapped.
    char* LockBlock(int64_t column, int64_t row);
    char* LockBlock(int64_t index);
    // Releases the lock; nothing for a block outside the level.
    void UnlockBlock(int64_t column, int64_t row);
    void UnlockBlock(int64_t index);

    void ReadBlock(int64_t column, int64_t row, void* destination);
    void WriteBlock(int64_t column, int64_t row, const void* source, int flush);
    // One pixel through a stream of its own, without the block lock; 0 outside the level.
    // The stream stays open between calls (the cursor readout reads a pixel per band at every
    // mouse move), so that its window into the memory is made once, not per pixel.
    int ReadPixel(int64_t x, int64_t y, void* destination);

    // Rebuilds blocks c0..c1 x r0..r1 of this level from the finer level: each pixel (X, Y)
    // takes the finer pixel (2X, 2Y), from whichever finer block holds it. 0 when cancelled.
    int BuildFromFiner(int64_t c0, int64_t c1, int64_t r0, int64_t r1, CRasterBand* finer, int progress,
                       double step);

    int64_t GetWidth() const { return m_width; }
    int64_t GetHeight() const { return m_height; }
    int64_t GetAcross() const { return m_across; }
    int64_t GetDown() const { return m_down; }
    int64_t GetTotal() const { return m_total; }
    int64_t GetOffset() const { return m_offset; }
    int64_t GetLevelBytes() const { return m_levelBytes; }
    int GetBlockBytes() const { return m_blockBytes; }
    int GetBlockWidth() const { return m_blockWidth; }
    int GetBlockHeight() const { return m_blockHeight; }
    int GetLastColumnWidth() const { return m_lastColumnWidth; }
    int GetLastRowHeight() const { return m_lastRowHeight; }
    int GetPixelSize() const { return m_pixelSize; }
    int GetLevel() const { return m_level; }
    int64_t GetStreamPageSize() const { return m_stream ? m_stream->GetPageSize() : 0; }

private:
    bool Contains(int64_t column, int64_t row) const
    {
        return column >= 0 && column < m_across && row >= 0 && row < m_down;
    }
    void SetStreamPage();

    std::unique_ptr<Ckor_VMStream> m_stream;
    CRasterImage* m_owner;
    CEventLock m_lock;
    int64_t m_levelBytes = 0;
    int64_t m_width = 0;
    int64_t m_height = 0;
    int m_pixelType = OV_PIXEL_UCHAR;
    int m_pixelSize = 1;
    int m_blockWidth = 64;
    int m_blockHeight = 64;
    int m_lastColumnWidth = 0;
    int m_lastRowHeight = 0;
    int m_blockBytes = 0;
    int64_t m_across = 0;
    int64_t m_down = 0;
    int64_t m_total = 0;
    int64_t m_offset = 0;
    int m_rowBytes = 0;
    Ckor_VirtualMem* m_memory = nullptr;
    // ReadPixel's stream, made at the first call after Init; its own lock lets readers of
    // other threads take turns without holding the block lock.
    std::mutex m_pixelMutex;
    std::unique_ptr<Ckor_VMStream> m_pixelStream;
    ov::RasterProgress* m_progress;
    int m_level;
};
