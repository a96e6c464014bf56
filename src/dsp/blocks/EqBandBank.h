#pragma once

#include "dsp/blocks/SignalFunctions.h"
#include "patch/VoiceParams.h"

#include <cstdint>

namespace kt::dsp
{
// The stages of an eight-band equaliser: four biquad stages per band, band-major
// (band 0 stages 0..3, then band 1 ...), then how many stages each band uses.
// A band with 0 stages is skipped. Shared by the per-voice EQ, the effect-chain EQ and
// the editor's curve, so what is drawn is what plays.
struct EqBandBank
{
    static constexpr int numBands = 8;
    static constexpr int stagesPerBand = 4;
    static constexpr int numParams = Eq8Param::count; // output, then on/type/freq/gain/q per band

    BiquadStage stages[numBands * stagesPerBand]; // every stage passes its input (b0 = 1)
    int32_t counts[numBands] {};

    BiquadStage* band (int index) noexcept { return stages + index * stagesPerBand; }
    const BiquadStage* band (int index) const noexcept { return stages + index * stagesPerBand; }

    // Clears the running state of every stage (both channels), keeping the design.
    void clearState() noexcept;
};

using EqStages = EqBandBank;

// Band types of the eight-band EQ, by choice index.
enum EqBandType : int
{
    eqLowCut12 = 0,
    eqLowCut48 = 1,
    eqLowShelf = 2,
    eqBell = 3,
    eqNotch = 4,
    eqHighShelf = 5,
    eqHighCut12 = 6,
    eqHighCut48 = 7
};

// Designs the stages of one band (0..7) from the 41 EQ parameter values (index 0 the
// output level, then on, type, freq, gain, q per band) and stores how many stages it
// uses. Never touches the stage states or the other bands; allocates nothing. Returns how
// many stages of the band got new coefficients (0 for a band that is off).
int setupEqBand (EqBandBank& bank, int band, const float* params, double sampleRate) noexcept;

// Runs one sample through every active band on the left state pair.
inline float processEqBankLeft (EqBandBank& bank, float x) noexcept
{
    for (int b = 0; b < EqBandBank::numBands; ++b)
    {
        BiquadStage* s = bank.band (b);
        for (int i = 0; i < bank.counts[b]; ++i)
            x = s[i].processLeft (x);
    }
    return x;
}
} // namespace kt::dsp
