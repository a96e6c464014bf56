/*
 * Checks how one module of a patch is swapped for another: a source is rebuilt with the settings,
 * cables and routes that both kinds share, a processing module or effect takes over the place of
 * the old one, and a modulator is sent to a new target or added. The tests run replaceModule on
 * fresh copies of shared or local JSON patches and compare cables, routes, titles and notes as
 * exact texts. What cannot be carried over must show up in the notes, and swaps that make no sense
 * must be refused with a fitting message.
 */
#include "StructureFixtures.h"

#include "assistant/changes/ReplaceModule.h"
#include "assistant/commands/DocumentQueries.h"

#include <gtest/gtest.h>

namespace kt::changes
{
namespace
{
using namespace structure;

// The request has no target of its own: the first item names what is replaced, and further items
// name what a modulator should move from then on. For that second use the new part stays empty.
Change replace (ChangeItem old, const juce::String& by, std::vector<ChangeItem> more = {})
{
    auto c = partRequest (ChangeKind::replace, {});
    c.items = { old };
    for (auto& i : more)
        c.items.push_back (i);
    c.newPart = by;
    return c;
}

// osc1 mixes what a wavetable can take over (octave, level, fm input, pitch route) with what it
// cannot (pw route, sync input). lfo1 moves both osc1.pw and the cutoff, so it still has work when
// either one disappears. The two effects on the main chain and the one inside a send let the tests
// check that a replacement lands in the right list.
const char* const patch = R"({"modules": [
    {"id": "osc1", "type": "osc", "params": {"octave": -1, "level": {"value": 0.6, "why": "Quieter."}, "wave": "square", "pw": 0.3}, "pos": [10, 20]},
    {"id": "osc2", "type": "osc"}, {"id": "lfo1", "type": "lfo"}, {"id": "env1", "type": "env"},
    {"id": "f1", "type": "filter"}, {"id": "vca1", "type": "vca"}, {"id": "out", "type": "output"}],
  "connections": [{"from": "osc1", "to": "f1"}, {"from": "osc2", "to": "osc1.fm"}, {"from": "osc2", "to": "osc1.sync"}, {"from": "f1", "to": "vca1"},
                  {"from": "vca1", "to": "out"}],
  "modulations": [{"from": "lfo1", "to": "osc1.pw", "amount": 0.2}, {"from": "env1", "to": "osc1.pitch", "amount": 0.12345},
                  {"from": "lfo1", "to": "f1.cutoff", "amount": 1}],
  "fx": [{"id": "reverb1", "type": "reverb"}, {"id": "chorus1", "type": "chorus"}],
  "sends": [{"id": "send1", "fx": [{"id": "reverb2", "type": "reverb"}]}]})";

TEST (ReplaceModule, ASourceIsRebuiltWithWhatBothKindsShare)
{
    const Installed installed;
    const auto r = replaceModule (copyDocument (parse (patch)), replace (item ("osc", {}, 1), "wavetable"), installed.seams);
    ASSERT_FALSE (r.refused()) << r.message;
    const auto wt = findModule (r.patch, "wavetable1").module;
    EXPECT_EQ ((int) moduleParam (wt, "octave"), -1);
    // The level was stored as an object with a value and a reason; only the value crosses over,
    // and the old reason "Quieter." is dropped.
    EXPECT_EQ ((double) moduleParam (wt, "level"), 0.6);
    EXPECT_EQ (wt["params"]["level"]["why"].toString(), "Mixed in.") << "the new settings' reason stays";
    // The position is taken over, so the new module stands where the old one stood.
    EXPECT_EQ (juce::JSON::toString (wt["pos"], true), "[10, 20]");
    EXPECT_FALSE (findModule (r.patch, "osc1").isValid());
    EXPECT_EQ (cables (r.patch), "f1>vca1 vca1>out wavetable1>f1 osc2>wavetable1.fm");
    // The cutoff route is untouched and comes first, the pitch route now points at the new module,
    // and the pw route is gone because its target no longer exists.
    EXPECT_EQ (routes (r.patch), "lfo1>f1.cutoff=1 env1>wavetable1.pitch=0.123");
    EXPECT_EQ (r.title, "Replaced Osc 1 with a wavetable");
    EXPECT_EQ (r.explanation, "A wavetable to start from.");
    // The losses listed are a route and a cable. The plain values of wave and pw are left behind
    // without a note of their own.
    EXPECT_EQ (r.notes.joinIntoString ("|"), "Removed Osc 1|Kept from Osc 1: octave, level|Not kept (Wavetable 1 has no such setting): LFO 1 on pw|"
                                              "Not kept (Wavetable 1 has no such input): Osc 2 into its sync");
}

