#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kt::editorparts
{
// The caption over a row of the content ("Macros"). Ignores the mouse.
class RowCaption : public juce::Component
{
public:
    explicit RowCaption (const juce::String& caption);
    juce::String caption;
    void paint (juce::Graphics& g) override;
};
} // namespace kt::editorparts
