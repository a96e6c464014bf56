#pragma once

// The ladder step written once for any lane type F (float, or the lanes of core/Lanes.h): every
// lane does exactly the scalar operations of
// dsp::LadderFilter::step. With it the designs of consecutive samples (designAlong, written once
// over a lane width) and one voice's ladder over a stretch (runAlong, runHeldAlong), which the AVX2
// unit compiles again for its wider instruction set. Internal to the filter's translation units (each
// gets its own copy, so a unit compiled for wider vectors keeps its code to itself).

#include "dsp/voice/FilterModule.h"
#include "dsp/blocks/LadderWarp.h"
#include "dsp/blocks/SignalFunctions.h"
#include "core/Lanes.h"
#include "patch/VoiceParams.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

namespace kt
{
namespace
{
// The products of g and k that a ladder step uses, formed exactly as LadderFilter::step forms them,
// once per design instead of once per sample (in every lane for Lanes).
template <typename F>
struct LadderConsts
{
    F G, c0, c1, c2, c3, kS, den, comp;
};

template <int C, typename F>
LadderConsts<F> ladderConsts (F g, F k) noexcept
{
    LadderConsts<F> q;
    const F G = g, oneMinusG = 1.0f - G;
    const F G2 = G * G, G4 = G2 * G2;
    q.G = G;
    q.c0 = G2 * G * oneMinusG;
    q.c1 = G2 * oneMinusG;
    q.c2 = G * oneMinusG;
    q.c3 = oneMinusG;
    const F kf = k;
    if constexpr (C == 1)
        q.kS = 0.9f * kf;
    else if constexpr (C == 2)
        q.kS = 1.05f * kf;
    else
        q.kS = kf;
    q.den = 1.0f + q.kS * G4;
    q.comp = 1.0f + 0.5f * kf;
    return q;
}

// tan w / (1 + tan w) from the approximation of dsp/blocks/LadderWarp.h, for double or any vector of
// doubles with the arithmetic operators (__m256d): the same IEEE operations in the same order in
// every lane.
template <typename D>
inline __attribute__ ((always_inline)) D warpedGain (D w) noexcept
{
    const D w2 = w * w;
    const D p = w * (135135.0 + w2 * (-17325.0 + w2 * (378.0 - w2)));
    const D q = 135135.0 + w2 * (-62370.0 + w2 * (3150.0 - 28.0 * w2));
    return p / (q + p);
}

// The cutoff a design works with: cutoff held within 10 Hz .. the warp's highest (NaN: the highest).
inline double designedCutoff (float cutoff, const dsp::LadderWarp& warp) noexcept
{
    const double f = (double) cutoff < 10.0 ? 10.0 : (double) cutoff;
    return f < warp.highest ? f : warp.highest;
}

// LadderFilter::gainOf of four cutoffs at once, two doubles to a vector: the same IEEE operations in
// the same order as the scalar form (designedCutoff's limits as max (10, f) and min (f, highest),
// which keep its answers for a NaN too).
inline __m128 gainsOf (__m128 cutoff, const dsp::LadderWarp& warp) noexcept
{
    const __m128d ten = _mm_set1_pd (10.0), highest = _mm_set1_pd (warp.highest), scale = _mm_set1_pd (warp.piOverRate);
    const auto two = [&] (__m128 c) noexcept
    {
        const __m128d f = _mm_min_pd (_mm_max_pd (ten, _mm_cvtps_pd (c)), highest);
        return _mm_cvtpd_ps (warpedGain (f * scale));
    };
    return _mm_movelh_ps (two (cutoff), two (_mm_movehl_ps (cutoff, cutoff)));
}

inline float softClipOf (float x) noexcept { return dsp::softClip (x); }

// dsp::softClip in every lane.
template <typename L>
inline __attribute__ ((always_inline)) L softClipOf (L x) noexcept
{
    const L x2 = x * x;
    const L r = x * (27.0f + x2) / (27.0f + 9.0f * x2);
    const L low = select (x < L (-3.0f), L (-1.0f), r);
    return select (x > L (3.0f), L (1.0f), low);
}

// The clean character clips its input only when it is driven.
inline float clipIfDriven (float x, float driveGain) noexcept { return driveGain > 1.0f ? dsp::softClip (x) : x; }

template <typename L>
inline __attribute__ ((always_inline)) L clipIfDriven (L x, L driveGain) noexcept
{
    return select (driveGain > L (1.0f), softClipOf (x), x);
}

// std::clamp (v, lo, hi) in every lane (a NaN stays NaN).
template <typename L>
inline __attribute__ ((always_inline)) L clampEach (L v, float lo, float hi) noexcept
{
    return select (v < L (lo), L (lo), select (L (hi) < v, L (hi), v));
}

// What the design of consecutive samples needs of a lane width (AlongLanes<simd::Lanes8> lives in the
// AVX2 unit): the parameters of L::width consecutive rows, one row per lane; the lanes whose bits
// are `bits`; the lanes that are not zero (NaN included); the lanes where a or b is a NaN; v moved up
// one lane with `first` in lane 0 (each sample's predecessor); the gains of the cutoffs.
template <typename L>
struct AlongLanes;

template <typename L>
struct AlongRows
{
    L mode, cutoff, resonance, drive, keytrack, character;
};

template <>
struct AlongLanes<simd::Lanes4>
{
    using L = simd::Lanes4;
    static_assert (FilterParam::mode < 4 && FilterParam::cutoff < 4 && FilterParam::resonance < 4 && FilterParam::drive == 3
                       && FilterParam::keytrack - 3 < 4 && FilterParam::character - 3 < 4,
                   "a row's parameters as two loads of four");

