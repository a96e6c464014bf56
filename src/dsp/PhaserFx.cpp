/*
 * Sweeps a chain of first-order all-passes with an LFO, feeds the chosen tap back to the input and
 * blends it with the dry signal. process reads its targets once per block; depth, centre frequency
 * and filter coefficients follow every eight samples, while feedback, mix and tap weights are
 * smoothed on each sample. prepare must run first, because the smoothing factors and the frequency
 * scale depend on the sample rate.
 */
#include "dsp/PhaserFx.h"

#include <algorithm>
#include <cmath>

namespace kt
{
void PhaserFx::prepare (int blockSize, double rate)
{
    juce::ignoreUnused (blockSize);
    sampleRate = rate;
    // Per-step factor for a 30 ms time constant when a step covers eight samples; k20 below is the
    // per-sample factor for 20 ms.
    kc = 1.0 - std::exp (-8.0 / (0.030 * sampleRate));
    piOverRate = (float) (juce::MathConstants<double>::pi / sampleRate);
    k20 = (float) (1.0 - std::exp (-1.0 / (0.02 * sampleRate)));
    level.prepare (sampleRate);
    // process passes rates from 0 to 50, so -1 matches none of them and marks the cached rate as
    // stale.
    lfo.cachedRate = -1.0f;
    clearRunningState();
}

void PhaserFx::clearRunningState() noexcept
{
    level.clear();
    controlCounter = 0;
    for (auto& channel : state)
        std::fill (std::begin (channel), std::end (channel), 0.0f);
    // Makes the next block start at its targets instead of gliding from old values;
    // coefficientsReady does the same for the filter coefficients.
    firstBlock = true;
    coefficientsReady = false;
    lfo.restart();
}

void PhaserFx::reset()
{
    clearRunningState();
}

void PhaserFx::process (float* left, float* right, int numSamples, const float* params, double bpm)
{
    stageIndex = dsp::roundedIndex (params[6], 0, groupCount - 1);
    const int stageCount = stageTable[stageIndex];
    const int groups = stageIndex + 1;

    float rate = params[1] >= 0.5f ? (float) dsp::syncedRateHz (bpm, params[2]) : params[0];
    rate = dsp::clampValue (rate, 0.0f, 50.0f);
    lfo.setRate (rate, 2.0 * juce::MathConstants<double>::pi * 8.0 / sampleRate);

    targetDepth = dsp::clampValue (params[3], 0.0f, 1.0f);
    // Smoothing the logarithm makes the centre glide evenly in octaves.
    targetLogCentre = std::log2 (dsp::clampValue (params[4], 10.0f, 19000.0f));
    // The all-pass coefficients are below 1 in size, so with this limit the divisor in the
    // feedback solution stays above 0.05 at a settled tap.
    targetFeedback = dsp::clampValue (params[5], -0.95f, 0.95f);
    targetMix = dsp::clampValue (params[7], 0.0f, 1.0f);

    if (firstBlock)
    {
        depth = targetDepth;
        logCentre = targetLogCentre;
        feedback = targetFeedback;
        mix = targetMix;
        activeGroups = groups;
        for (int k = 0; k < groupCount; ++k)
            tapWeight[k] = k == stageIndex ? 1.0f : 0.0f;
        firstBlock = false;
    }
    else if (groups > activeGroups)
    {
        // Added stages start from silence.
        for (int s = stageTable[activeGroups - 1]; s < stageCount; ++s)
            state[0][s] = state[1][s] = 0.0f;
        activeGroups = groups;
    }

    const float kControl = (float) kc;
    const int active = activeGroups;

    for (int i = 0; i < numSamples; ++i)
    {
        if (controlCounter == 0)
        {
            dsp::snapSmooth (depth, targetDepth, kControl);
            dsp::snapSmooth (logCentre, targetLogCentre, kControl);
            lfo.rotate();
            // Sine drives the left and cosine the right, so the channels sweep a quarter cycle
            // apart.
            const float mod[2] = { (float) lfo.sn, (float) lfo.cs };
            for (int ch = 0; ch < 2; ++ch)
            {
                // Full depth is 2.5 octaves each way: a 1000 Hz centre moves between about 177 and
                // 5657 Hz.
                const float f = std::clamp (std::exp2 (depth * 2.5f * mod[ch] + logCentre), 10.0f, 19000.0f);
                const float k = f * piOverRate;
                const float a = (k - 1.0f) / (k + 1.0f);
                if (coefficientsReady)
                {
                    // One eighth of the distance per sample reaches the new value just before the
                    // next control step.
                    coefStep[ch] = (a - coef[ch]) * 0.125f;
                }
                else
                {
                    coef[ch] = a;
                    coefStep[ch] = 0.0f;
                }
            }
            coefficientsReady = true;
            // This sample and the seven that follow make eight, the number also used in kc, the
            // LFO angle and the coefficient ramp.
            controlCounter = 7;
        }
        else
        {
            --controlCounter;
        }

        dsp::snapSmooth (feedback, targetFeedback, k20);
        dsp::snapSmooth (mix, targetMix, k20);
        // A change of stage count crossfades between taps, which avoids a click.
        for (int k = 0; k < groupCount; ++k)
            dsp::snapSmooth (tapWeight[k], k == stageIndex ? 1.0f : 0.0f, k20);

        coef[0] += coefStep[0];
        coef[1] += coefStep[1];

        // Both channels run side by side: their all-pass chains are independent.
        const float in[2] = { left[i], right[i] };
        const float aL = coef[0], aR = coef[1];
        float* stL = state[0];
        float* stR = state[1];

        // Response of the cascade to its input: tap = A * x + B.
        float accIL = 0.0f, accIR = 0.0f, accPL = 1.0f, accPR = 1.0f;
        float sumAL = 0.0f, sumAR = 0.0f, sumBL = 0.0f, sumBR = 0.0f;
        int s = 0;
        for (int j = 0; j < active; ++j)
        {
            for (; s < stageTable[j]; ++s)
            {
                // Each stage gives y = state + a * x, so the whole chain is linear in its still
                // unknown input. This pass gathers the factor and the constant without touching
                // the states.
                accIL = accIL * aL + stL[s];
                accIR = accIR * aR + stR[s];
                accPL = accPL * aL;
                accPR = accPR * aR;
            }
            sumAL += tapWeight[j] * accPL;
            sumAR += tapWeight[j] * accPR;
            sumBL += tapWeight[j] * accIL;
            sumBR += tapWeight[j] * accIR;
        }

        // Solves x = in + feedback * (A * x + B) for x, which closes the feedback loop without a
        // sample of delay. The tiny offset keeps the decaying states out of the denormal range.
        float xL = (in[0] + 1.0e-18f + feedback * sumBL) / (1.0f - feedback * sumAL);
        float xR = (in[1] + 1.0e-18f + feedback * sumBR) / (1.0f - feedback * sumAR);
        float tapL = 0.0f, tapR = 0.0f;
        s = 0;
        for (int j = 0; j < active; ++j)
        {
            for (; s < stageTable[j]; ++s)
            {
                // The second pass runs the chain with the solved input and now updates the states.
                const float yL = stL[s] + aL * xL;
                const float yR = stR[s] + aR * xR;
                stL[s] = xL - aL * yL;
                stR[s] = xR - aR * yR;
                xL = yL;
                xR = yR;
            }
            tapL += tapWeight[j] * xL;
            tapR += tapWeight[j] * xR;
        }
        const float out[2] = { in[0] + mix * (tapL - in[0]), in[1] + mix * (tapR - in[1]) };

        // One gain serves both channels, so the stereo balance is kept.
        const float g = level.gain (in[0], in[1], out[0], out[1], 1.0e-18f);
        left[i] = out[0] * g;
        right[i] = out[1] * g;
    }

    // Groups above the chosen tap keep running until their weight has faded to zero; dropping them
    // at once would cut the crossfade short.
    while (activeGroups > groups && tapWeight[activeGroups - 1] <= 0.0f)
        --activeGroups;
    lfo.renormalise();

    float sum = level.energyOut;
    for (const auto& channel : state)
        for (float v : channel)
            sum += v;
    // A NaN or infinity in any state makes the sum non-finite, so one test covers both channels.
    // Clearing the states keeps it from circulating through later blocks.
    if (! std::isfinite (sum))
    {
        for (auto& channel : state)
            std::fill (std::begin (channel), std::end (channel), 0.0f);
        level.clear();
        coefficientsReady = false;
    }
}
} // namespace kt
