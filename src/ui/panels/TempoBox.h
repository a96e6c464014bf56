#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kt::editorparts
{
// The standalone window's tempo display with tap tempo; a child of the content only in the
// standalone application. It draws nothing yet.
class TempoBox : public juce::Component, public juce::SettableTooltipClient
{
public:
    TempoBox();

    std::function<void (double)> onTempo; // beats per minute
};
} // namespace kt::editorparts
