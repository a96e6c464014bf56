#include "EditorFixture.h"
#include "ui/editor/EditorScaling.h"

namespace kt
{
using test::EditorFixture;

namespace
{
bool virtualScreen()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return display != nullptr && display->userArea.getWidth() == 1366 && display->userArea.getHeight() == 740
           && juce::Desktop::getInstance().getDisplays().displays.size() == 1;
}
} // namespace

TEST_F (EditorFixture, RealWindowOnTheLaptopScreenOpensAt1080By675)
{
    if (! virtualScreen())
        GTEST_SKIP() << "needs the suite's 1366 x 740 virtual screen";
    auto editor = makeEditor();
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_NE (editor->getPeer(), nullptr);
    EXPECT_EQ (editor->getWidth(), 1080);
    EXPECT_EQ (editor->getHeight(), 675);
    EXPECT_FLOAT_EQ (editor->getScale(), 0.75f);
    // The 16:10 window shows the whole design size, scaled.
    EXPECT_EQ (editor->getContent().getBounds().getWidth(), 1440);
    EXPECT_EQ (editor->getContent().getBounds().getHeight(), 900);
    editor->removeFromDesktop();
}

TEST_F (EditorFixture, StoredSettingsShapeTheFirstWindow)
{
    writeSettings (R"(<VALUE name="uiScale" val="0.6"/><VALUE name="fixedShape" val="1"/><VALUE name="uiZoom" val="0.8"/><VALUE name="frameRate" val="59"/><VALUE name="liveModulation" val="0"/><VALUE name="keyLayout" val="QWERTZ"/>)");
    auto editor = makeEditor();
    EXPECT_EQ (editor->getWidth(), 864);
    EXPECT_EQ (editor->getHeight(), 540);
    EXPECT_TRUE (editor->isFixedShape());
    EXPECT_FLOAT_EQ (editor->getZoom(), 0.8f);
    auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 576);
    EXPECT_EQ (limits->getMinimumHeight(), 360);
    EXPECT_EQ (limits->getMaximumWidth(), 7680);
    EXPECT_EQ (limits->getMaximumHeight(), 4320);
    EXPECT_DOUBLE_EQ (limits->getFixedAspectRatio(), 1.6);
    auto& content = editor->getContent();
    const test::ContentProbe parts (content);
    // Fixed shape at zoom 0.8: the content measures 1800 x 1125 and is scaled into the window.
    EXPECT_EQ (content.getWidth(), 1800);
    EXPECT_EQ (content.getHeight(), 1125);
    // The settings menu ticks what was restored.
    const auto restored = content.viewMenuInput();
    EXPECT_EQ (restored.frameRate, 30);
    EXPECT_FALSE (restored.liveModulation);
    EXPECT_EQ (restored.layoutChoice, ui::keys::Layout::qwertz);
    // ... and the parts that act on them follow.
    EXPECT_EQ (parts.canvas.fps, 30);
    EXPECT_FALSE (parts.canvas.liveModulation);
    EXPECT_EQ (parts.computerKeys.layout(), ui::keys::Layout::qwertz);
    ASSERT_TRUE (content.services().isFixedShape);
    EXPECT_TRUE (content.services().isFixedShape());
    // The plug-in has no full screen and no standalone tempo.
    EXPECT_FALSE (content.services().isFullScreen);
    EXPECT_FALSE (content.services().toggleFullScreen);
    EXPECT_FALSE (content.services().storeStandaloneBpm);
}

