/*
 * Counts a raster's pixels into bins over each band's display range, derives mean, median,
 * deviation and extremes from the bins, and remaps levels with the result. CalcHistogram drives a
 * run: Init replaces the records, then CountBand fills one record per band from the blocks of a
 * pyramid level and passes it to Statistics. The displayed variants send the same counts through
 * the view's gradient table first. GetNewValue reads the range and median of a record, so it
 * belongs after a count. A record owns its counts array; resizing or emptying frees it, and
 * pointers handed out earlier die with it.
 */
#include "raster/Histogram.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/GeometryRecords.h"
#include "platform/StringTable.h"
#include "raster/Gradient.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"

namespace {

constexpr int kTextCalculating = 165;  // "Расчет гистограммы..."

// Falls back to the built-in text when there is no application, no module or no such string, so
// the result is never empty.
std::string CalculatingText(Ckor_MainApp* app)
{
    if (const ov::ResourceModule* module = app ? app->GetModuleState() : nullptr)
        if (const char* text = module->Find(kTextCalculating))
            return text;
    return "Расчет гистограммы...";
}

// The pointer is cleared after the free, so releasing a record twice does no harm.
void ReleaseCounts(RE_HISTOGRAM_BAND& record)
{
    std::free(record.counts);
    record.counts = nullptr;
}

// The null counts pointer matters as much as the range: SetHistogramSize frees whatever pointer it
// finds in a record.
RE_HISTOGRAM_BAND NewRecord()
{
    RE_HISTOGRAM_BAND r{};
    r.range = {0.0, 255.0};
    return r;
}

// Adds the pixels of one block row by row. `bin` maps a value to its bin, or -1 for a value
// that is not counted.
template <typename T, typename Bin>
void CountRows(const char* block, int64_t rowBytes, int64_t width, int64_t height, uint64_t* counts, Bin bin)
{
    for (int64_t y = 0; y < height; ++y) {
        const char* row = block + y * rowBytes;
        for (int64_t x = 0; x < width; ++x) {
            T v;
            // Copied bytewise because a row may start at an address that is not aligned for T.
            std::memcpy(&v, row + x * static_cast<int64_t>(sizeof(T)), sizeof(T));
            const int64_t k = bin(v);
            if (k >= 0)
                ++counts[k];
        }
    }
}

// The bin of a value: trunc((v - dmin) × scale) when that lies in 0..n - 1. A value that is
// not a number, or a range of no width, gives no finite position and is not counted.
struct BinOf {
    double dmin;
    double scale;
    double n;
    int64_t operator()(double v) const
    {
        // With 256 bins over 0..1020 the scale is 255 / 1020 = 0.25: 1020 lands in bin 255, 1023
        // gives 255.75 and still counts there, while 1024 gives 256 and is dropped. Below the
        // minimum, -3 gives -0.75 and counts in bin 0.
        const double b = (v - dmin) * scale;
        // (-1, n) is exactly the set whose truncation lands in 0..n - 1; NaN fails both tests.
        if (b > -1.0 && b < n)
            return static_cast<int64_t>(b);
        return -1;
    }
};

}  // namespace

Ckor_Histogram::~Ckor_Histogram()
{
    Empty();
}

// The parameter is 64 bits wide so that both a negative int and a large unsigned band arrive
// unchanged and fail the range test.
RE_HISTOGRAM_BAND* Ckor_Histogram::Record(int64_t band)
{
    return m_records && band >= 0 && band < m_count ? &m_records[band] : nullptr;
}

const RE_HISTOGRAM_BAND* Ckor_Histogram::Record(int64_t band) const
{
    return m_records && band >= 0 && band < m_count ? &m_records[band] : nullptr;
}

// The counts must go before the records, which hold the only pointers to them; they come from
// calloc and need free, while the records need delete[]. Calling it on an empty object does
// nothing.
void Ckor_Histogram::Empty()
{
    for (int32_t i = 0; m_records && i < m_count; ++i)
        ReleaseCounts(m_records[i]);
    delete[] m_records;
    m_records = nullptr;
    m_count = 0;
}

