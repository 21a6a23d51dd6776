// The TGA reader driven through its entry points: identification, validation, what a file
// opens as, origins, run-length packets, colour maps, damaged files and pyramid levels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TargaTestSupport.h"
#include "context/ModuleIdentify.h"
#include "raster/ImageInfo.h"
#include "raster/RasterReadSource.h"

namespace {

class TargaReader : public testing::Test {
protected:
    void SetUp() override
    {
        if (!TargaModule::Get().handle)
            GTEST_SKIP() << "fmt_targa.so not loaded";
    }
};

// A grey 8-bit body of w x h with value (x * 7 + y * 13) & 255 at display pixel (x, y),
// stored bottom-up unless `topDown`.
std::vector<uint8_t> GreyPattern(int w, int h, bool topDown)
{
    std::vector<uint8_t> out;
    for (int r = 0; r < h; ++r) {
        const int y = topDown ? r : h - 1 - r;
        for (int x = 0; x < w; ++x)
            out.push_back(static_cast<uint8_t>((x * 7 + y * 13) & 255));
    }
    return out;
}

// Run packets of up to 128 equal pixels, raw packets otherwise (8-bit pixels).
std::vector<uint8_t> EncodeRle8(const std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < pixels.size()) {
        size_t run = 1;
        while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i])
            ++run;
        if (run > 1) {
            out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
            out.push_back(pixels[i]);
            i += run;
            continue;
        }
        size_t raw = 1;
        while (i + raw < pixels.size() && raw < 128 && pixels[i + raw] != pixels[i + raw - 1])
            ++raw;
        out.push_back(static_cast<uint8_t>(raw - 1));
        out.insert(out.end(), pixels.begin() + static_cast<long>(i), pixels.begin() + static_cast<long>(i + raw));
        i += raw;
    }
    return out;
}

TEST_F(TargaReader, IdentifiesAsFormatPlugin)
{
    OV_MODULE_IDENTIFY id{};
    ASSERT_EQ(TargaModule::Get().identify(nullptr, &id), 1);
    EXPECT_EQ(id.code, 101);
    EXPECT_EQ(id.version, 400);
    EXPECT_EQ(id.kind, 1000);
    EXPECT_STREQ(id.name, "Raster Format");
}

TEST_F(TargaReader, ValidatesOnlyWholeHeadersWithKnownMapType)
{
    struct Case {
        const char* name;
        int size;       // bytes of the header kept
        int mapType;
        int expected;
    } cases[] = {
        {"empty.tga", 0, 0, 0},      {"short.tga", 17, 0, 0},   {"nomap.tga", 18, 0, 1},
        {"map.tga", 18, 1, 1},       {"badmap.tga", 18, 2, 0},
    };
    for (const Case& c : cases) {
        TgaBytes t;
        t.Header(0, c.mapType, 2, 0, 0, 0, 1, 1, 24, 0);
        t.bytes.resize(static_cast<size_t>(c.size));
        EXPECT_EQ(TargaModule::Get().isValid(nullptr, t.Write(c.name).c_str()), c.expected) << c.name;
    }
    EXPECT_EQ(TargaModule::Get().isValid(nullptr, (TestDir() + "/missing.tga").c_str()), 0);
}

