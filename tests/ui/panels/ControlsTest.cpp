/*
 * Exercises the meters, the tempo box and the playing bar with made-up mouse events, and their
 * layout functions with plain numbers. A control reports through callbacks, which the tests
 * record: the meters tell of each change at once and of a commit when the gesture is over, while
 * the playing bar posts its commits, so the message loop must run before they can be checked. The
 * meters and the tempo box take their time from a replaceable clock, which lets the tests step
 * through delays without waiting. Two tests also save their snapshots as images.
 */
#include "patch/TempoDivisions.h"
#include "support/Artefacts.h"
#include "ui/panels/ControlLayouts.h"
#include "ui/panels/Meters.h"
#include "ui/panels/PlayingBar.h"
#include "ui/panels/TempoBox.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kt::editorparts
{
namespace
{
using test::saveArtefact;

// Positions are in the coordinates of c. The event counts as dragged when the position differs
// from the place of the press, so passing the same point twice gives a plain press, click or wheel
// event.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> downAt,
                          juce::ModifierKeys mods = {}, int clicks = 1)
{
    // Each event a millisecond after the last: the framework's slider drops a wheel event that
    // has the time of the one before.
    static juce::int64 ms = juce::Time::currentTimeMillis();
    auto* source = juce::Desktop::getInstance().getMouseSource (0);
    return { *source, at, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
             juce::Time (++ms), downAt, juce::Time (ms), clicks, at != downAt };
}

// Keeps the two reports of a level apart: changes while it moves, commits when it is settled. The
// callbacks hold a pointer to the recorder, so it must stay in place while the meters can still
// call it.
struct MeterRecorder
{
    std::vector<float> changes, commits;
    void attach (Meters& m)
    {
        m.onGainChange = [this] (float db) { changes.push_back (db); };
        m.onGainCommit = [this] (float db) { commits.push_back (db); };
    }
};

// Takes coordinates in image pixels, so callers multiply layout coordinates by the snapshot's
// scale first, and rounds to the nearest pixel.
juce::Colour pixel (const juce::Image& image, float x, float y)
{
    return image.getPixelAt (juce::roundToInt (x), juce::roundToInt (y));
}
} // namespace

TEST (Meters, FiveWheelNotchesMoveTwoAndAHalfDecibelsAndCommitOnce400msAfterTheLast)
{
    // The test's own time in milliseconds, read by the meters through their clock. commitIfDue()
    // is called by hand, so the result does not depend on when the real timer fires.
    double now = 1000.0;
    Meters m;
    m.clock = [&now] { return now; };
    m.setSize (200, 40);
    MeterRecorder r;
    r.attach (m);
    juce::MouseWheelDetails notch {};
    notch.deltaY = 0.1f;
    const auto e = mouseAt (m, { 150.0f, 20.0f }, { 150.0f, 20.0f });
    // Each notch of 0.1 adds 0.5 dB. The notches fall at 1000 to 1400 and the loop leaves now at
    // 1500, so the commit is due at 1800: the first check below is at 1799 and the second at 1800.
    for (int i = 0; i < 5; ++i, now += 100.0)
        m.mouseWheelMove (e, notch);
    EXPECT_FLOAT_EQ (m.readings.masterDb, 2.5f);
    EXPECT_EQ (r.changes.size(), 5u);
    EXPECT_TRUE (m.commitTimerRunning());
    now += 399.0 - 100.0; // the loop left now 100 ms after the last notch: 399 ms after it
    m.commitIfDue();
    EXPECT_TRUE (r.commits.empty());
    now += 1.0;
    m.commitIfDue();
    ASSERT_EQ (r.commits.size(), 1u);
    EXPECT_FLOAT_EQ (r.commits[0], 2.5f);
    // A commit that has been made is not repeated by a later call.
    m.commitIfDue();
    EXPECT_EQ (r.commits.size(), 1u);
    // A notch left of the sensitive area, and an inertial one, do nothing.
    notch.isInertial = true;
    m.mouseWheelMove (e, notch);
    notch.isInertial = false;
    m.mouseWheelMove (mouseAt (m, { 10.0f, 20.0f }, { 10.0f, 20.0f }), notch);
    EXPECT_EQ (r.changes.size(), 5u);
}

