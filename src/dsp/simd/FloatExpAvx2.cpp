// e^x and 10^x four lanes at a time (FloatExp.h). Only called when simd::avx2(); everything else in the
// program stays on the baseline instruction set.
#include "dsp/simd/FloatExpAvx2.h"

#if defined(__x86_64__) || defined(__i386__)

// Everything used from outside is read here first, so that none of it is compiled for AVX2.
#include "dsp/simd/OctavePower.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <immintrin.h>

// g++ warns of the vector results of the inline steps (at the end of the unit, so for all of it),
// though every one of them is inlined into the kernel below and none crosses a call.
#if ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wpsabi"
#endif

#if defined(__clang__)
 #pragma clang attribute push (__attribute__ ((target ("avx2"))), apply_to = function)
#else
 #pragma GCC push_options
 #pragma GCC target("avx2")
#endif

#include "dsp/simd/FloatExpSteps.h"

namespace kt::dsp
{
namespace
{
using poweroftwo::Doubles4;
using poweroftwo::Longs4;

// The table's 2^(i/64) at four indices.
struct GatherSteps
{
    [[gnu::always_inline]] Doubles4 operator() (Longs4 i) const noexcept
    {
        return (Doubles4) _mm256_i64gather_pd (poweroftwo::tables.steps, (__m256i) i, 8);
    }
};

// base^x of four values in double lanes, and which of them must come from the library (a bit each):
// those near a float midpoint, and those outside the range (which work on 0 meanwhile).
template <class Base>
[[gnu::always_inline]] inline __m128 powerOfFour (__m128 x, int& handOff) noexcept
{
    const __m128 inside = _mm_and_ps (_mm_cmpge_ps (x, _mm_set1_ps (Base::lowest)),
                                      _mm_cmple_ps (x, _mm_set1_ps (Base::highest))); // false for NaN
    const Doubles4 y = (Doubles4) _mm256_cvtps_pd (_mm_and_ps (x, inside)) * Base::log2Base;
    const Doubles4 power = poweroftwo::powerOfTwo<Doubles4, Longs4> (y, GatherSteps {});
    handOff = (_mm256_movemask_pd ((__m256d) octavepower::nearHalfway (__builtin_bit_cast (Longs4, power)))
               | ~_mm_movemask_ps (inside))
              & 15;
    return _mm256_cvtpd_ps ((__m256d) power);
}

template <class Base>
[[gnu::always_inline]] inline int powersFour (const float* x, float* out, int count) noexcept
{
    const int full = count & ~3;
    // Up to 64 at a time, eight (then four) at a step; the lanes for the library are marked in a bit
    // each and taken from it after the run, so that no call breaks the run (and its constants stay in
    // registers).
    for (int from = 0; from < full; from += 64)
    {
        const int to = full - from < 64 ? full : from + 64;
        uint64_t handOff = 0;
        int j = from;
        for (; j + 8 <= to; j += 8)
        {
            int low, high;
            const __m128 a = powerOfFour<Base> (_mm_loadu_ps (x + j), low);
            const __m128 b = powerOfFour<Base> (_mm_loadu_ps (x + j + 4), high);
            _mm_storeu_ps (out + j, a);
            _mm_storeu_ps (out + j + 4, b);
            handOff |= (uint64_t) (unsigned) (low | high << 4) << (j - from);
        }
        if (j < to)
        {
            int lanes;
            _mm_storeu_ps (out + j, powerOfFour<Base> (_mm_loadu_ps (x + j), lanes));
            handOff |= (uint64_t) (unsigned) lanes << (j - from);
        }
        for (; handOff != 0; handOff &= handOff - 1)
        {
            const int k = from + __builtin_ctzll (handOff);
            out[k] = Base::library (x[k]);
        }
    }
    return full;
}
} // namespace

int expFloatsFour (const float* x, float* out, int count) noexcept
{
    return powersFour<floatexp::NaturalBase> (x, out, count);
}

int tenPowerFloatsFour (const float* x, float* out, int count) noexcept
{
    return powersFour<floatexp::TenBase> (x, out, count);
}
} // namespace kt::dsp

#if defined(__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif

#endif
