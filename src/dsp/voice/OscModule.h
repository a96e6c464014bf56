#pragma once

#include "core/Module.h"
#include "dsp/blocks/PreciseExp2.h"
#include "patch/SourceParams.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kt
{
namespace dsp
{
// Gains of the unison copies in one channel (-1 single graph, 0 left, 1 right) for a spread.
inline void unisonPanGains (int channel, int count, float spread, float* gains) noexcept
{
    constexpr int maxCopies = 7;
    for (int i = 0; i < maxCopies; ++i)
        gains[i] = 1.0f;
    if (channel >= 0 && count >= 2)
    {
        constexpr float pi = 3.1415927f;
        constexpr float sqrt2 = 1.4142135f;
        for (int i = 0; i < count; ++i)
        {
            const float pos = ((float) i / (float) (count - 1)) * 2.0f - 1.0f;
            const float angle = (pos * spread + 1.0f) * 0.25f * pi;
            gains[i] = channel == 0 ? sqrt2 * std::cos (angle) : sqrt2 * std::sin (angle);
        }
    }
}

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

    // std::roundf (halfway away from zero, the sign of a zero kept) without the library call, which
    // otherwise comes with every note worked out.
    static float roundedOctave (float octave) noexcept
    {
        if (! (std::abs (octave) < 8388608.0f))
            return std::roundf (octave); // already whole, or not a number
        const float whole = (float) (int32_t) octave;
        const float part = octave - whole; // exact: the fraction of a float below 2^23
        const float rounded = part >= 0.5f ? whole + 1.0f : (part <= -0.5f ? whole - 1.0f : whole);
        return std::copysign (rounded, octave);
    }
    // The note (in semitones) that update plays for these parameters.
    static double noteOf (const VoiceContext& ctx, float track, float octave, float semi, float fine,
                          float pitchOffset) noexcept
    {
        return notePlayed (ctx, track, (double) roundedOctave (octave) * 12.0, semi, fine, pitchOffset);
    }
    // The same with the octave already rounded and scaled (it is the costly part of a per-sample note).
    static double notePlayed (const VoiceContext& ctx, float track, double octaveSemitones, float semi, float fine,
                              float pitchOffset) noexcept
    {
        const double key = track >= 0.5f ? ctx.pitch + ctx.bendSemitones : 60.0;
        return octaveSemitones + key + (double) semi + (double) fine * 0.01 + (double) pitchOffset;
    }
    // Moves the increment to a note with everything else held, leaving the copies' increments to
    // spreadIncrements (a caller stepping the note sample by sample spreads them once at the end).
    void moveNote (double note, double sampleRate) noexcept
    {
        if (! (note == cachedNote))
            setNote (note, sampleRate);
    }
    void spreadIncrements() noexcept
    {
        for (int i = 0; i < maxCopies; ++i)
            copyIncrement[i] = std::min (increment * detuneRatio[i], 0.45);
    }
    // The increments of n notes at once (the values moveNote would give), the last one kept as the
    // voicing's note; notes and increments may be the same array.
    void moveNotes (const double* notes, double* increments, int n, double sampleRate) noexcept
    {
        const double last = notes[n - 1];
        for (int k = 0; k < n; ++k)
            increments[k] = (notes[k] - 69.0) / 12.0;
        preciseExp2 (increments, increments, n);
        for (int k = 0; k < n; ++k)
            increments[k] = (double) (float) (440.0 * increments[k]) / sampleRate;
        cachedNote = last;
        increment = increments[n - 1];
    }

private:
    void setNote (double note, double sampleRate) noexcept
    {
        const auto hz = (float) (440.0 * preciseExp2 ((note - 69.0) / 12.0));
        increment = (double) hz / sampleRate;
        cachedNote = note;
    }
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

    const double note = noteOf (ctx, track, octave, semi, fine, pitchOffset);
    bool incrementsMoved = false;
    if (! (note == cachedNote))
    {
        setNote (note, sampleRate);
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
        spreadIncrements();

    if (count != panCount || ! (spread == cachedSpread) || ctx.channel != panChannel)
    {
        unisonPanGains (ctx.channel, count, spread, panGain);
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

class OscModule final : public VoiceModule
{
public:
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
    int processTogether (const ProcessCall* calls, int count) noexcept override;
    bool joinsUnequalCounts() const noexcept override { return true; }

    // The band-limited waveform (0 saw, 1 square, 2 triangle, 3 sine) at a phase for an increment.
    static double shape (int wave, double phase, double dt, double pw) noexcept;
    // The same waveform without band-limiting.
    static double naive (int wave, double phase, double pw) noexcept;

    static constexpr int numParams = OscParam::count;
    // Longest stretch worked on at once (and shared with a twin).
    static constexpr int maxStretch = maxVoiceStretch;
    // Copy slots, padded to a whole number of four-wide vectors.
    static constexpr int lanes = 8;

private:
    // Everything that carries from one sample to the next (the voicing is a cache of the parameters).
    struct State
    {
        double phase[lanes] {};
        float syncCarry[lanes] {};
        float lastSync = 0.0f;
        float unused[lanes - 1] {}; // keeps the record free of padding, so it compares as bytes
    };

    // In a stereo voice the left instance also works out the right channel's samples of each run,
    // with everything they came from. The right instance takes them when it finds itself in exactly
    // that situation (same state, parameters, pitch and inputs), instead of computing them again.
    struct TwinShare
    {
        bool valid = false;
        bool fromTick = false;
        bool pitchHeld = false; // every pitch of the run was pitch[0] (then only that one is kept)
        bool fmZero = false;    // the run's inputs were all +0 (then not copied)
        bool syncZero = false;
        int count = 0;
        int rows = 0; // 1 when the parameters held still over the run
        double sampleRate = 0.0;
        double bend = 0.0;
        State before, after;
        float right[maxStretch] {};
        double pitch[maxStretch] {};
        float fm[maxStretch] {};
        float sync[maxStretch] {};
        float params[maxStretch * numParams] {};
    };

    // The samples of up to maxStretch, left (or single) channel into out and, when right is not
    // null, the right channel's samples of the same copies. normalise: inputs are read as 0 + x.
    void run (float* out, float* right, const float* fm, const float* sync, const float* params, int paramStride,
              int count, const double* pitchAt, bool normalise, VoiceContext& ctx) noexcept;
    // The checks and voicing of a held stretch that can run in one go (no phase modulation, no sync
    // edge, the pitch still when tracked, phases and increments in range); false when it cannot.
    bool readyStill (const float* fm, const float* sync, const float* params, int count, const double* pitchAt,
                     VoiceContext& ctx) noexcept;
    // The whole stretch at once when nothing moves in it; false (having done nothing that shows)
    // when something does.
    bool runStill (float* out, float* right, const float* fm, const float* sync, const float* params, int count,
                   const double* pitchAt, bool normalise, VoiceContext& ctx) noexcept;
    // The same with one set of parameters per sample, paramStride floats apart.
    bool runRows (float* out, float* right, const float* fm, const float* sync, const float* params, int paramStride,
                  int count, const double* pitchAt, bool normalise, VoiceContext& ctx) noexcept;
    // The phase offsets of a stretch of rows (moving: the parameters that change in it) into offset:
    // -1 when a sample takes a sync edge or the stretch cannot start on its first sample, else
    // whether some sample is phase modulated.
    int rowOffsets (const float* fm, const float* sync, const float* params, int paramStride, int count, uint32_t moving,
                    bool normalise, double* offset) const noexcept;
    // The voicing of a stretch of rows and each copy's increment at each sample; the copy count, or 0
    // when an increment lies outside 0..0.45. NoteRows: only the note may move.
    int voiceNoteRows (const float* params, int paramStride, int count, const double* pitchAt, uint32_t moving,
                       VoiceContext& ctx, double (*dt)[maxStretch]) noexcept;
    // The same up to the note's increment at each sample (before the detune ratios), into incrementAt.
    void voiceNotes (const float* params, int paramStride, int count, const double* pitchAt, uint32_t moving,
                     VoiceContext& ctx, double* incrementAt) noexcept;
    // The checks and voicing of a stretch in which only the note moves (parameter rows, or a moving
    // pitch), each sample's note increment into incrementAt; false when it cannot run in one go (as
    // readyStill).
    bool readyMoving (const float* fm, const float* sync, const float* params, int paramStride, int count,
                      const double* pitchAt, VoiceContext& ctx, double* incrementAt) noexcept;
    int voiceEveryRow (const float* params, int paramStride, int count, const double* pitchAt, VoiceContext& ctx,
                       double (*dt)[maxStretch]) noexcept;
    // One sample (tick without the twin bookkeeping); right as for run.
    float tickOne (const float* inputs, const float* params, VoiceContext& ctx, float* right) noexcept;
    // One sample the long way (phase modulation, a sync edge, or phases or increments out of the
    // range the run loop relies on).
    void sampleByCopies (int wave, double pw, float fmIn, float depth, float sync, float level, const float* rightGains,
                         float& outLeft, float* outRight) noexcept;
    const TwinShare* twinShare() const noexcept;
    bool takeFromTwin (float* out, const float* fm, const float* sync, const float* params, int paramStride, int count,
                       const double* pitchAt, bool fromTick, VoiceContext& ctx) noexcept;
    void recordForTwin (const float* fm, const float* sync, const float* params, int paramStride, int count,
                        const double* pitchAt, bool fromTick, const VoiceContext& ctx) noexcept;
    const float* rightGainsFor (int count, float spread) noexcept;

    double sampleRate = 48000.0;
    State state;
    dsp::UnisonVoicing voicing;
    float twinGains[lanes] {};
    int twinGainCount = -1;
    float twinGainSpread = 0.0f;
    TwinShare share;
};
} // namespace kt
