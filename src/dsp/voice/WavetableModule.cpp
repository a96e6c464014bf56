#include "dsp/voice/WavetableModule.h"
#include "dsp/simd/PhaseStepAvx2.h"

#include "dsp/blocks/Wavetable.h"
#include "dsp/blocks/Waveguide.h"
#include "dsp/voice/WaveguideVoice.h"
#include "core/Lanes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <typeinfo>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
 #define KT_WT_X86 1
#endif

namespace kt
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr float halfPi = 1.5707963f;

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

// frac() for values known to lie in 0..2, without a call to floor.
inline double wrapUp (double v) noexcept
{
    if (v >= 1.0)
        v -= 1.0;
    return (v >= 0.0 && v < 1.0) ? v : fracOf (v);
}
inline double clipPhase (double r) noexcept { return std::min (r, 0.999999); }

// The two frames a position falls between, resolved once per sample; reads give the same
// values as dsp::wavetableFrame for phases in 0..1.
struct FramePair
{
    const dsp::Wavetable* table;
    int g = 0;
    float fraction = 0.0f;

    FramePair (const dsp::Wavetable& t, float position) noexcept : table (&t)
    {
        if (position > 1.0f)
        {
            g = dsp::wavetableFrames - 2;
            fraction = 1.0f;
        }
        else if (position >= 0.0f)
        {
            g = std::min ((int) (63.0f * position), dsp::wavetableFrames - 2);
            fraction = 63.0f * position - (float) g;
        }
    }

    float read (int level, double phase) const noexcept
    {
        const int size = dsp::wavetableLevelSize (level);
        const double s = phase * size;
        const int i = (int) s;
        const auto w = (float) (s - (double) i);
        const int j0 = i & (size - 1);
        const int j1 = (j0 + 1) & (size - 1);
        const float* f0 = table->frame (level, g);
        const float* f1 = table->frame (level, g + 1);
        const float a = f0[j0] + (f0[j1] - f0[j0]) * w;
        const float b = f1[j0] + (f1[j1] - f1[j0]) * w;
        return a + (b - a) * fraction;
    }
};
} // namespace

void WavetableModule::prepare (double rate)
{
    sampleRate = rate;
    // Above 48 kHz the tables keep to the harmonics they play at 48 kHz: those the higher rate
    // could hold lie above 24 kHz or an octave under it, and a sound would come out brighter and
    // louder at 96 kHz than at 48 kHz.
    mipScale = std::max (1.0, rate / 48000.0);
    std::fill (std::begin (mipIncrement), std::end (mipIncrement), std::numeric_limits<double>::quiet_NaN());
}

void WavetableModule::noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh)
{
    dsp::startPhases (copies, ctx, params[WavetableParam::phase], params[WavetableParam::start_phase], retrigger, fresh, 29u);
}

float WavetableModule::tick (const float* inputs, const float* params, VoiceContext& ctx)
{
    share.valid = false;
    return tickOne (inputs, params, ctx, nullptr);
}

const float* WavetableModule::rightGainsFor (int count, float spread) noexcept
{
    if (count != twinGainCount || std::memcmp (&spread, &twinGainSpread, sizeof (float)) != 0)
    {
        dsp::unisonPanGains (1, count, spread, twinGains);
        twinGainCount = count;
        twinGainSpread = spread;
    }
    return twinGains;
}

float WavetableModule::tickOne (const float* inputs, const float* params, VoiceContext& ctx, float* right) noexcept
{
    const float tableValue = params[WavetableParam::table];
    if (right != nullptr)
        *right = 0.0f;
    if (! (tableValue > -1.0f && tableValue < (float) dsp::wavetableCount))
        return 0.0f;
    const dsp::Wavetable* table = dsp::builtWavetable ((int32_t) tableValue);
    if (table == nullptr)
        return 0.0f;

    voicing.update (sampleRate, ctx, params[WavetableParam::unison], params[WavetableParam::track], params[WavetableParam::octave], params[WavetableParam::semi], params[WavetableParam::fine],
                    params[WavetableParam::pitch], params[WavetableParam::detune], params[WavetableParam::spread]);

    const int warpIndex = (int) std::clamp (params[WavetableParam::warp], -1.0f, 100.0f);
    const int warp = (warpIndex >= 1 && warpIndex <= 4) ? warpIndex : 0;
    const float a = params[WavetableParam::warp_amount];
    const double g = (double) (inputs[inFm] * params[WavetableParam::fm_depth]) / twoPi;
    const double bandFactor = warp == 2 ? 4.0 * (double) a + 1.0 : (warp == 4 ? (double) a + 1.0 : 1.0);
    const FramePair frames (*table, params[WavetableParam::position]);

    float mirrorDirect = 1.0f, mirrorBack = 0.0f;
    if (warp == 4)
    {
        mirrorDirect = std::cos (a * halfPi);
        mirrorBack = std::sin (a * halfPi);
    }
    const float foldMix = std::min (5.0f * a, 1.0f);

    const int count = voicing.count;
    const float* rightGains = right != nullptr ? rightGainsFor (count, params[WavetableParam::spread]) : nullptr;
    float sum = 0.0f, sumRight = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const double dt = voicing.copyIncrement[i];
        double rho = g == 0.0 ? copies[i] : fracOf (g + copies[i]);
        if (! (rho >= 0.0 && rho < 1.0))
            rho = 0.0;
        if (! (dt == mipIncrement[i] && bandFactor == mipBand[i]))
        {
            mipIncrement[i] = dt;
            mipBand[i] = bandFactor;
            mipCached[i] = mipLevel (dt * mipScale, bandFactor);
        }
        const int level = mipCached[i];
        float value;
        switch (warp)
        {
            case 1:
                value = frames.read (level, clipPhase (std::pow (rho, 2.0 * (double) a + 1.0)));
                break;
            case 2:
                value = frames.read (level, clipPhase (fracOf (rho * bandFactor)));
                break;
            case 3:
            {
                const float y = frames.read (level, clipPhase (rho));
                value = y + (std::sin ((1.0f + 5.0f * a) * y * halfPi) - y) * foldMix;
                break;
            }
            case 4:
            {
                double r1, r2;
                if (rho < 0.5)
                {
                    r1 = rho;
                    r2 = clipPhase (2.0 * rho);
                }
                else
                {
                    r1 = clipPhase (rho);
                    r2 = clipPhase (2.0 - 2.0 * rho);
                }
                value = frames.read (level, r1) * mirrorDirect
                        + frames.read (level, r2) * mirrorBack;
                break;
            }
            default: value = frames.read (level, clipPhase (rho)); break;
        }
        sum += value * voicing.panGain[i];
        if (right != nullptr)
            sumRight += value * rightGains[i];
        copies[i] = wrapUp (copies[i] + dt);
    }
    const float root = std::sqrt ((float) count);
    if (right != nullptr)
        *right = sumRight * params[WavetableParam::level] / root;
    return sum * params[WavetableParam::level] / root;
}

