#pragma once

#include "core/Module.h"
#include "patch/VoiceParams.h"
#include "patch/TempoDivisions.h"

#include <algorithm>
#include <cmath>

namespace kt
{
namespace dsp
{
// Beats of the tempo division a choice value names (truncated; out-of-table values clamp).
inline double tempoDivisionBeats (float value) noexcept
{
    if (! std::isfinite (value))
        return divisionBeats (value > 0.0f ? 16 : 0);
    return divisionBeats ((int) std::clamp (value, -1.0f, 1000.0f));
}
} // namespace dsp

class LfoModule : public VoiceModule
{
public:

    void prepare (double sampleRate) override;
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;
    // LFOs of several voices whose parameters hold still: the ones at the same point of the same wave
    // (voices struck together) run once and share the samples.
    int processTogether (const ProcessCall* calls, int count) noexcept override;
    // Its joint path runs every voice's own call (voices alike share one): a leading voice runs its
    // stretch whole.
    bool joinsUnequalCounts() const noexcept override { return true; }
    void displayValues (float& a, float& b) const override;

    double currentPhase() const noexcept { return phase; }

private:
    void seed (const VoiceContext& ctx) noexcept;
    // True when a stretch with these parameters (held still) gives both LFOs the same samples, phase,
    // cycle count and fade (their random generators may differ unless the shape reads them).
    bool runsAlike (const LfoModule& other, const float* params, const float* otherParams, double beatsPerSample,
                    double otherBeatsPerSample) const noexcept;
    void runStill (float* out, const float* params, int count, double beatsPerSample) noexcept;
    template <int shapeIndex>
    void runShape (float* out, int count, double increment, bool unipolar, bool fading, float fadeStep) noexcept;

    double sampleRate = 48000.0;
    double cyclesSinceStart = 0.0;
    double phaseOffset = 0.0;
    double phase = 0.0;
    float randomLevel = 0.0f;
    float previousRandomLevel = 0.0f;
    uint32_t rngState = 1359758873u;
    float fadeIn = 0.0f;
    int wrapsInLastRun = 0; // cycles completed by the last runStill
};
} // namespace kt
