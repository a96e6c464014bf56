// The EQ group's steps eight lanes wide. Only called when simd::avx2(); everything else in the
// program stays on the baseline instruction set.
#include "dsp/simd/EqGroup.h"

#if defined(__x86_64__) || defined(__i386__)

// Everything the kernels use from outside is read here first, so that none of it is compiled for
// AVX2 (an inline copy made here could otherwise be the one the whole program links to).
#include "core/Lanes.h"
#include "dsp/simd/Transpose8.h"

#include <cstring>
#include <immintrin.h>

// g++ takes the target from its pragma; clang ignores that pragma and needs the attribute on every
// function declared in the region instead.
#if defined(__clang__)
 #pragma clang attribute push (__attribute__ ((target ("avx2"))), apply_to = function)
#else
 #pragma GCC push_options
 #pragma GCC target("avx2")
#endif

#include "dsp/simd/EqGroupStages.h"

namespace kt::dsp::eqgroup
{
void runGroupAvx (GroupStages& g, int count, float (*buf)[groupLanes], int len, const GroupChange* changes,
                  int numChanges) noexcept
{
    runGroupLanes<simd::Lanes8> (g, count, 0, buf, len, changes, numChanges);
}

void gatherAvx (GroupStages& g, const GroupIo& io, float (*buf)[groupLanes], int len) noexcept
{
    for (int s = 0; s < io.numStages; ++s)
    {
        __m256 r[8];
        for (int v = 0; v < groupLanes; ++v)
            r[v] = _mm256_loadu_ps (&io.stages[v][io.stageAt[s]].b0); // b0 b1 b2 a1 a2 z1L z2L z1R
        transpose8 (r);
        for (int k = 0; k < 5; ++k)
            _mm256_store_ps (g.coefficients[s][k], r[k]);
        _mm256_store_ps (g.state[s][0], r[5]);
        _mm256_store_ps (g.state[s][1], r[6]);
    }
    const __m256 zero = _mm256_setzero_ps();
    int n = 0;
    for (; n + 8 <= len; n += 8)
    {
        __m256 r[8];
        for (int v = 0; v < groupLanes; ++v)
            r[v] = _mm256_add_ps (zero, _mm256_loadu_ps (io.in[v] + n));
        transpose8 (r);
        for (int k = 0; k < 8; ++k)
            _mm256_store_ps (buf[n + k], r[k]);
    }
    for (; n < len; ++n)
        for (int v = 0; v < groupLanes; ++v)
            buf[n][v] = 0.0f + io.in[v][n];
}

void scatterAvx (const GroupIo& io, float (*buf)[groupLanes], int len, const float* firstGains, const GainChange* gains,
                 int numGains) noexcept
{
    alignas (32) float level[groupLanes];
    std::memcpy (level, firstGains, sizeof (level));
    __m256 gain = _mm256_load_ps (level);
    int k = 0;
    for (int n = 0; n < len; ++n)
    {
        if (k < numGains && gains[k].sample == n)
        {
            for (; k < numGains && gains[k].sample == n; ++k)
                level[gains[k].lane] = gains[k].gain;
            gain = _mm256_load_ps (level);
        }
        _mm256_store_ps (buf[n], _mm256_mul_ps (_mm256_load_ps (buf[n]), gain));
    }
    int n = 0;
    for (; n + 8 <= len; n += 8)
    {
        __m256 r[8];
        for (int j = 0; j < 8; ++j)
            r[j] = _mm256_load_ps (buf[n + j]);
        transpose8 (r);
        for (int v = 0; v < groupLanes; ++v)
            _mm256_storeu_ps (io.out[v] + n, r[v]);
    }
    for (; n < len; ++n)
        for (int v = 0; v < groupLanes; ++v)
            io.out[v][n] = buf[n][v];
}
} // namespace kt::dsp::eqgroup

#if defined(__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif

#endif
