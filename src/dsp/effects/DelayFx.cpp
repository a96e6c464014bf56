#include "dsp/effects/DelayFx.h"
#include "patch/EffectParams.h"

#include "dsp/effects/FxHelpers.h"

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
    if (params[DelayParam::sync] >= 0.5f)
    {
        d = dsp::divisionLengthBeats (params[DelayParam::division]) * 60.0 / bpm * sampleRate;
        while (std::isfinite (d) && d > maxDelay)
            d *= 0.5;
    }
    else
    {
        d = (double) params[DelayParam::time] * 0.001 * sampleRate;
    }
    if (! (d == d))
        d = 1.0;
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
    const float kTone = 1.0f - std::exp (-twoPiOverRate * params[DelayParam::tone]);
    const float kLow = 1.0f - std::exp (-twoPiOverRate * params[DelayParam::lowcut]);
    const float feedback = params[DelayParam::feedback];
    const float mix = params[DelayParam::mix];
    const float dry = std::min (2.0f * (1.0f - mix), 1.0f);
    const bool pingPong = params[DelayParam::ping_pong] >= 0.5f;
    const double glide = 24.0 / sampleRate;

    // Running state in locals for the loop, written back after it.
    float* const bufL = lineL.data();
    float* const bufR = lineR.data();
    int w = writeIndex;
    double smoothed = smoothedDelay;
    float lpL = lowPassL, lpR = lowPassR, hpL = highPassL, hpR = highPassR;

    // Stage by stage over chunks whose reads all lie before the chunk's writes: the read
    // positions, the reads, the filters, then the writes and the outputs.
    constexpr int chunk = 64;
    int start = 0;
    while (start < numSamples)
    {
        const int n = std::min (chunk, numSamples - start);
        int at[chunk], next[chunk];
        float frac[chunk];
        double s = smoothed, nearest = smoothed;
        int wi = w;
        for (int i = 0; i < n; ++i)
        {
            s += (target - s) * glide;
            nearest = std::min (nearest, s);
            double p = (double) wi - s;
            if (p < 0.0)
                p += len;
            if (p >= len)
                p -= len;
            const int j = std::clamp ((int) p, 0, len - 1);
            at[i] = j;
            next[i] = j + 1 == len ? 0 : j + 1;
            frac[i] = (float) (p - j);
            wi = wi + 1 == len ? 0 : wi + 1;
        }
        if (! (nearest >= (double) (n + 1)))
            break; // a read inside the chunk: the sample loop below takes the rest

        float wetL[chunk], wetR[chunk];
        for (int i = 0; i < n; ++i)
        {
            const float readL = bufL[(size_t) at[i]] + frac[i] * (bufL[(size_t) next[i]] - bufL[(size_t) at[i]]);
            const float readR = bufR[(size_t) at[i]] + frac[i] * (bufR[(size_t) next[i]] - bufR[(size_t) at[i]]);
            lpL = dsp::flushDenormal (lpL + kTone * (readL - lpL));
            lpR = dsp::flushDenormal (lpR + kTone * (readR - lpR));
            hpL = dsp::flushDenormal (hpL + kLow * (lpL - hpL));
            hpR = dsp::flushDenormal (hpR + kLow * (lpR - hpR));
            wetL[i] = lpL - hpL;
            wetR[i] = lpR - hpR;
        }

        float* const l = left + start;
        float* const r = right + start;
        for (int done = 0; done < n;)
        {
            // Runs between the ends of the lines.
            const int m = std::min (n - done, len - w);
            float* const toL = bufL + w;
            float* const toR = bufR + w;
            if (pingPong)
                for (int i = 0; i < m; ++i)
                {
                    toL[i] = dsp::flushDenormal ((l[done + i] + r[done + i]) * 0.5f + feedback * wetR[done + i]);
                    toR[i] = dsp::flushDenormal (feedback * wetL[done + i]);
                }
            else
                for (int i = 0; i < m; ++i)
                {
                    toL[i] = dsp::flushDenormal (l[done + i] + feedback * wetL[done + i]);
                    toR[i] = dsp::flushDenormal (r[done + i] + feedback * wetR[done + i]);
                }
            done += m;
            w = w + m == len ? 0 : w + m;
        }
        for (int i = 0; i < n; ++i)
        {
            l[i] = l[i] * dry + wetL[i] * mix;
            r[i] = r[i] * dry + wetR[i] * mix;
        }
        smoothed = s;
        start += n;
    }

    for (int i = start; i < numSamples; ++i)
    {
        const float inL = left[i];
        const float inR = right[i];

        smoothed += (target - smoothed) * glide;
        double p = (double) w - smoothed;
        if (p < 0.0)
            p += len;
        if (p >= len)
            p -= len;
        const int j = std::clamp ((int) p, 0, len - 1);
        const int j1 = j + 1 == len ? 0 : j + 1;
        const float f = (float) (p - j);
        const float readL = bufL[(size_t) j] + f * (bufL[(size_t) j1] - bufL[(size_t) j]);
        const float readR = bufR[(size_t) j] + f * (bufR[(size_t) j1] - bufR[(size_t) j]);

        lpL = dsp::flushDenormal (lpL + kTone * (readL - lpL));
        lpR = dsp::flushDenormal (lpR + kTone * (readR - lpR));
        hpL = dsp::flushDenormal (hpL + kLow * (lpL - hpL));
        hpR = dsp::flushDenormal (hpR + kLow * (lpR - hpR));
        const float wetL = lpL - hpL;
        const float wetR = lpR - hpR;

        if (pingPong)
        {
            bufL[(size_t) w] = dsp::flushDenormal ((inL + inR) * 0.5f + feedback * wetR);
            bufR[(size_t) w] = dsp::flushDenormal (feedback * wetL);
        }
        else
        {
            bufL[(size_t) w] = dsp::flushDenormal (inL + feedback * wetL);
            bufR[(size_t) w] = dsp::flushDenormal (inR + feedback * wetR);
        }
        w = w + 1 == len ? 0 : w + 1;

        left[i] = inL * dry + wetL * mix;
        right[i] = inR * dry + wetR * mix;
    }
    writeIndex = w;
    smoothedDelay = smoothed;
    lowPassL = lpL;
    lowPassR = lpR;
    highPassL = hpL;
    highPassR = hpR;
}
} // namespace kt
