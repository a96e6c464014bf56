/*
 * Tests reading and changing patch values through dotted paths such as "f1.cutoff" or
 * "voice.mode". A direction is a list of path and target pairs; applyDirection moves a patch
 * toward them by a fraction, reports changes it cannot make, and returns the result. Macro changes
 * are first expanded into changes of the parameters the macro modulates. Most tests apply a
 * direction to the shared document below and read the outcome back with readPatchValue.
 */
#include "PatchTestUtil.h"
#include "patch/JsonWriter.h"
#include "patch/ValuePaths.h"

using namespace kt;
using kt::test::Lines;
using kt::test::lines;
using kt::test::parseJson;

namespace
{
// The gaps matter to the tests: macro1, dl.mix, f1.mode and osc1.track have no stored value, and
// f1.cutoff is an object with a reason while the other parameters are bare numbers.
const char* const document = R"({"format": 3, "name": "p", "master_gain_db": -3,
    "voice": {"mode": "poly", "polyphony": 8},
    "modules": [{"id": "osc1", "type": "osc", "params": {"pw": 0.2, "unison": 1}},
                {"id": "f1", "type": "filter", "params": {"cutoff": {"value": 500, "why": "about 500 Hz"}, "resonance": 0.2}},
                {"id": "lfo1", "type": "lfo"}, {"id": "out", "type": "output"}],
    "fx": [{"id": "rv", "type": "reverb", "params": {"mix": 0.2}}],
    "sends": [{"id": "send1", "level_db": -6, "fx": [{"id": "dl", "type": "delay"}]}],
    "macros": [{"id": "macro1"}, {"id": "macro2", "value": 0.2}],
    "modulations": [{"from": "lfo1", "to": "f1.cutoff", "amount": 1},
                    {"from": "macro1", "to": "f1.cutoff", "amount": 1},
                    {"from": "macro2", "to": "rv.mix", "amount": 0.5},
                    {"from": "macro2", "to": "f1.resonance", "amount": 0.5}]})";

BankDirection direction (std::initializer_list<DirectionChange> changes)
{
    BankDirection d;
    d.name = "test";
    d.changes = changes;
    return d;
}

// Parses the document afresh on each call, so one direction's result does not carry over into the
// next.
juce::var apply (std::initializer_list<DirectionChange> changes, float fraction, juce::StringArray& messages)
{
    return applyDirection (parseJson (document), direction (changes), messages, fraction);
}
} // namespace

TEST (ValuePaths, PathKinds)
{
    // The prefixes voice, macro, send and mod are reserved. A mod path is not a module parameter
    // even though it ends in one.
    for (auto* p : { "master_gain_db", "voice.mode", "macro.macro1", "send.send1.duck", "mod.lfo1>filter1.cutoff" })
        EXPECT_FALSE (isModuleParamPath (p)) << p;
    EXPECT_TRUE (isModuleParamPath ("filter1.cutoff"));
}

TEST (ValuePaths, ReadPatchValue)
{
    const auto doc = parseJson (document);
    struct Case { const char* path; const char* json; };
    // Just what is stored is returned, without defaults: macro1 and dl.mix exist but read as null.
    // A parameter in object form gives its inner value, so f1.cutoff is 500. Unknown ids and
    // incomplete paths also give null instead of failing.
    const Case cases[] = {
        { "master_gain_db", "-3" }, { "mono_below_hz", "null" }, { "voice.polyphony", "8" }, { "voice.glide_ms", "null" },
        { "macro.macro2", "0.2" }, { "macro.macro1", "null" }, { "send.send1.level_db", "-6" }, { "send.nope.level_db", "null" },
        { "mod.lfo1>f1.cutoff", "1" }, { "mod.lfo1>f1.resonance", "null" }, { "mod.lfo1", "null" },
        { "f1.cutoff", "500" }, { "osc1.pw", "0.2" }, { "rv.mix", "0.2" }, { "dl.mix", "null" }, { "f1", "null" }, { "", "null" },
    };
    for (auto& c : cases)
        EXPECT_EQ (toJsonLine (readPatchValue (doc, c.path)).toStdString(), c.json) << c.path;
}

