#pragma once

#include "dsp/blocks/SignalFunctions.h"
#include "core/Module.h"
#include "patch/SourceParams.h"

#include <limits>

namespace kt
{
class NoiseModule : public VoiceModule
{
public:

    void prepare (double sampleRate) override;
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;

    // Longest run worked on at once.
    static constexpr int maxStretch = maxVoiceStretch;

private:
    float nextWhite() noexcept;
    // White noise held to the band of 48 kHz (at a high rate), at the density it has there.
    float smoothed (float white) noexcept;
    // The colour step of a colour value (from the memo while the value holds).
    long colorStepOf (float colorValue) noexcept;
    // The band-pass design for the parameters of this sample (designed again only when they moved).
    void designBand (const float* params, const VoiceContext& ctx) noexcept;
    // The follow pulse's frequency at a pitch (from the memo while the pitch holds).
    float followHzAt (double pitch) noexcept;
    // At most maxStretch samples in which the colour holds still and is not crackle.
    void runStretch (float* out, const float* params, int paramStride, int count, const double* pitchAt,
                     const VoiceContext& ctx) noexcept;
    // The follow pulse and the level over a run of coloured samples x (x and out may be the same).
    void followAndLevel (float* out, const float* x, const float* params, int paramStride, int count,
                         const double* pitchAt, const VoiceContext& ctx) noexcept;

    uint32_t rng = 0x9E3779B9u;
    // Above 48 kHz the white noise keeps to the band it has at 48 kHz: a sixth-order Butterworth
    // low-pass, flat to 16 kHz and down 0.7 dB at 20 kHz, so that noise sounds as bright (and as
    // loud) at 96 kHz as at 48 kHz.
    dsp::BiquadStage smoothing[3];
    dsp::BiquadStage bandFilter;
    double sampleRate = 48000.0;
    double followPhase = 0.0;
    bool highRate = false;
    float whiteGain = 1.0f; // sqrt (rate / 48 kHz) at a host's rate: white noise of the power per hertz of 48 kHz
    float pinkPole[3] { 0.99765f, 0.963f, 0.57f };
    float pinkGain[3] { 0.099046f, 0.2965164f, 1.0526913f };
    float pinkState[3] {};
    float brownLeak = 0.997f, brownGain = 0.05f, brownState = 0.0f;
    float crackleState = 0.0f, crackleDecay = 0.9f;
    float bandGain = 1.0f;
    int bandCountdown = 0;
    // What the band-pass design was last made from; the design every 16 samples is skipped while
    // they hold (it would write the same coefficients).
    float bandTone = std::numeric_limits<float>::quiet_NaN();
    float bandKeytrack = 0.0f, bandWidth = 0.0f, bandKey = 0.0f;
    // The colour step and the follow frequency of the last values they came from: both hold still
    // through most blocks, so the rounding and the exponential are taken only when they move.
    float lastColor = std::numeric_limits<float>::quiet_NaN();
    long colorStep = 0;
    double lastFollowPitch = std::numeric_limits<double>::quiet_NaN();
    float followHz = 0.0f;
};
} // namespace kt
