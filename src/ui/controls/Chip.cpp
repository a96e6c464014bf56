/*
 * Tags a button with a style property, makes clicks toggle it and keeps keyboard focus away.
 */
#include "ui/controls/Chip.h"

namespace kt::ui
{
Chip::Chip (const juce::String& text) : juce::TextButton (text)
{
    getProperties().set ("chip", true);
    setClickingTogglesState (true);
    setWantsKeyboardFocus (false);
}
} // namespace kt::ui