// The pointer moves the level by 36 dB over the width of the bar, which is the control's width
// less 6 and stops growing at 106. At width 60, 3 pixels give 3 * 36 / 54 = 2 dB, so -6 becomes
// -4. Shift makes the movement ten times finer: 6 pixels then give 0.4 dB, and -6 becomes -5.6.
TEST (Meters, DragsUseTheWidthsScaleAndADoubleClickCommitsZero)
{
    const struct
    {
        int width, pixels;
        bool shift;
        float perPixel;
    } cases[] = {
        { 60, 3, false, 36.0f / 54.0f }, { 112, 10, false, 36.0f / 106.0f }, { 300, 10, false, 36.0f / 106.0f },
        { 60, 6, true, 3.6f / 54.0f },   { 60, 0, false, 36.0f / 54.0f },
    };
    for (const auto& c : cases)
    {
        Meters m;
        m.setSize (c.width, 40);
        m.readings.masterDb = -6.0f;
        MeterRecorder r;
        r.attach (m);
        const juce::Point<float> down ((float) c.width - 20.0f, 20.0f);
        const juce::ModifierKeys mods = c.shift ? juce::ModifierKeys::shiftModifier : 0;
        m.mouseDown (mouseAt (m, down, down, mods));
        const auto at = down + juce::Point<float> ((float) c.pixels, 0.0f);
        m.mouseDrag (mouseAt (m, at, down, mods));
        m.mouseUp (mouseAt (m, at, down, mods));
        // Levels settle on tenths of a decibel: 10 pixels at width 112 give -6 + 3.396 = -2.604,
        // which is kept as -2.6.
        const float expected = std::round ((-6.0f + (float) c.pixels * c.perPixel) * 10.0f) / 10.0f;
        EXPECT_FLOAT_EQ (m.readings.masterDb, expected) << c.width << " " << c.pixels;
        // Letting go commits only if the level has changed, so a press without movement leaves no
        // commit.
        EXPECT_EQ (r.commits.size(), c.pixels == 0 || expected == -6.0f ? 0u : 1u) << c.width << " " << c.pixels;
        EXPECT_FALSE (m.dragging);

        m.mouseDoubleClick (mouseAt (m, down, down, {}, 2));
        ASSERT_FALSE (r.commits.empty());
        EXPECT_FLOAT_EQ (r.commits.back(), 0.0f);
        EXPECT_FLOAT_EQ (r.changes.back(), 0.0f);
    }
}

// The drag has already changed the level, so without abandonCommit() the release would commit a
// value meant for the old patch to the new one.
TEST (Meters, ANewPatchDuringADragLeavesNothingToCommit)
{
    Meters m;
    m.setSize (200, 40);
    MeterRecorder r;
    r.attach (m);
    const juce::Point<float> down (150.0f, 20.0f), at (170.0f, 20.0f);
    m.mouseDown (mouseAt (m, down, down));
    m.mouseDrag (mouseAt (m, at, down));
    m.abandonCommit(); // what the content does when another patch arrives
    m.mouseUp (mouseAt (m, at, down));
    EXPECT_TRUE (r.commits.empty());
}

// The text is rounded to a tenth before its sign is chosen, so 0.04 has no plus and -0.04 does not
// read "-0.0". A half goes away from zero: -12.25 becomes -12.3, where rounding to even would give
// -12.2.
TEST (Meters, LevelTexts)
{
    const std::pair<float, const char*> cases[] = {
        { 1.5f, "+1.5 dB" }, { 0.0f, "0.0 dB" }, { 0.04f, "0.0 dB" }, { -0.04f, "0.0 dB" }, { -12.25f, "-12.3 dB" }, { 12.0f, "+12.0 dB" },
    };
    for (const auto& [db, text] : cases)
        EXPECT_EQ (Meters::levelText (db), juce::String (text)) << db;
}

