/*
 * Turns the parameter values of one EQ band into biquad coefficients and records how many of the
 * band's four stages are to run. Processing loops over that count, so a count of 0 bypasses the
 * band whatever its coefficients hold. Design and running state are kept apart: setupEqBand leaves
 * the filter memories alone, and clearState leaves the coefficients alone.
 */
#include "dsp/blocks/EqBandBank.h"
#include "patch/VoiceParams.h"

#include <cmath>

namespace kt::dsp
{
void EqBandBank::clearState() noexcept
{
    for (auto& s : stages)
        s.clearState();
}

namespace
{
// Q of the four stages of a 48 dB cut: the first three are those of an eighth-order
// Butterworth response, the last follows the band's own q (0.7071 keeps it Butterworth).
constexpr double cut48Q[4] = { 0.5098, 0.60134, 0.89998, 2.56292 };

int roundedType (float value) noexcept
{
    // NaN and infinities have no nearest integer, so they are sent to the bell type here.
    if (! std::isfinite (value))
        return eqBell;
    // Limiting before rounding keeps the value within what lround and int can hold. A huge value
    // ends at 1000000, which matches no type and so lands in the bell default.
    return (int) std::lround (std::fmax (-1.0e6f, std::fmin (1.0e6f, value)));
}
} // namespace

int setupEqBand (EqBandBank& bank, int band, const float* params, double sampleRate) noexcept
{
    if (band < 0 || band >= EqBandBank::numBands || params == nullptr)
        return 0;

    const float* p = params + eq8::bandParam (band, Eq8Param::on1);
    const float on = p[eq8::on], type = p[eq8::type], freq = p[eq8::freq], gain = p[eq8::gain], q = p[eq8::q];

    // Written as a negated comparison so that a NaN switch value counts as off.
    if (! (on >= 0.5f))
    {
        // Only the count is cleared; the old coefficients stay in place but are not run.
        bank.counts[band] = 0;
        return 0;
    }

    // Keeps q at 0.1 or above; a NaN fails the comparison and becomes 0.1 too.
    const float qPrime = q > 0.1f ? q : 0.1f;
    // Scales the last stage of a 48 dB cut: q 0.7071 gives 1 and leaves its Q at 2.56292, while q
    // 1.4142 gives 2 and a Q of about 5.126.
    const double lastScale = (double) qPrime / 0.7071;
    BiquadStage* s = bank.band (band);
    const bool audibleGain = std::abs (gain) > 0.01f;

    switch (roundedType (type))
    {
        case eqLowCut12:
            highPassCoefficients (s[0], sampleRate, freq, qPrime);
            bank.counts[band] = 1;
            break;
        case eqLowCut48:
        case eqHighCut48:
        {
            const unsigned t = roundedType (type) == eqLowCut48 ? biquadHighPass : biquadLowPass;
            for (int i = 0; i < 4; ++i)
                biquadCoefficients (s[i], t, sampleRate, freq, i == 3 ? cut48Q[3] * lastScale : cut48Q[i], 0.0);
            bank.counts[band] = 4;
            return 4;
        }
        case eqLowShelf:
            biquadCoefficients (s[0], biquadLowShelf, sampleRate, freq, qPrime, gain);
            bank.counts[band] = audibleGain ? 1 : 0;
            break;
        case eqNotch:
            // The notch is a bell with a fixed 60 dB cut at twice the band's q; the gain parameter
            // plays no part.
            biquadCoefficients (s[0], biquadBell, sampleRate, freq, 2.0 * (double) qPrime, -60.0);
            bank.counts[band] = 1;
            break;
        case eqHighShelf:
            biquadCoefficients (s[0], biquadHighShelf, sampleRate, freq, qPrime, gain);
            bank.counts[band] = audibleGain ? 1 : 0;
            break;
        case eqHighCut12:
            lowPassCoefficients (s[0], sampleRate, freq, qPrime);
            bank.counts[band] = 1;
            break;
        default: // bell, and any value outside the eight types
            biquadCoefficients (s[0], biquadBell, sampleRate, freq, qPrime, gain);
            bank.counts[band] = audibleGain ? 1 : 0;
            break;
    }
    // Also 1 for a shelf or bell whose gain is within 0.01 dB of zero: its stage was designed
    // although its count is 0.
    return 1;
}
} // namespace kt::dsp
