#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kt::ui
{
// A horizontal bar: the track, and the level (0..1) filled from the left in the fill colour.
class LevelMeter : public juce::Component
{
public:
    void setLevel (float level);
    float level() const noexcept { return shown; }
    juce::Colour fill { 0xffffd400 };
    void paint (juce::Graphics& g) override;

private:
    float shown = 0.0f;
};
} // namespace kt::ui
