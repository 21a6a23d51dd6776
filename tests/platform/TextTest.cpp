#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/CaseFold.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"

namespace {

// Converts with glibc's iconv, the reference for the code page.
std::string Iconv(const char* to, const char* from, const std::string& in)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "<iconv_open failed>";
    std::string out(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return "<iconv failed>";
    out.resize(out.size() - dstLeft);
    return out;
}

}  // namespace

TEST(Cp1251, RoundTripAndAgreesWithIconv)
{
    const std::string name = "Новый слой";
    const std::string cp = ov::Utf8ToCp1251(name);
    EXPECT_EQ(cp.size(), 10u);
    EXPECT_EQ(cp, Iconv("CP1251", "UTF-8", name));
    EXPECT_EQ(ov::Cp1251ToUtf8(cp), name);
    const std::string mixed = "Общие «№ 5» — Ёлка, ЇҐЎ €";
    EXPECT_EQ(ov::Utf8ToCp1251(mixed), Iconv("CP1251", "UTF-8", mixed));
}

TEST(Cp1251, EveryByteDecodesLikeIconvAndRoundTrips)
{
    for (int b = 1; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string utf8 = ov::Cp1251ToUtf8(one);
        if (b != 0x98) {   // a byte without a character: we keep it as U+0098, iconv refuses it
            EXPECT_EQ(utf8, Iconv("UTF-8", "CP1251", one)) << "byte " << b;
        }
        EXPECT_EQ(ov::Utf8ToCp1251(utf8), one) << "byte " << b;
    }
}

TEST(Cp1251, UnrepresentableAndMalformedBecomeQuestionMarks)
{
    EXPECT_EQ(ov::Utf8ToCp1251("a日b"), "a?b");
    EXPECT_EQ(ov::Utf8ToCp1251(std::string("a\xFF\xC3", 3)), "a??");
    EXPECT_EQ(ov::Utf8ToCp1251("\xF0\x9F\x98\x80"), "?");   // emoji: one character, one mark
}

TEST(Cp1251, FixedFieldIsCutAtACharacterAndZeroFilled)
{
    char field[8];
    std::memset(field, 0x55, sizeof(field));
    ov::Utf8ToCp1251Field("Новый слой", field, sizeof(field));
    EXPECT_EQ(field[7], '\0');
    EXPECT_EQ(ov::Cp1251FieldToUtf8(field, sizeof(field)), "Новый с");

    std::memset(field, 0x55, sizeof(field));
    ov::Utf8ToCp1251Field("Ок", field, sizeof(field));
    for (int i = 2; i < 8; ++i)
        EXPECT_EQ(field[i], '\0');

    // A field without a zero byte is read to its end, never past it.
    const char full[4] = {'\xC0', '\xC1', '\xC2', '\xC3'};
    EXPECT_EQ(ov::Cp1251FieldToUtf8(full, 4), "АБВГ");
}

// Fitting a text to a field gives what writing the field and reading it back gives: for texts
// that fit as they stand and texts cut at the end, with a character the code page lacks, a
// malformed or cut-off sequence, a zero inside, the one unmapped byte's character and the last
// characters of the table, into fields from none to larger than the text.
TEST(Cp1251, FittingATextToAFieldMatchesTheFieldsRoundTrip)
{
    const std::string texts[] = {"", "Ok", "Новый слой", "a日b", std::string("a\xFF\xC3", 3), "\xF0\x9F\x98\x80",
                                 std::string("AB\0CD", 5), "\xC2\x98№€", "\xC0\x80x", "\xEF\xBF\xBD",
                                 "яЯёЁ—…"};
    const size_t sizes[] = {0, 1, 2, 3, 4, 7, 8, 11, 64};
    for (const std::string& text : texts) {
        for (size_t size : sizes) {
            std::vector<char> field(size, '\x55');
            ov::Utf8ToCp1251Field(text, field.data(), size);
            const std::string roundTrip = size ? ov::Cp1251FieldToUtf8(field.data(), size) : std::string();
            EXPECT_EQ(ov::FitCp1251Field(text, size), roundTrip) << text << " " << size;
        }
    }
    EXPECT_EQ(ov::FitCp1251Field(static_cast<const char*>(nullptr), 8), "");
    EXPECT_EQ(ov::FitCp1251Field("Слой", 5), "Слой");
    EXPECT_EQ(ov::FitCp1251Field("Слой", 4), "Сло");
}

