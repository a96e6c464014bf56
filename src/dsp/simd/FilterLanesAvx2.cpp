// The filter's AVX2 kernels: the designs and ladders of up to eight voices in one vector, one voice
// per lane. Every lane does exactly the scalar operations of the single filter, in the same order, so
// the results are those of the voices one by one. FilterModule calls them only on processors with
// AVX2; everything else in the program stays on the baseline instruction set.
#include "core/Lanes.h"
#include "dsp/voice/FilterModule.h"
#include "dsp/blocks/LadderWarp.h"
#include "patch/VoiceParams.h"
#include "dsp/simd/Transpose8.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <limits>

// g++ takes the target from its pragma; clang ignores that pragma and needs the attribute on every
// function declared in the region instead.
#if defined(__clang__)
 #pragma clang attribute push (__attribute__ ((target ("avx2"))), apply_to = function)
#else
 #pragma GCC push_options
 #pragma GCC target("avx2")
#endif

#include "dsp/blocks/LadderSteps.h"

namespace kt
{
namespace
{
// Eight voices, one to a lane (for ladderStep and ladderConsts).
using simd::Lanes8;

// a where mask is set, else b.
inline __m256 pick (__m256 mask, __m256 a, __m256 b) noexcept { return simd::select (simd::Mask8 { mask }, a, b).v; }

// std::clamp (v, lo, hi) in every lane (NaN stays NaN).
inline __m256 clampLanes (__m256 v, float lo, float hi) noexcept
{
    const __m256 l = _mm256_set1_ps (lo), h = _mm256_set1_ps (hi);
    const __m256 upper = pick (_mm256_cmp_ps (h, v, _CMP_LT_OQ), h, v);
    return pick (_mm256_cmp_ps (v, l, _CMP_LT_OQ), l, upper);
}

// Mask of the first n (0 .. 8) lanes.
inline __m256i firstLanes (int n) noexcept
{
    const __m256i index = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
    return _mm256_cmpgt_epi32 (_mm256_set1_epi32 (n), index);
}

// Rows of lanes from eight signals: rows[j] lane l = from[l][j] for j < count (rows up to the next
// multiple of eight are filled with something harmless).
inline void turnIn (const float* const* from, int count, float (*rows)[8]) noexcept
{
    for (int b = 0; b * 8 < count; ++b)
    {
        const __m256i mask = firstLanes (std::min (8, count - 8 * b));
        __m256 r[8];
        for (int l = 0; l < 8; ++l)
            r[l] = _mm256_maskload_ps (from[l] + 8 * b, mask);
        dsp::transpose8 (r);
        for (int i = 0; i < 8; ++i)
            _mm256_store_ps (rows[8 * b + i], r[i]);
    }
}

// The way back: to[l][j] = rows[j] lane l for the first `lanes` signals.
inline void turnOut (const float (*rows)[8], int count, float* const* to, int lanes) noexcept
{
    for (int b = 0; b * 8 < count; ++b)
    {
        __m256 r[8];
        for (int i = 0; i < 8; ++i)
            r[i] = _mm256_load_ps (rows[8 * b + i]);
        dsp::transpose8 (r);
        if (8 * b + 8 <= count)
        {
            for (int l = 0; l < lanes; ++l)
                _mm256_storeu_ps (to[l] + 8 * b, r[l]);
        }
        else
        {
            const __m256i mask = firstLanes (count - 8 * b);
            for (int l = 0; l < lanes; ++l)
                _mm256_maskstore_ps (to[l] + 8 * b, mask, r[l]);
        }
    }
}

inline __m256 loadLanes (const float* from) noexcept { return _mm256_load_ps (from); }

constexpr int maxStretch = FilterModule::maxStretch;

// Eight voices' ladders are lanes of one vector. For driven pairs, lanes 2i and 2i + 1 hold voice
// i's reference and driven ladders (two vectors for voices 0 .. 3 and 4 .. 7).
// [a0 a0 a1 a1 a2 a2 a3 a3] and [a4 a4 .. a7 a7] from [a0 .. a7].
inline void spreadPairs (__m256 a, __m256& low, __m256& high) noexcept
{
    const __m256 lo = _mm256_unpacklo_ps (a, a), hi = _mm256_unpackhi_ps (a, a);
    low = _mm256_permute2f128_ps (lo, hi, 0x20);
    high = _mm256_permute2f128_ps (lo, hi, 0x31);
}

// The driven lanes of up to two pair vectors back in voice order.
inline __m256 drivenLanes (__m256 low, __m256 high) noexcept
{
    const __m256 odd = _mm256_shuffle_ps (low, high, 0xdd);
    return _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (odd), 0xd8));
}

