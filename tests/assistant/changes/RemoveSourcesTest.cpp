/*
 * Checks what removing or muting a part does to a patch document: which cables, modules and
 * modulations are left, and what the user is told. Each test parses a small JSON patch, hands a
 * copy of it to removeSource together with a part and a request, and compares the result with
 * exact texts, so the order of cables and notes counts as well as their content. Refusals are read
 * from the same result through its message. An Installed object is created first in each test and
 * lives until the test ends.
 */
#include "StructureFixtures.h"

#include "assistant/changes/RemoveSources.h"
#include "assistant/commands/DocumentQueries.h"

#include <gtest/gtest.h>

namespace kt::changes
{
namespace
{
using namespace structure;

// Joins the ids in the order allModules visits them, so a single comparison shows both what was
// removed and what was wrongly lost or added.
juce::String everyId (const juce::var& document)
{
    juce::StringArray out;
    for (const auto& ref : allModules (document))
        out.add (ref.module["id"].toString());
    return out.joinIntoString (" ");
}

// An ordinal of 0 stands for "none given", which leaves the choice among several modules of one
// kind to removeSource. With mute set, the same request asks for silence instead of removal.
Change removal (const juce::String& part, int ordinal = 0, bool mute = false)
{
    auto c = partRequest (ChangeKind::remove, part);
    c.ordinal = ordinal;
    c.mute = mute;
    return c;
}

// The filter sits between two feeders and two destinations, so taking it out has to bridge every
// pair. The two modulators differ on purpose: lfo1 moves only the filter, while env1 moves the
// amplifier, which stays.
const char* const twoOscillators = R"({"modules": [
    {"id": "osc1", "type": "osc"}, {"id": "osc2", "type": "osc"}, {"id": "f1", "type": "filter"},
    {"id": "vca1", "type": "vca"}, {"id": "scope1", "type": "scope"}, {"id": "env1", "type": "env"}, {"id": "lfo1", "type": "lfo"},
    {"id": "out", "type": "output"}],
  "connections": [{"from": "osc1", "to": "f1"}, {"from": "osc2", "to": "f1"}, {"from": "f1", "to": "vca1"}, {"from": "f1", "to": "scope1"},
                  {"from": "vca1", "to": "out"}],
  "modulations": [{"from": "env1", "to": "vca1.gain", "amount": 1}, {"from": "lfo1", "to": "f1.cutoff", "amount": 1}]})";

TEST (RemoveSources, AVoiceModuleLeavesItsFeedersCabledToWhatItFed)
{
    const Installed installed;
    const auto r = removeSource (copyDocument (parse (twoOscillators)), findPart ("filter"), removal ("filter"));
    ASSERT_FALSE (r.refused()) << r.message;
    // Two feeders times two destinations give four new cables, listed after vca1>out, the one
    // cable that never touched the filter.
    EXPECT_EQ (cables (r.patch), "vca1>out osc1>vca1 osc1>scope1 osc2>vca1 osc2>scope1");
    EXPECT_EQ (r.explanation, "Taken out of the patch: the sound goes straight on. Undo puts it back.");
    EXPECT_EQ (r.title, "Removed filter");
    // The LFO only moved the filter: the sweep takes it away; the envelope still opens the amplifier.
    EXPECT_EQ (r.notes.joinIntoString ("|"), "Removed F 1|Removed LFO 1, which only served what was removed");
    // Only f1 and lfo1 are gone; the order of the others is unchanged.
    EXPECT_EQ (everyId (r.patch), "osc1 osc2 vca1 scope1 env1 out");
}

// Only the cable into the ring's main input is bridged, so osc1 goes on to the output. osc2
// reached nothing but the ring's named inputs, mod and other; with the ring gone it would feed
// nothing, so it is removed as well and gets its own note.
TEST (RemoveSources, ARingModulatorTakesTheOscillatorThatOnlyFedItsSecondInput)
{
    const Installed installed;
    const auto doc = parse (R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "osc2", "type": "osc"}, {"id": "ring1", "type": "ring"},
        {"id": "out", "type": "output"}],
        "connections": [{"from": "osc1", "to": "ring1"}, {"from": "osc2", "to": "ring1.mod"}, {"from": "osc2", "to": "ring1.other"},
                        {"from": "ring1", "to": "out"}]})");
    const auto r = removeSource (copyDocument (doc), findPart ("ring"), removal ("ring"));
    ASSERT_FALSE (r.refused()) << r.message;
    EXPECT_EQ (cables (r.patch), "osc1>out");
    EXPECT_EQ (r.notes.joinIntoString ("|"), "Removed Ring 1|Removed Osc 2, which only fed it");
}

