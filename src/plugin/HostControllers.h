#pragma once

#include "plugin/MidiFrontEnd.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace kt
{
// The MIDI controllers a VST3 host plays through parameters. VST3 hands an instrument its
// controllers, channel pressure and pitch bend only as changes of parameters the instrument maps
// them to. The instrument plays every channel alike, so one parameter per controller serves all
// sixteen channels: 130 parameters, where a mapping per channel would take 2,080 (with the memory
// the host and the plug-in keep for each of them).
//
// The parameters are not automatable, so hosts keep them out of their automation lists; they are
// not part of the saved state.
class HostControllers
{
public:
    // Controller numbers: 0-127 are the MIDI control changes, then these two.
    static constexpr int channelPressure = 128;
    static constexpr int pitchBend = 129;
    static constexpr int count = 130;

    // Message thread, in the processor's constructor: adds the parameters to the processor, which
    // owns them from then on. This object must outlive every call the host makes into them.
    explicit HostControllers (juce::AudioProcessor& owner);

    // Any thread: the parameter id of a controller, and the id a VST3 host knows it by (the
    // framework's VST3 wrapper derives that from the parameter id, as computed here).
    static juce::String parameterId (int number);
    static uint32_t hostParameterId (int number);

    // Any thread: the controller's parameter (tests and the host's generic views).
    juce::AudioProcessorParameter& parameter (int number) const noexcept;

    // Audio thread: the MIDI message of every controller the host changed since the last call,
    // with its latest value, in controller order; returns how many were written.
    int takeChanges (std::array<ShortMidiMessage, count>& out) noexcept;

private:
    class Parameter;

    void markChanged (int number) noexcept;

    // Written by the parameters.
    std::array<Parameter*, count> parameters {};
    // Any thread sets a controller's bit when its parameter changes; the audio thread takes them.
    std::array<std::atomic<uint64_t>, (count + 63) / 64> changed {};
};
} // namespace kt
