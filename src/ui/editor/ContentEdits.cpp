// The edit road and the hooks that change the patch: selection, macros, stop, the view flags and
// the quick assistant actions.
#include "ui/editor/Content.h"

#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/FollowUps.h"
#include "plugin/MarlinProcessor.h"
#include "ui/graph/GraphEdits.h"

#include <cmath>

namespace kt
{
namespace
{
// Counts in the document, not in the parsed patch. A missing list counts as 0.
int countOfType (const juce::var& document, const juce::String& type, bool effects)
{
    int count = 0;
    if (const auto* list = document.getProperty (effects ? "fx" : "modules", {}).getArray())
        for (const auto& entry : *list)
            count += entry.getProperty ("type", {}).toString() == type ? 1 : 0;
    return count;
}
} // namespace

// The change works on a copy of the document, so a refused edit leaves the current patch as it
// was. The change returns the key of what should be selected afterwards, or an empty string to
// keep the selection.
void MarlinEditor::Content::editPatch (ui::PatchChange change)
{
    if (! change)
        return;
    auto copy = ui::copyOfDocument (processor.currentPatch().document);
    const auto key = change (copy);
    // Set before the patch is applied, because the content is synchronised inside that call and
    // the new key has to be there by then.
    if (key.isNotEmpty())
        selectionKey = key;
    juce::String error;
    if (host.applyPatchVar (copy, error))
    {
        // The processor's synchronous notification has synchronised the content inside the call.
        return;
    }
    // From here on the edit was refused: the error stays in the status for errorMs, and the canvas
    // gets the patch still in force, or none if nothing is loaded.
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

// Keeps the selection in two forms: by index in selection, and by id in selectionKey, which still
// names the same thing when an edit shifts the indices. The canvas, the inspector and the knobs
// are then told.
void MarlinEditor::Content::select (const ui::Selection& s)
{
    selection = s;
    selectionKey = {};
    const auto& patch = processor.currentPatch().patch;
    if (s.kind == 1)
    {
        // Chain 0 is the voice modules, 1 the effects, and any other value the effects of the send
        // given by its index. A send out of range gives null and the key stays empty.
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
        // The prefix tells a macro's key from a module's id; the edit in addMacro returns the same
        // form.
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

// The count before the edit doubles as the new macro's slot: with three macros in slots 0 to 2,
// the new one is 3.
void MarlinEditor::Content::addMacro()
{
    const int n = (int) processor.currentPatch().patch.macros.size();
    // There are eight slots, 0 to 7, so a ninth macro is refused.
    if (n > 7)
        return;
    editThroughCanvas ([] (juce::var& document) { return "macro:" + kt::addMacro (document, 0.5f); });
    // The host parameter is set apart from the document, to the same 0.5. The host expects a value
    // from 0 to 1, hence the conversion.
    if (auto* parameter = processor.macroParameter (n))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (0.5f));
    selection = resolveSelectionKey();
    select (selection);
    canvas.setLinkingMacro (n);
}

// Removes the entry from the document and then moves the host parameters to match.
void MarlinEditor::Content::removeMacro (int index)
{
    const int before = (int) processor.currentPatch().patch.macros.size();
    editThroughCanvas ([index] (juce::var& document) {
        kt::removeMacro (document, index);
        return juce::String();
    });
    // A list that did not get shorter means the edit did not go through, and the parameters must
    // then stay where they are.
    if ((int) processor.currentPatch().patch.macros.size() >= before || index < 0 || index > 7)
        return;
    // The host parameters follow the list: each later macro's value moves down one slot.
    for (int j = index + 1; j < 8; ++j)
        host.setMacroParameter (j - 1, host.macroParameter (j));
    // Removing macro 2 moves slot 3 to 2, 4 to 3 and so on up to 7 to 6, which leaves the last
    // slot to be cleared. Going upwards, each slot is read before it is overwritten.
    host.setMacroParameter (7, 0.0f);
}

// Releases the notes the keyboard state holds as on, over all 16 channels, before asking the host
// to stop. Without that the state would go on counting them as held.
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
    if (hooks.storeStandaloneBpm)
        hooks.storeStandaloneBpm (bpm);
}

void MarlinEditor::Content::commitMasterLevel (float db)
{
    // Rounded to hundredths before it goes into the document: -6.0213 becomes -602.13, then -602,
    // then -6.02.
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

// Linking is switched off on the other knobs in the same pass, so an index that no knob has clears
// them all.
void MarlinEditor::Content::showLinkingMacro (int index)
{
    for (auto& knob : macroKnobs)
    {
        knob->setLinking (knob->slot == index);
    }
}

void MarlinEditor::Content::undoCommand()
{
    // Macro host parameters are not part of the patch: the ones the last change moved follow the
    // restored patch.
    if (processor.undo())
        processor.applyMacroValues (processor.lastCommand().changedPaths);
    // The card is closed even when there was nothing to undo.
    closeChangeCard();
}

void MarlinEditor::Content::undoLastChange()
{
    undoCommand();
}

// Tries the assistant's way of adding first and falls back on the canvas's plain one. An
// expression module goes straight to the canvas.
void MarlinEditor::Content::addAnother (const ModuleDesc& desc)
{
    if (desc.type == "expression")
        return canvas.addModule (desc, std::nullopt, -1);
    const bool effects = desc.side == 1;
    // Taken before the change, because a change that reports success may still have added no
    // module of this type.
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
    // Reached when the phrase was not understood, when the change was refused, or when it was
    // undone above.
    canvas.addModule (desc, std::nullopt, -1);
}

void MarlinEditor::Content::runTypedCommand()
{
    juce::String error;
    auto change = commands::parseChange ("add an oscillator");
    if (change && processor.applyChange (*change, error))
        return;
    // The error text is passed on only if the phrase was parsed, as only then was a change tried.
    showMessage ("Could not add it", change ? error : juce::String(), false);
}

// Goes one step further or back from the last command. A command with a quality word is repeated
// as a new change; one without goes through moveDirection under its name.
void MarlinEditor::Content::stepLastChange (int direction)
{
    // A copy, since the calls below may replace the last command while its words are still needed.
    const auto record = processor.lastCommand();
    juce::String error;
    if (record.quality.isNotEmpty())
    {
        const auto word = direction > 0 ? record.quality : commands::oppositeQuality (record.quality);
        // A quality without an opposite cannot be stepped back by a word, so the step back is an
        // undo.
        if (word.isEmpty())
        {
            undoCommand();
            return;
        }
        commands::Change change;
        // The kind is the same for both directions: the direction lies in the word, which is the
        // quality itself or its opposite.
        change.kind = commands::ChangeKind::more;
        change.target = word;
        change.words = word;
        change.quality = true;
        change.strength = 1.0;
        // The step's record keeps its word as the request, so the card still offers both steps.
        change.request = word;
        change.repeat = true;
        if (! processor.applyChange (change, error))
            showMessage ("Could not change it", error, false);
        return;
    }
    if (! processor.moveDirection (record.name, error, direction))
        showMessage ("Could not change it", error, false);
}
} // namespace kt

namespace kt
{
// For the macro already selected, s stays at its default, and that is what select gets.
void MarlinEditor::Content::toggleMacroSelection (int index)
{
    ui::Selection s;
    if (! (selection.kind == 2 && selection.macro == index))
    {
        s.kind = 2;
        s.macro = index;
    }
    select (s);
}

namespace
{
// A change of one entry of "macros"; a missing entry, or one that is not an object, is left alone.
ui::PatchChange onMacroEntry (int index, std::function<void (juce::DynamicObject&)> edit)
{
    // The edit is moved into the returned function, which runs later. The array is read only, but
    // its entries are shared objects, so setting a property on one changes the document itself.
    return [index, edit = std::move (edit)] (juce::var& document) {
        if (const auto* macros = document.getProperty ("macros", {}).getArray())
            if (index >= 0 && index < macros->size())
                if (auto* entry = macros->getReference (index).getDynamicObject())
                    edit (*entry);
        return juce::String();
    };
}
} // namespace

void MarlinEditor::Content::renameMacro (int index, const juce::String& name)
{
    // An empty name is ignored and the macro keeps the one it has.
    if (name.isEmpty())
        return;
    editThroughCanvas (onMacroEntry (index, [name] (juce::DynamicObject& entry) { entry.setProperty ("name", name); }));
}

void MarlinEditor::Content::setMacroWheel (int index, bool on)
{
    editThroughCanvas (onMacroEntry (index, [on] (juce::DynamicObject& entry) {
        // Off removes the property and does not write false, so the document carries it only for
        // macros that are on.
        if (on)
            entry.setProperty ("wheel", true);
        else
            entry.removeProperty ("wheel");
    }));
}

void MarlinEditor::Content::setVoiceSetting (const juce::String& key, const juce::var& value)
{
    editThroughCanvas ([key, value] (juce::var& document) {
        setVoiceValue (document, key, value);
        return juce::String();
    });
}

// Takes two roads: "on" adds or removes a module through a patch edit, while any other key sets a
// parameter of the last arpeggiator.
void MarlinEditor::Content::setArpSetting (const juce::String& key, const juce::var& value)
{
    const auto& modules = processor.currentPatch().patch.modules;
    int last = -1;
    for (int i = 0; i < (int) modules.size(); ++i)
        if (modules[(size_t) i].type == "arp")
            last = i;
    if (key == "on")
    {
        const bool want = (bool) value;
        // Nothing is done for a patch without voice modules, or when an arpeggiator is already
        // there or absent as wanted.
        if (modules.empty() || want == (last >= 0))
            return;
        editThroughCanvas ([want] (juce::var& document) {
            if (want)
            {
                for (const auto& desc : moduleDescs())
                    if (desc.type == "arp" && desc.side == 0)
                    {
                        ui::addModuleToPatch (document, desc, false, -1, {});
                        break;
                    }
                return juce::String();
            }
            // Off: the first arpeggiator of the voice modules goes.
            juce::String first;
            // The id is only collected in the loop; the removal waits until after it, so that the
            // list does not change while it is being walked.
            if (const auto* list = document.getProperty ("modules", {}).getArray())
                for (const auto& entry : *list)
                    if (first.isEmpty() && entry.getProperty ("type", {}).toString() == "arp")
                        first = entry.getProperty ("id", {}).toString();
            if (first.isNotEmpty())
                removeModule (document, first);
            return juce::String();
        });
        return;
    }
    // With no arpeggiator, or one without a description, there is no parameter to set.
    if (last < 0 || modules[(size_t) last].desc == nullptr)
        return;
    // An arpeggiator setting changes the running patch directly, as one undo step.
    const auto& params = modules[(size_t) last].desc->params;
    for (int p = 0; p < (int) params.size(); ++p)
    {
        // The undo step is pushed only for a matching parameter, so an unknown key leaves no empty
        // step behind.
        if (params[(size_t) p].id != key)
            continue;
        ParamTarget target;
        target.chain = 0;
        target.module = last;
        // Pushed before the value changes, so that the step holds the old value.
        host.pushUndo();
        host.setParameterValue (target, p, (float) (double) value);
    }
}

// The setting is stored as well as applied, since wireControls reads it back from the view
// settings.
void MarlinEditor::Content::setComputerKeys (bool on)
{
    computerKeys.setEnabled (on);
    processor.viewSettings().setComputerKeys (on);
    refreshKeyboardControls();
}

void MarlinEditor::Content::addModuleOnly (const ModuleDesc& desc)
{
    canvas.addModule (desc, std::nullopt, -1);
}

// A key with a dot names one parameter, as the module's id, a dot and the parameter's id, and may
// move the view to it. A key without one is only stored for the canvas.
void MarlinEditor::Content::highlightInGraph (const juce::String& key)
{
    if (key == canvas.highlightKey)
        return;
    canvas.highlightKey = key;
    if (key.containsChar ('.'))
    {
        for (const auto& node : canvas.nodes)
        {
            if (node.module == nullptr || node.module->desc == nullptr)
                continue;
            for (const auto& cell : node.cells)
            {
                const auto& params = node.module->desc->params;
                if (cell.param < 0 || cell.param >= (int) params.size()
                    || node.module->id + "." + params[(size_t) cell.param].id != key)
                    continue;
                // Bring a cell that lies outside the canvas's inner area to the middle of the view.
                const juce::Point<float> p (cell.bounds.getX() + cell.bounds.getWidth() * 0.5f, cell.bounds.getY() + 15.0f + 8.0f);
                const auto v = canvas.toView (p);
                const float w = (float) canvas.getWidth(), h = (float) canvas.getHeight();
                // Inner area means 40 pixels in from each edge: on a canvas 800 wide, x from 40 up
                // to but not including 760. On a very small canvas it is empty, so the view is
                // always moved.
                const bool inside = v.x >= 40.0f && v.y >= 40.0f && v.x < std::max (w - 80.0f, 0.0f) + 40.0f
                                    && v.y < std::max (h - 80.0f, 0.0f) + 40.0f;
                // Solves point * zoom + pan = middle for the pan. On an 800 by 600 canvas at zoom
                // 2, the point (300, 100) gives a pan of (-200, 100), which puts it at (400, 300).
                if (! inside)
                    canvas.pan = juce::Point<float> (w * 0.5f, h * 0.5f) - p * canvas.zoom;
            }
        }
    }
    canvas.repaintMarked = true;
}

void MarlinEditor::Content::highlightModules (const std::vector<int>& routes)
{
    // The same routes again change nothing and ask for no repaint.
    if (routes == canvas.highlightedRoutes)
        return;
    canvas.highlightedRoutes = routes;
    canvas.repaintMarked = true;
}

// A voice arpeggiator gets no mark: the selection is swapped for an empty one, which also takes
// away the mark that was there before.
void MarlinEditor::Content::markInGraph (const ui::Selection& s)
{
    auto mark = s;
    const auto& nodes = canvas.nodes;
    // The module's index is used directly as the node's index, which holds only while the voice
    // modules come first in the canvas's nodes and in the patch's order.
    if (s.kind == 1 && s.target.chain == 0 && s.target.module >= 0 && s.target.module < (int) nodes.size()
        && nodes[(size_t) s.target.module].voiceSide && nodes[(size_t) s.target.module].isArp)
        mark = {};
    if (mark == canvas.highlightedModule)
        return;
    canvas.highlightedModule = mark;
    canvas.repaintMarked = true;
}
} // namespace kt
