/*
 * Draws the editor's standard JUCE widgets: buttons, menus, text fields, sliders, tooltips,
 * call-outs and window title bars. The constructor installs the default font and a colour table,
 * then JUCE calls the draw and measure methods as it lays out and paints. Buttons and rotary
 * sliders choose their variant from named properties set on the component, so those property names
 * are a contract with the code that creates the widgets. Popup menu items also depend on the menu
 * accent held in the object. Where a size is measured in one method and drawn in another, as with
 * tooltips and menu items, both must use the same fonts and margins.
 */
#include "ui/look/LookAndFeel.h"
#include "ui/look/TextLayouts.h"

#include "ui/look/Icons.h"
#include "ui/look/Palette.h"

namespace kt::ui
{
namespace
{
juce::Colour withAlphaByte (juce::Colour c, juce::uint8 alpha) { return c.withAlpha (alpha); }

// Insets can exceed a very small component: a width of 2 less 3 would be -1. Such sizes become 0,
// so the drawing calls get an empty rectangle rather than a negative one.
juce::Rectangle<float> clampedRect (float x, float y, float w, float h)
{
    return { x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) };
}

enum class ButtonStyle
{
    tint,
    chip,
    segment,
    primary,
    plain
};

// The first match wins, so a button carrying several of these properties is drawn in the earliest
// style tested. "tint" is tested by presence because its value is a colour, while the others are
// read as booleans, where a missing property counts as false.
ButtonStyle styleOf (const juce::Button& b)
{
    const auto& p = b.getProperties();
    if (p.contains ("tint"))
        return ButtonStyle::tint;
    if ((bool) p["chip"])
        return ButtonStyle::chip;
    if ((bool) p["segment"])
        return ButtonStyle::segment;
    if ((bool) p["primary"])
        return ButtonStyle::primary;
    return ButtonStyle::plain;
}

bool flag (const juce::Component& c, const char* name) { return (bool) c.getProperties()[name]; }
} // namespace

// The defaults that findColour returns when no component sets its own. Only drawing that calls
// findColour follows them: drawComboBox reads its background that way but takes its outline
// straight from the palette, so changing the outline entry here doesn't alter that outline.
std::vector<std::pair<int, juce::Colour>> LookAndFeel::colourTable()
{
    using namespace palette;
    return {
        { juce::ResizableWindow::backgroundColourId, window },
        { juce::Label::textColourId, text },
        { juce::Slider::textBoxTextColourId, text },
        { juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack },
        { juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack },
        { juce::Slider::textBoxHighlightColourId, withAlphaByte (accent, 0x66) },
        { juce::Slider::rotarySliderFillColourId, accent },
        { juce::Slider::rotarySliderOutlineColourId, track },
        { juce::Slider::thumbColourId, text },
        { juce::Slider::trackColourId, accent },
        { juce::Slider::backgroundColourId, track },
        { juce::ComboBox::backgroundColourId, surface },
        { juce::ComboBox::textColourId, text },
        { juce::ComboBox::outlineColourId, outline },
        { juce::ComboBox::arrowColourId, dim },
        { juce::PopupMenu::backgroundColourId, juce::Colour (0xfe181818) },
        { juce::PopupMenu::textColourId, text },
        { juce::PopupMenu::highlightedBackgroundColourId, accent },
        { juce::PopupMenu::highlightedTextColourId, onAccent },
        { juce::PopupMenu::headerTextColourId, accent },
        { juce::TextButton::buttonColourId, surface },
        { juce::TextButton::buttonOnColourId, accent },
        { juce::TextButton::textColourOffId, text },
        { juce::TextButton::textColourOnId, onAccent },
        { juce::ToggleButton::textColourId, text },
        { juce::TextEditor::backgroundColourId, surface },
        { juce::TextEditor::textColourId, text },
        { juce::TextEditor::highlightColourId, withAlphaByte (accent, 0x59) },
        { juce::TextEditor::highlightedTextColourId, text },
        { juce::TextEditor::outlineColourId, outline },
        { juce::TextEditor::focusedOutlineColourId, withAlphaByte (accent, 0xb2) },
        { juce::CaretComponent::caretColourId, accent },
        { juce::ScrollBar::thumbColourId, outline.brighter (0.25f) },
        { juce::TooltipWindow::backgroundColourId, surface },
        { juce::TooltipWindow::textColourId, text },
        { juce::TooltipWindow::outlineColourId, edge },
        { juce::AlertWindow::backgroundColourId, panel },
        { juce::AlertWindow::textColourId, text },
        { juce::AlertWindow::outlineColourId, outline },
    };
}

