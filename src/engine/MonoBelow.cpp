#include "engine/MonoBelow.h"

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

namespace kt
{
using dsp::BiquadStage;

bool MonoBelow::process (float* left, float* right, int n, float hz, bool knownSilent) noexcept
{
    if (hz != lastHz)
    {
        lastHz = hz;
        const double f = hz > 0.0f ? (double) hz : 100.0;
        constexpr double q = 0.70710678;
        dsp::lowPassCoefficients (lowPass1, sampleRate, f, q);
        dsp::lowPassCoefficients (lowPass2, sampleRate, f, q);
        dsp::highPassCoefficients (highPass1, sampleRate, f, q);
        dsp::highPassCoefficients (highPass2, sampleRate, f, q);
        lowPass1.clearState();
        lowPass2.clearState();
        highPass1.clearState();
        highPass2.clearState();
    }
    if (! (hz > 0.0f))
        return true;
    // Silence through filters at rest stays exact silence (denormal flushing brings a decayed state to
    // zero): the block is left as it is.
    const auto still = [] (const dsp::BiquadStage& s) noexcept { return s.z1L == 0.0f && s.z2L == 0.0f && s.z1R == 0.0f && s.z2R == 0.0f; };
    if (still (lowPass1) && still (lowPass2) && still (highPass1) && still (highPass2))
    {
        if (knownSilent || dsp::isSilentBlock (left, right, n))
            return true;
    }
#if defined(__SSE2__)
    // The four chains (low left, low right, high left, high right) side by side in one vector: each
    // lane does exactly the scalar stage's operations, so the samples are the same.
    const auto lanes = [] (const BiquadStage& low, const BiquadStage& high, float BiquadStage::*member) noexcept
    { return _mm_setr_ps (low.*member, low.*member, high.*member, high.*member); };
    const auto state = [] (const BiquadStage& low, const BiquadStage& high, float BiquadStage::*l, float BiquadStage::*r) noexcept
    { return _mm_setr_ps (low.*l, low.*r, high.*l, high.*r); };
    using S = dsp::BiquadStage;
    const __m128 b0a = lanes (lowPass1, highPass1, &S::b0), b1a = lanes (lowPass1, highPass1, &S::b1),
                 b2a = lanes (lowPass1, highPass1, &S::b2), a1a = lanes (lowPass1, highPass1, &S::a1),
                 a2a = lanes (lowPass1, highPass1, &S::a2);
    const __m128 b0b = lanes (lowPass2, highPass2, &S::b0), b1b = lanes (lowPass2, highPass2, &S::b1),
                 b2b = lanes (lowPass2, highPass2, &S::b2), a1b = lanes (lowPass2, highPass2, &S::a1),
                 a2b = lanes (lowPass2, highPass2, &S::a2);
    __m128 z1a = state (lowPass1, highPass1, &S::z1L, &S::z1R), z2a = state (lowPass1, highPass1, &S::z2L, &S::z2R);
    __m128 z1b = state (lowPass2, highPass2, &S::z1L, &S::z1R), z2b = state (lowPass2, highPass2, &S::z2L, &S::z2R);
    const __m128 half = _mm_set1_ps (0.5f);
    for (int i = 0; i < n; ++i)
    {
        const __m128 x = _mm_setr_ps (left[i], right[i], left[i], right[i]);
        const __m128 y1 = _mm_add_ps (_mm_mul_ps (b0a, x), z1a);
        z1a = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1a, x), _mm_mul_ps (a1a, y1)), z2a);
        z2a = _mm_sub_ps (_mm_mul_ps (b2a, x), _mm_mul_ps (a2a, y1));
        const __m128 y = _mm_add_ps (_mm_mul_ps (b0b, y1), z1b);
        z1b = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (b1b, y1), _mm_mul_ps (a1b, y)), z2b);
        z2b = _mm_sub_ps (_mm_mul_ps (b2b, y1), _mm_mul_ps (a2b, y));
        // m = (low left + low right) * 0.5 in both low lanes, then each high lane plus m.
        const __m128 lows = _mm_add_ps (y, _mm_shuffle_ps (y, y, _MM_SHUFFLE (2, 3, 0, 1)));
        const __m128 m = _mm_mul_ps (lows, half);
        const __m128 out = _mm_add_ps (_mm_movehl_ps (y, y), m);
        left[i] = _mm_cvtss_f32 (out);
        right[i] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
    }
    const auto keep = [] (__m128 v, BiquadStage& low, BiquadStage& high, float BiquadStage::*l, float BiquadStage::*r) noexcept
    {
        alignas (16) float f[4];
        _mm_store_ps (f, v);
        low.*l = f[0];
        low.*r = f[1];
        high.*l = f[2];
        high.*r = f[3];
    };
    keep (z1a, lowPass1, highPass1, &S::z1L, &S::z1R);
    keep (z2a, lowPass1, highPass1, &S::z2L, &S::z2R);
    keep (z1b, lowPass2, highPass2, &S::z1L, &S::z1R);
    keep (z2b, lowPass2, highPass2, &S::z2L, &S::z2R);
#else
    for (int i = 0; i < n; ++i)
    {
        const float lowL = lowPass2.processLeft (lowPass1.processLeft (left[i]));
        const float lowR = lowPass2.processRight (lowPass1.processRight (right[i]));
        const float highL = highPass2.processLeft (highPass1.processLeft (left[i]));
        const float highR = highPass2.processRight (highPass1.processRight (right[i]));
        const float m = (lowL + lowR) * 0.5f;
        left[i] = highL + m;
        right[i] = highR + m;
    }
#endif
    return false;
}
} // namespace kt
