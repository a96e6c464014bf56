/*
 * Shows one slot of the macros row and turns gestures on it into calls of its hooks. setMacro
 * takes in the slot's state, shows or hides the child controls and writes the tooltips; resized
 * then places them with macroKnobLayout, and the paint methods read the same state. The knob
 * listens to the mouse on its dial and label, so their clicks reach mouseUp as well as its own.
 * Hooks may be empty and are tested before the call. A rename or a wheel change only goes out
 * through a hook: name and wheel themselves change in setMacro alone.
 */
#include "ui/panels/MacroKnob.h"

#include "ui/look/Palette.h"
#include "ui/look/TextLayouts.h"
#include "ui/look/Typefaces.h"
#include "ui/panels/MacroKnobLayout.h"

namespace kt::editorparts
{
namespace
{
// Ids start at 1 because a dismissed menu answers 0, which must match no item.
constexpr int menuRename = 1, menuRemove = 2, menuWheel = 3;
// Holds UTF-8 bytes, so it has to be read with String::fromUTF8.
const char* const labelHelp = "Click: what it moves \xc2\xb7 double-click: rename \xc2\xb7 right-click or Delete: remove";
} // namespace

MacroKnob::MacroKnob (int slotIndex) : slot (slotIndex)
{
    setName ("macroKnob" + juce::String (slotIndex));
    setComponentID (getName());
    dial.valueColour = juce::Colour (ui::palette::macro);
    // The handler the dial already has is kept and called first; plain assignment would drop it.
    dial.onValueChange = [this, previous = dial.onValueChange] {
        if (previous)
            previous();
        updateLinkButton();
    };
    // The false limits listening to the dial itself, without its children. Its events arrive here
    // with eventComponent set to the dial, which is how mouseUp tells them apart.
    dial.addMouseListener (this, false);
    dial.setWantsKeyboardFocus (false);
    addChildComponent (dial);

    label.setMinimumHorizontalScale (0.85f);
    // A single click does not edit, so it stays free for selecting; a double-click opens the
    // editor. Losing the focus keeps the typed text instead of discarding it.
    label.setEditable (false, true, false);
    label.onEditorShow = [this] {
        if (auto* editor = label.getCurrentTextEditor())
        {
            editor->setText (name, false);
            editor->setJustification (juce::Justification::centredLeft);
            editor->selectAll();
        }
    };
    label.onTextChange = [this] { takeRename(); };
    label.addMouseListener (this, false);
    addChildComponent (label);

    linkButton.onClick = [this] {
        if (onLink)
            onLink (slot);
    };
    addChildComponent (linkButton);
}

MacroKnob::~MacroKnob()
{
    // The attachment refers to the dial, so it is ended while the dial still exists.
    attachment.reset();
}

void MacroKnob::attach (juce::RangedAudioParameter* parameter)
{
    // Released before the new one is made; otherwise the dial would be tied to both parameters
    // while make_unique runs.
    attachment.reset();
    if (parameter != nullptr)
        attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, dial, nullptr);
}

void MacroKnob::setMacro (Shows what, const juce::String& macroName, const juce::StringArray& driven, const juce::String& why,
                          bool turnedByWheel)
{
    // Skips the rebuild when nothing compared here differs. The wheel flag counts only for a
    // macro, matching the false stored for the other states. The tooltip test lets the first call
    // through, when the fields may already equal their defaults.
    const bool same = shows == what && name == macroName && targets == driven && wheel == (turnedByWheel && what == Shows::macro)
                      && getTooltip().isNotEmpty();
    shows = what;
    setVisible (what != Shows::nothing);
    if (same)
        return;
    const bool used = what == Shows::macro;
    targets = driven;
    // Has to follow the assignment of targets, whose count it reads. The layout it triggers still
    // uses the old wheel value; the resized() calls further down use the new one.
    updateLinkButton();
    dial.setVisible (used);
    label.setVisible (used);
    linkButton.setVisible (used);
    setMouseCursor (used ? juce::MouseCursor::NormalCursor : juce::MouseCursor::PointingHandCursor);
    if (used)
    {
        name = macroName;
        label.setText (name, juce::dontSendNotification);
        if (wheel != turnedByWheel)
        {
            wheel = turnedByWheel;
            resized();
        }
        dial.setAlpha (wheel ? 0.45f : 1.0f);
        juce::StringArray parts;
        parts.add (why);
        if (! targets.isEmpty())
            parts.add ("Moves " + targets.joinIntoString (", "));
        if (wheel)
            parts.add ("Turned by the mod wheel of your keyboard (right-click to give it back to its knob).");
        // An empty reason would otherwise put a blank paragraph at the top of the tip.
        parts.removeEmptyStrings();
        const auto tip = parts.joinIntoString ("\n\n");
        setTooltip (tip);
        dial.setTooltip (tip);
        label.setTooltip (tip.isEmpty() ? juce::String::fromUTF8 (labelHelp) : tip + "\n\n" + juce::String::fromUTF8 (labelHelp));
    }
    else
    {
        name.clear();
        wheel = false;
        setTooltip ("Add a macro: one knob of your own that moves several settings. Then click the knobs it should move.");
    }
    resized();
    repaint();
}