// One compensated sample of a pair vector: both ladders, the mean squares, then the driven ladder's
// output scaled as FilterModule::compensate scales it (in the driven lanes).
template <int C, int T>
inline __attribute__ ((always_inline)) __m256 pairStep8 (const LadderConsts<Lanes8>& q, LadderState<Lanes8>& st, Lanes8& level,
                                                        Lanes8 x, Lanes8 gains, Lanes8 coef) noexcept
{
    const Lanes8 out = ladderStep<C, T> (q, st, x, gains);
    level = level + (out * out - level) * coef;
    const Lanes8 a = level + 1.0e-12f;
    const Lanes8 gain (_mm256_sqrt_ps ((a / Lanes8 (_mm256_permute_ps (a.v, 0xb1))).v));
    const __m256 clamped = clampLanes (gain.v, 1.0f / 64.0f, 4.0f);
    return (out * Lanes8 (_mm256_permute_ps (clamped, 0xb1))).v;
}

template <int C, int T, int vectors>
void runPairs (const dsp::WideLadders& w, const float (*g)[8], const float (*k)[8]) noexcept
{
    const int voices = std::min (w.voices, 4 * vectors), count = w.count;
    alignas (32) float s[2][4][8], ms[2][8], gain[2][8], coefs[2][8];
    for (int h = 0; h < vectors; ++h)
        for (int i = 0; i < 4; ++i)
        {
            const int v = 4 * h + i < voices ? 4 * h + i : 0; // spare lanes repeat voice 0; their results are dropped
            for (int m = 0; m < 4; ++m)
            {
                s[h][m][2 * i] = w.reference[v]->s[m];
                s[h][m][2 * i + 1] = w.driven[v]->s[m];
            }
            ms[h][2 * i] = *w.msReference[v];
            ms[h][2 * i + 1] = *w.msDriven[v];
            gain[h][2 * i] = 1.0f;
            gain[h][2 * i + 1] = w.driveGain[v];
            coefs[h][2 * i] = coefs[h][2 * i + 1] = w.coef[v];
        }
    alignas (32) float x[maxStretch][8], y[maxStretch][8];
    const float* in[8];
    for (int l = 0; l < 8; ++l)
        in[l] = w.in[l < voices ? l : 0];
    turnIn (in, count, x);

    LadderState<Lanes8> st[2];
    Lanes8 level[2], gains[2], coef[2];
    for (int h = 0; h < vectors; ++h)
    {
        st[h] = { loadLanes (s[h][0]), loadLanes (s[h][1]), loadLanes (s[h][2]), loadLanes (s[h][3]) };
        level[h] = loadLanes (ms[h]);
        gains[h] = loadLanes (gain[h]);
        coef[h] = loadLanes (coefs[h]);
    }
    const Lanes8 zero (0.0f);
    for (int j = 0; j < count; ++j)
    {
        __m256 gp[2], kp[2], xp[2];
        spreadPairs (loadLanes (g[j]), gp[0], gp[1]);
        spreadPairs (loadLanes (k[j]), kp[0], kp[1]);
        spreadPairs ((zero + Lanes8 (loadLanes (x[j]))).v, xp[0], xp[1]);
        __m256 out[2];
        for (int h = 0; h < vectors; ++h)
        {
            const auto q = ladderConsts<C, Lanes8> (Lanes8 (gp[h]), Lanes8 (kp[h]));
            out[h] = pairStep8<C, T> (q, st[h], level[h], xp[h], gains[h], coef[h]);
        }
        _mm256_store_ps (y[j], drivenLanes (out[0], vectors == 2 ? out[1] : out[0]));
    }
    turnOut (y, count, w.out, voices);

    for (int h = 0; h < vectors; ++h)
    {
        _mm256_store_ps (s[h][0], st[h].s0.v);
        _mm256_store_ps (s[h][1], st[h].s1.v);
        _mm256_store_ps (s[h][2], st[h].s2.v);
        _mm256_store_ps (s[h][3], st[h].s3.v);
        _mm256_store_ps (ms[h], level[h].v);
    }
    for (int v = 0; v < voices; ++v)
    {
        const int h = v / 4, i = v % 4;
        for (int m = 0; m < 4; ++m)
        {
            w.reference[v]->s[m] = s[h][m][2 * i];
            w.driven[v]->s[m] = s[h][m][2 * i + 1];
        }
        *w.msReference[v] = ms[h][2 * i];
        *w.msDriven[v] = ms[h][2 * i + 1];
    }
}

