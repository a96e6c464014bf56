#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kt::editorparts
{
// The brand strip at the left of the top bar: the mark and the product name. Ignores the mouse.
class Brand : public juce::Component
{
public:
    Brand();
    void paint (juce::Graphics& g) override;
};
} // namespace kt::editorparts
