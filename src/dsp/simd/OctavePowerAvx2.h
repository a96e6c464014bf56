#pragma once

// The four-wide form of octaveFactors (OctavePower.h); call it only when simd::avx2(). Returns how
// many factors it wrote (count rounded down to a multiple of four).
namespace kt::dsp
{
int octaveFactorsFour (const float* octaves, float* factors, int count) noexcept;
} // namespace kt::dsp