    static AlongRows<L> load (const float* p, size_t stride) noexcept
    {
        __m128 a[4], b[4];
        for (int i = 0; i < 4; ++i)
        {
            a[i] = _mm_loadu_ps (p + (size_t) i * stride);
            b[i] = _mm_loadu_ps (p + (size_t) i * stride + 3);
        }
        _MM_TRANSPOSE4_PS (a[0], a[1], a[2], a[3]);
        _MM_TRANSPOSE4_PS (b[0], b[1], b[2], b[3]);
        return { a[FilterParam::mode], a[FilterParam::cutoff], a[FilterParam::resonance], a[FilterParam::drive],
                 b[FilterParam::keytrack - 3], b[FilterParam::character - 3] };
    }
    static int sameBits (L v, uint32_t bits) noexcept
    {
        return _mm_movemask_ps (_mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_castps_si128 (v.v), _mm_set1_epi32 ((int) bits))));
    }
    static simd::Mask4 nonZero (L v) noexcept { return { _mm_cmpneq_ps (v.v, _mm_setzero_ps()) }; }
    static int unordered (L a, L b) noexcept { return _mm_movemask_ps (_mm_cmpunord_ps (a.v, b.v)); }
    static L before (L v, float first) noexcept
    {
        return _mm_move_ss (_mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (v.v), 4)), _mm_set_ss (first));
    }
    static L gains (L cutoff, const dsp::LadderWarp& warp) noexcept { return gainsOf (cutoff.v, warp); }
};

