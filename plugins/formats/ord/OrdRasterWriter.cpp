// Writes a raster layer: the layer item, one band item with its blocks and statistics per band
// of every stored level, then the layer-wide items and the attributes.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "OrdItems.h"
#include "OrdStrings.h"
#include "context/Kor.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "platform/ByteIO.h"
#include "platform/Cp1251.h"
#include "raster/FileInfo.h"
#include "raster/Gradient.h"
#include "raster/Histogram.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"

namespace {

// The pixel size of one stored level and the block size it is cut into. The reduced levels differ
// from the full image only in width and height; they keep its block size.
struct LevelGeometry {
    int64_t width;
    int64_t height;
    uint32_t blockWidth;
    uint32_t blockHeight;
};

// Divides rounding up, so a partly filled last block still counts: 1000 pixels in blocks of 256
// give (1000 + 255) / 256 = 4. A divisor of 0 gives 0, which means no blocks rather than a
// division by zero.
int64_t Ceil(int64_t a, int64_t b)
{
    return b > 0 ? (a + b - 1) / b : 0;
}

// Does nothing when there is no main frame, so callers need not test for one.
void SetPane(ORD_FILE_STATE& state, const std::string& text)
{
    if (Ckor_MainFrame* frame = OrdMainFrame(state))
        frame->SetMessageBarText(text, 3);
}

// Appends items at the current end of the output. Each item takes its position first, passes it to
// LinkNext with the caller's cell, then writes header and payload. Siblings must share one cell,
// which starts at 0 for a new list. Results are combined as "write && ok", with the write on the
// left, so that it still runs after an earlier failure and the layout keeps its sizes.
class Writer {
public:
    Writer(ORD_FILE_STATE& s, COV_ImageInfo* info, Ckor_Raster* raster)
        : m_s(s)
        , m_info(info)
        , m_raster(raster)
        , m_frame(OrdMainFrame(s))
    {
    }

