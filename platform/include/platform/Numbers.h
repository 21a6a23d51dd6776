#pragma once
// Numbers in text, always in the C locale ("1.5", never "1,5") whatever the user's locale.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ov {

// Like atof: skips leading white space, reads the longest number at the start, 0 when there
// is none. `consumed` (optional) receives the characters used, 0 when nothing was read.
double ParseLeadingDouble(std::string_view text, size_t* consumed = nullptr);
// Like atoi, with the value clamped to the int range.
int32_t ParseLeadingInt(std::string_view text, size_t* consumed = nullptr);
int64_t ParseLeadingInt64(std::string_view text, size_t* consumed = nullptr);

// The whole text, give or take surrounding white space, must be one number.
bool ParseDouble(std::string_view text, double& out);
bool ParseInt(std::string_view text, int32_t& out);

// Fixed notation with `decimals` digits after the point ("%.*f").
std::string FormatFixed(double value, int decimals);
// The same text written into [first, last): the exact value rounded half to even, as printf
// writes it. The end of the text, or null when it does not fit. Numbers that the readouts
// show (up to 9 decimals, below 2^64 once scaled) are written with integer arithmetic, the
// others through std::to_chars.
char* WriteFixed(char* first, char* last, double value, int decimals);
// Shortest text that reads back as the same double.
std::string FormatShortest(double value);
// printf in the C locale, for the design's own formats ("%12.7f", "%i.%i.%i.%i" ...).
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ov
