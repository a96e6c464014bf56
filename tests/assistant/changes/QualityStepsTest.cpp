#include "ChangeFixtures.h"

#include "assistant/changes/QualitySteps.h"
#include "assistant/changes/SettingValues.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kt::changes
{
namespace
{
using fixtures::parse;

Change strength (double s)
{
    Change c;
    c.kind = ChangeKind::more;
    c.strength = s;
    return c;
}

// One step on one stored value: where it lives, what it starts at, the step, the value after
// (NAN: nothing written).
struct ValueCase
{
    const char* where; // "voice.<key>", "master", or "f1.<param>" on a filter
    double start;
    const char* step;
    double after;
};

TEST (QualitySteps, ValueRule)
{
    const ValueCase cases[] = {
        { "f1.cutoff", 1000, R"({"type": "filter", "param": "cutoff", "factor": 1.25})", 1000 * std::pow (1.25, 1.6) },
        { "f1.cutoff", 15000, R"({"type": "filter", "param": "cutoff", "factor": 1.25})", 20000 },
        { "f1.cutoff", 15000, R"({"type": "filter", "param": "cutoff", "factor": 1.25, "limit": 18000})", 18000 },
        { "f1.cutoff", 1000, R"({"type": "filter", "param": "cutoff", "factor": 0.5, "limit": 800})", 800 },
        { "f1.cutoff", 700, R"({"type": "filter", "param": "cutoff", "factor": 0.5, "limit": 800})", NAN }, // never raised going down
        { "f1.keytrack", 0, R"({"type": "filter", "param": "keytrack", "factor": 2, "floor": 0.2})", 0.2 },
        { "f1.keytrack", 0.15, R"({"type": "filter", "param": "keytrack", "factor": 2, "floor": 0.2})", 0.2 },
        { "f1.keytrack", 0.3, R"({"type": "filter", "param": "keytrack", "factor": 2, "floor": 0.2})", 0.3 * std::pow (2.0, 1.6) },
        { "master", -10, R"({"type": "master", "by": -3, "limit": -12})", -12 },
        { "master", -13, R"({"type": "master", "by": -3, "limit": -12})", NAN },
        { "master", 0, R"({"type": "master", "by": 2, "at_least": 5})", 5 },
        { "voice.polyphony", 8, R"({"type": "voice", "param": "polyphony", "by": 0.2})", NAN }, // 8.32 rounds back to 8
        { "voice.polyphony", 8, R"({"type": "voice", "param": "polyphony", "by": 1})", 10 },
        { "voice.glide_ms", 100, R"({"type": "voice", "param": "glide_ms", "factor": 1.0000001})", NAN }, // inside the tolerance
        // Numbers that are missing or unusable move nothing: no zeroed or infinite values.
        { "f1.cutoff", 1000, R"({"type": "filter", "param": "cutoff", "factor": 0})", NAN },
        { "f1.cutoff", 1000, R"({"type": "filter", "param": "cutoff", "factor": "1.5"})", NAN },
        { "f1.cutoff", 1000, R"({"type": "filter", "param": "cutoff", "factor": -2})", NAN },
        { "f1.cutoff", 1000, R"({"type": "filter", "param": "cutoff"})", NAN },
        { "f1.mode", 0, R"({"type": "filter", "param": "mode", "by": 1})", NAN }, // a choice is no number to step
    };
    for (const auto& c : cases)
    {
        const juce::String where (c.where);
        auto doc = parse (R"({"modules": [{"id": "f1", "type": "filter", "params": {"mode": "lp24"}}], "voice": {}})");
        SettingTarget target;
        if (where == "master")
        {
            target.kind = SettingKind::topLevel;
            target.name = "master_gain_db";
            target.desc = voiceSettingDesc (target.name);
        }
        else if (where.startsWith ("voice."))
            target = voiceSettingTarget (where.fromFirstOccurrenceOf (".", false, false));
        else
            target = SettingTarget (findModule (doc, "f1"), where.fromFirstOccurrenceOf (".", false, false));
        if (where != "f1.mode")
            writeSettingValue (doc, target, c.start);

        ChangeResult result;
        result.patch = doc;
        const auto steps = parse ((juce::String ("[") + c.step + "]").toRawUTF8());
        const bool moved = applyQualitySteps (result, steps, strength (1.6));
        EXPECT_EQ (moved, ! std::isnan (c.after)) << c.where << " " << c.step;
        if (std::isnan (c.after))
            EXPECT_TRUE (result.changedPaths.isEmpty()) << c.step;
        else
        {
            EXPECT_NEAR ((double) settingValue (result.patch, target), c.after, 1e-6) << c.where << " " << c.step;
            EXPECT_EQ (result.changedPaths, juce::StringArray ({ settingPath (result.patch, target) }));
        }
    }
}

const char* const modulated = R"({"modules": [{"id": "lfo1", "type": "lfo"}, {"id": "env1", "type": "env"}, {"id": "f1", "type": "filter"},
                                              {"id": "osc1", "type": "osc"}],
    "modulations": [{"from": "lfo1", "to": "f1.cutoff", "amount": 0.5}, {"from": "env1", "to": "f1.cutoff", "amount": 2},
                    {"from": "lfo1", "to": "osc1.pitch", "amount": "deep"}, {"from": "velocity", "to": "f1.cutoff", "amount": 1},
                    {"from": "lfo1", "to": "osc1.level", "amount": -0.2}]})";

