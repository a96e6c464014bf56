/*
 * Checks how parsePatch reads the lists of a patch: modules, effects, sends, connections,
 * modulations and macros. The tests put snippets into a patch built by patchWith, or write the
 * whole text where its basic frame would be in the way, and then look at the parsed values and the
 * exact messages. Errors and warnings are kept apart: a bad reference drops the cable or route,
 * while an unknown key or a value out of range only warns and reading goes on. Most tests run
 * through a table in which a null message means that the entry must be accepted.
 */
#include "PatchTestUtil.h"
#include "patch/PatchReader.h"

using namespace kt;
using kt::test::Lines;
using kt::test::lines;
using kt::test::moduleById;
using kt::test::patchWith;
using kt::test::valueOf;

TEST (PatchLists, ModulesValuesAndKinds)
{
    // patchWith takes top-level keys, then modules, then cables, and adds them to an osc1 and an
    // output that are already cabled together. A parameter may be a plain value or an object with
    // "value" and "why"; both forms are used here.
    const auto parse = parsePatch (patchWith ({}, R"({"id": "f1", "type": "filter", "why": "tone", "pos": [3, 4.5],
        "params": {"mode": "hp12", "cutoff": {"value": 800, "why": "dark"}, "resonance": 0.5}},
        {"id": "o2", "type": "osc", "bypass": true, "file": "a.wav", "params": {"track": 0, "wave": "square"}})",
        R"({"from": "o2", "to": "f1"}, {"from": "f1", "to": "out"})"));
    ASSERT_TRUE (parse.errors.isEmpty()) << parse.errors.joinIntoString ("\n");
    const auto* f1 = moduleById (parse, "f1");
    ASSERT_NE (f1, nullptr);
    // A choice is stored as its index in the list of names: "hp12" is 2 here, and "square" further
    // down is 1, the second after "saw".
    EXPECT_EQ (valueOf (*f1, "mode"), 2.0f);
    EXPECT_EQ (valueOf (*f1, "cutoff"), 800.0f);
    // The reasons are kept in the order of the module type's parameters, so the index has to come
    // from the descriptor.
    EXPECT_EQ (f1->paramWhy[(size_t) f1->desc->paramIndex ("cutoff")], "dark");
    EXPECT_EQ (valueOf (*f1, "keytrack"), 0.0f); // default
    EXPECT_TRUE (f1->hasPos);
    EXPECT_FLOAT_EQ (f1->pos[1], 4.5f);
    const auto* o2 = moduleById (parse, "o2");
    EXPECT_TRUE (o2->bypass);
    EXPECT_EQ (o2->file, "a.wav");
    // A toggle is stored as 0 or 1 and may be written as a number.
    EXPECT_EQ (valueOf (*o2, "track"), 0.0f);
    EXPECT_EQ (valueOf (*o2, "wave"), 1.0f);
}

TEST (PatchLists, ModuleErrors)
{
    struct Case { const char* modules; const char* error; };
    // Names are matched with their case, so "Gain" and "Saw" are unknown. A choice must be given
    // by name: the number 1 is refused, although that is how "square" is stored. A toggle takes no
    // text and no fraction such as 1.5.
    const Case cases[] = {
        { R"({"type": "osc"})", "modules: a module has no \"id\"." },
        { R"({"id": "r", "type": "reverb"})",
          "modules \"r\": unknown type \"reverb\" (known: osc, wavetable, sample, noise, string, pipe, filter, drive, peq, vca, "
          "ring, comb, resonator, env, lfo, ramp, seq, shapes, arp, output, scope)." },
        { R"({"id": "v", "type": "vca", "params": {"Gain": 1}})", "modules \"v\": unknown parameter \"Gain\" (vca has: gain)." },
        { R"({"id": "o", "type": "osc", "params": {"wave": 1}})",
          "modules \"o\".wave: 1 is not one of: saw, square, triangle, sine." },
        { R"({"id": "o", "type": "osc", "params": {"wave": "Saw"}})",
          "modules \"o\".wave: \"Saw\" is not one of: saw, square, triangle, sine." },
        { R"({"id": "o", "type": "osc", "params": {"track": "yes"}})", "modules \"o\".track: expected true or false." },
        { R"({"id": "o", "type": "osc", "params": {"track": 1.5}})", "modules \"o\".track: expected true or false." },
        { R"({"id": "o", "type": "osc", "params": {"level": "loud"}})", "modules \"o\".level: expected a number, got \"loud\"." },
    };
    for (auto& c : cases)
    {
        const auto parse = parsePatch (patchWith ({}, c.modules));
        // The whole list is compared, so each fault has to give one error and no others in its
        // wake.
        EXPECT_EQ (lines (parse.errors), (Lines { c.error })) << c.modules;
    }
}

