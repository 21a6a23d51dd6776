#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "UnitEdgeCases.h"
#include "geo/GeoInfo.h"
#include "geo/UnitsOfMeasure.h"
#include "geo/UomTable.h"

using namespace fnc_UOM;

TEST(Units, EdgeCaseTable)
{
    for (const std::string& failure : UnitEdgeCaseFailures())
        ADD_FAILURE() << failure;
}

TEST(Units, TableShapeAndLookups)
{
    EXPECT_EQ(GetCountUom(), 82);
    // Column names are found without regard to case.
    EXPECT_STREQ(GetUomCell(1, "UNIT_OF_MEAS_NAME"), "metre");
    EXPECT_STREQ(GetUomCell(0, "Factor_B"), "factor_b");
    EXPECT_EQ(GetUomCell(1, "no such column"), nullptr);
    EXPECT_EQ(GetUomCell(83, "uom_code"), nullptr);
    EXPECT_STREQ(GetUomCell(79, "unit_of_meas_name"), "Unknown");
    EXPECT_STREQ(GetUomCell(79, "unit_of_meas_type"), "");
    EXPECT_STREQ(GetUomCell(82, "deprecated"), "0");

    EXPECT_STREQ(GetUomNameByIndex(0), "metre");
    EXPECT_STREQ(GetUomNameByIndex(81), "inch");
    EXPECT_EQ(GetUomNameByIndex(-1), nullptr);
    EXPECT_EQ(GetUomNameByIndex(82), nullptr);

    // Every code of the table is found at its own index.
    for (int i = 0; i < GetCountUom(); ++i)
        EXPECT_EQ(GetUomIndex(GetCodeUom(i)), i) << GetCodeUom(i);
}

TEST(Units, NameIntoBuffer)
{
    char buffer[256];
    std::strcpy(buffer, "untouched");
    EXPECT_EQ(GetUomName(4326, buffer), 0);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(GetUomName(9042, buffer), 1);
    EXPECT_STREQ(buffer, "British chain (Sears 1922)");
    EXPECT_EQ(GetUomName(10001, nullptr), 0);
}

TEST(Units, LengthInfoOfAnyKind)
{
    const char* name = "unset";
    double factor = -1;
    // An absent code writes neither output.
    EXPECT_EQ(GetUOMLengthInfo(4326, &name, &factor), 0);
    EXPECT_STREQ(name, "unset");
    EXPECT_EQ(factor, -1);
    // The type plays no part: an angle code yields its radians per unit, a DMS code 0.
    EXPECT_EQ(GetUOMLengthInfo(9105, &name, &factor), 1);
    EXPECT_STREQ(name, "grad");
    EXPECT_DOUBLE_EQ(factor, 3.14159265358979 / 200);
    EXPECT_EQ(GetUOMLengthInfo(9107, nullptr, &factor), 1);
    EXPECT_EQ(factor, 0.0);
    EXPECT_EQ(GetUOMLengthInfo(10000, &name, &factor), 1);
    EXPECT_STREQ(name, "Unknown");
    EXPECT_EQ(factor, 1.0);
}

TEST(Units, AngleFactorsKeepTheTablePi)
{
    struct Case {
        int code;
        const char* name;
        double degrees;
    } const cases[] = {
        {9101, "radian", 57.29577951308232},
        {9102, "degree", 1.0},
        {9103, "arc-minute", 0.01666666666666665},
        {9105, "grad", 0.8999999999999991},
        {9106, "gon", 0.8999999999999991},
        {9107, "degree", 1.0},
        {9122, "degree", 1.0},
        {9121, "sexagesimal DMS.s", 1.0},
    };
    for (const Case& c : cases) {
        const char* name = nullptr;
        double factor = 0;
        ASSERT_EQ(GetUOMAngleInfo(c.code, &name, &factor), 1) << c.code;
        EXPECT_STREQ(name, c.name) << c.code;
        EXPECT_EQ(factor, c.degrees) << c.code;
    }
    // A length code gets 180 / pi times its factor.
    double factor = 0;
    ASSERT_EQ(GetUOMAngleInfo(9001, nullptr, &factor), 1);
    EXPECT_DOUBLE_EQ(factor, 180.0 / 3.141592653589793);
    // Every other angle code converts by that factor; unknown codes leave the value.
    EXPECT_EQ(AngleToDegree(9105, 100), 100 * 0.8999999999999991);
    EXPECT_EQ(AngleToDegree(4326, 33.5), 33.5);
}

// Conversions keep the answer for the last code asked: a change of code, known or unknown, must
// give that code's own answer.
TEST(Units, AlternatingCodesGetTheirOwnFactors)
{
    const struct {
        int code;
        double metres;
    } lengths[] = {{9001, 1.0}, {9002, 0.3048}, {9001, 1.0}, {9003, 0.304800609601219}, {9002, 0.3048}};
    for (const auto& c : lengths)
        EXPECT_EQ(GetUnitPerMeter(c.code), c.metres) << c.code;
    for (int round = 0; round < 2; ++round) {
        const char* name = nullptr;
        double factor = 0;
        ASSERT_EQ(GetUOMAngleInfo(9105, &name, &factor), 1);
        EXPECT_STREQ(name, "grad");
        EXPECT_EQ(factor, 0.8999999999999991);
        name = "unchanged";
        factor = -1;
        EXPECT_EQ(GetUOMAngleInfo(4326, &name, &factor), 0);
        EXPECT_STREQ(name, "unchanged");
        EXPECT_EQ(factor, -1);
        ASSERT_EQ(GetUOMAngleInfo(9101, &name, &factor), 1);
        EXPECT_STREQ(name, "radian");
        EXPECT_EQ(factor, 57.29577951308232);
    }
}

