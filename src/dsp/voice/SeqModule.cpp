/*
 * Plays a loop of step values against the beat, sliding into a step when glide is on. locateStep
 * turns beats or the song position into a step and a place inside it, and advances beats;
 * heldToPitch then snaps the value to a scale or to semitones. noteOn rewinds beats when retrig is
 * on.
 */
#include "dsp/voice/SeqModule.h"
#include "patch/VoiceParams.h"

#include "dsp/blocks/ScaleQuantizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kt
{
float SeqModule::heldToPitch (float v, const float* p) noexcept
{
    const float scale = p[SeqParam::scale];
    const int scaleIndex = std::isfinite (scale) ? (int) std::clamp (scale, -1.0f, 100.0f) : 0;
    if (scaleIndex > 0)
    {
        uint32_t bits;
        // Matching on bits lets a NaN value find its own entry, which a float comparison would
        // refuse.
        std::memcpy (&bits, &v, sizeof (bits));
        for (const auto& q : quantized)
            if (q.scale == scaleIndex && q.valueBits == bits)
                return q.pitch;
        auto& q = quantized[nextQuantized];
        nextQuantized = 1 - nextQuantized;
        q.valueBits = bits;
        q.scale = scaleIndex;
        q.pitch = quantizeToScale (scaleIndex, v);
        return q.pitch;
    }
    if (p[SeqParam::quantize] >= 0.5f)
        return std::round (12.0f * v) / 12.0f;
    return v;
}

void SeqModule::noteOn (VoiceContext&, const float* p, bool retrigger, bool fresh)
{
    if (p[SeqParam::retrig] >= 0.5f && (retrigger || fresh))
        beats = 0.0;
}

// Inlined into process's loop (the table keeps its own copy for tick's other callers).
[[gnu::always_inline]] inline float SeqModule::tick (const float*, const float* p, VoiceContext& ctx)
{
    const StepClock c = locateStep (beats, p[SeqParam::retrig] >= 0.5f, p[SeqParam::division], p[SeqParam::steps], ctx, loop);
    stepIndex = c.index;

    const float v = heldToPitch (p[SeqParam::step1 + c.index], p);
    const float glide = p[SeqParam::glide];
    // The timeline's first step has nothing before it, so it starts without a glide. With glide
    // 0.25, inside 0.1 gives f = 0.4.
    if (glide > 0.0f && c.pos >= c.stepBeats)
    {
        // Adding count keeps the index from going negative: step 0 of 8 slides from step 7.
        const int prev = (c.index - 1 + c.count) % c.count;
        const float u = heldToPitch (p[SeqParam::step1 + prev], p);
        const float f = (float) (c.inside / glide);
        if (f < 1.0f)
            return u + (v - u) * f;
    }
    return v;
}

void SeqModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                         int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    // The ticks with this class's own tick, inlined rather than called through the table.
    processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
}
} // namespace kt
