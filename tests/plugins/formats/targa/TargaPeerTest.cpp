// The TGA reader against GDAL and ImageMagick: files ImageMagick writes, and crafted files,
// read block by block and compared pixel by pixel with gdal_translate's and convert's output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TargaTestSupport.h"
#include "RequirePeers.h"

namespace {

// Skipping in SetUp keeps the test body from running, so the tests can use the module's entry
// points without checking the handle again.
class TargaPeer : public testing::Test {
protected:
    void SetUp() override
    {
        if (!TargaModule::Get().handle)
            GTEST_SKIP() << "fmt_targa.so not loaded";
        if (!HaveTool("gdal_translate") || !HaveTool("convert"))
            OV_PEER_MISSING() << "gdal_translate or convert missing";
    }
};

// Our bands against GDAL's pixel-interleaved output. GDAL's single grey band matches each of
// our bands; bands with 5-bit values equal GDAL's >> 3.
void CompareWithGdal(const std::string& path, const DecodedImage& ours, bool expand, const std::string& label,
                     const std::string& window = "")
{
    // The ENVI output is bare pixel bytes, with its header in a separate file, so its size alone
    // gives the band count: 9660 bytes for 70 x 46 pixels are 3 bands. For a colour-mapped file
    // `expand` makes GDAL look the indices up; without it the output would hold indices, while our
    // bands hold colours.
    const std::string out = path + (expand ? ".rgba" : "") + ".bip";
    ASSERT_TRUE(RunCommand("gdal_translate -q -of ENVI -co INTERLEAVE=BIP " + window + (expand ? " -ot Byte -expand rgba " : " ") +
                    path + " " + out))
        << label;
    const std::vector<uint8_t> gdal = ReadBytes(out);
    const int64_t pixels = ours.width * ours.height;
    ASSERT_GT(pixels, 0) << label;
    ASSERT_EQ(gdal.size() % static_cast<size_t>(pixels), 0u) << label;
    const int gdalBands = static_cast<int>(gdal.size() / static_cast<size_t>(pixels));
    int bad = 0;
    for (size_t b = 0; b < ours.bands.size(); ++b) {
        // A band of ours that GDAL does not have is skipped, not failed.
        const int gb = gdalBands == 1 ? 0 : static_cast<int>(b);
        if (gb >= gdalBands)
            continue;
        // A maximum of 31 marks a 5-bit band: GDAL's 248 >> 3 is our 31.
        const int shift = ours.maxima[b] == 31 ? 3 : 0;
        // `bad++` is reached only on a mismatch, so all mismatches are counted but just the first
        // five are printed.
        for (int64_t i = 0; i < pixels; ++i)
            if (ours.bands[b][static_cast<size_t>(i)] != (gdal[static_cast<size_t>(i * gdalBands + gb)] >> shift) &&
                bad++ < 5)
                ADD_FAILURE() << label << " band " << b << " pixel " << i << ": ours "
                              << int(ours.bands[b][static_cast<size_t>(i)]) << " GDAL "
                              << int(gdal[static_cast<size_t>(i * gdalBands + gb)]);
    }
    EXPECT_EQ(bad, 0) << label;
}

// Our bands against convert's oriented RGBA output.
void CompareWithImageMagick(const std::string& path, const DecodedImage& ours, const std::string& label)
{
    // -auto-orient turns the picture to display order, so files stored right to left can be
    // compared here, which the GDAL comparison cannot do.
    const std::string out = path + ".im.rgba";
    ASSERT_TRUE(RunCommand("convert " + path + " -auto-orient -depth 8 rgba:" + out)) << label;
    const std::vector<uint8_t> im = ReadBytes(out);
    const int64_t pixels = ours.width * ours.height;
    // The output has four bytes per pixel even for an image without alpha. With three bands of
    // ours the fourth byte is not compared. Values are not shifted, so this comparison suits 8-bit
    // bands only.
    ASSERT_EQ(im.size(), static_cast<size_t>(pixels * 4)) << label;
    int bad = 0;
    for (size_t b = 0; b < ours.bands.size(); ++b)
        for (int64_t i = 0; i < pixels; ++i)
            if (ours.bands[b][static_cast<size_t>(i)] != im[static_cast<size_t>(i * 4) + b] && bad++ < 5)
                ADD_FAILURE() << label << " band " << b << " pixel " << i << ": ours "
                              << int(ours.bands[b][static_cast<size_t>(i)]) << " IM "
                              << int(im[static_cast<size_t>(i * 4) + b]);
    EXPECT_EQ(bad, 0) << label;
}

TEST_F(TargaPeer, ImageMagickFilesMatchGdalAndImageMagick)
{
    struct Case {
        const char* name;
        const char* options;
        int type;
        // Only the two origin bits (0x30) are compared with the file; the 0x08 of im2a.tga is not
        // checked.
        int descriptor;
        bool colourMapped;
        bool checkGdal;  // GDAL ignores the right-to-left bit
    } cases[] = {
        {"im2.tga", "-type TrueColor", 2, 0x00, false, true},
        {"im2a.tga", "-alpha set -channel A -fx 'i/w' +channel", 2, 0x08, false, true},
        {"im10.tga", "-compress RLE", 10, 0x00, false, true},
        {"im3.tga", "-colorspace Gray", 3, 0x00, false, true},
        {"im11.tga", "-colorspace Gray -compress RLE", 11, 0x00, false, true},
        {"im1.tga", "-type Palette", 1, 0x00, true, true},
        {"im9.tga", "-type Palette -compress RLE", 9, 0x00, true, true},
        {"im2tl.tga", "-orient TopLeft", 2, 0x20, false, true},
        {"im2tr.tga", "-orient TopRight", 2, 0x30, false, false},
        {"im2br.tga", "-orient BottomRight", 2, 0x10, false, false},
        {"im10tr.tga", "-orient TopRight -compress RLE", 10, 0x30, false, false},
    };
    for (const Case& c : cases) {
        const std::string path = TestDir() + "/" + c.name;
        ASSERT_TRUE(RunCommand(std::string("convert rose: ") + c.options + " " + path)) << c.name;
        const std::vector<uint8_t> bytes = ReadBytes(path);
        ASSERT_GE(bytes.size(), 18u);
        // Byte 2 of the 18-byte header is the image type and byte 17 the descriptor. Checking them
        // shows that convert really wrote the variant the case is meant to cover.
        EXPECT_EQ(bytes[2], c.type) << c.name;
        EXPECT_EQ(bytes[17] & 0x30, c.descriptor & 0x30) << c.name;
        DecodedImage ours;
        // 32 x 32 blocks do not divide 70 x 46: the last column of blocks has 6 pixels and the
        // last row 14, so cut edge blocks are read too.
        ASSERT_EQ(ReadTarga(path, 0, 32, 32, &ours), 1) << c.name;
        ASSERT_EQ(ours.width, 70);
        ASSERT_EQ(ours.height, 46);
        EXPECT_EQ(ours.dirtyOutside, 0) << c.name;
        if (c.checkGdal)
            CompareWithGdal(path, ours, c.colourMapped, c.name);
        CompareWithImageMagick(path, ours, c.name);
    }
}

// Crafted files that GDAL reads: the pixels must equal its output.
TEST_F(TargaPeer, CraftedFilesMatchGdal)
{
    std::vector<std::pair<std::string, TgaBytes>> files;
    {
        TgaBytes t;  // 32-bit map entries, blue green red alpha
        // Eight bytes of map, two entries of four, come before the four pixel indices 0, 1, 1, 0.
        t.Header(0, 1, 1, 0, 2, 32, 2, 2, 8, 0);
        t.Add({255, 0, 0, 255, 0, 0, 255, 128, 0, 1, 1, 0});
        files.emplace_back("c_map32.tga", t);
    }
    {
        TgaBytes t;  // first-entry index 2
        // Indices count from the first-entry value, so pixel 4 picks the third stored entry (12,
        // 22, 32) and pixel 2 the first.
        t.Header(0, 1, 1, 2, 3, 24, 3, 1, 8, 0);
        t.Add({10, 20, 30, 11, 21, 31, 12, 22, 32, 4, 2, 3});
        files.emplace_back("c_first2.tga", t);
    }
    {
        TgaBytes t;  // 16-bit map: 0x7FFF reads as 248 in GDAL, 31 here
        t.Header(0, 1, 1, 0, 3, 16, 3, 1, 8, 0);
        t.Add({0xFF, 0x7F, 0x1F, 0x00, 0xE0, 0x03, 0, 1, 2});
        files.emplace_back("c_map16.tga", t);
    }
    {
        TgaBytes t;  // 300 entries, 16-bit indices
        // 20 x 15 gives 300 pixels, one for each entry. Entries above 255 can be reached only with
        // 16-bit indices.
        t.Header(0, 1, 1, 0, 300, 24, 20, 15, 16, 0);
        for (int e = 0; e < 300; ++e)
            t.Add({e & 255, (e * 3) & 255, (e >> 1) & 255});
        // 7 and 300 share no factor, so i * 7 % 300 uses every entry exactly once.
        for (int i = 0; i < 300; ++i)
            t.U16((i * 7) % 300);
        files.emplace_back("c_map300.tga", t);
    }
    {
        TgaBytes t;  // a run across a row end
        // 0x83 repeats one pixel four times in rows of three, so the run ends on the second row;
        // 0x01 adds two raw pixels and completes the six.
        t.Header(0, 0, 10, 0, 0, 0, 3, 2, 24, 0);
        t.Add({0x83, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9});
        files.emplace_back("c_rowrun.tga", t);
    }
    {
        TgaBytes t;  // a packet that overruns the image
        // 0x02 gives three raw pixels, then 0x8F asks for a run of 16 where only three pixels
        // remain.
        t.Header(0, 0, 10, 0, 0, 0, 3, 2, 24, 0);
        t.Add({0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0x8F, 10, 20, 30});
        files.emplace_back("c_overrun.tga", t);
    }
    {
        TgaBytes t;  // a stream cut short
        // The image needs 12 pixels. 0x84 gives five, and 0x02 promises three raw ones but the
        // file ends after the first, so the other six must match what GDAL leaves there.
        t.Header(0, 0, 10, 0, 0, 0, 4, 3, 24, 0);
        t.Add({0x84, 1, 2, 3, 0x02, 4, 5, 6});
        files.emplace_back("c_cut.tga", t);
    }
    for (auto& [name, t] : files) {
        const std::string path = t.Write(name);
        DecodedImage ours;
        ASSERT_EQ(ReadTarga(path, 0, 16, 16, &ours), 1) << name;
        const bool mapped = t.bytes[2] == 1 || t.bytes[2] == 9;
        CompareWithGdal(path, ours, mapped, name);
    }
}

// 8192 x 8192 x 32 bits decodes to 256 MiB: the size needs 64 bits and the decoder steps
// through the paged memory. The four corner blocks equal GDAL's.
TEST_F(TargaPeer, LargeRunLengthFileCornersMatchGdal)
{
    const std::string path = TestDir() + "/big.tga";
    ASSERT_TRUE(RunCommand("convert -size 8192x8192 gradient: -alpha on -compress RLE " + path));
    const std::vector<uint8_t> head = ReadBytes(path);
    ASSERT_EQ(head[2], 10);
    // Four channels are needed, since the request below asks for four bands.
    ASSERT_EQ(head[16], 32);

    TargaModule& m = TargaModule::Get();
    // Calls the entry points directly, in the order open, prepare, read, close, to fetch four
    // blocks without collecting the whole image.
    COV_FileInfo file(nullptr);
    ASSERT_EQ(m.open(nullptr, &file, path.c_str()), 1);
    ASSERT_EQ(m.prepare(&file, 0, nullptr, nullptr), 1);
    const uint32_t bs = 128;
    std::vector<std::vector<uint8_t>> buffers(4, std::vector<uint8_t>(bs * bs));
    std::vector<void*> pointers;
    std::vector<int32_t> indices;
    for (int b = 0; b < 4; ++b) {
        pointers.push_back(buffers[static_cast<size_t>(b)].data());
        indices.push_back(b);
    }
    // The list only points at `indices` and `pointers`, and those point into `buffers`, so none of
    // the three may be resized while requests use it.
    RE_BAND_LIST list{4, indices.data(), pointers.data()};
    // Block index 63 is the last: 8192 / 128 = 64 blocks on each side.
    const int64_t last = 8192 / bs - 1;
    for (int64_t by : {int64_t(0), last})
        for (int64_t bx : {int64_t(0), last}) {
            RE_READ_REQUEST request{};
            // Column and row count blocks, not pixels.
            request.column = bx;
            request.row = by;
            request.blockWidth = bs;
            request.blockHeight = bs;
            request.bandList = &list;
            ASSERT_EQ(m.read(&file, 0, nullptr, nullptr, &request), 1);
            DecodedImage ours;
            ours.width = bs;
            ours.height = bs;
            ours.maxima.assign(4, 255);
            // Copies the data, because the next corner is read into the same buffers.
            for (auto& b : buffers)
                ours.bands.push_back(b);
            const std::string label = "corner " + std::to_string(bx) + "," + std::to_string(by);
            // The window is in pixels: block 63 starts at 63 * 128 = 8064 and ends at the image's
            // edge. GDAL's output is then the size of one block, as CompareWithGdal expects from
            // the width and height set above.
            CompareWithGdal(path, ours, false, label,
                            "-srcwin " + std::to_string(bx * bs) + " " + std::to_string(by * bs) + " 128 128");
        }
    m.close(&file);
}

}  // namespace
