/*
 * Stereo chorus: each channel is written to its own delay line and read back at a position swept
 * by an oscillator, then mixed with the dry signal, widened and scaled so that output energy
 * follows input energy. The write position, oscillator and energy followers carry over between
 * blocks. prepare sizes the lines for the sample rate, while reset clears them at their present
 * size.
 */
#include "dsp/ChorusFx.h"

#include <algorithm>
#include <cmath>

namespace kt
{
void ChorusFx::prepare (int blockSize, double rate)
{
    juce::ignoreUnused (blockSize);
    sampleRate = rate;
    // Room for 50 ms, 2404 samples at 48000 Hz. The longest delay used is 13 ms, so a read
    // position wraps at most once.
    const auto len = (size_t) ((int) (0.05 * sampleRate) + 4);
    lineL.assign (len, 0.0f);
    lineR.assign (len, 0.0f);
    writeIndex = 0;
    level.prepare (sampleRate);
    lfo.restart();
    // Rates are clamped to 0 or more before setRate, so -1 equals none of them.
    lfo.cachedRate = -1.0f;
}

void ChorusFx::reset()
{
    std::fill (lineL.begin(), lineL.end(), 0.0f);
    std::fill (lineR.begin(), lineR.end(), 0.0f);
    level.clear();
    writeIndex = 0;
    lfo.restart();
}

void ChorusFx::process (float* left, float* right, int numSamples, const float* params, double bpm)
{
    juce::ignoreUnused (bpm);
    const int len = (int) lineL.size();
    // With an empty block or lines not yet sized, the audio passes unchanged.
    if (numSamples <= 0 || len < 2)
    {
        lfo.renormalise();
        return;
    }

    const float rate = dsp::clampValue (params[0], 0.0f, 50.0f);
    const float depth = dsp::clampValue (params[1], 0.0f, 1.0f);
    const float mix = dsp::clampValue (params[2], 0.0f, 1.0f);
    const float width = dsp::clampValue (params[3], 0.0f, 2.0f);

    lfo.setRate (rate, 2.0 * juce::MathConstants<double>::pi / sampleRate);

    // Delays run from 7 ms to 13 ms at full depth: 336 to 624 samples at 48000 Hz.
    const float sweep = (float) (0.006 * sampleRate) * depth;
    const float base = (float) (0.007 * sampleRate);
    const float flen = (float) len;

    auto readLine = [len, flen] (const float* line, float t)
    {
        if (t < 0.0f)
            t += flen;
        // Adding flen to a tiny negative t can round up to flen itself, one past the end.
        if (t >= flen)
            t -= flen;
        const int j = std::clamp ((int) t, 0, len - 1);
        const int j1 = j + 1 == len ? 0 : j + 1;
        return line[(size_t) j] + (t - (float) j) * (line[(size_t) j1] - line[(size_t) j]);
    };

    // Running state in locals for the loop, written back after it.
    float* const bufL = lineL.data();
    float* const bufR = lineR.data();
    int w = writeIndex;
    double sn = lfo.sn, cs = lfo.cs;
    const double stepCos = lfo.stepCos, stepSin = lfo.stepSin;
    float energyIn = level.energyIn, energyOut = level.energyOut;
    const float levelCoef = level.coef;

    for (int i = 0; i < numSamples; ++i)
    {
        const float inL = left[i];
        const float inR = right[i];
        bufL[w] = inL;
        bufR[w] = inR;

        // Maps the oscillator's -1..1 to 0..1 of the sweep. The right channel uses the cosine, a
        // quarter cycle apart from the left.
        const float dL = (0.5f * (float) sn + 0.5f) * sweep + base;
        const float dR = (0.5f * (float) cs + 0.5f) * sweep + base;
        const float wetL = readLine (bufL, (float) w - dL);
        const float wetR = readLine (bufR, (float) w - dR);

        const float a = inL + mix * (wetL - inL);
        const float b = inR + mix * (wetR - inR);
        const float mid = (a + b) * 0.5f;
        // Width 0 gives mono, 1 leaves the mix as it is and 2 doubles the side signal.
        const float side = (a - b) * 0.5f * width;
        float outL = mid + side;
        float outR = mid - side;

        // LevelMatch::gain with an offset of 0.
        const float eIn = inL * inL + inR * inR + 0.0f;
        const float eOut = outL * outL + outR * outR + 0.0f;
        energyIn += levelCoef * (eIn - energyIn);
        energyOut += levelCoef * (eOut - energyOut);
        // The small constants avoid a division by zero and give a gain of 1 when both energies are
        // 0.
        const float g = std::clamp (std::sqrt ((energyIn + 1.0e-12f) / (energyOut + 1.0e-12f)), 0.015625f, 4.0f);
        left[i] = outL * g;
        right[i] = outR * g;

        w = w + 1 == len ? 0 : w + 1;
        // QuadratureLfo::rotate
        const double sNext = stepCos * sn + stepSin * cs;
        // Needs the old sn as well, so both results are computed before either is stored.
        const double cNext = stepCos * cs - stepSin * sn;
        sn = sNext;
        cs = cNext;
    }
    writeIndex = w;
    lfo.sn = sn;
    lfo.cs = cs;
    level.energyIn = energyIn;
    level.energyOut = energyOut;
    lfo.renormalise();
}
} // namespace kt
