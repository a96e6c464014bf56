#pragma once

#include "ui/editor/ContentLayout.h"
#include "ui/editor/KeyLayout.h"
#include "ui/editor/MarlinEditor.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kt
{
namespace ui
{
// Stands in for a panel or widget whose own class has not joined the editor yet: it keeps the
// child's name, place, stacking order and tooltip, and draws nothing.
class EmptyPanel : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit EmptyPanel (const juce::String& name);
};
} // namespace ui

// The whole visible surface of the editor: every panel and widget as a member, laid out in
// logical units (Content::resized), painted between them (Content::paint) and wired to the
// processor. Message thread only.
class MarlinEditor::Content : public juce::Component,
                              public juce::DragAndDropContainer,
                              public juce::FileDragAndDropTarget,
                              public juce::ChangeListener
{
public:
    explicit Content (MarlinProcessor& processor);
    ~Content() override;

    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // What the layout depends on now: the size, the processor's view flags and the panels.
    ui::ContentLayoutInput layoutInput() const;
    const ui::ContentLayout& currentLayout() const { return layout; }

    // The folder button: creates the user patch folder when missing and opens it in the file
    // manager; nothing happens when it cannot be made.
    void openPatchFolder();

    // Undo and redo follow the processor's stacks, history a patch that comes from a file.
    void refreshButtons();

    // Live values for the meters, brought by the editor's tick.
    struct MeterReadings
    {
        float left = 0.0f, right = 0.0f; // bar heights 0..1
        float load = 0.0f;               // smoothed processor load 0..1
        int voices = 0, voiceLimit = 1;
        float masterDb = 0.0f;
    };

    MarlinProcessor& processor;
    int seenLiveEdits = -1;

    ui::EmptyPanel brand { "brand" }, patchSelector { "patchSelector" };
    juce::TextButton openButton, saveButton, folderButton, undoButton, redoButton, historyButton, settingsButton,
        stopButton;

    // Services only the editor can give; it fills them once, right after building the content.
    std::function<void (bool)> storeLiveModulation;
    std::function<void (std::optional<ui::keys::Layout>)> storeKeyLayout;
    std::optional<ui::keys::Layout> keyLayoutChoice;
    std::function<void (double)> storeStandaloneBpm;
    bool liveModulation = true;
    std::function<float()> getWindowScale;
    std::function<void (float)> setWindowScale;
    std::function<float()> getZoom;
    std::function<float()> getZoomLimit;
    std::function<void (float)> setZoom;
    std::function<void (int)> storeFrameRate;
    int frameRate = 60;
    std::function<bool()> isFullScreen;
    std::function<bool()> isFixedShape;
    std::function<void()> toggleFixedShape;
    std::function<void()> toggleFullScreen;

    juce::Rectangle<int> dividerBounds;
    ui::EmptyPanel statusTags { "statusTags" }, tempoBox { "tempoBox" }, meters { "meters" };
    ui::EmptyPanel assistantPanel { "assistantPanel" }, canvas { "canvas" }, directionCard { "directionCard" };
    int seenHeldNotes = 0;
    ui::EmptyPanel inspector { "inspector" }, moduleBrowser { "moduleBrowser" };
    ui::EmptyPanel leftFoldTab { "leftFoldTab" }, modulesFoldTab { "modulesFoldTab" };
    ui::EmptyPanel macrosCaption { "macrosCaption" }, playingBar { "playingBar" };
    std::vector<std::unique_ptr<ui::EmptyPanel>> macroKnobs;
    juce::MidiKeyboardComponent keyboard;
    MeterReadings meterReadings;

private:
    void addChildren();
    void setTooltips();

    ui::ContentLayout layout;
    juce::ChildProcess folderOpener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
};
} // namespace kt
