/*
 * Checks how patch documents are searched for modules, their roles and the routes between them.
 * Each test parses a small JSON patch, runs queries on it and compares ids or parameter keys with
 * an expected list, so the order of the results is checked along with their membership. Roles are
 * not stored in the patch: the queries derive them from cables, modulation routes, parameters and
 * ids, which is why the patches differ in such small details. Resolving a request's item also
 * depends on the language data in force, so that test installs a vocabulary before it asks
 * anything.
 */
#include "ChangeFixtures.h"
#include "StructureFixtures.h"

#include "assistant/changes/ModuleQueries.h"
#include "assistant/commands/LanguageData.h"

#include <gtest/gtest.h>

namespace kt::changes
{
namespace
{
using fixtures::parse;

// Keeps the order and any duplicates of the refs, so a comparison fails if a query returns the
// right modules in another order.
juce::StringArray ids (const std::vector<ModuleRef>& refs)
{
    juce::StringArray out;
    for (const auto& r : refs)
        out.add (r.module["id"].toString());
    return out;
}

juce::StringArray keys (const std::vector<ParamRef>& refs)
{
    juce::StringArray out;
    for (const auto& r : refs)
        out.add (paramKey (r));
    return out;
}

TEST (ModuleQueries, SubOscillators)
{
    // The modules text is spliced into the array ahead of the output module. Extra cables follow
    // three fixed ones, so a non-empty text must begin with its own comma. The expected subs are
    // ids joined by commas, empty when there is none.
    struct Case
    {
        const char* modules;
        const char* extraCables;
        const char* subs;
    };
    // An oscillator can be a sub by playing lower, or by playing a plainer wave at the same
    // octave, as the sine under the saw in the fourth row. Two sines, or a saw an octave under a
    // saw, give none. The id decides too: "sub" is chosen with its octave set to 2. In the last
    // two rows the upper layer's level against the sine's is 0.15 / 0.6 = 0.25, about -12 dB, and
    // 0.2 / 0.6 = 0.33, about -9.5 dB; only the second makes the sine a sub.
    const Case cases[] = {
        { R"({"id": "a", "type": "osc", "params": {"wave": "saw"}}, {"id": "b", "type": "osc", "params": {"wave": "sine", "octave": -1}})", "", "b" },
        // Something feeds its FM input: it is a modulated voice of its own, not a sub.
        { R"({"id": "a", "type": "osc", "params": {"wave": "saw"}}, {"id": "b", "type": "osc", "params": {"wave": "sine", "octave": -1}})",
          R"(, {"from": "a", "to": "b.fm"})", "" },
        { R"({"id": "a", "type": "osc", "params": {"wave": "sine"}}, {"id": "b", "type": "osc", "params": {"wave": "sine"}})", "", "" },
        { R"({"id": "a", "type": "osc", "params": {"wave": "saw"}}, {"id": "b", "type": "osc", "params": {"wave": "sine"}})", "", "b" },
        { R"({"id": "a", "type": "osc", "params": {"wave": "saw", "octave": 1}}, {"id": "b", "type": "osc", "params": {"wave": "square"}})", "", "b" },
        { R"({"id": "a", "type": "osc", "params": {"wave": "saw", "octave": 1}}, {"id": "b", "type": "osc", "params": {"wave": "saw"}})", "", "" },
        { R"({"id": "sub", "type": "osc", "params": {"wave": "saw", "octave": 2}}, {"id": "b", "type": "osc"})", "", "sub" },
        // A partial 12 dB under the sine an octave below it (a music box's tick over its tine)
        // leaves the sine the sound; a layer less far under makes the sine its sub.
        { R"({"id": "a", "type": "osc", "params": {"wave": "triangle", "octave": 2, "level": 0.15}}, {"id": "b", "type": "osc", "params": {"wave": "sine", "octave": 1, "level": 0.6}})", "", "" },
        { R"({"id": "a", "type": "osc", "params": {"wave": "triangle", "octave": 2, "level": 0.2}}, {"id": "b", "type": "osc", "params": {"wave": "sine", "octave": 1, "level": 0.6}})", "", "b" },
    };
    for (const auto& c : cases)
    {
        // The same three cables go into every case, so a, b and sub all reach the output when they
        // exist. A cable whose source is not among the case's modules must do no harm.
        const auto doc = parse ((juce::String (R"({"modules": [)") + c.modules
                                 + R"(, {"id": "out", "type": "output"}], "connections": [{"from": "a", "to": "out"}, {"from": "b", "to": "out"}, {"from": "sub", "to": "out"})"
                                 + c.extraCables + "]}")
                                    .toRawUTF8());
        EXPECT_EQ (ids (findSubOscillators (doc)).joinIntoString (","), c.subs) << c.modules << c.extraCables;
        // Asking for sources by the word "sub" has to agree with the direct query, also when there
        // is none: the result is then empty, not a fallback to the other oscillators.
        EXPECT_EQ (ids (findSources (doc, "sub")).joinIntoString (","), c.subs);
    }
}

TEST (ModuleQueries, MainOscillatorsAreAllWhenEveryOneIsASub)
{
    // "lone" has no cable, so it must stay out of the results even though it is an oscillator.
    const auto doc = parse (R"({"modules": [{"id": "sub1", "type": "osc"}, {"id": "sub2", "type": "osc"}, {"id": "lone", "type": "osc"}],
        "connections": [{"from": "sub1", "to": "out"}, {"from": "sub2", "to": "out"}]})");
    // With no other wired oscillator left, "main" gives the subs themselves instead of nothing, so
    // the same two modules answer to both roles.
    EXPECT_EQ (ids (findModulesByRole (doc, "osc", "main")), juce::StringArray ({ "sub1", "sub2" }));
    EXPECT_EQ (ids (findModulesByRole (doc, "osc", "sub")), juce::StringArray ({ "sub1", "sub2" }));
    // Sources of any other word are the wired oscillators.
    EXPECT_EQ (ids (findSources (doc, "osc")), ids (findSources (doc, "warble")));
}

// The next test edits modules by position: index 7 is the string and index 8 the pipe. A module
// inserted ahead of them would shift those edits to the wrong one.
const char* const rolesPatch = R"({"modules": [
    {"id": "osc1", "type": "osc"}, {"id": "fenv", "type": "env"}, {"id": "aenv", "type": "env"}, {"id": "penv", "type": "env"},
    {"id": "f1", "type": "filter"}, {"id": "amp", "type": "vca"}, {"id": "lfo1", "type": "lfo"},
    {"id": "str", "type": "string", "params": {"bow": 0.2}}, {"id": "pp", "type": "pipe", "params": {"breath": 0.15}},
    {"id": "peq1", "type": "peq"}, {"id": "w1", "type": "wavetable", "params": {"track": true}}],
    "connections": [{"from": "osc1", "to": "f1"}, {"from": "f1", "to": "amp"}, {"from": "amp", "to": "out"}],
    "modulations": [{"from": "fenv", "to": "f1.cutoff", "amount": 3}, {"from": "aenv", "to": "amp.gain", "amount": 1},
                    {"from": "penv", "to": "osc1.pitch", "amount": 12}, {"from": "lfo1", "to": "str.bow", "amount": 0.3},
                    {"from": "lfo1", "to": "pp.breath", "amount": 0.3}]})";

