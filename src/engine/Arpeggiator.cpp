#include "engine/Arpeggiator.h"
#include "engine/Engine.h"
#include "patch/TempoDivisions.h"

#include <algorithm>
#include <cmath>

namespace kt
{
namespace
{
enum ArpMode
{
    arpUp = 0,
    arpDown = 1,
    arpUpDown = 2,
    arpRandom = 3,
    arpOrder = 4,
    arpChord = 5
};

inline uint32_t xorshift (uint32_t x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

bool contains (const std::vector<int32_t>& list, int32_t note) noexcept
{
    return std::find (list.begin(), list.end(), note) != list.end();
}
} // namespace

bool Engine::arpActive() const noexcept
{
    return graph != nullptr && graph->arpModuleIndex >= 0
           && ! graph->modules[(size_t) graph->arpModuleIndex].bypass;
}

void Engine::arpNoteOn (int note, float velocity) noexcept
{
    if (arpHeld.empty())
    {
        arpStepCount = 0;
        arpCountdown = 0.0;
        arpIndex = 0;
        arpDirection = 1;
    }
    for (const auto& h : arpHeld)
        if (h.note == note)
            return;
    if (arpHeld.size() < 128)
        arpHeld.push_back ({ note, velocity });
}

void Engine::arpNoteOff (int note) noexcept
{
    arpHeld.erase (std::remove_if (arpHeld.begin(), arpHeld.end(), [note] (const ArpNote& h) { return h.note == note; }),
                   arpHeld.end());
    if (! arpHeld.empty())
        return;
    for (const int32_t n : arpSounding)
        releaseNote (n);
    arpSounding.clear();
    arpGateCountdown = -1.0;
}

void Engine::arpTimer() noexcept
{
    if (arpGateCountdown >= 0.0)
    {
        arpGateCountdown -= 1.0;
        if (arpGateCountdown < 0.0)
        {
            for (const int32_t n : arpSounding)
                releaseNote (n);
            arpSounding.clear();
            arpGateCountdown = -1.0;
        }
    }
    if (! arpHeld.empty())
    {
        arpCountdown -= 1.0;
        if (arpCountdown <= 0.0)
            arpStep();
    }
}

void Engine::arpStep() noexcept
{
    const auto& module = graph->modules[(size_t) graph->arpModuleIndex];
    const int numParams = module.numParams();

    // Settings of this step: base values moved by macros only.
    arpParams = module.values;
    for (const auto& r : module.routes)
        if (r.sourceKind == ModRoute::macroSource)
            arpParams[(size_t) r.param] += macros[(size_t) r.sourceIndex] * r.amount;
    for (int k = 0; k < numParams; ++k)
    {
        const auto& d = module.desc->params[(size_t) k];
        arpParams[(size_t) k] = std::fmin (d.max, std::fmax (d.min, arpParams[(size_t) k]));
    }
    auto param = [this, numParams] (int k, float fallback) { return k < numParams ? arpParams[(size_t) k] : fallback; };

    const int mode = (int) param (0, 0.0f);
    arpOrdered.assign (arpHeld.begin(), arpHeld.end());
    if (mode != arpOrder)
    {
        // Insertion sort: at most 128 keys, and nothing may allocate here.
        for (size_t i = 1; i < arpOrdered.size(); ++i)
        {
            const ArpNote key = arpOrdered[i];
            size_t j = i;
            for (; j > 0 && arpOrdered[j - 1].note > key.note; --j)
                arpOrdered[j] = arpOrdered[j - 1];
            arpOrdered[j] = key;
        }
    }

    const int octaves = juce::jlimit (1, 4, (int) std::round (param (2, 1.0f)));
    arpPattern.clear();
    for (int o = 0; o < octaves; ++o)
        for (const auto& e : arpOrdered)
            if (e.note + 12 * o <= 127 && arpPattern.size() < 512)
                arpPattern.push_back ({ e.note + 12 * o, e.velocity });
    const int n = (int) arpPattern.size();

    arpStepNotes.clear();
    switch (mode)
    {
        case arpDown:
            std::reverse (arpPattern.begin(), arpPattern.end());
            [[fallthrough]];
        case arpUp:
        case arpOrder:
        default:
        {
            const int count = std::max (1, n);
            if (n > 0)
                arpStepNotes.push_back (arpPattern[(size_t) (((arpIndex % count) + count) % count)].note);
            arpIndex = (((arpIndex + 1) % count) + count) % count;
            break;
        }
        case arpUpDown:
        {
            if (n > 1)
            {
                const int i = arpIndex < 0 ? 0 : std::min (arpIndex, n - 1);
                arpIndex = i;
                arpStepNotes.push_back (arpPattern[(size_t) i].note);
                int next = i + arpDirection;
                if (next >= n || next < 0)
                {
                    arpDirection = -arpDirection;
                    next = i + arpDirection;
                }
                arpIndex = next;
            }
            else
            {
                if (n == 1)
                    arpStepNotes.push_back (arpPattern[0].note);
                arpIndex = 0;
            }
            break;
        }
        case arpRandom:
        {
            arpRandomState = arpRandomState * 1664525u + 1013904223u;
            const double r = arpRandomState == 0
                                 ? 0.8165935
                                 : (double) (int32_t) xorshift (arpRandomState) * (1.0 / 2147483648.0) * 0.5 + 0.5;
            if (n > 0)
                arpStepNotes.push_back (arpPattern[(size_t) std::min (n - 1, std::max (0, (int) std::floor (n * r)))].note);
            break;
        }
        case arpChord:
        {
            const int shift = ((arpIndex % octaves) + octaves) % octaves * 12;
            for (const auto& e : arpOrdered)
                if (e.note + shift <= 127 && arpStepNotes.size() < 128)
                    arpStepNotes.push_back (e.note + shift);
            ++arpIndex;
            break;
        }
    }

    // Step length.
    const double beats = divisionBeats ((int) std::floor (param (1, 2.0f)));
    const int k = arpStepCount++;
    const double swing = param (4, 0.0f);
    double length = 0.0;
    if (! transportPlaying)
    {
        length = beats * 60.0 / tempo * sampleRate * ((k % 2) == 0 ? 1.0 + swing : 1.0 - swing);
        arpCountdown += length;
    }
    else
    {
        const double p = beatPosition + 0.5 * tempo / 60.0 / sampleRate;
        const double gIndex = std::floor (p / beats);
        auto startOf = [beats, swing] (double step)
        {
            const bool odd = std::fmod (std::fabs (step), 2.0) == 1.0;
            return (step + (odd ? swing : 0.0)) * beats;
        };
        const double start = startOf (gIndex);
        const double nextStart = p >= start ? startOf (gIndex + 1.0) : start;
        arpCountdown = std::max (1.0, (nextStart - beatPosition) * 60.0 / tempo * sampleRate);
        length = arpCountdown;
    }

    // Velocities come from the held key each note was derived from.
    auto velocityFor = [this] (int32_t note)
    {
        for (const auto& h : arpHeld)
            if (note >= h.note && (note - h.note) % 12 == 0)
                return h.velocity;
        return arpHeld.empty() ? 0.0f : arpHeld.front().velocity;
    };

    const double gate = param (3, 0.5f);
    if (gate >= 0.999)
    {
        for (const int32_t note : arpStepNotes)
            playNote (note, velocityFor (note));
        for (const int32_t note : arpSounding)
            if (! contains (arpStepNotes, note))
                releaseNote (note);
        arpGateCountdown = -1.0;
    }
    else
    {
        for (const int32_t note : arpSounding)
            releaseNote (note);
        for (const int32_t note : arpStepNotes)
            playNote (note, velocityFor (note));
        arpGateCountdown = std::max (1.0, gate * length);
    }
    std::swap (arpSounding, arpStepNotes);
}
} // namespace kt
