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
