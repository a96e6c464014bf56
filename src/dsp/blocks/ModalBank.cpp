/*
 * Turns the chosen mode table and a few sound settings into the rotation and gain of up to 16
 * decaying sinusoids. Choosing a model raises both dirty flags; updateCoefficients then redoes the
 * costly trigonometry and exponentials only for the flagged half and merges both halves into float
 * arrays on every call. Code that changes a setting directly must raise the matching flag itself:
 * frequencies follow the base frequency or size, levels follow decay, damping and brightness (for
 * bodies size too), and both follow the sample rate.
 */
#include "dsp/blocks/ModalBank.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kt::dsp
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr double ln1000 = 6.907755278982137;

// Reads ratio and gain pairs. The loop ends only on an exact match with the end of the list or at
// 16 modes, so a shorter list must hold an even number of values. The modes' own decay stays 0, as
// tuned sets take theirs from the bank.
ModeSet makeTuned (std::initializer_list<float> pairs)
{
    ModeSet set;
    set.absolute = false;
    int i = 0;
    for (auto it = pairs.begin(); it != pairs.end() && i < 16; it += 2, ++i)
    {
        set.modes[i].frequency = *it;
        set.modes[i].gain = *(it + 1);
    }
    set.count = i;
    return set;
}

// Reads frequency, gain and decay triples, so a list of fewer than 16 modes must have a length
// divisible by three. A negative gain inverts the mode's phase and survives the scaling, which
// works on squares.
ModeSet makeBody (std::initializer_list<float> triples)
{
    ModeSet set;
    set.absolute = true;
    int i = 0;
    for (auto it = triples.begin(); it != triples.end() && i < 16; it += 3, ++i)
    {
        set.modes[i].frequency = *it;
        set.modes[i].gain = *(it + 1);
        set.modes[i].decayMs = *(it + 2);
    }
    set.count = i;
    return set;
}

// Constant-initialised at load time, so the audio thread never builds them.
const ModeSet modeSets[modalModelCount] = {
    makeTuned ({ 1.0f, 1.0f, 3.99f, 0.45f, 9.2f, 0.25f, 16.1f, 0.12f, 24.6f, 0.07f, 34.5f, 0.04f }),
    makeTuned ({ 0.5f, 0.55f, 0.5008f, 0.35f, 1.0f, 0.6f, 1.19f, 0.7f, 1.1925f, 0.4f, 1.5f, 0.35f, 2.0f, 0.9f,
                 2.003f, 0.5f, 2.5f, 0.4f, 2.66f, 0.45f, 3.01f, 0.3f, 4.0f, 0.3f, 5.33f, 0.2f, 6.0f, 0.15f }),
    makeTuned ({ 1.0f, 1.0f, 1.829f, 0.9f, 3.171f, 0.8f, 3.211f, 0.75f, 5.146f, 0.7f, 6.789f, 0.65f, 7.317f, 0.6f,
                 7.633f, 0.6f, 9.804f, 0.55f, 10.935f, 0.5f, 12.683f, 0.5f, 14.267f, 0.45f, 16.438f, 0.45f,
                 18.413f, 0.4f, 20.578f, 0.4f, 23.111f, 0.35f }),
    makeTuned ({ 1.0f, 1.0f, 1.594f, 0.8f, 2.136f, 0.6f, 2.296f, 0.45f, 2.653f, 0.45f, 2.918f, 0.4f, 3.156f, 0.35f,
                 3.501f, 0.3f, 3.6f, 0.25f, 3.652f, 0.28f, 4.06f, 0.22f, 4.154f, 0.2f, 4.23f, 0.2f, 4.601f, 0.17f,
                 4.832f, 0.15f, 4.903f, 0.14f }),
    makeBody ({ 275, 0.75f, 45, 405, 0.5f, 35, 460, -1, 35, 550, 1, 30, 700, -0.55f, 25, 850, 0.45f, 22,
                1000, -0.5f, 20, 1150, 0.4f, 18, 1300, -0.4f, 16, 1500, 0.35f, 15, 1700, -0.35f, 14,
                2100, 0.55f, 12, 2500, -0.65f, 11, 2900, 0.55f, 10, 3500, -0.3f, 10, 4500, 0.15f, 10 }),
    makeBody ({ 100, 0.8f, 80, 200, -1, 60, 230, 0.5f, 50, 300, -0.45f, 40, 400, 0.7f, 35, 480, -0.45f, 30,
                550, 0.5f, 28, 680, -0.45f, 25, 850, 0.4f, 22, 1050, -0.35f, 20, 1300, 0.3f, 17,
                1600, -0.28f, 15, 2000, 0.25f, 13, 2600, -0.2f, 12, 3300, 0.15f, 10, 4200, -0.1f, 10 }),
};

