#pragma once

// Phase stepping of unison copies four at a time with AVX2, shared by the oscillators.

#include "core/Avx2Dispatch.h"

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
 #define KT_HAS_X86 1
#endif

namespace kt::dsp
{
#if defined(KT_HAS_X86)
// Phases of up to 4 G copies (count of them, at most 8), each with its own increment, over n samples:
// every lane steps exactly as the scalar form does (add the increment, take 1 off at or above 1).
// Row c of at receives copy c's phase at each sample; 4x4 blocks are turned around on the way.
template <int G, int Stride>
__attribute__ ((target ("avx2"))) void stepPhasesAvx2 (int count, double* phase, const double* increments,
                                                       double (*at)[Stride], int n) noexcept
{
    alignas (32) double d[8] {};
    alignas (32) double p[8] {};
    for (int i = 0; i < count; ++i)
    {
        d[i] = increments[i];
        p[i] = phase[i];
    }
    const __m256d one = _mm256_set1_pd (1.0);
    __m256d pg[G], dg[G];
    for (int g = 0; g < G; ++g)
    {
        pg[g] = _mm256_load_pd (p + 4 * g);
        dg[g] = _mm256_load_pd (d + 4 * g);
    }
    int m = 0;
    for (; m + 4 <= n; m += 4)
        for (int g = 0; g < G; ++g)
        {
            __m256d r[4];
            for (int q = 0; q < 4; ++q)
            {
                r[q] = pg[g];
                const __m256d v = _mm256_add_pd (pg[g], dg[g]);
                pg[g] = _mm256_blendv_pd (v, _mm256_sub_pd (v, one), _mm256_cmp_pd (v, one, _CMP_GE_OQ));
            }
            const __m256d t0 = _mm256_unpacklo_pd (r[0], r[1]);
            const __m256d t1 = _mm256_unpackhi_pd (r[0], r[1]);
            const __m256d t2 = _mm256_unpacklo_pd (r[2], r[3]);
            const __m256d t3 = _mm256_unpackhi_pd (r[2], r[3]);
            _mm256_storeu_pd (at[4 * g] + m, _mm256_permute2f128_pd (t0, t2, 0x20));
            _mm256_storeu_pd (at[4 * g + 1] + m, _mm256_permute2f128_pd (t1, t3, 0x20));
            _mm256_storeu_pd (at[4 * g + 2] + m, _mm256_permute2f128_pd (t0, t2, 0x31));
            _mm256_storeu_pd (at[4 * g + 3] + m, _mm256_permute2f128_pd (t1, t3, 0x31));
        }
    for (; m < n; ++m)
        for (int g = 0; g < G; ++g)
        {
            alignas (32) double lanes[4];
            _mm256_store_pd (lanes, pg[g]);
            for (int q = 0; q < 4; ++q)
                at[4 * g + q][m] = lanes[q];
            const __m256d v = _mm256_add_pd (pg[g], dg[g]);
            pg[g] = _mm256_blendv_pd (v, _mm256_sub_pd (v, one), _mm256_cmp_pd (v, one, _CMP_GE_OQ));
        }
    for (int g = 0; g < G; ++g)
        _mm256_store_pd (p + 4 * g, pg[g]);
    for (int i = 0; i < count; ++i)
        phase[i] = p[i];
}
// The same with an increment per copy and sample: copy c steps by dt[c][m] at sample m. The
// increments are turned around 4x4 on the way in as the phases are on the way out.
template <int G, int Stride>
__attribute__ ((target ("avx2"))) void stepPhasesRowsAvx2 (int count, double* phase, const double (*dt)[Stride],
                                                           double (*at)[Stride], int n) noexcept
{
    alignas (32) static constexpr double still[Stride] {};
    alignas (32) double p[8] {};
    const double* rows[8];
    for (int i = 0; i < 8; ++i)
        rows[i] = i < count ? dt[i] : still;
    for (int i = 0; i < count; ++i)
        p[i] = phase[i];
    const __m256d one = _mm256_set1_pd (1.0);
    __m256d pg[G];
    for (int g = 0; g < G; ++g)
        pg[g] = _mm256_load_pd (p + 4 * g);
    int m = 0;
    for (; m + 4 <= n; m += 4)
        for (int g = 0; g < G; ++g)
        {
            const __m256d d0 = _mm256_loadu_pd (rows[4 * g] + m);
            const __m256d d1 = _mm256_loadu_pd (rows[4 * g + 1] + m);
            const __m256d d2 = _mm256_loadu_pd (rows[4 * g + 2] + m);
            const __m256d d3 = _mm256_loadu_pd (rows[4 * g + 3] + m);
            const __m256d u0 = _mm256_unpacklo_pd (d0, d1);
            const __m256d u1 = _mm256_unpackhi_pd (d0, d1);
            const __m256d u2 = _mm256_unpacklo_pd (d2, d3);
            const __m256d u3 = _mm256_unpackhi_pd (d2, d3);
            const __m256d step[4] { _mm256_permute2f128_pd (u0, u2, 0x20), _mm256_permute2f128_pd (u1, u3, 0x20),
                                    _mm256_permute2f128_pd (u0, u2, 0x31), _mm256_permute2f128_pd (u1, u3, 0x31) };
            __m256d r[4];
            for (int q = 0; q < 4; ++q)
            {
                r[q] = pg[g];
                const __m256d v = _mm256_add_pd (pg[g], step[q]);
                pg[g] = _mm256_blendv_pd (v, _mm256_sub_pd (v, one), _mm256_cmp_pd (v, one, _CMP_GE_OQ));
            }
            const __m256d t0 = _mm256_unpacklo_pd (r[0], r[1]);
            const __m256d t1 = _mm256_unpackhi_pd (r[0], r[1]);
            const __m256d t2 = _mm256_unpacklo_pd (r[2], r[3]);
            const __m256d t3 = _mm256_unpackhi_pd (r[2], r[3]);
            _mm256_storeu_pd (at[4 * g] + m, _mm256_permute2f128_pd (t0, t2, 0x20));
            _mm256_storeu_pd (at[4 * g + 1] + m, _mm256_permute2f128_pd (t1, t3, 0x20));
            _mm256_storeu_pd (at[4 * g + 2] + m, _mm256_permute2f128_pd (t0, t2, 0x31));
            _mm256_storeu_pd (at[4 * g + 3] + m, _mm256_permute2f128_pd (t1, t3, 0x31));
        }
    for (int g = 0; g < G; ++g)
        _mm256_store_pd (p + 4 * g, pg[g]);
    for (; m < n; ++m)
        for (int i = 0; i < count; ++i)
        {
            at[i][m] = p[i];
            const double v = p[i] + rows[i][m];
            p[i] = v >= 1.0 ? v - 1.0 : v;
        }
    for (int i = 0; i < count; ++i)
        phase[i] = p[i];
}
#endif

// stepPhasesAvx2 for count copies when the processor has AVX2 and there are enough copies to gain
// from it; false (nothing done) otherwise, for the caller's scalar stepping.
template <int Stride>
bool stepPhasesWide (int count, double* phase, const double* increments, double (*at)[Stride], int n) noexcept
{
#if defined(KT_HAS_X86)
    if (simd::avx2() && count >= 3)
    {
        if (count > 4)
            stepPhasesAvx2<2, Stride> (count, phase, increments, at, n);
        else
            stepPhasesAvx2<1, Stride> (count, phase, increments, at, n);
        return true;
    }
#endif
    (void) count, (void) phase, (void) increments, (void) at, (void) n;
    return false;
}
// stepPhasesRowsAvx2 on the same terms as stepPhasesWide.
template <int Stride>
bool stepPhasesRowsWide (int count, double* phase, const double (*dt)[Stride], double (*at)[Stride], int n) noexcept
{
#if defined(KT_HAS_X86)
    if (simd::avx2() && count >= 3)
    {
        if (count > 4)
            stepPhasesRowsAvx2<2, Stride> (count, phase, dt, at, n);
        else
            stepPhasesRowsAvx2<1, Stride> (count, phase, dt, at, n);
        return true;
    }
#endif
    (void) count, (void) phase, (void) dt, (void) at, (void) n;
    return false;
}
} // namespace kt::dsp
