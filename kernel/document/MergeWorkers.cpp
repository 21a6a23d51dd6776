// The two merge workers: source rasters and text-item pictures blended into a raster target
// block by block. Values travel through each band's display range, normalised to 0..1; every
// value is clamped there (a value outside the display range, a zero-width range and a non-finite
// value would otherwise reach blend formulas that assume 0..1, and the integer writers wrap), and
// the written value is clamped to what the band's pixel type holds.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "context/Document.h"
#include "context/Kor.h"
#include "context/MainFrame.h"
#include "core/RandomSeq.h"
#include "document/LayerMerge.h"
#include "document/MergeBuffer.h"
#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"
#include "raster/PixelTypes.h"
#include "raster/RasterChif.h"
#include "raster/RasterProcs.h"
#include "raster/ViewBand.h"

namespace {

bool PositiveFinite(double v)
{
    return std::isfinite(v) && v > 0.0;
}

double Clamp01(double v)
{
    if (!(v > 0.0))  // also NaN
        return 0.0;
    return v < 1.0 ? v : 1.0;
}

// The normalised value of a band: 0..1, a non-finite value or a zero-width range counting 0.
double Normalise(double value, double minimum, double maximum)
{
    const double width = maximum - minimum;
    if (!std::isfinite(value) || !std::isfinite(width) || width == 0.0)
        return 0.0;
    return Clamp01((value - minimum) / width);
}

// The upper-left corner of a georeference as the position of a point pixel.
struct PointGrid {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
};

PointGrid PointGridOf(const CGeoInfo& geo)
{
    PointGrid g{geo.upperLeftX, geo.upperLeftY, geo.pixelWidth, geo.pixelHeight};
    if (geo.pixelKind == OV_PIXEL_AREA) {
        g.x -= geo.pixelWidth / 2;
        g.y += geo.pixelHeight / 2;
    }
    return g;
}

PointGrid LowerRightPoint(const CGeoInfo& geo)
{
    PointGrid g{geo.lowerRightX, geo.lowerRightY, geo.pixelWidth, geo.pixelHeight};
    if (geo.pixelKind == OV_PIXEL_AREA) {
        g.x -= geo.pixelWidth / 2;
        g.y += geo.pixelHeight / 2;
    }
    return g;
}

// (v - origin) / size + 0.5, truncated and kept within lo..hi (a mapping is clamped only where
// the caller clips a range; per pixel the caller tests the raw quotient).
int64_t MapClamped(double q, int64_t lo, int64_t hi)
{
    if (!(q > static_cast<double>(lo)))
        return lo;
    if (!(q < static_cast<double>(hi)))
        return hi;
    return static_cast<int64_t>(q);
}

// The index of a quotient when it lands in 0..size-1 (between -1 and 0 truncates to 0); -1
// otherwise.
int64_t Index(double q, int64_t size)
{
    if (!(q > -1.0) || !(q < static_cast<double>(size)))
        return -1;
    return static_cast<int64_t>(q);
}

struct BandAccess {
    int band = -1;
    RasterGetValueProc get = nullptr;
    RasterSetValueProc set = nullptr;
    double displayMinimum = 0.0;
    double displayMaximum = 0.0;
    double typeMinimum = 0.0;
    double typeMaximum = 0.0;
    bool integer = false;
    int slot = -1;  // the target's lent block among the unique bands
};

BandAccess AccessOf(COV_ImageInfo* info, int band)
{
    BandAccess a;
    a.band = band;
    if (band < 0 || band >= info->GetBandCount())
        return a;
    const RE_BAND_IMAGE_INFO& b = *info->GetBand(band);
    a.get = CRasterPROCS::PointerGetValueProc(static_cast<int>(b.pixelType), 0);
    a.set = CRasterPROCS::PointerSetValueProc(static_cast<int>(b.pixelType), 0);
    a.displayMinimum = b.displayMinimum;
    a.displayMaximum = b.displayMaximum;
    const ov::PixelRange range = ov::DefaultRange(b.pixelType);
    a.typeMinimum = range.minimum;
    a.typeMaximum = range.maximum;
    a.integer = b.pixelType >= OV_PIXEL_UCHAR && b.pixelType <= OV_PIXEL_LONG;
    return a;
}

// The target's channels and alpha band, the blocks lent for one block position, the
// read-blend-write of one pixel.
class TargetPixels {
public:
    bool Init(Ckor_Raster* target, bool alphaOnlyWhenShown)
    {
        m_target = target;
        auto* chif = static_cast<CRasterChif*>(target);
        COV_ImageInfo* info = chif->Info();
        if (!info || info->GetBandCount() < 1 || !info->GetGeoInfoA())
            return false;
        Ckor_RasterViewBand* view = target->GetViewBand();
        m_mode = info->GetColorMode();
        if (m_mode < OV_COLOR_GRAY || m_mode > OV_COLOR_CMYK)
            m_mode = OV_COLOR_RGB;
        m_channelCount = std::min(view->GetCount(), 4);
        for (int i = 0; i < m_channelCount; ++i)
            m_channels[i] = AccessOf(info, view->GetBand(i));
        const int alpha = view->alphaGetBand();
        if (alpha >= 0 && (!alphaOnlyWhenShown || view->alphaIsShow()))
            m_alpha = AccessOf(info, alpha);
        auto slotOf = [this](BandAccess& a) {
            if (!a.get)
                return;
            auto it = std::find(m_bands.begin(), m_bands.end(), a.band);
            a.slot = static_cast<int>(it - m_bands.begin());
            if (it == m_bands.end())
                m_bands.push_back(a.band);
        };
        for (int i = 0; i < m_channelCount; ++i)
            slotOf(m_channels[i]);
        slotOf(m_alpha);
        if (m_bands.empty())
            return false;
        m_blocks.assign(m_bands.size(), nullptr);
        m_width = info->GetWidth(0);
        m_height = info->GetHeight(0);
        m_blockWidth = static_cast<int64_t>(target->GetBlockWidth());
        m_blockHeight = static_cast<int64_t>(target->GetBlockHeight());
        m_grid = PointGridOf(*info->GetGeoInfoA());
        return m_width > 0 && m_height > 0 && m_blockWidth > 0 && m_blockHeight > 0 && PositiveFinite(m_grid.width) &&
               PositiveFinite(m_grid.height) && std::isfinite(m_grid.x) && std::isfinite(m_grid.y);
    }

