#pragma once

#include "dsp/voice/OscModule.h"
#include "patch/SourceParams.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace kt
{
class WavetableModule : public VoiceModule
{
public:
    enum Input
    {
        inFm = 0
    };

    void prepare (double sampleRate) override;
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;

    // The mip level read for a phase increment (cycles per sample) under a reading-speed factor.
    // Inline: a run with a moving note takes it for every copy and sample.
    static int mipLevel (double increment, double bandFactor) noexcept
    {
        const double step = bandFactor * increment;
        if (! (step >= 1.0e-6))
            return 0;
        // The first level whose limit 1024 / 2^level the highest harmonic's reach h stays at or above
        // (10 when none): the limits are powers of two, so that is 10 less h's binary exponent. h lies
        // in 0 .. 5e5 (0 or below the normal range read as exponent -1023, giving 10).
        const double h = 0.5 / step;
        const int exponent = (int) ((std::bit_cast<uint64_t> (h) >> 52) & 0x7ff) - 1023;
        return std::clamp (10 - exponent, 0, 10);
    }

    // Longest run worked on at once (and shared with a twin).
    static constexpr int maxStretch = maxVoiceStretch;
    static constexpr int numParams = WavetableParam::count;

private:
    // In a stereo voice the left instance also works out the right channel's samples of each stretch,
    // with everything they came from; the right instance takes them when it finds itself in exactly
    // that situation (same phases, parameters, pitch and input) instead of computing them again.
    struct TwinShare
    {
        bool valid = false;
        int count = 0;
        int rows = 0; // 1 when the parameters held still over the stretch
        double sampleRate = 0.0;
        double bend = 0.0;
        double before[dsp::UnisonVoicing::maxCopies] {};
        double after[dsp::UnisonVoicing::maxCopies] {};
        float right[maxStretch] {};
        double pitch[maxStretch] {};
        float fm[maxStretch] {};
        float params[maxStretch * numParams] {};
    };

    // One sample; when right is not null, also the right channel's sample of the same copies.
    float tickOne (const float* inputs, const float* params, VoiceContext& ctx, float* right) noexcept;
    const float* rightGainsFor (int count, float spread) noexcept;
    bool takeFromTwin (float* out, const float* fm, const float* params, int paramStride, int count,
                       const double* pitchAt, const VoiceContext& ctx) noexcept;
    void recordForTwin (const float* fm, const float* params, int paramStride, int count, const double* pitchAt,
                        const VoiceContext& ctx) noexcept;

    // Samples from..to of a run in which every parameter except the level, the position, the pitch
    // offset and (but for sync and mirror) the warp amount holds still and there is no phase
    // modulation; the note may move with the pitch offset and the played pitch. False (having changed
    // nothing that shows) when a phase or an increment lies outside the range the run loop relies on.
    // Whether the note moves over the n samples of a run from sample from on; when it does, dtAt[i][m]
    // receives copy i's increment at sample m (the values the voicing would give them one by one).
    bool notesMove (const float* params, int paramStride, int from, int n, const double* pitchAt, VoiceContext& ctx,
                    double (*dtAt)[maxStretch]) noexcept;
    bool runStill (float* out, float* right, const float* params, int paramStride, int from, int to, const double* pitchAt,
                   VoiceContext& ctx) noexcept;
    // Whether the copies' phases, and their increments over the run (dtAt when the note moves), lie in
    // the range the run loop relies on.
    bool copiesFit (bool moving, const double (*dtAt)[maxStretch], int n) const noexcept;
    // One stretch of at most maxStretch samples. right (for both): when not null, also the right
    // channel's samples of the same copies.
    void runStretch (float* out, float* right, const float* fm, const float* params, int paramStride, int count, const double* pitchAt,
                     VoiceContext& ctx) noexcept;

    double sampleRate = 48000.0;
    // The increments are scaled by this (rate / 48 kHz, at least 1) for the choice of a mip level.
    double mipScale = 1.0;
    double copies[dsp::UnisonVoicing::maxCopies] {};
    dsp::UnisonVoicing voicing;
    // mipLevel of each copy for the increment and band factor it was last worked out for.
    double mipIncrement[dsp::UnisonVoicing::maxCopies] {};
    double mipBand[dsp::UnisonVoicing::maxCopies] {};
    int mipCached[dsp::UnisonVoicing::maxCopies] {};
    float twinGains[dsp::UnisonVoicing::maxCopies] {};
    int twinGainCount = -1;
    float twinGainSpread = 0.0f;
    TwinShare share;
};
} // namespace kt
