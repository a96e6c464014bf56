/*
 * Paints the link button in two forms: up to 29 wide the icon alone, above that the icon with a
 * caption. Fill, frame and text weight follow the toggle state, noLinks and the mouse. The button
 * changes none of these itself on a click; MacroKnob sets the toggle state, noLinks and the
 * caption.
 */
#include "ui/panels/MacroLinkButton.h"

#include "ui/look/Icons.h"
#include "ui/look/Palette.h"
#include "ui/look/Typefaces.h"

namespace kt::editorparts
{
MacroLinkButton::MacroLinkButton() : juce::Button ("link")
{
    setWantsKeyboardFocus (false);
    // A click only reports. The on state has to follow link mode, which can also end without a
    // click here.
    setClickingTogglesState (false);
}

void MacroLinkButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    using namespace ui;
    const auto bounds = getLocalBounds().toFloat();
    // The half-pixel inset puts the one-pixel frame on whole pixels; the limits keep a tiny button
    // from getting a negative size.
    const juce::Rectangle<float> b (bounds.getX() + 0.5f, bounds.getY() + 0.5f, juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                                    juce::jmax (0.0f, bounds.getHeight() - 1.0f));
    const bool on = getToggleState();
    const bool narrow = getWidth() <= 29;
    const auto surface = juce::Colour (palette::surface);
    // A wide button that is idle and has links gets no fill or frame, just its icon and caption.
    if (on || noLinks || highlighted || narrow)
    {
        g.setColour (down ? surface.brighter (0.12f) : highlighted ? surface.brighter (0.06f) : surface);
        g.fillRoundedRectangle (b, 3.0f);
    }
    juce::Colour content;
    int weight = 500;
    const auto macro = juce::Colour (palette::macro);
    // Tested before the hover case, so hovering a marked button shows only through the translucent
    // tint.
    if (on || noLinks)
    {
        g.setColour (macro.withAlpha (on ? 0.30f : 0.18f));
        g.fillRoundedRectangle (b, 3.0f);
        g.setColour (macro);
        g.drawRoundedRectangle (b, 3.0f, 1.0f);
        content = juce::Colour (palette::text);
        weight = 600;
    }
    else if (highlighted)
    {
        g.setColour (juce::Colour (palette::edge).brighter (0.25f));
        g.drawRoundedRectangle (b, 3.0f, 1.0f);
        content = juce::Colour (palette::text);
    }
    else
    {
        if (narrow)
        {
            g.setColour (juce::Colour (palette::outline));
            g.drawRoundedRectangle (b, 3.0f, 1.0f);
        }
        content = juce::Colour (palette::chipText);
    }

    if (getWidth() <= 29)
    {
        drawIcon (g, "link", content, b.getCentre() - juce::Point<float> (5.0f, 5.0f), { 10.0f, 10.0f }, 1.6f);
        return;
    }
    const float avail = b.getWidth() - 3.0f - 2.0f;
    if (avail < 11.0f)
    {
        const float cx = b.getX() + 3.0f + (avail > 0.0f ? avail / 2.0f : -5.5f);
        drawIcon (g, "link", content, { cx - 5.5f, b.getCentreY() - 5.5f }, { 11.0f, 11.0f }, 1.6f);
        return;
    }
    const juce::Rectangle<float> icon (b.getX() + 3.0f, b.getCentreY() - 5.5f, 11.0f, 11.0f);
    drawIcon (g, "link", content, icon.getPosition(), { 11.0f, 11.0f }, 1.6f);
    const float x = icon.getRight() + juce::jmin (avail - 11.0f, 4.0f);
    g.setColour (content);
    // The caption may narrow to 0.8 of its width, since the layout can make the button smaller
    // than the text needs.
    drawFittedText (g, text, uiFontOfWeight (weight, 11.0f).toFont(),
                    juce::Rectangle<float> (x, b.getY(), b.getRight() - x, b.getHeight()).toNearestInt(),
                    juce::Justification::centredLeft, 1, 0.8f);
}
} // namespace kt::editorparts
