/*
 * Runs each side through a delay line whose read position an LFO sweeps, feeds the saturated read
 * back into the line and mixes it with the input. process glides the controls sample by sample,
 * then scales both sides by one level-match gain, whose reference blends the power of the present
 * input and of the input at the delay. prepare must come first, since it sizes the lines; one
 * write index and one mask serve all four.
 */
#include "dsp/effects/FlangerFx.h"
#include "patch/EffectParams.h"

#include "dsp/blocks/SignalFunctions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kt
{
void FlangerFx::prepare (int blockSize, double rate)
{
    juce::ignoreUnused (blockSize);
    sampleRate = rate;
    // Each pass through the delay's Hermite read takes off the more treble the nearer a tone comes to
    // the rate's Nyquist frequency, and the feedback compounds it: at a whole multiple of 48 kHz, where
    // the sounds were voiced, the taps lie as far apart in time as at 48 kHz and lose what they lose there.
    spacing = (uint64_t) std::max (1, (int) (sampleRate / 48000.0 + 1.0e-9));
    // The longest read is the 15 ms limit times 1.9, the sweep's peak of 1 + 0.9, plus room for
    // the older taps. At 48 kHz that is about 1378 samples, so the lines get 2048; a power of two
    // lets a mask wrap the positions.
    const int needed = (int) (sampleRate * 15.0 * 1.9 * 0.001) + 8 + 2 * (int) spacing;
    int len = 64;
    while (len < needed)
        len *= 2;
    lineL.assign ((size_t) len, 0.0f);
    lineR.assign ((size_t) len, 0.0f);
    dryL.assign ((size_t) len, 0.0f);
    dryR.assign ((size_t) len, 0.0f);
    mask = (uint64_t) len - 1;
    k50 = (float) (1.0 - std::exp (-1.0 / (0.05 * sampleRate)));
    k20 = (float) (1.0 - std::exp (-1.0 / (0.02 * sampleRate)));
    level.prepare (sampleRate);
    writeIndex = 0;
    firstBlock = true;
    lfo.restart();
    // setRate compares only the rate in Hz, so without this an unchanged rate would keep the step
    // of the old sample rate.
    lfo.cachedRate = -1.0f;
}

// Leaves the write index and the LFO alone, so process can call it after a block without a jump in
// the sweep.
void FlangerFx::clearLines() noexcept
{
    std::fill (lineL.begin(), lineL.end(), 0.0f);
    std::fill (lineR.begin(), lineR.end(), 0.0f);
    std::fill (dryL.begin(), dryL.end(), 0.0f);
    std::fill (dryR.begin(), dryR.end(), 0.0f);
    level.clear();
}

void FlangerFx::reset()
{
    clearLines();
    writeIndex = 0;
    lfo.restart();
    firstBlock = true;
}

void FlangerFx::process (float* left, float* right, int numSamples, const float* params, double bpm)
{
    if (lineL.empty())
        return;

    if (numSamples > 0)
    {
        float rate = params[FlangerParam::sync] >= 0.5f ? (float) dsp::syncedRateHz (bpm, params[FlangerParam::division]) : params[FlangerParam::rate];
        rate = dsp::clampValue (rate, 0.0f, 50.0f);
        lfo.setRate (rate, 2.0 * juce::MathConstants<double>::pi / sampleRate);

        targetDepth = dsp::clampValue (params[FlangerParam::depth], 0.0f, 1.0f);
        const float delayMs = params[FlangerParam::delay];
        // A NaN fails both comparisons and comes through the product; the self-comparison below
        // then turns it into 0.3 ms.
        const double delaySeconds = delayMs < 0.3f ? 0.0003 : delayMs > 15.0f ? 0.015 : 0.001 * (double) delayMs;
        targetCentre = (float) (sampleRate * (delaySeconds == delaySeconds ? delaySeconds : 0.0003));
        targetFeedback = dsp::clampValue (params[FlangerParam::feedback], -0.95f, 0.95f);
        targetMix = dsp::clampValue (params[FlangerParam::mix], 0.0f, 1.0f);
        if (firstBlock)
        {
            depth = targetDepth;
            centre = targetCentre;
            feedback = targetFeedback;
            mix = targetMix;
            firstBlock = false;
        }

        const float minD = (float) (0.0001 * sampleRate);
        float* lines[2] = { lineL.data(), lineR.data() };
        float* dryLines[2] = { dryL.data(), dryR.data() };

        for (int i = 0; i < numSamples; ++i)
        {
            dsp::snapSmooth (centre, targetCentre, k50);
            dsp::snapSmooth (depth, targetDepth, k50);
            dsp::snapSmooth (feedback, targetFeedback, k20);
            dsp::snapSmooth (mix, targetMix, k20);

            if (mix != sharesMix)
            {
                shares = dsp::MixShares::of (mix);
                sharesMix = mix;
            }

            const float in[2] = { left[i], right[i] };
            float out[2], tap[2];
            const float mod[2] = { (float) lfo.sn, (float) lfo.cs };
            for (int ch = 0; ch < 2; ++ch)
            {
                float d = (mod[ch] * 0.9f * depth + 1.0f) * centre;
                // Short delays bend smoothly toward a floor of minD: at 2 minD the curve meets the
                // straight line with the same value and slope. At 48 kHz minD is 4.8, so a delay
                // of 4.8 samples becomes 6.
                if (d < 2.0f * minD)
                    d = d * d / (4.0f * minD) + minD;
                const uint64_t step = spacing;
                // Two steps is the nearest read allowed: its newest tap lies one step back, while
                // a read one step nearer would reach the slot not yet written for this sample.
                uint64_t back = 2 * step;
                float f = 0.0f;
                if (d >= 2.0f * (float) step)
                {
                    if (step == 1)
                    {
                        back = (uint64_t) d;
                        f = d - (float) back;
                    }
                    else
                    {
                        // The taps on a grid `step` apart, the fraction across one step of it.
                        const float steps = d * (1.0f / (float) step);
                        // At 96 kHz step is 2: d = 9.5 gives 4.75 steps, so back is 8 and f is
                        // 0.75.
                        const uint64_t whole = (uint64_t) steps;
                        f = steps - (float) whole;
                        back = whole * step;
                    }
                }
                float* line = lines[ch];
                const uint64_t base = writeIndex - back;
                const float xm1 = line[(base + step) & mask];
                const float x0 = line[base & mask];
                const float x1 = line[(base - step) & mask];
                const float x2 = line[(base - 2 * step) & mask];
                const float wet = dsp::hermite (xm1, x0, x1, x2, f);
                tap[ch] = dryLines[ch][base & mask];

                const float u = feedback * wet * 0.5f;
                line[writeIndex & mask] = 2.0f * dsp::softClip (u) + (in[ch] + 1.0e-18f);
                dryLines[ch][writeIndex & mask] = in[ch];
                out[ch] = in[ch] + mix * (wet - in[ch]);
            }

            writeIndex = (writeIndex + 1) & mask;
            const float reference = (in[0] * in[0] + in[1] * in[1] + 1.0e-18f) * shares.dry
                                    + (tap[0] * tap[0] + tap[1] * tap[1] + 1.0e-18f) * shares.wet;
            const float g = level.gainOfPower (reference, out[0], out[1], 1.0e-18f);
            left[i] = out[0] * g;
            right[i] = out[1] * g;
            lfo.rotate();
        }
    }

    lfo.renormalise();
    // The negated test catches NaN as well as infinity. Either would otherwise stay in the
    // follower and could keep circulating through the feedback.
    if (! (std::abs (level.energyOut) <= std::numeric_limits<float>::max()))
        clearLines();
}
} // namespace kt
