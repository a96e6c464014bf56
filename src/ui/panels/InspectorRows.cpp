/*
 * Draws and lays out the rows that the inspector stacks: headings, paragraphs, captions, folds,
 * the back link, settings and modulations. A row is asked for its height at a width and is later
 * given bounds, so the numbers in heightForWidth have to agree with those in resized or paint.
 * Setting rows read values through a pointer into the patch, while modulation rows keep an index
 * and look it up in the host's current patch. A knob movement goes to the host first and then
 * updates the row's text and the owner.
 */
#include "ui/panels/InspectorRows.h"

#include "patch/DisplayNames.h"
#include "patch/UnicodeText.h"
#include "ui/controls/ParameterEdit.h"
#include "ui/look/Icons.h"
#include "ui/look/TextLayouts.h"
#include "ui/look/Palette.h"
#include "ui/look/Typefaces.h"
#include "ui/panels/InspectorText.h"

#include <cmath>

namespace kt::inspector
{
namespace
{
const juce::Colour bright { 0xfff2f2f2 }, dimText { 0xff858585 }, softText { 0xffc6c6c6 }, accentColour { 0xffffd400 };

// The knob's travel over a parameter: even on a linear one, by octaves on a logarithmic one.
juce::NormalisableRange<double> knobRange (const ParamDesc& p)
{
    // hi is kept a little above lo, so a parameter whose min equals its max still gives a range
    // with some length to divide by.
    const double lo = p.min, hi = std::max ((double) p.max, (double) p.min + 1.0e-6), offset = p.logOffset;
    // The logarithm needs a positive start, so other parameters fall through to the linear range.
    // The offset lets a range start at 0: from 0 to 1000 with offset 10, the middle of the travel
    // is 10 * sqrt(101) - 10, about 90.5. The second function is the inverse of the first, and the
    // third only clamps. The offset is captured by value because the range outlives this call.
    if (p.scale == 1 && lo + offset > 0.0)
        return { lo, hi,
                 [offset] (double a, double b, double t) { return (a + offset) * std::pow ((b + offset) / (a + offset), t) - offset; },
                 [offset] (double a, double b, double v) { return std::log ((v + offset) / (a + offset)) / std::log ((b + offset) / (a + offset)); },
                 [] (double a, double b, double v) { return juce::jlimit (a, b, v); } };
    juce::NormalisableRange<double> range (lo, hi);
    if (p.whole)
        range.interval = 1.0;
    return range;
}

// Voice modules are searched before the effects, so a voice module wins if an id occurs in both.
const PatchModule* findAny (const Patch& patch, const juce::String& id)
{
    for (const auto& m : patch.modules)
        if (m.id == id)
            return &m;
    return patch.findFx (id);
}
} // namespace

int textHeight (const juce::AttributedString& text, float width)
{
    juce::TextLayout layout;
    // Callers subtract insets from the width, which can go below zero in a narrow panel; the
    // layout still gets at least 1.
    layout.createLayout (text, std::max (1.0f, width));
    return (int) std::ceil (layout.getHeight());
}

Heading::Heading (juce::String t, juce::String g, juce::Colour dot) : title (std::move (t)), tag (std::move (g)), dotColour (dot) {}

void Heading::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // Height is handed out from the top: up to 34 for the title, 6 for the gap and 19 for the tag,
    // 59 of the 62 the row asks for. When there is less, the tag shrinks first.
    const int th = std::min (h, 34);
    g.setColour (bright);
    ui::drawFittedText (g, title, juce::Font (ui::uiFontOfWeight (700, 26.0f)).withExtraKerningFactor (-0.03f), { 0, 0, w, th },
                        juce::Justification::centredLeft, 1, 0.7f);
    const int gap = std::min (h - th, 6);
    const float y = (float) (th + gap);
    const float ph = (float) std::min (h - th - gap, 19);
    const bool dot = ! dotColour.isTransparent();
    const juce::Font tagFont = ui::monoRegularFont (10.0f);
    // The outline allows 8 on both sides of the text and 12 more for the dot. A tag 50 wide with a
    // dot makes 78; its text starts at 20 and gets 78 - 28 = 50.
    const float pw = std::min ((float) w, ui::textWidth (tagFont, tag) + 16.0f + (dot ? 12.0f : 0.0f));
    g.setColour (juce::Colour (0xff2a2a2a));
    // The half pixel inset puts the one pixel stroke on whole pixels inside the bounds.
    g.drawRoundedRectangle (0.5f, y + 0.5f, std::max (0.0f, pw - 1.0f), std::max (0.0f, ph - 1.0f), ph / 2.0f, 1.0f);
    if (dot)
    {
        g.setColour (dotColour);
        g.fillEllipse (8.0f, y + ph / 2.0f - 3.0f, 6.0f, 6.0f);
    }
    g.setColour (dimText);
    const float tx = dot ? 20.0f : 8.0f;
    ui::drawFittedText (g, tag, tagFont, juce::Rectangle<float> (tx, y, std::max (0.0f, pw - 16.0f - (dot ? 12.0f : 0.0f)), ph).toNearestInt(),
                        juce::Justification::centredLeft, 1, 0.8f);
}

