// The packed-DIB helpers: where the pixels start after each header, the colour kinds, the
// validation of blocks from other programs, new images and the content shift of a tile.

#include <gtest/gtest.h>

#include <QImage>
#include <QMimeData>

#include <climits>
#include <cstring>
#include <vector>

#include "platform/Dib.h"
#include "raster/DibUtils.h"
#include "raster/RasterDraw.h"

namespace {

// A packed DIB with an information header of `headerSize` bytes (or a 12-byte core header),
// `entries` colour entries of `entrySize` bytes, and zero rows.
std::vector<uint8_t> Block(uint32_t headerSize, int32_t width, int32_t height, uint16_t bits, uint32_t compression = 0,
                           uint32_t colorsUsed = 0, size_t entries = 0, int trim = 0)
{
    // The header size alone selects the layout: 12 means the core header with 16-bit sizes and
    // three-byte colour entries, and any other value is filled in like the 40-byte header.
    const bool core = headerSize == 12;
    const size_t entrySize = core ? 3 : 4;
    // Widening comes before the negation, so that even the lowest 32-bit height has a positive
    // counterpart.
    const int64_t rows = height < 0 ? -int64_t(height) : height;
    // Bit-field masks are asked for as entries too, since three masks take the same 12 bytes as
    // three four-byte colours. A 5 by 3 block of 24 bits after a 40-byte header takes 40 + 16 * 3
    // = 88 bytes.
    const size_t size = headerSize + entries * entrySize + static_cast<size_t>(ov::DibRowBytes(width, bits) * rows);
    // `trim` takes bytes off the end while the header still states the full size, which gives a
    // block shorter than it claims to be.
    std::vector<uint8_t> b(size - static_cast<size_t>(trim), 0);
    std::memcpy(b.data(), &headerSize, 4);
    if (core) {
        const uint16_t w = static_cast<uint16_t>(width), h = static_cast<uint16_t>(height), planes = 1;
        std::memcpy(b.data() + 4, &w, 2);
        std::memcpy(b.data() + 6, &h, 2);
        std::memcpy(b.data() + 8, &planes, 2);
        std::memcpy(b.data() + 10, &bits, 2);
    } else {
        // Fields not written here stay zero, including the image size at byte 20 and, in the
        // larger headers, everything from byte 40 on.
        std::memcpy(b.data() + 4, &width, 4);
        std::memcpy(b.data() + 8, &height, 4);
        const uint16_t planes = 1;
        std::memcpy(b.data() + 12, &planes, 2);
        std::memcpy(b.data() + 14, &bits, 2);
        std::memcpy(b.data() + 16, &compression, 4);
        std::memcpy(b.data() + 32, &colorsUsed, 4);
    }
    return b;
}

// Entry i gets i in its three colour bytes, and a fourth byte is left as it was. The block must
// hold 256 whole entries from `at`: with three-byte entries after a core header they fill bytes 12
// to 779.
void GreyRamp(std::vector<uint8_t>& b, size_t at, size_t entrySize)
{
    for (size_t i = 0; i < 256; ++i)
        for (size_t c = 0; c < 3; ++c)
            b[at + i * entrySize + c] = static_cast<uint8_t>(i);
}

}  // namespace

