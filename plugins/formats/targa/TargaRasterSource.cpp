/*
 * Serves a raster layer to the TGA writer block by block. The constructor fixes a list that maps
 * each output channel to a raster band or to -1, and the later queries and reads go through that
 * list. ReadBlock() fills missing channels with zeros, reads levels the raster has directly and
 * has SampleLevel() build the others from level 0. Progress and cancellation are handled along the
 * way, during the level-0 reads of the first channel.
 */
#include "TargaRasterSource.h"

#include <algorithm>
#include <cstring>

#include "context/Document.h"
#include "context/MainFrame.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/Raster.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"

TgaRasterSource::TgaRasterSource(Ckor_Raster* raster, bool alpha)
    : m_raster(raster)
{
    COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
    const int count = info ? info->GetBandCount() : 0;
    // A null raster or one without bands leaves the list empty and the sizes 0. RasterBand() does
    // not check its index, so callers must stay below BandCount().
    if (count <= 0)
        return;
    m_width = raster->GetWidth();
    m_height = raster->GetHeight();
    m_blockWidth = raster->GetBlockWidth();
    m_blockHeight = raster->GetBlockHeight();
    m_editMode = raster->IsModeEdit() != 0;
    if (m_editMode) {
        // The cast relies on edit mode, so it must stay inside this branch.
        const CRaster* store = static_cast<CRasterChif*>(raster)->GetStore();
        m_levels = store ? std::max(1, store->GetLevelCount()) : 1;
    }

    Ckor_RasterViewBand* view = raster->GetViewBand();
    // Turns a band number outside the raster into -1, which is later read as zeros instead of
    // being passed to the raster.
    const auto valid = [count](int band) { return band >= 0 && band < count ? band : -1; };
    const bool grey = raster->GetColorMode() == OV_COLOR_GRAY || (view && view->GetCount() == 1);
    // The alpha band the view shows, else band 3 where the raster has one; none gives the writer
    // its opaque 255.
    int alphaBand = -1;
    if (alpha) {
        alphaBand = valid(view ? view->alphaGetBand() : -1);
        if (alphaBand < 0 && count > 3)
            alphaBand = 3;
    }
    if (grey) {
        const int band = valid(view ? view->GetBand(0) : 0);
        // Alpha has to be the fourth channel, so the grey band is repeated to fill the three
        // before it: grey band 0 with alpha band 3 gives {0, 0, 0, 3}, without alpha just {0}.
        if (alphaBand >= 0)
            m_bands = {band, band, band, alphaBand};
        else
            m_bands = {band};
        return;
    }
    for (int channel = 0; channel < 3; ++channel)
        m_bands.push_back(valid(view ? view->GetBand(channel) : channel));
    if (alphaBand >= 0)
        m_bands.push_back(alphaBand);
}

uint32_t TgaRasterSource::PixelType(int band) const
{
    const int b = RasterBand(band);
    // A missing channel counts as bytes with a display range of 0 to 255, which agrees with the
    // zeros ReadBlock() writes for it.
    return b < 0 ? OV_PIXEL_UCHAR : static_cast<uint32_t>(m_raster->GetPixelType(b));
}

double TgaRasterSource::DisplayMinimum(int band) const
{
    const int b = RasterBand(band);
    return b < 0 ? 0.0 : m_raster->GetImageInfo()->GetBand(b)->displayMinimum;
}

double TgaRasterSource::DisplayMaximum(int band) const
{
    const int b = RasterBand(band);
    return b < 0 ? 255.0 : m_raster->GetImageInfo()->GetBand(b)->displayMaximum;
}

void TgaRasterSource::WatchProgress(Ckor_MainFrame* frame, Ckor_Document* first, Ckor_Document* second)
{
    m_frame = frame;
    m_documents[0] = first;
    m_documents[1] = second;
    // Both counts round up to include partial edge blocks: 1000 x 600 pixels in 256 x 256 blocks
    // make 4 x 3 = 12 blocks, about 8.33 percent each.
    const int64_t across = m_blockWidth ? (m_width + m_blockWidth - 1) / m_blockWidth : 0;
    const int64_t down = m_blockHeight ? (m_height + m_blockHeight - 1) / m_blockHeight : 0;
    m_step = across * down > 0 ? 100.0 / static_cast<double>(across * down) : 0.0;
}

