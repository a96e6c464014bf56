#include "ui/controls/StepKnob.h"

namespace kt::ui
{
void StepKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The framework wraps each wheel step in a drag start and end of its own, which the knob's
    // gesture turns into begin, change and commit: no burst is held open here.
    juce::Slider::mouseWheelMove (e, wheel);
}
} // namespace kt::ui
