/*
 * Checks what parsePatch reports about patches that can be read but are wired or set up so that
 * something is wrong or has no effect: feedback loops, modules that reach nothing, silent
 * amplifiers and modulations that change nothing. A helper puts snippets of modules, cables and
 * modulations into a complete patch text and parses it. The tests then compare whole lists of
 * messages, so an extra warning or a changed order fails just like a missing one. Many cases come
 * in pairs, one that warns and a near twin that must not.
 */
#include "PatchTestUtil.h"
#include "patch/PatchLint.h"
#include "patch/PatchReader.h"

using namespace kt;
using kt::test::Lines;
using kt::test::lines;

namespace
{
// Takes the contents of the three arrays without their brackets, so callers can join snippets with
// ", ". An empty string gives an empty array.
PatchParse lint (const juce::String& modules, const juce::String& cables, const juce::String& modulations = {})
{
    return parsePatch (R"({"format": 3, "modules": [)" + modules + R"(], "connections": [)" + cables
                       + R"(], "modulations": [)" + modulations + "]}");
}

// The cables and routes of the tests refer to these snippets by the ids inside them, so an id
// changed here has to change there too. No parameters are given, so each module runs on its
// defaults.
const juce::String osc = R"({"id": "osc1", "type": "osc"})";
const juce::String out = R"({"id": "out", "type": "output"})";
const juce::String filter = R"({"id": "f1", "type": "filter"})";
const juce::String lfo = R"({"id": "lfo1", "type": "lfo"})";
const std::string silent = "No oscillator or noise reaches the output: the patch is silent.";
} // namespace

TEST (PatchLint, FeedbackLoops)
{
    // The loop is lfo1 moving its own rate. The message also names what depends on the loop, f1
    // through its cutoff and out behind f1, but not osc1, which comes before it. The names follow
    // the order of the module list, hence out first.
    auto parse = lint (osc + ", " + out + ", " + lfo + ", " + filter,
                       R"({"from": "osc1", "to": "f1"}, {"from": "f1", "to": "out"})",
                       R"({"from": "lfo1", "to": "lfo1.rate", "amount": 1}, {"from": "lfo1", "to": "f1.cutoff", "amount": 1})");
    EXPECT_EQ (lines (parse.errors), (Lines { "The graph has a feedback loop (not supported yet) involving: out, lfo1, f1." }));
    EXPECT_EQ (lines (parse.warnings), (Lines {}));

    // A loop can also close through a modulation: osc1 feeds f1 by cable and f1 moves the pitch of
    // osc1. The output is no part of the circle but waits on it, so it is named too.
    parse = lint (osc + ", " + filter + ", " + out, R"({"from": "osc1", "to": "f1"}, {"from": "f1", "to": "out"})",
                  R"({"from": "f1", "to": "osc1.pitch", "amount": 1})");
    EXPECT_EQ (lines (parse.errors), (Lines { "The graph has a feedback loop (not supported yet) involving: osc1, f1, out." }));
}

TEST (PatchLint, UnconnectedAndDeadEnds)
{
    // A source without a cable gets the "not connected" message. Once it has a cable that ends in
    // a dead end, as in the second patch, the message changes to "leads nowhere", for the source
    // and for the filter behind it.
    auto parse = lint (osc + ", " + out, {});
    EXPECT_EQ (lines (parse.errors), (Lines {}));
    EXPECT_EQ (lines (parse.warnings), (Lines { "\"osc1\" (osc) is not connected to anything.", silent }));

    parse = lint (osc + ", " + filter + ", " + out, R"({"from": "osc1", "to": "f1"})");
    EXPECT_EQ (lines (parse.warnings), (Lines { "\"osc1\" (osc) leads nowhere: nothing of it reaches the output, by a cable or by what it moves.",
                              "\"f1\" (filter) leads nowhere: nothing of it reaches the output, by a cable or by what it moves.",
                              silent }));
}

