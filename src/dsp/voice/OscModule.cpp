#include "dsp/voice/OscModule.h"
#include "core/Lanes.h"
#include "dsp/simd/PhaseStepAvx2.h"
#include "dsp/simd/PreciseTrigAvx2.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <typeinfo>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
 #define KT_OSC_X86 1
#endif

namespace kt
{
namespace dsp
{
namespace
{
// v - floor(v), with the floor done by an integer conversion where the value allows it.
inline double fracOf (double v) noexcept
{
    if (! (std::abs (v) < 4.0e18))
        return v - std::floor (v);
    double t = (double) (long long) v;
    if (t > v)
        t -= 1.0;
    return v - t;
}

inline uint32_t xorshift32 (uint32_t x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
} // namespace

bool startPhases (double* phases, const VoiceContext& ctx, float phaseMode, float startPhase, bool retrigger,
                  bool fresh, uint32_t freeSalt) noexcept
{
    if (fresh && phaseMode < 0.5f)
    {
        uint32_t x = ctx.seed * 0x9E3779B1u + freeSalt;
        if (x == 0)
            x = 0x9E3779B9u;
        for (int i = 0; i < UnisonVoicing::maxCopies; ++i)
        {
            x = xorshift32 (x);
            const float s = (float) (int32_t) x * 4.656612873077393e-10f; // 2^-31
            const double u = (double) s * 0.5 + 0.5;
            phases[i] = fracOf (u);
        }
        return true;
    }
    if (phaseMode >= 0.5f && (fresh || retrigger))
    {
        static constexpr double offsets[UnisonVoicing::maxCopies] { 0.0, 0.137, 0.274, 0.411, 0.548, 0.685, 0.822 };
        for (int i = 0; i < UnisonVoicing::maxCopies; ++i)
            phases[i] = fracOf ((double) startPhase / 360.0 + offsets[i]);
        return true;
    }
    return false;
}

} // namespace dsp

namespace
{
// v - floor(v), with the floor done by an integer conversion where the value allows it.
inline double fracOf (double v) noexcept
{
    if (! (std::abs (v) < 4.0e18))
        return v - std::floor (v);
    double t = (double) (long long) v;
    if (t > v)
        t -= 1.0;
    return v - t;
}

// frac() for values known to lie in -1..2, without a call to floor.
inline double wrapNear (double v) noexcept
{
#if defined(__SSE2__)
    // Without branches: a shifted phase crosses 0 or 1 at random from copy to copy, and a branch on
    // it would be mispredicted half of the time. Same values as the branching form below.
    const __m128d x = _mm_set_sd (v);
    const __m128d one = _mm_set_sd (1.0);
    const __m128d above = _mm_cmpge_sd (x, one);
    const __m128d below = _mm_cmplt_sd (x, _mm_setzero_pd());
    const __m128d raised = _mm_or_pd (_mm_and_pd (below, _mm_add_sd (x, one)), _mm_andnot_pd (below, x));
    v = _mm_cvtsd_f64 (_mm_or_pd (_mm_and_pd (above, _mm_sub_sd (x, one)), _mm_andnot_pd (above, raised)));
#else
    if (v >= 1.0)
        v -= 1.0;
    else if (v < 0.0)
        v += 1.0;
#endif
    return (v >= 0.0 && v < 1.0) ? v : fracOf (v);
}

constexpr double twoPi = 6.283185307179586;
} // namespace

template <int W>
inline double naiveOf (double phase, double pw) noexcept
{
    if constexpr (W == 1)
        return pw > phase ? 1.0 : -1.0;
    else if constexpr (W == 2)
    {
        if (phase < 0.25)
            return 4.0 * phase;
        if (phase < 0.75)
            return 2.0 - 4.0 * phase;
        return 4.0 * phase - 4.0;
    }
    else if constexpr (W == 3)
        return dsp::preciseSin (twoPi * phase);
    else
        return 2.0 * wrapNear (phase + 0.5) - 1.0;
}

template <int W>
inline double shapeOf (double phase, double dt, double pw) noexcept
{
    if constexpr (W == 1)
        return naiveOf<1> (phase, pw) + dsp::polyBlep (phase, dt) - dsp::polyBlep (wrapNear (phase - pw), dt);
    else if constexpr (W == 2)
        // A slope change of 8 per cycle is 8 dt per sample; the two-sample ramp residual takes half of it.
        return naiveOf<2> (phase, pw)
               + 4.0 * dt * (dsp::polyBlamp (wrapNear (phase - 0.75), dt) - dsp::polyBlamp (wrapNear (phase - 0.25), dt));
    else if constexpr (W == 3)
        return dsp::preciseSin (twoPi * phase);
    else
        return naiveOf<0> (phase, pw) - dsp::polyBlep (wrapNear (phase + 0.5), dt);
}

double OscModule::naive (int wave, double phase, double pw) noexcept
{
    switch (wave)
    {
        case 1: return naiveOf<1> (phase, pw);
        case 2: return naiveOf<2> (phase, pw);
        case 3: return naiveOf<3> (phase, pw);
        default: return naiveOf<0> (phase, pw);
    }
}

double OscModule::shape (int wave, double phase, double dt, double pw) noexcept
{
    switch (wave)
    {
        case 1: return shapeOf<1> (phase, dt, pw);
        case 2: return shapeOf<2> (phase, dt, pw);
        case 3: return shapeOf<3> (phase, dt, pw);
        default: return shapeOf<0> (phase, dt, pw);
    }
}

namespace
{
// The phase step of the run loop: with the phase in 0..1 and the increment in 0..0.45 the sum
// stays below 1.45, so one subtraction gives exactly what wrapNear gives.
template <int N>
inline void advancePhases (double* phase, const double (*dt)[OscModule::maxStretch],
                           double (*at)[OscModule::maxStretch], int from, int to) noexcept
{
    double p[N];
    for (int i = 0; i < N; ++i)
        p[i] = phase[i];
    for (int m = from; m < to; ++m)
        for (int i = 0; i < N; ++i)
        {
            at[i][m] = p[i];
            const double v = p[i] + dt[i][m];
            p[i] = v >= 1.0 ? v - 1.0 : v;
        }
    for (int i = 0; i < N; ++i)
        phase[i] = p[i];
}

// The same with one increment per copy for the whole stretch.
template <int N>
inline void advancePhasesStill (double* phase, const double* dt, double (*at)[OscModule::maxStretch], int to) noexcept
{
    double p[N], d[N];
    for (int i = 0; i < N; ++i)
    {
        p[i] = phase[i];
        d[i] = dt[i];
    }
    for (int m = 0; m < to; ++m)
        for (int i = 0; i < N; ++i)
        {
            at[i][m] = p[i];
            const double v = p[i] + d[i];
            p[i] = v >= 1.0 ? v - 1.0 : v;
        }
    for (int i = 0; i < N; ++i)
        phase[i] = p[i];
}

void advanceAll (int count, double* phase, const double (*dt)[OscModule::maxStretch],
                 double (*at)[OscModule::maxStretch], int from, int to) noexcept
{
    switch (count)
    {
        case 1: advancePhases<1> (phase, dt, at, from, to); break;
        case 2: advancePhases<2> (phase, dt, at, from, to); break;
        case 3: advancePhases<3> (phase, dt, at, from, to); break;
        case 4: advancePhases<4> (phase, dt, at, from, to); break;
        case 5: advancePhases<5> (phase, dt, at, from, to); break;
        case 6: advancePhases<6> (phase, dt, at, from, to); break;
        default: advancePhases<7> (phase, dt, at, from, to); break;
    }
}

void advanceAllStill (int count, double* phase, const double* dt, double (*at)[OscModule::maxStretch], int to) noexcept
{
    switch (count)
    {
        case 1: advancePhasesStill<1> (phase, dt, at, to); break;
        case 2: advancePhasesStill<2> (phase, dt, at, to); break;
        case 3: advancePhasesStill<3> (phase, dt, at, to); break;
        case 4: advancePhasesStill<4> (phase, dt, at, to); break;
        case 5: advancePhasesStill<5> (phase, dt, at, to); break;
        case 6: advancePhasesStill<6> (phase, dt, at, to); break;
        default: advancePhasesStill<7> (phase, dt, at, to); break;
    }
}

// The phase a copy is shaped at: its own, or (Shifted) its own moved by the phase modulation of the
// sample, frac (offset + phase) as sampleByCopies takes it.
template <bool Shifted>
inline double shapedPhase (const double* at, const double* offset, int m) noexcept
{
    if constexpr (Shifted)
        return fracOf (offset[m] + at[m]);
    else
        return at[m];
}

// One copy's waveform over a run, added into the channel sums: sum += value * gain, value being
// (float) shape + the copy's sync residue (which only the first sample of a run can hold).
// Still: one increment and pulse width for the whole run (dt[0], pw[0]). Shifted: each sample's
// phase offset (0 where there is no phase modulation).
template <int W, bool Both, bool Still, bool Shifted>
void shapeCopyScalar (const double* at, const double* dt, const double* pw, const double* offset, int from, int to,
                      float carry, float gainL, float gainR, float* sumL, float* sumR) noexcept
{
    for (int m = from; m < to; ++m)
    {
        float value = (float) shapeOf<W> (shapedPhase<Shifted> (at, offset, m), dt[Still ? 0 : m], pw[Still ? 0 : m]);
        if (m == from)
            value += carry;
        sumL[m] += value * gainL;
        if constexpr (Both)
            sumR[m] += value * gainR;
    }
}

// One sample of every copy, one copy at a time (few copies, or no wide vectors): as tickCopiesAvx2.
template <int W>
bool tickCopiesScalar (int count, double* phase, float* carry, const double* increments, double pw, float* values) noexcept
{
    for (int i = 0; i < count; ++i)
        if (! (phase[i] >= 0.0 && phase[i] < 1.0 && increments[i] >= 0.0 && increments[i] <= 0.45))
            return false;
    for (int i = 0; i < count; ++i)
    {
        values[i] = (float) shapeOf<W> (phase[i], increments[i], pw) + carry[i];
        carry[i] = 0.0f;
        const double v = phase[i] + increments[i];
        phase[i] = v >= 1.0 ? v - 1.0 : v;
    }
    return true;
}

#if defined(KT_OSC_X86)
 #define KT_OSC_AVX2 __attribute__ ((target ("avx2")))

// Four samples at once: each lane goes through exactly the operations of the scalar forms
// (wrapNear, polyBlep, polyBlamp, shapeOf), so each lane's value is the scalar one.
KT_OSC_AVX2 inline __m256d wrapNear4 (__m256d x) noexcept
{
    const __m256d one = _mm256_set1_pd (1.0);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d above = _mm256_cmp_pd (x, one, _CMP_GE_OQ);
    const __m256d below = _mm256_cmp_pd (x, zero, _CMP_LT_OQ);
    const __m256d raised = _mm256_blendv_pd (x, _mm256_add_pd (x, one), below);
    __m256d v = _mm256_blendv_pd (raised, _mm256_sub_pd (x, one), above);
    const __m256d inside = _mm256_and_pd (_mm256_cmp_pd (v, zero, _CMP_GE_OQ), _mm256_cmp_pd (v, one, _CMP_LT_OQ));
    if (_mm256_movemask_pd (inside) != 15)
    {
        alignas (32) double lanes[4];
        _mm256_store_pd (lanes, v);
        for (double& lane : lanes)
            lane = (lane >= 0.0 && lane < 1.0) ? lane : fracOf (lane);
        v = _mm256_load_pd (lanes);
    }
    return v;
}

// The band-limiting corrections of a step (blep) and of a kink (blamp) near phase 0 and 1, upper
// being 1 - dt; lanes away from both get exactly 0.
KT_OSC_AVX2 inline __m256d polyBlepLanes (__m256d x, __m256d dt, __m256d upper) noexcept
{
    const __m256d low = _mm256_cmp_pd (x, dt, _CMP_LT_OQ);
    const __m256d above = _mm256_cmp_pd (x, upper, _CMP_GT_OQ);
    if (_mm256_movemask_pd (_mm256_or_pd (low, above)) == 0)
        return _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd (1.0);
    const __m256d two = _mm256_set1_pd (2.0);
    const __m256d high = _mm256_andnot_pd (low, above);
    const __m256d r1 = _mm256_div_pd (x, dt);
    const __m256d p1 = _mm256_sub_pd (_mm256_sub_pd (_mm256_mul_pd (two, r1), _mm256_mul_pd (r1, r1)), one);
    const __m256d r2 = _mm256_div_pd (_mm256_sub_pd (x, one), dt);
    const __m256d p2 = _mm256_add_pd (_mm256_add_pd (_mm256_mul_pd (r2, r2), _mm256_mul_pd (two, r2)), one);
    return _mm256_or_pd (_mm256_and_pd (low, p1), _mm256_and_pd (high, p2));
}

KT_OSC_AVX2 inline __m256d polyBlampLanes (__m256d x, __m256d dt, __m256d upper) noexcept
{
    const __m256d low = _mm256_cmp_pd (x, dt, _CMP_LT_OQ);
    const __m256d above = _mm256_cmp_pd (x, upper, _CMP_GT_OQ);
    if (_mm256_movemask_pd (_mm256_or_pd (low, above)) == 0)
        return _mm256_setzero_pd();
    const __m256d one = _mm256_set1_pd (1.0);
    const __m256d three = _mm256_set1_pd (3.0);
    const __m256d high = _mm256_andnot_pd (low, above);
    const __m256d r1 = _mm256_sub_pd (_mm256_div_pd (x, dt), one);
    const __m256d negR1 = _mm256_xor_pd (r1, _mm256_set1_pd (-0.0));
    const __m256d p1 = _mm256_div_pd (_mm256_mul_pd (_mm256_mul_pd (negR1, r1), r1), three);
    const __m256d r2 = _mm256_add_pd (_mm256_div_pd (_mm256_sub_pd (x, one), dt), one);
    const __m256d p2 = _mm256_div_pd (_mm256_mul_pd (_mm256_mul_pd (r2, r2), r2), three);
    return _mm256_or_pd (_mm256_and_pd (low, p1), _mm256_and_pd (high, p2));
}

KT_OSC_AVX2 inline __m256d polyBlep4 (__m256d x, __m256d dt) noexcept
{
    return polyBlepLanes (x, dt, _mm256_sub_pd (_mm256_set1_pd (1.0), dt));
}

KT_OSC_AVX2 inline __m256d polyBlamp4 (__m256d x, __m256d dt) noexcept
{
    return polyBlampLanes (x, dt, _mm256_sub_pd (_mm256_set1_pd (1.0), dt));
}

// The waveforms for phases in 0..1 (what the run loop guarantees).
template <int W>
KT_OSC_AVX2 inline __m256d shape4 (__m256d phase, __m256d dt, __m256d pw) noexcept
{
    const __m256d one = _mm256_set1_pd (1.0);
    if constexpr (W == 1)
    {
        const __m256d upper = _mm256_cmp_pd (pw, phase, _CMP_GT_OQ);
        const __m256d naive = _mm256_blendv_pd (_mm256_set1_pd (-1.0), one, upper);
        return _mm256_sub_pd (_mm256_add_pd (naive, polyBlep4 (phase, dt)),
                              polyBlep4 (wrapNear4 (_mm256_sub_pd (phase, pw)), dt));
    }
    else if constexpr (W == 2)
    {
        const __m256d four = _mm256_set1_pd (4.0);
        const __m256d a = _mm256_mul_pd (four, phase);
        const __m256d first = _mm256_cmp_pd (phase, _mm256_set1_pd (0.25), _CMP_LT_OQ);
        const __m256d second = _mm256_cmp_pd (phase, _mm256_set1_pd (0.75), _CMP_LT_OQ);
        const __m256d naive = _mm256_blendv_pd (_mm256_blendv_pd (_mm256_sub_pd (a, four), _mm256_sub_pd (_mm256_set1_pd (2.0), a), second),
                                                a, first);
        const __m256d late = polyBlamp4 (wrapNear4 (_mm256_sub_pd (phase, _mm256_set1_pd (0.75))), dt);
        const __m256d early = polyBlamp4 (wrapNear4 (_mm256_sub_pd (phase, _mm256_set1_pd (0.25))), dt);
        return _mm256_add_pd (naive, _mm256_mul_pd (_mm256_mul_pd (four, dt), _mm256_sub_pd (late, early)));
    }
    else if constexpr (W == 3)
        return dsp::preciseSinLanes (_mm256_mul_pd (_mm256_set1_pd (twoPi), phase));
    else
    {
        // phase + 0.5 lies in 0.5..1.5: one subtraction wraps it, exactly as wrapNear does.
        const __m256d x = _mm256_add_pd (phase, _mm256_set1_pd (0.5));
        const __m256d w = _mm256_blendv_pd (x, _mm256_sub_pd (x, one), _mm256_cmp_pd (x, one, _CMP_GE_OQ));
        const __m256d naive = _mm256_sub_pd (_mm256_mul_pd (_mm256_set1_pd (2.0), w), one);
        return _mm256_sub_pd (naive, polyBlep4 (w, dt));
    }
}

// fracOf (offset + phase) of four samples: v - floor (v) is what fracOf gives except for a v of -0,
// which fracOf keeps. False when a lane is NaN (the caller then takes the four samples one by one,
// as shape4 expects phases in 0..1).
KT_OSC_AVX2 inline bool shiftedPhases4 (const double* at, const double* offset, int k, __m256d& phase) noexcept
{
    const __m256d v = _mm256_add_pd (_mm256_loadu_pd (offset + k), _mm256_loadu_pd (at + k));
    const __m256d f = _mm256_sub_pd (v, _mm256_floor_pd (v));
    phase = _mm256_blendv_pd (f, v, _mm256_cmp_pd (v, _mm256_setzero_pd(), _CMP_EQ_OQ));
    return _mm256_movemask_pd (_mm256_cmp_pd (phase, phase, _CMP_ORD_Q)) == 15;
}

template <int W, bool Both, bool Still, bool Shifted>
KT_OSC_AVX2 inline void shapeFour (const double* at, const double* dt, const double* pw, const double* offset, int k,
                                   bool first, float carry, __m128 gl, __m128 gr, float* sumL, float* sumR) noexcept
{
    const __m256d d = Still ? _mm256_set1_pd (dt[0]) : _mm256_loadu_pd (dt + k);
    const __m256d p = Still ? _mm256_set1_pd (pw[0]) : _mm256_loadu_pd (pw + k);
    __m128 value;
    __m256d phase = _mm256_loadu_pd (at + k);
    if (! Shifted || shiftedPhases4 (at, offset, k, phase))
        value = _mm256_cvtpd_ps (shape4<W> (phase, d, p));
    else
    {
        alignas (16) float lanes[4];
        for (int q = 0; q < 4; ++q)
            lanes[q] = (float) shapeOf<W> (shapedPhase<Shifted> (at, offset, k + q), dt[Still ? 0 : k + q], pw[Still ? 0 : k + q]);
        value = _mm_load_ps (lanes);
    }
    if (first)
        value = _mm_add_ps (value, _mm_set_ss (carry));
    _mm_storeu_ps (sumL + k, _mm_add_ps (_mm_loadu_ps (sumL + k), _mm_mul_ps (value, gl)));
    if constexpr (Both)
        _mm_storeu_ps (sumR + k, _mm_add_ps (_mm_loadu_ps (sumR + k), _mm_mul_ps (value, gr)));
}

template <int W, bool Both, bool Still, bool Shifted>
KT_OSC_AVX2 void shapeCopyAvx2 (const double* at, const double* dt, const double* pw, const double* offset, int from,
                                int to, float carry, float gainL, float gainR, float* sumL, float* sumR) noexcept
{
    int m = from;
    {
        const __m128 gl = _mm_set1_ps (gainL);
        const __m128 gr = _mm_set1_ps (gainR);
        if (m + 4 <= to)
        {
            // The residue goes to the first sample; 0 added to the other lanes leaves every sum as it was
            // (a sum starts at +0 and adding a zero of either sign to it changes nothing).
            shapeFour<W, Both, Still, Shifted> (at, dt, pw, offset, m, true, carry, gl, gr, sumL, sumR);
            carry = 0.0f;
            for (m += 4; m + 4 <= to; m += 4)
                shapeFour<W, Both, Still, Shifted> (at, dt, pw, offset, m, false, carry, gl, gr, sumL, sumR);
        }
    }
    for (; m < to; ++m)
    {
        float value = (float) shapeOf<W> (shapedPhase<Shifted> (at, offset, m), dt[Still ? 0 : m], pw[Still ? 0 : m]);
        value += carry;
        carry = 0.0f;
        sumL[m] += value * gainL;
        if constexpr (Both)
            sumR[m] += value * gainR;
    }
}

// out = sum * level / root; Still: level[0] for every sample.
template <bool Still>
KT_OSC_AVX2 void scaleAvx2 (float* out, const float* sum, const float* level, float root, int from, int to) noexcept
{
    int m = from;
    const __m256 r = _mm256_set1_ps (root);
    const __m256 still = _mm256_set1_ps (level[0]);
    for (; m + 8 <= to; m += 8)
        _mm256_storeu_ps (out + m, _mm256_div_ps (_mm256_mul_ps (_mm256_loadu_ps (sum + m), Still ? still : _mm256_loadu_ps (level + m)), r));
    for (; m < to; ++m)
        out[m] = sum[m] * level[Still ? 0 : m] / root;
}

// One sample of every copy (four copies a vector): values[i] = (float) shape + residue, and each
// phase steps on. Phases in 0..1 and increments in 0..0.45, as for the run loop.
template <int W>
KT_OSC_AVX2 bool tickCopiesAvx2 (int count, double* phase, float* carry, const double* increments, double pw,
                                 float* values) noexcept
{
    // Fixed-size copies (the lanes past count are worked on and dropped).
    alignas (32) double p[8];
    alignas (32) double d[8];
    alignas (16) float c[8];
    for (int i = 0; i < 8; ++i)
    {
        p[i] = phase[i];
        c[i] = carry[i];
    }
    for (int i = 0; i < 7; ++i)
        d[i] = increments[i];
    d[7] = 0.0;
    const __m256d one = _mm256_set1_pd (1.0);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d ceiling = _mm256_set1_pd (0.45);
    int fit = 0;
    for (int g = 0; g < 8; g += 4)
    {
        const __m256d ph = _mm256_load_pd (p + g);
        const __m256d dt = _mm256_load_pd (d + g);
        const __m256d inside = _mm256_and_pd (_mm256_and_pd (_mm256_cmp_pd (ph, zero, _CMP_GE_OQ), _mm256_cmp_pd (ph, one, _CMP_LT_OQ)),
                                              _mm256_and_pd (_mm256_cmp_pd (dt, zero, _CMP_GE_OQ), _mm256_cmp_pd (dt, ceiling, _CMP_LE_OQ)));
        fit |= _mm256_movemask_pd (inside) << g;
    }
    const int used = (1 << count) - 1;
    if ((fit & used) != used)
        return false;
    const __m256d pwv = _mm256_set1_pd (pw);
    for (int g = 0; g < count; g += 4)
    {
        const __m256d ph = _mm256_load_pd (p + g);
        const __m256d dt = _mm256_load_pd (d + g);
        _mm_storeu_ps (values + g, _mm_add_ps (_mm256_cvtpd_ps (shape4<W> (ph, dt, pwv)), _mm_load_ps (c + g)));
        const __m256d v = _mm256_add_pd (ph, dt);
        _mm256_store_pd (p + g, _mm256_blendv_pd (v, _mm256_sub_pd (v, one), _mm256_cmp_pd (v, one, _CMP_GE_OQ)));
    }
    for (int i = 0; i < 8; ++i)
    {
        phase[i] = i < count ? p[i] : phase[i];
        carry[i] = i < count ? 0.0f : carry[i];
    }
    return true;
}

// The bits of count floats or'ed together (0: all +0; only the sign bit: all zeros of either sign).
// Full: count is a whole number of vectors known at compile time (a full stretch).
template <int Full>
KT_OSC_AVX2 inline uint32_t orBitsOf (const float* x, int count) noexcept
{
    const int n = Full > 0 ? Full : count;
    __m256i bits = _mm256_setzero_si256();
    int k = 0;
    for (; k + 8 <= n; k += 8)
        bits = _mm256_or_si256 (bits, _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (x + k)));
    __m128i half = _mm_or_si128 (_mm256_castsi256_si128 (bits), _mm256_extracti128_si256 (bits, 1));
    half = _mm_or_si128 (half, _mm_shuffle_epi32 (half, 0x4e));
    half = _mm_or_si128 (half, _mm_shuffle_epi32 (half, 0xb1));
    auto all = (uint32_t) _mm_cvtsi128_si32 (half);
    for (; k < n; ++k)
    {
        uint32_t b;
        std::memcpy (&b, x + k, sizeof (b));
        all |= b;
    }
    return all;
}

KT_OSC_AVX2 inline uint32_t orBitsAvx2 (const float* x, int count) noexcept
{
    return count == OscModule::maxStretch ? orBitsOf<OscModule::maxStretch> (x, count) : orBitsOf<0> (x, count);
}

// True when every value has exactly the bits of held.
template <int Full>
KT_OSC_AVX2 inline bool heldBitsOf (const double* x, int count, double held) noexcept
{
    const int n = Full > 0 ? Full : count;
    const __m256i h = _mm256_castpd_si256 (_mm256_set1_pd (held));
    __m256i diff = _mm256_setzero_si256();
    int k = 0;
    for (; k + 4 <= n; k += 4)
        diff = _mm256_or_si256 (diff, _mm256_xor_si256 (h, _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (x + k))));
    bool same = _mm256_testz_si256 (diff, diff) != 0;
    for (; k < n; ++k)
        same = same && std::memcmp (x + k, &held, sizeof (double)) == 0;
    return same;
}

KT_OSC_AVX2 bool withinAvx2 (const double* x, int count, double most) noexcept
{
    const __m256d zero = _mm256_setzero_pd();
    const __m256d top = _mm256_set1_pd (most);
    __m256d inside = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
    int k = 0;
    for (; k + 4 <= count; k += 4)
    {
        const __m256d d = _mm256_loadu_pd (x + k);
        inside = _mm256_and_pd (inside, _mm256_and_pd (_mm256_cmp_pd (d, zero, _CMP_GE_OQ), _mm256_cmp_pd (d, top, _CMP_LE_OQ)));
    }
    bool within = _mm256_movemask_pd (inside) == 15;
    for (; k < count; ++k)
        within &= x[k] >= 0.0 && x[k] <= most;
    return within;
}

KT_OSC_AVX2 inline bool heldBitsAvx2 (const double* x, int count, double held) noexcept
{
    return count == OscModule::maxStretch ? heldBitsOf<OscModule::maxStretch> (x, count, held) : heldBitsOf<0> (x, count, held);
}

// True when some sample of the stretch has phase modulation, a sync edge or (tracked) another pitch.
// Each copy's increment at each sample, dt[i][k] = min (increment[k] * ratio[i], 0.45), four samples
// a vector (products and minimum are exact, so every value is the scalar one); false when one lies
// outside 0..0.45 (below 0 or NaN: min leaves none above).
KT_OSC_AVX2 bool spreadIncrementsAvx2 (const double* increment, const double* ratio, int copies, int count,
                                       double (*dt)[OscModule::maxStretch]) noexcept
{
    const __m256d most = _mm256_set1_pd (0.45);
    const __m256d zero = _mm256_setzero_pd();
    __m256d inside = _mm256_castsi256_pd (_mm256_set1_epi64x (-1));
    for (int i = 0; i < copies; ++i)
    {
        const __m256d r = _mm256_set1_pd (ratio[i]);
        double* row = dt[i];
        int k = 0;
        for (; k + 4 <= count; k += 4)
        {
            // min (x, 0.45) is x unless 0.45 < x: minpd (0.45, x) gives exactly that, a NaN x included.
            const __m256d d = _mm256_min_pd (most, _mm256_mul_pd (_mm256_loadu_pd (increment + k), r));
            _mm256_storeu_pd (row + k, d);
            inside = _mm256_and_pd (inside, _mm256_cmp_pd (d, zero, _CMP_GE_OQ));
        }
        for (; k < count; ++k)
        {
            row[k] = std::min (increment[k] * ratio[i], 0.45);
            if (! (row[k] >= 0.0))
                return false;
        }
    }
    return _mm256_movemask_pd (inside) == 15;
}

KT_OSC_AVX2 bool stretchMovesAvx2 (const double* pitchAt, bool tracked, const float* fm, float depth, const float* sync,
                                   float lastSync, int count) noexcept
{
    __m256d pitchMoved = _mm256_setzero_pd();
    __m256 moved = _mm256_setzero_ps();
    const __m256 zero = _mm256_setzero_ps();
    int k = 0;
    if (tracked)
    {
        const __m256d first = _mm256_set1_pd (pitchAt[0]);
#pragma GCC unroll 4
        for (; k + 4 <= count; k += 4)
            pitchMoved = _mm256_or_pd (pitchMoved, _mm256_cmp_pd (_mm256_loadu_pd (pitchAt + k), first, _CMP_NEQ_UQ));
        for (; k < count; ++k)
            if (! (pitchAt[k] == pitchAt[0]))
                return true;
    }
    // Inputs of nothing but zeros (an input left open): a zero times a finite depth is a zero, and
    // no zero is below 0, so only the edge into the first sample remains to be checked.
    constexpr uint32_t magnitude = 0x7fffffffu;
    if ((orBitsAvx2 (fm, count) & magnitude) == 0 && depth - depth == 0.0f)
    {
        if ((orBitsAvx2 (sync, count) & magnitude) == 0)
            return (lastSync < 0.0f && sync[0] >= 0.0f) || _mm256_movemask_pd (pitchMoved) != 0;
    }
    const __m256 d = _mm256_set1_ps (depth);
    for (k = 0; k + 8 <= count; k += 8)
        moved = _mm256_or_ps (moved, _mm256_cmp_ps (_mm256_mul_ps (_mm256_loadu_ps (fm + k), d), zero, _CMP_NEQ_UQ));
    for (; k < count; ++k)
        if (! (fm[k] * depth == 0.0f))
            return true;
    if (lastSync < 0.0f && sync[0] >= 0.0f)
        return true;
    for (k = 1; k + 8 <= count; k += 8)
        moved = _mm256_or_ps (moved, _mm256_and_ps (_mm256_cmp_ps (_mm256_loadu_ps (sync + k - 1), zero, _CMP_LT_OQ),
                                                    _mm256_cmp_ps (_mm256_loadu_ps (sync + k), zero, _CMP_GE_OQ)));
    for (; k < count; ++k)
        if (sync[k - 1] < 0.0f && sync[k] >= 0.0f)
            return true;
    return _mm256_movemask_pd (pitchMoved) != 0 || _mm256_movemask_ps (moved) != 0;
}

// Held stretches of up to four voices side by side, one voice per lane (processTogether): the same
// copy count and waveform in every lane, each lane with its own phases, increments, pulse width,
// gains, residues and level. Each lane goes through exactly the operations of runStill for its
// voice: a copy's value is (float) shape (+ its residue on the first sample), the channel sums
// start at +0 and take the copies in order, and the output is sum * level / root. The left and
// right sums share one eight-wide vector (left in the low half).
struct VoiceLanes
{
    static constexpr int width = 4;
    static constexpr int maxCopies = dsp::UnisonVoicing::maxCopies;
    alignas (32) double phase[maxCopies][width];
    alignas (32) double increment[maxCopies][width];
    alignas (32) double pw[width];
    alignas (32) float gain[maxCopies][2 * width]; // left gains, then right gains
    alignas (16) float carry[maxCopies][width];
    alignas (32) float level[2 * width];
    // A stretch whose pitch moves (runVoiceLanes, Moving): each copy's increment at a sample is
    // min (step * ratio, 0.45) of that sample's note increment and the copy's detune ratio, as
    // spreadIncrements gives it. The steps of the lanes' stretches end together on the last row; a
    // piece of the run starts on row stepFrom.
    alignas (32) double ratio[maxCopies][width];
    alignas (32) double step[OscModule::maxStretch][width];
    int stepFrom = 0;
    float* outL[width];
    float* outR[width];
    int voices = 0;
};

// frac() of phase - offset for a phase in 0..1 and an offset in 0..1 (the difference lies in
// -1..1): the values wrapNear4 gives there, where a difference just below 0 may round up to 1 once
// raised and then wraps to 0.
KT_OSC_AVX2 inline __m256d wrapBelow4 (__m256d x) noexcept
{
    const __m256d one = _mm256_set1_pd (1.0);
    const __m256d raised = _mm256_blendv_pd (x, _mm256_add_pd (x, one), _mm256_cmp_pd (x, _mm256_setzero_pd(), _CMP_LT_OQ));
    return _mm256_andnot_pd (_mm256_cmp_pd (raised, one, _CMP_EQ_OQ), raised);
}

// shape4 for phases in 0..1 and (square) pulse widths in 0..1, with 1 - dt given.
template <int W>
KT_OSC_AVX2 inline __m256d shapeLanes (__m256d phase, __m256d dt, __m256d upper, __m256d pw) noexcept
{
    const __m256d one = _mm256_set1_pd (1.0);
    if constexpr (W == 1)
    {
        // Where neither edge is near, both corrections are 0 and naive (+-1) + 0 - 0 is naive. The
        // shifted phase is tested before a raised value of exactly 1 is wrapped to 0: a 1 is never
        // below 1 - dt, so it always takes the long way (where it is wrapped first).
        const __m256d naive = _mm256_blendv_pd (_mm256_set1_pd (-1.0), one, _mm256_cmp_pd (pw, phase, _CMP_GT_OQ));
        const __m256d x = _mm256_sub_pd (phase, pw);
        const __m256d raised = _mm256_blendv_pd (x, _mm256_add_pd (x, one), _mm256_cmp_pd (x, _mm256_setzero_pd(), _CMP_LT_OQ));
        const __m256d near = _mm256_or_pd (_mm256_or_pd (_mm256_cmp_pd (phase, dt, _CMP_LT_OQ), _mm256_cmp_pd (phase, upper, _CMP_GT_OQ)),
                                           _mm256_or_pd (_mm256_cmp_pd (raised, dt, _CMP_LT_OQ), _mm256_cmp_pd (raised, upper, _CMP_GE_OQ)));
        if (_mm256_movemask_pd (near) == 0)
            return naive;
        const __m256d shifted = _mm256_andnot_pd (_mm256_cmp_pd (raised, one, _CMP_EQ_OQ), raised);
        return _mm256_sub_pd (_mm256_add_pd (naive, polyBlepLanes (phase, dt, upper)), polyBlepLanes (shifted, dt, upper));
    }
    else if constexpr (W == 2)
    {
        const __m256d four = _mm256_set1_pd (4.0);
        const __m256d a = _mm256_mul_pd (four, phase);
        const __m256d first = _mm256_cmp_pd (phase, _mm256_set1_pd (0.25), _CMP_LT_OQ);
        const __m256d second = _mm256_cmp_pd (phase, _mm256_set1_pd (0.75), _CMP_LT_OQ);
        const __m256d naive = _mm256_blendv_pd (_mm256_blendv_pd (_mm256_sub_pd (a, four), _mm256_sub_pd (_mm256_set1_pd (2.0), a), second),
                                                a, first);
        const __m256d late = polyBlampLanes (wrapBelow4 (_mm256_sub_pd (phase, _mm256_set1_pd (0.75))), dt, upper);
        const __m256d early = polyBlampLanes (wrapBelow4 (_mm256_sub_pd (phase, _mm256_set1_pd (0.25))), dt, upper);
        return _mm256_add_pd (naive, _mm256_mul_pd (_mm256_mul_pd (four, dt), _mm256_sub_pd (late, early)));
    }
    else
    {
        const __m256d x = _mm256_add_pd (phase, _mm256_set1_pd (0.5));
        const __m256d w = _mm256_blendv_pd (x, _mm256_sub_pd (x, one), _mm256_cmp_pd (x, one, _CMP_GE_OQ));
        const __m256d naive = _mm256_sub_pd (_mm256_mul_pd (_mm256_set1_pd (2.0), w), one);
        // Away from the edge the correction is +0, and naive - 0 is naive.
        if (_mm256_movemask_pd (_mm256_or_pd (_mm256_cmp_pd (w, dt, _CMP_LT_OQ), _mm256_cmp_pd (w, upper, _CMP_GT_OQ))) == 0)
            return naive;
        return _mm256_sub_pd (naive, polyBlepLanes (w, dt, upper));
    }
}

// Rows of four lanes, Stride floats apart (one row a sample), out to the lanes' own buffers.
template <int Stride>
KT_OSC_AVX2 inline void storeLanes (const float* rows, float* const* outs, int voices, int count) noexcept
{
    int m = 0;
    for (; m + 4 <= count; m += 4)
    {
        __m128 a = _mm_load_ps (rows + m * Stride);
        __m128 b = _mm_load_ps (rows + (m + 1) * Stride);
        __m128 c = _mm_load_ps (rows + (m + 2) * Stride);
        __m128 d = _mm_load_ps (rows + (m + 3) * Stride);
        _MM_TRANSPOSE4_PS (a, b, c, d);
        if (voices == 4)
        {
            _mm_storeu_ps (outs[0] + m, a);
            _mm_storeu_ps (outs[1] + m, b);
            _mm_storeu_ps (outs[2] + m, c);
            _mm_storeu_ps (outs[3] + m, d);
            continue;
        }
        const __m128 cols[4] { a, b, c, d };
        for (int k = 0; k < voices; ++k)
            _mm_storeu_ps (outs[k] + m, cols[k]);
    }
    for (; m < count; ++m)
        for (int k = 0; k < voices; ++k)
            outs[k][m] = rows[m * Stride + k];
}

// One sample of every copy in the lanes: the output row (left, then right when Both) and the phases
// stepped on. First: the sample that takes the copies' residues.
// Moving: the increments of the sample come from its row of steps (see VoiceLanes::step).
template <int W, bool Both, int N, bool First, bool Moving>
KT_OSC_AVX2 inline void laneSample (const VoiceLanes& v, __m256d* ph, const double (*upper)[VoiceLanes::width], __m256d pw,
                                    float root, float* row, const double* step) noexcept
{
    const __m256d one = _mm256_set1_pd (1.0);
    __m256 sum = _mm256_setzero_ps();
    __m128 sumL = _mm_setzero_ps();
    const __m256d noteStep = Moving ? _mm256_load_pd (step) : one;
#pragma GCC unroll 8
    for (int c = 0; c < N; ++c)
    {
        __m256d dt, up;
        if constexpr (Moving)
        {
            // minpd (0.45, x) is std::min (x, 0.45), as in spreadIncrementsAvx2; 1 - dt as runVoiceLanes.
            dt = _mm256_min_pd (_mm256_set1_pd (0.45), _mm256_mul_pd (noteStep, _mm256_load_pd (v.ratio[c])));
            up = _mm256_sub_pd (one, dt);
        }
        else
        {
            dt = _mm256_load_pd (v.increment[c]);
            up = _mm256_load_pd (upper[c]);
        }
        __m128 value = _mm256_cvtpd_ps (shapeLanes<W> (ph[c], dt, up, pw));
        if constexpr (First)
            value = _mm_add_ps (value, _mm_load_ps (v.carry[c]));
        if constexpr (Both)
            sum = _mm256_add_ps (sum, _mm256_mul_ps (_mm256_set_m128 (value, value), _mm256_load_ps (v.gain[c])));
        else
            sumL = _mm_add_ps (sumL, _mm_mul_ps (value, _mm_load_ps (v.gain[c])));
        const __m256d s = _mm256_add_pd (ph[c], dt);
        ph[c] = _mm256_blendv_pd (s, _mm256_sub_pd (s, one), _mm256_cmp_pd (s, one, _CMP_GE_OQ));
    }
    if constexpr (Both)
        _mm256_store_ps (row, _mm256_div_ps (_mm256_mul_ps (sum, _mm256_load_ps (v.level)), _mm256_set1_ps (root)));
    else
        _mm_store_ps (row, _mm_div_ps (_mm_mul_ps (sumL, _mm_load_ps (v.level)), _mm_set1_ps (root)));
}

// Moving: the increments move from sample to sample (v.step from row v.stepFrom); else they hold.
template <int W, bool Both, int N, bool Moving>
KT_OSC_AVX2 void runVoiceLanes (VoiceLanes& v, float root, int count) noexcept
{
    constexpr int width = VoiceLanes::width;
    constexpr int stride = Both ? 2 * width : width;
    const __m256d one = _mm256_set1_pd (1.0);
    alignas (32) double upper[N][width];
    __m256d ph[N];
    for (int c = 0; c < N; ++c)
    {
        ph[c] = _mm256_load_pd (v.phase[c]);
        if constexpr (! Moving)
            _mm256_store_pd (upper[c], _mm256_sub_pd (one, _mm256_load_pd (v.increment[c])));
    }
    const __m256d pw = _mm256_load_pd (v.pw);
    const double (*steps)[width] = v.step + v.stepFrom;
    alignas (32) float rows[OscModule::maxStretch][stride];
    laneSample<W, Both, N, true, Moving> (v, ph, upper, pw, root, rows[0], steps[0]);
    for (int m = 1; m < count; ++m)
        laneSample<W, Both, N, false, Moving> (v, ph, upper, pw, root, rows[m], steps[m]);
    for (int c = 0; c < N; ++c)
        _mm256_store_pd (v.phase[c], ph[c]);
    storeLanes<stride> (rows[0], v.outL, v.voices, count);
    if constexpr (Both)
        storeLanes<stride> (rows[0] + width, v.outR, v.voices, count);
    // The compiler calls storeLanes (which uses no wide registers) with the upper halves still
    // dirty and then leaves without clearing them, taking the call to have cleared them. Left dirty,
    // every later mix of plain SSE code and VEX code (the maths library) pays a state change on
    // some processors, several times what the oscillators cost: clear them here.
    _mm256_zeroupper();
}

using VoiceLanesRun = void (*) (VoiceLanes&, float, int) noexcept;

template <int W, bool Both, bool Moving, int... N>
constexpr std::array<VoiceLanesRun, sizeof...(N)> voiceLanesRuns (std::integer_sequence<int, N...>) noexcept
{
    return { &runVoiceLanes<W, Both, N + 1, Moving>... };
}

template <bool Moving>
constexpr std::array<VoiceLanesRun, VoiceLanes::maxCopies> lanesOf (int wave, bool both) noexcept
{
    constexpr auto copies = std::make_integer_sequence<int, VoiceLanes::maxCopies> {};
    switch (wave * 2 + (both ? 1 : 0))
    {
        case 1: return voiceLanesRuns<0, true, Moving> (copies);
        case 2: return voiceLanesRuns<1, false, Moving> (copies);
        case 3: return voiceLanesRuns<1, true, Moving> (copies);
        case 4: return voiceLanesRuns<2, false, Moving> (copies);
        case 5: return voiceLanesRuns<2, true, Moving> (copies);
        default: return voiceLanesRuns<0, false, Moving> (copies);
    }
}

// By increments held or moving, waveform (saw, square, triangle), left-only or both channels, then
// copy count - 1.
constexpr std::array<VoiceLanesRun, VoiceLanes::maxCopies> voiceLanesTable[2][3][2] {
    { { lanesOf<false> (0, false), lanesOf<false> (0, true) },
      { lanesOf<false> (1, false), lanesOf<false> (1, true) },
      { lanesOf<false> (2, false), lanesOf<false> (2, true) } },
    { { lanesOf<true> (0, false), lanesOf<true> (0, true) },
      { lanesOf<true> (1, false), lanesOf<true> (1, true) },
      { lanesOf<true> (2, false), lanesOf<true> (2, true) } },
};

// The lanes over stretches of their calls' counts that end together (calls: one per lane in use). A
// lane whose stretch starts later waits in the pieces before its first sample: it runs them on copies
// of its phases into scratch rows, and takes its residues on its own first sample. Every lane's own
// samples go through exactly the operations of one run over its stretch.
KT_OSC_AVX2 void runStaggered (VoiceLanes& v, VoiceLanesRun runLanes, float root, const ProcessCall* calls) noexcept
{
    constexpr int width = VoiceLanes::width;
    int longest = 0;
    for (int q = 0; q < v.voices; ++q)
        longest = std::max (longest, calls[q].count);
    int firsts[width];
    bool even = true;
    for (int q = 0; q < width; ++q)
    {
        firsts[q] = q < v.voices ? longest - calls[q].count : 0;
        even = even && firsts[q] == 0;
    }
    const int firstStep = OscModule::maxStretch - longest;
    if (even)
    {
        v.stepFrom = firstStep;
        runLanes (v, root, longest);
        return;
    }
    float* const outL[width] { v.outL[0], v.outL[1], v.outL[2], v.outL[3] };
    float* const outR[width] { v.outR[0], v.outR[1], v.outR[2], v.outR[3] };
    alignas (32) float waiting[2][OscModule::maxStretch];
    alignas (32) double phase[VoiceLanes::maxCopies][width];
    alignas (16) float carry[VoiceLanes::maxCopies][width];
    std::memcpy (carry, v.carry, sizeof (carry));
    int at = 0;
    while (at < longest)
    {
        // The piece ends where the next lane starts.
        int end = longest;
        for (int q = 0; q < v.voices; ++q)
            if (firsts[q] > at)
                end = std::min (end, firsts[q]);
        std::memcpy (phase, v.phase, sizeof (phase));
        for (int q = 0; q < width; ++q)
        {
            const bool running = firsts[q] <= at;
            v.outL[q] = running ? outL[q] + (at - firsts[q]) : waiting[0];
            v.outR[q] = running && outR[q] != nullptr ? outR[q] + (at - firsts[q]) : waiting[1];
            for (int i = 0; i < VoiceLanes::maxCopies; ++i)
                v.carry[i][q] = firsts[q] == at ? carry[i][q] : 0.0f;
        }
        v.stepFrom = firstStep + at;
        runLanes (v, root, end - at);
        for (int q = 0; q < width; ++q)
            if (firsts[q] > at)
                for (int i = 0; i < VoiceLanes::maxCopies; ++i)
                    v.phase[i][q] = phase[i][q];
        at = end;
    }
    for (int q = 0; q < width; ++q)
    {
        v.outL[q] = outL[q];
        v.outR[q] = outR[q];
    }
}

#endif

template <int W, bool Both, bool Still, bool Shifted>
void shapeCopy (const double* at, const double* dt, const double* pw, const double* offset, int from, int to, float carry,
                float gainL, float gainR, float* sumL, float* sumR) noexcept
{
#if defined(KT_OSC_X86)
    if (simd::avx2())
    {
        shapeCopyAvx2<W, Both, Still, Shifted> (at, dt, pw, offset, from, to, carry, gainL, gainR, sumL, sumR);
        return;
    }
#endif
    shapeCopyScalar<W, Both, Still, Shifted> (at, dt, pw, offset, from, to, carry, gainL, gainR, sumL, sumR);
}

template <int W, bool Still>
void shapeCopyBoth (bool both, const double* at, const double* dt, const double* pw, const double* offset, int from, int to,
                    float carry, float gainL, float gainR, float* sumL, float* sumR) noexcept
{
    if constexpr (Still)
        both ? shapeCopy<W, true, true, false> (at, dt, pw, nullptr, from, to, carry, gainL, gainR, sumL, sumR)
             : shapeCopy<W, false, true, false> (at, dt, pw, nullptr, from, to, carry, gainL, gainR, sumL, sumR);
    else if (offset != nullptr)
        both ? shapeCopy<W, true, false, true> (at, dt, pw, offset, from, to, carry, gainL, gainR, sumL, sumR)
             : shapeCopy<W, false, false, true> (at, dt, pw, offset, from, to, carry, gainL, gainR, sumL, sumR);
    else
        both ? shapeCopy<W, true, false, false> (at, dt, pw, nullptr, from, to, carry, gainL, gainR, sumL, sumR)
             : shapeCopy<W, false, false, false> (at, dt, pw, nullptr, from, to, carry, gainL, gainR, sumL, sumR);
}

// offset: each sample's phase offset, or null when no sample of the run is phase modulated (Still
// runs never are).
template <bool Still>
void shapeCopyOf (int wave, bool both, const double* at, const double* dt, const double* pw, const double* offset, int from,
                  int to, float carry, float gainL, float gainR, float* sumL, float* sumR) noexcept
{
    switch (wave)
    {
        case 1: shapeCopyBoth<1, Still> (both, at, dt, pw, offset, from, to, carry, gainL, gainR, sumL, sumR); break;
        case 2: shapeCopyBoth<2, Still> (both, at, dt, pw, offset, from, to, carry, gainL, gainR, sumL, sumR); break;
        case 3: shapeCopyBoth<3, Still> (both, at, dt, pw, offset, from, to, carry, gainL, gainR, sumL, sumR); break;
        default: shapeCopyBoth<0, Still> (both, at, dt, pw, offset, from, to, carry, gainL, gainR, sumL, sumR); break;
    }
}

template <bool Still>
void scale (float* out, const float* sum, const float* level, float root, int from, int to) noexcept
{
#if defined(KT_OSC_X86)
    if (simd::avx2())
    {
        scaleAvx2<Still> (out, sum, level, root, from, to);
        return;
    }
#endif
    for (int m = from; m < to; ++m)
        out[m] = sum[m] * level[Still ? 0 : m] / root;
}

bool spreadIncrements (const double* increment, const double* ratio, int copies, int count,
                       double (*dt)[OscModule::maxStretch]) noexcept
{
#if defined(KT_OSC_X86)
    if (simd::avx2())
        return spreadIncrementsAvx2 (increment, ratio, copies, count, dt);
#endif
    bool inside = true;
    for (int i = 0; i < copies; ++i)
        for (int k = 0; k < count; ++k)
        {
            dt[i][k] = std::min (increment[k] * ratio[i], 0.45);
            inside = inside && dt[i][k] >= 0.0;
        }
    return inside;
}

bool stretchMoves (const double* pitchAt, bool tracked, const float* fm, float depth, const float* sync, float lastSync,
                   int count) noexcept
{
#if defined(KT_OSC_X86)
    if (simd::avx2())
        return stretchMovesAvx2 (pitchAt, tracked, fm, depth, sync, lastSync, count);
#endif
    int moving = 0;
    if (tracked)
        for (int k = 0; k < count; ++k)
            moving |= (int) ! (pitchAt[k] == pitchAt[0]);
    for (int k = 0; k < count; ++k)
        moving |= (int) ! (fm[k] * depth == 0.0f);
    moving |= (int) (lastSync < 0.0f && sync[0] >= 0.0f);
    for (int k = 1; k < count; ++k)
        moving |= (int) (sync[k - 1] < 0.0f && sync[k] >= 0.0f);
    return moving != 0;
}

// True when every value lies within 0..most (none is NaN).
bool withinOf (const double* x, int count, double most) noexcept
{
#if defined(KT_OSC_X86)
    if (simd::avx2())
        return withinAvx2 (x, count, most);
#endif
    bool inside = true;
    for (int k = 0; k < count; ++k)
        inside &= x[k] >= 0.0 && x[k] <= most;
    return inside;
}

// True when every value has exactly the bits of held.
bool heldBits (const double* x, int count, double held) noexcept
{
#if defined(KT_OSC_X86)
    if (simd::avx2())
        return heldBitsAvx2 (x, count, held);
#endif
    uint64_t diff = 0, h;
    std::memcpy (&h, &held, sizeof (h));
    for (int k = 0; k < count; ++k)
    {
        uint64_t b;
        std::memcpy (&b, x + k, sizeof (b));
        diff |= b ^ h;
    }
    return diff == 0;
}

// The bits of count floats or'ed together (see orBitsAvx2).
uint32_t orBits (const float* x, int count) noexcept
{
#if defined(KT_OSC_X86)
    if (simd::avx2())
        return orBitsAvx2 (x, count);
#endif
    uint32_t all = 0;
    for (int k = 0; k < count; ++k)
    {
        uint32_t b;
        std::memcpy (&b, x + k, sizeof (b));
        all |= b;
    }
    return all;
}

void advanceStill (int count, double* phase, const double* increments, double (*at)[OscModule::maxStretch], int n) noexcept
{
    if (! dsp::stepPhasesWide (count, phase, increments, at, n))
        advanceAllStill (count, phase, increments, at, n);
}

inline int waveOf (float value) noexcept
{
    const int w = (int) value;
    return (w == 1 || w == 2 || w == 3) ? w : 0;
}

// Bit equality (tells +0 from -0 and matches a NaN with itself), without a library call.
inline bool sameBits (float a, float b) noexcept
{
    return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b);
}

