/*
 * Checks the edits that add, deepen, lighten and remove FM between oscillators, and those that
 * sync one oscillator to another. A request and its catalogue part go into changeFm or changeSync
 * together with a patch, and the tests compare cables, parameters, modulation amounts, notes and
 * refusal messages. Adding builds a whole arrangement of modulator, cables and envelope, while
 * removing must also clear away helpers that nothing else uses. Several tests feed a result into a
 * further request, so the later checks depend on the first edit having worked.
 */
#include "StructureFixtures.h"

#include "assistant/changes/FmSync.h"
#include "assistant/commands/DocumentQueries.h"
#include "patch/PatchEdits.h"

#include <gtest/gtest.h>

namespace kt::changes
{
namespace
{
using namespace structure;

// Reads a setting by module id. It yields the plain number or text even where the patch stores an
// object with a value and a why, which is why the tests that check the why text go to the raw
// params instead.
juce::var param (const juce::var& document, const juce::String& id, const juce::String& name)
{
    return moduleParam (findModule (document, id).module, name);
}

// another asks for a further modulator where adding would otherwise deepen the FM that is there;
// strength scales how far a change goes, 1 being the usual step.
Change fm (ChangeKind kind, bool another = false, double strength = 1.0)
{
    auto c = partRequest (kind, "fm");
    c.another = another;
    c.strength = strength;
    return c;
}

// setProperty writes into the object the var refers to, so the part is copied first. Without the
// copy the ratio could leak into the part that other tests look up.
juce::var withRatio (double ratio)
{
    auto part = copyDocument (findPart ("fm"));
    part.getDynamicObject()->setProperty ("ratio", ratio);
    return part;
}

// Both oscillators feed the output, so both become carriers: one new modulator osc3 drives them,
// and the single new envelope env1 opens the depth of each.
TEST (Fm, AddingFmTunesASineModulatorAndOpensEachCarrier)
{
    const Installed installed;
    const auto doc = parse (R"({"modules": [{"id": "osc1", "type": "osc", "params": {"wave": "saw"}}, {"id": "osc2", "type": "osc", "params": {"wave": "triangle"}},
        {"id": "out", "type": "output", "params": {"level": -3}}],
        "connections": [{"from": "osc1", "to": "out"}, {"from": "osc2", "to": "out"}]})");
    const auto r = changeFm (copyDocument (doc), findPart ("fm"), fm (ChangeKind::add));
    ASSERT_FALSE (r.refused()) << r.message;
    // 3.5 times the note: 1 octave, 9 semitones and 69 cents above.
    EXPECT_EQ ((int) param (r.patch, "osc3", "octave"), 1);
    EXPECT_EQ ((int) param (r.patch, "osc3", "semi"), 9);
    EXPECT_EQ ((int) param (r.patch, "osc3", "fine"), 69);
    EXPECT_EQ (findModule (r.patch, "osc3").module["params"]["fine"]["why"].toString(), "At 3.5 times the frequency of the note.");
    EXPECT_EQ (param (r.patch, "osc3", "wave").toString(), "sine");
    EXPECT_EQ (juce::JSON::toString (findModule (r.patch, "env1").module["params"], true),
               R"({"attack": 0, "decay": 450, "sustain": 0.25, "release": 400})");
    EXPECT_EQ (cables (r.patch), "osc1>out osc2>out osc3>osc1.fm osc3>osc2.fm");
    // The saw is harsh: lighter depth and envelope; the triangle gets the full amounts.
    EXPECT_EQ ((double) param (r.patch, "osc1", "fm_depth"), 0.4);
    EXPECT_EQ ((double) param (r.patch, "osc2", "fm_depth"), 1.0);
    EXPECT_EQ ((double) r.patch["modulations"][0]["amount"], 0.8);
    EXPECT_EQ ((double) r.patch["modulations"][1]["amount"], 1.5);
    // Adding FM lowers the output by 2 dB, here from -3 to -5.
    EXPECT_EQ ((double) param (r.patch, "out", "level"), -5.0);
    // The paths follow the order of the edits: the new oscillator, then for each carrier its depth
    // and the envelope route onto it, and the output level last.
    EXPECT_EQ (r.changedPaths.joinIntoString (" "),
               "osc3 osc1.fm_depth mod.env1>osc1.fm_depth osc2.fm_depth mod.env1>osc2.fm_depth out.level");
    EXPECT_EQ (r.title, "Added FM");
    EXPECT_EQ (r.notes, juce::StringArray ("On a saw or a square, FM turns harsh quickly: kept light. For a pure bell: \"make osc 1 a sine\"."));
}

