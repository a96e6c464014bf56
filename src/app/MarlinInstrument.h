#pragma once

#include "plugin/MarlinProcessor.h"

namespace kt
{
// The processor as the deliverables ship it: MarlinProcessor with its editor. The processor
// layer knows nothing of the editor; this is where the two meet, so that the headless suites
// and tools keep a processor without a window.
class MarlinInstrument : public MarlinProcessor
{
public:
    // Any thread.
    bool hasEditor() const override;
    // Message thread: a new editor, which the host owns and destroys.
    juce::AudioProcessorEditor* createEditor() override;
};
} // namespace kt
