/*
 * Checks band histograms, the statistics derived from them and the levels transfer that uses both,
 * on small rasters built in memory. Most tests make a raster, set its display range and pixels,
 * take the histogram object from the raster and run CalcHistogram before reading bins or
 * statistics. A few call Init instead and write counts or medians by hand, so that the arithmetic
 * can be checked without pixels. The last two compare the results with those GDAL computes from
 * the same image or values. Expected numbers are small enough to work out on paper.
 */
#include <gtest/gtest.h>

#include <gdal.h>
#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <vector>

#include "AnalysisSupport.h"
#include "raster/Histogram.h"
#include "RequirePeers.h"

namespace {

// A main frame that counts progress calls and answers Esc at the n-th cancel test.
class CancelFrame : public TestFrame {
public:
    // The count rises before the comparison, so cancelAt is 1-based. The default of -1 cannot
    // match, because tests starts at 0 and goes up.
    int PollCanceledSignal() override { return ++tests == cancelAt ? 1 : 0; }
    void StartProgress(int) override { ++starts; }
    void EndProgress(int) override { ++ends; }
    void AddProgress(double step) override { progress += step; }
    int cancelAt = -1;
    int tests = 0;
    int starts = 0;
    int ends = 0;
    double progress = 0;
};

// Fixture for the histogram tests. Blocks are 128 x 128 in Grey, so a raster whose size is not a
// multiple of 128 has edge blocks with padding that must stay out of the counts.
class Histogram : public AnalysisTest {
protected:
    // A grey band whose pixels come from the function, display range lo..hi with `levels`.
    OwnedRaster Grey(int64_t w, int64_t h, uint32_t type, double lo, double hi, int levels,
                     const std::function<double(int64_t, int64_t)>& value)
    {
        OwnedRaster r = MakeRaster(&app, w, h, 1, type, 128, 128);
        SetDisplayRange(r.get(), 0, lo, hi, levels);
        FillBand(r.get(), 0, value);
        return r;
    }
    // Adds up the bins of one band and gives 0 when the band has no record. The 64-bit seed
    // matters, because std::accumulate sums in the type of its initial value.
    static uint64_t Total(Ckor_Histogram* h, uint32_t band)
    {
        const uint64_t* c = h->GetHistogramData(band);
        return c ? std::accumulate(c, c + h->GetHistogramSize(band), uint64_t{0}) : 0;
    }
};

// A value lands in bin (value - lo) * (levels - 1) / (hi - lo), rounded down. With 50..100 and 256
// levels, 75 gives 25 * 255 / 50 = 127.5, so bin 127, and 99 gives 249.9, so bin 249. Both ends of
// the range are counted.
TEST_F(Histogram, BinsFollowTheDisplayRange)
{
    // Values 0..255 over a 256 x 3 band: each value three times.
    struct Case {
        double lo, hi;
        int levels;
        int value;
        int64_t bin;  // -1: not counted
    };
    const Case cases[] = {
        {0, 255, 256, 0, 0},      {0, 255, 256, 200, 200}, {0, 255, 256, 255, 255},
        {50, 100, 256, 75, 127},  {50, 100, 256, 50, 0},   {50, 100, 256, 99, 249},
        {50, 100, 256, 49, -1},   {50, 100, 256, 101, -1}, {0, 255, 16, 255, 15},
    };
    for (const Case& c : cases) {
        OwnedRaster r = Grey(256, 3, OV_PIXEL_UCHAR, c.lo, c.hi, c.levels, [](int64_t x, int64_t) { return x; });
        Ckor_Histogram* h = r->GetHistogram();
        ASSERT_EQ(h->CalcHistogram(nullptr, 0), 1);
        ASSERT_EQ(h->GetHistogramSize(0), static_cast<uint32_t>(c.levels));
        const uint64_t* counts = h->GetHistogramData(0);
        // The -1 cases have no bin to look at. They are covered by the total below, which would
        // exceed 153 if 49 or 101 were counted.
        if (c.bin >= 0) {
            EXPECT_EQ(counts[c.bin], 3u) << c.lo << ".." << c.hi << " value " << c.value;
        }
        if (c.lo == 50) {
            EXPECT_EQ(Total(h, 0), 51u * 3) << "only 50..100 is counted";
        }
    }
}

TEST_F(Histogram, ConstantBandStatistics)
{
    // 300 x 200 pixels need 3 x 2 blocks, which hold 384 x 256 = 98304 pixels. The total must
    // still be 60000.
    OwnedRaster r = Grey(300, 200, OV_PIXEL_UCHAR, 0, 255, 256, [](int64_t, int64_t) { return 7; });
    // The flag is raised first so that the later check shows CalcHistogram lowering it.
    r->SetModified(1);
    Ckor_Histogram* h = r->GetHistogram();
    ASSERT_EQ(h->CalcHistogram(nullptr, 0), 1);
    const RE_STATISTICS* s = h->GetStatistics(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->minimum, 7);
    EXPECT_EQ(s->maximum, 7);
    EXPECT_EQ(s->median, 7);
    EXPECT_EQ(s->mean, 7);
    EXPECT_EQ(s->deviation, 0);
    EXPECT_EQ(s->midRange, 7);
    EXPECT_EQ(Total(h, 0), 300u * 200u) << "the padding of the edge blocks is not counted";
    EXPECT_EQ(r->IsModified(), 0);
    // The band's description receives the same statistics, compared byte for byte so that no field
    // is left out.
    EXPECT_EQ(std::memcmp(&r->GetImageInfo()->GetBand(0)->statistics, s, sizeof *s), 0);
}

TEST_F(Histogram, StatisticsOfGivenCounts)
{
    OwnedRaster r = Grey(8, 8, OV_PIXEL_UCHAR, 0, 255, 4, [](int64_t, int64_t) { return 0; });
    Ckor_Histogram* h = r->GetHistogram();
    // Init makes the bins from the display levels without counting pixels. Bins 1 and 2 are not
    // written below, and the expected deviation of 1.5 relies on their being zero.
    ASSERT_EQ(h->Init(1), 1);
    ASSERT_EQ(h->GetHistogramSize(0), 4u);
    uint64_t* c = h->GetHistogramData(0);
    c[0] = 1;
    c[3] = 1;
    h->CalcStatistics(0, 3, 0);
    const RE_STATISTICS* s = h->GetStatistics(0);
    // Bin values follow a and b in the order given: 3, 2, 1, 0.
    EXPECT_EQ(s->mean, 1.5);
    // The median is the value of the bin where the running count reaches half the total. Bin 0
    // already holds 1 of 2 counts, and with the ends reversed it stands for 3.
    EXPECT_EQ(s->median, 3);
    // The range is stored in ascending order even though the ends were passed as 3 and 0.
    EXPECT_EQ(h->GetRange(0)->minimum, 0);
    EXPECT_EQ(h->GetRange(0)->maximum, 3);
    h->CalcStatistics(0, 0, 3);
    EXPECT_EQ(s->mean, 1.5);
    EXPECT_EQ(s->median, 0);
    EXPECT_EQ(s->minimum, 0);
    EXPECT_EQ(s->maximum, 3);
    // The sum of squares is divided by the full count: (1.5² + 1.5²) / 2 = 2.25, whose root is
    // 1.5. Dividing by count - 1 would give about 2.12.
    EXPECT_EQ(s->deviation, 1.5);
    EXPECT_EQ(s->midRange, 1.5);

    // An empty histogram: mean 0, median the first bin, minimum and maximum kept, no deviation.
    c[0] = c[3] = 0;
    h->CalcStatistics(0);
    EXPECT_EQ(s->mean, 0);
    EXPECT_EQ(s->median, 0);
    EXPECT_EQ(s->maximum, 3);
    EXPECT_TRUE(std::isnan(s->deviation));

    // One bin stands for the range's start.
    h->SetHistogramSize(0, 1);
    // The bins are fetched again after the size change, because the pointer taken earlier belongs
    // to the four-bin array.
    h->GetHistogramData(0)[0] = 5;
    h->CalcStatistics(0, 10, 20);
    // With a single bin there is no step between bins, as size - 1 is zero, so the mean is the
    // start, 10, and not the middle, 15.
    EXPECT_EQ(s->mean, 10);
    EXPECT_EQ(s->deviation, 0);
}

TEST_F(Histogram, BandsWithoutRecordsAnswerNothing)
{
    OwnedRaster r = Grey(8, 8, OV_PIXEL_UCHAR, 0, 255, 256, [](int64_t, int64_t) { return 1; });
    Ckor_Histogram* h = r->GetHistogram();
    EXPECT_EQ(h->IsEmpty(), 1);
    EXPECT_EQ(h->GetHistogramData(0), nullptr);
    EXPECT_EQ(h->GetStatistics(0), nullptr);
    EXPECT_EQ(h->GetRange(-1), nullptr);
    EXPECT_EQ(h->GetNewValue(5, 0, 0, 255, 128, 0, 255), 0);
    // The nines are markers: a refused call must leave them in place.
    uint64_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(h->GetHistogramGradData(0, out, 4), 0);
    ASSERT_EQ(h->CalcHistogram(nullptr, 0), 1);
    EXPECT_EQ(h->GetCount(), 1u);
    EXPECT_EQ(h->GetHistogramSize(1), 0u);
    EXPECT_EQ(h->GetHistogramData(1), nullptr);
    EXPECT_EQ(h->GetNewValue2(5, 0, 1, 0, 255, 128, 0, 255), 0) << "the second band has no record";
    // A caller's array shorter than the bins is refused untouched.
    EXPECT_EQ(h->GetHistogramGradData(0, out, 4), 0);
    EXPECT_EQ(out[0], 9u);
    h->Empty();
    EXPECT_EQ(h->IsEmpty(), 1);
}

TEST_F(Histogram, DisplayedHistogram)
{
    // Each value 0..255 occurs once per row, so four times in each band.
    OwnedRaster r = MakeRaster(&app, 256, 4, 2, OV_PIXEL_UCHAR, 128, 128, OV_COLOR_GRAY);
    FillBand(r.get(), 0, [](int64_t x, int64_t) { return x; });
    FillBand(r.get(), 1, [](int64_t x, int64_t) { return x; });
    r->GetViewBand()->graySetBand(0);
    Ckor_Histogram* h = r->GetHistogram();
    ASSERT_EQ(h->CalcHistogram(nullptr, 0), 1);
    // The array is longer than the 256 bins and filled with 77, which tells untouched entries from
    // entries set to zero.
    std::vector<uint64_t> out(300, 77);
    // Band 1 has no channel: the raw counts, nothing beyond them written.
    ASSERT_EQ(h->GetHistogramGradData(1, out.data(), 300), 1);
    EXPECT_EQ(out[10], 4u);
    EXPECT_EQ(out[256], 77u);
    // Band 0 through the linear display table lands bin for bin; the rest is zeroed.
    ASSERT_EQ(h->GetHistogramGradData(0, out.data(), 300), 1);
    for (int j = 0; j < 256; ++j)
        ASSERT_EQ(out[j], 4u) << j;
    EXPECT_EQ(out[299], 0u);
    // A bent display table moves counts but keeps them all.
    r->GetViewBand()->GetGradient()->PowX(0, 2.0);
    // The power of 2 maps level v to v² / 255. Level 15 gives 0.88 and falls in bin 0, while 16
    // gives 1.004 and falls in bin 1, hence 16 levels of 4 pixels in bin 0.
    ASSERT_EQ(h->GetHistogramGradData(0, out.data(), 256), 1);
    EXPECT_EQ(std::accumulate(out.begin(), out.begin() + 256, uint64_t{0}), 256u * 4);
    EXPECT_EQ(out[0], 16u * 4) << "levels 0..15 square to below 1";
    h->CalcStatisticsGrad(0, 0, 255);
    // 127.5 is the mean of the unbent levels 0..255, so a different mean shows that the displayed
    // counts were used.
    EXPECT_NE(h->GetStatistics(0)->mean, 127.5);
}

TEST_F(Histogram, LevelsTransfer)
{
    OwnedRaster r = MakeRaster(&app, 8, 8, 2, OV_PIXEL_UCHAR, 128, 128);
    Ckor_Histogram* h = r->GetHistogram();
    ASSERT_EQ(h->Init(2), 1);
    for (int b = 0; b < 2; ++b) {
        h->SetRange(b, 255, 0);
        h->GetStatistics(b)->median = 100;
    }
    const HISTOGRAM_POS pos{10, 30, 20, 0, 255};
    const double cases[][2] = {{5, 0}, {15, 50}, {25, 177.5}, {40, 255}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(h->GetNewValue(c[0], 0, &pos), c[1]) << c[0];
        // Both bands have the same range and median here, so going through the second band must
        // change nothing.
        EXPECT_DOUBLE_EQ(h->GetNewValue2(c[0], 0, 1, &pos), c[1]) << c[0];
    }
    // Band 1 over 0..510: the value is carried into its range and back.
    h->SetRange(1, 0, 510);
    // Range 510 against 255 doubles the value on the way in: 15 becomes 30, the upper input end,
    // which maps to 255 and is halved to 127.5 on the way back.
    h->GetStatistics(1)->median = 200;
    EXPECT_DOUBLE_EQ(h->GetNewValue2(15, 0, 1, &pos), h->GetNewValue(30, 1, &pos) / 2);
}

TEST_F(Histogram, BandSignature)
{
    OwnedRaster r = MakeRaster(&app, 8, 8, 5, OV_PIXEL_UCHAR, 128, 128);
    OwnedRaster other = MakeRaster(&app, 8, 8, 5, OV_PIXEL_UCHAR, 128, 128);
    // All five bands are cleared first, so the signature depends on the listed bands alone and not
    // on earlier calls.
    const auto edit = [](Ckor_Raster* raster, std::initializer_list<int> bands) {
        for (int b = 0; b < 5; ++b)
            raster->SetEditBand(b, 0);
        for (int b : bands)
            raster->SetEditBand(b, 1);
    };
    Ckor_Histogram* h = r->GetHistogram();
    edit(r.get(), {0, 2});  // 1 + (1 + 3) = 5
    h->SetUniqueID(r.get());
    EXPECT_EQ(h->CheckUniqueID(r.get()), 1);
    edit(other.get(), {1});  // 2
    EXPECT_EQ(h->CheckUniqueID(other.get()), 0);
    edit(other.get(), {4});  // 5 as well: the sum does not tell these apart
    EXPECT_EQ(h->CheckUniqueID(other.get()), 1);
    // The histogram keeps the signature from the last SetUniqueID, so changing the raster's edit
    // bands makes the check fail until it is set again.
    edit(r.get(), {1});
    EXPECT_EQ(h->CheckUniqueID(r.get()), 0);
    h->SetUniqueID(r.get());
    edit(other.get(), {1});
    EXPECT_EQ(h->CheckUniqueID(other.get()), 1);
}

TEST_F(Histogram, CancelKeepsOnlyCompletedBandsStatistics)
{
    // Two bands of 2 x 2 blocks each: the fifth cancel test is the second band's first block.
    OwnedRaster r = MakeRaster(&app, 200, 200, 2, OV_PIXEL_UCHAR, 128, 128);
    FillBand(r.get(), 0, [](int64_t, int64_t) { return 7; });
    FillBand(r.get(), 1, [](int64_t, int64_t) { return 9; });
    RE_STATISTICS& second = r->GetImageInfo()->GetBand(1)->statistics;
    // Negative values cannot result from pixels of 9, so any write to this description would show.
    second = {-1, -2, -3, -4, -5, -6};
    CancelFrame frame;
    frame.app = &app;
    frame.cancelAt = 5;
    CKOR kor(&app, &frame);
    Ckor_Histogram* h = r->GetHistogram();
    EXPECT_EQ(h->CalcHistogram(&kor, 0), 0);
    // Cancelling drops the counts of both bands, although the finished first band keeps its
    // statistics in the image description.
    EXPECT_EQ(h->IsEmpty(), 1);
    EXPECT_EQ(r->GetImageInfo()->GetBand(0)->statistics.mean, 7);
    EXPECT_EQ(second.mean, -3) << "the cancelled band's partial statistics stay out of the description";
    EXPECT_EQ(frame.starts, 1);
    EXPECT_EQ(frame.ends, 1);

    // The frame's test counter runs on from the first pass, so cancelling is switched off here
    // instead of resetting it.
    frame.cancelAt = -1;
    frame.progress = 0;
    EXPECT_EQ(h->CalcHistogram(&kor, 0), 1);
    EXPECT_EQ(second.mean, 9);
    EXPECT_NEAR(frame.progress, 100.0, 1e-9);
}

TEST_F(Histogram, NotANumberAndZeroWidthRangesAreNotCounted)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (uint32_t type : {OV_PIXEL_FLOAT, OV_PIXEL_DOUBLE}) {
        // Columns 0, 4, 8 and so on are NaN, 25 of 100, which leaves 75 x 50 pixels to count.
        OwnedRaster r = Grey(100, 50, type, 0, 1, 256, [nan](int64_t x, int64_t) { return x % 4 == 0 ? nan : 0.5; });
        Ckor_Histogram* h = r->GetHistogram();
        ASSERT_EQ(h->CalcHistogram(nullptr, 0), 1);
        EXPECT_EQ(Total(h, 0), 75u * 50u);
        // With lo equal to hi the bin formula would divide by zero, so nothing is counted, not
        // even pixels that equal the limit.
        SetDisplayRange(r.get(), 0, 0.5, 0.5, 256);
        ASSERT_EQ(h->CalcHistogram(nullptr, 0), 1);
        EXPECT_EQ(Total(h, 0), 0u);
    }
}

