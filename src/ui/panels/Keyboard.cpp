#include "ui/panels/Keyboard.h"

#include "ui/look/Palette.h"
#include "ui/look/TextLayouts.h"
#include "ui/look/Typefaces.h"

#include <algorithm>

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

namespace
{
// A key's outline with its two bottom corners rounded.
juce::Path keyPath (juce::Rectangle<float> r, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), corner, corner, false, false, true, true);
    return p;
}
} // namespace

void Keyboard::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                              juce::Colour, juce::Colour)
{
    // A key is a plain rectangle with a rounded strip at its foot: only the strip needs a path,
    // which keeps a repaint of the whole keyboard cheap.
    // The whole range of keys is painted; most lie outside a window's width.
    if (! g.clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;
    const auto key = area.withWidth (std::max (0.0f, area.getWidth() - 1.0f));
    const float foot = std::min (8.0f, key.getHeight());
    const auto fill = [&] {
        g.fillRect (key.withTrimmedBottom (foot));
        g.fillPath (keyPath (key.withTop (key.getBottom() - foot), std::min (4.0f, foot / 2.0f)));
    };
    g.setColour (isDown ? ui::palette::accent : juce::Colour (0xfff0f0f0));
    fill();
    if (isOver && ! isDown)
    {
        g.setColour (ui::palette::accent.withAlpha ((juce::uint8) 0x4c));
        fill();
    }
    if (note % 12 == 0)
    {
        const float h = std::max (0.0f, std::min (area.getHeight() - 8.0f, 12.0f));
        const juce::Rectangle<float> label (area.getX() + 4.0f, area.getBottom() - 4.0f - h, std::max (0.0f, area.getWidth() - 9.0f), h);
        g.setColour (juce::Colour (0xff777777));
        g.setFont (ui::monoFont (9.0f).toFont());
        ui::drawText (g, "C" + juce::String (note / 12 - 1), label, juce::Justification::bottomLeft, false);
    }
}

void Keyboard::drawBlackNote (int, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver, juce::Colour)
{
    if (! g.clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;
    g.setColour (isDown ? ui::palette::accent : (isOver ? juce::Colour (0xff2a2a2a) : juce::Colour (0xff111111)));
    g.fillPath (keyPath (area, 3.0f));
}
} // namespace kt::editorparts
