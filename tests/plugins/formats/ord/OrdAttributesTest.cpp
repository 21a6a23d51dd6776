// Layer attributes in the file: an enumeration with a Cyrillic name and a picture on its second
// value, laid out as iconv and a BMP written by ImageMagick expect; ranges; empty values; and
// attributes that the new description already has.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "OrdTestSupport.h"
#include "core/Attributes.h"
#include "core/DibPicture.h"
#include "platform/Cp1251.h"

namespace {

// Saves a small raster whose description carries an enumeration, a range and an emptied integer,
// then checks the result twice. First the enumeration's record is found in the raw bytes and its
// offsets are followed to the value table and the picture. Then the file is opened again and the
// three attributes are compared through the attribute interface.
template <class T>
T AttrAt(const std::vector<uint8_t>& bytes, uint64_t offset)
{
    T v{};
    // The copy allows offsets that are not aligned for T; the caller must keep offset + sizeof(T)
    // inside the bytes.
    std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}

// Gives a 16 x 16 picture of 24 bits, taken from a BMP when convert can make one, else from a
// computed pattern, so the test also runs without the tool.
ov::DibPicture Picture()
{
    if (HaveTool("convert")) {
        const std::string bmp = OrdTestDir() + "/ref.bmp";
        if (RunCommand("convert -size 16x16 plasma:fractal -type TrueColor BMP3:" + bmp + " 2>/dev/null")) {
            const std::vector<uint8_t> bytes = ReadBytes(bmp);
            // 822 is a 54-byte header plus 16 rows of 48 bytes (16 x 3, which needs no padding); a
            // file of another size is not used.
            if (bytes.size() == 822)
                return ov::DibPicture::FromRows(16, 16, 24, bytes.data() + 54, 48);
        }
    }
    ov::DibPicture p = ov::DibPicture::Create(16, 16, 24);
    for (size_t i = 0; i < p.BitsSize(); ++i)
        p.Bits()[i] = static_cast<uint8_t>(i * 13);
    return p;
}

TEST(OrdAttributes, EnumerationRangeAndEmptyValueRoundTrip)
{
    OrdApp app;
    OrdDocument doc(app);
    auto d = Describe(&app, 20, 10, 1);
    Ckor_Raster* raster = doc.AddRaster(d.get());
    ASSERT_NE(raster, nullptr);
    Ckor_Attributes* attributes = raster->GetImageInfo()->GetAttributes();
    ASSERT_NE(attributes, nullptr);
    const std::string name = "Классы покрытия";
    Ckor_AttributeValue* e = attributes->Add("Тест", name.c_str(), OV_ATTR_ENUM, 0, 0);
    ASSERT_NE(e, nullptr);
    const ov::DibPicture picture = Picture();
    e->AddEnumValue(0, "лес");
    e->AddEnumValue(1, "вода", picture);
    e->AddEnumValue(2, "поле");
    e->SetEnumSel(1, 0);
    Ckor_AttributeValue* range = attributes->Add("Тест", "Порог", OV_ATTR_RANGE, 0, 0);
    ASSERT_NE(range, nullptr);
    range->SetRangeData(5, 50, 0);
    range->SetInt(7, 0);
    Ckor_AttributeValue* empty = attributes->Add("Тест", "Пусто", OV_ATTR_INT, 0, 0);
    ASSERT_NE(empty, nullptr);
    // A value is set before it is emptied, so that the 0 expected after reading shows that 99 was
    // not stored.
    empty->SetInt(99, 0);
    empty->Empty(0);

    const std::string path = OrdTestDir() + "/attributes.ord";
    ASSERT_EQ(doc.Save(path), 2);
    const std::vector<uint8_t> b = ReadBytes(path);

    // The record's name field is the Windows-1251 text.
    uint64_t item = 0;
    const std::string field = ov::Utf8ToCp1251(name);
    // Looks for the name with its closing NUL and takes a match only if the item header 64 bytes
    // before it has kind 3, as the same bytes could occur elsewhere. The scan starts at 276, so at
    // - 64 cannot go below zero.
    for (uint64_t at = 276; at + 128 <= b.size() && !item; ++at)
        if (std::memcmp(b.data() + at, field.c_str(), field.size() + 1) == 0 && AttrAt<uint32_t>(b, at - 64 + 48) == 3)
            item = at - 64;
    ASSERT_NE(item, 0u);
    const uint64_t record = item + 64;
    if (HaveTool("iconv")) {
        EXPECT_EQ(IconvFields(path, {{record, 128}}), std::vector<std::string>{name});
    }
    EXPECT_EQ(AttrAt<uint32_t>(b, record + 256), 7u);
    const uint32_t size = AttrAt<uint32_t>(b, record + 260);
    // Offsets in the record count from the start of the file. The fixed part ends at 284, where
    // the value's bytes begin, and the enumeration's extra data follows them.
    EXPECT_EQ(AttrAt<uint64_t>(b, record + 268), record + 284);
    const uint64_t extra = AttrAt<uint64_t>(b, record + 276);
    EXPECT_EQ(extra, record + 284 + size);
    ASSERT_EQ(AttrAt<uint32_t>(b, extra), 3u);
    // After the u32 count come entries of 264 bytes, each with the u64 offset of its picture at
    // 256. It is 0 for the first and third values, which have none.
    const uint64_t table = extra + 4;
    EXPECT_EQ(AttrAt<uint64_t>(b, table + 256), 0u);
    EXPECT_EQ(AttrAt<uint64_t>(b, table + 264 * 2 + 256), 0u);
    const uint64_t bitmap = AttrAt<uint64_t>(b, table + 264 + 256);
    // The picture follows the three entries, 792 bytes after the table's start; its own header
    // takes 36 bytes, and the bits come next.
    EXPECT_EQ(bitmap, table + 3 * 264);
    EXPECT_EQ(AttrAt<int64_t>(b, bitmap), 16);
    EXPECT_EQ(AttrAt<int64_t>(b, bitmap + 8), 16);
    EXPECT_EQ(AttrAt<uint32_t>(b, bitmap + 16), 24u);
    EXPECT_EQ(AttrAt<uint64_t>(b, bitmap + 20), 0u);
    EXPECT_EQ(AttrAt<uint64_t>(b, bitmap + 28), bitmap + 36);
    // 768 bytes of bottom-up BGR rows, as the tail of the BMP file holds them.
    EXPECT_EQ(std::memcmp(b.data() + bitmap + 36, picture.Bits(), 768), 0);
    {
        const std::vector<uint8_t> ref = ReadBytes(OrdTestDir() + "/ref.bmp");
        // Compares with the BMP itself, independently of DibPicture, but only when a file of the
        // right size is there.
        if (ref.size() == 822) {
            EXPECT_EQ(std::memcmp(b.data() + bitmap + 36, ref.data() + 822 - 768, 768), 0);
        }
    }
    // The next item starts right after the bits.
    const uint64_t next = AttrAt<uint64_t>(b, item + 32);
    EXPECT_EQ(next, bitmap + 36 + 768);

    // Read back into a fresh description.
    OpenedOrd f(app, path);
    ASSERT_TRUE(f.Ok());
    Ckor_Attributes* back = f.Image()->GetAttributes();
    ASSERT_NE(back, nullptr);
    Ckor_AttributeValue* e2 = back->Item("Тест", name.c_str());
    ASSERT_NE(e2, nullptr);
    ASSERT_EQ(e2->GetEnumValuesCount(), 3u);
    EXPECT_STREQ(e2->GetEnumString(0), "лес");
    EXPECT_STREQ(e2->GetEnumString(1), "вода");
    EXPECT_STREQ(e2->GetEnumString(2), "поле");
    EXPECT_EQ(e2->GetEnumBitmap(0), nullptr);
    ASSERT_NE(e2->GetEnumBitmap(1), nullptr);
    // Compares the picture read back with the one that was added, not just the bytes in the file.
    EXPECT_TRUE(*e2->GetEnumBitmap(1) == picture);
    EXPECT_EQ(e2->GetEnumSel(), 1);
    Ckor_AttributeValue* r2 = back->Item("Тест", "Порог");
    ASSERT_NE(r2, nullptr);
    int lo = 0, hi = 0;
    r2->GetRangeData(&lo, &hi);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 50);
    // The current value 7 is kept apart from the limits 5 and 50, so it is checked on its own.
    EXPECT_EQ(r2->GetInt(), 7);
    Ckor_AttributeValue* empty2 = back->Item("Тест", "Пусто");
    ASSERT_NE(empty2, nullptr);
    EXPECT_EQ(empty2->GetInt(), 0);
}

}  // namespace