// Covers which module an ordinal picks and when a removal is refused. The ids a and c carry no
// number, so ordinal 3 can only be found by counting the oscillators, while ordinal 2 also matches
// the id osc2.
TEST (RemoveSources, SourcesAreChosenByOrdinalAndTheLastOneIsKept)
{
    const Installed installed;
    const auto three = R"({"modules": [{"id": "a", "type": "osc"}, {"id": "osc2", "type": "osc"}, {"id": "c", "type": "osc"},
        {"id": "noise1", "type": "noise", "params": {"level": 0.4}}, {"id": "out", "type": "output"}],
        "connections": [{"from": "a", "to": "out"}, {"from": "osc2", "to": "out"}, {"from": "c", "to": "out"}, {"from": "noise1", "to": "out"}]})";
    struct Case
    {
        const char* name;
        const char* document;
        Change change;
        // Holds the id that must be gone when the removal succeeds, or the whole message when it
        // is refused.
        const char* removedOrMessage;
    };
    // With a single source wired to the output, muting would leave the patch as silent as
    // removing, so both requests meet the same refusal.
    const auto onlyNoise = R"({"modules": [{"id": "noise1", "type": "noise", "params": {"level": 0.4}}, {"id": "out", "type": "output"}],
        "connections": [{"from": "noise1", "to": "out"}]})";
    const Case cases[] = {
        { "no ordinal: the last oscillator", three, removal ("osc"), "c" },
        { "ordinal 2: the one whose id says 2", three, removal ("osc", 2), "osc2" },
        { "ordinal 3: the third wired", three, removal ("osc", 3), "c" },
        { "ordinal beyond the count", three, removal ("osc", 5), "This patch has only 3 oscillators." },
        { "a kind that is not there", three, removal ("wavetable"), "There is no wavetable in this patch." },
        { "the only wired source", onlyNoise, removal ("noise"), "Without Noise 1 this sound would have no source left: nothing to hear." },
        { "muting the only wired source", onlyNoise, removal ("noise", 0, true),
          "Without Noise 1 this sound would have no source left: nothing to hear." },
    };
    for (const auto& c : cases)
    {
        // The part is looked up by the word stored in the request itself, so a row cannot name one
        // part and ask for another. Each row parses its document again and starts from an
        // unchanged patch.
        const auto r = removeSource (copyDocument (parse (c.document)), findPart (c.change.target), c.change);
        if (r.refused())
        {
            // A row that expects an id but is refused fails here too, because the id is then
            // compared with the refusal text.
            EXPECT_EQ (r.message, c.removedOrMessage) << c.name;
            continue;
        }
        EXPECT_FALSE (findModule (r.patch, c.removedOrMessage).isValid()) << c.name;
        // The patch had five modules, so four left means that nothing else went along with the
        // chosen oscillator.
        EXPECT_EQ (allModules (r.patch).size(), 4u) << c.name;
        EXPECT_EQ (r.explanation, "Taken out of the patch, with its cables. Undo puts it back.") << c.name;
    }
}

// Muting writes only the level: the module and its cables stay, which is why the cables are
// compared with those of the document before the change.
TEST (RemoveSources, MutingSetsTheLevelToZeroOnce)
{
    const Installed installed;
    const auto doc = parse (R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "noise1", "type": "noise", "params": {"level": 0.4}},
        {"id": "out", "type": "output"}], "connections": [{"from": "osc1", "to": "out"}, {"from": "noise1", "to": "out"}]})");
    // The change gets its own copy because a juce::var shares its objects when assigned; without
    // the copy, doc could change too and would be no use for the comparison below.
    const auto muted = removeSource (copyDocument (doc), findPart ("noise"), removal ("noise", 0, true));
    ASSERT_FALSE (muted.refused()) << muted.message;
    EXPECT_EQ (muted.changedPaths, juce::StringArray ("noise1.level"));
    EXPECT_EQ ((double) muted.patch["modules"][1]["params"]["level"], 0.0);
    EXPECT_EQ (cables (muted.patch), cables (doc));
    EXPECT_EQ (muted.title, "Muted noise");
    // The already muted patch goes in again. Its level is 0, so there is nothing left to change
    // and the answer is a message.
    EXPECT_EQ (removeSource (muted.patch, findPart ("noise"), removal ("noise", 0, true)).message, "Noise 1 is already silent.");
}