LookAndFeel::LookAndFeel() : menuAccent (palette::accent)
{
    setDefaultSansSerifTypeface (typefaces->face (Typefaces::interRegular));
    for (const auto& [id, colour] : colourTable())
        setColour (id, colour);
}

LookAndFeel::~LookAndFeel() = default;

void LookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int, int, int width, int height,
                                 bool vertical, int thumbStart, int thumbSize, bool mouseOver, bool mouseDown)
{
    auto colour = bar.findColour (juce::ScrollBar::thumbColourId);
    if (mouseOver || mouseDown)
        colour = colour.brighter (0.3f);
    // The thumb is inset by 1.5 on each side, so a bar 10 wide gets a thumb 7 wide; a thumb 3 or
    // less long vanishes.
    const auto thumb = vertical ? clampedRect (1.5f, (float) thumbStart + 1.5f, (float) width - 3.0f, (float) thumbSize - 3.0f)
                                : clampedRect ((float) thumbStart + 1.5f, 1.5f, (float) thumbSize - 3.0f, (float) height - 3.0f);
    g.setColour (colour);
    g.fillRoundedRectangle (thumb, 2.0f);
}

// Only the default sans-serif name is redirected to the bundled faces, and only two weights exist
// here: a style containing "Bold" gets the bold face and every other style the regular one. Other
// font names, or a face that comes back null, go to the base class.
juce::Typeface::Ptr LookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
    {
        const bool bold = font.getTypefaceStyle().containsIgnoreCase ("Bold");
        if (auto face = typefaces->face (bold ? Typefaces::interBold : Typefaces::interRegular))
            return face;
    }
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

