/*
 * Drives simulated mouse presses and drags over the displays inside graph nodes, then checks the
 * parameter values, the document text and the undo depth they leave behind. The shared fixture
 * loads one patch holding the needed node kinds, writes starting values straight to the processor,
 * and finds press points by asking the canvas's own hit test. Most tests walk a table of cases:
 * set the start, note the undo depth, make the gesture, compare, then undo so that the step is
 * checked too. The depth has to be read after the start values are written and before the gesture,
 * or the count means nothing. The last test sends raw mouse events instead, because it has to load
 * another patch between press and drag.
 */
#include "PointerTestSupport.h"

#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace kt::test
{
namespace
{
// The displays edited with the mouse: an EQ's band handles, band buttons and band types, a
// filter's mode and character buttons, a multiband compressor's crossover labels, and the
// wavetable and sample displays. Every outcome is read back from the processor.
struct DisplayGestureTest : PointerFixture
{
    // The base set-up comes first, as load works on the fixture it prepares; patch is a member
    // initialised on construction, so it is ready by now.
    void SetUp() override
    {
        PointerFixture::SetUp();
        load (patch);
    }
    // The ids here are the ones the helpers and case tables look up, so renaming a module means
    // changing the tests as well. The multiband sits in the effects chain, not among the voice
    // modules.
    const juce::String patch = patchText (R"({"id": "wt", "type": "wavetable"}, {"id": "smp", "type": "sample"}, {"id": "filt", "type": "filter"},
                                           {"id": "eq", "type": "peq"}, {"id": "out", "type": "output"})",
                                         R"({"from": "wt", "to": "filt"}, {"from": "smp", "to": "filt"}, {"from": "filt", "to": "eq"},
                                            {"from": "eq", "to": "out"})",
                                         {}, R"("fx": [{"id": "mb", "type": "multiband"}])");
    // Goes round the canvas: where a test needs the nodes to reflect the new value before the
    // gesture, it calls rebuildNodes itself.
    void set (const char* id, const char* param, float v)
    {
        processor->setParameterValue (node (id).target.target, node (id).module->desc->paramIndex (param), v);
    }
    // Bands count from 0 in hits and case tables but from 1 in parameter names: band (3, "freq")
    // is "freq4".
    static juce::String band (int b, const char* what) { return what + juce::String (b + 1); }
    // A canvas point of node `id` where the hit test finds `kind` with `item`, searched from
    // the node's top left.
    juce::Point<float> where (const char* id, ui::GraphHitKind kind, int item = -1) const
    {
        // Compares the whole hit, node and item included, so a point covered by something else is
        // passed over. The scan goes row by row in steps of 3 canvas units; a target smaller than
        // that can slip between the points.
        const auto bounds = node (id).bounds;
        const ui::GraphHit wanted { kind, nodeIndex (id), item };
        for (float y = bounds.getY(); y < bounds.getBottom(); y += 3.0f)
            for (float x = bounds.getX(); x < bounds.getRight(); x += 3.0f)
                if (canvas->hitAt (view ({ x, y })) == wanted)
                    return { x, y };
        // This failure does not stop the test: the caller carries on with the point (0, 0), so
        // later failures in the same test may only follow from this one.
        ADD_FAILURE() << id << " shows no hit of kind " << (int) kind << " item " << item;
        return {};
    }
    void click (juce::Point<float> at) { gesture (at, {}); }
    // A drag by (dx, dy) view pixels from a canvas point, through its middle.
    void dragBy (juce::Point<float> from, juce::Point<float> viewDelta, bool shift = false)
    {
        // Gestures take canvas points, so view pixels are divided by the zoom: at zoom 0.5, 80
        // pixels are 160 canvas units.
        const auto d = viewDelta / canvas->zoom;
        gesture (from, { from + d / 2.0f, from + d }, shift ? juce::ModifierKeys::shiftModifier : 0);
    }
    juce::Rectangle<float> eqDisplay() const { return *node ("eq").displayArea; }
    // The gesture made exactly one undo step, and undoing it brings back the value of
    // module.param it had at the press (the canvas takes the patch undone to, as the editor does).
    void expectOneStepBackTo (int depthBefore, const char* id, const juce::String& param, float atPress, const char* what)
    {
        // Also leaves the patch as it was before the gesture, which the next case in a loop starts
        // from. The ASSERT below returns from this helper only; the calling test goes on.
        EXPECT_EQ (undoDepth(), depthBefore + 1) << what;
        ASSERT_TRUE (processor->undo()) << what;
        canvas->setPatch (&processor->currentPatch().patch, false);
        EXPECT_FLOAT_EQ (value (id, param), atPress) << what;
    }
};