    // Lends the blocks of every band used; false (nothing lent) when one is missing.
    bool Take(int64_t column, int64_t row)
    {
        for (size_t i = 0; i < m_bands.size(); ++i) {
            m_blocks[i] = reinterpret_cast<unsigned char*>(
                m_target->Get_lpBlock(static_cast<uint32_t>(m_bands[i]), 0, column, row));
            if (!m_blocks[i]) {
                m_target->ReleaseLPBlock(static_cast<uint32_t>(m_bands[i]), 0, column, row);
                for (size_t j = 0; j < i; ++j)
                    m_target->ReleaseLPBlock(static_cast<uint32_t>(m_bands[j]), 0, column, row);
                return false;
            }
        }
        m_column = column;
        m_row = row;
        return true;
    }
    void Give()
    {
        for (size_t i = 0; i < m_bands.size(); ++i)
            m_target->ReleaseLPBlock(static_cast<uint32_t>(m_bands[i]), 0, m_column, m_row);
    }

    // Sets up the destination pixel's procedures for the blend mode.
    void PrepareBlend(int blendMode, RASTER_BLEND_DATA* d) const
    {
        const bool hls = blendMode >= 13 && blendMode <= 16;
        d->convertIn = CRasterPROCS::PointerConvertProc(m_mode, hls ? OV_COLOR_HLS : m_mode);
        d->convertBack = CRasterPROCS::PointerConvertProc(hls ? OV_COLOR_HLS : m_mode, m_mode);
        d->colorMode = m_mode;
        d->channelCount = m_channelCount;
        d->random = nullptr;
    }

