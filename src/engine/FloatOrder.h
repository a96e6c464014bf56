#pragma once

namespace kt
{
// std::fmax and std::fmin without the library calls: a NaN argument yields the other one, as they do.
inline float maxOf (float a, float b) noexcept { return (a > b || b != b) ? a : b; }
inline float minOf (float a, float b) noexcept { return (a < b || b != b) ? a : b; }

// std::fmin (max, std::fmax (min, value)) without the library calls (same NaN handling: a NaN
// value gives min).
inline float clampBetween (float value, float min, float max) noexcept
{
    const float low = (min > value || value != value) ? min : value;
    return (max < low || low != low) ? max : low;
}
} // namespace kt
