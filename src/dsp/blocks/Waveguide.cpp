#include "dsp/blocks/Waveguide.h"

#include "dsp/blocks/SignalFunctions.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kt::dsp
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double pi = 3.141592653589793;
constexpr double ln1000 = 6.907755278982137;
// An allpass coefficient this close to 0 from below leaves the stage a plain delay.
constexpr float plainDelayCoef = -5.551115e-17f;

uint32_t nextPow2AtLeast (uint32_t value, uint32_t floor)
{
    uint32_t n = floor;
    while (n < value)
        n <<= 1;
    return n;
}

bool sameBits (double a, double b) noexcept
{
    return std::bit_cast<uint64_t> (a) == std::bit_cast<uint64_t> (b);
}

// The pole, at a rate where the note's angular frequency is omega, of the one-pole lowpass
// y += (x - y) (1 - p) that loses as much at the note as the one of pole pole48 does at 48 kHz, where
// the note's angular frequency is omega48. The loop passes the note once a period, at every rate the
// same number of times a second, so the note decays as fast at every rate. (Moving the pole to keep
// its time constant keeps neither the loss at the note nor the one at its harmonics.)
double poleLosingAsAt48k (double pole48, double omega48, double omega) noexcept
{
    if (pole48 == 0.0)
        return 0.0;
    omega48 = std::min (omega48, pi);
    // The magnitude squared at 48 kHz, m2 = (1 - p)^2 / den, and 1 - m2 = 4 p sin^2 (w / 2) / den, formed
    // without a difference of nearly equal values (a low note loses very little a period).
    const double s48 = std::sin (0.5 * omega48), s = std::sin (0.5 * omega);
    const double den = (1.0 - pole48) * (1.0 - pole48) + 4.0 * pole48 * s48 * s48;
    const double m2 = (1.0 - pole48) * (1.0 - pole48) / den, b = 4.0 * pole48 * s48 * s48 / den;
    // The pole with magnitude squared m2 at omega: b p^2 - 2 a p + b = 0 with a = 1 - m2 cos omega, the
    // root inside the unit circle (b / (a + sqrt (a^2 - b^2)), without the cancellation of the other form).
    const double a = b + 2.0 * m2 * s * s;
    return b / (a + std::sqrt (std::max ((a - b) * (a + b), 0.0)));
}
} // namespace

void DelayLine::allocate (uint32_t size)
{
    buffer.assign (size, 0.0f);
    mask = size - 1;
    writeIndex = 0;
}

void DelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
}

void Waveguide::prepare (double rate)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
    maxPeriod = sampleRate / 15.0;
    uint32_t need = (uint32_t) (1.12 * sampleRate / 15.0) + 16u;
    if (need <= 16u)
        need = 16u;
    const uint32_t size12 = nextPow2AtLeast (need, 32u);
    const uint32_t size3 = nextPow2AtLeast (need / 2u + 8u, 16u);
    line1.assign (size12, 0.0f);
    line2.assign (size12, 0.0f);
    line3.assign (size3, 0.0f);
    mask1 = mask2 = size12 - 1;
    mask3 = size3 - 1;
    fadeStep = (float) (1.0 / (0.004 * sampleRate));
    breathCoef = (float) (1.0 - std::exp (-twoPi * 40.0 / sampleRate));
    dcCoef = (float) (1.0 - twoPi * 8.0 / sampleRate);
    // What was worked out for the old rate no longer holds.
    hot.heldFrequency = std::numeric_limits<double>::quiet_NaN();
    memo.valid = false;
    settings.valid = false;
    designKnown = false;
    clearForNote();
}

void Waveguide::clearForNote() noexcept
{
    reset();
    model = -1;
    requestedModel = -1;
    hot.fadeLevel = 1.0f;
    fadeDirection = 0;
    hot.controlCountdown = 0;
    designCountdown = 0;
    hot.reedOffset = -0.3f;
}

void Waveguide::reset() noexcept
{
    clearLines();
    clearHot (hot);
}

void Waveguide::clearLines() noexcept
{
    std::fill (line1.begin(), line1.end(), 0.0f);
    std::fill (line2.begin(), line2.end(), 0.0f);
    std::fill (line3.begin(), line3.end(), 0.0f);
    dispersionDelay = -1.0;
}