void MacroKnob::setLinking (bool on)
{
    linking = on;
    // The button does not toggle itself on a click, so its on state is set here, without a
    // notification.
    linkButton.setToggleState (on, juce::dontSendNotification);
    updateLinkButton();
    repaint();
}

void MacroKnob::updateLinkButton()
{
    const int count = targets.size();
    // Linking takes precedence over the count: a macro with no targets stops being marked as
    // unlinked as soon as link mode begins.
    linkButton.noLinks = count == 0 && ! linking;
    linkButton.text = linking ? "Done" : "Link knobs";
    if (linking)
        linkButton.setTooltip ("Stop linking (Esc)");
    else if (count > 0)
        linkButton.setTooltip (juce::String (count) + (count == 1 ? " setting" : " settings")
                               + " linked. Click to link or unlink knobs in the graph.");
    else
        linkButton.setTooltip ("Link knobs: then click, in the graph, the knobs this macro should move");
    // The button's width depends on link mode: on a wide knob without the wheel it is at most 84
    // normally and 56 while linking.
    resized();
    linkButton.repaint();
}

void MacroKnob::resized()
{
    // The editor may keep this knob's drawing as an image; its parts moving repaint it only while
    // it is on screen, so a new layout repaints it whole.
    repaint();
    // Cleared first so that a slot without a macro keeps no old box; paint writes the names only
    // into a box with an area.
    namesArea = {};
    if (shows != Shows::macro)
        return;
    const auto m = macroKnobLayout (getWidth(), getHeight(), wheel, linking);
    dial.setBounds (m.dial);
    linkButton.setBounds (m.linkButton);
    label.setBounds (m.label);
    namesArea = m.namesArea;
    if (m.compact)
    {
        label.setFont (ui::displayFont (12.0f, 0.0f));
        label.setJustificationType (juce::Justification::centred);
    }
    else
    {
        label.setFont (ui::displayFont (13.0f, 0.04f));
        label.setJustificationType (juce::Justification::centredLeft);
    }
}

void MacroKnob::takeRename()
{
    const auto typed = label.getText().trim();
    // Empty or unchanged text, or a missing hook, puts the stored name back, which also undoes
    // stray spaces. After an accepted rename the label keeps what was typed, and name waits for
    // setMacro.
    if (onRename && typed.isNotEmpty() && typed != name)
        onRename (slot, typed);
    else
        label.setText (name, juce::dontSendNotification);
}

void MacroKnob::showMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addItem (menuRename, "Rename");
    menu.addItem (menuWheel, "Turn it with the mod wheel", true, wheel);
    menu.addItem (menuRemove, "Remove this macro");
    // The answer can come after this knob is deleted, so the callback holds a weak reference and
    // checks it before touching anything.
    juce::WeakReference<MacroKnob> self (this);
    auto answer = [self] (int id) {
        if (self == nullptr)
            return;
        if (id == menuRename)
            self->label.showEditor();
        else if (id == menuRemove && self->onRemove)
            self->onRemove (self->slot);
        else if (id == menuWheel && self->onWheel)
            self->onWheel (self->slot, ! self->wheel);
    };
    if (presentMenu)
        presentMenu (menu, answer);
    else
        menu.showMenuAsync (juce::PopupMenu::Options(), answer);
}

void MacroKnob::mouseUp (const juce::MouseEvent& e)
{
    if (shows == Shows::emptySlot)
    {
        if (e.eventComponent == this && ! e.mouseWasDraggedSinceMouseDown() && onAdd)
            onAdd (slot);
        return;
    }
    if (shows != Shows::macro || label.isBeingEdited())
        return;
    // Comes before the dial is excluded below, so a right-click on the dial opens the menu too.
    if (e.mods.isPopupMenu())
        return showMenu();
    // The dial is left out so that working it does not select the macro. The click count keeps the
    // second click of a renaming double-click from selecting again.
    if (e.eventComponent != &dial && ! e.mouseWasDraggedSinceMouseDown() && e.getNumberOfClicks() == 1 && onSelect)
        onSelect (slot);
}

