#pragma once

#include "core/Module.h"

namespace kt
{
// Carries the arpeggiator's settings in the voice graph; the engine plays the notes.
class ArpModule final : public VoiceModule
{
public:
    float tick (const float* inputs, const float* params, VoiceContext& ctx) override
    {
        juce::ignoreUnused (inputs, params, ctx);
        return 0.0f;
    }
};
} // namespace kt
