#include "ui/editor/Content.h"

#include "plugin/PatchLibrary.h"
#include "plugin/MarlinProcessor.h"
#include "ui/editor/PatchFolder.h"
#include "ui/look/Palette.h"
#include "ui/look/Typefaces.h"

namespace kt
{
namespace ui
{
EmptyPanel::EmptyPanel (const juce::String& name)
{
    setName (name);
    setComponentID (name);
}
} // namespace ui

namespace
{
void nameButton (juce::TextButton& button, const juce::String& name, const juce::String& icon)
{
    button.setName (name);
    button.setComponentID (name);
    button.getProperties().set ("icon", icon);
    button.setWantsKeyboardFocus (false);
}
} // namespace

MarlinEditor::Content::Content (MarlinProcessor& p)
    : processor (p), keyboard (p.keyboardState(), juce::MidiKeyboardComponent::horizontalKeyboard)
{
    nameButton (openButton, "openButton", "open");
    nameButton (saveButton, "saveButton", "save");
    nameButton (folderButton, "folderButton", "folder");
    nameButton (undoButton, "undoButton", "undo");
    nameButton (redoButton, "redoButton", "redo");
    nameButton (historyButton, "historyButton", "history");
    nameButton (settingsButton, "settingsButton", "settings");
    nameButton (stopButton, "stopButton", "stop");
    meters.setTitle ("Master level");
    meters.setTooltip ("Output level of the whole patch: the MASTER module's Level, before the safety limiter. "
                       "Drag, or turn the wheel; double-click: 0 dB.");
    directionCard.setVisible (false);
    for (int slot = 0; slot < 8; ++slot)
        macroKnobs.push_back (std::make_unique<ui::EmptyPanel> ("macroKnob" + juce::String (slot)));
    keyboard.setName ("keyboard");
    keyboard.setComponentID ("keyboard");

    addChildren();

    folderButton.onClick = [this] { openPatchFolder(); };
    undoButton.onClick = [this] { processor.undo(); };
    redoButton.onClick = [this] { processor.redo(); };
    setTooltips();

    keyboard.setAvailableRange (0, 127);
    keyboard.setLowestVisibleKey (24);
    keyboard.setOctaveForMiddleC (4);
    keyboard.setBlackNoteLengthProportion (0.6f);
    keyboard.clearKeyMappings();
    keyboard.setWantsKeyboardFocus (false);
    addAndMakeVisible (playingBar);

    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    setOpaque (true);
    processor.addChangeListener (this);
    refreshButtons();
}

MarlinEditor::Content::~Content()
{
    processor.removeChangeListener (this);
}

void MarlinEditor::Content::addChildren()
{
    // Stacking order, lowest first.
    addAndMakeVisible (brand);
    brand.setInterceptsMouseClicks (false, false);
    for (auto* button : { &openButton, &saveButton, &folderButton, &undoButton, &redoButton, &historyButton, &settingsButton })
        addAndMakeVisible (button);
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
    macrosCaption.setInterceptsMouseClicks (false, false);
    for (auto& knob : macroKnobs)
        addChildComponent (*knob);
    addChildComponent (keyboard);
    keyboard.setVisible (processor.viewSettings().showPiano());
}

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

void MarlinEditor::Content::mouseDoubleClick (const juce::MouseEvent& e)
{
    // A double-click on empty top-bar space leaves full screen; only the standalone window fills
    // these hooks.
    if (e.eventComponent == this && e.y <= 55 && isFullScreen && isFullScreen() && toggleFullScreen)
        toggleFullScreen();
}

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

ui::ContentLayoutInput MarlinEditor::Content::layoutInput() const
{
    ui::ContentLayoutInput in;
    in.width = getWidth();
    in.height = getHeight();
    in.showPiano = processor.viewSettings().showPiano();
    in.showLeftPanel = processor.viewSettings().showLeftPanel();
    in.showModules = processor.viewSettings().showModules();
    in.tempoVisible = tempoBox.isVisible() && tempoBox.getParentComponent() == this;
    in.cardVisible = directionCard.isVisible();
    in.addKnobVisible = false;
    for (const auto& knob : macroKnobs)
        in.usedMacroKnobs += knob->isVisible() ? 1 : 0;
    return in;
}

void MarlinEditor::Content::resized()
{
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

    keyboard.setVisible (processor.viewSettings().showPiano());
    if (processor.viewSettings().showPiano())
    {
        keyboard.setBounds (layout.keyboard);
        if (keyboard.getKeyWidth() != layout.keyWidth)
            keyboard.setKeyWidth (layout.keyWidth);
    }
    playingBar.setBounds (layout.playingBar);

    assistantPanel.setVisible (processor.viewSettings().showLeftPanel());
    inspector.setVisible (processor.viewSettings().showLeftPanel());
    moduleBrowser.setVisible (processor.viewSettings().showModules());
    const auto foldTab = [] (ui::EmptyPanel& tab, bool shown, const juce::String& what) {
        tab.setTooltip ((shown ? "Hide " : "Show ") + what);
        tab.repaint();
    };
    foldTab (leftFoldTab, processor.viewSettings().showLeftPanel(), "the assistant and the description");
    foldTab (modulesFoldTab, processor.viewSettings().showModules(), "the modules");
    assistantPanel.setBounds (layout.assistantPanel);
    inspector.setBounds (layout.inspector);
    leftFoldTab.setBounds (layout.leftFoldTab);
    moduleBrowser.setBounds (layout.moduleBrowser);
    modulesFoldTab.setBounds (layout.modulesFoldTab);
    canvas.setBounds (layout.canvas);
    if (directionCard.isVisible())
    {
        directionCard.setBounds (layout.directionCard);
        directionCard.toFront (false);
    }
    leftFoldTab.toFront (false);
    modulesFoldTab.toFront (false);

    macrosCaption.setBounds (layout.macrosCaption);
    size_t used = 0;
    for (auto& knob : macroKnobs)
        if (knob->isVisible() && used < layout.usedKnobs.size())
            knob->setBounds (layout.usedKnobs[used++]);
}

void MarlinEditor::Content::paint (juce::Graphics& g)
{
    g.fillAll (ui::palette::window);
    g.setColour (ui::palette::outline);
    for (const int y : layout.lineYs)
        g.fillRect (0, y, getWidth(), 1);
    g.fillRect (dividerBounds);
    if (assistantPanel.isVisible() && ! layout.leftCard.isEmpty())
    {
        const auto card = layout.leftCard.toFloat();
        g.setColour (ui::palette::panel);
        g.fillRoundedRectangle (card, 4.0f);
        g.setColour (juce::Colour (0xff232323));
        g.drawRoundedRectangle (card.reduced (0.5f), 4.0f, 1.0f);
    }
}

bool MarlinEditor::Content::isInterestedInFileDrag (const juce::StringArray& files)
{
    return files.size() == 1 && files[0].endsWithIgnoreCase (".json");
}

void MarlinEditor::Content::filesDropped (const juce::StringArray& files, int, int)
{
    if (! files.isEmpty())
        processor.openPatchFile (files[0]);
}

void MarlinEditor::Content::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The view flags and stacks may have moved: lay out and refresh what follows them.
    refreshButtons();
    resized();
    repaint();
}

void MarlinEditor::Content::openPatchFolder()
{
    const auto folder = userPatchFolder();
    (void) folder.createDirectory();
    if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
        ui::openInFileManager (folder, folderOpener);
}

void MarlinEditor::Content::refreshButtons()
{
    undoButton.setEnabled (! processor.history().undoSteps().empty());
    redoButton.setEnabled (! processor.history().redoSteps().empty());
    historyButton.setEnabled (processor.patchOrigin().file.isNotEmpty());
}
} // namespace kt
