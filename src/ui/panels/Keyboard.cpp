#include "ui/panels/Keyboard.h"

namespace kt::editorparts
{
Keyboard::Keyboard (juce::MidiKeyboardState& state) : juce::MidiKeyboardComponent (state, horizontalKeyboard)
{
    setName ("keyboard");
    setComponentID ("keyboard");
    setAvailableRange (0, 127);
    setOctaveForMiddleC (4);
    setBlackNoteLengthProportion (0.6f);
    clearKeyMappings();
    setWantsKeyboardFocus (false);
    setColour (whiteNoteColourId, juce::Colour (0xff0e0e0e));
    setColour (keySeparatorLineColourId, juce::Colours::transparentBlack);
    setColour (shadowColourId, juce::Colours::transparentBlack);
    setColour (upDownButtonBackgroundColourId, juce::Colour (0xff0e0e0e));
    setColour (upDownButtonArrowColourId, juce::Colour (0xff858585));
    setLowestVisibleKey (lowestKey);
}

void Keyboard::place (juce::Rectangle<int> bounds, float keyWidth)
{
    // A keyboard that has been on screen keeps where the user scrolled it; a new one starts at C1.
    if (! getBounds().isEmpty())
        shownLowest = getLowestVisibleKey();
    if (getBounds() != bounds)
        setBounds (bounds);
    if (getKeyWidth() != keyWidth)
        setKeyWidth (keyWidth);
    if (getLowestVisibleKey() != shownLowest)
        setLowestVisibleKey (shownLowest);
}
} // namespace kt::editorparts
