// Melodies written into a step sequencer: the scale helpers, fixed seeds against a committed
// table, the bounds every style keeps, the root share, preparing a patch that has no sequencer,
// moving a sequence to another scale, and every style played on a factory sound.
#include "DispatchFixtures.h"

#include "assistant/changes/Sequences.h"
#include "engine/OfflineRender.h"
#include "dsp/blocks/ScaleQuantizer.h"
#include "patch/ModuleDesc.h"
#include "patch/Patch.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kt::changes::dispatch
{
namespace
{
// The plain synth with a sequencer already on the oscillator's pitch, in minor.
juce::var melodyPatch (const char* steps = R"("step1": 0.5, "step2": -0.25)")
{
    // The helper edits this local patch in place: getArray returns a pointer into it, so
    // plainSynth has to bring both a modules and a modulations list.
    auto patch = plainSynth();
    // The steps text is pasted into the JSON as it is, so it must be a list of members without a
    // trailing comma. The sequence has 8 steps, of which the default text fills two with values
    // other than 0, so it counts as a melody and not as an empty sequence.
    const auto seq = parse ((juce::String (R"({"id": "seq1", "type": "seq", "params": {"steps": 8, "scale": "minor", )")
                             + steps + "}}").toRawUTF8());
    patch["modules"].getArray()->add (seq);
    // Steps are stored in octaves and the pitch is moved in semitones, so an amount of 12 makes a
    // step of 1 play one octave up.
    patch["modulations"].getArray()->add (parse (R"({"from": "seq1", "to": "osc1.pitch", "amount": 12})"));
    return patch;
}

// Turns stored octaves back into whole semitones. Rounding is needed because steps are kept to
// three decimals: 0.583 times 12 is 6.996, which has to become 7, and -0.167 gives -2.
std::vector<int> semitoneSteps (const ChangeResult& result, const juce::String& id = "seq1", int count = 16)
{
    std::vector<int> steps;
    const auto seq = moduleById (result.patch, id);
    for (int i = 1; i <= count; ++i)
        steps.push_back ((int) std::lround ((double) param (seq, "step" + juce::String (i)) * 12.0));
    return steps;
}

// Leaves the sequencer id and the root share at their defaults, so tests that care about either
// set it afterwards. The scale is an index into scaleNames, where 1 is major and 2 is minor.
SequenceSpec specFor (int style, int scale, int range, int seed)
{
    SequenceSpec spec;
    spec.style = style;
    spec.scale = scale;
    spec.range = range;
    spec.seed = seed;
    return spec;
}
} // namespace

TEST (Sequences, ScaleHelpers)
{
    // Both ends of the range belong to the result, and notes below the root follow the same
    // pattern: the minor pentatonic from -12 to 0 is 0, 3, 5, 7, 10 shifted down an octave, plus
    // the root.
    EXPECT_EQ (scaleNotes (2, 0, 12), (std::vector<int> { 0, 2, 3, 5, 7, 8, 10, 12 }));
    EXPECT_EQ (scaleNotes (8, -12, 0), (std::vector<int> { -12, -9, -7, -5, -2, 0 }));
    EXPECT_EQ (scaleNotes (14, 0, 3), (std::vector<int> { 0, 1, 2, 3 })) << "past the list: chromatic";
    // Degrees run on past the octave in both directions. Degree 6 of the five-note scale 8 is one
    // octave plus its second note, 12 + 3 = 15; degree -6 of scale 9 is two octaves down plus its
    // last note, -24 + 9 = -15.
    struct DegreeCase { int scale, degree, semitones; };
    for (const auto& c : { DegreeCase { 1, 0, 0 }, DegreeCase { 1, 2, 4 }, DegreeCase { 1, 4, 7 }, DegreeCase { 2, 2, 3 },
                           DegreeCase { 2, -1, -2 }, DegreeCase { 2, 7, 12 }, DegreeCase { 8, 6, 15 }, DegreeCase { 9, -6, -15 } })
        EXPECT_EQ (scaleDegree (c.scale, c.degree), c.semitones) << "scale " << c.scale << " degree " << c.degree;
    EXPECT_EQ (nearestValueIndex ({ 0, 2, 4 }, 3), 1) << "a tie goes to the earlier note";
    EXPECT_EQ (nearestValueIndex ({ -5, 0, 7 }, 6), 2);
    // An empty list also gives 0, so a caller has to rule out an empty list before using the
    // index.
    EXPECT_EQ (nearestValueIndex ({}, 6), 0);
}

// Steps in octaves as the reply lists them, worked out by hand from the generator's rules and
// its draws for these seeds; the same on every machine.
TEST (Sequences, FixedSeedsWriteTheCommittedSteps)
{
    const Shipped shipped;
    struct Case { int style, scale, range, seed; const char* steps; };
    // The values are twelfths rounded to three decimals: 0.167 is 2 semitones, 0.25 is 3, 0.583 is
    // 7. A changed order of random draws in the generator changes these rows even when the
    // melodies still follow every rule.
    const Case cases[] = {
        { 0, 2, 12, 20261218, "0 +1 +0.583 +1 0 +1 +0.167 +1 0 +0.583 +1 +1 0 +1 +1 +0.583" },
        { 0, 1, 7, 987654321, "0 +0.583 +0.333 +0.583 0 +0.583 +0.333 +0.583 0 +0.333 +0.583 +0.333 0 +0.167 +0.583 +0.583" },
        { 1, 2, 12, 20261218, "0 +0.167 +1 +1 0 +1 +1 +1 0 +0.417 +1 +0.667 0 +0.417 +0.167 +1" },
        { 1, 8, 7, 987654321, "0 +0.25 +0.417 +0.583 0 +0.583 +0.583 +0.25 0 +0.583 +0.583 +0.25 0 +0.25 +0.583 +0.25" },
        { 2, 2, 12, 987654321, "0 +0.25 +0.583 +1 0 +0.25 +0.583 +1 0 +0.583 +0.25 +1 0 +0.583 +0.25 +1" },
        { 2, 3, 7, 20261218, "0 +0.25 +0.583 +0.167 0 +0.583 +0.167 +0.25 0 +0.583 +0.25 +0.167 0 +0.25 +0.167 +0.583" },
        { 3, 2, 12, 987654321, "0 +0.583 +0.583 +0.583 -0.167 +0.25 +0.417 +0.25 +0.583 +0.833 +0.833 +0.833 +0.25 +0.25 +0.583 0" },
        { 3, 10, 7, 5551212, "0 -0.5 -0.583 -0.167 +0.417 -0.167 -0.583 +0.583 +0.583 +0.25 -0.167 +0.5 +0.25 -0.167 +0.25 0" },
        { 4, 9, 12, 987654321, "0 +0.75 +0.167 -0.25 0 -0.25 +0.583 +0.167 0 +1 +0.333 +0.167 0 -0.833 -0.417 +0.75" },
        { 4, 7, 7, 20261218, "0 +0.167 -0.583 -0.333 0 -0.583 +0.25 -0.583 0 -0.083 -0.333 +0.167 0 +0.583 -0.583 +0.167" },
    };
    const auto patch = melodyPatch();
    for (const auto& c : cases)
    {
        const auto result = generateSequence (patch, specFor (c.style, c.scale, c.range, c.seed));
        ASSERT_TRUE (result.changed()) << result.message;
        // The first note of the reply lists the melody in the same form as the table.
        EXPECT_EQ (result.notes[0], c.steps) << "style " << c.style << " seed " << c.seed;
        juce::StringArray stored;
        const auto seq = moduleById (result.patch, "seq1");
        for (int i = 1; i <= 16; ++i)
        {
            // Writes the stored value in the reply's form, with a plus sign for steps above the
            // root. The comparison holds only if the stored steps themselves are rounded to three
            // decimals, since 7/12 in full would print more digits.
            const double v = param (seq, "step" + juce::String (i));
            stored.add (v > 0 ? "+" + juce::String (v) : juce::String (v));
        }
        EXPECT_EQ (stored.joinIntoString (" "), c.steps) << "stored steps, style " << c.style;
        EXPECT_EQ (param (seq, "scale").toString(), scaleNames()[c.scale]);
        // The given sequencer had 8 steps; generating a melody sets it to 16.
        EXPECT_EQ ((int) param (seq, "steps"), 16);
        EXPECT_TRUE ((bool) param (seq, "quantize"));
        EXPECT_EQ (result.changedPaths.size(), 16);
    }
    EXPECT_EQ (generateSequence (patch, specFor (3, 2, 12, 987654321)).title, "Sequence: melodic in minor");
}

// Over many seeds: every step is a note of the scale within the style's bounds, the seed decides
// everything, and the share of root steps is what was asked.
TEST (Sequences, EveryStyleKeepsItsBoundsAndRootShare)
{
    const Shipped shipped;
    const auto patch = melodyPatch();
    for (int style = 0; style < 5; ++style)
        for (int range : { 7, 12 })
        {
            // Ranges above 7 allow a full octave and the others a fifth. Styles 0 to 2 stay at or
            // above the root, while styles 3 and 4 may go as far below it as above.
            const int high = range > 7 ? 12 : 7;
            const int low = style <= 2 ? 0 : -high;
            for (int seed = 1; seed <= 60; ++seed)
            {
                // The scale runs through indexes 1 to 10 as the seed counts up, and the factor
                // spreads the seeds apart; the largest, 60 * 7919 = 475140, fits easily in an int.
                const auto spec = specFor (style, 1 + seed % 10, range, seed * 7919);
                const auto result = generateSequence (patch, spec);
                ASSERT_TRUE (result.changed()) << result.message;
                const auto steps = semitoneSteps (result);
                EXPECT_EQ (steps, semitoneSteps (generateSequence (patch, spec))) << "same seed, same melody";
                int roots = 0;
                for (int s : steps)
                {
                    EXPECT_TRUE (s >= low && s <= high) << "style " << style << " step " << s;
                    // The remainder of a negative number is negative in C++, so 12 is added before
                    // the second remainder: -2 becomes 10, the bit of the note one octave higher.
                    // The shift is done before the & with 1, which picks out that bit.
                    EXPECT_NE (scaleMask (spec.scale) >> (((s % 12) + 12) % 12) & 1, 0) << "step " << s << " off the scale";
                    roots += s == 0 ? 1 : 0;
                }
                // The melodic style puts a root at its start and end and nowhere else. For the
                // others, the default share gives 4 of 16 steps.
                if (style == 3)
                    EXPECT_TRUE (steps[0] == 0 && steps[15] == 0 && roots == 2) << "melodic: the first and the last step only";
                else
                    EXPECT_EQ (roots, 4);
            }
        }
}

TEST (Sequences, RootShareAtItsEnds)
{
    const Shipped shipped;
    const auto patch = melodyPatch();
    for (int style = 0; style < 5; ++style)
    {
        auto spec = specFor (style, 2, 12, 424242);
        // A share of 0 also overrides the melodic style's habit of starting and ending on the
        // root.
        spec.rootShare = 0.0f;
        for (int s : semitoneSteps (generateSequence (patch, spec)))
            EXPECT_NE (s, 0) << "style " << style << ": no root at a share of 0";
        // A share above 1 acts like 1 and is not refused.
        spec.rootShare = 1.5f;
        for (int s : semitoneSteps (generateSequence (patch, spec)))
            EXPECT_EQ (s, 0) << "style " << style << ": all roots at a share above 1";
    }
}

TEST (Sequences, PitchRoutesPlayTheStepsAsOctaves)
{
    const Shipped shipped;
    auto patch = melodyPatch();
    // Index 1 is the sequencer's route, which melodyPatch appended. At an amount of 1, a step of
    // one octave would move the pitch by a single semitone, so generating the melody has to raise
    // the amount to 12.
    patch["modulations"][1].getDynamicObject()->setProperty ("amount", 1.0);
    const auto result = generateSequence (patch, specFor (0, 2, 12, 5));
    EXPECT_DOUBLE_EQ ((double) result.patch["modulations"][1]["amount"], 12.0);
}

TEST (Sequences, PreparesAPatchWithoutSequencer)
{
    const Shipped shipped;
    auto patch = withoutFilter(); // its envelope holds at 0.3
    // An arpeggiator would play its own notes over the sequence, so preparing the patch has to
    // take it out.
    patch["modules"].getArray()->add (parse (R"({"id": "arp1", "type": "arp", "params": {"mode": "up"}})"));
    // Kept as text because a juce::var shares its objects: comparing two vars of the same document
    // would not reveal an edit made in place.
    const auto before = text (patch);
    auto spec = specFor (1, 2, 12, 99);
    const auto result = generateSequence (patch, spec);
    ASSERT_TRUE (result.changed()) << result.message;
    EXPECT_EQ (countOfType (result.patch, "seq"), 1);
    EXPECT_EQ (countOfType (result.patch, "arp"), 0);
    EXPECT_EQ (countOfType (result.patch, "shapes"), 1);
    // The envelope held at 0.3, too low for a melody under a held key, so it is raised to 0.8; the
    // note and the changed path have to report it.
    EXPECT_DOUBLE_EQ ((double) param (moduleById (result.patch, "env1"), "sustain"), 0.8);
    EXPECT_TRUE (result.title.contains (" + sequence: acid in minor")) << result.title;
    EXPECT_FALSE (result.title.startsWith ("Sequence")) << "the adding title comes first";
    EXPECT_TRUE (result.notes.contains ("The arpeggiator is taken out: it would play over the melody."));
    EXPECT_TRUE (result.notes.contains ("Env 1 is held, so the melody plays as long as the key."))
        << result.notes.joinIntoString (" | ");
    EXPECT_TRUE (result.changedPaths.contains ("env1.sustain"));
    EXPECT_EQ (text (patch), before) << "the given patch is untouched";
}

TEST (Sequences, Refusals)
{
    const Shipped shipped;
    struct Case { juce::var patch; juce::String sequencer; const char* message; };
    // A text and an array are both refused before anything is looked up in them. The third row has
    // a sequencer, but not the one asked for, and another one must not be used in its place.
    const Case cases[] = {
        { juce::var ("text"), {}, "Not a patch." },
        { juce::var (juce::Array<juce::var> { 1, 2 }), {}, "Not a patch." },
        { melodyPatch(), "seq7", "No sequencer \"seq7\" in this patch." },
    };
    for (const auto& c : cases)
    {
        SequenceSpec spec;
        spec.sequencer = c.sequencer;
        EXPECT_EQ (generateSequence (c.patch, spec).message, c.message);
    }
    EXPECT_EQ (quantizeToScale (juce::var(), 1, 1).message, "Not a patch.");
    EXPECT_EQ (quantizeToScale (plainSynth(), 1, 1).message,
               "This patch has no note sequencer to change the scale of. Try \"add melody in major\".");
    // Scale 0 means that no scale was named, so the suggestion falls back to minor, whereas the
    // request above repeats the major that was asked for.
    EXPECT_EQ (quantizeToScale (plainSynth(), 0, 1).message,
               "This patch has no note sequencer to change the scale of. Try \"add melody in minor\".");
}

TEST (Sequences, QuantizeMovesEachStepToTheNearestNote)
{
    const Shipped shipped;
    struct Case { int scale; double step; int expected; };
    // On a tie the lower note wins, below the root as well: -1 lies between -2 and 0 of the minor
    // scale and goes to -2. A step that is already in the scale, such as 12, stays put.
    const Case cases[] = {
        { 1, 6.0 / 12.0, 5 },     // F wins over G: the lower neighbour is tried first
        { 1, 1.0 / 12.0, 0 },
        { 8, 4.0 / 12.0, 3 },     // minor pentatonic: 3 and 5 are as near, 3 wins
        { 2, -1.0 / 12.0, -2 },
        { 1, 13.0 / 12.0, 12 },   // beyond an octave: held to two
        { 1, 1.0, 12 },
    };
    for (const auto& c : cases)
    {
        // The text is kept in a named variable because toRawUTF8 returns a pointer into it, which
        // has to stay valid during the call below.
        const auto steps = juce::String (R"("step1": )") + juce::String (c.step, 6) + R"(, "step2": 0.25)";
        const auto result = quantizeToScale (melodyPatch (steps.toRawUTF8()), c.scale, 3);
        ASSERT_TRUE (result.changed()) << result.message;
        EXPECT_EQ (semitoneSteps (result, "seq1", 1)[0], c.expected) << "scale " << c.scale << " step " << c.step;
        EXPECT_EQ (param (moduleById (result.patch, "seq1"), "scale").toString(), scaleNames()[c.scale]);
        EXPECT_EQ (result.changedPaths.size(), 9) << "8 steps and the scale";
    }
    const auto major = quantizeToScale (melodyPatch (R"("step1": 0.5, "step2": 0.25)"), 1, 3);
    EXPECT_EQ (major.title, "Scale: major");
    // Step 1 is 6 semitones and goes to 5, or 0.417; step 2 is 3 semitones, midway between 2 and
    // 4, and goes to 2, or 0.167. Steps that were not given count as 0 and stay on the root.
    EXPECT_EQ (major.notes[0], "+0.417 +0.167 0 0 0 0 0 0");
}

TEST (Sequences, QuantizeWithoutTargetPicksAnotherScaleAndEmptyWritesAMelody)
{
    const Shipped shipped;
    for (int seed = 1; seed <= 40; ++seed)
    {
        // With scale 0 the seed picks the new scale. The patch is in minor, so minor must not come
        // up again, or the request would appear to do nothing.
        const auto result = quantizeToScale (melodyPatch(), 0, seed);
        const auto name = param (moduleById (result.patch, "seq1"), "scale").toString();
        const int index = scaleNames().indexOf (name);
        EXPECT_TRUE (index >= 1 && index <= 10 && name != "minor") << name;
    }
    // With all steps at 0 there is nothing to move, so a melody is written instead, in the scale
    // that was asked for.
    const auto fresh = quantizeToScale (melodyPatch (R"("step1": 0, "step2": 0)"), 5, 11);
    ASSERT_TRUE (fresh.changed()) << fresh.message;
    EXPECT_EQ (fresh.title, "Sequence: melodic in lydian");
    // Spells out what that fallback stands for: melodic style, lydian, an octave of range and the
    // same seed. Both ways must give the same steps.
    auto spec = specFor (3, 5, 12, 11);
    EXPECT_EQ (semitoneSteps (fresh), semitoneSteps (generateSequence (melodyPatch (R"("step1": 0, "step2": 0)"), spec)));
}

// Every style, written into a factory sound that has no sequencer, plays: the patch reads back
// without errors and a held note renders finite, audible samples.
TEST (Sequences, EveryStylePlaysOnAFactorySound)
{
    const Shipped shipped;
    const auto sound = factorySound ("supersaw_lead.json");
    for (int style = 0; style < 5; ++style)
    {
        // Each style gets a seed of its own, still fixed, so a failure can be repeated.
        const auto result = generateSequence (sound, specFor (style, 2, 12, 31337 + style));
        ASSERT_TRUE (result.changed()) << result.message;
        const auto played = playHeldNote (result.patch);
        // Stops here on read errors, since the measurements below mean nothing for a patch that
        // did not load.
        ASSERT_TRUE (played.errors.isEmpty()) << played.errors;
        EXPECT_TRUE (played.finite) << "style " << style;
        // The limit only tells sound from silence; it says nothing about a proper loudness.
        EXPECT_GT (played.peak, 0.01f) << "style " << style << " is silent";
    }
}
} // namespace kt::changes::dispatch
