#pragma once

// e^x and 10^x on floats, several at a time, giving exactly the floats std::exp and std::pow give.
//
// The curves of envelopes take one e^x per sample, and an envelope that moves a pitch adds its
// values into an oscillator's phase sample after sample: a value one float step away from the one a
// patch has always played drifts the phase audibly. So an approximation will not do; e^x is worked
// out as 2^(x log2 e) in double by the shared steps of 2^x (PowerOfTwoSteps.h), far more finely than
// a float holds, and rounded to float once. Where the double lies so near the midpoint between two
// floats that the library may round the other way, or x lies outside the range where the result is a
// normal float (and for NaN), the library's float is taken instead (see FloatExpSteps.h).
namespace kt::dsp
{
// out[j] = std::exp (x[j]) for j < count, bit for bit (out is not x). The AVX2 and baseline paths
// give the same floats.
void expFloats (const float* x, float* out, int count) noexcept;

// out[j] = std::pow (10.0f, x[j]) for j < count, bit for bit (out is not x): the linear gains of
// decibels over 20, which a compressor takes once a sample. The same steps, over [-3, 0] (0 to
// -60 dB); the library's float elsewhere. The AVX2 and baseline paths give the same floats.
void tenPowerFloats (const float* x, float* out, int count) noexcept;
} // namespace kt::dsp
