// The TGA writer: band values to bytes, the colour-map sample level, the headers of every
// option, run packets, and every output form written from a raster source and read back by
// the reader and by GDAL.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <string>
#include <vector>

#include "TargaTestSupport.h"
#include "TargaWriter.h"
#include "raster/PixelTypes.h"

namespace {

// A raster held in memory: UCHAR bands (or one USHORT band), served block by block at any
// level by taking every 2^level-th pixel.
class MemorySource : public TgaPixelSource {
public:
    // Pixels start at 0, so a test sets only the bands and positions it cares about.
    MemorySource(int64_t w, int64_t h, int bands)
        : m_w(w)
        , m_h(h)
        , m_bands(static_cast<size_t>(bands), std::vector<uint8_t>(static_cast<size_t>(w * h)))
    {
    }
    // Returns a reference into the band, row after row with the top row first. Coordinates are not
    // checked, so callers stay within the image.
    uint8_t& At(int band, int64_t x, int64_t y) { return m_bands[static_cast<size_t>(band)][static_cast<size_t>(y * m_w + x)]; }
    int64_t Width() const override { return m_w; }
    int64_t Height() const override { return m_h; }
    int BandCount() const override { return static_cast<int>(m_bands.size()); }
    // ReadBlock repeats this 32 x 16 size as literals; the three places must change together.
    uint32_t BlockWidth() const override { return 32; }
    uint32_t BlockHeight() const override { return 16; }
    uint32_t PixelType(int) const override { return OV_PIXEL_UCHAR; }
    double DisplayMinimum(int) const override { return 0; }
    double DisplayMaximum(int) const override { return 255; }
    // The buffer must hold 32 * 16 = 512 bytes, whatever part of the block lies inside the image.
    bool ReadBlock(int band, int level, int64_t column, int64_t row, void* buffer) override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        for (int64_t y = 0; y < 16; ++y)
            for (int64_t x = 0; x < 32; ++x) {
                // Scales a level position back to full size: at level 2, column 1 and x 3 give (32
                // + 3) << 2 = 140.
                const int64_t fx = (column * 32 + x) << level;
                const int64_t fy = (row * 16 + y) << level;
                // Blocks at the right and bottom edges reach past the image; those positions read
                // 0 instead of indexing outside the band.
                out[y * 32 + x] = fx < m_w && fy < m_h ? At(band, fx, fy) : 0;
            }
        return true;
    }

private:
    int64_t m_w;
    int64_t m_h;
    std::vector<std::vector<uint8_t>> m_bands;
};

// At most 60 colours in cells of 7 x 5 pixels, each seen by the colour map's half-size
// sample; alpha a function of the colour.
MemorySource PaletteImage(int64_t w, int64_t h)
{
    MemorySource s(w, h, 4);
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            // Integer divisions pick the cell. Pixel (15, 12) gives 2 + 2 * 3 = 8, hence the
            // colour 32, 231, 40 with alpha 128. At 70 x 50 the largest k is 9 + 27 = 36, so every
            // colour fits in a map of 256 entries.
            const int k = static_cast<int>((x / 7 + y / 5 * 3) % 60);
            // With k below 60 this stays under 256 and differs for every k, so no two cells with
            // different k share a colour.
            s.At(0, x, y) = static_cast<uint8_t>(k * 4);
            s.At(1, x, y) = static_cast<uint8_t>(255 - k * 3);
            s.At(2, x, y) = static_cast<uint8_t>((k * 37) & 255);
            // Alpha depends on k alone, so one map entry can carry both a colour and its alpha.
            s.At(3, x, y) = static_cast<uint8_t>(k % 2 ? 255 : 128);
        }
    return s;
}