// Spacing and wrapping are set here, before any measuring, so that heightForWidth and paint work
// on the same text. Clicks pass through to the component behind, so a click on a note inside a
// setting row reaches that row.
Paragraph::Paragraph (juce::AttributedString t, juce::Colour a) : text (std::move (t)), accent (a)
{
    text.setLineSpacing (3.0f);
    text.setWordWrap (juce::AttributedString::byWord);
    setInterceptsMouseClicks (false, false);
}

int Paragraph::heightForWidth (int width)
{
    if (accent.isTransparent())
        return textHeight (text, (float) width) + 2;
    // Has to match paint: the accent bar moves the text in by 12 and leaves 3 above and below.
    // Text 40 high at that width needs 46.
    return textHeight (text, (float) (width - 12)) + 6;
}

void Paragraph::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (! accent.isTransparent())
    {
        g.setColour (accent);
        g.fillRect (0, 0, 2, h);
        text.draw (g, juce::Rectangle<float> (12.0f, 3.0f, (float) std::max (0, w - 12), (float) std::max (0, h - 6)));
        return;
    }
    text.draw (g, getLocalBounds().toFloat());
}

Caption::Caption (juce::String t) : text (std::move (t)) {}

void Caption::paint (juce::Graphics& g)
{
    g.setColour (accentColour);
    g.setFont (ui::displayFont (12.0f, 0.12f));
    // The top 12 pixels stay empty, which sets the caption off from the row above.
    ui::drawText (g, "[ " + toUpperCaseText (text) + " ]", juce::Rectangle<int> (0, 12, getWidth(), std::max (0, getHeight() - 12)),
                juce::Justification::centredLeft, true);
}

Fold::Fold (juce::String l, bool o) : label (std::move (l)), open (o) {}

void Fold::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasDraggedSinceMouseDown() && onClick)
        onClick();
}

void Fold::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (juce::Colour (0xff232323));
    g.fillRect (0, 0, w, std::min (h, 1));
    const auto colour = isMouseOver() ? softText : dimText;
    // The first pixel row belongs to the separator line; label and sign share the rest.
    const juce::Rectangle<int> box (0, std::min (h, 1), w, h - 1);
    g.setColour (colour);
    g.setFont (ui::displayFont (10.0f, 0.2f));
    ui::drawText (g, toUpperCaseText (label), box, juce::Justification::centredLeft, true);
    g.setFont (ui::regularFont (14.0f));
    ui::drawText (g, open ? ui::utf8 ("\xe2\x88\x92") : juce::String ("+"), box, juce::Justification::centredRight, false);
}

BackLink::BackLink() = default;

void BackLink::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasDraggedSinceMouseDown() && onClick)
        onClick();
}