// Only the plain style uses the background colour passed in, and only while the button is off; the
// other styles take their fill from the palette or the tint property.
void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                        bool highlighted, bool down)
{
    using namespace palette;
    const auto r = button.getLocalBounds().toFloat();
    // Half a unit in from the edges, a 1-unit outline covers whole units: on a button 100 wide the
    // line centred at 0.5 fills 0 to 1. Without the inset it would be half clipped and blurred.
    const auto b = clampedRect (r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1.0f, r.getHeight() - 1.0f);
    const bool on = button.getToggleState(), enabled = button.isEnabled();

    switch (styleOf (button))
    {
        case ButtonStyle::tint:
        {
            // The property holds the ARGB value as a signed int, so an opaque colour is negative
            // there; the cast to unsigned gives the same bits back.
            const auto tint = juce::Colour ((juce::uint32) (int) button.getProperties()["tint"]);
            const bool strong = flag (button, "strong");
            g.setColour (down ? surface.brighter (0.1f) : highlighted ? surface.brighter (0.05f) : surface);
            g.fillRoundedRectangle (b, 2.5f);
            // A strong button shows its tint even when off, the others only when on. A disabled
            // button never does. The tint goes over the surface fill already drawn, so a
            // translucent tint blends with that.
            const bool tinted = enabled && (on || strong);
            if (tinted)
            {
                g.setColour (highlighted ? tint.brighter (strong ? 0.12f : 0.1f) : tint);
                g.fillRoundedRectangle (b, 2.5f);
            }
            g.setColour (tinted ? tint : highlighted ? edge.brighter (0.2f) : outline);
            g.drawRoundedRectangle (b, 2.5f, 1.0f);
            return;
        }
        case ButtonStyle::chip:
        {
            // Half the height as the corner radius makes both ends full semicircles.
            const float corner = b.getHeight() / 2.0f;
            g.setColour (down ? chipPressed.brighter (0.1f) : surface);
            g.fillRoundedRectangle (b, corner);
            g.setColour (highlighted ? accent : outline);
            g.drawRoundedRectangle (b, corner, 1.0f);
            return;
        }
        case ButtonStyle::segment:
        {
            const auto* parent = button.getParentComponent();
            // Only the outer corners are rounded, so that two neighbours read as one control. In a
            // parent 100 wide, a button at x = 0 is the left half and one at x = 50 the right
            // half, as 50 is not below 50. A button in the middle would also get the right-hand
            // shape, so the style suits pairs.
            const bool left = parent != nullptr && button.getX() < parent->getWidth() / 2;
            juce::Path path;
            path.addRoundedRectangle (b.getX(), b.getY(), b.getWidth(), b.getHeight(), 3.0f, 3.0f, left, ! left, left,
                                      ! left);
            g.setColour (on ? text : highlighted ? surface.brighter (0.06f) : surface);
            g.fillPath (path);
            g.setColour (outline);
            g.strokePath (path, juce::PathStrokeType (1.0f));
            return;
        }
        case ButtonStyle::primary:
        {
            // The disabled state is tested first, so a disabled button shows no hover or press
            // shade. Among the enabled states, pressed wins over highlighted, since a pressed
            // button is usually both.
            auto fill = accent;
            if (! enabled)
                fill = fill.withMultipliedAlpha (0.35f);
            else if (down)
                fill = fill.brighter (0.15f);
            else if (highlighted)
                fill = fill.brighter (0.1f);
            g.setColour (fill);
            g.fillRoundedRectangle (b, 3.0f);
            return;
        }
        case ButtonStyle::plain:
        {
            auto fill = on ? accent : background;
            // Disabled buttons keep the bare fill, so hovering gives no sign that a click would
            // work.
            if (enabled)
                fill = down ? fill.brighter (0.15f) : highlighted ? fill.brighter (0.06f) : fill;
            g.setColour (fill);
            g.fillRoundedRectangle (b, 3.0f);
            g.setColour (enabled && highlighted ? edge.brighter (0.2f) : outline);
            g.drawRoundedRectangle (b, 3.0f, 1.0f);
            return;
        }
    }
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton& button, int)
{
    // drawButtonText picks its font itself and doesn't call this method, so a change of size or
    // weight has to be made in both places.
    return flag (button, "chip") ? uiFontOfWeight (500, 11.5f) : uiFontOfWeight (600, 12.5f);
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    using namespace palette;
    const auto& props = button.getProperties();
    const bool primary = flag (button, "primary"), chip = flag (button, "chip"), segment = flag (button, "segment");
    const bool on = button.getToggleState(), active = highlighted || down;

    // The tests that follow run in sequence and a later one replaces the colour chosen before it.
    // The disabled tests therefore come last: a non-primary button ends up dim whatever its style,
    // while a primary one keeps its colour at half opacity to stay legible on its fill.
    auto colour = primary ? onAccent : chip ? (active ? text : chipText) : text;
    if (props.contains ("tint"))
        colour = (flag (button, "strong") || on) ? juce::Colours::white : active ? text : juce::Colour (0xff9a9a9a);
    if (segment)
        colour = on ? window : active ? text : dim;
    if (! button.isEnabled() && ! primary)
        colour = dim;
    if (! button.isEnabled() && primary)
        colour = colour.withMultipliedAlpha (0.5f);

    const juce::Font font = flag (button, "tech") ? displayFont (11.0f, 0.1f).toFont()
                            : chip                ? uiFontOfWeight (500, 11.5f).toFont()
                                                  : uiFontOfWeight (600, 12.5f).toFont();
    const auto label = button.getButtonText();
    const float w = textWidth (font, label);
    const auto bounds = button.getLocalBounds().toFloat();
    const auto icon = props["icon"].toString();
    float x0 = bounds.getCentreX() - w / 2.0f;
    float textX = x0;
    if (icon.isNotEmpty())
    {
        // Icon and text are centred as one block: 15 for the icon, 6 for the gap, then the text.
        // With the centre at 50 and text 39 wide, the block is 60 wide, so the icon starts at 20,
        // the text at 41, and the block ends at 80.
        x0 = bounds.getCentreX() - (21.0f + w) / 2.0f;
        drawIcon (g, icon, colour, { x0, bounds.getCentreY() - 7.5f }, { 15.0f, 15.0f }, 2.0f);
        textX = x0 + 21.0f;
    }
    g.setColour (colour);
    // The area is 2 wider than the measured text and rounded outwards, so that rounding to whole
    // units can't make it narrower than the label.
    drawFittedText (g, label, font,
                    juce::Rectangle<float> (textX, bounds.getY(), w + 2.0f, bounds.getHeight()).getSmallestIntegerContainer(),
                    juce::Justification::centredLeft, 1, 1.0f);
}

void LookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    using namespace palette;
    const auto r = button.getLocalBounds().toFloat();
    const auto q = clampedRect (r.getX() + 1.0f, r.getY() + 1.0f, r.getWidth() - 2.0f, r.getHeight() - 2.0f);
    const bool on = button.getToggleState();

    g.setColour (highlighted ? surface.brighter (0.06f) : surface);
    g.fillRoundedRectangle (q, 3.0f);
    g.setColour (on ? accent : outline);
    // The extra half unit keeps the outline's outer edge on the edge of the filled box.
    g.drawRoundedRectangle (q.reduced (0.5f), 3.0f, 1.0f);

    g.setColour (on ? accent : withAlphaByte (dim, 0x66));
    g.fillRect (juce::Rectangle<float> (7.0f, 7.0f).withCentre ({ q.getX() + 10.0f, q.getCentreY() }));

    const auto content = on ? text : dim;
    g.setColour (content);
    // The "piano" icon takes the place of the label, so the button's text is not drawn in that
    // case.
    if (button.getProperties()["icon"].toString() == "piano")
    {
        const float left = q.getX() + 19.0f, top = q.getCentreY() - 5.5f;
        g.drawRoundedRectangle ({ left, top, 14.0f, 11.0f }, 1.5f, 1.4f);
        for (int i = 1; i <= 3; ++i)
        {
            // Three dividers 3.5 apart split the 14-wide outline into four white keys, with a
            // black key centred on each divider. The divider starts at 6.05, just above the black
            // key's lower end at 6.38, so no gap shows between them.
            const float x = left + 3.5f * (float) i;
            g.drawLine (x, top + 6.05f, x, top + 11.0f, 1.2f);
            g.fillRect (juce::Rectangle<float> (x - 0.98f, top, 1.96f, 6.38f));
        }
        return;
    }
    const juce::Font font = displayFont (12.5f, 0.06f);
    // The text starts at 19, clear of the 7-unit square centred at 10, and stops 2 short of the
    // right side, which is why 21 comes off the width.
    const auto area = juce::Rectangle<float> (q.getX() + 19.0f, q.getY(), juce::jmax (0.0f, q.getWidth() - 21.0f),
                                              q.getHeight())
                          .toNearestInt();
    drawFittedText (g, button.getButtonText().toUpperCase(), font, area, juce::Justification::centredLeft, 1, 0.7f);
}

void LookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 3.0f);
}

void LookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (! editor.isEnabled())
        return;
    // Focus in a child component counts too. A read-only editor can hold the focus, for example to
    // copy text, but keeps the normal outline because typing has no effect.
    const bool focused = editor.hasKeyboardFocus (true) && ! editor.isReadOnly();
    g.setColour (editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle (clampedRect (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f), 3.0f, 1.0f);
}

void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Nothing is painted outside the rounded corners, so the menu window must not be opaque. JUCE
    // decides that from the menu background colour in the table, whose alpha of 0xfe is just short
    // of opaque; a fully opaque entry there would leave the corners undefined.
    const auto r = clampedRect (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f);
    g.setColour (juce::Colour (0xff181818));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (juce::Colour (0xff2e2e2e));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);
}

void LookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool separator, bool active,
                                     bool highlighted, bool ticked, bool hasSubMenu, const juce::String& text,
                                     const juce::String& shortcut, const juce::Drawable*, const juce::Colour* textColour)
{
    using namespace palette;
    if (separator)
    {
        g.setColour (juce::Colour (0xff262626));
        g.fillRect (juce::Rectangle<float> ((float) area.getX() + 2.0f, (float) area.getY() + (float) area.getHeight() / 2.0f,
                                            (float) juce::jmax (0, area.getWidth() - 4), 1.0f));
        return;
    }
    const auto highlightFill = hasMenuAccent ? withAlphaByte (menuAccent, 0x21) : juce::Colour (0xff262626);
    const auto bar = hasMenuAccent ? menuAccent : accent;
    // Without a menu accent, or with one equal to the theme accent, the tick has the theme accent.
    // Any other menu accent is mixed 35% towards white for the tick, while the bar keeps the pure
    // colour.
    const auto tick = ! hasMenuAccent || menuAccent == accent ? (hasMenuAccent ? menuAccent : accent)
                                                              : menuAccent.interpolatedWith (juce::Colours::white, 0.35f);
    if (active && highlighted)
    {
        g.setColour (highlightFill);
        g.fillRect (area);
        g.setColour (bar);
        g.fillRect (area.getX(), area.getY(), 2, area.getHeight());
    }
    // A colour given for the item comes first, then the tick colour, then the highlight. An
    // inactive item loses all of these to the dim colour. The parameter named text hides the
    // palette's, hence the qualified name.
    auto colour = textColour != nullptr ? *textColour : ticked ? tick : highlighted ? palette::text : juce::Colour (0xffe6e6e6);
    if (! active)
        colour = withAlphaByte (dim, 0x99);

    // The row is divided from the left: a margin of 6, a tick column of up to 16, the text, then
    // an arrow column of up to 14 and a margin of 6. An area 200 wide at x = 0 gives a = 188, text
    // from 22 and 172 remaining, or 158 with a submenu arrow. The tick column is kept for unticked
    // items too, so the texts line up.
    const float x0 = (float) area.getX() + 6.0f;
    const float a = (float) area.getWidth() - 12.0f;
    const float tickWidth = a <= 0.0f ? 0.0f : juce::jmin (16.0f, a);
    const float textStart = x0 + tickWidth;
    float remaining = juce::jmax (0.0f, a - tickWidth);

    if (ticked)
    {
        // Centres the 9 x 9 tick in its column and in the row: a column 16 wide leaves 3.5 on
        // either side.
        const float k = (tickWidth - 9.0f) / 2.0f + x0, m = ((float) area.getHeight() - 9.0f) / 2.0f + (float) area.getY();
        juce::Path p;
        p.startNewSubPath (k, m + 4.5f);
        p.lineTo (k + 3.2f, m + 8.0f);
        p.lineTo (k + 9.0f, m + 1.0f);
        g.setColour (tick);
        g.strokePath (p, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    if (hasSubMenu)
    {
        const float s = juce::jmin (remaining, 14.0f);
        // Centres the arrow, 5 wide and 8 high, in the column at the right end. This must use the
        // remaining width before the column is taken off it below.
        const float x = textStart + remaining - s + (s - 5.0f) / 2.0f, y = ((float) area.getHeight() - 8.0f) / 2.0f + (float) area.getY();
        juce::Path p;
        p.startNewSubPath (x, y);
        p.lineTo (x + 5.0f, y + 4.0f);
        p.lineTo (x, y + 8.0f);
        g.setColour (dim);
        g.strokePath (p, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        remaining -= s;
    }
    const juce::Font font = uiFontOfWeight (400, 13.0f);
    g.setFont (font);
    const auto textArea = juce::Rectangle<float> (textStart, (float) area.getY(), juce::jmax (0.0f, remaining), (float) area.getHeight());
    if (shortcut.isNotEmpty())
    {
        g.setColour (dim);
        ui::drawText (g, shortcut, textArea, juce::Justification::centredRight, true);
    }
    g.setColour (colour);
    drawFittedText (g, text, font, textArea.toNearestInt(), juce::Justification::centredLeft, 1, 0.7f);
}

void LookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& name)
{
    const juce::Font font = displayFont (10.0f, 0.2f);
    g.setFont (font);
    g.setColour (palette::dim);
    const auto r = juce::Rectangle<int> (area.getX() + 6, area.getY() + 3, juce::jmax (0, area.getWidth() - 12),
                                         juce::jmax (0, area.getHeight() - 3));
    drawFittedText (g, name.toUpperCase(), font, r, juce::Justification::centredLeft, 1, 1.0f);
}

juce::Font LookAndFeel::getPopupMenuFont() { return uiFontOfWeight (400, 13.0f); }

void LookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool separator, int standardHeight,
                                             int& idealWidth, int& idealHeight)
{
    if (separator)
    {
        idealWidth = 50;
        idealHeight = 9;
        return;
    }
    idealHeight = standardHeight >= 1 ? standardHeight : 24;
    // The 52 covers what drawPopupMenuItem takes from the row, 12 for the margins, 16 for the tick
    // and 14 for the arrow, and leaves 10 spare. The font must be the one used there, or items
    // would be squeezed.
    idealWidth = juce::roundToInt (textWidth (getPopupMenuFont(), text)) + 52;
}

int LookAndFeel::getPopupMenuBorderSize() { return 4; }

void LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto r = clampedRect (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f);
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (r, 3.0f);
    // Children count for the hover test because the text label covers much of the box; without
    // them the highlight would go out as the mouse crosses the text.
    g.setColour (box.isMouseOver (true) ? palette::edge.brighter (0.2f) : palette::outline);
    g.drawRoundedRectangle (r, 3.0f, 1.0f);
    drawIcon (g, "down", palette::dim, { (float) width - 18.0f, (float) height / 2.0f - 6.0f }, { 12.0f, 12.0f }, 1.8f);
}

