#include "dsp/effects/PhaserFx.h"
#include "patch/EffectParams.h"

#include "core/Lanes.h"
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <cmath>

namespace kt
{
void PhaserFx::prepare (int blockSize, double rate)
{
    juce::ignoreUnused (blockSize);
    sampleRate = rate;
    kc = 1.0 - std::exp (-8.0 / (0.030 * sampleRate));
    piOverRate = (float) (juce::MathConstants<double>::pi / sampleRate);
    voicedOverRate = 48000.0 / sampleRate;
    k20 = (float) (1.0 - std::exp (-1.0 / (0.02 * sampleRate)));
    level.prepare (sampleRate);
    lfo.cachedRate = -1.0f;
    clearRunningState();
}

void PhaserFx::clearRunningState() noexcept
{
    level.clear();
    controlCounter = 0;
    for (auto& channel : state)
        std::fill (std::begin (channel), std::end (channel), 0.0f);
    for (auto& channel : referenceState)
        std::fill (std::begin (channel), std::end (channel), 0.0f);
    firstBlock = true;
    coefficientsReady = false;
    lfo.restart();
}

void PhaserFx::reset()
{
    clearRunningState();
}

namespace
{
// Four float lanes; each operation works lane by lane with plain IEEE single arithmetic.
using Lanes = simd::Vec4f;
} // namespace

template <int active>
void PhaserFx::run (float* left, float* right, int numSamples) noexcept
{
    constexpr int stages = stageTable[active - 1];
    const float kControl = (float) kc;

    // Running state in locals, written back after the loop. The two channels share vectors:
    // lane 0 left, lane 1 right, lanes 2-3 the level match's reference cascade of the left and the
    // right (see below); every lane does the scalar arithmetic of its channel.
    Lanes st[maxStages];
    for (int s = 0; s < stages; ++s)
        st[s] = Lanes { state[0][s], state[1][s], referenceState[0][s], referenceState[1][s] };
    float weight[groupCount];
    float weightTarget[groupCount];
    bool weightsSettled = true;
    for (int k = 0; k < groupCount; ++k)
    {
        weight[k] = tapWeight[k];
        weightTarget[k] = k == stageIndex ? 1.0f : 0.0f;
        weightsSettled = weightsSettled && weight[k] == weightTarget[k] && ! std::signbit (weight[k]);
    }
    float fb = feedback, mx = mix;
    const float fbTarget = targetFeedback, mixTarget = targetMix;
    float aL = coef[0], aR = coef[1];
    float stepL = coefStep[0], stepR = coefStep[1];
    int counter = controlCounter;
    // Feedback and mix sitting on their targets, bit for bit, stay there: snapping them is a no-op.
    const bool smoothingSettled = std::bit_cast<uint32_t> (fb) == std::bit_cast<uint32_t> (fbTarget)
                                  && std::bit_cast<uint32_t> (mx) == std::bit_cast<uint32_t> (mixTarget);

    // In chunks: the input levels, then the cascade sample by sample, then the level match (its
    // followers sample by sample, its gains several at a time), each pass making the sample loop's
    // operations.
    constexpr int chunk = 64;
    float levelIn[chunk];
    alignas (16) float referenceWet[2 * chunk];
    for (int from = 0; from < numSamples; from += chunk)
    {
        const int n = std::min (chunk, numSamples - from);
        float* const l = left + from;
        float* const r = right + from;
        for (int i = 0; i < n; ++i)
            levelIn[i] = l[i] * l[i] + r[i] * r[i] + 1.0e-18f;
        const auto shares = dsp::MixShares::of (mx);

        for (int i = 0; i < n; ++i)
        {
            if (counter == 0)
            {
                coef[0] = aL;
                coef[1] = aR;
                dsp::snapSmooth (depth, targetDepth, kControl);
                dsp::snapSmooth (logCentre, targetLogCentre, kControl);
                lfo.rotate();
                const float mod[2] = { (float) lfo.sn, (float) lfo.cs };
                for (int ch = 0; ch < 2; ++ch)
                {
                    const float f = std::clamp (std::exp2 (depth * 2.5f * mod[ch] + logCentre), 10.0f, 19000.0f);
                    const float a = stageCoefficient (f);
                    if (coefficientsReady)
                    {
                        coefStep[ch] = (a - coef[ch]) * 0.125f;
                    }
                    else
                    {
                        coef[ch] = a;
                        coefStep[ch] = 0.0f;
                    }
                }
                aL = coef[0];
                aR = coef[1];
                stepL = coefStep[0];
                stepR = coefStep[1];
                coefficientsReady = true;
                counter = 7;
            }
            else
            {
                --counter;
            }

            if (! smoothingSettled)
            {
                dsp::snapSmooth (fb, fbTarget, k20);
                dsp::snapSmooth (mx, mixTarget, k20);
            }
            // A weight that sits on its target stays there: snapping it is a no-op.
            if (! weightsSettled)
                for (int k = 0; k < groupCount; ++k)
                    dsp::snapSmooth (weight[k], weightTarget[k], k20);

            aL += stepL;
            aR += stepR;

            // Both channels run side by side: their all-pass chains are independent.
            const Lanes in { l[i], r[i], 0.0f, 0.0f };

            // Response of the cascade to its input: tap = A * x + B, B in lanes 0-1 of sum (lanes 2-3,
            // the reference's, are not used), A (the product of the coefficients) in lanes 0-1 of
            // sumA, multiplied out on a chain of its own.
            const Lanes aa { aL, aR, aL, aR };
            Lanes acc { 0.0f, 0.0f, 0.0f, 0.0f };
            Lanes product { 1.0f, 1.0f, 1.0f, 1.0f };
            Lanes sum { 0.0f, 0.0f, 0.0f, 0.0f };
            Lanes sumA { 0.0f, 0.0f, 0.0f, 0.0f };
            {
                int s = 0;
#pragma GCC unroll 4
                for (int j = 0; j < active; ++j)
                {
#pragma GCC unroll 12
                    for (; s < stageTable[j]; ++s)
                    {
                        acc = acc * aa + st[s];
                        product = product * aa;
                    }
                    sum += weight[j] * acc;
                    sumA += weight[j] * product;
                }
            }

            // Lanes 2-3 of x carry the input itself into the reference cascade: the same stages and
            // taps without the feedback.
            const Lanes inOffset = in + 1.0e-18f;
            Lanes x = (inOffset + fb * sum) / (1.0f - fb * sumA);
            x = __builtin_shufflevector (x, inOffset, 0, 1, 4, 5);
            Lanes tap { 0.0f, 0.0f, 0.0f, 0.0f };
            {
                int s = 0;
#pragma GCC unroll 4
                for (int j = 0; j < active; ++j)
                {
#pragma GCC unroll 12
                    for (; s < stageTable[j]; ++s)
                    {
                        const Lanes y = st[s] + aa * x;
                        st[s] = x - aa * y;
                        x = y;
                    }
                    tap += weight[j] * x;
                }
            }
            const Lanes out = in + mx * (tap - in);
            l[i] = out[0];
            r[i] = out[1];
            // Lanes 2-3, the reference cascade's taps, left and right side by side.
            const Lanes reference = __builtin_shufflevector (tap, tap, 2, 3, 2, 3);
            std::memcpy (referenceWet + 2 * i, &reference, 2 * sizeof (float));
        }

        // The level match holds the output to the input as the wet carries it: the cascade spreads
        // an input over time, the low end most (at 48 kHz a stage turning at f delays 0 Hz by
        // 48000 / (pi f) samples, 19 for a turn at 800 Hz, 76 at 200 Hz, twelve times that through
        // twelve stages), so against the present input a wet output lags at each onset and the gain
        // ran up to lift hits by 6 to 11 dB. The same stages without the feedback pass every frequency at unit gain
        // with the wet's delays: on a sustained sound its power is the input's, and the level match
        // makes up the notches and the feedback's colour as before. Dry and wet add their shares as
        // MixShares says. With no wet the reference is the present input, as it always was.
        if (shares.wet > 0.0f)
            for (int i = 0; i < n; ++i)
                levelIn[i] = shares.dry * levelIn[i]
                             + shares.wet * (referenceWet[2 * i] * referenceWet[2 * i] + referenceWet[2 * i + 1] * referenceWet[2 * i + 1] + 1.0e-18f);
        level.applyGains (levelIn, l, r, n, 1.0e-18f);
    }

    for (int s = 0; s < stages; ++s)
    {
        state[0][s] = st[s][0];
        state[1][s] = st[s][1];
        referenceState[0][s] = st[s][2];
        referenceState[1][s] = st[s][3];
    }
    for (int k = 0; k < groupCount; ++k)
        tapWeight[k] = weight[k];
    feedback = fb;
    mix = mx;
    coef[0] = aL;
    coef[1] = aR;
    controlCounter = counter;
}

float PhaserFx::coefficientNow (int channel) const noexcept
{
    const float mod = channel == 0 ? (float) lfo.sn : (float) lfo.cs;
    const float f = std::clamp (std::exp2 (depth * 2.5f * mod + logCentre), 10.0f, 19000.0f);
    return stageCoefficient (f);
}

float PhaserFx::stageCoefficient (float hz) const noexcept
{
    // The map k = pi f / rate bends a stage's 90-degree point down the more the nearer f comes to
    // the rate's Nyquist frequency: a centre of 8 kHz turned at 7.27 kHz at 44.1 kHz, 7.37 at 48 and
    // 7.82 at 96, and the notches moved with the rate. The bank was voiced at 48 kHz, so every
    // other rate turns where 48 kHz does (short of its own Nyquist frequency).
    float k = hz * piOverRate;
    if (voicedOverRate != 1.0)
    {
        const double turn = 2.0 * std::atan ((double) hz * juce::MathConstants<double>::pi / 48000.0) * voicedOverRate;
        k = (float) std::tan (0.5 * std::min (turn, 0.98 * juce::MathConstants<double>::pi));
    }
    return (k - 1.0f) / (k + 1.0f);
}

void PhaserFx::skip (int numSamples) noexcept
{
    // The control steps of run without the audio: every 8 samples the oscillator turns and each
    // coefficient starts a ramp towards where it points, so that the next block starts where it would.
    const float kControl = (float) kc;
    float a[2] = { coef[0], coef[1] };
    int counter = controlCounter;
    for (int i = 0; i < numSamples; ++i)
    {
        if (counter == 0)
        {
            coef[0] = a[0];
            coef[1] = a[1];
            dsp::snapSmooth (depth, targetDepth, kControl);
            dsp::snapSmooth (logCentre, targetLogCentre, kControl);
            lfo.rotate();
            for (int ch = 0; ch < 2; ++ch)
            {
                const float target = coefficientNow (ch);
                if (coefficientsReady)
                {
                    coefStep[ch] = (target - coef[ch]) * 0.125f;
                }
                else
                {
                    coef[ch] = target;
                    coefStep[ch] = 0.0f;
                }
                a[ch] = coef[ch];
            }
            coefficientsReady = true;
            counter = 7;
        }
        else
        {
            --counter;
        }
        a[0] += coefStep[0];
        a[1] += coefStep[1];
    }
    coef[0] = a[0];
    coef[1] = a[1];
    controlCounter = counter;
    lfo.renormalise();
}

void PhaserFx::process (float* left, float* right, int numSamples, const float* params, double bpm)
{
    stageIndex = dsp::roundedIndex (params[PhaserParam::stages], 0, groupCount - 1);
    const int stageCount = stageTable[stageIndex];
    const int groups = stageIndex + 1;

    float rate = params[PhaserParam::sync] >= 0.5f ? (float) dsp::syncedRateHz (bpm, params[PhaserParam::division]) : params[PhaserParam::rate];
    rate = dsp::clampValue (rate, 0.0f, 50.0f);
    lfo.setRate (rate, 2.0 * juce::MathConstants<double>::pi * 8.0 / sampleRate);

    targetDepth = dsp::clampValue (params[PhaserParam::depth], 0.0f, 1.0f);
    targetLogCentre = std::log2 (dsp::clampValue (params[PhaserParam::centre], 10.0f, 19000.0f));
    targetFeedback = dsp::clampValue (params[PhaserParam::feedback], -0.95f, 0.95f);
    targetMix = dsp::clampValue (params[PhaserParam::mix], 0.0f, 1.0f);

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
            state[0][s] = state[1][s] = referenceState[0][s] = referenceState[1][s] = 0.0f;
        activeGroups = groups;
    }

    switch (activeGroups)
    {
        case 1: run<1> (left, right, numSamples); break;
        case 2: run<2> (left, right, numSamples); break;
        case 3: run<3> (left, right, numSamples); break;
        default: run<4> (left, right, numSamples); break;
    }

    while (activeGroups > groups && tapWeight[activeGroups - 1] <= 0.0f)
        --activeGroups;
    lfo.renormalise();

    float sum = level.energyOut;
    for (const auto& channel : state)
        for (float v : channel)
            sum += v;
    for (const auto& channel : referenceState)
        for (float v : channel)
            sum += v;
    if (! std::isfinite (sum))
    {
        for (auto& channel : state)
            std::fill (std::begin (channel), std::end (channel), 0.0f);
        for (auto& channel : referenceState)
            std::fill (std::begin (channel), std::end (channel), 0.0f);
        level.clear();
        coefficientsReady = false;
    }
}
} // namespace kt
