// The flat record of attribute collections: sizes, byte-exact round trips, Windows-1251
// fields checked with iconv, and malformed records, which must be refused without change.

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PictureFiles.h"
#include "core/AttributesCollection.h"
#include "RequirePeers.h"

namespace {

// Stores a collection in a buffer of exactly the size it announces, with mode 0 for writing, and
// checks that the count returned agrees. EXPECT is used because ASSERT can't return from a
// function that has a result.
std::vector<uint8_t> Record(Ckor_Attributes& a)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(a.GetSerializeSize()));
    EXPECT_EQ(a.Serialize(bytes.data(), 0, bytes.size()), static_cast<int>(bytes.size()));
    return bytes;
}

// Overwrites one field in place, in the machine's byte order. T decides how many bytes change, so
// callers name it explicitly. The ASSERT leaves only this function: an offset past the end is
// reported and the record stays undamaged.
template <class T>
void Patch(std::vector<uint8_t>& bytes, size_t offset, T value)
{
    ASSERT_LE(offset + sizeof(T), bytes.size());
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// The copy allows offsets that aren't aligned for T. There is no range check, so the caller must
// know that the field lies inside the buffer.
template <class T>
T Peek(const std::vector<uint8_t>& bytes, size_t offset)
{
    T v{};
    std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}

// A picture whose bytes all differ, so a shifted or cut row shows.
ov::DibPicture RecordPattern(int32_t w, int32_t h, uint16_t bpp)
{
    ov::DibPicture p = ov::DibPicture::Create(w, h, bpp);
    // 7 has no factor in common with 256, so the byte values (3, 10, 17 ...) repeat only after 256
    // bytes, and a row shifted by a few bytes can't look right.
    for (size_t i = 0; i < p.BitsSize(); ++i)
        p.Bits()[i] = static_cast<uint8_t>(i * 7 + 3);
    return p;
}

// n counts copies, not bytes. A Cyrillic letter is two bytes in UTF-8 and one in Windows-1251, so
// 127 of them take 254 bytes here and 127 in the record, which leaves exactly one byte of a
// 128-byte field for the terminator.
std::string RepeatText(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Every item type, enum entries with and without pictures, a range, flags and options.
void FillAllTypes(CAttributesCollection& a)
{
    // The name fills its record field to the last usable byte, and the section holds a backslash
    // path.
    a.Add("Раздел\\Подраздел", RepeatText("Я", 127).c_str(), OV_ATTR_STRING, 0, 0, "Длинное имя")->SetString("Строка", 0);
    a.Add("Общие", "short", OV_ATTR_SHORT, 0, 4)->SetInt(-123, 0);
    a.Add("Общие", "int", OV_ATTR_INT, 0, 0)->SetInt(123456, 0);
    a.Add("Общие", "float", OV_ATTR_FLOAT, 0, 0)->SetFloat(1.25f, 0);
    a.Add("Общие", "double", OV_ATTR_DOUBLE, 0, 0)->SetDouble(-2.5e10, 0);
    a.Add("Общие", "bool", OV_ATTR_BOOL, 0, 0)->SetInt(1, 0);
    Ckor_AttributeValue* e = a.Add("Общие", "enum", OV_ATTR_ENUM, 0, 2, "выбор");
    // The four entries mix 24-, 32- and 1-bit pictures with one entry that has none, so the reader
    // has to find each entry's start from the size of the one before.
    e->AddEnumValue(0, "первый", RecordPattern(13, 7, 24));
    e->AddEnumValue(1, "второй");
    e->AddEnumValue(2, "третий", RecordPattern(5, 3, 32));
    e->AddEnumValue(3, "1 бит", RecordPattern(9, 2, 1));
    e->SetInt(1, 0);
    Ckor_AttributeValue* r = a.Add("Общие", "range", OV_ATTR_RANGE, 0, 0);
    r->SetRangeData(-10, 10, 0);
    r->SetInt(5, 0);
    a.Add("Общие", "colour", OV_ATTR_COLOR, 0, 0)->SetInt(0x00336699, 0);
    // The bytes count 0, 1, 2 ... 67, so a value that is cut or moved shows in the comparison.
    uint8_t font[68];
    for (int i = 0; i < 68; ++i)
        font[i] = static_cast<uint8_t>(i);
    a.Add("Общие", "font", OV_ATTR_FONT, 0, 0)->SetData(font, sizeof(font), 0);
    a.Add("Общие", "path", OV_ATTR_PATH, 40, 0)->SetString("/home/пользователь", 0);
    // The title, rectangle and picture are given although the record doesn't carry them all: after
    // reading, the round trip test expects an empty title and no bitmap.
    a.Add("Общие", "button", OV_ATTR_BUTTON, 0, 0)->SetButton(1, "Кнопка", 7, 8, ov::RECT{1, 2, 3, 4}, 0, RecordPattern(2, 2, 24), 0);
    Ckor_AttributeValue* check = a.Add("Общие", "check", OV_ATTR_CHECK, 0, 0x100);
    // The item gets a value first and is emptied afterwards, so the empty state has to be carried
    // by the record and not by the absence of a SetInt call.
    check->SetInt(1, 0);
    check->Empty(0);
    a.Item("Общие", "int")->Enable(nullptr, 0);
    a.Add("", "untouched", OV_ATTR_INT, 0, 0);
    // 77 is not one of the named types, so the size of 5 bytes comes from the call and the value
    // travels as raw bytes.
    a.Add("", "custom", 77, 5, 0)->SetData("\x01\x02\x03\x04\x05", 5, 0);
}

// Walks both lists in step, so the order of the items must match as well as their content. Only
// the listed members are compared; button titles and pictures are not. A failed ASSERT ends this
// helper, not the test that called it.
void ExpectSameItems(const CAttributesCollection& a, const CAttributesCollection& b)
{
    ASSERT_EQ(a.GetItemsCount(), b.GetItemsCount());
    const CAttributeItem* x = a.Head();
    const CAttributeItem* y = b.Head();
    for (; x && y; x = x->m_next, y = y->m_next) {
        SCOPED_TRACE(x->m_name);
        EXPECT_EQ(x->m_section, y->m_section);
        EXPECT_EQ(x->m_name, y->m_name);
        EXPECT_EQ(x->m_description, y->m_description);
        EXPECT_EQ(x->m_type, y->m_type);
        EXPECT_EQ(x->m_options, y->m_options);
        EXPECT_EQ(x->m_value, y->m_value);
        EXPECT_EQ(x->m_rangeMin, y->m_rangeMin);
        EXPECT_EQ(x->m_rangeMax, y->m_rangeMax);
        EXPECT_EQ(x->m_empty, y->m_empty);
        EXPECT_EQ(x->m_enabled, y->m_enabled);
        EXPECT_EQ(x->m_persistent, y->m_persistent);
        // The sizes must agree before the loop, which uses one index for both lists of entries.
        ASSERT_EQ(x->m_enumValues.size(), y->m_enumValues.size());
        for (size_t i = 0; i < x->m_enumValues.size(); ++i) {
            EXPECT_EQ(x->m_enumValues[i].text, y->m_enumValues[i].text);
            EXPECT_EQ(x->m_enumValues[i].picture, y->m_enumValues[i].picture);
        }
    }
}

// Fixes the sizes the other tests count with: 8 bytes of header, then 552 for an int item, of
// which 4 are its value.
TEST(AttributesRecord, SizesOfEmptyAndPlainIntItems)
{
    CAttributesCollection a;
    std::vector<uint8_t> bytes = Record(a);
    // The total size 8 comes first, then the item count 0, both as four little-endian bytes.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{8, 0, 0, 0, 0, 0, 0, 0}));
    for (int n = 1; n <= 3; ++n) {
        a.Add(("i" + std::to_string(n)).c_str(), OV_ATTR_INT, 0, 0);
        EXPECT_EQ(a.GetSerializeSize(), 8 + 552 * n);
    }
    bytes = Record(a);
    // With three items the first field holds 1664 and the second holds 3.
    EXPECT_EQ(Peek<int32_t>(bytes, 0), 8 + 552 * 3);
    EXPECT_EQ(Peek<int32_t>(bytes, 4), 3);
    // Without a buffer nothing is written and the call just reports the size needed.
    EXPECT_EQ(a.Serialize(nullptr, 0, 0), 8 + 552 * 3);

    // The stored size, read back from a buffer.
    EXPECT_EQ(a.GetSerializeSize(bytes.data(), 1, bytes.size()), 8 + 552 * 3);
    // Three bytes can't hold the four-byte size field, so the answer is 0 and not a value read
    // past the end.
    EXPECT_EQ(a.GetSerializeSize(bytes.data(), 1, 3), 0);

    // An enum entry adds 260 bytes without a picture and 284 + h × r with one; the DIB rows of
    // a 13-pixel 24-bit row are 40 bytes.
    Ckor_AttributeValue* e = a.Add("e", OV_ATTR_ENUM, 0, 0);
    e->AddEnumValue(0, "a");
    e->AddEnumValue(1, "b", RecordPattern(13, 7, 24));
    // The enum item costs 552 like the int items, since its own value is also four bytes. In all:
    // 8 + 2208 + 260 + 284 + 280 = 3040.
    EXPECT_EQ(a.GetSerializeSize(), 8 + 552 * 4 + 260 + 284 + 7 * 40);

    // A buffer too small for the record is not written past.
    std::vector<uint8_t> small(100, 0xAB);
    // The vector has 100 bytes but only 99 are announced, so the last one is a guard: it must keep
    // its 0xAB.
    EXPECT_EQ(a.Serialize(small.data(), 0, 99), 0);
    EXPECT_EQ(small[99], 0xAB);
}

// Writes every type, reads the record into another collection and writes that again. Comparing the
// items shows which member went wrong, and comparing the bytes covers whatever the member list
// leaves out.
TEST(AttributesRecord, AllTypesRoundTripByteForByte)
{
    CAttributesCollection a;
    FillAllTypes(a);
    const std::vector<uint8_t> first = Record(a);

    CAttributesCollection b;
    b.Add("stale", OV_ATTR_INT, 0, 0);
    // Mode 1 reads and returns the number of bytes used. The cast is needed because the same
    // parameter is the target when writing. The old content is replaced, not added to, so the
    // stale item must be gone.
    ASSERT_EQ(b.Serialize(const_cast<uint8_t*>(first.data()), 1, first.size()), static_cast<int>(first.size()));
    EXPECT_EQ(b.Item("stale"), nullptr);
    ExpectSameItems(a, b);
    EXPECT_EQ(Record(b), first);

    // Read items belong to their new collection and carry default button values.
    Ckor_AttributeValue* button = b.Item("Общие", "button");
    EXPECT_EQ(button->GetInt(), 1);
    EXPECT_STREQ(button->GetButton()->GetTitle(), "");
    EXPECT_EQ(button->GetButton()->IsLayoutProp(), 1);
    EXPECT_EQ(button->GetButton()->GetHBitmap(), nullptr);
    EXPECT_EQ(b.Item("Общие", "enum")->GetAttributeEnumImagesPath(), nullptr);
    // The stored value is 1, and the text comes from the entry with that number, so the entries
    // must have been read back in order.
    EXPECT_EQ(b.Item("Общие", "enum")->GetString(), "второй");
    EXPECT_EQ(b.Item("Общие", "path")->GetString(), "/home/пользователь");
    EXPECT_EQ(b.Item(RepeatText("Я", 127).c_str())->GetString(), "Строка");
    EXPECT_EQ(b.GetItemsCount(0), 1);
}

// An item whose type keeps no value bytes (an unknown type stored with size 0) has an empty
// buffer, and so has its value in the record: nothing is copied, nothing is read past.
TEST(AttributesRecord, ItemsWithoutValueBytesRoundTrip)
{
    CAttributesCollection a;
    a.Add("", "nothing", 77, 0, 0);
    a.Add("", "after", OV_ATTR_INT, 0, 0)->SetInt(9, 0);
    const std::vector<uint8_t> bytes = Record(a);
    // An item without value bytes takes 548, four fewer than an int item.
    EXPECT_EQ(bytes.size(), 8u + 548 + 552);

    CAttributesCollection b;
    ASSERT_EQ(b.Serialize(const_cast<uint8_t*>(bytes.data()), 1, bytes.size()), static_cast<int>(bytes.size()));
    ExpectSameItems(a, b);
    EXPECT_EQ(b.Item("nothing")->GetSize(), 0u);
    // The item behind the empty one is read correctly only if the reader moved on by exactly zero
    // value bytes.
    EXPECT_EQ(b.Item("after")->GetInt(), 9);
}

// Cuts the section and name fields out of the raw record and has iconv decode them, so the
// encoding isn't judged by the code that wrote it.
TEST(AttributesRecord, TextFieldsAreWindows1251)
{
    if (!testfiles::HaveTool("iconv"))
        OV_PEER_MISSING() << "iconv is not installed";
    CAttributesCollection a;
    // Column 0 is the section and column 1 the name, in the order of the fields in the record, so
    // the field number below also picks the expected text.
    const std::string names[][2] = {
        {"Изображение\\Общие", "Размер блока изображения"},
        {"", RepeatText("Щ", 127)},
        {"Общие", "Временный каталог"},
        {"Latin\\Section", "Name"},
    };
    for (const auto& n : names)
        a.Add(n[0].c_str(), n[1].c_str(), OV_ATTR_INT, 0, 0);
    const std::vector<uint8_t> bytes = Record(a);
    ASSERT_EQ(bytes.size(), 8u + 552 * 4);

    testfiles::ScratchDir dir;
    for (size_t i = 0; i < 4; ++i) {
        for (int field = 0; field < 2; ++field) {
            // Eight bytes of header, 552 for each item before this one and 128 for each field: the
            // name of item 1 starts at 8 + 552 + 128 = 688.
            const uint8_t* p = bytes.data() + 8 + 552 * i + 128 * field;
            // Each field is terminated and zero-filled to its end.
            const size_t len = strnlen(reinterpret_cast<const char*>(p), 128);
            // strnlen gives 128 when it finds no zero, so this proves that the field is
            // terminated, even with a name of 127 letters.
            ASSERT_LT(len, 128u);
            for (size_t k = len; k < 128; ++k)
                ASSERT_EQ(p[k], 0);
            const std::string file = dir / ("f" + std::to_string(i) + std::to_string(field));
            // Only the text goes into the file, without the zero fill, which iconv would otherwise
            // pass on into the result. An empty section gives an empty file and an empty result.
            testfiles::WriteFile(file, p, len);
            std::string utf8;
            ASSERT_EQ(testfiles::Run("iconv -f CP1251 -t UTF-8 '" + file + "'", &utf8), 0);
            EXPECT_EQ(utf8, names[i][field]);
        }
    }
}

// Both records are valid although the collection wouldn't write them in this form; the reader has
// to convert them instead of refusing them.
TEST(AttributesRecord, LongerValueThanTheTypeIsCutAndOldRowSizesAreWidened)
{
    // An int item stored with 300 value bytes: the first four are kept, the rest skipped.
    CAttributesCollection wide;
    Ckor_AttributeValue* v = wide.Add("x", 99, 300, 0);
    std::vector<uint8_t> value(300);
    for (size_t i = 0; i < value.size(); ++i)
        value[i] = static_cast<uint8_t>(i + 1);
    v->SetData(value.data(), 300, 0);
    wide.Add("after", OV_ATTR_INT, 0, 0)->SetInt(42, 0);
    std::vector<uint8_t> bytes = Record(wide);
    // The item's texts take 128 + 128 + 256 = 512 bytes and the type follows them. Changing only
    // the type gives an int item that still announces 300 value bytes.
    Patch<uint32_t>(bytes, 8 + 512, OV_ATTR_INT);

    CAttributesCollection read;
    ASSERT_EQ(read.Serialize(bytes.data(), 1, bytes.size()), static_cast<int>(bytes.size()));
    ASSERT_EQ(read.Item("x")->GetSize(), 4u);
    // The value bytes count up from 1, so the four that are kept are 1, 2, 3, 4, which read
    // little-endian as 0x04030201.
    EXPECT_EQ(read.Item("x")->GetInt(), 0x04030201);
    // The next item is found only if the other 296 bytes were skipped.
    EXPECT_EQ(read.Item("after")->GetInt(), 42);
    // Once read, the item has its normal size, so a new record no longer contains the extra bytes.
    EXPECT_EQ(read.GetSerializeSize(), 8 + 552 * 2);

    // A picture stored with rows shorter than the DIB form (2-byte aligned: 14 bytes for 13
    // pixels of 8 bits) reads into 16-byte DIB rows with its bytes kept.
    std::vector<uint8_t> rec;
    // The record is put together field by field, because pictures made by DibPicture have their
    // rows padded to four bytes and so can't give the 14-byte rows needed here.
    ov::ByteWriter out(rec);
    const int32_t h = 2, r = 14;
    // Header, fixed part of the item, its value, one entry, picture header and pixel rows: 8 + 548
    // + 4 + 260 + 24 + 28 = 872.
    const int32_t total = 8 + 548 + 4 + 260 + 24 + h * r;
    out.I32(total);
    out.I32(1);
    out.WriteZeros(128);
    out.WriteFixedString("e", 128);
    out.WriteZeros(256);
    out.U32(OV_ATTR_ENUM);
    out.U32(4);
    out.U32(0);
    out.I32(0);
    out.I32(1);
    out.WriteFixedString("pic", 256);
    // The block size counts the 24-byte picture header and the rows, 52 here, but not its own four
    // bytes.
    out.I32(24 + h * r);
    out.I32(0);
    out.I32(13);
    out.I32(h);
    out.I32(r);
    out.U16(1);
    out.U16(8);
    out.U32(0);
    for (int i = 0; i < h * r; ++i)
        out.U8(static_cast<uint8_t>(100 + i));
    // Five closing words, 20 bytes, end the item; the fourth is 1 and the others are 0.
    for (int i = 0; i < 5; ++i)
        out.I32(i == 3 ? 1 : 0);
    // Compares the size added up by hand with what was written, so a slip in the fields above
    // isn't mistaken for a fault in the reader.
    ASSERT_EQ(rec.size(), static_cast<size_t>(total));
    CAttributesCollection old;
    ASSERT_EQ(old.Serialize(rec.data(), 1, rec.size()), total);
    const ov::DibPicture* p = old.Item("e")->GetEnumBitmap(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->RowBytes(), 16);
    // Row y starts at byte y × 14 of the stored data, so the first pixel of row 1 must be 114. The
    // 14th byte of a stored row is padding and isn't compared.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 13; ++x)
            EXPECT_EQ(p->Row(y)[x], static_cast<uint8_t>(100 + y * r + x));
}

// A reference record with an enum item (one entry with a 13 × 7 24-bit picture) and an int
// item; the offsets below name its fields.
struct Reference {
    CAttributesCollection source;
    std::vector<uint8_t> bytes;
    // The offsets are counted by hand from the layout and hold only for the items made in the
    // constructor: another picture size or value size in the first item moves all that follows it.
    static constexpr size_t kItem0 = 8;
    static constexpr size_t kValueSize0 = kItem0 + 516;
    static constexpr size_t kEntryCount0 = kItem0 + 528;
    // Past the entry count (4 bytes) and the entry's text (256) lies the word with the picture
    // block's size. The picture fields below are counted from that word, so each offset includes
    // its four bytes.
    static constexpr size_t kBlock = kEntryCount0 + 4 + 256;
    static constexpr size_t kWidth = kBlock + 8;
    static constexpr size_t kHeight = kBlock + 12;
    static constexpr size_t kRowBytes = kBlock + 16;
    static constexpr size_t kPlanes = kBlock + 20;
    static constexpr size_t kBits = kBlock + 22;
    // The size word, the 24-byte header, seven rows of 40 bytes and the 20 closing bytes lie
    // between the block and the next item: 796 + 328 = 1124.
    static constexpr size_t kItem1 = kBlock + 4 + 24 + 7 * 40 + 20;
    static constexpr size_t kValueSize1 = kItem1 + 516;

    Reference()
    {
        Ckor_AttributeValue* e = source.Add("S", "e", OV_ATTR_ENUM, 0, 0);
        e->AddEnumValue(0, "entry", RecordPattern(13, 7, 24));
        source.Add("S", "i", OV_ATTR_INT, 0, 0)->SetInt(5, 0);
        bytes = Record(source);
    }
};

// Each case damages a fresh copy of one good record and loads it into a collection that already
// holds an item. The result must be 0 and the collection must store to the same bytes as before,
// so nothing may be changed until the whole record has been checked.
TEST(AttributesRecord, MalformedRecordsAreRefusedAndChangeNothing)
{
    const Reference ref;
    // These checks tie the hand-counted offsets to the real record. If they were off, a case could
    // damage some other field and be refused for the wrong reason.
    ASSERT_EQ(ref.bytes.size(), Reference::kItem1 + 552);
    ASSERT_EQ(Peek<int32_t>(ref.bytes, Reference::kWidth), 13);
    ASSERT_EQ(Peek<int32_t>(ref.bytes, Reference::kRowBytes), 40);
    const int32_t total = static_cast<int32_t>(ref.bytes.size());

    // std::function is used because some of the lambdas capture total and so can't become plain
    // function pointers.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"item count past the end", [](auto& b) { Patch<int32_t>(b, 4, 3); }},
        {"huge item count", [](auto& b) { Patch<int32_t>(b, 4, 0x7FFFFFFF); }},
        {"negative item count", [](auto& b) { Patch<int32_t>(b, 4, -1); }},
        {"fewer items than the size says", [](auto& b) { Patch<int32_t>(b, 4, 1); }},
        {"total larger than the buffer", [&](auto& b) { Patch<int32_t>(b, 0, total + 1); }},
        {"total smaller than the items", [&](auto& b) { Patch<int32_t>(b, 0, total - 1); }},
        {"total below the header", [](auto& b) { Patch<int32_t>(b, 0, 4); }},
        {"negative total", [](auto& b) { Patch<int32_t>(b, 0, -8); }},
        {"trailing bytes inside the total", [&](auto& b) {
             // The total grows along with the buffer, so the four extra bytes count as part of the
             // record and only the check for leftover bytes can catch them.
             b.resize(b.size() + 4);
             Patch<int32_t>(b, 0, total + 4);
         }},
        {"value size past the end", [](auto& b) { Patch<uint32_t>(b, Reference::kValueSize1, 0xFFFFFFF0u); }},
        {"value size shifting the fields", [](auto& b) { Patch<uint32_t>(b, Reference::kValueSize0, 300); }},
        {"entry count past the end", [](auto& b) { Patch<int32_t>(b, Reference::kEntryCount0, 1000); }},
        {"negative entry count", [](auto& b) { Patch<int32_t>(b, Reference::kEntryCount0, -1); }},
        {"picture block below its header", [](auto& b) { Patch<int32_t>(b, Reference::kBlock, 10); }},
        {"negative picture block", [](auto& b) { Patch<int32_t>(b, Reference::kBlock, -5); }},
        {"picture block not 24 + h × r", [](auto& b) { Patch<int32_t>(b, Reference::kBlock, 24 + 7 * 40 + 1); }},
        {"h × r past the end", [](auto& b) {
             // Height and block size are changed together, so the rule block = 24 + h × r still
             // holds (24 + 4000) and the record has to be refused for running past its end.
             Patch<int32_t>(b, Reference::kHeight, 100);
             Patch<int32_t>(b, Reference::kBlock, 24 + 100 * 40);
         }},
        {"huge height", [](auto& b) { Patch<int32_t>(b, Reference::kHeight, 0x7FFFFFFF); }},
        {"negative height", [](auto& b) { Patch<int32_t>(b, Reference::kHeight, -7); }},
        {"rows shorter than the width needs", [](auto& b) {
             // The block size again agrees with the rows; what is wrong is that 13 pixels of 24
             // bits need 39 bytes and a row offers 3.
             Patch<int32_t>(b, Reference::kRowBytes, 3);
             Patch<int32_t>(b, Reference::kBlock, 24 + 7 * 3);
         }},
        {"huge row bytes", [](auto& b) { Patch<int32_t>(b, Reference::kRowBytes, 0x40000000); }},
        {"zero width", [](auto& b) { Patch<int32_t>(b, Reference::kWidth, 0); }},
        {"width beyond the rows", [](auto& b) { Patch<int32_t>(b, Reference::kWidth, 14); }},
        {"bit count 7", [](auto& b) { Patch<uint16_t>(b, Reference::kBits, 7); }},
        {"two planes", [](auto& b) { Patch<uint16_t>(b, Reference::kPlanes, 2); }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = ref.bytes;
        c.damage(bad);
        CAttributesCollection target;
        target.Add("keep", OV_ATTR_INT, 0, 0)->SetInt(9, 0);
        // Taken from the target itself for each case, with the value 9 in it, so a lost item, an
        // added one or a changed value would all show.
        const std::vector<uint8_t> before = Record(target);
        EXPECT_EQ(target.Serialize(bad.data(), 1, bad.size()), 0);
        EXPECT_EQ(Record(target), before);
    }
}

// Cuts a record with every kind of item at each possible length, so the end of the data falls once
// inside every field, picture row and count.
TEST(AttributesRecord, EveryTruncationIsRefused)
{
    CAttributesCollection a;
    FillAllTypes(a);
    const std::vector<uint8_t> full = Record(a);
    // One target serves for all lengths, so a change made by any of the refused loads would still
    // be there in the single comparison after the loop.
    CAttributesCollection target;
    target.Add("keep", OV_ATTR_INT, 0, 0);
    const std::vector<uint8_t> before = Record(target);
    for (size_t len = 0; len < full.size(); ++len) {
        // Copy into a buffer of exactly that length, so a read past it is caught.
        std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
        cut.reserve(1);   // a real buffer even for length 0
        // ASSERT stops at the first length that is accepted; the loop runs over thousands of
        // lengths and would otherwise repeat the same message.
        ASSERT_EQ(target.Serialize(cut.data(), 1, cut.size()), 0) << "length " << len;
    }
    EXPECT_EQ(Record(target), before);
    std::vector<uint8_t> whole = full;
    // The uncut record is accepted by the same target, which shows that the refusals came from the
    // missing bytes alone.
    EXPECT_EQ(target.Serialize(whole.data(), 1, whole.size()), static_cast<int>(full.size()));
}

}  // namespace
