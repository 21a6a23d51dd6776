// Colour books: assignment, the nearest swatch, and the bounded reading of the object record
// through which a format plug-in describes a book.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "TestApp.h"
#include "platform/Cp1251.h"
#include "raster/ColorSamples.h"
#include "registry/ObjectInfo.h"

namespace {

// The low byte is red: 0x0000FF makes a red swatch and 0xFF0000 a blue one.
Ckor_ColorItem Rgb(uint32_t color, const char* label = "")
{
    Ckor_ColorItem item;
    item.SetRGB(color, label);
    return item;
}

}  // namespace

TEST(ColorSamples, AssignmentKeepsTheTargetsDescription)
{
    Ckor_ColorSamples source;
    source.SetName("Три");
    source.SetDescription("Источник");
    source.SetCountOnPage(3);
    for (uint32_t c : {0x0000FFu, 0x00FF00u, 0xFF0000u})
        source.Add(Rgb(c, "s"));
    Ckor_ColorSamples target;
    target.SetDescription("Своё");
    // Five swatches and a page count of 5 are deliberately more than the source's three, so
    // anything left over from the old contents would show after the assignment.
    target.SetCountOnPage(5);
    for (int i = 0; i < 5; ++i)
        target.Add(Rgb(0x123456));

    // Name, page count and swatches come from the source, while the target's own description
    // stays.
    target = source;
    EXPECT_EQ(target.GetName(), "Три");
    EXPECT_EQ(target.GetDescription(), "Своё");
    EXPECT_EQ(target.GetCountOnPage(), 3);
    ASSERT_EQ(target.GetSize(), 3);
    EXPECT_EQ(target.GetAt(0)->GetRGB(), 0x0000FFu);
    EXPECT_EQ(target.GetAt(2)->GetRGB(), 0xFF0000u);
    // An index outside 0..2 yields null on either side, so callers can probe without checking the
    // size first.
    EXPECT_EQ(target.GetAt(3), nullptr);
    EXPECT_EQ(target.GetAt(-1), nullptr);

    // Unlike assignment, clearing drops the description too, along with the name and the page
    // count.
    target.RemoveAll();
    EXPECT_EQ(target.GetSize(), 0);
    EXPECT_EQ(target.GetCountOnPage(), 0);
    EXPECT_TRUE(target.GetName().empty());
    EXPECT_TRUE(target.GetDescription().empty());
}

TEST(ColorSamples, NearestIndex)
{
    Ckor_ColorSamples empty;
    const Ckor_ColorItem red = Rgb(0x0000FF);
    // An empty book also answers 0, which is no swatch's index there; a caller has to check the
    // size to tell this from a match on the first swatch.
    EXPECT_EQ(empty.GetNearestIndex(&red), 0);

    Ckor_ColorSamples book;
    for (uint32_t c : {0x000000u, 0x0000F0u, 0x0000F0u, 0xFFFFFFu})
        book.Add(Rgb(c));
    // A swatch in another model is compared in plain R, G, B too.
    Ckor_ColorItem hsbBlue;
    // Hue 240 at full saturation and brightness is 0xFF0000 in plain form, so 0xF00000 below lies
    // 15 away from it in one channel, against 240 from black.
    hsbBlue.SetHSB({240, 1, 1});
    book.Add(hsbBlue);
    const struct {
        uint32_t color;
        int expected;
    } cases[] = {
        {0x0000FF, 1},  // two identical swatches: the first
        {0x101010, 0},
        {0xEEEEEE, 3},
        {0xF00000, 4},
    };
    for (const auto& c : cases) {
        const Ckor_ColorItem item = Rgb(c.color);
        EXPECT_EQ(book.GetNearestIndex(&item), c.expected) << std::hex << c.color;
    }
}

TEST(ColorSamples, BookRecordIsReadWithinItsBlock)
{
    TestApp app;
    // Lays out a record by hand: the name in CP1251 from byte 0, at most 512 bytes, then a 32-bit
    // count at byte 512.
    auto custom = [&](uint32_t size, const char* name, int32_t count, char fill = 0) {
        auto info = std::make_unique<COV_ObjectInfoCustom>(&app, "RASTER", size);
        auto* block = static_cast<char*>(info->GetObjectPtr());
        std::memset(block, fill, size);
        if (name)
            ov::Utf8ToCp1251Field(name, block, std::min<size_t>(size, 512));
        // The count ends at byte 516, so a shorter block goes without it; writing it into 515
        // bytes would run one byte over.
        if (size >= 516)
            std::memcpy(block + 512, &count, sizeof count);
        return info;
    };
    const struct {
        const char* what;
        uint32_t size;
        const char* name;
        int32_t count;
        bool book;
    } cases[] = {
        {"sound", 516, "Пантоны", 12, true},
        {"empty book", 516, "Пусто", 0, true},
        {"largest count", 600, "Большая", 65535, true},
        {"short block", 100, "Короткая", 0, false},
        {"just short of the count", 515, "Почти", 0, false},
        {"negative count", 516, "Минус", -1, false},
        {"count too large", 516, "Много", 70000, false},
        {"count of 2^31 - 1", 516, "Огромная", 0x7FFFFFFF, false},
    };
    for (const auto& c : cases) {
        auto info = custom(c.size, c.name, c.count);
        // Both start with values no case supplies, so a successful read has to replace them and a
        // refused one has to leave the name as it was.
        std::string name = "unchanged";
        int count = -7;
        EXPECT_EQ(ov::ReadColorBookRecord(info.get(), &name, &count), c.book) << c.what;
        if (c.book) {
            // The name went in as CP1251 and must come back as UTF-8.
            EXPECT_EQ(name, c.name) << c.what;
            EXPECT_EQ(count, c.count) << c.what;
        } else {
            EXPECT_EQ(name, "unchanged") << c.what;
        }
    }

    // A name without a zero stops at the count: 512 characters, never past the block.
    auto full = custom(516, nullptr, 3, 'Z');
    int32_t three = 3;
    std::memcpy(static_cast<char*>(full->GetObjectPtr()) + 512, &three, 4);
    std::string name;
    // The count's address may be null when only the name is wanted.
    EXPECT_TRUE(ov::ReadColorBookRecord(full.get(), &name, nullptr));
    // A reader looking only for a zero would run on into the count, whose first byte here is 3,
    // and return 513 characters.
    EXPECT_EQ(name, std::string(512, 'Z'));

    // A borrowed block (of unknown length), a description of another kind and none at all.
    char borrowed[600] = {};
    // The zeroed 600 bytes would pass as a nameless book of 0 swatches if the length were known,
    // so the refusal rests on the borrowed pointer alone.
    COV_ObjectInfoCustom pointer(&app, "RASTER", static_cast<void*>(borrowed));
    EXPECT_FALSE(ov::ReadColorBookRecord(&pointer, &name, nullptr));
    COV_ObjectInfo plain(&app, "RASTER", 0);
    EXPECT_FALSE(ov::ReadColorBookRecord(&plain, &name, nullptr));
    EXPECT_FALSE(ov::ReadColorBookRecord(nullptr, &name, nullptr));
}
