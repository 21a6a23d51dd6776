// Attribute collections: lookups, adding and removing, value conversions, enum entries, the
// change callback, copying and the layer-object property set.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/AttributesCollection.h"
#include "registry/FunctionsList.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "platform/StringTable.h"

namespace {

// The texts are held as std::string copies, so a record stays readable after the item that was
// reported has been removed or its collection has gone.
struct CallbackCall {
    Ckor_Attributes* collection;
    std::string section;
    std::string name;
    intptr_t user;
    int notify;
};

// The callback is a plain function with no access to the fixture, so its records go to a
// namespace-level vector that the tests read back. It outlives a single test.
std::vector<CallbackCall> g_calls;

// Constructing a std::string from a null pointer is undefined behaviour, so this recorder relies
// on getting real text for both names, also for an item without a section.
void RecordCall(Ckor_Attributes* collection, const char* section, const char* name, intptr_t user, int notify)
{
    g_calls.push_back({collection, section, name, user, notify});
}

// GoogleTest builds a new fixture object for each test, so attrs starts with no items and no
// callback, and item positions can be counted from 0.
class AttributesTest : public ::testing::Test {
protected:
    // The records are not part of the fixture object, so without this a test would also count the
    // calls left by the one before it.
    void SetUp() override { g_calls.clear(); }
    CAttributesCollection attrs;
};

// The count applies to whole copies of the string, not bytes: 200 copies of a Cyrillic letter are
// 400 bytes in UTF-8. A count of zero or less gives an empty string.
std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Counts the bytes that begin a character by leaving out UTF-8 continuation bytes, whose top two
// bits are 10. "Пр" is D0 9F D1 80: only D0 and D1 count, so the result is 2.
size_t CountChars(const std::string& utf8)
{
    size_t n = 0;
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

TEST_F(AttributesTest, ObjectBaseHasAttributesClassId)
{
    EXPECT_EQ(attrs.GetClassID(), OV_CLASS_ATTRIBUTES);
    EXPECT_TRUE(COV_Object::IsValidObject(&attrs, 120));
}

TEST_F(AttributesTest, LookupsCompareExactlyAndWalkSections)
{
    // The order of these five calls fixes the list positions 0 to 4 that the index checks below
    // rely on. "Видимость" is added twice, with different types, so that a type check tells which
    // of the two was found.
    attrs.Add("Видимость", OV_ATTR_BOOL, 0, 0);
    attrs.Add("Общие", "Временный каталог", OV_ATTR_PATH, 0, 0);
    attrs.Add("Изображение\\Общие", "Размер блока изображения", OV_ATTR_INT, 0, 0);
    attrs.Add("Общие", "Видимость", OV_ATTR_INT, 0, 0);
    attrs.Add("Общие", "Язык", OV_ATTR_STRING, 0, 0);

    // By name alone: the first of that name in any section; case counts.
    ASSERT_NE(attrs.Item("Видимость"), nullptr);
    EXPECT_EQ(attrs.Item("Видимость")->GetType(), OV_ATTR_BOOL);
    EXPECT_EQ(attrs.Item("видимость"), nullptr);
    EXPECT_EQ(attrs.Item("Временный каталог")->GetType(), OV_ATTR_PATH);
    // The result is a position, so 0 is a hit and -1 the miss. FindAttribute below answers 1 for
    // found and 0 for missing, so the two results cannot be tested in the same way.
    EXPECT_EQ(attrs.GetAttributeNumber("Видимость"), 0);
    EXPECT_EQ(attrs.GetAttributeNumber("Нет"), -1);

    EXPECT_EQ(attrs.Item("Общие", "Видимость")->GetType(), OV_ATTR_INT);
    EXPECT_EQ(attrs.Item("общие", "Видимость"), nullptr);
    EXPECT_EQ(attrs.FindAttribute("Общие", "Язык"), 1);
    // Only the last part of the section path differs in case here, which is enough to miss: the
    // path is compared as a whole and exactly.
    EXPECT_EQ(attrs.FindAttribute("Изображение\\общие", "Размер блока изображения"), 0);
    EXPECT_EQ(attrs.FindAttribute("Язык"), 1);
    // A leading part of a name does not match; the full "Язык" is needed.
    EXPECT_EQ(attrs.FindAttribute("Язы"), 0);

    // Positions in the whole list and within a section.
    EXPECT_STREQ(attrs.Item(2)->GetName(), "Размер блока изображения");
    EXPECT_EQ(attrs.Item(5), nullptr);
    EXPECT_EQ(attrs.Item(-1), nullptr);
    // The index counts within the section. "Общие" holds list positions 1, 3 and 4, so its index 1
    // is the item at list position 3.
    EXPECT_STREQ(attrs.Item("Общие", 1)->GetName(), "Видимость");
    EXPECT_EQ(attrs.Item("Общие", 3), nullptr);
    // The number returned is again relative to the section: "Язык" is at list position 4 but is
    // the third item of "Общие", hence 2.
    EXPECT_EQ(attrs.GetAttributeNumber("Общие", "Язык"), 2);
    EXPECT_EQ(attrs.GetAttributeNumber("Общие", "Размер блока изображения"), -1);
    EXPECT_STREQ(attrs.Item("", 0)->GetName(), "Видимость");

    // Walking.
    std::vector<std::string> names;
    // The walk has to step over list position 2, which belongs to another section, and still reach
    // positions 3 and 4.
    for (auto* it = attrs.GetFirstItem("Общие"); it; it = attrs.GetNextItem("Общие", it))
        names.push_back(it->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"Временный каталог", "Видимость", "Язык"}));
    int all = 0;
    for (auto* it = attrs.GetFirstItem(); it; it = attrs.GetNextItem(it))
        ++all;
    EXPECT_EQ(all, 5);
    // A null current item ends the walk; it does not start again from the first item.
    EXPECT_EQ(attrs.GetNextItem(nullptr), nullptr);
    EXPECT_EQ(attrs.GetNextItem("Общие", nullptr), nullptr);
    EXPECT_EQ(attrs.GetFirstItem("Нет"), nullptr);

