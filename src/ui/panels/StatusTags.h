#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kt::editorparts
{
// The status tag of the top bar and the PLAYING pill. The owner sets the three values and
// repaints when one changes.
class StatusTags : public juce::Component, public juce::SettableTooltipClient
{
public:
    StatusTags();

    juce::String status;
    juce::Colour statusColour { 0xffffd400 };
    bool playing = false;

    void paint (juce::Graphics& g) override;
};
} // namespace kt::editorparts