TEST (PatchLists, ToggleFromNumbersAndChoiceDefaultOnError)
{
    // The 2 for "wave" is an error, as choices go by name. The module is still kept, and its wave
    // falls back to the default 0 instead of becoming the third choice. For a toggle the 2 is
    // accepted and stored as 1.
    const auto parse = parsePatch (patchWith ({}, R"({"id": "o", "type": "osc", "params": {"track": 0, "wave": 2}},
                                                     {"id": "p", "type": "osc", "params": {"track": 2}})"));
    const auto* o = moduleById (parse, "o");
    ASSERT_NE (o, nullptr);
    EXPECT_EQ (valueOf (*o, "wave"), 0.0f);
    EXPECT_EQ (valueOf (*o, "track"), 0.0f);
    EXPECT_EQ (valueOf (*moduleById (parse, "p"), "track"), 1.0f);
}

TEST (PatchLists, OutputIsNeverBypassedAndNotAnArray)
{
    // The output module ignores its bypass flag.
    auto parse = parsePatch (R"({"format": 3, "modules": [{"id": "osc1", "type": "osc"}, {"id": "out", "type": "output", "bypass": true}],
                                  "connections": [{"from": "osc1", "to": "out"}]})");
    EXPECT_FALSE (moduleById (parse, "out")->bypass);

    // The object looks like an output module but is not in a list, so nothing of it is read. That
    // is why the error about the missing output follows the first one.
    parse = parsePatch (R"({"format": 3, "modules": {"id": "out", "type": "output"}})");
    EXPECT_EQ (lines (parse.errors), (Lines { "modules: expected an array.",
                                                    "The voice graph needs exactly one \"output\" module (found 0)." }));
    EXPECT_TRUE (parse.modules.empty());
}

TEST (PatchLists, MultibandShorthand)
{
    // The two numbers are the expected ratios of the low band, above and below.
    struct Case { const char* params; float above; float below; };
    // The ratios default to 8 above and 3 below. "downward" scales the upper one between 1 and its
    // default: 0.5 gives 1 + 0.5 * (8 - 1) = 4.5. "upward" does the same below: 1 + 0.5 * (3 - 1)
    // = 2. Amounts are limited to 0 to 1, so 2 gives the full 8 and -1 gives 1. The keys act in
    // the order they are written: a ratio before the shorthand is overwritten, one after it wins.
    const Case cases[] = {
        { R"("downward": 0.5)", 4.5f, 3.0f },
        { R"("downward": 2)", 8.0f, 3.0f },
        { R"("downward": -1)", 1.0f, 3.0f },
        { R"("upward": 0.5)", 8.0f, 2.0f },
        { R"("upward": {"value": 3, "why": "x"})", 8.0f, 3.0f },
        { R"("low_above_ratio": 2, "downward": 0)", 1.0f, 3.0f },
        { R"("downward": 0, "low_above_ratio": 2)", 2.0f, 3.0f },
    };
    for (auto& c : cases)
    {
        const auto parse = parsePatch (patchWith (juce::String (R"("fx": [{"id": "mb", "type": "multiband", "params": {)") + c.params + "}}]"));
        EXPECT_TRUE (parse.errors.isEmpty()) << c.params << parse.errors.joinIntoString ("\n");
        const auto* mb = moduleById (parse, "mb");
        ASSERT_NE (mb, nullptr);
        EXPECT_FLOAT_EQ (valueOf (*mb, "low_above_ratio"), c.above) << c.params;
        EXPECT_FLOAT_EQ (valueOf (*mb, "low_below_ratio"), c.below) << c.params;
        // The shorthand sets all three bands alike. Where a case also names a ratio of the low
        // band, that band can differ from the others, so they are not compared.
        if (! juce::String (c.params).contains ("low_"))
        {
            EXPECT_FLOAT_EQ (valueOf (*mb, "mid_above_ratio"), c.above) << c.params;
            EXPECT_FLOAT_EQ (valueOf (*mb, "high_below_ratio"), c.below) << c.params;
        }
    }
}

