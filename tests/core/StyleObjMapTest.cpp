// Style-object maps: entries, merging assignment, iteration and the flat record.

#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "core/StyleObjMap.h"

namespace {

// Sets just four of the eight bytes; the rest stay zero from construction, so records holding such
// values can be compared byte by byte.
OV_StyleValue Int(int32_t v)
{
    OV_StyleValue s;
    s.i32 = v;
    return s;
}

OV_StyleValue Double(double v)
{
    OV_StyleValue s;
    s.f64 = v;
    return s;
}

// Sizes the buffer first, then writes with mode 0; the returned byte count must equal the size
// announced.
std::vector<uint8_t> Record(Ckor_StyleObjMap& m)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(m.GetSerializeSize()));
    EXPECT_EQ(m.Serialize(bytes.data(), 0, bytes.size()), static_cast<int>(bytes.size()));
    return bytes;
}

TEST(StyleObjMap, ValuesAreEightZeroFilledBytes)
{
    OV_StyleValue v;
    uint8_t bytes[8];
    std::memcpy(bytes, &v, 8);
    for (uint8_t b : bytes)
        EXPECT_EQ(b, 0);
    v.u8 = 1;
    std::memcpy(bytes, &v, 8);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 0);
}

TEST(StyleObjMap, SetGetRemoveAndIterate)
{
    Ckor_StyleObjMap m;
    EXPECT_EQ(m.GetStartPosition(), nullptr);
    m.SetValue(120, Double(2.5));
    m.SetValue(100, Int(7));
    m.SetValue(104, Int(-1));
    m.SetValue(100, Int(8));

    OV_StyleValue out = Int(55);
    EXPECT_EQ(m.GetValue(100, &out), 1);
    EXPECT_EQ(out.i32, 8);
    EXPECT_EQ(m.GetValue(120, &out), 1);
    EXPECT_EQ(out.f64, 2.5);
    // Reset to a marker, so that the failed lookup below proves it leaves the output untouched.
    out = Int(55);
    EXPECT_EQ(m.GetValue(5, &out), 0);
    EXPECT_EQ(out.i32, 55);

    std::vector<int> keys;
    // GetNextValue moves pos on and makes it null after the last entry, which is what ends this
    // loop. Keys come out ascending, not in the order they were set.
    for (auto pos = m.GetStartPosition(); pos;) {
        int key = 0;
        OV_StyleValue value;
        m.GetNextValue(pos, key, value);
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<int>{100, 104, 120}));

    EXPECT_EQ(m.RemoveKey(104), 1);
    EXPECT_EQ(m.RemoveKey(104), 0);
    EXPECT_EQ(m.GetCount(), 2u);
}

TEST(StyleObjMap, AssignmentMergesAndCopyConstructionCopies)
{
    Ckor_StyleObjMap target;
    target.SetValue(7, Int(1));
    target.SetValue(100, Int(2));
    Ckor_StyleObjMap source;
    source.SetValue(100, Int(3));
    source.SetValue(110, Double(0.5));
    // Assignment keeps keys that only the target has and overwrites shared ones: {7, 100} merged
    // with {100, 110} gives three entries, with 100 now holding 3.
    target = source;
    OV_StyleValue v;
    EXPECT_EQ(target.GetValue(7, &v), 1);
    EXPECT_EQ(v.i32, 1);
    EXPECT_EQ(target.GetValue(100, &v), 1);
    EXPECT_EQ(v.i32, 3);
    EXPECT_EQ(target.GetCount(), 3u);

    Ckor_StyleObjMap copy(source);
    EXPECT_EQ(copy.GetCount(), 2u);
    EXPECT_EQ(Record(copy), Record(source));
}