void BackLink::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto colour = isMouseOver() ? bright : dimText;
    // With less than 14 pixels the icon is centred and overhangs equally on both sides: a width of
    // 10 gives x = -2.
    const float x = w < 14 ? (float) (w - 14) / 2.0f : 0.0f;
    ui::drawIcon (g, "left", colour, { x, (float) (h - 14) / 2.0f }, { 14.0f, 14.0f }, 2.0f);
    g.setColour (colour);
    g.setFont (ui::displayFont (12.0f, 0.08f));
    ui::drawText (g, "HOW THE SOUND IS BUILT", juce::Rectangle<int> (20, 0, std::max (0, w - 20), h), juce::Justification::centredLeft, true);
}

// The row keeps pointers to the module and its descriptor, so both must outlive it. The module
// needs a descriptor and index must be a valid position in its params; addModule checks the first
// and loops over the second.
ParamRow::ParamRow (ui::EditorHost& h, const PatchModule& m, ParamTarget t, int index)
    : host (h), module (&m), target (t), paramIndex (index), desc (&m.desc->params[(size_t) index])
{
    key = m.id + "." + desc->id;
    setTooltip (desc->help);
    // Taken once when the row is made; refresh leaves it alone, so the accent colour shows the
    // distance from this value and not from the last one shown.
    reference = host.parameterValue (target, paramIndex);
    nameLabel.setText (paramLabel (desc->id), juce::dontSendNotification);
    nameLabel.setFont (ui::mediumFont (12.5f));
    nameLabel.setMinimumHorizontalScale (0.8f);
    valueLabel.setFont (ui::monoRegularFont (11.5f));
    valueLabel.setJustificationType (juce::Justification::centredRight);
    for (auto* label : { &nameLabel, &valueLabel })
    {
        // Hover and clicks over the texts then reach the row itself, which handles them and
        // carries the tooltip.
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
    }
    // Other kinds get no knob and show their value as text alone, so the rest of the class checks
    // knob for null.
    if (desc->kind == Number || desc->kind == Frequency)
    {
        knob = std::make_unique<ui::Knob>();
        knob->setNormalisableRange (knobRange (*desc));
        knob->edit = ui::parameterEdit (host, target, paramIndex);
        // The host's handler is copied before it is replaced, and the new one calls the copy.
        // Calling knob->edit.onChange from inside would call itself again.
        auto change = knob->edit.onChange;
        knob->edit.onChange = [this, change] (float v) {
            // A live change may install the patch anew (an oscillator's spread voices), and the
            // page with this row is then made again: nothing of the row is touched after that.
            juce::Component::SafePointer<ParamRow> self (this);
            change (v);
            if (self == nullptr)
                return;
            showValue (v);
            if (onLiveChange)
                onLiveChange();
        };
        addAndMakeVisible (*knob);
    }
    // The explanations run parallel to the parameters, so the same index serves both.
    const auto& why = m.paramWhy[(size_t) index];
    if (why.isNotEmpty())
    {
        notes.push_back (std::make_unique<Paragraph> (ui::makeText (why, softText, 12.5f), accentColour));
        addAndMakeVisible (*notes.back());
    }
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // Comes last because it writes to the labels and the knob set up above.
    refresh();
}

bool ParamRow::differs (float value, float ref) noexcept
{
    // The tolerance grows with the reference but is at least 0.0001. Against 1000 it is 0.1, so
    // 1000.05 counts as unchanged and 1000.2 as changed; against 0 it is 0.0001.
    return std::abs (value - ref) > std::max (1.0e-4f, std::abs (ref) * 1.0e-4f);
}

void ParamRow::showValue (float v)
{
    valueLabel.setText (ui::paramValueLabel (*desc, v), juce::dontSendNotification);
    // The colour compares the converted value, the same conversion refresh uses to place the knob,
    // while the text is formatted from v itself.
    valueLabel.setColour (juce::Label::textColourId, differs (ui::shownValue (*desc, v), reference) ? accentColour : bright);
}

void ParamRow::refresh()
{
    const float v = module->values[(size_t) paramIndex];
    showValue (v);
    // A knob held by the mouse is left alone so that a refresh does not pull it away during a
    // drag; its text is still updated. Without notification the new position is not sent back as
    // an edit.
    if (knob != nullptr && ! knob->isMouseButtonDown())
        knob->setValue (ui::shownValue (*desc, v), juce::dontSendNotification);
}