TEST (PatchLint, ModulatorsThatReachOrMissTheOutput)
{
    // lfo1 has no cable at all. It counts as reaching the output because it moves f1, which does.
    auto parse = lint (osc + ", " + filter + ", " + out + ", " + lfo, R"({"from": "osc1", "to": "f1"}, {"from": "f1", "to": "out"})",
                       R"({"from": "lfo1", "to": "f1.cutoff", "amount": 1})");
    EXPECT_EQ (lines (parse.warnings), (Lines {}));

    // f2 has no path to the output, so lfo1, which moves nothing else, is as useless as f2 and
    // both are named. osc1 still sounds through f1, so the silence warning stays away.
    parse = lint (osc + ", " + filter + ", " + out + ", " + lfo + R"(, {"id": "f2", "type": "filter"})",
                  R"({"from": "osc1", "to": "f1"}, {"from": "f1", "to": "out"})",
                  R"({"from": "lfo1", "to": "f2.cutoff", "amount": 1})");
    EXPECT_EQ (lines (parse.warnings), (Lines { "\"lfo1\" (lfo) leads nowhere: nothing of it reaches the output, by a cable or by what it moves.",
                              "\"f2\" (filter) leads nowhere: nothing of it reaches the output, by a cable or by what it moves." }));

    // An envelope without a route gets the shorter message instead of "leads nowhere".
    parse = lint (osc + ", " + out + R"(, {"id": "e1", "type": "env"})", R"({"from": "osc1", "to": "out"})");
    EXPECT_EQ (lines (parse.warnings), (Lines { "\"e1\" (env) modulates nothing." }));
}

TEST (PatchLint, SilentVca)
{
    const auto modules = osc + ", " + out + R"(, {"id": "amp", "type": "vca"}, {"id": "e1", "type": "env"})";
    const auto cables = R"({"from": "osc1", "to": "amp"}, {"from": "amp", "to": "out"})";

    // The gain is not set in the patch and defaults to 0, so the route from the envelope is what
    // opens the amplifier.
    auto parse = lint (modules, cables, R"({"from": "e1", "to": "amp.gain", "amount": 1})");
    EXPECT_EQ (lines (parse.warnings), (Lines {}));

    // e1 now moves another parameter. It still has a route, which keeps its own "modulates
    // nothing" warning out of the list and leaves only the one about amp.
    parse = lint (modules, cables, R"({"from": "e1", "to": "osc1.level", "amount": 0.1})");
    EXPECT_EQ (lines (parse.warnings), (Lines { "\"amp\" (vca) has gain 0 and nothing modulates it: it is silent. Modulate amp.gain with an envelope." }));
}

