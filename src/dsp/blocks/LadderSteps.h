#pragma once

// The ladder step written once for any lane type F (float, or the lanes of core/Lanes.h): every
// lane does exactly the scalar operations of
// dsp::LadderFilter::step. Internal to the filter's translation units (each gets its own copy, so a
// unit compiled for wider vectors keeps its code to itself).

#include "dsp/voice/FilterModule.h"
#include "dsp/blocks/LadderWarp.h"
#include "dsp/blocks/SignalFunctions.h"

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
