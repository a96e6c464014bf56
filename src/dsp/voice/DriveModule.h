#pragma once

#include "core/Module.h"

#include <cstdint>
#include <cstring>

namespace kt
{
// Per-voice waveshaper (kind "drive"): five shapes with automatic level
// compensation, or a bit crusher with a falling hold clock.
// Parameters: 0 mode, 1 drive (dB), 2 mix, 3 output (dB). Input 0: in.
class DriveModule : public VoiceModule
{
public:
    DriveModule() noexcept;

    void prepare (double sampleRate) override;
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;

    float sampleRate = 48000.0f;
    float crushPhase = 1.0f;  // hold clock, 0..1
    float crushHeld = 0.0f;   // value the crusher holds
    float levelCoef = 0.0f;   // 80 ms power follower
    float msReference = 0.0f; // smoothed square of the undriven shape
    float msDriven = 0.0f;    // smoothed square of the driven shape

private:
    // tick's work on one input sample.
    float sample (float x, const float* p) noexcept;
    // The samples of a stretch whose values hold still, in one of the curves.
    template <int Shape>
    void runHeld (float* out, const float* in, const float* p, int count) noexcept;

    // f (v) of the latest v, worked out again only when the bits of v change: the gains and the hold
    // clock's rate cost a power each, and their values mostly hold still from sample to sample.
    struct Memo
    {
        uint32_t bits = 0;
        bool known = false;
        float value = 0.0f;

        template <typename F>
        float operator() (float v, F&& f) noexcept
        {
            uint32_t b;
            std::memcpy (&b, &v, sizeof (b));
            if (! known || b != bits)
            {
                value = f (v);
                bits = b;
                known = true;
            }
            return value;
        }
    };
    Memo driveGain, outputGain, crushRate; // audio thread
};
} // namespace kt
