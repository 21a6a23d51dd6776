// Region copies between rasters and the exchange with packed DIBs: clipping, bands and pixel
// types, edit mode, sample layouts of every bit count, resolutions, display rendering,
// progress and cancelling.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ExchangeSupport.h"
#include "TestApp.h"
#include "context/Layer.h"
#include "context/Layers.h"

namespace {

// gtest builds a new fixture for each test, so the message list and progress counters in app start
// from their initial state every time. The resource scope is declared before app, so it is set up
// first and released last.
class RasterExchange : public testing::Test {
protected:
    ov::ResourceModuleScope scope{&TestProgramTexts()};
    LayerApp app;
};

// One row of the region table: the arguments of a copy, its expected return value and the target
// rectangle it may write. Edges are inclusive, so a row that copies nothing uses right and bottom
// -1, a rectangle that no pixel satisfies.
struct RegionCase {
    const char* name;
    COV_Point64 destinationOrigin, size, sourceOrigin;
    int result;
    int64_t left, top, right, bottom;  // destination pixels written (inclusive)
};

// Runs each region on a new pair of rasters of different widths, 100 and 120 columns, then
// compares the whole target. A pixel missing inside the region and a stray one outside it are both
// caught.
TEST_F(RasterExchange, CopyRasterWritesExactlyThePixelsWhoseSourceIsInside)
{
    // The expected rectangle is the region clipped against both rasters. "Shifted left" asks for
    // target columns -10 to 89, so 0 to 89 remain. "Negative source origin" asks for source
    // columns -4 to 5, and only 0 to 5 exist, which land on target columns 4 to 9. A region with
    // nothing left after clipping returns 0.
    const RegionCase cases[] = {
        {"shifted left", {-10, 0}, {100, 2}, {0, 0}, 1, 0, 0, 89, 1},
        {"one column", {5, 0}, {1, 4}, {7, 0}, 1, 5, 0, 5, 3},
        {"one row", {0, 3}, {50, 1}, {0, 0}, 1, 0, 3, 49, 3},
        {"two by two", {3, 1}, {2, 2}, {1, 1}, 1, 3, 1, 4, 2},
        {"across blocks", {30, 0}, {5, 4}, {60, 0}, 1, 30, 0, 34, 3},
        {"one pixel into the next block", {0, 0}, {33, 33}, {0, 0}, 1, 0, 0, 32, 32},
        {"source origin at the last column", {0, 0}, {10, 2}, {99, 0}, 1, 0, 0, 0, 1},
        {"source origin beyond the last column", {0, 0}, {10, 2}, {100, 0}, 0, 0, 0, -1, -1},
        {"negative source origin", {0, 0}, {10, 1}, {-4, 0}, 1, 4, 0, 9, 0},
        {"zero width", {0, 0}, {0, 2}, {0, 0}, 0, 0, 0, -1, -1},
        {"outside the destination", {120, 0}, {5, 5}, {0, 0}, 0, 0, 0, -1, -1},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both rasters are made anew for each row, because pixels left by an earlier region would
        // count as wrong in the next one.
        OwnedRaster source = MakeRaster(&app, 100, 40, 2);
        OwnedRaster target = MakeRaster(&app, 120, 40, 2);
        FillPattern(source.get());
        ASSERT_EQ(source->CopyRaster(target.get(), c.destinationOrigin, c.size, c.sourceOrigin, true, false), c.result);
        // Offset from a target pixel to its source pixel. For "shifted left" it is 0 - (-10) = 10,
        // so target column 0 must hold source column 10.
        const int64_t ox = c.sourceOrigin.x - c.destinationOrigin.x;
        const int64_t oy = c.sourceOrigin.y - c.destinationOrigin.y;
        int wrong = 0;
        for (int b = 0; b < 2; ++b)
            for (int64_t y = 0; y < 40; ++y)
                for (int64_t x = 0; x < 120; ++x) {
                    const bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
                    // Outside the rectangle the target must still hold the 0 it was created with.
                    // The source is read only when inside is true, so the lookup does not leave
                    // the source raster.
                    const double want = inside ? PixelValue(source.get(), b, x + ox, y + oy) : 0.0;
                    // Mismatches are added up and checked once, so a failing region gives one
                    // message with its count instead of thousands.
                    wrong += PixelValue(target.get(), b, x, y) != want;
                }
        EXPECT_EQ(wrong, 0);
    }
}

// Band counts may differ, but the types of the bands in common may not. The refused targets have
// the size and band count of the source, so only the one property under test can cause the
// refusal.
TEST_F(RasterExchange, CopyRasterCopiesTheCommonBandsOfEqualTypesIntoAnEditStore)
{
    OwnedRaster source = MakeRaster(&app, 40, 40, 3);
    FillPattern(source.get());
    // Three bands into two: the copy succeeds and stops at the target's last band, so band 1 is
    // the last one to check.
    OwnedRaster fewer = MakeRaster(&app, 40, 40, 2);
    ASSERT_EQ(source->CopyRaster(fewer.get(), false, false), 1);
    EXPECT_EQ(PixelValue(fewer.get(), 1, 7, 9), PatternByte(1, 7, 9));

    // A wider band of another type would be written with too few bytes per pixel, a narrower
    // one overrun: nothing is copied.
    auto mixed = MakeDescription(&app, 40, 40, 3);
    // Only the last band differs in type. Bands 0 and 1 could be copied, yet the check on band 0
    // below expects 0: types are compared before any pixel is written.
    mixed->GetBand(2)->pixelType = OV_PIXEL_USHORT;
    OwnedRaster other(Ckor_Raster::NewRaster(mixed.get(), nullptr));
    EXPECT_EQ(source->CopyRaster(other.get(), false, false), 0);
    EXPECT_EQ(PixelValue(other.get(), 0, 7, 9), 0.0);

    // A read-through raster's blocks belong to its read source.
    auto d = MakeDescription(&app, 40, 40, 3);
    auto* reader = new CRasterChif(&app);
    // Init is given edit as 0, which makes this a raster without an edit store. The description
    // otherwise matches the source exactly.
    int edit = 0;
    ASSERT_EQ(reader->Init(app.GetKor(), d.get(), &edit), 1);
    OwnedRaster readThrough(reader);
    EXPECT_EQ(source->CopyRaster(readThrough.get(), false, false), 0);
    // Into itself it would wait for its own block.
    EXPECT_EQ(source->CopyRaster(source.get(), false, false), 0);
    EXPECT_EQ(source->CopyRaster(nullptr, false, false), 0);
}

// The first flag of this CopyRaster overload asks for the update, which announces the change and
// refreshes the pyramid; the second asks for progress. The test turns on one at a time, then both
// together with a cancel.
TEST_F(RasterExchange, CopyRasterUpdatesAnnouncesReportsAndCancels)
{
    RasterDocument document(&app);
    Ckor_Layers list(&app);
    list.SetDocument(&document);
    // The size and block size are set so that the blocks can be counted: 64 x 64 pixels in blocks
    // of 32 make 2 x 2 blocks for each band.
    auto d = MakeDescription(&app, 64, 64, 2);
    d->SetBlockSize(32, 32);
    ASSERT_EQ(list.AddLayer(d.get(), 0), 0);
    // The raster belongs to the layer in the list, so it is held as a plain pointer and must not
    // be used after RemoveAll.
    Ckor_Raster* target = Ckor_Layer::GetRaster(list.GetLayer(0));
    OwnedRaster source = MakeRaster(&app, 64, 64, 2);
    FillPattern(source.get());

    // Cleared after AddLayer, so that the counts below come from the copy alone.
    app.sent.clear();
    app.frame.starts = app.frame.ends = app.frame.increases = 0;
    app.frame.percent = 0;
    EXPECT_EQ(source->CopyRaster(target, false, true), 1);
    // Without the update flag the pixels are copied but no layer message goes out; the same copy
    // with the flag, further down, sends exactly one.
    EXPECT_EQ(app.Count(FNMSG_LAYER_CHANGED), 0);
    EXPECT_EQ(app.frame.starts, 1);
    EXPECT_EQ(app.frame.ends, 1);
    EXPECT_EQ(app.frame.increases, 8);  // 2 bands x 2 x 2 blocks
    EXPECT_NEAR(app.frame.percent, 100.0, 1e-9);
    EXPECT_EQ(source->CopyRaster(target, true, false), 1);
    EXPECT_EQ(app.Count(FNMSG_LAYER_CHANGED), 1);
    // The pyramid follows the new pixels.
    uint8_t level1 = 0;
    // GetPixel takes the level as its second argument but the position in level-0 pixels, so (10,
    // 10) here names pixel (5, 5) of level 1.
    ASSERT_EQ(target->GetPixel(0, 1, 10, 10, &level1, nullptr), 1);

    // Esc after the third block: the blocks done stay, no update follows.
    OwnedRaster fresh = MakeRaster(&app, 64, 64, 2);
    app.sent.clear();
    // The frame cancels when its count of checks reaches cancelAt, so the count must go back to 0
    // first; the copy with progress above may already have raised it.
    app.frame.checks = 0;
    app.frame.cancelAt = 3;
    EXPECT_EQ(source->CopyRaster(fresh.get(), true, true), 0);
    // A cancelled copy must still close its progress display, so starts and ends stay paired.
    EXPECT_EQ(app.frame.starts, app.frame.ends);
    EXPECT_EQ(PixelValue(fresh.get(), 0, 40, 0), PatternByte(0, 40, 0));   // block 2 of band 0
    EXPECT_EQ(PixelValue(fresh.get(), 0, 40, 40), 0.0);                    // block 4 of band 0
    // Switches cancelling off again before the layers are taken down.
    app.frame.cancelAt = 0;
    list.RemoveAll(0);
}

// ---------------------------------------------------------------- from a DIB

uint32_t Entry(uint8_t r, uint8_t g, uint8_t b)
{
    // Packs a colour as 0x00RRGGBB. Stored in little-endian order, that is blue, green, red, 0,
    // the byte order of a DIB colour table entry. Entry(200, 100, 50) gives 0x00C86432.
    return uint32_t(b) | (uint32_t(g) << 8) | (uint32_t(r) << 16);
}

// Writes one pixel in each sample layout and reads it back from three byte bands as red, green and
// blue. Compression 0 is plain RGB and 3 is bit fields, where the table argument carries the three
// channel masks that follow the header.
TEST_F(RasterExchange, FromDibReadsEveryBitCount)
{
    struct Case {
        const char* name;
        int bits;
        uint32_t compression;
        std::vector<uint32_t> table;
        uint32_t colorsUsed;
        std::vector<uint8_t> pixel;  // bytes of pixel 0 of the top line
        int red, green, blue;
    };
    // Pixel 0 sits in the highest bits of its byte. With 1 bit, 0x80 has only the top bit set and
    // selects entry 1; with 4 bits, 0x90 has 9 in its high half and selects entry 9.
    const std::vector<uint32_t> two = {Entry(1, 2, 3), Entry(200, 100, 50)};
    std::vector<uint32_t> sixteen(16, 0);
    sixteen[9] = Entry(90, 91, 92);
    std::vector<uint32_t> gray(256);
    for (uint32_t i = 0; i < 256; ++i)
        gray[i] = Entry(uint8_t(i), uint8_t(i), uint8_t(i));
    const std::vector<uint32_t> mask565 = {0xF800, 0x07E0, 0x001F};
    const std::vector<uint32_t> mask555 = {0x7C00, 0x03E0, 0x001F};
    // 16-bit samples are stored low byte first and widened to 0..255. Bytes 0x10, 0x42 make
    // 0x4210, which is 16 in each 5-bit channel, and 16 becomes 132, equal to (16 << 3) | (16 >>
    // 2). The 6-bit green 32 becomes 130, equal to (32 << 2) | (32 >> 4). An index beyond the
    // table, such as 9 with two entries, reads black.
    const Case cases[] = {
        {"1 bit", 1, 0, two, 0, {0x80}, 200, 100, 50},
        {"4 bits", 4, 0, sixteen, 0, {0x90}, 90, 91, 92},
        {"4 bits past the table", 4, 0, {Entry(1, 1, 1), Entry(2, 2, 2)}, 2, {0x90}, 0, 0, 0},
        {"8 bits", 8, 0, gray, 0, {77}, 77, 77, 77},
        {"8 bits, full table counted", 8, 0, gray, 256, {200}, 200, 200, 200},
        {"16 bits 5-5-5 full", 16, 0, {}, 0, {0xFF, 0x7F}, 255, 255, 255},
        {"16 bits 5-5-5 red", 16, 0, {}, 0, {0x00, 0x7C}, 255, 0, 0},
        {"16 bits 5-5-5 middle", 16, 0, {}, 0, {0x10, 0x42}, 132, 132, 132},
        {"16 bits 5-5-5 masks", 16, 3, mask555, 0, {0x1F, 0x00}, 0, 0, 255},
        {"16 bits 5-6-5 red", 16, 3, mask565, 0, {0x00, 0xF8}, 255, 0, 0},
        {"16 bits 5-6-5 green", 16, 3, mask565, 0, {0xE0, 0x07}, 0, 255, 0},
        {"16 bits 5-6-5 green 32", 16, 3, mask565, 0, {0x00, 0x04}, 0, 130, 0},
        {"24 bits", 24, 0, {}, 0, {10, 20, 30}, 30, 20, 10},
        {"32 bits", 32, 0, {}, 0, {10, 20, 30, 40}, 30, 20, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackedDibBytes dib = PackedDibBytes::Make(3, 2, c.bits, c.compression, c.table, c.colorsUsed);
        std::memcpy(dib.Line(0), c.pixel.data(), c.pixel.size());
        OwnedRaster r = MakeRaster(&app, 4, 4, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
        // The arguments are raster origin, size and DIB origin, so DIB pixel (0, 0) lands on
        // raster pixel (1, 1). Raster pixel (0, 0) lies outside the region and must stay 0.
        ASSERT_EQ(r->CopyRasterFromDib(dib.data(), {1, 1}, {3, 2}, {0, 0}, false), 1);
        EXPECT_EQ(PixelValue(r.get(), 0, 1, 1), c.red);
        EXPECT_EQ(PixelValue(r.get(), 1, 1, 1), c.green);
        EXPECT_EQ(PixelValue(r.get(), 2, 1, 1), c.blue);
        EXPECT_EQ(PixelValue(r.get(), 0, 0, 0), 0.0);
    }
}

// True-colour samples reach every pixel type as their values, from a DIB origin that is not
// the raster's; byte bands take a direct path, the others a store per type.
TEST_F(RasterExchange, FromDibStoresSamplesInEveryPixelType)
{
    // All 18 samples of this DIB differ, so a swapped channel, column or line cannot yield the
    // expected value by chance. The largest is 200 + 40 + 1 = 241, which still fits a byte.
    PackedDibBytes dib = PackedDibBytes::Make(3, 2, 24, 0, {}, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = dib.Line(y) + 3 * x;
            p[0] = uint8_t(10 + 40 * x + y);  // blue
            p[1] = uint8_t(20 + 40 * x + y);
            p[2] = uint8_t(200 + 20 * x + y);  // red
        }
    for (const uint32_t type : {OV_PIXEL_UCHAR, OV_PIXEL_CHAR, OV_PIXEL_USHORT, OV_PIXEL_LONG, OV_PIXEL_FLOAT,
                                OV_PIXEL_DOUBLE, OV_PIXEL_CFLOAT, OV_PIXEL_CDOUBLE}) {
        SCOPED_TRACE(type);
        OwnedRaster r = MakeRaster(&app, 4, 4, 3, type, OV_COLOR_RGB);
        // DIB pixels (1, 0) and (2, 0) of the top line land at raster (0, 2) and (1, 2).
        ASSERT_EQ(r->CopyRasterFromDib(dib.data(), {0, 2}, {2, 1}, {1, 0}, false), 1);
        for (int x = 0; x < 2; ++x) {
            // The DIB origin is column 1, so raster column x holds DIB column x + 1.
            const int dx = x + 1;
            double red = 200 + 20 * dx, green = 20 + 40 * dx, blue = 10 + 40 * dx;
            // Only red needs this: its samples here are 220 and 240, which read back as -36 and
            // -16, while green and blue stay at or below 100 and fit a signed byte.
            if (type == OV_PIXEL_CHAR) {  // a signed byte reads back its low bits as signed
                red = static_cast<int8_t>(static_cast<uint8_t>(red));
            }
            EXPECT_EQ(PixelValue(r.get(), 0, x, 2), red) << x;
            EXPECT_EQ(PixelValue(r.get(), 1, x, 2), green) << x;
            EXPECT_EQ(PixelValue(r.get(), 2, x, 2), blue) << x;
        }
        // The neighbour to the right of the region and the one above it must be untouched.
        EXPECT_EQ(PixelValue(r.get(), 0, 2, 2), 0.0);
        EXPECT_EQ(PixelValue(r.get(), 0, 0, 1), 0.0);
    }
}

// Each refusal must return 0, leave the pixels alone and send no layer message. The raster sits in
// a layer with a document so that a message would be seen if one were sent.
TEST_F(RasterExchange, FromDibRefusesWhatItCannotReadWithoutWriting)
{
    struct Case {
        const char* name;
        int bits;
        uint32_t compression;
        std::vector<uint32_t> table;
        uint32_t colorsUsed;
    };
    // These are 4-4-4 masks, a bit count of 2, and compression 1, which is RLE8. The table entries
    // are 9 rather than 0, so a pixel decoded by mistake would show.
    const Case cases[] = {
        {"16 bits with other masks", 16, 3, {0x0F00, 0x00F0, 0x000F}, 0},
        {"2 bits", 2, 0, std::vector<uint32_t>(4, Entry(9, 9, 9)), 0},
        {"run-length compression", 8, 1, std::vector<uint32_t>(256, Entry(9, 9, 9)), 0},
    };
    RasterDocument document(&app);
    Ckor_Layers list(&app);
    list.SetDocument(&document);
    auto d = MakeDescription(&app, 4, 4, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    ASSERT_EQ(list.AddLayer(d.get(), 0), 0);
    Ckor_Raster* r = Ckor_Layer::GetRaster(list.GetLayer(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PackedDibBytes dib = PackedDibBytes::Make(4, 4, c.bits, c.compression, c.table, c.colorsUsed);
        // All pixel bits are set, so that reading the data in any of these layouts would give a
        // value other than the raster's initial 0.
        std::memset(dib.bytes.data() + dib.pixelsAt, 0xFF, dib.bytes.size() - dib.pixelsAt);
        app.sent.clear();
        EXPECT_EQ(r->CopyRasterFromDib(dib.data(), {0, 0}, {4, 4}, {0, 0}, false), 0);
        EXPECT_EQ(PixelValue(r, 0, 0, 0), 0.0);
        EXPECT_EQ(app.Count(FNMSG_LAYER_CHANGED), 0);
    }
    // A negative height marks a DIB whose first stored line is the top one; this order is refused.
    PackedDibBytes topDown = PackedDibBytes::Make(4, -4, 24);
    EXPECT_EQ(r->CopyRasterFromDib(topDown.data(), {0, 0}, {4, 4}, {0, 0}, false), 0);
    PackedDibBytes fine = PackedDibBytes::Make(4, 4, 24);
    EXPECT_EQ(r->CopyRasterFromDib(fine.data(), {0, 0}, {4, 4}, {0, 4}, false), 0);  // below the last line
    // Field 0 is the size of the header itself. A value of 12 announces the older core header,
    // whose fields have other widths and places.
    fine.SetField(0, 12);
    EXPECT_EQ(r->CopyRasterFromDib(fine.data(), {0, 0}, {4, 4}, {0, 0}, false), 0);
    list.RemoveAll(0);

    // A DIB with nothing wrong in it is still refused when the raster has no edit store to write
    // into.
    auto* reader = new CRasterChif(&app);
    int edit = 0;
    ASSERT_EQ(reader->Init(app.GetKor(), d.get(), &edit), 1);
    OwnedRaster readThrough(reader);
    PackedDibBytes dib = PackedDibBytes::Make(4, 4, 24);
    EXPECT_EQ(readThrough->CopyRasterFromDib(dib.data(), {0, 0}, {4, 4}, {0, 0}, false), 0);
}

// Follows the samples into bands that are not plain red, green and blue: an alpha band, CMYK
// bands, and a single grey band of several pixel types.
TEST_F(RasterExchange, FromDibFillsColourAndAlphaBandsByTheirTypes)
{
    // A 32-bit DIB's fourth byte goes to the view band's alpha band, 255 with bit fields.
    for (uint32_t compression : {0u, 3u}) {
        auto d = MakeDescription(&app, 4, 4, 4, OV_PIXEL_UCHAR, OV_COLOR_RGB);
        d->SetAlpha(3);
        OwnedRaster r(Ckor_Raster::NewRaster(d.get(), nullptr));
        ASSERT_EQ(r->GetViewBand()->alphaGetBand(), 3);
        PackedDibBytes dib = PackedDibBytes::Make(2, 2, 32, compression,
                                                  compression ? std::vector<uint32_t>{0xFF0000, 0xFF00, 0xFF} : std::vector<uint32_t>{});
        const uint8_t pixel[4] = {1, 2, 3, 44};
        std::memcpy(dib.Line(1) + 4, pixel, 4);
        ASSERT_EQ(r->CopyRasterFromDib(dib.data(), {0, 0}, {2, 2}, {0, 0}, false), 1);
        // The three bit-field masks do not cover the fourth byte, so its 44 is ignored and the
        // pixel becomes opaque.
        EXPECT_EQ(PixelValue(r.get(), 3, 1, 1), compression ? 255 : 44);
        EXPECT_EQ(PixelValue(r.get(), 0, 1, 1), 3);
        EXPECT_EQ(PixelValue(r.get(), 2, 1, 1), 1);
    }
    // CMYK: red, green and blue into C, M and Y; K keeps its pixels.
    OwnedRaster cmyk = MakeRaster(&app, 2, 2, 4, OV_PIXEL_UCHAR, OV_COLOR_CMYK);
    // 66 marks the K band; it can only be found again if the copy does not write band 3.
    SetPixelValue(cmyk.get(), 3, 0, 0, 66);
    PackedDibBytes rgb = PackedDibBytes::Make(2, 2, 24);
    const uint8_t bgr[3] = {5, 6, 7};
    std::memcpy(rgb.Line(0), bgr, 3);
    ASSERT_EQ(cmyk->CopyRasterFromDib(rgb.data(), {0, 0}, {2, 2}, {0, 0}, false), 1);
    EXPECT_EQ(PixelValue(cmyk.get(), 0, 0, 0), 7);
    EXPECT_EQ(PixelValue(cmyk.get(), 2, 0, 0), 5);
    EXPECT_EQ(PixelValue(cmyk.get(), 3, 0, 0), 66);
    // Other pixel types take the byte's value; signed 8 bits its low eight bits.
    const std::pair<uint32_t, double> types[] = {{OV_PIXEL_CHAR, -56}, {OV_PIXEL_SHORT, 200}, {OV_PIXEL_FLOAT, 200},
                                                 {OV_PIXEL_CDOUBLE, 200}};
    for (const auto& [type, want] : types) {
        OwnedRaster r = MakeRaster(&app, 2, 2, 1, type, OV_COLOR_GRAY);
        PackedDibBytes dib = PackedDibBytes::Make(2, 2, 24);
        // Only red is set. Band 0 of the grey raster must receive 200, so a single band takes the
        // red sample and not a mean of the three, which would be 66.
        const uint8_t px[3] = {0, 0, 200};
        std::memcpy(dib.Line(0), px, 3);
        ASSERT_EQ(r->CopyRasterFromDib(dib.data(), {0, 0}, {2, 2}, {0, 0}, false), 1);
        EXPECT_EQ(PixelValue(r.get(), 0, 0, 0), want) << type;
    }
}

// The copy also takes over the DIB's resolution, and the region of 33 x 33 reaches one pixel into
// a further row and column of blocks.
TEST_F(RasterExchange, FromDibTakesTheResolutionAndReachesIntoTheNextBlock)
{
    OwnedRaster r = MakeRaster(&app, 40, 40, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    PackedDibBytes dib = PackedDibBytes::Make(40, 40, 24);
    for (int y = 0; y < 40; ++y)
        std::memset(dib.Line(y), 99, 120);
    // Offsets 24 and 28 of the header are the horizontal and vertical pixels per metre. 2834 per
    // metre is 28.34 per centimetre, stored with unit 1, and the pixel width becomes its
    // reciprocal.
    dib.SetField(24, 2834);
    dib.SetField(28, 2834);
    ASSERT_EQ(r->CopyRasterFromDib(dib.data(), {0, 0}, {33, 33}, {0, 0}, false), 1);
    EXPECT_EQ(r->GetImageInfo()->resolutionUnit, 1);
    EXPECT_DOUBLE_EQ(r->GetImageInfo()->resolutionX, 28.34);
    EXPECT_NEAR(r->GetGeoInfoA()->pixelWidth, 1.0 / 28.34, 1e-12);
    // Pixel (32, 32) is alone in its block.
    EXPECT_EQ(PixelValue(r.get(), 1, 32, 32), 99);
    EXPECT_EQ(PixelValue(r.get(), 1, 33, 32), 0);

    // Zero means that the DIB states no resolution. The raster then goes to unit 0 with a value
    // above 1, so neither the 0 nor the earlier 28.34 per centimetre is carried on as it was.
    dib.SetField(24, 0);
    dib.SetField(28, 0);
    ASSERT_EQ(r->CopyRasterFromDib(dib.data(), {0, 0}, {2, 2}, {0, 0}, false), 1);
    EXPECT_EQ(r->GetImageInfo()->resolutionUnit, 0);
    EXPECT_GT(r->GetImageInfo()->resolutionX, 1.0);
}

// Pixel (X, Y) of every coarser level is level-0 pixel (2^L X, 2^L Y) after a DIB lands on
// part of a raster whose pyramid was built: over the region, around it, from regions that
// start and end in odd rows and columns of blocks and from the first block.
TEST_F(RasterExchange, FromDibLeavesEveryPyramidLevelOnItsFinerPixels)
{
    constexpr int kWidth = 300, kHeight = 270;
    struct Case {
        const char* name;
        int bits;
        COV_Point64 at, size;
        bool progress;
    };
    // With blocks of 32, the region at (37, 45) of size 230 x 200 starts in block column 1 and row
    // 1 and ends in column 8 and row 7. Columns 96 to 115 lie within block column 3 alone, which
    // shares its coarser block with a column the DIB does not touch.
    const Case cases[] = {
        {"8 bits from odd blocks", 8, {37, 45}, {230, 200}, false},
        {"24 bits from odd blocks", 24, {37, 45}, {230, 200}, false},
        {"32 bits from odd blocks, with progress", 32, {37, 45}, {230, 200}, true},
        {"24 bits over the whole raster", 24, {0, 0}, {kWidth, kHeight}, false},
        {"8 bits, one odd column of blocks", 8, {96, 10}, {20, 250}, true},
    };
    std::vector<uint32_t> table(256);
    for (uint32_t i = 0; i < 256; ++i)
        table[i] = ((i * 3) & 255) << 16 | ((i * 5 + 1) & 255) << 8 | ((255 - i) & 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedRaster r = MakeRaster(&app, kWidth, kHeight, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
        FillPattern(r.get());
        // Builds all the levels of every band from the pattern before the DIB arrives.
        ASSERT_EQ(r->UpdateImageRect(-1, COV_Rect64(0, 0, kWidth - 1, kHeight - 1), false, false), 1);
        PackedDibBytes dib = c.bits == 8 ? PackedDibBytes::Make(kWidth, kHeight, 8, 0, table, 256)
                                         : PackedDibBytes::Make(kWidth, kHeight, c.bits);
        const int step = c.bits / 8;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth * step; ++x)
                dib.Line(y)[x] = static_cast<uint8_t>(x * 11 + y * 7 + (x >> 5));
        ASSERT_EQ(r->CopyRasterFromDib(dib.data(), c.at, c.size, {0, 0}, c.progress), 1);
        // Confirms that the DIB really landed, since the level checks alone would also hold for
        // the old pattern. Band 1 is green: the second byte of a table entry after the 40-byte
        // header, or the second byte of a true-colour pixel.
        EXPECT_EQ(PixelValue(r.get(), 1, c.at.x, c.at.y), c.bits == 8 ? dib.bytes[40 + 4 * dib.Line(0)[0] + 1]
                                                                       : dib.Line(0)[1]);
        int levels = 0;
        for (uint32_t level = 1; level < 8; ++level) {
            const COV_Point64 size = r->GetWHPyramid(static_cast<int>(level));
            uint8_t probe = 0;
            // The walk ends at the first level that has no size or cannot be read.
            if (size.x <= 0 || size.y <= 0 || !r->GetPixel(0, level, 0, 0, &probe, nullptr))
                break;
            ++levels;
            int wrong = 0;
            for (int b = 0; b < 3; ++b)
                for (int64_t y = 0; y < size.y; ++y)
                    for (int64_t x = 0; x < size.x; ++x) {
                        uint8_t coarse = 0;
                        // The position is given in level-0 pixels: pixel (3, 2) of level 2 is
                        // asked for at (12, 8) and must equal level-0 pixel (12, 8).
                        if (!r->GetPixel(static_cast<uint32_t>(b), level, x << level, y << level, &coarse, nullptr))
                            ++wrong;
                        else
                            wrong += coarse != PixelValue(r.get(), b, x << level, y << level);
                    }
            EXPECT_EQ(wrong, 0) << "level " << level;
        }
        // Without this the loop could stop at once and the test would pass without having compared
        // a level.
        EXPECT_GE(levels, 3);
    }
}

// The bands a DIB does not write have their first coarser level rebuilt over the region too:
// an alpha band changed without its pyramid follows its pixels after a 24-bit DIB covers it.
TEST_F(RasterExchange, FromDibRebuildsTheLevelOfTheBandsItDoesNotWrite)
{
    constexpr int kSide = 128;
    auto d = MakeDescription(&app, kSide, kSide, 4, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    d->SetBlockSize(32, 32);
    d->SetAlpha(3);
    OwnedRaster r(Ckor_Raster::NewRaster(d.get(), nullptr));
    ASSERT_NE(r.get(), nullptr);
    // Level 1 of the alpha band is built here, before its pixels change. The loop below then
    // writes level 0 only, so the two disagree until the DIB copy rebuilds the level.
    ASSERT_EQ(r->UpdateImageRect(-1, COV_Rect64(0, 0, kSide - 1, kSide - 1), false, false), 1);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            SetPixelValue(r.get(), 3, x, y, (x * 5 + y * 3) & 255);
    PackedDibBytes dib = PackedDibBytes::Make(kSide, kSide, 24);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < 3 * kSide; ++x)
            dib.Line(y)[x] = static_cast<uint8_t>(x * 13 + y);
    ASSERT_EQ(r->CopyRasterFromDib(dib.data(), {0, 0}, {kSide, kSide}, {0, 0}, false), 1);
    // One count per band tells the three bands the DIB writes from band 3, which it does not. Only
    // level 1 is compared.
    int wrong[4] = {};
    for (int b = 0; b < 4; ++b)
        for (int y = 0; y < kSide / 2; ++y)
            for (int x = 0; x < kSide / 2; ++x) {
                uint8_t coarse = 0;
                wrong[b] += !r->GetPixel(static_cast<uint32_t>(b), 1, 2 * x, 2 * y, &coarse, nullptr)
                            || coarse != PixelValue(r.get(), b, 2 * x, 2 * y);
            }
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(wrong[b], 0) << "band " << b;
}

TEST_F(RasterExchange, WideTrueColourLinesGoIntoEveryBandByte)
{
    // Lines wide enough for the whole-line paths, not a multiple of their steps, across block
    // edges, from and to offsets; 8 bits with a 200-entry table (higher indices read black),
    // 24 and 32 bits, with and without an alpha band.
    constexpr int kWidth = 83, kHeight = 41, kEntries = 200;
    // Test byte for column x, line y and component c. The x >> 2 term keeps the step between
    // neighbouring columns from being constant, so a shifted run of pixels does not match.
    auto byte = [](int x, int y, int c) { return static_cast<uint8_t>(x * 7 + y * 29 + c * 83 + (x >> 2)); };
    std::vector<uint32_t> table(kEntries);
    for (uint32_t i = 0; i < kEntries; ++i)
        table[i] = ((i * 3) & 255) << 16 | ((i * 5 + 1) & 255) << 8 | ((i * 11 + 2) & 255);
    for (int bits : {8, 24, 32}) {
        for (bool alpha : {false, true}) {
            auto d = MakeDescription(&app, kWidth, kHeight, 4, OV_PIXEL_UCHAR, OV_COLOR_RGB);
            d->SetBlockSize(32, 32);
            if (alpha)
                d->SetAlpha(3);
            OwnedRaster r(Ckor_Raster::NewRaster(d.get(), nullptr));
            PackedDibBytes dib = bits == 8 ? PackedDibBytes::Make(kWidth, kHeight, 8, 0, table, kEntries)
                                           : PackedDibBytes::Make(kWidth, kHeight, bits);
            const int step = bits / 8;
            // Expected value of raster band b for a DIB pixel. Bands run red, green, blue and DIB
            // bytes blue, green, red, hence 2 - b. For 8 bits the byte is an index into the table
            // after the 40-byte header, and 200 to 255 lie past its entries.
            auto component = [&](int x, int y, int b) -> int {
                if (bits != 8)
                    return byte(x, y, 2 - b);
                const int index = byte(x, y, 0);
                return index < kEntries ? dib.bytes[40 + 4 * index + 2 - b] : 0;
            };
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    for (int c = 0; c < step; ++c)
                        dib.Line(y)[step * x + c] = byte(x, y, c);
            const double alphaBefore = PixelValue(r.get(), 3, 0, 0);  // an alpha band starts opaque
            ASSERT_EQ(r->CopyRasterFromDib(dib.data(), {2, 1}, {78, 39}, {3, 2}, false), 1);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const bool inside = x >= 2 && x < 80 && y >= 1 && y < 40;
                    for (int b = 0; b < 3; ++b)
                        ASSERT_EQ(PixelValue(r.get(), b, x, y), inside ? component(x + 1, y + 1, b) : 0)
                            << bits << " bits, band " << b << " at " << x << "," << y;
                    // Band 3 changes only when the DIB has a fourth byte and the raster names band
                    // 3 as its alpha band. In the other combinations it keeps its starting value.
                    const bool alphaWritten = inside && alpha && bits == 32;
                    ASSERT_EQ(PixelValue(r.get(), 3, x, y), alphaWritten ? byte(x + 1, y + 1, 3) : alphaBefore);
                }

            if (bits == 8)
                continue;  // an 8-bit DIB takes grey rasters only
            // Back into a DIB: the full display range gives the bytes themselves, a narrower
            // one trunc(255 (v - min) / (max - min)) held to 0..255.
            for (const auto& range : {std::pair{0.0, 255.0}, std::pair{17.0, 201.0}}) {
                const double minimum = range.first, maximum = range.second;
                for (int b = 0; b < 4; ++b) {
                    r->GetImageInfo()->GetBand(b)->displayMinimum = minimum;
                    r->GetImageInfo()->GetBand(b)->displayMaximum = maximum;
                }
                PackedDibBytes out = PackedDibBytes::Make(kWidth, kHeight, bits);
                ASSERT_EQ(r->CopyRasterToDib(out.data(), {1, 3}, {79, 37}, {2, 1}, false), 1);
                // The expected display value, computed independently. With the range 17 to 201, a
                // value of 109 gives 92 / 184 = 0.5 and 127.5 is cut to 127; 17 and below give 0,
                // 201 and above give 255.
                auto display = [&](double v) {
                    const double n = (v - minimum) / (maximum - minimum);
                    return n <= 0 ? 0 : n >= 1 ? 255 : static_cast<int>(255.0 * n);
                };
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x) {
                        const bool inside = x >= 1 && x < 80 && y >= 3 && y < 40;
                        for (int c = 0; c < 3; ++c)
                            ASSERT_EQ(out.Line(y)[step * x + c],
                                      inside ? display(PixelValue(r.get(), 2 - c, x + 1, y - 2)) : 0)
                                << bits << " bits, range " << minimum << ".." << maximum << " at " << x << "," << y;
                        // The fourth byte carries the alpha band through that band's own display
                        // range, and is 0 when the raster has no alpha band, even though band 3
                        // exists.
                        if (bits == 32) {
                            ASSERT_EQ(out.Line(y)[4 * x + 3],
                                      inside && alpha ? display(PixelValue(r.get(), 3, x + 1, y - 2)) : 0);
                        }
                    }
            }
        }
    }
}

// ---------------------------------------------------------------- into a DIB

TEST_F(RasterExchange, ToDibRendersGreyRgbAndAlphaAsDisplayed)
{
    OwnedRaster grey = MakeRaster(&app, 3, 2, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    // One grey pixel at column 1 fills bytes 3 to 5 of a 24-bit line; the first and last of them
    // are checked.
    SetPixelValue(grey.get(), 0, 1, 0, 123);
    PackedDibBytes g24 = PackedDibBytes::Make(3, 2, 24);
    ASSERT_EQ(grey->CopyRasterToDib(g24.data(), {0, 0}, {3, 2}, {0, 0}, false), 1);
    EXPECT_EQ(g24.Line(0)[3], 123);
    EXPECT_EQ(g24.Line(0)[5], 123);

    // Normalised (1, 0.5, 0) with the green channel shown, then hidden.
    OwnedRaster rgb = MakeRaster(&app, 2, 2, 4, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    // With a range of 0 to 10, red 10 shows as 255, green 5 as 127 (127.5 cut) and blue 0 as 0.
    // Band 3 keeps its own range, so the alpha 200 comes through as 200.
    for (int b = 0; b < 3; ++b) {
        rgb->GetImageInfo()->GetBand(b)->displayMinimum = 0;
        rgb->GetImageInfo()->GetBand(b)->displayMaximum = 10;
    }
    SetPixelValue(rgb.get(), 0, 0, 0, 10);
    SetPixelValue(rgb.get(), 1, 0, 0, 5);
    SetPixelValue(rgb.get(), 3, 0, 0, 200);
    rgb->GetViewBand()->alphaSetBand(3);
    PackedDibBytes c32 = PackedDibBytes::Make(2, 2, 32);
    ASSERT_EQ(rgb->CopyRasterToDib(c32.data(), {0, 0}, {2, 2}, {0, 0}, false), 1);
    const uint8_t* p = c32.Line(0);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 127);
    EXPECT_EQ(p[2], 255);
    EXPECT_EQ(p[3], 200);
    // Hides green. The same DIB is reused and held 127 there, so the 0 must have been written by
    // this copy.
    rgb->GetViewBand()->ShowBand(1, 0);
    ASSERT_EQ(rgb->CopyRasterToDib(c32.data(), {0, 0}, {2, 2}, {0, 0}, false), 1);
    EXPECT_EQ(c32.Line(0)[1], 0);

    // Values outside the display range are held to 0..255 on every path; a range without
    // width gives 0.
    grey->GetImageInfo()->GetBand(0)->displayMaximum = 100;
    SetPixelValue(grey.get(), 0, 0, 0, 250);
    // The table starts with a colour that is not grey, so the check on entry 7 shows that the copy
    // rewrites it as a grey ramp, with 7 in the entry's first byte.
    PackedDibBytes g8 = PackedDibBytes::Make(3, 2, 8, 0, std::vector<uint32_t>(256, 0x00FF00FF));
    ASSERT_EQ(grey->CopyRasterToDib(g8.data(), {0, 0}, {3, 2}, {0, 0}, false), 1);
    EXPECT_EQ(g8.Line(0)[0], 255);
    EXPECT_EQ(g8.bytes[40 + 4 * 7], 7);
    EXPECT_EQ(g8.bytes[40 + 4 * 7 + 3], 0);
    // Minimum and maximum are now both 0, a range that would otherwise lead to a division by zero.
    grey->GetImageInfo()->GetBand(0)->displayMaximum = 0;
    ASSERT_EQ(grey->CopyRasterToDib(g24.data(), {0, 0}, {3, 2}, {0, 0}, false), 1);
    EXPECT_EQ(g24.Line(0)[0], 0);
}

TEST_F(RasterExchange, ToDibWritesTheResolutionAndRefusesOtherFormats)
{
    OwnedRaster rgb = MakeRaster(&app, 4, 4, 3, OV_PIXEL_UCHAR, OV_COLOR_RGB);
    SetPixelValue(rgb.get(), 0, 0, 0, 9);
    // Unit 0 counts per inch and unit 1 per centimetre, while the DIB wants pixels per metre: 72 /
    // 0.0254 = 2834.6 is cut to 2834, and 28.5 x 100 is 2850.
    rgb->SetPrintResolution(CPare(72, 72), 0);
    PackedDibBytes c24 = PackedDibBytes::Make(4, 4, 24);
    ASSERT_EQ(rgb->CopyRasterToDib(c24.data(), {0, 0}, {4, 4}, {0, 0}, false), 1);
    EXPECT_EQ(c24.Field(24), 2834);
    rgb->SetPrintResolution(CPare(28.5, 28.5), 1);
    ASSERT_EQ(rgb->CopyRasterToDib(c24.data(), {0, 0}, {4, 4}, {0, 0}, false), 1);
    EXPECT_EQ(c24.Field(28), 2850);

    struct Case {
        const char* name;
        int bits;
        uint32_t compression;
        uint32_t colorsUsed;
    };
    const Case cases[] = {{"8 bits from colour", 8, 0, 0}, {"16 bits", 16, 0, 0}, {"bit fields", 32, 3, 0},
                          {"4 bits", 4, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A table has 2 to the power of the bit count entries up to 8 bits; above that, three zero
        // words stand where masks would go.
        PackedDibBytes dib = PackedDibBytes::Make(4, 4, c.bits, c.compression,
                                                  std::vector<uint32_t>(c.bits <= 8 ? size_t(1) << c.bits : 3, 0),
                                                  c.colorsUsed);
        // The comparison starts after the 40-byte header because a refused copy does change the
        // header: the resolution 2850 is written into it while table and pixels stay as they were.
        const std::vector<uint8_t> before(dib.bytes.begin() + 40, dib.bytes.end());
        EXPECT_EQ(rgb->CopyRasterToDib(dib.data(), {0, 0}, {4, 4}, {0, 0}, false), 0);
        EXPECT_EQ(dib.Field(24), 2850);
        EXPECT_EQ(std::vector<uint8_t>(dib.bytes.begin() + 40, dib.bytes.end()), before);
    }
    OwnedRaster grey = MakeRaster(&app, 4, 4, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    // A grey raster into 8 bits is otherwise accepted, but the grey ramp needs 256 entries and
    // this table has room for 16.
    PackedDibBytes shortTable = PackedDibBytes::Make(4, 4, 8, 0, std::vector<uint32_t>(16, 0), 16);
    const std::vector<uint8_t> before(shortTable.bytes.begin() + 40, shortTable.bytes.end());
    EXPECT_EQ(grey->CopyRasterToDib(shortTable.data(), {0, 0}, {4, 4}, {0, 0}, false), 0);
    EXPECT_EQ(std::vector<uint8_t>(shortTable.bytes.begin() + 40, shortTable.bytes.end()), before);
}

TEST_F(RasterExchange, ToDibReachesIntoTheNextBlockAndCancels)
{
    OwnedRaster grey = MakeRaster(&app, 64, 64, 1, OV_PIXEL_UCHAR, OV_COLOR_GRAY);
    FillPattern(grey.get());
    PackedDibBytes dib = PackedDibBytes::Make(64, 64, 24);
    // The 33 x 33 region touches 2 x 2 blocks of the single band, which gives the four progress
    // steps checked below.
    ASSERT_EQ(grey->CopyRasterToDib(dib.data(), {0, 0}, {33, 33}, {0, 0}, true), 1);
    EXPECT_EQ(dib.Line(32)[3 * 32], PatternByte(0, 32, 32));
    EXPECT_EQ(dib.Line(32)[3 * 33], 0);
    EXPECT_EQ(app.frame.increases, 4);
    app.frame.checks = 0;
    // The cancel comes at the first check, after block 1 has been rendered: column 1 is already in
    // the DIB, while column 40, in the next block, is still 0.
    app.frame.cancelAt = 1;
    PackedDibBytes other = PackedDibBytes::Make(64, 64, 24);
    EXPECT_EQ(grey->CopyRasterToDib(other.data(), {0, 0}, {64, 64}, {0, 0}, true), 0);
    EXPECT_EQ(other.Line(0)[3], PatternByte(0, 1, 0));
    EXPECT_EQ(other.Line(0)[3 * 40], 0);
    EXPECT_EQ(app.frame.starts, app.frame.ends);
    app.frame.cancelAt = 0;
}

}  // namespace

namespace {

// When a side is one pixel long, its first and last index are both 0, so code that takes an extent
// of 0 for an empty raster would copy nothing. Both orientations are run.
TEST_F(RasterExchange, OnePixelWideRastersCopyWholeAndTakeAnAlphaBand)
{
    for (const COV_Point64 size : {COV_Point64(1, 40), COV_Point64(40, 1)}) {
        OwnedRaster source = MakeRaster(&app, size.x, size.y, 2);
        FillPattern(source.get());
        OwnedRaster target = MakeRaster(&app, size.x, size.y, 2);
        ASSERT_EQ(source->CopyRaster(target.get(), false, false), 1);
        // The far corner proves that the copy covered the full length, which spans more than one
        // block of 32.
        EXPECT_EQ(PixelValue(target.get(), 1, size.x - 1, size.y - 1), PatternByte(1, size.x - 1, size.y - 1));
        // Adding the alpha band raises the count from 2 to 3 and must leave the pixels of the
        // existing bands in place.
        ASSERT_EQ(source->AddAlphaBand(false), 1);
        EXPECT_EQ(source.chif()->GetBandCount(), 3);
        EXPECT_EQ(PixelValue(source.get(), 1, size.x - 1, size.y - 1), PatternByte(1, size.x - 1, size.y - 1));
    }
}

}  // namespace
