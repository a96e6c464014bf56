#include "engine/RenderCost.h"

#include <array>
#include <cmath>

namespace kt
{
namespace
{
// Nanoseconds per sample, measured with bench/tools/module_cost.cpp (median of three engines, 16
// copies, eight notes held) and rounded up; voice kinds per voice, effects per chain.
constexpr std::array<double, moduleKindCount> kindCost {
    // sources: osc, wavetable, sample, noise, string, pipe
    1.6, 4.0, 1.5, 2.0, 40.0, 22.0,
    // filter, drive, voiceEq8, vca, ring, comb, resonator, env, lfo, ramp, seq, shapes, arp, output, voiceScope
    3.5, 9.5, 1.2, 0.3, 0.4, 22.0, 2.5, 0.4, 0.6, 3.7, 8.0, 16.0, 0.5, 0.0, 0.3,
    // effects: fxScope, stereo, chorus, phaser, flanger, delay, reverb, eq, fxEq8, fxDrive, compressor, multiband
    0.5, 12.0, 7.0, 27.0, 32.0, 7.0, 22.0, 1.0, 8.0, 6.0, 8.0, 48.0,
};

// One modulation route, per voice: its source read and its amount added into the parameter.
constexpr double routeCost = 2.5;
// A module of a kind not taken from the catalogue: the costliest source.
constexpr double unknownKindCost = 40.0;

double chainCost (const std::vector<PatchModule>& chain) noexcept
{
    double sum = 0.0;
    for (const auto& m : chain)
        if (m.desc != nullptr)
        {
            // Each unison copy is an oscillator of its own.
            const int unison = m.desc->paramIndex ("unison");
            const double copies = unison >= 0 ? juce::jmax (1.0, (double) m.values[(size_t) unison]) : 1.0;
            sum += moduleNanosecondsPerSample (*m.desc) * copies;
        }
    return sum;
}
} // namespace

double moduleNanosecondsPerSample (const ModuleDesc& desc) noexcept
{
    const int kind = (int) desc.kindId;
    return kind >= 0 && kind < moduleKindCount ? kindCost[(size_t) kind] : unknownKindCost;
}

double routeNanosecondsPerSample() noexcept
{
    return routeCost;
}

RenderCost foreseeRenderCost (const Patch& patch, double sampleRate) noexcept
{
    RenderCost cost;
    // Mono and legato play one voice; poly as many as the patch allows.
    cost.voices = patch.voice.mode == 0 ? juce::jmax (1, patch.voice.polyphony) : 1;
    const double perVoice = chainCost (patch.modules) + routeCost * (double) patch.modulations.size();
    cost.voiceShare = perVoice * 1.0e-9 * juce::jmax (0.0, sampleRate);
    double perSample = perVoice * cost.voices;
    perSample += chainCost (patch.fx);
    for (const auto& send : patch.sends)
        perSample += chainCost (send.fx);
    cost.coreShare = perSample * 1.0e-9 * juce::jmax (0.0, sampleRate);
    return cost;
}

juce::String renderCostNotice (const Patch& patch, double sampleRate)
{
    const auto cost = foreseeRenderCost (patch, sampleRate);
    if (! (cost.coreShare >= farBeyondRealTime))
        return {};
    return "This patch needs about " + juce::String (juce::roundToInt (cost.coreShare))
           + " times what a processor core can play in real time, so it will break up: fewer voices, modules or effects bring it within reach.";
}
} // namespace kt