TEST_F (DisplayGestureTest, ABandHandleSetsFrequencyAndTheGainOfShelvesAndBellsAndSwitchesItsBandOn)
{
    using Kind = ui::GraphHitKind;
    struct Case
    {
        const char* what;
        int band, type;
        // A share of 1 corresponds to 18 in gain: 1/3 gives 6, -0.5 gives -9, and 2 is held at 18.
        float t, gainShare; // across the display; the height above its middle, in 0.45 display heights
        float frequency;
        std::optional<float> gain; // unset: the gain stays as it was
    };
    // The frequencies fit 20 * 1000^t, then rounded: t = 0.5 gives 632.5 and so 630 on 5 Hz steps,
    // t = 0.6 gives about 1262 and so 1250 on 50 Hz steps. Types 1 and 4 are the ones whose gain
    // must not move.
    const Case cases[] = {
        { "a bell: frequency in 5 Hz steps, gain in tenths", 3, 3, 0.5f, 1.0f / 3.0f, 630.0f, 6.0f },
        { "whole hertz below 100 Hz", 3, 3, 0.1f, -0.5f, 40.0f, -9.0f },
        { "50 Hz steps from 1 kHz", 5, 5, 0.6f, 0.2f, 1250.0f, 3.6f },
        { "past the left edge and the top", 3, 3, -0.4f, 2.0f, 20.0f, 18.0f },
        { "past the right edge and the bottom", 2, 2, 1.7f, -3.0f, 20000.0f, -18.0f },
        { "a cut moves only in frequency", 0, 1, 0.25f, 0.8f, 110.0f, std::nullopt },
        { "so does a notch", 4, 4, 0.9f, -0.8f, 10000.0f, std::nullopt },
    };
    for (const auto& c : cases)
    {
        // A gain of 1.5 is a value no case expects from a drag, so an untouched gain can be told
        // from a written one; the band starts off so that switching it on shows. The rebuild must
        // come before the display area and handle point are read.
        set ("eq", band (c.band, "type").toRawUTF8(), (float) c.type);
        set ("eq", band (c.band, "gain").toRawUTF8(), 1.5f);
        set ("eq", band (c.band, "on").toRawUTF8(), 0.0f);
        canvas->rebuildNodes();
        const int depth = undoDepth(), generation = processor->engineGeneration();
        const float before = value ("eq", band (c.band, "freq"));
        const auto area = eqDisplay();
        // Canvas y grows downwards, so a positive share is subtracted to move the handle up.
        const juce::Point<float> to (area.getX() + area.getWidth() * c.t, area.getCentreY() - area.getHeight() * 0.45f * c.gainShare);
        const auto from = ui::GraphCanvas::bandHandlePoint (node ("eq"), c.band);
        // Makes sure the press will land on this band's handle and not on another one lying over
        // it.
        ASSERT_EQ (canvas->hitAt (view (from)), (ui::GraphHit { Kind::eqHandle, nodeIndex ("eq"), c.band })) << c.what;
        gesture (from, { (from + to) / 2.0f, to });
        EXPECT_FLOAT_EQ (value ("eq", band (c.band, "freq")), c.frequency) << c.what;
        EXPECT_NEAR (value ("eq", band (c.band, "gain")), c.gain.value_or (1.5f), 1e-5f) << c.what;
        EXPECT_EQ (value ("eq", band (c.band, "on")), 1.0f) << c.what;
        // The same generation before and after means the drag changed the values without putting a
        // new engine in place.
        EXPECT_EQ (processor->engineGeneration(), generation) << c.what;
        expectOneStepBackTo (depth, "eq", band (c.band, "freq"), before, c.what);
    }
}

