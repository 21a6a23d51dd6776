#include "geo/AngleConstants.h"
#include "geo/UnitsOfMeasure.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "geo/UomTable.h"
#include "platform/CaseFold.h"
#include "platform/Cp1251.h"
#include "platform/Numbers.h"

namespace fnc_UOM {

namespace {

using ov::kPi;
// The value of pi the angle conversions use, and the one the table's angle rows approximate.

constexpr int kNoUnit = 10000;

const UomRowValues& Row(int row)
{
    return GetUomRowValues(row);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "%12.7f" of a value in the C locale: seven decimals, blank-padded on the left to twelve
// characters. Writes into `out` (room for any double) and returns the length.
size_t FormatDms(double value, char* out, size_t size)
{
    char digits[400];
    auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), value, std::chars_format::fixed, 7);
    size_t n = ec == std::errc() ? static_cast<size_t>(end - digits) : 0;
    size_t pad = n < 12 ? 12 - n : 0;
    if (pad + n >= size)
        n = size - 1 - pad;
    for (size_t i = 0; i < pad; ++i)
        out[i] = ' ';
    for (size_t i = 0; i < n; ++i)
        out[pad + i] = digits[i];
    out[pad + n] = '\0';
    return pad + n;
}

// DDD.MMSSsss text to degrees, without the sign of a leading '-'.
double DmsTextMagnitude(std::string_view s)
{
    // The degrees' magnitude: the sign is read apart from the digits, so that a number beyond
    // the 64-bit range saturates instead of being negated out of it.
    size_t pos = 0;
    while (pos < s.size() && (s[pos] == ' ' || (s[pos] >= '\t' && s[pos] <= '\r')))
        ++pos;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-'))
        ++pos;
    const int64_t whole = pos < s.size() && IsDigit(s[pos]) ? ov::ParseLeadingInt64(s.substr(pos)) : 0;
    double result = static_cast<double>(whole);
    const size_t point = s.find('.');
    if (point == std::string_view::npos || point + 1 >= s.size())
        return result;

    // Minutes: the first character after the point as it is, then the second when it is a
    // digit, else '0' ("12.5" is 12 degrees 50 minutes, "12.05" is 12 degrees 5 minutes).
    const size_t after = s.size() - point - 1;
    char minutes[3] = {s[point + 1], after >= 2 && IsDigit(s[point + 2]) ? s[point + 2] : '0', '\0'};
    result += ov::ParseLeadingInt(minutes) / 60.0;

    if (after >= 3) {
        // Seconds: the third character, then the fourth with a point and the rest as the decimals
        // of a second when the fourth is a digit, else '0'.
        std::string seconds(1, s[point + 3]);
        if (after >= 4 && IsDigit(s[point + 4])) {
            seconds += s[point + 4];
            seconds += '.';
            seconds += s.substr(point + 5, 61);
        } else {
            seconds += '0';
        }
        result += ov::ParseLeadingDouble(seconds) / 3600.0;
    }
    return result;
}

double Dms(std::string_view s)
{
    const double magnitude = DmsTextMagnitude(s);
    return !s.empty() && s[0] == '-' ? -magnitude : magnitude;
}

}  // namespace

int GetCountUom()
{
    return kUomRowCount;
}

int GetCodeUom(int index)
{
    if (index < 0 || index >= kUomRowCount)
        return kNoUnit;
    const int code = Row(index + 1).code;
    return code < 1 ? kNoUnit : code;
}

int GetUomIndex(int code)
{
    const int row = GetUomRow(code);
    return row < 0 ? -1 : row - 1;
}

const char* GetUomNameByIndex(int index)
{
    if (index < 0 || index >= kUomRowCount)
        return nullptr;
    return Row(index + 1).name;
}

int GetUomName(int code, char* buffer)
{
    const int row = GetUomRow(code);
    if (row < 0 || buffer == nullptr)
        return 0;
    ov::Utf8CopyToBuffer(Row(row).name, buffer, 256);
    return 1;
}

int GetCodeUomByName(const char* name)
{
    if (name == nullptr)
        return kNoUnit;
    for (int row = 1; row <= kUomRowCount; ++row) {
        if (ov::EqualNoCase(Row(row).name, name))
            return Row(row).code;
    }
    return kNoUnit;
}

int IsLinearUom(int code)
{
    if (code < 0)
        return 0;
    const int row = GetUomRow(code);
    return row > 0 && Row(row).kind == UomKind::Length ? 1 : 0;
}

int IsAngleUom(int code)
{
    const int row = GetUomRow(code);
    return row > 0 && Row(row).kind == UomKind::Angle ? 1 : 0;
}

int IsScaleUom(int code)
{
    const int row = GetUomRow(code);
    return row > 0 && Row(row).kind == UomKind::Scale ? 1 : 0;
}

int GetUOMLengthInfo(int code, const char** name, double* metresPerUnit)
{
    const char* unitName = nullptr;
    double factor = 0.0;
    switch (code) {
    case 9001:
        unitName = "metre";
        factor = 1.0;
        break;
    case 9002:
        unitName = "foot";
        factor = 0.3048;
        break;
    case 9003:
        unitName = "US survey foot";
        factor = 0.30480060960121924;
        break;
    default: {
        const int row = GetUomRow(code);
        if (row < 0)
            return 0;
        unitName = Row(row).name;
        const double c = Row(row).factorC;
        factor = c > 0.0 ? Row(row).factorB / c : 0.0;
        break;
    }
    }
    if (name)
        *name = unitName;
    if (metresPerUnit)
        *metresPerUnit = factor;
    return 1;
}

namespace {
double UnitPerMeterOf(int code);
int AngleInfoOf(int code, const char** name, double* degreesPerUnit);
}  // namespace

