// Marker effects: the steps against ImageMagick's morphology and scipy's correlation, the
// placement of every layer that Draw composites, and values from hostile records.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "core/StyleObjMap.h"
#include "display/MemoryDC.h"
#include "styles/StyleEffects.h"
#include "RequirePeers.h"

namespace {

// The size is repeated as text in the convert commands (120x100) and in the Python script
// (reshape(100, 120)), so a change here must be made there too.
constexpr int kW = 120;
constexpr int kH = 100;

// The static is set on the first call, so the tests of one process share a single directory and a
// file written by one, such as shape.raw, is found by the next.
std::string Dir()
{
    static const std::string dir = MakeProcessTestDir(OV_TEST_BINARY_DIR, "effects");
    return dir;
}

bool HaveConvert()
{
    return HaveTool("convert");
}

// Uses the same interpreter path as the relief test, so a python3 found elsewhere on the path
// cannot pass this check and then fail there.
bool HaveScipy()
{
    return RunCommand("/usr/bin/python3 -c 'import scipy.signal' >/dev/null 2>&1");
}

// The peers' shape, 8-bit grey, rows top-down; taken as alpha.
std::vector<uint8_t> ShapeRaw()
{
    // The tests also name this file directly as input for convert, so ShapeRaw must run before
    // those commands.
    const std::string path = Dir() + "/shape.raw";
    // The picture is drawn once per directory. The result of the command is not looked at here;
    // the callers assert the byte count, which catches a failed or short file.
    if (!std::ifstream(path).good())
        RunCommand("convert -size 120x100 xc:black -fill white -draw \"circle 60,50 60,30\" "
                   "-draw \"rectangle 20,20 40,80\" -depth 8 gray:" + path);
    return ReadBytes(path);
}

// A 32-bit bottom-up bitmap whose alpha is the grey image (top-down rows), colour (10, 20, 30).
std::vector<uint8_t> AlphaBitmap(const std::vector<uint8_t>& grey, int w, int h)
{
    std::vector<uint8_t> bits(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Row y from the top goes to stored row h - 1 - y. With w = 120 and h = 100 the
            // top-left pixel lands at byte 99 × 120 × 4 = 47520, and byte 0 belongs to the
            // bottom-left pixel.
            uint8_t* p = &bits[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
            p[0] = 10;
            p[1] = 20;
            p[2] = 30;
            p[3] = grey[static_cast<size_t>(y) * w + x];
        }
    return bits;
}

// Reads back with the same row flip that AlphaBitmap writes with, so x and yTop can index the
// peers' top-down images directly.
uint8_t AlphaAt(const std::vector<uint8_t>& bits, int w, int h, int x, int yTop)
{
    return bits[(static_cast<size_t>(h - 1 - yTop) * w + x) * 4 + 3];
}

ov::BITMAPINFOHEADER Header(int w, int h)
{
    ov::BITMAPINFOHEADER header;
    CStyleEffects::MakeBitmapHeader(&header, 32, 1, 0, w, h);
    return header;
}

// Sets i32 alone. The caller must pair the helper with the style id: in these tests the shadow
// offsets 104 and 105 take Real and the other ids take Int.
OV_StyleValue Int(int v)
{
    OV_StyleValue value;
    value.i32 = v;
    return value;
}

OV_StyleValue Real(double v)
{
    OV_StyleValue value;
    value.f64 = v;
    return value;
}

// Owns its memory surface from construction to destruction. Every byte, alpha included, starts at
// fill, so a test picks the value that makes drawn pixels stand out: 255 or 0.
struct EffectsSurface {
    EffectsSurface(int w, int h, uint8_t fill)
    {
        dc = static_cast<CMemoryDC*>(Ckor_MemoryDC::CreateMemoryDC(nullptr));
        // EXPECT rather than ASSERT, because ASSERT returns from the enclosing function, which a
        // constructor does not allow.
        EXPECT_EQ(dc->CreateObjectMemDC(nullptr, w, h, 32), 1);
        std::memset(dc->GetBits(), fill, static_cast<size_t>(w) * h * 4);
    }
    ~EffectsSurface() { Ckor_MemoryDC::DeleteObject(dc); }
    const uint8_t* Px(int x, int yTop) const
    {
        return ov::DibRowFromTop(dc->GetBits(), dc->GetBitmapInfo()->bmiHeader, yTop) + x * 4;
    }
    CMemoryDC* dc;
};

}  // namespace

TEST(StyleEffects, DiscMaskAndKernels)
{
    EXPECT_TRUE(CStyleEffects::MakeDiscMask(0).empty());
    EXPECT_TRUE(CStyleEffects::MakeDiscMask(-3).empty());
    EXPECT_EQ(CStyleEffects::MakeDiscMask(1), std::vector<uint8_t>{1});
    EXPECT_EQ(CStyleEffects::MakeDiscMask(3), (std::vector<uint8_t>{0, 1, 0, 1, 1, 1, 0, 1, 0}));
    // Softness 0: the centre weight alone, nothing divided by a zero sigma.
    const std::vector<double> hard = CStyleEffects::MakeGaussKernel(2, 0);
    // The kernel reaches size + 20 to each side of its centre: 2 × (2 + 20) + 1 = 45 weights, with
    // the centre at index 22.
    ASSERT_EQ(hard.size(), 45u);
    for (size_t i = 0; i < hard.size(); ++i)
        EXPECT_EQ(hard[i], i == 22 ? 1.0 : 0.0);
    const std::vector<double> soft = CStyleEffects::MakeGaussKernel(0, 100);
    // With size 0 the centre is index 20, so index 21 is one step away. Softness 100 gives sigma
    // 100 × 0.0999 = 9.99. The weight is the bare exponential, about 0.995, not divided by the sum
    // of the kernel.
    EXPECT_DOUBLE_EQ(soft[21], std::exp(-1.0 / (2 * 9.99 * 9.99)));
    // Relief weights after the flip: +1 where dx > dy, -1 where dx < dy.
    std::vector<int> k = CStyleEffects::MakeReliefKernel(3);
    // As built, the weight is the sign of dx + dy with rows from dy = -1. The first row holds the
    // signs of -2, -1 and 0, hence -1, -1, 0.
    EXPECT_EQ(k, (std::vector<int>{-1, -1, 0, -1, 0, 1, 0, 1, 1}));
    // Swaps the rows in place, first with last, and the middle row stays. This turns sign(dx + dy)
    // into sign(dx - dy), the form that the scipy script uses.
    CStyleEffects::FlipRows(k.data(), 3);
    EXPECT_EQ(k, (std::vector<int>{0, 1, 1, -1, 0, 1, -1, -1, 0}));
}

// Compares which pixels are covered, not their levels: SpreadShape writes one flat alpha, while
// the peer keeps the grey levels of the shape's edge.
TEST(StyleEffects, SpreadShapeEqualsImageMagickDiscDilation)
{
    if (!HaveConvert())
        OV_PEER_MISSING() << "no ImageMagick";
    const std::vector<uint8_t> grey = ShapeRaw();
    ASSERT_EQ(grey.size(), static_cast<size_t>(kW * kH));
    const std::vector<uint8_t> shape = AlphaBitmap(grey, kW, kH);
    const ov::BITMAPINFOHEADER shapeHeader = Header(kW, kH);
    for (int r : {1, 2, 3, 4, 5, 8}) {
        SCOPED_TRACE(r);
        const std::string out = Dir() + "/dilate" + std::to_string(r) + ".raw";
        ASSERT_TRUE(RunCommand("convert -size 120x100 -depth 8 gray:" + Dir() + "/shape.raw -morphology Dilate Disk:" +
                               std::to_string(r) + " -depth 8 gray:" + out));
        const std::vector<uint8_t> peer = ReadBytes(out);
        ASSERT_EQ(peer.size(), grey.size());
        // The canvas is r wider than the shape on every side, so a disc centred on a border pixel
        // of the shape still fits.
        const int cw = kW + 2 * r, ch = kH + 2 * r;
        const ov::BITMAPINFOHEADER canvasHeader = Header(cw, ch);
        // The fill 0xAB is 171, neither 0 nor 200, so a pixel that SpreadShape leaves unwritten
        // fails the alpha check below.
        std::vector<uint8_t> canvas(static_cast<size_t>(cw) * ch * 4, 0xAB);
        CStyleEffects::SpreadShape(canvas.data(), &canvasHeader, shape.data(), &shapeHeader, 0x00332211, 200, r, 0, 0);
        int mismatches = 0, outside = 0;
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                const uint8_t a = AlphaAt(canvas, cw, ch, x, y);
                EXPECT_TRUE(a == 0 || a == 200);
                // Canvas pixel (r, r) is shape pixel (0, 0); subtracting r gives the place in the
                // peer's image, which has no added border.
                const int px = x - r, py = y - r;
                if (px < 0 || py < 0 || px >= kW || py >= kH) {
                    // The peer has no pixels here to compare with. The shape stays at least 19
                    // pixels from each image edge and the largest radius is 8, so the border must
                    // be empty.
                    outside += a != 0;
                    continue;
                }
                mismatches += (a != 0) != (peer[static_cast<size_t>(py) * kW + px] != 0);
            }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(outside, 0);
        // One flat colour everywhere.
        EXPECT_EQ(canvas[0], 0x33);   // blue, green, red of 0x00BBGGRR
        EXPECT_EQ(canvas[1], 0x22);
        EXPECT_EQ(canvas[2], 0x11);
    }
}