    // Writes the header, a 32-bit block count, one record per block and then the blocks row by
    // row. The records go out before the blocks, so their offsets are worked out in advance and
    // hold only if the loop below writes the same number of bytes in the same order. Returns false
    // on a failed write or on cancelling.
    bool Blocks(int band, int level, const LevelGeometry& g, uint64_t* parent)
    {
        {
            std::string text = OrdString(IDS_ORD_WRITE_IMAGE);
            text += ": ";
            text += OrdString(IDS_ORD_PYRAMID);
            text += " " + std::to_string(level) + " " + OrdString(IDS_ORD_BAND) + " " + std::to_string(band);
            SetPane(m_s, text);
        }
        const uint64_t p = m_s.out.Tell();
        m_s.LinkNext(parent, p);
        // The third argument is 0 because this item has no children. Band and SubImage pass the
        // position just behind their payload there, which is where their first child is written.
        bool ok = m_s.WriteItemHeader("Image Blocks", ORD_KIND_BLOCKS, 0, p + kOrdItemHeaderSize);
        const int64_t nx = Ceil(g.width, g.blockWidth);
        const int64_t ny = Ceil(g.height, g.blockHeight);
        const auto count = static_cast<uint32_t>(static_cast<uint64_t>(nx) * static_cast<uint64_t>(ny));
        // The size depends on the band but not on the level. Blocks at the right and bottom edge
        // are stored at this full size too, which is why a single size serves all records.
        const uint32_t B = m_raster->GetBlockSize(static_cast<uint32_t>(band));
        ok = m_s.out.Write(&count, 4) && ok;
        ORD_BLOCK_RECORD record;
        record.width = g.blockWidth;
        record.height = g.blockHeight;
        record.size = B;
        // The first block lies behind the header, the count and the whole table: with 12 blocks
        // that is 4 bytes plus 12 records after the header. Each later record is B further on.
        record.offset = p + kOrdItemHeaderSize + 4 + kOrdBlockRecordSize * static_cast<uint64_t>(count);
        std::vector<uint8_t> table;
        table.reserve(std::min<size_t>(count, 65536) * kOrdBlockRecordSize);
        for (uint32_t k = 0; k < count; ++k) {
            uint8_t bytes[kOrdBlockRecordSize];
            EncodeOrdRecord(record, bytes);
            table.insert(table.end(), bytes, bytes + sizeof(bytes));
            record.offset += B;
            // Flushing in portions keeps the memory for the table bounded on a large raster. With
            // 70000 blocks, 65536 records go out here and the other 4464 after the loop.
            if (table.size() >= 65536 * kOrdBlockRecordSize) {
                ok = m_s.out.Write(table.data(), table.size()) && ok;
                table.clear();
            }
        }
        ok = m_s.out.Write(table.data(), table.size()) && ok;

        // One blocks item is worth 100 units of progress, shared out by rows: 4 rows add 25 each.
        // The lower bound of 1 avoids dividing by zero when there are no rows.
        const double step = 100.0 / static_cast<double>(std::max<int64_t>(ny, 1));
        const bool edit = m_raster->IsModeEdit() != 0;
        for (int64_t row = 0; row < ny; ++row) {
            for (int64_t column = 0; column < nx; ++column) {
                if (edit) {
                    const char* block = m_raster->Get_lpBlock(static_cast<uint32_t>(band), static_cast<uint32_t>(level), column, row);
                    // A block the paged memory cannot give is a failed write; its place is
                    // still filled so that the blocks after it stay where their records say.
                    if (block)
                        ok = m_s.out.Write(block, B) && ok;
                    else
                        ok = m_s.out.WriteZeros(B) && false;
                    // Pairs with Get_lpBlock above and must stay behind the write, which still
                    // uses the pointer. It is also called when no block was returned.
                    m_raster->ReleaseLPBlock(static_cast<uint32_t>(band), static_cast<uint32_t>(level), column, row);
                } else {
                    // Relies on Band having grown the scratch buffer to at least B bytes before
                    // calling Blocks.
                    m_raster->ReadBlock(static_cast<uint32_t>(band), static_cast<uint32_t>(level), column, row, m_s.scratch.data());
                    ok = m_s.out.Write(m_s.scratch.data(), B) && ok;
                }
            }
            if (m_frame) {
                m_frame->IncreaseProgress(step);
                // Checked once per row, so a row is finished before the writer stops. The caller
                // sees the same false as for a failed write.
                if (m_frame->CheckCanceledSignal()) {
                    SetPane(m_s, "");
                    return false;
                }
            }
        }
        SetPane(m_s, "");
        return ok;
    }

    // Writes six doubles, 48 bytes, in the order of the array below.
    bool Statistics(int band, uint64_t* parent)
    {
        const uint64_t p = m_s.out.Tell();
        m_s.LinkNext(parent, p);
        bool ok = m_s.WriteItemHeader("Image Statistics", ORD_KIND_STATISTICS, 0, p + kOrdItemHeaderSize);
        const RE_BAND_IMAGE_INFO& b = *m_info->GetBand(band);
        // A copy, so that the substitution below does not alter the image information.
        RE_STATISTICS s = b.statistics;
        // Both must be exactly 0 for the display range to step in; a range of 0 to 255 is kept.
        // The other four values are never replaced.
        if (s.minimum == 0.0 && s.maximum == 0.0) {
            s.minimum = b.displayMinimum;
            s.maximum = b.displayMaximum;
        }
        const double values[6] = {s.minimum, s.maximum, s.mean, s.median, s.midRange, s.deviation};
        return m_s.out.Write(values, sizeof(values)) && ok;
    }

