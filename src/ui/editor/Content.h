#pragma once

#include "ui/editor/Cards.h"
#include "ui/editor/ComputerKeyboard.h"
#include "ui/editor/ContentLayout.h"
#include "ui/editor/KeyLayout.h"
#include "ui/editor/PatchMenu.h"
#include "ui/editor/MarlinEditor.h"
#include "ui/editor/ReportScreen.h"
#include "ui/editor/SettingsMenu.h"
#include "ui/graph/GraphCanvas.h"
#include "ui/host/ProcessorEditorHost.h"
#include "ui/panels/AssistantPanel.h"
#include "ui/panels/Brand.h"
#include "ui/panels/DirectionCard.h"
#include "ui/panels/FoldTab.h"
#include "ui/panels/IconButton.h"
#include "ui/panels/Inspector.h"
#include "ui/panels/Keyboard.h"
#include "ui/panels/MacroKnob.h"
#include "ui/panels/Meters.h"
#include "ui/panels/ModuleBrowser.h"
#include "ui/panels/PatchSelector.h"
#include "ui/panels/PlayingBar.h"
#include "ui/panels/RowCaption.h"
#include "ui/panels/StatusTags.h"
#include "ui/panels/TempoBox.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kt
{
namespace test
{
struct ContentProbe;
}

// The whole visible surface of the editor: every panel and widget as a member, laid out in
// logical units (Content::resized), painted between them (Content::paint) and wired to the
// processor. It never edits its own copy of the patch: every change goes to the processor, and
// every change of the processor comes back through syncFromProcessor. Message thread only.
class MarlinEditor::Content : public juce::Component,
                              public juce::DragAndDropContainer,
                              public juce::FileDragAndDropTarget,
                              public juce::ChangeListener
{
public:
    explicit Content (MarlinProcessor& processor);
    ~Content() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    // Shortcuts first, then the computer keys (ContentKeys.cpp).
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType cause) override;

    // What the content asks of whoever shows it: the window, the settings file, the clock, the
    // pop-ups and the file chooser. The editor fills them once, right after building the content;
    // a test fills them with fakes. An empty service means the framework's own behaviour (or
    // nothing, for the settings file and the window). Message thread only.
    struct Services
    {
        // Millisecond clock of the transient messages; empty means the framework's counter.
        std::function<juce::uint32()> clock;
        // Shows the settings menu; empty means the framework's pop-up on the settings button.
        ui::settingsmenu::Presenter presentMenu;
        // Opens an address in the web browser; empty means the framework's browser launch.
        std::function<void (const juce::String&)> openUrl;
        // The updater the cards follow; empty means the processor's, made on first use.
        std::function<Updater&()> updaterSource;
        // The search model's folder; empty means the system's.
        std::function<juce::File()> searchFolder;
        // Shows the patch and History menus; empty means the framework's pop-up on the target.
        ui::patchmenu::Presenter presentPatchMenu;
        // Picks a patch file to open; empty means the framework's chooser.
        ui::patchmenu::FilePicker pickFile;
        // Ctrl+N and Ctrl+S: the patch menu's new patch and save-as.
        std::function<void()> onNewPatchKey, onSaveAsKey;
        // The settings the editor keeps for the next start.
        std::function<void (bool)> storeLiveModulation;
        std::function<void (std::optional<ui::keys::Layout>)> storeKeyLayout;
        std::function<void (double)> storeStandaloneBpm;
        std::function<void (int)> storeFrameRate;
        // The window: its scale, the content's zoom, its shape and full screen.
        std::function<float()> getWindowScale;
        std::function<void (float)> setWindowScale;
        std::function<float()> getZoom;
        std::function<float()> getZoomLimit;
        std::function<void (float)> setZoom;
        std::function<bool()> isFullScreen;
        std::function<bool()> isFixedShape;
        std::function<void()> toggleFixedShape;
        std::function<void()> toggleFullScreen;
    };
    Services& services() { return hooks; }

    // What the layout depends on now: the size, the processor's view flags and the panels.
    ui::ContentLayoutInput layoutInput() const;
    const ui::ContentLayout& currentLayout() const { return layout; }

    // Following the processor: the selection, the graph, the macro knobs, the texts.
    void syncFromProcessor();
    void showStatus();
    // The computer keys' octave and layout (their notes let go first).
    void shiftOctave (int step);
    void setKeyLayout (ui::keys::Layout layout);
    // A child with this property set true (a confirmation card, the report screen) takes every
    // key away from the content while it is showing.
    static constexpr const char* blocksKeysProperty = "blocksKeys";
    bool keysBlocked() const;
    // Delete: a selected macro, else the selected cable or modulation, else the selected Expression
    // node or module (never the output).
    void deleteSelected();
    // Only the standalone window has a tempo of its own: it shows the box and hears it.
    void showTempoBox();

    // The edit road: the change runs on a copy of the document, which the processor installs.
    void editPatch (ui::PatchChange change);
    void select (const ui::Selection& s);
    void addMacro();
    void removeMacro (int index);
    void stopAllSound();
    void setStandaloneTempo (double bpm);
    void commitMasterLevel (float db);
    void setPianoShown (bool on);
    void toggleLeftPanel();
    void toggleModules();
    void showLinkingMacro (int index);
    void undoLastChange();
    void toggleMacroSelection (int index);
    void renameMacro (int index, const juce::String& name);
    void setMacroWheel (int index, bool on);
    void setVoiceSetting (const juce::String& key, const juce::var& value);
    void setArpSetting (const juce::String& key, const juce::var& value);
    void setComputerKeys (bool on);
    void addModuleOnly (const ModuleDesc& desc);
    void highlightInGraph (const juce::String& key);
    void highlightModules (const std::vector<int>& routes);
    // Quick assistant actions through the command layer.
    void addAnother (const ModuleDesc& desc);
    void runTypedCommand();
    void stepLastChange (int direction);

    // The settings menu, the update and search cards and the problem report (ContentCards.cpp).
    void showViewMenu();
    ui::settingsmenu::Input viewMenuInput();
    void applyViewMenuResult (int result);
    void openUpdate();
    void openSearchCard();
    void layoutCards();
    void openReport();
    // The editor's tick: the search card follows the model while it loads.
    void followSearchCard();

    // The patch menu, History and patch files (ContentPatches.cpp). An edited patch is replaced
    // only after a confirmation overlay: "Save first", "Cancel" or the action.
    void showPatchMenu();
    void openLibraryEntry (int index);
    void newPatch();
    void askBeforeReplacing (const juce::String& title, const juce::String& text, const juce::String& actionLabel,
                             std::function<void()> action, bool returnConfirms);
    void askBeforeLoadingSound (const juce::String& sound, std::function<void()> load);
    void showHistory();
    void openSaveAs();
    void chooseFile();

    // The folder button: creates the user patch folder when missing and opens it in the file
    // manager; nothing happens when it cannot be made.
    void openPatchFolder();

    // The settings the editor restored at start: the computer keys' layout (empty: the one the
    // system's keyboard suggests), the canvas's frame rate and whether it shows live modulation.
    void restoreSettings (std::optional<ui::keys::Layout> keyLayout, int framesPerSecond, bool showLiveModulation);
    // The settings button's tooltip; the layout follows it.
    void setSettingsTooltip (const juce::String& text);
    // The editor's tick: computer keys up long enough let their notes go, playing folds an open
    // change card, the meters take the processor's peaks and load, the assistant, the search
    // card and the buttons follow, a change card goes stale once the patch is edited by other
    // means, a live edit refreshes the graph, the inspector and the patch name, and the status
    // line shows what is due.
    void tick();

    static constexpr juce::uint32 noticeMs = 4000, errorMs = 7000;

private:
    // A test reaches the children and what the content remembers through its probe.
    friend struct test::ContentProbe;

    void patchSelectorText();
    void foldChangeCard (bool folded);
    void closeChangeCard();
    void refreshKeyboardControls();
    // The playing bar's patch values (ContentControls.cpp); a new patch ends its gestures.
    void showPlayingValues();
    // Undo and redo follow the processor's stacks, history a patch that comes from a file.
    void refreshButtons();
    void editThroughCanvas (ui::PatchChange change);
    void markInGraph (const ui::Selection& s);
    Updater& updater();
    juce::uint32 now() const;

    void addChildren();
    void setTooltips();
    void wireHooks();
    void wireControls();
    void showMessage (const juce::String& text, const juce::String& tooltip, bool isError);
    void showMacroKnobs();
    ui::Selection resolveSelectionKey() const;
    void stepThroughPatches (int step);
    void presentAttached (std::vector<ui::patchmenu::Item> items, juce::Component& target, std::function<void (int)> onResult);
    // The confirmations still showing when the content goes (they own themselves otherwise).
    void deleteOverlays();
    void undoCommand();
    void clearChangeMarks();
    // The assistant strip and the change card (ContentAssistant.cpp).
    void wireAssistant();
    void showChangeCard (const CommandRecord& record);
    void showChangeMarks();

    Services hooks;

    MarlinProcessor& processor;
    // The instrument as the panels and the canvas see it.
    ui::ProcessorEditorHost host { processor };
    ui::Selection selection;
    juce::String selectionKey;
    int seenChangeCount = -1;
    juce::uint32 statusUntil = 0;
    juce::String statusText, statusTooltip;
    bool statusIsError = false;
    int seenLiveEdits = -1;
    int seenCommandNumber = 0;
    ui::EditorHost::Source seenOrigin;
    int playingBarInstalls = -1;

    std::unique_ptr<report::ReportScreen> reportScreen;
    std::unique_ptr<UpdateCard> updateCard;
    std::unique_ptr<SearchCard> searchCard;
    // The framework's file chooser while it shows.
    std::unique_ptr<juce::FileChooser> fileChooser;
    // The save-as panel while its call-out box shows (the box owns it).
    juce::Component::SafePointer<juce::Component> saveAsPanel;

    editorparts::Brand brand;
    editorparts::PatchSelector patchSelector;
    editorparts::IconButton openButton { "open" }, saveButton { "save" }, folderButton { "folder" }, undoButton { "undo" },
        redoButton { "redo" }, historyButton { "history" }, settingsButton { "settings" }, stopButton { "stop" };

    // The settings the editor restored at start.
    std::optional<ui::keys::Layout> keyLayoutChoice;
    bool liveModulation = true;
    int frameRate = 60;

    juce::Rectangle<int> dividerBounds;
    editorparts::StatusTags statusTags;
    editorparts::TempoBox tempoBox;
    editorparts::Meters meters;
    AssistantPanel assistantPanel { processor };
    ui::GraphCanvas canvas { host };
    DirectionCard directionCard { processor };
    int seenSearchStatus = 0;
    int seenHeldNotes = 0;
    int cardLiveEdits = 0;
    int64_t cardUndoDepth = 0;
    Inspector inspector { host };
    ModuleBrowser moduleBrowser;
    FoldTab leftFoldTab { true, "the assistant and the description" };
    FoldTab modulesFoldTab { false, "the modules" };
    editorparts::RowCaption macrosCaption { "Macros" };
    editorparts::PlayingBar playingBar;
    std::vector<std::unique_ptr<editorparts::MacroKnob>> macroKnobs;
    editorparts::Keyboard keyboard;
    ui::ComputerKeyboard computerKeys { host.keyboardState() };

    ui::ContentLayout layout;
    juce::ChildProcess folderOpener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
};
} // namespace kt