TEST (ModuleQueries, RolesAndLevelRoutes)
{
    const auto doc = parse (rolesPatch);
    // An envelope's role comes from where its modulation goes: fenv reaches a filter's cutoff,
    // aenv a vca's gain and penv an oscillator's pitch. The ids play no part that these names
    // could prove.
    EXPECT_EQ (ids (findModulesByRole (doc, "env", "filter")), juce::StringArray ({ "fenv" }));
    EXPECT_EQ (ids (findModulesByRole (doc, "env", "vca")), juce::StringArray ({ "aenv" }));
    EXPECT_EQ (ids (findModulesByRole (doc, "env", "volume")), juce::StringArray ({ "aenv" }));
    EXPECT_EQ (ids (findModulesByRole (doc, "env", "pitch")), juce::StringArray ({ "penv" }));
    // An empty role filters nothing, so all three envelopes come back.
    EXPECT_EQ (ids (findModulesByRole (doc, "env", "")).size(), 3);
    EXPECT_EQ (ids (findModulesByRole (doc, "wavetable", "tracking")), juce::StringArray ({ "w1" }));
    EXPECT_EQ (ids (findModulesByRole (doc, "osc", "tracking")), juce::StringArray ({ "osc1" })); // the default is on

    // The quiet pipe (breath 0.15) sounds through its modulation; the string at bow 0.2 already sounds.
    EXPECT_TRUE (findLevelRoute (doc, "lfo1"));
    // Assigning a juce::var that holds an object shares the object, so the edits below need a copy
    // to leave the parsed patch as it was.
    auto louder = copyDocument (doc);
    louder["modules"][8].getDynamicObject()->getProperty ("params").getDynamicObject()->setProperty ("breath", 0.2);
    EXPECT_FALSE (findLevelRoute (louder, "lfo1"));
    // The pipe now stands at 0.2 and no longer counts; lowering the string's bow from 0.2 to 0.15
    // makes the LFO's other route the one that brings up a sound.
    louder["modules"][7].getDynamicObject()->getProperty ("params").getDynamicObject()->setProperty ("bow", 0.15);
    EXPECT_TRUE (findLevelRoute (louder, "lfo1"));
    // A route to a cutoff is no level route, however large its amount.
    EXPECT_FALSE (findLevelRoute (doc, "fenv"));
}

