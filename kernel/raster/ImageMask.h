#pragma once
// The neighbourhood windows of a raster band for filters that work block by block: for one band
// at one pyramid level a slot keeps the block being processed with enough neighbouring blocks
// to cover a radius r, extends the image past its edges by repeating the nearest image pixel,
// and copies out the (2r + 1) x (2r + 1) window around any pixel of that block. Each raster
// layer owns one mask (Ckor_Raster::GetImageMask) with any number of independent slots.
//
// A slot index outside 0..count - 1, or a slot that has not been started, makes every call do
// nothing (null, 0).

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Rect.h"
#include "platform/Dib.h"

class CRasterChif;

// One slot.
class CImageMaskItem {
public:
    CImageMaskItem() = default;
    ~CImageMaskItem() { End(); }
    CImageMaskItem(const CImageMaskItem&) = delete;
    CImageMaskItem& operator=(const CImageMaskItem&) = delete;

    int Start(CRasterChif* raster, int band, int level, int r);
    void SetBlock(int64_t column, int64_t row);
    int GetMask(int x, int y, unsigned char* out) const;
    void End();
    bool IsIdle() const { return !m_buffer; }

    CRasterChif* m_raster = nullptr;
    int32_t m_band = 0;
    int32_t m_level = 0;
    int32_t m_blockBytes = 0;
    int32_t m_radius = 0;
    int32_t m_window = 0;          // 2r + 1
    int32_t m_windowRowBytes = 0;  // (2r + 1) x pixel size
    int32_t m_blockRowBytes = 0;
    int32_t m_pixelSize = 0;
    int32_t m_blockWidth = 0;
    int32_t m_blockHeight = 0;
    int32_t m_bufferRowBytes = 0;
    int32_t m_bx = 0;              // neighbouring blocks needed on each side
    int32_t m_by = 0;
    int32_t m_bufferWidth = 0;     // pixels
    int32_t m_bufferHeight = 0;
    int32_t m_blocksAcross = 0;    // in the buffer: 2 bx + 1
    int32_t m_blocksDown = 0;
    std::unique_ptr<unsigned char[]> m_buffer;
    std::unique_ptr<unsigned char[]> m_work;
    int64_t m_column = 0;          // the centre block
    int64_t m_row = 0;
    COV_Rect64 m_loaded{-1000000, -1000000, -1000000, -1000000};
    int64_t m_levelAcross = 0;
    int64_t m_levelDown = 0;
    int64_t m_startX = 0;          // where the centre block begins in the buffer
    int64_t m_startY = 0;
    std::vector<COV_Point64> m_outside;

private:
    unsigned char* BlockAt(int64_t column, int64_t row) const;
    void MoveOverlap(const COV_Rect64& needed);
    void LoadBlock(int64_t column, int64_t row, const COV_Rect64& needed);
    void FillOutside(const COV_Point64& block, const COV_Rect64& needed);
};

class Ckor_ImageMask {
public:
    explicit Ckor_ImageMask(CRasterChif* raster = nullptr)
        : m_raster(raster)
    {
    }
    ~Ckor_ImageMask() { Remove(); }
    Ckor_ImageMask(const Ckor_ImageMask&) = delete;
    Ckor_ImageMask& operator=(const Ckor_ImageMask&) = delete;

    // Frees every slot and makes n idle ones (n below 0 counts as 0).
    void Init(int n);
    // Sizes the slot for the band, level and radius and allocates its buffers. 1; 0 (the slot
    // idle) for a bad slot or band, a negative radius, or buffers that cannot be had.
    int Start(int slot, int band, int level, int r);
    // Makes the block the centre and loads its neighbourhood; nothing for a block outside the
    // level.
    void SetBlock(int slot, int64_t column, int64_t row);
    // The window around pixel (x, y) of the centre block: 2r + 1 packed rows of (2r + 1) pixels.
    // Nothing for x or y outside the block.
    void GetMask(int slot, int x, int y, unsigned char* out);
    // The buffer: the centre block with its neighbourhood, rows of buffer row bytes.
    unsigned char* GetImage(int slot);
    // Buffer width and height in pixels.
    ov::SIZE GetImageSize(int slot);
    // Where in slot 0's buffer the window of the centre block's pixel (0, 0) begins.
    ov::POINT GetStartPoint();
    void End(int slot);
    void Remove();
    int GetCount() const { return m_count; }

    void SetRaster(CRasterChif* raster) { m_raster = raster; }

private:
    CImageMaskItem* Slot(int slot);

    CRasterChif* m_raster;
    int32_t m_count = 0;
    std::unique_ptr<CImageMaskItem[]> m_slots;
};
