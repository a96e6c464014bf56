#pragma once

#include "engine/Module.h"

#include <algorithm>
#include <cmath>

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
    double copyIncrement[maxCopies] {}; // min (increment * detuneRatio, 0.45) of each copy
    float panGain[maxCopies] {};

    // Copy count, increment, detune ratios and pan gains for one sample.
    void update (double sampleRate, const VoiceContext& ctx, float unison, float track, float octave, float semi,
                 float fine, float pitchOffset, float detune, float spread) noexcept;
};

// Inline: it runs for every oscillator on every sample, and mostly finds nothing changed.
inline void UnisonVoicing::update (double sampleRate, const VoiceContext& ctx, float unison, float track, float octave,
                            float semi, float fine, float pitchOffset, float detune, float spread) noexcept
{
    if (! (unison == cachedUnison))
    {
        long n = std::isnan (unison) ? 1L : std::lroundf (unison);
        count = (int) std::clamp (n, 1L, (long) maxCopies);
        cachedUnison = unison;
    }

    const double key = track >= 0.5f ? ctx.pitch + ctx.bendSemitones : 60.0;
    const double note = (double) std::roundf (octave) * 12.0 + key + (double) semi + (double) fine * 0.01
                        + (double) pitchOffset;
    bool incrementsMoved = false;
    if (! (note == cachedNote))
    {
        const auto hz = (float) (440.0 * std::exp2 ((note - 69.0) / 12.0));
        increment = (double) hz / sampleRate;
        cachedNote = note;
        incrementsMoved = true;
    }

    if (count != detuneCount || ! (detune == cachedDetune))
    {
        for (int i = 0; i < maxCopies; ++i)
            detuneRatio[i] = 1.0;
        if (count >= 2)
            for (int i = 0; i < count; ++i)
            {
                const double pos = ((double) i / (double) (count - 1)) * 2.0 - 1.0;
                detuneRatio[i] = std::exp2 (pos * 0.5 * (double) detune / 1200.0);
            }
        detuneCount = count;
        cachedDetune = detune;
        incrementsMoved = true;
    }
    if (incrementsMoved)
        for (int i = 0; i < maxCopies; ++i)
            copyIncrement[i] = std::min (increment * detuneRatio[i], 0.45);

    if (count != panCount || ! (spread == cachedSpread) || ctx.channel != panChannel)
    {
        for (int i = 0; i < maxCopies; ++i)
            panGain[i] = 1.0f;
        if (ctx.channel >= 0 && count >= 2)
        {
            constexpr float pi = 3.1415927f;
            constexpr float sqrt2 = 1.4142135f;
            for (int i = 0; i < count; ++i)
            {
                const float pos = ((float) i / (float) (count - 1)) * 2.0f - 1.0f;
                const float angle = (pos * spread + 1.0f) * 0.25f * pi;
                panGain[i] = ctx.channel == 0 ? sqrt2 * std::cos (angle) : sqrt2 * std::sin (angle);
            }
        }
        panCount = count;
        cachedSpread = spread;
        panChannel = ctx.channel;
    }
}

// Start phases of the unison copies at a note-on; returns true when the phases were set.
// freeSalt is the constant added to the mixed seed of a free-running start.
bool startPhases (double* phases, const VoiceContext& ctx, float phaseMode, float startPhase, bool retrigger,
                  bool fresh, uint32_t freeSalt) noexcept;

// Band-limited step and slope-change corrections (two-sample polynomials). Inline: they run
// for every unison copy on every sample.
inline double polyBlep (double x, double dt) noexcept
{
    if (x < dt)
    {
        const double r = x / dt;
        return 2.0 * r - r * r - 1.0;
    }
    if (x > 1.0 - dt)
    {
        const double r = (x - 1.0) / dt;
        return r * r + 2.0 * r + 1.0;
    }
    return 0.0;
}

inline double polyBlamp (double x, double dt) noexcept
{
    if (x < dt)
    {
        const double r = x / dt - 1.0;
        return -r * r * r / 3.0;
    }
    if (x > 1.0 - dt)
    {
        const double r = (x - 1.0) / dt + 1.0;
        return r * r * r / 3.0;
    }
    return 0.0;
}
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
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;

    // The band-limited waveform (0 saw, 1 square, 2 triangle, 3 sine) at a phase for an increment.
    static double shape (int wave, double phase, double dt, double pw) noexcept;
    // The same waveform without band-limiting.
    static double naive (int wave, double phase, double pw) noexcept;

private:
    template <int W>
    float tickPlain (double pw) noexcept;
    template <int W>
    void processPlain (float* out, const float* fm, const float* sync, const float* params, int count,
                       const double* pitchAt, const double* beatAt, VoiceContext& ctx) noexcept;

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
