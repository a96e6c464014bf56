/*
 * Designs second-order filters and supplies two independent conversions, decibels to gain and
 * position to vowel. Every filter type shares one frequency limit, one set of trigonometric terms
 * and one final division by a0, and differs only in the six raw coefficients chosen between them.
 * The functions keep nothing between calls, so a result depends on the arguments alone.
 */
#include "dsp/blocks/SignalFunctions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kt::dsp
{
void biquadCoefficients (BiquadStage& stage, unsigned type, double sampleRate, double frequency, double q,
                         double gainDb) noexcept
{
    // The argument order matters for NaN: the inner comparison fails and yields 5 Hz.
    const double f = std::min (0.49 * sampleRate, std::max (5.0, frequency));
    // Only the bell and the shelves have a gain; the pass and cut designs (a formant filter or a noise
    // band redesigns itself many times a second) skip the power.
    const bool hasGain = type == biquadBell || type == biquadLowShelf || type == biquadHighShelf;
    // A is the square root of the linear gain, because bell and shelves apply it twice, in
    // numerator and denominator. At +12 dB it is about 1.995, whose square is the full gain of
    // 3.98.
    const double A = hasGain ? std::pow (10.0, gainDb / 40.0) : 1.0;
    const double w = 2.0 * std::numbers::pi * f / sampleRate;
    const double cw = std::cos (w);
    // q has to be above zero: it divides here, and a positive alpha keeps the poles inside the
    // unit circle.
    const double alpha = std::sin (w) / (2.0 * q);

    double b0, b1, b2, a0, a1, a2;
    switch (type)
    {
        case biquadHighPass:
            b0 = b2 = (1.0 + cw) / 2.0;
            b1 = -(1.0 + cw);
            a0 = 1.0 + alpha;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha;
            break;
        case biquadBandPass:
            b0 = alpha;
            b1 = 0.0;
            b2 = -alpha;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha;
            break;
        case biquadBell:
            b0 = 1.0 + alpha * A;
            b1 = -2.0 * cw;
            b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha / A;
            break;
        case biquadLowShelf:
        {
            // With these terms the coefficient sums give a gain of A * A at 0 Hz and exactly 1 at
            // half the sample rate; the high shelf mirrors this.
            const double s = 2.0 * std::sqrt (A) * alpha;
            b0 = A * ((A + 1.0) - (A - 1.0) * cw + s);
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cw);
            b2 = A * ((A + 1.0) - (A - 1.0) * cw - s);
            a0 = (A + 1.0) + (A - 1.0) * cw + s;
            a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cw);
            a2 = (A + 1.0) + (A - 1.0) * cw - s;
            break;
        }
        case biquadHighShelf:
        {
            const double s = 2.0 * std::sqrt (A) * alpha;
            b0 = A * ((A + 1.0) + (A - 1.0) * cw + s);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cw);
            b2 = A * ((A + 1.0) + (A - 1.0) * cw - s);
            a0 = (A + 1.0) - (A - 1.0) * cw + s;
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cw);
            a2 = (A + 1.0) - (A - 1.0) * cw - s;
            break;
        }
        case biquadLowPass:
        default:
            b0 = b2 = (1.0 - cw) / 2.0;
            b1 = 1.0 - cw;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cw;
            a2 = 1.0 - alpha;
            break;
    }

    stage.b0 = static_cast<float> (b0 / a0);
    stage.b1 = static_cast<float> (b1 / a0);
    stage.b2 = static_cast<float> (b2 / a0);
    stage.a1 = static_cast<float> (a1 / a0);
    stage.a2 = static_cast<float> (a2 / a0);
}

void highPassCoefficients (BiquadStage& stage, double sampleRate, double frequency, double q) noexcept
{
    biquadCoefficients (stage, biquadHighPass, sampleRate, frequency, q, 0.0);
}

void lowPassCoefficients (BiquadStage& stage, double sampleRate, double frequency, double q) noexcept
{
    biquadCoefficients (stage, biquadLowPass, sampleRate, frequency, q, 0.0);
}

float dbToGain (float db) noexcept
{
    // The power would still give about 0.001 here, so the gain drops to true silence in one small
    // step.
    if (db <= -59.9f)
        return 0.0f;
    return std::pow (10.0f, 0.05f * db);
}

VowelFormants vowelAt (float v) noexcept
{
    int r = 0;
    float t = 0.0f;
    if (v > 1.0f)
    {
        r = 3;
        t = 1.0f;
    }
    else if (v >= 0.0f) // below 0 and NaN stay at A
    {
        // The cap matters at v = 1, where the product is 4: r stays 3 and t becomes 1, so row r +
        // 1 is still in the table. For v = 0.6, r is 2 and t about 0.4, making the first formant
        // 270 + 180 * 0.4 = 342 Hz.
        r = std::min (static_cast<int> (4.0f * v), 3);
        t = 4.0f * v - static_cast<float> (r);
    }

    const VowelFormants& lo = vowelTable[r];
    const VowelFormants& hi = vowelTable[r + 1];
    VowelFormants out {};
    for (int i = 0; i < 3; ++i)
    {
        out.freq[i] = lo.freq[i] + (hi.freq[i] - lo.freq[i]) * t;
        out.level[i] = lo.level[i] + (hi.level[i] - lo.level[i]) * t;
    }
    return out;
}
} // namespace kt::dsp
