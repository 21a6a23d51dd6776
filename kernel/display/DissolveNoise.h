#pragma once
// The fixed noise table of the Dissolve blend mode. Every construction holds the same 1024
// values, so a dissolved layer looks the same on every repaint, in every build and on every
// machine. A blitter builds one on its stack for the call that needs it.

#include <cstdint>

class CDissolveNoise {
public:
    static constexpr int32_t kCount = 1024;

    CDissolveNoise();

    // Noise for the pixel at (a, b): T[(b + T[a mod 1024]) mod 1024]. The blitters pass the
    // source pixel's row as `a` and its column as `b`, so a source pixel that enlargement
    // repeats gets one decision. Defined for non-negative coordinates; other values still
    // index inside the table.
    int Get(int a, int b) const
    {
        const uint32_t first = static_cast<uint32_t>(a) & (kCount - 1);
        return m_table[(static_cast<uint32_t>(b) + static_cast<uint32_t>(m_table[first])) & (kCount - 1)];
    }

    int32_t Count() const { return m_count; }
    const int32_t* Table() const { return m_table; }

private:
    int32_t m_count;
    int32_t m_table[kCount];
};
