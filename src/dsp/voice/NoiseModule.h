#pragma once

#include "dsp/blocks/SignalFunctions.h"
#include "dsp/blocks/Stream48kReader.h"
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
    // The generator's next count numbers as white noise.
    void draw (float* x, int count) noexcept;
    // count samples of colour n at the host's rate: white, pink or brown (any other colour gives
    // white), made at 48 kHz and read at the host's rate where it runs at another.
    void colouredRun (float* x, int count, long n) noexcept;
    // White noise x[0..count) in colour n (pink or brown; any other leaves it white), in place.
    void colourStretch (float* x, int count, long n) noexcept;
    // The colour of a white, pink or brown run, for any colour step.
    static long madeColour (long n) noexcept { return n == 1 || n == 2 ? n : 0; }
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
    // At the rates hosts run at other than 48 kHz, white, pink and brown noise are made at 48 kHz
    // and read at the host's rate: a note's noise is the same waveform in time at every such rate,
    // so that a burst into a string or comb rings its harmonics as it does at 48 kHz (a sequence
    // drawn sample by sample at the host's rate is another burst there, and the string's level
    // moved by half a LU from one rate to the next). Above 48 kHz the band ends where 48 kHz ends.
    dsp::Stream48kReader reader48k;
    bool readAt48k = false;
    dsp::BiquadStage bandFilter;
    double sampleRate = 48000.0;
    double followPhase = 0.0;
    // Pink's poles are those of 48 kHz, where it is made at the rates hosts run at (below them, the
    // quick renders make it at their own rate).
    static constexpr float pinkPole[3] { 0.99765f, 0.963f, 0.57f };
    static constexpr float pinkGain[3] { 0.099046f, 0.2965164f, 1.0526913f };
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
