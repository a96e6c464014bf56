#pragma once

// Small building blocks shared by the modulated effects of the effect chains:
// the quadrature LFO, the level match, the snapping smoother and denormal flushing.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kt::dsp
{
// Adds and removes a tiny offset: a denormal result becomes exactly zero.
inline float flushDenormal (float x) noexcept
{
    x += 1.0e-18f;
    x -= 1.0e-18f;
    return x;
}

// Flushes the running state of biquad stages once a block, so a decaying filter does not
// linger in denormal numbers. Works on any record with z1L, z2L, z1R, z2R.
template <typename Stage>
inline void flushStageStates (Stage* stages, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        stages[i].z1L = flushDenormal (stages[i].z1L);
        stages[i].z2L = flushDenormal (stages[i].z2L);
        stages[i].z1R = flushDenormal (stages[i].z1R);
        stages[i].z2R = flushDenormal (stages[i].z2R);
    }
}

// Clamps to [lo, hi]; a NaN gives lo.
inline float clampValue (float v, float lo, float hi) noexcept
{
    return v > lo ? (v < hi ? v : hi) : lo;
}

// Moves x toward target by a fraction k; lands exactly on target once closer than 1e-6.
inline void snapSmooth (float& x, float target, float k) noexcept
{
    const float diff = target - x;
    if (std::abs (diff) < 1.0e-6f)
        x = target;
    else
        x += diff * k;
}

// Rounds to the nearest integer (halves away from zero) and clamps; a NaN gives lo.
inline int roundedIndex (float value, int lo, int hi) noexcept
{
    if (! (value == value))
        return lo;
    const float r = std::round (std::clamp (value, (float) lo, (float) hi));
    return std::clamp ((int) r, lo, hi);
}

// Truncates toward zero and clamps; a NaN gives lo.
inline int truncatedIndex (float value, int lo, int hi) noexcept
{
    if (! (value == value))
        return lo;
    return (int) std::clamp (value, (float) lo, (float) hi);
}

// Sweep rate that follows the tempo: one cycle per division.
double syncedRateHz (double bpm, float division) noexcept;

// Length in beats of a tempo division given as a parameter value (truncated, clamped to the table).
double divisionLengthBeats (float division) noexcept;

// A sine/cosine pair rotated one step at a time; the two sides sweep 90 degrees apart.
struct QuadratureLfo
{
    double sn = 0.0, cs = 1.0;
    double stepCos = 1.0, stepSin = 0.0;
    float cachedRate = -1.0f;
    // The turn of the last advance: a sleeping effect skips the same count every block.
    int advanceCount = 0;
    double advanceCos = 1.0, advanceSin = 0.0;

    void restart() noexcept
    {
        sn = 0.0;
        cs = 1.0;
    }

    // Recomputes the step only when the rate changes.
    void setRate (float rate, double radiansPerHz) noexcept
    {
        if (rate != cachedRate)
        {
            cachedRate = rate;
            const double theta = radiansPerHz * (double) rate;
            stepCos = std::cos (theta);
            stepSin = std::sin (theta);
            advanceCount = 0;
        }
    }

    // Turns the oscillator on by count steps at once (count calls of rotate but for the last bits).
    void advance (int count) noexcept
    {
        if (count <= 0)
            return;
        if (count != advanceCount)
        {
            advanceCount = count;
            const double theta = std::atan2 (stepSin, stepCos) * (double) count;
            advanceCos = std::cos (theta);
            advanceSin = std::sin (theta);
        }
        const double c = advanceCos, s = advanceSin;
        const double ns = c * sn + s * cs;
        cs = c * cs - s * sn;
        sn = ns;
    }

    void rotate() noexcept
    {
        const double s = stepCos * sn + stepSin * cs;
        const double c = stepCos * cs - stepSin * sn;
        sn = s;
        cs = c;
    }