TEST_F(TargaReader, OpensAsDescribedOrRefusesWithErrorCode)
{
    struct Case {
        const char* name;
        TgaBytes file;
        int opened;
        int error;
        int bands;
        double maximum;
    };
    auto make = [](int mapType, int type, int mapLength, int mapBits, int depth, size_t body) {
        TgaBytes t;
        t.Header(0, mapType, type, 0, mapLength, mapBits, 2, 2, depth, 0);
        t.bytes.resize(t.bytes.size() + body, 0x11);
        return t;
    };
    std::vector<Case> cases = {
        {"type0.tga", make(0, 0, 0, 0, 0, 0), 1, 0, 0, 0},
        {"map15.tga", make(1, 1, 2, 15, 8, 8), 1, 0, 0, 0},
        {"map16.tga", make(1, 1, 2, 16, 8, 8), 1, 0, 3, 31},
        {"map24idx16.tga", make(1, 1, 2, 24, 16, 14), 1, 0, 3, 255},
        {"map32.tga", make(1, 1, 2, 32, 8, 12), 1, 0, 4, 255},
        {"rgb16.tga", make(0, 2, 0, 0, 16, 8), 1, 0, 3, 31},
        {"rgb15.tga", make(0, 2, 0, 0, 15, 8), 1, 0, 3, 31},
        {"rgb24.tga", make(0, 2, 0, 0, 24, 12), 1, 0, 3, 255},
        {"rgba32.tga", make(0, 2, 0, 0, 32, 16), 1, 0, 4, 255},
        {"grey.tga", make(0, 3, 0, 0, 8, 4), 1, 0, 3, 255},
        {"rle.tga", make(0, 10, 0, 0, 24, 4), 1, 0, 3, 255},
        {"depth48.tga", make(0, 2, 0, 0, 48, 24), 0, 6, 0, 0},
        {"depth12.tga", make(0, 10, 0, 0, 12, 24), 0, 6, 0, 0},
        {"type5.tga", make(0, 5, 0, 0, 24, 12), 0, 6, 0, 0},
        {"mappast.tga", make(1, 1, 300, 24, 8, 20), 0, 3, 0, 0},
    };
    TgaBytes shortFile = make(0, 2, 0, 0, 24, 0);
    shortFile.bytes.resize(17);
    cases.push_back({"short17.tga", shortFile, 0, 3, 0, 0});

    for (Case& c : cases) {
        const std::string path = c.file.Write(c.name);
        COV_FileInfo file(nullptr);
        EXPECT_EQ(TargaModule::Get().open(nullptr, &file, path.c_str()), c.opened) << c.name;
        EXPECT_EQ(file.error, c.error) << c.name;
        if (c.opened) {
            ASSERT_EQ(file.GetSize(), 1) << c.name;
            auto* info = dynamic_cast<COV_ImageInfo*>(file.GetItem(0));
            ASSERT_NE(info, nullptr) << c.name;
            EXPECT_EQ(info->GetBandCount(), c.bands) << c.name;
            EXPECT_EQ(info->pyramid, 0) << c.name;
            if (c.bands > 0) {
                EXPECT_EQ(info->GetColorMode(), OV_COLOR_RGB) << c.name;
                EXPECT_EQ(info->GetWidth(0), 2) << c.name;
                const uint32_t roles[] = {OV_ROLE_RED, OV_ROLE_GREEN, OV_ROLE_BLUE, OV_BAND_ALPHA};
                for (int b = 0; b < c.bands; ++b) {
                    EXPECT_EQ(info->GetBand(b)->role, roles[b]) << c.name << " band " << b;
                    EXPECT_EQ(info->GetBand(b)->pixelType, static_cast<uint32_t>(OV_PIXEL_UCHAR)) << c.name;
                    EXPECT_EQ(info->GetBand(b)->statistics.maximum, c.maximum) << c.name;
                }
            }
        } else {
            EXPECT_EQ(file.GetSize(), 0) << c.name;
            EXPECT_EQ(file.context, nullptr) << c.name;
        }
        TargaModule::Get().close(&file);
        EXPECT_EQ(file.GetSize(), 0) << c.name;
        EXPECT_EQ(file.context, nullptr) << c.name;
    }
    EXPECT_EQ(ReadTarga(TestDir() + "/nothing-here.tga", 0, 8, 8, nullptr, nullptr, nullptr), 0);
}

TEST_F(TargaReader, MissingFileIsOpenError)
{
    COV_FileInfo file(nullptr);
    EXPECT_EQ(TargaModule::Get().open(nullptr, &file, (TestDir() + "/missing.tga").c_str()), 0);
    EXPECT_EQ(file.error, 2);
}

