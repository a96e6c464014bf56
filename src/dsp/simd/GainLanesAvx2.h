#pragma once

// The eight-wide forms of the amplifier's and the output's kernels (GainLanes.h); call them only
// when simd::avx2().
namespace kt::dsp
{
int amplifyEight (float* out, const float* in, const float* gains, bool held, int count) noexcept;
int blockEightLanes (const float* const* in, float* const* out, const float* coef, const float* gain, float* x1, float* y1,
                     int count) noexcept;
} // namespace kt::dsp
