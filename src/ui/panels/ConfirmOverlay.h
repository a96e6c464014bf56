#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kt
{
// Darkens its parent and asks on a centred card whether unsaved changes may be replaced. Up to
// three choices (left, cancel, primary); whichever is taken, the overlay leaves its parent, runs
// the choice's action and destroys itself. The owner adds it with `new` as a child covering its
// whole area, brings it to the front and gives it the keyboard focus; from then on the overlay
// owns itself (an owner that goes first deletes the overlays still on it). Message thread.
class ConfirmOverlay : public juce::Component
{
public:
    struct Choice
    {
        juce::String label; // empty: the choice gets no button
        std::function<void()> action;
    };

    ConfirmOverlay (const juce::String& title, const juce::String& message, const juce::String& detail, Choice left,
                    Choice cancel, Choice primary);

    // Return takes the primary choice; the owner clears it where a stray Return must not replace.
    bool enterConfirms = true;

    const juce::String& titleText() const { return title; }
    const juce::String& messageText() const { return message; }
    const juce::String& detailText() const { return detail; }
    const juce::OwnedArray<juce::TextButton>& choiceButtons() const { return buttons; }
    // The card in the overlay's coordinates.
    juce::Rectangle<int> cardBounds() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;

    // The only way out: leave the parent, run the action, destroy this, then give the former
    // parent (when it is still there) the keyboard focus.
    void close (std::function<void()> action);

    static constexpr int cardWidth = 440, cardHeight = 178;

private:
    juce::TextButton* addChoiceButton (const Choice& choice, bool primary);

    juce::String title, message, detail;
    juce::OwnedArray<juce::TextButton> buttons;
    juce::TextButton* leftButton = nullptr;
    juce::TextButton* cancelButton = nullptr;
    juce::TextButton* primaryButton = nullptr;
    std::function<void()> onEscape, onReturn;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConfirmOverlay)
};
} // namespace kt