// Bare driven ladders, one voice per lane: with a design per sample (rows) or each its own held one.
template <int C, int T, bool rows>
void runBare (const dsp::WideLadders& w, const float (*g)[8], const float (*k)[8]) noexcept
{
    const int voices = w.voices;
    alignas (32) float s[4][8], gain[8], heldG[8], heldK[8];
    const float* in[8];
    float* out[8];
    for (int l = 0; l < 8; ++l)
    {
        const int v = l < voices ? l : 0;
        for (int m = 0; m < 4; ++m)
            s[m][l] = w.driven[v]->s[m];
        gain[l] = w.driveGain[v];
        heldG[l] = w.driven[v]->g;
        heldK[l] = w.driven[v]->k;
        in[l] = w.in[v];
        out[l] = w.out[v];
    }
    LadderState<Lanes8> st { loadLanes (s[0]), loadLanes (s[1]), loadLanes (s[2]), loadLanes (s[3]) };
    const Lanes8 gains = loadLanes (gain), zero (0.0f);
    const auto held = ladderConsts<C, Lanes8> (loadLanes (heldG), loadLanes (heldK));
    alignas (32) float x[maxStretch][8], y[maxStretch][8];
    for (int start = 0; start < w.count; start += maxStretch)
    {
        const int n = std::min (maxStretch, w.count - start);
        const float* from[8];
        float* to[8];
        for (int l = 0; l < 8; ++l)
        {
            from[l] = in[l] + start;
            to[l] = out[l] + start;
        }
        turnIn (from, n, x);
        for (int j = 0; j < n; ++j)
        {
            const Lanes8 xj = zero + Lanes8 (loadLanes (x[j]));
            if constexpr (rows)
            {
                const auto q = ladderConsts<C, Lanes8> (loadLanes (g[j]), loadLanes (k[j]));
                _mm256_store_ps (y[j], ladderStep<C, T> (q, st, xj, gains).v);
            }
            else
            {
                _mm256_store_ps (y[j], ladderStep<C, T> (held, st, xj, gains).v);
            }
        }
        turnOut (y, n, to, voices);
    }
    _mm256_store_ps (s[0], st.s0.v);
    _mm256_store_ps (s[1], st.s1.v);
    _mm256_store_ps (s[2], st.s2.v);
    _mm256_store_ps (s[3], st.s3.v);
    for (int v = 0; v < voices; ++v)
        for (int m = 0; m < 4; ++m)
            w.driven[v]->s[m] = s[m][v];
}

using RowRun = void (*) (const dsp::WideLadders&, const float (*)[8], const float (*)[8]) noexcept;

template <int C, int T>
constexpr RowRun rowRunOf (int kind) noexcept
{
    return kind == 0 ? &runBare<C, T, true> : kind == 1 ? &runPairs<C, T, 1> : kind == 2 ? &runPairs<C, T, 2> : &runBare<C, T, false>;
}

// kind: 0 bare rows, 1 pairs of up to four voices, 2 pairs of up to eight, 3 bare held.
template <int C>
RowRun runOf (int response, int kind) noexcept
{
    switch (response)
    {
        case 0: return rowRunOf<C, 0> (kind);
        case 1: return rowRunOf<C, 1> (kind);
        case 2: return rowRunOf<C, 2> (kind);
        case 3: return rowRunOf<C, 3> (kind);
        case 4: return rowRunOf<C, 4> (kind);
        case 5: return rowRunOf<C, 5> (kind);
        default: return rowRunOf<C, 6> (kind);
    }
}

RowRun runOf (int character, int response, int kind) noexcept
{
    switch (character)
    {
        case 1: return runOf<1> (response, kind);
        case 2: return runOf<2> (response, kind);
        default: return runOf<0> (response, kind);
    }
}