TEST(Units, MetresOfDmsUnitsDoNotDivideByZero)
{
    // The DMS-style codes have no metres per unit; converting metres into them keeps the value.
    for (int code : {9107, 9108, 9110, 9111, 9115, 9116, 9117, 9118, 9119, 9120, 9121}) {
        EXPECT_EQ(GetUnitPerMeter(code), 0.0) << code;
        EXPECT_EQ(MeterToUnit(code, 12.5), 12.5) << code;
        EXPECT_EQ(UnitToMeter(code, 12.5), 0.0) << code;
    }
    EXPECT_DOUBLE_EQ(MeterToUnit(10003, 0.254), 10.0);
    EXPECT_DOUBLE_EQ(UnitToMeter(9036, 2.5), 2500.0);
}

TEST(Units, SexagesimalRoundTrips)
{
    // Degrees to DDD.MMSSsss and back, and the 9116 form with the point two places on. The
    // printed form keeps seven decimals of the DMS number, a thousandth of an arc-second.
    const double halfThousandthSecond = 0.0005 / 3600 + 1e-12;
    for (double degrees : {0.0, 0.5, 1.0 / 60, 12.580555555555556, 45.50416666666667, 89.99, 179.9999997, -33.25,
             -0.008333333333333333}) {
        EXPECT_NEAR(AngleToDegree(9110, AngleDegreeToUnit(9110, degrees)), degrees, halfThousandthSecond) << degrees;
        EXPECT_NEAR(AngleToDegree(9116, AngleDegreeToUnit(9116, degrees)), degrees, halfThousandthSecond) << degrees;
    }
    // 5 in DDDMM.SS is five minutes; 12345.5 is 123 degrees 45 minutes 50 seconds.
    EXPECT_DOUBLE_EQ(AngleToDegree(9116, 5), 5.0 / 60);
    EXPECT_DOUBLE_EQ(AngleToDegree(9116, 12345.5), 123 + 45 / 60.0 + 50 / 3600.0);
    EXPECT_DOUBLE_EQ(AngleToDegree(9116, -12345.5), -(123 + 45 / 60.0 + 50 / 3600.0));
    // A thousandth of a second survives the printed form.
    EXPECT_NEAR(AngleToDegree(9110, 10.0000001), 10 + 0.001 / 3600, 1e-12);
    // Numbers wider than the twelve-character field are read whole.
    EXPECT_DOUBLE_EQ(AngleToDegree(9110, 123456.3), 123456.5);
    EXPECT_EQ(AngleToDegree(9110, std::nan("")), 0.0);
}

TEST(Units, SexagesimalTextRules)
{
    struct Case {
        const char* text;
        double degrees;
    } const cases[] = {
        {"12.05", 12 + 5 / 60.0},           // a leading zero keeps five minutes
        {"12.5", 12 + 50 / 60.0},           // a single digit is tens of minutes
        {"12.3456789", 12 + 34 / 60.0 + 56.789 / 3600},
        {"  12.30", 12.5},                  // leading blanks as in the printed form
        {"-12.30", -12.5},
        {"+12.30", 12.5},
        {"12.301", 12.5 + 10 / 3600.0},     // the third digit is tens of seconds
        {"12.30a5", 12.5},                  // a third character that is no digit reads as no seconds
        {"", 0.0},
        {"--12.30", -0.5},                  // a second sign leaves no degrees; minutes still count
        // More degrees than a 64-bit integer holds: the whole part saturates at 2^63, with
        // the sign of the text.
        {"-99999999999999999999.3", -(9223372036854775808.0 + 0.5)},
        {"99999999999999999999.3", 9223372036854775808.0 + 0.5},
        {"-9223372036854775808", -9223372036854775808.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(AngleStringToDegree(9110, c.text), c.degrees) << c.text;
    EXPECT_EQ(AngleStringToDegree(9110, nullptr), 0.0);
}

TEST(Units, TransformUnitBetweenKinds)
{
    struct Case {
        int to;
        int from;
        double value;
        double expected;
    } const cases[] = {
        {9001, 9001, 7.0, 7.0},
        {9001, 10002, 250.0, 2.5},
        {10001, 10003, 1.0, 25.4},
        {9002, 9001, 0.3048, 1.0},
        {9102, 9101, 3.141592653589793, 180.0},
        {9110, 9102, 12.5, 12.3},
        {9102, 9110, 12.3, 12.5},
        {9102, 10000, 5.0, 5.0},      // no unit
        {9001, 9102, 5.0, 5.0},       // length and angle
        {9201, 9001, 5.0, 5.0},       // scale and length
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CGeoInfo::TransformUnit(c.to, c.from, c.value), c.expected) << c.to << " <- " << c.from;
}

TEST(Units, ConcurrentReadersAgree)
{
    // Transformer threads convert units at the same time; the table is read-only, built once.
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&mismatches, t] {
            for (int i = 0; i < 2000; ++i) {
                const double x = 12.3 + (i % 7) + t;
                if (AngleToDegree(9110, x) != AngleToDegree(9110, x) || GetUnitPerMeter(9003) != 0.304800609601219 ||
                    GetUomIndex(10003) != 81 || AngleToDegree(9105, 100.0) != 100.0 * 0.8999999999999991)
                    ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
