#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kt::ui
{
// A text button in the look's "segment" style: one of a row of exclusive choices.
class Segment : public juce::TextButton
{
public:
    explicit Segment (const juce::String& text = {});
};
} // namespace kt::ui
