/*
 * Keeps a limited number beside its text and reports a typed one as a whole gesture.
 */
#include "ui/controls/NumberField.h"

#include <cmath>

namespace kt::ui
{
NumberField::NumberField (double low, double high, int places) : minimum (low), maximum (high), decimals (places)
{
    setJustification (juce::Justification::centred);
    onReturnKey = [this] { commitText(); };
    setValue (low);
}

void NumberField::setValue (double value)
{
    current = juce::jlimit (minimum, maximum, value);
    setText (juce::String (current, decimals), juce::dontSendNotification);
}

void NumberField::commitText()
{
    const auto text = getText().trim();
    const auto parsed = text.getDoubleValue();
    if (text.isEmpty() || ! text.containsOnly ("0123456789.-+eE") || ! std::isfinite (parsed))
    {
        // Puts the last accepted value back in place of the rejected text.
        setValue (current);
        return;
    }
    setValue (parsed);
    // Sends the limited value: in a range of 0 to 10, a typed 12 commits 10.
    gesture.change ((float) current);
    gesture.end ((float) current);
}
} // namespace kt::ui