// The old records are gone even when the count is refused or the allocation fails. The accepted
// counts are 1 to 1,048,576.
int Ckor_Histogram::Init(uint32_t count)
{
    Empty();
    if (count == 0 || count > 1u << 20)
        return 0;
    m_records = new (std::nothrow) RE_HISTOGRAM_BAND[count];
    if (!m_records)
        return 0;
    m_count = static_cast<int32_t>(count);
    // All records are reset before any is sized, since sizing frees the previous counts pointer.
    for (uint32_t i = 0; i < count; ++i)
        m_records[i] = NewRecord();
    const COV_ImageInfo* info = m_owner ? m_owner->Info() : nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        // A record beyond the image's bands takes the level count seen last: with three bands of
        // 256 levels and a count of 5, records 3 and 4 also get 256 bins.
        if (info && static_cast<int>(i) < info->GetBandCount())
            m_lastLevels = info->GetBand(static_cast<int>(i))->levels;
        SetHistogramSize(i, static_cast<uint32_t>(std::max(m_lastLevels, 0)));
    }
    return 1;
}

// Replaces the counts by n zeros; nothing of the old array is kept. When the allocation fails,
// bins still says n while counts is null, so code that reads the counts has to test the pointer
// and not the bin count.
void Ckor_Histogram::SetHistogramSize(uint32_t band, uint32_t n)
{
    RE_HISTOGRAM_BAND* r = Record(band);
    if (!r)
        return;
    ReleaseCounts(*r);
    r->bins = n;
    if (n)
        r->counts = static_cast<uint64_t*>(std::calloc(n, sizeof(uint64_t)));
}

uint32_t Ckor_Histogram::GetHistogramSize(uint32_t band) const
{
    const RE_HISTOGRAM_BAND* r = Record(band);
    return r ? r->bins : 0;
}

uint64_t* Ckor_Histogram::GetHistogramData(uint32_t band)
{
    RE_HISTOGRAM_BAND* r = Record(band);
    return r ? r->counts : nullptr;
}

RE_STATISTICS* Ckor_Histogram::GetStatistics(uint32_t band)
{
    RE_HISTOGRAM_BAND* r = Record(band);
    return r ? &r->statistics : nullptr;
}

RE_GRADIENT_RANGE* Ckor_Histogram::GetRange(int band)
{
    RE_HISTOGRAM_BAND* r = Record(band);
    return r ? &r->range : nullptr;
}

void Ckor_Histogram::SetRange(int band, double a, double b)
{
    if (RE_HISTOGRAM_BAND* r = Record(band))
        r->range = {std::min(a, b), std::max(a, b)};
}

// ---------------------------------------------------------------- statistics

void Ckor_Histogram::Statistics(RE_HISTOGRAM_BAND& record, const uint64_t* counts, double a, double b)
{
    // The stored range is sorted, but the bins below are valued from a to b as given: bin 0 stands
    // for a even when a is the larger.
    record.range = {std::min(a, b), std::max(a, b)};
    const uint32_t n = record.bins;
    if (!counts || n == 0)
        return;
    // One bin stands for a alone; the step would otherwise be 0 / 0.
    const double step = n > 1 ? (b - a) / static_cast<double>(n - 1) : 0.0;
    // The inverse of the binning in BinOf: with 256 bins over 0..1020 the step is 4, so bin 100
    // stands for 400. Dividing by n - 1 makes the last bin stand for exactly b.
    const auto value = [&](uint32_t k) { return a + static_cast<double>(k) * step; };
    uint64_t total = 0;
    double sum = 0.0;
    for (uint32_t k = 0; k < n; ++k) {
        total += counts[k];
        sum += value(k) * static_cast<double>(counts[k]);
    }
    RE_STATISTICS& s = record.statistics;
    s.mean = total ? sum / static_cast<double>(total) : 0.0;
    // The median is the value of the first bin at which the running count reaches half the total,
    // without interpolation: counts 0, 4, 0, 4 give a half of 4, reached at bin 1.
    const uint64_t half = total / 2;
    uint64_t running = 0;
    for (uint32_t k = 0; k < n; ++k) {
        running += counts[k];
        if (running >= half) {
            s.median = value(k);
            break;
        }
    }
    for (uint32_t k = 0; k < n; ++k)
        if (counts[k]) {
            s.minimum = value(k);
            break;
        }
    // Counts down with the decrement inside the test, so the unsigned index stops after bin 0
    // instead of wrapping.
    for (uint32_t k = n; k-- > 0;)
        if (counts[k]) {
            s.maximum = value(k);
            break;
        }
    // A second pass is needed because the deviation is taken from the mean, which is known only
    // after the first. The sum is divided by the total, not by the total less one.
    double squares = 0.0;
    for (uint32_t k = 0; k < n; ++k) {
        const double d = value(k) - s.mean;
        squares += static_cast<double>(counts[k]) * d * d;
    }
    s.deviation = std::sqrt(squares / static_cast<double>(total));
    s.midRange = (s.maximum + s.minimum) / 2.0;
}

