/*
 * Produces one modulation value per sample for a voice. A note-on places the phase and the random
 * state, and tick reads the waveform at the current phase before it advances it, so the first
 * value belongs to the start phase. The phase, the fade and the count of elapsed cycles are
 * separate, which lets a note restart the fade while the wave runs on.
 */
#include "dsp/LfoModule.h"

#include <cmath>

namespace kt
{
namespace
{
constexpr double pi = 3.141592653589793;

// A non-zero state never becomes zero here. seed leaves rngState non-zero, so tick can step it
// without the zero check.
inline uint32_t xorshift32 (uint32_t v) noexcept
{
    v ^= v << 13;
    v ^= v >> 17;
    v ^= v << 5;
    return v;
}

// The generator step used for seeding: a zero state would stay at zero, so it maps to a fixed value.
inline uint32_t seedStep (uint32_t v) noexcept { return v == 0 ? 1359758873u : xorshift32 (v); }

inline float levelOf (uint32_t v) noexcept { return (float) (int32_t) v * 4.656612873077393e-10f; }

inline double fracOf (double v) noexcept { return v - std::floor (v); }
} // namespace

void LfoModule::prepare (double rate)
{
    sampleRate = rate;
}

void LfoModule::seed (const VoiceContext& ctx) noexcept
{
    const uint32_t s = ctx.seed * 2246822519u + (uint32_t) (ctx.moduleIndex + 1) * 977u;
    rngState = seedStep (s);
    randomLevel = levelOf (rngState);
    // The random glide needs a start level in its first cycle. It comes from a second seed, so
    // rngState keeps its own sequence.
    previousRandomLevel = levelOf (seedStep (s ^ 1540483477u));
}

void LfoModule::noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh)
{
    if (params[pRetrig] >= 0.5f)
    {
        if (! (retrigger || fresh))
            return;
        seed (ctx);
        phase = fracOf ((double) params[pPhase]);
        fadeIn = 0.0f;
        cyclesSinceStart = 0.0;
        return;
    }
    if (fresh)
    {
        seed (ctx);
        double cycles;
        // Both branches count the cycles since song start. Without sync, beats become samples,
        // then seconds: beat 8 at 120 bpm is 4 s, and 0.3 Hz gives 1.2 cycles, so phase 0.2.
        if (params[pSync] >= 0.5f)
            cycles = ctx.beatPosition / dsp::tempoDivisionBeats (params[pDivision]);
        else
            cycles = ctx.beatPosition / std::max (ctx.beatsPerSample, 1.0e-9) / sampleRate * (double) params[pRate];
        phase = fracOf ((double) params[pPhase] + cycles);
        if (! std::isfinite (phase))
            phase = 0.0;
        fadeIn = 0.0f;
        cyclesSinceStart = 0.0;
    }
    else if (retrigger)
    {
        fadeIn = 0.0f;
        cyclesSinceStart = 0.0;
    }
}

float LfoModule::tick (const float*, const float* params, VoiceContext& ctx)
{
    const float shapeValue = params[pShape];
    // The clamp comes before the cast because converting an out-of-range float to int is
    // undefined.
    int shapeIndex = std::isnan (shapeValue) ? 0 : (shapeValue < 0.0f ? 0 : (shapeValue > 6.0f ? 6 : (int) shapeValue));
    const double p = phase;
    float value;
    switch (shapeIndex)
    {
        case 1: value = (float) (p < 0.25 ? 4.0 * p : (p < 0.75 ? 2.0 - 4.0 * p : 4.0 * p - 4.0)); break;
        case 2: value = (float) (2.0 * p - 1.0); break;
        case 3: value = (float) (1.0 - 2.0 * p); break;
        case 4: value = p < 0.5 ? 1.0f : -1.0f; break;
        case 5: value = randomLevel; break;
        case 6:
            value = previousRandomLevel
                    + (randomLevel - previousRandomLevel) * (float) (0.5 - 0.5 * std::cos (pi * p));
            break;
        default: value = (float) std::sin (2.0 * pi * p); break;
    }

    phaseOffset = params[pPhase];

    const double increment = params[pSync] >= 0.5f
                                 ? ctx.beatsPerSample / dsp::tempoDivisionBeats (params[pDivision])
                                 : (double) params[pRate] / sampleRate;
    phase += increment;
    if (phase >= 1.0)
    {
        phase -= std::floor (phase);
        // The old target becomes the start of the next glide, so shape 6 is continuous across the
        // wrap.
        previousRandomLevel = randomLevel;
        rngState = xorshift32 (rngState);
        randomLevel = levelOf (rngState);
    }
    cyclesSinceStart += increment;

    // This precedes the fade, so a unipolar wave also fades in from 0, not from 0.5.
    if (params[pUnipolar] >= 0.5f)
        value = 0.5f * value + 0.5f;

    const float fadeMs = params[pFadeIn];
    if (fadeMs > 0.0f && fadeIn < 1.0f)
    {
        // 10 ms at 48 kHz adds 1/480 per sample.
        fadeIn += (float) (1000.0 / ((double) fadeMs * sampleRate));
        if (fadeIn < 1.0f)
            value *= fadeIn;
        else
            fadeIn = 1.0f;
    }
    return value;
}

void LfoModule::displayValues (float& a, float& b) const
{
    // f is the part of the phase explained by neither the offset nor the elapsed cycles. Rounding
    // can turn 0 into almost 1, hence the snap below.
    double f = fracOf (fracOf (phase - phaseOffset) - fracOf (cyclesSinceStart));
    if (f > 0.9999)
        f = 0.0;
    a = (float) (cyclesSinceStart + f);
    b = fadeIn;
}

void LfoModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                         int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
}
} // namespace kt
