// Conversion of other code pages into Windows-1251 against known byte values.
#include <gtest/gtest.h>

#include <string>

#include "platform/CodePage.h"

using ov::ConvertToCp1251;
using ov::Cp1251Converter;

TEST(CodePage, ConvertsToWindows1251WithQuestionMarksForWhatItLacks)
{
    struct Case {
        const char* code;
        std::string in;
        std::string out;
    } cases[] = {
        // The euro sign sits at 0x80 in Windows-1252 and at 0x88 in Windows-1251; the
        // guillemets share their bytes; e acute has no place in Windows-1251.
        {"CP1252", "\x80" "5 \xAB" "x\xBB \xE9", "\x88" "5 \xAB" "x\xBB ?"},
        {"WindowsNotAName", "abc", "abc"},
        {"UTF-8", "\xD0\x9F\xD1\x80\xD0\xB8 \xC3\xA9", "\xCF\xF0\xE8 ?"},
        {"UTF-8", "a\xFF" "b", "a?b"},                        // a byte that is no UTF-8
        {"CP1251", "\xCF\xF0\xE8\x98", "\xCF\xF0\xE8\x98"},    // the same code page: untouched
        {"ISO-8859-5", "\xBF\xE0\xD8", "\xCF\xF0\xE8"},        // Cyrillic of another code page
        {"CP932", "\x84\x40" "a", "\xC0" "a"},                 // a double-byte Cyrillic A
        {"CP932", "a\x84", "a?"},                               // a double-byte character cut off
        {"CP1250", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertToCp1251(c.in, c.code), c.out) << c.code << " " << c.in;
}

TEST(CodePage, ConverterKnowsWhetherTheCodePageExistsAndIsReusable)
{
    Cp1251Converter unknown("NO-SUCH-CODE-PAGE");
    EXPECT_FALSE(unknown.IsValid());
    EXPECT_EQ(unknown.Convert("x\xE9"), "x\xE9");

    Cp1251Converter latin("CP1252");
    ASSERT_TRUE(latin.IsValid());
    const std::string big(5000, '\xAB');   // more than one chunk of iconv's output
    EXPECT_EQ(latin.Convert(big), big);
    EXPECT_EQ(latin.Convert("\x80"), "\x88");
}