TEST (Meters, TheHandleSitsAtTheLevelOnTheScaleAtScaleOneAndTwo)
{
    for (const float scale : { 1.0f, 2.0f })
        for (const float db : { -24.0f, 0.0f, 12.0f })
        {
            Meters m;
            m.setSize (260, 46);
            m.readings = { 0.9f, 0.3f, 0.25f, 5, 8, db };
            // The snapshot has scale times as many pixels each way, while the layout stays in
            // unscaled units. That is why each sample point below is multiplied by scale.
            const auto image = m.createComponentSnapshot (m.getLocalBounds(), true, scale);
            const auto l = metersLayout (m.getLocalBounds().toFloat());
            const float hx = l.xOfDb (db); // the handle's centre
            EXPECT_EQ (pixel (image, hx * scale, (l.leftBarY + 6.0f) * scale), juce::Colour (0xfff2f2f2)) << db << " " << scale;
            // The left bar (level 0.9) is yellow at 0.3 of its width and red near its level's end;
            // the right one (0.3) is dark past its level.
            const float y = (l.leftBarY + 2.0f) * scale, right = (l.rightBarY + 2.0f) * scale;
            EXPECT_EQ (pixel (image, (l.barX + 0.3f * l.barWidth) * scale, y), juce::Colour (0xffffd400)) << scale;
            EXPECT_GT (pixel (image, (l.barX + 0.88f * l.barWidth) * scale, y).getRed(), 0xf0) << scale;
            EXPECT_LT (pixel (image, (l.barX + 0.88f * l.barWidth) * scale, y).getGreen(), 0x60) << scale;
            if (db != 12.0f)
                EXPECT_EQ (pixel (image, (l.barX + 0.95f * l.barWidth) * scale, right), juce::Colour (0xff222222)) << scale;
            // One level is enough for the saved image, and the file name carries just the scale,
            // so saving the other levels too would overwrite it.
            if (db == -24.0f)
                saveArtefact (image, "meters-x" + juce::String ((int) scale) + ".png");
        }
}

// A meter group is as wide as its area up to 112. In 300 units it therefore starts at 300 - 112 =
// 188, its text ends 8 units before that, and the sensitive area begins 4 units before it. In 60
// units the group takes everything, and the sensitive area stays within the bounds.
TEST (ControlLayouts, MetersTempoBoxAndPlayingBarBoxes)
{
    const auto m = metersLayout ({ 10.0f, 0.0f, 60.0f, 40.0f });
    EXPECT_FLOAT_EQ (m.g, 60.0f);
    EXPECT_FLOAT_EQ (m.gx, 10.0f);
    EXPECT_FLOAT_EQ (m.barWidth, 54.0f);
    EXPECT_EQ (m.sensitive, juce::Rectangle<float> (10.0f, 0.0f, 60.0f, 40.0f));
    const auto wide = metersLayout ({ 0.0f, 0.0f, 300.0f, 40.0f });
    EXPECT_FLOAT_EQ (wide.gx, 188.0f);
    EXPECT_FLOAT_EQ (wide.textRight, 180.0f);
    EXPECT_EQ (wide.sensitive, juce::Rectangle<float> (184.0f, 0.0f, 116.0f, 40.0f));
    EXPECT_FLOAT_EQ (wide.leftBarY, 21.0f);

    // The tap button is placed first, 2 units from the right edge, and the texts share what is
    // left up to 2 units before it. At width 80 that limit is x 40, so the caption shrinks from 58
    // to 34 and the value and unit get no width. At width 40 nothing is left for the three of
    // them.
    const struct
    {
        int w, h;
        juce::Rectangle<int> tap, caption, value, unit;
    } tempo[] = {
        { 200, 40, { 162, 10, 36, 20 }, { 6, 8, 58, 24 }, { 64, 8, 64, 24 }, { 128, 8, 32, 24 } },
        { 40, 24, { 2, 2, 36, 20 }, { 0, 0, 0, 24 }, { 0, 0, 0, 24 }, { 0, 0, 0, 24 } },
        { 80, 24, { 42, 2, 36, 20 }, { 6, 0, 34, 24 }, { 40, 0, 0, 24 }, { 40, 0, 0, 24 } },
    };
    for (const auto& c : tempo)
    {
        const auto t = tempoBoxLayout (c.w, c.h);
        EXPECT_EQ (t.tap, c.tap) << c.w;
        EXPECT_EQ (t.caption, c.caption) << c.w;
        EXPECT_EQ (t.value, c.value) << c.w;
        EXPECT_EQ (t.unit, c.unit) << c.w;
    }

    // The arpeggiator and voice boxes run from the left edge, and the keyboard boxes are measured
    // back from the right one: the octave area ends at 1362 + 78 = 1440, the piano button 8 units
    // before it at 1354, and the keys button 6 units before that at 1306.
    const auto p = playingBarLayout ({ 0, 0, 1440, 48 });
    EXPECT_EQ (p.voiceMode, juce::Rectangle<int> (78, 12, 80, 24));
    EXPECT_EQ (p.dials[0], juce::Rectangle<int> (174, 2, 44, 44));
    EXPECT_EQ (p.texts[0], juce::Rectangle<int> (223, 0, 27, 48));
    EXPECT_EQ (p.voiceDivider, juce::Rectangle<int> (566, 6, 1, 36));
    EXPECT_EQ (p.arpOn, juce::Rectangle<int> (577, 13, 56, 22));
    EXPECT_EQ (p.arpMode, juce::Rectangle<int> (641, 12, 88, 24));
    EXPECT_EQ (p.dials[5], juce::Rectangle<int> (739, 2, 44, 44));
    EXPECT_EQ (p.dials[8], juce::Rectangle<int> (973, 2, 44, 44));
    EXPECT_EQ (p.octaveArea, juce::Rectangle<int> (1362, 13, 78, 22));
    EXPECT_EQ (p.octaveUp, juce::Rectangle<int> (1424, 13, 16, 22));
    EXPECT_EQ (p.piano, juce::Rectangle<int> (1312, 13, 42, 22));
    EXPECT_EQ (p.keys, juce::Rectangle<int> (1218, 13, 88, 22));
    EXPECT_EQ (p.hold, juce::Rectangle<int> (1148, 13, 64, 22));
    EXPECT_EQ (p.keysCaption, juce::Rectangle<int> (1106, 0, 34, 48));
    EXPECT_EQ (p.keysDivider, juce::Rectangle<int> (1095, 6, 1, 36));
    // Narrower than its columns: later columns get what is left, nothing negative.
    const auto narrow = playingBarLayout ({ 0, 0, 100, 48 });
    EXPECT_EQ (narrow.dials[8].getWidth(), 0);
    EXPECT_GE (narrow.texts[8].getWidth(), 0);
}

