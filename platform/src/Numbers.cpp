#include "platform/Numbers.h"

#include <locale.h>

#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <vector>

namespace ov {

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

size_t SkipSpace(std::string_view s, size_t pos)
{
    while (pos < s.size() && IsSpace(s[pos]))
        ++pos;
    return pos;
}

// The C locale object used for printf; made once, never freed (it lives as long as the process).
locale_t CLocale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

double ParseLeadingDouble(std::string_view text, size_t* consumed)
{
    size_t pos = SkipSpace(text, 0);
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // from_chars reads no sign of its own after the one taken above.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        if (consumed)
            *consumed = 0;
        return 0.0;
    }
    double value = 0.0;
    const char* begin = text.data() + pos;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    if (ptr == begin) {
        if (consumed)
            *consumed = 0;
        return 0.0;
    }
    if (ec == std::errc::result_out_of_range) {
        // Like strtod: huge magnitudes saturate to infinity, tiny ones to zero.
        const std::string_view digits(begin, static_cast<size_t>(ptr - begin));
        const size_t e = digits.find_first_of("eE");
        const bool hugeExponent = e == std::string_view::npos || e + 1 >= digits.size() || digits[e + 1] != '-';
        value = hugeExponent ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (consumed)
        *consumed = static_cast<size_t>(ptr - text.data());
    return negative ? -value : value;
}

int64_t ParseLeadingInt64(std::string_view text, size_t* consumed)
{
    size_t pos = SkipSpace(text, 0);
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    const size_t digitsStart = pos;
    // Accumulate negatively so INT64_MIN is reachable; saturate on overflow.
    int64_t value = 0;
    bool overflow = false;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        const int d = text[pos] - '0';
        if (!overflow) {
            if (value < (std::numeric_limits<int64_t>::min() + d) / 10)
                overflow = true;
            else
                value = value * 10 - d;
        }
        ++pos;
    }
    if (pos == digitsStart) {
        if (consumed)
            *consumed = 0;
        return 0;
    }
    if (consumed)
        *consumed = pos;
    if (overflow)
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    if (!negative)
        return value == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -value;
    return value;
}

int32_t ParseLeadingInt(std::string_view text, size_t* consumed)
{
    const int64_t v = ParseLeadingInt64(text, consumed);
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

bool ParseDouble(std::string_view text, double& out)
{
    size_t used = 0;
    const double v = ParseLeadingDouble(text, &used);
    if (used == 0 || SkipSpace(text, used) != text.size())
        return false;
    out = v;
    return true;
}

bool ParseInt(std::string_view text, int32_t& out)
{
    size_t used = 0;
    const int64_t v = ParseLeadingInt64(text, &used);
    if (used == 0 || SkipSpace(text, used) != text.size())
        return false;
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

namespace {

// The digits of value * 10^decimals rounded half to even, when the value is finite, the
// decimals are 0 to 9 and the result fits 64 bits. A double is m * 2^e exactly, m below 2^53;
// m * 10^9 stays below 2^83, so the scaled value and the rest of its division by 2^-e are
// exact in 128 bits.
bool ScaledDigits(double value, int decimals, uint64_t* out)
{
    static constexpr uint64_t kPowers[10] = {1,      10,      100,      1000,      10000,
                                             100000, 1000000, 10000000, 100000000, 1000000000};
    if (decimals < 0 || decimals > 9)
        return false;
    const auto bits = std::bit_cast<uint64_t>(value);
    const auto exponentBits = static_cast<int>((bits >> 52) & 0x7FF);
    if (exponentBits == 0x7FF)
        return false;
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    const uint64_t m = exponentBits ? fraction | (uint64_t{1} << 52) : fraction;
    const int e = exponentBits ? exponentBits - 1075 : -1074;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(m) * kPowers[decimals];
    unsigned __int128 q = 0;
    if (e >= 0) {
        // 2^83 * 2^e stays within 128 bits up to e = 44; the result must fit 64 bits anyway.
        if (e > 44)
            return false;
        q = scaled << e;
    } else if (-e < 128) {
        const int shift = -e;
        q = scaled >> shift;
        const unsigned __int128 rest = scaled & ((static_cast<unsigned __int128>(1) << shift) - 1);
        const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
        if (rest > half || (rest == half && (q & 1) != 0))
            ++q;
    }
    // Below 2^-128 * 2^83 the value is far below half a unit of the last decimal: q stays 0.
    if (q > std::numeric_limits<uint64_t>::max())
        return false;
    *out = static_cast<uint64_t>(q);
    return true;
}

}  // namespace

char* WriteFixed(char* first, char* last, double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    uint64_t q = 0;
    if (!ScaledDigits(value, decimals, &q)) {
        const auto [ptr, ec] = std::to_chars(first, last, value, std::chars_format::fixed, decimals);
        return ec == std::errc() ? ptr : nullptr;
    }
    // The digits backwards, at least one before the point.
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + q % 10);
        q /= 10;
    } while (q != 0);
    while (n < decimals + 1)
        digits[n++] = '0';
    // printf writes the sign of a negative number, of -0 too.
    const bool negative = std::signbit(value);
    const ptrdiff_t size = n + (negative ? 1 : 0) + (decimals > 0 ? 1 : 0);
    if (last - first < size)
        return nullptr;
    char* p = first;
    if (negative)
        *p++ = '-';
    for (int i = n - 1; i >= 0; --i) {
        *p++ = digits[i];
        if (i == decimals && decimals > 0)
            *p++ = '.';
    }
    return p;
}

std::string FormatFixed(double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    char buf[512];
    char* end = WriteFixed(buf, buf + sizeof(buf), value, decimals);
    if (!end)
        return FormatC("%.*f", decimals, value);
    return std::string(buf, end);
}

std::string FormatShortest(double value)
{
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof(buf), value);
    return ec == std::errc() ? std::string(buf, ptr) : std::string();
}

std::string FormatC(const char* format, ...)
{
    const locale_t previous = uselocale(CLocale());
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof(small), format, args);
    va_end(args);
    std::string result;
    if (n >= 0 && static_cast<size_t>(n) < sizeof(small)) {
        result.assign(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        std::vector<char> big(static_cast<size_t>(n) + 1);
        std::vsnprintf(big.data(), big.size(), format, copy);
        result.assign(big.data(), static_cast<size_t>(n));
    }
    va_end(copy);
    uselocale(previous);
    return result;
}

}  // namespace ov