// LadderFilter::gainOf in every lane. four: lanes 4 .. 7 repeat lanes 0 .. 3, and are taken from them
// instead of being worked out again.
template <bool four>
inline __m256 gainLanes (__m256 cutoff, const dsp::LadderWarp& warp) noexcept
{
    const __m256d ten = _mm256_set1_pd (10.0), highest = _mm256_set1_pd (warp.highest), scale = _mm256_set1_pd (warp.piOverRate);
    const auto half = [&] (__m128 c) noexcept
    {
        __m256d f = _mm256_cvtps_pd (c);
        f = _mm256_blendv_pd (f, ten, _mm256_cmp_pd (f, ten, _CMP_LT_OQ));
        f = _mm256_blendv_pd (highest, f, _mm256_cmp_pd (f, highest, _CMP_LT_OQ));
        return _mm256_cvtpd_ps (warpedGain (f * scale));
    };
    const __m128 low = half (_mm256_castps256_ps128 (cutoff));
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (low), four ? low : half (_mm256_extractf128_ps (cutoff, 1)), 1);
}

// Rows of parameters of four voices, as transpose8 gives them for eight: r[i] lane l = rows[l % 4][i]
// (lanes 4 .. 7 repeat lanes 0 .. 3), for the first `count` parameters.
template <int count>
inline __attribute__ ((always_inline)) void transposeFour (const __m256 (&rows)[4], __m256 (&r)[8]) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps (rows[0], rows[1]), t1 = _mm256_unpackhi_ps (rows[0], rows[1]);
    const __m256 t2 = _mm256_unpacklo_ps (rows[2], rows[3]), t3 = _mm256_unpackhi_ps (rows[2], rows[3]);
    // u[i]: parameter i of the four in the low half, parameter i + 4 in the high half.
    const __m256 u[4] = { _mm256_shuffle_ps (t0, t2, 0x44), _mm256_shuffle_ps (t0, t2, 0xee), _mm256_shuffle_ps (t1, t3, 0x44),
                          _mm256_shuffle_ps (t1, t3, 0xee) };
    // Each permute is written with its own literal: the immediate must be a constant even where the
    // loop is not unrolled (sanitizer and debug builds).
    for (int i = 0; i < count; ++i)
        r[i] = i < 4 ? _mm256_permute2f128_ps (u[i % 4], u[i % 4], 0x00) : _mm256_permute2f128_ps (u[i % 4], u[i % 4], 0x11);
}

// The parameters a design reads, loaded from every sample's row as the first `designParams` of them.
constexpr int designParams = 1 + std::max ({ (int) FilterParam::mode, (int) FilterParam::cutoff, (int) FilterParam::resonance,
                                             (int) FilterParam::drive, (int) FilterParam::keytrack,
                                             (int) FilterParam::character });
static_assert (designParams <= 8, "one row of lanes per parameter");

