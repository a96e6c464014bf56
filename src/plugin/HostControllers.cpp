#include "plugin/HostControllers.h"
#include "plugin/Vst3HostHandler.h"

namespace kt
{
namespace
{
// All sound off and all notes off: commands that carry 0 every time they are sent.
bool isCommand (int number) noexcept
{
    return number == 120 || number == 123;
}

juce::String nameOf (int number)
{
    if (number == HostControllers::channelPressure)
        return "MIDI Channel Pressure";
    if (number == HostControllers::pitchBend)
        return "MIDI Pitch Bend";
    return "MIDI CC " + juce::String (number);
}

// The normalised value as the MIDI data the host's controller carried (0..127, or 0..16383 for
// the bend), rounded down as the framework's own controller parameters do.
int midiValueOf (int number, float value) noexcept
{
    if (number == HostControllers::pitchBend)
        return juce::jlimit (0, 0x3fff, (int) ((double) value * 0x4000));
    return juce::jlimit (0, 127, (int) ((double) value * 128.0));
}
} // namespace

class HostControllers::Parameter final : public juce::AudioProcessorParameterWithID
{
public:
    Parameter (HostControllers& controllers, int controllerNumber)
        : juce::AudioProcessorParameterWithID (juce::ParameterID (parameterId (controllerNumber), 1), nameOf (controllerNumber)),
          owner (controllers),
          number (controllerNumber),
          value (getDefaultValue())
    {
    }

    // Any thread. A command reads back as 1 (127, which no host sends for it) until it is sent
    // and again once it has been played: the framework's wrapper passes on only values that
    // differ from the one it reads back, and every all-notes-off carries the same 0.
    float getValue() const override { return value.load(); }
    void setValue (float newValue) override
    {
        value.store (newValue);
        owner.markChanged (number);
    }
    float getDefaultValue() const override
    {
        if (isCommand (number))
            return 1.0f;
        return number == pitchBend ? 0.5f : 0.0f;
    }
    int getNumSteps() const override { return number == pitchBend ? 0x4000 : 128; }
    bool isAutomatable() const override { return false; }
    juce::String getText (float normalised, int) const override
    {
        if (number == pitchBend)
            return juce::String (midiValueOf (number, normalised) - 0x2000);
        return juce::String (midiValueOf (number, normalised));
    }
    float getValueForText (const juce::String& text) const override
    {
        const double steps = number == pitchBend ? 0x4000 : 128.0;
        const double offset = number == pitchBend ? 0x2000 : 0.0;
        return (float) juce::jlimit (0.0, 1.0, (text.getDoubleValue() + offset) / steps);
    }

    // Audio thread: the value to play now.
    float take() noexcept
    {
        if (! isCommand (number))
            return value.load();
        return value.exchange (1.0f);
    }

private:
    HostControllers& owner;
    const int number;
    std::atomic<float> value;
};

HostControllers::HostControllers (juce::AudioProcessor& owner)
{
    for (int number = 0; number < count; ++number)
    {
        auto parameter = std::make_unique<Parameter> (*this, number);
        parameters[(size_t) number] = parameter.get();
        owner.addParameter (parameter.release());
    }
}

juce::AudioProcessorParameter& HostControllers::parameter (int number) const noexcept
{
    return *parameters[(size_t) number];
}

juce::String HostControllers::parameterId (int number)
{
    if (number == channelPressure)
        return "midiChannelPressure";
    if (number == pitchBend)
        return "midiPitchBend";
    return "midiCC" + juce::String (number);
}

uint32_t HostControllers::hostParameterId (int number)
{
    static const std::array<uint32_t, count> ids = []
    {
        std::array<uint32_t, count> made {};
        for (int n = 0; n < count; ++n)
            made[(size_t) n] = vst3ParameterId (parameterId (n));
        return made;
    }();
    return ids[(size_t) number];
}

void HostControllers::markChanged (int number) noexcept
{
    changed[(size_t) number / 64].fetch_or (uint64_t { 1 } << (number % 64), std::memory_order_release);
}

int HostControllers::takeChanges (std::array<ShortMidiMessage, count>& out) noexcept
{
    int written = 0;
    for (size_t word = 0; word < changed.size(); ++word)
    {
        // Most blocks find no controller moved: a read, then the exchange only for a word with news.
        if (changed[word].load (std::memory_order_relaxed) == 0)
            continue;
        for (uint64_t bits = changed[word].exchange (0, std::memory_order_acquire); bits != 0; bits &= bits - 1)
        {
            const int number = (int) word * 64 + __builtin_ctzll (bits);
            const int data = midiValueOf (number, parameters[(size_t) number]->take());
            auto& message = out[(size_t) written++];
            if (number == pitchBend)
                message = { { 0xe0, (uint8_t) (data & 0x7f), (uint8_t) (data >> 7) }, 3 };
            else if (number == channelPressure)
                message = { { 0xd0, (uint8_t) data, 0 }, 2 };
            else
                message = { { 0xb0, (uint8_t) number, (uint8_t) data }, 3 };
        }
    }
    return written;
}
} // namespace kt