void MacroKnob::mouseMove (const juce::MouseEvent&)
{
    // paint asks isMouseOver for the hover look, so mouse movement has to cause a repaint for it
    // to stay current.
    repaint();
}

void MacroKnob::mouseEnter (const juce::MouseEvent&)
{
    updateLinkButton();
    repaint();
}

void MacroKnob::mouseExit (const juce::MouseEvent&)
{
    updateLinkButton();
    repaint();
}

void MacroKnob::paint (juce::Graphics& g)
{
    using namespace ui;
    const auto local = getLocalBounds().toFloat();
    const juce::Rectangle<float> r (1.0f, 1.0f, juce::jmax (0.0f, local.getWidth() - 2.0f), juce::jmax (0.0f, local.getHeight() - 2.0f));
    if (shows == Shows::nothing)
        return;
    if (shows == Shows::emptySlot)
    {
        const bool over = isMouseOver (false);
        g.setColour (over ? juce::Colour (palette::surface).brighter (0.06f) : juce::Colour (palette::surface));
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (over ? juce::Colour (palette::edge).brighter (0.25f) : juce::Colour (palette::outline));
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
        g.setColour (juce::Colour (over ? palette::text : palette::chipText));
        drawFittedText (g, "+ Add", uiFontOfWeight (500, 13.0f).toFont(), r.toNearestInt(), juce::Justification::centred, 1, 1.0f);
        return;
    }
    g.setColour (juce::Colour (palette::panel));
    g.fillRoundedRectangle (r, 4.0f);
    const auto macro = juce::Colour (palette::macro);
    // A macro in link mode takes the macro colour even when it is also selected or changed.
    if (selected || changed || linking)
    {
        g.setColour (linking ? macro : juce::Colour (palette::accent));
        g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 2.0f);
    }
    else
    {
        // True counts the children as well, so the frame stays lit while the mouse is over the
        // dial or label.
        g.setColour (juce::Colour (isMouseOver (true) ? palette::edge : palette::frame));
        g.drawRoundedRectangle (r, 4.0f, 1.0f);
    }
    if (namesArea.getWidth() > 0 && namesArea.getHeight() > 0)
    {
        const auto font = uiFontOfWeight (400, 11.0f).toFont();
        // Measured in the same font it is drawn with, so the number of names fits the real width.
        // A fallback text that is still too wide may be squeezed to 0.85.
        const auto text = linkedNamesText (targets, (float) namesArea.getWidth(),
                                           [&font] (const juce::String& t) { return textWidth (font, t); });
        g.setColour (juce::Colour (palette::chipText));
        drawFittedText (g, text, font, namesArea, juce::Justification::centredLeft, 1, 0.85f);
    }
}

void MacroKnob::paintOverChildren (juce::Graphics& g)
{
    using namespace ui;
    if (shows != Shows::macro || ! wheel)
        return;
    // Computed afresh from the same inputs as resized, so the tag agrees with the placed controls.
    // It is empty when a wide knob has no room for it.
    const auto tag = macroKnobLayout (getWidth(), getHeight(), wheel, linking).wheelTag;
    if (tag.isEmpty())
        return;
    g.setColour (juce::Colour (palette::accent));
    g.drawRoundedRectangle (tag.reduced (0.5f), tag.getHeight() / 2.0f, 1.0f);
    const float glyphHeight = tag.getHeight() - 7.0f;
    // A 15 high tag leaves 8 for the glyph and gets the rounded wheel; an 11 high one leaves
    // exactly 4 and gets the small square.
    if (glyphHeight > 4.0f)
        g.drawRoundedRectangle (tag.getX() + 6.0f, tag.getCentreY() - glyphHeight / 2.0f, 4.0f, glyphHeight, 2.0f, 1.0f);
    else
        g.drawRect (juce::Rectangle<float> (tag.getX() + 6.0f, tag.getCentreY() - 2.0f, 4.0f, 4.0f), 1.0f);
    // The 46 and 50 wide tags have room for the word; the 16 wide one shows only the glyph.
    if (tag.getWidth() >= 40.0f)
    {
        g.setFont (uiFont (tag.getHeight() < 14.0f ? 8.0f : 8.5f));
        ui::drawText (g, "WHEEL", juce::Rectangle<float> (tag.getX() + 13.0f, tag.getY(), tag.getWidth() - 17.0f, tag.getHeight()),
                    juce::Justification::centred, false);
    }
}
} // namespace kt::editorparts