TEST(DibUtils, PixelsStartAfterHeaderAndTableOfEveryHeaderKind)
{
    struct Case {
        const char* name;
        uint32_t header;
        uint16_t bits;
        uint32_t compression;
        // Zero stands for the full table of the depth: 4 bits then means 16 entries, or 64 bytes.
        uint32_t colorsUsed;
        size_t entries;
        // Counted from the start of the header. With masks after a 40-byte header this is 40 + 3 *
        // 4 = 52.
        ptrdiff_t pixelsAt;
    };
    const Case cases[] = {
        {"core 24 bits: no table", 12, 24, 0, 0, 0, 12},
        {"core 8 bits: 256 three-byte entries", 12, 8, 0, 0, 256, 12 + 768},
        {"40, 16 bits with masks", 40, 16, 3, 0, 3, 52},
        {"40, 32 bits with masks", 40, 32, 3, 0, 3, 52},
        // The larger headers hold their masks at bytes 40 to 51: nothing follows them.
        {"108, 16 bits bit fields", 108, 16, 3, 0, 0, 108},
        {"124, 32 bits bit fields", 124, 32, 3, 0, 0, 124},
        {"124, 8 bits, 16 colours used", 124, 8, 0, 16, 16, 124 + 64},
        {"40, 4 bits full table", 40, 4, 0, 0, 16, 40 + 64},
        {"40, 1 bit", 40, 1, 0, 0, 2, 48},
        {"40, 24 bits", 40, 24, 0, 0, 0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b = Block(c.header, 5, 3, c.bits, c.compression, c.colorsUsed, c.entries);
        EXPECT_EQ(FindDIBBits(b.data()) - b.data(), c.pixelsAt);
        EXPECT_EQ(DIBWidth(b.data()), 5);
        EXPECT_EQ(DIBHeight(b.data()), 3);
        // Depths below a byte are rounded up, so 1 and 4 bits give 1, and 16 bits give 2.
        EXPECT_EQ(DIBBytesPerPixel(b.data()), (c.bits + 7) / 8);
        ov::DibBlock valid = ov::ValidatePackedDib(b.data(), b.size());
        ASSERT_TRUE(valid) << "a well-formed block of exactly its length is accepted";
        EXPECT_EQ(valid.size, b.size());
    }
    // The helpers must answer null or zero for a null block instead of reading it.
    EXPECT_EQ(FindDIBBits(static_cast<void*>(nullptr)), nullptr);
    EXPECT_EQ(DIBWidth(nullptr), 0);
    EXPECT_EQ(DIBBytesPerPixel(nullptr), 0);
    EXPECT_EQ(DIBPaletteSize(nullptr), 0u);
}

TEST(DibUtils, ColourKinds)
{
    std::vector<uint8_t> ramp = Block(40, 4, 4, 8, 0, 0, 256);
    GreyRamp(ramp, 40, 4);
    EXPECT_EQ(DIBColorKind(ramp.data()), ov::DIB_KIND_GREY);
    // This turns the green byte of entry 77 from 77 into 78. One byte off the ramp has to be
    // enough to lose the grey kind.
    ramp[40 + 4 * 77 + 1] = 78;
    EXPECT_EQ(DIBColorKind(ramp.data()), ov::DIB_KIND_PALETTE);

    std::vector<uint8_t> coreRamp = Block(12, 4, 4, 8, 0, 0, 256);
    GreyRamp(coreRamp, 12, 3);
    EXPECT_EQ(DIBColorKind(coreRamp.data()), ov::DIB_KIND_GREY);
    // The changed byte is in the last entry, so the comparison has to reach the end of a table of
    // three-byte entries to notice it.
    coreRamp[12 + 3 * 255] = 0;
    EXPECT_EQ(DIBColorKind(coreRamp.data()), ov::DIB_KIND_PALETTE);

    // A short table is compared only as far as it goes, and it is never the whole ramp.
    std::vector<uint8_t> shortTable = Block(40, 4, 4, 8, 0, 16, 16);
    EXPECT_EQ(DIBColorKind(shortTable.data()), ov::DIB_KIND_PALETTE);

    const struct {
        uint16_t bits;
        int kind;
    } byBits[] = {{1, 1}, {4, 1}, {16, 1}, {24, 2}, {32, 2}};
    for (const auto& c : byBits) {
        // Depths up to 8 bits get their full table, 2 entries for 1 bit and 16 for 4 bits; deeper
        // ones get none.
        std::vector<uint8_t> b = Block(40, 4, 4, c.bits, 0, 0, c.bits <= 8 ? size_t(1) << c.bits : 0);
        EXPECT_EQ(DIBColorKind(b.data()), c.kind) << c.bits;
    }
    EXPECT_EQ(DIBColorKind(nullptr), ov::DIB_KIND_NONE);
}

TEST(DibUtils, ValidationRefusesWhatItCannotRead)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
    };
    // The block is built with one row and its height raised afterwards, because asking Block for
    // 2^31 - 1 rows of four bytes would allocate about 8 GB.
    std::vector<uint8_t> hugeRows = Block(40, 1, 1, 24);
    const int32_t tall = INT_MAX;
    std::memcpy(hugeRows.data() + 8, &tall, 4);
    // Height -2^31 is patched in below. It cannot be turned into a positive 32-bit number, so
    // validation has to refuse it and not negate it.
    std::vector<uint8_t> minHeight = Block(40, 2, 2, 24);
    std::vector<uint8_t> cutShort = Block(124, 2, 2, 24);
    cutShort.resize(100);
    const int32_t lowest = INT_MIN;
    std::memcpy(minHeight.data() + 8, &lowest, 4);
    // Where a case is about a wrong field, the table that field asks for is mostly there, such as
    // 17 entries for 17 colours or 300 for 300, so that a short block is not what causes the
    // refusal. The length cases do the reverse: a 3 by 3 block of 24 bits needs 76 bytes and gets
    // 75.
    const Case cases[] = {
        {"header of 64 bytes", Block(64, 2, 2, 24)},
        {"width 0", Block(40, 0, 2, 24)},
        {"height 0", Block(40, 2, 0, 24)},
        {"negative width", Block(40, -2, 2, 24)},
        {"height -2^31", minHeight},
        {"2 bits", Block(40, 2, 2, 2, 0, 0, 4)},
        {"run-length compression", Block(40, 2, 2, 8, 1, 0, 256)},
        {"bit fields with 24 bits", Block(40, 2, 2, 24, 3, 0, 3)},
        {"17 colours for 4 bits", Block(40, 2, 2, 4, 0, 17, 17)},
        {"300 colours for 24 bits", Block(40, 2, 2, 24, 0, 300, 300)},
        {"one byte short", Block(40, 3, 3, 24, 0, 0, 0, 1)},
        {"masks missing after a 40-byte header", Block(40, 2, 2, 16, 3, 0, 0)},
        {"rows that the block does not hold", hugeRows},
        {"core header one byte short", Block(12, 2, 2, 24, 0, 0, 0, 1)},
        {"shorter than its header", cutShort},
        {"three bytes", {40, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both entry points have to agree: no block from the one, and a length of zero from the
        // other.
        EXPECT_FALSE(ov::ValidatePackedDib(c.block.data(), c.block.size()));
        EXPECT_EQ(ov::PackedDibLength(c.block.data(), c.block.size()), 0u);
    }
    EXPECT_FALSE(ov::ValidatePackedDib(nullptr, 100));
    // Extra bytes after the rows are fine and are not copied.
    std::vector<uint8_t> longer = Block(40, 3, 3, 24);
    // 40 bytes of header and three rows of 12 make 76; the block offered below is 126 bytes long.
    const size_t exact = longer.size();
    longer.resize(exact + 50, 0xAB);
    ov::DibBlock copy = ov::ValidatePackedDib(longer.data(), longer.size());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy.size, exact);
}

