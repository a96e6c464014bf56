/*
 * Holds the editor's view switches and copies them to and from a state tree, where both directions
 * must use the same property names.
 */
#include "plugin/ViewSettings.h"

namespace kt
{
ViewSettings::ViewSettings (bool isStandalone) : standalone (isStandalone), keys (isStandalone)
{
}

void ViewSettings::writeTo (juce::ValueTree& tree) const
{
    // The null undo manager keeps these changes out of any undo history.
    tree.setProperty ("showPiano", piano, nullptr);
    tree.setProperty ("computerKeys", keys, nullptr);
    tree.setProperty ("showLeftPanel", leftPanel, nullptr);
    tree.setProperty ("showModules", modules, nullptr);
    tree.setProperty ("hideModulationCables", hideCables, nullptr);
}

void ViewSettings::readFrom (const juce::ValueTree& tree)
{
    piano = tree.getProperty ("showPiano", true);
    // Falls back to the constructor's choice, not to a fixed value.
    keys = tree.getProperty ("computerKeys", standalone);
    leftPanel = tree.getProperty ("showLeftPanel", true);
    modules = tree.getProperty ("showModules", true);
    hideCables = tree.getProperty ("hideModulationCables", false);
}
} // namespace kt