// osc1 is heard directly and also modulates osc2. Once it is gone, the FM depth of osc2 has no
// input to act on, so it is set to 0, and env2 and fm_macro, which moved only that depth, go with
// their routes.
TEST (RemoveSources, RemovingAnFmModulatorTakesTheFmAndWhatOnlyDroveIt)
{
    const Installed installed;
    const auto doc = parse (R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "osc2", "type": "osc", "params": {"fm_depth": 1.0}},
        {"id": "env2", "type": "env"}, {"id": "out", "type": "output"}],
        "connections": [{"from": "osc1", "to": "osc2.fm"}, {"from": "osc1", "to": "out"}, {"from": "osc2", "to": "out"}],
        "modulations": [{"from": "env2", "to": "osc2.fm_depth", "amount": 1.5}, {"from": "fm_macro", "to": "osc2.fm_depth", "amount": 2}],
        "macros": [{"id": "fm_macro", "name": "FM", "value": 0.5}, {"id": "idle", "name": "Idle", "value": 0.5}]})");
    auto request = removal ("osc", 1);
    const auto r = removeSource (copyDocument (doc), findPart ("osc"), request);
    ASSERT_FALSE (r.refused()) << r.message;
    const auto osc2 = findModule (r.patch, "osc2").module;
    // The depth was a plain number in the input and comes back as an object with a value and a
    // reason, so the number is read one level deeper.
    EXPECT_EQ ((double) osc2["params"]["fm_depth"]["value"], 0.0);
    EXPECT_EQ (osc2["params"]["fm_depth"]["why"].toString(), "No frequency modulation.");
    EXPECT_EQ (r.notes.joinIntoString ("|"),
               "Removed Osc 1|Removed Env 2, which only moved what was removed|Removed the FM macro, which only moved what was removed");
    // The idle macro had no route before the removal either. Only what loses its last route
    // through this change is swept away.
    EXPECT_EQ (r.patch["macros"].size(), 1) << "a macro that moved nothing before stays";
    EXPECT_EQ (r.patch["modulations"].size(), 0);
}

TEST (RemoveSources, ARemovalThatSilencesASoundingPatchIsRefused)
{
    const Installed installed;
    // Both oscillators reach the output only through the filter: removing every oscillator is
    // refused by the source guard, removing the filter here would leave nothing wired to the output.
    const auto doc = parse (R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "f1", "type": "filter"}, {"id": "out", "type": "output"},
        {"id": "osc2", "type": "osc"}, {"id": "d", "type": "drive"}],
        "connections": [{"from": "osc1", "to": "f1"}, {"from": "f1", "to": "out"}, {"from": "osc2", "to": "d"}]})");
    // osc2 would still be there as a source, but it feeds only the drive d, which has no cable to
    // the output. The refusal therefore depends on what reaches the output and not on how many
    // sources remain, and its wording differs from the "no source left" one.
    const auto refused = removeSource (copyDocument (doc), findPart ("osc"), removal ("osc", 1));
    EXPECT_EQ (refused.message, "Without Osc 1 this sound would have nothing left to hear: it is what makes the note.");

    // A patch that was silent already can still lose a module.
    const auto silent = parse (R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "f1", "type": "filter"}, {"id": "out", "type": "output"}],
        "connections": [{"from": "osc1", "to": "f1"}]})");
    // The filter has no cable to the output, so nothing was audible before the removal and there
    // is no sound to protect.
    EXPECT_FALSE (removeSource (copyDocument (silent), findPart ("filter"), removal ("filter")).refused());
}

// The word "eq" has to lead to a module of type peq, and the removal has to reach into the fx
// list, which is separate from the modules list.
TEST (RemoveSources, AnEqRequestFindsTheParametricEq)
{
    const Installed installed;
    const auto doc = parse (R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"}],
        "connections": [{"from": "osc1", "to": "out"}], "fx": [{"id": "peq1", "type": "peq"}]})");
    const auto r = removeSource (copyDocument (doc), findPart ("eq"), removal ("eq"));
    ASSERT_FALSE (r.refused()) << r.message;
    EXPECT_EQ (r.patch["fx"].size(), 0);
}
} // namespace
} // namespace kt::changes