TEST(DibUtils, TopDownRowsAreTurnedBottomUpInThePrivateCopy)
{
    // The negative height marks the rows as top-down. Each row has two pixels and two bytes of
    // padding, which is why the rows are addressed in steps of 4.
    std::vector<uint8_t> b = Block(40, 2, -3, 8, 0, 0, 256);
    GreyRamp(b, 40, 4);
    const size_t pixels = 40 + 1024;
    for (int y = 0; y < 3; ++y)   // memory row y is picture row y from the top
        b[pixels + static_cast<size_t>(y) * 4] = static_cast<uint8_t>(10 + y);
    ov::DibBlock copy = ov::ValidatePackedDib(b.data(), b.size());
    ASSERT_TRUE(copy);
    // The copy states a positive height, in keeping with its turned rows. A caller that still took
    // it for top-down would show the picture upside down.
    EXPECT_EQ(DIBHeight(copy.get()), 3);
    const unsigned char* bits = FindDIBBits(copy.get());
    // Bottom-up: memory row 0 is the picture's last row.
    EXPECT_EQ(bits[0], 12);
    EXPECT_EQ(bits[4], 11);
    EXPECT_EQ(bits[8], 10);
    // Only the rows change places; the colour table has to come through as it was.
    EXPECT_EQ(DIBColorKind(copy.get()), ov::DIB_KIND_GREY);
}

