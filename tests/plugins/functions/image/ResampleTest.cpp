// The resampling engine: the interpolation functions, the sampling grid of nearest neighbour,
// edges and limits of the interpolating kinds, complex bands, cancel and the undo item.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

#include "ImageSizeArguments.h"
#include "ImageTestSupport.h"
#include "Resample.h"
#include "TypedPixels.h"
#include "document/History.h"
#include "geo/GeoInfo.h"

namespace {

// Runs "ImageSize" as a program call to the given size in percent.
bool ResizeLayer(ImageWorld& world, int index, double sx, double sy, int kind, bool keepGeo = false)
{
    // The layer is named by document and index in the arguments, and its raster is replaced by the
    // run. Callers must therefore fetch it again afterwards.
    Carg_IMAGESIZE_DATA args;
    args.scaleX = sx;
    args.scaleY = sy;
    args.interpolation = kind;
    args.keepGeoCoordinates = keepGeo ? 1 : 0;
    args.document = world.doc.get();
    args.layerIndex = index;
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.arguments = &args;
    param.callMode = OV_CALL_PROGRAM;
    return world.Run("ImageSize", &param);
}

// The engine directly, with the history flag of a user run.
imagefx::ResampleResult Resample(ImageWorld& world, int index, int64_t w, int64_t h, int kind)
{
    // The engine gets a working copy of the geo information by pointer. The copy lives on this
    // stack frame, which is enough because the call finishes before returning.
    CGeoInfo geo(*world.Raster(index)->GetGeoInfoA());
    imagefx::ResampleRequest request;
    request.context = &world.kor;
    request.document = world.doc.get();
    request.layerIndex = index;
    request.workGeo = &geo;
    request.newWidth = w;
    request.newHeight = h;
    // The kinds are 0 for nearest neighbour, 1 for bilinear, 2 for biquadratic and 3 for bicubic.
    request.kind = kind;
    return imagefx::ResampleLayer(request);
}

}  // namespace

