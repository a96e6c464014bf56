// The reverb networks' kernels eight lanes wide. Only called when simd::avx2(); everything else in
// the program stays on the baseline instruction set.
#include "dsp/simd/ReverbLanesAvx2.h"

#if defined(__x86_64__) || defined(__i386__)

// Everything the kernels use from outside is read here first, so that none of it is compiled for
// AVX2 (an inline copy made here could otherwise be the one the whole program links to).
#include "core/Lanes.h"

// g++ takes the target from its pragma; clang ignores that pragma and needs the attribute on every
// function declared in the region instead.
#if defined(__clang__)
 #pragma clang attribute push (__attribute__ ((target ("avx2"))), apply_to = function)
#else
 #pragma GCC push_options
 #pragma GCC target("avx2")
#endif

#define KT_REVERB_LANES8 1
#include "dsp/simd/ReverbLanes.h"

namespace kt::dsp
{
int allPassChainEight (float* const* lines, const uint32_t* readStart, const float* g, int stages, uint32_t w, float* x,
                       int count) noexcept
{
    return allPassChainLanes<simd::Lanes8> (lines, readStart, g, stages, w, x, count);
}

int widthMatrixEight (const float* l, const float* r, float a, float b, float* left, float* right, int count) noexcept
{
    return widthMatrixLanes<simd::Lanes8> (l, r, a, b, left, right, count);
}

void dampSectionsEight (float* const* y, const float* pole, const float* gain, float* state, int count) noexcept
{
    dampSectionsLanes<simd::Lanes8> (y, pole, gain, state, count);
}

int tapSumEight (const float* const* lines, const uint32_t* start, float scale, int count, float* out) noexcept
{
    return tapSumLanes<simd::Lanes8> (lines, start, scale, count, out);
}
} // namespace kt::dsp

#if defined(__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif

#endif
