/*
 * Feeds JSON patch texts to parsePatch, nestingTooDeep and readPatchState and checks the typed
 * values, errors and warnings that come back. Many texts come from patchWith, which builds a
 * playable patch and takes extra top-level members, modules and cables as its three arguments, so
 * a case writes out only what it is about. Where a message list is compared through lines, its
 * wording, length and order all count: an extra message fails a test just as a missing one does.
 * The tests share no state, so they can run in any order.
 */
#include "PatchTestUtil.h"
#include "patch/PatchReader.h"

using namespace kt;
using kt::test::Lines;
using kt::test::lines;
using kt::test::patchWith;

TEST (PatchReader, MinimalPatchLoadsCleanly)
{
    // The base text must load without a message of its own, because later tests compare whole
    // error and warning lists after adding to it.
    const auto parse = parsePatch (patchWith());
    EXPECT_TRUE (parse.errors.isEmpty()) << parse.errors.joinIntoString ("\n");
    EXPECT_TRUE (parse.warnings.isEmpty()) << parse.warnings.joinIntoString ("\n");
    EXPECT_EQ (parse.name, "Untitled");
    ASSERT_EQ (parse.modules.size(), 2u);
    ASSERT_EQ (parse.connections.size(), 1u);
    EXPECT_EQ (parse.connections[0].port, "in");
    EXPECT_EQ (parse.voice.polyphony, 8);
    EXPECT_EQ (parse.preview.root, 48);
}

TEST (PatchReader, NestingLimitIsCheckedBeforeParsing)
{
    auto nested = [] (int depth, const juce::String& inner = {})
    {
        return juce::String::repeatedString ("[", depth) + inner + juce::String::repeatedString ("]", depth);
    };

    // 64 levels is the deepest nesting let through and 65 the first refused, so both sides of the
    // limit are pinned.
    EXPECT_FALSE (nestingTooDeep (nested (64)));
    EXPECT_TRUE (nestingTooDeep (nested (65)));
    // Brackets inside quoted text, also after an escaped quote, do not count.
    EXPECT_FALSE (nestingTooDeep ("[\"" + juce::String::repeatedString ("[", 100) + "\"]"));
    // The text begins ["a\" and the escaped quote keeps the string open. The 100 braces are still
    // quoted and the depth stays at 1.
    EXPECT_FALSE (nestingTooDeep ("[\"a\\\"" + juce::String::repeatedString ("{", 100) + "\"]"));
    // Single quotes hide brackets too, although standard JSON has only double-quoted strings.
    EXPECT_FALSE (nestingTooDeep ("['" + juce::String::repeatedString ("{", 100) + "']"));
    // Closing brackets never take the depth below zero.
    EXPECT_TRUE (nestingTooDeep ("]]]]" + nested (65)));

    const auto deep = parsePatch (nested (65));
    EXPECT_EQ (lines (deep.errors), (Lines { "Not a MARLIN patch: its lists nest more than 64 levels deep." }));
    EXPECT_TRUE (deep.warnings.isEmpty());

    // A very deep text is refused without recursing (would overflow the stack otherwise).
    const auto huge = parsePatch (nested (200000));
    EXPECT_EQ (huge.errors.size(), 1);

    // At 64 levels the text gets past the depth check and fails on the next rule, as an array at
    // the top. The different message shows which check refused it.
    const auto ok = parsePatch (nested (64));
    EXPECT_EQ (lines (ok.errors), (Lines { "The patch must be a JSON object." }));
}

TEST (PatchReader, TopLevelRefusals)
{
    struct Case { const char* text; const char* error; };
    // Each text must give exactly one error and no warning. A number above 3 counts as a newer
    // format and is named without its fraction, so 4.5 reads as format 4, while 2.5 is within the
    // range and fails for not being whole. The text "3" and the value true are not converted to
    // numbers. An empty text is reported as a missing object, not as broken JSON.
    const Case cases[] = {
        { "[1, 2]", "The patch must be a JSON object." },
        { "", "The patch must be a JSON object." },
        { R"({"format": 4})", "This patch was made by a newer version of MARLIN (format 4): update the plugin to open it." },
        { R"({"format": 4.5})", "This patch was made by a newer version of MARLIN (format 4): update the plugin to open it." },
        { R"({"format": 2.5})", "\"format\" must be a whole number from 1 to 3." },
        { R"({"format": 0})", "\"format\" must be a whole number from 1 to 3." },
        { R"({"format": -2})", "\"format\" must be a whole number from 1 to 3." },
        { R"({"format": "3"})", "\"format\" must be a whole number from 1 to 3." },
        { R"({"format": true})", "\"format\" must be a whole number from 1 to 3." },
    };

    for (auto& c : cases)
    {
        const auto parse = parsePatch (c.text);
        EXPECT_EQ (lines (parse.errors), (Lines { c.error })) << c.text;
        EXPECT_TRUE (parse.warnings.isEmpty()) << c.text;
    }

    const auto broken = parsePatch ("{\"name\": ");
    // The size is asserted first because the next check reads errors[0].
    ASSERT_EQ (broken.errors.size(), 1);
    EXPECT_TRUE (broken.errors[0].startsWith ("Invalid JSON: ")) << broken.errors[0];
}