// The designs of consecutive samples of a stretch's rows (`stride` floats apart), L::width at a time,
// as LadderFilter::update leaves them sample by sample for the key-tracked cutoff (track) and the
// resonance, into gs and ks: while every sample's mode, character and drive keep the bits of `same`
// and key tracking needs no new power of two. Returns how many samples it did (whole groups only).
// Without a NaN a sample moves the design exactly when it differs from the one before, so a group
// takes all its gains, or none of them; a mix goes sample by sample with its gains worked out.
template <typename L>
int designAlong (const float* params, size_t stride, int count, float key, const uint32_t (&same)[3],
                 dsp::LadderFilter& ladder, const dsp::TrackedCutoff& track, float* gs, float* ks) noexcept
{
    using A = AlongLanes<L>;
    constexpr int width = L::width, every = (1 << width) - 1;
    int n = 0;
    for (; n + width <= count; n += width)
    {
        const AlongRows<L> r = A::load (params + (size_t) n * stride, stride);
        if ((A::sameBits (r.mode, same[0]) & A::sameBits (r.character, same[1]) & A::sameBits (r.drive, same[2])) != every)
            break;
        L cutoff = r.cutoff;
        const auto tracks = A::nonZero (r.keytrack);
        if (const int tracked = maskBits (tracks))
        {
            if ((tracked & ~A::sameBits (r.keytrack * L (key), track.exponentBits)) != 0)
                break;
            cutoff = select (tracks, cutoff * L (track.factor), cutoff);
        }
        cutoff = clampEach (cutoff, 20.0f, 20000.0f);
        const L resonance = r.resonance;

        const L cutoffBefore = A::before (cutoff, ladder.cachedCutoff), resonanceBefore = A::before (resonance, ladder.cachedResonance);
        const int nan = A::unordered (cutoff, resonance) | A::unordered (cutoffBefore, resonanceBefore);
        const int moves = maskBits (cutoff < cutoffBefore) | maskBits (cutoff > cutoffBefore) | maskBits (resonance < resonanceBefore)
                          | maskBits (resonance > resonanceBefore);
        if (nan == 0 && moves == 0)
        {
            L (ladder.g).storeu (gs + n);
            L (ladder.k).storeu (ks + n);
            continue;
        }
        const L g = A::gains (cutoff, ladder.warp), k = 4.0f * clampEach (resonance, 0.0f, 1.0f);
        alignas (32) float gv[width], kv[width], c[width], res[width];
        g.storeu (gv);
        k.storeu (kv);
        cutoff.storeu (c);
        resonance.storeu (res);
        if (nan == 0 && moves == every)
        {
            g.storeu (gs + n);
            k.storeu (ks + n);
            ladder.g = gv[width - 1];
            ladder.k = kv[width - 1];
            ladder.cachedCutoff = c[width - 1];
            ladder.cachedResonance = res[width - 1];
            continue;
        }
        for (int i = 0; i < width; ++i)
        {
            if (c[i] < ladder.cachedCutoff || c[i] > ladder.cachedCutoff || res[i] < ladder.cachedResonance
                || res[i] > ladder.cachedResonance)
            {
                ladder.g = gv[i];
                ladder.k = kv[i];
                ladder.cachedCutoff = c[i];
                ladder.cachedResonance = res[i];
            }
            gs[n + i] = ladder.g;
            ks[n + i] = ladder.k;
        }
    }
    return n;
}

template <typename F>
struct LadderState
{
    F s0, s1, s2, s3;
};

// LadderFilter::step<C, T> on a state held in registers.
template <int C, int T, typename F>
inline __attribute__ ((always_inline)) F ladderStep (const LadderConsts<F>& q, LadderState<F>& st, F x, F driveGain) noexcept
{
    using dsp::LadderFilter;
    const F uIn = x * driveGain;
    const F G = q.G;
    const F S = q.c0 * st.s0 + q.c1 * st.s1 + q.c2 * st.s2 + q.c3 * st.s3;

    F u;
    if constexpr (C == 1)
    {
        const F in = clipIfDriven (uIn, driveGain);
        u = (in - q.kS * S) / q.den;
    }
    else if constexpr (C == 2)
    {
        const F fb = softClipOf (1.4f * S) / 1.4f;
        u = (uIn - q.kS * fb) / q.den;
        u = 0.12f * u * u + 1.3f * u;
        u = softClipOf (u);
    }
    else
    {
        u = softClipOf ((uIn - q.kS * S) / q.den);
    }

    const F y1 = st.s0 + G * (u - st.s0);
    const F y2 = st.s1 + G * (y1 - st.s1);
    const F y3 = st.s2 + G * (y2 - st.s2);
    const F y4 = st.s3 + G * (y3 - st.s3);
    st.s0 = 2.0f * y1 - st.s0;
    st.s1 = 2.0f * y2 - st.s1;
    st.s2 = 2.0f * y3 - st.s2;
    st.s3 = 2.0f * y4 - st.s3;

    const F comp = q.comp;
    if constexpr (T == LadderFilter::lowPass12)
        return y2 * comp;
    else if constexpr (T == LadderFilter::lowPass24)
        return y4 * comp;
    else if constexpr (T == LadderFilter::highPass12)
        return (u - 2.0f * y1 + y2) * comp;
    else if constexpr (T == LadderFilter::bandPass12)
        return 2.0f * (y1 - y2) * comp;
    else if constexpr (T == LadderFilter::highPass24)
        return (u - 4.0f * y1 + 6.0f * y2 - 4.0f * y3 + y4) * comp;
    else if constexpr (T == LadderFilter::bandPass24)
        return 4.0f * (y2 - 2.0f * y3 + y4) * comp;
    else
        return (u - 2.0f * y1 + 2.0f * y2) * comp; // notch
}
} // namespace
} // namespace kt