void Ckor_Histogram::CalcStatistics(int band)
{
    if (RE_HISTOGRAM_BAND* r = Record(band))
        Statistics(*r, r->counts, r->range.minimum, r->range.maximum);
}

void Ckor_Histogram::CalcStatistics(int band, double a, double b)
{
    if (RE_HISTOGRAM_BAND* r = Record(band))
        Statistics(*r, r->counts, a, b);
}

// Overwrites the record's statistics and range with those of the displayed histogram, while its
// counts stay the raw ones. A band that is not on display falls back to its raw counts.
void Ckor_Histogram::CalcStatisticsGrad(int band, double a, double b)
{
    RE_HISTOGRAM_BAND* r = Record(band);
    if (!r || !r->counts)
        return;
    std::vector<uint64_t> shown(r->bins, 0);
    if (!DisplayedCounts(static_cast<uint32_t>(band), *r, shown.data()))
        std::copy(r->counts, r->counts + r->bins, shown.begin());
    Statistics(*r, shown.data(), a, b);
}

// ---------------------------------------------------------------- the displayed histogram

bool Ckor_Histogram::DisplayedCounts(uint32_t band, const RE_HISTOGRAM_BAND& record, uint64_t* out)
{
    Ckor_RasterViewBand* view = m_owner ? m_owner->GetViewBand() : nullptr;
    const COV_ImageInfo* info = m_owner ? m_owner->Info() : nullptr;
    if (!view || !info || static_cast<int>(band) >= info->GetBandCount())
        return false;
    // The gradient is indexed by display channel, not by image band. A band shown in several
    // channels uses the first of them.
    int channel = -1;
    for (int c = 0; c < view->GetCount(); ++c)
        if (view->GetBand(c) == static_cast<int>(band)) {
            channel = c;
            break;
        }
    if (channel < 0)
        return false;
    Ckor_Gradient* gradient = view->GetGradient();
    const tagGRADIENT_DATA* table = gradient ? gradient->GetGradientData(channel) : nullptr;
    const uint32_t n = record.bins;
    const double dmin = info->GetBand(static_cast<int>(band))->displayMinimum;
    const double dmax = info->GetBand(static_cast<int>(band))->displayMaximum;
    const double d = table ? static_cast<double>(table->levels) : 0.0;
    for (uint32_t j = 0; j < n; ++j) {
        // Scales a bin index to a table level: with 1024 levels and 256 bins, bin 128 reads level
        // 512.
        const double level = std::trunc(static_cast<double>(j) * (d / static_cast<double>(n)));
        const double t = gradient->GetImageValueNew(channel, static_cast<int>(level), dmin, dmax);
        // Back from a value to a bin, with the same n - 1 scaling as the count: over 0..1020 with
        // 256 bins, a value of 510 gives 127.5 and lands in bin 127. Several source bins may land
        // in one, and others may stay empty.
        const double k = std::trunc((t - dmin) / (dmax - dmin) * static_cast<double>(n - 1));
        // A table value outside the display range has no bin to land in.
        if (k >= 0.0 && k < static_cast<double>(n))
            out[static_cast<uint32_t>(k)] += record.counts[j];
    }
    return true;
}

// Refuses a buffer shorter than the band's bins. A record without counts reports success and
// leaves `out` untouched.
int Ckor_Histogram::GetHistogramGradData(uint32_t band, uint64_t* out, uint32_t outCount)
{
    const RE_HISTOGRAM_BAND* r = Record(band);
    if (!r || !out || outCount < r->bins)
        return 0;
    if (!r->counts)
        return 1;
    std::vector<uint64_t> shown(r->bins, 0);
    if (!DisplayedCounts(band, *r, shown.data())) {
        std::copy(r->counts, r->counts + r->bins, out);
        return 1;
    }
    // Entries past the band's bins are cleared too, since `out` may be longer than the record.
    std::fill(out, out + outCount, 0);
    std::copy(shown.begin(), shown.end(), out);
    return 1;
}