namespace
{
constexpr int lanes = 8; // copy slots, padded to whole four-wide vectors
constexpr double clipTop = 0.999999;

inline bool sameBits (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

inline int warpOf (float value) noexcept
{
    const int w = (int) std::clamp (value, -1.0f, 100.0f);
    return (w >= 1 && w <= 4) ? w : 0;
}

// The parameters that may move within a run: the position, the level and the pitch offset (whose
// notes the run works out sample by sample), the FM depth (which only matters where the FM input is
// not zero) and the warp amount, except for sync and mirror, where it sets the band factor.
// The row is compared four values at a time: the first groups, then the last four (which may
// overlap the ones before).
struct RunMask
{
    static constexpr int groups = WavetableModule::numParams / 4;
    static constexpr int last = WavetableModule::numParams - 4;
    static_assert (WavetableModule::numParams >= 4);
    simd::Vec4u held[groups + 1];

    explicit RunMask (int warp) noexcept
    {
        uint32_t bits[WavetableModule::numParams];
        for (int k = 0; k < WavetableModule::numParams; ++k)
            bits[k] = k == WavetableParam::level || k == WavetableParam::fm_depth || k == WavetableParam::position
                              || k == WavetableParam::pitch || (k == WavetableParam::warp_amount && warp != 2 && warp != 4)
                          ? 0u
                          : ~0u;
        for (int g = 0; g < groups; ++g)
            std::memcpy (&held[g], bits + 4 * g, sizeof (simd::Vec4u));
        std::memcpy (&held[groups], bits + last, sizeof (simd::Vec4u));
    }

    static simd::Vec4u fourAt (const float* row, int k) noexcept
    {
        simd::Vec4u v;
        std::memcpy (&v, row + k, sizeof (v));
        return v;
    }

    // The bits in which two whole rows differ, folded into four lanes.
    static simd::Vec4u rowDifference (const float* a, const float* b) noexcept
    {
        simd::Vec4u moved = fourAt (a, last) ^ fourAt (b, last);
        for (int g = 0; g < groups; ++g)
            moved |= fourAt (a, 4 * g) ^ fourAt (b, 4 * g);
        return moved;
    }
    static bool sameRow (const float* a, const float* b) noexcept
    {
        const simd::Vec4u moved = rowDifference (a, b);
        return (moved[0] | moved[1] | moved[2] | moved[3]) == 0;
    }

    // Whether two rows read the same way within a run (the warp is among the held values, so a run
    // keeps one mask). No early exit: a row is a few vectors' worth of bits.
    bool sameRun (const float* a, const float* b) const noexcept
    {
        simd::Vec4u moved = (fourAt (a, last) ^ fourAt (b, last)) & held[groups];
        for (int g = 0; g < groups; ++g)
            moved |= (fourAt (a, 4 * g) ^ fourAt (b, 4 * g)) & held[g];
        return (moved[0] | moved[1] | moved[2] | moved[3]) == 0;
    }
};

// The frame pair of each sample of a run: gAt[m] the lower frame, fractionAt[m] the blend.
struct FrameRun
{
    const dsp::Wavetable* table = nullptr;
    const int* gAt = nullptr;
    const float* fractionAt = nullptr;
    bool held = false; // the same pair for every sample (gAt[0], fractionAt[0])
};

// Phases of the copies over n samples (phases in 0..1, increments in 0..0.45, so one subtraction
// wraps them exactly as wrapUp does): at[i][m] is copy i's phase at sample m. Between wraps the
// phase only adds its increment: the steps that surely stay below 1 are taken without the test.
// After k such steps from p the phase is at most (p + k d)(1 + 2^-53)^k, which for k <= maxStretch
// lies within 1e-13 of p + k d, so keeping p + k d at or below 1 - 1e-9 leaves room to spare.
void advanceScalar (int count, double* phase, const double* dt, double (*at)[WavetableModule::maxStretch], int n) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        double p = phase[i];
        const double d = dt[i];
        double* row = at[i];
        for (int m = 0; m < n;)
        {
            const double room = d > 0.0 ? (1.0 - 1.0e-9 - p) / d : (double) n;
            const int end = room > 0.0 ? m + (int) std::min (room, (double) (n - m)) : m;
#pragma GCC unroll 4
            for (; m < end; ++m)
            {
                row[m] = p;
                p = p + d;
            }
            if (m < n)
            {
                row[m++] = p;
                const double v = p + d;
                p = v >= 1.0 ? v - 1.0 : v;
            }
        }
        phase[i] = p;
    }
}