TEST_F (DisplayGestureTest, ABandButtonOnlySelectsAndATypeGoesToTheSelectedBandAndSwitchesItOn)
{
    using Kind = ui::GraphHitKind;
    // The whole document is compared, so a band selection that leaked into the patch would show up
    // here.
    const auto text = document();
    const int depth = undoDepth();
    click (where ("eq", Kind::eqBand, 6));
    EXPECT_EQ (document(), text);
    EXPECT_EQ (undoDepth(), depth);

    // Band 7 is an off high shelf: the notch button makes it a notch, on, as one step.
    set ("eq", "on7", 0.0f);
    // The button carries no band of its own: it is the earlier click on item 6 that sends this
    // type to band 7.
    click (where ("eq", Kind::eqBandType, 4));
    EXPECT_EQ (value ("eq", "type7"), 4.0f);
    EXPECT_EQ (value ("eq", "on7"), 1.0f);
    EXPECT_EQ (undoDepth(), depth + 1);
    // The same type again changes nothing and costs nothing.
    click (where ("eq", Kind::eqBandType, 4));
    EXPECT_EQ (undoDepth(), depth + 1);

    // Pressing a band's handle selects that band too: the bell button then goes to band 1.
    // The handle's press changed nothing, so the two make one step.
    set ("eq", "on1", 0.0f);
    // Read afresh after the edits to band 7, so that only the handle press and the type button are
    // counted.
    const int beforeHandle = undoDepth();
    click (ui::GraphCanvas::bandHandlePoint (node ("eq"), 0));
    click (where ("eq", Kind::eqBandType, 3));
    EXPECT_EQ (value ("eq", "type1"), 3.0f);
    EXPECT_EQ (value ("eq", "on1"), 1.0f);
    // Band 7 keeping its notch shows that the bell went to the newly selected band alone.
    EXPECT_EQ (value ("eq", "type7"), 4.0f);
    expectOneStepBackTo (beforeHandle, "eq", "type1", 1.0f, "band type after a handle press");
}

TEST_F (DisplayGestureTest, FilterButtonsKeepTheSlopeOrTheFamilyAndTheNotchAndFormantOnesStandApart)
{
    using Kind = ui::GraphHitKind;
    // The order matters: these numbers are written to and read from the mode parameter as they
    // stand.
    enum Mode { lp24, lp12, hp12, bp12, hp24, bp24, notch, formant };
    struct Case
    {
        const char* what;
        int mode, button, expected;
    };
    // Buttons 0 to 2 choose the family and keep the slope, 5 and 6 choose the slope and keep the
    // family, 3 and 4 are notch and formant. So lp12 with button 2 gives bp12, while notch, having
    // no slope to keep, gives bp24.
    const Case cases[] = {
        { "lp12, band-pass: bp12", lp12, 2, bp12 },
        { "bp12, 24 dB: bp24", bp12, 6, bp24 },
        { "notch, band-pass: bp24", notch, 2, bp24 },
        { "formant, low-pass: lp24", formant, 0, lp24 },
        { "lp24, high-pass: hp24", lp24, 1, hp24 },
        { "hp24, 12 dB: hp12", hp24, 5, hp12 },
        { "bp24, notch", bp24, 3, notch },
        { "hp12, formant", hp12, 4, formant },
        { "notch, 12 dB: nothing", notch, 5, notch },
        { "formant, 24 dB: nothing", formant, 6, formant },
        { "lp24, low-pass: already so", lp24, 0, lp24 },
    };
    // Found once and reused for every mode, which relies on the buttons staying in place when the
    // mode changes. Items 7 to 9 are the character buttons.
    std::map<int, juce::Point<float>> buttons;
    for (int b = 0; b < 10; ++b)
        buttons[b] = where ("filt", Kind::filterType, b);
    for (const auto& c : cases)
    {
        set ("filt", "mode", (float) c.mode);
        canvas->rebuildNodes();
        const int depth = undoDepth();
        click (buttons[c.button]);
        EXPECT_EQ (value ("filt", "mode"), (float) c.expected) << c.what;
        EXPECT_EQ (undoDepth(), depth + (c.expected != c.mode ? 1 : 0)) << c.what;
    }
    // Counting down gives each click after the first a value different from the one already set,
    // so a dead button cannot pass on a leftover.
    for (int character : { 2, 1, 0 })
    {
        click (buttons[7 + character]);
        EXPECT_EQ (value ("filt", "character"), (float) character);
    }

    // The formant mode brings the vowel knob onto the node at once.
    auto hasVowel = [this] {
        // The node is looked up on each call, so the answer reflects its cells at that moment and
        // not those from before the click.
        const int vowel = node ("filt").module->desc->paramIndex ("vowel");
        const auto& cells = node ("filt").cells;
        return std::any_of (cells.begin(), cells.end(), [vowel] (const auto& cell) { return cell.param == vowel; });
    };
    // The knob has to be absent first, or finding it after the click would prove nothing. No
    // rebuild follows the click: the click itself must bring the knob.
    set ("filt", "mode", (float) lp24);
    canvas->rebuildNodes();
    ASSERT_FALSE (hasVowel());
    click (buttons[4]);
    EXPECT_TRUE (hasVowel());
}