TEST (Fm, RatiosBecomeOctavesSemitonesAndCents)
{
    const Installed installed;
    struct Case
    {
        double ratio;
        const char* params;
    };
    // The expected text also shows that a part of the pitch that comes out as 0 is not written.
    // 1.5 is 7.02 semitones, so 7 and 2 cents with no octave; 10 is 39.86 semitones, so 3 octaves,
    // 3 semitones and 86 cents; 2 is the octave alone.
    const Case cases[] = { { 0.0, R"({"wave": {"value": "sine", "why": "A pure sine: the overtones come from the modulation alone."}, "octave": {"value": 1, "why": "At 3.5 times the frequency of the note."}, "semi": {"value": 9, "why": "At 3.5 times the frequency of the note."}, "fine": {"value": 69, "why": "At 3.5 times the frequency of the note."}})" },
                           { 2.0, R"({"wave": {"value": "sine", "why": "A pure sine: the overtones come from the modulation alone."}, "octave": {"value": 1, "why": "At 2 times the frequency of the note."}})" },
                           { 1.5, R"({"wave": {"value": "sine", "why": "A pure sine: the overtones come from the modulation alone."}, "semi": {"value": 7, "why": "At 1.5 times the frequency of the note."}, "fine": {"value": 2, "why": "At 1.5 times the frequency of the note."}})" },
                           { 10.0, R"({"wave": {"value": "sine", "why": "A pure sine: the overtones come from the modulation alone."}, "octave": {"value": 3, "why": "At 10 times the frequency of the note."}, "semi": {"value": 3, "why": "At 10 times the frequency of the note."}, "fine": {"value": 86, "why": "At 10 times the frequency of the note."}})" } };
    // A ratio of 0 has no pitch: the usual 3.5 is used. A wavetable as the only source: full
    // depth, no harsh note.
    const auto doc = parse (R"({"modules": [{"id": "wt", "type": "wavetable"}, {"id": "out", "type": "output"}], "connections": [{"from": "wt", "to": "out"}]})");
    for (const auto& c : cases)
    {
        const auto r = changeFm (copyDocument (doc), withRatio (c.ratio), fm (ChangeKind::add));
        ASSERT_FALSE (r.refused()) << r.message;
        // The params are compared as one line of JSON, so the order in which they are set counts
        // as well as their values.
        EXPECT_EQ (juce::JSON::toString (findModule (r.patch, "osc1").module["params"], true), c.params) << c.ratio;
        EXPECT_EQ ((double) param (r.patch, "wt", "fm_depth"), 1.0);
        EXPECT_TRUE (r.notes.isEmpty());
    }
}

TEST (Fm, MoreAndLessScaleTheDepthAndItsRoutes)
{
    const Installed installed;
    // DEPTH and AMOUNT are filled in per case and are bare numbers, not strings. osc1 is the
    // carrier and osc2 drives only its FM input, so a request has one depth and one route to
    // scale.
    const char* const json = R"({"modules": [{"id": "osc1", "type": "osc", "params": {"fm_depth": DEPTH}}, {"id": "osc2", "type": "osc"}, {"id": "env1", "type": "env"}],
        "connections": [{"from": "osc1", "to": "x"}, {"from": "osc2", "to": "osc1.fm"}],
        "modulations": [{"from": "env1", "to": "osc1.fm_depth", "amount": AMOUNT}]})";
    // newDepth and newAmount are compared only when message is empty; a case that expects a
    // refusal checks its text alone.
    struct Case
    {
        const char* name;
        Change change;
        const char* depth;
        const char* amount;
        double newDepth;
        double newAmount;
        const char* message;
    };
    // One step up multiplies by 1.5 or adds 0.5 to the depth, whichever gives more, up to 10: 0
    // becomes 0.5, and 8 would be 12 but stops at 10. A route only multiplies, so an amount of 0
    // stays 0. Strength is a power, so twice as much is 1.5 * 1.5 = 2.25. A step is refused only
    // when neither depth nor route can move.
    const Case cases[] = {
        { "more from nothing: the added half wins", fm (ChangeKind::more), "0", "0", 0.5, 0.0, "" },
        { "more near the top: the cap", fm (ChangeKind::more), "8", "1", 10.0, 1.5, "" },
        { "more at the top with a route that can grow", fm (ChangeKind::more), "10", "1", 10.0, 1.5, "" },
        { "more at the top with nothing left", fm (ChangeKind::more), "10", "10", 10.0, 10.0, "The FM already goes as far as it can." },
        { "less halves both", fm (ChangeKind::less), "2", "-1", 1.0, -0.5, "" },
        { "less of nothing", fm (ChangeKind::less), "0", "0", 0.0, 0.0, "The FM is already off: \"remove fm\" takes its cables away." },
        { "add without another deepens", fm (ChangeKind::add), "1", "1", 1.5, 1.5, "" },
        { "twice as much", fm (ChangeKind::more, false, 2.0), "1", "1", 2.25, 2.25, "" },
    };
    for (const auto& c : cases)
    {
        const auto doc = juce::JSON::parse (juce::String (json).replace ("DEPTH", c.depth).replace ("AMOUNT", c.amount));
        // The document was parsed for this case alone, so it can be handed over without a copy.
        const auto r = changeFm (doc, findPart ("fm"), c.change);
        if (juce::String (c.message).isNotEmpty())
        {
            EXPECT_EQ (r.message, c.message) << c.name;
            continue;
        }
        ASSERT_FALSE (r.refused()) << c.name << ": " << r.message;
        EXPECT_NEAR ((double) param (r.patch, "osc1", "fm_depth"), c.newDepth, 1e-9) << c.name;
        EXPECT_NEAR ((double) r.patch["modulations"][0]["amount"], c.newAmount, 1e-9) << c.name;
        EXPECT_EQ (r.title, c.change.kind == ChangeKind::less ? "Less FM" : "More FM") << c.name;
    }
}

