#pragma once

#include "core/Module.h"
#include "patch/TempoDivisions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kt
{
// Position of a tempo-locked loop of steps at one sample.
struct StepClock
{
    int index = 0;        // step playing, 0..n-1
    double inside = 0.0;  // position inside the step, 0..1
    double stepBeats = 0.25;
    double pos = 0.0;     // beats on the timeline
    int count = 1;        // steps in the loop
};

// The step length and count a module's division and steps parameters last gave: they hold still
// through most blocks, so the table look-up and the rounding run only when one moves.
struct StepLoop
{
    float division = std::numeric_limits<float>::quiet_NaN();
    float steps = std::numeric_limits<float>::quiet_NaN();
    double stepBeats = 0.25;
    int count = 1;
    // The step index of the last step number and count placed (a step lasts many samples).
    double placedStep = std::numeric_limits<double>::quiet_NaN();
    int placedCount = 0;
    int placedIndex = 0;
};

// Advances a module's own beat count and places the sample on the loop: the module's
// clock when retrig is on, else the song position. steps is rounded and held to 1..16.
// Inline: the sequencers take it on every sample.
inline StepClock locateStep (double& beats, bool retrig, float division, float steps, const VoiceContext& ctx,
                             StepLoop& loop) noexcept
{
    StepClock c;
    c.pos = retrig ? beats : ctx.beatPosition;
    beats += ctx.beatsPerSample;
    if (! (division == loop.division))
    {
        loop.division = division;
        const int div = std::isfinite (division) ? (int) std::clamp (division, -1.0f, 100.0f) : 0;
        loop.stepBeats = divisionBeats (div);
    }
    if (! (steps == loop.steps))
    {
        loop.steps = steps;
        loop.count = std::isfinite (steps) ? (int) std::clamp (std::lround (std::clamp (steps, -1.0f, 100.0f)), 1L, 16L) : 1;
    }
    c.stepBeats = loop.stepBeats;
    c.count = loop.count;
    if (! std::isfinite (c.pos))
        c.pos = 0.0;
    const double k = std::floor (c.pos / c.stepBeats);
    if (! (k == loop.placedStep && c.count == loop.placedCount))
    {
        const double wrapped = k - (double) c.count * std::floor (k / (double) c.count);
        loop.placedStep = k;
        loop.placedCount = c.count;
        loop.placedIndex = std::clamp ((int) wrapped, 0, c.count - 1);
    }
    c.index = loop.placedIndex;
    c.inside = (c.pos - k * c.stepBeats) / c.stepBeats;
    return c;
}

// Step sequencer (kind "seq"): a loop of up to 16 values, optionally on semitones or a
// scale counted from the played note, with a glide into each step.
class SeqModule : public VoiceModule
{
public:
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;
    int currentStep() const override { return stepIndex; }

private:
    // A step's value on the scale or on semitones, from the memo when it held that value and scale.
    float heldToPitch (float v, const float* p) noexcept;

    double beats = 0.0;
    int stepIndex = -1;
    StepLoop loop;
    // The last two values moved onto a scale (the playing step and the one a glide starts from): the
    // steps hold still, so the search over the scale runs only when one changes.
    struct Quantized
    {
        uint32_t valueBits = 0;
        int scale = -1; // none yet
        float pitch = 0.0f;
    };
    Quantized quantized[2];
    int nextQuantized = 0;
};
} // namespace kt
