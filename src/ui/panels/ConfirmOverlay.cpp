/*
 * Draws a card with up to three buttons over a darkened parent and leads each way of answering
 * into close(). A button click passes on that button's own action, a press outside the card or a
 * plain Escape the cancel action, and a plain Return the primary one while enterConfirms is set.
 * Painting, button placement and the outside-click test all take the card from cardBounds, so they
 * agree. Since close() ends in deleting the object, code that calls it must touch no member
 * afterwards.
 */
#include "ui/panels/ConfirmOverlay.h"

#include "ui/look/Palette.h"
#include "ui/look/Typefaces.h"

namespace kt
{
ConfirmOverlay::ConfirmOverlay (const juce::String& titleText_, const juce::String& messageText_,
                                const juce::String& detailText_, Choice left, Choice cancel, Choice primary)
    : title (titleText_), message (messageText_), detail (detailText_)
{
    setName ("confirmOverlay");
    setComponentID ("confirmOverlay");
    // The content gives no key to anything behind an overlay while it is showing.
    getProperties().set ("blocksKeys", true);
    setWantsKeyboardFocus (true);
    leftButton = addChoiceButton (left, false);
    cancelButton = addChoiceButton (cancel, false);
    primaryButton = addChoiceButton (primary, true);
    // The buttons have copied their actions by now, so moving these two out leaves them intact.
    // Both are kept even when the label is empty, so Escape and Return still work for a choice
    // that has no button.
    onEscape = std::move (cancel.action);
    onReturn = std::move (primary.action);
}

juce::TextButton* ConfirmOverlay::addChoiceButton (const Choice& choice, bool primary)
{
    if (choice.label.isEmpty())
        return nullptr;
    auto* button = buttons.add (new juce::TextButton (choice.label));
    button->setWantsKeyboardFocus (false);
    if (primary)
        button->getProperties().set ("primary", true);
    button->onClick = [this, action = choice.action] { close (action); };
    addAndMakeVisible (button);
    return button;
}

juce::Rectangle<int> ConfirmOverlay::cardBounds() const
{
    return { (getWidth() - cardWidth) / 2, (getHeight() - cardHeight) / 2, cardWidth, cardHeight };
}

void ConfirmOverlay::paint (juce::Graphics& g)
{
    using namespace ui;
    const auto card = cardBounds();
    const float cx = (float) card.getX(), cy = (float) card.getY();
    g.fillAll (juce::Colour (0xa8000000));
    g.setColour (juce::Colour (0xff151515));
    g.fillRoundedRectangle (card.toFloat(), 4.0f);
    g.setColour (juce::Colour (0xff232323));
    g.drawRoundedRectangle ({ cx + 0.5f, cy + 0.5f, 439.0f, 177.0f }, 4.0f, 1.0f);
    g.setColour (palette::accent);
    g.fillRect (juce::Rectangle<float> (cx + 2.0f, cy, 436.0f, 2.0f));
    const int x = card.getX() + 20, y = card.getY();
    g.setColour (palette::accent);
    drawFittedText (g, title, displayFont (14.0f, 0.18f).toFont(), { x, y + 18, 400, 18 }, juce::Justification::centredLeft, 1, 1.0f);
    g.setColour (palette::text);
    drawFittedText (g, message, regularFont (13.5f).toFont(), { x, y + 48, 400, 40 }, juce::Justification::topLeft, 2, 1.0f);
    g.setColour (palette::dim);
    drawFittedText (g, detail, regularFont (12.0f).toFont(), { x, y + 88, 400, 34 }, juce::Justification::topLeft, 2, 1.0f);
}

void ConfirmOverlay::resized()
{
    const auto card = cardBounds();
    const int y = card.getY() + 132;
    int x = card.getX() + 20, room = 392;
    if (leftButton != nullptr)
    {
        leftButton->setBounds (x, y, 100, 28);
        x = card.getX() + 120;
        room = 292;
    }
    // With both buttons present the primary spans 316 to 420 from the card's left edge and cancel
    // 224 to 308, with or without the left button, because x and room shift by the same 100.
    if (primaryButton != nullptr)
    {
        primaryButton->setBounds (x + room + 8 - 104, y, 104, 28);
        room -= 104;
    }
    if (cancelButton != nullptr)
        cancelButton->setBounds (x + room - 84, y, 84, 28);
}

void ConfirmOverlay::mouseDown (const juce::MouseEvent& e)
{
    if (! cardBounds().contains (e.getPosition()))
        close (onEscape);
}

bool ConfirmOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool plain = ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
    if (plain && key.getKeyCode() == juce::KeyPress::escapeKey)
        close (onEscape);
    else if (plain && key.getKeyCode() == juce::KeyPress::returnKey && enterConfirms)
        close (onReturn);
    // Nothing behind the overlay sees a key while it has the focus.
    return true;
}

// The action is taken by value because deleting the overlay destroys onEscape, onReturn and the
// button lambdas it may come from. The parent is held by a SafePointer since the action may delete
// it.
void ConfirmOverlay::close (std::function<void()> action)
{
    juce::Component::SafePointer<juce::Component> parent (getParentComponent());
    if (parent != nullptr)
        parent->removeChildComponent (this);
    // Detached but alive: the action may put a new overlay on the same parent.
    if (action)
        action();
    delete this;
    if (parent != nullptr)
        parent->grabKeyboardFocus();
}
} // namespace kt
