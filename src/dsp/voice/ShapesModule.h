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
    int currentStep() const override { return stepIndex; }

private:
    double beats = 0.0;
    StepLoop loop;
    float lastOutput = 0.0f;
    int stepIndex = -1;
    double smoothingSamples = -1.0;
    float smoothingCoef = 1.0f;
};
} // namespace kt
