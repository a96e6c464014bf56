#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace kt
{
// How the editor shows the instrument: panels, the piano, cables, the computer keyboard. Saved
// with the project's state. Message thread only.
class ViewSettings
{
public:
    // The computer keyboard plays by default only in the standalone window.
    explicit ViewSettings (bool standalone);

    bool showPiano() const { return piano; }
    bool computerKeys() const { return keys; }
    bool showLeftPanel() const { return leftPanel; }
    bool showModules() const { return modules; }
    bool hideModulationCables() const { return hideCables; }
    bool assistantNewSound() const { return newSound; }

    void setShowPiano (bool show) { piano = show; }
    void setComputerKeys (bool on) { keys = on; }
    void setShowLeftPanel (bool show) { leftPanel = show; }
    void setShowModules (bool show) { modules = show; }
    void setHideModulationCables (bool hide) { hideCables = hide; }
    void setAssistantNewSound (bool on) { newSound = on; }

    // The settings as properties of the state tree, and back (a missing one takes its default).
    void writeTo (juce::ValueTree& tree) const;
    void readFrom (const juce::ValueTree& tree);

private:
    bool standalone;
    bool piano = true;
    bool keys;
    bool leftPanel = true;
    bool modules = true;
    bool hideCables = false;
    bool newSound = true;
};
} // namespace kt