TEST (PatchReader, NumbersClampWithWarnings)
{
    struct Case { const char* member; const char* warning; float masterGain; };
    // 12.000005 is clamped without a warning. Floats near 12 lie about 0.00000095 apart and
    // EXPECT_FLOAT_EQ accepts four such steps, so the unclamped value, about five steps away,
    // would fail. 1234567 shows that messages print numbers with six significant digits.
    const Case cases[] = {
        { R"("master_gain_db": 20)", "master_gain_db: 20 is out of range [-24, 12], clamped.", 12.0f },
        { R"("master_gain_db": -30.5)", "master_gain_db: -30.5 is out of range [-24, 12], clamped.", -24.0f },
        { R"("master_gain_db": 12.000005)", nullptr, 12.0f },
        { R"("master_gain_db": 1234567)", "master_gain_db: 1.23457e+06 is out of range [-24, 12], clamped.", 12.0f },
    };
    for (auto& c : cases)
    {
        const auto parse = parsePatch (patchWith (c.member));
        EXPECT_TRUE (parse.errors.isEmpty()) << c.member;
        EXPECT_FLOAT_EQ (parse.masterGainDb, c.masterGain) << c.member;
        if (c.warning != nullptr)
            EXPECT_EQ (lines (parse.warnings), (Lines { c.warning }));
        else
            EXPECT_TRUE (parse.warnings.isEmpty()) << parse.warnings.joinIntoString ("\n");
    }

    // A value of the wrong type is an error, not a clamp, and the message repeats it as JSON, with
    // quotes around a text and nested values written out.
    const auto notNumber = parsePatch (patchWith (R"("master_gain_db": "loud", "mono_below_hz": [1, {"a": 2.5}])"));
    EXPECT_EQ (lines (notNumber.errors), (Lines { "master_gain_db: expected a number, got \"loud\".",
                              "mono_below_hz: expected a number, got [1, {\"a\": 2.5}]." }));
    EXPECT_FLOAT_EQ (notNumber.masterGainDb, -24.0f);
}

TEST (PatchReader, VoiceSettings)
{
    // Polyphony 4.9 is cut to 4 without a warning, while a glide of 3000 is clamped to 2000 with
    // one. The unknown key is reported before the clamp although it is written last.
    auto parse = parsePatch (patchWith (R"("voice": {"mode": "legato", "polyphony": 4.9, "glide_ms": 3000, "bend_range": 7, "extra": 1})"));
    EXPECT_TRUE (parse.errors.isEmpty());
    // The mode is stored as its place in the list poly, mono, legato, counted from 0.
    EXPECT_EQ (parse.voice.mode, 2);
    EXPECT_EQ (parse.voice.polyphony, 4);
    EXPECT_FLOAT_EQ (parse.voice.glideMs, 2000.0f);
    EXPECT_FLOAT_EQ (parse.voice.bendRange, 7.0f);
    EXPECT_EQ (lines (parse.warnings), (Lines { "voice: unknown key \"extra\" ignored (expected: mode, polyphony, glide_ms, bend_range, spread, drift, why).",
                              "voice.glide_ms: 3000 is out of range [0, 2000], clamped." }));

    // Mode names are matched by exact case, so "Mono" is refused although "mono" is allowed.
    parse = parsePatch (patchWith (R"("voice": {"mode": "Mono"})"));
    EXPECT_EQ (lines (parse.errors), (Lines { "voice.mode: \"Mono\" is not one of poly, mono, legato." }));
}

