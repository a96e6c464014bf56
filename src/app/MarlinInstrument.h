#pragma once

#include "plugin/MarlinProcessor.h"
#include "ui/look/TypefacePreload.h"

namespace kt
{
// The processor as the deliverables ship it: MarlinProcessor with its editor. The processor
// layer knows nothing of the editor; this is where the two meet, so that the headless suites
// and tools keep a processor without a window.
// The editor's faces start loading on a thread of their own before the processor is built (a
// base comes before the next), so that they are ready long before a host opens the editor, and
// stay loaded while the instrument lives, so that a reopened editor does not wait for them either.
class MarlinInstrument : private ui::TypefacePreload, public MarlinProcessor
{
public:
    // Any thread.
    bool hasEditor() const override;
    // Message thread: a new editor, which the host owns and destroys.
    juce::AudioProcessorEditor* createEditor() override;
};
} // namespace kt