TEST (TempoBox, TapsDragsAndTypedTempos)
{
    double now = 0.0;
    TempoBox box;
    box.clock = [&now] { return now; };
    box.setSize (200, 40);
    std::vector<double> told;
    box.onTempo = [&told] (double bpm) { told.push_back (bpm); };

    // Two taps 500 ms apart mean 60000 / 500 = 120 beats per minute. The pause of 3000 ms before
    // the third tap starts a new series, and the five further taps 400 ms apart then give 60000 /
    // 400 = 150.
    box.tap();
    now = 500.0;
    box.tap();
    EXPECT_DOUBLE_EQ (box.tempo(), 120.0);
    EXPECT_TRUE (told.empty()); // 120 was already the tempo
    now = 3500.0;
    box.tap(); // a new series: one tap sets nothing
    EXPECT_DOUBLE_EQ (box.tempo(), 120.0);
    for (int i = 1; i < 6; ++i)
    {
        now += 400.0;
        box.tap();
    }
    EXPECT_DOUBLE_EQ (box.tempo(), 150.0);
    EXPECT_EQ (box.shownText(), "150.0");
    ASSERT_FALSE (told.empty());
    EXPECT_DOUBLE_EQ (told.back(), 150.0);

    // Ten pixels upwards add 5 beats per minute, half a beat for each pixel, or 1 with shift held.
    // The tempo goes back to 120 before each drag so that the results do not add up.
    const struct
    {
        bool shift;
        double bpm;
    } drags[] = { { false, 125.0 }, { true, 121.0 } };
    for (const auto& d : drags)
    {
        box.showTempo (120.0);
        const juce::ModifierKeys mods = d.shift ? juce::ModifierKeys::shiftModifier : 0;
        box.mouseDown (mouseAt (box, { 50.0f, 20.0f }, { 50.0f, 20.0f }, mods));
        box.mouseDrag (mouseAt (box, { 50.0f, 10.0f }, { 50.0f, 20.0f }, mods));
        EXPECT_DOUBLE_EQ (box.tempo(), d.bpm);
    }

    // The entries run in order on the same box. A comma is taken as the decimal point, values are
    // held between 30 and 300 and rounded to a tenth, and "fast", which has no number, leaves the
    // 30 set by the entry before it.
    const struct
    {
        const char* typed;
        double bpm;
        const char* shown;
    } typed[] = { { "95,5 bpm", 95.5, "95.5" }, { "500", 300.0, "300.0" }, { "10", 30.0, "30.0" }, { "fast", 30.0, "30.0" },
                  { "133.33", 133.3, "133.3" } };
    for (const auto& t : typed)
    {
        box.takeTypedText (t.typed);
        EXPECT_DOUBLE_EQ (box.tempo(), t.bpm) << t.typed;
        EXPECT_EQ (box.shownText(), juce::String (t.shown)) << t.typed;
    }
}

