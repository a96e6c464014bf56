#pragma once

#include "assistant/TempHome.h"
#include "plugin/MarlinProcessor.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

namespace kt::test
{
// The message loop every processor test runs in: the test thread is the message thread.
class MessageLoopEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

// Runs the message loop for a while so that posted calls are delivered.
inline void pumpMessages (int milliseconds = 50)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Runs a call on a thread of the host's own while this (message) thread keeps its loop running,
// as a host's message loop keeps running beside its worker threads; returns once the call has.
template <typename Call>
void onHostThread (Call&& call)
{
    std::atomic<bool> done { false };
    std::thread host ([&] { call(); done = true; });
    while (! done)
        pumpMessages (2);
    host.join();
}

// Counts the processor's reports to its host wrapper (program changed and the like) by the
// thread they were made on.
struct HostReports : public juce::AudioProcessorListener
{
    explicit HostReports (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostReports() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override
    {
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++onMessageThread;
        else
            ++onOtherThreads;
    }

    juce::AudioProcessor& processor;
    std::atomic<int> onMessageThread { 0 };
    std::atomic<int> onOtherThreads { 0 };
};

// A playable patch: one oscillator through an amplifier opened by an envelope.
inline juce::String simplePatch (const juce::String& name, float releaseMs = 150.0f, const juce::String& extra = {})
{
    return R"({"name": ")" + name + R"(", "modules": [
        {"id": "osc1", "type": "osc", "params": {"wave": "saw"}},
        {"id": "env1", "type": "env", "params": {"release": )" + juce::String (releaseMs) + R"(}},
        {"id": "amp", "type": "vca"},
        {"id": "out", "type": "output"}],
      "connections": [{"from": "osc1", "to": "amp"}, {"from": "amp", "to": "out"}],
      "modulations": [{"from": "env1", "to": "amp.gain", "amount": 1}])"
           + extra + "}";
}

// A processor in a fresh home folder, prepared at the given rate and block size.
struct ProcessorFixture : public ::testing::Test
{
    TempHome home;
    std::unique_ptr<MarlinProcessor> processor;

    void SetUp() override { processor = std::make_unique<MarlinProcessor>(); }
    void TearDown() override
    {
        processor.reset();
        pumpMessages (5);
    }

    void prepare (double rate = 48000.0, int block = 512) { processor->prepareToPlay (rate, block); }

    // Runs one block; returns the largest absolute sample of its two channels.
    float run (juce::MidiBuffer& midi, int samples = 512)
    {
        buffer.setSize (2, samples, false, false, true);
        processor->processBlock (buffer, midi);
        return juce::jmax (buffer.getMagnitude (0, 0, samples), buffer.getMagnitude (1, 0, samples));
    }

    float run (juce::MidiBuffer&& midi, int samples = 512) { return run (midi, samples); }

    float run (int samples = 512)
    {
        juce::MidiBuffer none;
        return run (none, samples);
    }

    juce::AudioBuffer<float> buffer { 2, 512 };
};

inline juce::MidiBuffer midiOf (std::initializer_list<std::pair<juce::MidiMessage, int>> events)
{
    juce::MidiBuffer midi;
    for (const auto& [m, at] : events)
        midi.addEvent (m, at);
    return midi;
}

inline juce::MidiMessage noteOn (int note, int velocity = 100) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity); }
inline juce::MidiMessage noteOff (int note) { return juce::MidiMessage::noteOff (1, note); }
inline juce::MidiMessage cc (int number, int value) { return juce::MidiMessage::controllerEvent (1, number, value); }
} // namespace kt::test