TEST (QualitySteps, ModulationAmounts)
{
    struct Case
    {
        const char* step;
        std::vector<double> amounts; // the numeric amounts afterwards, in order (the text one is skipped)
        const char* paths;
    };
    const double grow = std::pow (1.5, 1.6);
    const Case cases[] = {
        { R"({"type": "modulation", "from": ["lfo"], "factor": 1.5})", { std::round (500 * grow) / 1000, 2, 1, std::round (-200 * grow) / 1000 },
          "mod.lfo1>f1.cutoff,mod.lfo1>osc1.level" },
        { R"({"type": "modulation", "from": ["lfo", "env"], "to_param": "cutoff", "factor": 0.5})",
          { std::round (500 * std::pow (0.5, 1.6)) / 1000, std::round (2000 * std::pow (0.5, 1.6)) / 1000, 1, -0.2 },
          "mod.lfo1>f1.cutoff,mod.env1>f1.cutoff" },
        // Without "from" the source need not be a module.
        { R"({"type": "modulation", "to_param": "cutoff", "factor": 1.1})",
          { std::round (500 * std::pow (1.1, 1.6)) / 1000, std::round (2000 * std::pow (1.1, 1.6)) / 1000, std::round (1000 * std::pow (1.1, 1.6)) / 1000, -0.2 },
          "mod.lfo1>f1.cutoff,mod.env1>f1.cutoff,mod.velocity>f1.cutoff" },
        { R"({"type": "modulation", "factor": 1.5})", { 0.5, 2, 1, -0.2 }, "" },
        // A step without its factor would zero every amount it reaches: it moves nothing instead.
        { R"({"type": "modulation", "from": ["lfo"]})", { 0.5, 2, 1, -0.2 }, "" },
        { R"({"type": "modulation", "from": ["lfo"], "factor": 0})", { 0.5, 2, 1, -0.2 }, "" },
        // A route never grows past the range of what it moves (the level spans 1).
        { R"({"type": "modulation", "from": ["lfo"], "to_param": "level", "factor": 100})", { 0.5, 2, 1, -1 }, "mod.lfo1>osc1.level" },
    };
    for (const auto& c : cases)
    {
        ChangeResult result;
        result.patch = parse (modulated);
        const bool moved = applyQualitySteps (result, parse ((juce::String ("[") + c.step + "]").toRawUTF8()), strength (1.6));
        EXPECT_EQ (moved, juce::String (c.paths).isNotEmpty()) << c.step;
        EXPECT_EQ (result.changedPaths.joinIntoString (","), c.paths) << c.step;
        const auto& routes = *result.patch["modulations"].getArray();
        EXPECT_EQ (routes[2]["amount"].toString(), "deep");
        const int numeric[] = { 0, 1, 3, 4 };
        for (size_t i = 0; i < c.amounts.size(); ++i)
            EXPECT_NEAR ((double) routes[numeric[i]]["amount"], c.amounts[i], 1e-9) << c.step << " route " << numeric[i];
    }
}

