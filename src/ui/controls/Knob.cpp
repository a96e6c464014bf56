/*
 * Turns the slider's drag and value callbacks into gestures on the edit hooks, and joins wheel
 * steps through a flag and a timer.
 */
#include "ui/controls/Knob.h"

#include "ui/look/KnobPainter.h"
#include "ui/look/Palette.h"

#include <utility>

namespace kt::ui
{
Knob::Knob() : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox)
{
    // A full turn added to both angles keeps their directions and meets JUCE's demand for angles
    // not below zero.
    setRotaryParameters (knob::sweepStart + juce::MathConstants<float>::twoPi, -knob::sweepStart + juce::MathConstants<float>::twoPi, true);
    // The framework reports each wheel step as a drag of its own; a burst is one gesture here.
    onDragStart = [this] {
        if (! wheelBurst)
            gesture.begin();
    };
    // A value set from code outside a gesture is not reported as an edit.
    onValueChange = [this] {
        if (gesture.active())
            gesture.change ((float) getValue());
    };
    onDragEnd = [this] {
        if (! wheelBurst)
            gesture.end ((float) getValue());
    };
}

void Knob::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    const float width = 2.4f;
    const float radius = juce::jmax (0.0f, juce::jmin (area.getWidth(), area.getHeight()) / 2.0f - width);
    const auto position = valueToProportionOfLength (getValue());
    knob::drawRing (g, area.getCentre(), radius, width, palette::track, valueColour, knob::sweepStart,
                    knob::angleOf (juce::jlimit (0.0, 1.0, position)));
}

void Knob::mouseDown (const juce::MouseEvent& e)
{
    // Ends the burst first; with the flag still set, the drag's own begin and end would be
    // skipped.
    if (wheelBurst)
        commitWheel();
    juce::Slider::mouseDown (e);
}

void Knob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Set before the base call, whose drag end would otherwise commit this step at once.
    wheelBurst = true;
    gesture.begin();
    juce::Slider::mouseWheelMove (e, wheel);
    // Restarts the countdown at each step.
    startTimer (wheelCommitMs);
}

void Knob::commitWheel()
{
    stopTimer();
    if (! std::exchange (wheelBurst, false))
        return;
    gesture.end ((float) getValue());
}

void Knob::timerCallback()
{
    commitWheel();
}
} // namespace kt::ui