TEST_F (DisplayGestureTest, ACrossoverDoublesEveryEightyPixelsOnRoundValuesWithinItsRange)
{
    using Kind = ui::GraphHitKind;
    struct Case
    {
        const char* what;
        int item; // 0 the upper label (high split), 1 the lower one (low split)
        float start, dy;
        bool shift;
        float expected;
    };
    // The result is start * 2^(-dy / 80), rounded and then held in range; Shift divides the travel
    // by 5. From 1234, 40 px up gives about 1745 and so 1750; from 333, 80 px up gives 666 and so
    // 665.
    const Case cases[] = {
        { "80 px up doubles", 1, 200.0f, -80.0f, false, 400.0f },
        { "with Shift it takes 400 px", 1, 200.0f, -400.0f, true, 400.0f },
        { "80 px down halves", 1, 200.0f, 80.0f, false, 100.0f },
        { "below 1 kHz on 5 Hz steps", 1, 333.0f, -80.0f, false, 665.0f },
        { "above on 50 Hz steps", 0, 1234.0f, -40.0f, false, 1750.0f },
        { "the upper label moves the high split", 0, 2500.0f, -80.0f, false, 5000.0f },
        { "held at the top of its range", 1, 700.0f, -80.0f, false, 1000.0f },
        { "held at the bottom", 1, 50.0f, 800.0f, false, 40.0f },
        { "the high split's own bottom", 0, 1500.0f, 300.0f, false, 1000.0f },
    };
    const juce::Point<float> labels[] = { where ("mb", Kind::crossover, 0), where ("mb", Kind::crossover, 1) };
    for (const auto& c : cases)
    {
        const char* param = c.item == 0 ? "high_split" : "low_split";
        set ("mb", param, c.start);
        const int depth = undoDepth();
        dragBy (labels[c.item], { 0.0f, c.dy }, c.shift);
        EXPECT_FLOAT_EQ (value ("mb", param), c.expected) << c.what;
        expectOneStepBackTo (depth, "mb", param, c.start, c.what);
    }
}

TEST_F (DisplayGestureTest, TheWavetableDisplayChoosesTheWaveAndASampleMarkStopsShortOfTheOtherOne)
{
    const auto table = *node ("wt").sourceArea;
    auto across = [] (juce::Rectangle<float> area, float t) { return juce::Point<float> (area.getX() + area.getWidth() * t, area.getCentreY()); };
    struct Wave
    {
        float from, to, expected;
    };
    // Past either edge the position is held at 0 or 1, and 0.1234 becomes 0.123, as values land on
    // thousandths.
    for (const auto& c : { Wave { 0.2f, 0.7f, 0.7f }, Wave { 0.5f, 1.6f, 1.0f }, Wave { 0.5f, -0.4f, 0.0f }, Wave { 0.1f, 0.1234f, 0.123f } })
    {
        const int depth = undoDepth();
        const auto from = across (table, c.from), to = across (table, c.to);
        // The middle point lies 40 units below the line, so a drag that strays downwards must
        // still end at the value under its last x.
        gesture (from, { to + juce::Point<float> (0.0f, 40.0f), to });
        EXPECT_FLOAT_EQ (value ("wt", "position"), c.expected) << c.to;
        expectOneStepBackTo (depth, "wt", "position", 0.0f, "wavetable");
    }

    const auto sound = *node ("smp").sourceArea;
    struct Mark
    {
        const char* what;
        float start, end, from, to;
        float startAfter, endAfter;
    };
    // The press takes the mark nearest to it, and that mark stops 0.01 short of the other without
    // crossing. With start 0.2 and end 0.6, a press at 0.55 takes the end, and dragging it to 0.05
    // leaves it at 0.21.
    const Mark marks[] = {
        { "the end follows the pointer", 0.2f, 0.6f, 0.55f, 0.8f, 0.2f, 0.8f },
        { "the end stops past the start, which stays", 0.2f, 0.6f, 0.55f, 0.05f, 0.2f, 0.21f },
        { "the start stops before the end", 0.2f, 0.6f, 0.25f, 0.9f, 0.59f, 0.6f },
        { "an end before the start stays before it", 0.7f, 0.3f, 0.3f, 0.95f, 0.7f, 0.69f },
        { "a start after the end stays after it", 0.7f, 0.3f, 0.65f, 0.0f, 0.31f, 0.3f },
    };
    for (const auto& c : marks)
    {
        set ("smp", "start", c.start);
        set ("smp", "end", c.end);
        const int depth = undoDepth();
        const auto from = across (sound, c.from), to = across (sound, c.to);
        gesture (from, { (from + to) / 2.0f, to });
        EXPECT_NEAR (value ("smp", "start"), c.startAfter, 1e-5f) << c.what;
        EXPECT_NEAR (value ("smp", "end"), c.endAfter, 1e-5f) << c.what;
        // In every case just one mark moves; the one whose expected value differs from its
        // starting value is the one the undo must bring back.
        expectOneStepBackTo (depth, "smp", c.startAfter != c.start ? "start" : "end", c.startAfter != c.start ? c.start : c.end, c.what);
    }
}