TEST (ValuePaths, SetNumberAtPath)
{
    auto obj = parseJson (R"({"a": 0.2, "b": "x"})");
    juce::StringArray messages;
    // The last argument is the fraction, after the two limits: 0.2 + (0.6 - 0.2) * 0.5 = 0.4.
    setNumberAtPath (obj, "a", 0.6, "A", messages, 0, 0, 1, 0.5);
    EXPECT_DOUBLE_EQ (static_cast<double> (obj["a"]), 0.4);
    // Text stored under the key does not block the change; the target 10 is clamped to the upper
    // limit 1.
    setNumberAtPath (obj, "b", 10, "B", messages, 0.5, 0, 1, 1.0);
    EXPECT_DOUBLE_EQ (static_cast<double> (obj["b"]), 1.0);
    // Stored numbers are rounded to three decimals.
    setNumberAtPath (obj, "a", 0.12345, "A", messages, 0, -1, 1, 1.0);
    EXPECT_DOUBLE_EQ (static_cast<double> (obj["a"]), 0.123);
    // A target that is not a number, or a missing object, adds a message that starts with the
    // given label.
    setNumberAtPath (obj, "a", "high", "A", messages, 0, 0, 1, 1.0);
    setNumberAtPath (juce::var(), "a", 1, "Z", messages, 0, 0, 1, 1.0);
    EXPECT_EQ (lines (messages), (Lines { "A: expected a number.", "Z: not found in the patch." }));
}

TEST (ValuePaths, ModuleParametersMoveByFraction)
{
    struct Case { const char* path; double target; float fraction; double expected; };
    // Frequencies move in octaves, so halfway from 500 to 2000 is 1000, not 1250. Other numbers
    // move linearly and may overshoot: pw at 1.5 is 0.2 + 0.4 * 1.5 = 0.8, and at 2.0 toward 0.9
    // it would reach 1.6 but stops at the limit 0.95. Unison is whole, so 2.5 becomes 3.
    const Case cases[] = {
        { "f1.cutoff", 2000, 0.5f, 1000 },
        { "f1.cutoff", 2000, 1.0f, 2000 },
        { "osc1.pw", 0.6, 0.5f, 0.4 },
        { "osc1.pw", 0.6, 1.5f, 0.8 },
        { "osc1.pw", 0.9, 2.0f, 0.95 },
        { "osc1.unison", 4, 0.5f, 3 },
        { "rv.mix", 0.4, 1.0f, 0.4 },
        { "dl.mix", 0.45, 1.0f, 0.45 },
    };
    for (auto& c : cases)
    {
        juce::StringArray messages;
        const auto out = apply ({ { c.path, c.target } }, c.fraction, messages);
        EXPECT_EQ (lines (messages), (Lines {})) << c.path;
        EXPECT_NEAR (static_cast<double> (readPatchValue (out, c.path)), c.expected, 1e-9) << c.path << " " << c.fraction;
    }
}

// An octave move scales the stored value by a power of target / stored, which has no meaning when
// the stored value is 0.
TEST (ValuePaths, FrequencyAtZeroMovesLinearly)
{
    juce::StringArray messages;
    const auto doc = parseJson (R"({"modules": [{"id": "n", "type": "noise", "params": {"tone": 0}}]})");
    // tone is a frequency clamped at 100: from a stored 0 the move is linear, then clamped.
    const auto out = applyDirection (doc, direction ({ { "n.tone", 1000.0 } }), messages, 0.5f);
    EXPECT_DOUBLE_EQ (static_cast<double> (readPatchValue (out, "n.tone")), 500.0);
}

TEST (ValuePaths, ObjectFormStaysAnObject)
{
    juce::StringArray messages;
    const auto out = apply ({ { "f1.cutoff", 520.0 } }, 1.0f, messages);
    const auto stored = out["modules"][1]["params"]["cutoff"];
    // 520 is close enough to "about 500 Hz" for the reason to hold, so just the number inside the
    // object changes.
    ASSERT_TRUE (stored.getDynamicObject() != nullptr);
    EXPECT_DOUBLE_EQ (static_cast<double> (stored["value"]), 520.0);
    EXPECT_EQ (stored["why"].toString(), "about 500 Hz");

    // A move that makes the explanation wrong drops it: the bare value stays.
    const auto moved = apply ({ { "f1.cutoff", 2000.0 } }, 1.0f, messages);
    EXPECT_TRUE (moved["modules"][1]["params"]["cutoff"].isDouble());
    EXPECT_DOUBLE_EQ (static_cast<double> (moved["modules"][1]["params"]["cutoff"]), 2000.0);
}