TEST_F (EditorFixture, WideWindowGetsMoreContentAndBars)
{
    auto editor = makeEditor();
    auto& content = editor->getContent();
    editor->setSize (2880, 900);
    EXPECT_EQ (content.getWidth(), 2340);
    EXPECT_EQ (content.getHeight(), 900);
    const auto onScreen = content.getBoundsInParent();
    EXPECT_EQ (onScreen, juce::Rectangle<int> (270, 0, 2340, 900));
    EXPECT_NEAR (editor->contentZoomForWindow(), 900.0f / 700.0f, 1.0e-5f);

    ASSERT_TRUE (content.services().setZoom);
    content.services().setZoom (1.1f);
    EXPECT_EQ (content.getWidth(), 2127);
    EXPECT_EQ (content.getHeight(), 818);
    content.services().setZoom (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (editor->getZoom(), 1.0f);
    content.services().setZoom (9.0f);
    EXPECT_FLOAT_EQ (content.services().getZoom(), 1.1f);
    ui::EditorSettings reread;
    EXPECT_EQ (reread.uiZoom(), std::optional<double> (1.1f));
}

TEST_F (EditorFixture, HooksWriteTheirKeys)
{
    auto editor = makeEditor();
    auto& content = editor->getContent();
    content.services().storeKeyLayout (ui::keys::Layout::azerty);
    content.services().storeFrameRate (30);
    content.services().storeLiveModulation (false);
    content.services().setWindowScale (3.0f); // held at 2.0, stored as asked
    EXPECT_FLOAT_EQ (content.services().getWindowScale(), 2.0f);
    EXPECT_EQ (editor->getHeight(), 1800);
    content.services().toggleFixedShape();
    EXPECT_TRUE (editor->isFixedShape());
    EXPECT_EQ (editor->getWidth(), 2880);
    EXPECT_DOUBLE_EQ (editor->getConstrainer()->getFixedAspectRatio(), 1.6);

    ui::EditorSettings reread;
    EXPECT_EQ (reread.file().getValue ("keyLayout"), "AZERTY");
    EXPECT_EQ (reread.frameRate(), 30);
    EXPECT_FALSE (reread.liveModulation());
    EXPECT_EQ (reread.file().getDoubleValue ("uiScale"), 3.0);
    EXPECT_TRUE (reread.fixedShape());
}

TEST_F (EditorFixture, TickMovesPeaksIntoFallingMeterBars)
{
    auto editor = makeEditor();
    auto& content = editor->getContent();
    const test::ContentProbe parts (content);
    const auto& m = parts.meters.readings;

    const struct
    {
        float peak;
        float bar;
    } steps[] = {
        { 1.0f, 1.0f },        // 0 dB fills the bar
        { 0.0f, 0.8f },        // silence: the bar falls by a fifth per tick
        { 0.0f, 0.64f },
        { 0.1f, 40.0f / 60.0f }, // -20 dB: above the falling bar
        { 0.001f, 0.8f * 40.0f / 60.0f }, // -60 dB counts as nothing
        { 4.0f, 1.0f },        // overs are held at the top
    };
    for (const auto& step : steps)
    {
        processor->meters().raisePeaks (step.peak, step.peak * 0.5f);
        editor->timerCallback();
        EXPECT_NEAR (m.left, step.bar, 1.0e-4f) << step.peak;
        EXPECT_EQ (processor->meters().peakLeft(), 0.0f); // read and reset in one exchange
        EXPECT_EQ (processor->meters().peakRight(), 0.0f);
    }

    processor->keyboardState().noteOn (1, 60, 0.8f);
    processor->keyboardState().noteOn (3, 64, 0.8f);
    editor->timerCallback();
    EXPECT_EQ (parts.seenHeldNotes, 2);
    processor->keyboardState().allNotesOff (0);
    editor->timerCallback();
    EXPECT_EQ (parts.seenHeldNotes, 0);
    EXPECT_EQ (m.voiceLimit, processor->currentPatch().patch.voice.mode != 0 ? 1 : processor->currentPatch().patch.voice.polyphony);
}

// Notes played on a MIDI keyboard reach the keyboard state from the tick (the audio thread leaves
// it alone): counted as held, shown on the on-screen keyboard, and gone once let go.
TEST_F (EditorFixture, TickShowsAndCountsTheNotesOfAMidiKeyboard)
{
    auto editor = makeEditor();
    const test::ContentProbe parts (editor->getContent());
    juce::AudioBuffer<float> audio (2, 256);
    const auto play = [&] (std::initializer_list<juce::MidiMessage> messages)
    {
        juce::MidiBuffer midi;
        for (const auto& m : messages)
            midi.addEvent (m, 0);
        processor->processBlock (audio, midi);
        editor->timerCallback();
    };
    play ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), juce::MidiMessage::noteOn (2, 64, (juce::uint8) 100) });
    EXPECT_EQ (parts.seenHeldNotes, 2);
    EXPECT_TRUE (processor->keyboardState().isNoteOn (2, 64));
    play ({ juce::MidiMessage::noteOff (1, 60), juce::MidiMessage::noteOff (2, 64) });
    EXPECT_EQ (parts.seenHeldNotes, 0);
    EXPECT_FALSE (processor->keyboardState().isNoteOnForChannels (0xffff, 64));
}