TEST(StyleEffects, BlurAlphaIsWithinTwoLevelsOfImageMagick)
{
    if (!HaveConvert())
        OV_PEER_MISSING() << "no ImageMagick";
    const std::vector<uint8_t> grey = ShapeRaw();
    ASSERT_EQ(grey.size(), static_cast<size_t>(kW * kH));
    const ov::BITMAPINFOHEADER header = Header(kW, kH);
    // Pairs of size and softness.
    const int cases[][2] = {{4, 50}, {0, 100}, {10, 30}, {2, 75}};
    for (const auto& c : cases) {
        const int size = c[0], softness = c[1];
        SCOPED_TRACE(std::to_string(size) + "/" + std::to_string(softness));
        // The half-width of the kernel that MakeGaussKernel builds for this size, 24 for size 4.
        // The peer gets the same radius so that both cut the curve off at the same distance.
        const int reach = size + 20;
        char sigma[32];
        // The same sigma as MakeGaussKernel uses: softness 50 gives 4.995000, and the kernel text
        // becomes 24x4.995000.
        std::snprintf(sigma, sizeof(sigma), "%.6f", softness * 0.0999);
        const std::string kernel = std::to_string(reach) + "x" + sigma;
        const std::string out = Dir() + "/blur" + std::to_string(size) + "_" + std::to_string(softness) + ".raw";
        // Two one-dimensional passes, the second turned by 90 degrees, together make the
        // two-dimensional Gaussian blur.
        ASSERT_TRUE(RunCommand("convert -size 120x100 -depth 8 gray:" + Dir() + "/shape.raw -morphology Convolve 'Blur:" +
                               kernel + "' -morphology Convolve 'Blur:" + kernel + ",90' -depth 8 gray:" + out));
        const std::vector<uint8_t> peer = ReadBytes(out);
        ASSERT_EQ(peer.size(), grey.size());
        std::vector<uint8_t> bits = AlphaBitmap(grey, kW, kH);
        CStyleEffects::BlurAlpha(bits.data(), &header, size, softness);
        int worst = 0;
        // Within reach of an edge the kernel runs off the image, and the result depends on how
        // each side treats the missing pixels, so that margin is left out. For size 10 the reach
        // is 30, which leaves x from 30 to 89 and y from 30 to 69.
        for (int y = reach; y < kH - reach; ++y)
            for (int x = reach; x < kW - reach; ++x)
                worst = std::max(worst, std::abs(AlphaAt(bits, kW, kH, x, y) - peer[static_cast<size_t>(y) * kW + x]));
        EXPECT_LE(worst, 2);
        // Colour bytes are left alone.
        EXPECT_EQ(bits[0], 10);
        EXPECT_EQ(bits[2], 30);
    }
}

