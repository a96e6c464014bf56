/*
 * Builds the editor's surface, connects its widgets to the processor and lays out and paints what
 * lies between them. Widgets report user actions through callbacks set in wireHooks, and the
 * handlers pass them to the processor, the canvas or a menu. The processor's change messages come
 * back through changeListenerCallback, which syncs the whole view again. Geometry takes one path:
 * layoutInput collects sizes, view flags and panel measurements, layoutContent turns them into
 * rectangles, and resized hands these out. The resulting layout is kept because paint reads it
 * too, so the two must work from the same pass.
 */
#include "ui/editor/Content.h"

#include "patch/DisplayNames.h"
#include "plugin/MarlinProcessor.h"
#include "plugin/PatchLibrary.h"
#include "ui/editor/PatchFolder.h"
#include "ui/look/KeptImage.h"
#include "ui/look/Palette.h"
#include "ui/look/Typefaces.h"

#include <cmath>

namespace kt
{

// The macro knobs must exist before addChildren and wireHooks run, since both loop over them.
MarlinEditor::Content::Content (MarlinProcessor& p) : processor (p), keyboard (p.keyboardState())
{
    meters.setTitle ("Master level");
    meters.setTooltip ("Output level of the whole patch: the MASTER module's Level, before the safety limiter. "
                       "Drag, or turn the wheel; double-click: 0 dB.");
    directionCard.setVisible (false);
    leftFoldTab.setName ("leftFoldTab");
    leftFoldTab.setComponentID ("leftFoldTab");
    modulesFoldTab.setName ("modulesFoldTab");
    modulesFoldTab.setComponentID ("modulesFoldTab");
    canvas.setName ("canvas");
    canvas.setComponentID ("canvas");
    for (int slot = 0; slot < 8; ++slot)
        macroKnobs.push_back (std::make_unique<editorparts::MacroKnob> (slot));
    // The buttons are named after their icons; the content knows them by role.
    const std::pair<editorparts::IconButton*, const char*> roles[] = {
        { &openButton, "openButton" }, { &saveButton, "saveButton" }, { &folderButton, "folderButton" },
        { &undoButton, "undoButton" }, { &redoButton, "redoButton" }, { &historyButton, "historyButton" },
        { &settingsButton, "settingsButton" }, { &stopButton, "stopButton" },
    };
    // The component ID carries the role, so a lookup by ID does not depend on which icon a button
    // was built with.
    for (const auto& [button, role] : roles)
        button->setComponentID (role);
    for (auto* button : { &openButton, &saveButton, &folderButton, &stopButton })
        button->framed = true;

    addChildren();
    wireHooks();
    wireControls();
    setTooltips();
    // Passing true also delivers events from components nested in the canvas, which mouseDown
    // relies on to notice a press anywhere on the graph.
    canvas.addMouseListener (this, true);

    refreshKeyboardControls();
    addAndMakeVisible (playingBar);

    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    // An opaque component promises to cover its whole area. The areas that paint leaves out must
    // therefore be filled by the children lying there.
    setOpaque (true);
    // Listening starts before the first sync, and that sync is called directly because no change
    // message is due for the state the processor already has.
    processor.addChangeListener (this);
    processor.watchUserPatches (true);
    syncFromProcessor();
    refreshButtons();
}

// Everything that could still call into this object is disconnected first, while the members are
// alive; they are destroyed only after this body has ended.
MarlinEditor::Content::~Content()
{
    processor.watchUserPatches (false);
    processor.removeChangeListener (this);
    canvas.removeMouseListener (this);
    deleteOverlays();
    // The updater outlives the editor: it must never call into a card that is gone.
    if (updateCard != nullptr)
        updater().setOnChange (nullptr);
}

// Milliseconds in 32 bits, which wrap around after about 49.7 days with the framework's counter.
juce::uint32 MarlinEditor::Content::now() const
{
    return hooks.clock ? hooks.clock() : juce::Time::getMillisecondCounter();
}

// Components added with addChildComponent stay hidden until something shows them: the change card,
// the macro knobs and, depending on the view flag, the piano.
void MarlinEditor::Content::addChildren()
{
    // Stacking order, lowest first.
    addAndMakeVisible (brand);
    for (auto* button : { &openButton, &saveButton, &folderButton, &undoButton, &redoButton, &historyButton, &settingsButton })
    {
        // A click on one of these leaves the keyboard focus where it was, so the computer keys go
        // on playing after it.
        button->setWantsKeyboardFocus (false);
        addAndMakeVisible (button);
    }
    addAndMakeVisible (stopButton);
    addAndMakeVisible (patchSelector);
    addAndMakeVisible (statusTags);
    addAndMakeVisible (meters);
    addAndMakeVisible (assistantPanel);
    addAndMakeVisible (canvas);
    addChildComponent (directionCard);
    addAndMakeVisible (inspector);
    addAndMakeVisible (moduleBrowser);
    addAndMakeVisible (leftFoldTab);
    addAndMakeVisible (modulesFoldTab);
    addAndMakeVisible (macrosCaption);
    for (auto& knob : macroKnobs)
        addChildComponent (*knob);
    addChildComponent (keyboard);
    keyboard.setVisible (processor.viewSettings().showPiano());

    // The module list, the inspector and the keyboard change only when they are edited, hovered,
    // scrolled or played, and each such change repaints the panel itself; the graph beside them
    // repaints at the frame rate. Each keeps its drawing in an image, redrawn where it was
    // repainted, so a repaint around an unchanged one costs a copy of its pixels (about half of
    // drawing it at scale 1). The smaller panels draw in less than a copy of their area costs.
    for (juce::Component* panel : std::initializer_list<juce::Component*> { &moduleBrowser, &inspector, &keyboard })
        ui::KeptImage::keepDrawingOf (*panel);
    // The same for the top bar's small parts and the macro knobs, whose texts and rings cost
    // many times the copy of their few pixels.
    for (juce::Component* part : std::initializer_list<juce::Component*> { &brand, &patchSelector, &openButton, &saveButton, &folderButton,
                                                                           &undoButton, &redoButton, &historyButton, &settingsButton, &stopButton })
        ui::KeptImage::keepDrawingOf (*part);
    for (auto& knob : macroKnobs)
        ui::KeptImage::keepDrawingOf (*knob);
    // The keyboard fills its whole box (the background above is not painted under it), so its
    // kept image needs no transparency and copies without blending.
    keyboard.setOpaque (true);
}

// The callbacks capture this without any lifetime check. That holds for the widgets because they
// are members and go together with the content.
void MarlinEditor::Content::wireHooks()
{
    folderButton.onClick = [this] { openPatchFolder(); };
    openButton.onClick = [this] { chooseFile(); };
    saveButton.onClick = [this] { openSaveAs(); };
    historyButton.onClick = [this] { showHistory(); };
    patchSelector.onOpen = [this] { showPatchMenu(); };
    hooks.onNewPatchKey = [this] { newPatch(); };
    hooks.onSaveAsKey = [this] { openSaveAs(); };
    settingsButton.onClick = [this] { showViewMenu(); };
    assistantPanel.onOpenSearchCard = [this] { openSearchCard(); };
    // The change card is closed after the undo, so it does not stay open over a patch that has
    // moved to another state. Redo does the same.
    undoButton.onClick = [this] {
        processor.undo();
        closeChangeCard();
    };
    redoButton.onClick = [this] {
        processor.redo();
        closeChangeCard();
    };
    stopButton.onClick = [this] { stopAllSound(); };
    patchSelector.onStep = [this] (int step) { stepThroughPatches (step); };
    // The level is heard at once without the engine lock; the gesture's end edits the patch.
    meters.onGainChange = [this] (float db) { processor.setLiveMasterGain (db); };
    meters.onGainCommit = [this] (float db) { commitMasterLevel (db); };

    canvas.onSelect = [this] (const ui::Selection& s) { select (s); };
    canvas.onEdit = [this] (ui::PatchChange change) { editPatch (std::move (change)); };
    canvas.onLinkingChanged = [this] (int macro) { showLinkingMacro (macro); };
    canvas.onAddOscillator = [this] { runTypedCommand(); };
    inspector.onSelect = [this] (const ui::Selection& s) { select (s); };
    // Unlike an edit made on the graph, which goes straight to editPatch, an edit from the
    // inspector takes the road through editThroughCanvas.
    inspector.onEdit = [this] (ui::PatchChange change) { editThroughCanvas (std::move (change)); };
    inspector.onHighlightModule = [this] (const juce::String& key) { highlightInGraph (key); };
    inspector.onHighlightSelection = [this] (const ui::Selection& s) { markInGraph (s); };
    inspector.onHighlightModules = [this] (const std::vector<int>& routes) { highlightModules (routes); };
    inspector.onLiveChange = [this] { canvas.repaint(); };
    moduleBrowser.onAddAndWire = [this] (const ModuleDesc& desc) { addAnother (desc); };
    moduleBrowser.onAddOnly = [this] (const ModuleDesc& desc) { addModuleOnly (desc); };
    wireAssistant();
    directionCard.onStep = [this] (int d) { stepLastChange (d); };
    directionCard.onUndo = [this] { undoLastChange(); };
    directionCard.onFold = [this] (bool folded) { foldChangeCard (folded); };
    directionCard.onClose = [this] { closeChangeCard(); };
    leftFoldTab.onClick = [this] { toggleLeftPanel(); };
    modulesFoldTab.onClick = [this] { toggleModules(); };
    for (auto& knob : macroKnobs)
    {
        knob->onSelect = [this] (int slot) { toggleMacroSelection (slot); };
        // The slot passed by the knob is ignored: addMacro takes no index.
        knob->onAdd = [this] (int) { addMacro(); };
        knob->onWheel = [this] (int slot, bool on) { setMacroWheel (slot, on); };
        knob->onRename = [this] (int slot, const juce::String& name) { renameMacro (slot, name); };
        knob->onRemove = [this] (int slot) { removeMacro (slot); };
        // Works as a toggle. With macro 2 linking, a click on knob 2 passes -1 and ends it, while
        // a click on knob 5 moves the linking to macro 5.
        knob->onLink = [this] (int slot) { canvas.setLinkingMacro (slot == canvas.linkingMacro ? -1 : slot); };
    }
    playingBar.onPiano = [this] (bool on) { setPianoShown (on); };
    playingBar.onHold = [this] (bool on) { processor.setHoldNotes (on); };
    playingBar.onKeys = [this] (bool on) { setComputerKeys (on); };
    playingBar.onVoice = [this] (const juce::String& key, const juce::var& value) { setVoiceSetting (key, value); };
    playingBar.onArp = [this] (const juce::String& key, const juce::var& value) { setArpSetting (key, value); };
    playingBar.onOctave = [this] (int step) { shiftOctave (step); };
}

// The texts are set once, at construction, so the folder path in the save button's tooltip is the
// one found at that moment.
void MarlinEditor::Content::setTooltips()
{
    const juce::String ctrl = "Ctrl+";
    openButton.setTooltip ("Load a patch file (.json). You can also drop a file on the window.");
    saveButton.setTooltip ("Save the patch under a name of your choice, with your edits and macro positions, to "
                           + userPatchFolder().getFullPathName() + " (" + ctrl + "S)");
    folderButton.setTooltip ("Open the folder of your patches. Patch files put there appear in the list.");
    undoButton.setTooltip ("Undo (" + ctrl + "Z)");
    redoButton.setTooltip ("Redo (" + ctrl + "Shift+Z)");
    historyButton.setTooltip ("Earlier versions of this patch file: each save, and each change made to it on disk.");
    settingsButton.setTooltip ("Settings: display, computer keys");
    stopButton.setTooltip ("Stop all sound: every note off, the echoes and reverb cut. For a stuck or runaway sound.");
}

void MarlinEditor::Content::mouseDown (const juce::MouseEvent& e)
{
    // A press on the graph puts an open change card out of the way.
    if (! directionCard.isVisible() || directionCard.folded || e.eventComponent == this)
        return;
    // The event names the innermost component pressed, which may be a child of the canvas, so the
    // parents are walked up until the canvas turns up. If it never does, the card stays as it is.
    for (auto* c = e.eventComponent; c != nullptr; c = c->getParentComponent())
        if (c == &canvas)
            return foldChangeCard (true);
}

void MarlinEditor::Content::mouseDoubleClick (const juce::MouseEvent& e)
{
    // A double-click on empty top-bar space leaves full screen; only the standalone window fills
    // these hooks.
    if (e.eventComponent == this && e.y <= 55 && hooks.isFullScreen && hooks.isFullScreen() && hooks.toggleFullScreen)
        hooks.toggleFullScreen();
}

// Focus can only be taken while the component is really on screen, hence the isShowing test. The
// first time that holds may come through this callback or through parentHierarchyChanged,
// depending on whether the content is made visible before or after it gets its window, so both
// try.
void MarlinEditor::Content::visibilityChanged()
{
    if (isShowing())
        grabKeyboardFocus();
}

void MarlinEditor::Content::parentHierarchyChanged()
{
    if (isShowing())
        grabKeyboardFocus();
}

// Reads the live state of the panels on each call and stores nothing, so the result is valid only
// until a panel, a flag or the size changes; resized has to run again after that.
ui::ContentLayoutInput MarlinEditor::Content::layoutInput() const
{
    ui::ContentLayoutInput in;
    in.width = getWidth();
    in.height = getHeight();
    in.showPiano = processor.viewSettings().showPiano();
    in.showLeftPanel = processor.viewSettings().showLeftPanel();
    in.showModules = processor.viewSettings().showModules();
    // Being visible is not enough: addChildren leaves the tempo box out, so it takes up room only
    // once it has been made a child of the content.
    in.tempoVisible = tempoBox.isVisible() && tempoBox.getParentComponent() == this;
    in.cardVisible = directionCard.isVisible();
    in.cardFolded = directionCard.folded;
    using namespace ui;
    // Handed over as a function because the height depends on the column width, which the layout
    // decides. It captures this, so the input must not outlive the content.
    in.hintHeight = [this] (int column) { return assistantPanel.hintHeight (column); };
    const auto chipFont = juce::Font (uiFontOfWeight (500, 11.5f));
    // Rounded up so that a chip is never narrower than its text: 41.2 becomes 42.
    for (const auto& text : assistantPanel.chipTexts())
        in.chipTextWidths.push_back ((int) std::ceil (textWidth (chipFont, text)));
    in.cardContentHeight = directionCard.contentHeight (330);
    // Three knobs showing macros and one showing the empty slot give a count of 3 and a visible
    // add knob. Knobs in neither state take no room.
    for (const auto& knob : macroKnobs)
    {
        in.usedMacroKnobs += knob->shows == editorparts::MacroKnob::Shows::macro ? 1 : 0;
        in.addKnobVisible = in.addKnobVisible || knob->shows == editorparts::MacroKnob::Shows::emptySlot;
    }
    return in;
}

void MarlinEditor::Content::resized()
{
    // Must come first: every rectangle below, and those paint uses later, are taken from this
    // result.
    layout = ui::layoutContent (layoutInput());
    dividerBounds = layout.dividerBounds;

    brand.setBounds (layout.brand);
    patchSelector.setBounds (layout.patchSelector);
    openButton.setBounds (layout.openButton);
    saveButton.setBounds (layout.saveButton);
    folderButton.setBounds (layout.folderButton);
    undoButton.setBounds (layout.undoButton);
    redoButton.setBounds (layout.redoButton);
    historyButton.setBounds (layout.historyButton);
    settingsButton.setBounds (layout.settingsButton);
    tempoBox.setBounds (layout.tempoBox);
    statusTags.setBounds (layout.statusTags);
    stopButton.setBounds (layout.stopButton);
    meters.setBounds (layout.meters);

    const bool piano = processor.viewSettings().showPiano();
    keyboard.setVisible (piano);
    // The piano needs the key width along with its box, so it has a call of its own. While hidden
    // it keeps its last bounds.
    if (piano)
        keyboard.place (layout.keyboard, layout.keyWidth);
    playingBar.setBounds (layout.playingBar);

    const bool left = processor.viewSettings().showLeftPanel(), modules = processor.viewSettings().showModules();
    assistantPanel.setVisible (left);
    inspector.setVisible (left);
    moduleBrowser.setVisible (modules);
    // The flag says whether the panel is shown and the tab stores the opposite. For the modules
    // this gives "Hide the modules" while they show and "Show the modules" once folded.
    const auto foldTab = [] (FoldTab& tab, bool shown) {
        tab.folded = ! shown;
        tab.setTooltip ((shown ? "Hide " : "Show ") + tab.what);
        tab.repaint();
    };
    foldTab (leftFoldTab, left);
    foldTab (modulesFoldTab, modules);
    assistantPanel.setBounds (layout.assistantPanel);
    inspector.setBounds (layout.inspector);
    leftFoldTab.setBounds (layout.leftFoldTab);
    moduleBrowser.setBounds (layout.moduleBrowser);
    modulesFoldTab.setBounds (layout.modulesFoldTab);
    canvas.setBounds (layout.canvas);
    if (directionCard.isVisible())
    {
        directionCard.setBounds (layout.directionCard);
        // The false keeps the keyboard focus from moving to the card when it is raised.
        directionCard.toFront (false);
    }
    canvas.cardArea = layout.cardArea;
    // Raised after the change card, so the fold tabs stay above it and can still be clicked where
    // they overlap.
    leftFoldTab.toFront (false);
    modulesFoldTab.toFront (false);

    macrosCaption.setBounds (layout.macrosCaption);
    // Counts the knobs placed so far, not the slots, so macros in slots 0, 3 and 5 take the
    // rectangles 0, 1 and 2 without gaps. The size check leaves a knob where it was if the layout
    // holds fewer rectangles than there are macros.
    size_t used = 0;
    for (auto& knob : macroKnobs)
    {
        if (knob->shows == editorparts::MacroKnob::Shows::emptySlot)
            knob->setBounds (layout.addKnob);
        else if (knob->shows == editorparts::MacroKnob::Shows::macro && used < layout.usedKnobs.size())
            knob->setBounds (layout.usedKnobs[used++]);
    }
    // Called at the end, when layout and the bounds of the panels already belong to this pass.
    layoutCards();
}

void MarlinEditor::Content::paint (juce::Graphics& g)
{
    // The graph and the module list (inside their rounded corners), the assistant's card and the
    // keyboard fill their own boxes opaquely: the background under them would be painted over
    // at once.
    const bool card = assistantPanel.isVisible() && ! layout.leftCard.isEmpty();
    {
        // The excluded regions apply only inside this block. Without restoring the clip, the card
        // below could not be drawn, because its own area has just been cut out.
        juce::Graphics::ScopedSaveState unclipped (g);
        // Shrunk by 4 pixels so that a rim around the box is still filled with the window colour,
        // which then shows at the rounded corners.
        g.excludeClipRegion (canvas.getBounds().reduced (4));
        if (moduleBrowser.isVisible())
            g.excludeClipRegion (moduleBrowser.getBounds().reduced (4));
        if (card)
            g.excludeClipRegion (layout.leftCard.reduced (4));
        if (keyboard.isVisible())
            g.excludeClipRegion (keyboard.getBounds());
        g.fillAll (ui::palette::window);
    }
    g.setColour (ui::palette::outline);
    for (const int y : layout.lineYs)
        g.fillRect (0, y, getWidth(), 1);
    g.fillRect (dividerBounds);
    if (card)
    {
        const auto box = layout.leftCard.toFloat();
        g.setColour (ui::palette::panel);
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (ui::palette::frame);
        g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
    }
}

// Judged by name alone: one file such as Lead.JSON is accepted, two files at once are refused. The
// content of the file is not looked at here.
bool MarlinEditor::Content::isInterestedInFileDrag (const juce::StringArray& files)
{
    return files.size() == 1 && files[0].endsWithIgnoreCase (".json");
}

void MarlinEditor::Content::filesDropped (const juce::StringArray& files, int, int)
{
    if (! files.isEmpty())
        processor.openPatchFile (files[0]);
}

// The sender does not matter, since the sync reads the current state from the processor and not
// from the message.
void MarlinEditor::Content::changeListenerCallback (juce::ChangeBroadcaster*)
{
    syncFromProcessor();
}

void MarlinEditor::Content::openPatchFolder()
{
    const auto folder = userPatchFolder();
    (void) folder.createDirectory();
    // The result of creating the folder is ignored; what counts is whether a directory is there
    // now, which also covers one that existed before.
    if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
        ui::openInFileManager (folder, folderOpener);
}

// Undo and redo are enabled by the depth of their stacks. History needs a patch that came from a
// file, as its versions belong to that file.
void MarlinEditor::Content::refreshButtons()
{
    undoButton.setEnabled (host.undoDepth() > 0);
    redoButton.setEnabled (host.redoDepth() > 0);
    historyButton.setEnabled (host.patchSource().file.isNotEmpty());
}

// Steps around the list in a ring. With 5 entries, -1 from entry 0 gives (0 - 1 + 5) % 5 = 4, and
// +1 from entry 4 gives 0. Adding n once keeps the sum from going negative only while a backward
// step is no larger than n. If the current patch is not in the library, either direction opens the
// first entry.
void MarlinEditor::Content::stepThroughPatches (int step)
{
    const int n = (int) processor.patchLibrary().entries.size();
    if (n == 0)
        return;
    const int current = ui::patchmenu::currentEntry (processor.patchLibrary(), host.patchSource());
    // Goes the same way as a choice from the patch menu, so an edited patch is asked about before
    // it is replaced.
    openLibraryEntry (current < 0 ? 0 : (current + step + n) % n);
}
} // namespace kt
