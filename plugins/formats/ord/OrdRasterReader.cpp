// Reading raster layers back: the prepare step (block tables, view bands, histogram, palette,
// gradients) and the block read, which copies or subsamples the nearest stored level into the
// request's buffers through the mapping window.
//
// Every block is checked before its bytes are touched: its index must lie inside the band's
// table, its record must hold a whole block of the level's size and its bytes must lie inside
// the file. A block that fails reads as zeros and the call answers 0.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "OrdItems.h"
#include "context/Kor.h"
#include "context/LayerObject.h"
#include "raster/FileInfo.h"
#include "raster/Gradient.h"
#include "raster/Histogram.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"
#include "registry/RegisterClasses.h"

namespace {

// Borrowed pointer to the raster part of an item, which goes on owning it. Null for an index
// outside the item list or when the item's raster pointer is empty, so callers test it before use.
CORD_RasterLayer* RasterOf(ORD_FILE_STATE& s, int index)
{
    if (index < 0 || static_cast<size_t>(index) >= s.items.size())
        return nullptr;
    return s.items[static_cast<size_t>(index)]->raster.get();
}

// Builds a band's block table from the item chain below its header in two walks over the same
// chain: the first adds up the records, the second decodes them into a table of that size. False
// when there are no records or some could not be read; whatever was decoded stays in the table.
bool ReadBandBlockTable(ORD_FILE_STATE& s, CORD_ImageBand& band)
{
    // A table with entries counts as loaded, so preparing the layer again does not walk the chain
    // again.
    if (!band.blocks.empty())
        return true;
    // Counting pass.
    uint64_t total = 0;
    {
        OrdChainGuard chain(s.fileSize);
        for (uint64_t at = band.header.child; chain.Visit(at);) {
            ORD_ITEM_HEADER h;
            if (!s.ReadItemHeader(at, &h))
                break;
            // Two kinds of item carry records: a BLOCK item is one record, a BLOCKS item is a
            // 4-byte count followed by that many. A BLOCKS item of 10 and one BLOCK give a total
            // of 11. Other kinds are stepped over.
            if (h.kind == ORD_KIND_BLOCK) {
                total += 1;
            } else if (h.kind == ORD_KIND_BLOCKS) {
                uint32_t n = 0;
                if (!s.ReadAt(h.data, &n, 4))
                    break;
                total += n;
            }
            at = h.next;
        }
    }
    // No more records than the file can hold.
    total = std::min<uint64_t>(total, s.fileSize / kOrdBlockRecordSize);
    // The table stays empty here, so a later call tries the chain again.
    if (total == 0)
        return false;
    // Sized in full before the filling pass, so a record that is never reached or cannot be read
    // keeps its default value instead of shifting the ones behind it.
    band.blocks.assign(static_cast<size_t>(total), ORD_BLOCK_RECORD{});
    // Filling pass.
    bool ok = true;
    uint64_t index = 0;
    OrdChainGuard chain(s.fileSize);
    std::vector<uint8_t> bytes;
    // The test against total keeps the writes below inside the table, which may have been cut to
    // what the file can hold.
    for (uint64_t at = band.header.child; index < total && chain.Visit(at);) {
        ORD_ITEM_HEADER h;
        if (!s.ReadItemHeader(at, &h))
            break;
        if (h.kind == ORD_KIND_BLOCKS) {
            uint32_t n = 0;
            ok = s.ReadAt(h.data, &n, 4) && ok;
            // Records the file does not hold are left empty (their blocks read as zeros).
            const uint64_t take = std::min<uint64_t>({n, total - index, s.Left(h.data + 4) / kOrdBlockRecordSize});
            bytes.resize(static_cast<size_t>(take * kOrdBlockRecordSize));
            if (s.ReadAt(h.data + 4, bytes.data(), bytes.size())) {
                for (uint64_t k = 0; k < take; ++k)
                    DecodeOrdRecord(bytes.data() + k * kOrdBlockRecordSize, &band.blocks[static_cast<size_t>(index + k)]);
            } else {
                ok = false;
            }
            // Moves on even after a failed read, so that the records of later items still land at
            // their own block numbers.
            index += take;
        } else if (h.kind == ORD_KIND_BLOCK) {
            uint8_t one[kOrdBlockRecordSize];
            if (s.ReadAt(h.data, one, sizeof(one)))
                DecodeOrdRecord(one, &band.blocks[static_cast<size_t>(index)]);
            else
                ok = false;
            index += 1;
        }
        at = h.next;
    }
    return ok;
}

// Loads the tables of the full-size bands and of the bands of each reduced level. The read stands
// before "&& ok" so that one bad band does not stop the others from being loaded.
bool ReadBlockTables(ORD_FILE_STATE& s, CORD_RasterLayer& r)
{
    bool ok = true;
    for (CORD_ImageBand& band : r.bands)
        ok = ReadBandBlockTable(s, band) && ok;
    for (CORD_SubImage& level : r.subImages)
        for (CORD_ImageBand& band : level.bands)
            ok = ReadBandBlockTable(s, band) && ok;
    return ok;
}

// The position in viewBands is the view's slot number; the entry tells which band goes there and
// whether it is shown.
void ApplyViewBands(const CORD_RasterLayer& r, Ckor_Raster* raster)
{
    Ckor_RasterViewBand* view = raster->GetViewBand();
    if (!view)
        return;
    for (size_t i = 0; i < r.viewBands.size(); ++i) {
        view->SetBand(static_cast<int>(i), r.viewBands[i].band);
        view->ShowBand(static_cast<int>(i), r.viewBands[i].shown);
    }
}

// The item is a 4-byte count followed by 4-byte colours. They go into the first gradient's
// existing colour array, so the count must equal that array's size exactly; with any other count
// the layer keeps its palette.
void ReadPalette(ORD_FILE_STATE& s, Ckor_Raster* raster, const ORD_ITEM_HEADER& item)
{
    Ckor_RasterViewBand* view = raster->GetViewBand();
    Ckor_Gradient* gradient = view ? view->GetGradient() : nullptr;
    tagGRADIENT_DATA* g = gradient ? gradient->GetGradientData(0) : nullptr;
    if (!g || !g->colors)
        return;
    uint32_t count = 0;
    if (!s.ReadAt(item.data, &count, 4) || count != g->colorCount)
        return;
    // Read into a buffer of its own first: a failed read leaves the old colours whole.
    std::vector<uint32_t> colors(count);
    if (s.ReadAt(item.data + 4, colors.data(), colors.size() * 4))
        std::memcpy(g->colors, colors.data(), colors.size() * 4);
}

// The item is a count, then for each gradient a 20-byte head (low and high end of the range as
// doubles, number of values) and the values as doubles. Gradients taken over before a failed read
// stay changed; the 0 returned then is not looked at by PrepareRaster.
int ReadGradients(ORD_FILE_STATE& s, Ckor_Raster* raster, const ORD_ITEM_HEADER& item)
{
    Ckor_RasterViewBand* view = raster->GetViewBand();
    Ckor_Gradient* gradient = view ? view->GetGradient() : nullptr;
    uint32_t count = 0;
    if (!gradient || !s.ReadAt(item.data, &count, 4) || count == 0)
        return 0;
    uint64_t at = item.data + 4;
    // An entry takes at least its 20-byte head, so 100 bytes left allow at most 5 entries whatever
    // the count says.
    count = static_cast<uint32_t>(std::min<uint64_t>(count, s.Left(at) / 20));
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t head[20];
        // The first head that cannot be read ends the list: the ones after it cannot be found.
        if (!s.ReadAt(at, head, sizeof(head)))
            return 0;
        double lo = 0.0, hi = 0.0;
        uint32_t n = 0;
        std::memcpy(&lo, head, 8);
        std::memcpy(&hi, head + 8, 8);
        std::memcpy(&n, head + 16, 4);
        const uint64_t values = at + sizeof(head);
        tagGRADIENT_DATA* g = gradient->GetGradientData(static_cast<int>(i));
        // The curve is copied into the layer's existing array, so the number of values must match.
        // An entry that does not fit is passed over, and the walk goes on behind it.
        if (g && g->values && g->levels == n) {
            std::vector<double> curve(n);
            if (!s.ReadAt(values, curve.data(), curve.size() * 8))
                return 0;
            std::memcpy(g->values, curve.data(), curve.size() * 8);
            gradient->SetRange(static_cast<int>(i), lo, hi, 0);
            gradient->SetModify(1);
        }
        // The next head follows the values directly: with 256 values it starts 20 + 2048 = 2068
        // bytes after this one. The 64-bit factor keeps a large n from wrapping.
        at = values + 8ull * n;
    }
    return 1;
}

}  // namespace