    // Blends the source pixel into target pixel `index` of the lent blocks.
    void Blend(uint32_t index, RASTER_BLEND_DATA* d, RASTER_BLEND_DATA* s, RasterBlendProc blend) const
    {
        for (int i = 0; i < 4; ++i)
            d->channel[i] = 0.0;
        for (int i = 0; i < m_channelCount; ++i)
            d->channel[i] = Read(m_channels[i], index);
        d->alpha = m_alpha.get ? Read(m_alpha, index) : 1.0;
        blend(d, s);
        for (int i = 0; i < m_channelCount; ++i)
            Write(m_channels[i], index, d->channel[i]);
        if (m_alpha.get)
            Write(m_alpha, index, d->alpha);
    }

    int GetMode() const { return m_mode; }
    int64_t Width() const { return m_width; }
    int64_t Height() const { return m_height; }
    int64_t BlockWidth() const { return m_blockWidth; }
    int64_t BlockHeight() const { return m_blockHeight; }
    const PointGrid& Grid() const { return m_grid; }

private:
    double Read(const BandAccess& a, uint32_t index) const
    {
        uint32_t i = index;
        return Normalise(a.get(m_blocks[static_cast<size_t>(a.slot)], i), a.displayMinimum, a.displayMaximum);
    }
    void Write(const BandAccess& a, uint32_t index, double component) const
    {
        double v = a.displayMinimum + (a.displayMaximum - a.displayMinimum) * Clamp01(component);
        if (a.integer)
            v = std::clamp(v, a.typeMinimum, a.typeMaximum);
        uint32_t i = index;
        a.set(m_blocks[static_cast<size_t>(a.slot)], i, v);
    }

    Ckor_Raster* m_target = nullptr;
    int m_mode = OV_COLOR_RGB;
    int m_channelCount = 0;
    BandAccess m_channels[4];
    BandAccess m_alpha;
    std::vector<int> m_bands;
    std::vector<unsigned char*> m_blocks;
    int64_t m_column = 0;
    int64_t m_row = 0;
    int64_t m_width = 0;
    int64_t m_height = 0;
    int64_t m_blockWidth = 0;
    int64_t m_blockHeight = 0;
    PointGrid m_grid;
};

// Esc through the main frame, and the document's cancel flag.
class CancelWatch {
public:
    CancelWatch(CKOR* kor, Ckor_Document* document)
        : m_frame(kor ? kor->GetMainFrame() : nullptr)
        , m_flag(document ? document->GetCanceledSignal() : nullptr)
    {
    }
    bool Cancelled() const { return m_cancelled || (m_flag && m_flag->load() != 0); }
    // The main frame's Esc check after a block; an answer of 1 stops the worker.
    void Check()
    {
        if (m_frame && m_frame->CheckCanceledSignal() == 1)
            m_cancelled = true;
    }
    Ckor_MainFrame* Frame() const { return m_frame; }

private:
    Ckor_MainFrame* m_frame;
    std::atomic<int>* m_flag;
    bool m_cancelled = false;
};

struct SourceBand {
    BandAccess access;
    int64_t blockWidth = 0;
    int64_t blockHeight = 0;
    uint32_t blockBytes = 0;
    unsigned char* block = nullptr;
    int64_t column = -1;
    int64_t row = -1;
};

}  // namespace