void ParamRow::mouseEnter (const juce::MouseEvent&)
{
    if (onHover)
        onHover (key, false);
    repaint();
}

void ParamRow::mouseExit (const juce::MouseEvent&)
{
    // The empty key tells the panel that no setting is hovered any more.
    if (onHover)
        onHover ({}, false);
    repaint();
}

void ParamRow::mouseUp (const juce::MouseEvent& e)
{
    // A click sends the same key as a hover but with commit set. A drag that ends on the row
    // commits nothing.
    if (! e.mouseWasDraggedSinceMouseDown() && onHover)
        onHover (key, true);
}

void ParamRow::paint (juce::Graphics& g)
{
    // Children count too, so the background stays while the pointer is on the knob.
    if (! isMouseOverOrDragging (true))
        return;
    g.setColour (juce::Colour (0xff1c1c1c));
    // The shape reaches 4 pixels past the right edge, as far as its corner radius, so only the
    // left corners appear rounded.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) getWidth() + 4.0f, (float) getHeight(), 4.0f);
}

int ParamRow::noteHeight (const Paragraph& note, int width) const
{
    // The cast is needed because heightForWidth is not const in Item; the paragraph's version
    // changes nothing. The 8 is the indent that resized gives the notes.
    return const_cast<Paragraph&> (note).heightForWidth (width - 8);
}

void ParamRow::resized()
{
    const int w = getWidth(), h = getHeight();
    // Width goes to the value first, then the knob, and the name gets the rest. At 300 the value
    // takes 110 from x = 190, the knob 24 from 166, and the name 166 from 0.
    const int vw = std::min (std::max (0, w), 110);
    const int lh = std::max (0, std::min (h, 26) - 6);
    const int kw = knob != nullptr ? std::min (std::max (0, w - vw), 24) : 0;
    valueLabel.setBounds (w - vw, 3, vw, lh);
    if (knob != nullptr)
        knob->setBounds (w - vw - kw, 3, kw, lh);
    nameLabel.setBounds (0, 3, std::max (0, w - vw - kw), lh);
    const int ni = std::min (w, 8);
    // Notes start below the 26 pixel setting line with 4 between them, and are cut to the height
    // left, so a row that is too short never gives them a negative size.
    int y = std::min (h, 26);
    for (auto& note : notes)
    {
        const int nh = std::min (std::max (0, h - y), noteHeight (*note, w));
        note->setBounds (ni, y, w - ni, nh);
        y += nh + std::min (4, std::max (0, h - y - nh));
    }
}

int ParamRow::heightForWidth (int width)
{
    if (notes.empty())
        return 30;
    // 26 for the setting line, 8 below the notes and 4 between two of them. One note of 40 makes
    // 74; notes of 40 and 20 make 98.
    int total = 26 + 8 + 4 * ((int) notes.size() - 1);
    for (auto& note : notes)
        total += noteHeight (*note, width);
    return total;
}