// Blocks of many megabytes take another allocation (whole huge pages inside them); their
// copies still hold every byte, bottom-up as given and turned over when given top-down.
TEST(DibUtils, LargeBlocksAreCopiedWhole)
{
    constexpr int32_t kWidth = 3001, kRows = 1500;   // rows padded to four bytes, 13.5 MB
    for (const int32_t height : {kRows, -kRows}) {
        SCOPED_TRACE(height);
        std::vector<uint8_t> b = Block(40, kWidth, height, 24);
        // The fill starts after the header so as to leave it valid. i * 131 alone repeats every
        // 256 bytes; adding i >> 9 makes bytes 512 apart differ by one, so data copied from the
        // wrong place by that distance shows up.
        for (size_t i = 40; i < b.size(); ++i)
            b[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
        ov::DibBlock copy = ov::ValidatePackedDib(b.data(), b.size());
        ASSERT_TRUE(copy);
        ASSERT_EQ(copy.size, b.size());
        EXPECT_EQ(DIBHeight(copy.get()), kRows);
        const auto stride = static_cast<size_t>(ov::DibRowBytes(kWidth, 24));
        int wrong = 0;
        for (size_t y = 0; y < size_t(kRows); ++y) {
            // For a top-down source, row 0 of the copy is compared with row 1499 of the source,
            // row 1 with 1498, and so on.
            const size_t from = height > 0 ? y : size_t(kRows) - 1 - y;
            // Wrong rows are counted and checked once after the loop, which gives one failure in
            // place of as many as 1500.
            wrong += std::memcmp(copy.get() + 40 + y * stride, b.data() + 40 + from * stride, stride) != 0;
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A decoded picture becomes a packed DIB of the clipboard's kinds with every byte set: the
// header, the colour table with its spare bytes zero, the rows bottom-up and their padding
// zero; the block handed on is that one, as long as its layout.
TEST(DibUtils, DecodedPicturesBecomeWholePackedDibs)
{
    // Three pixels a row leave padding to check at 24 bits (9 bytes in 12) and at 8 bits (3 in 4),
    // while 32 bits fills its 12 bytes.
    QImage rgb(3, 2, QImage::Format_RGB32);
    QImage argb(3, 2, QImage::Format_ARGB32);
    QImage indexed(3, 2, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(1, 2, 3), qRgb(200, 100, 50)});
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            rgb.setPixel(x, y, qRgb(10 * x, 20 * y, 7));
            // The alpha differs from pixel to pixel and is never 0 or 255, so neither a dropped
            // nor a constant alpha byte can pass.
            argb.setPixel(x, y, qRgba(10 * x, 20 * y, 7, 100 + x));
            indexed.setPixel(x, y, static_cast<uint>((x + y) % 2));
        }
    const struct {
        const char* name;
        QImage image;
        int bits;
    } cases[] = {{"24 bits", rgb, 24}, {"32 bits", argb, 32}, {"8 bits", indexed, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        data.setImageData(c.image);
        const ov::DibBlock dib = ov::PackedDibFromMime(&data);
        ASSERT_TRUE(dib);
        // An 8-bit block carries all 256 entries even though the picture has two colours. Its size
        // is 40 + 1024 + 2 * 4 = 1072 bytes.
        const size_t table = c.bits == 8 ? 1024 : 0;
        const auto stride = static_cast<size_t>(ov::DibRowBytes(3, static_cast<uint16_t>(c.bits)));
        ASSERT_EQ(dib.size, 40 + table + 2 * stride);
        EXPECT_EQ(DIBWidth(dib.get()), 3);
        EXPECT_EQ(DIBHeight(dib.get()), 2);
        EXPECT_EQ(DIBBytesPerPixel(dib.get()), c.bits / 8);
        int wrong = 0;
        for (size_t i = 0; i < 256 && table; ++i) {
            // Entries past the picture's own two colours must be black, and the fourth byte of
            // each entry zero.
            const QRgb colour = i < 2 ? c.image.color(static_cast<int>(i)) : qRgb(0, 0, 0);
            const unsigned char* e = dib.get() + 40 + 4 * i;
            wrong += e[0] != qBlue(colour) || e[1] != qGreen(colour) || e[2] != qRed(colour) || e[3] != 0;
        }
        EXPECT_EQ(wrong, 0) << "colour table";
        const unsigned char* bits = FindDIBBits(dib.get());
        for (int y = 0; y < 2; ++y) {
            // Rows are stored bottom-up, so picture row 0 is at memory row 1 of these two.
            const unsigned char* row = bits + (1 - y) * stride;
            const size_t bytes = static_cast<size_t>(3 * c.bits / 8);
            for (size_t at = bytes; at < stride; ++at)
                EXPECT_EQ(row[at], 0) << "padding of row " << y;
            for (int x = 0; x < 3; ++x) {
                const QRgb p = c.image.pixel(x, y);
                // An 8-bit row holds indices, so it is compared with the index set above and not
                // with a colour.
                if (c.bits == 8) {
                    EXPECT_EQ(row[x], (x + y) % 2);
                    continue;
                }
                const unsigned char* px = row + x * c.bits / 8;
                EXPECT_EQ(px[0], qBlue(p));
                EXPECT_EQ(px[1], qGreen(p));
                EXPECT_EQ(px[2], qRed(p));
                if (c.bits == 32) {
                    EXPECT_EQ(px[3], qAlpha(p));
                }
            }
        }
    }
}

TEST(DibUtils, NewImagesAreFilledAndSizedIn64Bits)
{
    // Kind 2, width 3: rows of 12 bytes, 9 of pixels and 3 of padding.
    ov::DibBlock colour = CreateDIBGlobal(3, 2, ov::DIB_KIND_COLOR, 0, ov::RGB(10, 20, 30));
    ASSERT_TRUE(colour);
    const auto* h = reinterpret_cast<const ov::BITMAPINFOHEADER*>(colour.get());
    EXPECT_EQ(h->biSize, 40u);
    EXPECT_EQ(h->biBitCount, 24);
    EXPECT_EQ(h->biSizeImage, 24u);
    EXPECT_EQ(h->biXPelsPerMeter, 2834);
    EXPECT_EQ(h->biPlanes, 1);
    // The block is larger than the 64 bytes that header and rows take here, so its size is not the
    // length of the image.
    EXPECT_EQ(colour.size, 24u + 1068u);
    const unsigned char* bits = FindDIBBits(colour.get());
    EXPECT_EQ(bits - colour.get(), 40);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Pixels are stored blue, green, red, the reverse of the order in which RGB takes its
            // arguments.
            EXPECT_EQ(bits[y * 12 + 3 * x], 30);
            EXPECT_EQ(bits[y * 12 + 3 * x + 1], 20);
            EXPECT_EQ(bits[y * 12 + 3 * x + 2], 10);
        }
        EXPECT_EQ(bits[y * 12 + 9], 0);
    }
    ov::DibBlock withAlpha = CreateDIBGlobal(2, 2, ov::DIB_KIND_COLOR, 1, ov::RGB(1, 2, 3));
    ASSERT_TRUE(withAlpha);
    const unsigned char* a = FindDIBBits(withAlpha.get());
    EXPECT_EQ(DIBBytesPerPixel(withAlpha.get()), 4);
    // Bytes 4 to 7 are the second pixel of the first row. Its alpha byte starts at 0, whatever the
    // colour.
    EXPECT_EQ((std::vector<int>{a[4], a[5], a[6], a[7]}), (std::vector<int>{3, 2, 1, 0}));

    ov::DibBlock grey = CreateDIBGlobal(5, 2, ov::DIB_KIND_GREY, 0, ov::RGB(10, 20, 31));
    ASSERT_TRUE(grey);
    EXPECT_EQ(DIBColorKind(grey.get()), ov::DIB_KIND_GREY);
    // Five pixels pad to a row of 8 bytes, so 8 + 4 is the last pixel of the second row.
    EXPECT_EQ(FindDIBBits(grey.get())[8 + 4], 20);   // (10 + 20 + 31) / 3, second row

    ov::DibBlock palette = CreateDIBGlobal(2, 2, ov::DIB_KIND_PALETTE, 0, ov::RGB(200, 0, 0));
    ASSERT_TRUE(palette);
    const int index = FindDIBBits(palette.get())[0];
    const ov::PALETTEENTRY e = ov::SystemPalette()[index];
    // The cube goes in steps of 51, so red 200 lies nearest to 204. The block's own table must
    // hold the same colour at that index, with red in the third byte.
    EXPECT_EQ((std::vector<int>{e.peRed, e.peGreen, e.peBlue}), (std::vector<int>{204, 0, 0}));
    EXPECT_EQ(palette.get()[40 + 4 * index + 2], 204);

    // Sizes that a 32-bit computation would wrap, and sizes the header cannot state.
    EXPECT_FALSE(CreateDIBGlobal(46341, 46341, ov::DIB_KIND_GREY, 0, 0));
    EXPECT_FALSE(CreateDIBGlobal(70000, 70000, ov::DIB_KIND_COLOR, 1, 0));
    EXPECT_FALSE(CreateDIBGlobal(0, 5, ov::DIB_KIND_COLOR, 0, 0));
    EXPECT_FALSE(CreateDIBGlobal(5, -1, ov::DIB_KIND_COLOR, 0, 0));
}

TEST(DibUtils, SystemPaletteAndNearestEntry)
{
    const ov::PALETTEENTRY* p = ov::SystemPalette();
    EXPECT_EQ(p[0].peRed, 0);
    EXPECT_EQ((std::vector<int>{p[215].peRed, p[215].peGreen, p[215].peBlue}), (std::vector<int>{255, 255, 255}));
    // Entry 1 is the first step of blue, so blue runs fastest in the 216 cube colours, which end
    // with white at 215.
    EXPECT_EQ((std::vector<int>{p[1].peRed, p[1].peGreen, p[1].peBlue}), (std::vector<int>{0, 0, 51}));
    for (int i = 216; i < 256; ++i) {
        EXPECT_EQ(p[i].peRed, p[i].peGreen);
        EXPECT_EQ(p[i].peGreen, p[i].peBlue);
        EXPECT_NE(p[i].peRed % 51, 0) << "the cube already holds this grey";
        // Entry 216 follows the white of the cube, so the rise of the greys can only be checked
        // from 217 on.
        if (i > 216) {
            EXPECT_GT(p[i].peRed, p[i - 1].peRed);
        }
    }

    const ov::PALETTEENTRY two[] = {{10, 10, 10, 0}, {30, 30, 30, 0}, {10, 10, 10, 0}};
    // (20, 20, 20) is 10 away from every entry in each channel, and the first and third entries
    // are equal as well. Raising red to 25 below brings it nearer to 30 than to 10, so entry 1
    // wins.
    EXPECT_EQ(NearestPaletteEntry(two, 3, ov::RGB(20, 20, 20)), 0) << "the first of equals wins";
    EXPECT_EQ(NearestPaletteEntry(two, 3, ov::RGB(25, 20, 20)), 1);
    // An empty or null palette gives index 0, so the result alone does not say that an entry was
    // found.
    EXPECT_EQ(NearestPaletteEntry(two, 0, ov::RGB(25, 20, 20)), 0);
    EXPECT_EQ(NearestPaletteEntry(nullptr, 3, 0), 0);
}

namespace {

// The same shift done plainly, pixel by pixel from a copy.
std::vector<uint8_t> ShiftReference(const std::vector<uint8_t>& rows, int w, int h, int bpp, int stride, int dx, int dy)
{
    // Starting from a copy means that pixels with no source inside the image, and the padding,
    // keep their old bytes.
    std::vector<uint8_t> out = rows;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // (sx, sy) is the pixel that lands on (x, y). With dx = 5 and w = 10, columns 5 to 9
            // take columns 0 to 4, and columns 0 to 4 have no source and stay.
            const int sx = x - dx, sy = y - dy;
            if (sx < 0 || sy < 0 || sx >= w || sy >= h)
                continue;
            std::memcpy(&out[static_cast<size_t>(y * stride + x * bpp)], &rows[static_cast<size_t>(sy * stride + sx * bpp)],
                        static_cast<size_t>(bpp));
        }
    return out;
}

}  // namespace