    // Writes the band's fixed payload and then its two children, the blocks and the statistics.
    // The fields add up to 128 + 4 + 4 + 3 * 8 + 4 = 164 bytes; kOrdBandDataSize has to agree with
    // them, since the header gives the first child's position from it.
    bool Band(int band, int level, const LevelGeometry& g, uint64_t* parent)
    {
        const uint64_t p = m_s.out.Tell();
        m_s.LinkNext(parent, p);
        // Names count from 1 while indexes count from 0, so band 0 becomes "Image Band 1".
        const std::string name = "Image Band " + std::to_string(band + 1);
        bool ok = m_s.WriteItemHeader(name.c_str(), ORD_KIND_BAND, p + kOrdItemHeaderSize + kOrdBandDataSize,
                                      p + kOrdItemHeaderSize);
        const RE_BAND_IMAGE_INFO& b = *m_info->GetBand(band);
        std::vector<uint8_t> data;
        ov::ByteWriter w(data);
        char field[128];
        std::memcpy(field, b.name, sizeof(field));
        // Ends the copy within the buffer so that strlen cannot run past it; at most 127
        // characters of the name are kept.
        field[127] = 0;
        w.WriteFixedString(std::string_view(field, std::strlen(field)), 128);
        w.U32(b.role);
        w.U32(b.pixelType);
        w.F64(b.background);
        w.F64(b.displayMinimum);
        w.F64(b.displayMaximum);
        w.I32(b.levels);
        ok = m_s.out.Write(data.data(), data.size()) && ok;
        const uint32_t need = m_raster->GetBlockSize(static_cast<uint32_t>(band));
        // The buffer only grows and is reused by later bands and levels.
        if (m_s.scratch.size() < need)
            m_s.scratch.assign(need, 0);
        uint64_t children = 0;
        ok = Blocks(band, level, g, &children) && ok;
        // The statistics follow even when the blocks failed.
        ok = Statistics(band, &children) && ok;
        return ok;
    }

    // Writes one reduced level: 24 bytes of geometry, then a band item for each band. It stops at
    // the first band that fails.
    bool SubImage(int level, const LevelGeometry& g, uint64_t* parent)
    {
        const uint64_t p = m_s.out.Tell();
        m_s.LinkNext(parent, p);
        const std::string name = "SubImage " + std::to_string(level);
        bool ok = m_s.WriteItemHeader(name.c_str(), ORD_KIND_SUBIMAGE, p + kOrdItemHeaderSize + kOrdSubImageDataSize,
                                      p + kOrdItemHeaderSize);
        std::vector<uint8_t> data;
        ov::ByteWriter w(data);
        w.I64(g.width);
        w.I64(g.height);
        w.U32(g.blockWidth);
        w.U32(g.blockHeight);
        ok = m_s.out.Write(data.data(), data.size()) && ok;
        // A cell of its own keeps this level's bands in a separate list from the layer's children.
        uint64_t children = 0;
        for (int b = 0; ok && b < m_info->GetBandCount(); ++b)
            ok = Band(b, level, g, &children) && ok;
        return ok;
    }

    // Writes an item without children whose payload is already complete in memory.
    bool Simple(const char* name, uint32_t kind, const std::vector<uint8_t>& data, uint64_t* parent)
    {
        const uint64_t p = m_s.out.Tell();
        m_s.LinkNext(parent, p);
        bool ok = m_s.WriteItemHeader(name, kind, 0, p + kOrdItemHeaderSize);
        return m_s.out.Write(data.data(), data.size()) && ok;
    }

    // The item is written even without a view; each channel then holds band -1 and is not shown.
    bool ViewBands(uint64_t* parent)
    {
        Ckor_RasterViewBand* view = m_raster->GetViewBand();
        std::vector<uint8_t> data;
        ov::ByteWriter w(data);
        w.U32(kOrdViewChannels);
        for (uint32_t c = 0; c < kOrdViewChannels; ++c) {
            w.I32(view ? view->GetBand(static_cast<int>(c)) : -1);
            w.I32(view ? view->IsShowBand(static_cast<int>(c)) : 0);
        }
        return Simple("View Bands", ORD_KIND_VIEW_BANDS, data, parent);
    }