TEST_F (EditorFixture, TickLetsComputerKeysGoBeforeCountingHeldNotes)
{
    auto editor = makeEditor();
    auto& content = editor->getContent();
    const test::ContentProbe parts (content);
    double t = 1000.0;
    parts.computerKeys.clock = [&t] { return t; };
    parts.computerKeys.isKeyDown = [] (int) { return false; };
    parts.computerKeys.setEnabled (true);
    ASSERT_TRUE (parts.computerKeys.keyPressed (juce::KeyPress ('A', {}, 'a')));
    const int note = parts.computerKeys.baseNote();
    ASSERT_TRUE (processor->keyboardState().isNoteOnForChannels (0xffff, note));

    editor->timerCallback(); // the key is first seen up: its note still plays
    EXPECT_EQ (parts.seenHeldNotes, 1);
    t += ui::ComputerKeyboard::releaseMs + 1.0;
    editor->timerCallback(); // up long enough: let go, and not counted in the same tick
    EXPECT_FALSE (processor->keyboardState().isNoteOnForChannels (0xffff, note));
    EXPECT_EQ (parts.seenHeldNotes, 0);
}

TEST_F (EditorFixture, TickFollowsTheUndoStack)
{
    auto editor = makeEditor();
    auto& content = editor->getContent();
    const test::ContentProbe parts (content);
    editor->timerCallback();
    EXPECT_FALSE (parts.undoButton.isEnabled());
    EXPECT_FALSE (parts.redoButton.isEnabled());
    EXPECT_FALSE (parts.historyButton.isEnabled());
    processor->pushUndo();
    editor->timerCallback();
    EXPECT_TRUE (parts.undoButton.isEnabled());
    ASSERT_TRUE (processor->undo());
    editor->timerCallback();
    EXPECT_TRUE (parts.redoButton.isEnabled());

    const int before = parts.seenLiveEdits;
    processor->storeNodePositions ({ { processor->currentPatch().patch.modules[0].id, { 10.0f, 10.0f } } });
    editor->timerCallback();
    EXPECT_EQ (parts.seenLiveEdits, processor->liveEditCount());
    EXPECT_NE (parts.seenLiveEdits, before);
}
} // namespace kt

namespace kt
{
namespace
{
// Whether two images are the same size and the same in every pixel.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                return false;
    return true;
}
} // namespace

// What an instrument makes ahead of its first editor (the search the assistant strip needs) may
// still be in the making when the editor opens, or made long before: the editor shows what an
// editor that made it itself shows. Compared once the search model's loading (which the editor
// starts, and which may end before or after the first paint) has ended and a few ticks have shown it.
TEST (EditorFirstFrame, IsTheSameWhetherTheSearchWasMadeAheadOrByTheEditor)
{
    test::TempHome home;
    test::TempConfigHome config { home.folder.getChildFile ("config") };
    enum class Search { byTheEditor, stillInTheMaking, madeAhead };
    const auto firstFrame = [] (Search search) {
        auto processor = std::make_unique<MarlinProcessor>();
        if (search != Search::byTheEditor)
            processor->startSearchInBackground();
        if (search == Search::madeAhead)
            for (int i = 0; i < 1000 && ! processor->hasSearchService(); ++i)
                juce::Thread::sleep (10);
        auto editor = std::make_unique<MarlinEditor> (*processor);
        for (int i = 0; i < 1000 && processor->searchService()->getState() == SearchService::loading; ++i)
            juce::Thread::sleep (10);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
        const auto frame = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        editor.reset();
        processor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return frame;
    };
    const auto reference = firstFrame (Search::byTheEditor);
    ASSERT_FALSE (reference.isNull());
    for (const auto search : { Search::stillInTheMaking, Search::madeAhead })
        EXPECT_TRUE (samePixels (firstFrame (search), reference)) << (int) search;
}
} // namespace kt