// ---------------------------------------------------------------- calculation

int Ckor_Histogram::CountBand(CKOR* kor, int band, int level, int bands, bool* cancelled)
{
    CRasterChif* raster = m_owner;
    COV_ImageInfo* info = raster ? raster->Info() : nullptr;
    RE_HISTOGRAM_BAND* r = Record(band);
    if (!info || !r || band >= info->GetBandCount())
        return 0;
    RE_BAND_IMAGE_INFO& rec = *info->GetBand(band);
    const uint32_t n = static_cast<uint32_t>(std::max(rec.levels, 0));
    // Sized again from the band's present level count, which also zeroes the counts.
    SetHistogramSize(static_cast<uint32_t>(band), n);
    if (n && !r->counts)
        return 0;
    const double dmin = rec.displayMinimum;
    const double dmax = rec.displayMaximum;
    r->range = {rec.displayMinimum, rec.displayMaximum};
    r->levels = rec.levels;
    r->reserved = rec.unused2;
    // Spreads the range over n - 1 steps so that the display maximum falls exactly in the last
    // bin.
    const double scale = (static_cast<double>(n) - 1.0) / (dmax - dmin);

    Ckor_Raster* layer = raster;
    const RE_BLOCK_INFO block = info->GetBlockInfo(band);
    const int64_t bw = block.width;
    const int64_t bh = block.height;
    const COV_Point64 blocks = layer->GetNumberBlocks(static_cast<uint32_t>(band), static_cast<uint32_t>(level));
    const COV_Point64 size = layer->GetWHPyramid(level);
    // Blocks at the right and bottom edges are only partly filled: a width of 1000 in blocks of
    // 256 makes 4 blocks, the last 1000 - 3 × 256 = 232 wide. Counting the full block there would
    // add pixels outside the image.
    const int64_t lastW = size.x - (blocks.x - 1) * bw;
    const int64_t lastH = size.y - (blocks.y - 1) * bh;
    Ckor_MainFrame* frame = kor ? kor->GetMainFrame() : nullptr;
    // Each block advances the bar by its share of all bands, so one band moves it by 100 / bands:
    // 3 bands of 20 blocks give 100 / 60 a block.
    const double step = 100.0 / (static_cast<double>(bands) * static_cast<double>(blocks.x * blocks.y));

    std::unique_ptr<char[]> buffer(block.blockBytes ? new (std::nothrow) char[block.blockBytes] : nullptr);
    if (n && buffer && blocks.x > 0 && blocks.y > 0) {
        const BinOf bin{dmin, scale, static_cast<double>(n)};
        const uint32_t type = rec.pixelType;
        // Small integer types go through a table of every possible value's bin.
        std::vector<int32_t> table;
        if (type == OV_PIXEL_UCHAR || type == OV_PIXEL_CHAR || type == OV_PIXEL_USHORT || type == OV_PIXEL_SHORT) {
            const bool wide = type == OV_PIXEL_USHORT || type == OV_PIXEL_SHORT;
            table.resize(wide ? 65536 : 256);
            // The index is the pixel's bit pattern, not its value: for signed bytes entry 255
            // holds the bin of -1. That is why the signed types are read as unsigned below and
            // still get the right bin.
            for (size_t i = 0; i < table.size(); ++i) {
                double v = 0;
                switch (type) {
                case OV_PIXEL_UCHAR: v = static_cast<uint8_t>(i); break;
                case OV_PIXEL_CHAR: v = static_cast<int8_t>(static_cast<uint8_t>(i)); break;
                case OV_PIXEL_USHORT: v = static_cast<uint16_t>(i); break;
                default: v = static_cast<int16_t>(static_cast<uint16_t>(i)); break;
                }
                table[i] = static_cast<int32_t>(bin(v));
            }
        }
        const int32_t* t = table.data();
        for (int64_t row = 0; row < blocks.y && !*cancelled; ++row) {
            for (int64_t col = 0; col < blocks.x && !*cancelled; ++col) {
                layer->ReadBlock(static_cast<uint32_t>(band), static_cast<uint32_t>(level), col, row, buffer.get());
                const int64_t w = col == blocks.x - 1 ? lastW : bw;
                const int64_t h = row == blocks.y - 1 ? lastH : bh;
                const char* p = buffer.get();
                // Rows are stepped by the block's own row size even in a narrower edge block; only
                // the number of pixels read per row shrinks.
                const int64_t rb = block.rowBytes;
                uint64_t* c = r->counts;
                switch (type) {
                case OV_PIXEL_UCHAR:
                    CountRows<uint8_t>(p, rb, w, h, c, [t](uint8_t v) { return static_cast<int64_t>(t[v]); });
                    break;
                case OV_PIXEL_CHAR:
                    CountRows<uint8_t>(p, rb, w, h, c, [t](uint8_t v) { return static_cast<int64_t>(t[v]); });
                    break;
                case OV_PIXEL_USHORT:
                case OV_PIXEL_SHORT:
                    CountRows<uint16_t>(p, rb, w, h, c, [t](uint16_t v) { return static_cast<int64_t>(t[v]); });
                    break;
                case OV_PIXEL_ULONG:
                    CountRows<uint32_t>(p, rb, w, h, c, [bin](uint32_t v) { return bin(v); });
                    break;
                case OV_PIXEL_LONG:
                    CountRows<int32_t>(p, rb, w, h, c, [bin](int32_t v) { return bin(v); });
                    break;
                case OV_PIXEL_FLOAT:
                    CountRows<float>(p, rb, w, h, c, [bin](float v) { return bin(v); });
                    break;
                case OV_PIXEL_DOUBLE:
                    CountRows<double>(p, rb, w, h, c, [bin](double v) { return bin(v); });
                    break;
                // Complex pixels are counted by modulus: 3 + 4i counts as 5.
                case OV_PIXEL_CFLOAT:
                    CountRows<tag_RE_COMPLEX_FLOAT>(p, rb, w, h, c, [bin](tag_RE_COMPLEX_FLOAT v) {
                        return bin(std::sqrt(v.re * v.re + v.im * v.im));
                    });
                    break;
                case OV_PIXEL_CDOUBLE:
                    CountRows<tag_RE_COMPLEX_DOUBLE>(p, rb, w, h, c, [bin](tag_RE_COMPLEX_DOUBLE v) {
                        return bin(std::sqrt(v.re * v.re + v.im * v.im));
                    });
                    break;
                default:
                    break;
                }
                // Cancelling is polled once per block, after the block has been counted; without a
                // frame a run cannot be cancelled.
                if (frame) {
                    if (frame->CheckCanceledSignal())
                        *cancelled = true;
                    frame->IncreaseProgress(step);
                }
            }
        }
    }
    // Takes the display limits themselves and not the record's range, because the bins were laid
    // out from dmin to dmax in that order.
    CalcStatistics(band, dmin, dmax);
    // A band cut short would leave a partial count in the description (and in a saved file).
    if (!*cancelled)
        rec.statistics = r->statistics;
    return *cancelled ? 0 : 1;
}