    EXPECT_EQ(attrs.GetItemsCount(), 5);
    EXPECT_EQ(attrs.GetItemsCount("Общие"), 3);
    EXPECT_EQ(attrs.GetItemsCount(""), 1);
    // An integer argument selects items by persistence and not by section. None of the five is a
    // stored button, so 1 counts them all and 0 counts none.
    EXPECT_EQ(attrs.GetItemsCount(1), 5);
    EXPECT_EQ(attrs.GetItemsCount(0), 0);
}

// Types with a fixed width ignore the requested size, so a double asked for 100 bytes gets 8.
// String and path take the request, with 256 for a string given 0. Type numbers outside the known
// ones keep exactly what was asked, even zero bytes.
TEST_F(AttributesTest, AddSizesValueByTypeAndKeepsExistingItems)
{
    struct Case {
        uint32_t type;
        uint32_t size;
        uint32_t expected;
    } cases[] = {
        {OV_ATTR_FONT, 0, 68}, {OV_ATTR_STRING, 0, 256}, {OV_ATTR_PATH, 64, 64}, {OV_ATTR_DOUBLE, 100, 8},
        {OV_ATTR_SHORT, 9, 2}, {OV_ATTR_INT, 0, 4}, {OV_ATTR_ENUM, 12, 4}, {OV_ATTR_CHECK, 1, 4},
        {0, 7, 7}, {99, 16, 16}, {14, 0, 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Names must differ, because adding a name that exists returns the old item, and the case
        // would then check the size of an earlier one.
        const std::string name = "item" + std::to_string(i++);
        Ckor_AttributeValue* v = attrs.Add(name.c_str(), c.type, c.size, 0);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->GetSize(), c.expected) << "type " << c.type << " size " << c.size;
        const auto* bytes = static_cast<const uint8_t*>(v->GetData());
        // With a size of 0 the loop body does not run, so the data pointer of such an item is not
        // read.
        for (uint32_t b = 0; b < v->GetSize(); ++b)
            ASSERT_EQ(bytes[b], 0);
        // Emptiness is a separate flag and not a test for zero bytes: a new item is empty until a
        // value is stored, and storing 0 also ends that state.
        EXPECT_EQ(v->IsEmpty(), 1);
        EXPECT_EQ(v->IsEnabled(), 1);
        EXPECT_STREQ(v->GetSectionName(), "");
    }

    Ckor_AttributeValue* first = attrs.Add("S", "N", OV_ATTR_INT, 0, 0, "описание");
    EXPECT_STREQ(first->GetDescription(), "описание");
    // Adding an existing section and name hands back the item untouched. The new type, size,
    // options and description are dropped, so a caller must not assume that the item has the type
    // it asked for.
    EXPECT_EQ(attrs.Add("S", "N", OV_ATTR_STRING, 300, 6, "другое"), first);
    EXPECT_EQ(first->GetType(), OV_ATTR_INT);
    EXPECT_EQ(first->GetOptions(), 0u);
    EXPECT_STREQ(first->GetDescription(), "описание");
    // The first form finds the name in any section.
    EXPECT_EQ(attrs.Add("N", OV_ATTR_STRING, 0, 0), first);
    // An item cannot exist without a name. Both an empty and a null name give a null result, which
    // callers have to check before using the item.
    EXPECT_EQ(attrs.Add("", OV_ATTR_INT, 0, 0), nullptr);
    EXPECT_EQ(attrs.Add(nullptr, OV_ATTR_INT, 0, 0), nullptr);
}

TEST_F(AttributesTest, RemoveKeepsFixedItems)
{
    // Hidden is combined with fixed here and stands alone on the next item. That one can be
    // removed, so it is the fixed bit that blocks removal.
    attrs.Add("fixed", OV_ATTR_INT, 0, OV_ATTR_OPTION_FIXED | OV_ATTR_OPTION_HIDDEN);
    attrs.Add("A", "plain", OV_ATTR_INT, 0, OV_ATTR_OPTION_HIDDEN);
    attrs.Add("B", "plain", OV_ATTR_INT, 0, 0);
    attrs.Add("last", OV_ATTR_INT, 0, 0);

    EXPECT_EQ(attrs.Remove("fixed"), 0);
    EXPECT_NE(attrs.Item("fixed"), nullptr);
    EXPECT_EQ(attrs.Remove("nothing"), 0);
    // Two items are called "plain". Naming the section takes the one in "B" and leaves the one in
    // "A" for the removal by name alone that follows.
    EXPECT_EQ(attrs.Remove("B", "plain"), 1);
    EXPECT_EQ(attrs.Item("B", "plain"), nullptr);
    EXPECT_EQ(attrs.Remove("plain"), 1);
    EXPECT_EQ(attrs.Item("plain"), nullptr);
    EXPECT_EQ(attrs.Remove("last"), 1);
    // The tail moved back: a new item lands after the remaining one.
    attrs.Add("new", OV_ATTR_INT, 0, 0);
    // Four items were added, three removed and one added again, which leaves "fixed" at position 0
    // and "new" at position 1.
    EXPECT_EQ(attrs.GetItemsCount(), 2);
    EXPECT_STREQ(attrs.Item(1)->GetName(), "new");
}

