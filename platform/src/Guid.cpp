/*
 * Makes random GUIDs, writes them as 38-character braced text and reads that text back. Writing
 * and reading share one fixed layout, so what GuidToString returns is accepted by GuidFromString
 * and gives the same value. The random engine is shared by all threads behind a mutex; the other
 * functions keep no state.
 */
#include "platform/Guid.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

namespace ov {

bool GUID::IsNull() const
{
    return *this == GUID{};
}

bool operator<(const GUID& a, const GUID& b)
{
    // Compares the bytes as they lie in memory. On a little-endian machine this is not numeric
    // order: Data1 0x00000100 sorts before 0x00000001.
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

GUID NewGuid()
{
    static std::mutex mutex;
    static std::mt19937_64 engine{[] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }()};
    uint64_t hi;
    uint64_t lo;
    {
        // Drawing changes the engine's state, so both draws are made under the lock.
        std::lock_guard lock(mutex);
        hi = engine();
        lo = engine();
    }
    GUID g;
    g.Data1 = static_cast<uint32_t>(hi >> 32);
    g.Data2 = static_cast<uint16_t>(hi >> 16);
    // Keeps the low 12 bits and sets the top hex digit: 0xABCD becomes 0x4BCD.
    g.Data3 = static_cast<uint16_t>((hi & 0x0FFF) | 0x4000);   // version 4
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = static_cast<uint8_t>(lo >> (56 - 8 * i));
    g.Data4[0] = static_cast<uint8_t>((g.Data4[0] & 0x3F) | 0x80);   // RFC 4122 variant
    return g;
}

std::string GuidToString(const GUID& g)
{
    char buf[40];
    std::snprintf(buf, sizeof(buf), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}

namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The caller must have checked that pos + digits lies within s. On failure value holds only the
// digits read so far.
bool ParseHex(std::string_view s, size_t pos, int digits, uint64_t& value)
{
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int v = HexValue(s[pos + i]);
        if (v < 0)
            return false;
        value = (value << 4) | static_cast<uint64_t>(v);
    }
    return true;
}

}  // namespace

bool GuidFromString(std::string_view s, GUID& out)
{
    // The fixed length is tested first, so the indexing here and in ParseHex stays in range.
    if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' || s[19] != '-' ||
        s[24] != '-')
        return false;
    GUID g;
    uint64_t v;
    if (!ParseHex(s, 1, 8, v))
        return false;
    g.Data1 = static_cast<uint32_t>(v);
    if (!ParseHex(s, 10, 4, v))
        return false;
    g.Data2 = static_cast<uint16_t>(v);
    if (!ParseHex(s, 15, 4, v))
        return false;
    g.Data3 = static_cast<uint16_t>(v);
    for (int i = 0; i < 2; ++i) {
        if (!ParseHex(s, 20 + 2 * i, 2, v))
            return false;
        g.Data4[i] = static_cast<uint8_t>(v);
    }
    for (int i = 0; i < 6; ++i) {
        if (!ParseHex(s, 25 + 2 * i, 2, v))
            return false;
        g.Data4[2 + i] = static_cast<uint8_t>(v);
    }
    // Assigned last, so a failed parse leaves out unchanged.
    out = g;
    return true;
}

}  // namespace ov
