#pragma once
// Arithmetic for pixel loops that the compiler turns into vector code: selects without
// branches and exact divisions by constants in one 32-bit multiplication.

#include <cstdint>

namespace ov::blit {

// c ? a : b as mask arithmetic: chains of plain conditional expressions become multi-way
// joins that the vectoriser gives up on.
inline uint32_t Select(bool c, uint32_t a, uint32_t b)
{
    return b ^ ((a ^ b) & (0u - static_cast<uint32_t>(c)));
}

// floor(x / D) for every x <= X as (x * M) >> K in 32 bits: one multiplication and a shift per
// lane, where a general division by a constant costs two widening multiplications and
// shuffles. M = ceil(2^K / D) overshoots 1/D by e / (D 2^K) with e = M D - 2^K, which adds
// less than 1/D to x / D as long as x e < 2^K, and a quotient that is not whole lies at least
// 1/D below the next integer. The smallest K that meets this and keeps X M below 2^32 is used.
template <uint32_t D, uint32_t X>
struct ConstDivisor {
    static constexpr uint32_t Find()
    {
        for (uint32_t k = 0; k < 32; ++k) {
            const uint64_t p = uint64_t{1} << k;
            const uint64_t m = (p + D - 1) / D;
            if (m * X < (uint64_t{1} << 32) && X * (m * D - p) < p) {
                return k;
            }
        }
        return 32;
    }
    static constexpr uint32_t K = Find();
    static_assert(K < 32, "no 32-bit multiplier divides this range exactly");
    static constexpr uint32_t M = static_cast<uint32_t>(((uint64_t{1} << K) + D - 1) / D);
};

template <uint32_t D, uint32_t X>
inline uint32_t DivideBy(uint32_t x)
{
    return (x * ConstDivisor<D, X>::M) >> ConstDivisor<D, X>::K;
}

}  // namespace ov::blit