TEST_F (DisplayGestureTest, ADisplayDragOnAReplacedPatchOrWithNonsensePositionsWritesNothing)
{
    using Kind = ui::GraphHitKind;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    // Functions rather than points, since each press is worked out twice per pass and must match
    // the nodes present at that moment.
    const std::function<juce::Point<float>()> presses[] = {
        [this] { return ui::GraphCanvas::bandHandlePoint (node ("eq"), 3); },
        [this] { return where ("mb", Kind::crossover, 0); },
        [this] { return where ("smp", Kind::sourceDisplay); },
        [this] { return where ("wt", Kind::sourceDisplay); },
    };
    for (const auto& press : presses)
    {
        // Not-a-number and huge pointer positions: the values stay finite and in range.
        downAt = view (press());
        canvas->mouseDown (event (downAt, left));
        for (auto p : { juce::Point<float> (nan, nan), juce::Point<float> (1.0e30f, -1.0e30f), juce::Point<float> (-1.0e30f, nan) })
            canvas->mouseDrag (event (p, left));
        canvas->mouseUp (event ({ nan, 1.0f }, {}));
        for (const char* id : { "eq", "mb", "smp", "wt" })
        {
            const auto& n = node (id);
            for (size_t i = 0; i < n.module->desc->params.size(); ++i)
            {
                const auto& p = n.module->desc->params[i];
                // A comparison with not-a-number is false, so such a value fails here as well as
                // one out of range. Choices and toggles are exempt from the check.
                const bool inRange = n.module->values[i] >= p.min && n.module->values[i] <= p.max;
                EXPECT_TRUE (inRange || p.kind == Choice || p.kind == Toggle) << id << "." << p.id;
            }
        }

        // A patch loaded between the press and the drag gets nothing of the gesture.
        downAt = view (press());
        canvas->mouseDown (event (downAt, left));
        // The same ids are there again but the filter is gone, so the equaliser moves from fourth
        // module to third: an index kept from the press would no longer fit.
        load (patchText (R"({"id": "wt", "type": "wavetable"}, {"id": "smp", "type": "sample"}, {"id": "eq", "type": "peq"},
                            {"id": "out", "type": "output"})",
                         {}, {}, R"("fx": [{"id": "mb", "type": "multiband"}])"));
        // Taken after the load and before the drag, so any difference at the end comes from the
        // rest of the gesture.
        const auto replaced = document();
        const int replacedDepth = undoDepth();
        canvas->mouseDrag (event (downAt + juce::Point<float> (60, -80), left));
        canvas->mouseUp (event (downAt + juce::Point<float> (60, -80), {}));
        EXPECT_EQ (document(), replaced);
        // The depth may fall but must not rise, as a rise would mean the abandoned gesture had
        // recorded a step.
        EXPECT_LE (undoDepth(), replacedDepth);
        // Brings back the full patch for the next press.
        load (patch);
    }
}
} // namespace
} // namespace kt::test
