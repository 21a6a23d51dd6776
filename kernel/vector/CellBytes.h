#pragma once
// The bytes of a table cell as a value and back (cells lie packed in their rows, unaligned), and
// the white space trimmed from both ends of a cell's text form.

#include <cstring>
#include <string>

namespace ov {

template <typename T>
T LoadCell(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <typename T>
void StoreCell(void* p, T v)
{
    std::memcpy(p, &v, sizeof(T));
}

inline std::string TrimBlanks(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t\r\n\v\f");
    return s.substr(first, last - first + 1);
}

}  // namespace ov
