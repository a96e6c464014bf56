#pragma once

#include "core/Module.h"
#include "engine/EngineGraph.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kt
{
class Engine;

// Carries the arpeggiator's settings in the voice graph; the Arpeggiator below plays the notes.
class ArpModule final : public VoiceModule
{
public:
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override
    {
        juce::ignoreUnused (inputs, params, ctx);
        return 0.0f;
    }
};

struct ArpNote
{
    int32_t note = 0;
    float velocity = 0.0f;
};

// What a step of the arpeggiator reads of the engine: its settings and the clock.
struct ArpClock
{
    const GraphModule& settings;
    const float* macros;
    double tempo;
    double sampleRate;
    double beatPosition;
    bool transportPlaying;
};

// Turns held keys into a sequence of notes played on the engine. Owned by one engine: reserve runs with
// prepare (it allocates); everything else runs on the audio thread and never allocates.
class Arpeggiator
{
public:
    void reserve();
    // Forgets held keys and sounding notes (without releasing them).
    void clear() noexcept;
    // Takes the keys, the pattern position and the clock of the arpeggiator of a replaced engine.
    void continueFrom (const Arpeggiator& old) noexcept;

    void noteOn (int note, float velocity) noexcept;
    // Releases what it plays once the last key goes up.
    void noteOff (int note, Engine& engine) noexcept;
    // One sample of its clock: ends the gate and plays the next step when they are due.
    void tick (const ArpClock& clock, Engine& engine) noexcept;
    // Runs up to `limit` of the following samples' ticks while they would do nothing but count down (no
    // gate ends, no step is due), with the same arithmetic as tick; returns how many it ran.
    int skipQuietTicks (int limit) noexcept;

    const std::vector<ArpNote>& heldKeys() const noexcept { return held; }
    const std::vector<int32_t>& soundingNotes() const noexcept { return sounding; }
    const std::vector<ArpNote>& stepPattern() const noexcept { return pattern; }
    // The settings of the last step, macros applied.
    const std::array<float, maxModuleParams>& stepSettings() const noexcept { return params; }
    // A step's notes wait to be released at the end of their gate.
    bool gatePending() const noexcept { return gateCountdown >= 0.0; }

private:
    // One step: settings, pattern, the step's notes, its length, then the notes played.
    void step (const ArpClock& clock, Engine& engine) noexcept;
    void readSettings (const ArpClock& clock) noexcept;
    float setting (int k, float fallback) const noexcept { return k < settingCount ? params[(size_t) k] : fallback; }
    void buildPattern (int mode, int octaves) noexcept;
    void chooseStepNotes (int mode, int octaves) noexcept;
    // Sets the countdown to the next step; returns the length of this one in samples.
    double stepLength (const ArpClock& clock) noexcept;
    float velocityFor (int32_t note) const noexcept;
    void playStep (Engine& engine, double length) noexcept;
    void releaseSounding (Engine& engine) noexcept;

    std::vector<ArpNote> held, ordered, pattern;
    std::vector<int32_t> sounding, stepNotes;
    int32_t stepCount = 0;
    std::array<float, maxModuleParams> params {};
    int settingCount = 0;
    double countdown = 0.0;
    double gateCountdown = -1.0;
    int32_t index = 0;
    int32_t direction = 1;
    uint32_t randomState = 1;
};
} // namespace kt