TEST (PatchReader, TextsAndUnknownTopLevelKeys)
{
    // Numbers given where a text belongs are taken as their text, so 5 becomes "5" and the tip 2
    // becomes "2". An empty name stays empty and does not turn into "Untitled". The objects under
    // "why" and "bank" pass without a message.
    auto parse = parsePatch (patchWith (R"("name": "", "summary": 5, "tips": ["a", 2], "colour": "red", "why": {"any": 1}, "bank": {})"));
    EXPECT_TRUE (parse.errors.isEmpty());
    EXPECT_EQ (parse.name, "");
    EXPECT_EQ (parse.summary, "5");
    EXPECT_EQ (lines (parse.tips), (Lines { "a", "2" }));
    EXPECT_EQ (lines (parse.warnings), (Lines { "patch: unknown key \"colour\" ignored (expected: name, summary, voice, modules, connections, "
                              "modulations, macros, fx, sends, master_gain_db, mono_below_hz, tips, preview, why, bank, idea, "
                              "expression, format)." }));
}

TEST (PatchReader, ExpressionObject)
{
    auto parse = parsePatch (patchWith (R"("expression": {"pos": [10, 20.5], "size": 3})"));
    EXPECT_TRUE (parse.hasExpression);
    ASSERT_TRUE (parse.expressionPos.has_value());
    EXPECT_FLOAT_EQ ((*parse.expressionPos)[1], 20.5f);
    // The expression object is enough to count as using built-in sources; no modulation has been
    // added here.
    EXPECT_TRUE (parse.usesBuiltinSources());
    EXPECT_EQ (lines (parse.warnings), (Lines { "expression: unknown key \"size\" ignored (expected: pos)." }));

    // An empty object still counts as an expression, so hasExpression does not promise a position.
    // Check expressionPos before reading it.
    parse = parsePatch (patchWith (R"("expression": {})"));
    EXPECT_TRUE (parse.hasExpression);
    EXPECT_FALSE (parse.expressionPos.has_value());

    parse = parsePatch (patchWith (R"("expression": [1, 2])"));
    EXPECT_FALSE (parse.hasExpression);
    EXPECT_FALSE (parse.usesBuiltinSources());
}

TEST (PatchReader, PreviewRoots)
{
    struct Case { const char* root; int note; };
    // A note is (octave + 1) * 12 plus its semitone: C3 is 4 * 12 = 48, Bb-1 is 0 + 10 = 10 and G9
    // is 120 + 7 = 127. G#9 would be 128, one past the MIDI range. A note of -1 marks a root that
    // must be refused. The long octave has more digits than an int can hold and must end in the
    // same error.
    const Case cases[] = {
        { "\"c#3\"", 49 }, { "\"Bb-1\"", 10 }, { "\" C3 \"", 48 }, { "\"G9\"", 127 }, { "60", 60 }, { "0", 0 },
        { "\"C\"", -1 }, { "\"H3\"", -1 }, { "\"G#9\"", -1 }, { "-1", -1 }, { "128", -1 }, { "\"C3x\"", -1 },
        { "\"C-99999999999999999999\"", -1 }, { "\"\"", -1 },
    };
    for (auto& c : cases)
    {
        // The root is pasted in as raw JSON, which is why the note names above carry their own
        // quotes and the numbers do not.
        const auto parse = parsePatch (patchWith (juce::String (R"("preview": {"root": )") + c.root + "}"));
        if (c.note < 0)
        {
            EXPECT_EQ (lines (parse.errors), (Lines { "preview.root: expected a note name like \"C3\" or a MIDI number." })) << c.root;
            // A refused root leaves the preview at 48, the same value the minimal patch has.
            EXPECT_EQ (parse.preview.root, 48);
        }
        else
        {
            EXPECT_TRUE (parse.errors.isEmpty()) << c.root << parse.errors.joinIntoString ("\n");
            EXPECT_EQ (parse.preview.root, c.note) << c.root;
        }
    }
}