// four: at most four voices, whose lanes 4 .. 7 repeat lanes 0 .. 3 (half the loads, turns and gains).
template <bool four>
int designLanes (const dsp::WideDesign& d, float (*gOut)[8], float (*kOut)[8], bool& redesigned) noexcept
{
    using dsp::LadderFilter;
    const int lanes = d.lanes, count = d.count;
    const int live = (1 << lanes) - 1;
    const __m256 zero = _mm256_setzero_ps();

    const float* P[8];
    alignas (32) float g0[8], k0[8], cc0[8], cr0[8], keys[8], twoPow[8];
    for (int l = 0; l < 8; ++l)
    {
        const int s = four ? l % 4 : l;
        const int v = s < lanes ? s : 0;
        P[l] = d.params[v];
        const LadderFilter& f = *d.ladder[v];
        g0[l] = f.g;
        k0[l] = f.k;
        cc0[l] = f.cachedCutoff;
        cr0[l] = f.cachedResonance;
        keys[l] = d.key[v];
        twoPow[l] = 1.0f;
    }
    __m256 g = loadLanes (g0), k = loadLanes (k0), cc = loadLanes (cc0), cr = loadLanes (cr0);
    const __m256 key = loadLanes (keys);
    // 2^(keytrack key) of each lane, worked out again only where the product moved (lanes of
    // `haveProduct` hold one).
    __m256i lastProduct = _mm256_setzero_si256();
    int haveProduct = 0;
    alignas (32) float product[8];

    const __m256i loaded = firstLanes (designParams);
    const size_t stride = (size_t) d.stride;
    __m256 first[designParams];
    __m256 moved = zero;
    int anyMove = 0;
    for (int j = 0; j < count; ++j)
    {
        __m256 r[8];
        if constexpr (four)
        {
            const __m256 rows[4] = { _mm256_maskload_ps (P[0] + (size_t) j * stride, loaded),
                                     _mm256_maskload_ps (P[1] + (size_t) j * stride, loaded),
                                     _mm256_maskload_ps (P[2] + (size_t) j * stride, loaded),
                                     _mm256_maskload_ps (P[3] + (size_t) j * stride, loaded) };
            transposeFour<designParams> (rows, r);
        }
        else
        {
            for (int l = 0; l < 8; ++l)
                r[l] = _mm256_maskload_ps (P[l] + (size_t) j * stride, loaded);
            dsp::transpose8 (r);
        }
        if (j == 0)
            for (int i = 0; i < designParams; ++i)
                first[i] = r[i];
        const auto movedFromFirst = [&] (int param) { return _mm256_xor_ps (r[param], first[param]); };
        moved = _mm256_or_ps (moved, _mm256_or_ps (movedFromFirst (FilterParam::mode),
                                                   _mm256_or_ps (movedFromFirst (FilterParam::drive),
                                                                 movedFromFirst (FilterParam::character))));

        // The key-tracked cutoff.
        __m256 cutoff = r[FilterParam::cutoff];
        const __m256 keytrack = r[FilterParam::keytrack];
        const __m256 tracks = _mm256_cmp_ps (keytrack, zero, _CMP_NEQ_UQ);
        if (const int tracked = _mm256_movemask_ps (tracks) & live)
        {
            const __m256 now = _mm256_mul_ps (keytrack, key);
            const __m256i bits = _mm256_castps_si256 (now);
            const int same = _mm256_movemask_ps (_mm256_castsi256_ps (_mm256_cmpeq_epi32 (bits, lastProduct)));
            if (const int changed = tracked & ~(same & haveProduct))
            {
                _mm256_store_ps (product, now);
                for (int l = 0; l < 8; ++l)
                    if ((changed >> l) & 1)
                        twoPow[l] = std::exp2 (product[l]);
                lastProduct = _mm256_blendv_epi8 (lastProduct, bits, _mm256_castps_si256 (tracks));
                haveProduct |= changed;
            }
            cutoff = pick (tracks, _mm256_mul_ps (cutoff, loadLanes (twoPow)), cutoff);
        }
        cutoff = clampLanes (cutoff, 20.0f, 20000.0f);

        // A new design where the cutoff or the resonance moved.
        const __m256 resonance = r[FilterParam::resonance];
        const __m256 moves = _mm256_or_ps (
            _mm256_or_ps (_mm256_cmp_ps (cutoff, cc, _CMP_LT_OQ), _mm256_cmp_ps (cutoff, cc, _CMP_GT_OQ)),
            _mm256_or_ps (_mm256_cmp_ps (resonance, cr, _CMP_LT_OQ), _mm256_cmp_ps (resonance, cr, _CMP_GT_OQ)));
        // Spare lanes (whose cutoffs are not key-tracked) design only along with a voice.
        if (const int moving = _mm256_movemask_ps (moves) & live)
        {
            anyMove |= moving;
            k = pick (moves, _mm256_mul_ps (_mm256_set1_ps (4.0f), clampLanes (resonance, 0.0f, 1.0f)), k);
            cc = pick (moves, cutoff, cc);
            cr = pick (moves, resonance, cr);
            g = pick (moves, gainLanes<four> (cutoff, d.warp), g);
        }
        _mm256_store_ps (gOut[j], g);
        _mm256_store_ps (kOut[j], k);
    }

    // Voices whose mode, drive or character moved in the stretch keep their design, and so do those
    // after the first of them.
    const int still = _mm256_movemask_ps (_mm256_castsi256_ps (_mm256_cmpeq_epi32 (_mm256_castps_si256 (moved), _mm256_setzero_si256())));
    int taken = 0;
    while (taken < lanes && ((still >> taken) & 1))
        ++taken;
    redesigned = anyMove != 0;

    _mm256_store_ps (g0, g);
    _mm256_store_ps (k0, k);
    _mm256_store_ps (cc0, cc);
    _mm256_store_ps (cr0, cr);
    for (int l = 0; l < taken; ++l)
    {
        LadderFilter& f = *d.ladder[l];
        f.g = g0[l];
        f.k = k0[l];
        f.cachedCutoff = cc0[l];
        f.cachedResonance = cr0[l];
    }
    return taken;
}

using AlongRun = void (*) (const dsp::AlongLadders&) noexcept;

