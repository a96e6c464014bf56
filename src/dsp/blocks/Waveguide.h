#pragma once

#include "dsp/blocks/SignalFunctions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kt::dsp
{
// True when v[1..n-1] all equal v[0] (a NaN never does), as a sample-by-sample comparison finds.
inline bool heldThroughout (const double* v, int n) noexcept
{
    if (n <= 1)
        return true;
#if defined(__SSE2__)
    const __m128d first = _mm_set1_pd (v[0]);
    int k = 0;
    // Eight at a time with a look after each group: a moving pitch is told apart at its first samples.
    for (; k + 8 <= n; k += 8)
    {
        const __m128d a = _mm_and_pd (_mm_cmpeq_pd (_mm_loadu_pd (v + k), first), _mm_cmpeq_pd (_mm_loadu_pd (v + k + 2), first));
        const __m128d b = _mm_and_pd (_mm_cmpeq_pd (_mm_loadu_pd (v + k + 4), first), _mm_cmpeq_pd (_mm_loadu_pd (v + k + 6), first));
        if (_mm_movemask_pd (_mm_and_pd (a, b)) != 3)
            return false;
    }
    __m128d same = _mm_cmpeq_pd (first, first);
    for (; k + 2 <= n; k += 2)
        same = _mm_and_pd (same, _mm_cmpeq_pd (_mm_loadu_pd (v + k), first));
    bool held = _mm_movemask_pd (same) == 3;
    for (; k < n; ++k)
        held = held && v[k] == v[0];
    return held;
#else
    bool held = true;
    for (int k = 1; k < n; ++k)
        held = held && v[k] == v[0];
    return held;
#endif
}

// A power-of-two ring of samples with four-point Lagrange reads.
struct DelayLine
{
    std::vector<float> buffer;
    uint32_t mask = 0;
    uint32_t writeIndex = 0;

    // Sizes the ring to at least minSize samples (a power of two) and clears it.
    void allocate (uint32_t size);
    void clear() noexcept;

    void write (float v) noexcept
    {
        buffer[writeIndex] = v;
        writeIndex = (writeIndex + 1) & mask;
    }

    // The value written d samples before the next write (d >= 2.25), interpolated.
    float read (double d) const noexcept
    {
        const int i = (int) d;
        const float f = (float) (d - i);
        const uint32_t base = (writeIndex - (uint32_t) i) & mask;
        const float x0 = buffer[(base + 1) & mask];
        const float x1 = buffer[base];
        const float x2 = buffer[(base - 1) & mask];
        const float x3 = buffer[(base - 2) & mask];
        const float fm1 = f - 1.0f, fm2 = f - 2.0f, fp1 = f + 1.0f;
        return -f * fm1 * fm2 * (1.0f / 6.0f) * x0 + fp1 * fm1 * fm2 * 0.5f * x1
               - fp1 * f * fm2 * 0.5f * x2 + fp1 * f * fm1 * (1.0f / 6.0f) * x3;
    }

    // Value written n whole samples before the next write (n >= 1).
    float at (uint32_t n) const noexcept { return buffer[(writeIndex - n) & mask]; }
};

// The four Lagrange weights of one fractional delay, as DelayLine::read forms them, kept while
// the delay stays the same (a held pitch reads at the same delay sample after sample).
struct LagrangeTap
{
    double delay = std::numeric_limits<double>::quiet_NaN();
    uint32_t whole = 0;
    float c0 = 0.0f, c1 = 0.0f, c2 = 0.0f, c3 = 0.0f;

    void set (double d) noexcept
    {
        delay = d;
        weightsFor (d, whole, c0, c1, c2, c3);
    }

    // The whole part and the weights of delay d (written apart from the tap so that a loop over many
    // delays can work them out side by side).
    [[gnu::always_inline]] static void weightsFor (double d, uint32_t& whole, float& c0, float& c1, float& c2,
                                                   float& c3) noexcept
    {
        const int i = (int) d;
        const float f = (float) (d - i);
        const float fm1 = f - 1.0f, fm2 = f - 2.0f, fp1 = f + 1.0f;
        whole = (uint32_t) i;
        c0 = -f * fm1 * fm2 * (1.0f / 6.0f);
        c1 = fp1 * fm1 * fm2 * 0.5f;
        c2 = fp1 * f * fm2 * 0.5f;
        c3 = fp1 * f * fm1 * (1.0f / 6.0f);
    }
};

// Digital-waveguide engine of the comb, the bowed string and the pipe: three fractional
// delay lines, a loop low-pass, an optional chain of four allpasses for stiffness, the
// excitation of each model, 16-sample glides of the control values, a 4 ms cross-fade on
// model changes and safety limits on the output.
class Waveguide
{
public:
    enum Model : int
    {
        comb = 0,
        bowedString = 1,
        reed = 2,
        blown = 3
    };

    // Sizes the lines for the rate (allocates) and clears everything.
    void prepare (double sampleRate);
    // The clearing of a fresh note: what prepare does, without resizing.
    void clearForNote() noexcept;
    // Clears the lines, allpasses and filters; the next control update jumps.
    void reset() noexcept;

    // One sample. x: comb input, bow speed or breath; param: bow pressure or jet length
    // (0.5 for the comb and the reed).
    float process (int model, float x, double frequency, double decayMs, double damping, double level,
                   double param, double stiffness, double position) noexcept;

    // True when model m plays steadily (no model change or cross-fade under way). While it is,
    // run<m> gives exactly what process (m, ...) gives sample by sample.
    bool steady (int m) const noexcept { return model == m && fadeDirection == 0; }

    // count samples of the steady model M (see steady): x and frequency per sample, the other
    // arguments held over the stretch.
    // (Always inlined, so that a caller compiled for AVX2 runs it in AVX2 too.)
    template <int M>
    [[gnu::always_inline]] inline void run (float* out, const float* x, const double* frequency, int count,
                                            double decayMs, double damping, double level, double param,
                                            double stiffness, double position) noexcept
    {
        Hot h = hot;
        const Fixed f = fixed();
        const double dampingHeld = std::clamp (damping, 0.0, 1.0), levelHeld = std::clamp (level, 0.0, 1.0),
                     positionHeld = std::clamp (position, 0.0, 0.5);
        for (int j = 0; j < count;)
        {
            {
                // Between control updates of a still glide, at the held period, a sample is the body
                // alone: no update falls due (the countdown stays above 0), the glide and what it
                // gives stand still.
                if (h.still && ! h.firstUpdate && h.derivedL == h.L)
                {
                    const int span = std::min (count - j, h.controlCountdown - 1);
                    const int end = j + std::max (span, 0);
                    if (j < end && frequency[j] == h.heldFrequency)
                    {
                        // The reads stay at the derived delays: their weights are made before the
                        // first sample (as its reads would make them) and not checked again.
                        if constexpr (M == comb)
                        {
                            // The comb's delays, as its body works them out: the loop, and the pick
                            // position when it reads through the weights.
                            h.delayA = std::max (h.L - h.delayComp.value, 2.25);
                            if (positionHeld > 0.0 && ! (h.shape.value * h.L < 1.0))
                            {
                                const double pick = h.shape.value * h.L + 1.0;
                                if (! (pick == h.tap2.delay))
                                    h.tap2.set (pick);
                            }
                        }
                        if (! (h.delayA == h.tap1.delay))
                            h.tap1.set (h.delayA);
                        if constexpr (M != reed && M != comb)
                            if (! (h.delayB == h.tap2.delay))
                                h.tap2.set (h.delayB);
                        // (The reed's one read keeps its weights in registers; the string and the
                        // blown pipe have more to hold and read theirs from the taps.)
                        const LagrangeTap held1 = h.tap1, held2 = h.tap2;
                        const LagrangeTap& t1 = M == reed ? held1 : h.tap1;
                        const LagrangeTap& t2 = M == reed ? held2 : h.tap2;
                        do
                        {
                            --h.controlCountdown;
                            out[j] = body<M, true> (h, f, x[j], h.L, dampingHeld, levelHeld, positionHeld, t1, t2);
                            ++j;
                        } while (j < end && h.still && frequency[j] == h.heldFrequency);
                    }
                    if (j >= count)
                        break;
                }
            }
            if constexpr (M != comb)
            {
                // A moving pitch between control updates: the stretch up to the next update is planned
                // ahead (see runPlanned).
                const int span = std::min ({ count - j, h.controlCountdown - 1, (int) Plan::size });
                if (! h.firstUpdate && span >= minPlanned)
                {
                    j += runPlanned<M> (h, f, out + j, x + j, frequency + j, span, dampingHeld, levelHeld, positionHeld);
                    continue;
                }
            }
            out[j] = step<M> (h, f, x[j], frequency[j], decayMs, damping, level, param, stiffness, position);
            ++j;
        }
        hot = h;
    }

    // The blown pipe's loop gain for the decay's exponent (-L ln 1000 / (rate * decay)): std::min
    // (std::exp (exponent), 0.92), bit for bit.
    static double blownLoopGain (double exponent) noexcept;

    int currentModel() const noexcept { return model; }
    float currentFade() const noexcept { return hot.fadeLevel; }
    bool stiffnessActive() const noexcept { return hot.dispersionOn; }
    double stiffnessDelay() const noexcept { return dispersionDelay; }
    const float* allpassCoefficients() const noexcept { return apCoefTarget; }

private:
    static constexpr double twoPi = 6.283185307179586;

    struct Control
    {
        double value = 0.0, step = 0.0;
    };

    // Everything one sample reads and writes, kept in one place so that a stretch can run on a
    // local copy (held in registers, untouched by the stores into the lines).
    struct Hot
    {
        uint32_t w1 = 0, w2 = 0, w3 = 0; // write positions of the three lines
        uint32_t rngState = 625341585u;
        double heldFrequency = std::numeric_limits<double>::quiet_NaN(), L = 2.0, omega = 0.0;
        Control loopFilter, delayComp, loopGain, shape, pitchFactor;
        double stringPole = 0.0;
        float apState[4] {}, apCoef[4] {}, apCoefStep[4] {};
        float lowpass = 0, lowpass2 = 0, reedPrev = 0, jetX1 = 0, jetY1 = 0, outX1 = 0, outY1 = 0, breath = 0;
        float bowSlope = 0, bowNoise = 0, reedOffset = -0.3f;
        float fadeLevel = 1.0f, antiDenormal = 1.0e-15f;
        int controlCountdown = 0;
        bool firstUpdate = true, dispersionOn = false;
        // still: every glide step leaves its value as it is until the next control update, so the
        // steps are not taken and what the values give is worked out once (for the period derivedL)
        // and reused (the comb reads the values themselves).
        bool still = false;
        double derivedL = std::numeric_limits<double>::quiet_NaN();
        float loopCoef = 0.0f, gainNow = 0.0f, poleCoef = 0.0f, mouthScale = 1.0f;
        double delayA = 0.0, delayB = 0.0;
        LagrangeTap tap1, tap2;
    };

    // What a sample only reads.
    struct Fixed
    {
        float* d1;
        float* d2;
        float* d3;
        uint32_t m1, m2, m3;
        double sampleRate, maxPeriod;
        float dcCoef, breathCoef;
    };

    // Results of a control update.
    struct Targets
    {
        double loopFilter = 0.0, delayComp = 0.0, loopGain = 0.0, shape = 0.0, pitchFactor = 1.0;
        double stringPole = 0.0;
        float bowSlope = 0.0f, bowNoise = 0.0f, reedOffset = -0.3f;
        bool dispersionOn = false;
    };

    // The part of a control update that depends only on its arguments and the model, kept for
    // the next update with the same arguments.
    struct Memo
    {
        bool valid = false;
        int model = -1;
        double key[7] {};
        double loopFilter = 0.0, compBase = 0.0, room = 0.0, gain = 0.0, shape = 0.0, pitchFactor = 1.0, s = 0.0;
        double stringPole = 0.0;
        float bowSlope = 0.0f, bowNoise = 0.0f, reedOffset = -0.3f;
    };

    // What a control update takes from the settings alone (not the period or the decay), kept while
    // they stay the same: a vibrato moves the period at every update, the settings seldom.
    struct SettingsMemo
    {
        bool valid = false;
        int model = -1;
        double damping = 0.0, param = 0.0, position = 0.0;
        double g = 0.0, shape = 0.0, pitchFactor = 1.0;
        float bowSlope = 0.0f, bowNoise = 0.0f, reedOffset = -0.3f;
    };

    Fixed fixed() noexcept
    {
        return { line1.data(), line2.data(), line3.data(), mask1, mask2, mask3, sampleRate, maxPeriod, dcCoef, breathCoef };
    }

    const Targets& controlTargets (double L, double omega, double damping, double decayMs, double param, double stiffness,
                                   double position, bool first) noexcept;
    const SettingsMemo& settingsFor (double damping, double param, double position) noexcept;
    [[gnu::noinline]] void fillMemo (const double* key) noexcept;
    double designStiffness (double room, double omega, double s, bool first) noexcept;
    // Clears the lines and the stiffness design (the part of reset outside Hot).
    void clearLines() noexcept;

    static void clearHot (Hot& h) noexcept
    {
        h.w1 = h.w2 = h.w3 = 0;
        for (int i = 0; i < 4; ++i)
            h.apState[i] = 0.0f;
        h.lowpass = h.lowpass2 = h.reedPrev = h.jetX1 = h.jetY1 = h.outX1 = h.outY1 = h.breath = 0.0f;
        h.rngState = 625341585u;
        h.firstUpdate = true;
        h.still = false;
    }

    static bool sameFloat (double a, double b) noexcept
    {
        return std::bit_cast<uint64_t> (a) == std::bit_cast<uint64_t> (b);
    }

    static bool sameFloat (float a, float b) noexcept
    {
        return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b);
    }

    // True when adding each step leaves its value bit for bit as it is.
    static bool glideIsStill (const Hot& h) noexcept
    {
        bool still = sameFloat (h.loopFilter.value + h.loopFilter.step, h.loopFilter.value)
                     && sameFloat (h.delayComp.value + h.delayComp.step, h.delayComp.value)
                     && sameFloat (h.loopGain.value + h.loopGain.step, h.loopGain.value)
                     && sameFloat (h.shape.value + h.shape.step, h.shape.value)
                     && sameFloat (h.pitchFactor.value + h.pitchFactor.step, h.pitchFactor.value);
        for (int i = 0; i < 4; ++i)
            still = still && sameFloat (h.apCoef[i] + h.apCoefStep[i], h.apCoef[i]);
        return still;
    }

    // What the glide values and the period give a sample of model M (not the comb).
    template <int M>
    static void derive (Hot& h, double L) noexcept
    {
        h.loopCoef = (float) h.loopFilter.value;
        h.gainNow = (float) h.loopGain.value;
        if constexpr (M == bowedString)
        {
            const double D = h.pitchFactor.value * L - h.delayComp.value;
            const double e = D - 2.25 > 2.25 ? std::min (std::max (h.shape.value * L, 2.25), D - 2.25) : 2.25;
            h.delayA = e;
            h.delayB = std::max (D - e, 2.25);
            h.poleCoef = (float) (1.0 - h.stringPole);
        }
        else if constexpr (M == reed)
        {
            h.delayA = std::max (0.5 * L - h.delayComp.value, 2.25);
        }
        else if constexpr (M == blown)
        {
            const double D = std::max (h.pitchFactor.value * L - h.delayComp.value, 2.25);
            h.delayA = D;
            h.delayB = std::max (D * h.shape.value + 1.0, 2.25);
        }
    }

    static uint32_t nextRandom (uint32_t& s) noexcept
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }

    static float signedUnit (uint32_t v) noexcept { return (float) (int32_t) v * (1.0f / 2147483648.0f); }

    static float bentToFour (float v) noexcept
    {
        const float m = std::abs (v);
        if (m <= 2.0f)
            return v;
        const float bent = 2.0f + 2.0f * softClip ((m - 2.0f) * 0.5f);
        return v < 0.0f ? -bent : bent;
    }

    static float readLine (const float* buf, uint32_t mask, uint32_t w, LagrangeTap& t, double d) noexcept
    {
        if (! (d == t.delay))
            t.set (d);
        return readTap (buf, mask, w, t);
    }

    // A read with weights already made for its delay.
    static float readTap (const float* buf, uint32_t mask, uint32_t w, const LagrangeTap& t) noexcept
    {
        const uint32_t base = (w - t.whole) & mask;
        const float x0 = buf[(base + 1) & mask];
        const float x1 = buf[base];
        const float x2 = buf[(base - 1) & mask];
        const float x3 = buf[(base - 2) & mask];
        return t.c0 * x0 + t.c1 * x1 - t.c2 * x2 + t.c3 * x3;
    }

    template <int M>
    void applyControl (Hot& h, double L, double omega, double damping, double decayMs, double param, double stiffness,
                       double position) noexcept
    {
        const Targets& t = controlTargets (L, omega, damping, decayMs, param, stiffness, position, h.firstUpdate);
        h.dispersionOn = t.dispersionOn;
        if constexpr (M == bowedString)
        {
            h.stringPole = t.stringPole;
            h.bowSlope = t.bowSlope;
            h.bowNoise = t.bowNoise;
        }
        if constexpr (M == reed)
        {
            h.reedOffset = t.reedOffset;
            h.mouthScale = -0.3f / h.reedOffset;
        }
        if (h.firstUpdate)
        {
            h.loopFilter = { t.loopFilter, 0.0 };
            h.delayComp = { t.delayComp, 0.0 };
            h.loopGain = { t.loopGain, 0.0 };
            h.shape = { t.shape, 0.0 };
            h.pitchFactor = { t.pitchFactor, 0.0 };
            for (int i = 0; i < 4; ++i)
            {
                h.apCoef[i] = apCoefTarget[i];
                h.apCoefStep[i] = 0.0f;
            }
            h.firstUpdate = false;
        }
        else
        {
            h.loopFilter.step = (t.loopFilter - h.loopFilter.value) / 16.0;
            h.delayComp.step = (t.delayComp - h.delayComp.value) / 16.0;
            h.loopGain.step = (t.loopGain - h.loopGain.value) / 16.0;
            h.shape.step = (t.shape - h.shape.value) / 16.0;
            h.pitchFactor.step = (t.pitchFactor - h.pitchFactor.value) / 16.0;
            for (int i = 0; i < 4; ++i)
                h.apCoefStep[i] = (apCoefTarget[i] - h.apCoef[i]) / 16.0f;
        }
    }

    // The fewest samples between control updates worth planning ahead.
    static constexpr int minPlanned = 4;

    // Two doubles side by side, with the operations the plan of a stretch takes: each lane gives
    // bit for bit what the same expression gives on one double.
    struct Pair
    {
#if defined(__SSE2__)
        __m128d v;
        Pair (__m128d x) noexcept : v (x) {}
        Pair (double x) noexcept : v (_mm_set1_pd (x)) {}
        friend Pair operator+ (Pair a, Pair b) noexcept { return _mm_add_pd (a.v, b.v); }
        friend Pair operator- (Pair a, Pair b) noexcept { return _mm_sub_pd (a.v, b.v); }
        friend Pair operator* (Pair a, Pair b) noexcept { return _mm_mul_pd (a.v, b.v); }
        friend Pair operator/ (Pair a, Pair b) noexcept { return _mm_div_pd (a.v, b.v); }
        friend Pair operator< (Pair a, Pair b) noexcept { return _mm_cmplt_pd (a.v, b.v); }
        friend Pair operator> (Pair a, Pair b) noexcept { return _mm_cmpgt_pd (a.v, b.v); }
#else
        double v[2];
        Pair (double a, double b) noexcept : v { a, b } {}
        Pair (double x) noexcept : v { x, x } {}
        template <class Op>
        static Pair each (Pair a, Pair b, Op op) noexcept { return { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]) }; }
        friend Pair operator+ (Pair a, Pair b) noexcept { return each (a, b, [] (double x, double y) { return x + y; }); }
        friend Pair operator- (Pair a, Pair b) noexcept { return each (a, b, [] (double x, double y) { return x - y; }); }
        friend Pair operator* (Pair a, Pair b) noexcept { return each (a, b, [] (double x, double y) { return x * y; }); }
        friend Pair operator/ (Pair a, Pair b) noexcept { return each (a, b, [] (double x, double y) { return x / y; }); }
        friend Pair operator< (Pair a, Pair b) noexcept
        {
            return each (a, b, [] (double x, double y) { return x < y ? 1.0 : 0.0; });
        }
        friend Pair operator> (Pair a, Pair b) noexcept
        {
            return each (a, b, [] (double x, double y) { return x > y ? 1.0 : 0.0; });
        }
