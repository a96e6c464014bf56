#include "engine/MonoBelow.h"
#include "core/Avx2Dispatch.h"

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
#endif

namespace kt
{
using dsp::BiquadStage;

#if defined(__x86_64__) || defined(__i386__)
namespace
{
// The four-lane loop's two stages pipelined in one eight-lane vector: lanes 0-3 run the first stages
// (low left, low right, high left, high right) on sample i, lanes 4-7 the second stages on the first
// stages' output of sample i - 1, so one step of lanes moves both. Lane by lane the same operations.
[[gnu::target ("avx2")]] void runPipelined (float* left, float* right, int n, BiquadStage& low1, BiquadStage& high1,
                                           BiquadStage& low2, BiquadStage& high2) noexcept
{
    if (n <= 0)
        return;
    const BiquadStage* const order[4] = { &low1, &high1, &low2, &high2 };
    // Lanes 2k, 2k + 1: stage k's left and right.
    alignas (32) float b0[8], b1[8], b2[8], a1[8], a2[8], z1[8], z2[8];
    for (int k = 0; k < 4; ++k)
    {
        const BiquadStage& st = *order[k];
        b0[2 * k] = b0[2 * k + 1] = st.b0;
        b1[2 * k] = b1[2 * k + 1] = st.b1;
        b2[2 * k] = b2[2 * k + 1] = st.b2;
        a1[2 * k] = a1[2 * k + 1] = st.a1;
        a2[2 * k] = a2[2 * k + 1] = st.a2;
        z1[2 * k] = st.z1L;
        z1[2 * k + 1] = st.z1R;
        z2[2 * k] = st.z2L;
        z2[2 * k + 1] = st.z2R;
    }
    const __m256 vb0 = _mm256_load_ps (b0), vb1 = _mm256_load_ps (b1), vb2 = _mm256_load_ps (b2), va1 = _mm256_load_ps (a1),
                 va2 = _mm256_load_ps (a2);
    __m256 vz1 = _mm256_load_ps (z1), vz2 = _mm256_load_ps (z2);
    const __m128 half = _mm_set1_ps (0.5f);
    __m128 first = _mm_setzero_ps(); // the first stages' output of the sample before
    for (int i = 0; i <= n; ++i)
    {
        const __m128 in = i < n ? _mm_setr_ps (left[i], right[i], left[i], right[i]) : _mm_setzero_ps();
        const __m256 x = _mm256_insertf128_ps (_mm256_castps128_ps256 (in), first, 1);
        const __m256 oldZ1 = vz1, oldZ2 = vz2;
        const __m256 y = _mm256_add_ps (_mm256_mul_ps (vb0, x), vz1);
        vz1 = _mm256_add_ps (_mm256_sub_ps (_mm256_mul_ps (vb1, x), _mm256_mul_ps (va1, y)), vz2);
        vz2 = _mm256_sub_ps (_mm256_mul_ps (vb2, x), _mm256_mul_ps (va2, y));
        first = _mm256_castps256_ps128 (y);
        if (i == 0)
        {
            // The second stages have no sample yet: they keep their state.
            vz1 = _mm256_blend_ps (vz1, oldZ1, 0xf0);
            vz2 = _mm256_blend_ps (vz2, oldZ2, 0xf0);
            continue;
        }
        if (i == n)
        {
            // The first stages have no sample left: they keep their state.
            vz1 = _mm256_blend_ps (vz1, oldZ1, 0x0f);
            vz2 = _mm256_blend_ps (vz2, oldZ2, 0x0f);
        }
        // Sample i - 1 leaves as the four-lane loop makes it.
        const __m128 second = _mm256_extractf128_ps (y, 1);
        const __m128 lows = _mm_add_ps (second, _mm_shuffle_ps (second, second, _MM_SHUFFLE (2, 3, 0, 1)));
        const __m128 m = _mm_mul_ps (lows, half);
        const __m128 out = _mm_add_ps (_mm_movehl_ps (second, second), m);
        left[i - 1] = _mm_cvtss_f32 (out);
        right[i - 1] = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
    }
    _mm256_store_ps (z1, vz1);
    _mm256_store_ps (z2, vz2);
    BiquadStage* const back[4] = { &low1, &high1, &low2, &high2 };
    for (int k = 0; k < 4; ++k)
    {
        back[k]->z1L = z1[2 * k];
        back[k]->z1R = z1[2 * k + 1];
        back[k]->z2L = z2[2 * k];
        back[k]->z2R = z2[2 * k + 1];
    }
}
} // namespace
#endif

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
#if defined(__x86_64__) || defined(__i386__)
    if (simd::avx2())
    {
        runPipelined (left, right, n, lowPass1, highPass1, lowPass2, highPass2);
        return false;
    }
#endif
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
