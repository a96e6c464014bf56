#pragma once

// The four-wide form of expFloats (FloatExp.h); call it only when simd::avx2(). It returns how many
// values it did (count rounded down to a multiple of four); out is not x.
namespace kt::dsp
{
int expFloatsFour (const float* x, float* out, int count) noexcept;
} // namespace kt::dsp