// A route deepened or eased on a linear setting: the sweep stays inside the setting's range and,
// for a unipolar LFO (which swings the setting from its value up by the amount), centred where it
// was, so the sound keeps its average vowel, position or level. Octave routes and other sources
// (an envelope rises from the value by its amount) scale as they did.
TEST (QualitySteps, ModulationKeepsItsSweepInRangeAndCentred)
{
    const char* const doc = R"({"modules": [
        {"id": "up", "type": "lfo", "params": {"unipolar": true}}, {"id": "both", "type": "lfo"},
        {"id": "vox", "type": "filter", "params": {"mode": "formant", "vowel": 0.2, "cutoff": 1000}},
        {"id": "vox2", "type": "filter", "params": {"mode": "formant", "vowel": 0.3}},
        {"id": "amp", "type": "vca", "params": {"gain": 1.0}}, {"id": "env1", "type": "env"}],
        "modulations": [{"from": "up", "to": "vox.vowel", "amount": 0.6}, {"from": "up", "to": "amp.gain", "amount": -0.4},
                        {"from": "both", "to": "vox2.vowel", "amount": %AMOUNT%}, {"from": "up", "to": "vox.cutoff", "amount": 0.5},
                        {"from": "env1", "to": "vox.vowel", "amount": 0.5}, {"from": "m1", "to": "vox2.vowel", "amount": %HELD%}],
        "macros": [{"id": "m1", "name": "Vowel", "value": 0.5}]})";
    struct Case
    {
        const char* what;
        const char* from;
        const char* toParam;
        double factor, bipolarAmount;
        double held; // the macro's route to the bipolar vowel (the macro stands at 0.5)
        int route;           // the route looked at
        double amount;       // its amount afterwards
        const char* setting; // the setting it moves
        double value;        // the setting afterwards
        const char* paths;
    };
    const double deeper = std::pow (1.35, 1.6), shallower = std::pow (0.5, 1.6);
    const Case cases[] = {
        // 0.2-0.8 deepened to 0.97: its centre 0.5 stays, the sweep 0.015-0.985 fits.
        { "a unipolar vowel sweep deepened", "lfo", "vowel", 1.35, 0.2, 0, 0, std::round (600 * deeper) / 1000, "vox.vowel",
          0.2 + 0.5 * (0.6 - std::round (600 * deeper) / 1000), "mod.up>vox.vowel,vox.vowel,mod.both>vox2.vowel" },
        { "a unipolar vowel sweep eased", "lfo", "vowel", 0.5, 0.2, 0, 0, std::round (600 * shallower) / 1000, "vox.vowel",
          0.2 + 0.5 * (0.6 - std::round (600 * shallower) / 1000), "mod.up>vox.vowel,vox.vowel,mod.both>vox2.vowel" },
        // A tremolo dipping from full level deepens downwards: the level cannot rise past its top.
        { "a tremolo from full level deepened", "lfo", "gain", 1.5, 0.2, 0, 1, std::round (-400 * std::pow (1.5, 1.6)) / 1000, "amp.gain", 1.0,
          "mod.up>amp.gain" },
        // A bipolar sweep around 0.3 has 0.3 of room below: deeper stops there.
        { "a bipolar sweep deepened to its room", "lfo", "vowel", 1.35, 0.2, 0, 2, 0.3, "vox2.vowel", 0.3,
          "mod.up>vox.vowel,vox.vowel,mod.both>vox2.vowel" },
        // A sweep the sound already had past its room scales as it did: the designer chose to clip it.
        { "a designer's clipped sweep", "lfo", "vowel", 1.35, 0.5, 0, 2, std::round (500 * deeper) / 1000, "vox2.vowel", 0.3,
          "mod.up>vox.vowel,vox.vowel,mod.both>vox2.vowel" },
        { "a bipolar sweep eased", "lfo", "vowel", 0.5, 0.2, 0, 2, std::round (200 * shallower) / 1000, "vox2.vowel", 0.3,
          "mod.up>vox.vowel,vox.vowel,mod.both>vox2.vowel" },
        // Held at 0.3 + 0.5 * 0.4 = 0.5 by the macro, the sweep has 0.5 of room: it grows in full.
        { "a bipolar sweep where a macro holds it", "lfo", "vowel", 1.35, 0.2, 0.4, 2, std::round (200 * deeper) / 1000, "vox2.vowel", 0.3,
          "mod.up>vox.vowel,vox.vowel,mod.both>vox2.vowel" },
        // Octaves on a cutoff scale as they did: the cutoff is not moved to keep a centre.
        { "an octave route", "lfo", "cutoff", 1.35, 0.2, 0, 3, std::round (500 * deeper) / 1000, "vox.cutoff", 1000, "mod.up>vox.cutoff" },
        { "an envelope's rise", "env", "vowel", 1.35, 0.2, 0, 4, std::round (500 * deeper) / 1000, "vox.vowel", 0.2, "mod.env1>vox.vowel" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ChangeResult result;
        result.patch = parse (juce::String (doc)
                                 .replace ("%AMOUNT%", juce::String (c.bipolarAmount))
                                 .replace ("%HELD%", juce::String (c.held))
                                 .toRawUTF8());
        const auto step = juce::String (R"([{"type": "modulation", "from": [")") + c.from + R"("], "to_param": ")" + c.toParam
                          + R"(", "factor": )" + juce::String (c.factor) + "}]";
        EXPECT_TRUE (applyQualitySteps (result, parse (step.toRawUTF8()), strength (1.6)));
        EXPECT_EQ (result.changedPaths.joinIntoString (","), juce::String (c.paths));
        EXPECT_NEAR ((double) (*result.patch["modulations"].getArray())[c.route]["amount"], c.amount, 1e-9);
        const juce::String setting (c.setting);
        const auto module = findModule (result.patch, setting.upToFirstOccurrenceOf (".", false, false));
        EXPECT_NEAR (paramValue (module, setting.fromFirstOccurrenceOf (".", false, false)), c.value, 1e-9);
    }
}

