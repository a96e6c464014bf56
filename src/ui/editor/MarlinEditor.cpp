#include "ui/editor/MarlinEditor.h"

#include "plugin/MarlinProcessor.h"
#include "ui/editor/Content.h"
#include "ui/editor/EditorScaling.h"
#include "ui/look/Palette.h"

#include <cmath>

namespace kt
{

MarlinEditor::MarlinEditor (MarlinProcessor& p) : juce::AudioProcessorEditor (p), processor (p)
{
    setLookAndFeel (&lookAndFeel);
    content = std::make_unique<Content> (p);
    content->setSize (ui::scaling::designWidth, ui::scaling::designHeight);
    addAndMakeVisible (*content);

    refreshSettingsTooltip();

    setResizable (true, true);
    setResizeLimits (576, 360, 7680, 4320);

    scale = ui::scaling::firstWindowScale (settings.uiScale(), userAreas());
    fixedShape = settings.fixedShape();
    if (const auto stored = settings.uiZoom())
        zoom = ui::scaling::sanitiseZoom (*stored);
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio (fixedShape ? 1.6 : 0.0);
    setSize (juce::roundToInt (1440.0f * scale), juce::roundToInt (900.0f * scale));

    // What the content asks of the window and the settings file.
    auto& services = content->services();
    services.isFixedShape = [this] { return fixedShape; };
    services.toggleFixedShape = [this] { toggleFixedShape(); };

    content->keyLayoutChoice = settings.keyLayout();
    content->setKeyLayout (content->keyLayoutChoice.value_or (ui::keys::detectKeyboardLayout()));
    services.storeKeyLayout = [this] (std::optional<ui::keys::Layout> layout) {
        settings.write ("keyLayout", ui::EditorSettings::keyLayoutText (layout));
    };
    services.getZoom = [this] { return zoom; };
    services.getZoomLimit = [this] { return contentZoomForWindow(); };
    services.setZoom = [this] (float z) { setZoom (z); };

    content->frameRate = settings.frameRate();
    content->canvas.setFrameRate (content->frameRate);
    services.storeFrameRate = [this] (int rate) { settings.write ("frameRate", rate); };

    content->liveModulation = settings.liveModulation();
    content->canvas.liveModulation = content->liveModulation;
    content->canvas.repaint();
    services.storeLiveModulation = [this] (bool on) { settings.write ("liveModulation", on); };
    services.getWindowScale = [this] { return scale; };
    services.setWindowScale = [this] (float s) { setWindowScale (s); };
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
    {
        // Only the standalone window has a tempo of its own and a full screen to leave.
        services.storeStandaloneBpm = [this] (double bpm) { settings.write ("standaloneBpm", bpm); };
        // The application keeps no tempo of its own between runs: the settings file does.
        if (const auto bpm = settings.standaloneBpm())
            processor.setStandaloneTempo (*bpm);
        content->showTempoBox();
        services.isFullScreen = [this] {
            auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent());
            return window != nullptr && juce::Desktop::getInstance().getKioskModeComponent() == window;
        };
        services.toggleFullScreen = [this] {
            if (auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent()))
            {
                auto& desktop = juce::Desktop::getInstance();
                desktop.setKioskModeComponent (desktop.getKioskModeComponent() == window ? nullptr : window, false);
            }
        };
    }

    startTimer (tickMs);
}

MarlinEditor::~MarlinEditor()
{
    stopTimer();
    // A pop-up menu of this editor (settings, patch menu, a macro's) would stay on screen over
    // the host after the editor's window is gone. The framework closes menus only all at once.
    juce::PopupMenu::dismissAllActiveMenus();
    standaloneFrame.reset();
    setLookAndFeel (nullptr);
}

bool MarlinEditor::fitsUserArea (float s, int designW, int designH, int areaWidth, int areaHeight)
{
    return ui::scaling::fitsUserArea (s, designW, designH, areaWidth, areaHeight);
}

std::vector<juce::Rectangle<int>> MarlinEditor::userAreas()
{
    std::vector<juce::Rectangle<int>> areas;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        areas.push_back (display.userArea);
    return areas;
}

void MarlinEditor::parentHierarchyChanged()
{
    // Only the standalone application puts the editor in a window of the framework's to decorate;
    // the window is looked for once the framework has finished placing the editor in it.
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MarlinEditor> (this)] {
        if (safe == nullptr || safe->standaloneFrame != nullptr)
            return;
        if (auto* window = ui::StandaloneFrame::windowAbove (*safe))
            safe->standaloneFrame = std::make_unique<ui::StandaloneFrame> (*window, safe->lookAndFeel);
    });
}

bool MarlinEditor::keyPressed (const juce::KeyPress& key)
{
    // The standalone's window is ours: a key nothing here uses goes nowhere else.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        return false;
    return hostKeys.pass (*this, key);
}