inline bool sameBits (double a, double b) noexcept
{
    return std::bit_cast<uint64_t> (a) == std::bit_cast<uint64_t> (b);
}

// The parameters the voicing reads, compared as update compares them.
inline bool sameVoicing (const float* a, const float* b) noexcept
{
    for (const int k : { OscParam::unison, OscParam::track, OscParam::octave, OscParam::semi, OscParam::fine,
                         OscParam::pitch, OscParam::detune, OscParam::spread })
        if (! (a[k] == b[k]))
            return false;
    return true;
}

const float zeroInput[OscModule::maxStretch] {};
constexpr uint32_t bitOf (int param) noexcept
{
    return 1u << param;
}

// The parameters whose bits change somewhere in a stretch of rows (bit k for parameter k): every row
// is compared with the first, a vector of parameters at a time (V: four or eight 32-bit lanes; the
// last vector overlaps the one before it rather than reading past the row).
template <typename V>
__attribute__ ((always_inline)) inline uint32_t movingParamsOf (const float* params, size_t stride, int count) noexcept
{
    constexpr int n = OscModule::numParams;
    constexpr int width = (int) (sizeof (V) / sizeof (uint32_t));
    constexpr int chunks = (n + width - 1) / width;
    static_assert (n >= width && n <= 32);
    constexpr auto startOf = [] (int c) { return std::min (width * c, n - width); };
    V first[chunks], diff[chunks];
    for (int c = 0; c < chunks; ++c)
    {
        std::memcpy (&first[c], params + startOf (c), sizeof (V));
        diff[c] = V {};
    }
    for (int k = 1; k < count; ++k)
    {
        const float* row = params + (size_t) k * stride;
        for (int c = 0; c < chunks; ++c)
        {
            V r;
            std::memcpy (&r, row + startOf (c), sizeof (V));
            diff[c] |= first[c] ^ r;
        }
    }
    uint32_t moving = 0;
    for (int c = 0; c < chunks; ++c)
        for (int l = 0; l < width; ++l)
            moving |= diff[c][l] != 0 ? bitOf (startOf (c) + l) : 0u;
    return moving;
}