TEST(TargaWriterValues, BandBytesAreScaledAndClamped)
{
    // Over the range 0 to 1000, 500 scales to 127.5 and is cut to 127, while 1001 is clamped to
    // 255. With the empty range 7 to 7 the result is 0.
    const uint16_t u500 = 500, u1001 = 1001, u0 = 0;
    const float fneg = -5.0f;
    // A complex value counts by its magnitude: 3 + 4i is 5, half of the range 0 to 10, which gives
    // 127.
    const double c[2] = {3.0, 4.0};
    // Byte pixels pass through unscaled: 200 stays 200 although the range given is 0 to 10.
    const uint8_t b = 200;
    struct Case {
        uint32_t type;
        const void* value;
        double lo, hi;
        int expected;
    } cases[] = {
        {OV_PIXEL_UCHAR, &b, 0, 10, 200},       {OV_PIXEL_USHORT, &u500, 0, 1000, 127},
        {OV_PIXEL_USHORT, &u1001, 0, 1000, 255}, {OV_PIXEL_USHORT, &u0, 0, 1000, 0},
        {OV_PIXEL_USHORT, &u500, 7, 7, 0},       {OV_PIXEL_FLOAT, &fneg, 0, 1, 0},
        {OV_PIXEL_CDOUBLE, c, 0, 10, 127},
    };
    for (const Case& k : cases)
        EXPECT_EQ(TgaBandByte(k.type, k.value, k.lo, k.hi), k.expected) << k.type;
    EXPECT_EQ(TgaFiveBit(0), 0u);
    EXPECT_EQ(TgaFiveBit(255), 31u);
    EXPECT_EQ(TgaFiveBit(128), 16u);
}

TEST(TargaWriterValues, SampleLevelKeepsTheSampleNonEmpty)
{
    EXPECT_EQ(TgaSampleLevel(49, 49), 0);
    // Level 4 leaves 62 x 37 pixels of the image.
    EXPECT_EQ(TgaSampleLevel(1000, 600), 4);
    // The short side sets the limit: 10 >> 3 is still 1, but 10 >> 4 would be 0 and leave no rows
    // to sample.
    EXPECT_EQ(TgaSampleLevel(1000, 10), 3);
    EXPECT_EQ(TgaSampleLevel(1000, 1), 0);
}

TEST(TargaWriterValues, HeadersFollowTheOptions)
{
    MemorySource s(5, 3, 3);
    // The first four fields are the options, the rest the header expected from them. Compression
    // adds 8 to the image type (1, 2, 3 become 9, 10, 11). With a map, the depth option sets the
    // entry size, and the pixels become indices of 8 bits, or 16 bits for a map of 300. The
    // descriptor is 8, the count of alpha bits, only for 32-bit pixels without a map.
    struct Case {
        uint32_t depth;
        int map, rle, mapSize;
        int type, mapType, mapBits, pixelDepth, descriptor;
    } cases[] = {
        {8, 0, 0, 256, 3, 0, 0, 8, 0},     {8, 0, 1, 256, 11, 0, 0, 8, 0},   {16, 0, 0, 256, 2, 0, 0, 16, 0},
        {24, 0, 1, 256, 10, 0, 0, 24, 0},  {32, 0, 0, 256, 2, 0, 0, 32, 8},  {8, 1, 0, 256, 1, 1, 24, 8, 0},
        {24, 1, 1, 300, 9, 1, 24, 16, 0},  {16, 1, 0, 256, 1, 1, 16, 8, 0},  {32, 1, 1, 256, 9, 1, 32, 8, 0},
    };
    for (const Case& c : cases) {
        TGA_SAVE_OPTIONS o;
        o.depth = c.depth;
        o.colorMap = static_cast<uint8_t>(c.map);
        o.compression = static_cast<uint8_t>(c.rle);
        o.mapSize = static_cast<uint16_t>(c.mapSize);
        const TGA_HEADER h = TgaOutputHeader(s, o);
        EXPECT_EQ(h.imageType, c.type) << c.depth << c.map << c.rle;
        EXPECT_EQ(h.colorMapType, c.mapType);
        EXPECT_EQ(h.mapEntryBits, c.mapBits);
        // Without a map the length must be 0, even though the options still carry a map size.
        EXPECT_EQ(h.mapLength, c.map ? c.mapSize : 0);
        EXPECT_EQ(h.depth, c.pixelDepth);
        EXPECT_EQ(h.descriptor, c.descriptor);
        EXPECT_EQ(h.width, 5);
        EXPECT_EQ(h.height, 3);
    }
}