namespace kt::dsp
{
// Up to eight voices' filters side by side, one voice per lane of an AVX2 vector (the kernels of
// FilterLanesAvx2.cpp; call them only when simd::avx2()). Plain records, so that nothing in them is
// compiled for the wider processor outside those kernels.
struct WideDesign
{
    int lanes;  // voices, 1 .. 8
    int count;  // samples, 1 .. FilterModule::maxStretch
    int stride; // floats from one sample's parameters to the next
    LadderWarp warp; // every lane's
    const float* params[8];
    LadderFilter* ladder[8]; // whose design (g, k and the cached cutoff and resonance) moves along
    float key[8];
};

struct WideLadders
{
    int voices; // 1 .. 8
    int count;  // samples (at most FilterModule::maxStretch for rows)
    LadderFilter* reference[8]; // only for driven pairs
    LadderFilter* driven[8];
    float* msReference[8]; // only for driven pairs
    float* msDriven[8];
    float driveGain[8];
    float coef[8];
    const float* in[8];
    float* out[8];
};

// The designs of every sample of a stretch, lane by lane as LadderFilter::update would make them (g
// and k of sample j in g[j], k[j], one lane per voice). Only while mode, drive and character of every
// sample keep the bits of the first: returns how many leading voices did (only their designs move).
// redesigned: false when no lane's design moved over the stretch (every row then holds the design
// each ladder had before).
int designWide (const WideDesign& d, float (*g)[8], float (*k)[8], bool& redesigned) noexcept;
// designAlong eight samples at a time.
int designAlongWide (const float* params, int stride, int count, float key, const uint32_t (&same)[3], LadderFilter& ladder,
                     const TrackedCutoff& track, float* gs, float* ks) noexcept;
// The ladders of a stretch of per-sample designs: bare driven ladders, or reference and driven pairs
// with their level compensation.
void runWideRows (int character, int response, bool paired, const WideLadders& w, const float (*g)[8],
                  const float (*k)[8]) noexcept;
// Bare driven ladders, each with its own held design.
void runWideHeld (int character, int response, const WideLadders& w) noexcept;
// rows[j] lane l = from[l][j] for j < count, all eight lanes (rows up to the next multiple of eight are
// filled with something harmless).
void rowsFromSignals (const float* const* from, int count, float (*rows)[8]) noexcept;
// to[l][j] = rows[j] lane l for j < count and the first `lanes` signals.
void signalsFromRows (const float (*rows)[8], int count, float* const* to, int lanes) noexcept;
} // namespace kt::dsp

namespace kt::dsp
{
// One voice's ladder over a stretch of per-sample designs (g and k of each sample, padded with zeros
// to a multiple of four): the driven ladder alone, or with the reference ladder and the level
// compensation (FilterModule::compensate). Plain pointers, so that a unit compiled for wider vectors
// can take it.
struct AlongLadders
{
    const float* g;
    const float* k;
    int count;
    const float* in;
    float* out;
    float driveGain;
    float coef;
    LadderFilter* reference;
    LadderFilter* driven;
    float* msReference;
    float* msDriven;
};

// runAlong and runHeldAlong (held: the design each ladder holds), compiled for AVX2 (only when
// simd::avx2()).
void runAlongWide (int character, int response, bool paired, bool held, const AlongLadders& a) noexcept;
} // namespace kt::dsp

