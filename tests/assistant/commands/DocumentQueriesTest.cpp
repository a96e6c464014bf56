/*
 * Runs the document queries on small JSON patches: finding modules, choosing free ids, reading
 * parameters with their defaults, computing spans and deciding what may be modulated. Most tests
 * parse a patch, take ModuleRefs from allModules and hand these to the query under test. A
 * ModuleRef carries the module, its side (0 for the modules array, 1 for effects) and the index of
 * the send it sits in, or -1.
 */
#include "assistant/commands/DocumentQueries.h"

#include <gtest/gtest.h>

namespace kt::commands
{
namespace
{
// Text that is not valid JSON gives a void value instead of an error, so a slip in a patch shows
// up later as missing modules.
juce::var parse (const char* json)
{
    return juce::JSON::parse (juce::String (json));
}

TEST (DocumentQueries, AllModulesInPlaceOrder)
{
    const auto doc = parse (R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "f1", "type": "filter"}],
                                "fx": [{"id": "rev1", "type": "reverb"}],
                                "sends": [{"id": "send1", "fx": [{"id": "dly1", "type": "delay"}]}, {"id": "send2"}],
                                "macros": [{"id": "m1"}]})");
    const auto all = allModules (doc);
    ASSERT_EQ (all.size(), 4u);
    // Id, side, send. The order is modules, then fx, then the effects inside the sends; dly1 sits
    // in the first send, hence 0. The send without effects adds nothing.
    const std::tuple<const char*, int, int> expected[] = { { "osc1", 0, -1 }, { "f1", 0, -1 }, { "rev1", 1, -1 }, { "dly1", 1, 0 } };
    for (size_t i = 0; i < all.size(); ++i)
    {
        EXPECT_EQ (all[i].module["id"].toString(), std::get<0> (expected[i]));
        EXPECT_EQ (all[i].side, std::get<1> (expected[i]));
        EXPECT_EQ (all[i].send, std::get<2> (expected[i]));
    }
    // Macros and sends are not modules, yet their ids are listed too, after those of the modules.
    EXPECT_EQ (moduleIds (doc), juce::StringArray ({ "osc1", "f1", "rev1", "dly1", "m1", "send1", "send2" }));
    EXPECT_EQ (modulesOfType (doc, "delay").size(), 1u);
    EXPECT_FALSE (hasModuleOfType (doc, "Delay"));

    const auto found = findModule (doc, "dly1");
    EXPECT_EQ (found.send, 0);
    EXPECT_TRUE (found.isValid());
    // The first two ids exist in the document but belong to a macro and a send. A failed search
    // still has side 0, the same as a voice module, so isValid() has to be asked first.
    for (const char* notAModule : { "m1", "send1", "" })
    {
        const auto none = findModule (doc, notAModule);
        EXPECT_FALSE (none.isValid()) << notAModule;
        EXPECT_EQ (none.side, 0);
        EXPECT_EQ (none.send, -1);
    }

    // The reference shares the object with the document it came from.
    found.module.getDynamicObject()->setProperty ("id", "dly9");
    EXPECT_EQ (doc["sends"][0]["fx"][0]["id"].toString(), "dly9");
}

TEST (DocumentQueries, MissingOrMisshapenArraysContributeNothing)
{
    // The last document has an object and a text where arrays belong, a number in place of a send,
    // and a send whose fx is a number.
    for (const char* json : { "{}", "[]", "null", R"({"modules": {"id": "x"}, "fx": "reverb", "sends": [5, {"fx": 3}]})" })
    {
        const auto doc = parse (json);
        EXPECT_TRUE (allModules (doc).empty()) << json;
        EXPECT_EQ (freeModuleId (doc, "lfo"), "lfo1") << json;
    }
}

TEST (DocumentQueries, FreeModuleIdCountsEveryId)
{
    // The lowest free number wins, so lfo1 and lfo3 leave lfo2. Ids of macros and sends block a
    // number as well, a bare "lfo" does not, and case matters: "LFO1" leaves lfo1 free.
    const std::pair<const char*, const char*> cases[] = {
        { R"({"modules": [{"id": "lfo1"}, {"id": "lfo3"}]})", "lfo2" },
        { R"({"modules": [{"id": "lfo"}], "macros": [{"id": "lfo1"}]})", "lfo2" },
        { R"({"sends": [{"id": "lfo1"}, {"id": "lfo2"}]})", "lfo3" },
        { R"({"modules": [{"id": "LFO1"}]})", "lfo1" },
    };
    for (const auto& [json, expected] : cases)
        EXPECT_EQ (freeModuleId (parse (json), "lfo"), expected) << json;
}

