/*
 * Filters a voice through a four-stage ladder or, for modes 7 and up, through three parallel vowel
 * band-passes. When drive exceeds unity, a second undriven path runs beside the driven one, and
 * compensate scales the driven output to the undriven level. tick handles one sample with any
 * settings; process picks a loop compiled for the first sample's character and response, and that
 * loop falls back to tick for samples that differ. Both routes share the same filter state, drive
 * cache and compensation flag, so switching between them keeps the sound continuous.
 */
#include "dsp/FilterModule.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kt
{
namespace dsp
{
void LadderFilter::update (float cutoff, float resonance) noexcept
{
    const bool moved = cutoff < cachedCutoff || cutoff > cachedCutoff || resonance < cachedResonance
                       || resonance > cachedResonance;
    if (! moved)
        return;
    // Staying below half the sample rate keeps the tangent finite and positive; at 44.1 kHz a
    // cutoff of 20000 is designed as 19845.
    const double f = std::min (0.45 * sampleRate, std::max ((double) cutoff, 10.0));
    const double t = std::tan (3.141592653589793 * f / sampleRate);
    // This is the share of a stage's input that reaches its output within the same sample, between
    // 0 and 1.
    g = (float) (t / (1.0 + t));
    // Full resonance gives 4, the feedback at which a linear four-pole ladder starts to oscillate
    // by itself.
    k = 4.0f * std::clamp (resonance, 0.0f, 1.0f);
    cachedCutoff = cutoff;
    cachedResonance = resonance;
}

template <int C, int T>
inline float LadderFilter::step (float x, float driveGain) noexcept
{
    const float uIn = x * driveGain;
    const float G = g, oneMinusG = 1.0f - G;
    const float G2 = G * G, G4 = G2 * G2;
    // S is the part of the fourth stage's output that comes from stored state alone, so y4 = G4 *
    // u + S. Knowing it beforehand lets each character solve the feedback loop for u without a
    // sample of delay.
    const float S = G2 * G * oneMinusG * s[0] + G2 * oneMinusG * s[1] + G * oneMinusG * s[2] + oneMinusG * s[3];

    float u;
    if constexpr (C == 1)
    {
        const float kc = 0.9f * k;
        // This character clips only the input, and only when driven; its feedback path stays
        // linear.
        const float in = driveGain > 1.0f ? softClip (uIn) : uIn;
        u = (in - kc * S) / (1.0f + kc * G4);
    }
    else if constexpr (C == 2)
    {
        const float ka = 1.05f * k;
        // Here the feedback itself is clipped, so strong resonance is limited inside the loop. The
        // factor 1.4 is divided out again, which leaves small signals near their own level.
        const float fb = softClip (1.4f * S) / 1.4f;
        u = (uIn - ka * fb) / (1.0f + ka * G4);
        // The squared term treats positive and negative swings differently, which adds even
        // harmonics before the clip.
        u = 0.12f * u * u + 1.3f * u;
        u = softClip (u);
    }
    else
    {
        u = softClip ((uIn - k * S) / (1.0f + k * G4));
    }

    const float y1 = s[0] + G * (u - s[0]);
    const float y2 = s[1] + G * (y1 - s[1]);
    const float y3 = s[2] + G * (y2 - s[2]);
    const float y4 = s[3] + G * (y3 - s[3]);
    // Trapezoidal integrator update: the new state is the old one mirrored about the stage output.
    // It must come after all four outputs, which still read the old states.
    s[0] = 2.0f * y1 - s[0];
    s[1] = 2.0f * y2 - s[1];
    s[2] = 2.0f * y3 - s[2];
    s[3] = 2.0f * y4 - s[3];

    // Makes up for the level that feedback takes from the passband. At k = 4 the linear loop
    // passes 1/5 of a constant input, and the factor 3 brings that to 0.6.
    const float comp = 1.0f + 0.5f * k;
    // The responses are mixes of the stage taps. With p for one low-pass stage, a high-pass stage
    // is 1 - p, so the 24 dB high-pass is (1 - p)^4 with weights 1, -4, 6, -4, 1. The band-passes
    // are 2p(1 - p) and its square, and the notch is p^2 + (1 - p)^2.
    if constexpr (T == lowPass12)
        return y2 * comp;
    else if constexpr (T == lowPass24)
        return y4 * comp;
    else if constexpr (T == highPass12)
        return (u - 2.0f * y1 + y2) * comp;
    else if constexpr (T == bandPass12)
        return 2.0f * (y1 - y2) * comp;
    else if constexpr (T == highPass24)
        return (u - 4.0f * y1 + 6.0f * y2 - 4.0f * y3 + y4) * comp;
    else if constexpr (T == bandPass24)
        return 4.0f * (y2 - 2.0f * y3 + y4) * comp;
    else
        return (u - 2.0f * y1 + 2.0f * y2) * comp; // notch
}

template <int C>
float LadderFilter::processAs (int type, float x, float driveGain) noexcept
{
    // Turns the runtime response into a template argument, so step itself carries no response
    // branches.
    switch (type)
    {
        case lowPass12: return step<C, lowPass12> (x, driveGain);
        case lowPass24: return step<C, lowPass24> (x, driveGain);
        case highPass12: return step<C, highPass12> (x, driveGain);
        case bandPass12: return step<C, bandPass12> (x, driveGain);
        case highPass24: return step<C, highPass24> (x, driveGain);
        case bandPass24: return step<C, bandPass24> (x, driveGain);
        default: return step<C, notch> (x, driveGain);
    }
}

float LadderFilter::process (int type, int character, float x, float driveGain) noexcept
{
    switch (character)
    {
        case 1: return processAs<1> (type, x, driveGain); // clean
        case 2: return processAs<2> (type, x, driveGain); // acid
        default: return processAs<0> (type, x, driveGain); // ladder
    }
}
} // namespace dsp

namespace
{
// A band-pass fed at most +-1 stays near +-1; coefficients that jump at audio rate can
// pump its state up without bound, so a band far beyond that starts again from silence.
float runawayGuard (dsp::BiquadStage& band, float y) noexcept
{
    // A NaN fails this comparison too, so it also clears the band and yields silence.
    if (std::abs (y) < 16.0f)
        return y;
    band.clearState();
    return 0.0f;
}

// mode choice ("lp24", "lp12", "hp12", "bp12", "hp24", "bp24", "notch") -> ladder response
constexpr int responseOfMode[7] = { 1, 0, 2, 3, 4, 5, 6 };
} // namespace

void FilterModule::prepare (double sampleRate)
{
    driven.sampleRate = reference.sampleRate = sampleRate;
    formantRate = sampleRate;
    driven.clear();
    reference.clear();
    // One-pole coefficient for an 80 ms time constant, used for both mean-square levels.
    levelCoef = (float) (1.0 - std::exp (-1.0 / (0.08 * sampleRate)));
}

void FilterModule::noteOn (VoiceContext&, const float*, bool, bool fresh)
{
    // Retriggered and legato notes keep the ringing filter state; clearing it under a sounding
    // voice would click.
    if (! fresh)
        return;
    compensating = false;
    msReference = msDriven = 0.0f;
    // Zero makes the next formantTick design its bands before it filters.
    formantCountdown = 0;
    driven.clear();
    reference.clear();
    for (auto& b : formant)
        b.clearState();
}

// Tracks the mean square of both signals and scales the driven one by the root of their ratio:
// 0.04 against 0.16 gives a gain of 0.5. The small constants avoid 0/0 and give unity gain when
// both levels are zero. The clamp limits the correction to between 1/64 and 4.
float FilterModule::compensate (float r, float d) noexcept
{
    msReference += (r * r - msReference) * levelCoef;
    msDriven += (d * d - msDriven) * levelCoef;
    const float gain = std::sqrt ((msReference + 1.0e-12f) / (msDriven + 1.0e-12f));
    return d * std::clamp (gain, 1.0f / 64.0f, 4.0f);
}

float FilterModule::tick (const float* inputs, const float* p, VoiceContext& ctx)
{
    const float x = inputs[0];

    // 1. Cutoff with key tracking.
    float cutoff = p[1];
    // The tracked source counts in octaves: an amount of 1 and a source of 1 double the cutoff.
    // The test spares untracked voices the exponential.
    if (p[4] != 0.0f)
        cutoff *= std::exp2 (p[4] * ctx.sources[1]);
    cutoff = std::clamp (cutoff, 20.0f, 20000.0f);

    // The gain is converted only when the decibel value moves; a NaN compares false both ways and
    // keeps the last gain.
    if (p[3] < lastDriveDb || p[3] > lastDriveDb)
    {
        lastDriveDb = p[3];
        driveGain = dsp::dbToGain (p[3]);
    }

    // 2. Mode, truncated toward zero.
    const float modeValue = p[0];
    // Converting a NaN or an out-of-range float to int is undefined, so the value is tested and
    // clamped first.
    int mode = std::isfinite (modeValue) ? (int) std::clamp (modeValue, -1.0f, 100.0f) : 0;
    if (mode < 0)
        mode = 0;
    if (mode >= 7)
        return formantTick (x, p, cutoff, driveGain);
    const int type = responseOfMode[mode];

    // 3-4. Coefficients and character.
    driven.update (cutoff, p[2]);
    const float characterValue = p[5];
    const int character = std::isfinite (characterValue) ? (int) std::clamp (characterValue, 0.0f, 2.0f) : 0;

    // 5-7. Drive, with the level held where the undriven filter would put it.
    if (driveGain <= 1.0f && ! compensating)
        return driven.process (type, character, x, driveGain);
    compensating = true;
    // Same cutoff and resonance as the driven ladder: take its design instead of computing it again.
    reference.g = driven.g;
    reference.k = driven.k;
    reference.cachedCutoff = driven.cachedCutoff;
    reference.cachedResonance = driven.cachedResonance;
    // The reference has its own stage memory and shares only the coefficients, so it follows the
    // undriven signal.
    const float r = reference.process (type, character, x, 1.0f);
    const float d = driven.process (type, character, x, driveGain);
    return compensate (r, d);
}

float FilterModule::formantTick (float x, const float* p, float cutoff, float gainIn) noexcept
{
    if (--formantCountdown <= 0)
    {
        formantCountdown = 16;
        const dsp::VowelFormants v = dsp::vowelAt (p[6]);
        // Formants move with the square root of cutoff: 1000 leaves them in place and 4000 doubles
        // them. Outside 100 to 10000 the scale is held at the root of 0.1 or of 10.
        float scale = std::sqrt (cutoff / 1000.0f);
        if (cutoff < 100.0f)
            scale = 0.31622776f;
        else if (cutoff > 10000.0f)
            scale = 3.1622777f;
        const float q = 4.0f + 16.0f * std::clamp (p[2], 0.0f, 1.0f);
        for (int i = 0; i < 3; ++i)
        {
            dsp::biquadCoefficients (formant[i], dsp::biquadBandPass, formantRate, (double) (scale * v.freq[i]), q, 0.0);
            formantGain[i] = v.level[i];
        }
    }

    const float in = dsp::softClip (x * gainIn);
    float sum = 0.0f;
    // The left state of each band carries the driven signal and the right state the undriven one,
    // so one set of coefficients serves both paths.
    for (int i = 0; i < 3; ++i)
        sum += formantGain[i] * runawayGuard (formant[i], formant[i].processLeft (in));
    const float out = 2.0f * sum;

    if (gainIn <= 1.0f && ! compensating)
        return out;
    compensating = true;
    const float ref = dsp::softClip (x);
    float refSum = 0.0f;
    for (int i = 0; i < 3; ++i)
        refSum += formantGain[i] * runawayGuard (formant[i], formant[i].processRight (ref));
    return compensate (2.0f * refSum, out);
}

// tick over a stretch for one character and response: samples whose mode or character differ (or
// the formant modes) go through tick itself.
template <int C, int T>
void FilterModule::processLadder (float* out, const float* in, const float* params, int paramStride, int count,
                                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) noexcept
{
    const float key = ctx.sources[1];
    // NaN equals nothing, so the first sample through the ladder path always computes its cutoff.
    float lastBase = std::numeric_limits<float>::quiet_NaN(), lastTrack = 0.0f, cutoff = 20.0f;
    for (int j = 0; j < count; ++j)
    {
        const float* p = params + (size_t) j * (size_t) paramStride;
        ctx.pitch = pitchAt[j];
        ctx.beatPosition = beatAt[j];
        const float x = 0.0f + in[j];

        const float modeValue = p[0];
        int mode = std::isfinite (modeValue) ? (int) std::clamp (modeValue, -1.0f, 100.0f) : 0;
        if (mode < 0)
            mode = 0;
        const float characterValue = p[5];
        const int character = std::isfinite (characterValue) ? (int) std::clamp (characterValue, 0.0f, 2.0f) : 0;
        // Checked per sample because modulation may change mode or character within the stretch.
        // tick continues on the same ladders, so the state carries over.
        if (mode >= 7 || responseOfMode[mode] != T || character != C)
        {
            out[j] = FilterModule::tick (&x, p, ctx);
            continue;
        }

        // The key-tracked cutoff of the previous sample serves again while its inputs stay put.
        if (! (p[1] == lastBase && p[4] == lastTrack))
        {
            lastBase = p[1];
            lastTrack = p[4];
            float c = p[1];
            if (p[4] != 0.0f)
                c *= std::exp2 (p[4] * key);
            cutoff = std::clamp (c, 20.0f, 20000.0f);
        }

        if (p[3] < lastDriveDb || p[3] > lastDriveDb)
        {
            lastDriveDb = p[3];
            driveGain = dsp::dbToGain (p[3]);
        }

        driven.update (cutoff, p[2]);
        if (driveGain <= 1.0f && ! compensating)
        {
            out[j] = driven.step<C, T> (x, driveGain);
            continue;
        }
        compensating = true;
        reference.g = driven.g;
        reference.k = driven.k;
        reference.cachedCutoff = driven.cachedCutoff;
        reference.cachedResonance = driven.cachedResonance;
        const float r = reference.step<C, T> (x, 1.0f);
        const float d = driven.step<C, T> (x, driveGain);
        out[j] = compensate (r, d);
    }
}


void FilterModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                            int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    if (numInputs < 1 || count <= 0)
    {
        processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
        return;
    }
    float local[maxModuleParams];
    const float* p = params;
    if (paramStride == 0)
    {
        // With a stride of 0 one set of values serves the whole block. The copy reads
        // maxModuleParams floats, so the caller's array must be at least that long.
        for (int k = 0; k < maxModuleParams; ++k)
            local[k] = params[k];
        p = local;
    }
    // Response and character of the first sample pick the loop.
    const float modeValue = p[0];
    int mode = std::isfinite (modeValue) ? (int) std::clamp (modeValue, -1.0f, 100.0f) : 0;
    if (mode < 0)
        mode = 0;
    if (mode >= 7)
    {
        processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
        return;
    }
    const float characterValue = p[5];
    const int character = std::isfinite (characterValue) ? (int) std::clamp (characterValue, 0.0f, 2.0f) : 0;

    using Run = void (FilterModule::*) (float*, const float*, const float*, int, int, const double*, const double*,
                                        VoiceContext&) noexcept;
    // Rows are characters and columns are responses, in the order of the Response enum. Mode 0
    // maps to response 1, so with character 2 it runs processLadder<2, 1>.
    static constexpr Run runs[3][7] {
        { &FilterModule::processLadder<0, 0>, &FilterModule::processLadder<0, 1>, &FilterModule::processLadder<0, 2>,
          &FilterModule::processLadder<0, 3>, &FilterModule::processLadder<0, 4>, &FilterModule::processLadder<0, 5>,
          &FilterModule::processLadder<0, 6> },
        { &FilterModule::processLadder<1, 0>, &FilterModule::processLadder<1, 1>, &FilterModule::processLadder<1, 2>,
          &FilterModule::processLadder<1, 3>, &FilterModule::processLadder<1, 4>, &FilterModule::processLadder<1, 5>,
          &FilterModule::processLadder<1, 6> },
        { &FilterModule::processLadder<2, 0>, &FilterModule::processLadder<2, 1>, &FilterModule::processLadder<2, 2>,
          &FilterModule::processLadder<2, 3>, &FilterModule::processLadder<2, 4>, &FilterModule::processLadder<2, 5>,
          &FilterModule::processLadder<2, 6> }
    };
    (this->*runs[character][responseOfMode[mode]]) (out, inputs[0], p, paramStride, count, pitchAt, beatAt, ctx);
}
} // namespace kt
