// The edit road and the hooks that change the patch: selection, macros, stop, the view flags and
// the quick assistant actions.
#include "ui/editor/Content.h"

#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/FollowUps.h"
#include "plugin/MarlinProcessor.h"

#include <cmath>

namespace kt
{
namespace
{
int countOfType (const juce::var& document, const juce::String& type, bool effects)
{
    int count = 0;
    if (const auto* list = document.getProperty (effects ? "fx" : "modules", {}).getArray())
        for (const auto& entry : *list)
            count += entry.getProperty ("type", {}).toString() == type ? 1 : 0;
    return count;
}
} // namespace

void MarlinEditor::Content::editPatch (ui::PatchChange change)
{
    if (! change)
        return;
    auto copy = ui::copyOfDocument (processor.currentPatch().document);
    const auto key = change (copy);
    if (key.isNotEmpty())
        selectionKey = key;
    juce::String error;
    if (host.applyPatchVar (copy, error))
    {
        // The processor's synchronous notification has synchronised the content inside the call.
        return;
    }
    statusText = juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\x97 ")) + error;
    statusTooltip = error;
    statusIsError = true;
    statusUntil = now() + errorMs;
    showStatus();
    const auto& state = processor.currentPatch();
    canvas.setPatch (state.loaded ? &state.patch : nullptr, false);
}

void MarlinEditor::Content::editThroughCanvas (ui::PatchChange change)
{
    // The canvas writes its node positions into the change first.
    canvas.edit (std::move (change));
}

void MarlinEditor::Content::select (const ui::Selection& s)
{
    selection = s;
    selectionKey = {};
    const auto& patch = processor.currentPatch().patch;
    if (s.kind == 1)
    {
        const std::vector<PatchModule>* chain = s.target.chain == 0   ? &patch.modules
                                                : s.target.chain == 1 ? &patch.fx
                                                : s.target.send >= 0 && s.target.send < (int) patch.sends.size()
                                                    ? &patch.sends[(size_t) s.target.send].fx
                                                    : nullptr;
        if (chain != nullptr && s.target.module >= 0 && s.target.module < (int) chain->size())
            selectionKey = (*chain)[(size_t) s.target.module].id;
    }
    else if (s.kind == 2 && s.macro >= 0 && s.macro < (int) patch.macros.size())
    {
        selectionKey = "macro:" + patch.macros[(size_t) s.macro].id;
    }
    canvas.setSelection (s);
    inspector.setSelection (s);
    for (auto& knob : macroKnobs)
    {
        knob->selected = s.kind == 2 && s.macro == knob->slot;
        knob->repaint();
    }
}

void MarlinEditor::Content::addMacro()
{
    const int n = (int) processor.currentPatch().patch.macros.size();
    if (n > 7)
        return;
    editThroughCanvas ([] (juce::var& document) { return "macro:" + kt::addMacro (document, 0.5f); });
    if (auto* parameter = processor.macroParameter (n))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (0.5f));
    selection = resolveSelectionKey();
    select (selection);
    canvas.setLinkingMacro (n);
}

void MarlinEditor::Content::removeMacro (int index)
{
    const int before = (int) processor.currentPatch().patch.macros.size();
    editThroughCanvas ([index] (juce::var& document) {
        kt::removeMacro (document, index);
        return juce::String();
    });
    if ((int) processor.currentPatch().patch.macros.size() >= before || index < 0 || index > 7)
        return;
    // The host parameters follow the list: each later macro's value moves down one slot.
    for (int j = index + 1; j < 8; ++j)
        host.setMacroParameter (j - 1, host.macroParameter (j));
    host.setMacroParameter (7, 0.0f);
}

void MarlinEditor::Content::stopAllSound()
{
    auto& keys = processor.keyboardState();
    for (int channel = 1; channel <= 16; ++channel)
        for (int note = 0; note < 128; ++note)
            if (keys.isNoteOn (channel, note))
                keys.noteOff (channel, note, 0.0f);
    host.requestStopAll();
}

void MarlinEditor::Content::setStandaloneTempo (double bpm)
{
    processor.setStandaloneTempo (bpm);
    if (storeStandaloneBpm)
        storeStandaloneBpm (bpm);
}

void MarlinEditor::Content::commitMasterLevel (float db)
{
    const double v = std::round ((double) db * 100.0) / 100.0;
    editThroughCanvas ([v] (juce::var& document) {
        if (auto* root = document.getDynamicObject())
            root->setProperty ("master_gain_db", v);
        return juce::String();
    });
}

void MarlinEditor::Content::setPianoShown (bool on)
{
    processor.viewSettings().setShowPiano (on);
    keyboard.setVisible (on);
    resized();
    repaint();
}

void MarlinEditor::Content::toggleLeftPanel()
{
    processor.viewSettings().setShowLeftPanel (! processor.viewSettings().showLeftPanel());
    resized();
    repaint();
}

void MarlinEditor::Content::toggleModules()
{
    processor.viewSettings().setShowModules (! processor.viewSettings().showModules());
    resized();
    repaint();
}

void MarlinEditor::Content::showLinkingMacro (int index)
{
    for (auto& knob : macroKnobs)
    {
        knob->linking = knob->slot == index;
        knob->repaint();
    }
}

void MarlinEditor::Content::undoCommand()
{
    // Macro host parameters are not part of the patch: the ones the last change moved follow the
    // restored patch.
    if (processor.undo())
        processor.applyMacroValues (processor.lastCommand().changedPaths);
    closeChangeCard();
}

void MarlinEditor::Content::undoLastChange()
{
    undoCommand();
}

void MarlinEditor::Content::addAnother (const ModuleDesc& desc)
{
    if (desc.type == "expression")
        return canvas.addModule (desc, std::nullopt, -1);
    const bool effects = desc.side == 1;
    const int before = countOfType (processor.currentPatch().document, desc.type, effects);
    juce::String error;
    if (auto change = commands::parseChange ("add another " + desc.type))
    {
        if (processor.applyChange (*change, error))
        {
            if (countOfType (processor.currentPatch().document, desc.type, effects) > before)
                return;
            // It applied but added nothing of the kind: take it back and add the module plainly.
            undoCommand();
        }
    }
    canvas.addModule (desc, std::nullopt, -1);
}

void MarlinEditor::Content::runTypedCommand()
{
    juce::String error;
    auto change = commands::parseChange ("add an oscillator");
    if (change && processor.applyChange (*change, error))
        return;
    showMessage ("Could not add it", change ? error : juce::String(), false);
}

void MarlinEditor::Content::stepLastChange (int direction)
{
    const auto record = processor.lastCommand();
    juce::String error;
    if (record.quality.isNotEmpty())
    {
        const auto word = direction > 0 ? record.quality : commands::oppositeQuality (record.quality);
        if (word.isEmpty())
        {
            undoCommand();
            return;
        }
        commands::Change change;
        change.kind = commands::ChangeKind::more;
        change.target = word;
        change.words = word;
        change.quality = true;
        change.strength = 1.0;
        if (! processor.applyChange (change, error))
            showMessage ("Could not change it", error, false);
        return;
    }
    if (! processor.moveDirection (record.name, error, direction))
        showMessage ("Could not change it", error, false);
}
} // namespace kt
