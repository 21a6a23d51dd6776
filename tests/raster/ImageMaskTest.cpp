/*
 * Checks that the mask a raster hands out copies, for a pixel of the current block, the square
 * window around it, with the raster's edge pixels repeated beyond its border. The calls have an
 * order: Init sets the number of slots, Start gives one slot a band and a radius, SetBlock moves
 * that slot to a block, GetMask copies windows out, and End or Remove gives the slot up. The tests
 * go from buffer sizes through refused arguments to the number of blocks read on a move. The last
 * one compares whole windows byte for byte with those numpy cuts from the same pixels.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "AnalysisSupport.h"
#include "raster/ImageMask.h"
#include "RequirePeers.h"

namespace {

class ImageMask : public AnalysisTest {};

// The buffer holds the centre block plus enough whole blocks on each side to cover the radius, and
// the start point is where the window of the block's first pixel begins in it.
TEST_F(ImageMask, SizesFollowRadiusAndBlocks)
{
    struct Case {
        uint32_t bw, bh;
        int r;
        int width, height, startX, startY;
    };
    // For blocks of 64 by 32 and radius 40, one block is needed on each side across and two down:
    // 3 * 64 = 192 and 5 * 32 = 160. The start point is 64 - 40 = 24 across and 2 * 32 - 40 = 24
    // down. Radius 0 needs no neighbours, so the buffer is the block itself.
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

// Refused calls return 0 or leave the caller's buffer alone; none of them may disturb a slot that
// is already running.
TEST_F(ImageMask, BadSlotsRadiiAndPixelsDoNothing)
{
    OwnedRaster r = MakeRaster(&app, 300, 200, 1, OV_PIXEL_UCHAR, 128, 128);
    FillBand(r.get(), 0, [](int64_t x, int64_t y) { return x + y; });
    Ckor_ImageMask* m = r->GetImageMask();
    EXPECT_EQ(m->Start(0, 0, 0, 2), 0) << "no slots yet";
    // A negative count leaves the mask without slots, and the start point can still be read, as 0.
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
    // The filler differs from 0, the value of pixel 0,0, so a window written by mistake would show
    // in the first byte.
    std::memset(out, 0xAB, sizeof out);
    m->SetBlock(0, 0, 0);
    m->GetMask(0, 0, 0, out);
    m->SetBlock(99, 0, 0);
    m->GetMask(99, 0, 0, out);
    EXPECT_EQ(out[0], 0xAB) << "an idle slot writes nothing";
    ASSERT_EQ(m->Start(1, 0, 0, 2), 1);
    m->SetBlock(1, 0, 0);
    // Positions count within the block, so 0 to 127 are valid here; one is tried below the range
    // and one just past it on each axis.
    for (const auto& xy : {std::pair{-1, 0}, std::pair{0, 128}, std::pair{128, 5}})
        m->GetMask(1, xy.first, xy.second, out);
    EXPECT_EQ(out[0], 0xAB) << "pixels outside the block write nothing";
    m->SetBlock(1, 7, 0);  // outside the level: the slot keeps what it had
    m->GetMask(1, 0, 0, out);
    // The window is 5 by 5 with the pixel in the middle: byte 12 is pixel 0,0 and byte 24 is pixel
    // 2,2, which x + y makes 4.
    EXPECT_EQ(out[12], 0);
    EXPECT_EQ(out[24], 4);
    m->Remove();
    EXPECT_EQ(m->GetCount(), 0);
}

// The module's running count of reads shows which blocks a move fetches and which it takes over
// from the previous position.
TEST_F(ImageMask, RightStepReadsOnlyTheNewColumn)
{
    const TestRaster* t = FindTestRaster("rgb300");
    if (!t)
        OV_PEER_MISSING() << "test rasters missing";
    FmtTestModule& mod = FmtTestModule::Get();
    if (!mod.handle || !mod.reads)
        GTEST_SKIP() << "fmt_test missing";
    FileLayer layer(app, t->path, 0, 64);
    ASSERT_EQ(layer.loaded, 1);
    Ckor_ImageMask* m = static_cast<Ckor_Raster*>(layer.raster)->GetImageMask();
    m->Init(1);
    ASSERT_EQ(m->Start(0, 0, 0, 2), 1);
    // Taken after Start, so that only the reads made by SetBlock are counted.
    const int before = mod.reads();
    m->SetBlock(0, 1, 1);
    // Radius 2 reaches one block to each side, so the first position needs 3 by 3 blocks.
    EXPECT_EQ(mod.reads() - before, 9);
    // Block columns 1 and 2 are already held; only the three blocks of column 3 are new.
    m->SetBlock(0, 2, 1);
    EXPECT_EQ(mod.reads() - before, 12);
    m->SetBlock(0, 2, 1);
    EXPECT_EQ(mod.reads() - before, 12) << "the same centre again reads nothing";
}

// ---------------------------------------------------------------- against numpy

// One job a line: source, destination, width, height, r, dtype, columns, rows.
const char* kWindows = R"(
import sys, numpy
from numpy.lib.stride_tricks import sliding_window_view
for line in open(sys.argv[1]):
    src, dst, w, h, r, dtype, xs, ys = line.split()
    w, h, r = int(w), int(h), int(r)
    a = numpy.fromfile(src, dtype=dtype).reshape(h, w)
    v = sliding_window_view(numpy.pad(a, r, mode='edge'), (2 * r + 1, 2 * r + 1))
    xs = [int(x) for x in xs.split(',')]
    ys = [int(y) for y in ys.split(',')]
    numpy.ascontiguousarray(v[numpy.ix_(ys, xs)]).tofile(dst)
)";

// Every step-th index and the last; with `edges` also the first and last index of every block.
std::vector<int> Sampled(int size, int step, int block, bool edges)
{
    // The set sorts the indices and drops repeats, such as a last index that is also a block edge.
    // For size 300 and block 128 the edges are 0, 127, 128, 255, 256 and 299, the last one clamped
    // from 383.
    std::set<int> s;
    for (int i = 0; i < size; i += step)
        s.insert(i);
    for (int i = 0; edges && i < size; i += block) {
        s.insert(i);
        s.insert(std::min(size - 1, i + block - 1));
    }
    s.insert(size - 1);
    return {s.begin(), s.end()};
}

// No comma may follow the last number, since the script turns each part between commas into an
// integer.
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
        OV_PEER_MISSING() << "python3 missing";
    TempFolder dir;
    {
        // The unnamed stream closes at the end of the statement, so the script is complete on disk
        // before python opens it.
        std::ofstream(dir.File("windows.py")) << kWindows;
    }
    struct Case {
        int w, h;
        uint32_t bw, bh;
        int r;
        uint32_t type;
        int step;  // every step-th column and row, plus the block edges for radii below 100
    };
    const Case cases[] = {
        {300, 200, 128, 128, 1, OV_PIXEL_UCHAR, 1},  {301, 199, 128, 128, 2, OV_PIXEL_UCHAR, 1},
        {300, 200, 64, 32, 2, OV_PIXEL_USHORT, 1},   {301, 199, 64, 32, 40, OV_PIXEL_UCHAR, 9},
        {300, 200, 128, 128, 40, OV_PIXEL_UCHAR, 11}, {301, 199, 128, 128, 200, OV_PIXEL_UCHAR, 37},
        {300, 200, 64, 32, 200, OV_PIXEL_UCHAR, 41},
    };
    // Values that tell every pixel apart in 16 bits, and differ enough in 8.
    const auto value = [](int64_t x, int64_t y) { return static_cast<double>((x * 7 + y * 13 + x * y) % 65521); };
    std::vector<std::vector<int>> columns, rows;
    {
        // The enclosing braces close the job file before the command below reads it.
        std::ofstream jobs(dir.File("jobs.txt"));
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            const int ps = ov::PixelSize(c.type);
            std::vector<unsigned char> image(static_cast<size_t>(c.w) * c.h * ps);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    ov::DoubleToPixel(value(x, y), image.data() + (static_cast<size_t>(y) * c.w + x) * ps, c.type);
            const std::string in = dir.File("a" + std::to_string(i) + ".raw");
            std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                      static_cast<std::streamsize>(image.size()));
            // At radius 200 a window of bytes takes 401 * 401 = 160801 bytes, so the block edges
            // are left out there. Step 41 on 300 by 200 still gives 9 columns and 6 rows, 54
            // windows.
            columns.push_back(Sampled(c.w, c.step, static_cast<int>(c.bw), c.r < 100));
            rows.push_back(Sampled(c.h, c.step, static_cast<int>(c.bh), c.r < 100));
            jobs << in << " " << dir.File("w" + std::to_string(i) + ".raw") << " " << c.w << " " << c.h << " " << c.r
                 << " " << (c.type == OV_PIXEL_UCHAR ? "uint8" : "uint16") << " " << Joined(columns.back()) << " "
                 << Joined(rows.back()) << "\n";
        }
    }
    bool ok = false;
    RunCommand("/usr/bin/python3 " + dir.File("windows.py") + " " + dir.File("jobs.txt"), &ok);
    ASSERT_TRUE(ok);

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " blocks " << c.bw << "x" << c.bh << " r " << c.r);
        const int ps = ov::PixelSize(c.type);
        OwnedRaster r = MakeRaster(&app, c.w, c.h, 1, c.type, c.bw, c.bh);
        FillBand(r.get(), 0, value);
        const std::vector<int>& xs = columns[i];
        const std::vector<int>& ys = rows[i];
        const std::string out = dir.File("w" + std::to_string(i) + ".raw");
        std::vector<unsigned char> expected(std::filesystem::file_size(out));
        std::ifstream(out, std::ios::binary)
            .read(reinterpret_cast<char*>(expected.data()), static_cast<std::streamsize>(expected.size()));
        const size_t window = static_cast<size_t>(2 * c.r + 1) * (2 * c.r + 1) * ps;
        // The offsets below rely on this size; a job with fewer windows would make the comparison
        // read past the buffer.
        ASSERT_EQ(expected.size(), xs.size() * ys.size() * window);
        // Index of each sampled column and row, -1 elsewhere.
        std::vector<int> xi(static_cast<size_t>(c.w), -1), yi(static_cast<size_t>(c.h), -1);
        for (size_t k = 0; k < xs.size(); ++k)
            xi[static_cast<size_t>(xs[k])] = static_cast<int>(k);
        for (size_t k = 0; k < ys.size(); ++k)
            yi[static_cast<size_t>(ys[k])] = static_cast<int>(k);

        Ckor_ImageMask* m = r->GetImageMask();
        m->Init(1);
        ASSERT_EQ(m->Start(0, 0, 0, c.r), 1);
        // Rounded up so that partly filled blocks count: 300 by 200 in blocks of 128 gives 3
        // across and 2 down.
        const int64_t across = (c.w + c.bw - 1) / c.bw;
        const int64_t down = (c.h + c.bh - 1) / c.bh;
        std::vector<unsigned char> got(window);
        int compared = 0;
        // Forward, then backward, so the overlap moves in every direction.
        for (int pass = 0; pass < 2; ++pass)
            for (int64_t b = 0; b < across * down; ++b) {
                const int64_t k = pass == 0 ? b : across * down - 1 - b;
                const int64_t col = k % across, row = k / across;
                m->SetBlock(0, col, row);
                for (uint32_t y = 0; y < c.bh; ++y)
                    for (uint32_t x = 0; x < c.bw; ++x) {
                        // Blocks at the right and bottom can reach past the raster: in column 2 of
                        // width 300, x from 44 on has no pixel and is skipped.
                        const int64_t gx = col * c.bw + x, gy = row * c.bh + y;
                        if (gx >= c.w || gy >= c.h || xi[static_cast<size_t>(gx)] < 0 || yi[static_cast<size_t>(gy)] < 0)
                            continue;
                        // The script picks rows first and columns second, so the windows lie row
                        // by row in the order of the sampled lists.
                        const size_t at = static_cast<size_t>(yi[static_cast<size_t>(gy)]) * xs.size() +
                                          static_cast<size_t>(xi[static_cast<size_t>(gx)]);
                        m->GetMask(0, static_cast<int>(x), static_cast<int>(y), got.data());
                        ASSERT_EQ(std::memcmp(got.data(), expected.data() + at * window, window), 0)
                            << "pixel " << gx << "," << gy << " pass " << pass;
                        ++compared;
                    }
            }
        // Each sampled pixel lies in exactly one block and is met once per pass; a lower count
        // would mean that samples were skipped unnoticed.
        EXPECT_EQ(compared, static_cast<int>(2 * xs.size() * ys.size()));
        m->End(0);
    }
}

}  // namespace
