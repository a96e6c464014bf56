#pragma once

#include "core/Avx2Dispatch.h"

// 2^x for the octave sums of modulation routes: one factor per sample for a route from an envelope
// or an LFO, so it runs several million times a second on a busy patch.
//
// An oscillator adds its frequency into its phase sample after sample, so the factor must not lean
// one way, nor move by a float step from the one a patch has always played: an error of a fraction
// of a float step on a held pitch drifts the phase audibly within seconds. The factor is therefore
// worked out in double, far more finely than a float holds, and rounded to float once, which gives
// the float nearest to 2^x; where 2^x lies so near the midpoint between two floats that std::exp2
// may round it the other way, std::exp2's float is taken, so the factors are std::exp2's throughout
// (see OctavePowerSteps.h for the steps and their error).
//
// The sums are held to [-20, 20] octaves first (a NaN stays NaN). 2^0 and 2^n for whole n are exact.
namespace kt::dsp
{
// The octave range the sums are held to.
inline constexpr float octaveLimit = 20.0f;

// factors[j] = 2^clamp (octaves[j], -20, 20) for j < count (factors is not octaves).
// The AVX2 and baseline paths give the same floats.
void octaveFactors (const float* octaves, float* factors, int count) noexcept;

// The same for one value, by the same steps (for the control-rate routes).
float octaveFactor (float octaves) noexcept;
} // namespace kt::dsp
