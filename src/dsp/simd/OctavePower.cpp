/*
 * Turns octave offsets into power-of-two factors, handing whole groups of four to the AVX2 kernel
 * and the rest to the plain steps.
 */
#include "dsp/simd/OctavePower.h"
#include "dsp/simd/PowerOfTwoAvx2.h"
#include "dsp/simd/OctavePowerSteps.h"

namespace kt::dsp
{
void octaveFactors (const float* octaves, float* factors, int count) noexcept
{
    int j = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (simd::avx2())
        j = octaveFactorsFour (octaves, factors, count);
#endif
    // With count 10 the kernel returns 8, leaving 8 and 9 here; without AVX2, j is still 0 and
    // this loop does them all.
    for (; j < count; ++j)
        factors[j] = octavepower::powerOfTwoPlain (octaves[j]);
}

float octaveFactor (float octaves) noexcept
{
    return octavepower::powerOfTwoPlain (octaves);
}
} // namespace kt::dsp