juce::Font LookAndFeel::getComboBoxFont (juce::ComboBox&) { return uiFontOfWeight (400, 12.5f); }

void LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (2, 1, box.getWidth() - 16, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
}

void LookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float minPos, float maxPos, const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only the plain horizontal style is drawn here; vertical, bar and multi-thumb sliders keep
    // the base class's look.
    if (style != juce::Slider::LinearHorizontal)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minPos, maxPos, style, slider);
        return;
    }
    const float cy = (float) y + (float) height / 2.0f;
    g.setColour (palette::track);
    g.fillRoundedRectangle ((float) x, cy - 2.0f, (float) width, 4.0f, 2.0f);

    // The fill starts at the left end unless the range has zero strictly inside it; then it grows
    // from zero in either direction. For a range of -10 to 10 without skew on a track 200 wide,
    // the origin is 100 from the left. The slider does the conversion, so a skewed range puts zero
    // where the thumb would stand.
    float origin = (float) x;
    if (slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0)
        origin = (float) x + (float) width * (float) slider.valueToProportionOfLength (0.0);
    auto fill = slider.findColour (juce::Slider::trackColourId);
    if (! slider.isEnabled())
        fill = fill.withMultipliedAlpha (0.4f);
    g.setColour (fill);
    // The value may lie on either side of the origin, so the ends are sorted to keep the width
    // from going negative.
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (juce::jmin (origin, sliderPos), cy - 2.0f,
                                                            juce::jmax (origin, sliderPos), cy + 2.0f));
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillRect (juce::Rectangle<float> (sliderPos - 4.0f, cy - 8.0f, 8.0f, 16.0f));
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float,
                                    float, juce::Slider& slider)
{
    // These fixed angles are used instead of the start and end angles JUCE passes in, so rotary
    // parameters set on a slider don't change the drawing.
    constexpr float start = -2.356f, sweep = 4.712f;
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat();
    const float cx = bounds.getCentreX(), cy = bounds.getCentreY();
    const float r0 = juce::jmin ((float) width, (float) height) / 2.0f - 1.0f;
    const float v = juce::jlimit (0.0f, 1.0f, position);
    auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    if (! slider.isEnabled())
        fill = fill.withSaturation (0.0f).darker (0.4f);

    const auto& props = slider.getProperties();
    // The "ring" property selects a bare arc instead of the solid knob, and "ringValue" makes the
    // arc thicker and writes the value inside it. Both are tested by presence, so setting one to
    // false still turns it on.
    if (props.contains ("ring"))
    {
        const bool withValue = props.contains ("ringValue");
        const float thickness = withValue ? 4.0f : 3.0f, inset = withValue ? 2.0f : 1.5f;
        // The inset is half the stroke, so the outer edge of the line lies at r0 and stays inside
        // the bounds.
        const float radius = r0 - inset;
        const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
        juce::Path background, value;
        background.addCentredArc (cx, cy, radius, radius, 0.0f, start, start + sweep, true);
        // The arc ends at least 0.05 rad after its start, so a value of zero still shows as a
        // short rounded mark. At v = 0.01 the sum is about -2.309, which is raised to -2.306.
        value.addCentredArc (cx, cy, radius, radius, 0.0f, start, juce::jmax (-2.306f, start + sweep * v), true);
        g.setColour (palette::outline);
        g.strokePath (background, stroke);
        g.setColour (fill);
        g.strokePath (value, stroke);
        if (withValue)
        {
            g.setColour (palette::text);
            g.setFont (monoFont (juce::jmin (0.42f * r0, 11.0f)));
            drawFittedText (g, slider.getTextFromValue (slider.getValue()), g.getCurrentFont(), bounds.reduced (0.35f * r0).toNearestInt(),
                              juce::Justification::centred, 1, 0.7f);
        }
        return;
    }

    // The body takes 80% of the radius, leaving room for the shadow below it. The small offsets
    // scale with k, which is 1 at a radius of 15.
    const float R = 0.8f * r0, k = r0 / 15.0f;
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xb2));
    g.fillEllipse (juce::Rectangle<float> (2.0f * R, 2.0f * R).withCentre ({ cx, cy + 1.5f * k }));
    g.setColour (fill);
    g.fillEllipse (juce::Rectangle<float> (2.0f * R, 2.0f * R).withCentre ({ cx, cy }));
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
    g.drawEllipse (juce::Rectangle<float> (2.0f * (R - 0.5f), 2.0f * (R - 0.5f)).withCentre ({ cx, cy }), 1.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x2e));
    g.fillEllipse (juce::Rectangle<float> (0.7f * r0, 0.7f * r0).withCentre ({ cx - 2.0f * k, cy - 3.0f * k }));

    const float angle = start + sweep * v;
    // A weighted brightness of the fill decides the pointer's colour so that it stands out: pure
    // yellow gives 0.886 and a dark pointer, pure red 0.299 and a white one.
    const float luma = 0.299f * fill.getFloatRed() + 0.587f * fill.getFloatGreen() + 0.114f * fill.getFloatBlue();
    g.setColour (luma > 0.55f ? juce::Colour (0xff141414) : juce::Colours::white);
    // Angle 0 points up and grows clockwise, as in JUCE's arcs, hence sine for x and minus cosine
    // for y.
    const auto along = [&] (float d) { return juce::Point<float> (cx + d * std::sin (angle), cy - d * std::cos (angle)); };
    g.drawLine ({ along (0.15f * r0), along (0.72f * r0) }, juce::jmax (1.6f, 2.0f * k));
}