// A complex pixel is binned by its magnitude. 3 + 4i has magnitude 5, and the range 0..10 with 11
// levels gives one bin per unit, so bin 5.
TEST_F(Histogram, ComplexBandsCountMagnitudes)
{
    OwnedRaster r = MakeRaster(&app, 16, 16, 1, OV_PIXEL_CDOUBLE, 128, 128);
    SetDisplayRange(r.get(), 0, 0, 10, 11);
    char* p = r->Get_lpBlock(0, 0, 0, 0);
    ASSERT_NE(p, nullptr);
    // The whole 128 x 128 block is filled, padding included, but just the 16 x 16 = 256 pixels
    // inside the image may be counted.
    for (int i = 0; i < 128 * 128; ++i) {
        const tag_RE_COMPLEX_DOUBLE s{3, 4};
        std::memcpy(p + i * 16, &s, 16);
    }
    r->ReleaseLPBlock(0, 0, 0, 0);
    Ckor_Histogram* h = r->GetHistogram();
    ASSERT_EQ(h->CalcHistogram(nullptr, 0), 1);
    EXPECT_EQ(h->GetHistogramData(0)[5], 256u);
}

// ---------------------------------------------------------------- against GDAL

TEST_F(Histogram, CountsAndStatisticsEqualGdals)
{
    const TestRaster* t = GeoRaster();
    if (!t)
        OV_PEER_MISSING() << "gdal_translate or ImageMagick missing";
    OwnedRaster r = MakeRaster(&app, t->width, t->height, t->bands, OV_PIXEL_UCHAR, 128, 128);
    GDALAllRegister();
    GDALDatasetH ds = GDALOpen(t->path.c_str(), GA_ReadOnly);
    ASSERT_NE(ds, nullptr);
    for (int b = 0; b < t->bands; ++b) {
        FillFromGdal(r.get(), b, ReadBandWithGdal(t->path, b));
        SetDisplayRange(r.get(), b, 0, 255, 256);
    }
    Ckor_Histogram* h = r->GetHistogram();
    ASSERT_EQ(h->CalcHistogram(nullptr, 0), 1);
    for (int b = 0; b < t->bands; ++b) {
        GDALRasterBandH band = GDALGetRasterBand(ds, b + 1);
        std::vector<GUIntBig> gdal(256);
        // Limits of -0.5 and 255.5 give GDAL buckets of width 1 centred on the integers, so bucket
        // k holds value k as our bin k does. The second FALSE asks for exact counts, not a sampled
        // estimate.
        ASSERT_EQ(GDALGetRasterHistogramEx(band, -0.5, 255.5, 256, gdal.data(), FALSE, FALSE, nullptr, nullptr),
                  CE_None);
        const uint64_t* ours = h->GetHistogramData(static_cast<uint32_t>(b));
        for (int k = 0; k < 256; ++k)
            ASSERT_EQ(ours[k], gdal[k]) << "band " << b << " bin " << k;
        double mn, mx, mean, sd;
        ASSERT_EQ(GDALComputeRasterStatistics(band, FALSE, &mn, &mx, &mean, &sd, nullptr, nullptr), CE_None);
        const RE_STATISTICS* s = h->GetStatistics(static_cast<uint32_t>(b));
        EXPECT_NEAR(s->minimum, mn, 1e-9);
        EXPECT_NEAR(s->maximum, mx, 1e-9);
        EXPECT_NEAR(s->mean, mean, 1e-9);
        EXPECT_NEAR(s->deviation, sd, 1e-9);
    }
    GDALClose(ds);
}