// Decodes the item without touching a layer. All or nothing: on any failure the list is emptied
// and the answer is false, so a caller never sees half a histogram.
bool ReadHistogramItem(ORD_FILE_STATE& s, const ORD_ITEM_HEADER& item, std::vector<OrdHistogramBand>* bands)
{
    bands->clear();
    uint32_t count = 0;
    if (!s.ReadAt(item.data, &count, 4) || count == 0)
        return false;
    uint64_t at = item.data + 4;
    // Each band needs at least its 52-byte head: 4 bytes for the bin count and 48 of statistics.
    if (count > s.Left(at) / 52)
        return false;
    for (uint32_t b = 0; b < count; ++b) {
        uint8_t head[52];
        if (!s.ReadAt(at, head, sizeof(head)))
            return bands->clear(), false;
        OrdHistogramBand band;
        std::memcpy(&band.bins, head, 4);
        std::memcpy(band.statistics, head + 4, 48);
        at += sizeof(head);
        // Checked before the resize, so a damaged bin count cannot ask for more memory than the
        // rest of the file could fill.
        if (band.bins > s.Left(at) / 8)
            return bands->clear(), false;
        band.counts.resize(band.bins);
        if (!s.ReadAt(at, band.counts.data(), band.counts.size() * 8))
            return bands->clear(), false;
        at += 8ull * band.bins;
        bands->push_back(std::move(band));
    }
    return true;
}