#if defined(KT_OSC_X86)
KT_OSC_AVX2 uint32_t movingParamsAvx2 (const float* params, size_t stride, int count) noexcept
{
    return movingParamsOf<simd::Vec8u> (params, stride, count);
}
#endif

uint32_t movingParams (const float* params, size_t stride, int count) noexcept
{
#if defined(KT_OSC_X86)
    if (simd::avx2())
        return movingParamsAvx2 (params, stride, count);
#endif
    return movingParamsOf<simd::Vec4u> (params, stride, count);
}

typedef double Vec2d __attribute__ ((vector_size (16)));
typedef double Vec4d __attribute__ ((vector_size (32)));

// What the notes of a stretch of rows come from (see UnisonVoicing::notePlayed); moving: the
// parameters that change in it.
struct NoteRows
{
    const float* params;
    size_t stride;
    const double* pitchAt;
    double octaveSemitones;
    double bend;
    bool tracked;
    uint32_t moving;
};

// A parameter at rows k .. k + width - 1 in V's lanes: its value in every lane when it holds still
// (read once for the stretch), else gathered from the rows.
template <typename V>
struct ParamLanes
{
    static constexpr int width = (int) (sizeof (V) / sizeof (double));
    const float* params;
    size_t stride;
    bool moves;
    V held;