// Coordinate conversions ask for the same unit at every point: each thread keeps the answer
// for the last code it asked about (the table never changes).
double GetUnitPerMeter(int code)
{
    thread_local int lastCode = 0;
    thread_local double lastFactor = 0.0;
    thread_local bool known = false;
    if (!known || code != lastCode) {
        lastFactor = UnitPerMeterOf(code);
        lastCode = code;
        known = true;
    }
    return lastFactor;
}

int GetUOMAngleInfo(int code, const char** name, double* degreesPerUnit)
{
    thread_local int lastCode = 0;
    thread_local int lastAnswer = 0;
    thread_local const char* lastName = nullptr;
    thread_local double lastFactor = 0.0;
    thread_local bool known = false;
    if (!known || code != lastCode) {
        lastName = nullptr;
        lastFactor = 0.0;
        lastAnswer = AngleInfoOf(code, &lastName, &lastFactor);
        lastCode = code;
        known = true;
    }
    if (lastAnswer) {
        if (name)
            *name = lastName;
        if (degreesPerUnit)
            *degreesPerUnit = lastFactor;
    }
    return lastAnswer;
}

namespace {

double UnitPerMeterOf(int code)
{
    // The US survey foot keeps the fifteen-digit value that stored coordinates were made with.
    if (code == 9003)
        return 0.304800609601219;
    const int row = GetUomRow(code);
    if (row > 0 && Row(row).kind == UomKind::Length)
        return Row(row).factorB / Row(row).factorC;
    double factor = 1.0;
    if (!GetUOMLengthInfo(code, nullptr, &factor))
        return 1.0;
    return factor;
}

}  // namespace

double UnitToMeter(int code, double value)
{
    return value * GetUnitPerMeter(code);
}

double MeterToUnit(int code, double value)
{
    // The degree-minute-second pseudo units have no length of their own (0 metres per unit);
    // the value passes unchanged rather than becoming an infinity.
    const double perUnit = GetUnitPerMeter(code);
    if (perUnit == 0.0)
        return value;
    return value / perUnit;
}

namespace {

int AngleInfoOf(int code, const char** name, double* degreesPerUnit)
{
    const char* unitName = nullptr;
    double factor = 1.0;
    const int row = GetUomRow(code);
    if (row > 0) {
        unitName = Row(row).name;
        const double c = Row(row).factorC;
        factor = c != 0.0 ? Row(row).factorB / c * 180.0 / kPi : 1.0;
        switch (code) {
        case 9102:
        case 9107:
        case 9108:
        case 9110:
        case 9122:
            unitName = "degree";
            factor = 1.0;
            break;
        default:
            break;
        }
    } else {
        switch (code) {
        case 9101:
            unitName = "radian";
            factor = 57.29577951308232;
            break;
        case 9103:
            unitName = "arc-minute";
            factor = 0.016666666666666666;
            break;
        case 9104:
            unitName = "arc-second";
            factor = 0.0002777777777777778;
            break;
        case 9105:
            unitName = "grad";
            factor = 0.9;
            break;
        case 9106:
            unitName = "gon";
            factor = 0.9;
            break;
        case 9109:
            unitName = "microradian";
            factor = 5.7295779513082324e-05;
            break;
        case 9102:
        case 9107:
        case 9108:
        case 9110:
            unitName = "degree";
            factor = 1.0;
            break;
        default:
            return 0;
        }
    }
    if (name)
        *name = unitName;
    if (degreesPerUnit)
        *degreesPerUnit = factor;
    return 1;
}

}  // namespace

double AngleToDegree(int code, double value)
{
    if (code == 9110 || code == 9116) {
        // The sexagesimal notations are converted through their text, as they are written.
        char text[512];
        const size_t n = FormatDms(value < 0 ? -value : value, text, sizeof(text));
        if (code == 9116) {
            // DDDMM.SSsss: move the point two places to the left to get DDD.MMSSsss. The text is
            // at least twelve characters wide, so two characters always precede the point.
            const std::string_view view(text, n);
            const size_t point = view.find('.');
            if (point != std::string_view::npos && point >= 2) {
                text[point] = text[point - 1];
                text[point - 1] = text[point - 2];
                text[point - 2] = '.';
            }
        }
        const double degrees = DmsTextMagnitude(std::string_view(text, n));
        return value < 0 ? -degrees : degrees;
    }
    double factor = 1.0;
    if (!GetUOMAngleInfo(code, nullptr, &factor))
        factor = 1.0;
    return value * factor;
}

double AngleDegreeToUnit(int code, double degrees)
{
    switch (code) {
    case 9101:
        return degrees / 180.0 * kPi;
    case 9103:
        return degrees * 60.0;
    case 9104:
        return degrees * 3600.0;
    case 9105:
    case 9106:
        return degrees / 0.9;
    case 9110:
    case 9116: {
        const double a = std::trunc(degrees);
        const double b = std::trunc((degrees - a) * 60.0);
        const double s = (degrees - a - b / 60.0) * 3600.0;
        const double dms = a + b / 100.0 + s / 10000.0;
        return code == 9116 ? dms * 100.0 : dms;
    }
    default:
        return degrees;
    }
}

double AngleStringToDegree(int code, const char* text)
{
    const std::string_view s = text ? std::string_view(text) : std::string_view();
    if (code == 9110)
        return Dms(s);
    const double value = ov::ParseLeadingDouble(s);
    switch (code) {
    case 9101:
        return value / kPi * 180.0;
    case 9103:
        return value / 60.0;
    case 9104:
        return value / 3600.0;
    case 9105:
    case 9106:
        return value / 200.0 * 180.0;
    default:
        return value;
    }
}

}  // namespace fnc_UOM