// Swing is shown as a share of the pair of notes, (1 + 0.34) / 2 = 67 %. Glide is rounded before
// its unit is chosen, so 999.6 becomes "1.00 s" and not "1000 ms". A longer drift value such as
// 12.5 loses the space before its unit. The bend range literal is split in two so that the digit 2
// is not read as part of the hex escape.
TEST (PlayingBar, ValueTexts)
{
    const struct
    {
        const char* key;
        double value;
        const char* text;
    } cases[] = {
        { "arp.swing", 0.0, "Off" },      { "arp.swing", 0.34, "67 %" },   { "drift", 12.5, "12.5ct" },
        { "drift", 7.5, "7.5 ct" },       { "drift", 12.0, "12 ct" },      { "glide_ms", 999.4, "999 ms" },
        { "glide_ms", 999.6, "1.00 s" },  { "polyphony", 8.0, "8" },        { "bend_range", 2.0, "\xc2\xb1" "2 st" },
        { "arp.octaves", 3.0, "3 oct" },  { "arp.gate", 0.5, "50 %" },     { "spread", 0.257, "0.26" },
        { "arp.division", 16.0, "16 bar" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PlayingBar::valueText (c.key, c.value), juce::String::fromUTF8 (c.text)) << c.key << " " << c.value;
    const auto names = divisionNames();
    // The knob shortens this name to "16 bar", while the list of divisions keeps the full word.
    EXPECT_EQ (names[16], "16 bars");
}

TEST (PlayingBar, RateRunsBackwardsAndADragCommitsOnceEachWheelStepCommits)
{
    PlayingBar bar;
    bar.setSize (1440, 48);
    std::vector<std::pair<juce::String, juce::var>> arp, voice;
    bar.onArp = [&arp] (const juce::String& k, const juce::var& v) { arp.emplace_back (k, v); };
    bar.onVoice = [&voice] (const juce::String& k, const juce::var& v) { voice.emplace_back (k, v); };
    const auto flush = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); };

    auto& rate = bar.knob (5);
    // The value is set without a notification, so the rate knob adds nothing to the recorded arp
    // changes, which are expected to be empty further down.
    rate.slider.setValue (rate.slider.getMinimum(), juce::dontSendNotification);
    EXPECT_EQ ((int) bar.knobValue (5), 16); // leftmost: the slowest, "16 bars"
    rate.slider.setValue (rate.slider.getMaximum(), juce::dontSendNotification);
    EXPECT_EQ ((int) bar.knobValue (5), 0);

    auto& voices = bar.knob (0).slider;
    voices.setValue (4.0, juce::dontSendNotification);
    const auto centre = voices.getLocalBounds().getCentre().toFloat();
    juce::MouseWheelDetails step {};
    step.deltaY = 0.5f;
    for (int i = 0; i < 3; ++i)
        voices.mouseWheelMove (mouseAt (voices, centre, centre), step);
    flush();
    // Each wheel step is a gesture of its own and commits, unlike the drag below, whose eight
    // moves give one commit on release.
    ASSERT_EQ (voice.size(), 3u);
    EXPECT_EQ (voice[0].first, "polyphony");
    // The number of voices is sent as an integer although the slider works in doubles.
    EXPECT_TRUE (voice[0].second.isInt());
    EXPECT_LT ((int) voice[0].second, (int) voice[2].second);

    voice.clear();
    auto& glide = bar.knob (1).slider;
    const auto g = glide.getLocalBounds().getCentre().toFloat();
    glide.mouseDown (mouseAt (glide, g, g));
    for (float dy = 5.0f; dy <= 40.0f; dy += 5.0f)
        glide.mouseDrag (mouseAt (glide, g - juce::Point<float> (0.0f, dy), g));
    glide.mouseUp (mouseAt (glide, g - juce::Point<float> (0.0f, 40.0f), g));
    flush();
    ASSERT_EQ (voice.size(), 1u);
    EXPECT_EQ (voice[0].first, "glide_ms");
    EXPECT_GT ((double) voice[0].second, 0.0);
    EXPECT_TRUE (arp.empty());

    // Another patch arrives while the knob is held: letting go commits nothing.
    voice.clear();
    glide.mouseDown (mouseAt (glide, g, g));
    glide.mouseDrag (mouseAt (glide, g - juce::Point<float> (0.0f, 10.0f), g));
    // The button is still down here. The drag and release that follow belong to the abandoned
    // gesture and must not bring it back to life.
    bar.abandonGestures();
    glide.mouseDrag (mouseAt (glide, g - juce::Point<float> (0.0f, 20.0f), g));
    glide.mouseUp (mouseAt (glide, g - juce::Point<float> (0.0f, 20.0f), g));
    flush();
    EXPECT_TRUE (voice.empty());
    voices.mouseWheelMove (mouseAt (voices, centre, centre), step); // the next gesture commits again
    flush();
    EXPECT_EQ (voice.size(), 1u);
}