TEST_F(Histogram, FloatNoDataCountEqualsGdalsValidCount)
{
    TempFolder dir;
    const std::string path = dir.File("nan.tif");
    const int w = 173, h = 91;
    std::vector<float> values(static_cast<size_t>(w) * h);
    // A fixed seed keeps the pixel values the same from run to run.
    srand(5);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = i % 7 == 3 || i % 11 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                               : static_cast<float>(rand() % 1000) / 1000.0f;
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), w, h, 1, GDT_Float32, nullptr);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, w, h, values.data(), w, h, GDT_Float32, 0, 0),
              CE_None);
    double mn, mx, mean, sd;
    ASSERT_EQ(GDALComputeRasterStatistics(GDALGetRasterBand(ds, 1), FALSE, &mn, &mx, &mean, &sd, nullptr, nullptr),
              CE_None);
    // GDAL stores this item on the band while computing the statistics above, so it has to be read
    // after that call and before the dataset is closed.
    const char* percent = GDALGetMetadataItem(GDALGetRasterBand(ds, 1), "STATISTICS_VALID_PERCENT", nullptr);
    ASSERT_NE(percent, nullptr);
    const double valid = std::atof(percent) / 100.0 * w * h;
    // Closing writes the file out, which must happen before it is read back below.
    GDALClose(ds);

    OwnedRaster r = MakeRaster(&app, w, h, 1, OV_PIXEL_FLOAT, 64, 32);
    FillFromGdal(r.get(), 0, ReadBandWithGdal(path, 0));
    SetDisplayRange(r.get(), 0, 0, 1, 1000);
    Ckor_Histogram* hist = r->GetHistogram();
    ASSERT_EQ(hist->CalcHistogram(nullptr, 0), 1);
    const auto valid_ours = static_cast<uint64_t>(std::count_if(values.begin(), values.end(), [](float v) { return !std::isnan(v); }));
    EXPECT_EQ(Total(hist, 0), valid_ours);
    // GDAL prints the valid share with a few decimals.
    EXPECT_NEAR(static_cast<double>(Total(hist, 0)), valid, 1e-4 * w * h);
    // Statistics come from bin values, so the maximum can be off by about one bin step, 1 / 999
    // here.
    EXPECT_NEAR(hist->GetStatistics(0)->maximum, mx, 1e-3);
}

}  // namespace
