#include "dsp/effects/StereoFx.h"

#include "dsp/effects/FxHelpers.h"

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
    if (ll <= 1.0e-9f || rr <= 1.0e-9f)
        return 1.0f;
    return dsp::clampValue (lr / std::sqrt (ll * rr), -1.0f, 1.0f);
}

void StereoFx::prepare (int blockSize, double rate)
{
    juce::ignoreUnused (blockSize);
    sampleRate = rate;
    const float twoPi = 2.0f * juce::MathConstants<float>::pi;
    const float sr = (float) rate;
    kLow = 1.0f - std::exp (-twoPi * 200.0f / sr);
    kHigh = 1.0f - std::exp (-twoPi * 2500.0f / sr);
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
    if (display != nullptr && (display->writePos.load() & 1) != 0)
        display->push (0.0f);

    for (int i = 0; i < numSamples; ++i)
    {
        const float a = left[i];
        const float b = right[i];
        if (display != nullptr)
        {
            display->push (a);
            display->push (b);
        }
        shortTerm.add (a, b, kMeter);
        longTerm.add (a, b, kLong);

        const float mid = (a + b) * 0.5f;
        const float side = (a - b) * 0.5f;
        const float lowM = lowMid.process (mid, kLow);
        const float lowS = lowSide.process (side, kLow);
        const float hiM = highMid.process (mid, kHigh);
        const float hiS = highSide.process (side, kHigh);
        const float bands[6] = { lowM, lowS, hiM - lowM, hiS - lowS, mid - hiM, side - hiS };
        for (int k = 0; k < 6; ++k)
            bandEnergy[k] = dsp::flushDenormal (bandEnergy[k] + kMeter * (bands[k] * bands[k] - bandEnergy[k]));
    }
}

int StereoFx::meters (float* out) const
{
    out[0] = shortTerm.correlation();
    auto level = [] (float meanSquare)
    {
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
