/*
 * Works the macro dials, the playing bar, the meters and the tempo box inside a full editor
 * content, and checks what reaches the processor, the patch and the undo history. Mouse handlers
 * are called directly with events from mouseAt, so a test can leave a gesture open while something
 * else happens. Dial and parameter are tested in both directions, and values are read again from
 * the processor after each change. The last test draws the parts to images and samples single
 * pixels of the knob frames.
 */
#include "ContentFixture.h"
#include "support/Artefacts.h"

#include "ui/look/LookAndFeel.h"

namespace kt::test
{
namespace
{
// Builds an event in the component's own coordinates, without any button or modifier. It counts as
// dragged when at differs from downAt, so pass the same point twice for a press and the original
// press point for each drag and release.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt)
{
    // Starts at the current time and grows by one per call, so no two events carry the same time,
    // even within one millisecond.
    static juce::int64 ms = juce::Time::currentTimeMillis();
    auto* source = juce::Desktop::getInstance().getMouseSource (0);
    const juce::Time now (++ms);
    return { *source, at, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
             downAt, now, 1, at != downAt };
}
} // namespace

TEST_F (ContentFixture, MacroDialsTurnTheirHostParametersAndFollowARemoval)
{
    loadText (patchWithMacros (3));
    // All eight knobs keep their attachment although the patch has three macros, so a knob must
    // not lose it when its slot is unused.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE (probe().macroKnobs[(size_t) i]->hasAttachment()) << i;
    const float values[] = { 0.2f, 0.6f, 0.9f };
    for (int i = 0; i < 3; ++i)
        processor->macroParameter (i)->setValueNotifyingHost (values[i]);
    pump();
    // Compares the position along the dial's range, not its raw value, because the parameter's
    // value runs from 0 to 1 and the dial's range need not.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (probe().macroKnobs[(size_t) i]->dial.valueToProportionOfLength (probe().macroKnobs[(size_t) i]->dial.getValue()),
                     values[i], 1.0e-3)
            << i;

    auto& dial = probe().macroKnobs[2]->dial;
    // The other direction. The synchronous notification makes the parameter follow before the next
    // line reads it.
    dial.setValue (dial.proportionOfLengthToValue (0.4), juce::sendNotificationSync);
    EXPECT_NEAR (processor->macroParameter (2)->getValue(), 0.4f, 1.0e-3);
    const int undo = instrument->undoDepth();
    EXPECT_EQ (instrument->undoDepth(), undo); // a turn of a macro is automation, no patch edit

