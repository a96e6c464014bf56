/*
 * Checks changeShapeSequencer, which adds a step sequencer to a patch, rewrites it or removes it,
 * along with the modules and cables it needs. Each test builds a patch and a request, passes them
 * on with the seams of an Installed object, and compares the returned patch through short text
 * forms of its cables, routes and step values. Titles, notes and changed paths are checked as
 * well, since they report what was done. Tests that expect success first assert that the result
 * was not refused, so that a failure shows the refusal message.
 */
#include "StructureFixtures.h"

#include "assistant/changes/ShapeSequencer.h"
#include "assistant/commands/DocumentQueries.h"

#include <gtest/gtest.h>

namespace kt::changes
{
namespace
{
using namespace structure;

// Reads numbered parameters such as "level1" to "level4" and joins them with commas. Step numbers
// start at 1, hence the loop bounds.
juce::String steps (const juce::var& document, const juce::String& id, const char* prefix, int count)
{
    juce::StringArray out;
    for (int i = 1; i <= count; ++i)
        out.add (moduleParam (findModule (document, id).module, prefix + juce::String (i)).toString());
    return out.joinIntoString (",");
}

// A request with no target, which leaves the choice of what to drive to the code under test.
Change shapes (const juce::String& part = "shapes", ChangeKind kind = ChangeKind::add)
{
    return partRequest (kind, part);
}

// The same request aimed at one target, which becomes its only item.
Change shapesOn (ChangeItem target, const juce::String& part = "shapes")
{
    auto c = partRequest (ChangeKind::add, part);
    c.placement = 5;
    c.items = { target };
    return c;
}

// CUTOFF is a placeholder, so this is not valid JSON until voiceWith fills it in. The noise feeds
// both the filter and the oscillator's FM input, which lets a test see whether all its cables are
// moved.
const char* const voice = R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "noise1", "type": "noise"}, {"id": "f1", "type": "filter", "params": {"cutoff": CUTOFF}},
    {"id": "out", "type": "output", "pos": [400, 100]}],
    "connections": [{"from": "osc1", "to": "f1"}, {"from": "noise1", "to": "f1"}, {"from": "noise1", "to": "osc1.fm"}, {"from": "f1", "to": "out"}]})";

// The text is pasted in without quotes, so it has to be written as a JSON number. Each call parses
// a new document, so tests cannot disturb each other through it.
juce::var voiceWith (const char* cutoff = "1000") { return juce::JSON::parse (juce::String (voice).replace ("CUTOFF", cutoff)); }

