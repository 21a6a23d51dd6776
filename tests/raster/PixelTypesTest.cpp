/*
 * Pins down the tables and conversions for pixel types, colour modes and channel roles, and the
 * fixed layout of a band record. Most expectations are rows of literal values, including unknown
 * types and positions out of range, which have defined answers too. The conversion tests write a
 * number into raw bytes and read it back, so the writer and the reader are checked together. The
 * record tests do the same with the stored form and also compare it with the structure in memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "raster/BandRecord.h"
#include "raster/PixelTypes.h"

namespace {

// Unknown types, here 0, 11 and the largest value, count as one byte with the range 0 to 255 and
// name 0. The signed ranges are symmetric and leave out -128 and -32768, while types of four bytes
// and more share the default range of 16-bit words.
TEST(PixelTypes, SizesRangesAndNames)
{
    struct Row {
        uint32_t type;
        int size;
        double minimum, maximum;
        int levels;
        int nameId;
    };
    const Row rows[] = {
        {0, 1, 0, 255, 256, 0},
        {OV_PIXEL_UCHAR, 1, 0, 255, 256, 4},
        {OV_PIXEL_CHAR, 1, -127, 127, 256, 5},
        {OV_PIXEL_USHORT, 2, 0, 65535, 65536, 6},
        {OV_PIXEL_SHORT, 2, -32767, 32767, 65536, 7},
        {OV_PIXEL_ULONG, 4, 0, 65535, 65536, 8},
        {OV_PIXEL_LONG, 4, 0, 65535, 65536, 9},
        {OV_PIXEL_FLOAT, 4, 0, 65535, 65536, 10},
        {OV_PIXEL_DOUBLE, 8, 0, 65535, 65536, 11},
        {OV_PIXEL_CFLOAT, 8, 0, 65535, 65536, 12},
        {OV_PIXEL_CDOUBLE, 16, 0, 65535, 65536, 13},
        {11, 1, 0, 255, 256, 0},
        {0xFFFFFFFFu, 1, 0, 255, 256, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        EXPECT_EQ(ov::PixelSize(r.type), r.size);
        const ov::PixelRange range = ov::DefaultRange(r.type);
        EXPECT_EQ(range.minimum, r.minimum);
        EXPECT_EQ(range.maximum, r.maximum);
        EXPECT_EQ(range.levels, r.levels);
        EXPECT_EQ(ov::PixelTypeNameId(r.type), r.nameId);
    }
}

TEST(PixelTypes, ColourModesAndChannelRoles)
{
    EXPECT_EQ(ov::ColorModeBandCount(OV_COLOR_GRAY), 1);
    for (int m : {OV_COLOR_RGB, OV_COLOR_HSB, OV_COLOR_HLS, OV_COLOR_LAB})
        EXPECT_EQ(ov::ColorModeBandCount(m), 3);
    EXPECT_EQ(ov::ColorModeBandCount(OV_COLOR_CMYK), 4);
    EXPECT_EQ(ov::ColorModeBandCount(OV_COLOR_NONE), 0);
    EXPECT_EQ(ov::ColorModeBandCount(7), 0);
    EXPECT_EQ(ov::ColorModeNameId(OV_COLOR_RGB), 139);
    EXPECT_EQ(ov::ColorModeNameId(OV_COLOR_CMYK), 164);
    EXPECT_EQ(ov::ColorModeNameId(0), 0);

    // One row per mode from 1, one column per channel position. Bit 2 closes each row's roles, and
    // -1 fills the positions after it.
    const int64_t table[6][5] = {
        {1, 2, -1, -1, -1},
        {8, 16, 32, 2, -1},
        {4096, 8192, 16384, 2, -1},
        {512, 1024, 2048, 2, -1},
        {64, 128, 256, 2, -1},
        {32768, 65536, 131072, 262144, 2},
    };
    for (int mode = 1; mode <= 6; ++mode)
        for (int pos = 0; pos < 5; ++pos)
            EXPECT_EQ(ov::ChannelRoleBit(mode, pos), table[mode - 1][pos]) << mode << "," << pos;
    // A mode or position outside the table gives -1 as well.
    EXPECT_EQ(ov::ChannelRoleBit(0, 0), -1);
    EXPECT_EQ(ov::ChannelRoleBit(2, -1), -1);
    EXPECT_EQ(ov::ChannelRoleBit(6, 5), -1);

    // A wanted role of -1 is met even by a band with no role bits, which a plain test of bits
    // would refuse.
    EXPECT_TRUE(ov::RoleMatches(0, -1));
    EXPECT_TRUE(ov::RoleMatches(OV_BAND_COLOR | OV_BAND_ALPHA, OV_BAND_ALPHA));
    EXPECT_FALSE(ov::RoleMatches(OV_BAND_COLOR | OV_ROLE_RED, OV_BAND_ALPHA));
}

// Complex pixels read as their magnitude: 3 and 4 give 5, -6 and 8 give 10.
TEST(PixelTypes, PixelAsNumber)
{
    alignas(16) unsigned char buf[16];
    const float cf[2] = {3.0f, 4.0f};
    std::memcpy(buf, cf, 8);
    EXPECT_DOUBLE_EQ(ov::PixelToDouble(buf, OV_PIXEL_CFLOAT), 5.0);
    const double cd[2] = {-6.0, 8.0};
    std::memcpy(buf, cd, 16);
    EXPECT_DOUBLE_EQ(ov::PixelToDouble(buf, OV_PIXEL_CDOUBLE), 10.0);
    // The same byte is 255 unsigned and -1 signed; the unknown type 42 reads it as unsigned.
    buf[0] = 0xFF;
    EXPECT_EQ(ov::PixelToDouble(buf, OV_PIXEL_UCHAR), 255.0);
    EXPECT_EQ(ov::PixelToDouble(buf, OV_PIXEL_CHAR), -1.0);
    EXPECT_EQ(ov::PixelToDouble(buf, 42), 255.0);
}

// The fraction is cut towards zero first, then the low bits that fit are kept: 300 - 256 = 44,
// 40000 - 65536 = -25536, and 65537.9 becomes 65537 and then 1. Not-a-number stores 0, and a
// complex pixel of -2 reads back as the magnitude 2.
TEST(PixelTypes, NumberIntoPixelTruncatesAndKeepsLowBits)
{
    struct Row {
        uint32_t type;
        double value;
        double back;  // what the pixel reads as afterwards
    };
    const Row rows[] = {
        {OV_PIXEL_UCHAR, 300.0, 44.0},
        {OV_PIXEL_UCHAR, -1.0, 255.0},
        {OV_PIXEL_UCHAR, 2.9, 2.0},
        {OV_PIXEL_CHAR, 200.0, -56.0},
        {OV_PIXEL_CHAR, -1.7, -1.0},
        {OV_PIXEL_SHORT, -1.5, -1.0},
        {OV_PIXEL_SHORT, 40000.0, -25536.0},
        {OV_PIXEL_USHORT, 65537.9, 1.0},
        {OV_PIXEL_ULONG, -1.0, 4294967295.0},
        {OV_PIXEL_LONG, 4294967296.0 + 7.0, 7.0},
        {OV_PIXEL_LONG, 1e300, 0.0},  // far beyond every integer: low bits of a multiple of 2^32
        {OV_PIXEL_UCHAR, std::numeric_limits<double>::quiet_NaN(), 0.0},
        {OV_PIXEL_FLOAT, 1.25, 1.25},
        {OV_PIXEL_DOUBLE, -3.5e10, -3.5e10},
        {OV_PIXEL_CFLOAT, -2.0, 2.0},
        {OV_PIXEL_CDOUBLE, 7.0, 7.0},
        {99, 257.0, 1.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.type << " " << r.value);
        // One byte more than the largest pixel, so that even a 16-byte pixel has a filler byte
        // after it to check.
        alignas(16) unsigned char buf[17];
        std::memset(buf, 0xAB, sizeof(buf));
        ov::DoubleToPixel(r.value, buf, r.type);
        EXPECT_EQ(ov::PixelToDouble(buf, r.type), r.back);
        EXPECT_EQ(buf[ov::PixelSize(r.type)], 0xAB) << "wrote past the pixel";
    }
    // PixelToDouble gives only the magnitude, where a tiny leftover imaginary part would not show,
    // so the second half is read directly.
    alignas(16) unsigned char buf[16];
    ov::DoubleToPixel(3.0, buf, OV_PIXEL_CDOUBLE);
    double im;
    std::memcpy(&im, buf + 8, 8);
    EXPECT_EQ(im, 0.0);
}

// A component is the value's place within its range: (0 + 127) / 254 = 0.5, and back, 100 + 0.5 *
// 200 = 200.
TEST(PixelTypes, Components)
{
    EXPECT_DOUBLE_EQ(ov::ValueToComponent(63.75, 0, 255), 0.25);
    EXPECT_DOUBLE_EQ(ov::ValueToComponent(0, -127, 127), 0.5);
    EXPECT_DOUBLE_EQ(ov::ComponentToValue(0.5, 100, 300), 200.0);
    EXPECT_DOUBLE_EQ(ov::ComponentToValue(0.0, 0, 255), 0.0);
}

TEST(BandRecord, NewRecordAndBlockInfo)
{
    RE_BAND_IMAGE_INFO b = ov::NewBandRecord();
    EXPECT_EQ(b.role, 1u);
    EXPECT_EQ(b.flags, 1u);
    EXPECT_EQ(b.background, 0.0);
    EXPECT_EQ(b.position, 0);
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(b.name[0], 0);

    b.blockWidth = 128;
    b.blockHeight = 64;
    b.pixelType = OV_PIXEL_CDOUBLE;
    const RE_BLOCK_INFO info = ov::BlockInfo(b);
    EXPECT_EQ(info.width, 128u);
    EXPECT_EQ(info.height, 64u);
    // 128 pixels of 16 bytes make a row of 2048 bytes, and 64 such rows make 131072.
    EXPECT_EQ(info.rowBytes, 2048u);
    EXPECT_EQ(info.blockBytes, 131072u);

    b.blockWidth = 65536;
    b.blockHeight = 65536;
    b.pixelType = OV_PIXEL_USHORT;  // 8 GiB: beyond the 32-bit byte count
    const RE_BLOCK_INFO big = ov::BlockInfo(b);
    EXPECT_EQ(big.width, 65536u);
    EXPECT_EQ(big.blockBytes, 0u);
    // The row alone would fit, but both byte counts become 0 together, so a caller can take 0 as a
    // block too large to hold.
    EXPECT_EQ(big.rowBytes, 0u);
}

// The record is written as 264 bytes equal to the structure in memory, so the size and the place
// of every field are part of the stored form.
TEST(BandRecord, StoredFormIsTheInMemoryLayout)
{
    RE_BAND_IMAGE_INFO b = ov::NewBandRecord();
    // Eight different bytes, so that a swapped or shifted byte shows up in the comparison.
    b.width = 0x0102030405060708;
    b.height = -5;
    b.pixelType = 7;
    std::strcpy(b.name, "band");
    b.fixedBlock = 1;
    b.blockWidth = 45;
    b.blockHeight = 37;
    b.statistics = {1, 2, 3, 4, 5, 6};
    b.displayMinimum = -1;
    b.displayMaximum = 9;
    b.levels = 256;
    b.background = 0.5;
    b.position = 1 << 20;
    std::vector<uint8_t> bytes;
    ov::ByteWriter w(bytes);
    ASSERT_TRUE(ov::WriteBandRecord(w, b));
    ASSERT_EQ(bytes.size(), 264u);
    EXPECT_EQ(std::memcmp(bytes.data(), &b, 264), 0);

    ov::ByteReader r(bytes.data(), bytes.size());
    // Left without values on purpose of the comparison below: reading has to set each of the 264
    // bytes itself.
    RE_BAND_IMAGE_INFO c;
    ASSERT_TRUE(ov::ReadBandRecord(r, c));
    EXPECT_EQ(std::memcmp(&c, &b, 264), 0);

    // One byte short of a record. The target starts with width 0 while the bytes hold another
    // width, so a partial read could be seen.
    ov::ByteReader shortReader(bytes.data(), 263);
    RE_BAND_IMAGE_INFO d = ov::NewBandRecord();
    EXPECT_FALSE(ov::ReadBandRecord(shortReader, d));
    EXPECT_EQ(d.width, 0) << "a short record leaves the target unchanged";
}

}  // namespace
