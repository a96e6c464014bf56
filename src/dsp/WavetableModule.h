#pragma once

#include "dsp/OscModule.h"

namespace kt
{
class WavetableModule : public VoiceModule
{
public:
    enum Param
    {
        pTable = 0,
        pPosition,
        pWarp,
        pWarpAmount,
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
        inFm = 0
    };

    void prepare (double sampleRate) override;
    void noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh) override;
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override;
    void process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride, int count,
                  const double* pitchAt, const double* beatAt, VoiceContext& ctx) override;

    // The mip level read for a phase increment (cycles per sample) under a reading-speed factor.
    static int mipLevel (double increment, double bandFactor) noexcept;

private:
    double sampleRate = 48000.0;
    double copies[dsp::UnisonVoicing::maxCopies] {};
    dsp::UnisonVoicing voicing;
    // mipLevel of each copy for the increment and band factor it was last worked out for.
    double mipIncrement[dsp::UnisonVoicing::maxCopies] {};
    double mipBand[dsp::UnisonVoicing::maxCopies] {};
    int mipCached[dsp::UnisonVoicing::maxCopies] {};
};
} // namespace kt
