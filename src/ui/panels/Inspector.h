#pragma once

#include "ui/host/EditorHost.h"
#include "ui/host/Selection.h"
#include "ui/panels/InspectorRows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace kt
{
namespace inspector
{
class RecipeSection;
struct RecipeLine;
} // namespace inspector

// The panel beside the graph that explains the selection: the patch overview, a module's page
// or a macro's page, as rows in a scrolling viewport. The rows are made again on every
// selection the owner hands over (after every change of the patch); in between, refresh only
// brings their value texts up to date. It edits nothing itself: removals go through onEdit,
// knobs through the host's edit protocol. Message thread.
class Inspector : public juce::Component
{
public:
    using Item = inspector::Item;

    explicit Inspector (ui::EditorHost& host);
    ~Inspector() override;

    std::function<void (const ui::Selection&)> onSelect, onHighlightSelection;
    std::function<void (std::function<juce::String (juce::var&)>)> onEdit;
    std::function<void (const juce::String&)> onHighlightModule;
    std::function<void (const std::vector<int>&)> onHighlightModules; // modulation routes to light
    // A knob on a page moved a value live.
    std::function<void()> onLiveChange;

    void resized() override;

    void setSelection (const ui::Selection& s);
    void setHighlightedModules (std::set<juce::String> ids);
    const ui::Selection& shownSelection() const { return selection; }
    const std::set<juce::String>& highlightedModules() const { return highlighted; }
    const juce::String& pinnedKey() const { return pinnedParamKey; }
    const std::vector<std::unique_ptr<Item>>& items() const { return rows; }
    juce::Viewport& scroller() { return viewport; }

    void rebuild();
    void layoutItems();
    // Value texts of every row. Rows point into the patch of the last rebuild, so nothing is
    // read while a newer patch has been installed and the rebuild that follows it is pending.
    void refresh();

    // Actions of the rows; the posted ones reach the panel through a safe pointer.
    void select (const ui::Selection& s);
    std::function<void()> removeModulationAction (int index);
    void openFromOverview (const ui::Selection& s);
    void previewFromOverview (const ui::Selection& s, const std::vector<int>& modulations);
    void toggleBypassFromOverview (const inspector::RecipeLine& line);
    void toggleTips();
    void highlightParam (const juce::String& key, bool commit);
    void scrollToHighlighted();

private:
    void addModule (const ParamTarget& target);
    void addMacro (int index);
    void addOverview();

    template <typename Row, typename... Args>
    Row& append (Args&&... args)
    {
        auto row = std::make_unique<Row> (std::forward<Args> (args)...);
        auto& ref = *row;
        content.addAndMakeVisible (ref);
        rows.push_back (std::move (row));
        return ref;
    }
    void addModRow (int modulationIndex, bool outgoing);
    void addSpacer (int height);
    void addCaption (const char* text);
    void addParagraph (juce::AttributedString text, juce::Colour accent = juce::Colours::transparentBlack);
    void addBackLink();

    ui::EditorHost& host;
    ui::Selection selection;
    std::set<juce::String> highlighted;
    juce::String pinnedParamKey;
    bool tipsOpen = false;
    int builtForInstall = -1;
    juce::Viewport viewport;
    juce::Component content;
    std::vector<std::unique_ptr<Item>> rows;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Inspector)
};
} // namespace kt