TEST(TargaWriterFile, RunPacketsHold128PixelsAndCrossRows)
{
    MemorySource s(200, 2, 3);
    // Only band 0 is filled, since an 8-bit save without a map takes its grey from that band.
    for (int x = 0; x < 200; ++x)
        s.At(0, x, 0) = s.At(0, x, 1) = 9;
    // Rows are stored bottom first, so this pixel sits at 200 + 198 = 398 in the stream.
    s.At(0, 198, 0) = 1;  // the top row ends with 1, 9
    TGA_SAVE_OPTIONS o;
    o.depth = 8;
    o.compression = 1;
    const std::string path = TestDir() + "/runs.tga";
    ASSERT_EQ(TgaWriteFile(path, s, o), 0);
    const std::vector<uint8_t> f = ReadBytes(path);
    // Bottom row 200 x 9 and the top row's first 198 x 9 form one stream of 398 nines.
    const std::vector<uint8_t> expected = {0xFF, 9, 0xFF, 9, 0xFF, 9, 0x8D, 9, 0x80, 1, 0x80, 9};
    // The data follows the 18-byte header directly and nothing comes after it. The 398 nines split
    // into three runs of 128 (0xFF) and one of 14 (0x8D = 0x80 + 13); the last two pixels are runs
    // of one (0x80), 400 pixels in all.
    ASSERT_EQ(f.size(), 18 + expected.size());
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 18, f.end()), expected);
    // The temporary name must be gone once the write has succeeded.
    EXPECT_FALSE(std::filesystem::exists(path + ".part~"));
}

TEST(TargaWriterFile, UnwritablePathIsCreateErrorAndLeavesNothing)
{
    MemorySource s(4, 4, 3);
    TGA_SAVE_OPTIONS o;
    // The directory does not exist, so the file cannot be created.
    EXPECT_EQ(TgaWriteFile(TestDir() + "/no/such/dir/x.tga", s, o), 8);
    // 12 is not among the depths 8, 16, 24 and 32 that the other tests save; it is refused with
    // its own code and no file appears.
    o.depth = 12;
    EXPECT_EQ(TgaWriteFile(TestDir() + "/bad.tga", s, o), 6);
    EXPECT_FALSE(std::filesystem::exists(TestDir() + "/bad.tga"));
}

// The source as a PPM (RGB) and a PAM (RGBA) file for ImageMagick's compare.
void WriteNetpbm(MemorySource& s, const std::string& ppm, const std::string& pam)
{
    // Needs a source of four bands, because the loop below reads band 3 for the alpha.
    std::string rgb = "P6\n" + std::to_string(s.Width()) + " " + std::to_string(s.Height()) + "\n255\n";
    std::string rgba = "P7\nWIDTH " + std::to_string(s.Width()) + "\nHEIGHT " + std::to_string(s.Height()) +
                       "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (int64_t y = 0; y < s.Height(); ++y)
        for (int64_t x = 0; x < s.Width(); ++x)
            for (int b = 0; b < 4; ++b) {
                rgba.push_back(static_cast<char>(s.At(b, x, y)));
                if (b < 3)
                    rgb.push_back(static_cast<char>(s.At(b, x, y)));
            }
    // Serves only as a byte holder here. Write puts the files in TestDir(), so the arguments are
    // names, not paths.
    TgaBytes a;
    a.bytes.assign(rgb.begin(), rgb.end());
    a.Write(ppm);
    a.bytes.assign(rgba.begin(), rgba.end());
    a.Write(pam);
}