    __attribute__ ((always_inline)) ParamLanes (const NoteRows& r, int param) noexcept
        : params (r.params + param), stride (r.stride), moves ((r.moving & bitOf (param)) != 0)
    {
        for (int l = 0; l < width; ++l)
            held[l] = (double) params[0];
    }
    // An out parameter: a wide vector returned by value from code built without AVX changes its ABI.
    __attribute__ ((always_inline)) const V& at (int k, V& v) const noexcept
    {
        if (! moves)
            return held;
        for (int l = 0; l < width; ++l)
            v[l] = (double) params[(size_t) (k + l) * stride];
        return v;
    }
};

// The note of each row into notes, a vector of rows at a time, each lane through the additions of
// notePlayed in its order; true when some note differs from the first.
template <typename V>
__attribute__ ((always_inline)) inline bool notesOf (const NoteRows& r, int count, double* notes) noexcept
{
    constexpr int width = (int) (sizeof (V) / sizeof (double));
    const auto noteAt = [&r] (int k) noexcept
    {
        const float* row = r.params + (size_t) k * r.stride;
        const double key = r.tracked ? r.pitchAt[k] + r.bend : 60.0;
        return r.octaveSemitones + key + (double) row[OscParam::semi] + (double) row[OscParam::fine] * 0.01
               + (double) row[OscParam::pitch];
    };
    notes[0] = noteAt (0);
    V first;
    for (int l = 0; l < width; ++l)
        first[l] = notes[0];
    decltype (first != first) moved {};
    const V fixedKey = V {} + 60.0;
    const ParamLanes<V> semi (r, OscParam::semi), fine (r, OscParam::fine), pitch (r, OscParam::pitch);
    int k = 0;
    for (; k + width <= count; k += width)
    {
        V key;
        if (r.tracked)
        {
            std::memcpy (&key, r.pitchAt + k, sizeof (V));
            key = key + r.bend;
        }
        else
            key = fixedKey;
        V semiAt, fineAt, pitchAt;
        V note = r.octaveSemitones + key + semi.at (k, semiAt);
        note = note + fine.at (k, fineAt) * 0.01 + pitch.at (k, pitchAt);
        std::memcpy (notes + k, &note, sizeof (V));
        moved |= note != first;
    }
    bool anyMoved = false;
    for (int l = 0; l < width; ++l)
        anyMoved |= moved[l] != 0;
    for (; k < count; ++k)
    {
        notes[k] = noteAt (k);
        anyMoved |= ! (notes[k] == notes[0]);
    }
    return anyMoved;
}