void TgaRasterSource::Step()
{
    if (m_frame) {
        m_frame->IncreaseProgress(m_step);
        // The flag is only ever set, so a cancellation sticks. ReadBlock() still delivers its
        // block; the caller learns of it through Cancelled().
        if (m_frame->CheckCanceledSignal())
            m_cancelled = true;
    }
    for (Ckor_Document* document : m_documents)
        if (document && document->GetCanceledSignal()->load())
            m_cancelled = true;
}

bool TgaRasterSource::HasLevel(int level) const
{
    // A raster read through its file asks the reader for any level; the edit store keeps the
    // levels it built.
    return !m_editMode || level < m_levels;
}

bool TgaRasterSource::ReadBlock(int band, int level, int64_t column, int64_t row, void* buffer)
{
    const int b = RasterBand(band);
    const size_t bytes = static_cast<size_t>(m_blockWidth) * m_blockHeight * static_cast<size_t>(ov::PixelSize(PixelType(band)));
    // Counting one channel at one level makes the steps add up to 100 when each of its blocks is
    // read once.
    if (band == 0 && level == 0)
        Step();
    if (b < 0) {
        std::memset(buffer, 0, bytes);
        return true;
    }
    if (level > 0 && !HasLevel(level))
        return SampleLevel(b, level, column, row, static_cast<uint8_t*>(buffer));
    m_raster->ReadBlockGrad(static_cast<uint32_t>(b), static_cast<uint32_t>(level), column, row, buffer);
    return true;
}

bool TgaRasterSource::SampleLevel(int rasterBand, int level, int64_t column, int64_t row, uint8_t* buffer)
{
    const int64_t bw = m_blockWidth;
    const int64_t bh = m_blockHeight;
    const size_t ps = static_cast<size_t>(m_raster->GetPixelSize(rasterBand));
    const size_t blockBytes = static_cast<size_t>(bw * bh) * ps;
    // Pixels past the right and bottom edges are skipped by the loops below and keep this zero.
    std::memset(buffer, 0, blockBytes);
    // The level-0 blocks of one block row that the sampled columns meet, read once per row.
    const int64_t firstX = (column * bw) << level;
    // With 256-pixel blocks, level 2 and column 1, the samples run from x = 1024 to 2044, so they
    // meet blocks 4 to 7 and use slots 0 to 3.
    const int64_t firstBlock = firstX / bw;
    std::vector<std::vector<uint8_t>> loaded;
    int64_t loadedRow = -1;
    for (int64_t y = 0; y < bh; ++y) {
        const int64_t fy = (row * bh + y) << level;
        if (fy >= m_height)
            break;
        const int64_t sourceRow = fy / bh;
        // Source rows only grow with y, so blocks of an earlier row are not needed again and can
        // be dropped.
        if (sourceRow != loadedRow) {
            loaded.clear();
            loadedRow = sourceRow;
        }
        for (int64_t x = 0; x < bw; ++x) {
            const int64_t fx = (column * bw + x) << level;
            if (fx >= m_width)
                break;
            const size_t slot = static_cast<size_t>(fx / bw - firstBlock);
            if (slot >= loaded.size())
                loaded.resize(slot + 1);
            // An empty vector marks a block not yet read; one read serves all samples that fall in
            // it.
            if (loaded[slot].empty()) {
                loaded[slot].assign(blockBytes, 0);
                m_raster->ReadBlockGrad(static_cast<uint32_t>(rasterBand), 0, fx / bw, sourceRow, loaded[slot].data());
            }
            std::memcpy(buffer + static_cast<size_t>(y * bw + x) * ps,
                        loaded[slot].data() + static_cast<size_t>((fy % bh) * bw + fx % bw) * ps, ps);
        }
    }
    return true;
}
