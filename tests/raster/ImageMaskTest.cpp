#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <vector>

#include "AnalysisSupport.h"
#include "raster/ImageMask.h"

namespace {

class ImageMask : public AnalysisTest {};

TEST_F(ImageMask, SizesFollowRadiusAndBlocks)
{
    struct Case {
        uint32_t bw, bh;
        int r;
        int width, height, startX, startY;
    };
    const Case cases[] = {
        {128, 128, 2, 384, 384, 126, 126},
        {128, 128, 200, 640, 640, 56, 56},
        {64, 32, 40, 192, 160, 24, 24},
        {64, 32, 0, 64, 32, 0, 0},
    };
    for (const Case& c : cases) {
        OwnedRaster r = MakeRaster(&app, 300, 200, 1, OV_PIXEL_UCHAR, c.bw, c.bh);
        Ckor_ImageMask* m = r->GetImageMask();
        m->Init(2);
        ASSERT_EQ(m->Start(0, 0, 0, c.r), 1) << c.r;
        EXPECT_EQ(m->GetImageSize(0).cx, c.width) << c.r;
        EXPECT_EQ(m->GetImageSize(0).cy, c.height) << c.r;
        EXPECT_EQ(m->GetStartPoint().x, c.startX) << c.r;
        EXPECT_EQ(m->GetStartPoint().y, c.startY) << c.r;
        EXPECT_NE(m->GetImage(0), nullptr);
        EXPECT_EQ(m->GetImage(1), nullptr) << "slot 1 was never started";
        m->End(0);
        EXPECT_EQ(m->GetImage(0), nullptr);
    }
}

TEST_F(ImageMask, BadSlotsRadiiAndPixelsDoNothing)
{
    OwnedRaster r = MakeRaster(&app, 300, 200, 1, OV_PIXEL_UCHAR, 128, 128);
    FillBand(r.get(), 0, [](int64_t x, int64_t y) { return x + y; });
    Ckor_ImageMask* m = r->GetImageMask();
    EXPECT_EQ(m->Start(0, 0, 0, 2), 0) << "no slots yet";
    m->Init(-3);
    EXPECT_EQ(m->GetCount(), 0);
    EXPECT_EQ(m->GetStartPoint().x, 0);
    m->Init(2);
    EXPECT_EQ(m->Start(0, 0, 0, -1), 0);
    EXPECT_EQ(m->Start(99, 0, 0, 2), 0);
    EXPECT_EQ(m->Start(-1, 0, 0, 2), 0);
    EXPECT_EQ(m->Start(0, 1, 0, 2), 0) << "no band 1";
    EXPECT_EQ(m->Start(0, 0, 0, INT_MAX / 2), 0) << "a buffer no size field can describe";
    EXPECT_EQ(m->GetImage(0), nullptr);
    unsigned char out[25];
    std::memset(out, 0xAB, sizeof out);
    m->SetBlock(0, 0, 0);
    m->GetMask(0, 0, 0, out);
    m->SetBlock(99, 0, 0);
    m->GetMask(99, 0, 0, out);
    EXPECT_EQ(out[0], 0xAB) << "an idle slot writes nothing";
    ASSERT_EQ(m->Start(1, 0, 0, 2), 1);
    m->SetBlock(1, 0, 0);
    for (const auto& xy : {std::pair{-1, 0}, std::pair{0, 128}, std::pair{128, 5}})
        m->GetMask(1, xy.first, xy.second, out);
    EXPECT_EQ(out[0], 0xAB) << "pixels outside the block write nothing";
    m->SetBlock(1, 7, 0);  // outside the level: the slot keeps what it had
    m->GetMask(1, 0, 0, out);
    EXPECT_EQ(out[12], 0);
    EXPECT_EQ(out[24], 4);
    m->Remove();
    EXPECT_EQ(m->GetCount(), 0);
}

TEST_F(ImageMask, RightStepReadsOnlyTheNewColumn)
{
    const TestRaster* t = FindTestRaster("rgb300");
    if (!t)
        GTEST_SKIP() << "test rasters missing";
    FmtTestModule& mod = FmtTestModule::Get();
    if (!mod.handle || !mod.reads)
        GTEST_SKIP() << "fmt_test missing";
    FileLayer layer(app, t->path, 0, 64);
    ASSERT_EQ(layer.loaded, 1);
    Ckor_ImageMask* m = static_cast<Ckor_Raster*>(layer.raster)->GetImageMask();
    m->Init(1);
    ASSERT_EQ(m->Start(0, 0, 0, 2), 1);
    const int before = mod.reads();
    m->SetBlock(0, 1, 1);
    EXPECT_EQ(mod.reads() - before, 9);
    m->SetBlock(0, 2, 1);
    EXPECT_EQ(mod.reads() - before, 12);
    m->SetBlock(0, 2, 1);
    EXPECT_EQ(mod.reads() - before, 12) << "the same centre again reads nothing";
}

// ---------------------------------------------------------------- against numpy

const char* kWindows = R"(
import sys, numpy
from numpy.lib.stride_tricks import sliding_window_view
src, dst, w, h, r, dtype, xs, ys = sys.argv[1:9]
w, h, r = int(w), int(h), int(r)
a = numpy.fromfile(src, dtype=dtype).reshape(h, w)
v = sliding_window_view(numpy.pad(a, r, mode='edge'), (2 * r + 1, 2 * r + 1))
xs = [int(x) for x in xs.split(',')]
ys = [int(y) for y in ys.split(',')]
numpy.ascontiguousarray(v[numpy.ix_(ys, xs)]).tofile(dst)
)";