// Every two bytes after a lead byte of the upper half (the letters А to я among them, read by
// a shorter way), inside a text, at its end and cut off by it: the conversions write what the
// general decoder and the code page's table give, character by character, and a text fits a
// field exactly when the field gives it back.
TEST(Cp1251, EveryTwoByteSequenceConvertsAsTheDecoderReadsIt)
{
    const auto reference = [](std::string_view utf8) {
        std::string out;
        for (size_t pos = 0; pos < utf8.size();) {
            const int b = ov::CodePointToCp1251Byte(ov::Utf8Decode(utf8, pos));
            out.push_back(b < 0 ? '?' : static_cast<char>(b));
        }
        return out;
    };
    for (int b0 = 0x80; b0 <= 0xFF; ++b0) {
        for (int b1 = 0; b1 <= 0xFF; ++b1) {
            const std::string pair{static_cast<char>(b0), static_cast<char>(b1)};
            for (const std::string& text : {"я" + pair + "x", "Ж" + pair, pair.substr(0, 1), "ab" + pair.substr(0, 1)}) {
                const std::string expected = reference(text);
                ASSERT_EQ(ov::Utf8ToCp1251(text), expected) << b0 << " " << b1;
                for (size_t size : {expected.size() + 1, expected.size()}) {
                    std::vector<char> field(size + 1, '\x55');
                    ov::Utf8ToCp1251Field(text, field.data(), size);
                    ASSERT_EQ(std::string(field.data(), size - 1), expected.substr(0, size - 1)) << b0 << " " << b1;
                    const std::string roundTrip = ov::Cp1251FieldToUtf8(field.data(), size);
                    ASSERT_EQ(ov::FitCp1251Field(text, size), roundTrip) << b0 << " " << b1 << " " << size;
                }
            }
        }
    }
}

TEST(Utf8, TruncationKeepsWholeCharacters)
{
    const std::string s = "Слой";   // 8 bytes, 2 per letter
    EXPECT_EQ(ov::Utf8Truncate(s, 8), s);
    EXPECT_EQ(ov::Utf8Truncate(s, 7), "Сло");
    EXPECT_EQ(ov::Utf8Truncate(s, 1), "");
    char buf[6];
    EXPECT_EQ(ov::Utf8CopyToBuffer(s, buf, sizeof(buf)), 4u);
    EXPECT_STREQ(buf, "Сл");
}

// The direct form gives, byte for byte, what converting to a string and copying it gives: for
// fields of every byte (characters of one, two and three UTF-8 bytes), with and without a
// terminator, into buffers whose end falls inside and between characters.
TEST(Cp1251, FieldIntoBufferMatchesTheStringPath)
{
    std::vector<std::string> fields = {"", "Ok", "Новый слой", "\x88\x88\x88", "a\x98\xB9\x88z", "AB\0CD"};
    std::string all;
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    fields.push_back(all);
    const size_t sizes[] = {1, 2, 3, 4, 5, 8, 64, 600};
    for (const std::string& field : fields) {
        for (size_t size : sizes) {
            std::vector<char> direct(size, '\x55'), twoStep(size, '\x55');
            const size_t n = ov::Cp1251FieldToUtf8Buffer(field.data(), field.size(), direct.data(), size);
            const std::string text = ov::Cp1251FieldToUtf8(field.data(), field.size());
            const size_t m = ov::Utf8CopyToBuffer(text, twoStep.data(), size);
            EXPECT_EQ(n, m) << field.size() << " " << size;
            EXPECT_EQ(std::string(direct.data(), n + 1), std::string(twoStep.data(), m + 1))
                << field.size() << " " << size;
        }
    }
    char untouched = 'x';
    EXPECT_EQ(ov::Cp1251FieldToUtf8Buffer("abc", 3, &untouched, 0), 0u);
    EXPECT_EQ(untouched, 'x');
}

TEST(CaseFold, AsciiAndCyrillicFoldNothingElse)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Общие", "ОБЩИЕ", true},
        {"общие", "Общие", true},
        {"Ёлка", "ёлка", true},
        {"ЇҐЄІЎ", "їґєіў", true},
        {"RASTER", "raster", true},
        {"Raster", "Rastr", false},
        {"É", "é", false},    // Latin-1 letters are not folded
        {"", "", true},
        {"a", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ov::EqualNoCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_LT(ov::CompareNoCase("абв", "АБГ"), 0);
    EXPECT_GT(ov::CompareNoCase("b", "A"), 0);
    EXPECT_EQ(ov::FoldCase("ИзОбРаЖеНиЕ\\Общие"), "изображение\\общие");
    EXPECT_EQ(ov::FoldCp1251Byte(0xC0), 0xE0);   // А -> а
    EXPECT_EQ(ov::FoldCp1251Byte(0xA8), 0xB8);   // Ё -> ё
    EXPECT_EQ(ov::FoldCp1251Byte('Q'), 'q');
}

TEST(StringTable, CurrentModuleIsPerThreadAndScoped)
{
    ov::ResourceModule kernel("kernel-test", {{7809, "Load"}, {7810, "- False."}});
    ov::ResourceModule plugin("plugin-test", {{7809, "Загрузка"}});
    EXPECT_EQ(ov::FindResourceModule("kernel-test"), &kernel);
    EXPECT_EQ(ov::LoadResourceString(7809), "");
    {
        ov::ResourceModuleScope outer(&kernel);
        EXPECT_EQ(ov::LoadResourceString(7809), "Load");
        {
            ov::ResourceModuleScope inner(&plugin);
            EXPECT_EQ(ov::LoadResourceString(7809), "Загрузка");
            EXPECT_EQ(ov::LoadResourceString(7810), "");
            std::thread other([] { EXPECT_EQ(ov::CurrentResourceModule(), nullptr); });
            other.join();
        }
        EXPECT_EQ(ov::LoadResourceString(7810), "- False.");
    }
    EXPECT_EQ(ov::CurrentResourceModule(), nullptr);
    {
        ov::ResourceModule temporary("gone-test", {});
    }
    EXPECT_EQ(ov::FindResourceModule("gone-test"), nullptr);
}