#endif
    };

    // std::max (a, b) and std::min (a, b) lane by lane, a NaN included: (a < b ? b : a), (b < a ? b : a).
    static Pair maxOf (Pair a, Pair b) noexcept
    {
#if defined(__SSE2__)
        return _mm_max_pd (b.v, a.v);
#else
        return Pair::each (a, b, [] (double x, double y) { return std::max (x, y); });
#endif
    }
    static Pair minOf (Pair a, Pair b) noexcept
    {
#if defined(__SSE2__)
        return _mm_min_pd (b.v, a.v);
#else
        return Pair::each (a, b, [] (double x, double y) { return std::min (x, y); });
#endif
    }
    // (c ? a : b) lane by lane, c made by a comparison.
    static Pair select (Pair c, Pair a, Pair b) noexcept
    {
#if defined(__SSE2__)
        return _mm_or_pd (_mm_and_pd (c.v, a.v), _mm_andnot_pd (c.v, b.v));
#else
        return { c.v[0] != 0.0 ? a.v[0] : b.v[0], c.v[1] != 0.0 ? a.v[1] : b.v[1] };
#endif
    }

    // op (k, load, store) for k = 0, 2, ... below count: load (from + k) gives the doubles k and k + 1,
    // store (to + k, pair) writes them back. An odd last sample is loaded into both lanes and stored
    // once.
    template <class Op>
    [[gnu::always_inline]] static void forPairs (int count, const Op& op) noexcept
    {
#if defined(__SSE2__)
        const auto load2 = [] (const double* from) noexcept { return Pair (_mm_loadu_pd (from)); };
        const auto store2 = [] (double* to, Pair v) noexcept { _mm_storeu_pd (to, v.v); };
        const auto load1 = [] (const double* from) noexcept { return Pair (_mm_load1_pd (from)); };
        const auto store1 = [] (double* to, Pair v) noexcept { _mm_store_sd (to, v.v); };
#else
        const auto load2 = [] (const double* from) noexcept { return Pair (from[0], from[1]); };
        const auto store2 = [] (double* to, Pair v) noexcept { to[0] = v.v[0], to[1] = v.v[1]; };
        const auto load1 = [] (const double* from) noexcept { return Pair (from[0]); };
        const auto store1 = [] (double* to, Pair v) noexcept { to[0] = v.v[0]; };
#endif
        int k = 0;
        for (; k + 2 <= count; k += 2)
            op (k, load2, store2);
        if (k < count)
            op (k, load1, store1);
    }

    // What the glide gives each sample of a stretch between control updates, worked out ahead of it.
    struct Plan
    {
        static constexpr int size = 16;
        double L[size], delayA[size], delayB[size], loopFilter[size], delayComp[size], loopGain[size], shape[size],
            pitchFactor[size];
        float loopCoef[size], gainNow[size], apCoef[size][4];
        uint32_t whole1[size], whole2[size];
        float a0[size], a1[size], a2[size], a3[size], b0[size], b1[size], b2[size], b3[size];
    };

    // count samples (1 <= count < the control countdown, so that no update falls due) of the steady
    // model M (not the comb), after the first update: the same as step<M> sample by sample. The
    // period, the glide, what the glide gives (derive) and the read weights do not hang on the signal:
    // they are worked out first for the whole stretch, each in a loop of its own (side by side where
    // the samples do not hang on each other), and the samples then run on them. A runaway clears the
    // engine and ends the stretch there (what was planned past it is not used: the next sample's
    // update jumps). Returns the samples done.
    template <int M>
    [[gnu::always_inline]] inline int runPlanned (Hot& h, const Fixed& f, float* out, const float* x, const double* frequency, int count, double damping,
                    double level, double position) noexcept
    {
        static_assert (M != comb);
        Plan p;
        // The period of each sample, as step works it out when the frequency moves (the period follows
        // the frequency alone).
        forPairs (count, [&] (int k, auto load, auto store) noexcept {
            const auto fr = load (frequency + k);
            const auto period = select (fr < 1.0, f.sampleRate, f.sampleRate / fr);
            store (p.L + k, minOf (maxOf (2.0, period), f.maxPeriod));
        });
        const double L = p.L[count - 1];
        if (! (frequency[count - 1] == h.heldFrequency))
        {
            h.heldFrequency = frequency[count - 1];
            h.L = L;
            h.omega = twoPi / L;
        }
        // The glide. A still glide's steps leave the values as they are (that is what still means), so
        // taking them changes nothing.
        const bool still = h.still;
        for (int k = 0; k < count; ++k)
        {
            p.loopFilter[k] = h.loopFilter.value += h.loopFilter.step;
            p.delayComp[k] = h.delayComp.value += h.delayComp.step;
            p.loopGain[k] = h.loopGain.value += h.loopGain.step;
            p.shape[k] = h.shape.value += h.shape.step;
            p.pitchFactor[k] = h.pitchFactor.value += h.pitchFactor.step;
            for (int i = 0; i < 4; ++i)
                p.apCoef[k][i] = h.apCoef[i] += h.apCoefStep[i];
        }
        // What derive gives each sample.
        for (int k = 0; k < count; ++k)
        {
            p.loopCoef[k] = (float) p.loopFilter[k];
            p.gainNow[k] = (float) p.loopGain[k];
        }
        forPairs (count, [&] (int k, auto load, auto store) noexcept {
            const auto L = load (p.L + k), comp = load (p.delayComp + k);
            if constexpr (M == bowedString)
            {
                const auto D = load (p.pitchFactor + k) * L - comp;
                const auto room = D - 2.25;
                const auto e = select (room > 2.25, minOf (maxOf (load (p.shape + k) * L, 2.25), room), 2.25);
                store (p.delayA + k, e);
                store (p.delayB + k, maxOf (D - e, 2.25));
            }
            else if constexpr (M == reed)
            {
                store (p.delayA + k, maxOf (0.5 * L - comp, 2.25));
            }
            else
            {
                const auto D = maxOf (load (p.pitchFactor + k) * L - comp, 2.25);
                store (p.delayA + k, D);
                store (p.delayB + k, maxOf (D * load (p.shape + k) + 1.0, 2.25));
            }
        });
        // The read weights (a tap's weights follow its delay alone).
        for (int k = 0; k < count; ++k)
            LagrangeTap::weightsFor (p.delayA[k], p.whole1[k], p.a0[k], p.a1[k], p.a2[k], p.a3[k]);
        if constexpr (M != reed)
            for (int k = 0; k < count; ++k)
                LagrangeTap::weightsFor (p.delayB[k], p.whole2[k], p.b0[k], p.b1[k], p.b2[k], p.b3[k]);

        // The state derive and the reads leave after the last sample.
        derive<M> (h, L);
        if (still)
            h.derivedL = L;
        if (! (h.delayA == h.tap1.delay))
            h.tap1.set (h.delayA);
        if constexpr (M != reed)
            if (! (h.delayB == h.tap2.delay))
                h.tap2.set (h.delayB);

        // The samples. Each takes its own glide values; the last leaves them as derive made them.
        int k = 0;
        while (k < count)
        {
            h.loopCoef = p.loopCoef[k];
            h.gainNow = p.gainNow[k];
            if constexpr (M == bowedString)
                for (int i = 0; i < 4; ++i)
                    h.apCoef[i] = p.apCoef[k][i];
            LagrangeTap t1, t2;
            t1.whole = p.whole1[k];
            t1.c0 = p.a0[k];
            t1.c1 = p.a1[k];
            t1.c2 = p.a2[k];
            t1.c3 = p.a3[k];
            if constexpr (M != reed)
            {
                t2.whole = p.whole2[k];
                t2.c0 = p.b0[k];
                t2.c1 = p.b1[k];
                t2.c2 = p.b2[k];
                t2.c3 = p.b3[k];
            }
            out[k] = body<M, true> (h, f, x[k], p.L[k], damping, level, position, t1, t2);
            ++k;
            if (h.firstUpdate)
                break; // cleared
        }
        h.controlCountdown -= k;
        return k;
    }

    // Steps 2 to 11 of one sample of model M (the model change and cross-fade are process's).
    template <int M>
    [[gnu::always_inline]] inline float step (Hot& h, const Fixed& f, float x, double frequency, double decayMs,
                                              double damping, double level, double param, double stiffness,
                                              double position) noexcept
    {
        // 2. Period and held arguments.
        if (! (frequency == h.heldFrequency))
        {
            h.heldFrequency = frequency;
            double period = frequency < 1.0 ? f.sampleRate : f.sampleRate / frequency;
            period = std::min (f.maxPeriod, std::max (2.0, period));
            h.L = period;
            h.omega = twoPi / period;
        }
        const double L = h.L, omega = h.omega;
        damping = std::clamp (damping, 0.0, 1.0);
        level = std::clamp (level, 0.0, 1.0);
        position = std::clamp (position, 0.0, 0.5);

        // 3. Control update, every 16 samples (at once after a reset).
        bool update = h.firstUpdate;
        if (! h.firstUpdate && --h.controlCountdown <= 0)
            update = true;
        if (update)
        {
            h.controlCountdown = 16;
            applyControl<M> (h, L, omega, damping, decayMs, param, stiffness, position);
            h.still = glideIsStill (h);
            h.derivedL = std::numeric_limits<double>::quiet_NaN();
        }

        // 5. Glide.
        if (! h.still)
        {
            h.loopFilter.value += h.loopFilter.step;
            h.delayComp.value += h.delayComp.step;
            h.loopGain.value += h.loopGain.step;
            h.shape.value += h.shape.step;
            h.pitchFactor.value += h.pitchFactor.step;
            for (int i = 0; i < 4; ++i)
                h.apCoef[i] += h.apCoefStep[i];
            if constexpr (M != comb)
                derive<M> (h, L);
        }
        else if (! (L == h.derivedL))
        {
            derive<M> (h, L);
            h.derivedL = L;
        }
        return body<M, false> (h, f, x, L, damping, level, position, h.tap1, h.tap2);
    }

    // Steps 5 (the loop filter) to 11 of one sample of model M, after the glide; damping, level and
    // position held to their ranges. Held: the lines are read at delayA (t1) and delayB (t2), whose
    // weights the taps already hold (the comb's pick read, when it goes through the weights, at
    // t2's delay); otherwise t1 and t2 are h's taps, made on demand.
    template <int M, bool Held>
    [[gnu::always_inline]] inline float body (Hot& h, const Fixed& f, float x, double L, double damping, double level,
                                              double position, const LagrangeTap& t1, const LagrangeTap& t2) noexcept
    {
        // d: the delay of the read (the comb's own; the other models read at delayA and delayB).
        const auto readA = [&] (const float* buf, uint32_t mask, uint32_t w, double d = 0.0) noexcept {
            if constexpr (Held)
                return readTap (buf, mask, w, t1);
            else
                return readLine (buf, mask, w, h.tap1, M == comb ? d : h.delayA);
        };
        const auto readB = [&] (const float* buf, uint32_t mask, uint32_t w, double d = 0.0) noexcept {
            if constexpr (Held)
                return readTap (buf, mask, w, t2);
            else
                return readLine (buf, mask, w, h.tap2, M == comb ? d : h.delayB);
        };
        const float P = M == comb ? (f.sampleRate == 48000.0 ? (float) (1.0 - 0.95 * damping) : (float) h.loopFilter.value)
                                  : h.loopCoef;
        const float gainNow = M == comb ? (float) h.loopGain.value : h.gainNow;

        const auto allpassChain = [&h] (float v) noexcept {
            if (! h.dispersionOn)
                return v;
            for (int i = 0; i < 4; ++i)
            {
                const float y = h.apCoef[i] * v + h.apState[i];
                h.apState[i] = v - h.apCoef[i] * y;
                v = y;
            }
            return v;
        };
        const auto write1 = [&h, &f] (float v) noexcept {
            f.d1[h.w1] = v;
            h.w1 = (h.w1 + 1) & f.m1;
        };
        const auto write2 = [&h, &f] (float v) noexcept {
            f.d2[h.w2] = v;
            h.w2 = (h.w2 + 1) & f.m2;
        };

        float out = 0.0f;
        if constexpr (M == comb)
        {
            f.d3[h.w3] = x + h.antiDenormal;
            h.w3 = (h.w3 + 1) & f.m3;
            float S = x;
            if (position > 0.0)
            {
                const double d = h.shape.value * L + 1.0;
                float r;
                if (h.shape.value * L < 1.0)
                {
                    const float fr = (float) (d - 1.0);
                    const float at1 = f.d3[(h.w3 - 1u) & f.m3], at2 = f.d3[(h.w3 - 2u) & f.m3];
                    r = at1 + (at2 - at1) * fr;
                }
                else
                {
                    r = readB (f.d3, f.m3, h.w3, d);
                }
                S = x - (float) std::min (50.0 * position, 1.0) * r;
            }
            const float r1 = readA (f.d1, f.m1, h.w1, std::max (L - h.delayComp.value, 2.25));
            h.lowpass += (r1 - h.lowpass) * P;
            const float v = allpassChain (h.lowpass);
            const float y = gainNow * v + S;
            write1 (2.0f * softClip (y * 0.5f) + h.antiDenormal);
            out = x + (y - x) * (float) level;
        }
        else if constexpr (M == bowedString)
        {
            const float rb = readA (f.d2, f.m2, h.w2);
            const float rn = readB (f.d1, f.m1, h.w1);
            h.lowpass += (rb - h.lowpass) * P;
            h.lowpass2 += (h.lowpass - h.lowpass2) * h.poleCoef;
            const float v = allpassChain (h.lowpass2);
            const float b = -gainNow * v;
            const float u = 0.25f * x;
            const float delta = u - (b - rn);
            // x^-4 in double precision, rounded once: the correctly rounded value powf gives, without the call.
            const double base = (double) (std::abs (0.255f * (delta + 0.001f) / (h.bowSlope * std::abs (u) + 0.0001f)) + 0.75f);
            const double base2 = base * base;
            float rho = (float) (1.0 / (base2 * base2));
            rho = std::clamp (rho, 0.01f, 0.98f);
            const float noise = signedUnit (nextRandom (h.rngState));
            const float fr = delta * rho
                             + std::min (80.0f * std::abs (u), 1.0f) * h.bowNoise * (1.0f - 1.0204082f * rho) * std::abs (delta) * noise;
            write1 (2.0f * softClip ((b + fr) * 0.5f) + h.antiDenormal);
            write2 (2.0f * softClip ((fr - rn) * 0.5f) + h.antiDenormal);
            const float y = f.dcCoef * h.outY1 + rb - h.outX1;
            h.outX1 = rb;
            h.outY1 = y;
            out = y * 1.1f * (float) level;
        }
        else if constexpr (M == reed)
        {
            const float r = readA (f.d1, f.m1, h.w1);
            const float a = (h.reedPrev + r) * 0.5f + h.antiDenormal;
            h.reedPrev = r;
            h.lowpass += (a - h.lowpass) * P;
            float hx = 0.0f;
            if (x > 0.0f && x < 0.3f)
                hx = 2.0f * x;
            else if (x >= 0.3f)
                hx = 0.6f + 0.46666664f * (x - 0.3f);
            const float mouth = h.mouthScale * hx; // -0.3 / reedOffset, which only a control update moves
            const float delta = -gainNow * h.lowpass - mouth;
            const float rho = h.reedOffset * delta + 0.7f;
            const float reflected = rho < -1.0f ? -delta : (rho > 1.0f ? delta : delta * rho);
            write1 (2.0f * softClip ((mouth + reflected) * 0.5f) + h.antiDenormal);
            const float y = f.dcCoef * h.outY1 + r - h.outX1;
            h.outX1 = r;
            h.outY1 = y;
            out = y * 0.48f * (float) level;
        }
        else // blown
        {
            h.breath += (x + h.antiDenormal - h.breath) * f.breathCoef;
            float noiseWeight = 0.0f, divisor = 0.05f;
            if (h.breath > 0.0f)
            {
                noiseWeight = 0.03f * h.breath;
                divisor = h.breath + 0.05f;
            }
            const float e = signedUnit (nextRandom (h.rngState)) * noiseWeight + (x - h.breath);
            const float r = readA (f.d1, f.m1, h.w1);
            h.lowpass += (r - h.lowpass) * P;
            const float d = f.dcCoef * h.jetY1 + h.lowpass - h.jetX1;
            h.jetX1 = h.lowpass;
            h.jetY1 = d;
            const float fb = gainNow * d;
            write2 (fb * 0.3f / divisor + 0.5f * e + h.antiDenormal);
            const float j = readB (f.d2, f.m2, h.w2) + 0.3f;
            const float curve = (j >= -1.0f && j <= 1.0f) ? j - j * j * j - 0.273f : -0.273f;
            const float drive = h.breath > 0.0f ? -h.breath : 0.0f;
            write1 (2.0f * softClip ((drive * curve + fb + 0.2f * e) * 0.5f) + h.antiDenormal);
            const float y = f.dcCoef * h.outY1 + r - h.outX1;
            h.outX1 = r;
            h.outY1 = y;
            out = y * 0.31f * (float) level;
        }

        // 11. Safety: a runaway (or non-finite) value clears the engine instead of sounding.
        h.antiDenormal = -h.antiDenormal;
        if (! (std::abs (out) < 10000.0f))
        {
            clearLines();
            clearHot (h);
            return 0.0f;
        }
        return bentToFour (out * h.fadeLevel);
    }

    double sampleRate = 48000.0;
    double maxPeriod = 3200.0;
    std::vector<float> line1, line2, line3;
    uint32_t mask1 = 0, mask2 = 0, mask3 = 0;

    Hot hot;
    Targets targets;
    Memo memo;
    SettingsMemo settings;

    float apCoefTarget[4] {};
    float fadeStep = 1.0f / 192.0f;
    float breathCoef = 0.0f, dcCoef = 1.0f;

    double dispersionDelay = -1.0, designedOmega = 0.0;
    float designedStiffness = 0.0f;
    // The last design made, with the arguments it was made for.
    bool designKnown = false;
    double designRoom = 0.0, designOmega = 0.0, designS = 0.0, designDelay = 0.0;

    int model = -1, requestedModel = -1, fadeDirection = 0;
    int designCountdown = 0;
};
} // namespace kt::dsp
