#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kt::ui
{
// A text button in the look's "chip" style: a small rounded toggle with a label.
class Chip : public juce::TextButton
{
public:
    explicit Chip (const juce::String& text = {});
};
} // namespace kt::ui
