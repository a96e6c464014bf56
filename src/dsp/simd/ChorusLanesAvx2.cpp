// The chorus's chunk eight lanes wide. Only called when simd::avx2(); everything else in the program
// stays on the baseline instruction set.
#include "dsp/simd/ChorusLanesAvx2.h"

#if defined(__x86_64__) || defined(__i386__)

// Everything the kernel uses from outside is read here first, so that none of it is compiled for
// AVX2 (an inline copy made here could otherwise be the one the whole program links to).
#include "core/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <immintrin.h>

#if defined(__clang__)
 #pragma clang attribute push (__attribute__ ((target ("avx2"))), apply_to = function)
#else
 #pragma GCC push_options
 #pragma GCC target("avx2")
#endif

#define KT_CHORUS_AVX2 1
#include "dsp/simd/ChorusLanes.h"

namespace kt::dsp::chorus
{
void runChunkEight (Chunk& c) noexcept
{
    if (c.spacing == 1)
        runChunk<simd::Lanes8> (c);
    else
        runChunk<simd::Lanes8, true> (c);
}
} // namespace kt::dsp::chorus

#if defined(__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif

#endif
