/*
 * Covers reading and writing packed little-endian records. Reader and writer each advance a
 * position through a buffer and remember failure, so a run of fields can be checked once with Ok.
 * The writer either grows a vector or fills a fixed array, and both forms must give the same
 * bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/ByteIO.h"

TEST(ByteReader, ReadsLittleEndianFieldsAndStopsAtTheEnd)
{
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 'A', 'B', 0, 'Z'};
    ov::ByteReader r(bytes, sizeof(bytes));
    EXPECT_EQ(r.U32(), 0x04030201u);
    EXPECT_EQ(r.I16(), -1);
    std::string s;
    // The string ends at the zero byte, but all four bytes of the field are consumed, 'Z'
    // included.
    EXPECT_TRUE(r.ReadFixedString(4, s));
    EXPECT_EQ(s, "AB");
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.U8(), 0);   // past the end: a default value and a failed reader
    EXPECT_FALSE(r.Ok());
    EXPECT_FALSE(r.Skip(0));   // failure is sticky
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(ByteReader, HugeCountsNeverPassTheBuffer)
{
    const uint8_t bytes[16] = {};
    ov::ByteReader r(bytes, sizeof(bytes));
    EXPECT_FALSE(r.Has(SIZE_MAX));
    EXPECT_EQ(r.Take(SIZE_MAX), nullptr);
    EXPECT_FALSE(r.Ok());

    ov::ByteReader r2(bytes, sizeof(bytes));
    r2.Skip(10);
    // From position 10 the sum would wrap to 4 and seem to fit in 16 bytes, so the length has to
    // be held against the 6 bytes that remain.
    EXPECT_FALSE(r2.Skip(SIZE_MAX - 5));   // n + position would wrap
    ov::ByteReader r3(bytes, sizeof(bytes));
    ov::ByteReader sub = r3.Sub(8);
    EXPECT_EQ(sub.Size(), 8u);
    EXPECT_EQ(r3.Position(), 8u);
    // The first Sub moved the parent to 8, leaving 8 bytes. Asking for 9 fails both the new reader
    // and the parent.
    EXPECT_FALSE(r3.Sub(9).Ok());
    EXPECT_FALSE(r3.Ok());
    ov::ByteReader none(nullptr, 100);
    EXPECT_EQ(none.Size(), 0u);
    EXPECT_FALSE(none.Has(1));
}

TEST(ByteWriter, GrowingAndBoundedFormsWriteTheSameBytes)
{
    std::vector<uint8_t> grown;
    ov::ByteWriter w(grown);
    w.I32(0);   // placeholder for the total size
    w.F64(1.5);
    w.WriteFixedString("Layer", 8);
    w.WriteFixedString("TooLongName", 4);
    // The total is known only now: 4 + 8 + 8 + 4 = 24 bytes, written over the placeholder.
    ASSERT_TRUE(w.PatchAt<int32_t>(0, static_cast<int32_t>(w.Position())));
    ASSERT_TRUE(w.Ok());
    ASSERT_EQ(grown.size(), 24u);
    EXPECT_EQ(grown[0], 24);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&grown[12]), 8), std::string("Layer\0\0\0", 8));
    // A text too long for its field is cut to leave room for a closing zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&grown[20]), 4), std::string("Too\0", 4));

    uint8_t fixed[24];
    ov::ByteWriter b(fixed, sizeof(fixed));
    b.I32(24);
    b.F64(1.5);
    b.WriteFixedString("Layer", 8);
    b.WriteFixedString("TooLongName", 4);
    EXPECT_TRUE(b.Ok());
    EXPECT_EQ(std::vector<uint8_t>(fixed, fixed + 24), grown);
    EXPECT_FALSE(b.U8(1));   // full
    EXPECT_FALSE(b.Ok());
    // Offset 0 is inside the buffer, yet a failed writer refuses the patch too.
    EXPECT_FALSE(b.PatchAt<int32_t>(0, 1));

    ov::ByteReader r(grown.data(), grown.size());
    EXPECT_EQ(r.I32(), 24);
    EXPECT_EQ(r.F64(), 1.5);
}

// Bytes claimed to be filled in place read zero in both forms, whatever the buffer held, and the
// writes after them follow them; a claim that does not fit fails the bounded writer.
TEST(ByteWriter, ClaimedBytesAreZeroAndFollowedByTheNextWrite)
{
    std::vector<uint8_t> grown;
    ov::ByteWriter w(grown);
    w.U8(7);
    uint8_t* g = w.Claim(5);
    ASSERT_NE(g, nullptr);
    // Fill claimed bytes before the next write: a growing vector may move its storage and leave
    // this pointer dangling.
    g[1] = 9;
    w.U16(0x0102);
    EXPECT_EQ(grown, (std::vector<uint8_t>{7, 0, 9, 0, 0, 0, 2, 1}));

    uint8_t fixed[8];
    // The fill pattern makes sure that zeros found later come from Claim and not from the array.
    std::memset(fixed, 0xAB, sizeof fixed);
    ov::ByteWriter b(fixed, sizeof fixed);
    b.U8(7);
    uint8_t* f = b.Claim(5);
    ASSERT_EQ(f, fixed + 1);
    f[1] = 9;
    b.U16(0x0102);
    EXPECT_TRUE(b.Ok());
    EXPECT_EQ(std::vector<uint8_t>(fixed, fixed + 8), grown);
    EXPECT_EQ(b.Claim(1), nullptr);
    EXPECT_FALSE(b.Ok());
}
