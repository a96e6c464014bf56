#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "patch/ModuleDesc.h"

#include <functional>
#include <memory>
#include <vector>

namespace kt
{
// The note's own sources (velocity, key, random, gate) as one entry to add: not a catalogue
// kind, so built here once for the process.
const ModuleDesc& expressionModuleDesc();
// One line under a kind's name: a table for the kinds whose help starts badly, else the help's
// first phrase.
juce::String moduleSubtitle (const ModuleDesc& desc);
// The description a dragged entry carries: "module:voice:osc", "module:fx:reverb".
juce::String moduleDragDescription (const ModuleDesc& desc);
// Whether a search text finds a kind: in its title, type or help, ignoring case.
bool moduleMatches (const ModuleDesc& desc, const juce::String& search);

// The "MODULES" panel: every kind the user can add, in five groups, filtered by a search field
// on every keystroke. It edits nothing: a double-click hands the kind to onAddAndWire, the
// right-click menu to either hook, and a drag carries it to the graph. Message thread.
class ModuleBrowser : public juce::Component
{
public:
    ModuleBrowser();
    ~ModuleBrowser() override;

    std::function<void (const ModuleDesc&)> onAddAndWire, onAddOnly;

    class Entry final : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        Entry (ModuleBrowser& browser, const ModuleDesc& desc);
        void paint (juce::Graphics& g) override;
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseDoubleClick (const juce::MouseEvent& e) override;
        // What a chosen menu item does: 1 adds and wires, 2 adds only, anything else nothing.
        void menuChosen (int id);

        ModuleBrowser& browser;
        const ModuleDesc& desc;
    };

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    juce::TextEditor& search() { return searchField; }
    const std::vector<std::unique_ptr<juce::Component>>& listRows() const { return rows; }
    juce::Component& listArea() { return listContent; }

private:
    juce::TextEditor searchField;
    juce::Viewport list;
    juce::Component listContent;
    std::vector<std::unique_ptr<juce::Component>> rows;
};
} // namespace kt
