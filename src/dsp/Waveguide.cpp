/*
 * Synthesises comb, bowed-string, reed and blown tones by circulating a signal through delay
 * lines, a damping filter and a loop gain. process() handles one sample: it settles which model
 * sounds, clamps the arguments, calls controlUpdate() every 16 samples, glides the controls and
 * then runs the model's loop. controlUpdate() works out how much delay the filters add, so that
 * the lines can be shortened and the whole loop still matches the wanted period. The models share
 * the lines and filter states, which is why a model change has to pass through silence and
 * reset(). prepare() allocates the lines and must come first.
 */
#include "dsp/Waveguide.h"

#include "dsp/SignalFunctions.h"

#include <algorithm>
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

// Doubles from floor, which must itself be a power of two, so that size - 1 can serve as the index
// mask. A need of 3600 gives 4096.
uint32_t nextPow2AtLeast (uint32_t value, uint32_t floor)
{
    uint32_t n = floor;
    while (n < value)
        n <<= 1;
    return n;
}

// Reads the random bits as a signed number and scales it to -1..1; 0x40000000 gives 0.5.
float signedUnit (uint32_t v) noexcept
{
    return (float) (int32_t) v * (1.0f / 2147483648.0f);
}

// Values within ±2 pass unchanged and only the excess is soft-clipped; 3 becomes 2 + 2 *
// softClip(0.5). The sign is put back at the end.
float bentToFour (float v) noexcept
{
    const float m = std::abs (v);
    if (m <= 2.0f)
        return v;
    const float bent = 2.0f + 2.0f * softClip ((m - 2.0f) * 0.5f);
    return v < 0.0f ? -bent : bent;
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
    // The longest period is that of 15 Hz, 3200 samples at 48 kHz. process() clamps to it, and the
    // lines are sized about 12 % larger.
    maxPeriod = sampleRate / 15.0;
    uint32_t need = (uint32_t) (1.12 * sampleRate / 15.0) + 16u;
    if (need <= 16u)
        need = 16u;
    const uint32_t size12 = nextPow2AtLeast (need, 32u);
    // The comb reads this line at no more than half a period, since position is clamped to 0.5, so
    // half the size is enough.
    const uint32_t size3 = nextPow2AtLeast (need / 2u + 8u, 16u);
    line1.allocate (size12);
    line2.allocate (size12);
    line3.allocate (size3);
    // One fade takes 4 ms, or 192 steps at 48 kHz.
    fadeStep = (float) (1.0 / (0.004 * sampleRate));
    breathCoef = (float) (1.0 - std::exp (-twoPi * 40.0 / sampleRate));
    // Pole of the DC blockers, placed near 8 Hz; about 0.99895 at 48 kHz.
    dcCoef = (float) (1.0 - twoPi * 8.0 / sampleRate);
    clearForNote();
}

// Beyond the signal state that reset() clears, this forgets the model and the fade. The next
// process() call then adopts its requested model at full level, without fading in.
void Waveguide::clearForNote() noexcept
{
    reset();
    model = -1;
    requestedModel = -1;
    fadeLevel = 1.0f;
    fadeDirection = 0;
    controlCountdown = 0;
    designCountdown = 0;
    reedOffset = -0.3f;
}

void Waveguide::reset() noexcept
{
    line1.clear();
    line2.clear();
    line3.clear();
    for (int i = 0; i < 4; ++i)
        apState[i] = 0.0f;
    lowpass = lowpass2 = reedPrev = jetX1 = jetY1 = outX1 = outY1 = breath = 0.0f;
    // A fixed seed makes the noise sequence start the same way after each reset.
    rngState = 625341585u;
    // Makes the next control update jump to its targets, as there is no earlier value to glide
    // from.
    firstUpdate = true;
    dispersionDelay = -1.0;
}

