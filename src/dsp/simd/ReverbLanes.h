#pragma once

// Kernels of the reverb networks written once over a lane type (simd::Lanes4 or, inside an AVX2
// region, simd::Lanes8; the AVX2 unit includes this inside its region). Every lane makes the
// scalar loop's operations in the same order, so both widths give the same samples bit for bit.
// The AVX2 unit defines KT_REVERB_LANES8 before including this, for the eight-lane helpers.

#include "core/Lanes.h"

#include <cstdint>

namespace kt::dsp
{
namespace
{
template <typename L>
__attribute__ ((always_inline)) inline L flushLanes (L x) noexcept
{
    x = x + L (1.0e-18f);
    return x - L (1.0e-18f);
}

// All-pass stages one after another (ReverbAllPass::process of each in turn), L::width samples at a
// time through every stage: stage k reads its line from readStart[k] + n and writes it at w + n,
// neither wrapping, with a delay of at least L::width, so that a vector only reads what earlier
// vectors or earlier stretches wrote. Returns the samples done, a whole number of vectors.
template <typename L>
int allPassChainLanes (float* const* lines, const uint32_t* readStart, const float* g, int stages, uint32_t w, float* x,
                       int count) noexcept
{
    int n = 0;
    for (; n + L::width <= count; n += L::width)
    {
        L v = L::loadu (x + n);
        for (int k = 0; k < stages; ++k)
        {
            const L gk (g[k]);
            const L d = L::loadu (lines[k] + readStart[k] + n);
            const L s = flushLanes (v - gk * d);
            s.storeu (lines[k] + w + n);
            v = d + gk * s;
        }
        v.storeu (x + n);
    }
    return n;
}

// The width matrix at rest (ReverbControl::output with zero steps): left = l a + r b, right = l b + r a.
// l and r may be left and right. Returns the samples done, a whole number of vectors.
template <typename L>
int widthMatrixLanes (const float* l, const float* r, float a, float b, float* left, float* right, int count) noexcept
{
    const L av (a), bv (b);
    int n = 0;
    for (; n + L::width <= count; n += L::width)
    {
        const L lv = L::loadu (l + n), rv = L::loadu (r + n);
        (lv * av + rv * bv).storeu (left + n);
        (lv * bv + rv * av).storeu (right + n);
    }
    return n;
}

// The plate's output taps: scale * (t0 + t1 - t2 + t3 - t4 - t5 - t6) for samples n, tap t of sample n
// at lines[t][start[t] + n], no tap wrapping. Returns the samples done, a whole number of vectors.
template <typename L>
int tapSumLanes (const float* const* lines, const uint32_t* start, float scale, int count, float* out) noexcept
{
    const L s (scale);
    int n = 0;
    for (; n + L::width <= count; n += L::width)
    {
        auto tap = [lines, start, n] (int t) __attribute__ ((always_inline)) { return L::loadu (lines[t] + start[t] + n); };
        const L sum = tap (0) + tap (1) - tap (2) + tap (3) - tap (4) - tap (5) - tap (6);
        (s * sum).storeu (out + n);
    }
    return n;
}

// The plate's four damping sections of a half in four lanes, as a wavefront: at step t, lane k runs
// section k on sample t - k, taking the sample that lane k - 1 gave at step t - 1. One step of all
// four lanes then costs what one section did, and the four sections no longer wait on one another.
// The operations per lane and sample are DampingSection::process's (without ramps).
inline simd::Lanes4 sectionInput (simd::Lanes4, const float* const* y, int v, int n) noexcept
{
    return _mm_set_ss (y[v][n]);
}

inline simd::Lanes4 shiftSections (simd::Lanes4 out, simd::Lanes4 in) noexcept
{
    return _mm_move_ss (_mm_shuffle_ps (out.v, out.v, 0x93), in.v);
}

inline void sectionOutput (simd::Lanes4 out, float* const* y, int v, int n) noexcept
{
    y[v][n] = _mm_cvtss_f32 (_mm_shuffle_ps (out.v, out.v, 3));
}

inline simd::Lanes4 selectSections (int bits, simd::Lanes4 a, simd::Lanes4 b) noexcept
{
    const __m128i lanes = _mm_setr_epi32 (1, 2, 4, 8);
    const __m128 mask = _mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_and_si128 (_mm_set1_epi32 (bits), lanes), lanes));
    return simd::select (simd::Mask4 { mask }, a, b);
}