// One setter call on a fresh item of a type, then what the getters give.
TEST_F(AttributesTest, ConversionsFollowTheItemType)
{
    enum Setter { Int, Double, String };
    // Numbers are cut to the item's width, so 70000 in a short becomes 70000 - 65536 = 4464, while
    // a double too large for an int stops at 2147483647. Fractions are dropped toward zero, -2.9
    // giving -2. Text may use a comma as decimal sign. For a bool only the exact text "TRUE"
    // counts as true.
    struct Case {
        uint32_t type;
        Setter setter;
        // Only one of the next three fields is used in a case, the one that its setter names; the
        // other two are fillers.
        int i;
        double d;
        const char* s;
        // This also gives the expected GetBool result, because a bool is returned as the stored
        // number and not reduced to 0 or 1: a check item set to 5 returns 5.
        int getInt;
        double getDouble;
        // Floating types print with six decimals. Bool, check and button items print TRUE or
        // FALSE, whatever the non-zero number is.
        const char* getString;
    } cases[] = {
        {OV_ATTR_STRING, Int, 42, 0, nullptr, 42, 42, "42"},
        {OV_ATTR_STRING, Double, 0, 1.5, nullptr, 1, 1.5, "1.500000"},
        {OV_ATTR_STRING, String, 0, 0, "12abc", 12, 12, "12abc"},
        {OV_ATTR_SHORT, Int, 70000, 0, nullptr, 4464, 4464, "4464"},
        {OV_ATTR_SHORT, Int, -1, 0, nullptr, -1, -1, "-1"},
        {OV_ATTR_SHORT, Double, 0, -2.9, nullptr, -2, -2, "-2"},
        {OV_ATTR_SHORT, String, 0, 0, "123", 123, 123, "123"},
        {OV_ATTR_INT, Double, 0, -2.9, nullptr, -2, -2, "-2"},
        {OV_ATTR_INT, Double, 0, 1e12, nullptr, 2147483647, 2147483647.0, "2147483647"},
        {OV_ATTR_INT, String, 0, 0, " 77x", 77, 77, "77"},
        {OV_ATTR_COLOR, Int, 0x00FF8040, 0, nullptr, 0x00FF8040, 0x00FF8040, "16744512"},
        {OV_ATTR_FLOAT, Int, 3, 0, nullptr, 3, 3, "3.000000"},
        {OV_ATTR_FLOAT, String, 0, 0, "0,5", 0, 0.5, "0.500000"},
        {OV_ATTR_DOUBLE, Double, 0, -7.75, nullptr, -7, -7.75, "-7.750000"},
        {OV_ATTR_DOUBLE, String, 0, 0, "2,25", 2, 2.25, "2.250000"},
        {OV_ATTR_BOOL, String, 0, 0, "TRUE", 1, 1, "TRUE"},
        {OV_ATTR_BOOL, String, 0, 0, "True", 0, 0, "FALSE"},
        {OV_ATTR_BOOL, String, 0, 0, "true", 0, 0, "FALSE"},
        {OV_ATTR_CHECK, Int, 5, 0, nullptr, 5, 5, "TRUE"},
        {OV_ATTR_BUTTON, Double, 0, 2.7, nullptr, 2, 2, "TRUE"},
        {OV_ATTR_PATH, String, 0, 0, "/tmp/папка", 0, 0, "/tmp/папка"},
        {OV_ATTR_PATH, Int, 5, 0, nullptr, 0, 0, ""},
        {OV_ATTR_FONT, Int, 5, 0, nullptr, 0, 0, " (0)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(n));
        const std::string name = "v" + std::to_string(n++);
        // A size of 0 lets the type choose its own width, so the text cases have 256 bytes and are
        // not cut.
        Ckor_AttributeValue* v = attrs.Add(name.c_str(), c.type, 0, 0);
        switch (c.setter) {
        case Int:
            v->SetInt(c.i, 0);
            break;
        case Double:
            v->SetDouble(c.d, 0);
            break;
        case String:
            v->SetString(c.s, 0);
            break;
        }
        // This holds even where the setter could not store anything, as with a number given to a
        // path or font item: the call still ends the empty state.
        EXPECT_EQ(v->IsEmpty(), 0);
        EXPECT_EQ(v->GetInt(), c.getInt);
        EXPECT_EQ(v->GetBool(), c.getInt);
        EXPECT_DOUBLE_EQ(v->GetDouble(), c.getDouble);
        EXPECT_FLOAT_EQ(v->GetFloat(), static_cast<float>(c.getDouble));
        // The small getter keeps the low 16 bits of the int result. For 2147483647 these are
        // 0xFFFF, so it returns -1.
        EXPECT_EQ(v->GetSmallInt(), static_cast<int16_t>(c.getInt & 0xFFFF));
        EXPECT_EQ(v->GetString(), c.getString);
    }
}

TEST_F(AttributesTest, RangeItemsClampNumbersButNotText)
{
    Ckor_AttributeValue* v = attrs.Add("Непрозрачность", OV_ATTR_RANGE, 4, 0);
    v->SetRangeData(0, 100, 0);
    // Neither start value is a limit that was set, so a call that reported success without writing
    // would be noticed.
    int lo = -1, hi = -1;
    EXPECT_EQ(v->GetRangeData(&lo, &hi), 1);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    // Both output pointers are required; with one missing the call answers 0.
    EXPECT_EQ(v->GetRangeData(&lo, nullptr), 0);

    struct Case {
        int set;
        int expected;
    } ints[] = {{150, 100}, {-5, 0}, {0, 0}, {100, 100}, {57, 57}};
    for (const Case& c : ints) {
        v->SetInt(c.set, 0);
        EXPECT_EQ(v->GetInt(), c.expected) << c.set;
    }
    // Doubles go through the same limits as ints: 250.0 becomes 100, while 50.9 lies inside the
    // range and only loses its fraction.
    v->SetDouble(250.0, 0);
    EXPECT_EQ(v->GetInt(), 100);
    v->SetDouble(50.9, 0);
    EXPECT_EQ(v->GetInt(), 50);
    // Text is converted and stored without the limits, so a range item can hold a number above its
    // maximum. Code that reads the value cannot take the limits for granted.
    v->SetString("150", 0);
    EXPECT_EQ(v->GetInt(), 150);
    EXPECT_EQ(v->GetString(), "150");

    // A range whose maximum is not above its minimum holds the minimum.
    v->SetRangeData(10, 10, 0);
    v->SetInt(50, 0);
    EXPECT_EQ(v->GetInt(), 10);

    Ckor_AttributeValue* plain = attrs.Add("int", OV_ATTR_INT, 0, 0);
    // On an item that is not a range the limits are ignored, and the item stays empty, unlike
    // after a value setter.
    plain->SetRangeData(0, 5, 0);
    EXPECT_EQ(plain->GetRangeData(&lo, &hi), 0);
    EXPECT_EQ(plain->IsEmpty(), 1);
}

TEST_F(AttributesTest, FontValueTakesNoNumbersAndShowsFaceAndPoints)
{
    attrs.SetCallbackProc(RecordCall, 7);
    Ckor_AttributeValue* v = attrs.Add("Шрифт", OV_ATTR_FONT, 0, 0);
    uint8_t font[68] = {};
    const int32_t height = -16;   // 16 pixels at 96 per inch: 12 points
    // The height is read from byte 4 and the face name from byte 32 of the block. Copying bytes
    // avoids writing an int through a byte pointer.
    std::memcpy(font + 4, &height, 4);
    // Only the five letters are copied; the zero that ends the name comes from the cleared array.
    std::memcpy(font + 32, "Arial", 5);
    v->SetData(font, sizeof(font), 3);
    EXPECT_EQ(v->GetString(), "Arial (12)");

    // Drops the record made by SetData above, so that the indexes below match the four calls that
    // follow.
    g_calls.clear();
    // Neither emptying nor the three setters change a font's bytes or its empty state, but each
    // still reports to the callback. A notification therefore does not prove that the value has
    // changed.
    v->Empty(0);
    v->SetInt(5, 4);
    v->SetDouble(5.5, 0);
    v->SetString("Times", 0);
    EXPECT_EQ(std::memcmp(v->GetData(), font, sizeof(font)), 0);
    EXPECT_EQ(v->IsEmpty(), 0);
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_EQ(g_calls[1].notify, 4);
    EXPECT_EQ(v->GetInt(), 0);
    EXPECT_EQ(v->GetDouble(), 0.0);
}

TEST_F(AttributesTest, GetStringFillsAndCutsTheCallersBuffer)
{
    Ckor_AttributeValue* s = attrs.Add("s", OV_ATTR_STRING, 0, 0);
    s->SetString("Привет", 0);
    char buffer[8];
    std::memset(buffer, 'x', sizeof(buffer));
    // The size includes the final zero. "Пр" takes 4 of the 5 bytes and a third letter would need
    // 6, so it is left out whole and not split. The rest of the 6 bytes is filled with zeros, and
    // byte 6 is outside the size and stays as it was.
    s->GetString(buffer, 6);   // room for 5 bytes: two Cyrillic letters
    EXPECT_STREQ(buffer, "Пр");
    EXPECT_EQ(buffer[5], 0);
    EXPECT_EQ(buffer[6], 'x');

    Ckor_AttributeValue* odd = attrs.Add("odd", 99, 16, 0);
    // An item of an unknown type accepts neither numbers nor text, so the whole buffer comes back
    // as zeros and the number as 0.
    odd->SetInt(5, 0);
    odd->SetString("abc", 0);
    std::memset(buffer, 'x', sizeof(buffer));
    odd->GetString(buffer, sizeof(buffer));
    for (char c : buffer)
        EXPECT_EQ(c, 0);
    EXPECT_EQ(odd->GetInt(), 0);

    Ckor_AttributeValue* e = attrs.Add("e", OV_ATTR_ENUM, 0, 0);
    e->AddEnumValue(0, "один");
    // Only entry 0 exists, so selection 3 has no text. The getter then clears the full buffer and
    // leaves none of the caller's old bytes.
    e->SetInt(3, 0);
    std::memset(buffer, 'x', sizeof(buffer));
    e->GetString(buffer, sizeof(buffer));
    for (char c : buffer)
        EXPECT_EQ(c, 0);
}

TEST_F(AttributesTest, FixedFieldsAndTextValuesAreCutAtCharacterBoundaries)
{
    const std::string longName = Repeat("Ж", 200);
    Ckor_AttributeValue* v = attrs.Add(longName.c_str(), longName.c_str(), OV_ATTR_STRING, 8, 0,
        Repeat("д", 300).c_str());
    // The limits count characters and not UTF-8 bytes: 127 of these letters are 254 bytes as
    // returned here. The description has a larger limit than the name and section.
    EXPECT_EQ(CountChars(v->GetName()), 127u);
    EXPECT_EQ(CountChars(v->GetSectionName()), 127u);
    EXPECT_EQ(CountChars(v->GetDescription()), 255u);
    EXPECT_EQ(std::string(v->GetName()), Repeat("Ж", 127));
    // The same over-long texts find the item again instead of adding another.
    EXPECT_EQ(attrs.Add(longName.c_str(), longName.c_str(), OV_ATTR_STRING, 8, 0), v);
    EXPECT_EQ(attrs.GetItemsCount(), 1);

    // An 8-byte value holds 7 single-byte characters and a terminating zero.
    v->SetString("Привет мир", 0);
    EXPECT_EQ(v->GetString(), "Привет ");
    const auto* bytes = static_cast<const uint8_t*>(v->GetData());
    EXPECT_EQ(bytes[0], 0xCF);   // "П" in Windows-1251
    EXPECT_EQ(bytes[7], 0);

    Ckor_AttributeValue* small = attrs.Add("small", OV_ATTR_STRING, 4, 0);
    // Four bytes leave room for three characters and the zero, so numbers written as text are cut
    // too: "12345" becomes "123" and "2.500000" becomes "2.5".
    small->SetInt(12345, 0);
    EXPECT_EQ(small->GetString(), "123");
    small->SetDouble(2.5, 0);
    EXPECT_EQ(small->GetString(), "2.5");

    // A value without a terminating zero (raw bytes) reads up to the buffer's end only.
    small->SetData("ABCDEFGH", 8, 0);
    EXPECT_EQ(small->GetString(), "ABCD");
    EXPECT_EQ(small->GetInt(), 0);

    Ckor_AttributeValue* e = attrs.Add("e", OV_ATTR_ENUM, 0, 0);
    e->AddEnumValue(0, Repeat("я", 300).c_str());
    EXPECT_EQ(CountChars(e->GetEnumString(0)), 255u);

    Ckor_AttributeValue* b = attrs.Add("b", OV_ATTR_BUTTON, 0, 0);
    b->SetButton(1, Repeat("К", 200).c_str(), 0, 0, ov::RECT{}, 0, {}, 0);
    EXPECT_EQ(CountChars(b->GetButton()->GetTitle()), 127u);
}

TEST_F(AttributesTest, EnumEntriesInsertSelectAndKeepPictures)
{
    Ckor_AttributeValue* e = attrs.Add("Режим", OV_ATTR_ENUM, 0, 0);
    EXPECT_EQ(e->AddEnumValue(0, "b"), 1);
    // Inserting at 0 moves the existing "b" to index 1, so an index is a position at the time of
    // the call and not a lasting key.
    EXPECT_EQ(e->AddEnumValue(0, "a"), 1);
    EXPECT_EQ(e->AddEnumValue(4, "e", ov::DibPicture::Create(3, 2, 24)), 1);   // fills 2 and 3 with empty entries
    // The list was a, b, two empty entries and e. Inserting at 2 moves the last three up by one,
    // which makes six and puts "e" with its picture at index 5.
    EXPECT_EQ(e->AddEnumValue(2, "b"), 1);
    ASSERT_EQ(e->GetEnumValuesCount(), 6u);
    const char* expected[] = {"a", "b", "b", "", "", "e"};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_STREQ(e->GetEnumString(i), expected[i]);
    EXPECT_EQ(e->GetEnumString(6), nullptr);
    // Null means an entry without a picture as well as an index past the end, so it cannot be used
    // to find the end of the list.
    EXPECT_EQ(e->GetEnumBitmap(0), nullptr);
    ASSERT_NE(e->GetEnumBitmap(5), nullptr);
    EXPECT_EQ(e->GetEnumBitmap(5)->Width(), 3);
    EXPECT_EQ(e->GetEnumBitmap(6), nullptr);

    e->SetString("b", 0);
    EXPECT_EQ(e->GetEnumSel(), 2);   // the last entry of that text
    // Text that matches no entry leaves the selection as it was.
    e->SetString("zzz", 0);
    EXPECT_EQ(e->GetEnumSel(), 2);
    e->SetEnumSel(5, 0);
    EXPECT_EQ(e->GetString(), "e");
    e->SetEnumSel(40, 0);   // not compared with the count
    EXPECT_EQ(e->GetEnumSel(), 40);
    EXPECT_EQ(e->GetString(), "");

    e->ClearEnumValues();
    EXPECT_EQ(e->GetEnumValuesCount(), 0u);

    Ckor_AttributeValue* i = attrs.Add("int", OV_ATTR_INT, 0, 0);
    EXPECT_EQ(i->AddEnumValue(0, "x"), 0);
    EXPECT_EQ(i->GetEnumValuesCount(), 0u);
    EXPECT_EQ(i->GetEnumString(0), nullptr);
    EXPECT_EQ(i->GetAttributeEnumImagesPath(), nullptr);

    // The path item is found by the enum's own name followed by "_path". The section has to match
    // as well: the enum added in "S" below finds nothing, although this item outside "S" has the
    // right name.
    Ckor_AttributeValue* path = attrs.Add("Режим_path", OV_ATTR_PATH, 0, 0);
    EXPECT_EQ(e->GetAttributeEnumImagesPath(), path);
    attrs.Add("S", "Режим", OV_ATTR_ENUM, 0, 0);
    EXPECT_EQ(attrs.Item("S", "Режим")->GetAttributeEnumImagesPath(), nullptr);
}

TEST_F(AttributesTest, SortOrdersEntriesByTheirStoredBytes)
{
    // Comparing bytes puts capitals before small letters, "B" (0x42) before "a" (0x61), and Latin
    // before Cyrillic. An entry that is a prefix of another comes first in ascending order.
    struct Case {
        std::vector<std::string> in;
        int ascending;
        std::vector<std::string> out;
    } cases[] = {
        {{"b", "a", "c"}, 1, {"a", "b", "c"}},
        {{"a", "B"}, 1, {"B", "a"}},
        {{"a", "b", "c"}, 0, {"c", "b", "a"}},
        {{"ab", "a", ""}, 1, {"", "a", "ab"}},
        // Windows-1251 puts "ё" (0xB8) before "я" (0xFF); UTF-8 bytes would not.
        {{"я", "ё", "а"}, 1, {"ё", "а", "я"}},
        {{"Ж", "z", "A"}, 1, {"A", "z", "Ж"}},
    };
    for (const Case& c : cases) {
        // A new collection is needed for each case, since adding "e" again to a shared one would
        // return the old enum with its entries still in it.
        CAttributesCollection local;
        Ckor_AttributeValue* e = local.Add("e", OV_ATTR_ENUM, 0, 0);
        for (size_t i = 0; i < c.in.size(); ++i)
            e->AddEnumValue(static_cast<uint32_t>(i), c.in[i].c_str(), ov::DibPicture::Create(static_cast<int32_t>(i) + 1, 1, 8));
        // The selection is an index, and sorting does not move it along with its text. In the
        // first case index 1 is "a" before the sort and "b" after it.
        e->SetInt(1, 0);
        EXPECT_EQ(e->SortEnumValueByName(c.ascending), 1);
        for (size_t i = 0; i < c.out.size(); ++i) {
            EXPECT_EQ(e->GetEnumString(static_cast<uint32_t>(i)), c.out[i]);
            // Each picture travels with its text.
            const size_t from = std::find(c.in.begin(), c.in.end(), c.out[i]) - c.in.begin();
            // A picture's width is its original index plus one, which identifies it after sorting.
            // In the first case "a" came from index 1, so its picture must be 2 wide.
            EXPECT_EQ(e->GetEnumBitmap(static_cast<uint32_t>(i))->Width(), static_cast<int32_t>(from) + 1);
        }
        EXPECT_EQ(e->GetEnumSel(), 1);
    }
}

TEST_F(AttributesTest, EverySetterCallsTheCallbackWithItsNotify)
{
    attrs.SetCallbackProc(RecordCall, 99);
    Ckor_AttributeValue* v = attrs.Add("Сек", "Имя", OV_ATTR_RANGE, 0, 0);
    Ckor_AttributeValue* b = attrs.Add("Сек", "Кнопка", OV_ATTR_BUTTON, 0, 0);
    EXPECT_TRUE(g_calls.empty());   // adding is silent

    // The notify values run from 1 to 11 in call order, so record i must hold i + 1. A missing,
    // doubled or swapped notification breaks the match.
    v->SetSmallInt(1, 1);
    v->SetInt(2, 2);
    v->SetBool(3, 3);
    v->SetFloat(4.0f, 4);
    v->SetDouble(5.0, 5);
    v->SetString("6", 6);
    v->SetData("\x07\0\0\0", 4, 7);
    v->SetRangeData(0, 10, 8);
    // The item is a range and not an enum, but setting a selection still produces a notification.
    v->SetEnumSel(1, 9);
    v->Empty(10);
    b->SetButton(1, "t", 1, 1, ov::RECT{}, 1, {}, 11);
    ASSERT_EQ(g_calls.size(), 11u);
    for (size_t i = 0; i < g_calls.size(); ++i) {
        EXPECT_EQ(g_calls[i].notify, static_cast<int>(i) + 1);
        EXPECT_EQ(g_calls[i].collection, static_cast<Ckor_Attributes*>(&attrs));
        EXPECT_EQ(g_calls[i].section, "Сек");
        EXPECT_EQ(g_calls[i].user, 99);
    }
    EXPECT_EQ(g_calls[0].name, "Имя");
    EXPECT_EQ(g_calls[10].name, "Кнопка");

    // The section pointer handed over is the item's own text.
    attrs.SetCallbackProc(
        [](Ckor_Attributes* c, const char* section, const char* name, intptr_t, int) {
            Ckor_AttributeValue* item = c->Item(section, name);
            ASSERT_NE(item, nullptr);
            // Comparing two char pointers this way checks the addresses and not the text. A
            // callback may thus recognise an item by its pointers, which are valid only as long as
            // the item exists.
            EXPECT_EQ(section, item->GetSectionName());
            EXPECT_EQ(name, item->GetName());
        },
        0);
    v->SetInt(1, 0);

    g_calls.clear();
    // A null callback switches notification off, and setters must go on working without one.
    attrs.SetCallbackProc(nullptr, 0);
    v->SetInt(3, 1);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(AttributesTest, ButtonValuesOnItems)
{
    Ckor_AttributeValue* b = attrs.Add("Кнопка", OV_ATTR_BUTTON, 0, 0);
    const ov::RECT rect{1, 2, 30, 40};
    b->SetButton(7, "Открыть", 1234, 0x50, rect, 0, ov::DibPicture::Create(4, 4, 32), 0);
    EXPECT_EQ(b->GetInt(), 7);
    EXPECT_EQ(attrs.GetItemsCount(0), 1);   // a stored button is not persistent
    EXPECT_EQ(attrs.GetItemsCount(1), 0);
    const COV_ButtonValue* button = b->GetButton();
    EXPECT_STREQ(button->GetTitle(), "Открыть");
    EXPECT_EQ(button->GetID(), 1234u);
    EXPECT_EQ(button->GetStyle(), 0x50u);
    EXPECT_EQ(button->GetRect().right, 30);
    // The layout flag passed above was 0, and such a button is counted as not persistent. The flag
    // is separate from the number 7 that the item holds.
    EXPECT_EQ(button->IsLayoutProp(), 0);
    ASSERT_NE(button->GetHBitmap(), nullptr);

    // Other types store the number as SetInt would and leave their button alone.
    Ckor_AttributeValue* r = attrs.Add("r", OV_ATTR_RANGE, 0, 0);
    r->SetRangeData(0, 5, 0);
    // The number 9 is limited to the range maximum of 5, while the title, id and picture passed
    // along are dropped.
    r->SetButton(9, "x", 1, 1, rect, 1, ov::DibPicture::Create(1, 1, 8), 0);
    EXPECT_EQ(r->GetInt(), 5);
    EXPECT_STREQ(r->GetButton()->GetTitle(), "");
    EXPECT_EQ(r->GetButton()->GetHBitmap(), nullptr);
    EXPECT_EQ(attrs.GetItemsCount(1), 1);
}

TEST_F(AttributesTest, CopyFromReplacesOrMergesAndNotifiesOnlyAppendedItems)
{
    CAttributesCollection source;
    Ckor_AttributeValue* a = source.Add("S", "a", OV_ATTR_ENUM, 0, OV_ATTR_OPTION_HIDDEN, "описание");
    a->AddEnumValue(0, "один", ov::DibPicture::Create(2, 2, 24));
    a->AddEnumValue(1, "два");
    a->SetInt(1, 0);
    Ckor_AttributeValue* b = source.Add("S", "b", OV_ATTR_BUTTON, 0, 0);
    b->SetButton(3, "Кнопка", 5, 6, ov::RECT{1, 1, 9, 9}, 0, ov::DibPicture::Create(1, 1, 32), 0);
    source.Add("c", OV_ATTR_RANGE, 0, 0)->SetRangeData(-3, 3, 0);
    // With no context only the enabled flag changes. It is cleared here so that the copy has a
    // state other than the default to carry over.
    source.Item("c")->Enable(nullptr, 0);

    attrs.Add("old", OV_ATTR_INT, 0, 0);
    attrs.SetCallbackProc(RecordCall, 1);
    // A second argument of 0 replaces the content, so "old" disappears. The three items that
    // arrive are reported with notify 5 through the callback of the target, which the copy leaves
    // in place.
    EXPECT_EQ(attrs.CopyFrom(source, 0, 5), 1);
    EXPECT_EQ(attrs.GetItemsCount(), 3);
    EXPECT_EQ(attrs.Item("old"), nullptr);
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[0].name, "a");
    EXPECT_EQ(g_calls[2].notify, 5);

    Ckor_AttributeValue* ca = attrs.Item("S", "a");
    EXPECT_NE(ca, a);
    EXPECT_EQ(ca->GetOptions(), OV_ATTR_OPTION_HIDDEN);
    EXPECT_STREQ(ca->GetDescription(), "описание");
    EXPECT_EQ(ca->GetEnumSel(), 1);
    EXPECT_EQ(ca->IsEmpty(), 0);
    ASSERT_EQ(ca->GetEnumValuesCount(), 2u);
    ASSERT_NE(ca->GetEnumBitmap(0), nullptr);
    EXPECT_NE(ca->GetEnumBitmap(0), a->GetEnumBitmap(0));   // its own picture
    EXPECT_EQ(*ca->GetEnumBitmap(0), *a->GetEnumBitmap(0));
    int lo, hi;
    attrs.Item("c")->GetRangeData(&lo, &hi);
    EXPECT_EQ(lo, -3);
    EXPECT_EQ(attrs.Item("c")->IsEnabled(), 0);
    // The button copy takes title, id, style and layout, not the rect or the picture.
    const COV_ButtonValue* cb = attrs.Item("b")->GetButton();
    EXPECT_STREQ(cb->GetTitle(), "Кнопка");
    EXPECT_EQ(cb->GetID(), 5u);
    EXPECT_EQ(cb->GetStyle(), 6u);
    EXPECT_EQ(cb->IsLayoutProp(), 0);
    EXPECT_EQ(cb->GetRect().right, 0);
    EXPECT_EQ(cb->GetHBitmap(), nullptr);
    EXPECT_EQ(attrs.GetItemsCount(0), 1);

    // Merging overwrites in place silently and appends the rest with a callback.
    CAttributesCollection extra;
    // The key matches the enum copied earlier, but the type differs. The merge must replace type,
    // value, entries and description together, or an int item would keep an enum's list.
    extra.Add("S", "a", OV_ATTR_INT, 0, 0)->SetInt(77, 0);
    extra.Add("new", OV_ATTR_STRING, 0, 0)->SetString("x", 0);
    g_calls.clear();
    EXPECT_EQ(attrs.CopyFrom(&extra, 1, 2), 1);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].name, "new");
    EXPECT_EQ(attrs.GetItemsCount(), 4);
    EXPECT_EQ(attrs.Item("S", "a"), ca);   // same item, new content
    EXPECT_EQ(ca->GetType(), OV_ATTR_INT);
    EXPECT_EQ(ca->GetInt(), 77);
    EXPECT_EQ(ca->GetEnumValuesCount(), 0u);
    EXPECT_STREQ(ca->GetDescription(), "");

    // Copying onto itself changes nothing.
    EXPECT_EQ(attrs.CopyFrom(&attrs, 0, 0), 1);
    EXPECT_EQ(attrs.GetItemsCount(), 4);
    EXPECT_EQ(attrs.CopyFrom(nullptr, 0, 0), 0);
}

