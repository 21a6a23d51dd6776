/*
 * Computes a * b / c through a 64-bit product, rounding halves away from zero; a zero divisor or a
 * result outside int32_t gives -1.
 */
#include "platform/GdiRecords.h"

#include <cstdlib>
#include <limits>

namespace ov {

int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
    if (c == 0)
        return -1;
    const int64_t product = static_cast<int64_t>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const uint64_t p = product < 0 ? 0 - static_cast<uint64_t>(product) : static_cast<uint64_t>(product);
    const uint64_t d = c < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(c)) : static_cast<uint64_t>(c);
    // Rounds the magnitude: for 7 * 1 / 2, (7 + 1) / 2 = 4.
    const uint64_t q = (p + d / 2) / d;
    if (q > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) + (negative ? 1u : 0u))
        return -1;
    return negative ? static_cast<int32_t>(0 - static_cast<int64_t>(q)) : static_cast<int32_t>(q);
}

}  // namespace ov
