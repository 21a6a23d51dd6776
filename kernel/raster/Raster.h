#pragma once
// The edit store of a raster layer: every pixel of every band at every pyramid level in one
// paged memory, cut into blocks of one size. The layer's image description is its schema; the
// store writes back into it the default band names, the block size and each band's position
// in the memory.
//
// Blocks are lent one per level of a band at a time (LockBlock / UnlockBlock); a block must be
// given back before the same level can lend another, also to the same thread.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/Rect.h"
#include "core/VirtualMem.h"
#include "raster/RasterImage.h"

class COV_ImageInfo;
class Ckor_MainFrame;

namespace ov {
class RasterProgress;
}

class CRaster {
public:
    // `description` is the layer's own image description (not owned); `mainFrame` gives the
    // program's texts; `progress` (may be null) shows progress and status texts and cancels.
    CRaster(COV_ImageInfo* description, Ckor_MainFrame* mainFrame = nullptr, ov::RasterProgress* progress = nullptr);
    virtual ~CRaster();
    CRaster(const CRaster&) = delete;
    CRaster& operator=(const CRaster&) = delete;

    // An empty folder leaves the current one.
    void SetTempDir(const std::string& folder);
    const std::string& GetTempDir() const { return m_tempDir; }
    void SetBlockSize(int width, int height);
    Ckor_VirtualMem* GetVirtualMem() { return &m_memory; }
    void SetImageInfo(COV_ImageInfo* description) { m_info = description; }
    void SetProgress(ov::RasterProgress* progress) { m_progress = progress; }

    // Builds the store from the image description (discarding earlier pixels). Mode 0 keeps
    // the memory in RAM when it fits, else in a file. 1 or 0.
    int Init(int memoryMode);
    int IsReady() const { return m_ready; }

    // The block's first byte with the level's lock held, or null (outside the level: without
    // the lock). A level above the last means the last. A band outside the bands throws
    // std::out_of_range.
    char* LockBlock(int band, int level, int64_t column, int64_t row);
    void UnlockBlock(int band, int level, int64_t column, int64_t row);
    // Whole-block copies under the block lock; nothing for a null buffer, a band or a level
    // outside the store.
    void ReadBlock(int band, int level, int64_t column, int64_t row, void* destination);
    void WriteBlock(int band, int level, int64_t column, int64_t row, const void* source, int flush);
    // One pixel; 0 for a level or a position outside the band. A band outside throws.
    int ReadPixel(int band, int level, int64_t x, int64_t y, void* destination);

    // Fills a band (-1: all) at a level (-1: all) with the value, or with each band's
    // background value when `value` is null. 0 for a band outside -1 .. count - 1 or a failure.
    int FillBackground(int band, int level, const double* value);

    // Rebuild the coarser levels after level 0 changed over a pixel rectangle, the whole image
    // or a block range; 0 when cancelled or for a band at or above the band count. Levels
    // firstLevel .. lastLevel only, when given: a caller that has rebuilt the finer ones over
    // parts of the range goes on from there.
    int UpdateRect(int band, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int progress, int firstLevel = 1,
                   int lastLevel = std::numeric_limits<int>::max());
    int UpdateAll(int band, int progress);
    int UpdatePyramid(int band, int64_t c0, int64_t r0, int64_t c1, int64_t r1, int progress, int firstLevel = 1,
                      int lastLevel = std::numeric_limits<int>::max());

    // The blocks of band 0's level 0 that cover a pixel rectangle, cut to the last block
    // column and row. Throws std::out_of_range without bands.
    void GetViewBlocks(int64_t divisorMinusOne, const COV_Rect64* pixels, COV_Rect64* blocks);

    // The memory a band needs: its levels' spaces, at least one block across and down each; -1
    // when it does not fit 63 bits.
    int64_t GetLevelSize(const RE_BAND_IMAGE_INFO& band) const;

    int GetBandCount() const { return m_bandCount; }
    int GetLevelCount() const { return m_levelCount; }
    int64_t GetWidth() const { return m_width; }
    int64_t GetHeight() const { return m_height; }
    int GetBlockWidth() const { return m_blockWidth; }
    int GetBlockHeight() const { return m_blockHeight; }
    const COV_Rect64& GetBlockRect() const { return m_blockRect; }
    CRasterImage* GetImage(int band) const
    {
        return band >= 0 && band < static_cast<int>(m_images.size()) ? m_images[static_cast<size_t>(band)].get() : nullptr;
    }

    // A text of the program's string table (UTF-8); the known text when the table lacks it.
    std::string LoadText(int id) const;

private:
    CRasterImage& Band(int band) const;
    // Rebuilds bands first..last without progress, several at once; 0 when one of them failed.
    int UpdateBandsOnThreads(int first, int last, int64_t c0, int64_t r0, int64_t c1, int64_t r1, int firstLevel,
                             int lastLevel);
    int ClampLevel(const CRasterImage& image, int level) const;

    int m_ready = 0;
    std::string m_tempDir;
    COV_Rect64 m_blockRect;
    CVirtualMem m_memory;
    int64_t m_width = 0;
    int64_t m_height = 0;
    int m_bandCount = 0;
    int m_blockWidth = 128;
    int m_blockHeight = 128;
    int m_levelCount = 0;
    std::vector<std::unique_ptr<CRasterImage>> m_images;
    Ckor_MainFrame* m_mainFrame;
    ov::RasterProgress* m_progress;
    COV_ImageInfo* m_info;
};
