/*
 * Delays both channels through feedback lines: each sample is read at a gliding fractional
 * distance behind the write position, band-limited, then mixed into the output and written back
 * into the lines. prepare sizes the lines, and process leaves the audio alone while they are too
 * short. The delay target and filter coefficients are worked out once per block, while the glide
 * and the filters run per sample on state that reset clears.
 */
#include "dsp/DelayFx.h"

#include "dsp/FxHelpers.h"

#include <algorithm>
#include <cmath>

namespace kt
{
void DelayFx::prepare (int blockSize, double rate)
{
    juce::ignoreUnused (blockSize);
    sampleRate = rate;
    const auto len = (size_t) ((int) (4.0 * sampleRate) + 4);
    lineL.assign (len, 0.0f);
    lineR.assign (len, 0.0f);
    writeIndex = 0;
    lowPassL = lowPassR = highPassL = highPassR = 0.0f;
    // A negative value means no delay time has been set yet, so process jumps to its first target
    // instead of gliding there.
    smoothedDelay = -1.0;
}

void DelayFx::reset()
{
    std::fill (lineL.begin(), lineL.end(), 0.0f);
    std::fill (lineR.begin(), lineR.end(), 0.0f);
    writeIndex = 0;
    lowPassL = lowPassR = highPassL = highPassR = 0.0f;
    smoothedDelay = -1.0;
}

double DelayFx::targetDelaySamples (const float* params, double bpm) const noexcept
{
    const double maxDelay = (double) lineL.size() - 2.0;
    double d;
    if (params[0] >= 0.5f)
    {
        d = dsp::divisionLengthBeats (params[1]) * 60.0 / bpm * sampleRate;
        // Halving keeps an overlong division in time with the beat: 8 s at 48 kHz is 384000
        // samples, over the limit of 192002, and becomes 192000. An infinite length would never
        // shrink, hence the finite test.
        while (std::isfinite (d) && d > maxDelay)
            d *= 0.5;
    }
    else
    {
        d = (double) params[2] * 0.001 * sampleRate;
    }
    if (! (d == d))
        d = 1.0;
    // One sample is the minimum because the slot at the write position is filled only after the
    // read.
    return std::min (maxDelay, std::max (1.0, d));
}

void DelayFx::process (float* left, float* right, int numSamples, const float* params, double bpm)
{
    const int len = (int) lineL.size();
    if (len < 4 || numSamples <= 0)
        return;

    const double target = targetDelaySamples (params, bpm);
    if (smoothedDelay < 0.0)
        smoothedDelay = target;

    const float twoPiOverRate = (float) (2.0 * juce::MathConstants<double>::pi / sampleRate);
    const float kTone = 1.0f - std::exp (-twoPiOverRate * params[6]);
    const float kLow = 1.0f - std::exp (-twoPiOverRate * params[7]);
    const float feedback = params[3];
    const float mix = params[4];
    // Dry stays at full level up to a mix of 0.5, then falls linearly; a mix of 0.75 gives 0.5.
    const float dry = std::min (2.0f * (1.0f - mix), 1.0f);
    const bool pingPong = params[5] >= 0.5f;
    const double glide = 24.0 / sampleRate;

    for (int i = 0; i < numSamples; ++i)
    {
        const float inL = left[i];
        const float inR = right[i];
        const int w = writeIndex;

        smoothedDelay += (target - smoothedDelay) * glide;
        double p = (double) w - smoothedDelay;
        if (p < 0.0)
            p += len;
        // Adding len to a tiny negative p can round to len itself.
        if (p >= len)
            p -= len;
        const int j = std::clamp ((int) p, 0, len - 1);
        const int j1 = j + 1 == len ? 0 : j + 1;
        const float f = (float) (p - j);
        const float readL = lineL[(size_t) j] + f * (lineL[(size_t) j1] - lineL[(size_t) j]);
        const float readR = lineR[(size_t) j] + f * (lineR[(size_t) j1] - lineR[(size_t) j]);

        lowPassL = dsp::flushDenormal (lowPassL + kTone * (readL - lowPassL));
        lowPassR = dsp::flushDenormal (lowPassR + kTone * (readR - lowPassR));
        highPassL = dsp::flushDenormal (highPassL + kLow * (lowPassL - highPassL));
        highPassR = dsp::flushDenormal (highPassR + kLow * (lowPassR - highPassR));
        const float wetL = lowPassL - highPassL;
        const float wetR = lowPassR - highPassR;

        if (pingPong)
        {
            // The mono sum enters only the left line and each line feeds the other, so repeats
            // alternate sides.
            lineL[(size_t) w] = dsp::flushDenormal ((inL + inR) * 0.5f + feedback * wetR);
            lineR[(size_t) w] = dsp::flushDenormal (feedback * wetL);
        }
        else
        {
            lineL[(size_t) w] = dsp::flushDenormal (inL + feedback * wetL);
            lineR[(size_t) w] = dsp::flushDenormal (inR + feedback * wetR);
        }
        writeIndex = w + 1 == len ? 0 : w + 1;

        left[i] = inL * dry + wetL * mix;
        right[i] = inR * dry + wetR * mix;
    }
}
} // namespace kt