TEST (DocumentQueries, ParameterValues)
{
    // A parameter is stored either as a bare value or as an object with "value" and "why"; both
    // forms must read the same.
    const auto doc = parse (R"({"modules": [
        {"id": "f1", "type": "filter", "params": {"cutoff": {"value": 800, "why": "darker"}, "resonance": true,
                                                  "drive": "loud", "mode": "hp12", "keytrack": 0.5}},
        {"id": "s1", "type": "string", "params": {"track": {"value": false, "why": "fixed"}}},
        {"id": "f2", "type": "filter"},
        {"id": "x1", "type": "mystery", "params": {"depth": 3}}]})");
    const auto all = allModules (doc);
    const auto &filter = all[0], &string = all[1], &plain = all[2], &mystery = all[3];
    struct Case
    {
        const ModuleRef* ref;
        const char* param;
        double value;
        const char* text;
    };
    // The two queries can differ on one stored value: for a boolean, paramValue gives the default
    // while the text shows what is stored. A toggle's state is therefore read from its text. The
    // 0.2f is widened from float because that is not the same double as 0.2, and the comparison is
    // nearly exact.
    const Case cases[] = {
        { &filter, "cutoff", 800.0, "800" },          // stored as {"value", "why"}
        { &filter, "resonance", (double) 0.2f, "1" },   // a boolean on a number: the default
        { &filter, "drive", 0.0, "loud" },            // text on a number: the default
        { &filter, "mode", 0.0, "hp12" },
        { &filter, "keytrack", 0.5, "0.5" },
        { &plain, "cutoff", 2000.0, "" },             // an unset number has no text
        { &plain, "mode", 0.0, "lp24" },              // an unset choice reads its default choice
        { &plain, "nothing", 0.0, "" },
        { &string, "track", 1.0, "false" },           // a toggle stored as false
        { &string, "decay", 1500.0, "" },
        { &mystery, "depth", 3.0, "3" },              // no catalogue kind: the stored value only
        { &mystery, "other", 0.0, "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_DOUBLE_EQ (paramValue (*c.ref, c.param), c.value) << c.param;
        EXPECT_EQ (paramValueText (*c.ref, c.param), c.text) << c.param;
    }
    // The bare number comes back, without the "why" stored around it.
    EXPECT_EQ (moduleParam (filter.module, "cutoff"), juce::var (800));
    EXPECT_TRUE (moduleParam (filter.module, "").isVoid());

    // On a toggle a stored true reads "true", whereas the same boolean on the numeric resonance
    // above reads "1".
    auto on = parse (R"({"modules": [{"id": "s1", "type": "string", "params": {"track": true}}, {"id": "s2", "type": "string"}]})");
    EXPECT_EQ (paramValueText (allModules (on)[0], "track"), "true");
    EXPECT_EQ (paramValueText (allModules (on)[1], "track"), "true") << "a toggle whose default is on";
}

// The last argument is the side: the same type and parameter are found on one side and not on the
// other. Names must match in case, and an unknown type gives null.
TEST (DocumentQueries, DescriptorsFollowTheSide)
{
    EXPECT_NE (findParamDesc ("filter", "cutoff", 0), nullptr);
    EXPECT_EQ (findParamDesc ("filter", "cutoff", 1), nullptr);
    EXPECT_EQ (findParamDesc ("filter", "Cutoff", 0), nullptr);
    EXPECT_NE (findParamDesc ("reverb", "mix", 1), nullptr);
    EXPECT_EQ (findParamDesc ("nothing", "mix", 1), nullptr);
}

TEST (DocumentQueries, Keys)
{
    ParamRef ref;
    ref.module = parse (R"({"id": "osc1", "type": "osc"})");
    ref.param = "cutoff";
    EXPECT_EQ (paramKey (ref), "osc1.cutoff");
    // The part after ">" is itself a parameter key, module id and parameter joined by a dot.
    EXPECT_EQ (modulationKey ("lfo1", "f1.cutoff"), "mod.lfo1>f1.cutoff");
}