TEST (PatchLists, Sends)
{
    // The first send mixes good and bad entries: the unknown key and the level out of range only
    // warn, and the level is clamped to -60. The release time is left out and takes its default of
    // 150.
    const auto parse = parsePatch (patchWith (R"("sends": [{"id": "s1", "level_db": -70, "duck": 0.5, "fx": [{"id": "rv", "type": "reverb"}], "mute": 1},
                                                           {"id": "", "fx": []}])"));
    EXPECT_EQ (lines (parse.errors), (Lines { "sends: a send has no \"id\"." }));
    EXPECT_EQ (lines (parse.warnings), (Lines { "send \"s1\": unknown key \"mute\" ignored (expected: id, level_db, duck, duck_release_ms, fx, why).",
                              "send \"s1\".level_db: -70 is out of range [-60, 12], clamped.",
                              "send \"\": no fx, the bus only adds a copy of the dry sound." }));
    // The send without an id is an error but stays in the list, so the count is 2.
    ASSERT_EQ (parse.sends.size(), 2u);
    EXPECT_FLOAT_EQ (parse.sends[0].levelDb, -60.0f);
    EXPECT_FLOAT_EQ (parse.sends[0].duckReleaseMs, 150.0f);
    ASSERT_EQ (parse.sends[0].fx.size(), 1u);

    // Effect chains have their own set of types, which does not include "osc". Only the start of
    // the message is compared, since the list of types goes on.
    const auto badFx = parsePatch (patchWith (R"("sends": [{"id": "s1", "fx": [{"id": "x", "type": "osc"}]}])"));
    ASSERT_FALSE (badFx.errors.isEmpty());
    EXPECT_TRUE (badFx.errors[0].startsWith ("send \"s1\".fx \"x\": unknown type \"osc\" (known: scope, stereo, chorus")) << badFx.errors[0];
}

