#pragma once

#include "ui/controls/EditProtocol.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kt::ui
{
// A number typed in place: a return commits the value, limited to the field's range, as one
// edit through the hooks; text that is not a number changes nothing.
class NumberField : public juce::TextEditor
{
public:
    NumberField (double minimum, double maximum, int decimals);

    EditHooks edit;
    void setValue (double value);
    double value() const noexcept { return current; }

private:
    void commitText();

    const double minimum, maximum;
    const int decimals;
    double current = 0.0;
    EditGesture gesture { edit };
};
} // namespace kt::ui