TEST (PatchReader, PreviewStyleTempoAndBars)
{
    // "kick" is stored as 6, its place in the style list counted from 0. As with polyphony, 3.7
    // bars are cut to 3 without a warning.
    auto parse = parsePatch (patchWith (R"("preview": {"style": "kick", "bpm": 300, "bars": 3.7, "swing": 1})"));
    EXPECT_TRUE (parse.errors.isEmpty());
    EXPECT_EQ (parse.preview.style, 6);
    EXPECT_DOUBLE_EQ (parse.preview.bpm, 250.0);
    EXPECT_EQ (parse.preview.bars, 3);
    EXPECT_EQ (lines (parse.warnings), (Lines { "preview: unknown key \"swing\" ignored (expected: style, root, bpm, bars).",
                              "preview.bpm: 300 is out of range [40, 250], clamped." }));

    // Style names must match in case, unlike note names, where "c#3" is accepted.
    parse = parsePatch (patchWith (R"("preview": {"style": "Chord"})"));
    EXPECT_EQ (lines (parse.errors), (Lines { "preview.style: \"Chord\" is not one of chord, melody, bass, pluck, single, stab, kick, hats, seq." }));
}

TEST (PatchReader, IdRules)
{
    // Modules, effects and macros share one set of ids, and the base patch already has an "osc1".
    // The errors come in the order modules, fx, macros, not in the order of the text, where the
    // macros stand first. Dots are refused because targets such as "env1.attack" use one to part
    // the id from the parameter.
    auto parse = parsePatch (patchWith (R"("macros": [{"id": "velocity"}, {"id": "osc1"}], "fx": [{"id": "a.b", "type": "chorus"}])",
                                        R"({"id": "osc1", "type": "osc"})"));
    EXPECT_EQ (lines (parse.errors), (Lines { "Duplicate id \"osc1\" (ids must be unique across modules, fx and macros).",
                              "Id \"a.b\" must not contain a dot.",
                              "\"velocity\" is a built-in source name and cannot be used as an id.",
                              "Duplicate id \"osc1\" (ids must be unique across modules, fx and macros)." }));
}

TEST (PatchReader, OutputCount)
{
    auto parse = parsePatch (R"({"format": 3, "modules": [{"id": "osc1", "type": "osc"}]})");
    EXPECT_EQ (lines (parse.errors), (Lines { "The voice graph needs exactly one \"output\" module (found 0)." }));

    // The base patch has one output already, so this makes two. Outputs are counted by type; the
    // differing id "out2" does not matter.
    parse = parsePatch (patchWith ({}, R"({"id": "out2", "type": "output"})"));
    EXPECT_EQ (lines (parse.errors), (Lines { "The voice graph needs exactly one \"output\" module (found 2)." }));
}

TEST (PatchReader, LongModuleExplanationsOnlyWithAnIdea)
{
    // Each é takes two bytes in UTF-8, so the 200 in the expected warning shows that characters
    // are counted, not bytes.
    const auto why = juce::String::repeatedString ("é", 200);
    const auto modules = R"({"id": "vca1", "type": "vca", "why": ")" + why + R"(", "params": {"gain": 1}})";
    // The cable keeps vca1 from leading nowhere, which would add a warning of its own.
    const auto cables = R"({"from": "vca1", "to": "out"})";

    auto parse = parsePatch (patchWith ({}, modules, cables));
    EXPECT_TRUE (parse.warnings.isEmpty()) << parse.warnings.joinIntoString ("\n");

    parse = parsePatch (patchWith (R"("idea": "x")", modules, cables));
    EXPECT_EQ (lines (parse.warnings), (Lines { "module \"vca1\": why of 200 characters, keep it under 40 (it is the module's line in the recipe)." }));
}

TEST (PatchReader, UpgradeNotesComeLast)
{
    // Format 2: an envelope amount written in ms becomes octaves, with a note after the lint warnings.
    const auto text = R"({"format": 2, "modules": [{"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"},
        {"id": "env1", "type": "env"}, {"id": "env2", "type": "env"}, {"id": "lfo1", "type": "lfo"}],
        "connections": [{"from": "osc1", "to": "out"}],
        "modulations": [{"from": "lfo1", "to": "env1.attack", "amount": 4}]})";
    const auto parse = parsePatch (text);
    EXPECT_TRUE (parse.errors.isEmpty()) << parse.errors.joinIntoString ("\n");
    // At least two warnings are needed for the first and the last to be different entries; those
    // between them are not compared.
    ASSERT_GE (parse.warnings.size(), 2);
    EXPECT_EQ (parse.warnings[parse.warnings.size() - 1],
               "modulation lfo1 -> env1.attack: 4.000 was read as milliseconds, as older patches wrote it. If this file counts in octaves, write \"format\": 3 at its top.");
    EXPECT_EQ (parse.warnings[0], "\"env1\" (env) modulates nothing.");
    ASSERT_EQ (parse.modulations.size(), 1u);
    // Adding 4 ms to 15 ms gives 19 ms, and that ratio in octaves is log2 (19 / 15), about 0.341.
    EXPECT_NEAR (parse.modulations[0].amount, std::log2 (19.0 / 15.0), 1e-5);
}

