/*
 * Picks a module role's colour by exact, case-sensitive match, with "modulator" and "player"
 * sharing one blue; "FX" would get the fallback grey.
 */
#include "ui/look/Palette.h"

namespace kt::ui
{
juce::Colour roleColour (const juce::String& role)
{
    if (role == "source")
        return juce::Colour (0xffffd400);
    if (role == "processor")
        return juce::Colour (0xffff2a1f);
    if (role == "modulator" || role == "player")
        return juce::Colour (0xff1f6bff);
    if (role == "fx")
        return juce::Colour (0xfff2f2f2);
    return juce::Colour (0xffcfcfcf);
}
} // namespace kt::ui