// A commit is posted and run later by the message loop. The second one is still waiting when the
// bar is destroyed, so the posted call has to find out that the bar is gone before it touches it
// or its callbacks.
TEST (PlayingBar, ArpChangesLoseTheirPrefixAndACommitAfterTheBarIsGoneDoesNothing)
{
    int calls = 0;
    juce::String key;
    {
        auto bar = std::make_unique<PlayingBar>();
        bar->onArp = [&] (const juce::String& k, const juce::var&) { ++calls, key = k; };
        bar->commit ("arp.on", true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (calls, 1);
        EXPECT_EQ (key, "on");
        // Not flushed on purpose: running the loop here would deliver the call while the bar still
        // exists.
        bar->commit ("arp.gate", 0.25);
        bar.reset(); // the editor closes before the posted call runs
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (calls, 1);
}

TEST (PlayingBar, KeysOffDimsTheOctaveAndMonoDisablesVoicesAndSpread)
{
    PlayingBar bar;
    bar.setSize (1440, 48);
    bar.computerKeys = false;
    bar.baseNote = 60;
    bar.showKeys();
    EXPECT_EQ (bar.octaveText, "C4");
    // A component keeps its alpha in 8 bits, so 0.35 comes back as 89 / 255, about 0.349, and
    // needs the tolerance.
    EXPECT_NEAR (bar.octaveUp.getAlpha(), 0.35f, 0.005f);
    PlayingBar::Shown shown;
    shown.loaded = true;
    // Mode 1 is the mono mode: knobs 0 and 3 are disabled, while knob 1, the glide, stays usable.
    shown.mode = 1;
    bar.showPatch (shown);
    EXPECT_FALSE (bar.knob (0).slider.isEnabled());
    EXPECT_FALSE (bar.knob (3).slider.isEnabled());
    EXPECT_TRUE (bar.knob (1).slider.isEnabled());
    EXPECT_FALSE (bar.arpMode.isEnabled()); // no arpeggiator in the patch
    shown.hasArp = true;
    shown.gate = 0.25;
    bar.showPatch (shown);
    EXPECT_TRUE (bar.arpMode.isEnabled());
    // Showing a patch must also move the knobs, so the gate reads back from knob 7 as it was
    // given.
    EXPECT_DOUBLE_EQ ((double) bar.knobValue (7), 0.25);

    for (const float scale : { 1.0f, 2.0f })
    {
        const auto image = bar.createComponentSnapshot (bar.getLocalBounds(), true, scale);
        saveArtefact (image, "playing-bar-x" + juce::String ((int) scale) + ".png");
        // The divider between the voice and the arp groups is drawn in the outline grey.
        const auto l = playingBarLayout (bar.getLocalBounds());
        // Sampled at half the bar's height, well inside the divider, which runs from y 6 to 42.
        EXPECT_EQ (pixel (image, (float) l.voiceDivider.getX() * scale, 24.0f * scale), juce::Colour (0xff2a2a2a)) << scale;
    }
}
} // namespace kt::editorparts
