#pragma once

// The four-wide forms of the double-precision powers of two (PowerOfTwoSteps.h); call them only
// when simd::avx2(). Each returns how many values it did (count rounded down to a multiple of four).
namespace kt::dsp
{
// octaveFactors (OctavePower.h) for the first groups of four.
int octaveFactorsFour (const float* octaves, float* factors, int count) noexcept;

// preciseExp2 (PreciseExp2.h) for the first groups of four; out may be x.
int preciseExp2Four (const double* x, double* out, int count) noexcept;
} // namespace kt::dsp