#if defined(KT_REVERB_LANES8)
inline simd::Lanes8 sectionInput (simd::Lanes8, const float* const* y, int, int n) noexcept
{
    return _mm256_setr_ps (y[0][n], 0.0f, 0.0f, 0.0f, y[1][n], 0.0f, 0.0f, 0.0f);
}

inline simd::Lanes8 shiftSections (simd::Lanes8 out, simd::Lanes8 in) noexcept
{
    return _mm256_blend_ps (_mm256_permute_ps (out.v, 0x93), in.v, 0x11);
}

inline void sectionOutput (simd::Lanes8 out, float* const* y, int, int n) noexcept
{
    const __m256 last = _mm256_permute_ps (out.v, 3);
    y[0][n] = _mm256_cvtss_f32 (last);
    y[1][n] = _mm_cvtss_f32 (_mm256_extractf128_ps (last, 1));
}

inline simd::Lanes8 selectSections (int bits, simd::Lanes8 a, simd::Lanes8 b) noexcept
{
    const __m256i lanes = _mm256_setr_epi32 (1, 2, 4, 8, 1, 2, 4, 8);
    const __m256 mask = _mm256_castsi256_ps (_mm256_cmpeq_epi32 (_mm256_and_si256 (_mm256_set1_epi32 (bits), lanes), lanes));
    return simd::select (simd::Mask8 { mask }, a, b);
}
#endif

// Runs y[0] (half 0) and y[1] (half 1) in place through the four sections of their half over count
// samples; pole, gain and state hold entry 4 h + k for section k of half h.
template <typename L>
void dampSectionsLanes (float* const* y, const float* pole, const float* gain, float* state, int count) noexcept
{
    constexpr int vectors = 8 / L::width;
    L p[vectors], g[vectors], s[vectors];
    for (int v = 0; v < vectors; ++v)
    {
        p[v] = L::loadu (pole + v * L::width);
        g[v] = L::loadu (gain + v * L::width);
        s[v] = L::loadu (state + v * L::width);
    }
    // Lane k takes part in step t when it has a sample (k <= t and t - k < count): bit k of `bits`.
    auto step = [&] (int t, bool edge, int bits) __attribute__ ((always_inline))
    {
#pragma GCC unroll 2
        for (int v = 0; v < vectors; ++v)
        {
            const L in = t < count ? sectionInput (L {}, y, v, t) : L::zero();
            L out = flushLanes (shiftSections (s[v], in) * g[v] + p[v] * s[v]);
            if (edge)
                out = selectSections (bits, out, s[v]);
            s[v] = out;
            if (t >= 3)
                sectionOutput (out, y, v, t - 3);
        }
    };
    if (count >= 3)
    {
        step (0, true, 1);
        step (1, true, 3);
        step (2, true, 7);
        for (int t = 3; t < count; ++t)
            step (t, false, 15);
        step (count, true, 14);
        step (count + 1, true, 12);
        step (count + 2, true, 8);
    }
    else
        for (int t = 0; t < count + 3; ++t)
        {
            int bits = 0;
            for (int k = 0; k < 4; ++k)
                bits |= (k <= t && t - k < count) ? 1 << k : 0;
            step (t, true, bits);
        }
    for (int v = 0; v < vectors; ++v)
        s[v].storeu (state + v * L::width);
}
} // namespace
} // namespace kt::dsp