// Scipy supplies the sign of the weighted sum at each pixel, and the test checks that ApplyRelief
// picks its colour by that sign: light for positive, dark for negative, the shape's own colour for
// zero.
TEST(StyleEffects, ReliefFollowsTheSignOfScipysCorrelation)
{
    if (!HaveConvert() || !HaveScipy())
        OV_PEER_MISSING() << "no ImageMagick or scipy";
    const std::vector<uint8_t> grey = ShapeRaw();
    ASSERT_EQ(grey.size(), static_cast<size_t>(kW * kH));
    const std::vector<uint8_t> shape = AlphaBitmap(grey, kW, kH);
    const ov::BITMAPINFOHEADER header = Header(kW, kH);
    // The alpha in storage order (bottom-up rows), as the weights see it.
    std::vector<uint8_t> stored(static_cast<size_t>(kW) * kH);
    // AlphaBitmap has already turned the rows over, so a plain copy of every fourth byte keeps the
    // bottom-up order. Sending the top-down grey image instead would mirror the kernel's diagonal
    // and change the signs.
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = shape[i * 4 + 3];
    WriteBytes(Dir() + "/stored.raw", stored);
    // One interpreter for the three depths: starting scipy is the slow part.
    const std::string script = Dir() + "/relief.py";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before python3 runs it. The script widens the alpha to int64 because its sums go negative
    // and beyond a byte, and mode 'same' with zero padding keeps one sign per input pixel.
    std::ofstream(script) << "import sys, numpy as np\n"
                             "from scipy.signal import correlate2d\n"
                             "a = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(100, 120).astype(np.int64)\n"
                             "for d in (1, 2, 3):\n"
                             "    k = np.array([[np.sign(dx - dy) for dx in range(-d, d + 1)] for dy in range(-d, d + 1)])\n"
                             "    s = np.sign(correlate2d(a, k, mode='same', boundary='fill')).astype(np.int8)\n"
                             "    s.tofile(sys.argv[2] + str(d) + '.raw')\n";
    // The second argument is a prefix: the script adds the depth and '.raw', which gives the names
    // sign1.raw to sign3.raw read below.
    ASSERT_TRUE(RunCommand("/usr/bin/python3 " + script + " " + Dir() + "/stored.raw " + Dir() + "/sign"));
    for (int depth : {1, 2, 3}) {
        SCOPED_TRACE(depth);
        const std::string out = Dir() + "/sign" + std::to_string(depth) + ".raw";
        const std::vector<uint8_t> sign = ReadBytes(out);
        ASSERT_EQ(sign.size(), stored.size());
        // A fill of 0xCD shows whether ApplyRelief writes every pixel, the transparent ones
        // included.
        std::vector<uint8_t> result(shape.size(), 0xCD);
        CStyleEffects::ApplyRelief(result.data(), shape.data(), &header, 0x00FFFFFF, 0x00000000, depth);
        int wrong = 0;
        for (size_t i = 0; i < stored.size(); ++i) {
            const uint8_t* p = &result[i * 4];
            // Where the shape is transparent all four bytes must be cleared, whatever sign the
            // neighbours give.
            if (stored[i] == 0) {
                wrong += p[0] | p[1] | p[2] | p[3];
                continue;
            }
            // The script stores int8, so -1 arrives as the byte 255 and needs the cast to become
            // negative again.
            const int s = static_cast<int8_t>(sign[i]);
            // The light colour is white and the dark one black, so the blue byte tells them apart.
            // Inside a flat area the weights cancel, the sum is 0 and the shape's blue of 10
            // stays.
            const uint8_t want = s > 0 ? 255 : (s < 0 ? 0 : 10);
            wrong += p[0] != want || p[3] != stored[i];
        }
        EXPECT_EQ(wrong, 0);
    }
    // Depth 0 leaves the result as it was.
    std::vector<uint8_t> result(shape.size(), 0xCD);
    CStyleEffects::ApplyRelief(result.data(), shape.data(), &header, 0xFFFFFF, 0, 0);
    EXPECT_EQ(result, std::vector<uint8_t>(shape.size(), 0xCD));
}