namespace {

// The stored histogram into the layer's own. It stays only when every band of it could be read
// and it has as many bands as the kernel gives this layer's histogram: one per colour band and
// a composite one from three colour bands on. Otherwise the layer's histogram is left empty to
// be counted again. An item without bands leaves the histogram as it was.
void ReadHistogram(ORD_FILE_STATE& s, COV_ImageInfo* info, Ckor_Histogram* histogram, const ORD_ITEM_HEADER& item)
{
    // The count is read here on its own to tell an item without bands, which changes nothing, from
    // a damaged one, which empties the histogram.
    uint32_t count = 0;
    if (!histogram || !s.ReadAt(item.data, &count, 4) || count == 0)
        return;
    const int colour = info ? info->GetBandsNumber(1) : 0;
    // One colour band expects 1, two expect 2, three expect 4. Without image information the
    // result is 0, which no stored count matches at this point.
    const auto expected = static_cast<uint32_t>(colour + (colour >= 3 ? 1 : 0));
    std::vector<OrdHistogramBand> bands;
    // Init stands last in the chain, so the layer's histogram is set up anew only after the stored
    // one has passed all the other tests.
    if (!ReadHistogramItem(s, item, &bands) || bands.size() != count || count != expected || !histogram->Init(count)) {
        histogram->Empty();
        return;
    }
    for (uint32_t b = 0; b < count; ++b) {
        const OrdHistogramBand& band = bands[b];
        // The size has to be set before the data pointer is fetched; the test below then confirms
        // that the array has room for the counts to be copied.
        histogram->SetHistogramSize(b, band.bins);
        uint64_t* counts = histogram->GetHistogramData(b);
        // A band without bins has nowhere to put its counts: the histogram is not whole.
        if (!counts || histogram->GetHistogramSize(b) != band.bins) {
            histogram->Empty();
            return;
        }
        std::memcpy(counts, band.counts.data(), band.counts.size() * 8);
        if (RE_STATISTICS* st = histogram->GetStatistics(b))
            std::memcpy(st, band.statistics, sizeof(band.statistics));
    }
}

}  // namespace