#if defined(KT_OSC_X86)
KT_OSC_AVX2 bool notesAvx2 (const NoteRows& r, int count, double* notes) noexcept
{
    return notesOf<Vec4d> (r, count, notes);
}
#endif

} // namespace

void OscModule::prepare (double rate)
{
    sampleRate = rate;
}

void OscModule::noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh)
{
    double phases[dsp::UnisonVoicing::maxCopies];
    for (int i = 0; i < dsp::UnisonVoicing::maxCopies; ++i)
        phases[i] = state.phase[i];
    if (dsp::startPhases (phases, ctx, params[OscParam::phase], params[OscParam::start_phase], retrigger, fresh, 17u))
    {
        for (int i = 0; i < dsp::UnisonVoicing::maxCopies; ++i)
        {
            state.phase[i] = phases[i];
            state.syncCarry[i] = 0.0f;
        }
        state.lastSync = 0.0f;
    }
}

const float* OscModule::rightGainsFor (int count, float spread) noexcept
{
    if (count != twinGainCount || ! sameBits (spread, twinGainSpread))
    {
        dsp::unisonPanGains (1, count, spread, twinGains);
        twinGainCount = count;
        twinGainSpread = spread;
    }
    return twinGains;
}

void OscModule::sampleByCopies (int wave, double pw, float fmIn, float depth, float sync, float level,
                                const float* rightGains, float& outLeft, float* outRight) noexcept
{
    const double g = (double) (fmIn * depth) / twoPi;
    const bool edge = state.lastSync < 0.0f && sync >= 0.0f;
    const float e = edge ? sync / (sync - state.lastSync) : 0.0f;
    state.lastSync = sync;

    const int count = voicing.count;
    float sum = 0.0f, sumRight = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        double& phase = state.phase[i];
        float& carry = state.syncCarry[i];
        const double dt = voicing.copyIncrement[i];
        float value;
        if (std::isnan (g))
        {
            value = (float) shape (wave, phase, dt, pw);
            phase = wrapNear (phase + dt);
        }
        else if (g != 0.0)
        {
            value = (float) shape (wave, fracOf (g + phase), dt, pw);
            phase = wrapNear (phase + dt);
        }
        else
        {
            value = (float) shape (wave, phase, dt, pw) + carry;
            carry = 0.0f;
            if (edge)
            {
                const double l = std::clamp ((double) e, 0.0, 1.0);
                const double x = fracOf (phase + dt * (1.0 - l));
                const double a = (naive (wave, 0.0, pw) - naive (wave, x, pw)) * 0.5;
                value += (float) (a * l * l);
                carry = (float) (-a * (1.0 - l) * (1.0 - l));
                phase = fracOf (dt * l);
            }
            else
            {
                phase = wrapNear (phase + dt);
            }
        }
        sum += value * voicing.panGain[i];
        if (outRight != nullptr)
            sumRight += value * rightGains[i];
    }
    const float root = std::sqrt ((float) count);
    outLeft = sum * level / root;
    if (outRight != nullptr)
        *outRight = sumRight * level / root;
}

bool OscModule::readyStill (const float* fm, const float* syncIn, const float* params, int count, const double* pitchAt,
                            VoiceContext& ctx) noexcept
{
    // Parameters hold still; the stretch runs in one go when the pitch (if tracked) holds still too
    // and no sample has phase modulation or a sync edge.
    if (stretchMoves (pitchAt, params[OscParam::track] >= 0.5f, fm, params[OscParam::fm_depth], syncIn, state.lastSync, count))
        return false;

    ctx.pitch = pitchAt[0];
    voicing.update (sampleRate, ctx, params[OscParam::unison], params[OscParam::track], params[OscParam::octave], params[OscParam::semi], params[OscParam::fine],
                    params[OscParam::pitch], params[OscParam::detune], params[OscParam::spread]);
    int outside = 0;
    int i = 0;
#if defined(__SSE2__)
    // Two copies a vector: the same comparisons, false for NaN as below.
    const __m128d zero = _mm_setzero_pd();
    __m128d inside = _mm_castsi128_pd (_mm_set1_epi32 (-1));
    for (; i + 2 <= voicing.count; i += 2)
    {
        const __m128d d = _mm_loadu_pd (voicing.copyIncrement + i);
        const __m128d p = _mm_loadu_pd (state.phase + i);
        inside = _mm_and_pd (inside, _mm_and_pd (_mm_and_pd (_mm_cmpge_pd (d, zero), _mm_cmple_pd (d, _mm_set1_pd (0.45))),
                                                 _mm_and_pd (_mm_cmpge_pd (p, zero), _mm_cmplt_pd (p, _mm_set1_pd (1.0)))));
    }
    outside = _mm_movemask_pd (inside) != 3;
#endif
    for (; i < voicing.count; ++i)
        outside |= (int) ! (voicing.copyIncrement[i] >= 0.0) | (int) ! (voicing.copyIncrement[i] <= 0.45)
                   | (int) ! (state.phase[i] >= 0.0) | (int) ! (state.phase[i] < 1.0);
    return outside == 0;
}

