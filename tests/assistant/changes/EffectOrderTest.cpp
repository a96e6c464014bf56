/*
 * Checks how effects and voice modules change place in a patch: onto a send, back into the effect
 * chain, along that chain, or between the modules of a voice. Most tests describe the wish as a
 * Change, hand it to moveInChain with a fresh copy of one shared patch, and read the resulting
 * patch, notes and title, or the refusal message. The wanted order is compared as strings of ids
 * or cables, so a wrong order fails as surely as a missing item. Moves onto a send go through
 * putOnSend instead, where the interest lies in turning a mix into a send level.
 */
#include "StructureFixtures.h"

#include "assistant/changes/EffectOrder.h"
#include "assistant/commands/DocumentQueries.h"
#include "patch/DisplayNames.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kt::changes
{
namespace
{
using namespace structure;

// The cases below show what the placement numbers ask for: 0 gives no place, 1 is after the named
// item, 2 is before it, and 5 puts a modulator onto what it should move. An ordinal of 0 leaves
// open which of several modules of a kind is meant.
Change move (const juce::String& part, int placement, std::vector<ChangeItem> items, int ordinal = 0)
{
    auto c = partRequest (ChangeKind::move, part);
    c.placement = placement;
    c.items = std::move (items);
    c.ordinal = ordinal;
    return c;
}

// Builds a patch with the single effect e1 and puts it on a send. The mix argument is a raw JSON
// fragment that starts with its own comma, so an empty string leaves the effect without params.
ChangeResult sendOf (const char* type, const char* mix)
{
    // The space before MIX belongs to the replaced text, so the fragment lands directly behind the
    // quoted type. The raw text is only valid JSON once both replacements are done.
    const auto doc = juce::JSON::parse (juce::String (R"({"fx": [{"id": "e1", "type": "TYPE" MIX}]})").replace ("TYPE", type).replace (" MIX", mix));
    ChangeResult working;
    // Copying a juce::var shares the object behind it, so the module looked up in doc is the very
    // one inside working.patch. A deep copy here would make putOnSend receive a module from a
    // different document.
    working.patch = doc;
    return putOnSend (working, findModule (doc, "e1"));
}

TEST (EffectOrder, APutOnSendTakesItsSendLevelFromTheMix)
{
    const Installed installed;
    struct Case
    {
        const char* type;
        const char* mix;
        double level;
    };
    // 20 log10 0.25 is -12.04: -12 dB; below 0.03 the floor of -30; a phaser -6 whatever its mix; a
    // reverb's default mix is read from its descriptor.
    const Case cases[] = { { "reverb", R"(, "params": {"mix": 0.25})", -12.0 }, { "reverb", R"(, "params": {"mix": 0.02})", -30.0 },
                           { "chorus", R"(, "params": {"mix": {"value": 0.5, "why": "Half."}})", -6.0 }, { "phaser", R"(, "params": {"mix": 0.1})", -6.0 },
                           { "reverb", R"(, "params": {"mix": 1})", -6.0 } };
    // Levels can be compared exactly because they come out as whole decibels: a mix of 0.5 is
    // -6.02 dB and gives -6. The last case shows that a fully wet reverb does not give 0 dB but -6
    // as well.
    for (const auto& c : cases)
    {
        const auto r = sendOf (c.type, c.mix);
        // An assertion, not an expectation: a refused result has no send to index below, so the
        // test stops here and prints the reason.
        ASSERT_FALSE (r.refused()) << r.message;
        const auto send = r.patch["sends"][0];
        EXPECT_EQ ((double) send["level_db"], c.level) << c.type << c.mix;
        EXPECT_EQ (ids (send["fx"]), "e1");
        EXPECT_EQ (ids (r.patch["fx"]), "");
        // On a send the effect must be fully wet. The dry sound still runs through the main chain,
        // and the former mix now lives in the send level.
        EXPECT_EQ ((double) moduleParam (send["fx"][0], "mix"), 1.0);
        // The id of the new send is read from the result rather than written out, so the test does
        // not depend on how ids are chosen.
        EXPECT_EQ (r.changedPaths.joinIntoString (" "), "e1.mix send." + send["id"].toString() + ".level_db");
        EXPECT_EQ (r.title, "On a send: E 1");
    }
    EXPECT_EQ (sendOf ("delay", "").message,
               "The delay already keeps the clean sound and adds its echoes: on a send it would only add a second copy of the sound.");
    EXPECT_EQ (sendOf ("eq", "").message, "On a send, E 1 would only add a copy of the sound.");
}

// The voice runs osc1, f1, d1, f2, out, with lfo1 on a side input of f1; chorus1 and delay1 form
// the effect chain and reverb1 sits alone on a send at -6 dB. Tests rely on there being two
// filters, on six modules in all, and on ids that are the type plus 1 for the effects.
const char* const chains = R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "f1", "type": "filter"}, {"id": "f2", "type": "filter"},
    {"id": "d1", "type": "drive"}, {"id": "lfo1", "type": "lfo"}, {"id": "out", "type": "output"}],
  "connections": [{"from": "osc1", "to": "f1"}, {"from": "f1", "to": "d1"}, {"from": "d1", "to": "f2"}, {"from": "f2", "to": "out"},
                  {"from": "lfo1", "to": "f1.fm"}],
  "fx": [{"id": "chorus1", "type": "chorus"}, {"id": "delay1", "type": "delay"}],
  "sends": [{"id": "send1", "level_db": -6, "fx": [{"id": "reverb1", "type": "reverb", "params": {"mix": 1}}]}]})";