TEST(DibUtils, ShiftContentMovesRowsAndKeepsWhatItUncovers)
{
    // The cases move content in every direction, so an in-place shift that walks the overlapping
    // rows or pixels in the wrong order is caught. A shift of 40 on a width of 7, or of -9 on a
    // height of 9, leaves no overlap and must change nothing.
    const struct {
        int w, h, bits, dx, dy;
    } cases[] = {
        {10, 4, 24, 5, 0}, {10, 4, 24, -5, 0}, {7, 9, 32, 0, -3}, {7, 9, 32, 0, 3},  {7, 9, 24, 2, 3},
        {7, 9, 24, -2, -3}, {7, 9, 24, 3, -2}, {7, 9, 32, 0, 0}, {7, 9, 32, 40, 0}, {7, 9, 24, 0, -9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " by " << c.dx << "," << c.dy);
        CDibBase dib;
        ASSERT_EQ(dib.Create(c.w, c.h, c.bits, 0), 1);
        const int stride = dib.Stride();
        // The padding is filled and compared too, so a shift that moves whole rows with their
        // padding fails.
        std::vector<uint8_t> before(static_cast<size_t>(stride * c.h));
        for (size_t i = 0; i < before.size(); ++i)
            before[i] = static_cast<uint8_t>(i * 7 + 1);
        std::memcpy(dib.Bits(), before.data(), before.size());
        dib.ShiftContent(c.dx, c.dy);
        const std::vector<uint8_t> expected = ShiftReference(before, c.w, c.h, dib.BytesPerPixel(), stride, c.dx, c.dy);
        EXPECT_EQ(std::vector<uint8_t>(dib.Bits(), dib.Bits() + before.size()), expected);
    }
}