bool OscModule::runStill (float* out, float* right, const float* fm, const float* syncIn, const float* params, int count,
                          const double* pitchAt, bool normalise, VoiceContext& ctx) noexcept
{
    if (! readyStill (fm, syncIn, params, count, pitchAt, ctx))
        return false;
    const int copies = voicing.count;

    alignas (32) double at[lanes][maxStretch];
    alignas (32) float sumL[maxStretch];
    alignas (32) float sumR[maxStretch];
    const bool both = right != nullptr;
    for (int k = 0; k < count; ++k)
        sumL[k] = 0.0f;
    if (both)
        for (int k = 0; k < count; ++k)
            sumR[k] = 0.0f;
    const float* rightGains = both ? rightGainsFor (copies, params[OscParam::spread]) : nullptr;

    advanceStill (copies, state.phase, voicing.copyIncrement, at, count);
    const int wave = waveOf (params[OscParam::wave]);
    const double pw = params[OscParam::pw];
    for (int i = 0; i < copies; ++i)
    {
        const float carry = state.syncCarry[i];
        state.syncCarry[i] = 0.0f;
        shapeCopyOf<true> (wave, both, at[i], voicing.copyIncrement + i, &pw, nullptr, 0, count, carry, voicing.panGain[i],
                           both ? rightGains[i] : 0.0f, sumL, sumR);
    }
    state.lastSync = normalise ? 0.0f + syncIn[count - 1] : syncIn[count - 1];
    const float root = std::sqrt ((float) copies);
    scale<true> (out, sumL, params + OscParam::level, root, 0, count);
    if (both)
        scale<true> (right, sumR, params + OscParam::level, root, 0, count);
    return true;
}

int OscModule::rowOffsets (const float* fm, const float* syncIn, const float* params, int paramStride, int count,
                           uint32_t moving, bool normalise, double* offset) const noexcept
{
    constexpr uint32_t magnitude = 0x7fffffffu;
    const float depth = params[OscParam::fm_depth];
    int edges = (int) (state.lastSync < 0.0f && syncIn[0] >= 0.0f);
    // An input of nothing but zeros (one left open) times a finite depth held over the stretch is a
    // zero on every sample: nothing is modulated, and only a sync edge stops the stretch.
    if ((orBits (fm, count) & magnitude) == 0 && (moving & bitOf (OscParam::fm_depth)) == 0 && depth - depth == 0.0f)
    {
        if ((orBits (syncIn, count) & magnitude) != 0)
            for (int k = 1; k < count; ++k)
                edges |= (int) (syncIn[k - 1] < 0.0f && syncIn[k] >= 0.0f);
        return edges != 0 ? -1 : 0;
    }
    // Otherwise each sample as sampleByCopies takes it: a sync edge counts only where the sample is
    // not modulated, and a modulated sample leaves the sync residues, which the stretch gives to its
    // first sample (so it cannot start on a modulated one while there are any).
    uint32_t residues = 0;
    for (int i = 0; i < voicing.count; ++i)
        residues |= std::bit_cast<uint32_t> (state.syncCarry[i]);
    const auto depthAt = [params, paramStride] (int k) noexcept { return params[(size_t) k * (size_t) paramStride + OscParam::fm_depth]; };
    int modulatedAny = 0;
    edges = 0;
    const auto sampleAt = [&] (int k) noexcept
    {
        const float product = (normalise ? 0.0f + fm[k] : fm[k]) * depthAt (k);
        const int modulated = (int) ! (product == 0.0f);
        edges |= (modulated ^ 1) & (int) ((k == 0 ? state.lastSync : syncIn[k - 1]) < 0.0f && syncIn[k] >= 0.0f);
        modulatedAny |= modulated;
        const double g = (double) product / twoPi;
        offset[k] = std::isnan (g) ? 0.0 : g;
    };
    sampleAt (0);
    int k = 1;
#if defined(__SSE2__)
    // Four samples a vector, each lane through the operations of sampleAt.
    const bool depthHeld = (moving & bitOf (OscParam::fm_depth)) == 0;
    const __m128 zero = _mm_setzero_ps();
    __m128 edgeLanes = zero;
    int plainLanes = 15;
    for (; k + 4 <= count; k += 4)
    {
        __m128 in = _mm_loadu_ps (fm + k);
        if (normalise)
            in = _mm_add_ps (zero, in);
        const __m128 depths = depthHeld ? _mm_set1_ps (depth) : _mm_set_ps (depthAt (k + 3), depthAt (k + 2), depthAt (k + 1), depthAt (k));
        const __m128 product = _mm_mul_ps (in, depths);
        const __m128 plain = _mm_cmpeq_ps (product, zero);
        plainLanes &= _mm_movemask_ps (plain);
        edgeLanes = _mm_or_ps (edgeLanes, _mm_and_ps (plain, _mm_and_ps (_mm_cmplt_ps (_mm_loadu_ps (syncIn + k - 1), zero),
                                                                          _mm_cmpge_ps (_mm_loadu_ps (syncIn + k), zero))));
        const __m128d twoPiLanes = _mm_set1_pd (twoPi);
        const __m128d low = _mm_div_pd (_mm_cvtps_pd (product), twoPiLanes);
        const __m128d high = _mm_div_pd (_mm_cvtps_pd (_mm_movehl_ps (product, product)), twoPiLanes);
        _mm_storeu_pd (offset + k, _mm_and_pd (low, _mm_cmpord_pd (low, low)));
        _mm_storeu_pd (offset + k + 2, _mm_and_pd (high, _mm_cmpord_pd (high, high)));
    }
    edges |= (int) (_mm_movemask_ps (edgeLanes) != 0);
    modulatedAny |= (int) (plainLanes != 15);
#endif
    for (; k < count; ++k)
        sampleAt (k);
    const bool firstModulated = ! (fm[0] * params[OscParam::fm_depth] == 0.0f);
    if (edges != 0 || (firstModulated && residues != 0))
        return -1;
    return modulatedAny;
}

void OscModule::voiceNotes (const float* params, int paramStride, int count, const double* pitchAt, uint32_t moving,
                           VoiceContext& ctx, double* incrementAt) noexcept
{
    // The first sample brings the whole voicing up to date; after it each sample can only move the
    // note, and every copy's increment is the note's increment times the copy's detune ratio.
    const float track = params[OscParam::track];
    const float octave = params[OscParam::octave];
    ctx.pitch = pitchAt[0];
    voicing.update (sampleRate, ctx, params[OscParam::unison], track, octave, params[OscParam::semi], params[OscParam::fine],
                    params[OscParam::pitch], params[OscParam::detune], params[OscParam::spread]);
    ctx.pitch = pitchAt[count - 1];
    // The notes as notePlayed gives them, then their increments in their place.
    const NoteRows rows { params, (size_t) paramStride, pitchAt, (double) dsp::UnisonVoicing::roundedOctave (octave) * 12.0, ctx.bendSemitones,
                          track >= 0.5f, moving };
#if defined(KT_OSC_X86)
    const bool noteMoves = simd::avx2() ? notesAvx2 (rows, count, incrementAt) : notesOf<Vec2d> (rows, count, incrementAt);
#else
    const bool noteMoves = notesOf<Vec2d> (rows, count, incrementAt);
#endif
    // A note held through the stretch is looked up once.
    if (noteMoves)
        voicing.moveNotes (incrementAt, incrementAt, count, sampleRate);
    else
    {
        voicing.moveNote (incrementAt[0], sampleRate);
        for (int k = 0; k < count; ++k)
            incrementAt[k] = voicing.increment;
    }
    voicing.spreadIncrements();
}

int OscModule::voiceNoteRows (const float* params, int paramStride, int count, const double* pitchAt, uint32_t moving,
                              VoiceContext& ctx, double (*dt)[maxStretch]) noexcept
{
    alignas (32) double incrementAt[maxStretch];
    voiceNotes (params, paramStride, count, pitchAt, moving, ctx, incrementAt);
    return spreadIncrements (incrementAt, voicing.detuneRatio, voicing.count, count, dt) ? voicing.count : 0;
}

bool OscModule::readyMoving (const float* fm, const float* syncIn, const float* params, int paramStride, int count,
                             const double* pitchAt, VoiceContext& ctx, double* incrementAt) noexcept
{
    // Only the note may move (a pitch modulation, a glide or a bend), with no phase modulation and no
    // sync edge: then each sample's increments are its note's increment times the detune ratios,
    // exactly as runRows (or, for a pitch moving under held parameters, run) steps them.
    constexpr uint32_t noteParams = bitOf (OscParam::semi) | bitOf (OscParam::fine) | bitOf (OscParam::pitch);
    const uint32_t moving = paramStride == 0 ? 0u : movingParams (params, (size_t) paramStride, count);
    if ((moving & ~noteParams) != 0 || ! (params[OscParam::detune] == params[OscParam::detune])
        || stretchMoves (pitchAt, false, fm, params[OscParam::fm_depth], syncIn, state.lastSync, count))
        return false;
    voiceNotes (params, paramStride, count, pitchAt, moving, ctx, incrementAt);
    // Finite increments and ratios of at least 0 keep every min (increment * ratio, 0.45) within
    // 0..0.45 (a product too large for a double is capped); others take the long way.
    constexpr double huge = 1.0e300;
    bool inside = withinOf (incrementAt, count, huge);
    for (int i = 0; i < voicing.count; ++i)
        inside &= voicing.detuneRatio[i] >= 0.0 && voicing.detuneRatio[i] <= huge && state.phase[i] >= 0.0
                  && state.phase[i] < 1.0;
    return inside;
}

int OscModule::voiceEveryRow (const float* params, int paramStride, int count, const double* pitchAt, VoiceContext& ctx,
                              double (*dt)[maxStretch]) noexcept
{
    const float* voicedRow = nullptr;
    double voicedPitch = 0.0;
    int copies = 0;
    for (int k = 0; k < count; ++k)
    {
        const float* row = params + (size_t) k * (size_t) paramStride;
        if (voicedRow == nullptr || ! (pitchAt[k] == voicedPitch) || ! sameVoicing (row, voicedRow))
        {
            ctx.pitch = pitchAt[k];
            voicing.update (sampleRate, ctx, row[OscParam::unison], row[OscParam::track], row[OscParam::octave], row[OscParam::semi], row[OscParam::fine], row[OscParam::pitch],
                            row[OscParam::detune], row[OscParam::spread]);
            voicedRow = row;
            voicedPitch = pitchAt[k];
            copies = voicing.count;
            for (int i = 0; i < copies; ++i)
                if (! (voicing.copyIncrement[i] >= 0.0 && voicing.copyIncrement[i] <= 0.45))
                    return 0;
        }
        for (int i = 0; i < copies; ++i)
            dt[i][k] = voicing.copyIncrement[i];
    }
    return copies;
}

