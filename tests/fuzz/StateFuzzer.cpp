// Feeds arbitrary bytes to the processor as a host's saved state, asks for the state back and
// renders a few blocks of whatever sound it now holds.
#include "plugin/MarlinProcessor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
kt::MarlinProcessor& processor()
{
    static kt::MarlinProcessor* p = []
    {
        auto* made = new kt::MarlinProcessor();
        made->prepareToPlay (48000.0, 256);
        return made;
    }();
    return *p;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The processor keeps user files under the home folder: a scratch one, never the real one.
    char home[] = "/tmp/marlin-state-fuzz-XXXXXX";
    if (::mkdtemp (home) != nullptr)
        ::setenv ("HOME", home, 1);
    // The fuzzing thread is the message thread, as a host's main thread is. Never shut down: the
    // framework's own statics are gone by the time a static initialiser would be destroyed.
    static auto* gui = new juce::ScopedJuceInitialiser_GUI();
    (void) gui;
    processor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return -1;
    auto& p = processor();
    p.setStateInformation (data, (int) size);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);

    juce::AudioBuffer<float> audio (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 67, 0.5f), 100);
    for (int block = 0; block < 3; ++block)
    {
        p.processBlock (audio, midi);
        midi.clear();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                if (! std::isfinite (audio.getSample (c, i)))
                    __builtin_trap(); // the output stage never lets a non-number through
    }
    midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    p.processBlock (audio, midi);
    return 0;
}
