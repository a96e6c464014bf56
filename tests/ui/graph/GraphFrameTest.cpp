/*
 * Runs the canvas's frame work by hand and checks when a frame happens, what it changes and which
 * areas it repaints. The clock is a plain number and repaints go into a list, so a test sets the
 * time, calls a vertical blank, the timer or a poll, and then reads the result. Blanks and the
 * timer decide whether a frame is due, while polling moves the zoom, reads live values, adjusts
 * the layout and drains played notes. A test has to empty the repaint list before the step it
 * measures, since the list keeps growing.
 */
#include "GraphTestSupport.h"

#include <cmath>
#include <thread>

namespace kt::test
{
namespace
{
struct FrameTest : GraphFixture
{
    // Starting well above zero lets a test set lastFrameTime to 0 and have the next blank due at
    // any frame rate.
    double t = 100.0;
    std::vector<juce::Rectangle<int>> repaints;

    void SetUp() override
    {
        GraphFixture::SetUp();
        // The clock reads t through the fixture, so a test moves time simply by changing t.
        canvas->clock = [this] { return t; };
        canvas->onRepaint = [this] (juce::Rectangle<int> area) { repaints.push_back (area); };
    }

    // Vertical blanks every `period` seconds; which of them ran a frame.
    std::vector<bool> vblanks (int count, double period)
    {
        std::vector<bool> ran;
        for (int i = 0; i < count; ++i)
        {
            // A frame shows itself by storing a new time. Two blanks at the same t could not be
            // told apart, so the period must not be zero.
            const double before = canvas->lastFrameTime;
            canvas->onVBlank();
            ran.push_back (canvas->lastFrameTime != before);
            t += period;
        }
        return ran;
    }
};

TEST_F (FrameTest, FrameRateLimiter)
{
    struct Case
    {
        const char* what;
        int fps;
        double paintCost;
        std::vector<bool> ran;
    };
    // The gap is the longer of the frame period and twice the paint time. At 30 fps a blank after
    // 32 ms runs although the period is 33.3 ms, so slightly early blanks count. With 10 ms paints
    // the gap is 20 ms: 16 is too soon, 32 is enough. With 20 ms paints it is 40 ms, first reached
    // at 48.
    const Case cases[] = {
        { "30 fps on a 16 ms display: every second blank", 30, 0.0, { true, false, true, false, true, false } },
        { "60 fps: every blank", 60, 0.0, { true, true, true, true, true, true } },
        { "60 fps with 10 ms paints: twice the paint time rules", 60, 0.010, { true, false, true, false, true, false } },
        { "30 fps with 20 ms paints", 30, 0.020, { true, false, false, true, false, false } },
    };
    for (const auto& c : cases)
    {
        canvas->fps = c.fps;
        canvas->paintCost = c.paintCost;
        // Time runs on from the previous case, so the last frame is reset to make the first blank
        // due.
        canvas->lastFrameTime = 0.0;
        EXPECT_EQ (vblanks (6, 0.016), c.ran) << c.what;
    }
}

TEST_F (FrameTest, TimerStandsInWhenNoVerticalBlankComes)
{
    // Before any vertical blank the timer runs the frames.
    canvas->timerCallback();
    EXPECT_EQ (canvas->lastFrameTime, t);
    canvas->onVBlank();
    t += 0.05;
    const double last = canvas->lastFrameTime;
    canvas->timerCallback(); // a blank came 50 ms ago: the timer keeps out
    EXPECT_EQ (canvas->lastFrameTime, last);
    t += 0.06;
    canvas->timerCallback(); // 110 ms without a blank: the timer takes over
    EXPECT_EQ (canvas->lastFrameTime, t);
    t += 0.04;
    canvas->onVBlank(); // one blank hands the ticks back
    t += 0.04;
    const double handedBack = canvas->lastFrameTime;
    canvas->timerCallback();
    EXPECT_EQ (canvas->lastFrameTime, handedBack);
}

TEST_F (FrameTest, ZoomAnimationEasesAndSnaps)
{
    canvas->zoom = 1.0f;
    canvas->zoomTarget = 2.0f;
    canvas->pan = { 0, 0 };
    canvas->panTarget = { -100, 40 };
    canvas->zoomAnimating = true;
    // One frame at 30 per second covers 35% of the way: zoom goes from 1 to 1.35 and pan.x from 0
    // to -35.
    canvas->pollEngine (1.0 / 30.0);
    EXPECT_NEAR (canvas->zoom, 1.35f, 1e-5);
    EXPECT_NEAR (canvas->pan.x, -35.0f, 1e-3);
    int frames = 1;
    float remaining = 2.0f - canvas->zoom;
    // The limit of 100 frames turns an animation that never ends into a failed check instead of a
    // hang.
    while (canvas->zoomAnimating && frames < 100)
    {
        canvas->pollEngine (1.0 / 30.0);
        ++frames;
        if (canvas->zoomAnimating)
        {
            // Each further frame leaves 65% of the distance that was left before it. The snapping
            // frame is left out because it jumps straight to the target.
            EXPECT_NEAR (2.0f - canvas->zoom, remaining * 0.65f, 1e-4);
            remaining = 2.0f - canvas->zoom;
        }
    }
    EXPECT_FALSE (canvas->zoomAnimating);
    EXPECT_EQ (canvas->zoom, 2.0f);
    EXPECT_EQ (canvas->pan, juce::Point<float> (-100, 40));
    // The zoom distance is about 0.0024 after 14 frames and 0.0016 after 15, so it drops below
    // 0.002 well before the thirtieth.
    EXPECT_LT (frames, 30);
    EXPECT_GE (remaining, 0.002f * 0.65f) << "snapped only once within 0.002";
    // A slow frame moves further, but never past three frames' worth.
    canvas->zoom = 1.0f;
    canvas->zoomAnimating = true;
    // One second is worth 30 frames but counts as three: 0.65 cubed is about 0.275, so zoom
    // reaches about 1.725 rather than nearly 2.
    canvas->pollEngine (1.0);
    EXPECT_NEAR (canvas->zoom, 1.0f + (1.0f - std::pow (0.65f, 3.0f)), 1e-5);
}

TEST_F (FrameTest, LiveKnobsRepaintOnlyWhenTheValueMoves)
{
    // The velocity route makes amp.gain a modulated parameter. Without a route a knob shows its
    // stored value, as osc1.level does at the end.
    load (patchText (R"({"id": "osc1", "type": "osc"}, {"id": "amp", "type": "vca"}, {"id": "out", "type": "output"})",
                     R"({"from": "osc1", "to": "amp"}, {"from": "amp", "to": "out"})",
                     R"({"from": "velocity", "to": "amp.gain", "amount": 0.5})"));
    const int amp = nodeIndex ("amp");
    const int gain = node ("amp").module->desc->paramIndex ("gain");
    const auto range = ui::paramRange (node ("amp").module->desc->params[(size_t) gain]);
    auto& display = processor->displaySnapshot();
    // Positions run from 0 to 1 along the knob and are converted to the parameter's own units,
    // because the snapshot holds real values.
    auto setLive = [&] (double position) { display.voiceParams[amp][gain].store ((float) range.convertFrom0to1 (position)); };

    struct Step
    {
        const char* what;
        bool active;
        double position;
        bool repaint;
    };
    // The threshold works on knob position. 0.5015 is too close to the painted 0.5, while 0.5045
    // is 0.003 past the previous step and 0.0045 past the last painted one. Once the voice has
    // stopped the position no longer matters, so 0.9 repaints nothing.
    const Step steps[] = {
        { "first value", true, 0.5, true },
        { "same value", true, 0.5, false },
        { "moved by 0.0015", true, 0.5015, false },
        { "moved by 0.003", true, 0.5045, true },
        { "voice stops: no value", false, 0.5045, true },
        { "still no value", false, 0.9, false },
    };
    canvas->pollLiveDisplays(); // the first poll shows the unmodulated state
    for (const auto& s : steps)
    {
        display.voiceActive.store (s.active ? 1 : 0);
        setLive (s.position);
        repaints.clear();
        canvas->pollLiveDisplays();
        EXPECT_EQ (! repaints.empty(), s.repaint) << s.what;
    }
    // What a knob shows: the live value while the voice sounds, the stored one otherwise.
    const auto& ampNode = node ("amp");
    // The last step left the voice inactive, so the stored value is expected although the snapshot
    // holds 0.9.
    EXPECT_FLOAT_EQ (canvas->liveParam (ampNode, "gain"), ampNode.module->values[(size_t) gain]);
    display.voiceActive.store (1);
    setLive (0.25);
    EXPECT_FLOAT_EQ (canvas->liveParam (ampNode, gain), (float) range.convertFrom0to1 (0.25));
    EXPECT_FLOAT_EQ (canvas->liveParam (ampNode, "no_such"), 0.0f);
    EXPECT_FLOAT_EQ (canvas->liveParam (node ("osc1"), "level"), value ("osc1", "level")) << "no route: the stored value";

    canvas->liveModulation = false;
    // The last poll saw no value and the voice now sounds at 0.25, so with live modulation on this
    // poll would have something to repaint.
    display.voiceActive.store (1);
    repaints.clear();
    canvas->pollLiveDisplays();
    EXPECT_TRUE (repaints.empty()) << "live modulation off shows no value";
}

TEST_F (FrameTest, ChangeMarksRepaintOnlyOnAChange)
{
    // A first frame gets the initial repaints out of the way, so the counts below come from the
    // marks alone.
    canvas->onFrame (t);
    auto frame = [this] {
        repaints.clear();
        t += 0.1;
        canvas->onFrame (t);
        return (int) repaints.size();
    };
    std::map<juce::String, juce::String> values { { "filt.cutoff", "800 Hz" } };
    canvas->setChangedValues (values);
    EXPECT_EQ (frame(), 1);
    canvas->setChangedValues (values);
    EXPECT_EQ (frame(), 0);
    // A module that is both added and changed is marked as added only, so osc2 drops out of the
    // changed set. The next call names just filt there, which comes to the same marks and repaints
    // nothing.
    canvas->setChangeMarks ({ "osc2" }, { "osc2", "filt" }, { "osc2>filt" });
    EXPECT_EQ (frame(), 1);
    EXPECT_EQ (canvas->addedModules, (std::set<juce::String> { "osc2" }));
    EXPECT_EQ (canvas->changedModules, (std::set<juce::String> { "filt" }));
    canvas->setChangeMarks ({ "osc2" }, { "filt" }, { "osc2>filt" });
    EXPECT_EQ (frame(), 0);
    canvas->setChangeMarks ({}, {}, {});
    EXPECT_EQ (frame(), 1);
}

TEST_F (FrameTest, SequencerGrowingIntoRowsMakesRoomOnTheNextFrame)
{
    // A stored amplifier 4 units under a stored sequencer that switches to note rows.
    load (patchText (R"({"id": "seq1", "type": "seq", "pos": [0, 0]}, {"id": "amp", "type": "vca", "pos": [20, 255]},
                       {"id": "osc1", "type": "osc", "pos": [600, 0]}, {"id": "out", "type": "output", "pos": [900, 0]})",
                     R"({"from": "osc1", "to": "amp"}, {"from": "amp", "to": "out"})",
                     R"({"from": "seq1", "to": "osc1.pitch", "amount": 12})"));
    ASSERT_FLOAT_EQ (node ("seq1").bounds.getBottom(), 251.0f);
    ASSERT_FALSE (node ("seq1").noteRows);
    const int quantize = node ("seq1").module->desc->paramIndex ("quantize");
    processor->setParameterValue ({ 0, 0, nodeIndex ("seq1") }, quantize, 1.0f);
    // Counted after the parameter was set, so the one extra edit below is the canvas moving the
    // amplifier.
    const int changes = processor->liveEditCount();
    canvas->pollEngine (0.03);
    EXPECT_TRUE (node ("seq1").noteRows);
    EXPECT_EQ (node ("seq1").rowCount, 25);
    EXPECT_FLOAT_EQ (node ("amp").bounds.getY(), node ("seq1").bounds.getBottom() + 16.0f);
    EXPECT_EQ (processor->liveEditCount(), changes + 1);
    // The layout was rebuilt during the poll, and the modulation lists must still have one entry
    // for each node.
    EXPECT_EQ (canvas->modsByParam.size(), canvas->nodes.size());
    const int afterPush = processor->liveEditCount();
    canvas->pollEngine (0.03); // the layout matches now: nothing more happens
    EXPECT_EQ (processor->liveEditCount(), afterPush);
}

TEST_F (FrameTest, HighlightedRoutesRepaintInShortPieces)
{
    load (patchText (R"({"id": "lfo1", "type": "lfo"}, {"id": "osc1", "type": "osc"}, {"id": "filt", "type": "filter"}, {"id": "out", "type": "output"})",
                     R"({"from": "osc1", "to": "filt"}, {"from": "filt", "to": "out"})", R"({"from": "lfo1", "to": "filt.cutoff", "amount": 1})"));
    // With zoom 1 and no pan, view and canvas coordinates are the same, so repaint areas can be
    // compared with the cable path directly.
    canvas->zoom = 1.0f;
    canvas->pan = {};
    canvas->highlightedRoutes = { 0, 5 }; // an index beyond the routes is passed over
    repaints.clear();
    canvas->pollEngine (0.03);
    const auto cable = canvas->modulationPath (0);
    ASSERT_GT (repaints.size(), 2u);
    juce::Rectangle<int> covered;
    for (auto& r : repaints)
    {
        // A piece walks at most 120 units past its first segment and grows by 9 each way.
        EXPECT_LE (r.getWidth(), 160);
        EXPECT_LE (r.getHeight(), 160);
        covered = covered.getUnion (r);
    }
    // The pieces together must cover the cable. It is sampled every 10 units, against the
    // rectangle that encloses all the pieces.
    for (float along = 0.0f; along <= cable.getLength(); along += 10.0f)
        EXPECT_TRUE (covered.toFloat().contains (cable.getPointAlongPath (along))) << along;
    const auto end = *canvas->modulationEnd (0);
    // The final repaint is the area around the cable's end, 60 wide, and not another piece of the
    // path.
    EXPECT_TRUE (repaints.back().contains (end.toInt()));
    EXPECT_EQ (repaints.back().getWidth(), 60);
}

struct StepEntryTest : FrameTest
{
    // Puts the canvas into recording by hand. A base note of -1 means none has been played yet;
    // the first note recorded becomes the base and is stored as 0.
    void startRecording()
    {
        canvas->stepEntryModule = "seq1";
        canvas->stepEntryNode = nodeIndex ("seq1");
        canvas->stepCursor = 0;
        canvas->stepsRecorded = 0;
        canvas->stepBaseNote = -1;
        // Reading starts at the current write count, so notes played before the recording are
        // skipped.
        canvas->noteRingRead = canvas->noteRingWritten.load();
    }
    void play (int note) { processor->keyboardState().noteOn (1, note, 0.8f); processor->keyboardState().noteOff (1, note, 0.0f); }
    // Step parameters are numbered from 1, step1 to step16, while the cursor counts from 0.
    float step (int k) { return value ("seq1", "step" + juce::String (k)); }
};

TEST_F (StepEntryTest, NotesAreFoldedIntoAnOctaveEachWay)
{
    load (patchText (R"({"id": "seq1", "type": "seq"}, {"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"})",
                     R"({"from": "osc1", "to": "out"})", R"({"from": "seq1", "to": "osc1.pitch", "amount": 12})"));
    // Played while nothing records: never recorded later.
    play (70);
    play (71);
    canvas->pollEngine (0.03);
    startRecording();
    canvas->pollEngine (0.03);
    EXPECT_EQ (canvas->stepCursor, 0);

    for (int note : { 60, 64, 84, 33 })
        play (note);
    canvas->pollEngine (0.03);
    EXPECT_EQ (canvas->stepCursor, 4);
    // Semitones from the first note, 60. 84 is 24 above and folds down to 12, not to 0; 33 is 27
    // below and folds up by two octaves to -3. Steps store these divided by 12.
    const float expected[] = { 0.0f, 4.0f, 12.0f, -3.0f };
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR (step (k + 1), expected[k] / 12.0f, 1e-6) << k;

    // The sixteenth step ends the recording and stores the length.
    for (int i = 0; i < 14; ++i)
        play (62);
    canvas->pollEngine (0.03);
    EXPECT_EQ (canvas->stepEntryNode, -1);
    EXPECT_TRUE (canvas->stepEntryModule.isEmpty());
    EXPECT_FLOAT_EQ (value ("seq1", "steps"), 16.0f);
    EXPECT_NEAR (step (16), 2.0f / 12.0f, 1e-6);
}

// The keyboard listener writes from another thread at audio rate while the frame tick drains.
TEST_F (StepEntryTest, RingIsSafeAcrossThreads)
{
    load (patchText (R"({"id": "seq1", "type": "seq"}, {"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"})",
                     R"({"from": "osc1", "to": "out"})", R"({"from": "seq1", "to": "osc1.pitch", "amount": 12})"));
    std::atomic<bool> done { false };
    std::thread writer ([this, &done] {
        for (int i = 0; i < 4000; ++i)
        {
            // The listener is called directly, as the keyboard would call it. Notes run from 40 to
            // 80, far enough apart that many need folding.
            canvas->handleNoteOn (nullptr, 1, 40 + i % 41, (float) (i % 128) / 127.0f);
            // A short pause after every eighth note lets the frame loop run in between, so reading
            // and writing overlap.
            if (i % 8 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
        done = true;
    });
    int recorded = 0;
    while (! done.load())
    {
        // Recording ends by itself after the last step, so it is started again to keep notes being
        // drained until the writer is done.
        if (canvas->stepEntryNode < 0)
            startRecording();
        const int before = canvas->stepCursor;
        canvas->pollEngine (0.016);
        // A cursor that has moved back counts as nothing instead of lowering the total.
        recorded += std::max (0, canvas->stepCursor - before);
        for (int k = 1; k <= 16; ++k)
        {
            const float semitones = step (k) * 12.0f;
            // Whatever the timing, a step must hold a whole number of semitones within an octave
            // either way. The small margins allow for float rounding in the division and
            // multiplication by 12.
            ASSERT_LE (std::abs (semitones), 12.0001f);
            ASSERT_NEAR (semitones, std::round (semitones), 1e-4);
        }
    }
    writer.join();
    // The write count is a running total of all notes, so none may be missing from it. How many
    // were recorded depends on timing, so that check asks only for more than none.
    EXPECT_EQ (canvas->noteRingWritten.load(), 4000);
    EXPECT_GT (recorded, 0);
}
} // namespace
} // namespace kt::test
