#include "ui/controls/StepKnob.h"

namespace kt::ui
{
void StepKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const double before = getValue();
    juce::Slider::mouseWheelMove (e, wheel);
    if (getValue() == before)
        return;
    EditGesture step { edit };
    step.change ((float) getValue());
    step.end ((float) getValue());
}
} // namespace kt::ui