namespace kt
{
namespace
{
// Four lanes, so that one ladder step is written once for one ladder (float) and for the reference
// and driven ladders side by side (lane 0 the reference, lane 1 the driven ladder).
using PairLanes = simd::Lanes4;

// Lanes of the pair: the reference ladder in lane 0, the driven one in lane 1.
inline float lane0 (PairLanes x) noexcept { return _mm_cvtss_f32 (x.v); }
inline float lane1 (PairLanes x) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (x.v, x.v, 1)); }
inline PairLanes pairOf (float reference, float driven) noexcept { return _mm_setr_ps (reference, driven, 0.0f, 0.0f); }

// The reference and driven ladders and their mean squares as one pair.
struct LadderPair
{
    LadderState<PairLanes> st;
    PairLanes ms;
};

// One compensated sample of the pair: both ladders, then FilterModule::compensate.
template <int C, int T>
inline __attribute__ ((always_inline)) float pairStep (const LadderConsts<PairLanes>& q, LadderPair& pr, float x, PairLanes gains,
                                                       float coef) noexcept
{
    const PairLanes y = ladderStep<C, T> (q, pr.st, PairLanes (x), gains);
    pr.ms = pr.ms + (y * y - pr.ms) * coef;
    const float msRef = lane0 (pr.ms), msDrv = lane1 (pr.ms);
    const float gain = std::sqrt ((msRef + 1.0e-12f) / (msDrv + 1.0e-12f));
    return lane1 (y) * std::clamp (gain, 1.0f / 64.0f, 4.0f);
}

inline LadderState<float> stateOf (const dsp::LadderFilter& f) noexcept { return { f.s[0], f.s[1], f.s[2], f.s[3] }; }

inline void storeState (dsp::LadderFilter& f, const LadderState<float>& st) noexcept
{
    f.s[0] = st.s0;
    f.s[1] = st.s1;
    f.s[2] = st.s2;
    f.s[3] = st.s3;
}

inline LadderPair pairFrom (const dsp::LadderFilter& reference, const dsp::LadderFilter& driven, float msReference,
                            float msDriven) noexcept
{
    LadderPair pr;
    pr.st.s0 = pairOf (reference.s[0], driven.s[0]);
    pr.st.s1 = pairOf (reference.s[1], driven.s[1]);
    pr.st.s2 = pairOf (reference.s[2], driven.s[2]);
    pr.st.s3 = pairOf (reference.s[3], driven.s[3]);
    pr.ms = pairOf (msReference, msDriven);
    return pr;
}

inline void pairTo (const LadderPair& pr, dsp::LadderFilter& reference, dsp::LadderFilter& driven, float& msReference,
                    float& msDriven) noexcept
{
    const PairLanes* st[4] = { &pr.st.s0, &pr.st.s1, &pr.st.s2, &pr.st.s3 };
    for (int i = 0; i < 4; ++i)
    {
        reference.s[i] = lane0 (*st[i]);
        driven.s[i] = lane1 (*st[i]);
    }
    msReference = lane0 (pr.ms);
    msDriven = lane1 (pr.ms);
}