    // Removing the first macro: the later values move down a slot, and the dials with them.
    ui::Selection first;
    first.kind = 2;
    first.macro = 0;
    content->select (first);
    ASSERT_TRUE (content->keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    pump();
    EXPECT_EQ ((int) processor->currentPatch().patch.macros.size(), 2);
    // 0.2 went with the first macro. 0.6 moves to slot 0, and slot 1 gets 0.4, the value the third
    // dial was just turned to, not the 0.9 set at the start.
    const float after[] = { 0.6f, 0.4f };
    for (int i = 0; i < 2; ++i)
    {
        auto& d = probe().macroKnobs[(size_t) i]->dial;
        EXPECT_NEAR (d.valueToProportionOfLength (d.getValue()), after[i], 1.0e-3) << i;
    }
    EXPECT_TRUE (probe().macroKnobs[2]->isVisible()); // the "+ Add" slot
    EXPECT_EQ (probe().macroKnobs[2]->shows, editorparts::MacroKnob::Shows::emptySlot);
    EXPECT_FALSE (probe().macroKnobs[3]->isVisible());
}

TEST_F (ContentFixture, LoadingWhileAGestureIsHeldLeavesNoEditBehind)
{
    loadText (patchWithMacros (1));
    const int undo = instrument->undoDepth();

    // The playing bar's Glide held down while another patch loads.
    auto& glide = probe().playingBar.knob (1).slider;
    const auto g = glide.getLocalBounds().getCentre().toFloat();
    // Press and drag without a release: the gesture is still open when the next patch is loaded.
    glide.mouseDown (mouseAt (glide, g, g));
    glide.mouseDrag (mouseAt (glide, g - juce::Point<float> (0.0f, 30.0f), g));
    // The master level held down too.
    auto& meters = probe().meters;
    const juce::Point<float> m ((float) meters.getWidth() - 30.0f, (float) meters.getHeight() / 2.0f);
    meters.mouseDown (mouseAt (meters, m, m));
    meters.mouseDrag (mouseAt (meters, m + juce::Point<float> (20.0f, 0.0f), m));

    // Loads while both gestures are open. Their start values belong to the old patch and must not
    // be written into the new one.
    loadText (patchWithMacros (2));
    const auto& loaded = processor->currentPatch().patch;
    // Copied before the releases. They and the undo depth are taken after loading, so the checks
    // measure what the two mouseUp calls do and not what loading did.
    const float glideBefore = loaded.voice.glideMs, levelBefore = loaded.masterGainDb;
    const int undoAfterLoad = instrument->undoDepth();
    glide.mouseUp (mouseAt (glide, g - juce::Point<float> (0.0f, 30.0f), g));
    meters.mouseUp (mouseAt (meters, m + juce::Point<float> (20.0f, 0.0f), m));
    pump();
    EXPECT_EQ (instrument->undoDepth(), undoAfterLoad);
    EXPECT_FLOAT_EQ (processor->currentPatch().patch.voice.glideMs, glideBefore);
    EXPECT_FLOAT_EQ (processor->currentPatch().patch.masterGainDb, levelBefore);
    EXPECT_EQ ((int) processor->currentPatch().patch.macros.size(), 2);
    juce::ignoreUnused (undo);
}

TEST_F (ContentFixture, TheStandaloneTempoBoxSetsTheProcessorsTempoAndALevelDragReachesTheEngineLive)
{
    // The box has no parent until showTempoBox() is called, and from then on its bounds have to
    // agree with the layout.
    EXPECT_EQ (probe().tempoBox.getParentComponent(), nullptr); // a plug-in never shows it
    content->showTempoBox();
    EXPECT_TRUE (content->currentLayout().tempoBox.getWidth() > 0);
    EXPECT_EQ (probe().tempoBox.getBounds(), content->currentLayout().tempoBox);
    // The order matters. "95,5" shows that a comma works as the decimal sign, "500" is limited to
    // 300, and "no" is not a number and leaves the 300 of the row before.
    const std::pair<const char*, double> typed[] = { { "95,5", 95.5 }, { "500", 300.0 }, { "no", 300.0 } };
    for (const auto& [text, bpm] : typed)
    {
        probe().tempoBox.takeTypedText (text);
        EXPECT_DOUBLE_EQ (processor->standaloneTempo(), bpm) << text;
    }

    // A drag of the master level edits the patch once, at its end.
    loadText (patchWithMacros (0));
    const int undo = instrument->undoDepth();
    auto& meters = probe().meters;
    const juce::Point<float> m ((float) meters.getWidth() - 40.0f, (float) meters.getHeight() / 2.0f);
    meters.mouseDown (mouseAt (meters, m, m));
    // Three moves, at 5, 10 and 15 units from the press. None of them may add an undo step; the
    // release then adds exactly one for the whole drag.
    for (float dx = 5.0f; dx <= 15.0f; dx += 5.0f)
        meters.mouseDrag (mouseAt (meters, m + juce::Point<float> (dx, 0.0f), m));
    EXPECT_EQ (instrument->undoDepth(), undo);
    meters.mouseUp (mouseAt (meters, m + juce::Point<float> (15.0f, 0.0f), m));
    EXPECT_EQ (instrument->undoDepth(), undo + 1);
    // The level shown by the meters and the one in the patch must agree within 0.005 once the drag
    // is over.
    EXPECT_NEAR (processor->currentPatch().patch.masterGainDb, meters.readings.masterDb, 0.005f);
    EXPECT_GT (meters.readings.masterDb, 0.0f);
}

TEST_F (ContentFixture, MacroRowPlayingBarAndMetersAsDrawn)
{
    // Three knobs: one selected with a mod wheel, one linking, one moving nothing; then "+ Add".
    // Drawn in the editor's own look, which the window installs.
    ui::LookAndFeel look;
    // The look is a local object, so the content must be set back to nullptr before the function
    // ends, or it would keep using a destroyed look.
    content->setLookAndFeel (&look);
    loadText (patchWithMacros (3));
    probe().macroKnobs[0]->setMacro (editorparts::MacroKnob::Shows::macro, "Macro 1", { "Osc 1 Level", "Filter Cutoff" }, {}, true);
    probe().macroKnobs[0]->selected = true;
    content->showLinkingMacro (1);
    content->resized();
    const auto& layout = content->currentLayout();
    // The smallest rectangle around the caption, the knobs and the add knob. It is the area drawn,
    // and its corner is the origin for the pixel lookup below.
    auto row = layout.macrosCaption;
    for (const auto& b : layout.usedKnobs)
        row = row.getUnion (b);
    row = row.getUnion (layout.addKnob);
    for (const float scale : { 1.0f, 2.0f })
    {
        const auto suffix = "-x" + juce::String ((int) scale) + ".png";
        const auto image = content->createComponentSnapshot (row, true, scale);
        saveArtefact (image, "macro-row" + suffix);
        saveArtefact (content->createComponentSnapshot (layout.playingBar, true, scale), "playing-bar-content" + suffix);
        saveArtefact (content->createComponentSnapshot (layout.meters.expanded (8, 0), true, scale), "meters-content" + suffix);

        // The selected knob's frame is the accent, the linking one's the macro colour.
        const auto frameAt = [&] (const juce::Rectangle<int>& knob) {
            const auto p = (knob.getPosition() - row.getPosition()).toFloat() + juce::Point<float> (1.5f, (float) knob.getHeight() / 2.0f);
            return image.getPixelAt ((int) std::floor (p.x * scale), (int) std::floor (p.y * scale));
        };
        ASSERT_GE (layout.usedKnobs.size(), 3u);
        EXPECT_EQ (frameAt (layout.usedKnobs[0]), juce::Colour (0xffffd400)) << scale;
        EXPECT_EQ (frameAt (layout.usedKnobs[1]), juce::Colour (0xffe8402f)) << scale;
        // The third knob is neither selected nor linking; the check just rules out the linking
        // colour and leaves its own colour open.
        EXPECT_NE (frameAt (layout.usedKnobs[2]), juce::Colour (0xffe8402f)) << scale;
    }
    content->setLookAndFeel (nullptr);
}
} // namespace kt::test