// Three tables applied to a line of colour indices give, byte for byte, the look-up of each
// index, for lengths around the whole-register step and its masked end, from unaligned
// starts, over every index, and write nothing past the line.
TEST(DibUtils, ByteLookupMatchesOneLookUpPerIndex)
{
    // The three tables differ, so that a result written to the wrong plane or taken from the wrong
    // table shows.
    uint8_t tables[3][256];
    for (int i = 0; i < 256; ++i) {
        tables[0][i] = static_cast<uint8_t>(i * 7 + 3);
        tables[1][i] = static_cast<uint8_t>(255 - i);
        tables[2][i] = static_cast<uint8_t>((i * 13) ^ (i >> 3));
    }
    const ov::ByteLookup3 lookup(tables[0], tables[1], tables[2]);
    constexpr size_t kGuard = 80;
    for (const int64_t n : {0, 1, 3, 4, 5, 31, 32, 33, 35, 63, 64, 65, 127, 128, 129, 200, 256, 300}) {
        for (const size_t offset : {size_t(0), size_t(1), size_t(7)}) {
            SCOPED_TRACE(testing::Message() << n << " indices from offset " << offset);
            std::vector<uint8_t> index(offset + static_cast<size_t>(n) + kGuard);
            // 151 is odd, so 256 neighbouring positions hold all 256 indices as long as x >> 8
            // stays the same.
            for (size_t x = 0; x < index.size(); ++x)
                index[x] = static_cast<uint8_t>(x * 151 + (x >> 8) + 200);
            std::vector<uint8_t> out[3];
            for (auto& o : out)
                o.assign(offset + static_cast<size_t>(n) + kGuard, 0xA5);
            lookup.Apply(index.data() + offset, n, out[0].data() + offset, out[1].data() + offset,
                         out[2].data() + offset);
            for (int k = 0; k < 3; ++k) {
                int wrong = 0;
                for (size_t x = 0; x < out[k].size(); ++x) {
                    // Both the bytes before an unaligned start and the guard after the end must
                    // still hold the fill value.
                    const bool inside = x >= offset && x < offset + static_cast<size_t>(n);
                    wrong += out[k][x] != (inside ? tables[k][index[x]] : 0xA5);
                }
                EXPECT_EQ(wrong, 0) << "plane " << k;
            }
            // Each table through indices of its own (three bands of a picture).
            std::vector<uint8_t> indices[3];
            for (int k = 0; k < 3; ++k) {
                indices[k].resize(index.size());
                // The odd factors 1, 3 and 5 keep different indices different, and each plane gets
                // its own sequence, so using one plane's indices for another shows.
                for (size_t x = 0; x < index.size(); ++x)
                    indices[k][x] = static_cast<uint8_t>(index[x] * (2 * k + 1) + 17 * k);
                // The planes are refilled so that results left by Apply cannot pass for those of
                // ApplyEach.
                out[k].assign(out[k].size(), 0xA5);
            }
            lookup.ApplyEach(indices[0].data() + offset, indices[1].data() + offset, indices[2].data() + offset, n,
                             out[0].data() + offset, out[1].data() + offset, out[2].data() + offset);
            for (int k = 0; k < 3; ++k) {
                int wrong = 0;
                for (size_t x = 0; x < out[k].size(); ++x) {
                    const bool inside = x >= offset && x < offset + static_cast<size_t>(n);
                    wrong += out[k][x] != (inside ? tables[k][indices[k][x]] : 0xA5);
                }
                EXPECT_EQ(wrong, 0) << "plane " << k << " through its own indices";
            }
        }
    }
}