TEST(StyleObjMap, RecordIsSortedAndReplacesOnRead)
{
    Ckor_StyleObjMap m;
    m.SetValue(104, Double(-3.25));
    m.SetValue(100, Int(0x01020304));
    const std::vector<uint8_t> bytes = Record(m);
    // An 8-byte header (total size, count) and 12 bytes per entry (4 for the key, 8 for the
    // value): 8 + 12 * 2 = 32.
    ASSERT_EQ(bytes.size(), 32u);
    int32_t head[3];
    std::memcpy(head, bytes.data(), sizeof(head));
    EXPECT_EQ(head[0], 32);
    EXPECT_EQ(head[1], 2);
    EXPECT_EQ(head[2], 100);   // ascending keys
    // The first value starts after the header and its key, at 8 + 4 = 12, lowest byte first, so
    // 0x01020304 begins with 4.
    EXPECT_EQ(bytes[12], 4);
    // A null buffer of size 0 in mode 0 only asks for the size; in mode 1, GetSerializeSize takes
    // it from the record instead of the map.
    EXPECT_EQ(m.Serialize(nullptr, 0, 0), 32);
    EXPECT_EQ(m.GetSerializeSize(bytes.data(), 1, bytes.size()), 32);

    Ckor_StyleObjMap read;
    read.SetValue(7, Int(9));
    std::vector<uint8_t> in = bytes;
    // Mode 1 reads, and unlike assignment it drops the entries held before, so key 7 is gone
    // afterwards.
    EXPECT_EQ(read.Serialize(in.data(), 1, in.size()), 32);
    OV_StyleValue v;
    EXPECT_EQ(read.GetValue(7, &v), 0);
    EXPECT_EQ(read.GetValue(104, &v), 1);
    EXPECT_EQ(v.f64, -3.25);
    EXPECT_EQ(Record(read), bytes);

    Ckor_StyleObjMap empty;
    EXPECT_EQ(Record(empty), (std::vector<uint8_t>{8, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(StyleObjMap, MalformedRecordsAreRefused)
{
    Ckor_StyleObjMap m;
    m.SetValue(1, Int(1));
    m.SetValue(2, Int(2));
    const std::vector<uint8_t> good = Record(m);
    // Overwrites one header field in place: offset 0 is the total size, offset 4 the count.
    auto patch = [](std::vector<uint8_t>& v, size_t at, int32_t value) { std::memcpy(v.data() + at, &value, 4); };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"count past the end", [&](auto& v) { patch(v, 4, 3); }},
        {"count and total past the end", [&](auto& v) {
             // Total and count agree here (8 + 12 * 3 = 44), so only a comparison with the 32-byte
             // buffer can refuse the record.
             patch(v, 4, 3);
             patch(v, 0, 44);
         }},
        {"huge count", [&](auto& v) {
             // 12 times this count overflows 32 bits, so the size has to be checked without
             // computing it in an int.
             patch(v, 4, 0x7FFFFFFF);
             patch(v, 0, 8 + 12 * 3);
         }},
        {"negative count", [&](auto& v) { patch(v, 4, -1); }},
        {"total not 8 + 12n", [&](auto& v) { patch(v, 0, 31); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        Ckor_StyleObjMap target;
        // A refused record must leave the target as it was, so this entry has to survive.
        target.SetValue(9, Int(9));
        EXPECT_EQ(target.Serialize(bad.data(), 1, bad.size()), 0);
        EXPECT_EQ(target.GetCount(), 1u);
    }
    // Every proper prefix is refused, from no bytes at all through a partial header to a last
    // entry one byte short.
    for (size_t len = 0; len < good.size(); ++len) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len));
        cut.reserve(1);   // a real buffer even for length 0
        Ckor_StyleObjMap target;
        ASSERT_EQ(target.Serialize(cut.data(), 1, cut.size()), 0) << len;
    }
    // One byte less than the 32 needed: writing returns 0 as well.
    std::vector<uint8_t> small(31, 0xEE);
    EXPECT_EQ(m.Serialize(small.data(), 0, small.size()), 0);
}

}  // namespace