TEST (PatchLint, ModulationsThatDoNothing)
{
    // The params belong to osc1, the target is the parameter of it that lfo1 moves, and the reason
    // is the end of the expected warning. A null reason means the route has an effect and must
    // pass without a warning.
    struct Case { const char* params; const char* target; const char* reason; };
    const Case cases[] = {
        { R"({"wave": "saw"})", "pw", "the pulse width only shapes the square wave" },
        { R"({"wave": "square"})", "pw", nullptr },
        { R"({"unison": 1})", "detune", "the detune needs a unison of 2 or more" },
        { R"({"unison": 2})", "detune", nullptr },
        { R"({"phase": "free"})", "start_phase", "the start phase is only used with the phase on reset" },
        { R"({"phase": "reset"})", "start_phase", nullptr },
        { R"({})", "fm_depth", "nothing is cabled into its FM input" },
    };
    for (auto& c : cases)
    {
        // osc1 is cabled to the output and lfo1 has a route in each case, so the modulation under
        // test is the only thing that can draw a warning.
        const auto parse = lint (juce::String (R"({"id": "osc1", "type": "osc", "params": )") + c.params + "}, " + out + ", " + lfo,
                                 R"({"from": "osc1", "to": "out"})",
                                 juce::String (R"({"from": "lfo1", "to": "osc1.)") + c.target + R"(", "amount": 0.1})");
        EXPECT_EQ (lines (parse.errors), (Lines {}));
        if (c.reason == nullptr)
            EXPECT_EQ (lines (parse.warnings), (Lines {})) << c.params;
        else
            EXPECT_EQ (lines (parse.warnings), (Lines { "modulation lfo1 -> osc1." + std::string (c.target) + " does nothing: " + c.reason + "." }));
    }

    // A modulated unison makes the detune count.
    const auto parse = lint (R"({"id": "osc1", "type": "osc"}, )" + out + ", " + lfo, R"({"from": "osc1", "to": "out"})",
                             R"({"from": "lfo1", "to": "osc1.detune", "amount": 1}, {"from": "lfo1", "to": "osc1.unison", "amount": 1})");
    EXPECT_EQ (lines (parse.warnings), (Lines {}));

    // The filter sets no mode, and its default is not the formant mode.
    const auto vowel = lint (osc + ", " + filter + ", " + out + ", " + lfo, R"({"from": "osc1", "to": "f1"}, {"from": "f1", "to": "out"})",
                             R"({"from": "lfo1", "to": "f1.vowel", "amount": 1})");
    EXPECT_EQ (lines (vowel.warnings), (Lines { "modulation lfo1 -> f1.vowel does nothing: the vowel only acts in the formant mode." }));
}

TEST (PatchLint, SampleRangeAndFmCables)
{
    struct Case { const char* end; bool warns; };
    // The sample starts at 0.5. An end at 0.5005 leaves a range of 0.0005, which already counts as
    // nothing, while 0.502 leaves 0.002 and passes. Start and end therefore need not be equal for
    // the warning.
    for (auto c : { Case { "0.5005", true }, Case { "0.502", false } })
    {
        const auto parse = lint (osc + ", " + out + R"(, {"id": "smp", "type": "sample", "params": {"start": 0.5, "end": )" + juce::String (c.end) + "}}",
                                 R"({"from": "osc1", "to": "out"}, {"from": "smp", "to": "out"})");
        if (c.warns)
            EXPECT_EQ (lines (parse.warnings), (Lines { "\"smp\" (sample) starts where it ends: nothing of it plays. Move its start or its end." }));
        else
            EXPECT_EQ (lines (parse.warnings), (Lines {}));
    }

    // lfo1 is in the patch from the start, so without a route it draws a warning of its own, which
    // comes before the one about the FM cable.
    const auto modules = osc + ", " + out + R"(, {"id": "mod", "type": "osc"})" + ", " + lfo;
    const auto cables = R"({"from": "osc1", "to": "out"}, {"from": "mod", "to": "osc1.fm"})";
    auto parse = lint (modules, cables);
    EXPECT_EQ (lines (parse.warnings), (Lines { "\"lfo1\" (lfo) modulates nothing.",
                              "\"mod\" into osc1.fm does nothing: the FM depth of osc1 is 0 and nothing moves it. Raise osc1.fm_depth, or remove the cable." }));

    // One route settles both warnings: lfo1 now moves something, and the FM depth no longer rests
    // at its default of 0.
    parse = lint (modules, cables, R"({"from": "lfo1", "to": "osc1.fm_depth", "amount": 1})");
    EXPECT_EQ (lines (parse.warnings), (Lines {}));
}

TEST (PatchLint, SecondArpAfterWarningsAndSilenceLast)
{
    // Neither arp gets a warning for standing alone; the second one is an error instead. The
    // silence warning is about the patch as a whole and comes after those about single modules.
    const auto parse = lint (osc + ", " + out + R"(, {"id": "a1", "type": "arp"}, {"id": "a2", "type": "arp"}, {"id": "e1", "type": "env"})", {});
    EXPECT_EQ (lines (parse.errors), (Lines { "A patch can have only one \"arp\" module (found 2)." }));
    EXPECT_EQ (lines (parse.warnings), (Lines { "\"osc1\" (osc) is not connected to anything.", "\"e1\" (env) modulates nothing.", silent }));
}

TEST (PatchLint, ParamValueText)
{
    const auto parse = lint (R"({"id": "osc1", "type": "osc", "params": {"wave": "triangle"}})" + juce::String (", ") + out,
                             R"({"from": "osc1", "to": "out"})");
    // The checks below read the first module, so an empty list has to stop the test here.
    ASSERT_FALSE (parse.modules.empty());
    // A choice comes back as the name written in a patch, not as its stored number. A parameter
    // the module does not have gives an empty string.
    EXPECT_EQ (paramValueText (parse.modules[0], "wave"), "triangle");
    EXPECT_EQ (paramValueText (parse.modules[0], "nothing"), "");
}
