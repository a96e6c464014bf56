/*
 * Two stereo dynamics effects: a single-band compressor and a three-band one that also lifts quiet
 * signals. Both measure a peak level in dB, turn it into a target gain change through a fixed
 * curve, smooth that change in dB and apply it to both channels alike. The smoothed values persist
 * from block to block, and meters reports them with the levels.
 */
#include "dsp/CompressorFx.h"

#include "dsp/FxHelpers.h"
#include "dsp/SignalFunctions.h"

#include <algorithm>
#include <cmath>

namespace kt
{
namespace
{
float levelDb (float magnitude) noexcept
{
    // The floor meets the curve, as a magnitude of 1e-6 is -120 dB, and keeps zero out of the
    // logarithm.
    return magnitude > 1.0e-6f ? 20.0f * std::log10 (magnitude) : -120.0f;
}

// 0 at or below -59.9 dB reduction, else the linear gain.
float reductionGain (float reductionDb) noexcept
{
    return reductionDb >= 59.9f ? 0.0f : std::pow (10.0f, -0.05f * reductionDb);
}

// The dB rule of dbToGain, through exp for the per-sample path.
float gainFromDb (float db) noexcept
{
    return db <= -59.9f ? 0.0f : std::exp (db * 0.11512925f);
}

// The share of the remaining gap closed per sample, so about 63% is closed after the given time.
// For 10 ms at 48000 Hz it is about 0.0021.
float smoothingCoefficient (double seconds, double sampleRate) noexcept
{
    return 1.0f - std::exp ((float) (-1.0 / (seconds * sampleRate)));
}
} // namespace

// ---------------------------------------------------------------------------------------------

void CompressorFx::prepare (int blockSize, double rate)
{
    juce::ignoreUnused (blockSize);
    sampleRate = rate;
    reset();
}

void CompressorFx::reset()
{
    reduction = 0.0f;
    blockPeak = -120.0f;
}

// A soft knee 6 dB wide around the threshold. With slope 0.75, a level right at the threshold gets
// 0.75 * 9 / 12 = 0.56 dB of reduction; at 3 dB over, both formulas give 2.25 dB, so the curve has
// no step.
float CompressorFx::targetReduction (float over, float slope) noexcept
{
    if (over >= 3.0f)
        return over * slope;
    if (over > -3.0f)
        return slope * (over + 3.0f) * (over + 3.0f) / 12.0f;
    return 0.0f;
}

void CompressorFx::process (float* left, float* right, int numSamples, const float* params, double bpm)
{
    juce::ignoreUnused (bpm);
    blockPeak = -120.0f;
    const float threshold = params[0];
    const float ratio = params[1];
    const double attack = params[2] > 0.1f ? params[2] * 0.001 : 0.0001;
    const double release = params[3] > 10.0f ? params[3] * 0.001 : 0.01;
    const float kAttack = smoothingCoefficient (attack, sampleRate);
    const float kRelease = smoothingCoefficient (release, sampleRate);
    // A ratio of 4 gives 0.75: 12 dB over the threshold is cut by 9 dB, leaving 3. Ratios of 1 or
    // less give no reduction.
    const float slope = ratio > 1.0f ? 1.0f - 1.0f / ratio : 0.0f;
    const float makeup = dsp::dbToGain (params[4]);
    const float mix = params[5];

    for (int i = 0; i < numSamples; ++i)
    {
        const float l = left[i];
        const float r = right[i];
        // The louder channel sets the level for both, so the stereo balance does not shift.
        const float level = levelDb (std::max (std::abs (l), std::abs (r)));
        blockPeak = std::max (blockPeak, level);
        const float target = targetReduction (level - threshold, slope);
        // reduction counts positive dB, so growing towards a larger target is the attack.
        reduction += (target - reduction) * (reduction < target ? kAttack : kRelease);
        const float gain = reductionGain (reduction) * makeup;
        left[i] = l + mix * (l * gain - l);
        right[i] = r + mix * (r * gain - r);
    }
}

int CompressorFx::meters (float* out) const
{
    out[0] = reduction;
    out[1] = blockPeak;
    return 2;
}

// ---------------------------------------------------------------------------------------------

void MultibandFx::prepare (int blockSize, double rate)
{
    juce::ignoreUnused (blockSize);
    sampleRate = rate;
    reset();
}

void MultibandFx::reset()
{
    for (auto& s : stages)
        s.clearState();
    for (int b = 0; b < 3; ++b)
    {
        peak[b] = 0.0f;
        gainDb[b] = 0.0f;
    }
    // Matches no positive split frequency, so the next process designs the filters again, also
    // after prepare has changed the sample rate.
    lastLowSplit = lastHighSplit = -1.0f;
}

float MultibandFx::targetGain (float level, float above, float upThreshold, float downSlope, float upSlope) noexcept
{
    if (level > above)
        return -downSlope * (level - above);
    // Lifts levels between -66 dB and the lower threshold by 18 dB at most, fading in over the
    // lowest 12 dB. At level -60, threshold -40 and slope 0.5, the 10 dB lift is halved to 5.
    // Anything at or below -66 dB is left alone, so near silence is not raised.
    if (level > -66.0f && level < upThreshold)
    {
        float g = std::min (18.0f, (upThreshold - level) * upSlope);
        const float fadeIn = (level + 66.0f) / 12.0f;
        if (fadeIn < 1.0f)
            g *= fadeIn;
        return g;
    }
    return 0.0f;
}

void MultibandFx::process (float* left, float* right, int numSamples, const float* params, double bpm)
{
    juce::ignoreUnused (bpm);
    const float f1 = params[0];
    // Keeps the splits apart: with f1 at 1000 Hz, a second split of 1200 Hz becomes 1500.
    const float f2 = std::max (params[1], 1.5f * f1);
    if (f1 != lastLowSplit || f2 != lastHighSplit)
    {
        lastLowSplit = f1;
        lastHighSplit = f2;
        for (int k : { 0, 1 })
            dsp::lowPassCoefficients (stages[k], sampleRate, f1, 0.7071);
        for (int k : { 2, 3 })
            dsp::highPassCoefficients (stages[k], sampleRate, f1, 0.7071);
        // Stages 4 to 7 split the upper part at f2; 8 to 11 form the same pair for the low band.
        for (int k : { 4, 5, 8, 9 })
            dsp::lowPassCoefficients (stages[k], sampleRate, f2, 0.7071);
        for (int k : { 6, 7, 10, 11 })
            dsp::highPassCoefficients (stages[k], sampleRate, f2, 0.7071);
    }

    static constexpr float fallMs[3] = { 47.0f, 22.0f, 13.5f };
    static constexpr float peakMs[3] = { 30.0f, 10.0f, 5.0f };
    const float time = std::max (params[3], 0.1f);
    bool anySolo = false;
    for (int b = 0; b < 3; ++b)
        anySolo = anySolo || params[5 + 7 * b + 1] >= 0.5f;

    float kFall[3], kRise[3], decay[3], downSlope[3], upSlope[3], above[3], upThreshold[3], makeup[3];
    bool on[3], audible[3];
    for (int b = 0; b < 3; ++b)
    {
        // Five shared parameters come first, then seven per band, so the third band starts at
        // index 19.
        const float* p = params + 5 + 7 * b;
        kFall[b] = smoothingCoefficient (time * fallMs[b] * 0.001, sampleRate);
        kRise[b] = smoothingCoefficient (time * 282.0 * 0.001, sampleRate);
        decay[b] = std::exp ((float) (-1.0 / (peakMs[b] * 0.001 * sampleRate)));
        downSlope[b] = p[5] > 1.0f ? 1.0f - 1.0f / p[5] : 0.0f;
        upSlope[b] = p[4] > 1.0f ? 1.0f - 1.0f / p[4] : 0.0f;
        above[b] = p[3];
        // Keeping the lift's threshold at or under the cut's stops the two ranges from
        // overlapping.
        upThreshold[b] = std::min (p[3], p[2]);
        // Automatic makeup grows with the ratio: a ratio of 4 adds 7.5 dB to the band's own gain.
        makeup[b] = dsp::dbToGain (10.0f * downSlope[b] + p[6]);
        on[b] = p[0] >= 0.5f;
        audible[b] = ! anySolo || p[1] >= 0.5f;
    }
    const float kFast = smoothingCoefficient (0.001, sampleRate);
    const float outGain = dsp::dbToGain (params[4]);
    const float depth = params[2];

    for (int i = 0; i < numSamples; ++i)
    {
        float band[3][2] {};
        const float in[2] = { left[i], right[i] };
        for (int ch = 0; ch < 2; ++ch)
        {
            auto run = [ch] (dsp::BiquadStage& s, float x) { return ch == 0 ? s.processLeft (x) : s.processRight (x); };
            const float below1 = run (stages[1], run (stages[0], in[ch]));
            const float above1 = run (stages[3], run (stages[2], in[ch]));
            // The low band passes through both halves of the f2 split and sums them. This leaves
            // its level flat but gives it the phase shift the other two bands get there, so the
            // three bands add up without a dip.
            band[0][ch] = run (stages[9], run (stages[8], below1)) + run (stages[11], run (stages[10], below1));
            band[1][ch] = run (stages[5], run (stages[4], above1));
            band[2][ch] = run (stages[7], run (stages[6], above1));
        }

        float dry[2] = { 0.0f, 0.0f };
        float wet[2] = { 0.0f, 0.0f };
        for (int b = 0; b < 3; ++b)
        {
            // The peak jumps up at once and decays exponentially, following the louder channel.
            peak[b] = std::max (peak[b] * decay[b], std::max (std::abs (band[b][0]), std::abs (band[b][1])));
            float target = 0.0f;
            if (peak[b] > 1.0e-6f)
                target = targetGain (20.0f * std::log10 (peak[b]), above[b], upThreshold[b], downSlope[b], upSlope[b]);
            // A rising gain moves slowly. A falling one drops any lift within about 1 ms, then
            // goes on into the cut at the band's own fall time.
            const float k = target >= gainDb[b] ? kRise[b] : (gainDb[b] > 0.0f ? kFast : kFall[b]);
            gainDb[b] += (target - gainDb[b]) * k;

            // Skipped only after the followers have moved, so a muted band's gain is current when
            // it is heard again.
            if (! audible[b])
                continue;
            // A band switched off still sounds, at unity gain and without makeup.
            const float g = on[b] ? gainFromDb (gainDb[b]) * makeup[b] : 1.0f;
            for (int ch = 0; ch < 2; ++ch)
            {
                dry[ch] += band[b][ch];
                wet[ch] += band[b][ch] * g;
            }
        }
        left[i] = (dry[0] + depth * (wet[0] - dry[0])) * outGain;
        right[i] = (dry[1] + depth * (wet[1] - dry[1])) * outGain;
    }
    // Decaying filter and peak values can reach the denormal range in silence, where arithmetic
    // may be much slower.
    dsp::flushStageStates (stages, 12);
    for (auto& p : peak)
        p = dsp::flushDenormal (p);
}

int MultibandFx::meters (float* out) const
{
    // Fills six floats: the three band peaks in dB, then the three gain changes, positive for
    // lift.
    for (int b = 0; b < 3; ++b)
    {
        out[b] = levelDb (peak[b]);
        out[3 + b] = gainDb[b];
    }
    return 6;
}
} // namespace kt
