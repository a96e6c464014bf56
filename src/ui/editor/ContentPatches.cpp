// The content's patch operations: the patch menu and its entries, a new patch, the History
// versions, save-as and the file chooser, and the confirmation asked before an edited patch is
// replaced. Each replaces or stores the patch through the processor; every callback that comes
// later holds only a weak reference to the content.

#include "ui/editor/Content.h"

#include "patch/Patch.h"
#include "plugin/MarlinProcessor.h"
#include "plugin/PatchLibrary.h"
#include "ui/panels/ConfirmOverlay.h"
#include "ui/panels/SaveAsPanel.h"

namespace kt
{
namespace pm = ui::patchmenu;

// A hook, when set, takes over the whole presentation; otherwise a JUCE popup opens
// asynchronously. Both get the same items and callback, and a dismissed popup reports 0, so
// callbacks have to ignore that value.
void MarlinEditor::Content::presentAttached (std::vector<pm::Item> items, juce::Component& target,
                                             std::function<void (int)> onResult)
{
    if (hooks.presentPatchMenu)
        return hooks.presentPatchMenu (std::move (items), target, std::move (onResult));
    ui::settingsmenu::toPopupMenu (items, &getLookAndFeel())
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target).withMinimumWidth (target.getWidth()),
                        std::move (onResult));
}

void MarlinEditor::Content::showPatchMenu()
{
    const auto& library = processor.patchLibrary();
    auto items = pm::build (library, pm::currentEntry (library, host.patchSource()));
    // The menu can outlive the content. The safe pointer turns null when the content is deleted,
    // which the callback tests before using it.
    juce::Component::SafePointer<Content> self (this);
    presentAttached (std::move (items), patchSelector, [self] (int r) {
        if (self == nullptr)
            return;
        // Menu numbers start at 1 because 0 means dismissed, so entry 1 is library index 0.
        // Results other than an entry or the new patch item do nothing here.
        if (r >= 1 && r <= pm::lastEntry)
            self->openLibraryEntry (r - 1);
        else if (r == pm::newPatch)
            self->newPatch();
    });
}

// Loads at once when the current patch has no unsaved changes, and otherwise asks first. An index
// outside the library is ignored.
void MarlinEditor::Content::openLibraryEntry (int index)
{
    const auto& entries = processor.patchLibrary().entries;
    if (index < 0 || index >= (int) entries.size())
        return;
    if (! processor.isChangedSinceLoad())
        return processor.loadProgram (index);
    juce::Component::SafePointer<Content> self (this);
    // The entry's name is copied into the question, while the callback keeps just the index and
    // hands it to loadProgram when confirmed.
    askBeforeReplacing ("Load patch", entries[(size_t) index].name + " replaces it. Undo cannot bring the changes back.",
                        "Load it", [self, index] {
                            if (self != nullptr)
                                self->processor.loadProgram (index);
                        },
                        true);
}

// Follows the same rule as openLibraryEntry: an unchanged patch is replaced without a question.
void MarlinEditor::Content::newPatch()
{
    if (! processor.isChangedSinceLoad())
    {
        processor.newPatch();
        return;
    }
    juce::Component::SafePointer<Content> self (this);
    askBeforeReplacing ("New patch", "An empty patch replaces it. Undo cannot bring the changes back.", "New patch", [self] {
        if (self != nullptr)
            self->processor.newPatch();
    }, true);
}

// Puts up an overlay with three choices: save and then act, cancel, or act without saving. The
// call returns at once; the action runs later from one of the choices, so it must not rely on the
// caller's local variables still existing.
void MarlinEditor::Content::askBeforeReplacing (const juce::String& title, const juce::String& text,
                                                const juce::String& actionLabel, std::function<void()> action,
                                                bool returnConfirms)
{
    juce::Component::SafePointer<Content> self (this);
    // Saved under its own name first; the replacement runs only when the save worked.
    auto saveFirst = [self, action] {
        if (self == nullptr)
            return;
        const auto path = self->processor.savePatchFile ({});
        // An empty path means the save failed. The action is skipped and the processor's problems
        // are shown, so the unsaved changes stay in place.
        if (path.isEmpty())
        {
            self->showMessage ("Not saved", self->host.problems().joinIntoString (" "), true);
            return;
        }
        self->showMessage ("Saved", path, false);
        if (self != nullptr && action)
            action();
    };
    const auto name = processor.currentPatch().patch.name;
    // The save choice already holds its own copy of the action, so the original can be moved into
    // the third choice. The cancel choice has an empty callback.
    auto* overlay = new ConfirmOverlay (title, "Your changes to \"" + name + "\" are not saved.", text,
                                        { "Save first", std::move (saveFirst) }, { "Cancel", {} },
                                        { actionLabel, std::move (action) });
    // Whether Enter accepts the replacement: library entries and new patches pass true, loading a
    // sound passes false.
    overlay->enterConfirms = returnConfirms;
    // Adding a child does not give JUCE ownership of it. deleteOverlays() frees overlays that are
    // still children of the content.
    addAndMakeVisible (overlay);
    overlay->setBounds (getLocalBounds());
    overlay->toFront (false);
    // Focus moves to the overlay so that key presses go there first and not to the content's
    // shortcuts.
    overlay->grabKeyboardFocus();
}