// Every depth, with and without a colour map, with and without compression, and a map of 300
// entries with 16-bit indices: read back by the reader, and by GDAL where it is available.
TEST(TargaWriterFile, EveryFormReadsBack)
{
    if (!TargaModule::Get().handle)
        GTEST_SKIP() << "fmt_targa.so not loaded";
    // Both tools are optional: without them the test still checks each file through the plug-in's
    // reader.
    const bool gdal = HaveTool("gdal_translate");
    const bool im = HaveTool("compare");
    // At 70 x 50 the reader's 64 x 64 blocks and the source's 32 x 16 blocks both end in partial
    // ones, so edge handling is covered.
    MemorySource s = PaletteImage(70, 50);
    WriteNetpbm(s, "source.ppm", "source.pam");
    for (uint32_t depth : {8u, 16u, 24u, 32u})
        for (int map : {0, 1})
            for (int rle : {0, 1})
                for (int mapSize : {256, 300}) {
                    // The map size has no effect without a map. That leaves 6 forms for each
                    // depth, 24 files in all.
                    if (mapSize == 300 && !map)
                        continue;
                    TGA_SAVE_OPTIONS o;
                    o.depth = depth;
                    o.colorMap = static_cast<uint8_t>(map);
                    o.compression = static_cast<uint8_t>(rle);
                    o.mapSize = static_cast<uint16_t>(mapSize);
                    // Each form gets its own name, such as w24m1r0s300.tga, so no file overwrites
                    // another.
                    const std::string name = "w" + std::to_string(depth) + "m" + std::to_string(map) + "r" +
                                             std::to_string(rle) + "s" + std::to_string(mapSize) + ".tga";
                    const std::string path = TestDir() + "/" + name;
                    ASSERT_EQ(TgaWriteFile(path, s, o), 0) << name;
                    DecodedImage back;
                    ASSERT_EQ(ReadTarga(path, 0, 64, 64, &back), 1) << name;
                    // The reader hands out 16-bit colours as raw five-bit values, 0 to 31, with or
                    // without a map.
                    const bool five = depth == 16;
                    // Depth 8 with a map is not grey: its entries hold 24-bit colours.
                    const bool grey = depth == 8 && !map;
                    const bool alpha = depth == 32;
                    // A grey file also reads as three bands, each equal to the source's band 0.
                    ASSERT_EQ(back.bands.size(), alpha ? 4u : 3u) << name;
                    int bad = 0;
                    for (int64_t y = 0; y < 50; ++y)
                        for (int64_t x = 0; x < 70; ++x)
                            for (size_t b = 0; b < back.bands.size(); ++b) {
                                int want = s.At(grey ? 0 : static_cast<int>(b), x, y);
                                if (five && b < 3)
                                    want = static_cast<int>(TgaFiveBit(static_cast<uint32_t>(want)));
                                // Every mismatch is counted, but only the first three are
                                // reported, to keep a broken form from flooding the log.
                                if (back.bands[b][static_cast<size_t>(y * 70 + x)] != want && bad++ < 3)
                                    ADD_FAILURE() << name << " " << x << "," << y << " band " << b << ": "
                                                  << int(back.bands[b][static_cast<size_t>(y * 70 + x)])
                                                  << " for " << want;
                            }
                    EXPECT_EQ(bad, 0) << name;
                    // ImageMagick, where the file holds the source's colours exactly; it
                    // misreads 16-bit indices.
                    if (im && depth != 16 && !grey && mapSize != 300) {
                        // ImageMagick keeps the stored row order unless told to orient.
                        const std::string ext = alpha ? ".pam" : ".ppm";
                        const std::string oriented = path + ext;
                        // Compare exits with 0 only when no pixel differs, and the && makes a
                        // failed conversion fail the check too.
                        EXPECT_TRUE(RunCommand("convert " + path + " -auto-orient " + oriented + " && compare -metric AE " +
                                               TestDir() + "/source" + ext + " " + oriented + " null: 2>/dev/null"))
                            << name << " against ImageMagick";
                    }
                    if (!gdal)
                        continue;
                    const std::string bip = path + ".bip";
                    // Expanding the palette gives four bands for every mapped file, whatever its
                    // depth, which is why 4 bands are expected below.
                    ASSERT_TRUE(RunCommand("gdal_translate -q -of ENVI -co INTERLEAVE=BIP -ot Byte " +
                                           std::string(map ? "-expand rgba " : "") + path + " " + bip))
                        << name;
                    const std::vector<uint8_t> g = ReadBytes(bip);
                    // The ENVI header goes to a separate file, so the data file is pixels only and
                    // its size divided by 3500 is the band count.
                    const size_t gb = g.size() / (70 * 50);
                    ASSERT_EQ(gb, grey ? 1u : map ? 4u : alpha ? 4u : 3u) << name;
                    bad = 0;
                    // The fourth band of a mapped file is compared only at depth 32, since the
                    // other depths store no alpha from the source.
                    for (int64_t i = 0; i < 70 * 50; ++i)
                        for (size_t b = 0; b < std::min<size_t>(gb, alpha ? 4 : 3); ++b) {
                            int want = s.At(grey ? 0 : static_cast<int>(b), i % 70, i / 70);
                            // GDAL returns five-bit values shifted up to a byte: 255 becomes 31
                            // and then 248, unlike the plug-in's plain 31.
                            if (five && b < 3)
                                want = static_cast<int>(TgaFiveBit(static_cast<uint32_t>(want))) << 3;
                            if (g[static_cast<size_t>(i) * gb + b] != want)
                                ++bad;
                        }
                    EXPECT_EQ(bad, 0) << name << " against GDAL";
                }
}