// The ladder of dsp::AlongLadders: the constants of every sample first, four samples at a time, then
// the ladder (or the pair) sample by sample.
template <int C, int T, bool paired>
__attribute__ ((optimize ("no-tree-slp-vectorize"))) void runAlong (const dsp::AlongLadders& a) noexcept
{
    constexpr int maxRun = FilterModule::maxStretch;
    const int n = a.count;
    const float* gs = a.g;
    const float* ks = a.k;
    const float* in = a.in;
    float* out = a.out;
    if constexpr (! paired)
    {
        alignas (16) float cs[8][maxRun + 4];
        for (int i = 0; i < n; i += 4)
        {
            const auto q = ladderConsts<C, PairLanes> (PairLanes (_mm_load_ps (gs + i)), PairLanes (_mm_load_ps (ks + i)));
            const PairLanes* fields[8] = { &q.G, &q.c0, &q.c1, &q.c2, &q.c3, &q.kS, &q.den, &q.comp };
            for (int f = 0; f < 8; ++f)
                _mm_store_ps (cs[f] + i, fields[f]->v);
        }
        LadderState<float> sd = stateOf (*a.driven);
        const float gainIn = a.driveGain;
        for (int i = 0; i < n; ++i)
        {
            const LadderConsts<float> q { cs[0][i], cs[1][i], cs[2][i], cs[3][i], cs[4][i], cs[5][i], cs[6][i], cs[7][i] };
            out[i] = ladderStep<C, T, float> (q, sd, 0.0f + in[i], gainIn);
        }
        storeState (*a.driven, sd);
    }
    else
    {
        // The constants of every sample, each spread over the lanes of the pair.
        struct alignas (16) PairConsts
        {
            __m128 f[8];
        };
        PairConsts cs[maxRun + 4];
        for (int i = 0; i < n; i += 4)
        {
            const auto q = ladderConsts<C, PairLanes> (PairLanes (_mm_load_ps (gs + i)), PairLanes (_mm_load_ps (ks + i)));
            const __m128 fields[8] = { q.G.v, q.c0.v, q.c1.v, q.c2.v, q.c3.v, q.kS.v, q.den.v, q.comp.v };
            for (int f = 0; f < 8; ++f)
            {
                cs[i].f[f] = _mm_shuffle_ps (fields[f], fields[f], 0x00);
                cs[i + 1].f[f] = _mm_shuffle_ps (fields[f], fields[f], 0x55);
                cs[i + 2].f[f] = _mm_shuffle_ps (fields[f], fields[f], 0xaa);
                cs[i + 3].f[f] = _mm_shuffle_ps (fields[f], fields[f], 0xff);
            }
        }
        LadderPair pr = pairFrom (*a.reference, *a.driven, *a.msReference, *a.msDriven);
        const PairLanes gains = pairOf (1.0f, a.driveGain);
        const float coef = a.coef;
        for (int i = 0; i < n; ++i)
        {
            const __m128* f = cs[i].f;
            const LadderConsts<PairLanes> q { f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7] };
            out[i] = pairStep<C, T> (q, pr, 0.0f + in[i], gains, coef);
        }
        pairTo (pr, *a.reference, *a.driven, *a.msReference, *a.msDriven);
    }
}

// The ladder of dsp::AlongLadders with the design the driven ladder holds (g and k are not read).
template <int C, int T, bool paired>
__attribute__ ((optimize ("no-tree-slp-vectorize"))) void runHeldAlong (const dsp::AlongLadders& a) noexcept
{
    const int n = a.count;
    const float* in = a.in;
    float* out = a.out;
    const float gainIn = a.driveGain;
    const dsp::LadderFilter& driven = *a.driven;
    if constexpr (! paired)
    {
        const auto q = ladderConsts<C, float> (driven.g, driven.k);
        LadderState<float> sd = stateOf (driven);
        for (int j = 0; j < n; ++j)
            out[j] = ladderStep<C, T, float> (q, sd, 0.0f + in[j], gainIn);
        storeState (*a.driven, sd);
    }
    else
    {
        const auto q = ladderConsts<C, PairLanes> (driven.g, driven.k);
        LadderPair pr = pairFrom (*a.reference, driven, *a.msReference, *a.msDriven);
        const PairLanes gains = pairOf (1.0f, gainIn);
        const float coef = a.coef;
        for (int j = 0; j < n; ++j)
            out[j] = pairStep<C, T> (q, pr, 0.0f + in[j], gains, coef);
        pairTo (pr, *a.reference, *a.driven, *a.msReference, *a.msDriven);
    }
}
} // namespace
} // namespace kt
