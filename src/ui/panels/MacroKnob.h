#pragma once

#include "ui/controls/ValueKnob.h"
#include "ui/panels/MacroLinkButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace kt::editorparts
{
// One slot of the macros row: a macro of the patch, the one empty slot ("+ Add"), or hidden.
// The dial is bound to the slot's host parameter, so turning it is host automation, not a patch
// edit; everything else (select, rename, remove, wheel, linking, add) goes out through the hooks
// and the content edits the patch.
class MacroKnob : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit MacroKnob (int slot);
    ~MacroKnob() override;

    // What the slot shows: a macro (its name and what it moves), the empty slot, or nothing.
    enum class Shows { nothing, macro, emptySlot };
    void setMacro (Shows what, const juce::String& name, const juce::StringArray& targets, const juce::String& why = {},
                   bool turnedByWheel = false);
    // Binds the dial to the slot's host parameter ("macro" and slot + 1); null leaves it unbound.
    void attach (juce::RangedAudioParameter* parameter);
    // Link mode of this macro: the button reads "Done" and is on while it lasts.
    void setLinking (bool on);

    const int slot;
    Shows shows = Shows::nothing;
    juce::String name;
    juce::StringArray targets; // "Osc 1 Level", one a setting the macro moves
    bool selected = false;
    bool changed = false;
    bool linking = false;
    bool wheel = false;

    std::function<void (int)> onSelect, onAdd, onRemove, onLink;
    std::function<void (int, bool)> onWheel; // the mod wheel moves the macro, or no longer
    std::function<void (int, const juce::String&)> onRename;
    // Shows the right-click menu and hands back the chosen item id (0 when dismissed); empty
    // means the framework's pop-up. Tests answer it directly.
    std::function<void (const juce::PopupMenu&, std::function<void (int)>)> presentMenu;

    ui::ValueKnob dial;
    juce::Label label;
    MacroLinkButton linkButton;
    juce::Rectangle<int> namesArea;
    bool hasAttachment() const noexcept { return attachment != nullptr; }

    void updateLinkButton();
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void takeRename();
    void showMenu();

    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    JUCE_DECLARE_WEAK_REFERENCEABLE (MacroKnob)
};
} // namespace kt::editorparts