bool OscModule::runRows (float* out, float* right, const float* fm, const float* syncIn, const float* params,
                         int paramStride, int count, const double* pitchAt, bool normalise, VoiceContext& ctx) noexcept
{
    // One set of parameters per sample: the stretch runs in one go when the waveform, copy count and
    // spread hold still (bit for bit) and no sample takes a sync edge; pitch, detune, pulse width,
    // level and phase modulation may move from sample to sample.
    const uint32_t moving = movingParams (params, (size_t) paramStride, count);
    if ((moving & (bitOf (OscParam::wave) | bitOf (OscParam::unison) | bitOf (OscParam::spread))) != 0)
        return false;
    alignas (32) double offset[maxStretch];
    const int shifted = rowOffsets (fm, syncIn, params, paramStride, count, moving, normalise, offset);
    if (shifted < 0)
        return false;

    alignas (32) double dt[lanes][maxStretch];
    alignas (32) double at[lanes][maxStretch];
    alignas (32) double pwAt[maxStretch];
    alignas (32) float levelAt[maxStretch];
    alignas (32) float sumL[maxStretch];
    alignas (32) float sumR[maxStretch];

    // Only the note moves (the usual case: a pitch modulation): detune, tracking and octave hold.
    const float detune = params[OscParam::detune];
    const bool noteOnly = (moving & (bitOf (OscParam::detune) | bitOf (OscParam::track) | bitOf (OscParam::octave))) == 0
                          && detune == detune;
    const int copies = noteOnly ? voiceNoteRows (params, paramStride, count, pitchAt, moving, ctx, dt)
                                : voiceEveryRow (params, paramStride, count, pitchAt, ctx, dt);
    if (copies == 0)
        return false;
    for (int i = 0; i < copies; ++i)
        if (! (state.phase[i] >= 0.0 && state.phase[i] < 1.0))
            return false;
    // A pulse width held over the stretch is read once, and a level held over it is not copied at all
    // (the output is scaled by the first row's).
    const bool levelMoves = (moving & bitOf (OscParam::level)) != 0;
    if ((moving & bitOf (OscParam::pw)) != 0)
        for (int k = 0; k < count; ++k)
            pwAt[k] = (double) params[(size_t) k * (size_t) paramStride + OscParam::pw];
    else
        std::fill_n (pwAt, count, (double) params[OscParam::pw]);
    if (levelMoves)
        for (int k = 0; k < count; ++k)
            levelAt[k] = params[(size_t) k * (size_t) paramStride + OscParam::level];
    std::fill_n (sumL, count, 0.0f);
    if (right != nullptr)
        std::fill_n (sumR, count, 0.0f);

    const int wave = waveOf (params[OscParam::wave]);
    const bool both = right != nullptr;
    const float* rightGains = both ? rightGainsFor (copies, params[OscParam::spread]) : nullptr;
    if (! dsp::stepPhasesRowsWide (copies, state.phase, dt, at, count))
        advanceAll (copies, state.phase, dt, at, 0, count);
    for (int i = 0; i < copies; ++i)
    {
        const float carry = state.syncCarry[i];
        state.syncCarry[i] = 0.0f;
        shapeCopyOf<false> (wave, both, at[i], dt[i], pwAt, shifted != 0 ? offset : nullptr, 0, count, carry,
                            voicing.panGain[i], both ? rightGains[i] : 0.0f, sumL, sumR);
    }
    state.lastSync = normalise ? 0.0f + syncIn[count - 1] : syncIn[count - 1];
    const float root = std::sqrt ((float) copies);
    if (levelMoves)
    {
        scale<false> (out, sumL, levelAt, root, 0, count);
        if (both)
            scale<false> (right, sumR, levelAt, root, 0, count);
    }
    else
    {
        scale<true> (out, sumL, params + OscParam::level, root, 0, count);
        if (both)
            scale<true> (right, sumR, params + OscParam::level, root, 0, count);
    }
    return true;
}

void OscModule::run (float* out, float* right, const float* fm, const float* syncIn, const float* params, int paramStride,
                     int count, const double* pitchAt, bool normalise, VoiceContext& ctx) noexcept
{
    alignas (32) double dt[lanes][maxStretch];
    alignas (32) double at[lanes][maxStretch];
    alignas (32) double pwAt[maxStretch];
    alignas (32) float levelAt[maxStretch];
    alignas (32) float sumL[maxStretch];
    alignas (32) float sumR[maxStretch];

    const float* voicedRow = nullptr;
    double voicedPitch = 0.0;
    // Brings the voicing up to date for sample k; true when it may have moved.
    const auto voiceAt = [&] (int k) noexcept
    {
        const float* row = params + (size_t) k * (size_t) paramStride;
        if (voicedRow != nullptr && pitchAt[k] == voicedPitch && (row == voicedRow || sameVoicing (row, voicedRow)))
            return false;
        ctx.pitch = pitchAt[k];
        voicing.update (sampleRate, ctx, row[OscParam::unison], row[OscParam::track], row[OscParam::octave], row[OscParam::semi], row[OscParam::fine], row[OscParam::pitch],
                        row[OscParam::detune], row[OscParam::spread]);
        voicedRow = row;
        voicedPitch = pitchAt[k];
        return true;
    };
    // Increments the run loop can step with (see advancePhases).
    const auto incrementsFit = [this] () noexcept
    {
        bool fit = true;
        for (int i = 0; i < voicing.count; ++i)
            fit = fit && voicing.copyIncrement[i] >= 0.0 && voicing.copyIncrement[i] <= 0.45;
        return fit;
    };
    const auto inputAt = [normalise] (const float* in, int k) noexcept { return normalise ? 0.0f + in[k] : in[k]; };
    if (paramStride == 0 ? runStill (out, right, fm, syncIn, params, count, pitchAt, normalise, ctx)
                         : runRows (out, right, fm, syncIn, params, paramStride, count, pitchAt, normalise, ctx))
        return;

    // The phase offset of sample k as sampleByCopies takes it (0 where the input times the depth is
    // NaN: the copies keep their own phases then); modulated: that product is not 0.
    const auto offsetAt = [&] (int k, const float* r, bool& modulated) noexcept
    {
        const float product = inputAt (fm, k) * r[OscParam::fm_depth];
        modulated = ! (product == 0.0f);
        if (! modulated)
            return 0.0;
        const double g = (double) product / twoPi;
        return std::isnan (g) ? 0.0 : g;
    };
    // A phase-modulated sample leaves the sync residues where they are; a run can start on one only
    // when there are none (+0), since a run gives them to its first sample.
    const auto noResidues = [this] (int copies) noexcept
    {
        uint32_t bits = 0;
        for (int i = 0; i < copies; ++i)
            bits |= std::bit_cast<uint32_t> (state.syncCarry[i]);
        return bits == 0;
    };

    alignas (32) double offset[maxStretch];
    int j = 0;
    bool fits = false;
    bool fitsKnown = false;
    while (j < count)
    {
        if (voiceAt (j) || ! fitsKnown)
        {
            fits = incrementsFit();
            fitsKnown = true;
        }
        const float* row = params + (size_t) j * (size_t) paramStride;
        const int wave = waveOf (row[OscParam::wave]);
        const float fmIn = inputAt (fm, j);
        const float sync = inputAt (syncIn, j);
        const int copies = voicing.count;
        bool modulated = false;
        double g = offsetAt (j, row, modulated);
        // A sync edge is taken only without phase modulation (as sampleByCopies does).
        bool plain = fits && (modulated ? noResidues (copies) : ! (state.lastSync < 0.0f && sync >= 0.0f));
        for (int i = 0; i < copies && plain; ++i)
            plain = state.phase[i] >= 0.0 && state.phase[i] < 1.0;
        const float* rightGains = right != nullptr ? rightGainsFor (copies, row[OscParam::spread]) : nullptr;
        if (! plain)
        {
            sampleByCopies (wave, (double) row[OscParam::pw], fmIn, row[OscParam::fm_depth], sync, row[OscParam::level], rightGains, out[j],
                            right != nullptr ? right + j : nullptr);
            ++j;
            continue;
        }

        // A run of samples without sync edges, with the same waveform, copy count and spread: the
        // phases step copy by copy, then each copy's waveform over the run, at the phases moved by
        // the phase modulation where there is some.
        const int from = j;
        const float unison = row[OscParam::unison];
        const float spread = row[OscParam::spread];
        float gainL[lanes];
        for (int i = 0; i < copies; ++i)
            gainL[i] = voicing.panGain[i];
        bool shifted = false;
        for (;;)
        {
            const float* r = params + (size_t) j * (size_t) paramStride;
            for (int i = 0; i < copies; ++i)
                dt[i][j] = voicing.copyIncrement[i];
            pwAt[j] = (double) r[OscParam::pw];
            levelAt[j] = r[OscParam::level];
            offset[j] = g;
            shifted = shifted || modulated;
            sumL[j] = 0.0f;
            sumR[j] = 0.0f;
            state.lastSync = inputAt (syncIn, j);
            if (++j == count)
                break;
            const float* next = params + (size_t) j * (size_t) paramStride;
            if (paramStride != 0
                && (waveOf (next[OscParam::wave]) != wave || ! sameBits (next[OscParam::unison], unison) || ! sameBits (next[OscParam::spread], spread)))
                break;
            g = offsetAt (j, next, modulated);
            if (! modulated && state.lastSync < 0.0f && inputAt (syncIn, j) >= 0.0f)
                break;
            if (voiceAt (j))
            {
                fits = incrementsFit();
                if (! fits)
                    break;
            }
        }

        advanceAll (copies, state.phase, dt, at, from, j);
        const bool both = right != nullptr;
        for (int i = 0; i < copies; ++i)
        {
            const float carry = state.syncCarry[i];
            state.syncCarry[i] = 0.0f;
            shapeCopyOf<false> (wave, both, at[i], dt[i], pwAt, shifted ? offset : nullptr, from, j, carry, gainL[i],
                                both ? rightGains[i] : 0.0f, sumL, sumR);
        }
        const float root = std::sqrt ((float) copies);
        scale<false> (out, sumL, levelAt, root, from, j);
        if (both)
            scale<false> (right, sumR, levelAt, root, from, j);
    }
}

const OscModule::TwinShare* OscModule::twinShare() const noexcept
{
    if (twin == nullptr || typeid (*twin) != typeid (OscModule))
        return nullptr;
    const auto& s = static_cast<const OscModule*> (twin)->share;
    return s.valid ? &s : nullptr;
}

namespace
{
// Byte equality of two records of a whole number of 8-byte words, without a library call.
inline bool sameWords (const void* a, const void* b, size_t bytes) noexcept
{
    uint64_t diff = 0;
    for (size_t k = 0; k < bytes; k += 8)
    {
        uint64_t x, y;
        std::memcpy (&x, static_cast<const char*> (a) + k, 8);
        std::memcpy (&y, static_cast<const char*> (b) + k, 8);
        diff |= x ^ y;
    }
    return diff == 0;
}
} // namespace

bool OscModule::takeFromTwin (float* out, const float* fm, const float* sync, const float* params, int paramStride,
                              int count, const double* pitchAt, bool fromTick, VoiceContext& ctx) noexcept
{
    const TwinShare* s = twinShare();
    static_assert (sizeof (State) % 8 == 0 && (sizeof (float) * numParams) % 8 == 0);
    if (count == 1)
    {
        // One sample (the per-sample path): the same checks without library calls.
        if (s == nullptr || s->fromTick != fromTick || s->count != 1 || ! sameBits (s->sampleRate, sampleRate)
            || ! sameBits (s->bend, ctx.bendSemitones) || ! sameBits (s->pitch[0], pitchAt[0]) || ! sameBits (s->fm[0], fm[0])
            || ! sameBits (s->sync[0], sync[0]) || ! sameWords (s->params, params, sizeof (float) * numParams)
            || ! sameWords (&s->before, &state, sizeof (State)))
            return false;
        out[0] = s->right[0];
        state = s->after;
        return true;
    }
    if (s == nullptr || s->fromTick != fromTick || s->count != count || ! sameBits (s->sampleRate, sampleRate)
        || ! sameBits (s->bend, ctx.bendSemitones) || std::memcmp (&s->before, &state, sizeof (State)) != 0
        || (s->pitchHeld ? ! heldBits (pitchAt, count, s->pitch[0]) : std::memcmp (s->pitch, pitchAt, sizeof (double) * (size_t) count) != 0)
        || (s->fmZero ? orBits (fm, count) != 0 : std::memcmp (s->fm, fm, sizeof (float) * (size_t) count) != 0)
        || (s->syncZero ? orBits (sync, count) != 0 : std::memcmp (s->sync, sync, sizeof (float) * (size_t) count) != 0))
        return false;
    constexpr size_t rowBytes = sizeof (float) * (size_t) numParams;
    if (paramStride == 0 && s->rows == 1)
    {
        if (std::memcmp (s->params, params, rowBytes) != 0)
            return false;
    }
    else if (paramStride == numParams && s->rows == count)
    {
        // Rows back to back on both sides: one comparison for the whole stretch.
        if (std::memcmp (s->params, params, rowBytes * (size_t) count) != 0)
            return false;
    }
    else
    {
        for (int j = 0; j < count; ++j)
            if (std::memcmp (s->params + (s->rows == 1 ? 0 : (size_t) j * numParams), params + (size_t) j * (size_t) paramStride,
                             rowBytes)
                != 0)
                return false;
    }
    std::memcpy (out, s->right, sizeof (float) * (size_t) count);
    state = s->after;
    return true;
}