// A grey raster saved at 24 bits, and a 1000 x 10 colour-mapped save, are not black.
TEST(TargaWriterFile, GreyAndFlatImagesKeepTheirValues)
{
    if (!TargaModule::Get().handle)
        GTEST_SKIP() << "fmt_targa.so not loaded";
    MemorySource grey(20, 10, 1);
    // The largest value is 19 * 10 + 9 = 199, so nothing wraps in a byte.
    for (int64_t y = 0; y < 10; ++y)
        for (int64_t x = 0; x < 20; ++x)
            grey.At(0, x, y) = static_cast<uint8_t>(x * 10 + y);
    TGA_SAVE_OPTIONS o;
    o.depth = 24;
    ASSERT_EQ(TgaWriteFile(TestDir() + "/grey24.tga", grey, o), 0);
    DecodedImage back;
    ASSERT_EQ(ReadTarga(TestDir() + "/grey24.tga", 0, 64, 64, &back), 1);
    // Pixel (7, 5) holds 7 * 10 + 5 = 75, and the single source band must appear in all three
    // colour bands.
    for (size_t b = 0; b < 3; ++b)
        EXPECT_EQ(back.bands[b][static_cast<size_t>(5 * 20 + 7)], 75) << b;

    // At 1000 x 10 the sample level is 3, which leaves 125 x 1 pixels, enough to meet both colours
    // of the image.
    MemorySource flat(1000, 10, 3);
    for (int64_t y = 0; y < 10; ++y)
        for (int64_t x = 0; x < 1000; ++x) {
            flat.At(0, x, y) = 200;
            flat.At(1, x, y) = static_cast<uint8_t>(x < 500 ? 10 : 90);
            flat.At(2, x, y) = 30;
        }
    // The depth of 24 set above still applies, so the map entries are 24-bit colours.
    o.colorMap = 1;
    ASSERT_EQ(TgaWriteFile(TestDir() + "/flat.tga", flat, o), 0);
    // ReadTarga resets the image after a successful open, so nothing of the grey picture remains
    // in `back`.
    ASSERT_EQ(ReadTarga(TestDir() + "/flat.tga", 0, 128, 128, &back), 1);
    EXPECT_EQ(back.bands[0][0], 200);
    EXPECT_EQ(back.bands[1][0], 10);
    EXPECT_EQ(back.bands[1][999], 90);
    // The very last pixel, (999, 9), which lies in the partial eighth block of the row.
    EXPECT_EQ(back.bands[2][9 * 1000 + 999], 30);
}

}  // namespace
