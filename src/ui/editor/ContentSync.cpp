// Following the processor: synchronisation, the status line, the patch selector's texts and the
// change marks.
#include "ui/editor/Content.h"

#include "patch/DisplayNames.h"
#include "plugin/MarlinProcessor.h"
#include "ui/look/Palette.h"

#include <utility>

namespace kt
{
// Turns the remembered id into positions in the current patch, since an edit can shift a module's
// index while its id stays. Modules are searched first, then effects, send effects and macros. An
// empty key, an unloaded patch or an id that is gone gives a default selection.
ui::Selection MarlinEditor::Content::resolveSelectionKey() const
{
    ui::Selection s;
    const auto& state = processor.currentPatch();
    if (selectionKey.isEmpty() || ! state.loaded)
        return s;
    const auto& patch = state.patch;
    // Chain 0 is the patch's modules, 1 its effects and 2 the effects of a send; send is 0 for the
    // first two.
    const auto module = [] (int chain, int send, int index) {
        ui::Selection found;
        found.kind = 1;
        found.target.chain = chain;
        found.target.send = send;
        found.target.module = index;
        return found;
    };
    for (size_t i = 0; i < patch.modules.size(); ++i)
        if (patch.modules[i].id == selectionKey)
            return module (0, 0, (int) i);
    for (size_t i = 0; i < patch.fx.size(); ++i)
        if (patch.fx[i].id == selectionKey)
            return module (1, 0, (int) i);
    for (size_t send = 0; send < patch.sends.size(); ++send)
        for (size_t i = 0; i < patch.sends[send].fx.size(); ++i)
            if (patch.sends[send].fx[i].id == selectionKey)
                return module (2, (int) send, (int) i);
    for (size_t i = 0; i < patch.macros.size(); ++i)
        if ("macro:" + patch.macros[i].id == selectionKey)
        {
            s.kind = 2;
            s.macro = (int) i;
            return s;
        }
    return s;
}

// Brings the views in line with the processor's current patch. It can run without a new patch
// having been installed, so steps that belong to an installation depend on the counter having
// moved.
void MarlinEditor::Content::syncFromProcessor()
{
    const int counter = host.installCount();
    const bool moved = counter != seenChangeCount;
    if (moved)
    {
        // Resolved before the canvas and inspector are updated, because the old indices may point
        // at other modules in the new patch.
        selection = resolveSelectionKey();
        meters.abandonCommit();
    }

    // A load, a new source, an undo back to the unedited patch or a jump of several steps lays
    // the graph out anew; one edit of the same patch keeps its view.
    const auto origin = host.patchSource();
    // With 7 seen before, the same source and an edited patch, a counter of 8 keeps the view,
    // while 10 lays the graph out anew.
    const bool fresh = moved && (origin != seenOrigin || ! host.isEdited() || counter != seenChangeCount + 1);
    seenOrigin = origin;

    const auto& state = processor.currentPatch();
    canvas.setPatch (state.loaded ? &state.patch : nullptr, fresh);
    showPlayingValues();

    // Has to come before the command check below, or a card opened for the command that brought
    // this patch would be closed at once.
    if (fresh)
        closeChangeCard();

    const auto& record = processor.lastCommand();
    // The serial makes each command count once, however often this method runs. A quiet command
    // closes the card; another one fills and unfolds it.
    if (record.serial != seenCommandNumber)
    {
        seenCommandNumber = record.serial;
        if (record.quiet != 0)
        {
            closeChangeCard();
        }
        else
        {
            showChangeCard (record);
            // The two counts are the reference that tick() compares with to find out that the
            // patch was edited after the card opened.
            cardLiveEdits = host.liveEditCount();
            cardUndoDepth = host.undoDepth();
            foldChangeCard (false);
            // A view the user has moved is left where it is.
            if (! canvas.userMovedView)
                canvas.fitView();
        }
    }

    canvas.setSelection (selection);
    inspector.setSelection (selection);
    showMacroKnobs();

    // The macros row depends on how many knobs are in use, so the boxes are computed after the
    // knobs were updated.
    resized();
    patchSelectorText();
    // A newly installed patch ends the notice of the one before; a change that installs nothing
    // (a user patch file seen appearing, a setting published) leaves a notice its whole time.
    if (moved)
        statusUntil = 0;
    showStatus();
    refreshButtons();
    // Stored last, because the test for a fresh patch needs the previous value.
    seenChangeCount = counter;
}

// Knobs below the macro count show their macro, the next one is the empty slot and the rest show
// nothing. With 3 macros, knobs 0 to 2 are filled and knob 3 is empty; without a loaded patch,
// knob 0 is the empty slot.
void MarlinEditor::Content::showMacroKnobs()
{
    const auto& state = processor.currentPatch();
    const auto& patch = state.patch;
    const int n = state.loaded ? (int) patch.macros.size() : 0;
    for (int k = 0; k < (int) macroKnobs.size(); ++k)
    {
        auto& knob = *macroKnobs[(size_t) k];
        using Shows = editorparts::MacroKnob::Shows;
        if (k < n)
        {
            const auto& macro = patch.macros[(size_t) k];
            juce::StringArray targets;
            // A macro does not list its targets itself; they are collected from the modulations
            // that name it as their source.
            for (const auto& m : patch.modulations)
                if (m.from == macro.id)
                    targets.add (displayName (m.module) + " " + m.param);
            knob.setMacro (Shows::macro, macro.name, targets, macro.why, macro.wheel);
        }
        else
        {
            knob.setMacro (k == n ? Shows::emptySlot : Shows::nothing, {}, {});
        }
        // Linking and selection are applied on a change only, which avoids needless repaints.
        if (knob.linking != (k == canvas.linkingMacro))
            knob.setLinking (k == canvas.linkingMacro);
        const bool selected = selection.kind == 2 && selection.macro == k;
        if (knob.selected != selected)
        {
            knob.selected = selected;
            knob.repaint();
        }
    }
}

// Puts a notice in the status line for a limited time, with separate durations for errors and
// plain notices. A later message replaces an earlier one and starts its own time.
void MarlinEditor::Content::showMessage (const juce::String& text, const juce::String& tooltip, bool isError)
{
    statusText = text;
    statusTooltip = tooltip;
    statusIsError = isError;
    statusUntil = now() + (isError ? errorMs : noticeMs);
    showStatus();
}

// A running notice comes first, then load problems, then the patch's own state. tick() calls this
// repeatedly, which is how a notice disappears once its time is over.
void MarlinEditor::Content::showStatus()
{
    juce::String text, tooltip;
    juce::Colour colour = ui::palette::accent;
    const auto problems = host.problems();
    const auto origin = host.patchSource();
    if (now() < statusUntil)
    {
        text = statusText;
        tooltip = statusTooltip;
        colour = statusIsError ? ui::palette::red : ui::palette::accent;
    }
    else if (! problems.isEmpty())
    {
        text = "LOAD FAILED";
        tooltip = problems.joinIntoString ("\n") + "\n\nThe previous patch keeps playing.";
        colour = ui::palette::red;
    }
    else
    {
        const bool edited = host.isEdited();
        text = edited ? "STATUS: EDITED" : (origin.file.isNotEmpty() ? "STATUS: LIVE" : "STATUS: READY");
        if (origin.file.isNotEmpty())
            tooltip = "Live file: " + origin.file + " (reloaded when it changes)";
        else if (origin.bank.isNotEmpty())
            tooltip = "Patch from the bank";
        else if (origin.resource.isNotEmpty())
            tooltip = "Factory patch";
        else
            tooltip = "Patch stored in this session";
        if (edited)
            tooltip << "\nEdited: Save to keep it as a file.";
    }
    const bool playing = host.soundingVoices() > 0;
    // Compared first, so that the frequent calls repaint only when something visible differs.
    if (text != statusTags.status || colour != statusTags.statusColour || playing != statusTags.playing)
    {
        statusTags.status = text;
        statusTags.statusColour = colour;
        statusTags.playing = playing;
        statusTags.repaint();
    }
    // Set outside the comparison because the reason can change while the text stays, as with two
    // different load failures in a row.
    statusTags.setTooltip (tooltip);
}

void MarlinEditor::Content::patchSelectorText()
{
    const auto origin = host.patchSource();
    juce::String tag;
    if (origin.file.isNotEmpty())
    {
        tag = "Live file";
        // A file that is also a non-bank entry of the library is labelled as the user's own patch;
        // other files keep the "Live file" label.
        for (const auto& entry : processor.patchLibrary().entries)
            if (! entry.isBank && entry.file.getFullPathName() == origin.file)
                tag = "My patches";
    }
    else if (origin.bank.isNotEmpty())
        tag = "Bank";
    else if (origin.resource.isNotEmpty())
        tag = "Factory";
    else
        tag = "This session";
    if (host.isEdited())
        tag << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) << "edited";
    const auto& state = processor.currentPatch();
    const auto name = state.loaded ? state.patch.name : juce::String ("No patch");
    if (name != patchSelector.title || tag != patchSelector.detail)
    {
        patchSelector.title = name;
        patchSelector.detail = tag;
        patchSelector.repaint();
    }
    patchSelector.setTooltip (origin.file.isNotEmpty() ? origin.file + "\n(reloaded when it changes)"
                                                       : juce::String ("Click to choose a patch, arrows to step through them."));
}

