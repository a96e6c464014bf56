#pragma once

#include "ui/host/Selection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <set>
#include <vector>

namespace kt
{
// The overview and module pages under the assistant. It shows no pages yet; the selection, the
// highlight and the hooks are here.
class Inspector : public juce::Component
{
public:
    Inspector();

    std::function<void (const ui::Selection&)> onSelect, onHighlightSelection;
    std::function<void (std::function<juce::String (juce::var&)>)> onEdit;
    std::function<void (const juce::String&)> onHighlightModule;
    std::function<void (const std::vector<int>&)> onHighlightModules; // modulation routes to light

    void setSelection (const ui::Selection& s) { selection = s; }
    void setHighlightedModules (std::set<juce::String> ids) { highlighted = std::move (ids); }
    const ui::Selection& shownSelection() const { return selection; }
    const std::set<juce::String>& highlightedModules() const { return highlighted; }

private:
    ui::Selection selection;
    std::set<juce::String> highlighted;
};
} // namespace kt