// osc2, env1 and the macro each have a single use, the FM of osc1, so all three go with it. osc1
// itself stays because it is heard through the output.
TEST (Fm, RemovingFmTakesItsModulatorsAndMacros)
{
    const Installed installed;
    const auto doc = parse (R"({"modules": [{"id": "osc1", "type": "osc", "params": {"fm_depth": 1}}, {"id": "osc2", "type": "osc"}, {"id": "env1", "type": "env"},
        {"id": "out", "type": "output"}],
        "connections": [{"from": "osc1", "to": "out"}, {"from": "osc2", "to": "osc1.fm"}],
        "modulations": [{"from": "env1", "to": "osc1.fm_depth", "amount": 1}, {"from": "fm_macro", "to": "osc1.fm_depth", "amount": 1}],
        "macros": [{"id": "fm_macro", "name": "Bell"}]})");
    const auto r = changeFm (copyDocument (doc), findPart ("fm"), fm (ChangeKind::remove));
    ASSERT_FALSE (r.refused()) << r.message;
    EXPECT_EQ (cables (r.patch), "osc1>out");
    EXPECT_EQ (r.notes.joinIntoString ("|"), "Removed Osc 2, which only drove the FM|Removed Env 1, which only drove the FM|Removed the Bell macro, which only drove the FM");
    EXPECT_EQ (r.title, "No FM");
    EXPECT_EQ ((double) param (r.patch, "osc1", "fm_depth"), 0.0);

    // These two requests run on the patch just cleared, where no FM cable is left to work on.
    EXPECT_EQ (changeFm (r.patch, findPart ("fm"), fm (ChangeKind::remove)).message, "This patch has no FM to remove.");
    EXPECT_EQ (changeFm (r.patch, findPart ("fm"), fm (ChangeKind::less)).message, "This patch has no FM to turn down.");
    // osc1 is an oscillator, but its one cable goes into an FM input. It is not heard itself and
    // so does not count as something to modulate.
    EXPECT_EQ (changeFm (parse (R"({"modules": [{"id": "osc1", "type": "osc"}], "connections": [{"from": "osc1", "to": "osc2.fm"}]})"), findPart ("fm"),
                         fm (ChangeKind::add)).message,
               "FM needs an oscillator to modulate, and this patch has none: \"add an oscillator\" first.");
}

// osc2 and its cable stay, and osc3 joins it on the same input. osc2 gets no cable from osc3,
// since it only drives FM.
TEST (Fm, AnotherModulatorLeavesTheEarlierOneAlone)
{
    const Installed installed;
    const auto doc = parse (R"({"modules": [{"id": "osc1", "type": "osc", "params": {"wave": "sine", "fm_depth": 3}}, {"id": "osc2", "type": "osc"}, {"id": "out", "type": "output"}],
        "connections": [{"from": "osc1", "to": "out"}, {"from": "osc2", "to": "osc1.fm"}]})");
    const auto r = changeFm (copyDocument (doc), findPart ("fm"), fm (ChangeKind::add, true));
    ASSERT_FALSE (r.refused()) << r.message;
    EXPECT_EQ (cables (r.patch), "osc1>out osc2>osc1.fm osc3>osc1.fm");
    // The depth is set to the starting amount for a sine. Deepening the FM that was there would
    // have given 3 * 1.5 = 4.5.
    EXPECT_EQ ((double) param (r.patch, "osc1", "fm_depth"), 1.0);
}