int Ckor_Histogram::CalcHistogram(CKOR* kor, int level)
{
    Ckor_MainFrame* frame = kor ? kor->GetMainFrame() : nullptr;
    if (frame) {
        frame->StartProgress(1);
        frame->SetMessageBarText(CalculatingText(kor->GetApp()), ov::kStatusPane);
    }
    m_level = level;
    const int bands = m_owner ? m_owner->GetBandCount() : 0;
    bool cancelled = false;
    // Records beyond the bands (a composite a caller asked for with Init) keep their place.
    const uint32_t records = std::max(static_cast<uint32_t>(std::max(bands, 0)), GetCount());
    if (bands > 0 && Init(records))
        for (int i = 0; i < bands && !cancelled; ++i)
            CountBand(kor, i, level, bands, &cancelled);
    // Drops all records, including bands already finished, so that no caller sees a mix of
    // complete and partial counts.
    if (cancelled)
        Empty();
    if (frame) {
        frame->EndProgress(1);
        frame->SetMessageBarText(std::string(), ov::kStatusPane);
    }
    if (m_owner)
        m_owner->SetModified(0);
    return cancelled ? 0 : 1;
}

// ---------------------------------------------------------------- levels transfer

double Ckor_Histogram::GetNewValue(double x, int band, const HISTOGRAM_POS* pos)
{
    if (!pos)
        return 0.0;
    return GetNewValue(x, band, pos->black, pos->white, pos->grey, pos->outBlack, pos->outWhite);
}

