#pragma once
// One band of the edit store with all its pyramid levels, level 0 (full resolution) first;
// the levels follow one another in the store's paged memory from the band's position on.

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "raster/BandRecord.h"
#include "raster/RasterBand.h"

class CRaster;
class Ckor_VirtualMem;

namespace ov {
class RasterProgress;
}

class CRasterImage {
public:
    CRasterImage(CRaster* owner, ov::RasterProgress* progress);
    ~CRasterImage();
    CRasterImage(const CRasterImage&) = delete;
    CRasterImage& operator=(const CRasterImage&) = delete;

    // Takes size, name, roles and pixel type from the band record and makes the levels: all
    // pyramid levels when `pyramid` is set, else level 0 alone.
    int Init(Ckor_VirtualMem* memory, const RE_BAND_IMAGE_INFO& band, int pyramid);
    void SetBlockSize(int width, int height);

    // Each with the level first; a level outside the band does nothing, or gives null or 0.
    char* LockBlock(int level, int64_t column, int64_t row);
    void UnlockBlock(int level, int64_t column, int64_t row);
    void ReadBlock(int level, int64_t column, int64_t row, void* destination);
    void WriteBlock(int level, int64_t column, int64_t row, const void* source, int flush);
    int ReadPixel(int level, int64_t x, int64_t y, void* destination);

    // Fills one level (-1: every level) with the value in the band's pixel type; 0 for a level
    // outside -1 .. count - 1, a failed allocation or a cancel.
    int Fill(int level, double value);
    // Rebuilds levels 1 .. n - 1 (or firstLevel .. lastLevel of them) over level-0 blocks
    // c0..c1 x r0..r1.
    int UpdatePyramid(int64_t c0, int64_t r0, int64_t c1, int64_t r1, int progress, int firstLevel = 1,
                      int lastLevel = std::numeric_limits<int>::max());

    int GetLevelCount() const { return static_cast<int>(m_levels.size()); }
    CRasterBand* GetLevel(int level) const
    {
        return level >= 0 && level < GetLevelCount() ? m_levels[static_cast<size_t>(level)].get() : nullptr;
    }
    int64_t GetWidth() const { return m_width; }
    int64_t GetHeight() const { return m_height; }
    int GetPixelType() const { return m_pixelType; }
    int GetPixelSize() const { return m_pixelSize; }
    int64_t GetAcross() const { return m_across; }
    int64_t GetDown() const { return m_down; }
    int64_t GetTotalBlocks() const { return m_blocks; }
    const std::string& GetName() const { return m_name; }
    uint32_t GetRole() const { return m_role; }

private:
    CRaster* m_owner;
    Ckor_VirtualMem* m_memory = nullptr;
    int64_t m_blocks = 0;  // over all levels
    int64_t m_width = 0;
    int64_t m_height = 0;
    int m_pixelType = OV_PIXEL_UCHAR;
    int m_pixelSize = 1;
    int m_levelCount = 0;
    int m_blockWidth = 64;
    int m_blockHeight = 64;
    int64_t m_across = 0;
    int64_t m_down = 0;
    int64_t m_total = 0;
    std::string m_name = "Noname";  // UTF-8
    uint32_t m_role = OV_BAND_COLOR;
    std::vector<std::unique_ptr<CRasterBand>> m_levels;
    ov::RasterProgress* m_progress;
};