void OscModule::recordForTwin (const float* fm, const float* sync, const float* params, int paramStride, int count,
                               const double* pitchAt, bool fromTick, const VoiceContext& ctx) noexcept
{
    share.valid = false;
    share.fromTick = fromTick;
    share.count = count;
    share.rows = paramStride == 0 ? 1 : count;
    share.sampleRate = sampleRate;
    share.bend = ctx.bendSemitones;
    share.before = state;
    if (count == 1)
    {
        share.pitch[0] = pitchAt[0];
        share.fm[0] = fm[0];
        share.sync[0] = sync[0];
        std::memcpy (share.params, params, sizeof (float) * numParams);
        return;
    }
    // A pitch that holds still, and an input of nothing but +0 (one left open), are kept as a mark
    // rather than a copy.
    share.pitch[0] = pitchAt[0];
    share.pitchHeld = heldBits (pitchAt, count, pitchAt[0]);
    if (! share.pitchHeld)
        std::memcpy (share.pitch, pitchAt, sizeof (double) * (size_t) count);
    share.fmZero = orBits (fm, count) == 0;
    share.syncZero = orBits (sync, count) == 0;
    if (! share.fmZero)
        std::memcpy (share.fm, fm, sizeof (float) * (size_t) count);
    if (! share.syncZero)
        std::memcpy (share.sync, sync, sizeof (float) * (size_t) count);
    if (paramStride == numParams)
        std::memcpy (share.params, params, sizeof (float) * (size_t) numParams * (size_t) share.rows);
    else
        for (int j = 0; j < share.rows; ++j)
            std::memcpy (share.params + (size_t) j * numParams, params + (size_t) j * (size_t) paramStride,
                         sizeof (float) * (size_t) numParams);
}

float OscModule::tickOne (const float* inputs, const float* params, VoiceContext& ctx, float* right) noexcept
{
    voicing.update (sampleRate, ctx, params[OscParam::unison], params[OscParam::track], params[OscParam::octave], params[OscParam::semi], params[OscParam::fine],
                    params[OscParam::pitch], params[OscParam::detune], params[OscParam::spread]);
    const int wave = waveOf (params[OscParam::wave]);
    const double pw = params[OscParam::pw];
    const float fmIn = inputs[inFm];
    const float sync = inputs[inSync];
    const int count = voicing.count;
    const float* rightGains = right == nullptr                                                        ? nullptr
                              : count == twinGainCount && sameBits (params[OscParam::spread], twinGainSpread) ? twinGains
                                                                                                      : rightGainsFor (count, params[OscParam::spread]);
    // Without phase modulation or a sync edge, and with phases and increments in range: the copies
    // step on directly (four at a time when there are several).
    alignas (16) float values[lanes];
    bool plain = fmIn * params[OscParam::fm_depth] == 0.0f && ! (state.lastSync < 0.0f && sync >= 0.0f);
    if (plain)
    {
        double* ph = state.phase;
        float* carry = state.syncCarry;
        const double* inc = voicing.copyIncrement;
#if defined(KT_OSC_X86)
        if (simd::avx2() && count > 2)
        {
            switch (wave)
            {
                case 1: plain = tickCopiesAvx2<1> (count, ph, carry, inc, pw, values); break;
                case 2: plain = tickCopiesAvx2<2> (count, ph, carry, inc, pw, values); break;
                case 3: plain = tickCopiesAvx2<3> (count, ph, carry, inc, pw, values); break;
                default: plain = tickCopiesAvx2<0> (count, ph, carry, inc, pw, values); break;
            }
        }
        else
#endif
        {
            switch (wave)
            {
                case 1: plain = tickCopiesScalar<1> (count, ph, carry, inc, pw, values); break;
                case 2: plain = tickCopiesScalar<2> (count, ph, carry, inc, pw, values); break;
                case 3: plain = tickCopiesScalar<3> (count, ph, carry, inc, pw, values); break;
                default: plain = tickCopiesScalar<0> (count, ph, carry, inc, pw, values); break;
            }
        }
    }
    if (plain)
    {
        state.lastSync = sync;
        float sum = 0.0f;
        for (int i = 0; i < count; ++i)
            sum += values[i] * voicing.panGain[i];
        const float root = std::sqrt ((float) count);
        if (right != nullptr)
        {
            float sumRight = 0.0f;
            for (int i = 0; i < count; ++i)
                sumRight += values[i] * rightGains[i];
            *right = sumRight * params[OscParam::level] / root;
        }
        return sum * params[OscParam::level] / root;
    }
    float out = 0.0f;
    sampleByCopies (wave, pw, fmIn, params[OscParam::fm_depth], sync, params[OscParam::level], rightGains, out, right);
    return out;
}

float OscModule::tick (const float* inputs, const float* params, VoiceContext& ctx)
{
    const double pitch = ctx.pitch;
    float out = 0.0f;
    if (ctx.channel == 1 && takeFromTwin (&out, inputs + inFm, inputs + inSync, params, 0, 1, &pitch, true, ctx))
        return out;
    if (ctx.channel != 0)
    {
        share.valid = false;
        return tickOne (inputs, params, ctx, nullptr);
    }
    recordForTwin (inputs + inFm, inputs + inSync, params, 0, 1, &pitch, true, ctx);
    out = tickOne (inputs, params, ctx, share.right);
    share.after = state;
    share.valid = true;
    return out;
}

void OscModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                         int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    if (count <= 0)
        return;
    const float* fm = numInputs > inFm ? inputs[inFm] : zeroInput;
    const float* sync = numInputs > inSync ? inputs[inSync] : zeroInput;
    if (count <= maxStretch)
    {
        if (ctx.channel == 1 && takeFromTwin (out, fm, sync, params, paramStride, count, pitchAt, false, ctx))
        {
            ctx.pitch = pitchAt[count - 1];
            ctx.beatPosition = beatAt[count - 1];
            return;
        }
        if (ctx.channel == 0)
        {
            recordForTwin (fm, sync, params, paramStride, count, pitchAt, false, ctx);
            run (out, share.right, fm, sync, params, paramStride, count, pitchAt, true, ctx);
            share.after = state;
            share.valid = true;
            ctx.pitch = pitchAt[count - 1];
            ctx.beatPosition = beatAt[count - 1];
            return;
        }
    }
    share.valid = false;
    for (int done = 0; done < count; done += maxStretch)
    {
        const int n = std::min (maxStretch, count - done);
        run (out + done, nullptr, fm == zeroInput ? zeroInput : fm + done, sync == zeroInput ? zeroInput : sync + done,
             params + (size_t) done * (size_t) paramStride, paramStride, n, pitchAt + done, true, ctx);
    }
    ctx.pitch = pitchAt[count - 1];
    ctx.beatPosition = beatAt[count - 1];
}

int OscModule::processTogether (const ProcessCall* calls, int count) noexcept
{
#if defined(KT_OSC_X86)
    // Stretches of several voices (left or single graphs; a right graph takes its twin's work) with
    // the same waveform and copy count run side by side, four voices a vector. The stretches may
    // differ in length (voices that started a few samples apart): they end together, and a lane waits
    // out the samples before its own first one. A voice's increments may hold over its stretch or
    // move from sample to sample with its note (a vibrato, a glide): four voices of which one moves
    // take the moving form, the others' increments repeated on every sample.
    if (! simd::avx2() || count < 2)
        return 0;
    const ProcessCall& lead = calls[0];
    if (lead.context == nullptr || lead.context->channel == 1)
        return 0;
    const int channel = lead.context->channel;
    const bool both = channel == 0;
    constexpr int width = VoiceLanes::width;

    int wave = 0, copies = 0, taken = 0;
    bool stopped = false;
    VoiceLanes v;
    while (! stopped && taken < count)
    {
        // The next four calls that can join, checked and voiced; the batch ends at the first that cannot.
        OscModule* oscs[width];
        const float* syncs[width];
        bool moved[width];
        bool moves = false;
        int voices = 0;
        for (; voices < width && taken + voices < count; ++voices)
        {
            const ProcessCall& c = calls[taken + voices];
            const int n = c.count;
            if (c.instance == nullptr || typeid (*c.instance) != typeid (OscModule) || n <= 0 || n > maxStretch
                || c.context == nullptr || c.context->channel != channel)
                break;
            // What the parameters alone decide comes before the checks and voicing of the stretch.
            // Pulse widths within 0..1 keep the square's shifted phase within -1..1 (see wrapBelow4).
            const float* params = c.params;
            const int w = waveOf (params[OscParam::wave]);
            if (w == 3 || (w == 1 && ! (params[OscParam::pw] >= 0.0f && params[OscParam::pw] <= 1.0f))
                || (taken + voices > 0 && w != wave))
                break;
            auto* osc = static_cast<OscModule*> (c.instance);
            const float* fm = c.numInputs > inFm ? c.inputs[inFm] : zeroInput;
            const float* sync = c.numInputs > inSync ? c.inputs[inSync] : zeroInput;
            alignas (32) double incrementAt[maxStretch];
            bool moving = false;
            if (c.paramStride != 0 || ! osc->readyStill (fm, sync, params, n, c.pitchAt, *c.context))
            {
                if (! osc->readyMoving (fm, sync, params, c.paramStride, n, c.pitchAt, *c.context, incrementAt))
                    break;
                moving = true;
            }
            if (taken + voices > 0 && osc->voicing.count != copies)
                break;
            wave = w;
            copies = osc->voicing.count;
            // A voice's steps end on the last row, as the lanes' stretches end together.
            if (moving)
                for (int k = 0; k < n; ++k)
                    v.step[maxStretch - n + k][voices] = incrementAt[k];
            moved[voices] = moving;
            moves = moves || moving;
            oscs[voices] = osc;
            syncs[voices] = sync;
        }
        stopped = voices < width;
        // Only once a batch is certain: calls handed back run on their own and record for their twins then.
        if (taken + voices < 2 || voices == 0)
            break;
        const ProcessCall* group = calls + taken;
        if (both)
            for (int q = 0; q < voices; ++q)
            {
                const ProcessCall& c = group[q];
                const float* fm = c.numInputs > inFm ? c.inputs[inFm] : zeroInput;
                oscs[q]->recordForTwin (fm, syncs[q], c.params, c.paramStride, c.count, c.pitchAt, false, *c.context);
            }

        v.voices = voices;
        float lastSync[width];
        int longest = 0;
        for (int q = 0; q < voices; ++q)
            longest = std::max (longest, group[q].count);
        for (int q = 0; q < width; ++q)
        {
            // Lanes past the last voice repeat the first one's inputs; their results are dropped.
            const int k = q < voices ? q : 0;
            OscModule& osc = *oscs[k];
            const float* params = group[k].params;
            const float* rightGains = both ? osc.rightGainsFor (copies, params[OscParam::spread]) : nullptr;
            for (int i = 0; i < copies; ++i)
            {
                v.phase[i][q] = osc.state.phase[i];
                // The moving form reads only the ratios, the held form only the increments.
                (moves ? v.ratio : v.increment)[i][q] = moves ? osc.voicing.detuneRatio[i] : osc.voicing.copyIncrement[i];
                v.gain[i][q] = osc.voicing.panGain[i];
                v.gain[i][q + width] = both ? rightGains[i] : 0.0f;
                v.carry[i][q] = osc.state.syncCarry[i];
            }
            v.pw[q] = (double) params[OscParam::pw];
            v.level[q] = params[OscParam::level];
            v.level[q + width] = params[OscParam::level];
            v.outL[q] = group[k].out;
            v.outR[q] = osc.share.right;
            if (moves)
            {
                // A voice whose note holds steps by its one increment; the samples a lane waits out
                // step as its first one (their results are dropped).
                const int top = maxStretch - longest;
                const int first = maxStretch - group[k].count;
                if (! moved[k])
                    for (int r = top; r < maxStretch; ++r)
                        v.step[r][q] = osc.voicing.increment;
                else if (q != k)
                    for (int r = top; r < maxStretch; ++r)
                        v.step[r][q] = v.step[r][k];
                else
                    for (int r = top; r < first; ++r)
                        v.step[r][q] = v.step[first][q];
            }
            if (q < voices)
                lastSync[q] = 0.0f + syncs[q][group[q].count - 1];
        }
        runStaggered (v, voiceLanesTable[moves ? 1 : 0][wave][both ? 1 : 0][(size_t) (copies - 1)], std::sqrt ((float) copies),
                      group);
        for (int q = 0; q < voices; ++q)
        {
            OscModule& osc = *oscs[q];
            for (int i = 0; i < copies; ++i)
            {
                osc.state.phase[i] = v.phase[i][q];
                osc.state.syncCarry[i] = 0.0f;
            }
            const ProcessCall& c = group[q];
            osc.state.lastSync = lastSync[q];
            osc.share.valid = both;
            if (both)
                osc.share.after = osc.state;
            c.context->pitch = c.pitchAt[c.count - 1];
            c.context->beatPosition = c.beatAt[c.count - 1];
        }
        taken += voices;
    }
    return taken;
#else
    (void) calls, (void) count;
    return 0;
#endif
}
} // namespace kt
