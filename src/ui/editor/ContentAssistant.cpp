// The content's side of the assistant: the strip's hooks, the change card's record and the marks
// the card's "what changed" sets put on the graph, the macro knobs and the inspector.

#include "ui/editor/Content.h"

#include "assistant/pipeline/CommandRecord.h"
#include "plugin/MarlinProcessor.h"

namespace kt
{
void MarlinEditor::Content::wireAssistant()
{
    assistantPanel.clock = [this] { return now(); };
    assistantPanel.onReturnFocus = [this] {
        if (isShowing())
            grabKeyboardFocus();
    };
    assistantPanel.onPatchReplaced = [this] { closeChangeCard(); };
    assistantPanel.onLayoutChanged = [this] { resized(); };
    // Replacing an edited patch is asked first, on the same card as every other replacement;
    // the continuation runs only on "Load it" and only while the content is still there.
    assistantPanel.onConfirm = [this] (const juce::String& what, std::function<void()> proceed) {
        askBeforeLoadingSound (what, std::move (proceed));
    };
}

void MarlinEditor::Content::showChangeCard (const CommandRecord& record)
{
    directionCard.showChange (record);
    directionCard.setVisible (true);
}

void MarlinEditor::Content::showChangeMarks()
{
    if (! directionCard.isVisible() || directionCard.folded)
    {
        clearChangeMarks();
        return;
    }
    canvas.setChangedValues (directionCard.changedValues);
    canvas.setChangeMarks (directionCard.addedModules, directionCard.touchedModules, directionCard.addedLinks);
    for (int i = 0; i < (int) macroKnobs.size(); ++i)
    {
        const bool changed = directionCard.changedMacros.count (i) > 0;
        if (std::exchange (macroKnobs[(size_t) i]->changed, changed) != changed)
            macroKnobs[(size_t) i]->repaint();
    }
    std::set<juce::String> touched (directionCard.touchedModules.begin(), directionCard.touchedModules.end());
    inspector.setHighlightedModules (touched);
}
} // namespace kt