// The reading phases of one copy's samples for warps 0 (and fold), 2 and 4; the same operations
// as the sample-by-sample reading.
void readPhasesScalar (int warp, double bandFactor, const double* at, double* r1, double* r2, int n) noexcept
{
    for (int m = 0; m < n; ++m)
    {
        const double rho = at[m];
        if (warp == 2)
            r1[m] = clipPhase (fracOf (rho * bandFactor));
        else if (warp == 4)
        {
            if (rho < 0.5)
            {
                r1[m] = rho;
                r2[m] = clipPhase (2.0 * rho);
            }
            else
            {
                r1[m] = clipPhase (rho);
                r2[m] = clipPhase (2.0 - 2.0 * rho);
            }
        }
        else
            r1[m] = clipPhase (rho);
    }
}

void readScalar (const FrameRun& frames, int level, const double* r, float* v, int from, int n) noexcept
{
    FramePair pair (*frames.table, 0.0f);
    for (int m = from; m < n; ++m)
    {
        pair.g = frames.gAt[frames.held ? 0 : m];
        pair.fraction = frames.fractionAt[frames.held ? 0 : m];
        v[m] = pair.read (level, r[m]);
    }
}

#if defined(KT_WT_X86)
 #define KT_WT_AVX2 __attribute__ ((target ("avx2")))

// The two reading phases of the mirror four at a time, as readPhasesScalar works them out.
KT_WT_AVX2 void mirrorPhasesAvx2 (const double* at, double* r1, double* r2, int n) noexcept
{
    const __m256d top = _mm256_set1_pd (clipTop);
    const __m256d two = _mm256_set1_pd (2.0);
    const __m256d half = _mm256_set1_pd (0.5);
    int m = 0;
    for (; m + 4 <= n; m += 4)
    {
        const __m256d rho = _mm256_loadu_pd (at + m);
        const __m256d low = _mm256_cmp_pd (rho, half, _CMP_LT_OQ);
        // min (r, top) is top < r ? top : r, which is what _mm256_min_pd (top, r) gives.
        const __m256d clipped = _mm256_min_pd (top, rho);
        const __m256d there = _mm256_min_pd (top, _mm256_mul_pd (two, rho));
        const __m256d back = _mm256_min_pd (top, _mm256_sub_pd (two, _mm256_mul_pd (two, rho)));
        _mm256_storeu_pd (r1 + m, _mm256_blendv_pd (clipped, rho, low));
        _mm256_storeu_pd (r2 + m, _mm256_blendv_pd (back, there, low));
    }
    if (m < n)
        readPhasesScalar (4, 1.0, at + m, r1 + m, r2 + m, n - m);
}

// Points x[q], x[q + 1] with their neighbours: {f[x], f[x + 1], f[y], f[y + 1]}.
KT_WT_AVX2 inline __m128 loadPairs (const float* f, const int* x, int q) noexcept
{
    return _mm_loadh_pi (_mm_loadl_pi (_mm_setzero_ps(), (const __m64*) (f + x[q])), (const __m64*) (f + x[q + 1]));
}

// Four pair vectors to the eight points (first) and their eight neighbours (second).
KT_WT_AVX2 inline void splitPairs (__m128 p01, __m128 p23, __m128 p45, __m128 p67, __m256& first, __m256& second) noexcept
{
    first = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_shuffle_ps (p01, p23, _MM_SHUFFLE (2, 0, 2, 0))),
                                  _mm_shuffle_ps (p45, p67, _MM_SHUFFLE (2, 0, 2, 0)), 1);
    second = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_shuffle_ps (p01, p23, _MM_SHUFFLE (3, 1, 3, 1))),
                                   _mm_shuffle_ps (p45, p67, _MM_SHUFFLE (3, 1, 3, 1)), 1);
}

// The reading phase of four samples from the copy's phases: Phase 1 clip (rho), 2 the sync reading
// clip (frac (rho * band)); 0 takes the phases as they are. Sync needs |band| below 2^31, so that a
// 32-bit truncation gives what the 64-bit one of fracOf gives (rho is below 1).
template <int Phase>
KT_WT_AVX2 inline __m256d readingPhase (const double* at, __m256d band) noexcept
{
    const __m256d rho = _mm256_loadu_pd (at);
    if constexpr (Phase == 0)
        return rho;
    const __m256d top = _mm256_set1_pd (clipTop);
    if constexpr (Phase == 1)
        return _mm256_min_pd (top, rho);
    const __m256d x = _mm256_mul_pd (rho, band);
    __m256d t = _mm256_cvtepi32_pd (_mm256_cvttpd_epi32 (x));
    t = _mm256_blendv_pd (t, _mm256_sub_pd (t, _mm256_set1_pd (1.0)), _mm256_cmp_pd (t, x, _CMP_GT_OQ));
    return _mm256_min_pd (top, _mm256_sub_pd (x, t));
}