TEST(ResampleInterpolation, PolynomialsThroughTheSamples)
{
    // Nodes are passed as all x positions followed by all y positions, here x = 3, 4 and y = 7, 8.
    // Values go row by row, with x running fastest.
    const int64_t n2[4] = {3, 4, 7, 8};
    const double flat[16] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    EXPECT_DOUBLE_EQ(imagefx::InterpolateBilinear(3.3, 7.9, n2, flat, 0, 10), 5.0);
    const double corners[4] = {0, 10, 20, 30};
    // Halfway in x gives 5 in the upper row and 25 in the lower one. A quarter of the way down
    // from 5 to 25 is 10.
    EXPECT_DOUBLE_EQ(imagefx::InterpolateBilinear(3.5, 7.25, n2, corners, 0, 100), 5 + 0.25 * 20);
    // Limits: cut to the range, low for a reversed range or a result that is not a number.
    EXPECT_EQ(imagefx::InterpolateBilinear(3.5, 7.25, n2, corners, 0, 7), 7.0);
    // The interpolated value is again 10, but the range 9..2 is reversed, so its low end 9 is
    // returned.
    EXPECT_EQ(imagefx::InterpolateBilinear(3.5, 7.25, n2, corners, 9, 2), 9.0);
    const double nan[4] = {std::numeric_limits<double>::quiet_NaN(), 0, 0, 0};
    EXPECT_EQ(imagefx::InterpolateBilinear(3.5, 7.5, n2, nan, -1, 1), -1.0);

    // Lagrange through 3 and 4 nodes reproduces quadratics and cubics exactly.
    const int64_t n3[6] = {1, 2, 3, 10, 11, 12};
    const int64_t n4[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    auto quad = [](double x, double y) { return 0.5 * x * x - 3 * x * y + 2 * y * y + x + 7; };
    auto cubic = [](double x, double y) { return x * x * x - y * y * y; };
    // Both sample tables are filled in the order the functions expect: k walks the y nodes in the
    // second part of the node list, m the x nodes in the first.
    double q[9], c[16];
    for (int k = 0; k < 3; ++k)
        for (int m = 0; m < 3; ++m)
            q[k * 3 + m] = quad(static_cast<double>(n3[m]), static_cast<double>(n3[3 + k]));
    for (int k = 0; k < 4; ++k)
        for (int m = 0; m < 4; ++m)
            c[k * 4 + m] = cubic(static_cast<double>(n4[m]), static_cast<double>(n4[4 + k]));
    // The limits are set far out so that the cut cannot hide an error. The cubic below is about
    // -135.7 at its test point, so a low limit of zero would spoil it.
    EXPECT_NEAR(imagefx::InterpolateBiquadratic(2.3, 10.8, n3, q, -1e9, 1e9), quad(2.3, 10.8), 1e-9);
    EXPECT_NEAR(imagefx::InterpolateBicubic(1.7, 5.2, n4, c, -1e9, 1e9), cubic(1.7, 5.2), 1e-9);
    // The weights of each axis sum to 1, so a flat neighbourhood must come back as its own value.
    EXPECT_NEAR(imagefx::InterpolateBicubic(2.9, 4.1, n4, flat, 0, 9), 5.0, 1e-12);
}

// Integer stores keep the type's width through a 64-bit integer; the engine adds 1e-10 first.
TEST(ResampleInterpolation, IntegerStoresTruncate)
{
    struct Row {
        uint32_t type;
        double r;
        double stored;
    };
    // Truncation is toward zero, so -3.7 gives -3 and 254.9 gives 254. The added 1e-10 lifts
    // 254.99999999995 just past 255, which repairs sums that fall short by rounding. Values too
    // large for the type keep their low bits: 256 is 0 in eight bits. The last row goes beyond 64
    // bits as well, and -1 is how the low 16 bits of the largest 64-bit integer read as a short.
    const Row rows[] = {
        {OV_PIXEL_UCHAR, 254.99999999995 + 1e-10, 255}, {OV_PIXEL_UCHAR, 254.9 + 1e-10, 254},
        {OV_PIXEL_CHAR, -3.7 + 1e-10, -3},               {OV_PIXEL_USHORT, 65535.5, 65535},
        {OV_PIXEL_LONG, -2.5, -2},                        {OV_PIXEL_ULONG, 4294967295.0, 4294967295.0},
        {OV_PIXEL_UCHAR, 256.0, 0},                       {OV_PIXEL_SHORT, 1e300, -1},
    };
    for (const Row& row : rows) {
        // Sixteen bytes hold even the widest pixel, a complex double.
        alignas(16) uint8_t pixel[16] = {};
        // The type is known only at run time, so WithPixelType picks the matching operations and
        // hands them to the templated lambda.
        imagefx::WithPixelType(row.type, [&]<class Ops>() { Ops::Store(pixel, row.r); });
        EXPECT_EQ(ov::PixelToDouble(pixel, row.type), row.stored) << row.type << " " << row.r;
    }
}

// Output pixel x reads source floor(x * step + 0.5), limited to the last column. Halving has step
// 2 and takes columns 0, 2, 4, 6, 8.
TEST(ResampleEngine, NearestNeighbourGrid)
{
    ImageWorld world;
    const int64_t w = 10;
    const int index = world.AddRaster(w, 2, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY, [](int, int64_t x, int64_t) { return x; });
    ASSERT_EQ(Resample(world, index, 5, 2, 0), imagefx::ResampleResult::Committed);
    std::vector<double> half = BandValues(world.Raster(index), 0);
    for (int64_t x = 0; x < 5; ++x)
        EXPECT_EQ(half[static_cast<size_t>(x)], 2.0 * x);
    // A second world, because the first layer has already been shrunk.
    ImageWorld other;
    const int again = other.AddRaster(w, 2, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY, [](int, int64_t x, int64_t) { return x; });
    ASSERT_EQ(Resample(other, again, 2 * w, 2, 0), imagefx::ResampleResult::Committed);
    std::vector<double> twice = BandValues(other.Raster(again), 0);
    // Counts how often each source column is used when doubling. The grid is not centred on
    // pixels: output 0 alone reads column 0, outputs 1 and 2 read column 1, and outputs 17, 18 and
    // 19 all end at column 9, the last one after the limit cuts 10 back.
    std::vector<int> uses(static_cast<size_t>(w), 0);
    for (int64_t x = 0; x < 2 * w; ++x) {
        EXPECT_EQ(twice[static_cast<size_t>(x)], std::min<double>(std::floor(x / 2.0 + 0.5), w - 1.0));
        ++uses[static_cast<size_t>(twice[static_cast<size_t>(x)])];
    }
    EXPECT_EQ(uses.front(), 1);
    EXPECT_EQ(uses[1], 2);
    EXPECT_EQ(uses.back(), 3);
}

// Enlarging with the interpolating kinds: a constant stays constant at the edges, values are held
// to the display range, complex bands keep the real part with imaginary 0, nearest copies both.
TEST(ResampleEngine, KindsAtEdgesAndTypes)
{
    for (int kind = 1; kind <= 3; ++kind) {
        ImageWorld world;
        // The sizes have no whole ratio, so the weights are uneven fractions. If they summed to
        // slightly less than 1 without the small addition before truncation, 77 would be stored as
        // 76.
        const int index = world.AddRaster(37, 23, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY, [](int, int64_t, int64_t) { return 77; });
        ASSERT_EQ(Resample(world, index, 150, 61, kind), imagefx::ResampleResult::Committed);
        for (double v : BandValues(world.Raster(index), 0))
            ASSERT_EQ(v, 77.0) << "kind " << kind;
    }
    {
        ImageWorld world;
        // The samples lie far outside the display range set below, so without the cut the results
        // would reach 1000 in size.
        const int index = world.AddRaster(8, 1, 1, OV_PIXEL_FLOAT, OV_COLOR_GRAY,
                                          [](int, int64_t x, int64_t) { return x % 2 ? 1000.0 : -1000.0; });
        SetDisplayRange(world.Raster(index), 0, -10, 10);
        ASSERT_EQ(Resample(world, index, 16, 1, 3), imagefx::ResampleResult::Committed);
        for (double v : BandValues(world.Raster(index), 0)) {
            EXPECT_GE(v, -10.0);
            EXPECT_LE(v, 10.0);
        }
    }
    for (int kind : {0, 1}) {
        ImageWorld world;
        const int index = world.AddRaster(4, 4, 1, OV_PIXEL_CDOUBLE);
        Ckor_Raster* raster = world.Raster(index);
        char* p = raster->Get_lpBlock(0, 0, 0, 0);
        // Rows in a block are spaced by the block's width, which may be larger than the image's 4
        // pixels, so offsets must use it.
        const int64_t bw = raster->GetBlockWidth();
        for (int64_t y = 0; y < 4; ++y)
            for (int64_t x = 0; x < 4; ++x) {
                const double pixel[2] = {static_cast<double>(x), 5.0};
                std::memcpy(p + (y * bw + x) * 16, pixel, sizeof(pixel));
            }
        raster->ReleaseLPBlock(0, 0, 0, 0);
        // Wide enough that the cut leaves the real parts 0 to 3 alone.
        SetDisplayRange(raster, 0, 0, 65535);
        ASSERT_EQ(Resample(world, index, 8, 8, kind), imagefx::ResampleResult::Committed);
        const std::vector<double> re = BandValues(world.Raster(index), 0);
        const std::vector<double> im = BandValues(world.Raster(index), 0, true);
        // Output column 3 lies at source 1.5. Nearest takes floor(1.5 + 0.5) = 2 with its
        // imaginary 5, bilinear takes the mean of 1 and 2.
        EXPECT_EQ(im[3], kind == 0 ? 5.0 : 0.0);
        EXPECT_EQ(re[3], kind == 0 ? 2.0 : 1.5);
    }
}

TEST(ResampleEngine, UnchangedCancelAndHistory)
{
    ImageWorld world;
    const int index = world.AddRaster(300, 200, 2, OV_PIXEL_UCHAR, OV_COLOR_GRAY,
                                      [](int b, int64_t x, int64_t y) { return (b + x + y) % 256; });
    // Kept to prove below that a cancelled run leaves the very same raster object in the layer,
    // not an equal copy.
    Ckor_Raster* before = world.Raster(index);
    // An equal size ends the run early even for an interpolating kind: nothing is recorded and no
    // progress is shown.
    EXPECT_EQ(Resample(world, index, 300, 200, 1), imagefx::ResampleResult::Unchanged);
    EXPECT_EQ(world.Steps(), 0);
    EXPECT_EQ(world.frame.starts, 0);

    // Cancels at the first poll, before the new raster can take the place of the old one.
    world.frame.cancelAt = 1;
    EXPECT_EQ(Resample(world, index, 150, 100, 1), imagefx::ResampleResult::Cancelled);
    EXPECT_EQ(world.Raster(index), before);
    EXPECT_EQ(before->GetWidth(), 300);
    EXPECT_EQ(world.Steps(), 0);
    // The text is compared exactly, including its two consecutive spaces.
    EXPECT_EQ(world.frame.panes[3], "Действие  прервано пользователем.");
    EXPECT_EQ(world.frame.starts, world.frame.ends);

    world.frame.cancelAt = 0;
    // The fake frame keeps counting across runs, so the counter is cleared to measure the next run
    // alone.
    world.frame.checks = 0;
    ASSERT_EQ(Resample(world, index, 150, 100, 2), imagefx::ResampleResult::Committed);
    EXPECT_EQ(world.Raster(index)->GetWidth(), 150);
    EXPECT_EQ(world.Raster(index)->GetHeight(), 100);
    // One block per band: progress advanced and polled once a block.
    EXPECT_EQ(world.frame.checks, 4);
    ASSERT_EQ(world.Steps(), 1);
    auto* item = static_cast<CHistoryItem*>(world.doc->History().GetItem(1));
    EXPECT_EQ(item->GetDescription(), "Размер изображения");
    EXPECT_EQ(item->GetActionCount(), 2);
    EXPECT_TRUE(world.doc->IsModified());
    // Undo brings back the raster with its old size, which shows that the item kept the original.
    ASSERT_TRUE(world.doc->History().UndoItem(0));
    EXPECT_EQ(world.Raster(index)->GetWidth(), 300);
}

// A program call records no undo item and changes the layer.
TEST(ResampleEngine, ProgramCallWithoutHistory)
{
    ImageWorld world;
    // The value encodes the position as x * 100 + y, so a sample names the source pixel it came
    // from.
    const int index = world.AddRaster(40, 30, 1, OV_PIXEL_USHORT, OV_COLOR_GRAY,
                                      [](int, int64_t x, int64_t y) { return x * 100 + y; });
    ASSERT_TRUE(ResizeLayer(world, index, 50, 50, 0));
    EXPECT_EQ(world.Raster(index)->GetWidth(), 20);
    EXPECT_EQ(world.Raster(index)->GetHeight(), 15);
    EXPECT_EQ(world.Steps(), 0);
    // Index 21 in a raster 20 wide is column 1, row 1. At half size it reads source column 2, row
    // 2, which holds 202.
    EXPECT_EQ(BandValues(world.Raster(index), 0)[21], 2 * 100 + 2.0);
}

// The engine computes each axis' weights once per column and row; its results equal the
// interpolation functions' bit for bit, edges included.
// One block, and several blocks each way shrunk across and enlarged down, where neighbourhoods
// straddle block edges.
TEST(ResampleEngine, BlockLoopEqualsTheInterpolationFunctions)
{
    struct Case {
        int64_t w, h, w2, h2;
    };
    for (const Case& size : {Case{11, 7, 17, 9}, Case{700, 530, 290, 1100}}) {
        for (int kind = 1; kind <= 3; ++kind) {
            const int64_t w = size.w, h = size.h, w2 = size.w2, h2 = size.h2;
            // The sine fills the whole mantissa, so a changed order of arithmetic is likely to
            // show. Its amplitude of 100 exceeds the range of 90 set below, so the cut is compared
            // too.
            auto value = [](int, int64_t x, int64_t y) { return std::sin(static_cast<double>(x * 7 + y * 3)) * 100.0; };
            ImageWorld world;
            const int index = world.AddRaster(w, h, 1, OV_PIXEL_DOUBLE, OV_COLOR_GRAY, value);
            // Guards the purpose of the large case: if the raster fitted in one block, no
            // neighbourhood would cross a block edge and the test would prove less than it claims.
            if (w > 100) {
                const COV_Point64 blocks = world.Raster(index)->GetNumberBlocks(0, 0);
                ASSERT_GT(blocks.x, 1);
                ASSERT_GT(blocks.y, 1);
            }
            SetDisplayRange(world.Raster(index), 0, -90, 90);
            ASSERT_EQ(Resample(world, index, w2, h2, kind), imagefx::ResampleResult::Committed);
            const std::vector<double> ours = BandValues(world.Raster(index), 0);
            const double sx = static_cast<double>(w) / w2, sy = static_cast<double>(h) / h2;
            // Nodes per axis: 2 for bilinear, 3 for biquadratic, 4 for bicubic.
            const int K = kind + 1;
            int differ = 0;
            for (int64_t Y = 0; Y < h2; ++Y)
                for (int64_t X = 0; X < w2; ++X) {
                    // Positions come from a multiplication, not from adding the step repeatedly.
                    // Accumulated rounding would break the exact comparison.
                    const double u = X * sx, v = Y * sy;
                    int64_t nodes[8];
                    double values[16];
                    // Axis 0 fills the x nodes and axis 1 the y nodes behind them. Even-sized
                    // neighbourhoods start from the floor, the odd one is centred on the nearest
                    // node. For t = 2.7 bilinear uses 2, 3, biquadratic 2, 3, 4 and bicubic 1, 2,
                    // 3, 4.
                    for (int axis = 0; axis < 2; ++axis) {
                        const double t = axis ? v : u;
                        const auto f = static_cast<int64_t>(std::floor(t));
                        const auto c = static_cast<int64_t>(std::floor(t + 0.5));
                        for (int m = 0; m < K; ++m)
                            nodes[axis * K + m] = kind == 1 ? f + m : kind == 2 ? c - 1 + m : f - 1 + m;
                    }
                    // Just the lookup is limited to the picture. The nodes passed on stay
                    // unlimited, because equal nodes would make the polynomial divide by zero. At
                    // u = 0 bicubic keeps nodes -1, 0, 1, 2 and reads columns 0, 0, 1, 2, which
                    // repeats the edge pixel.
                    for (int k = 0; k < K; ++k)
                        for (int m = 0; m < K; ++m)
                            values[k * K + m] = value(0, std::clamp<int64_t>(nodes[m], 0, w - 1),
                                                      std::clamp<int64_t>(nodes[K + k], 0, h - 1));
                    const double expected = kind == 1   ? imagefx::InterpolateBilinear(u, v, nodes, values, -90, 90)
                                            : kind == 2 ? imagefx::InterpolateBiquadratic(u, v, nodes, values, -90, 90)
                                                        : imagefx::InterpolateBicubic(u, v, nodes, values, -90, 90);
                    // Differences are counted rather than reported singly, since the large case
                    // has 319000 pixels. The comparison is exact on purpose.
                    differ += ours[static_cast<size_t>(Y * w2 + X)] != expected ? 1 : 0;
                }
            EXPECT_EQ(differ, 0) << "kind " << kind << ", " << w << " x " << h;
        }
    }
}

// 8-bit bicubic goes through a line-wide path: its bytes equal the interpolation function's
// followed by the integer store, over random pictures and sizes (one block and several, shrunk
// and enlarged, halved and doubled where nodes fall on pixels and weights are zeros, widths off
// the step of eight, a shrink so strong that the line path steps aside)
// and display ranges inside the type, beyond it (low bits kept) and too wide for 32 bits; with
// the plain, the SSE2 and the widest kernels the processor runs.
TEST(ResampleEngine, BicubicBytesEqualTheInterpolationFunction)
{
    // The destructor clears the variable even when an ASSERT leaves the test early, so later tests
    // in the same process do not inherit a kernel choice.
    struct KernelsScope {
        ~KernelsScope() { unsetenv("OV_RESAMPLE_KERNELS"); }
    } restore;
    struct Case {
        int64_t w, h, w2, h2;
    };
    struct Range {
        double low, high;
    };
    // The single-row picture makes all four y nodes read the same line. Shrinking 1000 columns to
    // 3 steps over 333 source columns per output pixel, and 5 x 6 to 1 x 1 leaves no full step of
    // eight.
    const Case sizes[] = {{11, 7, 17, 9}, {700, 530, 290, 1100}, {613, 389, 1301, 203}, {1000, 9, 3, 40},
                          {5, 6, 1, 1},   {300, 1, 999, 4},      {300, 260, 600, 520},  {600, 520, 300, 260}};
    // With -300..600 an overshoot of 260 passes the cut and is stored as 4, its low eight bits,
    // while 0..255 would cut it to 255.
    const Range ranges[] = {{0, 255}, {10, 200}, {-300, 600}, {-1e12, 1e12}};
    // A fixed seed gives the same pictures on every run, so a failure can be repeated.
    std::mt19937 random(109);
    for (const Case& size : sizes) {
        const int64_t w = size.w, h = size.h, w2 = size.w2, h2 = size.h2;
        std::vector<uint8_t> picture(static_cast<size_t>(w * h));
        for (uint8_t& p : picture)
            p = static_cast<uint8_t>(random() & 0xff);
        // Half the pictures smooth, where sums fall near whole numbers and the truncation matters.
        if (w % 2 == 0)
            for (int64_t i = 0; i < w * h; ++i)
                picture[static_cast<size_t>(i)] = static_cast<uint8_t>((i % w) * 3 + (i / w) * 2);
        auto value = [&](int, int64_t x, int64_t y) { return static_cast<double>(picture[static_cast<size_t>(y * w + x)]); };
        for (const Range& range : ranges) {
            // Computed once per range and shared by all the kernels, so they are held to one
            // reference and thereby to each other.
            std::vector<double> expected(static_cast<size_t>(w2 * h2));
            const double sx = static_cast<double>(w) / w2, sy = static_cast<double>(h) / h2;
            for (int64_t Y = 0; Y < h2; ++Y)
                for (int64_t X = 0; X < w2; ++X) {
                    const double u = X * sx, v = Y * sy;
                    int64_t nodes[8];
                    double values[16];
                    for (int m = 0; m < 4; ++m) {
                        nodes[m] = static_cast<int64_t>(std::floor(u)) - 1 + m;
                        nodes[4 + m] = static_cast<int64_t>(std::floor(v)) - 1 + m;
                    }
                    for (int k = 0; k < 4; ++k)
                        for (int m = 0; m < 4; ++m)
                            values[k * 4 + m] = value(0, std::clamp<int64_t>(nodes[m], 0, w - 1),
                                                      std::clamp<int64_t>(nodes[4 + k], 0, h - 1));
                    const double r = imagefx::InterpolateBicubic(u, v, nodes, values, range.low, range.high);
                    uint8_t stored = 0;
                    // The same small addition the engine makes before it truncates. Without it a
                    // sum such as 76.99999999999 would be expected as 76.
                    imagefx::PixelOps<uint8_t>::Store(&stored, r + 1e-10);
                    expected[static_cast<size_t>(Y * w2 + X)] = stored;
                }
            for (const char* kernels : {"plain", "sse2", ""}) {
                // Set before the engine runs, replacing the value left by the previous pass.
                setenv("OV_RESAMPLE_KERNELS", kernels, 1);
                // Each pass needs its own world, because resampling replaces the layer's picture.
                ImageWorld world;
                const int index = world.AddRaster(w, h, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY, value);
                // The 700 wide picture stands for the several-block case, so its split is asserted
                // here.
                if (w == 700) {
                    const COV_Point64 blocks = world.Raster(index)->GetNumberBlocks(0, 0);
                    ASSERT_GT(blocks.x, 1);
                    ASSERT_GT(blocks.y, 1);
                }
                SetDisplayRange(world.Raster(index), 0, range.low, range.high);
                ASSERT_EQ(Resample(world, index, w2, h2, 3), imagefx::ResampleResult::Committed);
                const std::vector<double> ours = BandValues(world.Raster(index), 0);
                int differ = 0;
                for (size_t i = 0; i < expected.size(); ++i)
                    differ += ours[i] != expected[i] ? 1 : 0;
                EXPECT_EQ(differ, 0) << w << " x " << h << " to " << w2 << " x " << h2 << ", range " << range.low
                                     << " .. " << range.high << ", kernels \"" << kernels << "\"";
            }
        }
    }
}
