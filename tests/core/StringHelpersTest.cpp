/*
 * Checks escaping against its inverse, then character removal and replacement. Fixed tables pin
 * down single sequences, and a round trip over random bytes shows that unescaping undoes escaping.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/StringHelpers.h"

using namespace fncString;
using namespace std::string_literals;

TEST(StringHelpers, Escaping)
{
    struct Case {
        std::string text, dropped, escaped;
    };
    // The s suffix keeps what follows an embedded NUL, which a plain literal would lose on
    // conversion to std::string. An escaped NUL is a backslash before the zero byte itself.
    const Case cases[] = {
        {"\r\n", "\r", "\\n"},
        {"a\tb\x07\x08\x0b\x0c\r\n", "", "a\\tb\\a\\b\\v\\f\\r\\n"},
        {"say \"hi\" 'x' \\ end", "", "say \\\"hi\\\" \\'x\\' \\\\ end"},
        {"nul\0here"s, "", "nul\\\0here"s},
        {"\xcf\xf0\xe8\xe2\xe5\xf2 \xd0\x9f", "", "\xcf\xf0\xe8\xe2\xe5\xf2 \xd0\x9f"},  // high bytes copied
        {"abcabc", "b", "acac"},
        {"", "x", ""},
    };
    for (const Case& c : cases) {
        const std::string out = c.dropped.empty() ? ConvertSequencesToString(c.text)
                                                  : ConvertSequencesToString(c.text, c.dropped);
        EXPECT_EQ(out, c.escaped);
    }
}

TEST(StringHelpers, Unescaping)
{
    struct Case {
        std::string in, out;
    };
    // Unknown sequences and a lone trailing backslash pass through. Pairs are consumed left to
    // right, so backslash, backslash, n gives backslash, n and not a newline.
    const Case cases[] = {
        {"\\n", "\n"},
        {"\\q", "\\q"},
        {"end\\", "end\\"},
        {"\\\\n", "\\n"},
        {"\\\"\\'\\\\", "\"'\\"},
        {"\\\0"s, "\0"s},
        {"\\a\\b\\t\\v\\f\\r", "\x07\x08\t\x0b\x0c\r"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConvertStringToSequences(c.in), c.out);

    std::mt19937 rng(9);
    std::uniform_int_distribution<int> byte(0, 255);
    // Lengths run from 0 to 39. The reverse trip would not hold: backslash, q unescapes to itself
    // but escapes to two backslashes and q.
    for (int i = 0; i < 500; ++i) {
        std::string s(size_t(i % 40), '\0');
        for (char& ch : s)
            ch = char(byte(rng));
        EXPECT_EQ(ConvertStringToSequences(ConvertSequencesToString(s)), s);
    }
}

TEST(StringHelpers, RemoveAndReplace)
{
    EXPECT_EQ(RemoveCharacters("abcabc", "ca"), "bb");
    EXPECT_EQ(RemoveCharacters("abc", ""), "abc");
    EXPECT_EQ(RemoveCharacters("a\r\nb\r", "\r"), "a\nb");

    EXPECT_EQ(ReplaceCharacter("a\nb", '\n', "\r\n"), "a\r\nb");
    EXPECT_EQ(ReplaceCharacter("a\nb", '\n', "\n\n"), "a\n\nb");  // not replaced again
    EXPECT_EQ(ReplaceCharacter("\n\n", '\n', ""), "");
    EXPECT_EQ(ReplaceCharacter("xyz", '\n', "--"), "xyz");
}