double Waveguide::designStiffness (double room, double omega, double s, bool first) noexcept
{
    if (room < 4.5)
    {
        dispersionDelay = -1.0;
        return -1.0;
    }

    --designCountdown;
    const bool redesign = first || designCountdown <= 0 || dispersionDelay < 0.0
                          || std::abs (s - (double) designedStiffness) >= 0.01
                          || std::abs (omega - designedOmega) >= 0.005 * designedOmega;
    if (! redesign)
        return dispersionDelay;

    designCountdown = 4;
    designedStiffness = (float) s;
    designedOmega = omega;

    // The same arguments give the same design (its coefficients are still the targets).
    if (designKnown && sameBits (room, designRoom) && sameBits (omega, designOmega) && sameBits (s, designS))
    {
        dispersionDelay = designDelay;
        return designDelay;
    }

    double coefs[4] = { 0.0, 0.0, 0.0, 0.0 };
    if (s > 0.0)
    {
        const double k = std::pow (0.125, s) * 20.0 * omega / (pi * 0.5);
        const double alpha = 2.0 * std::atan (4.0 / room);
        for (int i = 0; i < 4; ++i)
        {
            if (k >= 1.0)
            {
                coefs[i] = plainDelayCoef;
                continue;
            }
            const double e = 10.0 * s - i;
            double theta = e < 0.0 ? pi * 0.5 : pi * 0.5 * std::pow (k, std::min (e, 1.0));
            if (theta < alpha)
                theta = alpha;
            if (theta <= pi * 0.5)
            {
                const double t = std::tan (theta * 0.5);
                coefs[i] = (t - 1.0) / (t + 1.0);
            }
            else
            {
                coefs[i] = plainDelayCoef;
            }
        }
    }

    double delay = 0.0;
    for (int i = 0; i < 4; ++i)
    {
        apCoefTarget[i] = (float) coefs[i];
        delay += (omega - 2.0 * std::atan2 (coefs[i] * std::sin (omega), 1.0 + coefs[i] * std::cos (omega))) / omega;
    }
    dispersionDelay = delay;
    designKnown = true;
    designRoom = room;
    designOmega = omega;
    designS = s;
    designDelay = delay;
    return delay;
}

double Waveguide::blownLoopGain (double exponent) noexcept
{
    // Past e^-0.0833 (0.92007) the gain is 0.92 whatever the last bits of the power, which need not be
    // worked out then: so it is for the usual decays above 100 Hz.
    return exponent > -0.0833 ? 0.92 : std::min (std::exp (exponent), 0.92);
}

const Waveguide::SettingsMemo& Waveguide::settingsFor (double damping, double param, double position) noexcept
{
    if (settings.valid && settings.model == model && sameBits (damping, settings.damping) && sameBits (param, settings.param)
        && sameBits (position, settings.position))
        return settings;

    const double p = std::clamp (param, 0.0, 1.0);
    // The loop's lowpass pole as set for 48 kHz (a control update moves it for the note at any other
    // rate; the comb at 48 kHz takes 1 - 0.95 damping sample by sample in its loop).
    const double g = 0.95 * damping;

    double shapeTarget = 0.0, pitchTarget = 1.0;
    switch (model)
    {
        case comb: shapeTarget = position; break;
        case bowedString:
        {
            const double beta = 0.12 + 0.76 * position;
            const double q = 0.12 / beta;
            settings.bowSlope = (float) (q * 0.48 * std::pow (4.5 * q / 0.48, p));
            pitchTarget = std::exp2 ((6.8 * p + 2.6 - 3.4 * p * p) / 1200.0);
            settings.bowNoise = (float) (0.35 * p * p + 0.04);
            shapeTarget = beta;
            break;
        }
        case reed: settings.reedOffset = (float) (0.26 * p - 0.44); break;
        default: // blown
        {
            double j, ct;
            if (p <= 0.85)
            {
                j = 0.54 - 0.1 * p / 0.85;
                ct = (0.5 - j) * 230.0 - 2.0;
            }
            else
            {
                j = 0.44 - 0.19 * (p - 0.85) / 0.1;
                if (j > 0.25)
                {
                    const double a = (0.5 - j) * 230.0 - 2.0;
                    const double b = (0.25 - j) * 460.0 - a;
                    const double w = (0.375 - j) / 0.075;
                    ct = w < 0.0 ? a : (w <= 1.0 ? a + w * b : a + b);
                }
                else
                {
                    j = 0.25;
                    ct = 0.0;
                }
            }
            shapeTarget = j;
            pitchTarget = std::exp2 (ct / 1200.0);
            break;
        }
    }
    settings.valid = true;
    settings.model = model;
    settings.damping = damping;
    settings.param = param;
    settings.position = position;
    settings.g = g;
    settings.shape = shapeTarget;
    settings.pitchFactor = pitchTarget;
    return settings;
}