// Eight table reads at once, each lane going through the operations of FramePair::read, at the
// reading phases that Phase gives for the phases r.
template <bool Held, int Phase>
KT_WT_AVX2 void readAvx2Of (const FrameRun& frames, int level, const double* r, double bandFactor, float* v, int n) noexcept
{
    const int size = dsp::wavetableLevelSize (level);
    // Frame g of the level starts g * size after frame 0, and frame g + 1 one size further on.
    const float* f0 = frames.table->frame (level, 0);
    const float* f1 = f0 + size;
    const __m256d sz = _mm256_set1_pd ((double) size);
    const __m256i mask = _mm256_set1_epi32 (size - 1);
    const __m256i oneI = _mm256_set1_epi32 (1);
    const __m256i sizeI = _mm256_set1_epi32 (size);
    const __m256i heldStart = _mm256_set1_epi32 (frames.gAt[0] * size);
    const __m256 heldFraction = _mm256_set1_ps (frames.fractionAt[0]);
    const __m256d band = _mm256_set1_pd (bandFactor);
    int m = 0;
    for (; m + 8 <= n; m += 8)
    {
        const __m256d s0 = _mm256_mul_pd (readingPhase<Phase> (r + m, band), sz);
        const __m256d s1 = _mm256_mul_pd (readingPhase<Phase> (r + m + 4, band), sz);
        const __m128i i0 = _mm256_cvttpd_epi32 (s0);
        const __m128i i1 = _mm256_cvttpd_epi32 (s1);
        const __m128 w0 = _mm256_cvtpd_ps (_mm256_sub_pd (s0, _mm256_cvtepi32_pd (i0)));
        const __m128 w1 = _mm256_cvtpd_ps (_mm256_sub_pd (s1, _mm256_cvtepi32_pd (i1)));
        const __m256 w = _mm256_insertf128_ps (_mm256_castps128_ps256 (w0), w1, 1);
        const __m256i i = _mm256_inserti128_si256 (_mm256_castsi128_si256 (i0), i1, 1);
        const __m256i start = Held ? heldStart
                                   : _mm256_mullo_epi32 (_mm256_loadu_si256 ((const __m256i*) (frames.gAt + m)), sizeI);
        const __m256 fraction = Held ? heldFraction : _mm256_loadu_ps (frames.fractionAt + m);
        const __m256i k0 = _mm256_and_si256 (i, mask);
        const __m256i j1 = _mm256_add_epi32 (_mm256_and_si256 (_mm256_add_epi32 (k0, oneI), mask), start);
        const __m256i j0 = _mm256_add_epi32 (k0, start);
        // Plain loads rather than gathers (on many cores a gather is slower than its eight loads). A
        // point and its neighbour lie side by side unless the point is the last of its frame, so
        // each pair is one 64-bit load; a group with a last point takes the points one by one.
        alignas (32) int x0[8];
        _mm256_store_si256 ((__m256i*) x0, j0);
        __m256 a0, a1, b0, b1;
        if (_mm256_movemask_ps (_mm256_castsi256_ps (_mm256_cmpeq_epi32 (k0, mask))) == 0)
        {
            splitPairs (loadPairs (f0, x0, 0), loadPairs (f0, x0, 2), loadPairs (f0, x0, 4), loadPairs (f0, x0, 6), a0, a1);
            splitPairs (loadPairs (f1, x0, 0), loadPairs (f1, x0, 2), loadPairs (f1, x0, 4), loadPairs (f1, x0, 6), b0, b1);
        }
        else
        {
            alignas (32) int x1[8];
            _mm256_store_si256 ((__m256i*) x1, j1);
            a0 = _mm256_setr_ps (f0[x0[0]], f0[x0[1]], f0[x0[2]], f0[x0[3]], f0[x0[4]], f0[x0[5]], f0[x0[6]], f0[x0[7]]);
            a1 = _mm256_setr_ps (f0[x1[0]], f0[x1[1]], f0[x1[2]], f0[x1[3]], f0[x1[4]], f0[x1[5]], f0[x1[6]], f0[x1[7]]);
            b0 = _mm256_setr_ps (f1[x0[0]], f1[x0[1]], f1[x0[2]], f1[x0[3]], f1[x0[4]], f1[x0[5]], f1[x0[6]], f1[x0[7]]);
            b1 = _mm256_setr_ps (f1[x1[0]], f1[x1[1]], f1[x1[2]], f1[x1[3]], f1[x1[4]], f1[x1[5]], f1[x1[6]], f1[x1[7]]);
        }
        const __m256 a = _mm256_add_ps (a0, _mm256_mul_ps (_mm256_sub_ps (a1, a0), w));
        const __m256 b = _mm256_add_ps (b0, _mm256_mul_ps (_mm256_sub_ps (b1, b0), w));
        _mm256_storeu_ps (v + m, _mm256_add_ps (a, _mm256_mul_ps (_mm256_sub_ps (b, a), fraction)));
    }
    if constexpr (Phase == 0)
        readScalar (frames, level, r, v, m, n);
    else
    {
        double tail[8], unused[8];
        readPhasesScalar (Phase == 2 ? 2 : 0, bandFactor, r + m, tail, unused, n - m);
        FramePair pair (*frames.table, 0.0f);
        for (int k = m; k < n; ++k)
        {
            pair.g = frames.gAt[frames.held ? 0 : k];
            pair.fraction = frames.fractionAt[frames.held ? 0 : k];
            v[k] = pair.read (level, tail[k - m]);
        }
    }
}

template <int Phase>
void readAvx2 (const FrameRun& frames, int level, const double* r, double bandFactor, float* v, int n) noexcept
{
    if (frames.held)
        readAvx2Of<true, Phase> (frames, level, r, bandFactor, v, n);
    else
        readAvx2Of<false, Phase> (frames, level, r, bandFactor, v, n);
}

#endif