namespace ov {

int MergeRasterOntoRaster(CKOR* kor, Ckor_LayerObject* sourceObject, Ckor_Raster* target, int blendMode,
                          double opacity, int progress)
{
    auto* source = dynamic_cast<CRasterChif*>(sourceObject);
    if (!source || !target || !target->IsModeEdit() || static_cast<Ckor_Raster*>(source) == target)
        return 0;
    COV_ImageInfo* sourceInfo = source->Info();
    if (!sourceInfo || sourceInfo->GetBandCount() < 1 || !sourceInfo->GetGeoInfoA())
        return 0;
    TargetPixels pixels;
    if (!pixels.Init(target, false))
        return 0;
    // The source's georeference as point pixels (a copy: the source keeps its own).
    const CGeoInfo sourceGeo(*sourceInfo->GetGeoInfoA());
    const PointGrid s = PointGridOf(sourceGeo);
    const PointGrid sLow = LowerRightPoint(sourceGeo);
    if (!PositiveFinite(s.width) || !PositiveFinite(s.height) || !std::isfinite(s.x) || !std::isfinite(s.y) ||
        !std::isfinite(sLow.x) || !std::isfinite(sLow.y))
        return 0;
    const PointGrid& t = pixels.Grid();
    const int64_t sourceWidth = sourceInfo->GetWidth(0);
    const int64_t sourceHeight = sourceInfo->GetHeight(0);
    if (sourceWidth < 1 || sourceHeight < 1)
        return 0;

    // The overlap in target pixels, clipped to the target.
    const double c0 = (s.x - t.x) / t.width + 0.5;
    const double c1 = (sLow.x - t.x) / t.width + 0.5;
    const double r0 = (t.y - s.y) / t.height + 0.5;
    const double r1 = (t.y - sLow.y) / t.height + 0.5;
    const int64_t firstColumn = MapClamped(std::min(c0, c1), 0, pixels.Width() - 1);
    const int64_t lastColumn = MapClamped(std::max(c0, c1), 0, pixels.Width() - 1);
    const int64_t firstRow = MapClamped(std::min(r0, r1), 0, pixels.Height() - 1);
    const int64_t lastRow = MapClamped(std::max(r0, r1), 0, pixels.Height() - 1);
    if (std::max(c0, c1) < 0 || std::min(c0, c1) >= static_cast<double>(pixels.Width()) || std::max(r0, r1) < 0 ||
        std::min(r0, r1) >= static_cast<double>(pixels.Height()))
        return 1;  // nothing of the source lands in the target

    // The source's shown channels and alpha band.
    Ckor_RasterViewBand* view = source->GetViewBand();
    int sourceMode = sourceInfo->GetColorMode();
    if (sourceMode < OV_COLOR_GRAY || sourceMode > OV_COLOR_CMYK)
        sourceMode = OV_COLOR_RGB;
    const int channelCount = std::min(view->GetCount(), 4);
    std::vector<SourceBand> bands;
    int channelBand[4] = {-1, -1, -1, -1};
    int alphaBand = -1;
    auto addBand = [&](int band) {
        for (size_t i = 0; i < bands.size(); ++i)
            if (bands[i].access.band == band)
                return static_cast<int>(i);
        if (band < 0 || band >= sourceInfo->GetBandCount())
            return -1;
        SourceBand b;
        b.access = AccessOf(sourceInfo, band);
        const RE_BLOCK_INFO block = sourceInfo->GetBlockInfo(band);
        b.blockWidth = block.width;
        b.blockHeight = block.height;
        b.blockBytes = source->GetBlockSize(static_cast<uint32_t>(band));
        if (b.blockWidth < 1 || b.blockHeight < 1 || b.blockBytes == 0)
            return -1;
        bands.push_back(b);
        return static_cast<int>(bands.size() - 1);
    };
    for (int i = 0; i < channelCount; ++i)
        channelBand[i] = addBand(view->GetBand(i));
    alphaBand = addBand(view->alphaGetBand());
    if (bands.empty())
        return 0;

    // The block buffer: a slot per band read for one pixel at least.
    uint32_t slotSize = 0;
    for (const SourceBand& b : bands)
        slotSize = std::max(slotSize, b.blockBytes);
    const uint64_t total = static_cast<uint64_t>(sourceInfo->GetBandCount() + (alphaBand >= 0 ? 1 : 0)) * slotSize;
    CMergeBuffer buffer;
    if (!buffer.Init(total, slotSize, static_cast<int>(bands.size())))
        return 0;

    RASTER_BLEND_DATA d{};
    RASTER_BLEND_DATA sp{};
    pixels.PrepareBlend(blendMode, &d);
    const bool hls = blendMode >= 13 && blendMode <= 16;
    sp.convertIn = CRasterPROCS::PointerConvertProc(sourceMode, hls ? OV_COLOR_HLS : pixels.GetMode());
    sp.convertBack = sp.convertIn;
    sp.colorMode = sourceMode;
    sp.channelCount = channelCount;
    fncMath::Cfnc_RandomSeqD random;
    sp.random = &random;
    const RasterBlendProc blend = CRasterPROCS::GetBlendingFunction(blendMode);
    const double opacity01 = Clamp01(opacity);

    const int64_t bw = pixels.BlockWidth();
    const int64_t bh = pixels.BlockHeight();
    const int64_t firstBlockColumn = firstColumn / bw;
    const int64_t lastBlockColumn = lastColumn / bw;
    const int64_t firstBlockRow = firstRow / bh;
    const int64_t lastBlockRow = lastRow / bh;
    const double blockCount =
        static_cast<double>((lastBlockColumn - firstBlockColumn + 1) * (lastBlockRow - firstBlockRow + 1));
    CancelWatch cancel(kor, source->GetDocument());
    Ckor_MainFrame* frame = cancel.Frame();

    for (int64_t blockRow = firstBlockRow; blockRow <= lastBlockRow && !cancel.Cancelled(); ++blockRow) {
        for (int64_t blockColumn = firstBlockColumn; blockColumn <= lastBlockColumn && !cancel.Cancelled();
             ++blockColumn) {
            if (!pixels.Take(blockColumn, blockRow))
                continue;
            if (blendMode == 1)
                random.BuildRandomArray(static_cast<int>(bw * bh));
            for (SourceBand& b : bands)
                b.column = b.row = -1;
            const int64_t y0 = std::max(firstRow, blockRow * bh);
            const int64_t y1 = std::min(lastRow, blockRow * bh + bh - 1);
            const int64_t x0 = std::max(firstColumn, blockColumn * bw);
            const int64_t x1 = std::min(lastColumn, blockColumn * bw + bw - 1);
            for (int64_t y = y0; y <= y1; ++y) {
                const double my = t.y - static_cast<double>(y) * t.height;
                const int64_t sy = Index((s.y - my) / s.height + 0.5, sourceHeight);
                if (sy < 0)
                    continue;
                for (int64_t x = x0; x <= x1; ++x) {
                    const double mx = t.x + static_cast<double>(x) * t.width;
                    const int64_t sx = Index((mx - s.x) / s.width + 0.5, sourceWidth);
                    if (sx < 0)
                        continue;
                    // The source blocks of this pixel; a change of block fetches them all again
                    // under a new pin.
                    bool moved = false;
                    for (const SourceBand& b : bands)
                        if (sx / b.blockWidth != b.column || sy / b.blockHeight != b.row)
                            moved = true;
                    if (moved) {
                        buffer.NextPixel();
                        bool ok = true;
                        for (SourceBand& b : bands) {
                            b.column = sx / b.blockWidth;
                            b.row = sy / b.blockHeight;
                            b.block = buffer.Find(b.column, b.row, b.access.band);
                            if (!b.block) {
                                b.block = buffer.Store(b.column, b.row, b.access.band);
                                if (!b.block) {
                                    ok = false;
                                    break;
                                }
                                source->ReadBlock(static_cast<uint32_t>(b.access.band), 0, b.column, b.row, b.block);
                            }
                        }
                        if (!ok) {
                            for (SourceBand& b : bands)
                                b.column = b.row = -1;
                            continue;
                        }
                    }
                    for (int i = 0; i < 4; ++i)
                        sp.channel[i] = 0.0;
                    for (int i = 0; i < channelCount; ++i) {
                        if (channelBand[i] < 0)
                            continue;
                        SourceBand& b = bands[static_cast<size_t>(channelBand[i])];
                        uint32_t index = static_cast<uint32_t>((sy % b.blockHeight) * b.blockWidth + sx % b.blockWidth);
                        sp.channel[i] = Normalise(b.access.get(b.block, index), b.access.displayMinimum,
                                                  b.access.displayMaximum);
                    }
                    if (alphaBand >= 0) {
                        SourceBand& b = bands[static_cast<size_t>(alphaBand)];
                        uint32_t index = static_cast<uint32_t>((sy % b.blockHeight) * b.blockWidth + sx % b.blockWidth);
                        sp.alpha = Normalise(b.access.get(b.block, index), b.access.displayMinimum,
                                             b.access.displayMaximum) *
                                   opacity01;
                    } else {
                        sp.alpha = opacity01;
                    }
                    pixels.Blend(static_cast<uint32_t>((y - blockRow * bh) * bw + (x - blockColumn * bw)), &d, &sp,
                                 blend);
                }
            }
            pixels.Give();
            if (progress && frame)
                frame->IncreaseProgress(100.0 / blockCount);
            cancel.Check();
        }
    }
    buffer.Free();
    return cancel.Cancelled() ? 2 : 1;
}

int MergeTextOntoRaster(CKOR* kor, TextMergeSource* source, Ckor_Raster* target, int blendMode, double opacity,
                        int progress)
{
    if (!source || !target || !target->IsModeEdit())
        return 0;
    TargetPixels pixels;
    if (!pixels.Init(target, true))
        return 0;
    const PointGrid& t = pixels.Grid();
    CancelWatch cancel(kor, source->GetDocument());
    Ckor_MainFrame* frame = cancel.Frame();
    const int count = source->GetItemCount();
    const int levels = count >= 2 ? count - 1 : 0;
    if (progress && frame && levels > 0)
        frame->StartProgress(levels);

    RASTER_BLEND_DATA d{};
    RASTER_BLEND_DATA sp{};
    pixels.PrepareBlend(blendMode, &d);
    const bool hls = blendMode >= 13 && blendMode <= 16;
    sp.convertIn = CRasterPROCS::PointerConvertProc(OV_COLOR_RGB, hls ? OV_COLOR_HLS : pixels.GetMode());
    sp.convertBack = sp.convertIn;
    sp.colorMode = OV_COLOR_RGB;
    sp.channelCount = 3;
    fncMath::Cfnc_RandomSeqD random;
    sp.random = &random;
    const RasterBlendProc blend = CRasterPROCS::GetBlendingFunction(blendMode);
    const double opacity01 = Clamp01(opacity);
    const int64_t bw = pixels.BlockWidth();
    const int64_t bh = pixels.BlockHeight();

    for (int n = 0; n < count && !cancel.Cancelled(); ++n) {
        TextMergeItem item;
        if (!source->GetItem(n, &item) || !item.bits || item.width < 1 || item.height < 1)
            continue;
        if (!PositiveFinite(item.pixelWidth) || !PositiveFinite(item.pixelHeight) || !std::isfinite(item.left) ||
            !std::isfinite(item.top) || !std::isfinite(item.right) || !std::isfinite(item.bottom))
            continue;
        // The item's range in target pixels: from the upper-left corner's pixel to the one
        // before the lower-right corner's, clipped to the target.
        const double qc0 = (item.left - t.x) / t.width + 0.5;
        const double qc1 = (item.right - t.x) / t.width + 0.5;
        const double qr0 = (t.y - item.top) / t.height + 0.5;
        const double qr1 = (t.y - item.bottom) / t.height + 0.5;
        const double limit = 4.0e18;
        if (!(std::fabs(qc0) < limit && std::fabs(qc1) < limit && std::fabs(qr0) < limit && std::fabs(qr1) < limit))
            continue;
        int64_t ca = static_cast<int64_t>(qc0);
        int64_t cb = static_cast<int64_t>(qc1) - 1;
        int64_t ra = static_cast<int64_t>(qr0);
        int64_t rb = static_cast<int64_t>(qr1) - 1;
        if (ca > cb)
            std::swap(ca, cb);
        if (ra > rb)
            std::swap(ra, rb);
        ca = std::max<int64_t>(ca, 0);
        ra = std::max<int64_t>(ra, 0);
        cb = std::min(cb, pixels.Width() - 1);
        rb = std::min(rb, pixels.Height() - 1);
        if (ca > cb || ra > rb)
            continue;
        const int64_t firstBlockColumn = ca / bw;
        const int64_t lastBlockColumn = cb / bw;
        const int64_t firstBlockRow = ra / bh;
        const int64_t lastBlockRow = rb / bh;
        const double blockCount =
            static_cast<double>((lastBlockColumn - firstBlockColumn + 1) * (lastBlockRow - firstBlockRow + 1));
        const size_t rowBytes = static_cast<size_t>(item.width) * 4;
        for (int64_t blockRow = firstBlockRow; blockRow <= lastBlockRow && !cancel.Cancelled(); ++blockRow) {
            for (int64_t blockColumn = firstBlockColumn; blockColumn <= lastBlockColumn && !cancel.Cancelled();
                 ++blockColumn) {
                if (!pixels.Take(blockColumn, blockRow))
                    continue;
                if (blendMode == 1)
                    random.BuildRandomArray(static_cast<int>(bw * bh));
                const int64_t y0 = std::max(ra, blockRow * bh);
                const int64_t y1 = std::min(rb, blockRow * bh + bh - 1);
                const int64_t x0 = std::max(ca, blockColumn * bw);
                const int64_t x1 = std::min(cb, blockColumn * bw + bw - 1);
                for (int64_t y = y0; y <= y1; ++y) {
                    const double my = t.y - static_cast<double>(y) * t.height;
                    const double qr = (item.top - my) / item.pixelHeight + 0.5;
                    if (!(qr < static_cast<double>(item.height)))
                        continue;
                    const int64_t imageRow = qr > 0.0 ? static_cast<int64_t>(qr) : 0;
                    const uint8_t* row =
                        item.bits + static_cast<size_t>(item.height - 1 - imageRow) * rowBytes;
                    for (int64_t x = x0; x <= x1; ++x) {
                        const double mx = t.x + static_cast<double>(x) * t.width;
                        const double qc = (mx - item.left) / item.pixelWidth + 0.5;
                        if (!(qc < static_cast<double>(item.width)))
                            continue;
                        const int64_t imageColumn = qc > 0.0 ? static_cast<int64_t>(qc) : 0;
                        const uint8_t* p = row + static_cast<size_t>(imageColumn) * 4;
                        sp.channel[0] = p[2] / 255.0;
                        sp.channel[1] = p[1] / 255.0;
                        sp.channel[2] = p[0] / 255.0;
                        sp.channel[3] = 0.0;
                        sp.alpha = p[3] / 255.0 * opacity01;
                        pixels.Blend(static_cast<uint32_t>((y - blockRow * bh) * bw + (x - blockColumn * bw)), &d,
                                     &sp, blend);
                    }
                }
                pixels.Give();
                if (progress && frame)
                    frame->IncreaseProgress(100.0 / blockCount);
                cancel.Check();
            }
        }
    }
    if (progress && frame && levels > 0)
        frame->EndProgress(levels);
    return cancel.Cancelled() ? 2 : 1;
}

}  // namespace ov