TEST (PatchReader, ReadPatchStateKeepsCallerListsAndState)
{
    PatchState state;
    juce::StringArray errors { "earlier error" }, warnings { "earlier warning" };

    EXPECT_FALSE (readPatchState (state, R"({"format": 3, "voice": {"mode": "x"}, "master_gain_db": 99})", errors, warnings));
    // Messages are appended, never replaced: the mode "x" and the absent output module add two
    // errors to the earlier one, and the clamped gain adds one warning.
    EXPECT_EQ (errors.size(), 3);
    EXPECT_EQ (errors[0], "earlier error");
    EXPECT_EQ (warnings.size(), 2);
    EXPECT_EQ (warnings[0], "earlier warning");
    EXPECT_FALSE (state.loaded);
    EXPECT_TRUE (state.document.isVoid());

    // The lists must be emptied by the caller, or the isEmpty check below would still see the
    // messages of the first call.
    errors.clear();
    warnings.clear();
    EXPECT_TRUE (readPatchState (state, R"({"modules": [{"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"}],
                                            "connections": [{"from": "osc1", "to": "out"}], "name": "Lead"})", errors, warnings));
    EXPECT_TRUE (errors.isEmpty());
    EXPECT_TRUE (state.loaded);
    EXPECT_EQ (state.patch.name, "Lead");
    // The stored document is upgraded: "format" 3 comes first.
    EXPECT_EQ (state.document.getDynamicObject()->getProperties().getName (0).toString(), "format");
    EXPECT_EQ (static_cast<int> (state.document["format"]), 3);

    // A refused text leaves the loaded state as it was.
    EXPECT_FALSE (readPatchState (state, "{", errors, warnings));
    EXPECT_EQ (state.patch.name, "Lead");
}

TEST (PatchReader, LookupsOnTheTypedPatch)
{
    // The two effects sit in different places, "rev" in the main list and "dly" inside a send, and
    // findFx must reach the one in the send as well.
    const auto parse = parsePatch (patchWith (R"("macros": [{"id": "m1"}, {"id": "m2", "name": "Two"}],
        "fx": [{"id": "rev", "type": "reverb"}], "sends": [{"id": "s1", "fx": [{"id": "dly", "type": "delay"}]}],
        "modulations": [{"from": "m1", "to": "rev.mix", "amount": 0.5}])"));
    ASSERT_TRUE (parse.errors.isEmpty()) << parse.errors.joinIntoString ("\n");
    EXPECT_EQ (parse.macroIndex ("m2"), 1);
    EXPECT_EQ (parse.macroIndex ("M2"), -1);
    // A macro without a name takes its id as its name.
    EXPECT_EQ (parse.macros[0].name, "m1");
    EXPECT_EQ (parse.macros[1].name, "Two");
    ASSERT_NE (parse.findFx ("dly"), nullptr);
    EXPECT_EQ (parse.findFx ("dly")->type, "delay");
    EXPECT_EQ (parse.findFx ("osc1"), nullptr);
    // A macro as the source of a modulation does not count as a built-in source.
    EXPECT_FALSE (parse.usesBuiltinSources());
}

TEST (PatchReader, ReadingNeverThrowsOnOddInput)
{
    // These put a wrong type, a null or an empty object where the reader expects something else,
    // along with a number far beyond an int and bytes that are not valid UTF-8. The results are
    // dropped: the only demand is that no exception escapes.
    const char* texts[] = {
        "{\"modules\": 5}", "{\"modules\": [1, null, \"x\", []]}", "{\"sends\": [null, 3]}", "{\"macros\": {}}",
        "{\"connections\": [{}], \"modulations\": [{\"amount\": 1}]}", "{\"voice\": []}", "{\"preview\": 3}",
        "{\"preview\": {\"root\": 1e300}}", "{\"preview\": {\"root\": [1]}}", "{\"format\": 1e300}", "\xff\xfe{",
        "{\"modules\": [{\"id\": \"o\", \"type\": \"osc\", \"params\": {\"wave\": {\"value\": {}}, \"pw\": {}}}]}",
    };
    for (auto* t : texts)
        EXPECT_NO_THROW (parsePatch (juce::String::fromUTF8 (t)));
}