// Asks without testing for unsaved changes, so that decision is the caller's. The question is
// posted to the message loop and appears after the current event has been handled; the patch name
// is the one at the time of the call.
void MarlinEditor::Content::askBeforeLoadingSound (const juce::String& sound, std::function<void()> load)
{
    juce::Component::SafePointer<Content> self (this);
    const auto patchName = processor.currentPatch().patch.name;
    juce::MessageManager::callAsync ([self, patchName, sound, load = std::move (load)] {
        if (self == nullptr)
            return;
        self->askBeforeReplacing ("New sound",
                                  sound + " replaces it. Undo cannot bring the changes back. To change " + patchName
                                      + " instead: This patch.",
                                  "Load it", [self, load] {
                                      if (load)
                                          load();
                                      // Tested again because the load callback runs in between and
                                      // could end the content's life. Focus then returns here, so
                                      // shortcuts and computer keys work again.
                                      if (self != nullptr)
                                          self->grabKeyboardFocus();
                                  },
                                  false);
    });
}

void MarlinEditor::Content::showHistory()
{
    const auto origin = host.patchSource();
    // History belongs to a file, so a patch that did not come from one opens no menu.
    if (origin.file.isEmpty())
        return;
    auto versions = processor.listHistory();
    auto items = pm::history (origin.file, versions, toJsonText (processor.currentPatch().document));
    juce::Component::SafePointer<Content> self (this);
    // The callback keeps the very list the menu was built from, so result 1 still means
    // versions[0] if another version is stored while the menu is open. The items are built
    // beforehand, since the list is moved away here.
    presentAttached (std::move (items), historyButton, [self, versions = std::move (versions)] (int r) {
        if (self == nullptr || r < 1 || r > (int) versions.size())
            return;
        const juce::File file (versions[(size_t) r - 1].path);
        juce::String message;
        // The file is looked up when the entry is chosen, as it may have been deleted while the
        // menu was open.
        if (! file.existsAsFile())
            message = "That version is gone: " + file.getFullPathName();
        else if (! self->processor.loadHistoryVersion (file.loadFileAsString(), message))
            message = "That version cannot be loaded: " + message;
        if (message.isNotEmpty())
            self->showMessage ("Not loaded", message, true);
    });
}

// The panel gets two callbacks: one tells whether a name would overwrite another patch's file, the
// other does the save. Both go through the safe pointer, as the call-out box runs on after this
// method returns.
void MarlinEditor::Content::openSaveAs()
{
    juce::Component::SafePointer<Content> self (this);
    auto exists = [self] (const juce::String& name) {
        if (self == nullptr)
            return false;
        // The very file the save would write; saving over the open file replaces no other patch.
        const auto f = namedPatchFile (userPatchFolder(), name);
        return f.existsAsFile() && f.getFullPathName() != self->host.patchSource().file;
    };
    auto save = [self] (const juce::String& name) {
        if (self == nullptr)
            return;
        // A failure is the processor's to tell: its status tag then reads "LOAD FAILED".
        const auto path = self->processor.savePatchFile (name);
        if (path.isNotEmpty())
            self->showMessage ("Saved", path, false);
    };
    auto panel = std::make_unique<editorparts::SaveAsPanel> (processor.currentPatch().patch.name, std::move (exists),
                                                             std::move (save));
    // Taken before the move below, which gives the panel to the call-out box and leaves the local
    // pointer empty.
    saveAsPanel = panel.get();
    juce::Component* parent = findParentComponentOfClass<juce::AudioProcessorEditor>();
    // Outside a plugin editor the top-level component serves as parent. The button's bounds are
    // converted to the parent's coordinates, which the call-out box needs for its arrow.
    if (parent == nullptr)
        parent = getTopLevelComponent();
    juce::CallOutBox::launchAsynchronously (std::move (panel), parent->getLocalArea (this, saveButton.getBounds()), parent);
}

void MarlinEditor::Content::chooseFile()
{
    juce::Component::SafePointer<Content> self (this);
    auto picked = [self] (const juce::File& file) {
        // Cancelled, or gone by the time the chooser returned: nothing happens.
        if (self != nullptr && file.getFullPathName().isNotEmpty() && file.existsAsFile())
            self->processor.openPatchFile (file.getFullPathName());
    };
    const auto start = pm::chooserStartFolder (userPatchFolder());
    // The hook gets the same start folder and callback as the built-in chooser, so both ways end
    // in the same checks.
    if (hooks.pickFile)
        return hooks.pickFile (start, std::move (picked));
    // Kept as a member because the chooser has to live until its asynchronous callback has run.
    fileChooser = std::make_unique<juce::FileChooser> ("Load a patch", start, "*.json");
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [picked = std::move (picked)] (const juce::FileChooser& chooser) { picked (chooser.getResult()); });
}

void MarlinEditor::Content::deleteOverlays()
{
    // Counts down because deleting a component removes it from its parent and shifts the later
    // ones. With five children, deleting number 3 moves number 4 into its place, and that one has
    // already been visited.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* overlay = dynamic_cast<ConfirmOverlay*> (getChildComponent (i)))
            delete overlay;
}
} // namespace kt
