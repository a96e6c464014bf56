#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace Steinberg
{
class FUnknown;
}

namespace kt
{
// The VST3 number the framework's wrapper gives a parameter: the hash of its id with the top
// bit cleared (some hosts take parameter numbers as signed).
uint32_t vst3ParameterId (const juce::String& parameterId);

// A VST3 host's component handler, held for telling the host of parameter values while it is
// calling the instance on its own thread (where the host expects to hear of edits).
class Vst3HostHandler
{
public:
    Vst3HostHandler() = default;
    ~Vst3HostHandler();

    // The host's handler (or null); the framework's controller hands it over on connection.
    void set (Steinberg::FUnknown* handler);
    bool isSet() const noexcept { return handler.load() != nullptr; }
    // A host thread calling the instance: one edit of the parameter, as a change the host
    // records and hands on to the processor. False without a handler.
    bool tell (const juce::String& parameterId, float normalisedValue) const;

private:
    std::atomic<Steinberg::FUnknown*> handler { nullptr };

    JUCE_DECLARE_NON_COPYABLE (Vst3HostHandler)
};
} // namespace kt