// Every pixel Draw changes lies inside the canvases it places; sizes 12 x 12 and 1 x 1.
TEST(StyleEffects, DrawChangesOnlyThePlacedCanvases)
{
    Ckor_StyleObjMap map;
    // These ids switch on shadow, box, glow, outline and relief. Their presence in the map counts,
    // not the value: 0 is on.
    for (int id : {100, 110, 120, 130, 140})
        map.SetValue(id, Int(0));
    map.SetValue(102, Int(0x000000FF));
    // Offsets are cut towards zero, 4.7 to 4 and -3.2 to -3, which is what the shadow box below
    // expects.
    map.SetValue(104, Real(4.7));
    map.SetValue(105, Real(-3.2));
    map.SetValue(106, Int(3));
    map.SetValue(107, Int(50));
    map.SetValue(112, Int(0x0000FF00));
    map.SetValue(114, Int(2));
    map.SetValue(122, Int(0x00FF0000));
    map.SetValue(124, Int(2));
    map.SetValue(125, Int(30));
    map.SetValue(132, Int(0x00808080));
    map.SetValue(134, Int(1));
    map.SetValue(143, Int(1));
    for (int side : {12, 1}) {
        SCOPED_TRACE(side);
        EffectsSurface target(160, 160, 255);
        std::vector<uint8_t> shape(static_cast<size_t>(side) * side * 4, 255);
        ov::BITMAPINFO info{};
        CStyleEffects::MakeBitmapHeader(&info.bmiHeader, 32, 1, 0, side, side);
        const int x = 80, y = 70;
        CStyleEffects(&map).Draw(target.dc, x, y, shape.data(), &info, 255);
        // The shape is centred on (x, y) by halving its side. Side 12 starts at (74, 64); for side
        // 1 the shift gives 0 and it starts at (80, 70) itself.
        const int x0 = x - (side >> 1), y0 = y - (side >> 1);
        struct Box {
            int left, top, size;
        };
        // Blurred layers need a border of size + 20, the kernel's reach: 23 for the shadow and 22
        // for the glow. For side 12 the shadow canvas starts at (55, 44) and is 58 wide, well
        // inside the target, so clipping cannot hide a stray pixel.
        const int cs = 3 + 20, cg = 2 + 20;
        // Relief has no box of its own, as it recolours pixels of the shape.
        const Box boxes[] = {
            {x0 - cs + 4, y0 - cs - (-3), side + 2 * cs},   // shadow: offsets truncated, y upwards
            {x0 - 2, y0 - 2, side + 4},                     // box
            {x0 - cg, y0 - cg, side + 2 * cg},              // glow
            {x0 - 1, y0 - 1, side + 2},                     // outline
            {x0, y0, side},                                 // shape
        };
        int changed = 0, stray = 0;
        for (int py = 0; py < 160; ++py)
            for (int px = 0; px < 160; ++px) {
                const uint8_t* p = target.Px(px, py);
                if (p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255)
                    continue;
                ++changed;
                bool inside = false;
                for (const Box& b : boxes)
                    inside = inside || (px >= b.left && px < b.left + b.size && py >= b.top && py < b.top + b.size);
                stray += !inside;
            }
        // Without this check a Draw that does nothing would pass.
        EXPECT_GT(changed, 0);
        EXPECT_EQ(stray, 0);
    }
}