juce::Label* LookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class sets the label up from the slider's colours; the calls after it replace some
    // of them, so they have to come second. The slider takes ownership of the returned label.
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (monoFont (10.5f));
    label->setColour (juce::Label::textColourId, palette::dim);
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::backgroundWhenEditingColourId, palette::surface);
    return label;
}

namespace
{
// Both getTooltipBounds and drawTooltip build their layout here, so the lines break where they
// were measured. Text wraps at a width of 380.
juce::TextLayout tooltipLayout (const juce::String& text)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::topLeft);
    s.setLineSpacing (2.0f);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, uiFontOfWeight (400, 12.5f).toFont(), palette::text);
    juce::TextLayout layout;
    layout.createLayout (s, 380.0f);
    return layout;
}
} // namespace

juce::Rectangle<int> LookAndFeel::getTooltipBounds (const juce::String& tip, juce::Point<int> mouse,
                                                    juce::Rectangle<int> parentArea)
{
    const auto layout = tooltipLayout (tip);
    const int w = (int) std::ceil (layout.getWidth()), h = (int) std::ceil (layout.getHeight());
    // The tip opens towards the middle of the parent area, away from the pointer. With the centre
    // at 500, the mouse at 800 and text 100 wide, the box runs from 668 to 788, leaving 12 beside
    // the pointer. The vertical placement works the same way, leaving 6.
    const int x = mouse.x > parentArea.getCentreX() ? mouse.x - w - 32 : mouse.x + 24;
    const int y = mouse.y > parentArea.getCentreY() ? mouse.y - h - 20 : mouse.y + 6;
    // The added 20 and 14 are the margins of 10 and 7 that drawTooltip leaves on each side.
    // Limiting the size to the parent area first lets the result be moved fully inside it.
    const int bw = juce::jmin (w + 20, parentArea.getWidth()), bh = juce::jmin (h + 14, parentArea.getHeight());
    return juce::Rectangle<int> (x, y, bw, bh).constrainedWithin (parentArea);
}

void LookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (palette::surface);
    g.setColour (palette::edge);
    g.drawRect (juce::Rectangle<int> (0, 0, width, height), 1);
    tooltipLayout (text).draw (g, clampedRect (10.0f, 7.0f, (float) width - 20.0f, (float) height - 14.0f));
}

void LookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics& g, int, int, int, int,
                                              const juce::Image*, bool)
{
    g.fillAll (palette::window);
}

juce::Button* LookAndFeel::createDocumentWindowButton (int buttonType)
{
    // The name selects the drawing as well: WindowButton::paintButton compares it with "Close", so
    // the two strings must stay equal. The caller takes ownership of the button.
    return new WindowButton (buttonType == juce::DocumentWindow::closeButton ? "Close" : "Minimise");
}

void LookAndFeel::positionDocumentWindowButtons (juce::DocumentWindow&, int x, int y, int w, int h,
                                                 juce::Button* minimise, juce::Button* maximise,
                                                 juce::Button* close, bool onLeft)
{
    if (onLeft)
    {
        // On the left each button has a fixed slot of 20, so a missing one leaves a gap.
        if (close != nullptr)
            close->setBounds (x + 8, y, 20, h);
        if (minimise != nullptr)
            minimise->setBounds (x + 28, y, 20, h);
        if (maximise != nullptr)
            maximise->setBounds (x + 48, y, 20, h);
        return;
    }
    int position = x + w;
    // On the right the buttons are packed from the edge inwards and a missing one takes no space.
    // In a bar 400 wide at x = 0 without a maximise button, close sits at 360 and minimise at 320.
    for (auto* button : { close, maximise, minimise })
        if (button != nullptr)
        {
            position -= 40;
            button->setBounds (position, y, 40, h);
        }
}

void LookAndFeel::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics& g, const juce::Path& path, juce::Image&)
{
    g.setColour (juce::Colour (0xff050505));
    // The shadow is the same shape 4 lower, drawn first so that the fill covers all but the strip
    // below the box.
    g.fillPath (path, juce::AffineTransform::translation (0.0f, 4.0f));
    g.setColour (palette::calloutFill);
    g.fillPath (path);
    g.setColour (palette::edge);
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

int LookAndFeel::getCallOutBoxBorderSize (const juce::CallOutBox&) { return 14; }
float LookAndFeel::getCallOutBoxCornerSize (const juce::CallOutBox&) { return 4.0f; }

WindowButton::WindowButton (const juce::String& name) : juce::Button (name) {}

void WindowButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool close = getName() == "Close";
    const auto r = getLocalBounds().toFloat();
    const auto centre = r.getCentre();
    auto colour = highlighted || down ? palette::text : palette::dim;
    // Only hovering turns the close button red; the fill must precede the cross, which then goes
    // over it in white.
    if (close && highlighted)
    {
        g.setColour (palette::red);
        g.fillRect (r);
        colour = juce::Colours::white;
    }
    g.setColour (colour);
    if (close)
    {
        g.drawLine (centre.x - 5.0f, centre.y - 5.0f, centre.x + 5.0f, centre.y + 5.0f, 1.2f);
        g.drawLine (centre.x + 5.0f, centre.y - 5.0f, centre.x - 5.0f, centre.y + 5.0f, 1.2f);
    }
    else
        g.drawLine (centre.x - 5.0f, centre.y, centre.x + 5.0f, centre.y, 1.2f);
}
} // namespace kt::ui