TEST (PatchLists, Connections)
{
    // An error of null means the cable is accepted, and the port is then the input it must end at.
    struct Case { const char* cable; const char* error; const char* port; };
    // Without a port, or with nothing after the dot, the cable goes to the first input of the
    // target: "in" for the filter, "fm" for the oscillator. A named port must exist, so "osc2.in"
    // fails. The envelope has no audio input, the arp has no output, and rv is an effect, which a
    // voice cable cannot reach.
    const Case cases[] = {
        { R"({"from": "osc2", "to": "f1"})", nullptr, "in" },
        { R"({"from": "osc2", "to": "f1."})", nullptr, "in" },
        { R"({"from": "f1", "to": "osc2"})", nullptr, "fm" },
        { R"({"from": "f1", "to": "osc2.sync"})", nullptr, "sync" },
        { R"({"from": "f1", "to": "osc2.in"})", "connection f1 -> osc2.in: \"osc2\" has no input \"in\" (inputs: fm, sync).", nullptr },
        { R"({"from": "a1", "to": "f1"})", "connection a1 -> f1: \"a1\" has no output.", nullptr },
        { R"({"from": "f1", "to": "e1"})", "connection f1 -> e1: \"e1\" (env) has no audio input.", nullptr },
        { R"({"from": "f1", "to": "e1.in"})", "connection f1 -> e1.in: \"e1\" has no input \"in\" (inputs: none).", nullptr },
        { R"({"from": "nope", "to": "f1"})", "connection nope -> f1: no voice module \"nope\".", nullptr },
        { R"({"from": "f1", "to": "rv.x"})", "connection f1 -> rv.x: no voice module \"rv\".", nullptr },
    };
    for (auto& c : cases)
    {
        const auto parse = parsePatch (patchWith (R"("fx": [{"id": "rv", "type": "reverb"}])",
                                                  R"({"id": "osc2", "type": "osc"}, {"id": "f1", "type": "filter"},
                                                     {"id": "a1", "type": "arp"}, {"id": "e1", "type": "env"})",
                                                  c.cable));
        if (c.error != nullptr)
        {
            EXPECT_EQ (lines (parse.errors), (Lines { c.error })) << c.cable;
            // The refused cable is left out, and what remains is the one that patchWith brings
            // along. An accepted cable therefore stands at index 1 below.
            EXPECT_EQ (parse.connections.size(), 1u);
        }
        else
        {
            EXPECT_EQ (lines (parse.errors), (Lines {})) << c.cable;
            ASSERT_EQ (parse.connections.size(), 2u);
            EXPECT_EQ (parse.connections[1].port, c.port);
            // The target has been split: the module id and the port are held apart, and no dot is
            // left over.
            EXPECT_FALSE (parse.connections[1].to.containsChar ('.'));
        }
    }

    const auto unknownKey = parsePatch (patchWith ({}, {}, R"({"from": "osc1", "to": "out", "gain": 1})"));
    EXPECT_EQ (lines (unknownKey.warnings), (Lines { "connection: unknown key \"gain\" ignored (expected: from, to, why)." }));
}