void advance (int count, double* phase, const double* dt, double (*at)[WavetableModule::maxStretch], int n) noexcept
{
    if (! dsp::stepPhasesWide (count, phase, dt, at, n))
        advanceScalar (count, phase, dt, at, n);
}

void readPhases (int warp, double bandFactor, const double* at, double* r1, double* r2, int n) noexcept
{
#if defined(KT_WT_X86)
    if (simd::avx2() && warp == 4)
    {
        mirrorPhasesAvx2 (at, r1, r2, n);
        return;
    }
#endif
    readPhasesScalar (warp, bandFactor, at, r1, r2, n);
}

void readFrames (const FrameRun& frames, int level, const double* r, float* v, int n) noexcept
{
#if defined(KT_WT_X86)
    if (simd::avx2())
    {
        readAvx2<0> (frames, level, r, 0.0, v, n);
        return;
    }
#endif
    readScalar (frames, level, r, v, 0, n);
}

// One copy's values for warps 0, 2 and 3 (before the fold) straight from its phases at; false
// (having done nothing) where that path does not apply.
bool readCopy (const FrameRun& frames, int level, int warp, double bandFactor, const double* at, float* v, int n) noexcept
{
#if defined(KT_WT_X86)
    if (simd::avx2() && (warp == 0 || warp == 3))
    {
        readAvx2<1> (frames, level, at, bandFactor, v, n);
        return true;
    }
    if (simd::avx2() && warp == 2 && std::abs (bandFactor) < 2147483647.0)
    {
        readAvx2<2> (frames, level, at, bandFactor, v, n);
        return true;
    }
#endif
    juce::ignoreUnused (frames, level, warp, bandFactor, at, v, n);
    return false;
}

// Phases of the copies over n samples with an increment per copy and sample (the same terms as
// advance).
void advanceRows (int count, double* phase, const double (*dt)[WavetableModule::maxStretch],
                  double (*at)[WavetableModule::maxStretch], int n) noexcept
{
    if (dsp::stepPhasesRowsWide (count, phase, dt, at, n))
        return;
    for (int i = 0; i < count; ++i)
    {
        double p = phase[i];
        for (int m = 0; m < n; ++m)
        {
            at[i][m] = p;
            const double v = p + dt[i][m];
            p = v >= 1.0 ? v - 1.0 : v;
        }
        phase[i] = p;
    }
}

// What reading the copies of a run takes besides their phases, with scratch rows for the reading
// phases and the mirror's second reading.
struct RunReading
{
    FrameRun frames;
    int warp = 0;
    double bandFactor = 1.0;
    double mipScale = 1.0; // what the increment is scaled by for the choice of a mip level
    const float* amounts = nullptr; // the warp amount of each sample (read for the bend and the fold)
    float mirrorDirect = 1.0f, mirrorBack = 0.0f;
    double* r1 = nullptr;
    double* r2 = nullptr;
    float* v2 = nullptr;
};

// One copy's table values at one mip level over samples from..to of a run, from its phases at, into
// v1: at the bent or synced phases for warps 1 and 2, before the fold for 3, before the mirror's
// blend (with its second reading into r.v2) for 4.
void readSpan (const RunReading& r, int level, const double* at, float* v1, int from, int to) noexcept
{
    const int n = to - from;
    const FrameRun& frames = r.frames;
    const FrameRun part { frames.table, frames.held ? frames.gAt : frames.gAt + from,
                          frames.held ? frames.fractionAt : frames.fractionAt + from, frames.held };
    at += from;
    double* r1 = r.r1 + from;
    double* r2 = r.r2 + from;
    v1 += from;
    if (r.warp == 1)
    {
        for (int m = 0; m < n; ++m)
            r1[m] = clipPhase (std::pow (at[m], 2.0 * (double) r.amounts[from + m] + 1.0));
        readFrames (part, level, r1, v1, n);
    }
    else if (! readCopy (part, level, r.warp, r.bandFactor, at, v1, n))
    {
        readPhases (r.warp, r.bandFactor, at, r1, r2, n);
        readFrames (part, level, r1, v1, n);
    }
    if (r.warp == 4)
        readFrames (part, level, r2, r.v2 + from, n);
}

// One copy's values over a run whose increments dt move: the mip level follows the increment, and
// spans of samples at one level are read together. The level only ever moves one way with the
// increment, so when the smallest and the largest increment of the run share a level, every sample
// has it.
void readMovingCopy (const RunReading& r, const double* dt, const double* at, float* v1, int n) noexcept
{
    double lowest = dt[0], highest = lowest;
    for (int m = 1; m < n; ++m)
    {
        lowest = std::min (lowest, dt[m]);
        highest = std::max (highest, dt[m]);
    }
    const int lowLevel = WavetableModule::mipLevel (lowest * r.mipScale, r.bandFactor);
    if (lowLevel == WavetableModule::mipLevel (highest * r.mipScale, r.bandFactor))
    {
        readSpan (r, lowLevel, at, v1, 0, n);
        return;
    }
    int start = 0, level = WavetableModule::mipLevel (dt[0] * r.mipScale, r.bandFactor);
    for (int m = 1; m <= n; ++m)
    {
        const int next = m < n ? WavetableModule::mipLevel (dt[m] * r.mipScale, r.bandFactor) : -1;
        if (next == level)
            continue;
        readSpan (r, level, at, v1, start, m);
        start = m;
        level = next;
    }
}