// The two words can carry pointers turned into integers, and the object is a plain pointer.
// Nothing is copied or owned, so a record may be read only while the item behind it exists.
struct SentMessage {
    uint32_t message;
    intptr_t word1;
    intptr_t word2;
    void* object;
};

class ProgramFrame : public Ckor_MainFrame {
public:
    // Null until ProgramApp's constructor sets it; the frame does not own the application.
    Ckor_MainApp* app = nullptr;
    Ckor_MainApp* GetApp() override { return app; }
};

// The program's side as far as attributes reach it: the main frame's texts and the function
// registry, whose messages end at the application's delivery to documents, recorded here.
class ProgramApp : public Ckor_MainApp {
public:
    // The frame and the registry both need the address of this object, so they are connected in
    // the body, the frame first, so that it already returns the application when the registry is
    // built.
    ProgramApp()
    {
        frame.app = this;
        functions = std::make_unique<CFunctionsList>(this);
    }
    // Members are destroyed in reverse order, which would remove the message list before the
    // registry. Resetting the registry here ends it while the frame, the list and the virtual
    // functions of this class are still usable.
    ~ProgramApp() override { functions.reset(); }
    Ckor_fncFunctions* GetFncFunctions() override { return functions.get(); }
    Ckor_MainFrame* GetMainFrame() override { return &frame; }
    Ckor_ManagerMacros* GetManagerMacros() override { return nullptr; }
    COV_ManagerFilters* GetFilterManager() override { return nullptr; }
    unsigned int GetID(const char*, int) override { return 0; }
    void ReleaseID(unsigned int, const char*) override {}
    void SendMessageToFunctions(uint32_t m, intptr_t w1, intptr_t w2, void* o) override
    {
        // The registry passes the message on, and it comes back through SendMessageToDocuments
        // below. A test thus sees only what has gone through the registry.
        functions->SendMessageA(m, w1, w2, o);
    }
    void SendMessageToDocuments(uint32_t m, intptr_t w1, intptr_t w2, void* o) override
    {
        sent.push_back({m, w1, w2, o});
    }
    void WaitCursor(int) override {}
    void AddEventLogLine(const std::string&) override {}