TEST (EffectOrder, BackToTheChainTheMixFollowsTheSendLevel)
{
    const Installed installed;
    auto back = partRequest (ChangeKind::move, "reverb");
    back.chain = true;
    const auto r = moveInChain (copyDocument (parse (chains)), findPart ("reverb"), back, installed.seams);
    ASSERT_FALSE (r.refused()) << r.message;
    EXPECT_EQ (ids (r.patch["fx"]), "chorus1 delay1 reverb1");
    EXPECT_EQ (r.patch["sends"].size(), 0) << "the emptied send goes";
    // The way back inverts the send rule: -6 dB becomes 10^(-6/20), about 0.501. The next line
    // repeats the number by hand, so a slip in the formula here would show.
    EXPECT_NEAR ((double) moduleParam (r.patch["fx"][2], "mix"), std::pow (10.0, -6.0 / 20.0), 1e-12);
    EXPECT_NEAR ((double) moduleParam (r.patch["fx"][2], "mix"), 0.501, 1e-3);
    EXPECT_EQ (r.title, "Back in the chain: Reverb 1");

    auto chorusBack = partRequest (ChangeKind::move, "chorus");
    chorusBack.chain = true;
    EXPECT_EQ (moveInChain (copyDocument (parse (chains)), findPart ("chorus"), chorusBack, installed.seams).message, "Chorus 1 is not on a send.");

    // At -20 dB the formula would give a mix of 0.1. The expected 0.5 proves that a phaser comes
    // back at a fixed mix whatever its send level, matching the fixed -6 dB on the way out.
    const auto phaser = parse (R"({"sends": [{"id": "s", "level_db": -20, "fx": [{"id": "ph", "type": "phaser"}, {"id": "rv", "type": "reverb"}]}]})");
    auto phaserBack = partRequest (ChangeKind::move, "phaser");
    phaserBack.chain = true;
    const auto p = moveInChain (copyDocument (phaser), findPart ("phaser"), phaserBack, installed.seams);
    ASSERT_FALSE (p.refused()) << p.message;
    EXPECT_EQ ((double) moduleParam (p.patch["fx"][0], "mix"), 0.5);
    EXPECT_EQ (ids (p.patch["sends"][0]["fx"]), "rv") << "a send with effects left stays";
}

TEST (EffectOrder, EffectsMoveAlongTheChainAndOffTheirSend)
{
    const Installed installed;
    struct Case
    {
        const char* name;
        Change change;
        const char* fx;
        const char* note;
    };
    const Case cases[] = {
        { "before the first", move ("delay", 2, { named ("chorus1") }), "delay1 chorus1", "First in the effects, before Chorus 1" },
        { "after the last", move ("chorus", 1, { named ("delay1") }), "delay1 chorus1", "After Delay 1" },
        { "from a send to after a chain effect", move ("reverb", 1, { named ("chorus1") }), "chorus1 reverb1 delay1", "After Chorus 1, before Delay 1" },
    };
    // The chains are parsed anew for each case, so no move can build on the one before it. In the
    // notes, a module that ends up last names only the neighbour before it, one in the middle
    // names both.
    for (const auto& c : cases)
    {
        const auto r = moveInChain (copyDocument (parse (chains)), findPart (c.change.target), c.change, installed.seams);
        ASSERT_FALSE (r.refused()) << c.name << ": " << r.message;
        EXPECT_EQ (ids (r.patch["fx"]), c.fx) << c.name;
        EXPECT_EQ (r.notes.joinIntoString ("|"), c.note) << c.name;
        EXPECT_EQ (r.title, "Moved " + displayName (c.change.target + "1")) << c.name;
    }
    // Moving next to a chain effect takes the reverb off its send just as asking for the chain
    // does: the emptied send goes and -6 dB becomes a mix of 0.501.
    const auto fromSend = moveInChain (copyDocument (parse (chains)), findPart ("reverb"), move ("reverb", 1, { named ("chorus1") }), installed.seams);
    EXPECT_EQ (fromSend.patch["sends"].size(), 0);
    EXPECT_NEAR ((double) moduleParam (fromSend.patch["fx"][1], "mix"), 0.501, 1e-3);
}