// log2 by the exponent bits and a second-order fit of the mantissa.
float quickLog2 (float v) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    // The fit gives log2 (m) + 1 for m in 1..2, hence 128 here and not the exponent bias of 127.
    // For v = 1 the result is -1 + 1.0049 = 0.0049; for v = 0 it is about -127, finite where a
    // true logarithm is not.
    const int e = (int) ((bits >> 23) & 0xff);
    const uint32_t mBits = (bits & 0x007fffffu) | 0x3f800000u;
    float m;
    std::memcpy (&m, &mBits, sizeof m);
    return (float) (e - 128) + (-0.34484842f * m + 2.0246658f) * m - 0.6748776f;
}

// Sine and cosine of a half angle (at most 0.45 pi / 2 here) by their Taylor polynomials.
void halfAngleSinCos (double h, double& s, double& c) noexcept
{
    const double h2 = h * h;
    s = h * (1.0 - h2 / 6.0 * (1.0 - h2 / 20.0 * (1.0 - h2 / 42.0 * (1.0 - h2 / 72.0 * (1.0 - h2 / 110.0)))));
    c = 1.0 - h2 / 2.0 * (1.0 - h2 / 12.0 * (1.0 - h2 / 30.0 * (1.0 - h2 / 56.0 * (1.0 - h2 / 90.0 * (1.0 - h2 / 132.0)))));
}
} // namespace

const ModeSet& modeSetFor (int model) noexcept
{
    return modeSets[std::clamp (model, 0, modalModelCount - 1)];
}

float energyLimitFor (int model) noexcept
{
    return modeSetFor (model).absolute ? 64.0f : 2.0f;
}

float ModalBank::displayLevel (int i) const noexcept
{
    // A power of 1/256 gives about -24 dB and so a level near 0.5; zero power gives about -382 dB,
    // which the clamp turns into 0.
    const float L = 3.0102999f * quickLog2 (shownPower[i]);
    return std::clamp (1.0f + L / 48.0f, 0.0f, 1.0f);
}

ModalBank::ModalBank() noexcept
    : modeSet (&modeSets[0])
{
}

void ModalBank::setModel (int newModel) noexcept
{
    newModel = std::clamp (newModel, 0, modalModelCount - 1);
    // The pointer is compared as well as the index because modeSet is a public field and may have
    // been pointed at another table. The ringing state is left alone on a change; only resetState
    // clears it.
    if (newModel == model && modeSet == &modeSets[newModel])
        return;
    model = newModel;
    modeSet = &modeSets[newModel];
    energyLimit = energyLimitFor (newModel);
    frequenciesDirty = true;
    levelsDirty = true;
}

void ModalBank::resetState() noexcept
{
    for (int i = 0; i < maxModes; ++i)
    {
        re[i] = im[i] = 0.0f;
        modeLevel[i] = 0.0f;
        shownPower[i] = 0.0f;
    }
    silent = true;
    displayCounter = 0;
    updateCounter = 16;
    frequenciesDirty = true;
    levelsDirty = true;
}

