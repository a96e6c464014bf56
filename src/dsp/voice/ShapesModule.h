#pragma once

#include "core/Module.h"
#include "dsp/voice/SeqModule.h"

namespace kt
{
// Shape sequencer (kind "shapes"): a loop of up to 16 steps, each drawing a shape at its
// own height; "tie" steps stretch the shape before them; the edges can be smoothed.
class ShapesModule : public VoiceModule
{
public:
    enum Shape : int
    {
        off = 0,
        rampDown,
        decay,
        rampUp,
        swell,
        triangle,
        gate,
        sCurve,
        flat,
        tie
    };

    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;
    int currentStep() const override { return stepIndex; }

    // Longest run worked on at once.
    static constexpr int maxStretch = maxVoiceStretch;

private:
    // The steps one shape covers around a step: it starts back steps before, at origin, and spans
    // span steps (ties stretch the shape before them).
    struct Span
    {
        int origin = 0, back = 0, span = 1;
    };
    static Span spanAround (const float* p, int index, int count) noexcept;
    // The edge smoothing's coefficient for a smoothing time of T samples (from the memo while T holds).
    float smoothingFor (double T) noexcept;
    // At most maxStretch samples with held parameters.
    void runStretch (float* out, const float* p, int count, const double* beatAt, VoiceContext& ctx) noexcept;

    double beats = 0.0;
    StepLoop loop;
    float lastOutput = 0.0f;
    int stepIndex = -1;
    double smoothingSamples = -1.0;
    float smoothingCoef = 1.0f;
};
} // namespace kt
