#pragma once

// The chorus's chunk after its writes (ChorusFx::processChunk), written once over the lane width L
// (core/Lanes.h): ChorusFx.cpp runs it four lanes wide, ChorusLanesAvx2.cpp (which includes this
// inside its AVX2 region) eight wide. Every lane, and the scalar lines for the samples left over,
// makes the operations of the sample loop in the same order, so both widths give the same floats.
// Each unit gets its own copy.

#include "core/Lanes.h"
#include "dsp/simd/ChorusLanesAvx2.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kt::dsp::chorus
{
namespace
{
// The interpolated read of the sample loop at position t (within one length of the line). Spaced,
// the two samples lie `spacing` apart on a grid of the line (whose length is a multiple of it) and
// the fraction runs across one step of it.
// tap receives the first of the two samples, a sample of the input as it was, whole.
template <bool spaced = false>
[[gnu::always_inline]] inline float readLine (const float* line, int len, float flen, float t, float& tap, int spacing = 1) noexcept
{
    if (t < 0.0f)
        t += flen;
    if (t >= flen)
        t -= flen;
    if constexpr (spaced)
    {
        const float steps = t * (1.0f / (float) spacing);
        const int g = std::clamp ((int) steps, 0, len / spacing - 1);
        const int j = g * spacing;
        const int j1 = j + spacing == len ? 0 : j + spacing;
        tap = line[(size_t) j];
        return line[(size_t) j] + (steps - (float) g) * (line[(size_t) j1] - line[(size_t) j]);
    }
    const int j = std::clamp ((int) t, 0, len - 1);
    const int j1 = j + 1 == len ? 0 : j + 1;
    tap = line[(size_t) j];
    return line[(size_t) j] + (t - (float) j) * (line[(size_t) j1] - line[(size_t) j]);
}

// Positions t (within one length of the line) wrapped into it, in steps of the spaced reads' grid.
template <class L>
[[gnu::always_inline]] inline L gridSteps (L t, int len, int spacing) noexcept
{
    const L flen ((float) len);
    t = select (t < L::zero(), t + flen, t);
    t = select (flen <= t, t - flen, t);
    return t * (1.0f / (float) spacing);
}

// readLine<true> at four positions.
[[gnu::always_inline]] inline simd::Lanes4 readLanesSpaced (const float* line, int len, simd::Lanes4 t, simd::Lanes4& tap,
                                                            int spacing) noexcept
{
    using simd::Lanes4;
    const Lanes4 steps = gridSteps (t, len, spacing);
    alignas (16) float stepsOf[4];
    steps.store (stepsOf);
    alignas (16) float a[4], b[4], g[4];
    for (int k = 0; k < 4; ++k)
    {
        const int whole = std::clamp ((int) stepsOf[k], 0, len / spacing - 1);
        const int j = whole * spacing;
        const int j1 = j + spacing == len ? 0 : j + spacing;
        a[k] = line[(size_t) j];
        b[k] = line[(size_t) j1];
        g[k] = (float) whole;
    }
    const Lanes4 x0 = Lanes4::load (a), x1 = Lanes4::load (b);
    tap = x0;
    return x0 + (steps - Lanes4::load (g)) * (x1 - x0);
}

// readLine at four positions: the indices in integer lanes, the line's samples fetched one by one.
[[gnu::always_inline]] inline simd::Lanes4 readLanes (const float* line, int len, simd::Lanes4 t, simd::Lanes4& tap) noexcept
{
    using simd::Lanes4;
    const Lanes4 flen ((float) len);
    t = select (t < Lanes4::zero(), t + flen, t);
    t = select (flen <= t, t - flen, t);
    __m128i j = _mm_cvttps_epi32 (t.v); // a NaN gives the lowest int, which the clamp takes to 0
    j = _mm_andnot_si128 (_mm_srai_epi32 (j, 31), j);
    const __m128i last = _mm_set1_epi32 (len - 1);
    const __m128i over = _mm_cmpgt_epi32 (j, last);
    j = _mm_or_si128 (_mm_and_si128 (over, last), _mm_andnot_si128 (over, j));
    const __m128i up = _mm_add_epi32 (j, _mm_set1_epi32 (1));
    const __m128i j1 = _mm_andnot_si128 (_mm_cmpeq_epi32 (up, _mm_set1_epi32 (len)), up);
    alignas (16) int32_t at[4], next[4];
    _mm_store_si128 ((__m128i*) at, j);
    _mm_store_si128 ((__m128i*) next, j1);
    const Lanes4 a = _mm_setr_ps (line[at[0]], line[at[1]], line[at[2]], line[at[3]]);
    const Lanes4 b = _mm_setr_ps (line[next[0]], line[next[1]], line[next[2]], line[next[3]]);
    tap = a;
    return a + (t - Lanes4 (_mm_cvtepi32_ps (j))) * (b - a);
}

#if defined(KT_CHORUS_AVX2)
// readLine<true> at eight positions, the line's samples gathered.
[[gnu::always_inline]] inline simd::Lanes8 readLanesSpaced (const float* line, int len, simd::Lanes8 t, simd::Lanes8& tap,
                                                            int spacing) noexcept
{
    using simd::Lanes8;
    const Lanes8 steps = gridSteps (t, len, spacing);
    __m256i g = _mm256_cvttps_epi32 (steps.v); // a NaN gives the lowest int, which the clamp takes to 0
    g = _mm256_min_epi32 (_mm256_max_epi32 (g, _mm256_setzero_si256()), _mm256_set1_epi32 (len / spacing - 1));
    const __m256i j = _mm256_mullo_epi32 (g, _mm256_set1_epi32 (spacing));
    const __m256i up = _mm256_add_epi32 (j, _mm256_set1_epi32 (spacing));
    const __m256i j1 = _mm256_andnot_si256 (_mm256_cmpeq_epi32 (up, _mm256_set1_epi32 (len)), up);
    const Lanes8 a = _mm256_i32gather_ps (line, j, 4);
    const Lanes8 b = _mm256_i32gather_ps (line, j1, 4);
    tap = a;
    return a + (steps - Lanes8 (_mm256_cvtepi32_ps (g))) * (b - a);
}

// readLine at eight positions, the line's samples gathered.
[[gnu::always_inline]] inline simd::Lanes8 readLanes (const float* line, int len, simd::Lanes8 t, simd::Lanes8& tap) noexcept
{
    using simd::Lanes8;
    const Lanes8 flen ((float) len);
    t = select (t < Lanes8::zero(), t + flen, t);
    t = select (flen <= t, t - flen, t);
    __m256i j = _mm256_cvttps_epi32 (t.v); // a NaN gives the lowest int, which the clamp takes to 0
    j = _mm256_min_epi32 (_mm256_max_epi32 (j, _mm256_setzero_si256()), _mm256_set1_epi32 (len - 1));
    const __m256i up = _mm256_add_epi32 (j, _mm256_set1_epi32 (1));
    const __m256i j1 = _mm256_andnot_si256 (_mm256_cmpeq_epi32 (up, _mm256_set1_epi32 (len)), up);
    const Lanes8 a = _mm256_i32gather_ps (line, j, 4);
    const Lanes8 b = _mm256_i32gather_ps (line, j1, 4);
    tap = a;
    return a + (t - Lanes8 (_mm256_cvtepi32_ps (j))) * (b - a);
}
#endif

// The mix, the width and the two powers of the level match for one sample (T float) or several.
// The output's power is held to the input's as the output carries it (dsp::MixShares): the wet is
// the input of 7 to 13 ms ago, so the reference mixes the present input with the taps the reads
// start from, whole samples of the input at each side's own delay.
template <class T>
[[gnu::always_inline]] inline void mixSample (T inL, T inR, T wetL, T wetR, T tapL, T tapR, float mix, float width, float dryShare,
                                              float wetShare, T& l, T& r, T& powerIn, T& powerOut) noexcept
{
    const T a = inL + mix * (wetL - inL);
    const T b = inR + mix * (wetR - inR);
    const T mid = (a + b) * 0.5f;
    const T side = (a - b) * 0.5f * width;
    l = mid + side;
    r = mid - side;
    powerIn = (inL * inL + inR * inR + 0.0f) * dryShare + (tapL * tapL + tapR * tapR + 0.0f) * wetShare;
    powerOut = l * l + r * r + 0.0f;
}

// Spaced, the reads as readLine<true> makes them.
template <class L, bool spaced = false>
void runChunk (Chunk& c) noexcept
{
    constexpr int width = L::width;
    const int n = c.n;
    const int whole = n - n % width;
    const float flen = (float) c.len;
    alignas (32) float outL[Chunk::maxSamples], outR[Chunk::maxSamples];
    alignas (32) float powerIn[Chunk::maxSamples], powerOut[Chunk::maxSamples];

    // The delays of the two sides, their reads, the mix and the powers.
    for (int i = 0; i < whole; i += width)
    {
        const L at = L::loadu (c.writeAt + i);
        const L dL = (0.5f * L::loadu (c.sn + i) + 0.5f) * c.sweep + c.base;
        const L dR = (0.5f * L::loadu (c.cs + i) + 0.5f) * c.sweep + c.base;
        L wetL, wetR, tapL, tapR;
        if constexpr (spaced)
        {
            wetL = readLanesSpaced (c.lineL, c.len, at - dL, tapL, c.spacing);
            wetR = readLanesSpaced (c.lineR, c.len, at - dR, tapR, c.spacing);
        }
        else
        {
            wetL = readLanes (c.lineL, c.len, at - dL, tapL);
            wetR = readLanes (c.lineR, c.len, at - dR, tapR);
        }
        L l, r, pIn, pOut;
        mixSample (L::loadu (c.left + i), L::loadu (c.right + i), wetL, wetR, tapL, tapR, c.mix, c.width, c.dryShare, c.wetShare,
                   l, r, pIn, pOut);
        l.store (outL + i);
        r.store (outR + i);
        pIn.store (powerIn + i);
        pOut.store (powerOut + i);
    }
    for (int i = whole; i < n; ++i)
    {
        const float dL = (0.5f * c.sn[i] + 0.5f) * c.sweep + c.base;
        const float dR = (0.5f * c.cs[i] + 0.5f) * c.sweep + c.base;
        float tapL, tapR;
        const float wetL = readLine<spaced> (c.lineL, c.len, flen, c.writeAt[i] - dL, tapL, c.spacing);
        const float wetR = readLine<spaced> (c.lineR, c.len, flen, c.writeAt[i] - dR, tapR, c.spacing);
        mixSample (c.left[i], c.right[i], wetL, wetR, tapL, tapR, c.mix, c.width, c.dryShare, c.wetShare, outL[i], outR[i],
                   powerIn[i], powerOut[i]);
    }

    // LevelMatch::gain: the followers sample by sample, then the gains.
    float energyIn = c.energyIn, energyOut = c.energyOut;
    const float coef = c.levelCoef;
    for (int i = 0; i < n; ++i)
    {
        energyIn += coef * (powerIn[i] - energyIn);
        energyOut += coef * (powerOut[i] - energyOut);
        powerIn[i] = energyIn;
        powerOut[i] = energyOut;
    }
    c.energyIn = energyIn;
    c.energyOut = energyOut;

    const L lo (0.015625f), hi (4.0f);
    for (int i = 0; i < whole; i += width)
    {
        const L ratio = (L::load (powerIn + i) + 1.0e-12f) / (L::load (powerOut + i) + 1.0e-12f);
        L root;
        if constexpr (width == 4)
            root = _mm_sqrt_ps (ratio.v);
        else
            root = _mm256_sqrt_ps (ratio.v);
        const L g = select (root < lo, lo, select (hi < root, hi, root));
        (L::load (outL + i) * g).storeu (c.left + i);
        (L::load (outR + i) * g).storeu (c.right + i);
    }
    for (int i = whole; i < n; ++i)
    {
        const float g = std::clamp (std::sqrt ((powerIn[i] + 1.0e-12f) / (powerOut[i] + 1.0e-12f)), 0.015625f, 4.0f);
        c.left[i] = outL[i] * g;
        c.right[i] = outR[i] * g;
    }
}
} // namespace
} // namespace kt::dsp::chorus