// The fold and the mirror's blend over one copy's n values.
void finishWarp (const RunReading& r, float* v1, int n) noexcept
{
    if (r.warp == 3)
        for (int m = 0; m < n; ++m)
        {
            const float amount = r.amounts[m];
            const float y = v1[m];
            v1[m] = y + (std::sin ((1.0f + 5.0f * amount) * y * halfPi) - y) * std::min (5.0f * amount, 1.0f);
        }
    else if (r.warp == 4)
        for (int m = 0; m < n; ++m)
            v1[m] = v1[m] * r.mirrorDirect + r.v2[m] * r.mirrorBack;
}

// The frame pair of each of the n samples of a run from sample from on, worked out again only where
// the position moves.
FrameRun framesOver (const dsp::Wavetable& table, const float* params, int paramStride, int from, int n, int* gAt,
                     float* fractionAt) noexcept
{
    const FramePair first (table, params[(size_t) from * (size_t) paramStride + WavetableParam::position]);
    gAt[0] = first.g;
    fractionAt[0] = first.fraction;
    bool held = true;
    if (paramStride != 0)
        for (int k = 1; k < n; ++k)
        {
            const float* position = params + (size_t) (from + k) * (size_t) paramStride + WavetableParam::position;
            if (sameBits (position[0], position[-(ptrdiff_t) paramStride]))
            {
                gAt[k] = gAt[k - 1];
                fractionAt[k] = fractionAt[k - 1];
                continue;
            }
            const FramePair pair (table, position[0]);
            gAt[k] = pair.g;
            fractionAt[k] = pair.fraction;
            held = false;
        }
    return { &table, gAt, fractionAt, held };
}

// The scratch rows a run's reading works in.
struct RunScratch
{
    alignas (32) float amounts[WavetableModule::maxStretch];
    alignas (32) int gAt[WavetableModule::maxStretch];
    alignas (32) float fractionAt[WavetableModule::maxStretch];
    alignas (32) double r1[WavetableModule::maxStretch];
    alignas (32) double r2[WavetableModule::maxStretch];
    alignas (32) float v2[WavetableModule::maxStretch];
};

// The reading of the n samples of a run from sample from on: its frames, and its warp with what
// the warp takes over the run (the amount of each sample for the bend and the fold; for sync and
// mirror the amount of the first sample, held); mipScale as the module's.
RunReading readingOf (const dsp::Wavetable& table, const float* params, int paramStride, int from, int n,
                      RunScratch& scratch, double mipScale) noexcept
{
    const float* row = params + (size_t) from * (size_t) paramStride;
    const int warp = warpOf (row[WavetableParam::warp]);
    if (warp == 1 || warp == 3)
        for (int m = 0; m < n; ++m)
            scratch.amounts[m] = params[(size_t) (from + m) * (size_t) paramStride + WavetableParam::warp_amount];
    RunReading reading;
    reading.frames = framesOver (table, params, paramStride, from, n, scratch.gAt, scratch.fractionAt);
    reading.warp = warp;
    const float a = row[WavetableParam::warp_amount]; // held over the run for sync and mirror
    reading.bandFactor = reading.warp == 2 ? 4.0 * (double) a + 1.0 : (reading.warp == 4 ? (double) a + 1.0 : 1.0);
    reading.mipScale = mipScale;
    reading.amounts = scratch.amounts;
    if (reading.warp == 4)
    {
        reading.mirrorDirect = std::cos (a * halfPi);
        reading.mirrorBack = std::sin (a * halfPi);
    }
    reading.r1 = scratch.r1;
    reading.r2 = scratch.r2;
    reading.v2 = scratch.v2;
    return reading;
}

// Samples from..to of a channel from its sum over the run's n samples: at the level, shared out
// by the square root of the number of copies so that unison does not get louder.
void scaleRun (float* to, const float* sums, const float* params, int paramStride, int from, int n, float root) noexcept
{
    if (paramStride == 0)
    {
        const float level = params[WavetableParam::level];
        for (int m = 0; m < n; ++m)
            to[from + m] = sums[m] * level / root;
    }
    else
        for (int m = 0; m < n; ++m)
            to[from + m] = sums[m] * params[(size_t) (from + m) * (size_t) paramStride + WavetableParam::level] / root;
}
} // namespace

bool WavetableModule::copiesFit (bool moving, const double (*dtAt)[maxStretch], int n) const noexcept
{
    // The run loop takes phases in [0, 1) and increments in [0, 0.45].
    const int count = voicing.count;
    int fits = 1;
    for (int i = 0; i < count; ++i)
        fits &= (int) (copies[i] >= 0.0 && copies[i] < 1.0);
    if (moving)
        for (int i = 0; i < count; ++i)
            for (int m = 0; m < n; ++m)
                fits &= (int) (dtAt[i][m] >= 0.0 && dtAt[i][m] <= 0.45);
    else
        for (int i = 0; i < count; ++i)
            fits &= (int) (voicing.copyIncrement[i] >= 0.0 && voicing.copyIncrement[i] <= 0.45);
    return fits != 0;
}