// The index must be valid when the row is made. It is kept instead of a pointer, so later reads go
// to whatever patch the host then holds.
ModRow::ModRow (ui::EditorHost& h, int index, bool outgoing, std::function<void()> remove)
    : host (h), modulationIndex (index), onRemove (std::move (remove))
{
    const auto& patch = host.currentPatch().patch;
    const auto& m = patch.modulations[(size_t) index];
    // desc stays null when the target module or its parameter is not found, and amountText then
    // prints a plain number.
    if (const auto* target = findAny (patch, m.module); target != nullptr && target->desc != nullptr)
        if (const int p = target->desc->paramIndex (m.param); p >= 0)
            desc = &target->desc->params[(size_t) p];

    // Macros are tried first, then the built-in sources, then the voice modules by role. The blue
    // stays when nothing matches.
    juce::Colour sourceColour { 0xff1f6bff };
    const int macro = patch.macroIndex (m.from);
    if (macro >= 0)
        sourceColour = accentColour;
    else if (builtinSourceNames().contains (m.from))
        sourceColour = juce::Colour (0xffcfcfcf);
    else
        for (const auto& v : patch.modules)
            if (v.id == m.from && v.desc != nullptr)
                sourceColour = ui::roleColour (v.desc->role);

    const auto t = displayName (m.module) + ui::utf8 (" \xc2\xb7 ") + paramLabel (m.param);
    const auto s = macro >= 0 ? "macro " + patch.macros[(size_t) macro].name : displayName (m.from);
    // The row names the far end: an outgoing one points to the target t, an incoming one comes
    // from the source s. The tooltip below needs both.
    label.setText ((outgoing ? ui::utf8 ("\xe2\x86\x92 ") + t : ui::utf8 ("\xe2\x86\x90 ") + s), juce::dontSendNotification);
    label.setFont (ui::uiFont (11.5f));
    label.setColour (juce::Label::textColourId, sourceColour);
    label.setMinimumHorizontalScale (0.7f);
    label.setTooltip ("How far " + s + " moves " + t + ". Drag the coloured ring around the knob in the graph to change it.");
    amountLabel.setJustificationType (juce::Justification::centredRight);
    amountLabel.setFont (ui::monoRegularFont (11.5f));
    amountLabel.setText (amountText(), juce::dontSendNotification);
    removeButton.setTooltip ("Remove this modulation");
    removeButton.setWantsKeyboardFocus (false);
    removeButton.onClick = [this] {
        if (onRemove)
            onRemove();
    };
    for (auto* c : std::initializer_list<juce::Component*> { &label, &amountLabel, &removeButton })
        addAndMakeVisible (c);
    if (m.why.isNotEmpty())
    {
        why = std::make_unique<Paragraph> (ui::makeText (m.why, softText, 12.5f), sourceColour);
        addAndMakeVisible (*why);
    }
}

juce::String ModRow::amountText() const
{
    const auto& list = host.currentPatch().patch.modulations;
    const float amount = list[(size_t) modulationIndex].amount;
    if (desc != nullptr)
        return ui::formatModAmount (*desc, amount);
    // Without a descriptor there is no unit to format by, so two decimals are used; an infinite or
    // NaN amount prints as 0.00.
    return juce::String (std::isfinite (amount) ? amount : 0.0f, 2);
}

void ModRow::refresh()
{
    // The list can be shorter than when the row was made; the old text then stays instead of
    // reading past the end.
    if (modulationIndex < (int) host.currentPatch().patch.modulations.size())
        amountLabel.setText (amountText(), juce::dontSendNotification);
}

void ModRow::resized()
{
    const int w = getWidth(), h = getHeight();
    const int inner = std::max (0, w - 8);
    const int lh = std::max (0, std::min (h, 24) - 2);
    const int b = std::min (inner, 22);
    removeButton.setBounds (w - b, 1, b, lh);
    // Up to 6 pixels separate amount and button. At a width of 300 inner is 292 and r is 264: the
    // label gets 174 from x = 8, the amount 90 from 182, and the button 22 from 278.
    const int r = inner - b - std::min (inner - b, 6);
    const int a = std::min (r, 90);
    amountLabel.setBounds (8 + r - a, 1, a, lh);
    label.setBounds (8, 1, r - a, lh);
    // Uses the paragraph's own insets for text beside an accent bar, 12 across and 6 down, and is
    // limited to the height below the first 24 pixels.
    if (why != nullptr)
        why->setBounds (8, 24, inner, std::min (textHeight (why->text, (float) (inner - 12)) + 6, h - 24));
}

int ModRow::heightForWidth (int width)
{
    if (why == nullptr)
        return 26;
    // The 20 is the indent of 8 plus the paragraph's inset of 12, so the text wraps as in resized.
    // The 36 is 24 for the first line, 6 of paragraph padding and 6 left below: text 40 high gives
    // 76.
    return textHeight (why->text, (float) (width - 20)) + 36;
}
} // namespace kt::inspector