// A coarser level's line is the even bytes of the finer one, for lengths around the 16-byte
// step, and nothing past it is written.
TEST(DibUtils, EverySecondByteTakesTheEvenBytes)
{
    constexpr size_t kGuard = 40;
    for (const int64_t n : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 70}) {
        SCOPED_TRACE(testing::Message() << n << " bytes out");
        // The extra byte keeps the input from being empty at n = 0. For n = 3 the bytes taken are
        // 0, 2 and 4.
        std::vector<uint8_t> in(2 * static_cast<size_t>(n) + 1);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<uint8_t>(i * 37 + 11);
        std::vector<uint8_t> out(static_cast<size_t>(n) + kGuard, 0xA5);
        ov::EverySecondByte(in.data(), n, out.data());
        for (size_t k = 0; k < out.size(); ++k)
            EXPECT_EQ(out[k], k < static_cast<size_t>(n) ? in[2 * k] : 0xA5) << k;
    }
}

// A line's pixels as opaque words hold its blue, green and red bytes in that order, for lengths
// around every step of the wide loops, reading no byte past the line and writing no word past
// its pixels.
TEST(DibUtils, BgrLinesBecomeOpaqueWords)
{
    constexpr size_t kGuard = 20;
    for (const int64_t n : {0, 1, 7, 8, 9, 10, 11, 15, 16, 17, 18, 31, 33, 100}) {
        SCOPED_TRACE(testing::Message() << n << " pixels");
        const size_t count = static_cast<size_t>(n);
        // Exactly the line's bytes, so that a read past them is a fault under the sanitizer.
        std::vector<uint8_t> line(3 * count);
        for (size_t i = 0; i < line.size(); ++i)
            line[i] = static_cast<uint8_t>(i * 29 + 3);
        // The fill has 0x12 in its top byte, so a word that was never written cannot be mistaken
        // for an opaque one.
        std::vector<uint32_t> words(count + kGuard, 0x12345678u);
        ov::BgrToOpaqueWords(line.data(), n, words.data());
        for (size_t k = 0; k < words.size(); ++k) {
            // The first byte of a pixel goes to the lowest bits. The line starts with 3, 32, 61,
            // so its first word is 0xFF3D2003.
            const uint32_t expected = k < count ? 0xFF000000u | line[3 * k] | uint32_t{line[3 * k + 1]} << 8 |
                                                      uint32_t{line[3 * k + 2]} << 16
                                                : 0x12345678u;
            ASSERT_EQ(words[k], expected) << k;
        }
    }
}