void ModalBank::updateCoefficients() noexcept
{
    const ModeSet& set = modeSet != nullptr ? *modeSet : modeSets[0];
    const int count = std::clamp (set.count, 0, maxModes);

    if (frequenciesDirty)
    {
        // A body's table is in Hz and shrinks as size grows: at size 2 its 275 Hz mode sounds at
        // 137.5 Hz. Size must therefore not be 0.
        const double K = set.absolute ? 1.0 / (double) size : baseFrequency;
        for (int i = 0; i < maxModes; ++i)
        {
            if (i < count)
            {
                const double fk = (double) set.modes[i].frequency * K;
                // Modes fade out linearly between 0.40 and 0.45 of the sample rate. At 48 kHz a
                // mode is whole up to 19200 Hz, half at 20400 Hz and gone from 21600 Hz, so a
                // rising pitch drops modes without a step.
                fade[i] = (float) std::clamp ((0.45 - fk / sampleRate) / 0.05, 0.0, 1.0);
                modeFrequency[i] = (float) fk;
                // The same limit holds the angle below half the rate and keeps the half angle
                // small enough for the polynomials; a mode held here already has a fade of 0.
                const double w = std::min (fk, 0.45 * sampleRate) * 2.0 * pi / sampleRate;
                double s, c;
                halfAngleSinCos (0.5 * w, s, c);
                sinW[i] = 2.0 * s * c;
                cosW[i] = c * c - s * s;
            }
            else
            {
                fade[i] = 0.0f;
                modeFrequency[i] = 0.0f;
                sinW[i] = cosW[i] = 0.0;
            }
        }
    }

    if (levelsDirty)
    {
        // The logarithms depend on the table alone, so they are kept until the table's address
        // changes. The first mode is the reference, with a log ratio of 0, so tilt and damping
        // leave it as it is.
        if (logRatioSet != &set)
        {
            for (int i = 0; i < maxModes; ++i)
                logRatio[i] = i < count && set.modes[0].frequency > 0.0f
                                  ? std::log ((double) set.modes[i].frequency / (double) set.modes[0].frequency)
                                  : 0.0;
            logRatioSet = &set;
        }
        // Brightness 0.5 leaves the table's gains unchanged. At 1 the tilt is 1.5, so a mode at 4
        // times the first frequency gains 4^1.5 = 8 times; at 0 it falls to an eighth.
        const double tilt = ((double) bright - 0.5) * 3.0;
        for (int i = 0; i < maxModes; ++i)
            amplitude[i] = i < count ? (double) set.modes[i].gain * std::exp (tilt * logRatio[i]) : 0.0;

        // The per-sample factor that falls by 60 dB (1/1000) in t60 seconds. The 1 ms floor
        // prevents a division by zero; one second at 48 kHz gives about 0.999856.
        auto radiusFor = [this] (double t60) {
            return std::exp (-ln1000 / (sampleRate * std::max (0.001, t60)));
        };

        if (! set.absolute)
        {
            double s1 = 0.0, s2 = 0.0;
            for (int i = 0; i < count; ++i)
            {
                // Damping shortens higher modes by a power of their ratio: with damping 1, a mode
                // at ratio 4 rings a quarter as long as the first.
                const double t60 = (double) decayMs * 0.001 * std::exp (-(double) damping * logRatio[i]);
                radius[i] = radiusFor (t60);
                s1 += amplitude[i];
                s2 += amplitude[i] * amplitude[i];
            }
            // The divisor is the geometric mean of the amplitude sum and the root of the summed
            // squares, between the in-phase and the incoherent level. One mode of amplitude 1 gets
            // 0.45, two get about 0.268 each; an empty set gets 0.
            const double denom = std::sqrt (std::sqrt (s2) * s1);
            const double w = denom > 0.0 ? 0.45 / denom : 0.0;
            for (int i = 0; i < count; ++i)
                modeGain[i] = (float) (amplitude[i] * w);
        }
        else
        {
            // The decay setting scales the body's own decays by a square root: 300 ms leaves them
            // as tabled, 1200 ms doubles them, and the factor is held to 0.25..4.
            const double t = std::clamp (std::sqrt ((double) decayMs / 300.0), 0.25, 4.0);
            double energy = 0.0;
            for (int i = 0; i < count; ++i)
            {
                const double t0 = (double) set.modes[i].decayMs * 0.001 * (double) size;
                const double t60 = t * t0 * std::exp (-(double) damping * logRatio[i]);
                radius[i] = radiusFor (t60);
                // Taking the longer of the two decays means that a decay shorter than the table's
                // does not raise the energy estimate, so shortening the ring does not turn the
                // whole body down.
                energy += (ln1000 / (pi * std::max (t60, t0))) * amplitude[i] * amplitude[i]
                          / ((double) set.modes[i].frequency / (double) size);
            }
            const double q = model == 5 ? 2.06787 : 1.806;
            // The floor keeps the division finite when the energy is 0. Each gain below also
            // carries 1 - radius, which offsets the higher resonant peak of a longer decay.
            const double J = q / std::sqrt (std::max (energy, 1.0e-9));
            for (int i = 0; i < count; ++i)
                modeGain[i] = (float) ((1.0 - radius[i]) * 2.0 * amplitude[i] * J);
        }
        // Unused modes are zeroed so that the merge below can run over all 16 without a count.
        for (int i = count; i < maxModes; ++i)
        {
            radius[i] = 0.0;
            modeGain[i] = 0.0f;
        }
    }

    // A body's gains already follow the sample rate through 1 - radius, so rateGain applies to the
    // tuned sets alone.
    const float inScale = set.absolute ? 1.0f : rateGain;
    for (int i = 0; i < maxModes; ++i)
    {
        rotCos[i] = (float) (radius[i] * cosW[i]);
        rotSin[i] = (float) (radius[i] * sinW[i]);
        outGain[i] = fade[i];
        inputGain[i] = modeGain[i] * fade[i] * inScale;
    }
    frequenciesDirty = false;
    levelsDirty = false;
    updateCounter = 0;
}
} // namespace kt::dsp