    ProgramFrame frame;
    std::unique_ptr<CFunctionsList> functions;
    std::vector<SentMessage> sent;

protected:
    CRegisterClasses* GetRegisterClassesImpl() override { return nullptr; }
};

class AttributesInProgram : public AttributesTest {
protected:
    void SetUp() override
    {
        // The override hides the base version, so it must be called here or calls recorded by an
        // earlier test would remain.
        AttributesTest::SetUp();
        // The scope ends when SetUp returns, so the application has to be created inside it to be
        // built with this module in force.
        ov::ResourceModuleScope scope(&program);
        app = std::make_unique<ProgramApp>();
    }
    ov::ResourceModule program{"attributes-test-program",
        {
            {1002, "Редактировать название слоя"},
            {1003, "Создать \\ редактировать название группы"},
            {1004, "Выбрать режим наложения слоя из списка"},
            {1005, "Задать значение непрозрачности слоя в %"},
            {1007, "Задать цвет, который будет прозрачным для слоя"},
        }};
    // Declared after the resource module, so it is destroyed first and the module outlives the
    // application.
    std::unique_ptr<ProgramApp> app;
};

TEST_F(AttributesInProgram, EnableSendsTheFunctionMessageWithoutCallback)
{
    attrs.SetCallbackProc(RecordCall, 0);
    Ckor_AttributeValue* v = attrs.Add("Сек", "Имя", OV_ATTR_INT, 0, 0);
    // Switching off sends 2001020 and switching on sends 2001019. Two calls with a context give
    // exactly two messages, while the third changes the flag and sends nothing.
    v->Enable(app->GetKor(), 0);
    v->Enable(app->GetKor(), 1);
    v->Enable(nullptr, 0);   // no context: the flag only
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(v->IsEnabled(), 0);
    ASSERT_EQ(app->sent.size(), 2u);
    EXPECT_EQ(app->sent[0].message, 2001020u);
    EXPECT_EQ(app->sent[1].message, 2001019u);
    // The message words are addresses of the section and the name, so a receiver has to cast them
    // back to text, and the object is the item itself.
    EXPECT_STREQ(reinterpret_cast<const char*>(app->sent[0].word1), "Сек");
    EXPECT_STREQ(reinterpret_cast<const char*>(app->sent[0].word2), "Имя");
    EXPECT_EQ(app->sent[0].object, static_cast<void*>(v));
}