TEST (QualitySteps, WhichModulesAStepMoves)
{
    const auto doc = R"({"modules": [
        {"id": "f1", "type": "filter", "params": {"mode": "lp24", "cutoff": 1000, "resonance": 0.5}},
        {"id": "f2", "type": "filter", "params": {"mode": "hp12", "cutoff": 1000, "resonance": 0.1}},
        {"id": "osc1", "type": "osc"}, {"id": "amp", "type": "vca"}, {"id": "dr", "type": "drive"},
        {"id": "l1", "type": "lfo", "params": {"rate": 2, "sync": true}}, {"id": "l2", "type": "lfo", "params": {"rate": 2}}],
        "connections": [{"from": "osc1", "to": "f1"}, {"from": "f1", "to": "dr"}, {"from": "dr", "to": "amp"}, {"from": "f2", "to": "amp"}],
        "fx": [{"id": "ch", "type": "chorus"}, {"id": "rv", "type": "reverb"}],
        "sends": [{"id": "s1", "level_db": -6, "fx": [{"id": "rv2", "type": "reverb"}]}, {"id": "s2", "level_db": -6, "fx": [{"id": "dl", "type": "delay"}]},
                  {"id": "s3", "level_db": -6, "fx": []}]})";
    const std::pair<const char*, const char*> cases[] = {
        { R"({"type": "filter", "param": "cutoff", "factor": 1.5, "modes": ["lp24", "bp12"]})", "f1.cutoff" },
        { R"({"type": "filter", "param": "cutoff", "factor": 1.5, "when": {"param": "resonance", "above": 0.2}})", "f1.cutoff" },
        { R"({"type": "filter", "param": "cutoff", "factor": 1.5, "when": {"param": "resonance", "below": 0.5}})", "f2.cutoff" },
        // f1's cables lead to the drive; f2's do not.
        { R"({"type": "filter", "param": "cutoff", "factor": 1.5, "before": "drive"})", "f1.cutoff" },
        // A voice module comes before every effect.
        { R"({"type": "filter", "param": "cutoff", "factor": 1.5, "before": "chorus"})", "f1.cutoff,f2.cutoff" },
        { R"({"type": "chorus", "param": "mix", "by": 0.1, "before": "reverb"})", "ch.mix" },
        { R"({"type": "reverb", "param": "mix", "by": 0.1})", "rv.mix" },
        { R"({"type": "reverb", "param": "mix", "by": 0.1, "sends": true})", "rv.mix,rv2.mix" },
        { R"({"type": "reverb", "param": "mix", "by": 0.1, "sends": true, "domain": "voice"})", "" },
        { R"({"type": "drive", "param": "drive", "by": 1, "domain": "fx"})", "" },
        { R"({"type": "drive", "param": "drive", "by": 1})", "dr.drive" },
        { R"({"type": "filter", "param": "sharpness", "by": 1})", "" },
        { R"({"type": "send", "by": 2})", "send.s1.level_db,send.s2.level_db,send.s3.level_db" },
        { R"({"type": "send", "by": 2, "holds": ["reverb"]})", "send.s1.level_db" },
        { R"({"type": "env", "param": "attack", "factor": 2, "role": "vca"})", "" },
        // A switch reads as its stored state: the synced LFO's rate is not what sets its speed.
        { R"({"type": "lfo", "param": "rate", "factor": 1.5, "when": {"param": "sync", "below": 0.5}})", "l2.rate" },
        { R"({"type": "lfo", "param": "rate", "factor": 1.5, "when": {"param": "sync", "above": 0.5}})", "l1.rate" },
    };
    for (const auto& [step, paths] : cases)
    {
        ChangeResult result;
        result.patch = parse (doc);
        applyQualitySteps (result, parse ((juce::String ("[") + step + "]").toRawUTF8()), strength (1.6));
        EXPECT_EQ (result.changedPaths.joinIntoString (","), paths) << step;
    }
}

