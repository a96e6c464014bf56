// The resonator's stretch loop with its 16 modes in two AVX vectors of eight. Every lane makes the
// operations of the four-wide loop in ResonatorModule.cpp, in the same order and without fused
// multiply-adds, so the results are the same bit for bit. ResonatorModule calls it only on
// processors with AVX2; everything else stays on the baseline instruction set.
#include "dsp/voice/ResonatorModule.h"

#if defined(__x86_64__) || defined(__i386__)

// Everything the loop uses from outside is read here first, so that none of it is compiled for AVX2
// (an inline copy made here could otherwise be the one the whole program links to).
#include "dsp/blocks/Waveguide.h"

#include <algorithm>
#include <cmath>
#include <immintrin.h>

// g++ takes the target from its pragma; clang ignores that pragma and needs the attribute on every
// function declared in the region instead.
#if defined(__clang__)
 #pragma clang attribute push (__attribute__ ((target ("avx2"))), apply_to = function)
#else
 #pragma GCC push_options
 #pragma GCC target("avx2")
#endif

#include "dsp/voice/ResonatorHeld.h"

namespace kt
{
namespace
{
struct Avx2Modes
{
    __m256 re[2], im[2], energy[2];

    void load (const float* r, const float* m) noexcept
    {
        for (int g = 0; g < 2; ++g)
        {
            re[g] = _mm256_loadu_ps (r + 8 * g);
            im[g] = _mm256_loadu_ps (m + 8 * g);
        }
    }

    void store (float* r, float* m) const noexcept
    {
        for (int g = 0; g < 2; ++g)
        {
            _mm256_storeu_ps (r + 8 * g, re[g]);
            _mm256_storeu_ps (m + 8 * g, im[g]);
        }
    }

    [[gnu::always_inline]] void turn (const dsp::ModalBank& bank, float x, float* wet) noexcept
    {
        const __m256 xv = _mm256_set1_ps (x);
        __m256 w[2];
        for (int g = 0; g < 2; ++g)
        {
            const __m256 c = _mm256_loadu_ps (bank.rotCos + 8 * g), s = _mm256_loadu_ps (bank.rotSin + 8 * g);
            const __m256 nr = _mm256_add_ps (_mm256_sub_ps (_mm256_mul_ps (c, re[g]), _mm256_mul_ps (s, im[g])),
                                             _mm256_mul_ps (_mm256_loadu_ps (bank.inputGain + 8 * g), xv));
            const __m256 ni = _mm256_add_ps (_mm256_mul_ps (s, re[g]), _mm256_mul_ps (c, im[g]));
            re[g] = nr;
            im[g] = ni;
            energy[g] = _mm256_add_ps (_mm256_mul_ps (nr, nr), _mm256_mul_ps (ni, ni));
            w[g] = _mm256_mul_ps (_mm256_loadu_ps (bank.outGain + 8 * g), ni);
        }
        for (int g = 0; g < 2; ++g)
            _mm256_storeu_ps (wet + 8 * g, w[g]);
    }

    float roughEnergy() const noexcept
    {
        const __m256 e8 = _mm256_add_ps (energy[0], energy[1]);
        __m128 e4 = _mm_add_ps (_mm256_castps256_ps128 (e8), _mm256_extractf128_ps (e8, 1));
        e4 = _mm_add_ps (e4, _mm_movehl_ps (e4, e4));
        e4 = _mm_add_ss (e4, _mm_shuffle_ps (e4, e4, 1));
        return _mm_cvtss_f32 (e4);
    }

    void storeEnergy (float* terms) const noexcept
    {
        for (int g = 0; g < 2; ++g)
            _mm256_storeu_ps (terms + 8 * g, energy[g]);
    }

    void scale (float s) noexcept
    {
        const __m256 sv = _mm256_set1_ps (s);
        for (int g = 0; g < 2; ++g)
        {
            re[g] = _mm256_mul_ps (re[g], sv);
            im[g] = _mm256_mul_ps (im[g], sv);
        }
    }

    // Eight modes at a time, each lane the operations of the four-wide refresh.
    bool refresh (dsp::ModalBank& bank) noexcept
    {
        const __m256 tiny = _mm256_set1_ps (1.0e-24f), zero = _mm256_setzero_ps(), one = _mm256_set1_ps (1.0f);
        int loud = 0;
        for (int g = 0; g < 2; ++g)
        {
            const __m256 r = re[g], m = im[g];
            const __m256 e = _mm256_add_ps (_mm256_mul_ps (r, r), _mm256_mul_ps (m, m));
            const __m256 q = _mm256_cmp_ps (e, tiny, _CMP_LT_OS);
            const __m256 og = _mm256_loadu_ps (bank.outGain + 8 * g);
            const __m256 v = _mm256_mul_ps (_mm256_mul_ps (_mm256_mul_ps (_mm256_set1_ps (4.0f), og), og), e);
            const __m256i bits = _mm256_castps_si256 (v);
            const __m256i ex = _mm256_and_si256 (_mm256_srli_epi32 (bits, 23), _mm256_set1_epi32 (0xff));
            const __m256 mant = _mm256_castsi256_ps (
                _mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi32 (0x007fffff)), _mm256_set1_epi32 (0x3f800000)));
            const __m256 poly = _mm256_mul_ps (
                _mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (-0.34484842f), mant), _mm256_set1_ps (2.0246658f)), mant);
            const __m256 lg = _mm256_sub_ps (
                _mm256_add_ps (_mm256_cvtepi32_ps (_mm256_sub_epi32 (ex, _mm256_set1_epi32 (128))), poly),
                _mm256_set1_ps (0.6748776f));
            const __m256 level = _mm256_add_ps (
                one, _mm256_div_ps (_mm256_mul_ps (_mm256_set1_ps (3.0102999f), lg), _mm256_set1_ps (48.0f)));
            const __m256 below = _mm256_cmp_ps (level, zero, _CMP_LT_OS), above = _mm256_cmp_ps (one, level, _CMP_LT_OS);
            const __m256 held =
                _mm256_andnot_ps (below, _mm256_or_ps (_mm256_and_ps (above, one), _mm256_andnot_ps (above, level)));
            _mm256_storeu_ps (bank.modeLevel + 8 * g, _mm256_andnot_ps (q, held));
            re[g] = _mm256_andnot_ps (q, r);
            im[g] = _mm256_andnot_ps (q, m);
            loud |= ~_mm256_movemask_ps (q) & 0xff;
        }
        return loud != 0;
    }
};
} // namespace

void ResonatorModule::processHeldAvx2 (float* out, const float* in, const float* p, int count, const double* pitchAt,
                                       const VoiceContext& ctx) noexcept
{
    runHeld<Avx2Modes> (out, in, p, count, pitchAt, ctx);
}
} // namespace kt

#if defined(__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif

#endif