// Lines split into planes and joined back hold each pixel's blue, green and red bytes in that
// order, for lengths around every step of the wide loops, and nothing past the line changes.
TEST(DibUtils, BgrLinesSplitAndJoinByteForByte)
{
    constexpr size_t kGuard = 80;
    for (const int64_t n : {1, 15, 16, 17, 63, 64, 65, 80, 127, 128, 129, 200}) {
        SCOPED_TRACE(testing::Message() << n << " pixels");
        const size_t count = static_cast<size_t>(n);
        std::vector<uint8_t> line(3 * count + kGuard);
        for (size_t i = 0; i < line.size(); ++i)
            line[i] = static_cast<uint8_t>(i * 29 + (i >> 7));
        std::vector<uint8_t> planes[3];
        for (auto& p : planes)
            p.assign(count + kGuard, 0x5A);
        // The planes are passed red, green, blue, while planes[0] holds the first byte of each
        // pixel, blue; hence the falling indices here and in JoinBgr.
        ov::SplitBgr(line.data(), n, planes[2].data(), planes[1].data(), planes[0].data());
        int wrong = 0;
        for (int c = 0; c < 3; ++c)
            for (size_t x = 0; x < planes[c].size(); ++x)
                wrong += planes[c][x] != (x < count ? line[3 * x + static_cast<size_t>(c)] : 0x5A);
        EXPECT_EQ(wrong, 0) << "split";

        // New values go into the planes, so joining is tested by itself and a mistake made alike
        // in both directions cannot cancel out.
        for (int c = 0; c < 3; ++c)
            for (size_t x = 0; x < count; ++x)
                planes[c][x] = static_cast<uint8_t>(x * 7 + static_cast<size_t>(c) * 100);
        std::vector<uint8_t> joined(3 * count + kGuard, 0xC3);
        ov::JoinBgr(planes[2].data(), planes[1].data(), planes[0].data(), n, joined.data());
        wrong = 0;
        // Byte i belongs to plane i % 3 and pixel i / 3: byte 7 is the green of pixel 2.
        for (size_t i = 0; i < joined.size(); ++i)
            wrong += joined[i] != (i < 3 * count ? planes[i % 3][i / 3] : 0xC3);
        EXPECT_EQ(wrong, 0) << "join";
    }
}
