/*
 * Checks how GUIDs are generated, written as text, parsed and laid out in memory. The text has 38
 * characters with its braces; it is written in upper case but read in lower case too. A failed
 * parse returns false and leaves the output value as it was.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/Guid.h"

TEST(Guid, StringRoundTripAndForm)
{
    for (int i = 0; i < 100; ++i) {
        const ov::GUID g = ov::NewGuid();
        const std::string s = ov::GuidToString(g);
        ASSERT_EQ(s.size(), 38u);
        EXPECT_EQ(s[0], '{');
        EXPECT_EQ(s[15], '4');   // version 4
        // Character 20 opens the fourth group. Its top two bits are the variant, binary 10, which
        // leaves 8, 9, A or B.
        EXPECT_NE(std::string("89AB").find(s[20]), std::string::npos);
        ov::GUID back;
        ASSERT_TRUE(ov::GuidFromString(s, back)) << s;
        EXPECT_EQ(back, g);
    }
}

TEST(Guid, KnownValueAndStoredByteOrder)
{
    ov::GUID g;
    ASSERT_TRUE(ov::GuidFromString("{00112233-4455-6677-8899-aabbccddeeff}", g));
    EXPECT_EQ(ov::GuidToString(g), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    const auto* b = reinterpret_cast<const uint8_t*>(&g);
    // The first three fields are little-endian integers, so 00112233 is stored from 33 down; the
    // last eight bytes keep the order of the text.
    const uint8_t stored[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(b[i], stored[i]) << i;
}

TEST(Guid, RejectsMalformedText)
{
    ov::GUID g = ov::NewGuid();
    const ov::GUID before = g;
    for (const char* bad : {"", "00112233-4455-6677-8899-AABBCCDDEEFF", "{00112233-4455-6677-8899-AABBCCDDEEF}",
                            "{0011223G-4455-6677-8899-AABBCCDDEEFF}", "{00112233+4455-6677-8899-AABBCCDDEEFF}",
                            "{00112233-4455-6677-8899-AABBCCDDEEFF"}) {
        EXPECT_FALSE(ov::GuidFromString(bad, g)) << bad;
        EXPECT_EQ(g, before);
    }
}

TEST(Guid, GeneratedValuesDiffer)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i)
        seen.insert(ov::GuidToString(ov::NewGuid()));
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_TRUE(ov::GUID{}.IsNull());
}
