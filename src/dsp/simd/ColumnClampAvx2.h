#pragma once

#include <cstddef>

// The eight-wide store of a clamped run into one column of a row-major table (a module's per-sample
// parameter rows). Call it only when simd::avx2().
namespace kt::dsp
{
// out[j * stride] = v < min or NaN ? min : (v > max ? max : v) for v = values[j], j < count, eight at
// a time (the value itself where it equals a limit, so a -0 stays -0; min must not be NaN). Returns
// how many it wrote, count rounded down to a multiple of eight.
int clampToColumnEight (const float* values, int count, float min, float max, float* out, size_t stride) noexcept;
} // namespace kt::dsp
