/*
 * Paints a status tag and a PLAYING pill from the public members. statusTagBoxes places both from
 * the measured text widths, and a box without width is not drawn. The pill appears whether or not
 * playing is set; the flag adds a fill and a glow and turns the colours to full strength.
 */
#include "ui/panels/StatusTags.h"

#include "ui/look/Palette.h"
#include "ui/look/TextLayouts.h"
#include "ui/look/Typefaces.h"
#include "ui/panels/PanelLayouts.h"

namespace kt::editorparts
{
StatusTags::StatusTags()
{
    setName ("statusTags");
    setComponentID ("statusTags");
}

void StatusTags::paint (juce::Graphics& g)
{
    using namespace ui;
    const auto font = displayFont (13.0f, 0.06f).toFont();
    const juce::String playingText ("PLAYING");
    const auto boxes = statusTagBoxes (getLocalBounds().toFloat(), textWidth (font, status), textWidth (font, playingText));
    if (boxes.status.getWidth() > 0.0f)
        drawTag (g, status, statusColour, boxes.status);

    const auto pill = boxes.pill;
    if (pill.getWidth() <= 0.0f)
        return;
    const auto red = palette::red;
    // Idle, the outline, dot and text share red at alpha 0x52, which is 82 of 255 or about a
    // third.
    const auto shade = playing ? red : red.withAlpha ((juce::uint8) 0x52);
    if (playing)
    {
        g.setColour (red.withAlpha ((juce::uint8) 0x26));
        g.fillRoundedRectangle (pill, 3.0f);
    }
    g.setColour (shade);
    g.drawRoundedRectangle (pill.reduced (0.5f).withHeight (23.0f), 3.0f, 1.0f);
    // The corner of a dot 7 across. The glow is 13 across and starts 3 further out, so both have
    // their centre 3.5 from this point.
    const juce::Point<float> dot (pill.getX() + 9.5f, pill.getY() + 8.5f);
    if (playing)
    {
        g.setColour (red.withAlpha ((juce::uint8) 0x59));
        g.fillEllipse (dot.x - 3.0f, dot.y - 3.0f, 13.0f, 13.0f);
    }
    g.setColour (shade);
    g.fillEllipse (dot.x, dot.y, 7.0f, 7.0f);
    g.setColour (playing ? palette::text : shade);
    g.setFont (font);
    // The text starts at 22, clear of the dot that ends at 16.5, and stops 6 before the right
    // edge. The width stays at 0 for a pill narrower than 28.
    ui::drawText (g, playingText, juce::Rectangle<float> (pill.getX() + 22.0f, pill.getY(), std::max (0.0f, pill.getWidth() - 28.0f), pill.getHeight()),
                juce::Justification::centred, false);
}
} // namespace kt::editorparts
