/*
 * Draws a tab with a chevron and passes a plain click on to onClick. Nothing here changes the
 * folded flag: whoever holds the tab sets it, and paint reads it to pick the frame and the
 * direction.
 */
#include "ui/panels/FoldTab.h"

#include "ui/look/Palette.h"
#include "ui/panels/WidgetFrame.h"

namespace kt
{
FoldTab::FoldTab (bool onLeft, const juce::String& whatItFolds) : panelOnLeft (onLeft), what (whatItFolds)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (false);
}

void FoldTab::paint (juce::Graphics& g)
{
    using namespace ui;
    const auto b = editorparts::widgetBounds (*this);
    if (folded || hovered)
        editorparts::drawFrame (g, b, hovered ? palette::surface : palette::panel, palette::frame);
    // The chevron points towards a shown panel and away from a folded one.
    const float s = folded == panelOnLeft ? -1.0f : 1.0f;
    const float cx = b.getWidth() / 2.0f + 0.5f, cy = b.getHeight() / 2.0f + 0.5f;
    juce::Path chevron;
    // With the panel on the left and shown, s is 1, so the tip lies at cx - 2 and points left;
    // folding makes s -1 and mirrors the shape.
    chevron.startNewSubPath (cx + 2.0f * s, cy - 4.0f);
    chevron.lineTo (cx - 2.0f * s, cy);
    chevron.lineTo (cx + 2.0f * s, cy + 4.0f);
    g.setColour (hovered ? palette::text : palette::dim);
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void FoldTab::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void FoldTab::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void FoldTab::mouseUp (const juce::MouseEvent& e)
{
    // A press that turned into a drag does not count as a click.
    if (! e.mouseWasDraggedSinceMouseDown() && onClick)
        onClick();
}
} // namespace kt