// The notes show the order of work: the drive is placed after the filter while the filter still
// marks the spot, then the filter is removed and the cables close around the drive. lfo1 loses its
// cutoff route but gets no removal note, since it still moves osc1.pw.
TEST (ReplaceModule, AProcessingModuleIsAddedNextToTheOldOneFirst)
{
    const Installed installed;
    const auto r = replaceModule (copyDocument (parse (patch)), replace (item ("filter"), "drive"), installed.seams);
    ASSERT_FALSE (r.refused()) << r.message;
    EXPECT_EQ (cables (r.patch), "osc2>osc1.fm osc2>osc1.sync drive1>vca1 vca1>out osc1>drive1");
    EXPECT_EQ (r.title, "Replaced F 1 with a drive");
    EXPECT_EQ (r.notes.joinIntoString ("|"), "After F 1, before VCA 1|Removed F 1");

    const auto onChain = replaceModule (copyDocument (parse (patch)), replace (named ("reverb1"), "delay"), installed.seams);
    ASSERT_FALSE (onChain.refused()) << onChain.message;
    // Index 0 with two effects in total means that the delay took the slot of reverb1 ahead of the
    // chorus, and was not appended at the end.
    EXPECT_EQ (onChain.patch["fx"][0]["id"].toString(), "delay1");
    EXPECT_EQ (onChain.patch["fx"].size(), 2);
    const auto onSend = replaceModule (copyDocument (parse (patch)), replace (named ("reverb2"), "delay"), installed.seams);
    ASSERT_FALSE (onSend.refused()) << onSend.message;
    // The delay must land in the chain of the send that held reverb2.
    EXPECT_EQ (onSend.patch["sends"][0]["fx"][0]["id"].toString(), "delay1");
    EXPECT_EQ (onSend.patch["sends"][0]["fx"].size(), 1);
}

TEST (ReplaceModule, WhatCannotBeSwappedIsRefused)
{
    const Installed installed;
    // Asking for the same kind is refused only when nothing would change; with a variant named,
    // the oscillator is rebuilt.
    auto variant = replace (item ("osc", {}, 1), "osc");
    variant.variant = "square";
    struct Case
    {
        const char* name;
        Change change;
        const char* message;
    };
    const Case cases[] = {
        { "the same source kind", replace (item ("osc", {}, 1), "osc"), "Osc 1 is already an oscillator." },
        { "the same insert kind", replace (item ("filter"), "filter"), "F 1 is already a filter." },
        { "a filter by a source", replace (item ("filter"), "osc"), "Only a source (an oscillator, a noise, a string, a pipe...) can be swapped for another source." },
        { "the amplifier", replace (item ("vca"), "filter"), "Only effects and the modules the sound goes through (filter, drive, ring, comb) can be swapped for another one." },
        { "the output", replace (named ("out"), "drive"), "Only effects and the modules the sound goes through (filter, drive, ring, comb) can be swapped for another one." },
        { "nothing of that name", replace (item ("noise"), "osc"), "There is no noise in this patch." },
    };
    // Each row gets a freshly parsed patch, so the rows do not depend on their order.
    for (const auto& c : cases)
        EXPECT_EQ (replaceModule (copyDocument (parse (patch)), c.change, installed.seams).message, c.message) << c.name;
    const auto rebuilt = replaceModule (copyDocument (parse (patch)), variant, installed.seams);
    ASSERT_FALSE (rebuilt.refused()) << rebuilt.message;
    // osc1 and osc2 are both ids of the given patch, so the rebuilt oscillator is found under
    // osc3.
    EXPECT_EQ (moduleParam (findModule (rebuilt.patch, "osc3").module, "wave").toString(), "square");
}

// With no new part named, the request is about the modulator's target. An existing LFO is moved
// and gives up its earlier routes; where there is none, one is added, and a note says so because
// the user spoke of an LFO that was not there.
TEST (ReplaceModule, AModulatorMovesOrIsAdded)
{
    const Installed installed;
    const auto moved = replaceModule (copyDocument (parse (patch)), replace (item ("lfo"), {}, { item ("osc", "pitch", 2) }), installed.seams);
    ASSERT_FALSE (moved.refused()) << moved.message;
    EXPECT_EQ (moved.explanation, "LFO 1 now moves Osc 2 pitch instead of what it moved before.");

    const auto noLfo = parse (R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"}], "connections": [{"from": "osc1", "to": "out"}]})");
    auto request = replace (item ("lfo"), {}, { item ("osc", "pitch", 1) });
    const auto added = replaceModule (copyDocument (noLfo), request, installed.seams);
    ASSERT_FALSE (added.refused()) << added.message;
    // The request gives no amount, so 0.3 is what the change itself chooses for a pitch route.
    EXPECT_EQ (routes (added.patch), "lfo1>osc1.pitch=0.3");
    EXPECT_EQ (added.notes.joinIntoString ("|"), "There was no LFO in this patch: one was added.");
}
} // namespace
} // namespace kt::changes