// Bends x so that black, grey and white go to the range's minimum, the median and the range's
// maximum, then scales the range linearly to outBlack..outWhite. With range 0..255, median 100,
// black 50, grey 100, white 200 and output 0..255, 75 gives 100 / 50 × 25 = 50 and 150 gives 100 +
// 155 / 100 × 50 = 177.5. The median must have been calculated before.
double Ckor_Histogram::GetNewValue(double x, int band, double black, double white, double grey, double outBlack,
                                   double outWhite)
{
    const RE_HISTOGRAM_BAND* r = Record(band);
    if (!r)
        return 0.0;
    const double lo = r->range.minimum;
    const double hi = r->range.maximum;
    const double median = r->statistics.median;
    double h = x;
    // The 1e-7 floors keep the slopes finite when two of the sliders coincide.
    if (x < black)
        h = lo;
    else if (x < grey)
        h = lo + (median - lo) / std::max(grey - black, 1e-7) * (x - black);
    else if (x < white)
        h = median + (hi - median) / std::max(white - grey, 1e-7) * (x - grey);
    else if (x >= white)
        h = hi;
    const double v = outBlack + (h - lo) / ((hi - lo) / std::max(outWhite - outBlack, 1e-7));
    // Holds the result within the output limits.
    if (outWhite < std::max(outBlack, v))
        return outWhite;
    if (outBlack > v)
        return outBlack;
    return v;
}

double Ckor_Histogram::GetNewValue2(double x, int band, int other, const HISTOGRAM_POS* pos)
{
    if (!pos)
        return 0.0;
    return GetNewValue2(x, band, other, pos->black, pos->white, pos->grey, pos->outBlack, pos->outWhite);
}

// Applies the curve of `other` to a value of `band`: x is carried linearly into the other band's
// range, transferred there and carried back. With `band` over 0..1020 and `other` over 0..255, s
// is 0.25, so 600 becomes 150; if the curve answers 177.5, the result is 710.
double Ckor_Histogram::GetNewValue2(double x, int band, int other, double black, double white, double grey,
                                    double outBlack, double outWhite)
{
    const RE_HISTOGRAM_BAND* r = Record(band);
    const RE_HISTOGRAM_BAND* o = Record(other);
    if (!r || !o)
        return 0.0;
    const double lo = r->range.minimum;
    const double hi = r->range.maximum;
    const double lo2 = o->range.minimum;
    const double s = (o->range.maximum - lo2) / (hi - lo);
    const double y = GetNewValue(lo2 + s * (x - lo), other, black, white, grey, outBlack, outWhite);
    return (y - lo2) / s + lo;
}

// ---------------------------------------------------------------- band signature

int64_t Ckor_Histogram::Signature(Ckor_Raster* raster)
{
    auto* r = static_cast<CRasterChif*>(raster);
    if (!r)
        return 0;
    // Sums wrap in 32 bits, as the stored signature always did.
    uint32_t s = 0;
    uint32_t v = 0;
    for (int i = 0; i < r->GetBandCount(); ++i)
        if (raster->IsEditBand(i)) {
            // Bands 0 and 2 give s = 1, v = 1 and then s = 4, v = 5, so the signature is 5.
            s += static_cast<uint32_t>(i) + 1;
            v += s;
        }
    // Goes through a signed 32-bit value, so a sum with the top bit set comes out negative;
    // SetUniqueID and CheckUniqueID both use this form, which keeps them comparable.
    return static_cast<int32_t>(v);
}

void Ckor_Histogram::SetUniqueID(Ckor_Raster* raster)
{
    m_signature = Signature(raster);
}

// Tells whether the edit bands still give the signature kept by the last SetUniqueID; the pixels
// and counts play no part in it.
int Ckor_Histogram::CheckUniqueID(Ckor_Raster* raster)
{
    return Signature(raster) == m_signature ? 1 : 0;
}
