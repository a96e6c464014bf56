#include "dsp/HallNetwork.h"

#include <algorithm>
#include <cmath>

namespace kt::dsp
{
namespace
{
constexpr double allPassSeconds[4] = { 0.00176, 0.00317, 0.00462, 0.00694 };
constexpr double lineSecondsNominal[8] = { 0.0227, 0.0259, 0.0293, 0.0329, 0.0367, 0.0401, 0.0439, 0.0473 };
constexpr double lfoHz[8] = { 0.19, 0.28, 0.14, 0.35, 0.22, 0.43, 0.10, 0.32 };
constexpr float inputSigns[8] = { 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f, -1.0f, -1.0f };

bool isPrime (int n) noexcept
{
    if (n < 2)
        return false;
    for (int d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

// Smallest prime at or above max(3, nearest(rate * t)) that is not taken yet.
int pickLength (double sampleRate, double seconds, const int* taken, int takenCount) noexcept
{
    int n = std::max (3, nearestInt (sampleRate * seconds));
    for (;; ++n)
    {
        if (! isPrime (n))
            continue;
        if (std::find (taken, taken + takenCount, n) == taken + takenCount)
            return n;
    }
}
} // namespace

void HallNetwork::setup (double rate)
{
    sampleRate = rate;
    int taken[12] {};
    int count = 0;
    for (int i = 0; i < 4; ++i)
    {
        const int d = pickLength (sampleRate, allPassSeconds[i], taken, count);
        taken[count++] = d;
        inputAllPasses[i].setup (d, d + 3, 0.6f);
    }
    const float depth = (float) (0.001 * sampleRate);
    for (int i = 0; i < lineCount; ++i)
    {
        const int len = pickLength (sampleRate, lineSecondsNominal[i], taken, count);
        taken[count++] = len;
        lineLengths[i] = len;
        lineSeconds[i] = (double) len / sampleRate;
        lines[i].allocate (len + (int) (0.001 * sampleRate) + 7);
        lfos[i].setup (sampleRate, lfoHz[i], (float) len, depth, (float) i / 8.0f);
    }
    bandwidth.coef = (float) (1.0 - std::exp (-2.0 * 3.14159265358979323846 * std::min (0.45 * sampleRate, 11000.0) / sampleRate));
    control.setup (sampleRate);
    reset();
}

void HallNetwork::reset() noexcept
{
    for (auto& ap : inputAllPasses)
        ap.line.clear();
    for (int i = 0; i < lineCount; ++i)
    {
        lines[i].clear();
        damping[i].state = 0.0f;
        damping[i].hold();
        lfos[i].reset();
    }
    bandwidth.state = 0.0f;
    control.reset();
}

void HallNetwork::controlUpdate() noexcept
{
    if (control.update())
    {
        const bool immediate = control.directSet;
        for (int i = 0; i < lineCount; ++i)
        {
            const auto d = designDecay (control.size, control.damping, lineSeconds[i], 1, control.cos850, control.cos4000);
            damping[i].setTarget ((float) d.pole, (float) (d.gain * d.loopGain), immediate);
        }
        control.directSet = false;
    }
    else
    {
        for (auto& section : damping)
            section.hold();
    }
    for (auto& lfo : lfos)
        lfo.controlUpdate();
}

void HallNetwork::sample (float& left, float& right) noexcept
{
    float x = bandwidth.process ((left + right) * 0.5f);
    for (auto& ap : inputAllPasses)
        x = ap.process (x);
    const float h = x * 0.5f;

    float y[lineCount];
    for (int i = 0; i < lineCount; ++i)
        y[i] = damping[i].process (lines[i].readModulated (lfos[i].next()));

    const float l = 1.04f * (y[0] - y[2] + y[4] - y[6]);
    const float r = 1.04f * (y[1] - y[3] + y[5] - y[7]);

    for (int span = 1; span < lineCount; span *= 2)
        for (int start = 0; start < lineCount; start += 2 * span)
            for (int k = start; k < start + span; ++k)
            {
                const float a = y[k];
                const float b = y[k + span];
                y[k] = a + b;
                y[k + span] = a - b;
            }

    for (int i = 0; i < lineCount; ++i)
        lines[i].write (flushDenormal (y[i] * 0.35355338f + inputSigns[i] * h));

    control.output (l, r, left, right);
}

void HallNetwork::process (float* left, float* right, int numSamples, const float* params) noexcept
{
    if (numSamples <= 0 || lines[0].buffer.empty())
        return;
    control.beginBlock (params);
    control.run (
        numSamples, [this] { controlUpdate(); }, [this, left, right] (int i) { sample (left[i], right[i]); });
}
} // namespace kt::dsp