// A movement locked to the tempo changes speed by its note length: one length shorter or longer
// per request, whatever its strength, and only on what is synced. At the shortest length the
// step still has its target, so the quality answers that it is as far as it goes.
TEST (QualitySteps, NoteLengthSteps)
{
    struct Case
    {
        const char* lfo;  // the LFO's params
        const char* step;
        const char* after; // its division afterwards ("" for nothing written)
    };
    const char* const faster = R"({"type": "lfo", "param": "division", "notes": -1, "when": {"param": "sync", "above": 0.5}})";
    const char* const slower = R"({"type": "lfo", "param": "division", "notes": 1, "when": {"param": "sync", "above": 0.5}})";
    const Case cases[] = {
        { R"({"sync": true, "division": "1/8"})", faster, "1/16" },
        { R"({"sync": true, "division": "1/8"})", slower, "1/4" },
        { R"({"sync": true, "division": "1 bar"})", slower, "2 bars" },
        { R"({"sync": true, "division": "1/32"})", faster, "" },   // already the shortest
        { R"({"sync": false, "division": "1/8"})", faster, "" },   // free-running: its rate is the speed
        { R"({"sync": true, "division": "1/8"})", R"({"type": "lfo", "param": "division", "notes": 0})", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lfo) + " " + c.step);
        const auto doc = parse ((juce::String (R"({"modules": [{"id": "l1", "type": "lfo", "params": )") + c.lfo + "}]}").toRawUTF8());
        ChangeResult result;
        result.patch = copyDocument (doc);
        const auto steps = parse ((juce::String ("[") + c.step + "]").toRawUTF8());
        const bool moved = applyQualitySteps (result, steps, strength (1.6));
        const juce::String after (c.after);
        EXPECT_EQ (moved, after.isNotEmpty());
        EXPECT_EQ (paramValueText (findModule (result.patch, "l1"), "division"),
                   after.isNotEmpty() ? after : paramValueText (findModule (doc, "l1"), "division"));
        EXPECT_EQ (result.changedPaths.joinIntoString (","), after.isNotEmpty() ? juce::String ("l1.division") : juce::String());
        if (juce::String (c.lfo).contains ("1/32"))
        {
            EXPECT_TRUE (qualityStepsHaveTargets (doc, steps));
        }
    }
}