TEST_F(AttributesInProgram, LayerObjectPropertySet)
{
    // With a second argument of 0 the set is built from nothing, so this item must be gone
    // afterwards; the count of 15 below shows that it is.
    attrs.Add("Лишний", OV_ATTR_INT, 0, 0);
    attrs.SetCallbackProc(RecordCall, 0);
    EXPECT_EQ(attrs.InitForLayerObject(app->GetKor(), 0), 1);

    // The rows are in list order and are compared by position, so moving an item in the set means
    // moving its row. Text items expect 0 because they hold no number yet.
    struct Expected {
        const char* name;
        uint32_t type;
        uint32_t size;
        uint32_t options;
        const char* description;
        int value;
    } expected[] = {
        {"Название", 1, 256, 2, "Редактировать название слоя", 0},
        {"Видимость", 6, 4, 6, "", 1},
        {"Редактируемость", 6, 4, 6, "", 1},
        {"Группа", 3, 4, 2, "Создать \\ редактировать название группы", 0},
        {"Активность", 6, 4, 6, "", 1},
        {"Description", 1, 1024, 6, "", 0},
        {"Editor", 1, 256, 6, "", 0},
        {"Author", 1, 256, 6, "", 0},
        {"Software", 1, 256, 6, "", 0},
        {"HostComputer", 1, 256, 6, "", 0},
        {"Copyright", 1, 256, 6, "", 0},
        {"Режим наложения", 7, 4, 2, "Выбрать режим наложения слоя из списка", 0},
        {"Непрозрачность", 8, 4, 2, "Задать значение непрозрачности слоя в %", 100},
        {"Включить цвет прозрачности", 13, 4, 2, "", 0},
        {"Цвет прозрачности", 9, 4, 2, "Задать цвет, который будет прозрачным для слоя", 0},
    };
    ASSERT_EQ(attrs.GetItemsCount(), 15);
    for (int i = 0; i < 15; ++i) {
        Ckor_AttributeValue* v = attrs.Item(i);
        EXPECT_STREQ(v->GetName(), expected[i].name);
        EXPECT_STREQ(v->GetSectionName(), "");
        EXPECT_EQ(v->GetType(), expected[i].type) << expected[i].name;
        EXPECT_EQ(v->GetSize(), expected[i].size) << expected[i].name;
        EXPECT_EQ(v->GetOptions(), expected[i].options) << expected[i].name;
        EXPECT_STREQ(v->GetDescription(), expected[i].description);
        EXPECT_EQ(v->GetInt(), expected[i].value) << expected[i].name;
    }
    Ckor_AttributeValue* blend = attrs.Item("Режим наложения");
    ASSERT_EQ(blend->GetEnumValuesCount(), 17u);
    EXPECT_STREQ(blend->GetEnumString(0), "Нормальный");
    EXPECT_STREQ(blend->GetEnumString(6), "Жесткий свет");
    EXPECT_STREQ(blend->GetEnumString(16), "Яркость");
    int lo, hi;
    attrs.Item("Непрозрачность")->GetRangeData(&lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    // Every value set (and the range) went through the callback with notify 0.
    EXPECT_EQ(g_calls.size(), 9u);
    for (const auto& c : g_calls)
        EXPECT_EQ(c.notify, 0);

    // Kept: the values come back, the list is not doubled and the record keeps its size.
    const int size = attrs.GetSerializeSize();
    attrs.Item("Непрозрачность")->SetInt(40, 0);
    attrs.Item("Режим наложения")->SetInt(3, 0);
    attrs.Item("Название")->SetString("Слой 1", 0);
    attrs.Add("Своё", OV_ATTR_INT, 0, 0);
    // With 1 the existing items are reused. Opacity goes from 40 back to 100 and the blend mode
    // from 3 to 0, while the layer name and the added item are kept. Three rounds expose entries
    // that pile up: appending each time would give 17 + 3 * 17 = 68 blend modes.
    for (int round = 0; round < 3; ++round)
        attrs.InitForLayerObject(app->GetKor(), 1);
    EXPECT_EQ(blend->GetEnumValuesCount(), 17u);
    // The pointer was taken before the repeated calls and is still valid, because this mode
    // updates the items in place.
    EXPECT_EQ(attrs.Item("Режим наложения"), blend);
    EXPECT_EQ(blend->GetInt(), 0);
    EXPECT_EQ(attrs.Item("Непрозрачность")->GetInt(), 100);
    EXPECT_EQ(attrs.Item("Название")->GetString(), "Слой 1");
    EXPECT_STREQ(attrs.Item(15)->GetName(), "Своё");
    EXPECT_EQ(attrs.GetSerializeSize(), size + 552);

    // Without a context the set is the same, without descriptions.
    CAttributesCollection bare;
    // Descriptions are looked up through the context, so a null one costs only those texts; the
    // call still succeeds.
    EXPECT_EQ(bare.InitForLayerObject(nullptr, 0), 1);
    EXPECT_EQ(bare.GetItemsCount(), 15);
    EXPECT_STREQ(bare.Item("Название")->GetDescription(), "");
}

}  // namespace
