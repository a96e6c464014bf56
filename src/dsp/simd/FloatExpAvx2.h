#pragma once

// The four-wide forms of expFloats and tenPowerFloats (FloatExp.h); call them only when
// simd::avx2(). They return how many values they did (count rounded down to a multiple of four); out
// is not x.
namespace kt::dsp
{
int expFloatsFour (const float* x, float* out, int count) noexcept;
int tenPowerFloatsFour (const float* x, float* out, int count) noexcept;
} // namespace kt::dsp
