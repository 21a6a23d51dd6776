#pragma once
// The writer's pixels from a raster layer: the bands its view shows (grey, or red, green and
// blue), with the alpha band when the output keeps one, each block through the band's display
// curve. The source never changes the raster: no view band is reassigned for the save.

#include <cstdint>
#include <string>
#include <vector>

#include "TargaWriter.h"

class Ckor_Document;
class Ckor_MainFrame;
class Ckor_Raster;

class TgaRasterSource : public TgaPixelSource {
public:
    // `alpha`: the output has four bytes per pixel (32-bit pixels or 32-bit map entries).
    TgaRasterSource(Ckor_Raster* raster, bool alpha);

    int64_t Width() const override { return m_width; }
    int64_t Height() const override { return m_height; }
    int BandCount() const override { return static_cast<int>(m_bands.size()); }
    uint32_t BlockWidth() const override { return m_blockWidth; }
    uint32_t BlockHeight() const override { return m_blockHeight; }
    uint32_t PixelType(int band) const override;
    double DisplayMinimum(int band) const override;
    double DisplayMaximum(int band) const override;
    bool ReadBlock(int band, int level, int64_t column, int64_t row, void* buffer) override;
    bool Cancelled() override { return m_cancelled; }

    // Progress over the level-0 blocks of the first band, with the frame's Esc check after each
    // and the documents' cancel flags; without a frame only the flags are watched.
    void WatchProgress(Ckor_MainFrame* frame, Ckor_Document* first, Ckor_Document* second);

    // The raster band read for a source band; -1 for a channel without a band (read as 0).
    int RasterBand(int band) const { return m_bands[static_cast<size_t>(band)]; }

private:
    // Level `level` sampled from level-0 blocks, every 2^level-th pixel, for an edit store that
    // keeps fewer levels.
    bool SampleLevel(int rasterBand, int level, int64_t column, int64_t row, uint8_t* buffer);
    bool HasLevel(int level) const;
    void Step();

    Ckor_Raster* m_raster;
    std::vector<int> m_bands;
    int64_t m_width = 0;
    int64_t m_height = 0;
    uint32_t m_blockWidth = 0;
    uint32_t m_blockHeight = 0;
    int m_levels = 1;
    bool m_editMode = false;

    Ckor_MainFrame* m_frame = nullptr;
    Ckor_Document* m_documents[2] = {nullptr, nullptr};
    double m_step = 0.0;
    bool m_cancelled = false;
};
