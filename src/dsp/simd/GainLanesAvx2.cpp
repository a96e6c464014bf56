// The amplifier's and the output's kernels eight lanes wide. Only called when simd::avx2();
// everything else in the program stays on the baseline instruction set.
#include "dsp/simd/GainLanesAvx2.h"

#if defined(__x86_64__) || defined(__i386__)

// Everything the kernels use from outside is read here first, so that none of it is compiled for
// AVX2 (an inline copy made here could otherwise be the one the whole program links to).
#include "core/Lanes.h"
#include "dsp/simd/Transpose8.h"

// g++ takes the target from its pragma; clang ignores that pragma and needs the attribute on every
// function declared in the region instead.
#if defined(__clang__)
 #pragma clang attribute push (__attribute__ ((target ("avx2"))), apply_to = function)
#else
 #pragma GCC push_options
 #pragma GCC target("avx2")
#endif

#include "dsp/simd/GainLanes.h"

namespace kt::dsp
{
int amplifyEight (float* out, const float* in, const float* gains, bool held, int count) noexcept
{
    return amplifyLanes<simd::Lanes8> (out, in, gains, held, 0, count);
}

int blockEightLanes (const float* const* in, float* const* out, const float* coef, const float* gain, float* x1, float* y1,
                     int count) noexcept
{
    return blockLanes<simd::Lanes8> (in, out, coef, gain, x1, y1, count);
}
} // namespace kt::dsp

#if defined(__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif

#endif
