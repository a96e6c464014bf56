/*
 * Tags a button with a style property, makes clicks toggle it and refuses keyboard focus.
 */
#include "ui/controls/Segment.h"

namespace kt::ui
{
Segment::Segment (const juce::String& text) : juce::TextButton (text)
{
    getProperties().set ("segment", true);
    setClickingTogglesState (true);
    setWantsKeyboardFocus (false);
}
} // namespace kt::ui