TEST (ModuleQueries, ResolveTargetsAndTheirRefusals)
{
    // Must stay alive while the cases run, since it supplies the words they are resolved with.
    const ScopedLanguageData vocabulary (fixtures::settingsVocabulary());
    // osc2 stands before osc1 on purpose: a number that matched by position would pick the wrong
    // one. The envelope has no modulation route, so it plays no volume role.
    const auto doc = parse (R"({"modules": [
        {"id": "osc2", "type": "osc", "params": {"wave": "square"}}, {"id": "osc1", "type": "osc", "params": {"wave": "saw"}},
        {"id": "filter_env", "type": "env"}, {"id": "lfo1", "type": "lfo", "params": {"shape": "ramp_down"}},
        {"id": "peq1", "type": "peq"}],
        "fx": [{"id": "dly", "type": "delay"}],
        "modulations": [{"from": "lfo1", "to": "osc1.pitch", "amount": 0.1}]})");
    struct Case
    {
        // Found ids are joined by commas in document order. Exactly one of found and refusal is
        // filled in each case.
        ChangeItem item;
        const char* found;
        const char* refusal;
    };
    ChangeItem byValue;
    byValue.value = "saw";
    ChangeItem missingValue;
    missingValue.value = "random";
    ChangeItem lfoPart;
    lfoPart.part = "lfo";
    ChangeItem filterPart;
    filterPart.part = "filter";
    auto volumeEnv = fixtures::moduleItem ("env");
    volumeEnv.envelopeTarget = "vca";
    // A number is tried against the ids, while -1 gives osc1, the last in the document. Free words
    // match an id despite an article, capitals or a space where the id has an underscore or
    // nothing.
    const Case cases[] = {
        { fixtures::moduleItem ("osc", 2), "osc2", "" }, // by id, though it is the first oscillator
        { fixtures::moduleItem ("osc", 1), "osc1", "" },
        { fixtures::moduleItem ("osc", -1), "osc1", "" },
        { fixtures::moduleItem ("osc"), "osc2,osc1", "" },
        { fixtures::moduleItem ("osc", 3), "", "This patch has only 2 oscillators." },
        { fixtures::moduleItem ("lfo", 2), "", "This patch has only 1 LFO." },
        { fixtures::moduleItem ("eq"), "peq1", "" },
        { fixtures::moduleItem ("string"), "", "There is no string in this patch." },
        { volumeEnv, "", "There is no volume envelope in this patch." },
        { fixtures::wordsItem ("the filter env"), "filter_env", "" },
        { fixtures::wordsItem ("Osc 1"), "osc1", "" },
        { fixtures::wordsItem ("nothing like it"), "", "Nothing in this patch goes by that name." },
        // "the saw" is the oscillator playing one; the LFO's falling ramp is no saw said of it
        { byValue, "osc1", "" },
        { missingValue, "", "There is no random in this patch." },
        // A modulator part no modulator plays the role of: nothing, unless the part is "whole".
        { lfoPart, "", "There is no LFO in this patch." },
        { filterPart, "", "There is no filter in this patch." },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (ids (resolveTargets (doc, c.item)).joinIntoString (","), c.found) << c.item.module << c.item.text << c.item.value;
        // Declared inside the loop so that each case starts with an empty text; a found module
        // must leave it empty.
        juce::String refusal;
        const auto first = findNamedModules (doc, c.item, refusal);
        EXPECT_EQ (refusal, c.refusal);
        EXPECT_EQ (first.isValid(), juce::String (c.found).isNotEmpty());
    }

    // A modulator part whose role a modulator already plays names that one: the LFO that already
    // moves the oscillator's pitch is the vibrato.
    const ScopedLanguageData structural (structure::vocabulary());
    ChangeItem vibratoPart;
    vibratoPart.part = "vibrato";
    const auto playing = parse (R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "lfo1", "type": "lfo"}, {"id": "o", "type": "output"}],
        "connections": [{"from": "osc1", "to": "o"}], "modulations": [{"from": "lfo1", "to": "osc1.pitch", "amount": 0.1}]})");
    EXPECT_EQ (ids (resolveTargets (playing, vibratoPart)), juce::StringArray ({ "lfo1" }));
}