    bool PrintResolution(uint64_t* parent)
    {
        std::vector<uint8_t> data;
        ov::ByteWriter w(data);
        w.U32(m_info->resolutionUnit);
        w.F64(m_info->resolutionX);
        w.F64(m_info->resolutionY);
        return Simple("Print Resolution", ORD_KIND_PRINT_RESOLUTION, data, parent);
    }

    // Stores the count and 4 bytes per colour, so 256 colours take 4 + 1024 bytes. The caller has
    // checked that the colours exist.
    bool Palette(const tagGRADIENT_DATA& g, uint64_t* parent)
    {
        std::vector<uint8_t> data;
        ov::ByteWriter w(data);
        w.U32(g.colorCount);
        w.WriteBytes(g.colors, static_cast<size_t>(g.colorCount) * 4);
        return Simple("Palette", ORD_KIND_PALETTE, data, parent);
    }

    // Each record is a bin count, six statistics and 8 bytes per bin: 256 bins take 4 + 48 + 2048
    // = 2100 bytes. Missing statistics are stored as an empty record so that the layout does not
    // change.
    bool Histogram(Ckor_Histogram& histogram, uint64_t* parent)
    {
        std::vector<uint8_t> data;
        ov::ByteWriter w(data);
        const uint32_t count = histogram.GetCount();
        w.U32(count);
        for (uint32_t b = 0; b < count; ++b) {
            const uint64_t* counts = histogram.GetHistogramData(b);
            // A record whose counters could not be had is stored without bins rather than
            // announcing bins that are not there.
            const uint32_t n = counts ? histogram.GetHistogramSize(b) : 0;
            const RE_STATISTICS* st = histogram.GetStatistics(b);
            const RE_STATISTICS s = st ? *st : RE_STATISTICS{};
            w.U32(n);
            for (double v : {s.minimum, s.maximum, s.mean, s.median, s.midRange, s.deviation})
                w.F64(v);
            if (n)
                w.WriteBytes(counts, static_cast<size_t>(n) * 8);
        }
        return Simple("Image Histogram", ORD_KIND_HISTOGRAM, data, parent);
    }

    // Accepts null and then stores just a count of 0. A negative count is stored as 0 as well, and
    // the loop does not run.
    bool Gradient(Ckor_Gradient* gradient, uint64_t* parent)
    {
        std::vector<uint8_t> data;
        ov::ByteWriter w(data);
        const int count = gradient ? gradient->GetCount() : 0;
        w.U32(static_cast<uint32_t>(std::max(count, 0)));
        for (int i = 0; i < count; ++i) {
            const tagGRADIENT_DATA* g = gradient->GetGradientData(i);
            // A missing record still writes its range and a level count of 0, so the number of
            // records matches the count announced.
            const uint32_t n = g && g->values ? g->levels : 0;
            w.F64(g ? g->minimum : 0.0);
            w.F64(g ? g->maximum : 0.0);
            w.U32(n);
            if (n)
                w.WriteBytes(g->values, static_cast<size_t>(n) * 8);
        }
        return Simple("Image Gradient", ORD_KIND_GRADIENT, data, parent);
    }

private:
    // Borrowed, like the pointers below; all must outlive the writer. Only the frame may be null,
    // and progress and cancelling are then skipped.
    ORD_FILE_STATE& m_s;
    COV_ImageInfo* m_info;
    Ckor_Raster* m_raster;
    Ckor_MainFrame* m_frame;
};

}  // namespace