    void renormalise() noexcept
    {
        const double m = std::sqrt (sn * sn + cs * cs);
        if (m > 0.0 && std::isfinite (m))
        {
            sn /= m;
            cs /= m;
        }
        else
        {
            restart();
        }
    }
};

// Keeps the output at the level of the input: two 80 ms energy followers and a gain held to 1/64..4.
struct LevelMatch
{
    float coef = 0.0f;
    float energyIn = 0.0f;
    float energyOut = 0.0f;

    void prepare (double sampleRate) noexcept
    {
        coef = (float) (1.0 - std::exp (-1.0 / (0.08 * sampleRate)));
        clear();
    }

    void clear() noexcept
    {
        energyIn = 0.0f;
        energyOut = 0.0f;
    }

    // Followers this low give the gain of silence (their offsets aside), whatever they held before.
    bool atRest() const noexcept { return energyIn <= 1.0e-17f && energyOut <= 1.0e-17f; }

    // Updates the followers with one sample and returns the gain for that sample's outputs.
    float gain (float inL, float inR, float outL, float outR, float offset) noexcept
    {
        return gainOfPower (inL * inL + inR * inR + offset, outL, outR, offset);
    }

    // gain with the reference's power given (inL * inL + inR * inR + offset of what the output
    // is held to, which need not be the present input).
    float gainOfPower (float eIn, float outL, float outR, float offset) noexcept
    {
        const float eOut = outL * outL + outR * outR + offset;
        energyIn += coef * (eIn - energyIn);
        energyOut += coef * (eOut - energyOut);
        const float g = std::sqrt ((energyIn + 1.0e-12f) / (energyOut + 1.0e-12f));
        return std::clamp (g, 0.015625f, 4.0f);
    }

    // The longest run gains takes.
    static constexpr int gainRun = 64;

    // gain over n samples (at most gainRun) from their levels (inL * inL + inR * inR + offset and
    // the same of the outputs): the followers run sample by sample, the gains several at a time,
    // with gain's operations. gains may be levelOut.
    void gains (const float* levelIn, const float* levelOut, float* gains, int n) noexcept;

    // gain over n samples whose inputs have been overwritten by their outputs: levelIn[i] is
    // inL * inL + inR * inR + offset of sample i's input, left and right hold the outputs and are
    // scaled in place: the same samples as gain.
    void applyGains (const float* levelIn, float* left, float* right, int n, float offset) noexcept;
};

// The shares of a dry and a delayed wet in the power of their mix, as when the two do not add in
// phase. A delay effect's level match holds its output to a reference made of the present input
// and the input at the wet's delay in these shares, so that neither follower runs ahead of the
// other at an onset (a reference of the present input alone sees a wet-only output silent for the
// whole delay and raises the gain to its limit just as the delayed hit arrives), and the gain on
// the first samples of a hit is the one a sustained sound settles to. On a sustained sound the
// delayed input's power is the input's: the level match holds what it held. Mix 0 gives the
// present input alone, mix 1 the delayed one alone.
struct MixShares
{
    float dry = 1.0f, wet = 0.0f;

    static MixShares of (float mix) noexcept
    {
        const float dryPower = (1.0f - mix) * (1.0f - mix), wetPower = mix * mix;
        return { dryPower / (dryPower + wetPower), wetPower / (dryPower + wetPower) };
    }
};

// 4-point cubic Hermite interpolation; xm1 is the newer neighbour of x0, x1 and x2 the older ones.
inline float hermite (float xm1, float x0, float x1, float x2, float f) noexcept
{
    return x0 + f * (0.5f * (x1 - xm1) + f * ((xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2) + f * (0.5f * (x2 - xm1) + 1.5f * (x0 - x1))));
}

// Smallest power of two strictly greater than n.
inline int powerOfTwoAbove (int n) noexcept
{
    int len = 1;
    while (len <= n)
        len <<= 1;
    return len;
}
} // namespace kt::dsp