TEST(StyleEffects, DrawEdgeCases)
{
    ov::BITMAPINFO info{};
    CStyleEffects::MakeBitmapHeader(&info.bmiHeader, 32, 1, 0, 1, 1);
    {
        // An empty map draws the shape alone, its alpha scaled by a / 256, blitted at a.
        EffectsSurface target(20, 20, 0);
        uint8_t shape[4] = {1, 2, 3, 255};
        CStyleEffects(nullptr).Draw(target.dc, 10, 10, shape, &info, 255);
        // Draw scales the alpha in the caller's buffer, (255 × 255) >> 8 = 254, so each block here
        // uses a fresh shape array.
        EXPECT_EQ(shape[3], 254);
        EXPECT_EQ(target.Px(10, 10)[3], 254);
        EXPECT_EQ(target.Px(10, 10)[0], 1);
        EXPECT_EQ(target.Px(9, 10)[3], 0);
    }
    {
        // A hard shadow (size 0, softness 0) is the silhouette moved by (x, -y), at alpha
        // 3 × 100 × D / 400 + D / 4: 253 for D = (255 × 255) >> 8 = 254, the most Draw can give.
        Ckor_StyleObjMap map;
        map.SetValue(100, Int(0));
        map.SetValue(102, Int(0x00000080));
        map.SetValue(104, Real(3));
        map.SetValue(105, Real(2));
        map.SetValue(107, Int(0));
        EffectsSurface target(20, 20, 0);
        uint8_t shape[4] = {0, 0, 0, 255};
        CStyleEffects(&map).Draw(target.dc, 10, 10, shape, &info, 255);
        // The offset (3, 2) moves the shadow from (10, 10) to (13, 8), since positive y goes up.
        // Its alpha is 76200 / 400 = 190 plus 254 / 4 = 63, both cut to whole numbers.
        EXPECT_EQ(target.Px(13, 8)[3], 253);
        EXPECT_EQ(target.Px(13, 8)[2], 0x80);
        int drawn = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                drawn += target.Px(x, y)[3] != 0;
        // One pixel of shape and one of shadow: at softness 0 the kernel has no weight beside its
        // centre, so nothing spreads.
        EXPECT_EQ(drawn, 2);
    }
    {
        // A 1 x 1 shape with outline width 2: a disc of radius 2 in the outline colour.
        Ckor_StyleObjMap map;
        map.SetValue(130, Int(0));
        map.SetValue(132, Int(0x00FF0000));
        map.SetValue(134, Int(2));
        EffectsSurface target(20, 20, 0);
        uint8_t shape[4] = {0, 0, 0, 255};
        CStyleEffects effects(&map);
        int w = 1, h = 1;
        effects.GetCanvasSize(&w, &h);
        // GetCanvasSize widens the passed size in place, here 1 + 2 × 2 = 5.
        EXPECT_EQ(w, 5);
        effects.Draw(target.dc, 10, 10, shape, &info, 255);
        int disc = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                if (target.Px(x, y)[3] != 0) {
                    ++disc;
                    EXPECT_LE((x - 10) * (x - 10) + (y - 10) * (y - 10), 4);
                }
        // Exactly 13 grid points lie within distance 2, in rows of 1, 3, 5, 3 and 1. With the
        // distance check above, this count proves the disc is complete.
        EXPECT_EQ(disc, 13);
        // The rightmost point of the disc. The colour's blue is its high byte, which is byte 0 of
        // the pixel.
        EXPECT_EQ(target.Px(12, 10)[0], 0xFF);
    }
    {
        // Relief on with depth 0 draws the shape unchanged, its alpha not scaled; a switch with
        // the stored value 0 is on.
        Ckor_StyleObjMap map;
        map.SetValue(140, Int(0));
        EffectsSurface target(20, 20, 0);
        uint8_t shape[4] = {5, 6, 7, 255};
        CStyleEffects(&map).Draw(target.dc, 10, 10, shape, &info, 255);
        EXPECT_EQ(shape[3], 255);
        EXPECT_EQ(target.Px(10, 10)[3], 255);
    }
}