TEST (QualitySteps, ExtraStepsDoNotCountAlone)
{
    const auto doc = parse (R"({"modules": [{"id": "f1", "type": "filter"}]})");
    const auto extra = R"({"type": "filter", "param": "cutoff", "factor": 1.5, "extra": true})";
    const auto plain = R"({"type": "filter", "param": "resonance", "by": 0.1})";
    const auto idle = R"({"type": "filter", "param": "resonance", "by": 0})";
    const std::pair<juce::String, bool> cases[] = {
        { juce::String ("[") + extra + "]", false },
        { juce::String ("[") + extra + "," + plain + "]", true },
        { juce::String ("[") + plain + "," + extra + "]", true },
        { juce::String ("[") + extra + "," + idle + "]", false },
        { "{}", false },
    };
    for (const auto& [steps, counts] : cases)
    {
        ChangeResult result;
        result.patch = copyDocument (doc);
        EXPECT_EQ (applyQualitySteps (result, parse (steps.toRawUTF8()), strength (1.0)), counts) << steps;
    }
}

TEST (QualitySteps, ShapeSwapsAndShapeQueries)
{
    const auto doc = parse (R"({"modules": [{"id": "sh", "type": "shapes", "params": {"steps": 2, "shape1": "decay", "shape2": 6,
                                                                                      "shape3": "gate", "shape9": "decay"}},
                                             {"id": "lfo1", "type": "lfo"}]})");
    const auto& shapes = doc["modules"][0];
    const std::pair<int, const char*> names[] = { { 1, "decay" }, { 2, "gate" }, { 3, "gate" }, { 4, "decay" } }; // 4: the default
    for (const auto& [step, name] : names)
        EXPECT_EQ (stepShapeName (shapes, step), name) << step;

    const std::pair<const char*, bool> uses[] = { { R"(["gate"])", true }, { R"(["decay"])", true }, { R"(["swell"])", false } };
    for (const auto& [list, expected] : uses)
        EXPECT_EQ (usesStepShape (shapes, parse (list)), expected) << list;
    EXPECT_FALSE (usesStepShape (doc["modules"][1], parse (R"(["decay"])")));
    // Only the active steps count: step 3's gate is beyond the two active ones.
    auto one = copyDocument (doc);
    one["modules"][0]["params"].getDynamicObject()->setProperty ("steps", 1);
    EXPECT_FALSE (usesStepShape (one["modules"][0], parse (R"(["gate"])")));

    // A swap reaches every step, active or not.
    ChangeResult result;
    result.patch = copyDocument (doc);
    EXPECT_TRUE (applyQualitySteps (result, parse (R"([{"type": "shapes", "swap": {"decay": "swell", "gate": "flat"}}])"), strength (1)));
    EXPECT_EQ (result.changedPaths.size(), 16); // every unset step plays the default, decay
    EXPECT_EQ (result.patch["modules"][0]["params"]["shape2"].toString(), "flat");
    EXPECT_EQ (result.patch["modules"][0]["params"]["shape9"].toString(), "swell");
}
} // namespace
} // namespace kt::changes