bool WavetableModule::notesMove (const float* params, int paramStride, int from, int n, const double* pitchAt,
                                 VoiceContext& ctx, double (*dtAt)[maxStretch]) noexcept
{
    const float* row = params + (size_t) from * (size_t) paramStride;
    const float track = row[WavetableParam::track], semi = row[WavetableParam::semi], fine = row[WavetableParam::fine];
    // Most runs hold both the pitch offset and the played pitch (or do not track it).
    if ((paramStride == 0 || dsp::stridedHoldStill (row + WavetableParam::pitch, paramStride, n))
        && (track < 0.5f || dsp::heldThroughout (pitchAt + from, n)))
        return false;
    const double octaveSemitones = (double) dsp::UnisonVoicing::roundedOctave (row[WavetableParam::octave]) * 12.0;
    alignas (32) double notes[maxStretch];
    int moved = 0;
    for (int m = 0; m < n; ++m)
    {
        ctx.pitch = pitchAt[from + m];
        notes[m] = dsp::UnisonVoicing::notePlayed (ctx, track, octaveSemitones, semi, fine,
                                                   params[(size_t) (from + m) * (size_t) paramStride + WavetableParam::pitch]);
        moved |= (int) ! (notes[m] == notes[0]);
    }
    ctx.pitch = pitchAt[from];
    if (moved == 0)
        return false;
    voicing.moveNotes (notes, notes, n, sampleRate);
    for (int i = 0; i < voicing.count; ++i)
        for (int m = 0; m < n; ++m)
            dtAt[i][m] = std::min (notes[m] * voicing.detuneRatio[i], 0.45);
    voicing.spreadIncrements();
    return true;
}

bool WavetableModule::runStill (float* out, float* right, const float* params, int paramStride, int from, int to,
                                const double* pitchAt, VoiceContext& ctx) noexcept
{
    const float* row = params + (size_t) from * (size_t) paramStride;
    const float tableValue = row[WavetableParam::table];
    const dsp::Wavetable* table = (tableValue > -1.0f && tableValue < (float) dsp::wavetableCount)
                                      ? dsp::builtWavetable ((int32_t) tableValue)
                                      : nullptr;
    if (table == nullptr)
    {
        // Silent, and the phases stand still.
        for (int m = from; m < to; ++m)
            out[m] = 0.0f;
        if (right != nullptr)
            for (int m = from; m < to; ++m)
                right[m] = 0.0f;
        return true;
    }

    const int n = to - from;
    ctx.pitch = pitchAt[from];
    voicing.update (sampleRate, ctx, row[WavetableParam::unison], row[WavetableParam::track], row[WavetableParam::octave], row[WavetableParam::semi], row[WavetableParam::fine], row[WavetableParam::pitch],
                    row[WavetableParam::detune], row[WavetableParam::spread]);
    const int count = voicing.count;
    // The copies' increments: one each while the note holds, else one per copy and sample.
    alignas (32) double dtAt[lanes][maxStretch];
    const bool moving = notesMove (params, paramStride, from, n, pitchAt, ctx, dtAt);
    if (! copiesFit (moving, dtAt, n))
        return false;

    RunScratch scratch;
    const RunReading reading = readingOf (*table, params, paramStride, from, n, scratch, mipScale);
    const double bandFactor = reading.bandFactor;

    alignas (32) double at[lanes][maxStretch];
    alignas (32) float v1[maxStretch];
    alignas (32) float sum[maxStretch];
    alignas (32) float sumRight[maxStretch];
    for (int m = 0; m < n; ++m)
        sum[m] = 0.0f;
    if (right != nullptr)
        for (int m = 0; m < n; ++m)
            sumRight[m] = 0.0f;
    const float* rightGains = right != nullptr ? rightGainsFor (count, row[WavetableParam::spread]) : nullptr;

    if (moving)
        advanceRows (count, copies, dtAt, at, n);
    else
        advance (count, copies, voicing.copyIncrement, at, n);
    for (int i = 0; i < count; ++i)
    {
        if (moving)
        {
            readMovingCopy (reading, dtAt[i], at[i], v1, n);
            mipIncrement[i] = dtAt[i][n - 1];
            mipBand[i] = bandFactor;
            mipCached[i] = mipLevel (dtAt[i][n - 1] * mipScale, bandFactor);
        }
        else
        {
            const double dt = voicing.copyIncrement[i];
            if (! (dt == mipIncrement[i] && bandFactor == mipBand[i]))
            {
                mipIncrement[i] = dt;
                mipBand[i] = bandFactor;
                mipCached[i] = mipLevel (dt * mipScale, bandFactor);
            }
            readSpan (reading, mipCached[i], at[i], v1, 0, n);
        }
        finishWarp (reading, v1, n);
        const float gain = voicing.panGain[i];
        for (int m = 0; m < n; ++m)
            sum[m] += v1[m] * gain;
        if (right != nullptr)
        {
            const float gainRight = rightGains[i];
            for (int m = 0; m < n; ++m)
                sumRight[m] += v1[m] * gainRight;
        }
    }

    const float root = std::sqrt ((float) count);
    scaleRun (out, sum, params, paramStride, from, n, root);
    if (right != nullptr)
        scaleRun (right, sumRight, params, paramStride, from, n, root);
    return true;
}