TEST (ValuePaths, VoiceSendMacroModAndTopLevel)
{
    juce::StringArray messages;
    // Gain 20 is clamped to 12. send1 has no duck yet, so that change has to create it.
    auto out = apply ({ { "voice.mode", "mono" }, { "voice.polyphony", 16 }, { "master_gain_db", 20 }, { "send.send1.duck", 0.8 },
                        { "macro.macro2", 1.0 }, { "mod.lfo1>f1.cutoff", 3 } }, 1.0f, messages);
    EXPECT_EQ (lines (messages), (Lines {}));
    EXPECT_EQ (out["voice"]["mode"].toString(), "mono");
    EXPECT_DOUBLE_EQ (static_cast<double> (out["voice"]["polyphony"]), 16.0);
    EXPECT_DOUBLE_EQ (static_cast<double> (out["master_gain_db"]), 12.0);
    EXPECT_DOUBLE_EQ (static_cast<double> (out["sends"][0]["duck"]), 0.8);
    EXPECT_DOUBLE_EQ (static_cast<double> (readPatchValue (out, "mod.lfo1>f1.cutoff")), 3.0);

    // Polyphony goes 8 + 8 * 0.4 = 11.2, while the mode has no value in between and stays put
    // below a fraction of 0.5.
    out = apply ({ { "voice.mode", "mono" }, { "voice.polyphony", 16 } }, 0.4f, messages);
    EXPECT_EQ (out["voice"]["mode"].toString(), "poly");
    EXPECT_DOUBLE_EQ (static_cast<double> (out["voice"]["polyphony"]), 11.0); // 11.2 rounded
    out = apply ({ { "voice.mode", "mono" }, { "voice.polyphony", 16 } }, 0.5f, messages);
    EXPECT_EQ (out["voice"]["mode"].toString(), "mono");
    EXPECT_DOUBLE_EQ (static_cast<double> (out["voice"]["polyphony"]), 12.0);
    // 8 + 8 * 0.3 = 10.4 rounds down to 10.
    out = apply ({ { "voice.polyphony", 16 } }, 0.3f, messages);
    EXPECT_DOUBLE_EQ (static_cast<double> (out["voice"]["polyphony"]), 10.0);
    EXPECT_EQ (lines (messages), (Lines {}));
}

// Each change that cannot apply adds one message, in the order of the changes, and the rest still
// go through: thirteen changes here give twelve messages and one new value. Choice names are
// case-sensitive ("Mono", "LP24"), and a toggle takes a bool, not the number 1.
TEST (ValuePaths, MessagesForChangesThatCannotApply)
{
    juce::StringArray messages;
    const auto out = apply ({ { "voice.why", 1 }, { "voice.mode", "Mono" }, { "send.send1.level", 1 }, { "send.nope.duck", 1 },
                              { "mono_below_hz", 100 }, { "macro.nope", 1 }, { "mod.lfo1>osc1.pw", 1 }, { "zz.cutoff", 1 },
                              { "f1.nothing", 1 }, { "f1.cutoff", "high" }, { "f1.mode", "LP24" }, { "osc1.track", 1 },
                              { "f1.resonance", 0.4 } },
                            1.0f, messages);
    EXPECT_EQ (lines (messages), (Lines { "voice.why: unknown voice setting.", "voice.mode: expected poly, mono or legato.",
                              "send.send1.level: unknown send setting.", "send.nope.duck: not found in the patch.",
                              "mono_below_hz: no module, effect or setting with this name.", "macro.nope: not found in the patch.",
                              "mod.lfo1>osc1.pw: no modulation from \"lfo1\" to \"osc1.pw\".",
                              "zz.cutoff: no module, effect or setting with this name.", "f1.nothing: no such parameter.",
                              "f1.cutoff: expected a number.", "f1.mode: \"LP24\" is not a valid value.",
                              "osc1.track: 1 is not a valid value." }));
    // The change that could apply did.
    EXPECT_DOUBLE_EQ (static_cast<double> (readPatchValue (out, "f1.resonance")), 0.4);
}

TEST (ValuePaths, ChoicesAndTogglesNeedHalfTheWay)
{
    juce::StringArray messages;
    auto out = apply ({ { "f1.mode", "hp12" }, { "osc1.track", false } }, 0.4f, messages);
    // Void means nothing was written: the document stores no mode for f1.
    EXPECT_TRUE (readPatchValue (out, "f1.mode").isVoid());
    out = apply ({ { "f1.mode", "hp12" }, { "osc1.track", false } }, 0.5f, messages);
    EXPECT_EQ (readPatchValue (out, "f1.mode").toString(), "hp12");
    // The document has no track value either, so a bool here can only come from the change.
    EXPECT_TRUE (readPatchValue (out, "osc1.track").isBool());
    EXPECT_EQ (lines (messages), (Lines {}));
}

