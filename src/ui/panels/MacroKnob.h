#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kt::editorparts
{
// One slot of the macros row: a macro of the patch, the one empty slot ("+ Add"), or hidden.
// It reports through its hooks; the content edits the patch.
class MacroKnob : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit MacroKnob (int slot);

    // What the slot shows: a macro (its name and what it moves), the empty slot, or nothing.
    enum class Shows { nothing, macro, emptySlot };
    void setMacro (Shows what, const juce::String& name, const juce::StringArray& targets);

    const int slot;
    Shows shows = Shows::nothing;
    juce::String name;
    juce::StringArray targets; // "Osc 1 Level", one a modulation the macro drives
    bool selected = false;
    bool changed = false;
    bool linking = false;

    std::function<void (int)> onSelect, onAdd, onRemove, onLink;
    std::function<void (int, bool)> onWheel; // the mod wheel moves the macro, or no longer
    std::function<void (int, const juce::String&)> onRename;

    void paint (juce::Graphics& g) override;
};
} // namespace kt::editorparts