// Looks for an oscillator that the candidate can follow. For f, a is transposed, b drives FM and c
// is fed by f itself, which leaves d. For d and a, c is the first that is free, because being fed
// by f does not matter to them.
TEST (Sync, TheLeaderIsAnUntransposedOscillatorThatIsFree)
{
    const auto doc = parse (R"({"modules": [{"id": "a", "type": "osc", "params": {"semi": 3}}, {"id": "b", "type": "osc"}, {"id": "c", "type": "osc"},
        {"id": "d", "type": "osc"}, {"id": "f", "type": "osc", "params": {"octave": 1}}],
        "connections": [{"from": "b", "to": "x.fm"}, {"from": "f", "to": "c"}]})");
    const auto all = modulesOfType (doc, "osc");
    struct Case
    {
        const char* candidate;
        const char* leader;
    };
    // b drives an FM input, f feeds c: neither can lead those; a is transposed and only chosen when nothing else remains.
    for (const auto& c : { Case { "f", "d" }, Case { "d", "c" }, Case { "a", "c" } })
    {
        const auto leader = findSyncPartner (doc, all, findModule (doc, c.candidate));
        ASSERT_TRUE (leader.has_value()) << c.candidate;
        EXPECT_EQ (leader->module["id"].toString(), c.leader) << c.candidate;
    }
    // With two oscillators the cable decides. f feeds a, so a cannot lead f and there is no
    // partner at all; the other way round, f is untransposed and may lead a.
    const auto pair = parse (R"({"modules": [{"id": "a", "type": "osc", "params": {"semi": 3}}, {"id": "f", "type": "osc"}], "connections": [{"from": "f", "to": "a"}]})");
    EXPECT_FALSE (findSyncPartner (pair, modulesOfType (pair, "osc"), findModule (pair, "f")).has_value());
    EXPECT_EQ (findSyncPartner (pair, modulesOfType (pair, "osc"), findModule (pair, "a"))->module["id"].toString(), "f");
}

// A lone oscillator cannot be synced, so a second is added and wired to the output first. The new
// one follows and the existing one leads.
TEST (Sync, OneOscillatorGetsASecondThatFollowsIt)
{
    const Installed installed;
    const auto doc = parse (R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"}], "connections": [{"from": "osc1", "to": "out"}]})");
    const auto r = changeSync (copyDocument (doc), findPart ("sync"), partRequest (ChangeKind::add, "sync"), installed.seams);
    ASSERT_FALSE (r.refused()) << r.message;
    EXPECT_EQ (cables (r.patch), "osc1>out osc2>out osc1>osc2.sync");
    // The follower sits a fifth above its leader: at the same pitch both cycles would coincide and
    // the restart would change nothing.
    EXPECT_EQ ((int) param (r.patch, "osc2", "semi"), 7);
    EXPECT_EQ ((int) param (r.patch, "osc2", "fine"), 0);
    EXPECT_EQ (r.notes.joinIntoString ("|"), "A second oscillator was added, to be synced to the first.|Osc 2 restarts with each cycle of Osc 1");
    EXPECT_EQ (r.title, "Hard sync");
    EXPECT_EQ (r.patch["modulations"][0]["to"].toString(), "osc2.pitch") << "an envelope sweeps the synced pitch";
    EXPECT_TRUE (r.changedPaths.contains ("osc2.sync"));

    // Removing takes every sync cable, the last first.
    auto twice = r.patch;
    // Makes the two oscillators follow each other, which gives the removal two sync cables to take
    // away. The order of its notes shows that it works from the end of the list.
    addConnection (twice, "osc2", "osc1", "sync");
    const auto removed = changeSync (twice, findPart ("sync"), partRequest (ChangeKind::remove, "sync"), installed.seams);
    ASSERT_FALSE (removed.refused()) << removed.message;
    EXPECT_EQ (removed.notes.joinIntoString ("|"), "Osc 1 no longer follows Osc 2|Osc 2 no longer follows Osc 1");
    // Run on the result of the removal, this also proves that no sync cable was left behind.
    EXPECT_EQ (changeSync (removed.patch, findPart ("sync"), partRequest (ChangeKind::remove, "sync"), installed.seams).message, "No oscillator is synced in this patch.");
    // A second oscillator is only added beside an existing one. With no oscillator at all the
    // request is refused.
    EXPECT_EQ (changeSync (parse (R"({"modules": []})"), findPart ("sync"), partRequest (ChangeKind::add, "sync"), installed.seams).message,
               "Sync needs two oscillators of the classic kind: \"add an oscillator\" first.");
}
} // namespace
} // namespace kt::changes
