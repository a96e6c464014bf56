#pragma once

#include "core/Module.h"
#include "patch/VoiceParams.h"

#include <cmath>

namespace kt
{
namespace dsp
{
// The segment curve of the envelope and the ramp: maps 0 to 0 and 1 to 1,
// bending toward a fast start for positive amounts and a slow start for negative ones.
struct SegmentCurve
{
    float curveK = 0.0f;
    float curveNorm = 1.0f;
    bool linear = true;

    void set (float curve) noexcept;
    float shaped (float t) const noexcept { return linear ? t : curveNorm * (1.0f - std::exp (-curveK * t)); }
};

// True when two values differ; a NaN never counts as a change.
inline bool valueChanged (float a, float b) noexcept { return a < b || a > b; }
} // namespace dsp

class EnvModule : public VoiceModule
{
public:
    enum Stage
    {
        idle = 0,
        attackStage,
        decayStage,
        sustainStage,
        releaseStage
    };

    void prepare (double sampleRate) override;
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    void noteOff() override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;
    // Envelopes of several voices whose parameters hold still: the ones in exactly the same state
    // with the same parameters (voices struck together) run once and share the result.
    int processTogether (const ProcessCall* calls, int count) noexcept override;
    // Its joint path runs every voice's own call (voices alike share one): a leading voice runs its
    // stretch whole.
    bool joinsUnequalCounts() const noexcept override { return true; }
    bool isActive() const override { return stage != idle; }
    bool staysActiveFor (const float* params, int count) const noexcept override;
    void displayValues (float& a, float& b) const override;

private:
    // True when a time, the sustain or the curve differs from the shape last derived (a NaN never counts).
    bool shapeMoved (const float* params) const noexcept;
    void deriveShape (const float* params) noexcept;
    float stepFor (float lengthMs) const noexcept;
    float advance (const float* params, float step) noexcept;
    template <int running>
    int runSegment (float* out, int j, int count, float step) noexcept;
    void runStill (float* out, const float* params, int count) noexcept;
    void runRows (float* out, const float* params, int paramStride, int count) noexcept;
    // True when a stretch with these parameters (held still) gives the same samples and leaves the same
    // state for both envelopes.
    bool runsAlike (const EnvModule& other, const float* params, const float* otherParams) const noexcept;

    float attack = -1.0f, decay = -1.0f, sustain = -1.0f, release = -1.0f, curve = -1.0f;
    dsp::SegmentCurve shape;
    int stage = idle;
    float level = 0.0f;
    float startLevel = 0.0f;
    float segmentPos = 0.0f;
    float samplesPerMs = 48.0f;
    float velocityGain = 1.0f;
    float msPerSample = 1000.0f / 48000.0f;
    float msSinceStart = 0.0f;
    float msSinceRelease = -1.0f;
    bool shapeDerived = false; // false until the shape was first worked out from a curve
};
} // namespace kt
