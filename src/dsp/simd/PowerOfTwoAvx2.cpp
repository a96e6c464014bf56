// 2^x four lanes at a time, for the octave sums (OctavePower.h) and the pitches (PreciseExp2.h).
// Only called when simd::avx2(); everything else in the program stays on the baseline instruction set.
#include "dsp/simd/PowerOfTwoAvx2.h"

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

#include "dsp/simd/OctavePowerSteps.h"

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

// One bit per lane of a mask of four lanes, lane 0 lowest.
struct LaneBitsFour
{
    [[gnu::always_inline]] int operator() (Longs4 mask) const noexcept { return _mm256_movemask_pd ((__m256d) mask); }
};

// 2^x of four held sums in double lanes, and which of them lie near a float midpoint (a bit each).
[[gnu::always_inline]] inline __m128 powersOfFour (__m128 held, int& nearMidpoint) noexcept
{
    const Doubles4 power = poweroftwo::powerOfTwo<Doubles4, Longs4> ((Doubles4) _mm256_cvtps_pd (held), GatherSteps {});
    nearMidpoint = _mm256_movemask_pd ((__m256d) octavepower::nearHalfway (__builtin_bit_cast (Longs4, power)));
    return _mm256_cvtpd_ps ((__m256d) power);
}
} // namespace

int octaveFactorsFour (const float* octaves, float* factors, int count) noexcept
{
    using namespace octavepower;
    const __m256 lo = _mm256_set1_ps (-octaveLimit), hi = _mm256_set1_ps (octaveLimit);
    const int full = count & ~3;
    // Up to 64 at a time, eight (then four) at a step; the lanes near a midpoint are marked in a bit
    // each and taken from the library after the run, so that no call breaks the run (and its
    // constants stay in registers).
    for (int from = 0; from < full; from += 64)
    {
        const int to = full - from < 64 ? full : from + 64;
        uint64_t handOff = 0;
        int j = from;
        for (; j + 8 <= to; j += 8)
        {
            const __m256 x = _mm256_loadu_ps (octaves + j);
            // max (lo, x) and min (hi, x) hand back x itself where x is NaN, as the plain line does;
            // a NaN lane works on 0 and is given its NaN back.
            const __m256 nan = _mm256_cmp_ps (x, x, _CMP_UNORD_Q);
            const __m256 held = _mm256_andnot_ps (nan, _mm256_min_ps (hi, _mm256_max_ps (lo, x)));
            int nearLow, nearHigh;
            const __m128 low = powersOfFour (_mm256_castps256_ps128 (held), nearLow);
            const __m128 high = powersOfFour (_mm256_extractf128_ps (held, 1), nearHigh);
            const __m256 power = _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1);
            _mm256_storeu_ps (factors + j, _mm256_blendv_ps (power, x, nan));
            const int lanes = (nearLow | nearHigh << 4) & ~_mm256_movemask_ps (nan);
            handOff |= (uint64_t) (unsigned) lanes << (j - from);
        }
        if (j < to)
        {
            const __m128 x = _mm_loadu_ps (octaves + j);
            const __m128 nan = _mm_cmpunord_ps (x, x);
            const __m128 held = _mm_andnot_ps (nan, _mm_min_ps (_mm256_castps256_ps128 (hi), _mm_max_ps (_mm256_castps256_ps128 (lo), x)));
            int near;
            _mm_storeu_ps (factors + j, _mm_blendv_ps (powersOfFour (held, near), x, nan));
            handOff |= (uint64_t) (unsigned) (near & ~_mm_movemask_ps (nan)) << (j - from);
        }
        // Near a midpoint (and not NaN) the library's float, as the plain line takes it.
        for (; handOff != 0; handOff &= handOff - 1)
        {
            const int k = from + __builtin_ctzll (handOff);
            factors[k] = std::exp2 (holdOctaves (octaves[k]));
        }
    }
    return full;
}

int preciseExp2Four (const double* x, double* out, int count) noexcept
{
    return poweroftwo::powersOfTwo<Doubles4, Longs4> (x, out, count, GatherSteps {}, LaneBitsFour {},
                                                      [] (double v) { return std::exp2 (v); });
}
} // namespace kt::dsp

#if defined(__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif

#endif