void WavetableModule::runStretch (float* out, float* right, const float* fm, const float* params, int paramStride, int count,
                                  const double* pitchAt, VoiceContext& ctx) noexcept
{
    const auto rowAt = [params, paramStride] (int k) noexcept { return params + (size_t) k * (size_t) paramStride; };
    const auto fmAt = [fm] (int k) noexcept { return fm != nullptr ? 0.0f + fm[k] : 0.0f; };
    const auto tickAt = [&] (int k) noexcept
    {
        ctx.pitch = pitchAt[k];
        const float in = fmAt (k);
        out[k] = tickOne (&in, rowAt (k), ctx, right != nullptr ? right + k : nullptr);
    };
    // Runs shorter than this go sample by sample.
    constexpr int shortest = 4;

    if (paramStride == 0 && count >= shortest)
    {
        // Held parameters: one run when no sample has phase modulation. Checked without early
        // exits, so the loop stays branch-free.
        const float depth = params[WavetableParam::fm_depth];
        int modulated = 0;
        if (fm != nullptr)
            for (int k = 0; k < count; ++k)
                modulated |= (int) ! ((0.0f + fm[k]) * depth == 0.0f);
        if (modulated == 0 && runStill (out, right, params, 0, 0, count, pitchAt, ctx))
            return;
    }

    int j = 0;
    while (j < count)
    {
        const float* row = rowAt (j);
        if (! (fmAt (j) * row[WavetableParam::fm_depth] == 0.0f))
        {
            tickAt (j++);
            continue;
        }
        const RunMask mask (warpOf (row[WavetableParam::warp]));
        int e = j + 1;
        while (e < count && (paramStride == 0 || mask.sameRun (rowAt (e), row))
               && fmAt (e) * rowAt (e)[WavetableParam::fm_depth] == 0.0f)
            ++e;
        if (e - j < shortest || ! runStill (out, right, params, paramStride, j, e, pitchAt, ctx))
            for (int k = j; k < e; ++k)
                tickAt (k);
        j = e;
    }
}

namespace
{
inline bool sameBytes (const void* a, const void* b, size_t bytes) noexcept
{
    return std::memcmp (a, b, bytes) == 0;
}
} // namespace

bool WavetableModule::takeFromTwin (float* out, const float* fm, const float* params, int paramStride, int count,
                                    const double* pitchAt, const VoiceContext& ctx) noexcept
{
    if (twin == nullptr || typeid (*twin) != typeid (WavetableModule))
        return false;
    const TwinShare& s = static_cast<const WavetableModule*> (twin)->share;
    if (! s.valid || s.count != count || ! sameBytes (&s.sampleRate, &sampleRate, sizeof (double))
        || ! sameBytes (&s.bend, &ctx.bendSemitones, sizeof (double)) || ! sameBytes (s.before, copies, sizeof (copies))
        || ! sameBytes (s.pitch, pitchAt, sizeof (double) * (size_t) count))
        return false;
    uint32_t fmMoved = 0;
    if (fm != nullptr)
        for (int k = 0; k < count; ++k)
            fmMoved |= std::bit_cast<uint32_t> (s.fm[k]) ^ std::bit_cast<uint32_t> (fm[k]);
    else
        for (int k = 0; k < count; ++k)
            fmMoved |= std::bit_cast<uint32_t> (s.fm[k]) ^ std::bit_cast<uint32_t> (0.0f);
    if (fmMoved != 0)
        return false;
    if (paramStride == 0 && s.rows == 1)
    {
        if (! RunMask::sameRow (s.params, params))
            return false;
    }
    else
    {
        // Rows mostly match: compared without an early exit, a few vectors a row.
        simd::Vec4u moved {};
        for (int j = 0; j < count; ++j)
            moved |= RunMask::rowDifference (s.params + (s.rows == 1 ? 0 : (size_t) j * numParams),
                                             params + (size_t) j * (size_t) paramStride);
        if ((moved[0] | moved[1] | moved[2] | moved[3]) != 0)
            return false;
    }
    for (int j = 0; j < count; ++j)
        out[j] = s.right[j];
    for (int i = 0; i < dsp::UnisonVoicing::maxCopies; ++i)
        copies[i] = s.after[i];
    return true;
}

void WavetableModule::recordForTwin (const float* fm, const float* params, int paramStride, int count,
                                     const double* pitchAt, const VoiceContext& ctx) noexcept
{
    share.count = count;
    share.rows = paramStride == 0 ? 1 : count;
    share.sampleRate = sampleRate;
    share.bend = ctx.bendSemitones;
    for (int i = 0; i < dsp::UnisonVoicing::maxCopies; ++i)
        share.before[i] = copies[i];
    for (int k = 0; k < count; ++k)
    {
        share.pitch[k] = pitchAt[k];
        share.fm[k] = fm != nullptr ? fm[k] : 0.0f;
    }
    for (int j = 0; j < share.rows; ++j)
        std::memcpy (share.params + (size_t) j * numParams, params + (size_t) j * (size_t) paramStride,
                     sizeof (float) * (size_t) numParams);
}

void WavetableModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                               int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    if (count <= 0)
        return;
    const float* fm = numInputs > inFm ? inputs[inFm] : nullptr;
    // Held parameters: a local copy, as the sample-by-sample loop would read.
    float local[maxModuleParams];
    if (paramStride == 0)
    {
        for (int k = 0; k < maxModuleParams; ++k)
            local[k] = params[k];
        params = local;
    }
    const auto finish = [&] () noexcept
    {
        ctx.pitch = pitchAt[count - 1];
        ctx.beatPosition = beatAt[count - 1];
    };

    if (count <= maxStretch && ctx.channel == 1 && takeFromTwin (out, fm, params, paramStride, count, pitchAt, ctx))
    {
        finish();
        return;
    }
    if (count <= maxStretch && ctx.channel == 0)
    {
        share.valid = false;
        recordForTwin (fm, params, paramStride, count, pitchAt, ctx);
        runStretch (out, share.right, fm, params, paramStride, count, pitchAt, ctx);
        for (int i = 0; i < dsp::UnisonVoicing::maxCopies; ++i)
            share.after[i] = copies[i];
        share.valid = true;
        finish();
        return;
    }
    share.valid = false;
    for (int done = 0; done < count; done += maxStretch)
        runStretch (out + done, nullptr, fm != nullptr ? fm + done : nullptr, params + (size_t) done * (size_t) paramStride,
                    paramStride, std::min (maxStretch, count - done), pitchAt + done, ctx);
    finish();
}
} // namespace kt