TEST (ValuePaths, MacroChangesExpand)
{
    const auto doc = parseJson (document);
    // macro1 has no value (0.5): to 0.8 moves f1.cutoff (500, one octave per unit) by 0.3 octaves.
    auto expanded = expandMacroChanges (doc, direction ({ { "macro.macro1", 0.8 } }));
    ASSERT_EQ (expanded.changes.size(), 1u);
    EXPECT_EQ (expanded.changes[0].target, "f1.cutoff");
    // 500 * 2^0.3 = 615.572, rounded to three decimals like other stored numbers.
    EXPECT_DOUBLE_EQ (static_cast<double> (expanded.changes[0].value), std::round (500.0 * std::pow (2.0, 0.3) * 1000.0) / 1000.0);

    // An explicit change of a parameter wins over the macro.
    expanded = expandMacroChanges (doc, direction ({ { "macro.macro2", 1.0 }, { "rv.mix", 0.1 } }));
    ASSERT_EQ (expanded.changes.size(), 2u);
    // Changes that are kept come first and expanded ones follow. macro2 also drives rv.mix, but
    // adds no second entry for it.
    EXPECT_EQ (expanded.changes[0].target, "rv.mix");
    EXPECT_EQ (expanded.changes[1].target, "f1.resonance");
    EXPECT_DOUBLE_EQ (static_cast<double> (expanded.changes[1].value), 0.6); // 0.2 + 0.8 * 0.5

    // An unknown macro or a text value stays as it is.
    const auto kept = expandMacroChanges (doc, direction ({ { "macro.macro1", 1.5 }, { "macro.zz", 1 }, { "macro.macro1", "x" } }));
    ASSERT_EQ (kept.changes.size(), 3u);
    EXPECT_EQ (kept.changes[0].target, "macro.zz");
    EXPECT_EQ (kept.changes[1].target, "macro.macro1");
    EXPECT_EQ (kept.changes[2].target, "f1.cutoff");
    // The macro target is not clamped to 1: from 0.5 to 1.5 is a full octave, so 500 becomes 1000.
    EXPECT_DOUBLE_EQ (static_cast<double> (kept.changes[2].value), 1000.0);

    // Two macros on one parameter add up.
    const auto twoMacros = parseJson (R"({"modules": [{"id": "f1", "type": "filter", "params": {"cutoff": 500}}],
        "macros": [{"id": "a"}, {"id": "b"}],
        "modulations": [{"from": "a", "to": "f1.cutoff", "amount": 1}, {"from": "b", "to": "f1.cutoff", "amount": 1}]})");
    const auto both = expandMacroChanges (twoMacros, direction ({ { "macro.a", 1.0 }, { "macro.b", 1.0 } }));
    // Each macro moves by 0.5, half an octave; the halves are summed into one change of a full
    // octave. Two separate changes from 500 would each give about 707.
    ASSERT_EQ (both.changes.size(), 1u);
    EXPECT_DOUBLE_EQ (static_cast<double> (both.changes[0].value), 1000.0);
}

TEST (ValuePaths, MacroExampleOnAFilterAt1000)
{
    const auto doc = parseJson (R"({"modules": [{"id": "filter1", "type": "filter", "params": {"cutoff": 1000}}],
        "macros": [{"id": "m"}], "modulations": [{"from": "m", "to": "filter1.cutoff", "amount": 1}]})");
    juce::StringArray messages;
    const auto out = applyDirection (doc, direction ({ { "macro.m", 0.8 } }), messages, 1.0f);
    // applyDirection expands macros itself: 0.8 - 0.5 = 0.3 octaves, and 1000 * 2^0.3 = 1231.144.
    EXPECT_DOUBLE_EQ (static_cast<double> (readPatchValue (out, "filter1.cutoff")), 1231.144);
    // The macro itself is not moved by its own expansion, and the input document is untouched.
    EXPECT_TRUE (readPatchValue (out, "macro.m").isVoid());
    // Copies of a juce::var share the same object, so this check fails if the patch is edited
    // without being cloned first.
    EXPECT_DOUBLE_EQ (static_cast<double> (readPatchValue (doc, "filter1.cutoff")), 1000.0);
}

// A document whose top level is not an object is given back as it was, with a single message in
// place of one for each change.
TEST (ValuePaths, NotAPatch)
{
    juce::StringArray messages;
    const auto doc = parseJson ("[1, 2]");
    const auto out = applyDirection (doc, direction ({ { "master_gain_db", 1 } }), messages, 1.0f);
    EXPECT_EQ (lines (messages), (Lines { "Not a patch." }));
    EXPECT_TRUE (out.isArray());
}
