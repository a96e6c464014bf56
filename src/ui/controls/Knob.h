#pragma once

#include "ui/controls/EditProtocol.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kt::ui
{
// A rotary knob drawn with the look's knob painter. A drag or a wheel burst is one edit through
// its hooks: begin at the press (or the first wheel step), live changes while it moves, one
// commit when the drag ends or 400 ms after the last wheel step.
class Knob : public juce::Slider, private juce::Timer
{
public:
    Knob();

    EditHooks edit;
    juce::Colour valueColour { 0xffffd400 };

    static constexpr int wheelCommitMs = 400;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    // Ends a pending wheel burst now (the timer does it otherwise).
    void commitWheel();

private:
    void timerCallback() override;

    EditGesture gesture { edit };
    bool wheelBurst = false;
};
} // namespace kt::ui