template <int C, int T>
constexpr AlongRun alongRunOf (bool paired, bool held) noexcept
{
    if (held)
        return paired ? &runHeldAlong<C, T, true> : &runHeldAlong<C, T, false>;
    return paired ? &runAlong<C, T, true> : &runAlong<C, T, false>;
}

template <int C>
AlongRun alongOf (int response, bool paired, bool held) noexcept
{
    switch (response)
    {
        case 0: return alongRunOf<C, 0> (paired, held);
        case 1: return alongRunOf<C, 1> (paired, held);
        case 2: return alongRunOf<C, 2> (paired, held);
        case 3: return alongRunOf<C, 3> (paired, held);
        case 4: return alongRunOf<C, 4> (paired, held);
        case 5: return alongRunOf<C, 5> (paired, held);
        default: return alongRunOf<C, 6> (paired, held);
    }
}

template <>
struct AlongLanes<Lanes8>
{
    using L = Lanes8;
    static_assert (designParams <= 7, "a row's parameters in seven lanes");

    static AlongRows<L> load (const float* p, size_t stride) noexcept
    {
        const __m256i loaded = firstLanes (designParams);
        __m256 r[8];
        for (int i = 0; i < 8; ++i)
            r[i] = _mm256_maskload_ps (p + (size_t) i * stride, loaded);
        dsp::transpose8 (r);
        return { r[FilterParam::mode], r[FilterParam::cutoff], r[FilterParam::resonance], r[FilterParam::drive],
                 r[FilterParam::keytrack], r[FilterParam::character] };
    }
    static int sameBits (L v, uint32_t bits) noexcept
    {
        return _mm256_movemask_ps (_mm256_castsi256_ps (_mm256_cmpeq_epi32 (_mm256_castps_si256 (v.v), _mm256_set1_epi32 ((int) bits))));
    }
    static simd::Mask8 nonZero (L v) noexcept { return { _mm256_cmp_ps (v.v, _mm256_setzero_ps(), _CMP_NEQ_UQ) }; }
    static int unordered (L a, L b) noexcept { return _mm256_movemask_ps (_mm256_cmp_ps (a.v, b.v, _CMP_UNORD_Q)); }
    static L before (L v, float first) noexcept
    {
        const __m256 up = _mm256_permutevar8x32_ps (v.v, _mm256_setr_epi32 (0, 0, 1, 2, 3, 4, 5, 6));
        return _mm256_blend_ps (up, _mm256_set1_ps (first), 0x01);
    }
    static L gains (L cutoff, const dsp::LadderWarp& warp) noexcept { return gainLanes<false> (cutoff.v, warp); }
};
} // namespace
} // namespace kt

#if defined(__clang__)
 #pragma clang attribute pop
#else
 #pragma GCC pop_options
#endif

// The entry points, compiled for any processor; FilterModule calls them only when simd::avx2().
namespace kt::dsp
{
int designWide (const WideDesign& d, float (*g)[8], float (*k)[8], bool& redesigned) noexcept
{
    return d.lanes <= 4 ? designLanes<true> (d, g, k, redesigned) : designLanes<false> (d, g, k, redesigned);
}

void runWideRows (int character, int response, bool paired, const WideLadders& w, const float (*g)[8],
                  const float (*k)[8]) noexcept
{
    runOf (character, response, paired ? (w.voices > 4 ? 2 : 1) : 0) (w, g, k);
}

void runAlongWide (int character, int response, bool paired, bool held, const AlongLadders& a) noexcept
{
    const AlongRun run = character == 1   ? alongOf<1> (response, paired, held)
                         : character == 2 ? alongOf<2> (response, paired, held)
                                          : alongOf<0> (response, paired, held);
    run (a);
}

int designAlongWide (const float* params, int stride, int count, float key, const uint32_t (&same)[3], LadderFilter& ladder,
                     const TrackedCutoff& track, float* gs, float* ks) noexcept
{
    return designAlong<simd::Lanes8> (params, (size_t) stride, count, key, same, ladder, track, gs, ks);
}

void runWideHeld (int character, int response, const WideLadders& w) noexcept { runOf (character, response, 3) (w, nullptr, nullptr); }

void rowsFromSignals (const float* const* from, int count, float (*rows)[8]) noexcept { turnIn (from, count, rows); }

void signalsFromRows (const float (*rows)[8], int count, float* const* to, int lanes) noexcept
{
    turnOut (rows, count, to, lanes);
}
} // namespace kt::dsp
