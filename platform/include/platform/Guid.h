#pragma once
// A 16-byte globally unique identifier with its registry string form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}". The byte layout is the stored one (little-endian
// Data1..Data3, then the 8 bytes of Data4), so records can copy it as 16 bytes.

#include <cstdint>
#include <string>
#include <string_view>

namespace ov {

struct GUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    friend bool operator==(const GUID&, const GUID&) = default;
    bool IsNull() const;
};
static_assert(sizeof(GUID) == 16);

bool operator<(const GUID& a, const GUID& b);

// A random (version 4) identifier.
GUID NewGuid();
std::string GuidToString(const GUID& g);
// Accepts the braced form, either case; false (and `out` untouched) for anything else.
bool GuidFromString(std::string_view text, GUID& out);

}  // namespace ov
