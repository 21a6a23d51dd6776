#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/Numbers.h"

namespace numbers_test {

// Switches the whole process to a Russian locale, whose decimal separator is a comma.
class RussianLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::setlocale(LC_ALL, nullptr);
        m_old = old ? old : "C";
        ASSERT_NE(std::setlocale(LC_ALL, "ru_RU.UTF-8"), nullptr)
            << "the ru_RU.UTF-8 locale is missing (package locales-all)";
        char buf[16];
        std::snprintf(buf, sizeof(buf), "%.1f", 1.5);
        ASSERT_STREQ(buf, "1,5");   // the locale really is in force
    }
    void TearDown() override { std::setlocale(LC_ALL, m_old.c_str()); }
    std::string m_old;
};

}  // namespace numbers_test

using numbers_test::RussianLocale;

TEST_F(RussianLocale, ParsingAndPrintingIgnoreTheUsersLocale)
{
    EXPECT_EQ(ov::ParseLeadingDouble("1.5"), 1.5);
    double v = 0;
    EXPECT_TRUE(ov::ParseDouble(" 1.5 ", v));
    EXPECT_EQ(v, 1.5);
    EXPECT_FALSE(ov::ParseDouble("1,5", v));
    EXPECT_EQ(ov::FormatFixed(1.5, 1), "1.5");
    EXPECT_EQ(ov::FormatC("%12.7f", 12.345), "  12.3450000");
    EXPECT_EQ(ov::FormatC("%i.%i.%i.%i", 1, 0, 0, 0), "1.0.0.0");
}

TEST(Numbers, LeadingNumberRulesLikeAtofAndAtoi)
{
    struct Case {
        const char* text;
        double value;
        size_t used;
    } doubles[] = {
        {"12.5abc", 12.5, 4}, {"  -3e2x", -300.0, 6}, {"+.5", 0.5, 3}, {"abc", 0.0, 0},
        {"", 0.0, 0},         {"-", 0.0, 0},          {"1e", 1.0, 1},  {"45.3015", 45.3015, 7},
        {"+-1", 0.0, 0},
    };
    for (const auto& c : doubles) {
        size_t used = 99;
        EXPECT_EQ(ov::ParseLeadingDouble(c.text, &used), c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    EXPECT_TRUE(std::isinf(ov::ParseLeadingDouble("1e400")));
    EXPECT_EQ(ov::ParseLeadingDouble("1e-400"), 0.0);

    EXPECT_EQ(ov::ParseLeadingInt("  42px"), 42);
    EXPECT_EQ(ov::ParseLeadingInt("-17"), -17);
    EXPECT_EQ(ov::ParseLeadingInt("x1"), 0);
    EXPECT_EQ(ov::ParseLeadingInt("99999999999"), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(ov::ParseLeadingInt("-99999999999"), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(ov::ParseLeadingInt64("-9223372036854775808"), std::numeric_limits<int64_t>::min());
    int32_t i = 5;
    EXPECT_FALSE(ov::ParseInt("12 3", i));
    EXPECT_FALSE(ov::ParseInt("99999999999", i));
    EXPECT_TRUE(ov::ParseInt(" -12 ", i));
    EXPECT_EQ(i, -12);
}

TEST(Numbers, Formatting)
{
    EXPECT_EQ(ov::FormatFixed(-0.30001, 7), "-0.3000100");
    EXPECT_EQ(ov::FormatFixed(2.0, 0), "2");
    EXPECT_EQ(ov::FormatShortest(0.1), "0.1");
    EXPECT_EQ(ov::ParseLeadingDouble(ov::FormatShortest(1.0 / 3.0)), 1.0 / 3.0);
    const std::string longText = ov::FormatC("%300d|", 1);
    EXPECT_EQ(longText.size(), 301u);
}

// WriteFixed gives what printf gives ("%.*f", the exact value rounded half to even): on the
// edges of its integer path (ties, -0, values that round to 0, tiny and huge numbers, the 2^64
// limit of the scaled value, 9 and 10 decimals) and on a sweep of values of every size.
TEST(Numbers, WriteFixedWritesWhatPrintfWrites)
{
    const auto check = [](double v, int decimals) {
        char buf[512];
        char* end = ov::WriteFixed(buf, buf + sizeof buf, v, decimals);
        ASSERT_NE(end, nullptr) << v << " " << decimals;
        EXPECT_EQ(std::string(buf, end), ov::FormatC("%.*f", decimals, v)) << v << " " << decimals;
    };
    const double edges[] = {0.0,     -0.0,    0.5,        1.5,     2.5,        -2.5,       0.0625,
                            0.125,   -0.0001, 0.0005,     0.0015,  1e-300,     5e-324,     -5e-324,
                            1.0,     9.9995,  99999.9995, 1e15,    1.8e19,     1.8446744073709552e19,
                            1e19,    1e22,    1e300,      -1e300,  123456.789, 4503599627370497.0,
                            1.0 / 3, -2.0 / 3, 1234.5678e-3, 0.1,  0.7,        355.0 / 113};
    for (double v : edges)
        for (int decimals : {0, 1, 2, 3, 7, 9, 10, 12})
            check(v, decimals);
    // A sweep over magnitudes from 1e-12 to 1e21 with a fixed generator.
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const double mantissa = static_cast<double>(state >> 11) / 9007199254740992.0;
        const double v = (state & 1 ? -1 : 1) * mantissa * std::pow(10.0, static_cast<int>(state >> 59) - 12 + (i % 2));
        check(v, i % 11);
    }
    // Halves of the last decimal, exactly representable: each is a tie.
    for (int k = 0; k < 200; ++k)
        check((2 * k + 1) / 16.0, 3);
}

// Special values go through std::to_chars; a buffer too small gives null, not a cut text.
TEST(Numbers, WriteFixedSpecialValuesAndShortBuffers)
{
    char buf[8];
    for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        char* end = ov::WriteFixed(buf, buf + sizeof buf, v, 3);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(std::string(buf, end), ov::FormatC("%.3f", v));
    }
    char* nan = ov::WriteFixed(buf, buf + sizeof buf, std::numeric_limits<double>::quiet_NaN(), 2);
    ASSERT_NE(nan, nullptr);
    EXPECT_EQ(std::string(buf, nan), "nan");
    EXPECT_EQ(ov::WriteFixed(buf, buf + 5, 12.345, 3), nullptr);
    EXPECT_EQ(ov::WriteFixed(buf, buf + 5, -1.5, 3), nullptr);
    char* fits = ov::WriteFixed(buf, buf + 6, 12.345, 3);
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(std::string(buf, fits), ov::FormatC("%.3f", 12.345));
    EXPECT_EQ(ov::WriteFixed(buf, buf + 3, 1e300, 0), nullptr);
}