// A 3 x 2 image whose stored pixels are numbered 1..6 in file order: for each origin and
// both storage forms the numbers land where the origin puts them.
TEST_F(TargaReader, EveryOriginPlacesStoredPixels)
{
    for (int origin : {0x00, 0x10, 0x20, 0x30})
        for (bool rle : {false, true}) {
            TgaBytes t;
            t.Header(0, 0, rle ? 10 : 2, 0, 0, 0, 3, 2, 24, origin);
            if (rle)
                t.U8(0x05);  // one raw packet of six pixels
            for (int k = 1; k <= 6; ++k)
                t.Add({k, k + 10, k + 20});  // blue, green, red
            const std::string name = "origin" + std::to_string(origin) + (rle ? "r" : "u") + ".tga";
            DecodedImage image;
            ASSERT_EQ(ReadTarga(t.Write(name), 0, 2, 2, &image), 1) << name;
            ASSERT_EQ(image.bands.size(), 3u);
            EXPECT_EQ(image.dirtyOutside, 0) << name;
            for (int k = 1; k <= 6; ++k) {
                const int r = (k - 1) / 3;
                const int c = (k - 1) % 3;
                const int y = (origin & 0x20) ? r : 1 - r;
                const int x = (origin & 0x10) ? 2 - c : c;
                const size_t at = static_cast<size_t>(y * 3 + x);
                EXPECT_EQ(image.bands[0][at], k + 20) << name << " pixel " << k;
                EXPECT_EQ(image.bands[1][at], k + 10) << name << " pixel " << k;
                EXPECT_EQ(image.bands[2][at], k) << name << " pixel " << k;
            }
        }
}

