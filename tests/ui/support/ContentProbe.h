#pragma once

#include "ui/editor/Content.h"

namespace kt::test
{
// What a test may reach inside the editor's content past its public interface: the children a
// user sees and touches (to click, type into or read what they show), and, read only, what the
// content remembers of the processor and of its last message. The content keeps all of it
// private; this probe is its one friend among the tests. Message thread only.
struct ContentProbe
{
    explicit ContentProbe (MarlinEditor::Content& c)
        : brand (c.brand), canvas (c.canvas), inspector (c.inspector), macroKnobs (c.macroKnobs), keyboard (c.keyboard),
          computerKeys (c.computerKeys), playingBar (c.playingBar), statusTags (c.statusTags), tempoBox (c.tempoBox),
          meters (c.meters), patchSelector (c.patchSelector), assistantPanel (c.assistantPanel),
          directionCard (c.directionCard), moduleBrowser (c.moduleBrowser), leftFoldTab (c.leftFoldTab),
          modulesFoldTab (c.modulesFoldTab), openButton (c.openButton), saveButton (c.saveButton),
          folderButton (c.folderButton), undoButton (c.undoButton), redoButton (c.redoButton),
          historyButton (c.historyButton), settingsButton (c.settingsButton), stopButton (c.stopButton),
          updateCard (c.updateCard), searchCard (c.searchCard), reportScreen (c.reportScreen),
          saveAsPanel (c.saveAsPanel), selection (c.selection), selectionKey (c.selectionKey),
          seenChangeCount (c.seenChangeCount), seenLiveEdits (c.seenLiveEdits), seenHeldNotes (c.seenHeldNotes),
          statusText (c.statusText), statusTooltip (c.statusTooltip), statusIsError (c.statusIsError),
          statusUntil (c.statusUntil)
    {
    }

    // The children.
    editorparts::Brand& brand;
    ui::GraphCanvas& canvas;
    Inspector& inspector;
    const std::vector<std::unique_ptr<editorparts::MacroKnob>>& macroKnobs;
    editorparts::Keyboard& keyboard;
    ui::ComputerKeyboard& computerKeys;
    editorparts::PlayingBar& playingBar;
    editorparts::StatusTags& statusTags;
    editorparts::TempoBox& tempoBox;
    editorparts::Meters& meters;
    editorparts::PatchSelector& patchSelector;
    AssistantPanel& assistantPanel;
    DirectionCard& directionCard;
    ModuleBrowser& moduleBrowser;
    FoldTab& leftFoldTab;
    FoldTab& modulesFoldTab;
    editorparts::IconButton &openButton, &saveButton, &folderButton, &undoButton, &redoButton, &historyButton,
        &settingsButton, &stopButton;
    // The cards and panels that exist only while they show (or once they have shown).
    const std::unique_ptr<UpdateCard>& updateCard;
    const std::unique_ptr<SearchCard>& searchCard;
    const std::unique_ptr<report::ReportScreen>& reportScreen;
    const juce::Component::SafePointer<juce::Component>& saveAsPanel;

    // What the content remembers, read only.
    const ui::Selection& selection;
    const juce::String& selectionKey;
    const int &seenChangeCount, &seenLiveEdits, &seenHeldNotes;
    // The last message, kept after its time on the status line has run out.
    const juce::String &statusText, &statusTooltip;
    const bool& statusIsError;
    const juce::uint32& statusUntil;
};
} // namespace kt::test
