#include "dsp/ChorusFx.h"

#include <algorithm>
#include <cmath>

namespace kt
{
void ChorusFx::prepare (int blockSize, double rate)
{
    juce::ignoreUnused (blockSize);
    sampleRate = rate;
    const auto len = (size_t) ((int) (0.05 * sampleRate) + 4);
    lineL.assign (len, 0.0f);
    lineR.assign (len, 0.0f);
    writeIndex = 0;
    level.prepare (sampleRate);
    lfo.restart();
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

    const float sweep = (float) (0.006 * sampleRate) * depth;
    const float base = (float) (0.007 * sampleRate);
    const float flen = (float) len;

    auto readLine = [len, flen] (const std::vector<float>& line, float t)
    {
        if (t < 0.0f)
            t += flen;
        if (t >= flen)
            t -= flen;
        const int j = std::clamp ((int) t, 0, len - 1);
        const int j1 = j + 1 == len ? 0 : j + 1;
        return line[(size_t) j] + (t - (float) j) * (line[(size_t) j1] - line[(size_t) j]);
    };

    for (int i = 0; i < numSamples; ++i)
    {
        const float inL = left[i];
        const float inR = right[i];
        const int w = writeIndex;
        lineL[(size_t) w] = inL;
        lineR[(size_t) w] = inR;

        const float dL = (0.5f * (float) lfo.sn + 0.5f) * sweep + base;
        const float dR = (0.5f * (float) lfo.cs + 0.5f) * sweep + base;
        const float wetL = readLine (lineL, (float) w - dL);
        const float wetR = readLine (lineR, (float) w - dR);

        const float a = inL + mix * (wetL - inL);
        const float b = inR + mix * (wetR - inR);
        const float mid = (a + b) * 0.5f;
        const float side = (a - b) * 0.5f * width;
        float outL = mid + side;
        float outR = mid - side;
        const float g = level.gain (inL, inR, outL, outR, 0.0f);
        left[i] = outL * g;
        right[i] = outR * g;

        writeIndex = w + 1 == len ? 0 : w + 1;
        lfo.rotate();
    }
    lfo.renormalise();
}
} // namespace kt