TEST (DocumentQueries, ParamSpan)
{
    ParamDesc octaves; // a logarithmic range of 4 octaves: 100 to 1600
    // Scale 1 marks the range as logarithmic, so its span is counted in octaves: log2 (1600 / 100)
    // = 4. The linear range below spans 30 - (-10) = 40.
    octaves.scale = 1;
    octaves.min = 100.0f;
    octaves.max = 1600.0f;
    ParamDesc linear;
    linear.min = -10.0f;
    linear.max = 30.0f;
    struct Case
    {
        const ParamDesc* desc;
        SpanMode mode;
        double amount;
        double expected;
    };
    // Limited replaces an amount larger than the whole range by 0.3 of that range: 5 octaves of 4
    // become 1.2, while 3 fit and stay 3. The quarter modes give a quarter of the range, 10 of 40
    // or 1 of 4 octaves, on the kind of scale they name and pass the amount through on the other.
    // Scaled multiplies: 0.5 * 4 = 2. The sign of the amount is kept, and zero counts as positive.
    const Case cases[] = {
        { &octaves, SpanMode::limited, 5.0, 1.2 },       { &octaves, SpanMode::limited, -5.0, -1.2 },
        { &octaves, SpanMode::limited, 3.0, 3.0 },       { &linear, SpanMode::limited, 50.0, 12.0 },
        { &octaves, SpanMode::quarterUnlessLog, -0.3, -0.3 }, { &linear, SpanMode::quarterUnlessLog, -0.3, -10.0 },
        { &linear, SpanMode::quarterUnlessLog, 0.0, 10.0 }, { &octaves, SpanMode::quarterIfLog, -2.0, -1.0 },
        { &linear, SpanMode::quarterIfLog, 7.0, 7.0 },   { &octaves, SpanMode::scaled, 0.5, 2.0 },
        { &linear, SpanMode::scaled, -0.5, -20.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (paramSpan (*c.desc, c.mode, c.amount), c.expected, 1e-9) << (int) c.mode << " " << c.amount;
}

TEST (DocumentQueries, WithArticle)
{
    // The first letter does not settle it for "u": "unison" and "user" take "a", "uplift" takes
    // "an". An empty word still gives the article and its space.
    const std::pair<const char*, const char*> cases[] = {
        { "EQ", "an EQ" },       { "LFO", "an LFO" },   { "octave", "an octave" }, { "unison", "a unison" },
        { "user", "a user" },    { "filter", "a filter" }, { "Osc", "a Osc" },    { "echo", "an echo" },
        { "uplift", "an uplift" }, { "", "a " },
    };
    for (const auto& [word, expected] : cases)
        EXPECT_EQ (withArticle (word), expected) << word;
}

TEST (DocumentQueries, RolesAndModulation)
{
    const auto doc = parse (R"({"modules": [{"id": "lfo1", "type": "lfo"}, {"id": "arp1", "type": "arp"},
                                            {"id": "f1", "type": "filter"}, {"id": "o1", "type": "osc"}],
                                "fx": [{"id": "d1", "type": "drive"}]})");
    const auto all = allModules (doc);
    EXPECT_TRUE (isModulatorOrPlayer (all[0]));
    EXPECT_TRUE (isModulatorOrPlayer (all[1]));
    EXPECT_FALSE (isModulatorOrPlayer (all[2]));
    // A default ModuleRef, as a failed search might hand over, must be accepted and answered with
    // false.
    EXPECT_FALSE (isModulatorOrPlayer ({}));

    struct Case
    {
        // A reference into the list above, which therefore has to outlive the cases.
        const ModuleRef& ref;
        const char* param;
        bool expected;
    };
    const Case cases[] = {
        { all[2], "cutoff", true },      // a frequency parameter is a number
        { all[2], "resonance", true },
        { all[2], "mode", false },       // a choice
        { all[3], "wave", false },
        { all[2], "nothing", false },
        { all[4], "drive", false },      // effects are not modulated
    };
    for (const auto& c : cases)
        EXPECT_EQ (isVoiceModulationTarget (c.ref, c.param), c.expected) << c.param;

    // The arp sits on the voice side, but none of its parameters may be a target. Walking the
    // catalogue's own list covers parameters added to it later.
    const auto arp = parse (R"({"modules": [{"id": "a", "type": "arp"}]})");
    for (const auto& p : findModuleDesc ("arp", 0)->params)
        EXPECT_FALSE (isVoiceModulationTarget (allModules (arp)[0], p.id)) << p.id;
}

TEST (DocumentQueries, TrackingResonators)
{
    // Tracking counts as on when nothing is stored, as for r2, s2, c2 and p1. It is off for a
    // stored false, whether boolean or text, and the two body models are left out although they
    // store no track value.
    const auto doc = parse (R"({"modules": [
        {"id": "r1", "type": "resonator", "params": {"track": "false"}},
        {"id": "r2", "type": "resonator", "params": {"model": "bell"}},
        {"id": "s1", "type": "string", "params": {"model": "violin_body"}},
        {"id": "s2", "type": "string"},
        {"id": "r3", "type": "resonator", "params": {"model": {"value": "guitar_body"}}},
        {"id": "c1", "type": "comb", "params": {"track": false}},
        {"id": "c2", "type": "comb"},
        {"id": "p1", "type": "pipe"}]})");
    juce::StringArray ids;
    for (const auto& r : trackingResonators (doc))
        ids.add (r.module["id"].toString());
    // This is not document order: the comb c2 comes first though it is seventh in the array, and
    // the resonator r2 comes last though it is second.
    EXPECT_EQ (ids, juce::StringArray ({ "c2", "s2", "p1", "r2" }));
}
} // namespace
} // namespace kt::commands