TEST (EffectOrder, VoiceModulesCloseTheirGapBeforeMoving)
{
    const Installed installed;
    // The first filter goes after the drive: osc1 now feeds the drive straight, the filter sits
    // between the drive and the second filter, and the LFO's cable into its side input stays.
    const auto r = moveInChain (copyDocument (parse (chains)), findPart ("filter"), move ("filter", 1, { named ("d1") }), installed.seams);
    ASSERT_FALSE (r.refused()) << r.message;
    // The string fixes the order of the cables too: those that stay keep their places, and the new
    // osc1>d1 and d1>f1 come last. Read as a path it is osc1, d1, f1, f2, out.
    EXPECT_EQ (cables (r.patch), "f1>f2 f2>out lfo1>f1.fm osc1>d1 d1>f1");
    EXPECT_EQ (r.notes.joinIntoString ("|"), "After D 1, before F 2");

    // An ordinal beyond the count takes the last filter.
    const auto last = moveInChain (copyDocument (parse (chains)), findPart ("filter"), move ("filter", 2, { named ("d1") }, 7), installed.seams);
    ASSERT_FALSE (last.refused()) << last.message;
    EXPECT_EQ (cables (last.patch), "osc1>f1 f1>f2 lfo1>f1.fm d1>out f2>d1");
}

TEST (EffectOrder, MovesThatMakeNoSenseAreRefused)
{
    const Installed installed;
    // Differs from the accepted LFO request at the end of this test only in the parallel flag,
    // which asks for a send.
    auto onSendLfo = move ("lfo", 5, { item ("osc", "pitch") });
    onSendLfo.parallel = true;
    struct Case
    {
        const char* name;
        Change change;
        const char* message;
    };
    const Case cases[] = {
        { "nothing of the kind", move ("phaser", 1, { named ("chorus1") }), "There is no phaser in this patch to move." },
        { "no place", move ("chorus", 0, {}), "Say where, for example \"move the chorus before the ...\"." },
        { "next to itself", move ("chorus", 1, { named ("chorus1") }), "Chorus 1 cannot go next to itself." },
        { "next to a modulator", move ("filter", 1, { named ("lfo1") }), "LFO 1 moves settings: the sound does not go through it." },
        { "an effect into the voice", move ("chorus", 1, { named ("f1") }),
          "Chorus 1 works on the whole sound, after the voices: it cannot go inside the voice." },
        { "a voice module among the effects", move ("filter", 1, { named ("chorus1") }), "F 1 works inside each voice: it cannot go among the effects." },
        { "a source", move ("osc", 1, { named ("f1") }), "Oscillator is a source: it is mixed with the others, it has no place in a chain." },
        { "a modulator onto a send", onSendLfo, "LFO moves settings or plays notes: the sound does not go through it." },
        { "a place that is not there", move ("filter", 1, { item ("ring") }), "There is no ring modulator in this patch." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (moveInChain (copyDocument (parse (chains)), findPart (c.change.target), c.change, installed.seams).message, c.message) << c.name;

    // A modulator named with a target moves what it moves instead.
    const auto retarget = moveInChain (copyDocument (parse (chains)), findPart ("lfo"), move ("lfo", 5, { item ("osc", "pitch") }), installed.seams);
    ASSERT_FALSE (retarget.refused()) << retarget.message;
    EXPECT_EQ (retarget.title, "LFO 1 on Osc 1 pitch");
}

// The list found depends on where the module lives: a send's own effects for reverb1, the main
// effects for delay1, and the whole modules array, six entries, for the voice module f1.
TEST (EffectOrder, TheListThatHoldsAModule)
{
    const auto doc = parse (chains);
    EXPECT_EQ (ids (juce::var (*findEffectList (doc, findModule (doc, "reverb1")))), "reverb1");
    EXPECT_EQ (ids (juce::var (*findEffectList (doc, findModule (doc, "delay1")))), "chorus1 delay1");
    EXPECT_EQ (findEffectList (doc, findModule (doc, "f1"))->size(), 6);
}
} // namespace
} // namespace kt::changes