TEST (ShapeSequencer, OnTheVolumeANewAmplifierTakesThePlaceOfTheOutput)
{
    // Held for the whole test, because its seams are passed to each call.
    const Installed installed;
    const auto r = changeShapeSequencer (voiceWith(), findPart ("shapes"), shapes(), installed.seams);
    ASSERT_FALSE (r.refused()) << r.message;
    // Only the cable into the output is rerouted: f1>out becomes f1>vca1 and vca1>out, while the
    // other three stay as they were.
    EXPECT_EQ (cables (r.patch), "osc1>f1 noise1>f1 noise1>osc1.fm f1>vca1 vca1>out");
    EXPECT_EQ (juce::JSON::toString (findModule (r.patch, "vca1").module["pos"], true), "[400.0, 100.0]");
    // The amplifier takes the output's old place at 400, and the output moves 180 to the right to
    // make room.
    EXPECT_EQ (juce::JSON::toString (findModule (r.patch, "out").module["pos"], true), "[580.0, 100.0]");
    EXPECT_EQ (routes (r.patch), "shapes1>vca1.gain=1");
    EXPECT_EQ (steps (r.patch, "shapes1", "shape", 4), "ramp down,ramp down,ramp down,ramp down");
    // Compared as one string, so the order counts too: the sequencer's parameters, then the new
    // amplifier, then the route.
    EXPECT_EQ (r.changedPaths.joinIntoString (" "),
               "shapes1.steps shapes1.division shapes1.shape1 shapes1.shape2 shapes1.shape3 shapes1.shape4 vca1 mod.shapes1>vca1.gain");
    EXPECT_EQ (r.title, "Added shape sequencer on the volume");
    EXPECT_EQ (r.notes, juce::StringArray ("On the volume: four falling ramps, one per sixteenth. Draw your own on its steps, or say \"rolling bass\"."));

    // The rolling part on a patch whose sequencer already drives the volume only rewrites it.
    const auto rolling = changeShapeSequencer (copyDocument (r.patch), findPart ("rolling"), shapes ("rolling"), installed.seams);
    ASSERT_FALSE (rolling.refused()) << rolling.message;
    EXPECT_EQ (rolling.title, "Rolling rhythm");
    // The first sixteenth of each group of four is nearly shut and the other three are fully open.
    EXPECT_EQ (steps (rolling.patch, "shapes1", "level", 4), "0.08,1.0,1.0,1.0");
    EXPECT_EQ (rolling.changedPaths.joinIntoString (" "),
               "shapes1.retrig shapes1.steps shapes1.division shapes1.level1 shapes1.level2 shapes1.level3 shapes1.level4");
    // The sequencer already on the volume is reused: a second one there would shape the same sound
    // twice.
    EXPECT_EQ (modulesOfType (rolling.patch, "shapes").size(), 1u);

    // Without "rolling" the second sequencer goes to the filter; with "another", to the volume again.
    const auto second = changeShapeSequencer (copyDocument (r.patch), findPart ("shapes"), shapes(), installed.seams);
    ASSERT_FALSE (second.refused()) << second.message;
    // The volume is taken by shapes1, so the new sequencer goes to the cutoff, and the first route
    // stays unchanged.
    EXPECT_EQ (routes (second.patch), "shapes1>vca1.gain=1 shapes2>f1.cutoff=3");
    EXPECT_EQ (second.title, "Added shape sequencer on F 1 cutoff");
    auto another = shapes();
    // Asks for one more of the same, so the volume is chosen again although it is taken, and the
    // new sequencer gets an amplifier of its own, vca2.
    another.another = true;
    // Starts again from the first result. JUCE objects are shared by reference, so each call is
    // given a copy: an edit made in place would otherwise carry over, and the shapes2 from the
    // call above could already be in the patch.
    EXPECT_EQ (routes (changeShapeSequencer (copyDocument (r.patch), findPart ("shapes"), another, installed.seams).patch), "shapes1>vca1.gain=1 shapes2>vca2.gain=1");
}

TEST (ShapeSequencer, TheFilterRouteLowersABrightCutoff)
{
    const Installed installed;
    // The two values sit on either side of the limit: 1500 is left alone, and anything above it,
    // here 1500.5, is lowered to 400 to give the steps room to open the filter.
    for (const auto& [cutoff, lowered] : { std::pair { "1500", false }, std::pair { "1500.5", true } })
    {
        const auto r = changeShapeSequencer (voiceWith (cutoff), findPart ("shapes"), shapesOn (item ({}, "cutoff")), installed.seams);
        ASSERT_FALSE (r.refused()) << r.message;
        EXPECT_EQ ((double) moduleParam (findModule (r.patch, "f1").module, "cutoff"), lowered ? 400.0 : 1500.0) << cutoff;
        // The cutoff is reported as changed only when it really was lowered.
        EXPECT_EQ (r.changedPaths.contains ("f1.cutoff"), lowered) << cutoff;
        // Eight levels rising evenly, step i having the level i / 8.
        EXPECT_EQ (steps (r.patch, "shapes1", "level", 8), "0.125,0.25,0.375,0.5,0.625,0.75,0.875,1.0");
        EXPECT_EQ ((double) moduleParam (findModule (r.patch, "shapes1").module, "smooth"), 0.2);
    }
}

TEST (ShapeSequencer, WithoutAFilterTheFmDepthOrANewFilter)
{
    const Installed installed;
    const auto fm = parse (R"({"modules": [{"id": "osc1", "type": "osc", "params": {"fm_depth": 1}}, {"id": "out", "type": "output"}],
        "connections": [{"from": "osc1", "to": "out"}]})");
    // The request names a filter, but the patch has none. Its oscillator has an FM depth of 1, so
    // that is driven instead, and a note explains the substitution.
    const auto r = changeShapeSequencer (copyDocument (fm), findPart ("shapes"), shapesOn (item ("filter")), installed.seams);
    ASSERT_FALSE (r.refused()) << r.message;
    EXPECT_EQ (routes (r.patch), "shapes1>osc1.fm_depth=2");
    EXPECT_EQ (r.notes, juce::StringArray ("No filter in this patch: its brightness comes from the FM depth."));
    EXPECT_FALSE (hasModuleOfType (r.patch, "filter"));

    // The same patch without an FM depth: nothing is left that could stand in for the cutoff, so a
    // filter has to be added.
    const auto plain = parse (R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"}], "connections": [{"from": "osc1", "to": "out"}]})");
    const auto added = changeShapeSequencer (copyDocument (plain), findPart ("shapes"), shapesOn (item ("filter")), installed.seams);
    ASSERT_FALSE (added.refused()) << added.message;
    EXPECT_EQ (routes (added.patch), "shapes1>filter1.cutoff=3");
    EXPECT_EQ (added.notes, juce::StringArray ("No filter in this patch: one was added first."));
    // The new filter goes between the oscillator and the output; without the rerouting its cutoff
    // would have no effect on the sound.
    EXPECT_EQ (cables (added.patch), "osc1>filter1 filter1>out");
}