// Has to run before ReadRasterBlock, which finds its blocks through the tables loaded here. View
// bands, histogram, palette and gradients are applied only when there is both a document and a
// raster layer, and trouble with them does not change the answer: that depends on the block tables
// alone.
int PrepareRaster(ORD_FILE_STATE& s, COV_FileInfo* file, int index, Ckor_Document* document, Ckor_LayerObject* layer)
{
    CORD_RasterLayer* r = RasterOf(s, index);
    if (!r)
        return 0;
    // No valid request has level -1, so the next block read chooses its level afresh.
    r->lastLevel = -1;
    r->storedLevel = -1;
    r->factor = 1.0;
    Ckor_Raster* raster = layer ? dynamic_cast<Ckor_Raster*>(layer) : nullptr;
    if (document && raster) {
        if (!r->viewBands.empty())
            ApplyViewBands(*r, raster);
        if (r->histogram)
            ReadHistogram(s, file ? dynamic_cast<COV_ImageInfo*>(file->GetItem(index)) : nullptr,
                          raster->GetHistogram(), *r->histogram);
        if (r->palette)
            ReadPalette(s, raster, *r->palette);
        if (r->gradient)
            ReadGradients(s, raster, *r->gradient);
    }
    return ReadBlockTables(s, *r) ? 1 : 0;
}