// The marks are renewed and the layout runs again, because a folded card has another size and
// leaves the canvas's card area empty.
void MarlinEditor::Content::foldChangeCard (bool folded)
{
    directionCard.setFolded (folded);
    showChangeMarks();
    resized();
}

void MarlinEditor::Content::closeChangeCard()
{
    directionCard.setVisible (false);
    clearChangeMarks();
    resized();
}

void MarlinEditor::Content::clearChangeMarks()
{
    canvas.setChangedValues ({});
    canvas.setChangeMarks ({}, {}, {});
    // Reads and clears the flag in one step, so only knobs that were marked are repainted.
    for (auto& knob : macroKnobs)
        if (std::exchange (knob->changed, false))
            knob->repaint();
    inspector.setHighlightedModules ({});
}

// Reads the playing bar's state afresh from the processor and the computer keys, so it has to be
// called after a change to them, such as an octave shift.
void MarlinEditor::Content::refreshKeyboardControls()
{
    playingBar.hold = processor.midiFrontEnd().holdsNotes();
    playingBar.piano = processor.viewSettings().showPiano();
    playingBar.computerKeys = processor.viewSettings().computerKeys();
    playingBar.baseNote = computerKeys.baseNote();
    playingBar.showKeys();
}

// Periodic update of what changes without a new patch being installed: held notes, meters, live
// edits, a card's staleness and timed notices.
void MarlinEditor::Content::tick()
{
    // Computer keys seen up long enough let their notes go first, so that the count below holds
    // only the notes still played.
    computerKeys.releaseUpKeys();

    // Starting to play puts an open change card out of the way; notes played on a MIDI keyboard
    // count too.
    processor.showIncomingNotes();
    int held = 0;
    // The mask covers all 16 MIDI channels, and a note held on several of them counts once.
    for (int note = 0; note < 128; ++note)
        held += processor.keyboardState().isNoteOnForChannels (0xffff, note) ? 1 : 0;
    // Only a rise in the count folds the card. With two notes held while it opens, it stays open
    // until a third is played; releasing notes never folds it.
    if (held > seenHeldNotes && directionCard.isVisible() && ! directionCard.folded)
        foldChangeCard (true);
    seenHeldNotes = held;

    auto& m = meters.readings;
    meters.takePeaks (processor.meters().takePeakLeft(), processor.meters().takePeakRight());
    const float load = juce::jlimit (0.0f, 1.0f, (float) processor.cpuLoad());
    // Smooths the load by moving a fifth of the way to the new reading: from 0 towards a steady 1
    // it shows 0.2, 0.36, 0.488.
    m.load = 0.8f * m.load + 0.2f * load;
    m.voices = processor.meters().activeVoices();
    const auto& voice = processor.currentPatch().patch.voice;
    // A voice mode other than 0 is shown with a limit of one voice, whatever the polyphony
    // setting.
    m.voiceLimit = voice.mode != 0 ? 1 : voice.polyphony;
    // While the user drags, or a commit is still waiting, the patch may hold the old gain; copying
    // it would make the display jump back.
    if (! meters.dragging && ! meters.commitTimerRunning())
        m.masterDb = processor.currentPatch().patch.masterGainDb;
    meters.repaint();

    assistantPanel.rebuildChips();
    followSearchCard();
    refreshButtons();

    // A change card goes stale once the patch is edited by other means than its own steps.
    if (directionCard.isVisible() && ! directionCard.stale && processor.lastCommand().serial == seenCommandNumber
        && (processor.liveEditCount() != cardLiveEdits || (int64_t) processor.history().undoSteps().size() != cardUndoDepth))
    {
        directionCard.markChangedSince();
        resized();
    }

    // Live edits are found by their count, so the canvas, inspector and selector text are
    // refreshed here only when it has changed.
    if (processor.liveEditCount() != seenLiveEdits)
    {
        seenLiveEdits = processor.liveEditCount();
        canvas.repaint();
        inspector.refresh();
        patchSelectorText();
    }
    showStatus();
}
} // namespace kt