TEST (PatchLists, Modulations)
{
    // The flag tells which list the message belongs to. With an error the route is dropped, with a
    // warning it is kept.
    struct Case { const char* route; const char* message; bool error; };
    // Effects, also those in a send, and the arp can be moved by macros but not by l1. A target
    // without a dot has an empty parameter name. Amounts on times count in octaves, and very large
    // ones warn: 7 from e2 does, 7 from m1 does not, but -8.5 from m1 does, so a macro is given
    // more room and the sign does not matter. The amount of 30 on the cutoff draws no error, as
    // this check is about times.
    const Case cases[] = {
        { R"({"from": "aftertouch", "to": "f1.cutoff", "amount": 1})", nullptr, false },
        { R"({"from": "m1", "to": "rv.mix", "amount": 0.2})", nullptr, false },
        { R"({"from": "m1", "to": "dl.mix", "amount": 0.2})", nullptr, false },
        { R"({"from": "l1", "to": "f1.cutoff", "amount": 30})", nullptr, false },
        { R"({"from": "l1", "to": "rv.mix", "amount": 0.2})", "modulation l1 -> rv.mix: FX parameters can only be modulated by macros.", true },
        { R"({"from": "l1", "to": "a1.gate", "amount": 0.2})", "modulation l1 -> a1.gate: the arpeggiator can only be modulated by macros.", true },
        { R"({"from": "a1", "to": "f1.cutoff", "amount": 1})", "modulation a1 -> f1.cutoff: \"a1\" has no output.", true },
        { R"({"from": "wheel", "to": "f1.cutoff", "amount": 1})",
          "modulation wheel -> f1.cutoff: unknown source \"wheel\" (a voice module id, a macro id, or one of: velocity, key, random, modwheel, gate).", true },
        { R"({"from": "l1", "to": "zz.cutoff", "amount": 1})", "modulation l1 -> zz.cutoff: no module \"zz\" (use \"module_id.parameter\").", true },
        { R"({"from": "l1", "to": "f1", "amount": 1})", "modulation l1 -> f1: \"filter\" has no parameter \"\".", true },
        { R"({"from": "l1", "to": "f1.mode", "amount": 1})", "modulation l1 -> f1.mode: \"mode\" is a choice and cannot be modulated.", true },
        { R"({"from": "l1", "to": "l1.sync", "amount": 1})", "modulation l1 -> l1.sync: \"sync\" is a toggle and cannot be modulated.", true },
        { R"({"from": "l1", "to": "f1.cutoff"})", "modulation l1 -> f1.cutoff: missing \"amount\".", true },
        { R"({"from": "e2", "to": "e1.attack", "amount": 7})",
          "modulation e2 -> e1.attack: an amount of 7.00 octaves on e1.attack is very large (one octave doubles the time): an amount in ms would be read so.", false },
        { R"({"from": "m1", "to": "e1.attack", "amount": 7})", nullptr, false },
        { R"({"from": "m1", "to": "e1.attack", "amount": -8.5})",
          "modulation m1 -> e1.attack: an amount of -8.50 octaves on e1.attack is very large (one octave doubles the time): an amount in ms would be read so.", false },
    };
    for (auto& c : cases)
    {
        const auto parse = parsePatch (patchWith (juce::String (R"("macros": [{"id": "m1"}], "fx": [{"id": "rv", "type": "reverb"}],
            "sends": [{"id": "s1", "fx": [{"id": "dl", "type": "delay"}]}], "modulations": [)") + c.route + "]",
            R"({"id": "f1", "type": "filter"}, {"id": "l1", "type": "lfo"}, {"id": "a1", "type": "arp"},
               {"id": "e1", "type": "env"}, {"id": "e2", "type": "env"})",
            R"({"from": "f1", "to": "out"})"));
        if (c.error)
        {
            EXPECT_EQ (lines (parse.errors), (Lines { c.message })) << c.route;
            EXPECT_TRUE (parse.modulations.empty());
        }
        else
        {
            EXPECT_EQ (lines (parse.errors), (Lines {})) << c.route;
            EXPECT_EQ (parse.modulations.size(), 1u);
            if (c.message != nullptr)
            {
                // Only the first warning is compared, because modules that a case leaves unused
                // add warnings of their own.
                ASSERT_FALSE (parse.warnings.isEmpty()) << c.route;
                EXPECT_EQ (parse.warnings[0], c.message);
            }
        }
    }
}

TEST (PatchLists, Macros)
{
    // The value 2 is clamped to 1. The macro without an id is an error but stays in the list, with
    // the default value of 0.5.
    auto parse = parsePatch (patchWith (R"("macros": [{"id": "m1", "value": 2, "wheel": true, "colour": 1}, {"name": "Nameless"}])"));
    EXPECT_EQ (lines (parse.errors), (Lines { "macros: a macro has no \"id\"." }));
    EXPECT_EQ (lines (parse.warnings), (Lines { "macro: unknown key \"colour\" ignored (expected: id, name, value, why, wheel).",
                              "macro m1.value: 2 is out of range [0, 1], clamped." }));
    ASSERT_EQ (parse.macros.size(), 2u);
    EXPECT_TRUE (parse.macros[0].wheel);
    EXPECT_FLOAT_EQ (parse.macros[0].value, 1.0f);
    EXPECT_FLOAT_EQ (parse.macros[1].value, 0.5f);

    // Eight is the most a patch may have: the eighth is accepted, the ninth refused.
    struct Count { int macros; Lines errors; };
    const Count counts[] = { { 8, {} }, { 9, { "macros: at most 8 macros." } } };
    for (const auto& c : counts)
    {
        juce::StringArray listed;
        for (int i = 1; i <= c.macros; ++i)
            listed.add ("{\"id\": \"m" + juce::String (i) + "\"}");
        parse = parsePatch (patchWith ("\"macros\": [" + listed.joinIntoString (", ") + "]"));
        EXPECT_EQ (lines (parse.errors), c.errors) << c.macros << " macros";
        // The count over the limit is reported, yet all nine macros are still in the parsed list.
        EXPECT_EQ (parse.macros.size(), (size_t) c.macros);
    }
}