// Designs four all-pass stages that delay low partials more than high ones, and returns their
// total delay in samples at omega, or -1 if the loop has no room for them. It writes only the
// target coefficients; controlUpdate() ramps towards them. Zero stiffness still costs 4 samples,
// one per stage, which the minimum room of 4.5 covers.
double Waveguide::designStiffness (double room, double omega, double s) noexcept
{
    if (room < 4.5)
    {
        dispersionDelay = -1.0;
        return -1.0;
    }

    --designCountdown;
    // A design is kept for up to four control updates unless stiffness moves by 0.01 or pitch by
    // 0.5 %. The stored delay belongs to the stored coefficients, so both are reused together.
    const bool redesign = firstUpdate || designCountdown <= 0 || dispersionDelay < 0.0
                          || std::abs (s - (double) designedStiffness) >= 0.01
                          || std::abs (omega - designedOmega) >= 0.005 * designedOmega;
    if (! redesign)
        return dispersionDelay;

    designCountdown = 4;
    designedStiffness = (float) s;
    designedOmega = omega;

    double coefs[4] = { 0.0, 0.0, 0.0, 0.0 };
    if (s > 0.0)
    {
        const double k = std::pow (0.125, s) * 20.0 * omega / (pi * 0.5);
        // Lower limit for theta. It gives t = 4 / room, and a stage delays low frequencies by 1 /
        // t samples, so each stage takes at most room / 4 and the four together at most room.
        const double alpha = 2.0 * std::atan (4.0 / room);
        for (int i = 0; i < 4; ++i)
        {
            if (k >= 1.0)
            {
                coefs[i] = plainDelayCoef;
                continue;
            }
            // Brings the stages in one after another as stiffness rises. At s = 0.25, e is 2.5,
            // 1.5, 0.5 and -0.5: two stages act fully, the third partly, and the fourth stays a
            // plain delay.
            const double e = 10.0 * s - i;
            double theta = e < 0.0 ? pi * 0.5 : pi * 0.5 * std::pow (k, std::min (e, 1.0));
            if (theta < alpha)
                theta = alpha;
            if (theta <= pi * 0.5)
            {
                const double t = std::tan (theta * 0.5);
                // Theta of a quarter turn gives t = 1 and a coefficient near 0; smaller angles
                // push it towards -1. For theta = 0.144 it is about -0.87.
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
        // Phase delay of one stage at omega; a zero coefficient gives exactly one sample.
        delay += (omega - 2.0 * std::atan2 (coefs[i] * std::sin (omega), 1.0 + coefs[i] * std::cos (omega))) / omega;
    }
    dispersionDelay = delay;
    return delay;
}

void Waveguide::controlUpdate (double L, double omega, double damping, double decayMs, double param,
                               double stiffness, double position) noexcept
{
    const double p = std::clamp (param, 0.0, 1.0);
    const double s = std::clamp (stiffness, 0.0, 1.0);

    double g = 0.95 * damping;
    // Adjusts the filter pole so damping sounds alike at other rates: damping 0.5 gives 0.475 at
    // 48 kHz and 0.689 at 96 kHz. The comb is exempt up to 48 kHz because process() uses the
    // unadjusted pole there, and both must agree for the tuning to hold.
    if (! (model == comb && sampleRate <= 48000.0) && damping != 0.0)
        g = std::pow (g, 48000.0 / sampleRate);

    const double T = decayMs <= 10.0 ? 0.01 : decayMs * 0.001;
    // Gain per period for a 60 dB fall in T seconds. With L = 100, 48 kHz and 1000 ms it is about
    // 0.986.
    const double G = std::exp (-L * ln1000 / (sampleRate * T));

    // Delay in samples that the one-pole damping filter adds at angular frequency a.
    auto phaseDelay = [g] (double a, double sinA, double cosA) {
        return g == 0.0 ? 0.0 : std::atan2 (g * sinA, 1.0 - g * cosA) / a;
    };
    const double sinW = std::sin (omega), cosW = std::cos (omega);

    double comp = 0.0, gain = 1.0, shapeTarget = 0.0, pitchTarget = 1.0;
    dispersionOn = false;

    switch (model)
    {
        case comb:
        {
            comp = phaseDelay (omega, sinW, cosW);
            // Holds back 2.75 samples so that the main line stays above its shortest read of 2.25.
            const double d = designStiffness (L - comp - 2.75, omega, s);
            if (d >= 0.0)
            {
                comp += d;
                dispersionOn = true;
            }
            gain = G;
            shapeTarget = position;
            break;
        }
        case bowedString:
        {
            stringPole = std::exp (-8.0 * omega);
            const double a = std::min (1.6 * omega, 3.0);
            comp = std::atan2 (stringPole * sinW, 1.0 - stringPole * cosW) / omega
                   + phaseDelay (a, std::sin (a), std::cos (a));
            // The string reads two lines of at least 2.25 samples each, so 5.5 are held back.
            const double d = designStiffness (L - comp - 5.5, omega, s);
            if (d >= 0.0)
            {
                comp += d;
                dispersionOn = true;
            }
            gain = std::max (G, 0.88);
            const double beta = 0.12 + 0.76 * position;
            const double q = 0.12 / beta;
            // Pressure moves the slope from 0.48 q to 4.5 q². At position 0, where q = 1, that is
            // 0.48 to 4.5; at position 0.5, where q = 0.24, it is 0.115 to 0.259.
            bowSlope = (float) (q * 0.48 * std::pow (4.5 * q / 0.48, p));
            pitchTarget = std::exp2 ((6.8 * p + 2.6 - 3.4 * p * p) / 1200.0);
            bowNoise = (float) (0.35 * p * p + 0.04);
            shapeTarget = beta;
            break;
        }
        case reed:
        {
            // The half sample is the delay of the two-point average in the reed loop.
            comp = 0.5 + phaseDelay (omega, sinW, cosW);
            // The reed line is half a period long, so each pass takes half the loss.
            gain = std::clamp (std::exp (-L * (ln1000 * 0.5) / (sampleRate * T)), 0.95, 0.995);
            reedOffset = (float) (0.26 * p - 0.44);
            break;
        }
        default: // blown
        {
            const double dc = dcCoef;
            // The DC blocker sits inside this loop and advances the phase, so its contribution is
            // counted along with the damping filter.
            comp = (std::atan2 (dc * sinW, 1.0 - dc * cosW) - (pi - omega) * 0.5) / omega
                   + phaseDelay (omega, sinW, cosW);
            gain = std::min (G, 0.92);
            double j, ct;
            // The jet ratio j falls from 0.54 to 0.44 up to p = 0.85, then drops to 0.25 at p =
            // 0.95 and stays there. The pitch correction in cents follows j.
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
                    // Blends from the first correction line to the second while j goes from 0.375
                    // to 0.3. The second reaches 0 cents at j = 0.25, which joins the constant
                    // branch without a jump.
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

    // The order must match the controls array on the next line.
    const double targets[5] = { 1.0 - g, comp, gain, shapeTarget, pitchTarget };
    Control* controls[5] = { &loopFilter, &delayComp, &loopGain, &shape, &pitchFactor };
    if (firstUpdate)
    {
        for (int i = 0; i < 5; ++i)
        {
            controls[i]->value = targets[i];
            controls[i]->step = 0.0;
        }
        for (int i = 0; i < 4; ++i)
        {
            apCoef[i] = apCoefTarget[i];
            apCoefStep[i] = 0.0f;
        }
        firstUpdate = false;
    }
    else
    {
        // Sixteen steps match the update interval in process(), so a ramp arrives just as the next
        // one is set.
        for (int i = 0; i < 5; ++i)
            controls[i]->step = (targets[i] - controls[i]->value) / 16.0;
        for (int i = 0; i < 4; ++i)
            apCoefStep[i] = (apCoefTarget[i] - apCoef[i]) / 16.0f;
    }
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
        firstUpdate = true;
    }
    if (m == model)
    {
        if (fadeDirection > 0)
        {
            fadeLevel += fadeStep;
            if (fadeLevel >= 1.0f)
            {
                fadeLevel = 1.0f;
                fadeDirection = 0;
            }
        }
        else if (fadeDirection < 0)
        {
            // The request returned to the sounding model during a fade-out. The fade still runs
            // down to zero and then rises, without clearing the lines.
            fadeLevel -= fadeStep;
            if (fadeLevel <= 0.0f)
            {
                fadeLevel = 0.0f;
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
            fadeLevel -= fadeStep;
        }
        // The switch happens only at silence. reset() also sets firstUpdate, so the new model
        // starts on its own targets instead of gliding from the old ones.
        if (fadeLevel <= 0.0f)
        {
            fadeLevel = 0.0f;
            reset();
            model = requestedModel;
            fadeDirection = 1;
        }
    }

    // 2. Period and held arguments.
    double L = frequency < 1.0 ? sampleRate : sampleRate / frequency;
    // Keeps the period between 2 samples and what the lines were sized for; 440 Hz at 48 kHz gives
    // about 109.1.
    L = std::min (maxPeriod, std::max (2.0, L));
    const double omega = twoPi / L;
    damping = std::clamp (damping, 0.0, 1.0);
    level = std::clamp (level, 0.0, 1.0);
    position = std::clamp (position, 0.0, 0.5);

    // 3. Control update, every 16 samples (at once after a reset).
    bool update = firstUpdate;
    if (! firstUpdate && --controlCountdown <= 0)
        update = true;
    if (update)
    {
        controlCountdown = 16;
        controlUpdate (L, omega, damping, decayMs, param, stiffness, position);
    }

    // 5. Glide.
    loopFilter.value += loopFilter.step;
    delayComp.value += delayComp.step;
    loopGain.value += loopGain.step;
    shape.value += shape.step;
    pitchFactor.value += pitchFactor.step;
    for (int i = 0; i < 4; ++i)
        apCoef[i] += apCoefStep[i];

    const float P = (model == comb && sampleRate <= 48000.0) ? (float) (1.0 - 0.95 * damping) : (float) loopFilter.value;
    const float gainNow = (float) loopGain.value;

    auto allpassChain = [this] (float v) noexcept {
        if (! dispersionOn)
            return v;
        for (int i = 0; i < 4; ++i)
        {
            const float y = apCoef[i] * v + apState[i];
            apState[i] = v - apCoef[i] * y;
            v = y;
        }
        return v;
    };

    float out = 0.0f;
    switch (model)
    {
        case comb:
        {
            line3.write (x + antiDenormal);
            float S = x;
            if (position > 0.0)
            {
                // Subtracting the input delayed by a fraction of the period imitates exciting the
                // string at that point. The effect fades in over positions 0 to 0.02. Below one
                // sample the two taps are mixed linearly.
                const double d = shape.value * L + 1.0;
                float r;
                if (shape.value * L < 1.0)
                {
                    const float f = (float) (d - 1.0);
                    r = line3.at (1) + (line3.at (2) - line3.at (1)) * f;
                }
                else
                {
                    r = line3.read (d);
                }
                S = x - (float) std::min (50.0 * position, 1.0) * r;
            }
            const float r1 = line1.read (std::max (L - delayComp.value, 2.25));
            lowpass += (r1 - lowpass) * P;
            const float v = allpassChain (lowpass);
            const float y = gainNow * v + S;
            line1.write (2.0f * softClip (y * 0.5f) + antiDenormal);
            // Level blends from the dry input at 0 to the full loop signal at 1.
            out = x + (y - x) * (float) level;
            break;
        }
        case bowedString:
        {
            const double D = pitchFactor.value * L - delayComp.value;
            // Splits the loop at the bow: e samples on line2 and the rest on line1. With L = 100,
            // shape 0.12 and D = 95 they are 12 and 83.
            const double e = D - 2.25 > 2.25 ? std::min (std::max (shape.value * L, 2.25), D - 2.25) : 2.25;
            const double n = std::max (D - e, 2.25);
            const float rb = line2.read (e);
            const float rn = line1.read (n);
            lowpass += (rb - lowpass) * P;
            lowpass2 += (lowpass - lowpass2) * (float) (1.0 - stringPole);
            const float v = allpassChain (lowpass2);
            const float b = -gainNow * v;
            const float u = 0.25f * x;
            // Difference between the bow's speed and the string's speed at the bow, which drives
            // the friction below.
            const float delta = u - (b - rn);
            // x^-4 in double precision, rounded once: the correctly rounded value powf gives, without the call.
            const double base = (double) (std::abs (0.255f * (delta + 0.001f) / (bowSlope * std::abs (u) + 0.0001f)) + 0.75f);
            const double base2 = base * base;
            float rho = (float) (1.0 / (base2 * base2));
            // High rho means the bow grips, low means it slips. A quotient of 0.25 gives base 1
            // and rho 0.98 after the clamp; a quotient of 1 gives base 1.75 and rho near 0.107.
            rho = std::clamp (rho, 0.01f, 0.98f);
            const float noise = signedUnit (nextRandom());
            // The noise vanishes at full grip, since 1.0204082 is 1 / 0.98, and also when the bow
            // stands still; it is fully open from |u| = 0.0125.
            const float f = delta * rho
                            + std::min (80.0f * std::abs (u), 1.0f) * bowNoise * (1.0f - 1.0204082f * rho) * std::abs (delta) * noise;
            line1.write (2.0f * softClip ((b + f) * 0.5f) + antiDenormal);
            line2.write (2.0f * softClip ((f - rn) * 0.5f) + antiDenormal);
            const float y = dcCoef * outY1 + rb - outX1;
            outX1 = rb;
            outY1 = y;
            out = y * 1.1f * (float) level;
            break;
        }
        case reed:
        {
            const float r = line1.read (std::max (0.5 * L - delayComp.value, 2.25));
            const float a = (reedPrev + r) * 0.5f + antiDenormal;
            reedPrev = r;
            lowpass += (a - lowpass) * P;
            float h = 0.0f;
            // Pressure rises steeply up to 0.6 at x = 0.3, then more slowly to about 0.927 at x =
            // 1. Negative input gives none.
            if (x > 0.0f && x < 0.3f)
                h = 2.0f * x;
            else if (x >= 0.3f)
                h = 0.6f + 0.46666664f * (x - 0.3f);
            const float mouth = (-0.3f / reedOffset) * h;
            const float delta = -gainNow * lowpass - mouth;
            const float rho = reedOffset * delta + 0.7f;
            // Limits the reflection to the size of delta in either direction.
            const float reflected = rho < -1.0f ? -delta : (rho > 1.0f ? delta : delta * rho);
            line1.write (2.0f * softClip ((mouth + reflected) * 0.5f) + antiDenormal);
            const float y = dcCoef * outY1 + r - outX1;
            outX1 = r;
            outY1 = y;
            out = y * 0.48f * (float) level;
            break;
        }
        default: // blown
        {
            breath += (x + antiDenormal - breath) * breathCoef;
            float noiseWeight = 0.0f, divisor = 0.05f;
            if (breath > 0.0f)
            {
                noiseWeight = 0.03f * breath;
                // The offset keeps the division below finite when there is no breath.
                divisor = breath + 0.05f;
            }
            const float e = signedUnit (nextRandom()) * noiseWeight + (x - breath);
            const double D = std::max (pitchFactor.value * L - delayComp.value, 2.25);
            const float r = line1.read (D);
            lowpass += (r - lowpass) * P;
            const float d = dcCoef * jetY1 + lowpass - jetX1;
            jetX1 = lowpass;
            jetY1 = d;
            const float fb = gainNow * d;
            line2.write (fb * 0.3f / divisor + 0.5f * e + antiDenormal);
            const float j = line2.read (std::max (D * shape.value + 1.0, 2.25)) + 0.3f;
            // The offset makes the curve zero at the resting value: 0.3 - 0.027 - 0.273 = 0. At j
            // = ±1 the cubic already equals -0.273, so the limits join smoothly in value.
            const float curve = (j >= -1.0f && j <= 1.0f) ? j - j * j * j - 0.273f : -0.273f;
            const float drive = breath > 0.0f ? -breath : 0.0f;
            line1.write (2.0f * softClip ((drive * curve + fb + 0.2f * e) * 0.5f) + antiDenormal);
            const float y = dcCoef * outY1 + r - outX1;
            outX1 = r;
            outY1 = y;
            out = y * 0.31f * (float) level;
            break;
        }
    }

    // 11. Safety: a runaway (or non-finite) value clears the engine instead of sounding.
    antiDenormal = -antiDenormal;
    // Written as a negated comparison so that NaN, which fails every comparison, also lands here.
    // The model and fade are kept, and playing resumes from cleared lines.
    if (! (std::abs (out) < 10000.0f))
    {
        reset();
        return 0.0f;
    }
    return bentToFour (out * fadeLevel);
}
} // namespace kt::dsp
