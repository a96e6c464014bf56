#pragma once

#include <cstdint>
#include <cstring>

namespace kt
{
// The bits of |x| as a whole number: for all but NaN they order as the magnitudes do, and every NaN
// lies above infinity, so a block's peak and its blow-up test come from one integer maximum.
inline int32_t magnitudeBits (float x) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return (int32_t) (bits & 0x7fffffffu);
}

// The magnitude whose bits magnitudeBits gave.
inline float fromMagnitudeBits (int32_t bits) noexcept
{
    float x;
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}
} // namespace kt