TEST (ModuleQueries, PitchFollowersAndFmCarriers)
{
    // The expected followers are not in document order: the wired oscillators car and loud come
    // first, then the feeders mod1 and mod2, and the string last under its own parameter, tune.
    // The LFO feeding car.fm and the resonator are not listed.
    const auto doc = parse (R"({"modules": [
        {"id": "car", "type": "osc"}, {"id": "mod1", "type": "osc"}, {"id": "mod2", "type": "wavetable"},
        {"id": "fixed", "type": "osc", "params": {"track": false}}, {"id": "loud", "type": "osc", "params": {"track": false}},
        {"id": "lfo1", "type": "lfo"}, {"id": "str", "type": "string"}, {"id": "body", "type": "resonator", "params": {"model": "wood_body"}}],
        "connections": [{"from": "car", "to": "out"}, {"from": "loud", "to": "out"},
                        {"from": "mod1", "to": "car.fm"}, {"from": "mod2", "to": "mod1.fm"}, {"from": "fixed", "to": "car.fm"},
                        {"from": "lfo1", "to": "car.fm"}, {"from": "str", "to": "out"}]})");
    // Feeders of feeders count; a fixed-pitch feeder does not; a wired fixed oscillator does.
    EXPECT_EQ (keys (findPitchFollowingOscillators (doc)),
               juce::StringArray ({ "car.pitch", "loud.pitch", "mod1.pitch", "mod2.pitch", "str.tune" }));
    // mod1 is fed through its FM input as well, but has no cable to the output, so only car counts
    // as a carrier.
    EXPECT_EQ (keys (findFmCarriers (doc)), juce::StringArray ({ "car.fm_depth" }));

    const auto routes = parse (R"({"modules": [{"id": "lfo1", "type": "lfo"}, {"id": "osc1", "type": "osc"}, {"id": "env1", "type": "env"}],
        "modulations": [{"from": "lfo1", "to": "osc1.pitch"}, {"from": "env1", "to": "osc1.pitch"}, {"from": "lfo1", "to": "osc1.level"},
                        {"from": "lfo1", "to": "osc1.pitch"}]})");
    // The same target is given twice to show what duplicates do to the result.
    const std::vector<ParamRef> targets { { findModule (routes, "osc1"), "pitch" }, { findModule (routes, "osc1"), "pitch" } };
    // The values are indices into the modulations array. Routes 0 and 3 run from the LFO to the
    // pitch, and each is reported once per matching target, hence the pairs; route 1 comes from
    // the envelope and route 2 goes to the level. Code that removes routes by these indices has to
    // allow for repeats.
    EXPECT_EQ (modulationsFrom (routes, "lfo", targets), (std::vector<int> { 0, 0, 3, 3 }));
    EXPECT_TRUE (modulationsFrom (routes, "ramp", targets).empty());
}
} // namespace
} // namespace kt::changes