// The part of a control update that depends only on its arguments (key: L, omega, damping, decayMs,
// param, stiffness, position) and the model, worked out anew (kept apart from controlTargets, whose
// usual call finds it already made).
void Waveguide::fillMemo (const double* key) noexcept
{
    const double L = key[0], omega = key[1], damping = key[2], decayMs = key[3], param = key[4], stiffness = key[5],
                 position = key[6];
    const double s = std::clamp (stiffness, 0.0, 1.0);
    const SettingsMemo& set = settingsFor (damping, param, position);
    // At any rate but 48 kHz the loop's filters are set to lose at the note what they lose at 48 kHz.
    const bool at48k = sampleRate == 48000.0;
    const double omega48 = omega * (sampleRate / 48000.0);
    const double g = at48k ? set.g : poleLosingAsAt48k (set.g, omega48, omega);

    const double T = decayMs <= 10.0 ? 0.01 : decayMs * 0.001;
    // The loop's gain for the decay (the reed works out its own).
    const double gainExponent = -L * ln1000 / (sampleRate * T);
    const auto decayGain = [gainExponent] { return std::exp (gainExponent); };

    auto phaseDelay = [g] (double a, double sinA, double cosA) {
        return g == 0.0 ? 0.0 : std::atan2 (g * sinA, 1.0 - g * cosA) / a;
    };
    const double sinW = std::sin (omega), cosW = std::cos (omega);

    double comp = 0.0, gain = 1.0, room = 0.0;
    switch (model)
    {
        case comb:
        {
            comp = phaseDelay (omega, sinW, cosW);
            room = L - comp - 2.75;
            gain = decayGain();
            break;
        }
        case bowedString:
        {
            const double pole = std::exp (-8.0 * omega);
            memo.stringPole = pole;
            const double a = std::min (1.6 * omega, 3.0);
            comp = std::atan2 (pole * sinW, 1.0 - pole * cosW) / omega + phaseDelay (a, std::sin (a), std::cos (a));
            room = L - comp - 5.5;
            gain = std::max (decayGain(), 0.88);
            memo.bowSlope = set.bowSlope;
            memo.bowNoise = set.bowNoise;
            break;
        }
        case reed:
        {
            comp = 0.5 + phaseDelay (omega, sinW, cosW);
            gain = std::clamp (std::exp (-L * (ln1000 * 0.5) / (sampleRate * T)), 0.95, 0.995);
            memo.reedOffset = set.reedOffset;
            break;
        }
        default: // blown
        {
            const double dc = dcCoef;
            comp = (std::atan2 (dc * sinW, 1.0 - dc * cosW) - (pi - omega) * 0.5) / omega
                   + phaseDelay (omega, sinW, cosW);
            gain = blownLoopGain (gainExponent);
            break;
        }
    }
    const double shapeTarget = set.shape, pitchTarget = set.pitchFactor;

    memo.valid = true;
    memo.model = model;
    for (int i = 0; i < 7; ++i)
        memo.key[i] = key[i];
    memo.loopFilter = 1.0 - g;
    memo.compBase = comp;
    memo.room = room;
    memo.gain = gain;
    memo.shape = shapeTarget;
    memo.pitchFactor = pitchTarget;
    memo.s = s;
}

const Waveguide::Targets& Waveguide::controlTargets (double L, double omega, double damping, double decayMs, double param,
                                                     double stiffness, double position, bool first) noexcept
{
    const double key[7] = { L, omega, damping, decayMs, param, stiffness, position };
    bool known = memo.valid && memo.model == model;
    for (int i = 0; i < 7 && known; ++i)
        known = sameBits (key[i], memo.key[i]);

    if (! known)
        fillMemo (key);

    // The stiffness design keeps its own count of updates, so it runs every time.
    double comp = memo.compBase;
    bool dispersion = false;
    if (model == comb || model == bowedString)
    {
        const double d = designStiffness (memo.room, omega, memo.s, first);
        if (d >= 0.0)
        {
            comp += d;
            dispersion = true;
        }
    }

    targets.loopFilter = memo.loopFilter;
    targets.delayComp = comp;
    targets.loopGain = memo.gain;
    targets.shape = memo.shape;
    targets.pitchFactor = memo.pitchFactor;
    targets.stringPole = memo.stringPole;
    targets.bowSlope = memo.bowSlope;
    targets.bowNoise = memo.bowNoise;
    targets.reedOffset = memo.reedOffset;
    targets.dispersionOn = dispersion;
    return targets;
}

float Waveguide::process (int requested, float x, double frequency, double decayMs, double damping, double level,
                          double param, double stiffness, double position) noexcept
{
    const int m = std::clamp (requested, 0, 3);

    // 1. Model changes fade out over 4 ms, clear, and fade the new model in.
    if (model == -1)
    {
        model = m;
        requestedModel = m;
        hot.firstUpdate = true;
    }
    if (m == model)
    {
        if (fadeDirection > 0)
        {
            hot.fadeLevel += fadeStep;
            if (hot.fadeLevel >= 1.0f)
            {
                hot.fadeLevel = 1.0f;
                fadeDirection = 0;
            }
        }
        else if (fadeDirection < 0)
        {
            hot.fadeLevel -= fadeStep;
            if (hot.fadeLevel <= 0.0f)
            {
                hot.fadeLevel = 0.0f;
                fadeDirection = 1;
            }
        }
    }
    else
    {
        requestedModel = m;
        if (fadeDirection > 0)
            fadeDirection = -1;
        else
        {
            fadeDirection = -1;
            hot.fadeLevel -= fadeStep;
        }
        if (hot.fadeLevel <= 0.0f)
        {
            hot.fadeLevel = 0.0f;
            reset();
            model = requestedModel;
            fadeDirection = 1;
        }
    }

    const Fixed f = fixed();
    switch (model)
    {
        case comb: return step<comb> (hot, f, x, frequency, decayMs, damping, level, param, stiffness, position);
        case bowedString:
            return step<bowedString> (hot, f, x, frequency, decayMs, damping, level, param, stiffness, position);
        case reed: return step<reed> (hot, f, x, frequency, decayMs, damping, level, param, stiffness, position);
        default: return step<blown> (hot, f, x, frequency, decayMs, damping, level, param, stiffness, position);
    }
}
} // namespace kt::dsp
