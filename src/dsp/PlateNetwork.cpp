/*
 * Turns stereo audio into plate-style reverberation. Each sample is mixed to mono, low-passed and
 * smeared by four all-passes in series, then fed into two halves that take each other's delayed
 * output as feedback, and seven taps per side form the stereo result. setup() sizes the delays and
 * ends with reset(). process() works in place and hands controlUpdate() and sample() to control as
 * callbacks; both act on the lines, LFOs and ramped gains held in the halves.
 */
#include "dsp/PlateNetwork.h"

#include <algorithm>
#include <cmath>

namespace kt::dsp
{
namespace
{
constexpr double diffuserSeconds[4] = { 0.00198, 0.00164, 0.00564, 0.00377 };
constexpr float diffuserCoefficients[4] = { 0.75f, 0.75f, 0.625f, 0.625f };
constexpr int allPassReference[2] = { 672, 908 };
constexpr double allPassLfoHz[2] = { 1.0, 0.87 };
constexpr int firstDelayReference[2] = { 4453, 4217 };
constexpr double firstDelayLfoHz[2] = { 0.53, 0.41 };
constexpr int secondAllPassReference[2] = { 1800, 2656 };
constexpr int secondDelayReference[2] = { 3720, 3163 };
// Each tap must stay shorter than the line sample() reads it from. The longest, 3627, reads
// halves[0].firstDelay, whose reference length is 4453, and both are scaled by the same factor.
constexpr int leftTapReference[7] = { 266, 2974, 1913, 1996, 1990, 187, 1066 };
constexpr int rightTapReference[7] = { 353, 3627, 1228, 2673, 2111, 335, 121 };
constexpr float tapScale = 0.5472f;
} // namespace

void PlateNetwork::setup (double rate)
{
    sampleRate = rate;
    const double s = sampleRate / referenceRate;
    // Moves a reference length to the running rate and shortens it to 60 %, with a floor of 2
    // samples. With s = 1, 266 becomes 159.6 and rounds to 160.
    auto scaled = [s] (int n) { return std::max (2, nearestInt (s * n * 0.6)); };

    for (int i = 0; i < 4; ++i)
    {
        const int d = std::max (1, nearestInt (sampleRate * diffuserSeconds[i]));
        diffusers[i].setup (d, d + 3, diffuserCoefficients[i]);
    }

    const float apDepth = (float) (0.00027 * sampleRate);
    const float delayDepth = (float) (0.0008 * sampleRate);
    const float apPhase[2] = { 0.0f, 0.25f };
    const float delayPhase[2] = { 0.5f, 0.75f };
    for (int h = 0; h < 2; ++h)
    {
        auto& half = halves[h];
        // The floor keeps the centre minus the modulation depth at 3 samples or more at low rates.
        // At 48 kHz the depth is 12.96, so the floor is 15.96.
        const float apNominal = std::max (3.0f + apDepth, (float) std::max (2, nearestInt (s * allPassReference[h] * 0.6)));
        half.modAllPass.setup ((int) apNominal, (int) apNominal + (int) apDepth + 7, -0.6f);
        half.allPassLfo.setup (sampleRate, allPassLfoHz[h], apNominal, apDepth, apPhase[h]);

        const int delayNominal = std::max ({ 2, (int) delayDepth + 3, nearestInt (s * firstDelayReference[h] * 0.6) });
        half.firstDelay.allocate (delayNominal + (int) delayDepth + 7);
        half.delayLfo.setup (sampleRate, firstDelayLfoHz[h], (float) delayNominal, delayDepth, delayPhase[h]);

        const int apDelay = scaled (secondAllPassReference[h]);
        half.secondAllPass.setup (apDelay, apDelay + 3, 0.25f);

        half.secondDelayLength = scaled (secondDelayReference[h]);
        half.secondDelay.allocate (half.secondDelayLength + 3);

        // Delay through this half with the modulated lines at their centre, from which
        // controlUpdate() designs the decay. With s = 1, half 0 has 2672 + 403 + 1080 + 2232 =
        // 6387 samples.
        half.loopSeconds = ((double) delayNominal + (double) apNominal + apDelay + half.secondDelayLength) / sampleRate;
    }

    for (int i = 0; i < 7; ++i)
    {
        leftTaps[i] = scaled (leftTapReference[i]);
        rightTaps[i] = scaled (rightTapReference[i]);
    }

    // One-pole coefficient for 13 kHz, about 0.82 at 48 kHz. Below a rate of roughly 28.9 kHz the
    // 0.45 limit takes over.
    bandwidth.coef = (float) (1.0 - std::exp (-2.0 * 3.14159265358979323846 * std::min (0.45 * sampleRate, 13000.0) / sampleRate));
    control.setup (sampleRate);
    reset();
}

void PlateNetwork::reset() noexcept
{
    for (auto& d : diffusers)
        d.line.clear();
    for (auto& half : halves)
    {
        half.modAllPass.line.clear();
        half.firstDelay.clear();
        half.secondAllPass.line.clear();
        half.secondDelay.clear();
        for (auto& section : half.damping)
        {
            section.state = 0.0f;
            section.hold();
        }
        half.crossGain.step = 0.0f;
        half.allPassLfo.reset();
        half.delayLfo.reset();
    }
    bandwidth.state = 0.0f;
    control.reset();
}

void PlateNetwork::controlUpdate() noexcept
{
    if (control.update())
    {
        // Read once and cleared only after both halves, so that they jump or ramp together.
        const bool immediate = control.directSet;
        for (auto& half : halves)
        {
            const auto d = designDecay (control.size, control.damping, half.loopSeconds, 4, control.cos850, control.cos4000);
            // The loop gain is split in two equal factors, one in the fourth damping section and
            // one in the cross gain. A loop gain of 0.81 puts 0.9 in each.
            const double loopRoot = std::sqrt (d.loopGain);
            for (int k = 0; k < 4; ++k)
                half.damping[k].setTarget ((float) d.pole, (float) (k == 3 ? d.gain * loopRoot : d.gain), immediate);
            half.crossGain.setTarget ((float) loopRoot, immediate);
        }
        control.directSet = false;
    }
    else
    {
        // Without new targets the ramps must stop, or the last step would carry the gains past
        // their targets.
        for (auto& half : halves)
        {
            for (auto& section : half.damping)
                section.hold();
            half.crossGain.step = 0.0f;
        }
    }
    for (auto& half : halves)
    {
        half.allPassLfo.controlUpdate();
        half.delayLfo.controlUpdate();
    }
}

void PlateNetwork::sample (float& left, float& right) noexcept
{
    float x = bandwidth.process ((left + right) * 0.5f);
    for (auto& d : diffusers)
        x = d.process (x);

    auto& h0 = halves[0];
    auto& h1 = halves[1];
    // Both outputs are read before either half is written, so neither half sees the other's new
    // sample and the loop order below does not matter.
    const float out0 = h0.secondDelay.read (h0.secondDelayLength) * h0.crossGain.next();
    const float out1 = h1.secondDelay.read (h1.secondDelayLength) * h1.crossGain.next();
    const float input[2] = { x + out1, x + out0 };

    for (int h = 0; h < 2; ++h)
    {
        auto& half = halves[h];
        const float delayed = half.modAllPass.line.readModulated (half.allPassLfo.next());
        const float ap = half.modAllPass.processWithDelayed (input[h], delayed);
        float y = half.firstDelay.readModulated (half.delayLfo.next());
        half.firstDelay.write (ap);
        for (auto& section : half.damping)
            y = section.process (y);
        y = half.secondAllPass.process (y);
        half.secondDelay.write (y);
    }

    // Left takes four taps from half 1 and subtracts three from half 0; right mirrors this.
    const float l = tapScale
                    * (h1.firstDelay.read (leftTaps[0]) + h1.firstDelay.read (leftTaps[1]) - h1.secondAllPass.line.read (leftTaps[2])
                       + h1.secondDelay.read (leftTaps[3]) - h0.firstDelay.read (leftTaps[4]) - h0.secondAllPass.line.read (leftTaps[5])
                       - h0.secondDelay.read (leftTaps[6]));
    const float r = tapScale
                    * (h0.firstDelay.read (rightTaps[0]) + h0.firstDelay.read (rightTaps[1]) - h0.secondAllPass.line.read (rightTaps[2])
                       + h0.secondDelay.read (rightTaps[3]) - h1.firstDelay.read (rightTaps[4]) - h1.secondAllPass.line.read (rightTaps[5])
                       - h1.secondDelay.read (rightTaps[6]));
    control.output (l, r, left, right);
}

void PlateNetwork::process (float* left, float* right, int numSamples, const float* params) noexcept
{
    // Before setup() the lines are empty, so the block is left as it came.
    if (numSamples <= 0 || halves[0].secondDelay.buffer.empty())
        return;
    control.beginBlock (params);
    control.run (
        numSamples, [this] { controlUpdate(); }, [this, left, right] (int i) { sample (left[i], right[i]); });
}
} // namespace kt::dsp
