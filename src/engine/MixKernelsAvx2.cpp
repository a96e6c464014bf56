// The mixing kernels eight lanes wide. Only called when simd::avx2(); everything else in the program
// stays on the baseline instruction set.
#include "engine/MixKernelsAvx2.h"

#if defined(__x86_64__) || defined(__i386__)

// Everything the kernels use from outside is read here first, so that none of it is compiled for
// AVX2 (an inline copy made here could otherwise be the one the whole program links to).
#include "core/Lanes.h"

#include <cmath>

// g++ takes the target from its pragma; clang ignores that pragma and needs the attribute on every
// function declared in the region instead.
#if defined(__clang__)
 #pragma clang attribute push (__attribute__ ((target ("avx2"))), apply_to = function)
#else
 #pragma GCC push_options
 #pragma GCC target("avx2")
#endif

#include "engine/MixKernels.h"

namespace kt::mix
{
bool allWithinEight (const float* a, const float* b, int n, float limit) noexcept
{
    return allWithin<simd::Lanes8> (a, b, n, limit);
}

bool allEqualEight (const float* a, int n, float v) noexcept { return allEqual<simd::Lanes8> (a, n, v); }

bool allSameBitsEight (const float* a, int n) noexcept { return allSameBits<simd::Lanes8> (a, n); }

int32_t topMagnitudeBitsEight (const float* left, const float* right, int n, bool skipNaN) noexcept
{
    return topMagnitudeBits<simd::Lanes8> (left, right, n, skipNaN);
}

bool mixSteadyEight (const float* outL, const float* outR, int n, float offL, float offR, float gainL, float gainR,
                     float limit, float* left, float* right, float& peak) noexcept
{
    return mixSteady<simd::Lanes8> (outL, outR, n, offL, offR, gainL, gainR, limit, left, right, peak);
}

bool mixFadingEight (const float* outL, const float* outR, const float* fade, int n, float offL, float offR, float gainL,
                     float gainR, float limit, float* left, float* right, float& peak) noexcept
{
    return mixFading<simd::Lanes8> (outL, outR, fade, n, offL, offR, gainL, gainR, limit, left, right, peak);
}

void sumIntoEight (float* sum, const float* a, const float* b, int n) noexcept { sumInto<simd::Lanes8> (sum, a, b, n); }

void addIntoEight (float* sum, const float* c, int n) noexcept { addInto<simd::Lanes8> (sum, c, n); }

void scaleIntoEight (float* sum, const float* a, float amount, int n) noexcept { scaleInto<simd::Lanes8> (sum, a, amount, n); }

void scaleOntoEight (float* sum, float start, const float* a, float amount, int n) noexcept
{
    scaleOnto<simd::Lanes8> (sum, start, a, amount, n);
}

void addScaledEight (float* sum, const float* a, float amount, int n) noexcept { addScaled<simd::Lanes8> (sum, a, amount, n); }

void settleUpperLanes() noexcept { _mm256_zeroupper(); }
} // namespace kt::mix

#if defined(__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif

#endif
