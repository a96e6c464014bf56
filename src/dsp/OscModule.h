#pragma once

#include "engine/Module.h"

namespace kt
{
namespace dsp
{
// Pitch, unison detune and stereo placement shared by the two oscillators.
// Every derived value is recomputed only when the value it comes from changes.
struct UnisonVoicing
{
    static constexpr int maxCopies = 7;

    float cachedUnison = -1.0f;
    float cachedDetune = -1.0f;
    float cachedSpread = -1.0f;
    double cachedNote = -1.0e9;
    double increment = 0.0;
    int count = 1;
    int detuneCount = -1;
    int panCount = -1;
    int panChannel = -2;
    double detuneRatio[maxCopies] {};
    float panGain[maxCopies] {};

    // Copy count, increment, detune ratios and pan gains for one sample.
    void update (double sampleRate, const VoiceContext& ctx, float unison, float track, float octave, float semi,
                 float fine, float pitchOffset, float detune, float spread) noexcept;
};

// Start phases of the unison copies at a note-on; returns true when the phases were set.
// freeSalt is the constant added to the mixed seed of a free-running start.
bool startPhases (double* phases, const VoiceContext& ctx, float phaseMode, float startPhase, bool retrigger,
                  bool fresh, uint32_t freeSalt) noexcept;

// Band-limited step and slope-change corrections (two-sample polynomials).
double polyBlep (double x, double dt) noexcept;
double polyBlamp (double x, double dt) noexcept;
} // namespace dsp

class OscModule : public VoiceModule
{
public:
    enum Param
    {
        pWave = 0,
        pPw,
        pOctave,
        pSemi,
        pFine,
        pPitch,
        pLevel,
        pUnison,
        pDetune,
        pFmDepth,
        pTrack,
        pPhase,
        pStartPhase,
        pSpread
    };
    enum Input
    {
        inFm = 0,
        inSync = 1
    };

    void prepare (double sampleRate) override;
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;

    // The band-limited waveform (0 saw, 1 square, 2 triangle, 3 sine) at a phase for an increment.
    static double shape (int wave, double phase, double dt, double pw) noexcept;
    // The same waveform without band-limiting.
    static double naive (int wave, double phase, double pw) noexcept;

private:
    template <int W>
    float tickPlain (double pw) noexcept;

    struct Copy
    {
        double phase = 0.0;
        float syncCarry = 0.0f;
    };

    double sampleRate = 48000.0;
    Copy copies[dsp::UnisonVoicing::maxCopies] {};
    dsp::UnisonVoicing voicing;
    float lastSync = 0.0f;
};
} // namespace kt
