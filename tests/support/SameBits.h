#pragma once

#include <cstring>

namespace kt::test
{
// Exact equality of the stored bits: tells -0 from +0 and compares NaNs by payload.
inline bool sameBits (float a, float b) noexcept { return std::memcmp (&a, &b, sizeof (float)) == 0; }
inline bool sameBits (double a, double b) noexcept { return std::memcmp (&a, &b, sizeof (double)) == 0; }
} // namespace kt::test
