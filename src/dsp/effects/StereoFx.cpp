/*
 * Feeds the scope and stereo displays and keeps the running measurements behind the stereo meters,
 * leaving the audio as it is. prepare turns the sample rate into smoothing coefficients and clears
 * the state. process loads that state into vectors, updates it sample by sample and stores it
 * back, so the averages carry on from block to block. meters derives correlations, levels and band
 * widths from the stored averages without changing them.
 */
#include "dsp/effects/StereoFx.h"

#include "dsp/effects/FxHelpers.h"
#include "core/Lanes.h"

#include <algorithm>
#include <cmath>

namespace kt
{
void ScopeFx::process (float* left, float* right, int numSamples, const float* params, double bpm)
{
    juce::ignoreUnused (params, bpm);
    if (display == nullptr)
        return;
    for (int i = 0; i < numSamples; ++i)
        display->push ((left[i] + right[i]) * 0.5f);
}

// ---------------------------------------------------------------------------------------------

float StereoFx::Averages::correlation() const noexcept
{
    // A side whose mean square is at or below 1e-9 (-90 dB) counts as silent and reads as fully
    // correlated, which also keeps the division away from zero.
    if (ll <= 1.0e-9f || rr <= 1.0e-9f)
        return 1.0f;
    // Rounding in the three separately smoothed averages can push the quotient slightly past 1,
    // hence the clamp.
    return dsp::clampValue (lr / std::sqrt (ll * rr), -1.0f, 1.0f);
}

void StereoFx::prepare (int blockSize, double rate)
{
    juce::ignoreUnused (blockSize);
    sampleRate = rate;
    const float twoPi = 2.0f * juce::MathConstants<float>::pi;
    const float sr = (float) rate;
    // One-pole coefficients for corners at 200 and 2500 Hz: at 48 kHz they come to about 0.026 and
    // 0.279.
    kLow = 1.0f - std::exp (-twoPi * 200.0f / sr);
    kHigh = 1.0f - std::exp (-twoPi * 2500.0f / sr);
    // Averaging by time constant: after a step in the input, the average has covered about 63 % of
    // the way in 0.3 s, or in 5 s for kLong.
    kMeter = 1.0f - std::exp (-1.0f / (0.3f * sr));
    kLong = 1.0f - std::exp (-1.0f / (5.0f * sr));
    reset();
}

void StereoFx::reset()
{
    shortTerm = {};
    longTerm = {};
    lowMid = {};
    lowSide = {};
    highMid = {};
    highSide = {};
    std::fill (std::begin (bandEnergy), std::end (bandEnergy), 0.0f);
}

void StereoFx::process (float* left, float* right, int numSamples, const float* params, double bpm)
{
    juce::ignoreUnused (params, bpm);
    // Pairs start at an even write position, left first; one filler sample restores that when the
    // position is odd.
    if (display != nullptr && (display->writePos.load() & 1) != 0)
        display->push (0.0f);

    if (display != nullptr)
        for (int i = 0; i < numSamples; ++i)
        {
            display->push (left[i]);
            display->push (right[i]);
        }

    // Every running average and pole side by side in four-lane vectors, each lane doing the
    // arithmetic of its scalar form: { lr, ll, rr, - } of both averages; the poles of
    // { low mid, low side, high mid, high side }; the band energies in two vectors.
    using Floats = simd::Vec4f;
    const Floats zero {};
    const Floats tiny { 1.0e-18f, 1.0e-18f, 1.0e-18f, 1.0e-18f };
    // Adding and subtracting 1e-18 leaves ordinary values alone but rounds those far below 1e-25
    // to zero, so that decaying states do not linger as slow denormals. The two operations must
    // stay separate: reassociated, they would cancel out.
    const auto flush = [tiny] (Floats x) noexcept
    {
        x += tiny;
        x -= tiny;
        return x;
    };
    const Floats meterStep { kMeter, kMeter, kMeter, kMeter };
    const Floats longStep { kLong, kLong, kLong, kLong };
    const Floats poleStep { kLow, kLow, kHigh, kHigh };
    Floats shortAv { shortTerm.lr, shortTerm.ll, shortTerm.rr, 0.0f };
    Floats longAv { longTerm.lr, longTerm.ll, longTerm.rr, 0.0f };
    Floats poles[4];
    for (int p = 0; p < 4; ++p)
        poles[p] = Floats { lowMid.y[p], lowSide.y[p], highMid.y[p], highSide.y[p] };
    Floats energyA { bandEnergy[0], bandEnergy[1], bandEnergy[2], bandEnergy[3] };
    Floats energyB { bandEnergy[4], bandEnergy[5], 0.0f, 0.0f };

    for (int i = 0; i < numSamples; ++i)
    {
        const float a = left[i];
        const float b = right[i];
        const Floats products = Floats { a, a, b, 0.0f } * Floats { b, a, b, 0.0f };
        shortAv = flush (shortAv + meterStep * (products - shortAv));
        longAv = flush (longAv + longStep * (products - longAv));

        const float mid = (a + b) * 0.5f;
        const float side = (a - b) * 0.5f;
        Floats x { mid, side, mid, side };
        // The output of one pole is the input of the next, so x ends as the four-pole low-pass of
        // mid and side at both corners.
        for (auto& pole : poles)
        {
            pole = flush (pole + poleStep * (x - pole));
            x = pole;
        }
        // x is { low mid, low side, high mid, high side }; the bands are
        // { low mid, low side, high mid - low mid, high side - low side } and
        // { mid - high mid, side - high side, 0, 0 }.
        const Floats bandsA = x - __builtin_shufflevector (x, zero, 4, 5, 0, 1);
        // Shuffle indices from 4 up pick zeros. The three bands are differences of neighbouring
        // low-passes, so low, mid and high add up to the input again.
        const Floats bandsB = Floats { mid, side, 0.0f, 0.0f } - __builtin_shufflevector (x, zero, 2, 3, 4, 5);
        energyA = flush (energyA + meterStep * (bandsA * bandsA - energyA));
        energyB = flush (energyB + meterStep * (bandsB * bandsB - energyB));
    }

    shortTerm = { shortAv[0], shortAv[1], shortAv[2] };
    longTerm = { longAv[0], longAv[1], longAv[2] };
    for (int p = 0; p < 4; ++p)
    {
        lowMid.y[p] = poles[p][0];
        lowSide.y[p] = poles[p][1];
        highMid.y[p] = poles[p][2];
        highSide.y[p] = poles[p][3];
    }
    for (int k = 0; k < 4; ++k)
        bandEnergy[k] = energyA[k];
    bandEnergy[4] = energyB[0];
    bandEnergy[5] = energyB[1];
}

int StereoFx::meters (float* out) const
{
    out[0] = shortTerm.correlation();
    auto level = [] (float meanSquare)
    {
        // Doubling the mean square makes a full-scale sine read 0 dBFS: its mean square is 0.5, so
        // root is 1. The floor of -120 dB matches a root of 1e-6.
        const float root = std::sqrt (std::max (0.0f, 2.0f * meanSquare));
        return root > 1.0e-6f ? 20.0f * std::log10 (root) : -120.0f;
    };
    out[1] = level (shortTerm.ll);
    out[2] = level (shortTerm.rr);

    float m[3], s[3];
    float largest = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        m[k] = std::sqrt (std::max (0.0f, bandEnergy[2 * k]));
        s[k] = std::sqrt (std::max (0.0f, bandEnergy[2 * k + 1]));
        largest = std::max (largest, m[k] + s[k]);
    }
    // A band below 5 % of the loudest one has no meaningful width and reports -1. With largest at
    // 0.4, ref is 0.02: a band with mid 0.3 and side 0.1 gives 0.25, one whose sum is 0.01 gives
    // -1.
    const float ref = std::max (1.0e-5f, 0.05f * largest);
    for (int k = 0; k < 3; ++k)
    {
        const float sum = m[k] + s[k];
        out[3 + k] = sum > ref ? s[k] / sum : -1.0f;
    }
    out[6] = longTerm.correlation();
    return 7;
}
} // namespace kt