std::vector<int> Sampled(int size, int step, int block)
{
    std::set<int> s;
    for (int i = 0; i < size; i += step)
        s.insert(i);
    for (int i = 0; i < size; i += block) {
        s.insert(i);
        s.insert(std::min(size - 1, i + block - 1));
    }
    s.insert(size - 1);
    return {s.begin(), s.end()};
}

std::string Joined(const std::vector<int>& v)
{
    std::ostringstream o;
    for (size_t i = 0; i < v.size(); ++i)
        o << (i ? "," : "") << v[i];
    return o.str();
}

TEST_F(ImageMask, WindowsEqualNumpysEdgePaddedSlidingWindows)
{
    if (!HaveTool("/usr/bin/python3"))
        GTEST_SKIP() << "python3 missing";
    TempFolder dir;
    {
        std::ofstream(dir.File("windows.py")) << kWindows;
    }
    struct Case {
        int w, h;
        uint32_t bw, bh;
        int r;
        uint32_t type;
        int step;  // every step-th column and row, plus the block edges
    };
    const Case cases[] = {
        {300, 200, 128, 128, 1, OV_PIXEL_UCHAR, 1},  {301, 199, 128, 128, 2, OV_PIXEL_UCHAR, 1},
        {300, 200, 64, 32, 2, OV_PIXEL_USHORT, 1},   {301, 199, 64, 32, 40, OV_PIXEL_UCHAR, 9},
        {300, 200, 128, 128, 40, OV_PIXEL_UCHAR, 11}, {301, 199, 128, 128, 200, OV_PIXEL_UCHAR, 60},
        {300, 200, 64, 32, 200, OV_PIXEL_UCHAR, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " blocks " << c.bw << "x" << c.bh << " r " << c.r);
        const int ps = ov::PixelSize(c.type);
        OwnedRaster r = MakeRaster(&app, c.w, c.h, 1, c.type, c.bw, c.bh);
        // Values that tell every pixel apart in 16 bits, and differ enough in 8.
        const auto value = [](int64_t x, int64_t y) { return static_cast<double>((x * 7 + y * 13 + x * y) % 65521); };
        FillBand(r.get(), 0, value);
        std::vector<unsigned char> image(static_cast<size_t>(c.w) * c.h * ps);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ov::DoubleToPixel(value(x, y), image.data() + (static_cast<size_t>(y) * c.w + x) * ps, c.type);
        std::ofstream(dir.File("a.raw"), std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                                  static_cast<std::streamsize>(image.size()));
        const std::vector<int> xs = Sampled(c.w, c.step, static_cast<int>(c.bw));
        const std::vector<int> ys = Sampled(c.h, c.step, static_cast<int>(c.bh));
        bool ok = false;
        RunCommand("/usr/bin/python3 " + dir.File("windows.py") + " " + dir.File("a.raw") + " " + dir.File("w.raw") +
                       " " + std::to_string(c.w) + " " + std::to_string(c.h) + " " + std::to_string(c.r) + " " +
                       (c.type == OV_PIXEL_UCHAR ? "uint8" : "uint16") + " " + Joined(xs) + " " + Joined(ys),
                   &ok);
        ASSERT_TRUE(ok);
        std::ifstream in(dir.File("w.raw"), std::ios::binary);
        const std::vector<unsigned char> expected{std::istreambuf_iterator<char>(in), {}};
        const size_t window = static_cast<size_t>(2 * c.r + 1) * (2 * c.r + 1) * ps;
        ASSERT_EQ(expected.size(), xs.size() * ys.size() * window);
        const std::set<int> xset(xs.begin(), xs.end()), yset(ys.begin(), ys.end());

        Ckor_ImageMask* m = r->GetImageMask();
        m->Init(1);
        ASSERT_EQ(m->Start(0, 0, 0, c.r), 1);
        const int64_t across = (c.w + c.bw - 1) / c.bw;
        const int64_t down = (c.h + c.bh - 1) / c.bh;
        std::vector<unsigned char> got(window);
        int compared = 0;
        // Forward, then backward, so the overlap moves in every direction.
        for (int pass = 0; pass < 2; ++pass)
            for (int64_t i = 0; i < across * down; ++i) {
                const int64_t k = pass == 0 ? i : across * down - 1 - i;
                const int64_t col = k % across, row = k / across;
                m->SetBlock(0, col, row);
                for (uint32_t y = 0; y < c.bh; ++y)
                    for (uint32_t x = 0; x < c.bw; ++x) {
                        const int gx = static_cast<int>(col * c.bw + x), gy = static_cast<int>(row * c.bh + y);
                        if (!xset.count(gx) || !yset.count(gy))
                            continue;
                        const size_t xi = static_cast<size_t>(std::lower_bound(xs.begin(), xs.end(), gx) - xs.begin());
                        const size_t yi = static_cast<size_t>(std::lower_bound(ys.begin(), ys.end(), gy) - ys.begin());
                        m->GetMask(0, static_cast<int>(x), static_cast<int>(y), got.data());
                        ASSERT_EQ(std::memcmp(got.data(), expected.data() + (yi * xs.size() + xi) * window, window), 0)
                            << "pixel " << gx << "," << gy << " pass " << pass;
                        ++compared;
                    }
            }
        EXPECT_EQ(compared, static_cast<int>(2 * xs.size() * ys.size()));
        m->End(0);
    }
}

}  // namespace