TEST (ShapeSequencer, ANamedSourceGetsItsOwnAmplifier)
{
    const Installed installed;
    auto onNoise = shapesOn (item ("noise"), "rolling");
    const auto r = changeShapeSequencer (voiceWith(), findPart ("rolling"), onNoise, installed.seams);
    ASSERT_FALSE (r.refused()) << r.message;
    // noise1 now feeds only vca1, and both of its former cables, to the filter and to the FM
    // input, start from there. The oscillator's own path is untouched, so it plays on between the
    // steps.
    EXPECT_EQ (cables (r.patch), "osc1>f1 vca1>f1 vca1>osc1.fm f1>out noise1>vca1");
    EXPECT_EQ (steps (r.patch, "shapes1", "shape", 4), "ramp down,ramp down,ramp down,ramp down") << "the pluck pattern, even when rolling";
    EXPECT_EQ (r.title, "Added shape sequencer on Noise 1 level");
    EXPECT_EQ (r.patch["modulations"][0]["why"].toString(), "Each step opens Noise 1 to its level: the rest of the sound plays on.");

    // Any other named setting: the sequencer is moved onto it, at twice an LFO's amount.
    const auto other = changeShapeSequencer (voiceWith(), findPart ("shapes"), shapesOn (item ("osc", "pitch", 1)), installed.seams);
    ASSERT_FALSE (other.refused()) << other.message;
    EXPECT_EQ (routes (other.patch), "shapes1>osc1.pitch=0.6");
    // The first path reported is the sequencer module itself, not one of its parameters.
    EXPECT_EQ (other.changedPaths[0], "shapes1");
}

TEST (ShapeSequencer, RemovingNeedsToKnowWhichOne)
{
    const Installed installed;
    // Only s3 drives anything. The amplifier's own gain is 0, so it is opened by that route alone.
    const auto three = parse (R"({"modules": [{"id": "s1", "type": "shapes"}, {"id": "s2", "type": "shapes"}, {"id": "s3", "type": "shapes"},
        {"id": "vca1", "type": "vca", "params": {"gain": 0}}], "modulations": [{"from": "s3", "to": "vca1.gain", "amount": 1}]})");
    auto remove = shapes ("shapes", ChangeKind::remove);
    EXPECT_EQ (changeShapeSequencer (copyDocument (three), findPart ("shapes"), remove, installed.seams).message,
               "This patch has 3 shape sequencers: say which, \"remove the second shape sequencer\".");
    // There are only three sequencers, so a number past the end settles on the last one, s3.
    remove.ordinal = 5;
    const auto r = changeShapeSequencer (copyDocument (three), findPart ("shapes"), remove, installed.seams);
    ASSERT_FALSE (r.refused()) << r.message;
    EXPECT_EQ (r.notes, juce::StringArray ("Removed S 3"));
    // With its sequencer gone nothing would open the amplifier any more, so its gain goes from 0
    // to 1; otherwise the patch would fall silent.
    EXPECT_EQ ((double) moduleParam (findModule (r.patch, "vca1").module, "gain"), 1.0);
    // A removal is told through the note alone, with no changed path, not even for the gain.
    EXPECT_TRUE (r.changedPaths.isEmpty());
    EXPECT_EQ (changeShapeSequencer (parse (R"({"modules": []})"), findPart ("shapes"), shapes ("shapes", ChangeKind::remove), installed.seams).message,
               "There is no shape sequencer in this patch.");
    // On an empty patch adding and removing fail for different reasons: removing finds no
    // sequencer, while adding finds no output to work towards.
    EXPECT_EQ (changeShapeSequencer (parse (R"({"modules": []})"), findPart ("shapes"), shapes(), installed.seams).message, "This patch has no output.");
}
} // namespace
} // namespace kt::changes
