#pragma once

#include "dsp/blocks/EqBandBank.h"
#include "core/Module.h"

namespace kt
{
// Per-voice eight-band parametric EQ (kind "peq" on the voice side).
class Eq8Module : public VoiceModule
{
public:
    void prepare (double sampleRate) override;
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;
    // EQs of up to eight voices (same stretch length) run side by side, one vector lane per voice.
    int processTogether (const ProcessCall* calls, int count) noexcept override;

    const dsp::EqBandBank& bands() const noexcept { return bank; }

private:
    // When any of the 41 values moved since the last design, redesigns the bands whose values moved
    // (every band on the first design after prepare). Returns 0 when nothing moved, else bit b set for
    // every band b designed again, plus bit 8 (the output level was set again).
    // Designs of the twin (may be null) with the same values are taken over instead of made again, and
    // so is the latest design of a band by peer (may be null), an EQ of another voice run alongside.
    unsigned recompute (const float* params, const Eq8Module* from = nullptr, const Eq8Module* peer = nullptr) noexcept;
    // Designs band b (setupEqBand), or copies the twin's or the peer's design of the same five values.
    void designBand (int b, const float* params, const Eq8Module* from, const Eq8Module* peer) noexcept;
    // At most maxVoiceStretch samples of process. consumed: the design of the first sample was already made.
    void processChunk (float* out, const float* in, const float* params, int paramStride, int count,
                       const Eq8Module* from, bool consumed = false) noexcept;
    // The stretches of the calls (2..8 EQs, same count of at most maxVoiceStretch) side by side.
    static void runTogether (const ProcessCall* calls, int lanes) noexcept;

    dsp::EqBandBank bank;
    double sampleRate = 48000.0;
    float outputGain = 1.0f;
    int countdown = 0;
    bool designed = false;
    float lastParams[dsp::EqBandBank::numParams] {};

    // The latest designs of each band, in a ring (the n-th design of band b at [b][n % designsKept]):
    // the second graph of a stereo voice, whose values mostly follow the same path, copies them
    // instead of designing again.
    struct BandDesign
    {
        float values[5];
        float coefficients[dsp::EqBandBank::stagesPerBand][5];
        int32_t written, count;
    };
    static constexpr int designsKept = 6;
    BandDesign designs[dsp::EqBandBank::numBands][designsKept] {};
    int32_t designsMade[dsp::EqBandBank::numBands] {};
    // Where in the twin's ring the next design of each band is looked for first (the slot after the
    // one taken last time).
    int32_t twinSlot[dsp::EqBandBank::numBands] {};
};
} // namespace kt