// Fills one request block for each listed band. The buffers are cleared first, then the stored
// level, the pixel range and the blocks it covers are worked out once, and each band is copied row
// by row. An answer of 0 may still come with partly filled buffers.
int ReadRasterBlock(ORD_FILE_STATE& s, COV_FileInfo* file, int index, RE_READ_REQUEST* request)
{
    auto* info = dynamic_cast<COV_ImageInfo*>(file->GetItem(index));
    CORD_RasterLayer* r = RasterOf(s, index);
    if (!info || !r || !request || !request->bandList)
        return 0;
    const RE_BAND_LIST& list = *request->bandList;
    const int64_t wb = request->blockWidth;
    const int64_t hb = request->blockHeight;
    const int infoBands = info->GetBandCount();
    bool ok = true;
    // A bad band number or missing buffer fails the call but not the other bands. Clearing up
    // front is what makes missing blocks and the area past the image edge read as zeros.
    for (int i = 0; i < list.count; ++i) {
        const int k = list.bands ? list.bands[i] : -1;
        if (k < 0 || k >= infoBands || !list.buffers || !list.buffers[i]) {
            ok = false;
            continue;
        }
        std::memset(list.buffers[i], 0, static_cast<size_t>(info->GetPixelSize(k) * wb * hb));
    }
    const int L = request->level;
    if (L < 0 || wb <= 0 || hb <= 0)
        return 0;

    // Level choice, kept while requests stay at one level.
    if (L != r->lastLevel) {
        r->lastLevel = L;
        const int stored = static_cast<int>(r->subImages.size());
        // Level 0 is the full image and level m is subImages[m - 1]. Beyond the last stored level
        // the rest is done by skipping pixels: level 5 with 3 stored levels gives m = 3,
        // storedLevel = 2 and a factor of 4. The cap of 62 keeps the factor within a signed 64-bit
        // integer.
        const int m = std::min(L, stored);
        r->storedLevel = m - 1;
        r->factor = std::ldexp(1.0, std::min(L - m, 62));
    }
    const double f = r->factor;
    const bool full = r->storedLevel < 0;
    const int64_t W = full ? r->data.width : r->subImages[static_cast<size_t>(r->storedLevel)].data.width;
    const int64_t H = full ? r->data.height : r->subImages[static_cast<size_t>(r->storedLevel)].data.height;
    const int64_t sbw = full ? r->data.blockWidth : r->subImages[static_cast<size_t>(r->storedLevel)].data.blockWidth;
    const int64_t sbh = full ? r->data.blockHeight : r->subImages[static_cast<size_t>(r->storedLevel)].data.blockHeight;
    std::vector<CORD_ImageBand>& levelBands = full ? r->bands : r->subImages[static_cast<size_t>(r->storedLevel)].bands;
    // Sizes from the file may lie near the top of the range: no sum that could overflow.
    const int64_t nx = W / sbw + (W % sbw != 0 ? 1 : 0);
    // Rounded up: 1000 rows in blocks of 256 make 3 whole blocks and a partial fourth.
    const int64_t ny = H / sbh + (H % sbh != 0 ? 1 : 0);
    const int64_t bx = request->column;
    const int64_t by = request->row;
    if (bx < 0 || by < 0 || bx >= nx || by >= ny)
        return 0;

    // The part of the request block that lies inside the level.
    const double wf = static_cast<double>(W) / f;
    const double hf = static_cast<double>(H) / f;
    const double bxw = static_cast<double>(bx) * static_cast<double>(wb);
    const double byh = static_cast<double>(by) * static_cast<double>(hb);
    // Width left at the right edge: a level 1000 wide at factor 1, request blocks of 256 and
    // column 3 start at 768, so 232 columns remain.
    const int64_t cols = bxw + static_cast<double>(wb) <= wf ? wb : std::max<int64_t>(0, static_cast<int64_t>(wf - bxw));
    const int64_t rows = byh + static_cast<double>(hb) <= hf ? hb : std::max<int64_t>(0, static_cast<int64_t>(hf - byh));
    // A block wholly past the edge is not an error; it stays zero.
    if (cols <= 0 || rows <= 0)
        return ok ? 1 : 0;
    // From here on the coordinates are pixels of the stored level, with x1 inclusive. Factor 4,
    // column 1 and 256 columns give x0 = 1024 and x1 = 2047, which are block columns 4 to 7 when
    // stored blocks are 256 wide.
    const int64_t x0 = static_cast<int64_t>(bxw * f);
    const int64_t x1 = x0 + static_cast<int64_t>(static_cast<double>(cols) * f) - 1;
    const int64_t y0 = static_cast<int64_t>(byh * f);
    // The last row actually sampled, not the end of the skipped span, so no block row is visited
    // for rows that are never copied.
    const int64_t ylast = y0 + static_cast<int64_t>(static_cast<double>(rows - 1) * f);
    const int64_t cb0 = x0 / sbw;
    const int64_t cb1 = std::min(x1 / sbw, nx - 1);
    const int64_t rb0 = y0 / sbh;
    const int64_t rb1 = std::min(ylast / sbh, ny - 1);
    const int64_t fi = static_cast<int64_t>(f);

    // One window for every block the request touches, when they lie close enough together;
    // otherwise each block finds its own.
    {
        uint64_t lo = UINT64_MAX, hi = 0;
        for (int i = 0; i < list.count; ++i) {
            const int k = list.bands ? list.bands[i] : -1;
            if (k < 0 || k >= infoBands || static_cast<size_t>(k) >= levelBands.size())
                continue;
            const std::vector<ORD_BLOCK_RECORD>& table = levelBands[static_cast<size_t>(k)].blocks;
            for (int64_t br = rb0; br <= rb1; ++br)
                for (int64_t c = cb0; c <= cb1; ++c) {
                    // Computed in 128 bits because row times blocks per row, both derived from
                    // sizes in the file, may exceed 64 bits.
                    const unsigned __int128 idx = static_cast<unsigned __int128>(br) * static_cast<uint64_t>(nx) + static_cast<uint64_t>(c);
                    if (idx >= table.size())
                        continue;
                    const ORD_BLOCK_RECORD& rec = table[static_cast<size_t>(idx)];
                    lo = std::min(lo, rec.offset);
                    hi = std::max(hi, rec.offset + rec.size);
                }
        }
        if (lo < hi && hi - lo <= kOrdMaxWindow && lo < s.fileSize && s.NeedsMapping(lo, std::min(hi, s.fileSize) - lo))
            s.MapWindow(lo);
    }

    for (int i = 0; i < list.count; ++i) {
        const int k = list.bands ? list.bands[i] : -1;
        if (k < 0 || k >= infoBands || !list.buffers || !list.buffers[i])
            continue;
        // A level that has fewer bands than the layer reads as zeros for the others.
        if (static_cast<size_t>(k) >= levelBands.size()) {
            ok = false;
            continue;
        }
        const std::vector<ORD_BLOCK_RECORD>& table = levelBands[static_cast<size_t>(k)].blocks;
        const int64_t ps = info->GetPixelSize(k);
        // A block larger than the file cannot be in it (and its size would not fit 64 bits).
        const unsigned __int128 wholeBlock = static_cast<unsigned __int128>(sbw) * static_cast<uint64_t>(sbh) * static_cast<uint64_t>(ps);
        if (wholeBlock > s.fileSize) {
            ok = false;
            continue;
        }
        const auto blockBytes = static_cast<uint64_t>(wholeBlock);
        auto* D = static_cast<uint8_t*>(list.buffers[i]);
        // d is the output position in pixels, and R gathers the fractions of output pixels left
        // over at block borders, in units of 1/100000000.
        int64_t d = 0;
        int64_t R = 0;
        for (int64_t rr = 0; rr < rows; ++rr) {
            const int64_t y = y0 + static_cast<int64_t>(static_cast<double>(rr) * f);
            const int64_t blockRow = y / sbh;
            const int64_t inBlock = y % sbh;
            const int64_t rowStart = d;
            const int64_t rowEnd = rowStart + wb;
            for (int64_t c = cb0; c <= cb1; ++c) {
                // The first block starts at the request's left edge and the last ends at its right
                // edge; blocks between them are used over their full width.
                const int64_t a = c == cb0 ? x0 % sbw : 0;
                const int64_t e = c == cb1 ? (x1 % sbw) + 1 : sbw;
                const int64_t n = e - a;
                // Output pixels this block yields, split into a whole part and a fraction. 250
                // source pixels at factor 4 give 62.5: cnt = 62 and q = 50000000.
                const double nf = static_cast<double>(n) / f;
                const int64_t cnt = static_cast<int64_t>(nf);
                const int64_t q = static_cast<int64_t>((nf - static_cast<double>(cnt)) * 100000000.0);
                const unsigned __int128 idx = static_cast<unsigned __int128>(blockRow) * static_cast<uint64_t>(nx) + static_cast<uint64_t>(c);
                const uint8_t* block = nullptr;
                if (idx < table.size()) {
                    const ORD_BLOCK_RECORD& rec = table[static_cast<size_t>(idx)];
                    if (rec.size >= blockBytes)
                        block = s.Reach(rec.offset, blockBytes);
                }
                if (!block) {
                    ok = false;
                } else {
                    // Rows inside a block lie a full block width apart, in edge blocks too. Width
                    // 256, row 2, column 10 and 2 bytes per pixel give byte (512 + 10) * 2 = 1044.
                    const uint8_t* src = block + (inBlock * sbw + a) * ps;
                    if (fi == 1) {
                        const int64_t take = std::max<int64_t>(0, std::min(cnt, rowEnd - d));
                        std::memcpy(D + d * ps, src, static_cast<size_t>(take * ps));
                    } else {
                        // A fraction means one more sample still lies inside this block: of 250
                        // pixels at factor 4, sample 62 is at pixel 248. It is written now, and
                        // the next block may write the same output pixel again, since d moves on
                        // by cnt only.
                        int64_t take = cnt;
                        if (q > 0 && cnt < n && cnt + (d - rowStart) < wb)
                            ++take;
                        for (int64_t j = 0; j < take && d + j < rowEnd; ++j)
                            std::memcpy(D + (d + j) * ps, src + j * fi * ps, static_cast<size_t>(ps));
                    }
                }
                // Also done for a block that could not be read, so the blocks to its right keep
                // their place in the row.
                d += cnt;
                R += q;
                // Two blocks of 62.5 pixels advance d by 62 each, and their two halves add the
                // missing one here: 125 in all.
                if (R >= 100000000) {
                    R %= 100000000;
                    d += 1;
                }
            }
            // Buffer rows are a full request width apart even when fewer columns were filled.
            d = rowStart + wb;
        }
    }
    return ok ? 1 : 0;
}
