/*
 * Calls the fnc_UOM functions with fixed arguments and collects a line of text for each answer
 * that differs from the expected one. The cases sit in two tables, one for integer answers and one
 * for doubles, and a loop over each table makes the calls in order and passes mismatches through a
 * shared formatter. Three checks of returned names follow, written out by hand because they
 * compare strings. Every failure goes into one vector, so a failed case never stops the later
 * ones, and reporting is left to the caller.
 */
#include "UnitEdgeCases.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

#include "geo/UnitsOfMeasure.h"

namespace {

// The call is stored rather than its result, so it runs only when the loop reaches the row, under
// whatever locale is then in force.
struct NumberCase {
    const char* what;
    std::function<double()> actual;
    double expected;
};

struct IntCase {
    const char* what;
    std::function<int()> actual;
    int expected;
};

// Integer cases come here too: an int converts to double without loss.
std::string Describe(const char* what, double actual, double expected)
{
    std::ostringstream s;
    // Seventeen significant digits tell any two doubles apart. With the default six,
    // 0.304800609601219 and 0.30480060960121924 would both print as 0.304801.
    s.precision(17);
    s << what << ": got " << actual << ", expected " << expected;
    return s.str();
}

}  // namespace

std::vector<std::string> UnitEdgeCaseFailures()
{
    using namespace fnc_UOM;
    std::vector<std::string> failures;

    // Valid indexes run from 0 to 81, so -1 and 82 lie just outside. Both give 10000, the code
    // that index 78 really holds, so a caller can't tell a bad index from the Unknown row by the
    // code alone. The reverse lookup does tell: an absent code such as 4326 gives -1.
    const IntCase ints[] = {
        {"GetCodeUom(-1)", [] { return GetCodeUom(-1); }, 10000},
        {"GetCodeUom(82)", [] { return GetCodeUom(82); }, 10000},
        {"GetCodeUom(78) is the Unknown row", [] { return GetCodeUom(78); }, 10000},
        {"GetCodeUom(0)", [] { return GetCodeUom(0); }, 9001},
        {"GetCodeUom(81)", [] { return GetCodeUom(81); }, 10003},
        {"GetUomIndex(9001)", [] { return GetUomIndex(9001); }, 0},
        {"GetUomIndex(10003)", [] { return GetUomIndex(10003); }, 81},
        {"GetUomIndex(4326)", [] { return GetUomIndex(4326); }, -1},
        {"GetCodeUomByName(Metre)", [] { return GetCodeUomByName("Metre"); }, 9001},
        {"GetCodeUomByName(US SURVEY FOOT)", [] { return GetCodeUomByName("US SURVEY FOOT"); }, 9003},
        {"GetCodeUomByName(empty)", [] { return GetCodeUomByName(""); }, 10000},
        {"GetCodeUomByName(null)", [] { return GetCodeUomByName(nullptr); }, 10000},
        {"IsLinearUom(10000)", [] { return IsLinearUom(10000); }, 0},
        {"IsAngleUom(10000)", [] { return IsAngleUom(10000); }, 0},
        {"IsScaleUom(10000)", [] { return IsScaleUom(10000); }, 0},
        {"IsLinearUom(-5)", [] { return IsLinearUom(-5); }, 0},
        {"IsLinearUom(10002)", [] { return IsLinearUom(10002); }, 1},
        {"IsAngleUom(9110)", [] { return IsAngleUom(9110); }, 1},
        {"IsScaleUom(9203)", [] { return IsScaleUom(9203); }, 1},
        {"IsScaleUom(4326)", [] { return IsScaleUom(4326); }, 0},
        {"GetUOMAngleInfo(4326)", [] { return GetUOMAngleInfo(4326, nullptr, nullptr); }, 0},
    };
    for (const IntCase& c : ints) {
        // Called once, so the value reported is the one that was compared.
        const int got = c.actual();
        if (got != c.expected)
            failures.push_back(Describe(c.what, got, c.expected));
    }

    // Expected values are written to the last digit because they are compared exactly: the two
    // 9003 rows differ only from the sixteenth digit on. In 9110 the decimals are minutes, then
    // seconds: 12.3 is 12 degrees 30 minutes, or 12.5, and 12.345 is 12 + 34/60 + 50/3600. 9116
    // moves the point two places, so 12.5 degrees is 1230.
    const NumberCase numbers[] = {
        {"GetUnitPerMeter(9003)", [] { return GetUnitPerMeter(9003); }, 0.304800609601219},
        {"GetUOMLengthInfo(9003)",
         [] {
             // The return value is dropped; if nothing is written, the 0 set here comes back and
             // the row fails.
             double f = 0;
             GetUOMLengthInfo(9003, nullptr, &f);
             return f;
         },
         0.30480060960121924},
        {"GetUnitPerMeter(9034)", [] { return GetUnitPerMeter(9034); }, 0.2011684023368047},
        {"GetUnitPerMeter(9102)", [] { return GetUnitPerMeter(9102); }, 0.017453292519943278},
        {"GetUnitPerMeter(9110)", [] { return GetUnitPerMeter(9110); }, 0.0},
        {"GetUnitPerMeter(10000)", [] { return GetUnitPerMeter(10000); }, 1.0},
        {"GetUnitPerMeter(4326)", [] { return GetUnitPerMeter(4326); }, 1.0},
        {"GetUnitPerMeter(10003)", [] { return GetUnitPerMeter(10003); }, 0.0254},
        {"GetUOMAngleInfo(9110)",
         [] {
             double f = 0;
             GetUOMAngleInfo(9110, nullptr, &f);
             return f;
         },
         1.0},
        {"GetUOMAngleInfo(9116)",
         [] {
             double f = 0;
             GetUOMAngleInfo(9116, nullptr, &f);
             return f;
         },
         1.0},
        {"AngleStringToDegree(9110, 12.3)", [] { return AngleStringToDegree(9110, "12.3"); }, 12.5},
        {"AngleStringToDegree(9110, 12.345)", [] { return AngleStringToDegree(9110, "12.345"); }, 12.580555555555556},
        {"AngleStringToDegree(9110, 45.3015)", [] { return AngleStringToDegree(9110, "45.3015"); }, 45.50416666666667},
        {"AngleStringToDegree(9110, -0.3000)", [] { return AngleStringToDegree(9110, "-0.3000"); }, -0.5},
        {"AngleStringToDegree(9110, 45)", [] { return AngleStringToDegree(9110, "45"); }, 45.0},
        {"AngleStringToDegree(9110, 12.)", [] { return AngleStringToDegree(9110, "12."); }, 12.0},
        {"AngleStringToDegree(9110, no number)", [] { return AngleStringToDegree(9110, "x"); }, 0.0},
        {"AngleStringToDegree(9101, 3.141592653589793)",
         [] { return AngleStringToDegree(9101, "3.141592653589793"); }, 180.0},
        {"AngleStringToDegree(9105, 100.5)", [] { return AngleStringToDegree(9105, "100.5"); }, 100.5 / 200 * 180},
        {"AngleStringToDegree(9102, 7.25)", [] { return AngleStringToDegree(9102, "7.25"); }, 7.25},
        {"AngleDegreeToUnit(9110, 12.5)", [] { return AngleDegreeToUnit(9110, 12.5); }, 12.3},
        {"AngleDegreeToUnit(9110, -12.5)", [] { return AngleDegreeToUnit(9110, -12.5); }, -12.3},
        {"AngleDegreeToUnit(9116, 12.5)", [] { return AngleDegreeToUnit(9116, 12.5); }, 1230.0},
        {"AngleDegreeToUnit(9101, 180)", [] { return AngleDegreeToUnit(9101, 180); }, 3.141592653589793},
        {"AngleToDegree(9110, 12.3)", [] { return AngleToDegree(9110, 12.3); }, 12.5},
        {"AngleToDegree(9110, -12.3)", [] { return AngleToDegree(9110, -12.3); }, -12.5},
        {"AngleToDegree(9116, 1230)", [] { return AngleToDegree(9116, 1230); }, 12.5},
        {"AngleToDegree(9102, 7)", [] { return AngleToDegree(9102, 7); }, 7.0},
    };
    for (const NumberCase& c : numbers) {
        const double got = c.actual();
        // No tolerance: a difference in the last bit is a failure. NaN equals nothing, so it is
        // reported as well.
        if (!(got == c.expected))
            failures.push_back(Describe(c.what, got, c.expected));
    }

    const char* name = nullptr;
    double factor = 0;
    // The order matters: strcmp runs only after a nonzero return, so the null that name starts
    // with is not read when the lookup fails. The factor is ignored here, as the table above
    // covers it.
    if (!GetUOMLengthInfo(9003, &name, &factor) || std::strcmp(name, "US survey foot") != 0)
        failures.push_back("GetUOMLengthInfo(9003) name");
    // The name still holds the previous answer, so a call that succeeds without setting it fails
    // the comparison.
    if (!GetUOMAngleInfo(9110, &name, &factor) || std::strcmp(name, "degree") != 0)
        failures.push_back("GetUOMAngleInfo(9110) name");
    if (!GetUOMAngleInfo(9116, &name, &factor) || std::strcmp(name, "degree hemisphere") != 0)
        failures.push_back("GetUOMAngleInfo(9116) name");
    return failures;
}