// Writes one layer with all its children and returns 1 on success, 0 otherwise. topLink is the
// cell shared by the layers, while the children get their own.
int WriteRasterLayer(COV_FileInfo* file, Ckor_Raster* raster, ORD_FILE_STATE& state, int index, uint64_t* topLink)
{
    auto* info = dynamic_cast<COV_ImageInfo*>(file->GetItem(index));
    // Leaves before anything is written or linked, so a refused layer adds nothing to the file.
    if (!info || !raster || info->GetBandCount() <= 0)
        return 0;
    const uint64_t p = state.out.Tell();
    state.LinkNext(topLink, p);
    const std::string name = "Layer " + std::to_string(index + 1);
    bool ok = state.WriteItemHeader(name.c_str(), ORD_KIND_RASTER, p + kOrdItemHeaderSize + kOrdLayerDataSize,
                                    p + kOrdItemHeaderSize);
    LevelGeometry g{info->GetWidth(0), info->GetHeight(0), info->GetBlockWidth(0), info->GetBlockHeight(0)};
    // If either side is missing, both come from the raster, so the two sides are never mixed from
    // different sources.
    if (g.blockWidth == 0 || g.blockHeight == 0) {
        g.blockWidth = raster->GetBlockWidth();
        g.blockHeight = raster->GetBlockHeight();
    }
    {
        std::vector<uint8_t> data;
        ov::ByteWriter w(data);
        w.I64(g.width);
        w.I64(g.height);
        w.I32(info->GetColorMode());
        w.I32(info->GetBandCount());
        w.U32(g.blockWidth);
        w.U32(g.blockHeight);
        ok = state.out.Write(data.data(), data.size()) && ok;
    }
    // The reduced levels written: halve until a level fits into one block.
    std::vector<LevelGeometry> levels;
    // The first level that fits is not stored itself. For 4096 x 3000 with blocks of 256 this
    // stores 2048 x 1500, 1024 x 750 and 512 x 375, and stops at 256 x 187.
    for (int64_t w = g.width / 2, h = g.height / 2; w > g.blockWidth || h > g.blockHeight; w /= 2, h /= 2)
        levels.push_back({w, h, g.blockWidth, g.blockHeight});
    // Every "Image Blocks" item is one stage.
    const int stages = info->GetBandCount() * (1 + static_cast<int>(levels.size()));
    Ckor_MainFrame* frame = OrdMainFrame(state);
    if (frame)
        frame->StartProgress(stages);

    Writer writer(state, info, raster);
    uint64_t children = 0;
    for (int b = 0; ok && b < info->GetBandCount(); ++b)
        ok = writer.Band(b, 0, g, &children) && ok;
    // Level 0 is the full image written above, so levels[0] is passed on as level 1.
    for (size_t l = 0; ok && l < levels.size(); ++l)
        ok = writer.SubImage(static_cast<int>(l) + 1, levels[l], &children) && ok;
    if (ok)
        ok = writer.ViewBands(&children);
    if (ok)
        ok = writer.PrintResolution(&children);
    if (ok && info->GetGeoInfoA())
        ok = WriteGeoInfo(nullptr, &children, state, info->GetGeoInfoA());
    Ckor_Histogram* histogram = raster->GetHistogram();
    if (ok && histogram && !histogram->IsEmpty())
        ok = writer.Histogram(*histogram, &children);
    Ckor_RasterViewBand* view = raster->GetViewBand();
    Ckor_Gradient* gradient = view ? view->GetGradient() : nullptr;
    // The palette is stored for gray images only and comes from the first gradient record,
    // provided that it has colours.
    if (ok && info->GetColorMode() == OV_COLOR_GRAY && gradient) {
        const tagGRADIENT_DATA* g0 = gradient->GetGradientData(0);
        if (g0 && g0->colors && g0->colorCount > 0)
            ok = writer.Palette(*g0, &children);
    }
    // Unlike the histogram, this item is written even when there is nothing to store.
    if (ok)
        ok = writer.Gradient(gradient, &children);
    // Attributes are tried even after an earlier failure or a cancel, and one that fails does not
    // stop the next; the result still stays 0.
    if (Ckor_Attributes* attributes = info->GetAttributes()) {
        const int count = attributes->GetItemsCount();
        for (int i = 0; i < count; ++i)
            ok = WriteAttribute(nullptr, &children, state, attributes, i) && ok;
    }
    SetPane(state, "");
    // There is no return between StartProgress and here, so the progress is closed on failure too.
    if (frame)
        frame->EndProgress(stages);
    return ok ? 1 : 0;
}