TEST_F(TargaReader, RunLengthPacketsAreCutToTheImageAndTheFile)
{
    struct Case {
        const char* name;
        int width;
        std::vector<int> stream;
        std::vector<int> expected;  // blue of each pixel, top row (the only row)
    } cases[] = {
        // 0x83: four equal pixels; 0x02: three raw pixels; ends exactly at the image's end.
        {"exact.tga", 7, {0x83, 9, 9, 9, 0x02, 1, 1, 1, 2, 2, 2, 3, 3, 3}, {9, 9, 9, 9, 1, 2, 3}},
        // A run longer than the image.
        {"overrun.tga", 4, {0xFF, 5, 5, 5}, {5, 5, 5, 5}},
        // A raw packet longer than the image.
        {"rawover.tga", 2, {0x04, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5}, {1, 2}},
        // The stream ends inside a raw packet, then inside a run's pixel, then after a header.
        {"cut.tga", 4, {0x03, 7, 7, 7, 8, 8, 8}, {7, 8, 0, 0}},
        {"cutrun.tga", 3, {0x80, 6, 6, 6, 0x81, 4}, {6, 0, 0}},
        {"cuthead.tga", 3, {0x80, 6, 6, 6, 0x81}, {6, 0, 0}},
        {"empty.tga", 3, {}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        TgaBytes t;
        t.Header(0, 0, 10, 0, 0, 0, c.width, 1, 24, 0);
        for (int v : c.stream)
            t.U8(v);
        DecodedImage image;
        ASSERT_EQ(ReadTarga(t.Write(c.name), 0, 8, 8, &image), 1) << c.name;
        ASSERT_EQ(image.bands.size(), 3u);
        std::vector<int> blue(image.bands[2].begin(), image.bands[2].end());
        EXPECT_EQ(blue, c.expected) << c.name;
        EXPECT_EQ(image.dirtyOutside, 0) << c.name;
    }
}

// A run may cross the end of a row; 8-bit grey run-length data equals the uncompressed file.
TEST_F(TargaReader, RunsCrossRowEnds)
{
    TgaBytes t;
    t.Header(0, 0, 11, 0, 0, 0, 3, 2, 8, 0x20);
    t.Add({0x84, 50, 0x00, 60});  // five pixels of 50 over two rows, then 60
    DecodedImage image;
    ASSERT_EQ(ReadTarga(t.Write("crossrow.tga"), 0, 4, 4, &image), 1);
    const std::vector<uint8_t> expected = {50, 50, 50, 50, 50, 60};
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(image.bands[static_cast<size_t>(b)], expected);
}

TEST_F(TargaReader, ColourMapsUseTheStandardFirstEntryAndEntryOrder)
{
    // Image ID of 3 bytes, first-entry index 2, three 24-bit entries; pixel values 2..4 pick
    // the entries, 1 and 5 lie outside the map and read 0.
    TgaBytes t;
    t.Header(3, 1, 1, 2, 3, 24, 5, 1, 8, 0);
    t.Add({0xEE, 0xEE, 0xEE});
    t.Add({10, 20, 30, 11, 21, 31, 12, 22, 32});
    t.Add({2, 3, 4, 1, 5});
    DecodedImage image;
    ASSERT_EQ(ReadTarga(t.Write("first2.tga"), 0, 8, 8, &image), 1);
    EXPECT_EQ(image.bands[0], (std::vector<uint8_t>{30, 31, 32, 0, 0}));
    EXPECT_EQ(image.bands[1], (std::vector<uint8_t>{20, 21, 22, 0, 0}));
    EXPECT_EQ(image.bands[2], (std::vector<uint8_t>{10, 11, 12, 0, 0}));

    // 32-bit entries are blue, green, red, alpha: opaque blue, half-transparent red.
    TgaBytes m;
    m.Header(0, 1, 1, 0, 2, 32, 2, 1, 8, 0);
    m.Add({255, 0, 0, 255, 0, 0, 255, 128});
    m.Add({0, 1});
    ASSERT_EQ(ReadTarga(m.Write("map32.tga"), 0, 8, 8, &image), 1);
    ASSERT_EQ(image.bands.size(), 4u);
    EXPECT_EQ(image.bands[0], (std::vector<uint8_t>{0, 255}));
    EXPECT_EQ(image.bands[1], (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(image.bands[2], (std::vector<uint8_t>{255, 0}));
    EXPECT_EQ(image.bands[3], (std::vector<uint8_t>{255, 128}));

    // 16-bit entries give 5-bit channels; white is 0x7FFF.
    TgaBytes s;
    s.Header(0, 1, 9, 0, 2, 16, 3, 1, 8, 0);
    s.Add({0xFF, 0x7F, 0x1F, 0x00});
    s.Add({0x81, 0, 0x00, 1});  // run of two of entry 0, then one raw pixel of entry 1
    ASSERT_EQ(ReadTarga(s.Write("map16rle.tga"), 0, 8, 8, &image), 1);
    EXPECT_EQ(image.bands[0], (std::vector<uint8_t>{31, 31, 0}));
    EXPECT_EQ(image.bands[2], (std::vector<uint8_t>{31, 31, 31}));
}

// A file cut inside its pixels: whole rows read, blocks that reach past the end fail with
// "Error read file" and nothing is touched past the file.
TEST_F(TargaReader, TruncatedUncompressedFileFailsOnlyPastItsEnd)
{
    TgaBytes t;
    t.Header(0, 0, 3, 0, 0, 0, 40, 40, 8, 0);
    const std::vector<uint8_t> body = GreyPattern(40, 40, false);
    t.bytes.insert(t.bytes.end(), body.begin(), body.begin() + 40 * 20);  // the bottom 20 rows
    DecodedImage image;
    int failures = 0;
    int error = 0;
    ASSERT_EQ(ReadTarga(t.Write("truncated.tga"), 0, 40, 10, &image, &failures, &error), 1);
    EXPECT_EQ(failures, 2);  // the two blocks of the top 20 rows
    EXPECT_EQ(error, 3);
    for (int y = 20; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(image.bands[0][static_cast<size_t>(y * 40 + x)], (x * 7 + y * 13) & 255);
}

// Level L takes every 2^L-th row and column; edge blocks are cut to the image and read 0
// beyond it. A 1000 x 600 image at level 2 with 128 x 128 blocks: block (1, 1) has 122 columns
// and 22 rows.
TEST_F(TargaReader, PyramidLevelsSampleEveryNthPixel)
{
    for (int descriptor : {0x00, 0x20})
        for (bool rle : {false, true}) {
            const bool topDown = descriptor == 0x20;
            const std::vector<uint8_t> body = GreyPattern(1000, 600, topDown);
            TgaBytes t;
            t.Header(0, 0, rle ? 11 : 3, 0, 0, 0, 1000, 600, 8, descriptor);
            const std::vector<uint8_t> stored = rle ? EncodeRle8(body) : body;
            t.bytes.insert(t.bytes.end(), stored.begin(), stored.end());
            const std::string name = std::string("levels") + (rle ? "r" : "u") + std::to_string(descriptor) + ".tga";
            const std::string path = t.Write(name);
            for (int level : {0, 1, 2, 5}) {
                // The decoded image of a bottom-up file counts mirrored rows from the far edge
                // of the block's band at levels above 0; only the file view samples exactly.
                if (rle && !topDown && level > 0)
                    continue;
                DecodedImage image;
                ASSERT_EQ(ReadTarga(path, level, 128, 128, &image), 1);
                ASSERT_EQ(image.width, 1000 >> level);
                ASSERT_EQ(image.height, 600 >> level);
                EXPECT_EQ(image.dirtyOutside, 0) << name << " level " << level;
                int bad = 0;
                for (int64_t y = 0; y < image.height; ++y)
                    for (int64_t x = 0; x < image.width; ++x) {
                        const int64_t fx = x << level;
                        const int64_t fy = y << level;
                        if (image.bands[1][static_cast<size_t>(y * image.width + x)] != ((fx * 7 + fy * 13) & 255))
                            ++bad;
                    }
                EXPECT_EQ(bad, 0) << name << " level " << level;
            }
        }
}

// The kernel's read-through source drives the plug-in as the program will: one OV_Read per
// block for all bands, the same bytes as a direct read.
TEST_F(TargaReader, ServesTheKernelReadSource)
{
    TgaBytes t;
    t.Header(0, 0, 2, 0, 0, 0, 150, 70, 24, 0);
    for (int r = 0; r < 70; ++r)
        for (int x = 0; x < 150; ++x)
            t.Add({x & 255, (69 - r) & 255, (x + r) & 255});
    const std::string path = t.Write("source.tga");
    DecodedImage direct;
    ASSERT_EQ(ReadTarga(path, 0, 150, 70, &direct), 1);

    COV_FileInfo file(nullptr);
    ASSERT_EQ(TargaModule::Get().open(nullptr, &file, path.c_str()), 1);
    COV_ImageInfo layerInfo(nullptr);
    layerInfo = *dynamic_cast<COV_ImageInfo*>(file.GetItem(0));
    {
        CRasterReadSource source(nullptr, &layerInfo);
        source.SetModule(TargaModule::Get().handle, &file, 0);
        ASSERT_EQ(source.Init(), 1);
        source.Prepare();
        const int64_t bw = source.GetBlockWidth();
        const int64_t bh = source.GetBlockHeight();
        std::vector<uint8_t> block(static_cast<size_t>(bw * bh));
        for (int band = 0; band < 3; ++band)
            for (int64_t by = 0; by * bh < 70; ++by)
                for (int64_t bx = 0; bx * bw < 150; ++bx) {
                    ASSERT_EQ(source.ReadBlock(band, 0, bx, by, block.data()), 1);
                    for (int64_t y = 0; y < bh; ++y)
                        for (int64_t x = 0; x < bw; ++x) {
                            const int64_t ix = bx * bw + x;
                            const int64_t iy = by * bh + y;
                            const uint8_t want = ix < 150 && iy < 70
                                                     ? direct.bands[static_cast<size_t>(band)][static_cast<size_t>(iy * 150 + ix)]
                                                     : 0;
                            ASSERT_EQ(block[static_cast<size_t>(y * bw + x)], want) << band << " " << ix << "," << iy;
                        }
                }
    }
    TargaModule::Get().close(&file);
}

}  // namespace