bool MarlinEditor::keyStateChanged (bool isKeyDown)
{
    if (! isKeyDown)
        hostKeys.releaseUpKeys();
    return false;
}

void MarlinEditor::paint (juce::Graphics& g)
{
    g.fillAll (ui::palette::window);
}

float MarlinEditor::contentZoomForWindow() const
{
    return ui::scaling::contentZoomLimit (fixedShape, (float) getWidth(), (float) getHeight());
}

void MarlinEditor::resized()
{
    if (content == nullptr)
        return;
    const auto placement = ui::scaling::placeContent (fixedShape, zoom, (float) getWidth(), (float) getHeight());
    content->setBounds (content->getX(), content->getY(), juce::roundToInt (placement.logicalWidth),
                        juce::roundToInt (placement.logicalHeight));
    content->setTransform (placement.transform());
}

void MarlinEditor::setZoom (float requested)
{
    zoom = ui::scaling::sanitiseZoom (requested);
    resized();
    settings.write ("uiZoom", zoom);
}

void MarlinEditor::setWindowScale (float requested)
{
    float logicalWidth = fixedShape ? 1440.0f : (float) content->getWidth() * juce::jmin (contentZoomForWindow(), zoom);
    scale = juce::jlimit (ui::scaling::minScale, ui::scaling::maxScale, requested);
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
    {
        const auto area = display->userArea;
        if (! fixedShape && area.getWidth() > 0 && area.getHeight() > 0)
            logicalWidth = juce::jmin (logicalWidth, juce::jmax (((float) area.getWidth() - 8.0f) / scale, 1440.0f));
    }
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent()))
        if (juce::Desktop::getInstance().getKioskModeComponent() == window)
            juce::Desktop::getInstance().setKioskModeComponent (nullptr);
    setSize (juce::roundToInt (scale * logicalWidth), juce::roundToInt (900.0f * scale));
    settings.write ("uiScale", requested);
}

void MarlinEditor::toggleFixedShape()
{
    fixedShape = ! fixedShape;
    settings.write ("fixedShape", fixedShape);
    if (auto* constrainer = getConstrainer())
        constrainer->setFixedAspectRatio (fixedShape ? 1.6 : 0.0);
    if (fixedShape)
        setSize (juce::roundToInt (1440.0f * scale), juce::roundToInt (900.0f * scale));
    else
        resized();
}

void MarlinEditor::refreshSettingsTooltip()
{
    // No newer version is known to the editor yet.
    content->settingsButton.setTooltip ("Settings: display, computer keys");
    content->resized();
}

void MarlinEditor::timerCallback()
{
    auto& c = *content;
    // A key change the content used (a note key held) is not passed up to the editor, so a key
    // handed to the host that came up meanwhile is released from here.
    hostKeys.releaseUpKeys();

    // Computer keys seen up long enough let their notes go first, so that the count below holds
    // only the notes still played.
    c.computerKeys.releaseUpKeys();

    // Starting to play puts an open change card out of the way; notes played on a MIDI keyboard
    // count too.
    processor.showIncomingNotes();
    int held = 0;
    for (int note = 0; note < 128; ++note)
        held += processor.keyboardState().isNoteOnForChannels (0xffff, note) ? 1 : 0;
    if (held > c.seenHeldNotes && c.directionCard.isVisible() && ! c.directionCard.folded)
        c.foldChangeCard (true);
    c.seenHeldNotes = held;

    auto& m = c.meters.readings;
    c.meters.takePeaks (processor.meters().takePeakLeft(), processor.meters().takePeakRight());
    const float load = juce::jlimit (0.0f, 1.0f, (float) processor.cpuLoad());
    m.load = 0.8f * m.load + 0.2f * load;
    m.voices = processor.meters().activeVoices();
    const auto& voice = processor.currentPatch().patch.voice;
    m.voiceLimit = voice.mode != 0 ? 1 : voice.polyphony;
    if (! c.meters.dragging && ! c.meters.commitTimerRunning())
        m.masterDb = processor.currentPatch().patch.masterGainDb;
    c.meters.repaint();

    c.assistantPanel.rebuildChips();
    c.followSearchCard();
    c.refreshButtons();

    // A change card goes stale once the patch is edited by other means than its own steps.
    if (c.directionCard.isVisible() && ! c.directionCard.stale && processor.lastCommand().serial == c.seenCommandNumber
        && (processor.liveEditCount() != c.cardLiveEdits || (int64_t) processor.history().undoSteps().size() != c.cardUndoDepth))
    {
        c.directionCard.markChangedSince();
        c.resized();
    }

    if (processor.liveEditCount() != c.seenLiveEdits)
    {
        c.seenLiveEdits = processor.liveEditCount();
        c.canvas.repaint();
        c.inspector.refresh();
        c.patchSelectorText();
    }
    c.showStatus();
}
} // namespace kt