// Values from hostile marker records are clamped; drawing with them stays small and quick.
TEST(StyleEffects, HostileValuesAreClamped)
{
    struct Case {
        const char* name;
        int id;
        OV_StyleValue value;
        // A pointer to the member under test, so one loop can check a different parameter for each
        // case.
        int CStyleEffects::Params::*field;
        int expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"shadow size 10^6", 106, Int(1000000), &CStyleEffects::Params::shadowSize, 255},
        {"shadow size -50", 106, Int(-50), &CStyleEffects::Params::shadowSize, 0},
        {"glow size 2^29", 124, Int(1 << 29), &CStyleEffects::Params::glowSize, 255},
        {"box margin -1", 114, Int(-1), &CStyleEffects::Params::boxMargin, 0},
        {"outline width 10^9", 134, Int(1000000000), &CStyleEffects::Params::outlineWidth, 255},
        {"softness 300", 107, Int(300), &CStyleEffects::Params::shadowSoftness, 100},
        {"softness -5", 125, Int(-5), &CStyleEffects::Params::glowSoftness, 0},
        {"offset NaN", 104, Real(nan), &CStyleEffects::Params::shadowOffsetX, 0},
        {"offset 1e300", 105, Real(1e300), &CStyleEffects::Params::shadowOffsetY, std::numeric_limits<int>::max()},
        {"offset -1e300", 104, Real(-1e300), &CStyleEffects::Params::shadowOffsetX, std::numeric_limits<int>::min()},
        {"offset -2.9 truncates", 104, Real(-2.9), &CStyleEffects::Params::shadowOffsetX, -2},
        {"relief depth 10^4", 143, Int(10000), &CStyleEffects::Params::reliefDepth, 64},
    };
    // ru_maxrss is the peak of the whole process, so the difference taken at the end counts growth
    // beyond the peak already reached.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ckor_StyleObjMap map;
        // All five effects are on, so the extreme value reaches the drawing code whichever effect
        // it belongs to.
        for (int id : {100, 120, 110, 130, 140})
            map.SetValue(id, Int(0));
        map.SetValue(c.id, c.value);
        CStyleEffects effects(&map);
        EXPECT_EQ(effects.GetParams().*(c.field), c.expected);
        int w = 4, h = 4;
        effects.GetCanvasSize(&w, &h);
        // The bound is 1104. One blurred canvas at the largest clamped size needs 4 + 2 × (255 +
        // 20) = 554, while an unclamped size of 10^6 would go far past it. The cases with extreme
        // offsets must stay under it too.
        EXPECT_LE(w, 4 + 80 + 4 * 255);
        EffectsSurface target(64, 64, 0);
        std::vector<uint8_t> shape(4 * 4 * 4, 255);
        ov::BITMAPINFO info{};
        CStyleEffects::MakeBitmapHeader(&info.bmiHeader, 32, 1, 0, 4, 4);
        effects.Draw(target.dc, 32, 32, shape.data(), &info, 255);
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // The limit is 64 MB for all the cases together.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);   // kilobytes
}
